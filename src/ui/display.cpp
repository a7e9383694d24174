/*
 * Draws display-only widgets: badges, avatars, icons, dividers, progress bars, skeletons,
 * spinners, empty-list placeholders and statistics tiles. Each widget except AvatarInitials and
 * DrawIcon claims its rectangle from NextItemRect and then paints it through the shared renderer
 * and text engine with theme colours. Eased values such as progress fill, hover tint and a tile's
 * count-up live in the context's animation table, keyed by a widget id XORed with a per-purpose
 * constant so one widget can hold several independent entries. Continuous motion (skeleton sweep,
 * spinner) is driven by the frame clock and asks for another frame each time it draws.
 */
#include "ui/display.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace ui {
namespace {

// Each constant is XORed into a widget id so hover, count-up and last-value entries for the same
// tile never share an animation key.
constexpr uint64_t kAnimStatHover = 0x1742;
constexpr uint64_t kAnimStatCount = 0x5767;
constexpr uint64_t kStatRecord = 0x4DF0;
// Counts up to this many are exact in the double the count-up multiplies; longer numbers are
// shown as they are.
constexpr int64_t kMaxCountUp = int64_t{1} << 53;

// The upper case of any letter, from the C library's Unicode tables (the "C.UTF-8" locale, which
// the process's own locale need not be); ASCII only where that locale is missing.
uint32_t UpperLetter(uint32_t code) {
  static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (unicode) return static_cast<uint32_t>(towupper_l(static_cast<wint_t>(code), unicode));
  return code >= 'a' && code <= 'z' ? code - 32 : code;
}

// Bars at different places animate apart: their key mixes in the position. The position goes
// through a signed integer so that negative coordinates convert with a defined result.
uint64_t PositionKey(Rect item) {
  // Multiplying y by 7919 keeps rows apart, so (x=3, y=1) and (x=1, y=3) give 7922 and 23758
  // rather than colliding.
  double v = static_cast<double>(item.y) * 7919 + static_cast<double>(item.x);
  // Clamping below the int64 range keeps the double-to-integer conversion defined for huge
  // coordinates.
  v = std::clamp(v, -9.2e18, 9.2e18);
  return static_cast<uint64_t>(static_cast<int64_t>(v));
}

// Digits and commas only, at least one digit, and small enough to count exactly.
bool ParseCountable(std::string_view value, int64_t* out) {
  int64_t n = 0;
  bool digit = false;
  for (char c : value) {
    if (c == ',') continue;
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
    // Checked after every digit, so n stays at most 2^53 before the next multiply and n*10+9
    // cannot overflow int64.
    if (n > kMaxCountUp) return false;
    digit = true;
  }
  *out = n;
  // Commas alone (",,") or an empty string return false because no digit was seen.
  return digit;
}

// The value a stat tile shows this frame: a plain number counts up over 0.9 s when it first
// appears and again when it changes after a finished count.
std::string_view CountedValue(uint64_t id, std::string_view value, std::string& storage) {
  int64_t n = 0;
  if (!ParseCountable(value, &n)) return value;
  Context& c = Ctx();
  // Progress runs from 0 to 1 over 0.9 s; the displayed number is that fraction of n, so for
  // "1,250" at p=0.5 it is llround(625.0).
  float p = AnimateProgress(id ^ kAnimStatCount, 0.9f, 0);
  // The record keeps the last value shown (in start, exact as a double) and when it was seen.
  const auto record = c.anims.find(id ^ kStatRecord);
  // A changed value restarts the count only once the earlier count has finished; while it is still
  // running, the same progress simply scales toward the new number.
  if (record != c.anims.end() && record->second.start != static_cast<double>(n) && p >= 1) {
    c.anims[id ^ kAnimStatCount].start = c.now;
    p = AnimateProgress(id ^ kAnimStatCount, 0.9f, 0);
  }
  // The record is rewritten every frame, so the next frame compares against this frame's value.
  AnimState& rec = c.anims[id ^ kStatRecord];
  rec.start = static_cast<double>(n);
  rec.last_touch = c.now;
  // storage owns the formatted text so the returned view stays valid after this function returns.
  storage = FormatThousands(std::llround(static_cast<double>(p) * static_cast<double>(n)));
  return storage;
}

void DrawCentred(std::string_view text, float cx, float y, int slot, float size, Color colour) {
  TextEngine* te = GetTextSystem();
  const float w = te->MeasureText(text, slot, size);
  // Rounding the left edge to a whole pixel keeps centred text from blurring across pixels.
  te->DrawText(GetRenderer(), {std::round(cx - w * 0.5f), y}, text, slot, size, colour);
}

}  // namespace

