#include "platform/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>

GlyphAtlas::GlyphAtlas() {
  // Raises every intermediate coverage value, so thin stems keep their weight after blending.
  for (int i = 0; i < 256; ++i) {
    gamma_[i] = static_cast<uint8_t>(std::round(255.0 * std::pow(i / 255.0, 0.82)));
  }
}

bool GlyphAtlas::Create(TextureDevice* device) {
  Release();
  // Zeroed pages from the system: memory becomes resident only as shelves fill, and the texture
  // starts zeroed too, so nothing needs uploading yet.
  pixels_.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(kSize) * kSize, 1)));
  if (!pixels_) return false;
  pack_x_ = pack_y_ = row_height_ = 0;
  reset_pending_ = false;
  if (!device) return true;
  texture_ = device->CreateTexture(kSize, height_, TextureFormat::R8, nullptr);
  if (texture_ == kWhiteTexture) return false;
  device_ = device;
  return true;
}

void GlyphAtlas::Release() {
  if (device_) {
    for (const Retired& old : retired_) device_->ReleaseTexture(old.id);
    if (texture_ != kWhiteTexture) device_->ReleaseTexture(texture_);
  }
  retired_.clear();
  device_ = nullptr;
  texture_ = kWhiteTexture;
  pixels_.reset();
  height_ = kInitialHeight;
  growths_ = 0;
  dirty_min_ = kSize;
  dirty_max_ = 0;
}

bool GlyphAtlas::Grow(int rows) {
  int height = height_;
  while (height < rows && height < kSize) height *= 2;
  height = std::min(height, kSize);
  if (device_) {
    // Quads of this frame that name the old texture must find every glyph placed so far there.
    UploadDirty();
    const TextureId taller = device_->CreateTexture(kSize, height, TextureFormat::R8, pixels_.get());
    if (taller == kWhiteTexture) return false;
    retired_.push_back({texture_, false});
    texture_ = taller;
  }
  height_ = height;
  ++growths_;
  return true;
}

GlyphAtlas::PlaceResult GlyphAtlas::Place(const uint8_t* coverage, int w, int h, int pitch,
                                          int* x, int* y) {
  // One pixel of gap to the right of and below every glyph keeps bilinear samples apart.
  if (w + 1 > kSize || h + 1 > kSize || !pixels_) return PlaceResult::kTooLarge;
  if (pack_x_ + w + 1 > kSize) {
    pack_y_ += row_height_ + 1;
    pack_x_ = 0;
    row_height_ = 0;
  }
  if (pack_y_ + h + 1 > kSize) return PlaceResult::kFull;
  if (pack_y_ + h + 1 > height_ && !Grow(pack_y_ + h + 1)) return PlaceResult::kFull;
  *x = pack_x_;
  *y = pack_y_;
  pack_x_ += w + 1;
  row_height_ = std::max(row_height_, h);

  for (int row = 0; row < h; ++row) {
    const uint8_t* src = coverage + static_cast<ptrdiff_t>(row) * pitch;
    uint8_t* dst = &pixels_[static_cast<size_t>(*y + row) * kSize + *x];
    for (int col = 0; col < w; ++col) dst[col] = gamma_[src[col]];
  }
  dirty_min_ = std::min(dirty_min_, *y);
  dirty_max_ = std::max(dirty_max_, *y + h);
  return PlaceResult::kPlaced;
}

void GlyphAtlas::Clear() {
  // Only the shelves in use hold anything: zero those rows and upload them again.
  const int used = std::min(height_, pack_y_ + row_height_ + 1);
  if (pixels_ && used > 0) std::memset(pixels_.get(), 0, static_cast<size_t>(used) * kSize);
  pack_x_ = pack_y_ = row_height_ = 0;
  dirty_min_ = 0;
  dirty_max_ = std::max(dirty_max_, used);
}

void GlyphAtlas::UploadDirty() {
  if (dirty_min_ < dirty_max_ && device_) {
    device_->UpdateTexture(texture_, 0, dirty_min_, kSize, dirty_max_ - dirty_min_,
                           &pixels_[static_cast<size_t>(dirty_min_) * kSize], kSize);
  }
  dirty_min_ = kSize;
  dirty_max_ = 0;
}

bool GlyphAtlas::Flush() {
  // A texture replaced before the last flush: the frame drawn after that flush was the last that
  // could name it.
  if (device_) {
    for (const Retired& old : retired_) {
      if (old.flushed_once) device_->ReleaseTexture(old.id);
    }
  }
  std::erase_if(retired_, [](const Retired& old) { return old.flushed_once; });
  for (Retired& old : retired_) old.flushed_once = true;

  const bool reset = reset_pending_;
  if (reset) {
    reset_pending_ = false;
    Clear();
  }
  UploadDirty();
  return reset;
}
