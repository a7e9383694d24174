// What one run of the program chose comes back at the next start: the login typed at the last
// sign-in, the "Remember me" choice and the theme.
#include <gtest/gtest.h>

#include "app_harness.h"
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

}  // namespace
