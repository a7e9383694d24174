// The App against devservice: which screen a start, a sign-in, a resume, an expiry and a sign-out
// lead to, the window each screen asks for, and what the keyring and settings.json hold after.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "app_harness.h"
#include "core/files.h"
#include "core/json.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::AppHarness;

// The window title with no application open; with one open, the title is its name, an em dash,
// then this.
constexpr char kProduct[] = "Velmora Authentication";

// Reads settings.json as it stands on disk, not the App's copy in memory; a missing or unreadable
// file gives a default json::Value instead of a failed assertion.
json::Value ReadSettings() {
  std::string text;
  if (!ReadFileAll(AppHarness::DataPath("settings.json"), text)) return json::Value();
  return json::Parse(text);
}

// Counts the requests the service journaled for one path; a test reads it before and after an
// action to see what that action sent.
size_t Received(AppHarness& h, std::string_view path) { return h.service.Journal(path).Size(); }

// Starts the program once, signs in with "Remember me" as it is, and starts it again: the second
// start resumes what the first one saved.
void SignInAndRestart(AppHarness& h) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  // The stop comes first so that the second start sees only what the first run left on disk and in
  // the keyring.
  h.Stop();
  h.Start();
}

TEST(AppScreens, AFirstStartShowsTheSignInScreenInItsSmallWindow) {
  AppHarness h;
  EXPECT_EQ(h.app->screen, App::kAuth);
  // 500 by 620 is the sign-in card's window; once signed in it grows to 1360 by 860.
  EXPECT_EQ(h.app->WindowSize().x, 500);
  EXPECT_EQ(h.app->WindowSize().y, 620);
  EXPECT_EQ(h.app->title, kProduct);
  EXPECT_TRUE(h.ui.HasText("Welcome back"));
  EXPECT_EQ(Received(h, "/api/validate-session"), 0u) << "nothing saved, nothing to resume";
}

TEST(AppScreens, SignInOpenTheDashboardAndComeBack) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  EXPECT_EQ(h.app->WindowSize().x, 1360);
  EXPECT_EQ(h.app->WindowSize().y, 860);
  EXPECT_TRUE(h.ui.HasToast("Welcome back, demo!"));
  ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
  EXPECT_FALSE(h.SavedCredential().empty()) << "remembered by default";
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "demo");

  h.ui.Click("Nebula Launcher");
  ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
  EXPECT_EQ(h.app->title, std::string("Nebula Launcher \u2014 ") + kProduct);
  // The App's settings in memory change as soon as the application opens, while the file waits for
  // the next save.
  EXPECT_EQ(h.app->settings.last_app_id, "1");
  EXPECT_NE(ReadSettings().Get("last_app_id").AsString(), "1")
      << "opening an application writes settings.json only at the next save";
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard->loaded; }))
      << "the application data arrived";
  EXPECT_EQ(Received(h, "/api/applications/1/manage"), 1u);

  // The list requests so far, so the check after going home can show that exactly one more was
  // sent.
  const size_t lists = Received(h, "/api/applications");
  h.ui.Click("##appswitch");
  h.ui.Click("All applications");
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->title, kProduct);
  EXPECT_TRUE(h.ui.WaitUntil([&] { return Received(h, "/api/applications") == lists + 1; }))
      << "going home reloads the application list";

  // Stop runs the exit's save, so settings.json is read back only after it.
  h.Stop();
  EXPECT_EQ(ReadSettings().Get("last_app_id").AsString(), "1") << "saved at exit";
  EXPECT_EQ(ReadSettings().Get("last_username").AsString(), "demo");
}

TEST(AppScreens, TheSwitcherReplacesTheDashboard) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForText("Pixel Forge"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  // Kept only to compare identities: opening another application must build a new dashboard, not
  // reuse this one.
  const DashboardScreen* first = h.app->dashboard.get();
  // The second entry of the list is opened directly, without the switcher's menu.
  json::Value other = h.app->Applications().At(1);
  h.app->OpenDashboard(other);
  // One frame lets the switch take effect before the screen and title are checked.
  h.ui.Frame();
  EXPECT_NE(h.app->dashboard.get(), first);
  EXPECT_EQ(h.app->dashboard->app_name, other.Get("name").AsString());
  EXPECT_EQ(h.app->title, other.Get("name").AsString() + " \u2014 " + kProduct);
}

TEST(AppScreens, TheKeyboardAloneSignsIn) {
  AppHarness h;
  h.ui.Type("demo");  // the login field has the focus from the start
  // Tab moves the focus from the login field to the password field.
  h.ui.Press(ui::Key::Tab);
  h.ui.Type("demo-password");
  EXPECT_EQ(h.ui.FieldText("Username or email"), "demo");
  h.ui.Press(ui::Key::Enter);
  EXPECT_TRUE(h.WaitForScreen(App::kHome));
}

