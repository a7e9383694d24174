// Sections: scratch and secrets | lines and words | editing | keys | pointer | scrolling |
// drawing | TextInput | wrappers
#include "ui/text_input.h"

#include <algorithm>
#include <cmath>
#include <string.h>  // explicit_bzero
#include <unordered_map>
#include <vector>

#include "core/crypto.h"
#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"

namespace ui {
namespace {

constexpr char32_t kBullet = 0x2022;
constexpr double kBlinkHalf = 0.53;

// ---- [SECTION] Scratch and secrets ----

// Reused every frame so that a steady frame allocates nothing for its fields. A long text grows
// them to a few bytes a character; they keep that size only while a long text is drawn.
constexpr size_t kScratchKept = size_t{1} << 16;

struct Scratch {
  std::u32string display;
  std::vector<int> line_starts;
  std::vector<float> offsets;
  std::string label;
  bool long_text_drawn = false;  // in this frame
};

template <typename Storage>
void FreeIfLarge(Storage& storage) {
  if (storage.capacity() > kScratchKept) Storage().swap(storage);
}

Scratch& S() {
  static Scratch scratch;
  return scratch;
}

// Whether the edit buffer holds the text of a password field.
bool g_buffer_secret = false;

// Zeroes the whole storage of the edit buffer, the part past its end included (text deleted
// earlier lingers there), in a way the compiler may not drop.
void WipeEditBuffer(Context& c) {
  std::u32string& b = c.edit_buffer;
  b.resize(b.capacity());
  explicit_bzero(b.data(), b.size() * sizeof(char32_t));
  b.clear();
  c.caret = c.anchor = 0;
}

// Drops a password from the buffer once its field no longer has the focus; the field loads its
// text afresh when it gets the focus back.
void ReleaseSecretBuffer(Context& c) {
  if (!g_buffer_secret || c.focus_id == c.edit_id) return;
  WipeEditBuffer(c);
  c.edit_id = 0;
  g_buffer_secret = false;
}

// ---- [SECTION] Lines and words ----

bool IsWordAt(std::u32string_view text, int i) {
  return CharClassAt(text, static_cast<size_t>(i)) == CharClass::Word;
}

void ComputeLineStarts(std::u32string_view text, bool multiline, std::vector<int>& starts) {
  starts.clear();
  starts.push_back(0);
  if (!multiline) return;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == U'\n') starts.push_back(static_cast<int>(i + 1));
  }
}

int LineEnd(const std::vector<int>& starts, size_t line, size_t length) {
  return line + 1 < starts.size() ? starts[line + 1] - 1 : static_cast<int>(length);
}

size_t LineOf(const std::vector<int>& starts, int pos) {
  size_t line = 0;
  while (line + 1 < starts.size() && starts[line + 1] <= pos) ++line;
  return line;
}

// The index of the offset nearest to x (the first one on a tie).
int NearestOffset(const std::vector<float>& offsets, float x) {
  int best = 0;
  for (size_t i = 1; i < offsets.size(); ++i) {
    if (std::fabs(offsets[i] - x) < std::fabs(offsets[best] - x)) best = static_cast<int>(i);
  }
  return best;
}

// ---- [SECTION] The field being drawn ----

struct Field {
  uint64_t id = 0;
  const TextInputOptions* o = nullptr;
  Rect rect;
  Rect text;  // where the text goes
  int slot = kFontRegular;
  float size = 0;
  float lh = 0;
  bool changed = false;
};

int Length(const Context& c) { return static_cast<int>(c.edit_buffer.size()); }
int SelStart(const Context& c) { return std::min(c.caret, c.anchor); }
int SelEnd(const Context& c) { return std::max(c.caret, c.anchor); }
bool HasSelection(const Context& c) { return c.caret != c.anchor; }

// The text as shown: the edit buffer when focused, else the caller's value decoded into out;
// bullets for a password (decoded in place, so no copy of the secret stays in the scratch).
std::u32string_view BuildDisplay(const Context& c, const Field& f, bool focused,
                                 const std::string& value, std::u32string& out) {
  if (focused && !f.o->password) return c.edit_buffer;
  if (focused) {
    out.assign(c.edit_buffer);
  } else {
    Utf8ToUtf32(value, out);
  }
  if (f.o->password) std::fill(out.begin(), out.end(), kBullet);
  return out;
}

