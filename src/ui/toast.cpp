// Toasts and the tooltip, drawn by EndFrame over everything else.
#include "ui/toast.h"

#include <algorithm>
#include <cmath>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context_internal.h"

namespace ui {
namespace {

// ShowToast drops the oldest toast when a sixth is pushed.
constexpr size_t kMaxToasts = 5;
// The tooltip uses the next layer up from the toasts.
constexpr int32_t kToastLayer = 14;
constexpr int32_t kTooltipLayer = 15;
// Seconds. Elapsed or remaining time is divided by these to give the eased progress of each
// animation.
constexpr double kSlideIn = 0.28;
constexpr double kFadeOut = 0.22;
constexpr double kTooltipDelay = 0.45;
constexpr double kTooltipFade = 0.12;
constexpr float kTooltipWrap = 320;
// Marks a time not yet stamped. Real frame times are not negative, so -1 cannot clash with one.
constexpr double kPendingTime = -1;

struct KindStyle {
  uint32_t glyph;
  // A pointer to the member rather than a copied colour, so a new palette from SetTheme shows in
  // the next frame.
  Color Theme::*colour;
};

KindStyle StyleOf(int32_t kind) {
  switch (kind) {
    case kToastSuccess: return {0xE73E, &Theme::success};
    case kToastWarning: return {0xE7BA, &Theme::warning};
    case kToastError: return {0xEA39, &Theme::danger};
    // Any kind not matched, kToastInfo included, takes the info style.
    default: return {0xE946, &Theme::info};
  }
}

float EaseOut(double s) { return EaseOutCubic(static_cast<float>(s)); }

// A toast not stamped yet draws as one shown in this frame.
double StampedOr(double time, double now) { return time == kPendingTime ? now : time; }

// Rewraps only when the width changes, for example after the viewport is resized. The cached lines
// are reused otherwise.
const std::vector<std::string>& WrappedLines(Toast& toast, float width) {
  if (toast.wrap_width != width) {
    const Context& c = Ctx();
    toast.lines = c.text->WrapText(toast.text, 0, c.theme.font_size, width);
    toast.wrap_width = width;
  }
  return toast.lines;
}

// bottom is where the next toast's lower edge goes. It moves up by this toast's height plus a 10
// DIP gap, scaled by its fade, so the toasts above settle down while one fades.
void DrawToast(Toast& toast, float tw, float* bottom) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  Renderer* r = c.renderer;
  const float W = c.viewport.x;
  const bool animate = AnimationsEnabled();

  // 52 leaves 42 DIPs on the left for the accent bar and icon, and 10 on the right.
  const std::vector<std::string>& lines = WrappedLines(toast, tw - 52);
  const float lh = c.text->LineHeight(0, t.font_size);
  const float text_h = static_cast<float>(lines.size()) * lh;
  // 46 is the 20 DIP icon with its 13 DIP inset above and below.
  const float th = std::max(46.0f, text_h + 24);

  const double created = StampedOr(toast.created, c.now);
  const float v = animate ? EaseOut((c.now - StampedOr(toast.shown_at, c.now)) / kSlideIn) : 1.0f;
  // The argument is the time left. f stays at 1 until 0.22 s remain and then falls toward 0 at
  // expiry.
  const float f = animate ? EaseOut((created + toast.duration - c.now) / kFadeOut) : 1.0f;
  if (v < 1 || f < 1) RequestRedraw();

  // Each toast's position is its own, keyed by its serial: toasts shown in the same instant
  // must not share (and fight over) one slot.
  PushIdInt(static_cast<int64_t>(toast.serial));
  // Eases the toast toward its slot, so it glides when a toast below it goes.
  const float y_bottom = AnimateTo(GetId("##toast_y"), *bottom, 16);
  // Starts 60 DIPs right of its resting x (W - 20 - tw) and moves in as v reaches 1.
  const Rect box{RoundHalfAway((1 - v) * 60) + (W - 20 - tw), y_bottom - th, tw, th};

  r->PushAlpha(std::min(f, v));
  AddHitRegion(box, kToastLayer);
  bool hovered = false;
  const bool clicked = ItemBehavior(GetId("toast"), box, &hovered, nullptr, false);
  PopId();

  const KindStyle style = StyleOf(toast.kind);
  const Color accent = t.*style.colour;
  r->FillRoundRect(Rect{box.x, box.y + 4, box.w, box.h}, t.shadow, t.radius);
  r->FillRoundRect(box, hovered ? t.surface_active : t.surface_hover, t.radius);
  r->StrokeRoundRect(box, t.border_strong, t.radius, 1);
  r->FillRoundRect(Rect{box.x, box.y, 3, box.h}, accent, 0);
  c.text->DrawIconGlyph(r, Rect{box.x + 12, box.y + 13, 20, 20}, style.glyph, 15, accent);
  float y = box.y + (th - text_h) * 0.5f;
  for (const std::string& line : lines) {
    c.text->DrawText(r, Vec2{box.x + 42, y}, line, 0, t.font_size, t.text);
    y += lh;
  }
  r->PopAlpha();

