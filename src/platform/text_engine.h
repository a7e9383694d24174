// The text engine: the one text system of the program. It holds the fonts of the six slots and of
// the fallback fonts found for single characters, one cached glyph per (slot, size, code point)
// rasterised with FreeType into the shared glyph atlas, and the text operations every widget calls.
// One glyph per code point, laid out left to right: no kerning, ligatures or shaping.
//
// Sizes in every call are DIPs; the engine multiplies them by the scale (physical pixels per DIP)
// and works in pixels at the size quantised to a quarter pixel. UI thread only.
//
// Call flow: Init (after the renderer) -> per frame: Draw*/Measure*/... -> FlushAtlas (after the
// toolkit's end of frame, before the renderer draws) -> Shutdown.
// Sources: text_engine.cpp (fonts, glyphs, atlas), text_layout.cpp (drawing, measuring, layout).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/font_catalog.h"
#include "platform/geometry.h"
#include "platform/glyph_atlas.h"
#include "platform/glyph_cache.h"
#include "platform/texture.h"

class Renderer;
struct FT_LibraryRec_;
struct FT_FaceRec_;

// Every text call names one of these slots.
enum FontSlot : int {
  kFontRegular = 0,   // weight 400
  kFontMedium = 1,    // 500
  kFontSemibold = 2,  // 600
  kFontBold = 3,      // 700
  kFontMono = 4,      // 400, monospace
  kFontIcons = 5,     // the icon font; never falls back to another font
};
inline constexpr int kFontSlotCount = 6;

// One cached glyph. Pixel values are at the glyph's quantised size.
struct GlyphInfo {
  int face_index = -1;      // the face that draws it
  uint16_t glyph_index = 0; // 0 is the face's missing glyph
  float advance = 0;        // pixels
  int left = 0, top = 0;    // bitmap corner relative to the pen on the baseline (top < 0 above)
  int width = 0, height = 0;  // bitmap size; width 0 draws nothing
  float u_min = 0, v_min = 0, u_max = 0, v_max = 0;  // place in the atlas, texture coordinates
};

// One line of a wrapped text: the bytes [begin, end) of the text, in the paragraph that ends at
// paragraph_end (before its trailing white space).
struct TextLine {
  size_t begin = 0, end = 0;
  size_t paragraph_end = 0;
};

// The code points of a wrapped line, as the wrapping measured them: decoded as part of their
// paragraph. A line's bytes decoded alone can differ where the line ends inside a malformed
// sequence (E4 83 | FE: two U+FFFD in the paragraph, one for E4 83 alone), so a line is drawn
// from this and never from its bytes.
void DecodeLine(std::string_view text, const TextLine& line, std::u32string& out);

class TextEngine {
 public:
  TextEngine();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // Opens the slot fonts and creates the atlas texture on the device. Fonts come from the system
  // unless a catalog is given (tests pin their font files that way). Without a device, text is
  // measured and batched with no GPU texture. False when no usable font exists or the texture
  // cannot be created.
  bool Init(TextureDevice* textures, std::unique_ptr<FontCatalog> fonts = nullptr);
  // Init in two steps, so that the fonts can load on another thread while the renderer starts:
  // LoadFonts needs no device and may run on any thread while nothing else touches the engine;
  // CreateAtlas then runs on the UI thread.
  bool LoadFonts(std::unique_ptr<FontCatalog> fonts = nullptr);
  bool CreateAtlas(TextureDevice* textures);
  void Shutdown();

  // Physical pixels per DIP. A change of less than 0.001 is ignored; any other drops every glyph.
  void SetScale(float scale);
  float GetScale() const { return scale_; }

  // End of frame: a reset the atlas needs happens here, then the changed rows are uploaded.
  void FlushAtlas();

  // Called when a flush had to clear the atlas: the frame just built drew its text from the
  // cleared atlas, so one more frame is needed to show it. It runs inside that frame (from
  // FlushAtlas), so the request must outlive the frame's end: the default posts a wake
  // (platform::Wake); a flag that the end of the frame clears would lose it.
  void SetFrameRequest(std::function<void()> request) { frame_request_ = std::move(request); }

  // The glyph of a code point in a slot at a quantised size in pixels; created and rasterised on
  // first use. Never null; valid until the glyph cache is next cleared (a flush that resets the
  // atlas, or a scale change).
  const GlyphInfo* GetGlyph(int slot, float size_px, uint32_t codepoint);

  // The face that draws a code point in a slot, and its glyph index there.
  int FaceForCodepoint(int slot, uint32_t codepoint, uint16_t* glyph_index);

  // size x scale rounded to the nearest quarter pixel (halves away from zero).
  float QuantizeSize(float size) const;

