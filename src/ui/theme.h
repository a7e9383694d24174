// The colours and shared sizes of the whole interface. One record is installed at a time; widgets
// read it on every use through ui::GetTheme, so switching themes takes effect in the next frame.
#pragma once

#include "platform/geometry.h"

namespace ui {

struct Theme {
  // Colours: straight alpha, 0 to 1.
  Color background;      // the window's clear colour
  Color field_bg;        // text fields, table header strip
  Color surface;         // cards, panels, tables, charts, read-only fields
  Color surface_hover;   // hovered menu items and rows, toast body
  Color surface_active;  // hovered toast body, tooltip body
  Color sidebar;
  Color overlay;         // the dim layer behind a modal
  Color border;
  Color border_strong;   // modal, popup, toast and tooltip outlines
  Color focus_ring;
  Color text;
  Color text_muted;
  Color text_faint;
  Color on_primary;
  Color primary;
  Color primary_hover;
  Color hover_overlay;
  Color success;
  Color success_soft;
  Color warning;
  Color warning_soft;
  Color danger;
  Color danger_soft;
  Color info;
  Color info_soft;
  Color selection;
  Color shadow;

  // Sizes in DIPs, the same in every palette.
  float radius_small = 2;
  float radius = 4;
  float font_size = 14;
  float font_size_small = 12;
  float font_size_title = 18;  // modal titles; headings use it minus 2
  float font_size_large = 24;
  float font_size_display = 36;
  float control_height = 34;
  float button_height = 34;
  float padding = 16;
  float spacing = 10;
};

// Every colour member, in the record's order.
inline constexpr Color Theme::*kThemeColors[] = {
    &Theme::background, &Theme::field_bg, &Theme::surface, &Theme::surface_hover,
    &Theme::surface_active, &Theme::sidebar, &Theme::overlay, &Theme::border,
    &Theme::border_strong, &Theme::focus_ring, &Theme::text, &Theme::text_muted,
    &Theme::text_faint, &Theme::on_primary, &Theme::primary, &Theme::primary_hover,
    &Theme::hover_overlay, &Theme::success, &Theme::success_soft, &Theme::warning,
    &Theme::warning_soft, &Theme::danger, &Theme::danger_soft, &Theme::info, &Theme::info_soft,
    &Theme::selection, &Theme::shadow,
};

// Every colour opaque black: what the toolkit holds before ui::Init.
Theme MakeDefaultTheme();
Theme MakeDarkTheme();
// The dark record with every colour but the four soft tints replaced.
Theme MakeLightTheme();

const Theme& GetTheme();
// Installs a copy of theme and asks for a frame to show it.
void SetTheme(const Theme& theme);

// a with its alpha multiplied by k.
Color WithAlpha(Color c, float k);
// Component-wise a + (b - a) x t.
Color MixColor(Color a, Color b, float t);

}  // namespace ui
