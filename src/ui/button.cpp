/*
 * Implements the action widgets on top of ItemBehavior. ButtonStyle gives each look's colours at
 * rest, hovered and pressed. ButtonEx blends those each frame with hover and press animations
 * keyed off the item id, then draws the fill, border, icon and centred label. IconButton and Link
 * use the same hover animation slot, while ClickArea only reports interaction and draws nothing.
 */
#include "ui/button.h"

#include <cmath>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace ui {
namespace {

// Alpha 0, so ButtonEx's alpha tests skip the fill or border entirely.
constexpr Color kNone = {0, 0, 0, 0};
constexpr Color kDangerText = {10 / 255.0f, 10 / 255.0f, 10 / 255.0f, 1};

// Unlike kNone, this keeps the hover fill's rgb with zero alpha; the hover blend starts from it.
Color Transparent(Color c) { return {c.r, c.g, c.b, 0}; }

ButtonColors MixButtonColors(const ButtonColors& a, const ButtonColors& b, float t) {
  return {MixColor(a.fill, b.fill, t), MixColor(a.text, b.text, t), MixColor(a.border, b.border, t)};
}

}  // namespace

// Pressed is checked before hovered in each look, since a pressed button is also hovered. Plain
// has neither fill nor border.
ButtonColors ButtonStyle(int variant, bool hovered, bool pressed) {
  const Theme& t = GetTheme();
  switch (variant) {
    case ButtonVariant::Primary:
      if (pressed) return {WithAlpha(t.primary, 0.8f), t.on_primary, kNone};
      return {hovered ? t.primary_hover : t.primary, t.on_primary, kNone};
    case ButtonVariant::Secondary:
      if (pressed) return {t.surface_active, t.text, t.border_strong};
      if (hovered) return {t.surface_hover, t.text, t.border_strong};
      return {t.surface, t.text, WithAlpha(t.border, 1.6f)};
    case ButtonVariant::Ghost:
      if (pressed) return {t.surface_active, t.text, kNone};
      if (hovered) return {t.surface_hover, t.text, kNone};
      return {Transparent(t.surface_hover), t.text_muted, kNone};
    case ButtonVariant::DangerGhost:
      if (pressed) return {WithAlpha(t.danger_soft, 1.6f), t.danger, WithAlpha(t.danger, 0.7f)};
      if (hovered) return {t.danger_soft, t.danger, WithAlpha(t.danger, 0.7f)};
      return {Transparent(t.danger_soft), t.danger, WithAlpha(t.danger, 0.4f)};
    case ButtonVariant::Danger:
      if (pressed) return {WithAlpha(t.danger, 0.8f), kDangerText, kNone};
      return {hovered ? t.danger : WithAlpha(t.danger, 0.9f), kDangerText, kNone};
    case ButtonVariant::Plain:
      return {kNone, (hovered || pressed) ? t.text : t.text_muted, kNone};
    default:
      return {kNone, t.text, kNone};
  }
}

// Example: shown text 50 DIPs wide with an icon gives 50 + 28 + 24 = 102. An icon alone gives 28 +
// 6 = 34.
float CalcButtonWidth(std::string_view label, uint32_t icon) {
  const std::string_view shown = DisplayLabel(label);
  float w = GetTextSystem()->MeasureText(shown, kFontMedium, GetTheme().font_size) + 28;
  if (icon != 0) w += shown.empty() ? 6 : 24;
  return std::ceil(w);
}

bool Button(std::string_view label, int variant, uint32_t icon, float width, bool enabled) {
  const float w = width == 0 ? CalcButtonWidth(label, icon) : width;
  const Rect r = NextItemRect(w, GetTheme().button_height);
  return ButtonEx(GetId(label), r, label, variant, icon, enabled);
}

