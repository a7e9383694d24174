/*
 * Pure functions of their arguments, with no shared state, for window rectangles, minimum sizes,
 * the caption hit test, the display scale and loop sleep times. Sizes are DIPs times
 * units_per_dip, bounded by the work area, and rectangles are then centred or clamped into it. An
 * empty optional means the window already has that geometry, so the caller can skip the resize or
 * move.
 */
#include "platform/window_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace platform {

IntRect InitialWindowRect(const IntRect& work, float w_dip, float h_dip, float units_per_dip) {
  IntRect r;
  // Truncates rather than rounds. Example: work.w 1920 with 800 DIPs at 1.5 gives w 1200 and x =
  // work.x + 360; a work area 40 units or narrower still yields 1.
  r.w = std::max(1, std::min(work.w - 40, static_cast<int>(w_dip * units_per_dip)));
  r.h = std::max(1, std::min(work.h - 40, static_cast<int>(h_dip * units_per_dip)));
  r.x = work.x + (work.w - r.w) / 2;
  r.y = work.y + (work.h - r.h) / 2;
  return r;
}

std::optional<IntRect> ResizedWindowRect(const IntRect& current, const IntRect& work, float w_dip,
                                         float h_dip, float units_per_dip) {
  IntRect r;
  r.w = std::max(1, std::min(static_cast<int>(std::lround(w_dip * units_per_dip)), work.w));
  r.h = std::max(1, std::min(static_cast<int>(std::lround(h_dip * units_per_dip)), work.h));
  if (r.w == current.w && r.h == current.h) return std::nullopt;
  // Midpoint of the left and right edges: x 100, w 801 gives (100 + 901) / 2 = 500.
  const int centre_x = (current.x + current.x + current.w) / 2;
  const int centre_y = (current.y + current.y + current.h) / 2;
  // The upper bound is held at work.x or above, so clamp never gets a high bound below its low one
  // when the window fills the work area.
  r.x = std::clamp(centre_x - r.w / 2, work.x, std::max(work.x, work.x + work.w - r.w));
  r.y = std::clamp(centre_y - r.h / 2, work.y, std::max(work.y, work.y + work.h - r.h));
  return r;
}

std::optional<IntRect> PlacedWindowRect(const IntRect& current, const IntRect& work,
                                        const IntRect& place) {
  IntRect r = place;
  r.w = std::clamp(r.w, 1, std::max(1, work.w));
  r.h = std::clamp(r.h, 1, std::max(1, work.h));
  // Edges are exclusive, so a rectangle that only touches the work area counts as outside and is
  // pulled in.
  const bool outside = r.x >= work.x + work.w || r.y >= work.y + work.h || r.x + r.w <= work.x ||
                       r.y + r.h <= work.y;
  if (outside) {
    r.x = std::clamp(r.x, work.x, std::max(work.x, work.x + work.w - r.w));
    r.y = std::clamp(r.y, work.y, std::max(work.y, work.y + work.h - r.h));
  }
  if (r == current) return std::nullopt;
  return r;
}

IntSize MinimumWindowSize(const IntRect& work, float w_dip, float h_dip, float units_per_dip) {
  return {std::min(static_cast<int>(std::lround(w_dip * units_per_dip)), work.w),
          std::min(static_cast<int>(std::lround(h_dip * units_per_dip)), work.h)};
}

std::optional<IntSize> GrownToMinimum(IntSize size, IntSize minimum,
                                      const std::optional<Refusal>& refused, double now) {
  if (size.w >= minimum.w && size.h >= minimum.h) return std::nullopt;
  if (refused && size == refused->size && now - refused->at <= kInsistSeconds) return std::nullopt;
  return IntSize{std::max(size.w, minimum.w), std::max(size.h, minimum.h)};
}

float CaptionHeightFor(float dpi_scale) {
  if (dpi_scale <= 0) dpi_scale = 1;
  // At scale 1.25, 34 x 1.25 = 42.5 rounds to 43 pixels, which is 34.4 DIPs.
  return std::round(34.0f * dpi_scale) / dpi_scale;
}

bool IsCaptionDrag(Vec2 p, float caption_height, const Rect holes[2]) {
  if (p.y >= caption_height) return false;
  for (int i = 0; i < 2; ++i) {
    const Rect& h = holes[i];
    if (p.x >= h.x && p.y >= h.y && p.x < h.x + h.w && p.y < h.y + h.h) return false;
  }
  return true;
}

float ComputeDpiScale(float pixel_ratio, int gdk_scale, float xft_dpi) {
  // A ratio within 0.01 of 1 counts as unscaled. Example: gdk_scale 2 and xft_dpi 144 give 2 x 1.5
  // = 3.
  if (pixel_ratio > 0 && std::fabs(pixel_ratio - 1.0f) > 0.01f) return pixel_ratio;
  if (gdk_scale <= 0 && xft_dpi <= 0) return 1.0f;
  const float scale = static_cast<float>(gdk_scale > 0 ? gdk_scale : 1) * (xft_dpi > 0 ? xft_dpi / 96.0f : 1.0f);
  return std::clamp(scale, 0.5f, 8.0f);
}

int WaitTimeoutMs(double wake_delay, bool dirty, bool minimized) {
  if (minimized) return -1;
  if (dirty || wake_delay == 0) return 0;
  if (wake_delay < 0) return -1;
  // 0.0101 s becomes 11 ms, and a delay too small to reach 1 ms is raised to 1 so it is not read
  // as "draw now".
  const double ms = std::ceil(wake_delay * 1000.0);
  return ms >= INT_MAX ? INT_MAX : std::max(1, static_cast<int>(ms));
}

bool SwapSaysOutOfView(int interval, double seconds) {
  return interval != 0 && seconds > kOutOfViewSwapSeconds;
}

}  // namespace platform
