// [TEXT] The text operations of the engine: drawing a line or an icon, measuring, line height,
// caret offsets, ellipsis and wrapping. Every one works in pixels at the quantised size and
// reports DIPs, so a measured width and a drawn width of the same text agree.
#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"

namespace {

constexpr char32_t kEllipsis = U'\u2026';
constexpr char kEllipsisUtf8[] = "\xE2\x80\xA6";

Rect AtlasRect(const GlyphInfo& g) {
  return {g.u_min, g.v_min, g.u_max - g.u_min, g.v_max - g.v_min};
}

}  // namespace

const TextEngine::FaceEntry* TextEngine::SlotFace(int slot) const {
  const int face = slot_face_[std::clamp(slot, 0, kFontSlotCount - 1)];
  return face < 0 ? nullptr : &faces_[face];
}

double TextEngine::AdvanceSum(std::u32string_view text, int slot, float size_px) {
  const GlyphRun glyphs(this, slot, size_px);
  double sum = 0;
  for (char32_t cp : text) sum += glyphs[cp]->advance;
  return sum;
}

template <typename T>
void TextEngine::Offsets(std::u32string_view text, int slot, float size, std::vector<T>& out) {
  const GlyphRun glyphs(this, slot, QuantizeSize(size));
  out.resize(text.size() + 1);
  double sum = 0;
  out[0] = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    sum += glyphs[text[i]]->advance;
    out[i + 1] = static_cast<T>(sum / scale_);
  }
}

float TextEngine::DrawText(Renderer* renderer, Vec2 pos, std::string_view text, int slot,
                           float size, const Color& color) {
  Utf8ToUtf32(text, scratch_text_);
  return DrawCodepoints(renderer, pos, scratch_text_, slot, size, color);
}

float TextEngine::DrawCodepoints(Renderer* renderer, Vec2 pos, std::u32string_view text, int slot,
                                 float size, const Color& color) {
  const FaceEntry* face = SlotFace(slot);
  if (text.empty() || !face) return 0;
  const float size_px = QuantizeSize(size);
  const float pen_x = std::round(pos.x * scale_);
  const float baseline =
      std::round(((face->ascent + face->line_gap * 0.5f) * size + pos.y) * scale_);
  const Rect clip = renderer ? renderer->CurrentClip() : Renderer::kNoClip;
  const float right_limit = (clip.x + clip.w) * scale_;
  // The first pixel column the clip lets through: a glyph that ends before it is never seen (a
  // line scrolled far to the left, in a text field), so it costs no quad.
  const float left_limit = std::floor(clip.x * scale_);
  const GlyphRun glyphs(this, slot, size_px);
  const float inv_scale = 1.0f / scale_;

  // The pen keeps fractional pixels; only each glyph's drawn position is rounded.
  double advance = 0;
  for (char32_t cp : text) {
    const GlyphInfo* g = glyphs[cp];
    if (g->width > 0) {
      const float x = static_cast<float>(std::round(pen_x + advance)) + static_cast<float>(g->left);
      if (x > right_limit) break;
      if (renderer && x + static_cast<float>(g->width) > left_limit) {
        // Read per glyph: creating this one may have grown the atlas into a new texture.
        renderer->AddGlyphQuad(atlas_.Texture(),
                               {x * inv_scale, (baseline + g->top) * inv_scale,
                                g->width * inv_scale, g->height * inv_scale},
                               AtlasRect(*g), color);
      }
    }
    advance += g->advance;
  }
  return static_cast<float>(advance / scale_);
}

void TextEngine::DrawIconGlyph(Renderer* renderer, const Rect& box, uint32_t codepoint,
                               float size, const Color& color) {
  const GlyphInfo* g = GetGlyph(kFontIcons, QuantizeSize(size), codepoint);
  if (g->width < 1 || !renderer) return;
  const float w = static_cast<float>(g->width);
  const float h = static_cast<float>(g->height);
  const float x = std::round((box.x + box.w * 0.5f) * scale_ - w * 0.5f) / scale_;
  const float y = std::round((box.y + box.h * 0.5f) * scale_ - h * 0.5f) / scale_;
  renderer->AddGlyphQuad(atlas_.Texture(), {x, y, w / scale_, h / scale_}, AtlasRect(*g), color);
}

float TextEngine::MeasureText(std::string_view text, int slot, float size) {
  Utf8ToUtf32(text, scratch_text_);
  return MeasureCodepoints(scratch_text_, slot, size);
}