// ---- [SECTION] Editing ----

void DeleteRange(Context& c, Field& f, int from, int to) {
  if (from >= to) return;
  c.edit_buffer.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
  c.caret = c.anchor = from;
  f.changed = true;
}

void DeleteSelection(Context& c, Field& f) { DeleteRange(c, f, SelStart(c), SelEnd(c)); }

void Insert(Context& c, Field& f, std::u32string_view text) {
  if (f.o->read_only) return;
  DeleteSelection(c, f);
  std::u32string filtered;
  filtered.reserve(text.size());
  for (char32_t cp : text) {
    if (cp == U'\r') continue;
    if (cp == U'\n' && !f.o->multiline) continue;
    if (cp == U'\t' && !f.o->multiline) cp = U' ';
    if (f.o->numeric && !((cp >= U'0' && cp <= U'9') || cp == U'-' || cp == U'.')) continue;
    filtered.push_back(cp);
  }
  const uint64_t length = c.edit_buffer.size();
  if (f.o->max_length > 0 && length + filtered.size() > f.o->max_length) {
    filtered.resize(length >= f.o->max_length ? 0 : f.o->max_length - length);
  }
  if (!filtered.empty()) {
    c.edit_buffer.insert(static_cast<size_t>(c.caret), filtered);
    c.caret = c.anchor = c.caret + static_cast<int>(filtered.size());
    f.changed = true;
  }
  if (f.o->password) explicit_bzero(filtered.data(), filtered.size() * sizeof(char32_t));
}

void MoveCaret(Context& c, int to, bool shift) {
  c.caret = std::clamp(to, 0, Length(c));
  if (!shift) c.anchor = c.caret;
}

// The position in the target line whose offset is nearest the caret's offset in its own line,
// measured on the text as shown.
int VerticalTarget(Context& c, const Field& f, int direction) {
  Scratch& s = S();
  const std::u32string_view shown = BuildDisplay(c, f, true, {}, s.display);
  ComputeLineStarts(shown, true, s.line_starts);
  const size_t line = LineOf(s.line_starts, c.caret);
  if (direction < 0 && line == 0) return 0;
  if (direction > 0 && line + 1 >= s.line_starts.size()) return Length(c);
  TextEngine* te = GetTextSystem();
  const int start = s.line_starts[line];
  te->CaretOffsets(shown.substr(start, c.caret - start), f.slot, f.size, s.offsets);
  const float x = s.offsets.back();
  const size_t target = direction < 0 ? line - 1 : line + 1;
  const int tstart = s.line_starts[target];
  const int tend = LineEnd(s.line_starts, target, shown.size());
  te->CaretOffsets(shown.substr(tstart, tend - tstart), f.slot, f.size, s.offsets);
  return tstart + NearestOffset(s.offsets, x);
}

// Where a word move or a word delete from the caret ends, in the text as shown: a password's
// bullets are one run, so its words stay hidden.
int WordBoundary(Context& c, const Field& f, bool forward) {
  const std::u32string_view shown = BuildDisplay(c, f, true, {}, S().display);
  return forward ? NextWordBoundary(shown, c.caret) : PrevWordBoundary(shown, c.caret);
}

int LineBoundary(Context& c, const Field& f, bool end) {
  Scratch& s = S();
  const std::u32string_view shown = BuildDisplay(c, f, true, {}, s.display);
  ComputeLineStarts(shown, true, s.line_starts);
  const size_t line = LineOf(s.line_starts, c.caret);
  return end ? LineEnd(s.line_starts, line, shown.size()) : s.line_starts[line];
}

// ---- [SECTION] Keys ----

bool CopySelection(Context& c, const Field& f) {
  if (!HasSelection(c) || f.o->password) return false;
  const std::u32string_view selected =
      std::u32string_view(c.edit_buffer).substr(SelStart(c), SelEnd(c) - SelStart(c));
  return WriteClipboardText(Utf32ToUtf8(selected));
}

void Paste(Context& c, Field& f) {
  std::string clip = ReadClipboardText();
  std::u32string text = Utf8ToUtf32(clip);
  Insert(c, f, text);
  if (f.o->password) {
    SecureWipe(clip);
    explicit_bzero(text.data(), text.size() * sizeof(char32_t));
  }
}

