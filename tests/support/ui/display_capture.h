// Screens in the real window, for the display tests (under Xvfb): the window, the GL renderer,
// the text engine and the toolkit run as in the program, and the last frame is read back. Write
// and read the capture with the display helpers of tests/platform (display::WritePng, display::At).
#pragma once

#include <functional>

#include "platform/window.h"

namespace uitest {

struct CaptureOptions {
  int width = 1360;
  int height = 860;
  float scale = 1;
  // Frames drawn before the capture, so that measured heights settle (after `until` held).
  int frames = 4;
  // The window's pre-frame callback (a screen's test passes the App's Poll, which delivers what
  // the HTTP client received).
  std::function<void()> pre_frame;
  // Frames are drawn until this holds (at most until_seconds of real time; the capture is then
  // empty), then `frames` more; the loop is woken by the pre-frame's sources as in the program.
  std::function<bool()> until;
  double until_seconds = 20;
};

// Draws `draw` in the toolkit's frame every frame and captures the last one; empty when the
// window cannot be opened or `until` never held. Animations are off while it runs.
platform::Capture CaptureScreen(const CaptureOptions& options, const std::function<void()>& draw);

}  // namespace uitest