bool ButtonEx(uint64_t id, Rect rect, std::string_view label, int variant, uint32_t icon,
              bool enabled) {
  bool hovered = false, held = false;
  // ItemBehavior still runs for a disabled button, but its results are discarded and the id is
  // recorded as disabled.
  bool clicked = ItemBehavior(id, rect, &hovered, &held, false);
  if (!enabled) {
    clicked = hovered = held = false;
    RecordDisabled(id);
  } else if (hovered) {
    SetCursor(platform::kCursorHand);
  }

  // XOR with the animation keys gives each button separate hover and press slots. The colours are
  // blended rest-to-hover by h, then toward pressed by p.
  const float h = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 20);
  const float p = AnimateTo(id ^ kAnimPress, held ? 1.0f : 0.0f, 32);
  ButtonColors c = MixButtonColors(
      MixButtonColors(ButtonStyle(variant, false, false), ButtonStyle(variant, true, false), h),
      ButtonStyle(variant, true, true), p);

  Rect r = rect;
  // While pressed, the rectangle shrinks by up to 1 DIP on each side.
  if (p > 0.01f) r = {r.x + p, r.y + p, r.w - 2 * p, r.h - 2 * p};
  if (!enabled) {
    c.fill.a *= 0.4f;
    c.text.a *= 0.45f;
    c.border.a *= 0.5f;
  }

  const Theme& theme = GetTheme();
  Renderer* renderer = GetRenderer();
  if (c.fill.a > 0.004f) renderer->FillRoundRect(r, c.fill, theme.radius_small);
  if (c.border.a > 0.004f) renderer->StrokeRoundRect(r, c.border, theme.radius_small, 1);

  TextEngine* text = GetTextSystem();
  const std::string_view shown = DisplayLabel(label);
  const float tw = text->MeasureText(shown, kFontMedium, theme.font_size);
  // The icon and label are centred as one block: 16 DIPs for an icon alone, or 24 for an icon
  // followed by text. The start x is rounded to a whole pixel.
  const float gap = icon == 0 ? 0.0f : (shown.empty() ? 16.0f : 24.0f);
  float x = std::round(r.x + (r.w - (tw + gap)) * 0.5f);
  const float lh = text->LineHeight(kFontMedium, theme.font_size);

  if (icon != 0) {
    text->DrawIconGlyph(renderer, {x, r.y, 16, r.h}, icon, 14, c.text);
    x += gap;
  }
  if (!shown.empty()) {
    renderer->PushClip(r);
    text->DrawText(renderer, {x, r.y + (r.h - lh) * 0.5f}, shown, kFontMedium, theme.font_size,
                   c.text);
    if (variant == ButtonVariant::Plain && h > 0.01f) {
      // Plain's underline is tw * h wide and centred under the text, so it grows from the middle
      // as the hover fades in.
      renderer->FillRoundRect({x + (tw - tw * h) * 0.5f, r.y + (r.h + lh) * 0.5f - 1, tw * h, 1},
                              c.text, 0);
    }
    renderer->PopClip();
  }
  return clicked;
}

bool IconButton(std::string_view label, uint32_t glyph, std::string_view tooltip, Color colour,
                float size) {
  const Rect r = NextItemRect(size, size);
  const uint64_t id = GetId(label);
  bool hovered = false, held = false;
  const bool clicked = ItemBehavior(id, r, &hovered, &held, false);
  if (hovered) SetCursor(platform::kCursorHand);

  const Theme& theme = GetTheme();
  const float g = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 20);
  const float q = AnimateTo(id ^ kAnimPress, held ? 1.0f : 0.0f, 32);
  // The hover background shrinks and shifts toward the active colour as the press animation rises.
  // At 30 DIPs the glyph is drawn at round(14.4) = 14.
  if (g > 0.01f) {
    GetRenderer()->FillRoundRect({r.x + q, r.y + q, r.w - 2 * q, r.h - 2 * q},
                                 WithAlpha(MixColor(theme.surface_hover, theme.surface_active, q), g),
                                 theme.radius_small);
  }
  const Color glyph_colour = colour.a > 0 ? colour : MixColor(theme.text_muted, theme.text, g);
  GetTextSystem()->DrawIconGlyph(GetRenderer(), r, glyph, std::round(size * 0.48f), glyph_colour);
  SetTooltip(tooltip);
  return clicked;
}

bool ClickArea(std::string_view label, Rect rect, bool* hovered, bool hand_cursor) {
  bool over = false;
  const bool clicked = ItemBehavior(GetId(label), rect, &over, nullptr, false);
  if (over && hand_cursor) SetCursor(platform::kCursorHand);
  // The hovered out-parameter may be null.
  if (hovered) *hovered = over;
  return clicked;
}

bool Link(std::string_view label) {
  const Theme& theme = GetTheme();
  TextEngine* text = GetTextSystem();
  const std::string_view shown = DisplayLabel(label);
  const float tw = text->MeasureText(shown, kFontRegular, theme.font_size);
  const Rect r = NextItemRect(tw, text->LineHeight(kFontRegular, theme.font_size));
  const uint64_t id = GetId(label);
  bool hovered = false;
  const bool clicked = ItemBehavior(id, r, &hovered, nullptr, false);
  if (hovered) SetCursor(platform::kCursorHand);

  const float h = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 20);
  const Color c = MixColor(theme.text_muted, theme.text, h);
  text->DrawText(GetRenderer(), {r.x, r.y}, shown, kFontRegular, theme.font_size, c);
  // The underline spans the text width and goes from half to full opacity with hover.
  GetRenderer()->FillRoundRect({r.x, r.y + r.h - 1, tw, 1}, WithAlpha(c, 0.5f + 0.5f * h), 0);
  return clicked;
}

}  // namespace ui