// One key code; false when it took the focus away and the rest of the frame's keys are not the
// field's any more.
bool HandleKey(Context& c, Field& f, Key key, bool ctrl, bool shift) {
  const TextInputOptions& o = *f.o;
  switch (key) {
    case Key::Left:
      if (HasSelection(c) && !shift) {
        MoveCaret(c, SelStart(c), false);
      } else {
        MoveCaret(c, ctrl ? WordBoundary(c, f, false) : c.caret - 1, shift);
      }
      break;
    case Key::Right:
      if (HasSelection(c) && !shift) {
        MoveCaret(c, SelEnd(c), false);
      } else {
        MoveCaret(c, ctrl ? WordBoundary(c, f, true) : c.caret + 1, shift);
      }
      break;
    case Key::Up:
    case Key::Down:
      if (o.multiline) MoveCaret(c, VerticalTarget(c, f, key == Key::Up ? -1 : 1), shift);
      break;
    case Key::Home:
      MoveCaret(c, o.multiline && !ctrl ? LineBoundary(c, f, false) : 0, shift);
      break;
    case Key::End:
      MoveCaret(c, o.multiline && !ctrl ? LineBoundary(c, f, true) : Length(c), shift);
      break;
    case Key::Backspace:
      if (o.read_only) break;
      if (HasSelection(c)) {
        DeleteSelection(c, f);
      } else if (c.caret > 0) {
        DeleteRange(c, f, ctrl ? WordBoundary(c, f, false) : c.caret - 1, c.caret);
      }
      break;
    case Key::Delete:
      if (o.read_only) break;
      if (HasSelection(c)) {
        DeleteSelection(c, f);
      } else if (c.caret < Length(c)) {
        const int caret = c.caret;
        DeleteRange(c, f, caret, ctrl ? WordBoundary(c, f, true) : caret + 1);
      }
      break;
    case Key::Enter:
      if (o.multiline) {
        Insert(c, f, U"\n");
      } else {
        c.enter_id = f.id;
      }
      break;
    case Key::Escape:
      c.focus_id = 0;
      return false;
    case Key::A:
      if (ctrl) {
        c.anchor = 0;
        c.caret = Length(c);
      }
      break;
    case Key::C:
      if (ctrl) CopySelection(c, f);
      break;
    case Key::V:
      if (ctrl) Paste(c, f);
      break;
    case Key::X:
      // Only what reached the clipboard is cut, so a refused copy loses nothing.
      if (ctrl && CopySelection(c, f) && !o.read_only) DeleteSelection(c, f);
      break;
    default:
      break;
  }
  return true;
}

// ---- [SECTION] Pointer ----

// Where the pointer is in the text: the caret boundary nearest to it, and the character under it
// (the line's last one past its end, its first one before its start; -1 on an empty line).
struct PointerPlace {
  int caret = 0;
  int character = -1;
  int line_start = 0, line_end = 0;
};

PointerPlace PlaceAtPointer(const Context& c, const Field& f, std::u32string_view display) {
  Scratch& s = S();
  ComputeLineStarts(display, f.o->multiline, s.line_starts);
  const Vec2 mouse = MousePos();
  size_t line = 0;
  // Before the fonts load the line height is 0 and every line stands on the first: no line index
  // can come from dividing by it.
  if (f.o->multiline && f.lh > 0) {
    const float row = std::floor((mouse.y - f.text.y + c.scroll_y) / f.lh);
    line = static_cast<size_t>(
        std::clamp(row, 0.0f, static_cast<float>(s.line_starts.size() - 1)));
  }
  PointerPlace place;
  place.line_start = s.line_starts[line];
  place.line_end = LineEnd(s.line_starts, line, display.size());
  GetTextSystem()->CaretOffsets(
      display.substr(place.line_start, place.line_end - place.line_start), f.slot, f.size,
      s.offsets);
  const float x = mouse.x - f.text.x + c.scroll_x;
  place.caret = place.line_start + NearestOffset(s.offsets, x);
  if (place.line_end > place.line_start) {
    // The last character that starts at or left of x.
    const auto after = std::upper_bound(s.offsets.begin() + 1, s.offsets.end() - 1, x);
    place.character = place.line_start + static_cast<int>(after - s.offsets.begin()) - 1;
  }
  return place;
}

