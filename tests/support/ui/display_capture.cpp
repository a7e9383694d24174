#include "display_capture.h"

#include <stb/stb_image_write.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/animation_setting.h"
#include "ui/context.h"
#include "ui/context_internal.h"

namespace uitest {
namespace {

// Closes the window if a test hangs, so that a failure shows as a failure and not a timeout.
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

}  // namespace

platform::Capture CaptureScreen(const CaptureOptions& options, const std::function<void()>& draw) {
  platform::OverrideAnimations(0);
  platform::PinDpiScale(options.scale);
  platform::Capture captured;
  if (!platform::Create("Velmora Desktop", options.width, options.height, ui::GetFrameHooks())) {
    platform::OverrideAnimations(-1);
    return captured;
  }
  int frame = 0;
  platform::Host host;
  host.on_frame = [&] {
    ++frame;
    if (frame <= options.frames) draw();
    if (frame == options.frames) platform::RequestCapture();
    if (frame > options.frames) {
      captured = platform::LastCapture();
      platform::Close();
      return;
    }
    platform::Wake();
  };
  {
    Watchdog watchdog(30);
    platform::Run(&host);
  }
  // The window's renderer and text engine are gone: the toolkit must not keep them.
  ui::Init(nullptr, nullptr);
  ui::ResetContext();
  platform::PinDpiScale(0);
  platform::OverrideAnimations(-1);
  return captured;
}

std::string WritePng(const platform::Capture& capture, const std::string& name) {
  const std::string path = std::string(VD_BINARY_DIR) + "/" + name;
  stbi_write_png(path.c_str(), capture.width, capture.height, 4, capture.rgba.data(),
                 capture.width * 4);
  return path;
}

Pixel PixelAt(const platform::Capture& capture, int x, int y) {
  const uint8_t* p = &capture.rgba[(static_cast<size_t>(y) * capture.width + x) * 4];
  return Pixel{p[0], p[1], p[2]};
}

}  // namespace uitest
