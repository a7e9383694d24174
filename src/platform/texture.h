// GPU textures behind a narrow seam. Glyph atlases and images are measured, decoded and batched
// with no GL context: the batching names a texture only by its id, and only the GPU backend (or the
// headless one in tests) turns ids into real textures.
#pragma once

#include <cstdint>
#include <utility>

// Names a texture of the current device. 0 is never a real texture: a draw command with texture 0
// samples opaque white, which untextured shapes rely on.
using TextureId = uint32_t;
inline constexpr TextureId kWhiteTexture = 0;

enum class TextureFormat : uint8_t {
  Bgra8,  // 4 bytes a pixel: B, G, R, A with colour premultiplied by alpha (decoded images)
  R8,     // 1 byte a pixel: coverage (the glyph atlas); samples as (r, 0, 0, 1)
};

inline constexpr int BytesPerPixel(TextureFormat format) { return format == TextureFormat::R8 ? 1 : 4; }

class TextureDevice {
 public:
  virtual ~TextureDevice() = default;

  // A w x h texture, filled from pixels (rows top to bottom, row pitch w x bytes per pixel) or
  // zeroed when pixels is null. 0 on failure or when the device is gone.
  virtual TextureId CreateTexture(int w, int h, TextureFormat format, const uint8_t* pixels) = 0;
  // Replaces the region (x, y, w, h); row_pitch is the distance between source rows in bytes.
  // False for an unknown texture or a region outside it.
  virtual bool UpdateTexture(TextureId id, int x, int y, int w, int h, const uint8_t* pixels,
                             int row_pitch) = 0;
  // Unknown ids, and ids released after the device shut down, are ignored.
  virtual void ReleaseTexture(TextureId id) = 0;
};

// An owning handle: releases its texture on destruction. Move-only.
class Texture {
 public:
  Texture() = default;
  Texture(TextureDevice* device, TextureId id, int w, int h) : device_(device), id_(id), w_(w), h_(h) {}
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  Texture(Texture&& other) noexcept { *this = std::move(other); }
  Texture& operator=(Texture&& other) noexcept {
    if (this != &other) {
      Reset();
      device_ = std::exchange(other.device_, nullptr);
      id_ = std::exchange(other.id_, kWhiteTexture);
      w_ = std::exchange(other.w_, 0);
      h_ = std::exchange(other.h_, 0);
    }
    return *this;
  }
  ~Texture() { Reset(); }

  void Reset() {
    if (device_ && id_ != kWhiteTexture) device_->ReleaseTexture(id_);
    device_ = nullptr;
    id_ = kWhiteTexture;
    w_ = h_ = 0;
  }

  TextureId id() const { return id_; }
  int width() const { return w_; }
  int height() const { return h_; }
  explicit operator bool() const { return id_ != kWhiteTexture; }

 private:
  TextureDevice* device_ = nullptr;
  TextureId id_ = kWhiteTexture;
  int w_ = 0, h_ = 0;
};