  // [TEXT] text_layout.cpp. Positions, widths and sizes in DIPs.
  // Draws one line with its line box's top-left at pos; returns the width drawn. The line stops
  // at the first glyph that would start right of the renderer's current clip; glyphs that end
  // left of the clip take their room but are not batched.
  float DrawText(Renderer* renderer, Vec2 pos, std::string_view text, int slot, float size,
                 const Color& color);
  float DrawCodepoints(Renderer* renderer, Vec2 pos, std::u32string_view text, int slot,
                       float size, const Color& color);
  // One icon glyph, its bitmap centred in the box and snapped to whole pixels.
  void DrawIconGlyph(Renderer* renderer, const Rect& box, uint32_t codepoint, float size,
                     const Color& color);
  float MeasureText(std::string_view text, int slot, float size);
  // The same for code points: the last of their CaretOffsets, to the bit, without the others.
  float MeasureCodepoints(std::u32string_view text, int slot, float size);
  // (ascent + descent + line gap) x size of the slot's own font.
  float LineHeight(int slot, float size) const;
  // out[i] = width of the first i code points; n + 1 values.
  void CaretOffsets(std::u32string_view text, int slot, float size, std::vector<float>& out);
  // The text when it fits in max_width, else its longest prefix that fits together with "…".
  std::string EllipsizeText(std::string_view text, int slot, float size, float max_width);
  // The lines of the text broken to max_width: at line feeds, after spaces, and inside a word
  // only when the word alone is wider than the box. Each paragraph is trimmed of ASCII white
  // space, so a line is always one range of the text's bytes: out holds those ranges, a few bytes
  // a line however long the text. DecodeLine gives a line's code points.
  void WrapLines(std::string_view text, int slot, float size, float max_width,
                 std::vector<TextLine>& out);
  // The same lines as UTF-8 strings of their code points, for short texts: malformed bytes come
  // out as the U+FFFD they were measured as.
  std::vector<std::string> WrapText(std::string_view text, int slot, float size, float max_width);

  // Introspection for the window, the toolkit and tests.
  TextureId AtlasTexture() const { return atlas_.Texture(); }
  const GlyphAtlas& Atlas() const { return atlas_; }
  // The font file each slot uses; empty before Init.
  const FontFile& SlotFont(int slot) const;
  int FaceCount() const { return static_cast<int>(faces_.size()); }
  int FallbackQueries() const { return fonts_ ? fonts_->fallback_queries() : 0; }
  size_t CachedGlyphs() const { return glyph_cache_.size(); }
  // Glyphs rasterised (their outlines loaded for it) since the engine was made.
  int GlyphsRasterized() const { return glyphs_rasterized_; }

 private:
  struct FaceEntry {
    FT_FaceRec_* face = nullptr;
    std::string path;
    int index = 0;
    // Per-em metrics: a size in pixels or DIPs multiplies them directly.
    float ascent = 0, descent = 0, line_gap = 0;
    float units_per_em = 0;
    float size_px = 0;  // the size FreeType is set to for this face
  };

  bool OpenSlot(int slot);
  // The index of the face for a font file, opening it on first use; -1 when it cannot be opened.
  int AddFace(const FontFile& file);
  // The glyph look-ups of one call: the slot and size part of the key is computed once, so each
  // character costs one probe of the cache.
  class GlyphRun {
   public:
    GlyphRun(TextEngine* engine, int slot, float size_px);
    const GlyphInfo* operator[](uint32_t codepoint) const {
      if (const GlyphInfo* g = engine_->glyph_cache_.Find(prefix_ | codepoint)) return g;
      return engine_->CreateGlyph(prefix_ | codepoint, slot_, size_px_, codepoint);
    }

   private:
    TextEngine* engine_;
    int slot_;
    float size_px_;
    uint64_t prefix_;
  };

  // Looks the face and glyph up, measures and rasterises a glyph the cache does not hold.
  const GlyphInfo* CreateGlyph(uint64_t key, int slot, float size_px, uint32_t codepoint);
  // False only when the atlas is full; never_fits marks a bitmap larger than the whole atlas.
  bool RasterizeGlyph(GlyphInfo* glyph, float size_px, bool* never_fits);
  // The atlas grew: texture coordinates of the cached glyphs follow its new height.
  void RescaleAtlasCoordinates();
  // The slot's own face, or null before Init.
  const FaceEntry* SlotFace(int slot) const;
  // The sum of the advances of the text, in pixels. Sums are kept in double precision throughout,
  // so measuring, drawing and caret offsets of the same text agree to the last bit.
  double AdvanceSum(std::u32string_view text, int slot, float size_px);
  // Width of the first i code points for every i, in DIPs, summed in double precision so that a
  // difference of two offsets is a line's width however long the paragraph.
  template <typename T>
  void Offsets(std::u32string_view text, int slot, float size, std::vector<T>& out);

  FT_LibraryRec_* library_ = nullptr;
  std::unique_ptr<FontCatalog> fonts_;
  std::vector<FaceEntry> faces_;
  int slot_face_[kFontSlotCount] = {-1, -1, -1, -1, -1, -1};
  int slot_weight_[kFontSlotCount] = {400, 500, 600, 700, 400, 400};
  FontFile slot_file_[kFontSlotCount];
  bool icons_are_material_ = false;
  std::unordered_map<uint64_t, int> fallback_cache_;
  GlyphCache<GlyphInfo> glyph_cache_;
  GlyphInfo no_font_glyph_;  // handed out, blank, while no font is loaded
  GlyphAtlas atlas_;
  int atlas_height_ = GlyphAtlas::kInitialHeight;  // the height cached coordinates are relative to
  float scale_ = 1.0f;
  bool last_flush_reset_ = false;
  int glyphs_rasterized_ = 0;
  std::function<void()> frame_request_;

  // Reused by the text operations so that steady frames allocate nothing. Wrapping a long
  // paragraph grows them to about 20 bytes a character; they are not kept at that size.
  static constexpr size_t kScratchKept = size_t{1} << 16;  // code points
  void TrimScratch();
  std::u32string scratch_text_;
  std::vector<double> scratch_offsets_;
  std::vector<size_t> scratch_starts_;
};