void Badge(std::string_view text, Color colour, Color background) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  Renderer* r = GetRenderer();
  const Rect item = NextItemRect(CalcBadgeWidth(text), 22);
  r->FillRoundRect(item, background, t.radius_small);
  r->StrokeRoundRect(item, WithAlpha(colour, 0.3f), t.radius_small, 1);
  const float lh = te->LineHeight(kFontMedium, t.font_size_small);
  // Text is inset 7 on the left, matching the 14 added in CalcBadgeWidth, and centred vertically
  // in the 22-high pill.
  te->DrawText(r, {item.x + 7, item.y + (22 - lh) * 0.5f}, text, kFontMedium, t.font_size_small,
               colour);
  SetLastItem(0, item, MouseInRect(item));
}

float CalcBadgeWidth(std::string_view text) {
  return GetTextSystem()->MeasureText(text, kFontMedium, GetTheme().font_size_small) + 14;
}

void Avatar(std::string_view name, float size, TextureId texture) {
  const Rect item = NextItemRect(size, size);
  if (texture == kWhiteTexture) {
    AvatarInitials(item, name);
    return;
  }
  GetRenderer()->AddImage(texture, item, {1, 1, 1, 1}, size * 0.5f, {0, 0, 1, 1});
}

void AvatarInitials(Rect rect, std::string_view name) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  TextEngine* te = GetTextSystem();
  const Vec2 c = {rect.x + rect.w * 0.5f, rect.y + rect.h * 0.5f};
  const float radius = rect.w * 0.5f;
  r->FillCircle(c, radius, t.surface_active);
  r->StrokeCircle(c, radius, t.border_strong, 1);

  std::string letter = "?";
  if (!name.empty()) {
    static std::u32string first;
    // Four bytes hold any single UTF-8 code point, so only the first character is converted; the
    // static buffer is reused across calls.
    Utf8ToUtf32(name.substr(0, 4), first);
    letter.clear();
    AppendUtf8(letter, UpperLetter(static_cast<uint32_t>(first.front())));
  }
  const float size = rect.w * 0.42f;
  const float w = te->MeasureText(letter, kFontSemibold, size);
  const float lh = te->LineHeight(kFontSemibold, size);
  te->DrawText(r, {std::round(c.x - w * 0.5f), c.y - lh * 0.5f}, letter, kFontSemibold, size, t.text);
}

void DrawIcon(Rect rect, uint32_t glyph, Color colour, float size) {
  GetTextSystem()->DrawIconGlyph(GetRenderer(), rect, glyph, size, colour);
}

void Divider() {
  const Rect item = NextItemRect(0, 1);
  GetRenderer()->FillRoundRect(item, GetTheme().border, 0);
}

void ProgressBar(float fraction, float width, float height) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  const Rect item = NextItemRect(width, height);
  r->FillRoundRect(item, t.surface_active, height * 0.5f);
  const uint64_t key = GetId("##progress") ^ PositionKey(item);
  const float m = AnimateTo(key, std::clamp(fraction, 0.0f, 1.0f), 10);
  if (m > 0) {
    // Width never drops below height, so even a tiny fraction draws a full round cap rather than a
    // squashed shape.
    r->FillRoundRect({item.x, item.y, std::max(item.w * m, height), height}, t.primary,
                     height * 0.5f);
  }
}

void Skeleton(float width, float height, float radius) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  const Rect item = NextItemRect(width, height);
  r->FillRoundRect(item, t.surface_hover, radius < 0 ? t.radius_small : radius);
  if (!AnimationsEnabled()) return;

  // Every skeleton on the screen shares one sweep, timed by the frame clock.
  const double phase = std::fmod(Now(), 1.6) / 1.6;
  // Over each 1.6 s cycle the sweep's left edge moves from -330 to viewport width + 110, so it
  // enters and leaves every skeleton on screen.
  const float start = static_cast<float>(phase * (GetViewportSize().x + 440) - 330);
  r->PushClip(item);
  for (int i = 0; i < 22; ++i) {
    // Bands are 10.5 wide on a 10 step, overlapping by half a unit.
    const Rect band = {start + static_cast<float>(i) * 10, item.y, 10.5f, item.h};
    if (band.x + band.w <= item.x || band.x >= item.x + item.w) continue;
    // k peaks near 0.95 for the middle bands (i=10, 11) and falls to about 0.045 at the ends, so
    // squaring it gives a soft-edged highlight.
    const float k = 1 - std::fabs((static_cast<float>(i) + 0.5f) / 22 * 2 - 1);
    r->FillRoundRect(band, WithAlpha(t.text, 0.07f * k * k), 0);
  }
  r->PopClip();
  // Without this, no new frame would come and the sweep would freeze.
  RequestRedraw();
}

