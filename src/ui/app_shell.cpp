// Sections: sidebar header | navigation list | content column | switcher rows | account footer |
// title bar
#include "ui/app_shell.h"

#include <algorithm>
#include <cmath>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "platform/window.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/remote_image.h"
#include "ui/scroll.h"
#include "ui/text_style.h"
#include "ui/theme.h"

using namespace ui;

namespace {

// Width of the column that holds the navigation rows; it starts 10 DIPs in from the sidebar's left
// edge.
constexpr float kNavColumnWidth = 226;
// Height of the account menu popup. It is also the least height the switcher popup gets, however
// short the viewport.
constexpr float kPopupMaxHeight = 340;
constexpr uint32_t kGlyphLightTheme = 0xE706;
constexpr uint32_t kGlyphDarkTheme = 0xE708;
constexpr uint32_t kGlyphUserMenu = 0xE712;
constexpr uint32_t kGlyphLock = 0xE72E;
constexpr uint32_t kGlyphSignOut = 0xF3B1;
constexpr uint32_t kGlyphSignOutEverywhere = 0xE7E8;
constexpr uint32_t kGlyphApp = 0xEA18;
constexpr uint32_t kGlyphMinimise = 0xE921;
constexpr uint32_t kGlyphClose = 0xE8BB;
constexpr Color kCloseRed = {0.76862746f, 0.16862746f, 0.10980392f, 1};

// ---- [SECTION] Sidebar header ----

void DrawSwitcherHeader(std::string_view title, std::string_view subtitle,
                        const std::function<void()>& switcher, const std::string& image_url) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  const Rect area = {10, 12, 228, 54};
  bool hovered = false;
  // Clicking the header toggles the switcher: it closes the popup when it is open and opens it
  // otherwise.
  if (ClickArea("##appswitch", area, &hovered, true)) {
    if (IsPopupOpen("##switcher")) {
      CloseCurrentPopup();
    } else {
      OpenPopup("##switcher");
    }
  }
  // This is read after the toggle, so the fill, border and chevron drawn in this frame already
  // show the click.
  const bool open = IsPopupOpen("##switcher");
  r->FillRoundRect(area, open || hovered ? t.surface_hover : t.surface, t.radius_small + 2);
  r->StrokeRoundRect(area, open ? t.focus_ring : hovered ? t.border_strong : t.border,
                     t.radius_small + 2, 1);

  // The header's contents go in one row, inset 10 on each side of the button area: a 32-DIP image,
  // the text block, then a 22-DIP chevron.
  PushLayout({area.x + 10, area.y, area.w - 20, area.h});
  BeginRow(54);
  DrawRemoteImage(title, 32, image_url);
  // The negative width takes the rest of the row less 30 DIPs, which leaves room for the chevron
  // drawn next.
  const Rect text = NextItemRect(-30, 36);
  DrawIcon(NextItemRect(22, 22), open ? kGlyphChevronUp : kGlyphChevronDown,
           open || hovered ? t.text : t.text_faint, 12);
  // A title with no subtitle is moved down 9 DIPs to sit in the middle of the 36-DIP text block.
  // With a subtitle, the title stays at the top and the subtitle goes 20 below it.
  TextCut({text.x, text.y + (subtitle.empty() ? 9.0f : 0.0f)}, title, text.w, kFontSemibold,
          t.font_size + 1, t.text);
  if (!subtitle.empty()) {
    TextCut({text.x, text.y + 20}, subtitle, text.w, kFontRegular, t.font_size_small, t.text_faint);
  }
  EndRow();
  PopLayout(false);

  // The popup is the viewport height less 120, but never under kPopupMaxHeight. For example, H =
  // 800 gives 680 and H = 400 gives 340.
  const float H = GetViewportSize().y;
  if (BeginPopup("##switcher", 228, std::max(H - 120, kPopupMaxHeight))) {
    // The caller's drawer fills the popup. EndPopup is called only when BeginPopup reported the
    // popup as open.
    switcher();
    EndPopup();
  }
}

// Used when there is no switcher: a fixed, non-clickable block with the title one step under the
// title font size and any subtitle 22 DIPs below it.
void DrawPlainHeader(std::string_view title, std::string_view subtitle) {
  const Theme& t = GetTheme();
  PushLayout({14, 14, 220, 64});
  BeginRow(40);
  const Rect text = NextItemRect(0, 40);
  TextCut({text.x, text.y + (subtitle.empty() ? 9.0f : 0.0f)}, title, text.w, kFontSemibold,
          t.font_size_title - 1, t.text);
  if (!subtitle.empty()) {
    TextCut({text.x, text.y + 22}, subtitle, text.w, kFontRegular, t.font_size_small, t.text_faint);
  }
  EndRow();
  PopLayout(false);
}

