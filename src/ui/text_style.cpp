#include "ui/text_style.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace ui {
namespace {

constexpr float kCopiedTextWidth = 320;

float BodySizeIfUnset(float size) { return size > 0 ? size : GetTheme().font_size; }

bool IsPlaceholder(std::string_view value) {
  return value.empty() || value == "-" || value == "\xE2\x80\x94";
}

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Whether the character that starts at byte `at` is part of a word.
bool WordCharAt(std::string_view text, size_t at) {
  std::u32string first;  // one code point: no allocation
  Utf8ToUtf32Until(text.substr(at), 1, first);
  return !first.empty() && CharClassOf(first.front()) == CharClass::Word;
}

// Whether the character that ends before byte `end` is part of a word.
bool WordCharBefore(std::string_view text, size_t end) {
  size_t start = end - 1;
  while (start > 0 && end - start < 4 && IsContinuation(text[start])) --start;
  return WordCharAt(text.substr(0, end), start);
}

// Whether token stands at pos as a whole word: no word character runs into it from either side.
bool StandsAlone(std::string_view text, size_t pos, std::string_view token) {
  const size_t end = pos + token.size();
  if (pos > 0 && WordCharBefore(text, pos) && WordCharAt(token, 0)) return false;
  if (end < text.size() && WordCharAt(text, end) && WordCharBefore(token, token.size())) {
    return false;
  }
  return true;
}

struct Occurrence {
  size_t pos = std::string_view::npos;
  size_t length = 0;
};

// The earliest whole-word occurrence of any token at or after from; the longer token wins a tie.
Occurrence NextToken(std::string_view text, size_t from, const std::vector<std::string>& tokens) {
  Occurrence best;
  for (const std::string& token : tokens) {
    if (IsPlaceholder(token)) continue;
    size_t pos = text.find(token, from);
    while (pos != std::string_view::npos && !StandsAlone(text, pos, token)) {
      pos = text.find(token, pos + 1);
    }
    if (pos == std::string_view::npos) continue;
    if (pos < best.pos || (pos == best.pos && token.size() > best.length)) {
      best = {pos, token.size()};
    }
  }
  return best;
}

// The text as one line shortened with an ellipsis to max_width, kept in storage; a line that fits
// comes back as it is, without a copy, so steady frames allocate nothing for it.
std::string_view FitText(std::string_view text, int slot, float size, float max_width,
                         std::string& storage) {
  TextEngine* te = GetTextSystem();
  text = OneLine(text, storage);
  if (te->MeasureText(text, slot, size) <= max_width) return text;
  storage = te->EllipsizeText(text, slot, size, max_width);
  return storage;
}

// Wrapped paragraphs by text, style and width, kept while they are drawn, so that a steady frame
// wraps nothing again. A paragraph keeps its lines as ranges of its own copy: a long one costs
// little more than its length. Entries unused for two seconds go.
const std::vector<TextLine>& WrappedLines(std::string_view text, int slot, float size,
                                          float width) {
  struct Entry {
    std::string text;
    int slot = 0;
    float size = 0, width = 0, scale = 0;
    std::vector<TextLine> lines;
    double last_used = 0;
  };
  static std::unordered_map<uint64_t, Entry> cache;
  static double next_prune = 0;
  TextEngine* te = GetTextSystem();
  const double now = Now();
  const float scale = te->GetScale();
  uint64_t key = std::hash<std::string_view>{}(text);
  key ^= (static_cast<uint64_t>(slot) << 56) ^ (static_cast<uint64_t>(size * 64) << 40) ^
         static_cast<uint64_t>(width * 16) ^ (static_cast<uint64_t>(scale * 1000) << 24);
  Entry& e = cache[key];
  if (e.text != text || e.slot != slot || e.size != size || e.width != width || e.scale != scale) {
    e.text.assign(text);
    e.slot = slot;
    e.size = size;
    e.width = width;
    e.scale = scale;
    te->WrapLines(text, slot, size, width, e.lines);
    e.lines.shrink_to_fit();
  }
  e.last_used = now;
  if (now > next_prune) {
    std::erase_if(cache, [now](const auto& entry) { return now - entry.second.last_used > 2; });
    next_prune = now + 2;
  }
  return e.lines;
}

}  // namespace