  // A click starts the fade now: the duration becomes the elapsed time plus 0.22 s. min keeps a
  // click from lengthening a toast already fading.
  if (clicked) toast.duration = std::min(c.now - created + kFadeOut, toast.duration);
  // Wakes an idle UI when the fade must begin. Without this, a still screen would hold the toast
  // until the next input.
  RequestRedrawIn(std::max(0.0, created + toast.duration - c.now - kFadeOut));
  *bottom -= (th + 10) * f;
}

}  // namespace

void ShowToast(std::string text, int32_t kind, double seconds) {
  Context& c = Ctx();
  // The toast's time counts from the next frame that starts. The frame time is stale between
  // frames (maybe by minutes after an idle spell), and within a frame too once a modal file dialog
  // has run in it: the user may have spent longer over the dialog than the toast lives.
  if (!c.toasts.empty() && c.toasts.back().text == text) {
    // Only created is reset, so the renewed toast keeps its place and does not slide in again.
    c.toasts.back().created = kPendingTime;
    RequestRedraw();  // so that the renewal is stamped at once
    return;
  }
  Toast toast;
  toast.text = std::move(text);
  toast.kind = kind;
  toast.created = toast.shown_at = kPendingTime;
  toast.duration = seconds;
  toast.serial = c.next_toast_serial++;
  c.toasts.push_back(std::move(toast));
  if (c.toasts.size() > kMaxToasts) c.toasts.erase(c.toasts.begin());
  RequestRedraw();
}

// Gives every pending time the current frame's time.
void StampPendingToasts() {
  Context& c = Ctx();
  for (Toast& toast : c.toasts) {
    if (toast.created == kPendingTime) toast.created = c.now;
    if (toast.shown_at == kPendingTime) toast.shown_at = c.now;
  }
}

void SetTooltip(std::string_view text) {
  Context& c = Ctx();
  // Must be called right after the item it describes, while last_item_hovered and last_item_rect
  // still refer to that item.
  if (!c.last_item_hovered || text.empty()) return;
  c.tooltip_text.assign(text);
  c.tooltip_anchor = c.last_item_rect;
}

void DrawToasts() {
  Context& c = Ctx();
  std::erase_if(c.toasts, [&](const Toast& t) {
    // Pending toasts are never dropped, however stale c.now is.
    return t.created != kPendingTime && c.now - t.created > t.duration;
  });
  if (c.toasts.empty()) return;
  const int32_t saved = c.layer;
  EnterLayer(kToastLayer);
  // At most 380 DIPs, and never wider than the viewport less 20 on each side.
  const float tw = std::min(c.viewport.x - 40, 380.0f);
  float bottom = c.viewport.y - 20;
  // Newest first, so the newest toast sits at the bottom and older ones stack above it.
  for (auto it = c.toasts.rbegin(); it != c.toasts.rend(); ++it) DrawToast(*it, tw, &bottom);
  EnterLayer(saved);
}

void DrawTooltip() {
  Context& c = Ctx();
  if (c.tooltip_text.empty()) return;
  // e is how long the hot item has been unchanged. Before 0.45 s, only a wake-up at that moment is
  // requested.
  const double e = c.now - c.hot_changed_at;
  if (e < kTooltipDelay) {
    RequestRedrawIn(kTooltipDelay - e);
    return;
  }
  const Theme& t = c.theme;
  Renderer* r = c.renderer;
  if (c.tooltip_wrapped_text != c.tooltip_text) {
    c.tooltip_lines = c.text->WrapText(c.tooltip_text, 0, t.font_size_small, kTooltipWrap);
    c.tooltip_wrapped_text = c.tooltip_text;
  }
  const float lh = c.text->LineHeight(0, t.font_size_small);
  float widest = 0;
  for (const std::string& line : c.tooltip_lines) {
    widest = std::max(widest, c.text->MeasureText(line, 0, t.font_size_small));
  }

  const Rect a = c.tooltip_anchor;
  const float W = c.viewport.x, H = c.viewport.y;
  // Placed 6 DIPs below the anchor, with 8 DIPs of padding on each side and 5 above and below.
  Rect b{a.x, a.y + a.h + 6, widest + 16, static_cast<float>(c.tooltip_lines.size()) * lh + 10};
  if (b.x + b.w > W - 4) b.x = W - 4 - b.w;
  // When it would overflow the bottom, it flips above the anchor instead.
  if (b.y + b.h > H - 4) b.y = a.y - 6 - b.h;
  b.x = std::max(b.x, 4.0f);

  float v = 1;
  if (AnimationsEnabled()) {
    v = EaseOut((e - kTooltipDelay) / kTooltipFade);
    if (v < 1) RequestRedraw();
  }
  // Starts 4 DIPs low and rises into place as it fades in.
  b.y += RoundHalfAway((1 - v) * 4);

  r->SetLayer(kTooltipLayer);
  r->PushAlpha(v);
  r->FillRoundRect(Rect{b.x, b.y + 2, b.w, b.h}, t.shadow, t.radius_small);
  r->FillRoundRect(b, t.surface_active, t.radius_small);
  r->StrokeRoundRect(b, t.border_strong, t.radius_small, 1);
  float y = b.y + 5;
  for (const std::string& line : c.tooltip_lines) {
    c.text->DrawText(r, Vec2{b.x + 8, y}, line, 0, t.font_size_small, t.text);
    y += lh;
  }
  r->PopAlpha();
  // Returns the renderer to the layer the context is drawing in.
  r->SetLayer(c.layer);
}

}  // namespace ui
