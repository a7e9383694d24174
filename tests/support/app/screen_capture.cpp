#include "screen_capture.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <memory>

#include "core/credential_store.h"
#include "core/files.h"
#include "core/http_client.h"
#include "core/json.h"
#include "display_capture.h"
#include "platform/event_queue.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"
#include "ui/context.h"

namespace apptest {
namespace {

// The data folder is fixed for the process once the App has used it: one for every shot.
void UseOwnDataFolder() {
  static std::string folder;
  if (!folder.empty()) return;
  char pattern[] = "/tmp/vd-shots-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return;
  folder = pattern;
  setenv("VELMORA_DESKTOP_DATA", folder.c_str(), 1);
}

const json::Value* FindApplication(const json::Value& list, const std::string& name) {
  for (size_t i = 0; i < list.Size(); ++i) {
    if (name.empty() || list.At(i).Get("name").AsString() == name) return &list.At(i);
  }
  return nullptr;
}

}  // namespace

platform::Capture CaptureShot(const Shot& shot, bool light, svc::DevService& service) {
  using Stage = Shot::Stage;
  UseOwnDataFolder();
  setenv("VELMORA_SERVER_URL", service.Url().c_str(), 1);
  MemoryCredentialStore keyring;
  // Each shot has a keyring of its own, which holds no key of a lock an earlier shot turned on:
  // its lock.dat would only come up as unreadable.
  unlink((DataDir() + "/lock.dat").c_str());
  if (shot.stage == Stage::KeyringSilent) {
    keyring.answers = MemoryCredentialStore::Answers::kNever;
    // The settings of a first start, with remember-me on: the keyring is asked.
    unlink((DataDir() + "/settings.json").c_str());
  }
  InstallCredentialStore(&keyring);
  const bool signs_in = shot.stage == Stage::Home || shot.stage == Stage::Dashboard;
  const std::string token = signs_in ? service.SignIn(shot.login, shot.password) : "";
  double first_frame = -1;

  HttpClient http;
  std::unique_ptr<App> app;
  // Steps: the stage shows -> the tab is selected -> quiet -> prepare -> quiet and ready.
  enum { kStarting, kTabSelected, kPrepared, kDone } step = kStarting;
  bool opened = false;
  bool signed_in = false;
  int quiet_frames = 0;

  uitest::CaptureOptions options;
  options.until_seconds = shot.until_seconds;
  options.pre_frame = [&] {
    if (app) app->Poll();
  };
  options.until = [&] { return step == kDone; };
  platform::Capture pixels = uitest::CaptureScreen(options, [&] {
    if (!app) {
      AppOptions app_options;
      app_options.http = &http;
      app_options.updater.exe_path = "/nonexistent/velmora-desktop";
      app_options.updater.close_window = [] {};
      app = std::make_unique<App>(app_options);
      app->Init();
      app->SetTheme(light);
    }
    // Signed in as the sign-in screen would, once the start-up's keyring look-up has answered.
    if (!token.empty() && !signed_in && app->screen == App::kAuth) {
      signed_in = true;
      app->OnSignedIn(token, json::Value::Object(), false);
    }
    if (shot.stage == Stage::Dashboard && !opened && app->home &&
        app->home->applications.Size() > 0) {
      if (const json::Value* wanted = FindApplication(app->home->applications, shot.application)) {
        opened = true;
        app->OpenDashboard(*wanted);
      }
    }
    if (first_frame < 0) first_frame = ui::Now();
    app->Frame();

    // A request answered this frame may start another: settled means two quiet frames in a row.
    quiet_frames = http.Outstanding() == 0 ? quiet_frames + 1 : 0;
    if (step == kStarting) {
      bool shows = false;
      switch (shot.stage) {
        case Stage::SignIn: shows = app->screen == App::kAuth; break;
        case Stage::Home: shows = app->home && app->home->applications.Size() > 0; break;
        case Stage::Dashboard: shows = app->dashboard && app->dashboard->loaded; break;
        case Stage::KeyringSilent:
          shows = app->screen == App::kRestoring &&
                  ui::Now() - first_frame > App::kKeyringPatienceSeconds;
          break;
      }
      if (shows) {
        if (shot.stage == Stage::Dashboard && app->dashboard->current_tab != shot.tab) {
          app->dashboard->SelectTab(shot.tab);
        }
        step = kTabSelected;
        quiet_frames = 0;
      }
    } else if (step == kTabSelected && quiet_frames >= 2) {
      // Once the App has sized the window for the stage.
      if (shot.window_width > 0) {
        SDL_SetWindowSize(platform::GetSdlWindow(), shot.window_width, shot.window_height);
      }
      if (shot.prepare) shot.prepare(*app);
      step = kPrepared;
      quiet_frames = 0;
    } else if (step == kPrepared && quiet_frames >= 2 && app->ScreenSettled() &&
               (!shot.ready || shot.ready(*app))) {
      step = kDone;
    }
    // Quiet is counted in frames: keep them coming until the capture may be taken.
    platform::Wake();
  });
  if (app) app->Shutdown();
  app.reset();
  InstallCredentialStore(nullptr);
  unsetenv("VELMORA_SERVER_URL");
  return pixels;
}

platform::IntRect WindowPlaceNow() {
  platform::IntRect r;
  SDL_GetWindowPosition(platform::GetSdlWindow(), &r.x, &r.y);
  SDL_GetWindowSize(platform::GetSdlWindow(), &r.w, &r.h);
  return r;
}

int Brightness(const platform::Capture& pixels, int x, int y) {
  if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return -1;
  const uint8_t* p = &pixels.rgba[(static_cast<size_t>(y) * pixels.width + x) * 4];
  return (p[0] + p[1] + p[2]) / 3;
}

int BrightnessLevels(const platform::Capture& pixels, int x0, int x1, int y0, int y1) {
  bool seen[256] = {};
  int n = 0;
  for (int y = y0; y < y1; y += 3) {
    for (int x = x0; x < x1; x += 2) {
      const int b = Brightness(pixels, x, y);
      if (b >= 0 && !seen[b]) {
        seen[b] = true;
        ++n;
      }
    }
  }
  return n;
}

void ExpectDashboardShown(const platform::Capture& pixels, bool light, bool dimmed) {
  ASSERT_FALSE(pixels.rgba.empty()) << "the dashboard never settled";
  ASSERT_EQ(pixels.width, 1360);
  const int sidebar = Brightness(pixels, 120, 400);
  if (light && !dimmed) {
    EXPECT_GT(sidebar, 170);
  } else if (light) {
    EXPECT_LT(sidebar, 170) << "under the dialog's overlay";
  } else {
    EXPECT_LT(sidebar, 80);
  }
}

}  // namespace apptest
