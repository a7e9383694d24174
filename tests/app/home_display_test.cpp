// The home screen, the account pages and their dialogs in the real window under Xvfb against
// devservice's demo data, in both themes: screenshots/home_*, account_* and security_*.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/home/home_screen.h"

namespace {

using Stage = apptest::Shot::Stage;

// The capture signs in with a bare user record; the pages about the user need the real one.
void LoadUser(App& app) {
  // Validates the capture's own session token with an empty JSON body; the reply's "user" object
  // then replaces the bare record, so the account and security pages draw real fields.
  const svc::Reply reply = svc::DevService::Shared().Api("POST", "/api/validate-session", "{}",
                                                         app.session.token);
  app.session.user = reply.body.Get("user");
  // Seeds the home screen's username_edit from the record just fetched, so the edit buffer and the
  // loaded user agree.
  app.home->username_edit = app.session.user.Get("username").AsString();
}

// The sidebar, or the panel of a dialog over the dimmed window, is drawn in the theme: light in
// the light theme, dark in the dark one.
void ExpectThemed(const platform::Capture& pixels, bool dialog, bool light) {
  ASSERT_FALSE(pixels.rgba.empty()) << "the screen's data never arrived";
  // The probe points below are placed for this 1360-wide capture, so a different width makes them
  // meaningless.
  EXPECT_EQ(pixels.width, 1360);
  // 680 is the horizontal middle of the 1360-wide capture, where a dialog's panel sits; (120, 400)
  // falls inside the sidebar.
  const display::Pixel probe = dialog ? display::At(pixels, 680, 430) : display::At(pixels, 120, 400);
  // Plain channel mean: (240, 240, 250) gives 243, over 170 for light; (30, 32, 40) gives 34,
  // under 80 for dark. A mean from 80 to 170 fails in both themes.
  const int brightness = (probe.r + probe.g + probe.b) / 3;
  if (light) {
    EXPECT_GT(brightness, 170);
  } else {
    EXPECT_LT(brightness, 80);
  }
}

// One screenshot case: name labels the shot, dialog chooses the probe point, and prepare sets the
// screen's state before the capture.
struct HomeShot {
  const char* name;
  bool dialog;
  std::function<void(App&, HomeScreen&)> prepare;
};

TEST(HomeDisplay, PagesAndDialogsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  // Reset runs before any capture so every shot starts from the same demo data, which the fixed
  // ids and names below rely on.
  service.Reset();
  const HomeShot shots[] = {
      {"home", false, [](App&, HomeScreen&) {}},
      {"home_search", false, [](App&, HomeScreen& h) { h.app_search = "o"; }},
      {"home_create", true, [](App&, HomeScreen& h) {
         h.new_app_name = "Comet";
         h.create_open = true;
       }},
      {"home_delete", true, [](App&, HomeScreen& h) {
         h.delete_app_id = "3";
         h.delete_app_name = "Atlas CLI";
         h.delete_open = true;
       }},
      {"home_regen", true, [](App&, HomeScreen& h) {
         h.regen_app_id = "1";
         // regen_path is the action segment that goes after the application id, as RegeneratePath
         // joins them.
         h.regen_path = "regenerate-secret-key";
         h.regen_label = "Secret key";
         h.regen_open = true;
       }},
      {"home_image", true, [](App&, HomeScreen& h) {
         h.image_app_id = "1";
         h.image_url = "https://images.example.com/nebula.png";
         // Unlike the other dialogs, the image dialog is opened through its Open() call rather
         // than a flag.
         h.image.Open();
       }},
      {"account_overview", false, [](App& a, HomeScreen& h) {
         // Each account and security case loads the real user first, because those pages draw
         // fields of the user.
         LoadUser(a);
         h.section = HomeScreen::kAccount;
       }},
      {"account_profile", false, [](App& a, HomeScreen& h) {
         LoadUser(a);
         h.section = HomeScreen::kSettings;
       }},
      {"account_unlink", true, [](App& a, HomeScreen& h) {
         LoadUser(a);
         h.section = HomeScreen::kSettings;
         h.unlink_provider = "github";
         h.unlink_open = true;
       }},
      {"security_password", false, [](App& a, HomeScreen& h) {
         LoadUser(a);
         h.section = HomeScreen::kSettings;
         // settings_tab is set together with section = kSettings so the settings page opens on
         // that tab.
         h.settings_tab = HomeScreen::kSecurityTab;
       }},
      {"security_actions", false, [](App& a, HomeScreen& h) {
         LoadUser(a);
         h.section = HomeScreen::kSettings;
         h.settings_tab = HomeScreen::kActionsTab;
       }},
      {"security_logoutall", true, [](App& a, HomeScreen& h) {
         LoadUser(a);
         h.section = HomeScreen::kSettings;
         h.settings_tab = HomeScreen::kActionsTab;
         h.logout_all_open = true;
       }},
      {"security_deleteacct", true, [](App& a, HomeScreen& h) {
         LoadUser(a);
         h.section = HomeScreen::kSettings;
         h.settings_tab = HomeScreen::kActionsTab;
         h.delete_account_open = true;
       }},
  };
  for (const HomeShot& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.stage = Stage::Home;
    // Captures s by reference, which stays valid because shots outlives the loop; the lambda
    // adapts the two-argument prepare by passing the app's own home screen.
    shot.prepare = [&s](App& app) { s.prepare(app, *app.home); };
    // Renders the same prepared state once per theme and returns both captures, each checked at
    // the same probe point.
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    ExpectThemed(pixels.dark, s.dialog, false);
    ExpectThemed(pixels.light, s.dialog, true);
  }
}

}  // namespace