// ---- [SECTION] Navigation list ----

int DrawNavigation(const std::vector<NavEntry>& items, int selected_id, float H) {
  // The first pass only counts, so that ComputeNavLayout can size the rows before any is drawn. A
  // heading is counted where an enabled row has a non-empty group that differs from the previous
  // enabled row's group. Groups A, A, "", A give 2 headings. Disabled rows never update previous,
  // so they cannot split a group.
  const Theme& t = GetTheme();
  int enabled = 0, headings = 0;
  const std::string* previous = nullptr;
  for (const NavEntry& e : items) {
    if (!e.enabled) continue;
    ++enabled;
    if (!e.group.empty() && (!previous || *previous != e.group)) ++headings;
    previous = &e.group;
  }
  const float heading_size = t.font_size_small - 1;
  const float heading_height = GetTextSystem()->LineHeight(kFontSemibold, heading_size) + 4;
  // The list gets the viewport height less the header, the footer and 10 DIPs of slack.
  const NavLayout layout = ComputeNavLayout(H - kSidebarHeaderHeight - kSidebarFooterHeight - 10,
                                            enabled, headings, heading_height);

  // The scroll area is one DIP narrower than the sidebar, so it does not cover the border line
  // that DrawAppShell draws at the sidebar's right edge.
  BeginScrollArea("##sidebar", {0, kSidebarHeaderHeight, kSidebarWidth - 1,
                                H - kSidebarHeaderHeight - kSidebarFooterHeight},
                  true);
  const Rect area = CurrentRect();
  PushLayout({area.x + 10, CurrentLayout()->cursor_y, kNavColumnWidth, kUnboundedHeight});
  int clicked = -1;
  int k = 0;
  // The drawing pass must walk the rows with the same rule as the counting pass, or the headings
  // drawn would not match the space reserved for them.
  previous = nullptr;
  for (const NavEntry& e : items) {
    if (!e.enabled) continue;
    // Scoping by row id gives each row its own "##enter" animation. Two rows with the same id
    // would share it.
    PushIdInt(e.id);
    // The last argument grows by 0.022 per drawn row and stops at 0.35 from k = 16 on, so the rows
    // fade in one after another. The result is used as the row's alpha.
    const float enter =
        AnimateProgress(GetId("##enter"), 0.3f, std::min(0.022f * static_cast<float>(k), 0.35f));
    GetRenderer()->PushAlpha(enter);
    if (!e.group.empty() && (!previous || *previous != e.group)) {
      Spacing(layout.heading_gap);
      TextStyled(ToUpper(e.group), t.text_faint, kFontSemibold, heading_size);
      // This pulls the first row of the group up to its heading, leaving a gap of 4 DIPs instead
      // of the full spacing.
      CurrentLayout()->cursor_y -= t.spacing - 4;
    }
    previous = &e.group;
    if (NavItem(e.title, e.id == selected_id, layout.item_height, e.icon)) clicked = e.id;
    // Rows sit closer than the layout's normal spacing, 2 DIPs apart. ComputeNavLayout's 2-per-row
    // term budgets for this gap.
    CurrentLayout()->cursor_y -= t.spacing - 2;
    // The pops undo this row's PushAlpha and PushIdInt in reverse order.
    GetRenderer()->PopAlpha();
    PopId();
    ++k;
  }
  Spacing(4);
  PopLayout(true);
  EndScrollArea();
  return clicked;
}

}  // namespace

NavLayout ComputeNavLayout(float list_height, int n, int g, float heading_height) {
  NavLayout layout;
  // An empty list keeps the defaults: 34-DIP rows and a 6-DIP heading gap.
  if (n <= 0) return layout;
  const float count = static_cast<float>(n), groups = static_cast<float>(g);
  // A first estimate assumes the wide 6-DIP gap before each heading and 2 DIPs between rows. If
  // the rows would come out under 30 DIPs, the gap drops to 1.
  const float tight = (list_height - (heading_height + 6) * groups - 2 * count) / count;
  layout.heading_gap = tight < 30 ? 1.0f : 6.0f;
  // Row height is recomputed with the chosen gap, floored and clamped to 24..34. Example: list
  // 300, n 12, g 3, heading 20 gives tight 16.5, so the gap is 1. Then fit = floor(213/12) = 17,
  // which clamps to 24 and makes the list scroll. With list 500, n 10, g 2, heading 20, fit is 42
  // and clamps to 34.
  const float fit =
      std::floor((list_height - (heading_height + layout.heading_gap) * groups - 2 * count) / count);
  layout.item_height = std::clamp(fit, 24.0f, 34.0f);
  return layout;
}

