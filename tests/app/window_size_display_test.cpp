// The window's size as the program sets it: for the kind of screen (the sign-in card or the main
// window) when that kind changes, and never again while it stays, so the size the user (or the
// window manager) gave the main window, and its place, outlast moves between home and an
// application; and the main window is never smaller than the size at which its screens fit.
#include <gtest/gtest.h>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "platform/window.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"

namespace {

using Stage = apptest::Shot::Stage;

using apptest::WindowPlaceNow;

// Asked to be 1000 by 700 on the home screen, the window is held at the main window's smallest
// width; opening an application and going home again keep that size and the window's place.
TEST(WindowSize, TheSizeTheWindowWasGivenStaysBetweenHomeAndAnApplication) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  platform::IntRect before, in_application, back_home;
  int step = 0;
  apptest::Shot shot;
  shot.name = "window_1000x700_home_after_an_application";
  shot.stage = Stage::Home;
  shot.window_width = 1000;
  shot.window_height = 700;
  // Checked whenever no request is out: home as the window was made -> the application -> home.
  shot.ready = [&](App& app) {
    if (step == 0) {
      before = WindowPlaceNow();
      app.OpenDashboard(app.home->applications.At(0));
      step = 1;
    } else if (step == 1 && app.dashboard && app.dashboard->loaded) {
      in_application = WindowPlaceNow();
      app.GoHome();
      step = 2;
    } else if (step == 2 && app.screen == App::kHome && app.home->applications.Size() > 0) {
      back_home = WindowPlaceNow();
      return true;
    }
    return false;
  };
  const platform::Capture pixels = apptest::CaptureShot(shot, false, service);
  ASSERT_FALSE(pixels.rgba.empty()) << "the steps never ended";
  display::WritePng(pixels, "screenshots/" + shot.name + "_dark.png");

  EXPECT_EQ(before.w, static_cast<int>(App::kMainMinimumSize.x));
  EXPECT_EQ(before.h, 700);
  for (const platform::IntRect& r : {in_application, back_home}) {
    EXPECT_EQ(r.w, before.w);
    EXPECT_EQ(r.h, before.h);
    EXPECT_EQ(r.x, before.x) << "the window moved";
    EXPECT_EQ(r.y, before.y) << "the window moved";
  }
  EXPECT_EQ(pixels.width, before.w);
  EXPECT_EQ(pixels.height, before.h);
}

// A change of kind still sizes the window: signing out of a main window the user made 1280 by 760
// gives the sign-in card its own size, and no smallest size of the main window holds it larger.
TEST(WindowSize, SigningOutGivesTheSignInCardItsSize) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  apptest::Shot shot;
  shot.name = "window_signed_out_of_1280x760";
  shot.stage = Stage::Home;
  shot.window_width = 1280;
  shot.window_height = 760;
  shot.prepare = [](App& app) { app.SignOut(false); };
  shot.ready = [](App& app) { return app.screen == App::kAuth; };
  const platform::Capture pixels = apptest::CaptureShot(shot, false, service);
  ASSERT_FALSE(pixels.rgba.empty()) << "the sign-in card never showed";
  display::WritePng(pixels, "screenshots/" + shot.name + "_dark.png");
  EXPECT_EQ(pixels.width, static_cast<int>(App::kSignInSize.x));
  EXPECT_EQ(pixels.height, static_cast<int>(App::kSignInSize.y));
}

// Made smaller than its screens fit in (here 1000 by 700, 800 by 500), the main window is held at
// its minimum in the dimension that was too small; the sign-in card, at its own size.
TEST(WindowSize, NoWindowIsSmallerThanItsScreensFitIn) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const int main_w = static_cast<int>(App::kMainMinimumSize.x);
  const int main_h = static_cast<int>(App::kMainMinimumSize.y);
  const struct {
    const char* name;
    Stage stage;
    int tab;
    int asked_w, asked_h;  // what the window was made
    int w, h;              // what it is
  } cases[] = {
      {"window_1000x700_tab_keys", Stage::Dashboard, TabId::Keys, 1000, 700, main_w, 700},
      {"window_1000x700_tab_app_logs", Stage::Dashboard, TabId::AppLogs, 1000, 700, main_w, 700},
      {"window_1000x700_home", Stage::Home, TabId::Overview, 1000, 700, main_w, 700},
      {"window_800x500_tab_chat", Stage::Dashboard, TabId::Chat, 800, 500, main_w, main_h},
      {"window_400x500_signin", Stage::SignIn, TabId::Overview, 400, 500,
       static_cast<int>(App::kSignInSize.x), static_cast<int>(App::kSignInSize.y)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apptest::Shot shot;
    shot.name = c.name;
    shot.stage = c.stage;
    shot.tab = c.tab;
    shot.window_width = c.asked_w;
    shot.window_height = c.asked_h;
    const platform::Capture pixels = apptest::CaptureShot(shot, false, service);
    ASSERT_FALSE(pixels.rgba.empty()) << "the screen never settled";
    display::WritePng(pixels, "screenshots/" + shot.name + "_dark.png");
    EXPECT_EQ(pixels.width, c.w);
    EXPECT_EQ(pixels.height, c.h);
  }
}

}  // namespace
