// The app lock in the real window under Xvfb against devservice, in both themes: the lock card
// (screenshots/lock_*), the same after a remembered sign-in (lock_seal_*), the lock card counting
// down a lockout (lock_lockout_*), and the app-lock card of the Security settings with its dialogs
// (security_applock_*); the main window's size and place through a lock and an unlock.
#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app/lock_file.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/home/home_screen.h"

namespace {

constexpr char kPasscode[] = "river-stone-42";

// A lock that is on, with a verifier of kPasscode made here (at the fewest iterations a file
// accepts), as turning it on would leave it: in lock.dat too (sealed with a key of the data
// folder's), which the lock reads before it locks.
void TurnLockOn(App& app, int failed = 0) {
  const std::string salt(applock::kSaltSize, 's');
  const applock::Keys keys = applock::DeriveKeys(kPasscode, salt, applock::kMinIterations);
  ASSERT_TRUE(keys.ok);
  app.lock.config = applock::Config{};
  app.lock.config.enabled = true;
  app.lock.config.salt = salt;
  app.lock.config.verifier = keys.verifier;
  app.lock.config.iterations = applock::kMinIterations;
  app.lock.config.idle_minutes = 15;
  app.lock.config.failed = failed;
  if (!app.lock.user_keys->Any()) app.lock.user_keys->file = std::string(applock::kKeySize, 'k');
  ASSERT_TRUE(applock::SaveConfig(app.lock.config, app.settings.lock_entropy,
                                  *app.lock.user_keys));
}

void Named(App& app) {
  json::Value user = json::Value::Object();
  user.Set("username", "demo");
  app.session.user = user;
}

void OpenSecurity(App& app) {
  app.home->section = HomeScreen::kSettings;
  app.home->settings_tab = HomeScreen::kSecurityTab;
}

// The card (or the dialog's panel) is drawn in the theme: light in the light theme, dark in the
// dark one.
void ExpectInTheme(const platform::Capture& pixels, int width, display::Pixel probe, bool light) {
  ASSERT_FALSE(pixels.rgba.empty()) << "the screen's data never arrived";
  EXPECT_EQ(pixels.width, width);
  const int brightness = (probe.r + probe.g + probe.b) / 3;
  if (light) {
    EXPECT_GT(brightness, 170);
  } else {
    EXPECT_LT(brightness, 80);
  }
}

struct LockShot {
  const char* name;
  bool lock_card;  // the 500-wide lock window, else the home screen's settings
  bool dialog;
  std::function<void(App&)> prepare;
  std::function<bool(App&)> ready;
};

TEST(LockDisplay, LockCardAndSettingsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const LockShot shots[] = {
      {"lock", true, false,
       [](App& app) {
         Named(app);
         TurnLockOn(app);
         app.lock.LockNow();
       },
       [](App& app) { return app.lock.locked; }},
      // Right after a remembered sign-in while the key was not in memory.
      {"lock_seal", true, false,
       [](App& app) {
         Named(app);
         TurnLockOn(app);
         app.lock.LockToSeal();
       },
       [](App& app) { return app.lock.seal_pending; }},
      // The fifth wrong passcode in a row: the real derivation, then the countdown.
      {"lock_lockout", true, false,
       [](App& app) {
         Named(app);
         TurnLockOn(app, 4);
         app.lock.LockNow();
         app.lock.passcode_input = "not-the-passcode";
         app.lock.TryUnlock();
       },
       [](App& app) { return !app.lock.Deriving() && app.lock.LockoutRemaining() > 0; }},
      {"security_applock", false, false,
       [](App& app) {
         OpenSecurity(app);
         app.lock.new_passcode = "river-stone";
       },
       nullptr},
      {"security_applock_on", false, false,
       [](App& app) {
         TurnLockOn(app);
         OpenSecurity(app);
       },
       nullptr},
      {"security_applock_change", false, true,
       [](App& app) {
         TurnLockOn(app);
         OpenSecurity(app);
         app.lock.change_open = true;
       },
       nullptr},
      {"security_applock_turnoff", false, true,
       [](App& app) {
         TurnLockOn(app);
         OpenSecurity(app);
         app.lock.disable_open = true;
       },
       nullptr},
  };
  for (const LockShot& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.stage = apptest::Shot::Stage::Home;
    shot.prepare = s.prepare;
    shot.ready = s.ready;
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& capture = light ? pixels.light : pixels.dark;
      if (capture.rgba.empty()) {
        ADD_FAILURE() << "no capture";
        continue;
      }
      // The lock card's left padding; the dialog's panel; the settings page's sidebar.
      const display::Pixel probe = s.lock_card ? display::At(capture, 72, 330)
                                   : s.dialog  ? display::At(capture, 680, 430)
                                               : display::At(capture, 120, 400);
      ExpectInTheme(capture, s.lock_card ? 500 : 1360, probe, light);
    }
  }
}

