/*
 * Keeps each texture as a byte vector in a map, keyed by ids that count up from 1 and are never
 * reused, so tests can read back what the renderer uploaded. DrawFrame only counts frames.
 */
#include "platform/headless_backend.h"

#include <cstring>

TextureId HeadlessRenderBackend::CreateTexture(int w, int h, TextureFormat format, const uint8_t* pixels) {
  // kWhiteTexture also serves as the failure result, including when a test sets
  // fail_texture_creation.
  if (fail_texture_creation || w <= 0 || h <= 0) return kWhiteTexture;
  TextureData data;
  data.width = w;
  data.height = h;
  data.format = format;
  const size_t size = static_cast<size_t>(w) * h * BytesPerPixel(format);
  data.pixels.assign(size, 0);
  // Without pixels the texture stays zeroed.
  if (pixels) std::memcpy(data.pixels.data(), pixels, size);
  const TextureId id = next_id_++;
  textures_.emplace(id, std::move(data));
  return id;
}

bool HeadlessRenderBackend::UpdateTexture(TextureId id, int x, int y, int w, int h, const uint8_t* pixels,
                                          int row_pitch) {
  auto it = textures_.find(id);
  if (it == textures_.end() || !pixels) return false;
  TextureData& t = it->second;
  // A rectangle that reaches outside the texture is refused whole, and nothing is copied.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > t.width || y + h > t.height) return false;
  const int bpp = BytesPerPixel(t.format);
  for (int row = 0; row < h; ++row) {
    std::memcpy(&t.pixels[(static_cast<size_t>(y + row) * t.width + x) * bpp],
                pixels + static_cast<size_t>(row) * row_pitch, static_cast<size_t>(w) * bpp);
  }
  return true;
}

void HeadlessRenderBackend::ReleaseTexture(TextureId id) { textures_.erase(id); }

void HeadlessRenderBackend::DrawFrame(const Renderer&) { ++frames_drawn; }

const HeadlessRenderBackend::TextureData* HeadlessRenderBackend::Find(TextureId id) const {
  auto it = textures_.find(id);
  return it == textures_.end() ? nullptr : &it->second;
}