float TextEngine::MeasureCodepoints(std::u32string_view text, int slot, float size) {
  return static_cast<float>(AdvanceSum(text, slot, QuantizeSize(size)) / scale_);
}

float TextEngine::LineHeight(int slot, float size) const {
  const FaceEntry* face = SlotFace(slot);
  return face ? (face->ascent + face->descent + face->line_gap) * size : 0.0f;
}

void TextEngine::CaretOffsets(std::u32string_view text, int slot, float size,
                              std::vector<float>& out) {
  Offsets(text, slot, size, out);
}

std::string TextEngine::EllipsizeText(std::string_view text, int slot, float size,
                                      float max_width) {
  Utf8ToUtf32(text, scratch_text_);
  const float size_px = QuantizeSize(size);
  if (max_width >= static_cast<float>(AdvanceSum(scratch_text_, slot, size_px) / scale_)) {
    return std::string(text);
  }

  const GlyphRun glyphs(this, slot, size_px);
  const float ellipsis = glyphs[kEllipsis]->advance / scale_;
  double width = 0;
  size_t keep = scratch_text_.size();
  for (size_t i = 0; i < scratch_text_.size(); ++i) {
    width += glyphs[scratch_text_[i]]->advance / static_cast<double>(scale_);
    if (width + ellipsis > max_width) {
      keep = i;
      break;
    }
  }
  std::string out;
  out.reserve(keep * 4 + 3);
  for (size_t i = 0; i < keep; ++i) AppendUtf8(out, static_cast<uint32_t>(scratch_text_[i]));
  out += kEllipsisUtf8;
  return out;
}

void TextEngine::WrapLines(std::string_view text, int slot, float size, float max_width,
                           std::vector<TextLine>& out) {
  out.clear();
  size_t from = 0;
  while (true) {
    const size_t feed = text.find('\n', from);
    const std::string_view piece =
        text.substr(from, feed == std::string_view::npos ? std::string_view::npos : feed - from);
    const std::string_view trimmed = TrimView(piece);
    const size_t base = from + static_cast<size_t>(trimmed.data() - piece.data());
    Utf8ToUtf32(trimmed, scratch_text_, scratch_starts_);
    const std::u32string_view paragraph = scratch_text_;
    const std::vector<size_t>& starts = scratch_starts_;
    const size_t paragraph_end = base + trimmed.size();
    auto emit = [&](size_t begin, size_t end) {
      out.push_back({base + starts[begin], base + starts[end], paragraph_end});
    };
    Offsets(paragraph, slot, size, scratch_offsets_);
    const std::vector<double>& offset = scratch_offsets_;
    size_t start = 0;
    size_t last_space = 0;
    bool have_space = false;
    for (size_t i = 0; i < paragraph.size(); ++i) {
      // A line keeps at least one code point. After a break at a space the rest of the line is
      // tested again, so a word that reaches past the box is cut instead of overflowing it.
      while (i > start && offset[i + 1] - offset[start] > max_width) {
        if (have_space && last_space > start) {
          emit(start, last_space);
          start = last_space + 1;
        } else {
          emit(start, i);
          start = i;
        }
        have_space = false;
      }
      if (paragraph[i] == U' ') {
        last_space = i;
        have_space = true;
      }
    }
    emit(start, paragraph.size());
    if (feed == std::string_view::npos) break;
    from = feed + 1;
  }
  TrimScratch();
}

void TextEngine::TrimScratch() {
  if (scratch_text_.capacity() <= kScratchKept) return;
  // Swapped: assigning an empty string keeps the old storage.
  std::u32string().swap(scratch_text_);
  scratch_offsets_ = std::vector<double>();
  scratch_starts_ = std::vector<size_t>();
}

std::vector<std::string> TextEngine::WrapText(std::string_view text, int slot, float size,
                                              float max_width) {
  std::vector<TextLine> ranges;
  WrapLines(text, slot, size, max_width, ranges);
  std::vector<std::string> lines;
  lines.reserve(ranges.size());
  for (const TextLine& line : ranges) {
    DecodeLine(text, line, scratch_text_);
    lines.push_back(Utf32ToUtf8(scratch_text_));
  }
  TrimScratch();
  return lines;
}

void DecodeLine(std::string_view text, const TextLine& line, std::u32string& out) {
  const size_t end = std::min(line.paragraph_end, text.size());
  const size_t begin = std::min(line.begin, end);
  Utf8ToUtf32Until(text.substr(begin, end - begin), line.end - begin, out);
}
