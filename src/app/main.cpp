// Velmora Desktop: the log, the App's work that needs no window (begun first, so that it overlaps
// the window's start), the window, the App, the loop, then everything down again in order.
#include "app/app.h"
#include "core/log.h"
#include "platform/window.h"
#include "ui/context.h"

int main() {
  LogOpen();
  Log("VelmoraDesktop starting");
  App app;
  app.Prefetch();
  if (!platform::Create("Velmora Authentication", static_cast<int>(App::kSignInSize.x),
                        static_cast<int>(App::kSignInSize.y), ui::GetFrameHooks())) return 1;
  app.Init();
  platform::Host host;
  host.on_frame = [&app] { app.Frame(); };
  host.on_pre_frame = [&app] { app.Poll(); };
  host.on_close = [&app] { return app.CanClose(); };
  host.on_timer = [&app] { app.OnTimer(); };
  host.on_system_event = [&app](platform::SystemEvent event) { app.OnSystemEvent(event); };
  const int code = platform::Run(&host);

  app.Shutdown();
  host = platform::Host{};
  return code;
}
