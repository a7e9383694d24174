// The render backend with no GPU: textures live in memory and frames are counted, not drawn. The
// headless UI driver and the tests of text, images and the toolkit run on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "platform/renderer.h"

class HeadlessRenderBackend final : public RenderBackend {
 public:
  struct TextureData {
    int width = 0, height = 0;
    TextureFormat format = TextureFormat::Bgra8;
    std::vector<uint8_t> pixels;  // rows top to bottom, no padding
  };

  TextureId CreateTexture(int w, int h, TextureFormat format, const uint8_t* pixels) override;
  bool UpdateTexture(TextureId id, int x, int y, int w, int h, const uint8_t* pixels,
                     int row_pitch) override;
  void ReleaseTexture(TextureId id) override;
  void DrawFrame(const Renderer& frame) override;

  // Null for an unknown or released texture.
  const TextureData* Find(TextureId id) const;
  size_t LiveTextures() const { return textures_.size(); }

  int frames_drawn = 0;
  bool fail_texture_creation = false;

 private:
  std::map<TextureId, TextureData> textures_;
  TextureId next_id_ = 1;
};