int DrawAppShell(const std::vector<NavEntry>& items, int selected_id, std::string_view title,
                 std::string_view subtitle, const std::function<void(Rect)>& footer,
                 const std::function<void()>& switcher, const std::string& image_url) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  const float H = GetViewportSize().y;
  // The sidebar background is drawn at 72% alpha, with a one-DIP border line along its right edge.
  r->FillRoundRect({0, 0, kSidebarWidth, H}, WithAlpha(t.sidebar, 0.72f), 0);
  r->FillRoundRect({kSidebarWidth - 1, 0, 1, H}, t.border, 0);

  // The presence of a switcher drawer picks the header. image_url is only used by the switcher
  // header.
  if (switcher) {
    DrawSwitcherHeader(title, subtitle, switcher, image_url);
  } else {
    DrawPlainHeader(title, subtitle);
  }
  // Draw order is header, navigation, then footer. The returned id is the navigation's click, or
  // -1.
  const int clicked = DrawNavigation(items, selected_id, H);

  const Rect footer_rect = {0, H - kSidebarFooterHeight, kSidebarWidth - 1, kSidebarFooterHeight};
  r->FillRoundRect({footer_rect.x, footer_rect.y, footer_rect.w, 1}, t.border, 0);
  // The footer strip always gets its top border line. The drawer is optional.
  if (footer) footer(footer_rect);
  return clicked;
}

// ---- [SECTION] Content column ----

float BeginContentArea(std::string_view id, float max_width) {
  const Vec2 view = GetViewportSize();
  // The scroll area covers the viewport right of the sidebar.
  BeginScrollArea(id, {kSidebarWidth, 0, view.x - kSidebarWidth, view.y}, true);
  const Rect area = CurrentRect();
  // The column is the area width less 72, but at most max_width, and it is centred with a left
  // margin of at least 36. For example, width 1000 with max 720 gives a 720 column at left 140;
  // width 600 gives 528 at left 36.
  const float width = std::min(area.w - 72, max_width);
  const float left = std::max((area.w - width) * 0.5f, 36.0f);
  PushLayout({area.x + left, area.y + 28, width, kUnboundedHeight});
  return width;
}

// Must follow BeginContentArea. It adds 40 DIPs of bottom space, then pops the column layout and
// the scroll area it pushed.
void EndContentArea() {
  Spacing(40);
  PopLayout(true);
  EndScrollArea();
}

// ---- [SECTION] Switcher rows ----

bool DrawAppSwitcherItem(std::string_view id, std::string_view name, std::string_view role,
                         const std::string& image_url, bool is_current) {
  const Theme& t = GetTheme();
  Renderer* r = GetRenderer();
  const Rect row = NextItemRect(0, 44);
  // Switcher rows are packed 2 DIPs apart instead of the layout's spacing.
  CurrentLayout()->cursor_y -= t.spacing - 2;
  bool hovered = false;
  const bool clicked = ItemBehavior(GetId(id), row, &hovered, nullptr, false);
  if (hovered) SetCursor(platform::kCursorHand);
  // The current application's row always shows the active fill; other rows get a fill only while
  // hovered.
  if (is_current) {
    r->FillRoundRect(row, t.surface_active, t.radius_small);
  } else if (hovered) {
    r->FillRoundRect(row, t.surface_hover, t.radius_small);
  }

  PushLayout({row.x + 8, row.y, row.w - 16, row.h});
  BeginRow(44);
  DrawRemoteImage(name, 28, image_url);
  // The current row's text leaves 24 DIPs for the check mark drawn after it.
  const Rect text = NextItemRect(is_current ? -24.0f : 0.0f, 34);
  TextCut({text.x, text.y}, name, text.w, kFontSemibold, t.font_size, t.text);
  TextCut({text.x, text.y + 18}, role, text.w, kFontRegular, t.font_size_small, t.text_faint);
  if (is_current) DrawIcon(NextItemRect(18, 18), kGlyphCheck, t.primary, 12);
  EndRow();
  PopLayout(false);

  // Any click closes the popup, but only a click on another application reports true. Clicking the
  // current one just closes the popup.
  if (!clicked) return false;
  CloseCurrentPopup();
  return !is_current;
}

// ---- [SECTION] Account footer ----

