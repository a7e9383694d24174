// The window's size as the program sets it: for the kind of screen (the sign-in card or the main
// window) when that kind changes, and never again while it stays, so the size the user (or the
// window manager) gave the main window, and its place, outlast moves between home and an
// application; and the main window is never smaller than the size at which its screens fit.
#include <SDL.h>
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

struct WindowRect {
  int x = 0, y = 0, w = 0, h = 0;
};

WindowRect WindowNow() {
  WindowRect r;
  SDL_GetWindowPosition(platform::GetSdlWindow(), &r.x, &r.y);
  SDL_GetWindowSize(platform::GetSdlWindow(), &r.w, &r.h);
  return r;
}

TEST(WindowSize, TheSizeTheUserGaveStaysBetweenHomeAndAnApplication) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  WindowRect before, in_application, back_home, signed_out;
  bool went_home = false, signing_out = false;
  apptest::Shot shot;
  shot.name = "window_user_size_signed_out";
  shot.stage = Stage::Home;
  shot.window_width = 1280;
  shot.window_height = 760;
  shot.prepare = [&](App& app) {
    before = WindowNow();
    app.OpenDashboard(app.home->applications.At(0));
  };
  shot.ready = [&](App& app) {
    if (!went_home && app.dashboard && app.dashboard->loaded) {
      in_application = WindowNow();
      went_home = true;
      app.GoHome();
    } else if (went_home && !signing_out && app.screen == App::kHome &&
               app.home->applications.Size() > 0) {
      back_home = WindowNow();
      // A change of kind still sizes the window: the sign-in card takes its own size.
      signing_out = true;
      app.SignOut(false);
    } else if (signing_out && app.screen == App::kAuth) {
      signed_out = WindowNow();
      return signed_out.w == App::kSignInSize.x;
    }
    return false;
  };
  const platform::Capture pixels = apptest::CaptureShot(shot, false, service);
  ASSERT_FALSE(pixels.rgba.empty()) << "the steps never ended";
  display::WritePng(pixels, "screenshots/" + shot.name + "_dark.png");

  EXPECT_EQ(before.w, 1280);
  EXPECT_EQ(before.h, 760);
  for (const WindowRect& r : {in_application, back_home}) {
    EXPECT_EQ(r.w, before.w);
    EXPECT_EQ(r.h, before.h);
    EXPECT_EQ(r.x, before.x) << "the window moved";
    EXPECT_EQ(r.y, before.y) << "the window moved";
  }
  EXPECT_EQ(signed_out.h, App::kSignInSize.y);
  EXPECT_EQ(pixels.width, App::kSignInSize.x);
  EXPECT_EQ(pixels.height, App::kSignInSize.y);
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
