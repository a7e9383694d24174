// What one run of the program chose comes back at the next start: the login typed at the last
// sign-in, the "Remember me" choice and the theme.
#include <gtest/gtest.h>

#include "app_harness.h"
#include "core/settings.h"
#include "ui/theme.h"

namespace {

using apptest::AppHarness;

bool ShowsTheLightTheme() {
  const Color now = ui::GetTheme().background, light = ui::MakeLightTheme().background;
  return now.r == light.r && now.g == light.g && now.b == light.b;
}

TEST(AppNextStart, TheLastLoginTheRememberChoiceAndTheThemeComeBack) {
  AppHarness h;
  ASSERT_FALSE(ShowsTheLightTheme());
  h.ui.Click("theme");
  h.ui.Click("Remember me");
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.Stop();

  h.Start();
  ASSERT_TRUE(h.WaitForScreen(App::kAuth)) << "nothing was kept to resume";
  EXPECT_EQ(h.ui.FieldText("Username or email"), "demo");
  EXPECT_TRUE(ShowsTheLightTheme());
  h.ui.TypeInto("Password", "demo-password");
  h.ui.Click("Sign in");
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_TRUE(h.SavedCredential().empty()) << "\"Remember me\" came back on";
}

// Two copies resumed demo's session. In one the user signs out and signs in as alice with
// "Remember me" and quits; then the other, which read settings.json at its start, quits too. The
// next start resumes alice's sign-in: the other copy's exit wrote back none of what it did not
// change itself.
TEST(AppNextStart, AnotherCopysExitDoesNotUndoThisOnesSignIn) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.Stop();
  h.Start();
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  // The other copy's settings, read at its own start beside this one's.
  Settings other;
  other.Load();
  h.app->SignOut(false);
  h.ui.Frame();
  ASSERT_TRUE(h.SignIn("alice", "alice-password"));
  h.Stop();
  ASSERT_TRUE(other.Save());
  h.Start();
  ASSERT_TRUE(h.WaitForScreen(App::kHome)) << "the next start removed alice's saved sign-in";
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "alice");
}

}  // namespace
