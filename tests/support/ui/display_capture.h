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
  // Frames drawn before the capture, so that measured heights settle.
  int frames = 4;
};

// Draws `draw` in the toolkit's frame every frame and captures the last one; empty when the
// window cannot be opened. Animations are off while it runs.
platform::Capture CaptureScreen(const CaptureOptions& options, const std::function<void()>& draw);

}  // namespace uitest
