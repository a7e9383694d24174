// Scroll areas: easing offset, wheel, track paging, thumb dragging and the appear fade.
#include "ui/scroll.h"

#include <algorithm>
#include <cmath>

#include "platform/renderer.h"
#include "ui/context_internal.h"
#include "ui/layout.h"

namespace ui {
namespace {

constexpr float kWheelStep = 90;
constexpr float kEaseRate = 18;
constexpr float kSnap = 0.5f;
constexpr double kFadeTime = 0.28;
constexpr float kFadeSlide = 14;
constexpr double kReappearAfter = 0.3;
constexpr float kGutter = 12;
constexpr float kMinThumb = 28;
constexpr uint64_t kThumbKey = 0x5C011BA5;

float FadeIn(const ScrollState& s) {
  const Context& c = Ctx();
  // There is no fade inside an area that is already fading, for modal and popup bodies, with
  // animations off, or for an area that has not appeared yet.
  if (AnyScrollAreaFading() || c.modal_body_next || !AnimationsEnabled() || s.appear_start < 0) {
    return 1;
  }
  const double t = (c.now - s.appear_start) / kFadeTime;
  if (t >= 1) return 1;
  // A redraw is requested each frame until the fade completes.
  RequestRedraw();
  return EaseOutCubic(static_cast<float>(t));
}

// Areas end inside out, so the innermost area that can scroll under a notch's spot takes it.
void HandleWheel(ScrollState& s, Rect rect, float max) {
  // With nothing to scroll, the wheel is not taken, so an outer area can use it.
  if (max <= 0) return;
  const float notches = TakeWheel(rect);
  if (notches == 0) return;
  // One notch moves 90; positive notches scroll toward the top.
  s.target = std::clamp(s.target - notches * kWheelStep, 0.0f, max);
  RequestRedraw();
}

void Scrollbar(const ScrollScope& scope, ScrollState& s, float max) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  const Rect track{scope.rect.x + scope.rect.w - 10, scope.rect.y + 2, 8, scope.rect.h - 4};
  // Example: view 400, track 396 and content 1200 give a thumb of 132; it is never shorter than
  // 28.
  const float th = std::max(kMinThumb, scope.rect.h * track.h / s.content_height);
  const float travel = track.h - th;
  const float ty = track.y + travel * s.offset / max;
  const uint64_t id = scope.id ^ kThumbKey;

  bool hovered = false;
  ItemBehavior(id, track, &hovered, nullptr, false);
  const Vec2 mouse = MousePos();
  // A press on the thumb starts a drag; a press elsewhere on the track pages one view height
  // toward the press.
  if (c.active_id == id && MousePressed()) {
    if (PointInRect(mouse, Rect{track.x, ty, 8, th})) {
      s.dragging = true;
      s.drag_mouse_y = mouse.y;
      s.drag_offset = s.offset;
      s.target = s.offset;
    } else {
      const float page = ty > mouse.y ? -scope.rect.h : scope.rect.h;
      s.target = std::clamp(s.target + page, 0.0f, max);
      s.dragging = false;
    }
  }

  Color colour = t.text_muted;
  if (c.active_id == id && MouseDown()) {
    if (s.dragging && travel > 0) {
      // Example: with travel 264 and max 800, dragging 33 pixels moves the offset about 100. The
      // offset is set directly, skipping the easing.
      const float v = std::clamp((mouse.y - s.drag_mouse_y) * max / travel + s.drag_offset, 0.0f,
                                 max);
      s.target = s.offset = v;
      RequestRedraw();
    }
  } else {
    s.dragging = false;
    // When idle, the thumb is faint, and it brightens on hover.
    colour = hovered ? t.text_faint : Color{t.border.r, t.border.g, t.border.b, 0.22f};
  }
  c.renderer->FillRoundRect(Rect{track.x, ty, 8, th}, colour, 4);
}

}  // namespace

bool AnyScrollAreaFading() {
  for (const ScrollScope& s : Ctx().scroll_stack) {
    if (s.faded) return true;
  }
  return false;
}

void BeginScrollArea(std::string_view label, Rect rect, bool scrollbar) {
  Context& c = Ctx();
  const uint64_t id = GetId(label);
  ScrollState& s = ScrollStateOf(id);
  s.view_height = rect.h;
  // The range uses content_height from the last EndScrollArea, so shrinking content pulls the
  // target back.
  const float max = std::max(0.0f, s.content_height - rect.h);
  s.target = std::clamp(s.target, 0.0f, max);

  if (AnimationsEnabled() && std::fabs(s.target - s.offset) >= kSnap) {
    // Exponential easing: at dt=1/60 each frame covers 1-e^-0.3, about 26%, of the remaining
    // distance. Within 0.5 it snaps.
    s.offset += (1.0f - std::exp(-kEaseRate * c.dt)) * (s.target - s.offset);
    RequestRedraw();
  } else {
    s.offset = s.target;
  }
  s.offset = std::clamp(s.offset, 0.0f, max);

  // An area not begun for over 0.3 s fades in again.
  if (s.last_seen < 0 || c.now - s.last_seen > kReappearAfter) s.appear_start = c.now;
  s.last_seen = c.now;

  const float fade = FadeIn(s);
  // The gutter is reserved only when the content is taller than the view.
  const float gutter = scrollbar && s.content_height > rect.h + 0.5f ? kGutter : 0;

  c.renderer->PushClip(rect);
  const bool faded = fade < 1;
  if (faded) c.renderer->PushAlpha(fade);
  // The content frame moves up by the offset and down by up to 14 during the fade. Its height is
  // unbounded, so content is measured rather than squeezed.
  PushLayout(Rect{rect.x,
                  rect.y - RoundHalfAway(s.offset) + RoundHalfAway((1 - fade) * kFadeSlide),
                  rect.w - gutter, kUnboundedHeight});
  c.scroll_stack.push_back(ScrollScope{id, rect, scrollbar, faded});
}

void EndScrollArea() {
  Context& c = Ctx();
  if (c.scroll_stack.empty()) return;
  const ScrollScope scope = c.scroll_stack.back();
  c.scroll_stack.pop_back();
  const LayoutFrame& content = c.layout_stack.top();
  const float measured = content.content_max_y - content.area.y + kScrollEndRoom;
  // The parent is not grown from the content; it takes the area's own rectangle below.
  PopLayout(false);

  ScrollState& s = ScrollStateOf(scope.id);
  if (scope.faded) c.renderer->PopAlpha();
  if (std::fabs(measured - s.content_height) > 0.5f) {
    s.content_height = measured;
    RequestRedraw();
  }
  const float max = std::max(0.0f, s.content_height - scope.rect.h);
  HandleWheel(s, scope.rect, max);
  c.renderer->PopClip();
  // The scrollbar is drawn after PopClip, so the thumb is not clipped by the area.
  if (max > 0 && scope.scrollbar) Scrollbar(scope, s, max);

  LayoutFrame* parent = CurrentLayout();
  if (parent) parent->content_max_y = std::max(parent->content_max_y, scope.rect.y + scope.rect.h);
}

void ResetAnimation(std::string_view label) {
  ScrollState& s = ScrollStateOf(GetId(label));
  // This sets the scroll position to the top and restarts the fade-in for the area of label.
  s.offset = s.target = 0;
  s.appear_start = Now();
}

}  // namespace ui