// The run of the character under the pointer, within its line: a word, a run of spaces or a run
// of other separators is what a double click selects. On an empty line there is nothing to pick:
// the caret goes there.
void SelectRunAt(Context& c, std::u32string_view display, const PointerPlace& place) {
  if (place.character < 0) {
    c.caret = c.anchor = place.caret;
    return;
  }
  const auto kind = [&](int i) { return CharClassAt(display, static_cast<size_t>(i)); };
  const CharClass run = kind(place.character);
  int begin = place.character, end = place.character + 1;
  while (begin > place.line_start && kind(begin - 1) == run) --begin;
  while (end < place.line_end && kind(end) == run) ++end;
  c.anchor = begin;
  c.caret = end;
}

void HandlePointer(Context& c, const Field& f, bool just_loaded, bool held) {
  const bool pressed = c.active_id == f.id && MousePressed();
  if (!pressed && !(held && c.drag_selecting)) return;
  const InputState& in = *GetInput();
  const std::u32string_view display = BuildDisplay(c, f, true, {}, S().display);
  if (pressed) {
    const PointerPlace place = PlaceAtPointer(c, f, display);
    const int p = std::clamp(place.caret, 0, Length(c));
    if (just_loaded) {
      c.caret = c.anchor = p;
      c.drag_selecting = true;
    } else if (in.double_clicked) {
      // The run of the character under the pointer, never one beside the caret boundary the
      // click maps to: at a word's edge that boundary touches the neighbouring space too.
      SelectRunAt(c, display, place);
    } else {
      c.caret = p;
      if (!in.shift) c.anchor = c.caret;
      c.drag_selecting = true;
    }
    c.blink_start = c.now;
  }
  if (held && c.drag_selecting) {
    c.caret = std::clamp(PlaceAtPointer(c, f, display).caret, 0, Length(c));
  }
}

// ---- [SECTION] Scrolling ----

struct CaretPlace {
  size_t line = 0;
  float x = 0;
};

// Keeps the caret in view after all editing, then scrolls a multi-line field by the notches turned
// over it; returns where the caret is. Only the caret's line is measured: up to the caret, and
// whole in a single-line field (the limit of its scroll).
CaretPlace ScrollToCaret(Context& c, const Field& f, std::u32string_view display) {
  Scratch& s = S();
  ComputeLineStarts(display, f.o->multiline, s.line_starts);
  TextEngine* te = GetTextSystem();
  CaretPlace place;
  place.line = LineOf(s.line_starts, c.caret);
  const int start = s.line_starts[place.line];
  const int end = LineEnd(s.line_starts, place.line, display.size());
  const std::u32string_view line = display.substr(start, end - start);
  place.x = te->MeasureCodepoints(line.substr(0, std::clamp(c.caret - start, 0, end - start)),
                                  f.slot, f.size);

  if (place.x - c.scroll_x > f.text.w - 2) c.scroll_x = place.x - f.text.w + 2;
  if (place.x - c.scroll_x < 0) c.scroll_x = place.x;
  if (!f.o->multiline) {
    const float whole = te->MeasureCodepoints(line, f.slot, f.size);
    c.scroll_x = std::clamp(c.scroll_x, 0.0f, std::max(0.0f, whole - f.text.w + 2));
    return place;
  }

  const float caret_y = static_cast<float>(place.line) * f.lh;
  if (caret_y - c.scroll_y > f.text.h - f.lh) c.scroll_y = caret_y - f.text.h + f.lh;
  if (caret_y - c.scroll_y < 0) c.scroll_y = caret_y;
  if (const float notches = TakeWheel(f.rect); notches != 0) {
    const float content = static_cast<float>(s.line_starts.size()) * f.lh;
    c.scroll_y = std::clamp(c.scroll_y - notches * f.lh * 3, 0.0f,
                            std::max(0.0f, content - f.text.h));
  }
  return place;
}

// ---- [SECTION] Drawing ----

