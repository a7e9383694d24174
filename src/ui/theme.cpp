/*
 * Builds the dark and light themes, keeps the current theme in the context, and blends colours.
 * The default theme sets every colour member listed in kThemeColors to opaque black. The dark
 * theme starts from it, and the light theme starts from the dark one. SetTheme replaces the whole
 * theme and asks for a redraw.
 */
#include "ui/theme.h"

#include <cstdint>

#include "ui/context_internal.h"

namespace ui {
namespace {

// Reads rgb as 0xRRGGBB and ignores any bits above the low 24. For example, 0x34d399 gives 52/255,
// 211/255 and 153/255, which is about 0.204, 0.827 and 0.600.
constexpr Color Hex(uint32_t rgb, float a = 1.0f) {
  return Color{static_cast<float>((rgb >> 16) & 0xFF) / 255.0f,
               static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
               static_cast<float>(rgb & 0xFF) / 255.0f, a};
}

}  // namespace

Theme MakeDefaultTheme() {
  Theme t;
  // Every colour in kThemeColors gets a defined value, including any colour that a theme below
  // does not set.
  for (Color Theme::*member : kThemeColors) t.*member = Color{0, 0, 0, 1};
  return t;
}

Theme MakeDarkTheme() {
  Theme t = MakeDefaultTheme();
  t.background = Hex(0x050505);
  t.field_bg = Hex(0x0b0b0b);
  t.surface = Hex(0x111111);
  t.surface_hover = Hex(0x191919);
  t.surface_active = Hex(0x222222);
  t.sidebar = Hex(0x080808);
  t.overlay = Hex(0x000000, 0.66f);
  t.border = Hex(0xffffff, 0.09f);
  t.border_strong = Hex(0xffffff, 0.22f);
  t.focus_ring = Hex(0xffffff, 0.55f);
  t.text = Hex(0xf5f5f5);
  t.text_muted = Hex(0xa3a3a3);
  t.text_faint = Hex(0x6b6b6b);
  t.on_primary = Hex(0x050505);
  t.primary = Hex(0xf5f5f5);
  t.primary_hover = Hex(0xffffff);
  t.hover_overlay = Hex(0xffffff, 0.09f);
  t.success = Hex(0x34d399);
  t.success_soft = Color{0.204f, 0.827f, 0.600f, 0.13f};
  t.warning = Hex(0xfbbf24);
  t.warning_soft = Color{0.984f, 0.749f, 0.141f, 0.13f};
  t.danger = Hex(0xf87171);
  t.danger_soft = Color{0.973f, 0.443f, 0.443f, 0.13f};
  t.info = Hex(0x60a5fa);
  t.info_soft = Color{0.376f, 0.647f, 0.980f, 0.13f};
  t.selection = Hex(0xffffff, 0.22f);
  t.shadow = Hex(0x000000, 0.55f);
  return t;
}

Theme MakeLightTheme() {
  // The light theme overrides most colours, but it keeps the dark theme's four soft tints.
  Theme t = MakeDarkTheme();
  t.background = Hex(0xfafafa);
  t.field_bg = Hex(0xf2f2f2);
  t.surface = Hex(0xffffff);
  t.surface_hover = Hex(0xf0f0f0);
  t.surface_active = Hex(0xe6e6e6);
  t.sidebar = Hex(0xf4f4f4);
  t.overlay = Hex(0x000000, 0.35f);
  t.border = Hex(0x000000, 0.10f);
  t.border_strong = Hex(0x000000, 0.25f);
  t.focus_ring = Hex(0x000000, 0.60f);
  t.text = Hex(0x0a0a0a);
  t.text_muted = Hex(0x525252);
  t.text_faint = Hex(0x8a8a8a);
  t.on_primary = Hex(0xfafafa);
  t.primary = Hex(0x0a0a0a);
  t.primary_hover = Hex(0x262626);
  t.hover_overlay = Hex(0x000000, 0.06f);
  t.success = Hex(0x059669);
  t.warning = Hex(0xb45309);
  t.danger = Hex(0xdc2626);
  t.info = Hex(0x2563eb);
  t.selection = Hex(0x000000, 0.15f);
  t.shadow = Hex(0x000000, 0.18f);
  return t;
}

const Theme& GetTheme() { return Ctx().theme; }

void SetTheme(const Theme& theme) {
  Ctx().theme = theme;
  // The theme is copied by value, so callers' copies do not follow later changes.
  RequestRedraw();
}

// Multiplies the existing alpha by k rather than replacing it.
Color WithAlpha(Color c, float k) {
  c.a *= k;
  return c;
}

// Blends all four channels, alpha included, without clamping t: 0 gives a and 1 gives b.
Color MixColor(Color a, Color b, float t) {
  return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
               a.a + (b.a - a.a) * t};
}

}  // namespace ui