TEST(AppScreens, AWrongPasswordStaysOnTheSignInScreen) {
  AppHarness h;
  h.ui.TypeInto("Username or email", "demo");
  h.ui.TypeInto("Password", "not-the-password");
  h.ui.Click("Sign in");
  ASSERT_TRUE(h.WaitForText("Invalid username/email or password."));
  EXPECT_EQ(h.app->screen, App::kAuth);
  // A failed sign-in leaves nothing in the keyring.
  EXPECT_TRUE(h.SavedCredential().empty());
}

// ---- Resuming a saved sign-in ----

TEST(AppResume, AValidSavedSessionOpensTheHomeScreen) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.Stop();
  // Held, so that the restoring screen is there to be seen however fast the check would answer.
  h.service.AddFault(R"({"path": "/api/validate-session", "action": "hold", "seconds": 60})");
  h.Start();
  EXPECT_EQ(h.app->screen, App::kRestoring);
  EXPECT_TRUE(h.ui.HasText("Restoring session..."));
  // Waits until the held check has reached the service, so that the release below has a request to
  // let go.
  h.WaitForService([&] { return Received(h, "/api/validate-session") >= 1; });
  h.ReleaseHeld();
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "demo");
  const json::Value checks = h.service.Journal("/api/validate-session");
  // One start sends exactly one check.
  ASSERT_EQ(checks.Size(), 1u);
  EXPECT_FALSE(checks.At(0).Get("headers").Has("Authorization"))
      << "the resume sends its token in the body only";
}

TEST(AppResume, AnExpiredSessionReturnsToSignInQuietlyAndKeepsTheCredential) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string saved = h.SavedCredential();
  h.Stop();
  // Ends demo's sessions on the service while the program is stopped, so the token saved in the
  // keyring is stale at the next start.
  h.service.Control("POST", "sessions/expire", R"({"username": "demo"})");
  h.Start();
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  // Unlike an unreachable server, a refused resume shows no toast.
  EXPECT_TRUE(h.ui.Toasts().empty());
  EXPECT_EQ(h.SavedCredential(), saved);
  // The stale token is not left on the API client either.
  EXPECT_TRUE(h.app->api.session_token.empty());
}

TEST(AppResume, AnUnreachableServerSaysSoAndKeepsTheCredential) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string saved = h.SavedCredential();
  h.Stop();
  // Every attempt: the client retries a reset on a reused connection once.
  h.service.AddFault(R"({"path": "/api/validate-session", "action": "reset", "times": null})");
  h.Start();
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  // One toast, of the same kind that the keyring-delete test below counts as a warning.
  ASSERT_EQ(h.ui.Toasts().size(), 1u);
  EXPECT_TRUE(h.ui.Toasts()[0].text.starts_with("Could not reach the server: "));
  EXPECT_EQ(h.ui.Toasts()[0].kind, 2);
  EXPECT_EQ(h.SavedCredential(), saved);
}

TEST(AppResume, AValidateAnswerWithoutValidCountsAsValid) {
  AppHarness h;
  SignInAndRestart(h);
  // Replaced by hand below: the running resume is answered by devservice first.
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  // The account's own record: a saved sign-in resumes only as the account it was kept for.
  const std::string id = h.app->session.user.Get("id").ToString();
  // ToString gives the id as written, so it can go unquoted into the answer built below, which has
  // success and user but no valid field.
  ASSERT_FALSE(id.empty());
  h.Stop();
  h.service.AddFault(
      R"({"path": "/api/validate-session", "action": "status", "status": 200,)"
      R"( "body": "{\"success\": true, \"user\": {\"id\": )" + id +
      R"(, \"username\": \"demo\"}}"})");
  h.Start();
  EXPECT_TRUE(h.WaitForScreen(App::kHome));
}

// ---- The saved credential ----

