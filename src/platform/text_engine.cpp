// [FONTS] Init (LoadFonts, CreateAtlas), Shutdown, slot fonts, faces and fallback
// [GLYPHS] GetGlyph, rasterising into the atlas
// [ATLAS] SetScale, FlushAtlas
#include "platform/text_engine.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>

#include "core/log.h"
#include "platform/event_queue.h"
#include "platform/icon_map.h"

namespace {

// Families tried in order for each slot: the Windows families first (a user may have them), then
// the Linux families that ship with the program's dependencies.
constexpr const char* kTextFamilies[] = {"Segoe UI Variable Text", "Segoe UI", "Inter"};
constexpr const char* kMonoFamilies[] = {"Cascadia Mono", "Consolas", "Courier New",
                                         "JetBrains Mono", "DejaVu Sans Mono"};
constexpr const char* kIconFamilies[] = {"Segoe Fluent Icons", "Segoe MDL2 Assets",
                                         "Material Icons"};
// A slot none of whose families exists takes a text family at its own weight.
constexpr const char* kLastResortFamilies[] = {"Segoe UI Variable Text", "Segoe UI", "Inter",
                                               "DejaVu Sans"};
constexpr const char* kMaterialIcons = "Material Icons";

std::span<const char* const> FamiliesOf(int slot) {
  if (slot == kFontMono) return kMonoFamilies;
  if (slot == kFontIcons) return kIconFamilies;
  return kTextFamilies;
}

int ClampSlot(int slot) { return std::clamp(slot, 0, kFontSlotCount - 1); }

// Control characters are never drawn: fonts here have no glyph for them, and a missing-glyph box
// for a stray carriage return helps nobody.
bool IsControl(uint32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp < 0xA0); }

const FontFile kNoFont;

}  // namespace

TextEngine::TextEngine() : frame_request_(platform::Wake) {}

TextEngine::~TextEngine() { Shutdown(); }

// [FONTS] ----------------------------------------------------------------------------------------

bool TextEngine::Init(TextureDevice* textures, std::unique_ptr<FontCatalog> fonts) {
  return LoadFonts(std::move(fonts)) && CreateAtlas(textures);
}

bool TextEngine::LoadFonts(std::unique_ptr<FontCatalog> fonts) {
  Shutdown();
  fonts_ = fonts ? std::move(fonts) : FontCatalog::System();
  if (!fonts_) {
    Log("fontconfig could not be initialised");
    return false;
  }
  if (FT_Init_FreeType(&library_) != 0) {
    library_ = nullptr;
    Log("FreeType could not be initialised");
    return false;
  }
  for (int slot = 0; slot < kFontSlotCount; ++slot) {
    if (!OpenSlot(slot)) {
      Log("No usable system font found");
      return false;
    }
  }
  icons_are_material_ = slot_file_[kFontIcons].family == kMaterialIcons;
  return true;
}

bool TextEngine::CreateAtlas(TextureDevice* textures) {
  const bool created = atlas_.Create(textures);
  atlas_height_ = atlas_.Height();
  return created;
}

void TextEngine::Shutdown() {
  glyph_cache_.Clear();
  fallback_cache_.clear();
  for (FaceEntry& f : faces_) FT_Done_Face(f.face);
  faces_.clear();
  std::fill(std::begin(slot_face_), std::end(slot_face_), -1);
  for (FontFile& f : slot_file_) f = FontFile{};
  atlas_.Release();
  if (library_) FT_Done_FreeType(library_);
  library_ = nullptr;
  fonts_.reset();
}

const FontFile& TextEngine::SlotFont(int slot) const {
  return slot_face_[ClampSlot(slot)] < 0 ? kNoFont : slot_file_[ClampSlot(slot)];
}

bool TextEngine::OpenSlot(int slot) {
  const int weight = slot_weight_[slot];
  auto try_family = [&](const char* family) {
    std::optional<FontFile> file = fonts_->FindFamily(family, weight);
    if (!file) return false;
    const int face = AddFace(*file);
    if (face < 0) return false;
    slot_face_[slot] = face;
    slot_file_[slot] = *file;
    return true;
  };
  for (const char* family : FamiliesOf(slot)) {
    if (try_family(family)) return true;
  }
  for (const char* family : kLastResortFamilies) {
    if (try_family(family)) return true;
  }
  return false;
}

