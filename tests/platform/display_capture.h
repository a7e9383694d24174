// Helpers of the display tests: open the real window under Xvfb, draw one scene, read the back
// buffer back as a person would see it, and write it as a PNG into the build folder.
#pragma once

#include <stb/stb_image_write.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "platform/window.h"

namespace display {

struct Pixel {
  int r, g, b;
};

inline Pixel At(const platform::Capture& c, int x, int y) {
  const uint8_t* p = &c.rgba[(static_cast<size_t>(y) * c.width + x) * 4];
  return {p[0], p[1], p[2]};
}

inline std::string WritePng(const platform::Capture& c, const std::string& name) {
  const std::string path = std::string(VD_BINARY_DIR) + "/" + name;
  stbi_write_png(path.c_str(), c.width, c.height, 4, c.rgba.data(), c.width * 4);
  return path;
}

// Closes the window if a test hangs, so a failure shows as a failure and not a timeout.
class Watchdog {
 public:
  explicit Watchdog(int seconds)
      : thread_([this, seconds] {
          for (int i = 0; i < seconds * 20 && !done_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
          }
          if (!done_) platform::Close();
        }) {}
  ~Watchdog() {
    done_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

struct Scene {
  Renderer* renderer = nullptr;
  TextEngine* text = nullptr;
};

// Opens a w x h DIP window at the scale, draws `draw` in its first frame and captures that frame.
// The capture is empty when the window could not be opened.
inline platform::Capture CaptureFrame(int w, int h, float scale, Color background,
                                      const std::function<void(const Scene&)>& draw) {
  static Scene scene;
  static Color clear;
  clear = background;
  platform::PinDpiScale(scale);
  platform::FrameHooks hooks;
  hooks.init = [](Renderer* renderer, TextEngine* text) { scene = {renderer, text}; };
  hooks.background = [] { return clear; };
  if (!platform::Create("Velmora Desktop", w, h, hooks)) return {};
  int frame = 0;
  platform::Capture captured;
  platform::Host host;
  host.on_frame = [&] {
    if (++frame == 1) {
      draw(scene);
      platform::RequestCapture();
      platform::Wake();
    } else {
      captured = platform::LastCapture();
      platform::Close();
    }
  };
  Watchdog watchdog(20);
  platform::Run(&host);
  return captured;
}

}  // namespace display
