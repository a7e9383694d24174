// Screens in the real window, for the display tests (under Xvfb): the window, the GL renderer,
// the text engine and the toolkit run as in the program; the last frame is read back and written
// as a PNG into the build folder, to check what a person would see.
#pragma once

#include <functional>
#include <string>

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

// Writes the capture as <build folder>/<name> and returns the path.
std::string WritePng(const platform::Capture& capture, const std::string& name);

// The colour at a pixel of the capture.
struct Pixel {
  int r = 0, g = 0, b = 0;
};
Pixel PixelAt(const platform::Capture& capture, int x, int y);

}  // namespace uitest