int TextEngine::AddFace(const FontFile& file) {
  // Two look-ups that land on the same face of the same file share one entry.
  for (size_t i = 0; i < faces_.size(); ++i) {
    if (faces_[i].path == file.path && faces_[i].index == file.index) return static_cast<int>(i);
  }
  FT_Face face = nullptr;
  if (FT_New_Face(library_, file.path.c_str(), file.index, &face) != 0) {
    Log("font %s could not be opened", file.path.c_str());
    return -1;
  }
  FaceEntry entry;
  entry.face = face;
  entry.path = file.path;
  entry.index = file.index;
  entry.units_per_em = face->units_per_EM > 0 ? face->units_per_EM : 1000.0f;

  // Line metrics as the Windows text stack reads them: the typographic values where the font
  // asks for them, else the Windows clipping values with the rest of the horizontal header's
  // line spacing as gap.
  float ascent = face->ascender, descent = -face->descender;
  float line_gap = face->height - (face->ascender - face->descender);
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  if (os2 && os2->version != 0xFFFF) {
    if (os2->fsSelection & (1u << 7)) {
      ascent = os2->sTypoAscender;
      descent = -os2->sTypoDescender;
      line_gap = os2->sTypoLineGap;
    } else if (os2->usWinAscent + os2->usWinDescent > 0) {
      ascent = os2->usWinAscent;
      descent = os2->usWinDescent;
      line_gap = hhea ? (hhea->Ascender - hhea->Descender + hhea->Line_Gap) - (ascent + descent)
                      : 0.0f;
    }
  }
  entry.ascent = ascent / entry.units_per_em;
  entry.descent = descent / entry.units_per_em;
  entry.line_gap = line_gap / entry.units_per_em;
  faces_.push_back(std::move(entry));
  return static_cast<int>(faces_.size()) - 1;
}

int TextEngine::FaceForCodepoint(int slot, uint32_t codepoint, uint16_t* glyph_index) {
  slot = ClampSlot(slot);
  const int own = slot_face_[slot];
  *glyph_index = 0;
  if (own < 0) return own;

  uint32_t lookup = codepoint;
  if (slot == kFontIcons && icons_are_material_) lookup = MaterialIconFor(codepoint);
  const FT_UInt own_glyph = lookup ? FT_Get_Char_Index(faces_[own].face, lookup) : 0;
  if (own_glyph != 0 || slot == kFontIcons || IsControl(codepoint)) {
    *glyph_index = static_cast<uint16_t>(own_glyph);
    return own;
  }

  // The query runs once per slot and code point for the program's lifetime, also when no other
  // font has the character.
  const uint64_t key = (static_cast<uint64_t>(slot) << 32) | codepoint;
  int face = own;
  if (auto it = fallback_cache_.find(key); it != fallback_cache_.end()) {
    face = it->second;
  } else {
    if (std::optional<FontFile> file = fonts_->FindFallback(codepoint, slot_weight_[slot])) {
      const int found = AddFace(*file);
      if (found >= 0) face = found;
    }
    fallback_cache_.emplace(key, face);
  }
  *glyph_index = static_cast<uint16_t>(FT_Get_Char_Index(faces_[face].face, codepoint));
  return face;
}

// [GLYPHS] ---------------------------------------------------------------------------------------

float TextEngine::QuantizeSize(float size) const {
  return std::round(size * scale_ * 4.0f) / 4.0f;
}

TextEngine::GlyphRun::GlyphRun(TextEngine* engine, int slot, float size_px)
    : engine_(engine), slot_(ClampSlot(slot)), size_px_(size_px > 0 ? size_px : 0.0f) {
  const auto quarters =
      static_cast<uint64_t>(std::clamp(std::lround(size_px_ * 4.0f), 0L, 0xFFFFFFL));
  prefix_ = (static_cast<uint64_t>(slot_) << 56) | (quarters << 32);
}

const GlyphInfo* TextEngine::GetGlyph(int slot, float size_px, uint32_t codepoint) {
  return GlyphRun(this, slot, size_px)[codepoint];
}

const GlyphInfo* TextEngine::CreateGlyph(uint64_t key, int slot, float size_px,
                                         uint32_t codepoint) {
  GlyphInfo glyph;
  glyph.face_index = FaceForCodepoint(slot, codepoint, &glyph.glyph_index);
  if (glyph.face_index < 0) {
    no_font_glyph_ = GlyphInfo{};
    return &no_font_glyph_;
  }
  const FaceEntry& face = faces_[glyph.face_index];
  FT_Fixed design_advance = 0;
  if (FT_Get_Advance(face.face, glyph.glyph_index, FT_LOAD_NO_SCALE, &design_advance) == 0) {
    glyph.advance = static_cast<float>(design_advance) / face.units_per_em * size_px;
  }
  if (IsControl(codepoint) && glyph.glyph_index == 0) {
    glyph.advance = codepoint == '\t' ? GetGlyph(slot, size_px, ' ')->advance : 0.0f;
  }

  const bool blank = codepoint == ' ' || codepoint == '\t' || IsControl(codepoint);
  bool never_fits = false;
  // Once a glyph did not fit, the flush clears the atlas and the glyph cache with it. Until then
  // every glyph not cached yet is kept with its advance and no bitmap, and is not rasterised: it
  // is drawn blank in this frame, and measuring or drawing it again costs a look-up (a frame of
  // thousands of distinct characters rasterised each of them again at every look-up).
  if (!blank && !atlas_.ResetPending() && !RasterizeGlyph(&glyph, size_px, &never_fits)) {
    atlas_.RequestReset();
  }
  if (never_fits || atlas_.ResetPending()) glyph.width = glyph.height = 0;
  return glyph_cache_.Insert(key, glyph);
}

