// Velmora Desktop: the log, the window, the App, the loop, then everything down again in order.
#include "app/app.h"
#include "core/log.h"
#include "platform/window.h"
#include "ui/context.h"

int main() {
  LogOpen();
  Log("VelmoraDesktop starting");
  if (!platform::Create("Velmora Authentication", 1360, 860, ui::GetFrameHooks())) return 1;

  App app;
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
