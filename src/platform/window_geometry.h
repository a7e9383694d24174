// The arithmetic of the window layer, free of SDL so that it can be tested on its own: the first
// window rectangle, resizing around the centre within the work area, the smallest size a window
// is held at, the caption strip and its hit test, the display scale, and how long the loop may
// sleep.
#pragma once

#include <optional>

#include "platform/geometry.h"

namespace platform {

// A rectangle in the window system's units (pixels on X11).
struct IntRect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const IntRect&) const = default;
};

// The first window rectangle: w x h DIPs at units_per_dip, no larger than the work area less a
// 40-unit margin, centred in it.
IntRect InitialWindowRect(const IntRect& work, float w_dip, float h_dip, float units_per_dip);

// The rectangle for a new size in DIPs: cut to the work area, keeping the current centre where the
// work area allows. None when the size would not change.
std::optional<IntRect> ResizedWindowRect(const IntRect& current, const IntRect& work, float w_dip,
                                         float h_dip, float units_per_dip);

// The rectangle that puts a window back at `place`: cut to the work area, and moved into it only
// when none of it would be inside (the screen it was on is gone). None when it is there already.
std::optional<IntRect> PlacedWindowRect(const IntRect& current, const IntRect& work,
                                        const IntRect& place);

// A window's size in the window system's units.
struct IntSize {
  int w = 0, h = 0;
  bool operator==(const IntSize&) const = default;
};

// The smallest window for a minimum of w x h DIPs: no larger than the work area, where a window
// that fills the screen is better than one that leaves it.
IntSize MinimumWindowSize(const IntRect& work, float w_dip, float h_dip, float units_per_dip);

// A size the window was grown back from, and when (seconds on the loop's clock).
struct Refusal {
  IntSize size;
  double at = 0;
};

// How soon after a grow-back the same size set again is the window manager's answer to it, which
// comes within a round trip; later, the same size is a new ask.
inline constexpr double kInsistSeconds = 1.0;

// The size a window made `size` from outside (the user, the window manager) at `now` is grown
// back to, so that it is at least `minimum` in both directions. None when it is large enough, and
// when it is the size last grown back from, set again within kInsistSeconds: a window manager
// that insists is not fought, rather than resize back and forth without end.
std::optional<IntSize> GrownToMinimum(IntSize size, IntSize minimum,
                                      const std::optional<Refusal>& refused, double now);

// The caption strip is a whole number of pixels: round(34 x scale) / scale DIPs.
float CaptionHeightFor(float dpi_scale);

// Whether a point (DIPs from the window's top-left) drags the window: inside the caption strip and
// in neither hole. Holes are in window DIPs (caption height already added to y).
bool IsCaptionDrag(Vec2 point, float caption_height, const Rect holes[2]);

// Pixels per DIP: the drawable-to-window ratio where it is not 1 (the compositor scales), else
// GDK_SCALE x Xft.dpi / 96 where either is set, else 1. gdk_scale <= 0 and xft_dpi <= 0 mean unset.
float ComputeDpiScale(float pixel_ratio, int gdk_scale, float xft_dpi);

// Milliseconds the loop may sleep before it must draw: 0 to draw at once, -1 for no deadline.
// A delay of 0 (a redraw is due) draws at once; a positive delay is rounded up so the loop never
// wakes early; a negative one means no timed redraw. Nothing is drawn while minimised.
int WaitTimeoutMs(double wake_delay, bool dirty, bool minimized);

// A swap that waits for the display's refresh lasts a frame or two: 1/24 s each at the slowest.
// Display systems hold the swaps of a window nobody sees (on no monitor, covered, on another
// workspace) far longer, up to a second each.
inline constexpr double kOutOfViewSwapSeconds = 0.15;

// Whether a swap presented with `interval` that took `seconds` says that the window is out of
// view: it waited for the display's refresh, and for longer than kOutOfViewSwapSeconds. A swap
// that did not wait (interval 0) says nothing, however long the drawing took.
bool SwapSaysOutOfView(int interval, double seconds);

}  // namespace platform