void DrawFrame(const Field& f, bool hovered, bool focused) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  r->FillRoundRect(f.rect, f.o->read_only ? t.surface : t.field_bg, t.radius_small);
  const float h = AnimateTo(f.id ^ kAnimHover, hovered ? 1.0f : 0.0f, 20);
  const float fo = AnimateTo(f.id ^ kAnimFocus, focused ? 1.0f : 0.0f, 20);
  const Color border =
      MixColor(MixColor(WithAlpha(t.border, 1.5f), t.border_strong, h), t.focus_ring, fo);
  r->StrokeRoundRect(f.rect, border, t.radius_small, 1);
  if (fo > 0.01f) {
    const Rect glow = {f.rect.x - 2, f.rect.y - 2, f.rect.w + 4, f.rect.h + 4};
    r->StrokeRoundRect(glow, WithAlpha(t.focus_ring, fo * 0.25f), t.radius_small + 2, 2);
  }
  if (f.o->icon != 0) {
    const Rect box = f.o->multiline ? Rect{f.rect.x + 8, f.rect.y + 8, 20, 20}
                                    : Rect{f.rect.x + 8, f.rect.y, 20, f.rect.h};
    GetTextSystem()->DrawIconGlyph(r, box, f.o->icon, 13, t.text_faint);
  }
}

void DrawSelection(const Context& c, const Field& f, std::u32string_view display, size_t line,
                   int start, int end, float y, float sx) {
  const int s0 = SelStart(c), s1 = SelEnd(c);
  if (!(s0 <= end && s1 > start)) return;
  TextEngine* te = GetTextSystem();
  const std::u32string_view text = display.substr(start, end - start);
  const float x0 =
      f.text.x - sx + te->MeasureCodepoints(text.substr(0, std::max(s0, start) - start), f.slot,
                                            f.size);
  float x1 = f.text.x - sx +
             te->MeasureCodepoints(text.substr(0, std::min(s1, end) - start), f.slot, f.size);
  if (f.o->multiline && s1 > end && line + 1 < S().line_starts.size()) x1 += 6;
  GetRenderer()->FillRoundRect({x0, y, x1 - x0, f.lh}, GetTheme().selection, 0);
}

void DrawContent(Context& c, const Field& f, std::u32string_view display, bool focused,
              const CaretPlace& caret) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  TextEngine* te = GetTextSystem();
  const float sx = focused ? c.scroll_x : 0;
  const float sy = focused ? c.scroll_y : 0;
  r->PushClip({f.text.x - 1, f.rect.y + 1, f.text.w + 2, f.rect.h - 2});
  const float y0 = f.o->multiline ? f.text.y : f.rect.y + (f.rect.h - f.lh) * 0.5f;
  if (display.empty() && !f.o->placeholder.empty()) {
    te->DrawText(r, {f.text.x, y0}, f.o->placeholder, f.slot, f.size, t.text_faint);
  }

  Scratch& s = S();
  ComputeLineStarts(display, f.o->multiline, s.line_starts);
  const Color colour = f.o->read_only ? t.text_muted : t.text;
  const float bottom = f.rect.y + f.rect.h;
  for (size_t i = 0; i < s.line_starts.size(); ++i) {
    const float yi = y0 + static_cast<float>(i) * f.lh - sy;
    if (yi > bottom) break;
    if (yi + f.lh < f.rect.y) continue;
    const int start = s.line_starts[i];
    const int end = LineEnd(s.line_starts, i, display.size());
    if (focused && HasSelection(c)) DrawSelection(c, f, display, i, start, end, yi, sx);
    te->DrawCodepoints(r, {f.text.x - sx, yi}, display.substr(start, end - start), f.slot, f.size,
                       colour);
  }

  if (focused) {
    const float x = f.text.x + caret.x - sx;
    const float y = y0 + static_cast<float>(caret.line) * f.lh - sy;
    const double phase = std::fmod(c.now - c.blink_start, 2 * kBlinkHalf);
    if (phase < kBlinkHalf) {
      r->FillRoundRect({std::round(x), y + 1, 1.5f, f.lh - 2}, t.text, 0);
      RequestRedrawIn(kBlinkHalf - phase);
    } else {
      RequestRedrawIn(2 * kBlinkHalf - phase);
    }
    c.ime_caret_rect = {x, y, 1, f.lh};
    c.ime_caret_valid = true;
  }
  r->PopClip();
}