std::string_view OneLine(std::string_view text, std::string& storage) {
  size_t at = text.find_first_of("\r\n");
  if (at == std::string_view::npos) return text;
  // A text that is a view of storage itself is built aside first; any other reuses its capacity.
  const bool inside = text.data() >= storage.data() && text.data() < storage.data() + storage.size();
  std::string aside;
  std::string& line = inside ? aside : storage;
  line.assign(text.substr(0, at));
  while (at < text.size()) {
    const size_t width = text.compare(at, 2, "\r\n") == 0 ? 2 : 1;
    line += kLineBreakSeparator;
    const size_t next = std::min(text.find_first_of("\r\n", at + width), text.size());
    line += text.substr(at + width, next - (at + width));
    at = next;
  }
  if (inside) storage = std::move(aside);
  return storage;
}

void TextStyled(std::string_view text, Color colour, int slot, float size) {
  size = BodySizeIfUnset(size);
  static std::string storage;
  text = OneLine(text, storage);
  TextEngine* te = GetTextSystem();
  const Rect r = NextItemRect(te->MeasureText(text, slot, size), te->LineHeight(slot, size));
  te->DrawText(GetRenderer(), {r.x, r.y}, text, slot, size, colour);
  SetLastItem(0, r, false);
}

void Text(std::string_view text) {
  TextStyled(text, GetTheme().text, kFontRegular, GetTheme().font_size);
}

void TextMuted(std::string_view text) {
  TextStyled(text, GetTheme().text_muted, kFontRegular, GetTheme().font_size);
}

void Caption(std::string_view text) {
  TextStyled(text, GetTheme().text_faint, kFontRegular, GetTheme().font_size_small);
}

void Heading(std::string_view text) {
  TextStyled(text, GetTheme().text, kFontSemibold, GetTheme().font_size_title - 2);
}

void TextMono(std::string_view text, Color colour) {
  TextStyled(text, colour, kFontMono, GetTheme().font_size - 1);
}

float TextCut(Vec2 position, std::string_view text, float max_width, int slot, float size,
              Color colour) {
  static std::string storage;
  return GetTextSystem()->DrawText(GetRenderer(), position,
                                   FitText(text, slot, size, max_width, storage), slot, size, colour);
}

void TextWrapped(std::string_view text, Color colour, float size, int slot) {
  size = BodySizeIfUnset(size);
  TextEngine* te = GetTextSystem();
  const float w = AvailableWidth();
  const float lh = te->LineHeight(slot, size);
  if (lh <= 0) {  // no font: the text has no height, and no line index can come from it
    SetLastItem(0, NextItemRect(w, 0), false);
    return;
  }
  const std::vector<TextLine>& lines = WrappedLines(text, slot, size, std::max(w, 40.0f));
  const Rect r = NextItemRect(w, static_cast<float>(lines.size()) * lh);
  // Only the lines inside the clip are drawn: a long text scrolled through costs the glyphs of
  // the lines in view, not of the whole text.
  Renderer* renderer = GetRenderer();
  const Rect clip = renderer ? renderer->CurrentClip() : Renderer::kNoClip;
  const double n = static_cast<double>(lines.size());
  const double first = std::clamp(std::floor((double{clip.y} - r.y) / lh), 0.0, n);
  const double end = std::clamp(std::ceil((double{clip.y} + clip.h - r.y) / lh), first, n);
  // Each line is drawn as the wrapping measured it, decoded within its paragraph.
  static std::u32string line_text;
  for (size_t i = static_cast<size_t>(first); i < static_cast<size_t>(end); ++i) {
    DecodeLine(text, lines[i], line_text);
    te->DrawCodepoints(renderer, {r.x, r.y + static_cast<float>(i) * lh}, line_text, slot, size,
                       colour);
  }
  // A line of characters that take no room can be long; its buffer is not kept at that size.
  if (line_text.capacity() > (size_t{1} << 16)) std::u32string().swap(line_text);
  SetLastItem(0, r, false);
}

