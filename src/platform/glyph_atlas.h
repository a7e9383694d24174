// The glyph atlas: one texture of 8-bit coverage, 2048 pixels wide, shared by every glyph of every
// slot and size, with its CPU copy. Glyphs are packed on shelves as they are first used and never
// removed one by one. The texture starts kInitialHeight rows tall and doubles, up to kSize rows,
// when a shelf would not fit; only when a glyph does not fit at full height is the whole atlas
// cleared at the end of the frame and refilled by later frames. Changed rows go to the GPU once
// per frame, as one band.
//
// Growing makes a new, taller texture: glyphs placed before it keep texture coordinates of the
// old height, and quads already batched this frame name the old texture, so the old one stays
// (with every row placed before the growth) until the flush after next, when no frame draws from
// it any more. Texture coordinates of glyphs are therefore relative to Height() when placed: a
// holder of coordinates rescales them when Height() has changed.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/texture.h"

class GlyphAtlas {
 public:
  static constexpr int kSize = 2048;           // the width, and the largest height
  static constexpr int kInitialHeight = 256;

  enum class PlaceResult {
    kPlaced,
    kFull,      // no room left until the atlas is cleared
    kTooLarge,  // would not fit even in an empty atlas
  };

  GlyphAtlas();

  // Allocates the CPU copy and, with a device, the texture (kInitialHeight rows), both zeroed;
  // nothing counts as changed yet. False when either cannot be had.
  bool Create(TextureDevice* device);
  void Release();

  // Packs a w x h coverage bitmap whose rows lie pitch bytes apart, storing each byte through the
  // coverage correction, and returns its top-left corner in x and y. May grow the texture first.
  PlaceResult Place(const uint8_t* coverage, int w, int h, int pitch, int* x, int* y);

  // Zeroes the rows in use, empties the packer and marks those rows changed. The height stays.
  void Clear();

  // A glyph did not fit: the atlas is cleared at the next flush.
  void RequestReset() { reset_pending_ = true; }
  bool ResetPending() const { return reset_pending_; }

  // End of frame: releases textures that growing replaced before the last flush, performs a
  // pending reset, then uploads the band of changed rows. True when it reset, which leaves the
  // frame's text drawn from a cleared atlas.
  bool Flush();
  // Replaced textures still waiting for a flush to release them.
  bool HasRetiredTextures() const { return !retired_.empty(); }

  TextureId Texture() const { return texture_; }
  // Rows of the texture; texture coordinates v are a row over this.
  int Height() const { return height_; }
  // How often the texture grew since Create.
  int GrowthCount() const { return growths_; }
  // The CPU copy: kSize x kSize bytes, rows kSize bytes apart; rows at and below Height() are 0.
  const uint8_t* Pixels() const { return pixels_.get(); }
  // Rows [DirtyBegin, DirtyEnd) changed since the last flush; empty when begin >= end.
  int DirtyBegin() const { return dirty_min_; }
  int DirtyEnd() const { return dirty_max_; }
  uint8_t Corrected(uint8_t coverage) const { return gamma_[coverage]; }

 private:
  // Doubles the height until `rows` fit; false when the texture cannot be made.
  bool Grow(int rows);
  void UploadDirty();

  struct Retired {
    TextureId id;
    bool flushed_once;  // a flush has passed since it was replaced
  };

  TextureDevice* device_ = nullptr;
  TextureId texture_ = kWhiteTexture;
  struct Free {
    void operator()(uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<uint8_t[], Free> pixels_;
  std::array<uint8_t, 256> gamma_{};
  int height_ = kInitialHeight;
  int growths_ = 0;
  int pack_x_ = 0, pack_y_ = 0, row_height_ = 0;
  int dirty_min_ = kSize, dirty_max_ = 0;
  bool reset_pending_ = false;
  std::vector<Retired> retired_;
};