// ---- [SECTION] Loading and writing back ----

void Load(Context& c, const Field& f, const std::string& value) {
  if (g_buffer_secret) {
    WipeEditBuffer(c);
  } else {
    c.edit_buffer.clear();
  }
  c.scroll_x = c.scroll_y = 0;
  c.drag_selecting = false;
  c.edit_id = f.id;
  c.edit_multiline = f.o->multiline;
  g_buffer_secret = f.o->password;
  if (g_buffer_secret) c.edit_buffer.reserve(256);  // fewer reallocations leaving copies behind
  Utf8ToUtf32(value, c.edit_buffer);
  c.caret = c.anchor = Length(c);
  if (!MousePressed()) c.anchor = 0;
  c.blink_start = c.now;
}

void WriteBack(const Context& c, const Field& f, std::string& value) {
  if (f.o->password) {
    SecureWipe(value);
  } else {
    value.clear();
  }
  for (char32_t cp : c.edit_buffer) AppendUtf8(value, static_cast<uint32_t>(cp));
}

}  // namespace

void ReleaseUndrawnFieldText() {
  Context& c = Ctx();
  Scratch& s = S();
  if (!s.long_text_drawn) {
    FreeIfLarge(s.display);
    FreeIfLarge(s.line_starts);
    FreeIfLarge(s.offsets);
  }
  s.long_text_drawn = false;

  ReleaseSecretBuffer(c);  // a password whose field lost the focus after it was drawn
  const auto& drawn = c.focus_order;
  if (c.edit_id != 0 && std::find(drawn.begin(), drawn.end(), c.edit_id) != drawn.end()) return;
  if (g_buffer_secret) {
    WipeEditBuffer(c);
    g_buffer_secret = false;
  } else if (c.edit_id != 0 && c.focus_id == c.edit_id) {
    return;  // its screen may come back, and typing goes on where it was
  } else {
    // Loaded afresh from the caller's string when a field gets the focus again.
    std::u32string().swap(c.edit_buffer);
    c.caret = c.anchor = 0;
  }
  c.edit_id = 0;
}

// ---- [SECTION] TextInput ----

bool TextInput(std::string_view label, std::string& value, const TextInputOptions& options) {
  Context& c = Ctx();
  ReleaseSecretBuffer(c);
  const Theme& t = c.theme;

  Field f;
  f.id = GetId(label);
  f.o = &options;
  c.last_text_input_id = f.id;
  f.slot = options.monospace ? kFontMono : kFontRegular;
  f.size = options.monospace ? t.font_size - 1 : t.font_size;
  f.lh = GetTextSystem()->LineHeight(f.slot, f.size);
  const float height = options.multiline ? (options.height > 0 ? options.height : f.lh * 4 + 16)
                                         : t.control_height;
  f.rect = NextItemRect(options.width, height);
  c.focus_order.push_back(f.id);
  const float icon_room = options.icon != 0 ? 28.0f : 0.0f;
  f.text = {f.rect.x + 10 + icon_room, f.rect.y + (options.multiline ? 8.0f : 0.0f),
            f.rect.w - 20 - icon_room, f.rect.h - (options.multiline ? 16.0f : 0.0f)};

  if (options.autofocus && !c.autofocused_ids.count(f.id)) {
    c.autofocused_ids[f.id] = true;
    c.focus_id = f.id;
    c.edit_id = 0;
  }

  bool hovered = false, held = false;
  ItemBehavior(f.id, f.rect, &hovered, &held, true);
  if (hovered) SetCursor(platform::kCursorIBeam);
  if (!MouseDown()) c.drag_selecting = false;

  if (c.focus_id == f.id) {
    bool just_loaded = false;
    if (c.edit_id != f.id) {
      Load(c, f, value);
      just_loaded = true;
    } else if (!Utf8DecodesTo(value, c.edit_buffer)) {
      // The caller changed its string while the field had the focus. Bytes that decode to what
      // the buffer holds are no change, also where they would not come back from encoding it.
      const int caret = c.caret, anchor = c.anchor;
      if (g_buffer_secret) WipeEditBuffer(c);
      Utf8ToUtf32(value, c.edit_buffer);
      c.caret = std::min(caret, Length(c));
      c.anchor = std::min(anchor, Length(c));
    }

    HandlePointer(c, f, just_loaded, held);

    const InputState& in = *GetInput();
    // AltGr reaches us as Ctrl+Alt: it types characters and is no shortcut.
    const bool ctrl = in.ctrl && !in.alt;
    if (!in.typed.empty() && !ctrl) {
      Insert(c, f, in.typed);
      c.blink_start = c.now;
    }
    for (uint32_t code : in.keys) {
      const Key key = static_cast<Key>(code);
      if (key != Key::Escape && key != Key::Tab) c.blink_start = c.now;
      if (!HandleKey(c, f, key, ctrl, in.shift)) break;
    }
    if (f.changed) WriteBack(c, f, value);
  }

  const bool focused = c.focus_id == f.id;
  const std::u32string_view display = BuildDisplay(c, f, focused, value, S().display);
  if (display.size() > kScratchKept) S().long_text_drawn = true;
  CaretPlace caret;
  if (focused) caret = ScrollToCaret(c, f, display);
  DrawFrame(f, hovered, focused);
  DrawContent(c, f, display, focused, caret);
  ReleaseSecretBuffer(c);
  return f.changed;
}

