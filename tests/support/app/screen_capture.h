// Screenshots of the program's screens, tabs and dialogs: the App in the real window under Xvfb
// against devservice's demo data, captured once what the screen asked for has arrived.
//
//   apptest::Shot shot{"tab_keys"};
//   shot.tab = TabId::Keys;
//   shot.prepare = [](App& app) { app.dashboard->pending_action = "generate-keys"; ... };
//   apptest::CaptureBothThemes(shot, svc::DevService::Shared());  // screenshots/tab_keys_*.png
#pragma once

#include <sys/stat.h>

#include <functional>
#include <ostream>
#include <string>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/window.h"
#ifdef VD_BINARY_DIR  // test binaries: tests/platform's display::WritePng
#include "platform/display_capture.h"
#endif
#include "platform/window_geometry.h"
#include "screens/tab.h"

namespace platform {
// How a window rectangle shows in a failed check.
inline void PrintTo(const IntRect& r, std::ostream* out) {
  *out << r.w << "x" << r.h << " at " << r.x << "," << r.y;
}
}  // namespace platform

namespace apptest {

struct Shot {
  // KeyringSilent: "Restoring session..." at start-up with a keyring that never answers, once
  // its way out is offered.
  enum class Stage { SignIn, Home, Dashboard, KeyringSilent };

  std::string name;  // screenshots/<name>_dark.png and _light.png
  Stage stage = Stage::Dashboard;
  int tab = TabId::Overview;  // the dashboard's tab
  std::string login = "demo";
  std::string password = "demo-password";
  std::string application;  // the application's name; empty for the first on the home screen
  // Runs once, when the stage (and tab) is showing and no request is outstanding: opens a
  // dialog, types a search, selects a row... through the App's members or the tab's own seams.
  std::function<void(App&)> prepare;
  // Holds when the capture may be taken; checked once nothing is outstanding after `prepare`.
  std::function<bool(App&)> ready;
  // The window's size in pixels, as the user (or the window manager) would make it once the
  // stage shows, just before `prepare`; 0: the size the App asked for.
  int window_width = 0, window_height = 0;
  double until_seconds = 20;
};

struct ThemedCaptures {
  platform::Capture dark;
  platform::Capture light;
};

// One capture in one theme; empty when the window could not open or the stage never settled.
platform::Capture CaptureShot(const Shot& shot, bool light, svc::DevService& service);

// The open window's place and size as the window system has them now, in its units.
platform::IntRect WindowPlaceNow();

// The mean of a pixel's three channels, 0 to 255; -1 outside the capture.
int Brightness(const platform::Capture& pixels, int x, int y);

// How many distinct brightness levels the band [x0, x1) x [y0, y1) holds, sampled every second
// column and third row: an empty pane has one or two, a pane of text many.
int BrightnessLevels(const platform::Capture& pixels, int x0, int x1, int y0, int y1);

// Checks a capture of the dashboard at its 1360-DIP width: the sidebar is drawn in the theme
// (light or dark), and under a dialog (`dimmed`) the overlay darkens it.
void ExpectDashboardShown(const platform::Capture& pixels, bool light, bool dimmed);

#ifdef VD_BINARY_DIR
// Both themes, written as screenshots/<name>_dark.png and _light.png in the test's build folder
// (inline: the folder is the including test binary's).
inline ThemedCaptures CaptureBothThemes(const Shot& shot, svc::DevService& service) {
  mkdir((std::string(VD_BINARY_DIR) + "/screenshots").c_str(), 0755);
  ThemedCaptures out;
  out.dark = CaptureShot(shot, false, service);
  if (!out.dark.rgba.empty()) display::WritePng(out.dark, "screenshots/" + shot.name + "_dark.png");
  out.light = CaptureShot(shot, true, service);
  if (!out.light.rgba.empty()) {
    display::WritePng(out.light, "screenshots/" + shot.name + "_light.png");
  }
  return out;
}
#endif

}  // namespace apptest
