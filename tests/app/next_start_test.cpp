// What one run of the program chose comes back at the next start: the login typed at the last
// sign-in, the "Remember me" choice and the theme.
#include <gtest/gtest.h>

#include "app_harness.h"
#include "core/settings.h"
#include "support/full_disk.h"
#include "support/held_lock.h"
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

constexpr char kAnotherAccount[] =
    "The saved sign-in was of another account than the one last kept with \"Remember me\", so it "
    "was removed. Please sign in again.";

// Two copies on one server, each signed in with "Remember me", in the orders that lost the last
// one: what this copy changed is on disk from the moment it changed it (a sign-out's account
// too, and a sign-in as the account it had read), and a sign-out here leaves the other copy's
// later sign-in alone. The next start resumes the account whose sign-in was kept last.
TEST(AppNextStart, TheLastRememberMeOfEitherCopyIsTheOneResumed) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> steps;
    const char* resumed;
  };
  const Case cases[] = {
      {"this copy signs out, then the other signs in",
       [](AppHarness& h) {
         h.app->SignOut(false);
         h.ui.Frame();
         h.SignInAsAnotherCopy(h.service.Url(), "alice", "alice-password");
       },
       "alice"},
      {"the other signs in, then this copy again as the account it had read",
       [](AppHarness& h) {
         h.app->SignOut(false);
         h.ui.Frame();
         h.SignInAsAnotherCopy(h.service.Url(), "alice", "alice-password");
         ASSERT_TRUE(h.SignIn("demo", "demo-password"));
       },
       "demo"},
      {"the other signs in, then this copy signs out",
       [](AppHarness& h) {
         h.SignInAsAnotherCopy(h.service.Url(), "alice", "alice-password");
         h.app->SignOut(false);
         h.ui.Frame();
       },
       "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    c.steps(h);
    h.Stop();
    h.Start();
    if (!h.WaitForScreen(App::kHome)) {
      ADD_FAILURE() << "the last saved sign-in was lost";
      continue;
    }
    EXPECT_EQ(h.app->session.user.Get("username").AsString(), c.resumed);
    EXPECT_FALSE(h.ui.HasToast(kAnotherAccount));
  }
}

// settings.json cannot be written (the disk takes no byte): the first change that is not saved
// says so, with the system's reason, and none after it in the run does. A "Remember me" sign-in is
// then not kept in the keyring, where the next start would take it for another account's; the
// sign-in saved before goes as it would for a kept one. The next start shows the sign-in screen
// without a word on another account.
TEST(AppNextStart, SettingsThatCannotBeSavedAreToldOnceAndKeepNoSignIn) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("alice", "alice-password"));
  h.app->SignOut(false);
  // The sign-out's requests answered and its frames drawn: a click made meanwhile may miss.
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Settle();
  SaveCredential(h.app->api.base_url, "an older sign-in");
  h.DismissToasts();
  // What the steps on the full disk show is checked after it: a failure's words written to a
  // file would be lost there.
  bool told = false, signed_in = false, changed = false;
  std::string shown, told_again, kept;
  {
    DiskTakesNoWrites full;
    const bool light = h.app->settings.light_theme;
    h.ui.Click("theme");
    changed = h.app->settings.light_theme != light;
    told = h.ui.HasToast("Settings cannot be saved (File too large): changes, and \"Remember "
                         "me\", last only until the program closes.");
    shown = h.ui.DescribeFrame();
    h.DismissToasts();
    signed_in = h.SignIn("demo", "demo-password");
    h.app->OnTimer();
    h.ui.Frame();
    for (const auto& toast : h.ui.Toasts()) {
      if (toast.text.find("Settings cannot be saved") != std::string::npos) told_again = toast.text;
    }
    kept = h.SavedCredential();
    h.Stop();
  }
  ASSERT_TRUE(changed) << "the click on the theme changed nothing: " << shown;
  EXPECT_TRUE(told) << shown;
  ASSERT_TRUE(signed_in);
  EXPECT_EQ(told_again, "") << "told again";
  EXPECT_EQ(kept, "") << "a sign-in settings.json cannot name was kept";
  h.Start();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; }));
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_FALSE(h.ui.HasToast(kAnotherAccount));
}

// A start on that disk still resumes the saved sign-in settings.json names, and keeps it: the
// start after resumes it too.
TEST(AppNextStart, ASavedSignInResumedWhereSettingsCannotBeSavedIsKept) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.app->session.token;
  h.Stop();
  // Checked after the full disk, as above.
  bool resumed = false;
  std::string kept;
  {
    DiskTakesNoWrites full;
    h.Start();
    h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; });
    h.WaitForQuiet();
    resumed = h.app->screen == App::kHome;
    kept = h.SavedCredential();
    h.Stop();
  }
  EXPECT_TRUE(resumed);
  EXPECT_EQ(kept, token) << "the resumed sign-in was not kept";
  h.Start();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; }));
  EXPECT_EQ(h.app->screen, App::kHome);
  EXPECT_EQ(h.app->session.token, token);
}

// Another process holds settings.json's lock while this copy signs in as alice with "Remember
// me" and turns the light theme on. The changes land once it lets go: on the 5-second timer, or
// at the exit, which waits a moment for it; the next start resumes alice in the light theme.
TEST(AppNextStart, ChangesHeldUpByAnotherProcessLandOnTheTimerOrAtTheExit) {
  for (const bool at_exit : {false, true}) {
    SCOPED_TRACE(at_exit ? "at the exit" : "on the timer");
    AppHarness h;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    h.app->SignOut(false);
    h.ui.Frame();
    {
      HeldLock held(SettingsPath() + ".lck", testwait::kHangGuardSeconds);
      ASSERT_TRUE(held.Holding());
      ASSERT_TRUE(h.SignIn("alice", "alice-password"));
      h.app->SetTheme(true);
      if (at_exit) {
        ASSERT_TRUE(held.LetGoAtNextAttempt());
        h.Stop();
      } else {
        ASSERT_TRUE(held.LetGo());
        h.app->OnTimer();
        Settings now;
        now.Load();
        EXPECT_EQ(now.last_username, "alice") << "the held-up sign-in was not written";
        EXPECT_TRUE(now.light_theme) << "the held-up theme was not written";
        h.Stop();
      }
    }
    h.Start();
    EXPECT_TRUE(ShowsTheLightTheme()) << "the theme was lost";
    if (!h.WaitForScreen(App::kHome)) {
      ADD_FAILURE() << "the next start lost the sign-in";
      continue;
    }
    EXPECT_EQ(h.app->session.user.Get("username").AsString(), "alice");
    EXPECT_FALSE(h.ui.HasToast(kAnotherAccount));
  }
}

}  // namespace
