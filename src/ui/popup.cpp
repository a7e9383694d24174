// The one open popup, its placement, and menu rows.
#include "ui/popup.h"

#include <algorithm>
#include <cmath>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/scroll.h"

namespace ui {
namespace {

constexpr float kEdgeMargin = 8;
constexpr float kAnchorGap = 4;
constexpr float kMinHeight = 60;
constexpr float kFirstContentHeight = 40;
constexpr uint64_t kAppearKey = 0xA11CE5;

void ClosePopup() {
  Ctx().open_popup.id = 0;
  RequestRedraw();
}

}  // namespace

int32_t OpenPopup(std::string_view label) {
  Context& c = Ctx();
  // The popup is anchored to the last item drawn and goes one layer above the current one.
  c.open_popup = OpenPopupState{GetId(label), c.last_item_rect, c.layer + 1, c.now};
  c.popup_drawn = true;
  RequestRedraw();
  return c.layer + 1;
}

bool IsPopupOpen(std::string_view label) {
  const uint64_t open = Ctx().open_popup.id;
  // An id of 0 means no popup is open; the check keeps a label whose id is 0 from matching.
  return open != 0 && GetId(label) == open;
}

void CloseCurrentPopup() { ClosePopup(); }

bool BeginPopup(std::string_view label, float min_width, float max_height) {
  Context& c = Ctx();
  const uint64_t id = GetId(label);
  if (c.open_popup.id == 0 || id != c.open_popup.id) return false;
  const Theme& t = c.theme;
  const Rect a = c.open_popup.anchor;
  const float W = c.viewport.x, H = c.viewport.y;

  const int32_t saved = c.layer;
  // The layer is set again on every BeginPopup, so it follows where the popup is actually drawn.
  c.open_popup.layer = saved + 1;
  c.popup_drawn = true;
  c.popup_stack.push_back(PopupScope{id, a, saved});
  EnterLayer(saved + 1);

  auto measured = c.panel_heights.find(id);
  const float content = measured != c.panel_heights.end() ? measured->second : kFirstContentHeight;
  const float w = std::max(a.w, min_width);
  // On its first frame the popup is 40+14=54 high. Later frames use the height measured by
  // EndPopup.
  float h = std::min(max_height, content + 14);

  float x = a.x;
  float y = a.y + a.h + kAnchorGap;
  bool flipped = false;
  // Example: H=600, anchor y=500, h=30 and a popup height of 200 give y=534, which overflows 592.
  // Above is 500-4-200=296, which clears the margin, so the popup flips.
  if (y + h > H - kEdgeMargin) {
    const float above = a.y - kAnchorGap - h;
    if (above > kEdgeMargin) {
      y = above;
      flipped = true;
    }
  }
  // The popup shifts left to stay inside the right margin, but never past the left margin.
  if (x + w > W - kEdgeMargin) x = std::max(kEdgeMargin, W - kEdgeMargin - w);
  // When the popup fits neither side, it is shortened to the space below, but never below 60.
  if (y + h > H - kEdgeMargin) h = std::max(kMinHeight, H - kEdgeMargin - y);

  const float appear = AnimateProgress(id ^ kAppearKey, 0.16f, 0);
  // The popup slides in from the anchor's side: down from 8 above, or up from 8 below when
  // flipped.
  y += RoundHalfAway((1 - appear) * (flipped ? 8.0f : -8.0f));
  const Rect panel{x, y, w, h};
  AddHitRegion(panel, c.layer);

  const Vec2 mouse = MousePos();
  // A press on the anchor is excluded, so it never closes the popup here.
  if (MousePressed() && !PointInRect(mouse, panel) && !PointInRect(mouse, a)) ClosePopup();

  c.renderer->PushAlpha(appear);
  c.renderer->PushClip(Rect{0, 0, W, H});
  c.renderer->FillRoundRect(Rect{x, y + 3, w, h}, t.shadow, t.radius);
  c.renderer->FillRoundRect(panel, t.surface, t.radius);
  c.renderer->StrokeRoundRect(panel, t.border_strong, t.radius, 1);
  c.renderer->PopClip();

  // The flag keeps the scroll body from fading separately from the panel's alpha.
  c.modal_body_next = true;
  BeginScrollArea("##popup_scroll", Rect{x + 4, y + 4, w - 8, h - 8}, true);
  c.modal_body_next = false;
  return true;
}

void EndPopup() {
  Context& c = Ctx();
  if (c.popup_stack.empty()) return;
  const LayoutFrame& body = c.layout_stack.top();
  // Read before EndScrollArea pops the body frame. BeginPopup adds 14 back for the 4-pixel inset
  // and border room.
  const float measured = body.content_max_y - body.area.y;
  EndScrollArea();
  c.renderer->PopAlpha();
  const PopupScope scope = c.popup_stack.back();
  c.popup_stack.pop_back();

  auto it = c.panel_heights.find(scope.id);
  const float stored = it == c.panel_heights.end() ? 0.0f : it->second;
  if (std::fabs(stored - measured) > 0.5f) {
    c.panel_heights[scope.id] = measured;
    RequestRedraw();
  }
  EnterLayer(scope.saved_layer);
}

bool MenuItem(std::string_view label, uint32_t icon, bool danger, bool enabled) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  const uint64_t id = GetId(label);
  const Rect r = NextItemRect(0, 32);
  // Menu rows sit 2 apart instead of the theme's spacing.
  if (LayoutFrame* f = CurrentLayout()) f->cursor_y -= t.spacing - 2;

  bool hovered = false;
  bool clicked = false;
  if (enabled) {
    clicked = ItemBehavior(id, r, &hovered, nullptr, false);
  } else {
    // A disabled row still becomes the last item and is recorded as disabled, but takes no input.
    SetLastItem(id, r, false);
    RecordDisabled(id);
  }

  const float v = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 24);
  if (v > 0.01f) c.renderer->FillRoundRect(r, WithAlpha(t.surface_hover, v), t.radius_small);

  const Color colour = !enabled ? t.text_faint : danger ? t.danger : t.text;
  if (hovered) SetCursor(platform::kCursorHand);

  float x = r.x + 10;
  if (icon != 0) {
    c.text->DrawIconGlyph(c.renderer, Rect{x, r.y, 16, r.h}, icon, 14,
                          danger ? t.danger : t.text_muted);
    x += 26;
  }
  const float lh = c.text->LineHeight(0, t.font_size);
  c.text->DrawText(c.renderer, Vec2{x, r.y + (r.h - lh) * 0.5f}, DisplayLabel(label), 0,
                   t.font_size, colour);
  // The popup closes only after the row is drawn, so the chosen row still shows this frame.
  if (clicked) ClosePopup();
  return clicked;
}

void Separator() {
  const Theme& t = GetTheme();
  const Rect r = NextItemRect(0, 1);
  // A separator leaves 4 below itself instead of the full spacing.
  if (LayoutFrame* f = CurrentLayout()) f->cursor_y -= t.spacing - 4;
  Ctx().renderer->FillRoundRect(r, t.border, 0);
}

}  // namespace ui