// ---- [SECTION] Wrappers ----

bool TextField(std::string_view label, std::string& value, const TextInputOptions& options) {
  FieldLabel(DisplayLabel(label));
  std::string& inner = S().label;
  inner.assign("##field_");
  inner.append(label);
  return TextInput(inner, value, options);
}

void FieldLabel(std::string_view text) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  const Rect r = NextItemRect(te->MeasureText(text, kFontMedium, t.font_size_small),
                              te->LineHeight(kFontMedium, t.font_size_small));
  te->DrawText(GetRenderer(), {r.x, r.y}, text, kFontMedium, t.font_size_small, t.text_muted);
  CurrentLayout()->cursor_y -= t.spacing - 6;
}

namespace {

// Reads a signed base-10 integer from the start of text as strtoll does (leading white space,
// one sign, saturating); false when no digit was read.
bool ParseLeadingInt(std::string_view text, int64_t* out) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first_digit = i;
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    if (saturated) continue;
    if (__builtin_mul_overflow(value, 10, &value) ||
        __builtin_add_overflow(value, negative ? -digit : digit, &value)) {
      value = negative ? INT64_MIN : INT64_MAX;
      saturated = true;
    }
  }
  if (i == first_digit) return false;
  *out = value;
  return true;
}

}  // namespace

bool InputInt(std::string_view label, int64_t& value, float width) {
  static std::unordered_map<uint64_t, std::string> texts;
  const uint64_t id = GetId(label);
  std::string& text = texts[id];
  if (Ctx().focus_id != id) text = std::to_string(value);
  TextInputOptions options;
  options.numeric = true;
  options.width = width;
  const bool changed = TextInput(label, text, options);
  if (!changed) return false;
  int64_t parsed = 0;
  if (ParseLeadingInt(text, &parsed)) {
    value = parsed;
  } else if (text.empty()) {
    value = 0;
  }
  return true;
}

bool TextInputSubmitted() {
  const Context& c = Ctx();
  return c.enter_id != 0 && c.enter_id == c.last_text_input_id;
}

void RequestFocus(std::string_view label) { Ctx().pending_focus_id = GetId(label); }

void ClearFocus() {
  Context& c = Ctx();
  c.focus_id = 0;
  ReleaseSecretBuffer(c);
}

int PrevWordBoundary(std::u32string_view text, int pos) {
  pos = std::clamp(pos, 0, static_cast<int>(text.size()));
  while (pos > 0 && !IsWordAt(text, pos - 1)) --pos;
  while (pos > 0 && IsWordAt(text, pos - 1)) --pos;
  return pos;
}

int NextWordBoundary(std::u32string_view text, int pos) {
  const int n = static_cast<int>(text.size());
  pos = std::clamp(pos, 0, n);
  while (pos < n && !IsWordAt(text, pos)) ++pos;
  while (pos < n && IsWordAt(text, pos)) ++pos;
  return pos;
}

}  // namespace ui
