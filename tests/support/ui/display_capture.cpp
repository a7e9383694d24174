#include "display_capture.h"

#include "platform/animation_setting.h"
#include "platform/display_capture.h"  // tests/platform: the watchdog
#include "ui/context.h"
#include "ui/context_internal.h"

namespace uitest {

platform::Capture CaptureScreen(const CaptureOptions& options, const std::function<void()>& draw) {
  platform::OverrideAnimations(0);
  platform::PinDpiScale(options.scale);
  platform::Capture captured;
  if (!platform::Create("Velmora Desktop", options.width, options.height, ui::GetFrameHooks())) {
    platform::OverrideAnimations(-1);
    return captured;
  }
  // Only the captured frame is drawn: the frames before it settle the layout, and the
  // software rasteriser would spend most of the test drawing them.
  platform::DrawOnlyCapturedFrames(true);
  int frame = 0;
  int settled_from = options.until ? -1 : 0;  // the frame after which `until` held
  platform::Host host;
  host.on_pre_frame = options.pre_frame;
  host.on_frame = [&] {
    ++frame;
    if (settled_from < 0 && options.until()) settled_from = frame;
    if (settled_from < 0) {
      // Nothing more is drawn until something wakes the loop, as in the program.
      draw();
      return;
    }
    const int n = frame - settled_from;
    if (n <= options.frames) draw();
    if (n == options.frames) platform::RequestCapture();
    if (n > options.frames) {
      captured = platform::LastCapture();
      platform::Close();
      return;
    }
    platform::Wake();
  };
  {
    display::Watchdog watchdog(options.until ? static_cast<int>(options.until_seconds) : 30);
    platform::Run(&host);
  }
  if (settled_from < 0) captured = platform::Capture{};
  // The window's renderer and text engine are gone: the toolkit must not keep them.
  ui::Init(nullptr, nullptr);
  ui::ResetContext();
  platform::PinDpiScale(0);
  platform::DrawOnlyCapturedFrames(false);
  platform::OverrideAnimations(-1);
  return captured;
}

}  // namespace uitest