TEST(AppCredential, WhatEachSignInLeavesInTheKeyring) {
  struct Case {
    const char* name;
    bool remember;
    const char* saved_before;
    bool expect_saved;
  };
  const Case cases[] = {
      {"remembered: the plain token", true, "", true},
      {"not remembered: nothing, an older one deleted", false, "old-token", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    // An empty saved_before seeds nothing; otherwise an older token waits in the keyring, which a
    // sign-in that is not remembered must delete.
    if (*c.saved_before) SaveCredential(h.app->api.base_url, c.saved_before);
    // "Remember me" starts on, so one click turns it off.
    if (!c.remember) h.ui.Click("Remember me");
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    // A remembered sign-in stores the session's own token, unsealed, since the app lock is off.
    EXPECT_EQ(h.SavedCredential(), c.expect_saved ? h.app->session.token : "");
    EXPECT_EQ(h.app->settings.remember_me, c.remember);
  }
}

TEST(AppCredential, StartUpLeavesOrDeletesWhatIsSaved) {
  struct Case {
    const char* name;
    bool remember_me;
    const char* saved;
    const char* left;
  };
  const Case cases[] = {
      {"remember-me off: untouched and not read", false, "some-token", "some-token"},
      {"a sealed value while the app lock is off: deleted", true, "VDLK1:AAAA", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Not started, so settings.json and the keyring can be seeded before the App first reads them.
    AppHarness h(AppHarness::Options{.start = false});
    json::Value settings = json::Value::Object();
    settings.Set("remember_me", c.remember_me);
    ASSERT_TRUE(WriteFileAtomic(AppHarness::DataPath("settings.json"), settings.Dump(true)));
    SaveCredential(h.service.Url(), c.saved);
    h.Start();
    EXPECT_EQ(h.app->screen, App::kAuth);
    EXPECT_EQ(h.SavedCredential(), c.left);
    // In neither case does the start try to resume a session.
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
  }
}

// ---- Expiry and sign-out ----

TEST(AppExpiry, A401ToAnAuthenticatedRequestEndsTheSession) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  // The next application-list request is answered 401, as an authenticated request on an ended
  // session would be.
  h.service.AddFault(
      R"({"path": "/api/applications", "action": "status", "status": 401,)"
      R"( "body": "{\"success\": false}"})");
  h.ui.Click("##appswitch");
  h.ui.Click("All applications");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  EXPECT_TRUE(h.ui.HasToast("Your session has expired. Please sign in again."));
  EXPECT_TRUE(h.SavedCredential().empty());
  // Both signed-in screens are dropped and the window shrinks back to the sign-in size.
  EXPECT_EQ(h.app->home, nullptr);
  EXPECT_EQ(h.app->dashboard, nullptr);
  EXPECT_TRUE(h.app->session.token.empty());
  EXPECT_EQ(h.app->WindowSize().x, 500);
}

TEST(AppExpiry, ExpiryWhileSigningInChangesNothing) {
  AppHarness h;
  SaveCredential(h.app->api.base_url, "kept");
  // On the sign-in screen there is no session to end, so nothing is shown and the saved value
  // stays.
  h.app->ExpireSession("Gone.");
  h.ui.Frame();
  EXPECT_TRUE(h.ui.Toasts().empty());
  EXPECT_EQ(h.SavedCredential(), "kept");
}

// Two copies use one saved sign-in of demo. The other signs out (the service ends the token this
// copy still uses) and signs in again as demo with "Remember me". The end of this copy's session,
// by the expiry its next request meets or by its own sign-out, leaves that newer sign-in, and
// settings.json naming it: the next start resumes it.
TEST(AppExpiry, TheEndOfThisSessionLeavesTheOtherCopysNewerSignInOfTheSameAccount) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> end;
  };
  const Case cases[] = {
      {"an expiry", [](AppHarness& h) { h.app->home->Refresh(); }},
      {"a sign-out", [](AppHarness& h) { h.app->SignOut(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    // This copy's token, which the service ends next, as the other copy's sign-out would.
    const std::string ended = h.app->session.token;
    ASSERT_EQ(h.service.Api("POST", "/api/logout", "{}", ended).status, 200);
    // The other copy's sign-in of the same account leaves its newer token in the keyring.
    const std::string newer = h.SignInAsAnotherCopy(h.service.Url(), "demo", "demo-password");
    c.end(h);
    ASSERT_TRUE(h.WaitForScreen(App::kAuth));
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(h.SavedCredential(), newer) << "the other copy's newer sign-in was removed";
    h.Stop();
    h.Start();
    // Waits out the restoring screen whichever way the resume goes, so a failure shows as the
    // wrong screen rather than a timeout.
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; }));
    EXPECT_EQ(h.app->screen, App::kHome) << "the next start lost the other copy's sign-in";
    EXPECT_EQ(h.app->session.token, newer);
  }
}

TEST(AppSignOut, FromTheAccountMenuWhileTheDashboardDraws) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.app->session.token;
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");
  // Checked at once: the screen changes without waiting for the service's answer.
  ASSERT_EQ(h.app->screen, App::kAuth);
  EXPECT_TRUE(h.ui.HasToast("Signed out."));
  EXPECT_TRUE(h.SavedCredential().empty());
  // The logout request goes out in the background after the screen has changed.
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.service.Journal("/api/logout").Size() == 1; }));
  // The service journals a request as it arrives, before it handles it: its answer back at the
  // program says the session has been ended.
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.service.Journal("/api/logout").At(0).Get("body").Get("session_token").AsString(),
            token);
  // Asked of the service directly with the old token, bypassing the App.
  EXPECT_EQ(h.service.Api("POST", "/api/validate-session", "{}", token).status, 401)
      << "the service ended the session";
}

