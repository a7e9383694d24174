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
    display::Watchdog watchdog(30);
    platform::Run(&host);
  }
  // The window's renderer and text engine are gone: the toolkit must not keep them.
  ui::Init(nullptr, nullptr);
  ui::ResetContext();
  platform::PinDpiScale(0);
  platform::OverrideAnimations(-1);
  return captured;
}

}  // namespace uitest
