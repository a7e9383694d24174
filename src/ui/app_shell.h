// The frame around the signed-in screens: a 248-DIP sidebar with a header (the product name, or
// the current application with a switcher popup), navigation rows in named groups and an account
// footer; a centred content column beside it; and the custom title bar with the window's own
// minimise and close buttons, drawn in the caption strip above the toolkit's area.
//
//   DrawAppShell -> BeginContentArea -> the page -> EndContentArea;  DrawCaptionButtons last
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

// One navigation row, built fresh each frame by the caller.
struct NavEntry {
  std::string title;
  uint32_t icon = 0;
  int32_t id = 0;     // returned when clicked; also the row's identifier scope
  std::string group;  // consecutive rows of one group share a heading; empty: no heading
  bool enabled = true;  // a disabled row is neither drawn nor counted
};

// The shell's fixed geometry, in DIPs.
inline constexpr float kSidebarWidth = 248;
inline constexpr float kSidebarHeaderHeight = 76;
inline constexpr float kSidebarFooterHeight = 64;

// How n enabled rows under g group headings share a list of list_height: items shrink (to 24 at
// the least) before the list has to scroll, 34 at most and for an empty list; the gap before a
// heading shrinks from 6 to 1 when space is short.
struct NavLayout {
  float item_height = 34;
  float heading_gap = 6;
};
NavLayout ComputeNavLayout(float list_height, int n, int g, float heading_height);

// Draws the sidebar; the id of the row clicked in this frame, else -1. A switcher drawer makes the
// header a button that opens the switcher popup, which the drawer fills.
int DrawAppShell(const std::vector<NavEntry>& items, int selected_id, std::string_view title,
                 std::string_view subtitle, const std::function<void(Rect)>& footer,
                 const std::function<void()>& switcher, const std::string& image_url);

// The scrolling content column right of the sidebar; returns its width.
float BeginContentArea(std::string_view id, float max_width);
void EndContentArea();

// One row of the switcher popup; true when a row other than the current application was clicked.
bool DrawAppSwitcherItem(std::string_view id, std::string_view name, std::string_view role,
                         const std::string& image_url, bool is_current);

// What the account footer shows and does; the application fills it.
struct AccountMenu {
  std::string username;
  std::string picture_url;
  bool dark_theme = true;
  bool lock_enabled = false;
  std::function<void()> toggle_theme;
  std::function<void()> lock_now;
  std::function<void()> sign_out;
  std::function<void()> sign_out_everywhere;
};
// The footer drawer of both signed-in screens: avatar, name, theme toggle and account menu.
void DrawAccountMenu(Rect footer, const AccountMenu& account);

// The title bar: glyph, window title, minimise and close buttons in the caption strip.
void DrawCaptionButtons(std::string_view window_title);
// One caption button; the close button turns red when hovered.
bool DrawCaptionButton(bool window_active, std::string_view id, Rect rect, uint32_t icon,
                       bool is_close);