void Spinner(float size) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  const Rect item = NextItemRect(size, size);
  const Vec2 c = {item.x + size * 0.5f, item.y + size * 0.5f};
  const float radius = size * 0.4f;
  const float width = std::max(size * 0.1f, 1.5f);
  r->StrokeCircle(c, radius, WithAlpha(t.text_muted, 0.15f), width);

  const double now = Now();
  const double head = std::fmod(now * 5.2, 2 * std::numbers::pi);
  // Arc length oscillates between 0.9 and 3.5 radians while the head turns at 5.2 radians a
  // second.
  const double sweep = (std::sin(now * 2.6) * 0.5 + 0.5) * 2.6 + 0.9;
  auto point = [&](double angle) {
    return Vec2{c.x + static_cast<float>(std::cos(angle)) * radius,
                c.y + static_cast<float>(std::sin(angle)) * radius};
  };
  for (int k = 0; k < 28; ++k) {
    const Vec2 a = point(head - k * sweep / 28);
    const Vec2 b = point(head - (k + 1) * sweep / 28);
    // Alpha fades from 1.0 at the head to about 0.28 at the last of the 28 segments.
    const float alpha = (1 - static_cast<float>(k) / 28) * 0.75f + 0.25f;
    r->AddLine(a, b, WithAlpha(t.text, alpha), width);
  }
  // Without animations it still turns, at ten frames a second.
  if (AnimationsEnabled()) {
    RequestRedraw();
  } else {
    RequestRedrawIn(0.1);
  }
}

void EmptyState(uint32_t icon, std::string_view title, std::string_view subtitle) {
  const Theme& t = GetTheme();
  // The extra 20 leaves room for the subtitle line drawn at y + 100.
  const Rect item = NextItemRect(AvailableWidth(), subtitle.empty() ? 120 : 140);
  const float cx = item.x + item.w * 0.5f;
  const Rect disc = {cx - 24, item.y + 18, 48, 48};
  GetRenderer()->FillRoundRect(disc, t.hover_overlay, 24);
  DrawIcon(disc, icon, t.text_muted, 20);
  DrawCentred(title, cx, item.y + 76, kFontMedium, t.font_size + 1, t.text);
  if (!subtitle.empty()) {
    DrawCentred(subtitle, cx, item.y + 100, kFontRegular, t.font_size_small + 1, t.text_faint);
  }
}

void StatTile(std::string_view label, std::string_view value, uint32_t icon,
              std::string_view caption, float height) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  TextEngine* te = GetTextSystem();
  const Rect item = NextItemRect(0, height);
  const uint64_t id = GetId(label);
  // h eases between 0 and 1 on hover; the fill reaches at most 60% of the hover colour while the
  // border moves all the way.
  const float h = AnimateTo(id ^ kAnimStatHover, MouseInRect(item) ? 1.0f : 0.0f, 20);
  r->FillRoundRect(item, MixColor(t.surface, t.surface_hover, h * 0.6f), t.radius);
  r->StrokeRoundRect(item, MixColor(t.border, t.border_strong, h), t.radius, 1);

  te->DrawText(r, {item.x + 18, item.y + 16}, label, kFontMedium, t.font_size_small, t.text_muted);
  // Declared before the DrawText call so the view CountedValue returns outlives it.
  std::string counted;
  te->DrawText(r, {item.x + 18, item.y + 36}, CountedValue(id, value, counted), kFontSemibold, 26,
               t.text);
  if (!caption.empty()) {
    te->DrawText(r, {item.x + 18, item.y + item.h - 26}, caption, kFontRegular, t.font_size_small,
                 t.text_faint);
  }
  if (icon != 0) {
    // The 36-square icon box sits 16 in from the tile's right edge and 14 from its top.
    const Rect box = {item.x + item.w - 52, item.y + 14, 36, 36};
    r->FillRoundRect(box, t.hover_overlay, t.radius_small);
    DrawIcon(box, icon, t.text_muted, 16);
  }
}

}  // namespace ui
