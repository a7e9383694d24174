// The glyph atlas: one 2048 x 2048 texture of 8-bit coverage shared by every glyph of every slot
// and size, with its CPU copy. Glyphs are packed on shelves as they are first used and never
// removed one by one: when a glyph no longer fits, the whole atlas is cleared at the end of the
// frame and refilled by later frames. Changed rows go to the GPU once per frame, as one band.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/texture.h"

class GlyphAtlas {
 public:
  static constexpr int kSize = 2048;

  enum class PlaceResult {
    kPlaced,
    kFull,      // no room left until the atlas is cleared
    kTooLarge,  // would not fit even in an empty atlas
  };

  GlyphAtlas();

  // Allocates the CPU copy and, with a device, the texture, both zeroed; nothing counts as changed
  // yet. False when either cannot be had.
  bool Create(TextureDevice* device);
  void Release();

  // Packs a w x h coverage bitmap whose rows lie pitch bytes apart, storing each byte through the
  // coverage correction, and returns its top-left corner in x and y.
  PlaceResult Place(const uint8_t* coverage, int w, int h, int pitch, int* x, int* y);

  // Zeroes the rows in use, empties the packer and marks those rows changed.
  void Clear();

  // A glyph did not fit: the atlas is cleared at the next flush.
  void RequestReset() { reset_pending_ = true; }
  bool ResetPending() const { return reset_pending_; }

  // End of frame: performs a pending reset, then uploads the band of changed rows. True when it
  // reset, which leaves the frame's text drawn from a cleared atlas.
  bool Flush();

  TextureId Texture() const { return texture_; }
  const uint8_t* Pixels() const { return pixels_.get(); }
  // Rows [DirtyBegin, DirtyEnd) changed since the last flush; empty when begin >= end.
  int DirtyBegin() const { return dirty_min_; }
  int DirtyEnd() const { return dirty_max_; }
  uint8_t Corrected(uint8_t coverage) const { return gamma_[coverage]; }

 private:
  TextureDevice* device_ = nullptr;
  TextureId texture_ = kWhiteTexture;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> pixels_;
  std::array<uint8_t, 256> gamma_{};
  int pack_x_ = 0, pack_y_ = 0, row_height_ = 0;
  int dirty_min_ = kSize, dirty_max_ = 0;
  bool reset_pending_ = false;
};