void DrawAccountMenu(Rect footer, const AccountMenu& account) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  PushLayout({footer.x + 12, footer.y + 12, footer.w - 24, footer.h - 24});
  BeginRow(40);
  DrawRemoteImage(account.username, 34, account.picture_url);
  const float lh = te->LineHeight(kFontMedium, t.font_size);
  // The name leaves room for the two 30-DIP icon buttons that follow and their spacing.
  const Rect name = NextItemRect(-(2 * t.spacing + 60), lh + 4);
  TextCut({name.x, name.y + 2}, account.username, name.w, kFontMedium, t.font_size, t.text);

  const bool dark = account.dark_theme;
  // The glyph and tooltip name the theme a click would switch to. An unset toggle_theme makes the
  // button do nothing.
  if (IconButton("##theme", dark ? kGlyphLightTheme : kGlyphDarkTheme,
                 dark ? "Light theme" : "Dark theme", kIconDefaultColour, 30) &&
      account.toggle_theme) {
    account.toggle_theme();
  }
  if (IconButton("##usermenu", kGlyphUserMenu, "Account menu", kIconDefaultColour, 30)) {
    OpenPopup("##usermenu_popup");
  }
  if (BeginPopup("##usermenu_popup", 200, kPopupMaxHeight)) {
    // Skips any action the application left unset, so a menu item with no handler does nothing.
    auto run = [](const std::function<void()>& action) {
      if (action) action();
    };
    // The Lock item appears only when lock_enabled is set.
    if (account.lock_enabled && MenuItem("Lock  (Ctrl+L)", kGlyphLock, false, true)) {
      run(account.lock_now);
    }
    if (MenuItem("Sign out", kGlyphSignOut, false, true)) run(account.sign_out);
    if (MenuItem("Sign out everywhere", kGlyphSignOutEverywhere, true, true)) {
      run(account.sign_out_everywhere);
    }
    EndPopup();
  }
  EndRow();
  PopLayout(false);
}

// ---- [SECTION] Title bar ----

bool DrawCaptionButton(bool window_active, std::string_view id, Rect rect, uint32_t icon,
                       bool is_close) {
  const Theme& t = GetTheme();
  const uint64_t item = GetId(id);
  bool hovered = false, held = false;
  const bool clicked = ItemBehavior(item, rect, &hovered, &held, false);
  std::string hover_key(id);
  // The hover fade uses its own id, derived from the button's id, so it does not collide with the
  // id used for clicks.
  hover_key += "#hv";
  const float amount = AnimateTo(GetId(hover_key), hovered ? 1.0f : 0.0f, 22);
  if (amount > 0.01f) {
    // The fill fades in with the hover amount. The close button uses full red, or 80% while held.
    // The other buttons take a faint tint of the text colour, 8%, or 13% while held.
    const Color fill = is_close ? WithAlpha(kCloseRed, (held ? 0.8f : 1.0f) * amount)
                                : WithAlpha(t.text, (held ? 0.13f : 0.08f) * amount);
    GetRenderer()->FillRoundRect(rect, fill, 0);
  }
  // The glyph is white on a hovered close button. Otherwise it is muted when the window is
  // inactive.
  const Color glyph = is_close && hovered ? Color{1, 1, 1, 1}
                      : window_active     ? t.text
                                          : t.text_faint;
  DrawIcon({rect.x + (rect.w - 12) * 0.5f, rect.y + (rect.h - 12) * 0.5f, 12, 12}, icon, glyph, 10);
  return clicked;
}

void DrawCaptionButtons(std::string_view window_title) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  const float C = platform::GetCaptionHeight();
  const float W = GetViewportSize().x;
  const bool active = platform::IsActive();
  Renderer* r = GetRenderer();
  // The strip lies at negative y, from -C up to 0, above the toolkit's area origin. A one-DIP
  // border line closes it at the bottom.
  r->FillRoundRect({0, -C, W, C}, t.sidebar, 0);
  r->FillRoundRect({0, -1, W, 1}, t.border, 0);
  DrawIcon({14, -C + (C - 16) * 0.5f, 16, 16}, kGlyphApp, active ? t.text : t.text_faint, 13);

  const float size = t.font_size_small + 1;
  const float lh = te->LineHeight(kFontMedium, size);
  // The title starts at x 40 and is cut at W - 148, ending 16 DIPs before the minimise button. Its
  // y centres the line in the strip: round((C - lh) / 2) - C.
  TextCut({40, std::round((C - lh) * 0.5f - C)}, window_title, W - 148, kFontMedium, size,
          active ? t.text_muted : t.text_faint);

  // Both buttons are 46 DIPs wide and as tall as the strip, flush with the right edge: minimise at
  // W - 92 and close at W - 46.
  const Rect minimise = {W - 92, -C, 46, C};
  const Rect close = {W - 46, -C, 46, C};
  if (DrawCaptionButton(active, "##cap_min", minimise, kGlyphMinimise, false)) platform::Minimize();
  if (DrawCaptionButton(active, "##cap_close", close, kGlyphClose, true)) platform::Close();
  // The two button rectangles are passed to the platform each frame.
  platform::SetCaptionHoles(minimise, close);
}