void TextWrappedMuted(std::string_view text) {
  TextWrapped(text, GetTheme().text_muted, GetTheme().font_size, kFontRegular);
}

float CopyableText(std::string_view label, Vec2 position, std::string_view text, int slot,
                   float size, Color colour, float max_width, std::string_view copy_value) {
  size = BodySizeIfUnset(size);
  if (max_width <= 0) return 0;
  const std::string_view copy = copy_value.empty() ? text : copy_value;
  TextEngine* te = GetTextSystem();
  Renderer* r = GetRenderer();
  static std::string storage;
  const std::string_view shown = FitText(text, slot, size, max_width, storage);
  const float w = te->MeasureText(shown, slot, size);
  if (IsPlaceholder(copy)) {
    te->DrawText(r, position, shown, slot, size, colour);
    return w;
  }

  const Theme& theme = GetTheme();
  const float lh = te->LineHeight(slot, size);
  const Rect rect = {position.x, position.y, w, lh};
  const uint64_t id = GetId(label);
  bool hovered = false;
  const bool clicked = ItemBehavior(id, rect, &hovered, nullptr, false);
  if (hovered) SetCursor(platform::kCursorHand);

  const float t = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 20);
  const Color c = MixColor(colour, theme.text, t * 0.6f);
  te->DrawText(r, position, shown, slot, size, c);
  if (t > 0.01f) r->FillRoundRect({position.x, position.y + lh - 1, w, 1}, WithAlpha(c, t * 0.7f), 0);

  if (hovered) {
    const bool says_value = shown.size() != text.size() || copy != text;
    SetTooltip(says_value ? "Click to copy: " + std::string(copy) : "Click to copy");
  }
  if (clicked) {
    CopyToClipboard(copy, "Copied " + te->EllipsizeText(copy, kFontRegular, theme.font_size,
                                                        kCopiedTextWidth));
  }
  return w;
}

float TruncatedText(std::string_view label, std::string_view text, Color colour, int slot,
                    float size) {
  size = BodySizeIfUnset(size);
  TextEngine* te = GetTextSystem();
  static std::string storage;
  const float width =
      std::min(te->MeasureText(OneLine(text, storage), slot, size), AvailableWidth());
  const Rect r = NextItemRect(width, te->LineHeight(slot, size));
  return CopyableText(label, {r.x, r.y}, text, slot, size, colour, r.w, {});
}

float TextWithCopyableTokens(std::string_view label, Vec2 position, std::string_view text,
                             const std::vector<std::string>& tokens, int slot, float size,
                             Color colour, float max_width) {
  size = BodySizeIfUnset(size);
  if (text.empty()) return 0;
  TextEngine* te = GetTextSystem();
  PushId(label);
  float x = position.x;
  const float limit = position.x + max_width;
  size_t at = 0;
  int n = 0;
  char token_label[24];
  while (x < limit) {
    const Occurrence next = NextToken(text, at, tokens);
    const size_t segment_end = next.pos == std::string_view::npos ? text.size() : next.pos;
    const std::string_view segment = text.substr(at, segment_end - at);
    if (!segment.empty()) {
      static std::string storage;
      const std::string_view shown = FitText(segment, slot, size, limit - x, storage);
      x += te->DrawText(GetRenderer(), {x, position.y}, shown, slot, size, colour);
      if (shown.size() != segment.size()) break;
    }
    if (next.pos == std::string_view::npos) break;
    snprintf(token_label, sizeof token_label, "##c%d", n++);
    x += CopyableText(token_label, {x, position.y}, text.substr(next.pos, next.length), slot, size,
                      colour, limit - x, {});
    at = next.pos + next.length;
    if (at == text.size()) break;
  }
  PopId();
  return x - position.x;
}

}  // namespace ui
