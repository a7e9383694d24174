// What the window layer needs of the toolkit in every frame. The toolkit lives in a layer below
// this one, so the window reaches it through these hooks, which the toolkit fills
// (ui::GetFrameHooks) and the program entry hands to platform::Create. The headless UI driver of
// the tests runs the same sequence: begin_frame, the screen's draw, end_frame.
#pragma once

#include "platform/geometry.h"
#include "platform/input.h"

class Renderer;
class TextEngine;

namespace platform {

// System cursor identifiers the toolkit requests (the numbers the toolkit has always used).
enum Cursor : int {
  kCursorArrow = 32512,
  kCursorIBeam = 32513,
  kCursorWait = 32514,
  kCursorHand = 32649,
};

struct FrameHooks {
  // Once, after the renderer and the text engine exist.
  void (*init)(Renderer* renderer, TextEngine* text) = nullptr;
  // The colour the back buffer is cleared to (the theme's background).
  Color (*background)() = nullptr;
  // viewport: client size in DIPs below the caption strip; now: seconds on a monotonic clock.
  void (*begin_frame)(const ui::InputState* input, Vec2 viewport, double now) = nullptr;
  void (*end_frame)() = nullptr;
  // Seconds until the toolkit wants a frame: 0 for at once, negative for no timed redraw.
  double (*wake_delay)() = nullptr;
  // The text caret in toolkit coordinates, for placing the input-method window.
  bool (*ime_caret)(Rect* caret) = nullptr;
  // A Cursor identifier for the pointer over the client area.
  int (*requested_cursor)() = nullptr;
  // Whether the next frame's toolkit sees no input (another window holds it); asked after the
  // pre-frame callback, before the frame takes its input.
  bool (*input_blocked)() = nullptr;
};

}  // namespace platform