bool TextEngine::RasterizeGlyph(GlyphInfo* glyph, float size_px, bool* never_fits) {
  FaceEntry& face = faces_[glyph->face_index];
  if (size_px <= 0) return true;
  if (face.size_px != size_px) {
    const auto size_26_6 = static_cast<FT_F26Dot6>(std::lround(size_px * 64.0f));
    if (FT_Set_Char_Size(face.face, 0, size_26_6, 72, 72) != 0) return true;
    face.size_px = size_px;
  }
  // Light hinting fits stems to the pixel grid vertically only, as the Windows renderer's
  // symmetric mode does; an error leaves the glyph invisible with its advance kept.
  ++glyphs_rasterized_;
  if (FT_Load_Glyph(face.face, glyph->glyph_index, FT_LOAD_TARGET_LIGHT) != 0) return true;
  FT_GlyphSlot slot = face.face->glyph;
  // A bitmap that could never be packed is not rendered at all: at absurd sizes it would take
  // gigabytes.
  constexpr FT_Pos kLimit = static_cast<FT_Pos>(GlyphAtlas::kSize - 3) * 64;
  if (slot->metrics.width > kLimit || slot->metrics.height > kLimit) {
    *never_fits = true;
    return true;
  }
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return true;
  const FT_Bitmap& bitmap = slot->bitmap;
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) {
    return true;
  }
  const int w = static_cast<int>(bitmap.width);
  const int h = static_cast<int>(bitmap.rows);
  int x = 0, y = 0;
  switch (atlas_.Place(bitmap.buffer, w, h, bitmap.pitch, &x, &y)) {
    case GlyphAtlas::PlaceResult::kFull:
      return false;
    case GlyphAtlas::PlaceResult::kTooLarge:
      // Bigger than the whole atlas: cached invisible, so it cannot make every frame reset it.
      *never_fits = true;
      return true;
    case GlyphAtlas::PlaceResult::kPlaced:
      break;
  }
  if (atlas_.Height() != atlas_height_) RescaleAtlasCoordinates();
  const float inv_width = 1.0f / GlyphAtlas::kSize;
  const float inv_height = 1.0f / static_cast<float>(atlas_.Height());
  glyph->left = slot->bitmap_left;
  glyph->top = -slot->bitmap_top;
  glyph->width = w;
  glyph->height = h;
  glyph->u_min = static_cast<float>(x) * inv_width;
  glyph->v_min = static_cast<float>(y) * inv_height;
  glyph->u_max = static_cast<float>(x + w) * inv_width;
  glyph->v_max = static_cast<float>(y + h) * inv_height;
  return true;
}

void TextEngine::RescaleAtlasCoordinates() {
  // Heights are powers of two, so the rescaled coordinates are exact.
  const float factor = static_cast<float>(atlas_height_) / static_cast<float>(atlas_.Height());
  glyph_cache_.ForEach([factor](GlyphInfo& g) {
    g.v_min *= factor;
    g.v_max *= factor;
  });
  atlas_height_ = atlas_.Height();
}

// [ATLAS] ----------------------------------------------------------------------------------------

void TextEngine::SetScale(float scale) {
  if (std::fabs(scale - scale_) < 0.001f) return;
  scale_ = scale;
  glyph_cache_.Clear();
  atlas_.Clear();
}

void TextEngine::FlushAtlas() {
  if (atlas_.ResetPending()) glyph_cache_.Clear();
  const bool reset = atlas_.Flush();
  // One more frame redraws the text the reset blanked. A frame whose own text overflows the
  // atlas again would ask forever, so only the first reset of a run asks. A texture that growing
  // replaced is released by the next flush: one more frame lets it go even on an idle screen.
  const bool redraw = reset && !last_flush_reset_;
  if ((redraw || atlas_.HasRetiredTextures()) && frame_request_) frame_request_();
  last_flush_reset_ = reset;
}
