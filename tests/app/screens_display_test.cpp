// The screens in the real window under Xvfb against devservice's demo data, in both themes:
// screenshots/<screen>_<theme>.png in the build folder, and what a person would see checked.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "core/credential_store.h"
#include "core/http_client.h"
#include "core/temp_dir.h"
#include "devservice_fixture.h"
#include "display_capture.h"
#include "platform/display_capture.h"
#include "platform/event_queue.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"

namespace {

enum class Stage { SignIn, Home, Dashboard };

struct Shot {
  const char* name;
  Stage stage;
  bool light;
};

// Runs the App in the real window until the stage's data has arrived and captures it.
platform::Capture CaptureApp(const Shot& shot, svc::DevService& service) {
  setenv("VELMORA_SERVER_URL", service.Url().c_str(), 1);
  MemoryCredentialStore keyring;
  InstallCredentialStore(&keyring);
  const std::string token = shot.stage == Stage::SignIn ? "" : service.SignIn("demo", "demo-password");

  HttpClient http;
  std::unique_ptr<App> app;
  bool opened = false;
  uitest::CaptureOptions options;
  options.pre_frame = [&] {
    if (app) app->Poll();
  };
  options.until = [&] {
    if (!app) return false;
    switch (shot.stage) {
      case Stage::SignIn: return app->screen == App::kAuth;
      case Stage::Home: return app->home && app->home->applications.Size() > 0;
      case Stage::Dashboard: return app->dashboard && app->dashboard->loaded;
    }
    return false;
  };
  platform::Capture shot_pixels = uitest::CaptureScreen(options, [&] {
    if (!app) {
      AppOptions app_options;
      app_options.http = &http;
      app = std::make_unique<App>(app_options);
      app->Init();
      app->SetTheme(shot.light);
      if (!token.empty()) app->OnSignedIn(token, json::Value::Object(), false);
    }
    if (shot.stage == Stage::Dashboard && !opened && app->home &&
        app->home->applications.Size() > 0) {
      opened = true;
      app->OpenDashboard(app->home->applications.At(0));
    }
    app->Frame();
  });
  if (app) app->Shutdown();
  app.reset();
  InstallCredentialStore(nullptr);
  unsetenv("VELMORA_SERVER_URL");
  return shot_pixels;
}

TEST(ScreensDisplay, EachScreenInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  // The data folder is fixed for the process once used: one for every shot.
  TempDir data;
  setenv("VELMORA_DESKTOP_DATA", data.path().c_str(), 1);
  mkdir((std::string(VD_BINARY_DIR) + "/screenshots").c_str(), 0755);
  const Shot shots[] = {
      {"signin_dark", Stage::SignIn, false},    {"signin_light", Stage::SignIn, true},
      {"home_dark", Stage::Home, false},        {"home_light", Stage::Home, true},
      {"tab_overview_dark", Stage::Dashboard, false}, {"tab_overview_light", Stage::Dashboard, true},
  };
  for (const Shot& shot : shots) {
    SCOPED_TRACE(shot.name);
    const platform::Capture pixels = CaptureApp(shot, service);
    ASSERT_FALSE(pixels.rgba.empty()) << "the screen's data never arrived";
    display::WritePng(pixels, std::string("screenshots/") + shot.name + ".png");
    EXPECT_EQ(pixels.width, shot.stage == Stage::SignIn ? 500 : 1360);
    // The sidebar (signed-in screens) or the card (sign-in) is drawn in the theme: its colour at a
    // fixed place is light in the light theme and dark in the dark one.
    const display::Pixel probe = shot.stage == Stage::SignIn ? display::At(pixels, 250, 80)
                                                             : display::At(pixels, 120, 400);
    const int brightness = (probe.r + probe.g + probe.b) / 3;
    if (shot.light) {
      EXPECT_GT(brightness, 170);
    } else {
      EXPECT_LT(brightness, 80);
    }
  }
}

}  // namespace