using platform::IntRect;
using apptest::WindowPlaceNow;

// The user gave the main window a size and a place; it locks (the lock card has its own size)
// and is unlocked with the passcode: the main window comes back as the user left it. Signed out
// at the lock instead, the next sign-in opens the main window at its own size.
TEST(LockDisplay, TheMainWindowKeepsItsSizeAndPlaceThroughALock) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    IntRect place;
    bool sign_out;  // at the lock, then in again
  } cases[] = {
      {{280, 110, 1500, 950}, false},
      {{0, 0, 1600, 950}, false},
      {{280, 110, 1500, 950}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.place) + (c.sign_out ? ", signed out" : ""));
    IntRect before, locked, after;
    int step = 0;
    apptest::Shot shot;
    shot.name = "lock_window_place";
    shot.stage = apptest::Shot::Stage::Home;
    shot.window_width = c.place.w;
    shot.window_height = c.place.h;
    shot.prepare = [&](App& app) {
      SDL_SetWindowPosition(platform::GetSdlWindow(), c.place.x, c.place.y);
      Named(app);
      TurnLockOn(app);
    };
    // Checked whenever no request is out: as the user left it -> locked -> the main window again.
    shot.ready = [&](App& app) {
      if (step == 0) {
        before = WindowPlaceNow();
        app.lock.LockNow();
        step = 1;
      } else if (step == 1 && app.lock.locked && WindowPlaceNow().w != before.w) {
        locked = WindowPlaceNow();
        if (c.sign_out) {
          app.SignOut(false);
        } else {
          app.lock.passcode_input = kPasscode;
          app.lock.TryUnlock();
        }
        step = 2;
      } else if (step == 2 && c.sign_out && app.screen == App::kAuth) {
        app.OnSignedIn(service.SignIn("demo", "demo-password"), json::Value::Object(), false);
        step = 3;
      } else if ((step == 2 || step == 3) && app.screen == App::kHome && !app.lock.locked &&
                 WindowPlaceNow().w != locked.w) {
        after = WindowPlaceNow();
        return true;
      }
      return false;
    };
    const platform::Capture pixels = apptest::CaptureShot(shot, false, service);
    ASSERT_FALSE(pixels.rgba.empty()) << "the steps never ended";
    EXPECT_EQ(before, c.place);
    EXPECT_EQ(locked.w, static_cast<int>(App::kSignInSize.x));
    if (c.sign_out) {
      EXPECT_EQ(after.w, static_cast<int>(App::kMainSize.x));
      EXPECT_EQ(after.h, static_cast<int>(App::kMainSize.y));
    } else {
      EXPECT_EQ(after, c.place);
    }
    EXPECT_EQ(pixels.width, after.w);
  }
}

// A sign-in that locks in the same frame, to seal the sign-in with the passcode, never showed the
// main window: the unlock opens it at its own size.
TEST(LockDisplay, ASignInLockedAtOnceOpensTheMainWindowAtItsSizeWhenUnlocked) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  IntRect locked, after;
  int step = 0;
  apptest::Shot shot;
  shot.name = "lock_window_sealed_sign_in";
  shot.stage = apptest::Shot::Stage::SignIn;
  shot.prepare = [&](App& app) {
    TurnLockOn(app);
    json::Value user = json::Value::Object();
    user.Set("username", "demo");
    app.OnSignedIn(service.SignIn("demo", "demo-password"), user, false);
    app.lock.LockToSeal();
  };
  shot.ready = [&](App& app) {
    if (step == 0 && app.lock.locked) {
      locked = WindowPlaceNow();
      app.lock.passcode_input = kPasscode;
      app.lock.TryUnlock();
      step = 1;
    } else if (step == 1 && !app.lock.locked && WindowPlaceNow().w != locked.w) {
      after = WindowPlaceNow();
      return true;
    }
    return false;
  };
  const platform::Capture pixels = apptest::CaptureShot(shot, false, service);
  ASSERT_FALSE(pixels.rgba.empty()) << "the steps never ended";
  EXPECT_EQ(locked.w, static_cast<int>(App::kSignInSize.x));
  EXPECT_EQ(after.w, static_cast<int>(App::kMainSize.x));
  EXPECT_EQ(after.h, static_cast<int>(App::kMainSize.y));
}

}  // namespace