TEST(AppSignOut, EverywhereIsConfirmedOnlyByTheService) {
  struct Case {
    const char* name;
    const char* fault;
    const char* toast;
    int kind;
  };
  const Case cases[] = {
      {"confirmed", R"({"path": "/api/logout-all", "action": "hold", "seconds": 60})",
       "Signed out on all devices.", 0},
      {"refused", R"({"path": "/api/logout-all", "action": "status", "status": 500})",
       "Signed out here, but the server did not confirm signing out everywhere: ", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    h.service.AddFault(c.fault);
    h.app->SignOut(true);
    h.ui.Frame();
    EXPECT_EQ(h.app->screen, App::kAuth);
    // Checked one frame after the sign-out: a hold keeps the confirmation back until ReleaseHeld,
    // and the refusal's toast has its own text.
    EXPECT_FALSE(h.ui.HasToast("Signed out on all devices.")) << "not before the service answered";
    h.ReleaseHeld();
    // Matched by its start, because the refusal's toast ends with the error's text.
    const auto answered = [&]() -> std::optional<uitest::ShownToast> {
      for (const uitest::ShownToast& toast : h.ui.Toasts()) {
        if (toast.text.starts_with(c.toast)) return toast;
      }
      return std::nullopt;
    };
    ASSERT_TRUE(h.ui.WaitUntil([&] { return answered().has_value(); })) << h.ui.DescribeFrame();
    EXPECT_EQ(answered()->kind, c.kind);
  }
}

// Signed out already: the sign-in saved for this start (which the server no longer took) goes;
// one another copy saved since stays.
TEST(AppSignOut, WhileSignedOutDeletesOnlyTheCredentialThisCopyRead) {
  for (const bool saved_since : {false, true}) {
    SCOPED_TRACE(saved_since ? "saved by another copy since" : "read at this start");
    AppHarness h;
    // A token the service never issued stands as the value this start reads.
    SaveCredential(h.app->api.base_url, "stale");
    h.Stop();
    // This start reads "stale", fails to resume it and falls back to the sign-in screen.
    h.Start();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->screen == App::kAuth; }));
    // Another copy's save after this start's read, which the sign-out must leave in place.
    if (saved_since) SaveCredential(h.app->api.base_url, "later");
    h.app->SignOut(false);
    h.ui.Frame();
    EXPECT_EQ(h.SavedCredential(), saved_since ? "later" : "");
    EXPECT_TRUE(h.ui.HasToast("Signed out."));
    EXPECT_EQ(h.service.Journal("/api/logout").Size(), 0u) << "no session, no request";
  }
}

TEST(AppSignOut, AQuitRightAfterSigningOutStillSendsTheLogout) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  // The logout answers only after 0.3 s, so the quit comes while it is still in flight.
  h.service.AddFault(R"({"path": "/api/logout", "action": "delay", "seconds": 0.3})");
  h.app->SignOut(false);
  h.Stop();
  // Counted after Stop: the exit waited for the request to reach the service.
  EXPECT_EQ(h.service.Journal("/api/logout").Size(), 1u);
}

TEST(AppSignOut, AKeyringThatKeepsTheCredentialIsReported) {
  struct Case {
    const char* name;
    int failing_deletes;
    bool kept;
  };
  const Case cases[] = {
      {"one failure: the retry removes it", 1, false},
      {"every delete fails: the user is told", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    // 1 fails only the next delete; -1 fails every delete.
    h.credentials.fail_deletes = c.failing_deletes;
    h.app->SignOut(false);
    h.ui.Frame();
    EXPECT_EQ(!h.SavedCredential().empty(), c.kept);
    bool warned = false;
    // Any toast of kind 2 counts as the warning.
    for (const auto& toast : h.ui.Toasts()) warned = warned || toast.kind == 2;
    EXPECT_EQ(warned, c.kept);
    // Reset before the harness stops, so its own cleanup is not met by failing deletes.
    h.credentials.fail_deletes = 0;
  }
}

// ---- Theme and server ----

TEST(AppSettings, ThemeAndServerAreSavedAtOnce) {
  AppHarness h;
  // The theme toggle turns the light theme on from the default dark one, and settings.json has it
  // at once.
  h.ui.Click("theme");
  EXPECT_TRUE(h.app->settings.light_theme);
  EXPECT_TRUE(ReadSettings().Get("light_theme").AsBool(false));
  // Surrounding spaces and the trailing slash are dropped, and a host given without a scheme gets
  // https in front.
  h.app->SetServerUrl("  auth.example.test/ ");
  EXPECT_EQ(ReadSettings().Get("server_url").AsString(), "https://auth.example.test");
}

}  // namespace
