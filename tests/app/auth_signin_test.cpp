// The sign-in page against devservice: what each answer to a sign-in leads to, the captcha round,
// the external providers with account linking and the terms, the captcha site key, and the
// server dialog. The web popups run a stand-in helper (auth_fake_webhost.py) that plays the user.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "app_harness.h"
#include "auth_pages.h"
#include "auth_probe.h"
#include "core/json.h"
#include "core/settings.h"
#include "platform/frame_hooks.h"
#include "screens/auth/auth_rules.h"
#include "support/sdl_events.h"
#include "ui/context.h"

namespace {

using apptest::AppHarness;
using namespace authtest;

// The site key devservice serves on its /login page; a probe key equal to it shows that the page's
// key was read.
constexpr char kServiceSiteKey[] = "0x4AAAAAAADevServiceLocal1";
// The ID of the server dialog's URL field; whether it is present tells whether the dialog is open.
constexpr char kServerField[] = "##field_Server URL";

std::string Joined(const std::vector<std::string>& names) {
  std::string out;
  // The comma goes only between names: {"b", "a", "c"} gives "b,a,c", and an empty list gives "".
  for (const std::string& name : names) out += (out.empty() ? "" : ",") + name;
  return out;
}

// A fault rule that answers path once with status and a raw body.
std::string Answer(std::string_view path, int status, std::string_view body,
                   std::string_view content_type = "application/json") {
  // The rule is built as a JSON object and returned as text for AddFault: Answer("/api/login",
  // 401, body) gives path, action "status", status 401, that body and "application/json".
  json::Value rule = json::Value::Object();
  rule.Set("path", path);
  rule.Set("action", "status");
  rule.Set("status", status);
  rule.Set("body", body);
  rule.Set("content_type", content_type);
  return rule.Dump();
}

void TypeCredentials(AppHarness& h, std::string_view login, std::string_view password) {
  h.ui.TypeInto("Username or email", login);
  h.ui.TypeInto("Password", password);
}

// The popups' helper is the stand-in, doing `mode` (see auth_fake_webhost.py).
struct FakePopups : PopupHelper {
  explicit FakePopups(const char* mode)
      : PopupHelper(std::string(VD_SOURCE_DIR) + "/tests/app/auth_fake_webhost.py") {
    // The helper reads its mode from VD_FAKE_WEBHOST; the last argument of 1 overwrites a mode
    // that an earlier case left behind.
    setenv("VD_FAKE_WEBHOST", mode, 1);
  }
  // The variable is unset first; the base destructor then puts the default helper path back.
  ~FakePopups() { unsetenv("VD_FAKE_WEBHOST"); }
};

// The popup's helper reports on a thread of its own, which wakes the real window's loop but not
// the headless driver's: frames are drawn here until the popup has ended and its callback run.
bool WaitForPopupToEnd(AppHarness& h, double seconds = testwait::kHangGuardSeconds) {
  // The popup must open first; WaitUntil draws frames until it does or its wait runs out.
  if (!h.ui.WaitUntil([] { return webview::IsOpen(); })) {
    ADD_FAILURE() << "no popup opened:" << h.ui.DescribeFrame();
    return false;
  }
  // The deadline bounds the loop, so a popup that never ends fails the test instead of hanging it.
  const auto end = testwait::Deadline(seconds);
  while (webview::IsOpen()) {
    if (std::chrono::steady_clock::now() > end) {
      ADD_FAILURE() << "the popup did not end";
      return false;
    }
    // The 10 ms sleep gives the helper's thread time to report between frames without a busy spin.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    h.ui.Frame();
  }
  // One more frame after the popup has closed, so its callback has run before the caller looks at
  // the screen.
  h.ui.Frame();
  return true;
}

// Clicks the provider's button and lets the popup play its part.
void SignInWithGoogle(AppHarness& h) {
  h.ui.Click("Google");
  ASSERT_TRUE(WaitForPopupToEnd(h));
}

// The popup's identity has an account already: its password is asked for on the link page.
void LinkWithPassword(AppHarness& h, std::string_view password) {
  // The link page comes only when the popup's identity matches an existing account.
  ASSERT_TRUE(h.WaitForText("Link your account")) << h.ui.DescribeFrame();
  h.ui.TypeInto("Password", password);
  h.ui.Click("Link account");
}

bool WaitForProviders(AppHarness& h) {
  // The provider buttons come from a request after the first frame, so they are waited for rather
  // than checked at once.
  const bool shown = h.ui.WaitUntil([&] { return h.ui.HasItem("Google"); });
  EXPECT_TRUE(shown) << h.ui.DescribeFrame();
  return shown;
}

// ---- Pure rules ----

TEST(AuthRules, OnlyEnabledProvidersAreOfferedInTheServicesOrder) {
  // Only true, 1, "true" and "1" count as enabled; 0, "yes" and a missing flag do not. The
  // service's order is kept, not sorted. An entry whose name is not text is dropped, and a list
  // that is an object, missing or null gives none.
  const struct {
    const char* answer;
    const char* names;
  } cases[] = {
      {R"({"providers": [{"name": "google", "enabled": true},
                         {"name": "discord", "enabled": false}]})", "google"},
      {R"({"providers": [{"name": "b", "enabled": 1}, {"name": "a", "enabled": "true"},
                         {"name": "c", "enabled": "1"}, {"name": "d", "enabled": 0},
                         {"name": "e", "enabled": "yes"}, {"name": "f"}]})", "b,a,c"},
      {R"({"providers": [{"name": 7, "enabled": true}]})", ""},  // a name that is no text
      {R"({"providers": {"name": "google", "enabled": true}})", ""},
      {R"({"success": false})", ""},
      {"null", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(Joined(auth::EnabledProviders(json::Parse(c.answer))), c.names);
  }
  // The first letter is upper-cased and the rest is kept, so "GitHub" stays as it is; a leading
  // digit or an empty name comes back unchanged.
  EXPECT_EQ(auth::ProviderLabel("google"), "Google");
  EXPECT_EQ(auth::ProviderLabel("GitHub"), "GitHub");
  EXPECT_EQ(auth::ProviderLabel("1password"), "1password");
  EXPECT_EQ(auth::ProviderLabel(""), "");
}

TEST(AuthRules, TheSiteKeyIsTheFirstDataSitekeyOfThePage) {
  // Only a double-quoted value right after data-sitekey= counts. Single quotes, spaces around the
  // equals sign or a missing closing quote give "". An empty value is skipped in favour of the
  // next one.
  const struct {
    const char* page;
    const char* key;
  } cases[] = {
      {R"(<div class="cf-turnstile" data-sitekey="0xABC_def-1"></div>)", "0xABC_def-1"},
      {R"(<a data-sitekey="first"></a><b data-sitekey="second"></b>)", "first"},
      {R"(<div data-sitekey=""></div><div data-sitekey="later"></div>)", "later"},
      {R"(<div data-sitekey='single'></div>)", ""},
      {R"(<div data-sitekey = "spaced"></div>)", ""},
      {R"(<div data-sitekey="unclosed></div>)", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(auth::SiteKeyInPage(c.page), c.key);
  }
}

TEST(AuthRules, AClosedPopupOutranksAnErrorALinkRequestAndASession) {
  using Step = auth::OAuthStep;
  // The result's fields rank as follows: a closed popup gives nothing whatever else is set, then
  // an error text, then a link request, then a session. An empty result leads to nothing.
  const struct {
    const char* name;
    webview::OAuthResult result;
    Step step;
  } cases[] = {
      {"cancelled with everything", {true, "tok", true, "lt", "google", "a@b", "boom"},
       Step::Nothing},
      {"error, link and session", {false, "tok", true, "lt", "google", "a@b", "boom"},
       Step::ShowError},
      {"link and session", {false, "tok", true, "lt", "google", "a@b", ""}, Step::LinkAccount},
      {"session only", {false, "tok", false, "", "google", "", ""}, Step::ValidateSession},
      {"nothing at all", {}, Step::Nothing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(auth::NextOAuthStep(c.result), c.step);
  }
}

TEST(AuthRules, OnlyPlainHttpAwayFromThisMachineCarriesPasswordsInTheClear) {
  const struct {
    const char* url;
    bool clear;
  } cases[] = {
      {"http://auth.example.org", true},
      {"  HTTP://Auth.Example.org:8000/base ", true},
      {"http://10.0.0.5:8000", true},
      {"http://127.0.0.1.example.org", true},
      {"http://localhost.example.org/", true},
      {"http://127.0.0.1@evil.example", true},  // the host comes after the user part
      {"http://[2001:db8::1]:80", true},
      {"http://127.0.0.1:8000", false},
      {"http://127.45.3.2", false},
      {"http://localhost:8000/", false},
      {"http://[::1]:8000", false},
      {"http://user@localhost:8000", false},
      {"https://auth.example.org", false},
      {"auth.example.org", false},  // becomes https
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(auth::SendsPasswordsInClear(c.url), c.clear);
  }
}

// ---- Answers to a password sign-in ----

TEST(AuthLogin, EachAnswerLeadsToItsPageAndStatus) {
  // Without a popup helper, a captcha refusal ends on the message that no popup can run instead of
  // opening one.
  NoPopups no_popups;
  // Each case faults one answer to /api/login and names the page title and text it leads to; error
  // marks texts that must be drawn in the danger colour.
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* page_title;
    const char* text;  // on the page or its status line
    bool error;
  } cases[] = {
      {"banned without a message", 403,
       R"({"success": false, "message": "", "error_code": "ACCOUNT_BANNED"})",
       "Account unavailable", "This account has been suspended.", false},
      {"frozen, whatever the status", 200,
       R"({"success": false, "message": "Frozen for review.",)"
       R"( "error_code": "ACCOUNT_FROZEN_BY_ADMIN"})",
       "Account unavailable", "Frozen for review.", false},
      {"unverified", 403,
       R"({"success": false, "message": "Verify first.", "error_code": "EMAIL_NOT_VERIFIED",)"
       R"( "email": "demo@velmora.dev"})",
       "Verify your email",
       "Please verify your email before signing in. Enter the code we emailed you.", false},
      {"ok without a session", 200, R"({"success": true, "user": {"username": "demo"}})",
       "Welcome back", "The server did not return a session.", true},
      {"the terms are owed", 200,
       R"({"success": true, "session_token": "t0k", "user": {"username": "demo"},)"
       R"( "terms_acceptance_required": true})",
       "Updated Terms of Service", "Accept & continue", false},
      {"refused with a message", 401,
       R"({"success": false, "message": "Nope.", "error_code": "INVALID_CREDENTIALS"})",
       "Welcome back", "Nope.", true},
      {"captcha asked for", 400,
       R"({"success": false, "message": "Do the check.", "error_code": "CAPTCHA_REQUIRED"})",
       "Welcome back", kNoPopupForCaptcha, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new harness, so no state from one answer carries over to the next.
    AppHarness h;
    h.service.AddFault(Answer("/api/login", c.status, c.body));
    TypeCredentials(h, "demo", "demo-password");
    h.ui.Click("Sign in");
    // WaitForWrapped is used because the longer texts are drawn over several lines.
    ASSERT_TRUE(WaitForWrapped(h, c.text));
    EXPECT_TRUE(h.ui.HasText(c.page_title)) << h.ui.DescribeFrame();
    if (c.error) {
      EXPECT_TRUE(ShownAsError(h, c.text));
    }
    // No case signs in: even the answer that carries a session stays on the auth screen while the
    // terms are owed.
    EXPECT_EQ(h.app->screen, App::kAuth);
    // The faulted answer is not journalled; a retry would be.
    EXPECT_EQ(Received(h, "/api/login"), 0u) << "nothing is retried by itself";
  }
}

TEST(AuthLogin, ACaptchaFlagOnARefusalMakesTheNextSignInAskFirst) {
  NoPopups no_popups;
  AppHarness h;
  h.service.AddFault(Answer("/api/login", 401,
                            R"({"success": false, "message": "Wrong password.",)"
                            R"( "error_code": "INVALID_CREDENTIALS", "captcha_required": true})"));
  TypeCredentials(h, "demo", "demo-password");
  h.ui.Click("Sign in");
  // This refusal carries captcha_required, which marks the next attempt.
  ASSERT_TRUE(h.WaitForText("Wrong password."));
  EXPECT_TRUE(ShownAsError(h, "Wrong password."));

  // Because of the flag, this click wants the captcha before any request; with no helper it stops
  // at the message.
  h.ui.Click("Sign in");
  ASSERT_TRUE(WaitForWrapped(h, kNoPopupForCaptcha));
  // The faulted answer is not journalled: nothing at all reached the service.
  EXPECT_EQ(Received(h, "/api/login"), 0u) << "the captcha comes before the request";
  // The button is enabled again, so the user can still retry.
  EXPECT_TRUE(h.ui.IsEnabled("Sign in"));
}

TEST(AuthLogin, EnterInEitherFieldSubmitsOnceWhileTheAnswerIsAwaited) {
  // Each field gets its own harness, so the counts of one pass do not reach the other.
  for (const char* field : {"Username or email", "Password"}) {
    SCOPED_TRACE(field);
    AppHarness h;
    TypeCredentials(h, "demo", "demo-password");
    // The hold keeps the answer back for 60 seconds, so the second Enter comes while the first
    // request is still out.
    h.service.AddFault(R"({"path": "/api/login", "action": "hold", "seconds": 60})");
    // Typing again puts the focus in the field under test, so Enter is pressed there.
    h.ui.TypeInto(field, field == std::string_view("Password") ? "demo-password" : "demo");
    h.ui.Press(ui::Key::Enter);
    EXPECT_TRUE(h.ui.HasText("Signing in...")) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.IsEnabled("Signing in..."));
    // This second Enter is pressed while the answer is awaited and must send nothing.
    h.ui.Press(ui::Key::Enter);
    // The request must have reached the service before the hold is released; otherwise the release
    // would find nothing held.
    h.WaitForService([&] { return Received(h, "/api/login") >= 1; });
    h.ReleaseHeld();
    ASSERT_TRUE(h.WaitForScreen(App::kHome));
    // Exactly one request means the second Enter was ignored.
    EXPECT_EQ(Received(h, "/api/login"), 1u);
  }
}

// ---- The captcha round ----

TEST(AuthCaptcha, ARefusalForTheCaptchaIsSolvedInThePopupWithTheServersKey) {
  FakePopups popups("captcha");
  // The app starts only after captcha_mode is set, so the check applies from its first request on.
  AppHarness h({.start = false});
  ASSERT_EQ(h.service.Control("POST", "config", R"({"captcha_mode": "always"})").status, 200);
  h.Start();
  AuthScreenProbe probe(*h.app);
  // The popup must be opened with the served key, not the default, so the key is awaited before
  // signing in.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return probe.SiteKey() == kServiceSiteKey; }));

  TypeCredentials(h, "demo", "demo-password");
  h.ui.Click("Sign in");
  ASSERT_TRUE(WaitForPopupToEnd(h));
  ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
  const json::Value logins = h.service.Journal("/api/login");
  // There are two logins: the first without a token, which is refused, and the retry with the
  // popup's token.
  ASSERT_EQ(logins.Size(), 2u);
  EXPECT_EQ(logins.At(0).Get("body").Get("cf_turnstile_response").kind, json::Kind::Null);
  // A token that begins with "DEVSERVICE.", the key and a dot shows that the popup solved the
  // check with the served key.
  EXPECT_TRUE(logins.At(1).Get("body").Get("cf_turnstile_response").AsString().starts_with(
      std::string("DEVSERVICE.") + kServiceSiteKey + "."));
}

TEST(AuthCaptcha, ClosingThePopupCancelsTheSignIn) {
  FakePopups popups("close");
  AppHarness h;
  ASSERT_EQ(h.service.Control("POST", "config", R"({"captcha_mode": "always"})").status, 200);
  TypeCredentials(h, "demo", "demo-password");
  h.ui.Click("Sign in");
  ASSERT_TRUE(WaitForPopupToEnd(h));
  // Closing the popup ends the sign-in with this status instead of a retry.
  ASSERT_TRUE(WaitForWrapped(h, "Security check cancelled."));
  EXPECT_TRUE(ShownAsError(h, "Security check cancelled."));
  EXPECT_TRUE(h.ui.IsEnabled("Sign in"));
  // Only the first, refused request reached the service; closing sent no second one.
  EXPECT_EQ(Received(h, "/api/login"), 1u);
}

// ---- The captcha site key ----

TEST(AuthSiteKey, OnlyAKeyOfTheRightShapeFromAnAnsweredPageIsUsed) {
  // A case may write a key to settings.json, give devservice its own key, or fault GET /login
  // before the start. A served key that would break the page script falls back to the default. A
  // failed /login uses the setting when its shape is right, and the default otherwise, as with a
  // key that has a space.
  const struct {
    const char* name;
    const char* settings_key;  // in settings.json; none when empty
    const char* service_key;   // devservice's configured key; its own when empty
    const char* fault;         // on GET /login
    const char* expected;
  } cases[] = {
      {"the page's key", "", "", "", kServiceSiteKey},
      {"a key that would break the page script", "", "k'});alert(1);//", "",
       kDefaultCaptchaSiteKey},
      {"not found", "", "", R"({"path": "/login", "action": "status", "status": 404})",
       kDefaultCaptchaSiteKey},
      {"server error", "", "", R"({"path": "/login", "action": "status", "status": 500})",
       kDefaultCaptchaSiteKey},
      {"no answer", "", "", R"({"path": "/login", "action": "reset", "times": null})", kDefaultCaptchaSiteKey},
      {"the setting without a page key", "0xOwn_Key-2",  "",
       R"({"path": "/login", "action": "status", "status": 404})", "0xOwn_Key-2"},
      {"a setting of the wrong shape", "bad key", "",
       R"({"path": "/login", "action": "status", "status": 404})", kDefaultCaptchaSiteKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The app is not started yet, so the settings file and the faults are in place before its
    // first reads.
    AppHarness h({.start = false});
    // An empty string in a case means no setting; only its first character is tested.
    if (*c.settings_key) {
      json::Value settings = json::Value::Object();
      settings.Set("captcha_site_key", c.settings_key);
      // The temporary stream is flushed and closed at the end of the statement, so the file is
      // complete before Start.
      std::ofstream(AppHarness::DataPath("settings.json")) << settings.Dump();
    }
    if (*c.service_key) {
      json::Value config = json::Value::Object();
      config.Set("captcha_site_key", c.service_key);
      ASSERT_EQ(h.service.Control("POST", "config", config.Dump()).status, 200);
    }
    if (*c.fault) h.service.AddFault(c.fault);
    h.Start();
    // All start-up requests have ended here, so the key is final when it is read.
    SignInPageLoaded(h);
    EXPECT_EQ(AuthScreenProbe(*h.app).SiteKey(), c.expected);
  }
}

TEST(AuthSiteKey, TwoKeysOnThePageGiveTheFirst) {
  AppHarness h({.start = false});
  h.service.AddFault(Answer("/login", 200,
                            R"(<div data-sitekey="0xFirst"></div><div data-sitekey="0xSecond">)",
                            "text/html"));
  h.Start();
  AuthScreenProbe probe(*h.app);
  // The key leaves the default only once the page's answer has been read.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return probe.SiteKey() != kDefaultCaptchaSiteKey; }));
  EXPECT_EQ(probe.SiteKey(), "0xFirst");
}

// ---- External providers ----

TEST(AuthProviders, EnabledProvidersGetAButtonAndAFailedListNone) {
  {
    AppHarness h;
    ASSERT_TRUE(WaitForProviders(h));
    EXPECT_TRUE(h.ui.HasText("or continue with"));
    // With devservice's own list, the enabled providers get buttons and the disabled one gets
    // none.
    EXPECT_TRUE(h.ui.HasItem("Github"));
    EXPECT_FALSE(h.ui.HasItem("Discord")) << "disabled on the service";
  }
  {
    AppHarness h({.start = false});
    // The providers request is faulted, so the list fails.
    h.service.AddFault(R"({"path": "/api/oauth/admin/providers", "action": "status"})");
    h.Start();
    SignInPageLoaded(h);
    EXPECT_FALSE(h.ui.HasItem("Google"));
    EXPECT_FALSE(h.ui.HasText("or continue with"));
    // A failed list leaves no error text on the page.
    EXPECT_TRUE(h.ui.FindText("Request failed") == nullptr) << "a failed list is silent";
  }
}

// The sign-in page stays behind the home screen until the next sign-out: what it still reads (the
// providers list, the page that names the captcha's site key), each dripping in over two
// minutes, ends at the sign-in instead of holding a worker through the session.
TEST(AuthProviders, TheSignInPagesReadsEndAtTheSignIn) {
  for (const std::string path : {"/api/oauth/admin/providers", "/login"}) {
    SCOPED_TRACE(path);
    AppHarness h({.start = false});
    // The response drips in over 120 seconds, so it is still arriving when the sign-in happens.
    h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                       R"(", "action": "trickle", "seconds": 120})");
    h.Start();
    // The request must be under way before signing in; otherwise it could start after the sign-in
    // instead of being cut short by it.
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(path).Size() == 1; }));
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    // On failure the count of requests still out is printed; it must fall to zero even though the
    // drip has most of its two minutes left.
    EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
  }
}

TEST(AuthProviders, WithoutThePopupHelperAProviderSaysWhy) {
  NoPopups no_popups;
  AppHarness h;
  ASSERT_TRUE(WaitForProviders(h));
  h.ui.Click("Google");
  // The message is drawn as an error, and the page stays usable.
  ASSERT_TRUE(WaitForWrapped(h, "OAuth sign-in needs the WebKitGTK 4.1 runtime."));
  EXPECT_TRUE(ShownAsError(h, "OAuth sign-in needs the WebKitGTK 4.1 runtime."));
  EXPECT_TRUE(h.ui.IsEnabled("Sign in"));
}

TEST(AuthProviders, ANewIdentitySignsInWithTheRememberChoice) {
  // This identity has no account, so the sign-in completes without a link page.
  FakePopups popups("oauth:newcomer@example.com");
  AppHarness h;
  ASSERT_TRUE(WaitForProviders(h));
  // Waiting for the start-up requests keeps the click on "Remember me" from landing where the box
  // was before the buttons moved it.
  SignInPageLoaded(h);
  // "Remember me" starts on; this click turns it off, so no credential is saved.
  h.ui.Click("Remember me");
  SignInWithGoogle(h);
  ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
  EXPECT_EQ(h.app->session.user.Get("email").AsString(), "newcomer@example.com");
  EXPECT_TRUE(h.SavedCredential().empty()) << "\"Remember me\" was off";
  const json::Value start = h.service.Journal("/api/oauth/admin/google/authorize");
  // The provider's name goes into the authorize path in lower case.
  ASSERT_EQ(start.Size(), 1u) << "the provider goes to the popup as listed, in lower case";
  EXPECT_EQ(start.At(0).Get("query").Get("action").AsString(), "login");
  // The popup's session is checked with the service exactly once.
  EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 1u);
}

// While a popup is open the main window takes no input: a sign-in, a server change or another
// provider meanwhile would leave the popup's result checked against a state it was not made for.
TEST(AuthProviders, TheMainWindowIgnoresInputWhileAPopupIsOpen) {
  // In this mode the popup stays open until the test closes it.
  FakePopups popups("stay");  // the user has not finished in the popup yet
  AppHarness h;
  ASSERT_TRUE(WaitForProviders(h));
  h.ui.Click("Google");
  ASSERT_TRUE(h.ui.WaitUntil([] { return webview::IsOpen(); }));
  h.ui.Frame();
  EXPECT_EQ(ui::GetRequestedCursor(), platform::kCursorWait) << "the window shows it waits";

  const bool light = h.app->settings.light_theme;
  // Without the block, these clicks would open the server dialog, switch the theme and go to the
  // register page.
  h.ui.Click("server");
  h.ui.Click("theme");
  h.ui.Click("Create one");
  EXPECT_TRUE(webview::IsOpen());
  EXPECT_FALSE(h.ui.HasItem(kServerField)) << h.ui.DescribeFrame();
  EXPECT_EQ(h.app->settings.light_theme, light);
  EXPECT_TRUE(h.ui.HasText("Welcome back"));

  // Closed, the window takes input again.
  webview::ClosePopup();
  h.ui.Frame();
  h.ui.Frame();
  EXPECT_NE(ui::GetRequestedCursor(), platform::kCursorWait);
  TypeCredentials(h, "demo", "demo-password");
  h.ui.Click("Sign in");
  // A normal sign-in now reaches home, so input works again.
  EXPECT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
}

// Signed in, on the settings page, with the popup that links a Google account open.
bool OpenLinkingPopup(AppHarness& h) {
  // The linking popup is opened from the settings page, which needs a signed-in session.
  if (!h.SignIn("demo", "demo-password")) return false;
  h.ui.Click("Settings");
  // The linked accounts and the providers are read apart: "Google" moves down when the
  // linked accounts land after it, so it is clicked once both have.
  if (!h.ui.WaitUntil([&] { return h.ui.HasItem("Google"); }) || !h.WaitForQuiet()) return false;
  h.ui.Click("Google");
  return h.ui.WaitUntil([] { return webview::IsOpen(); });
}

// While a popup is open the pointer may come to rest over an item of the main window; the first
// click once the popup has ended lands on it, even in the first frame after the popup.
TEST(AuthProviders, AClickRightAfterAPopupEndedLands) {
  FakePopups popups("stay");
  AppHarness h;
  ASSERT_TRUE(OpenLinkingPopup(h)) << h.ui.DescribeFrame();
  // The centre of the theme button is where the pointer rests while the popup is open.
  const Rect r = h.ui.RectOf("##theme");
  const int x = static_cast<int>(r.x + r.w / 2), y = static_cast<int>(r.y + r.h / 2);
  // Only a motion event is sent, so the pointer rests over the button while the popup still blocks
  // input.
  h.ui.Deliver({sdltest::Motion(x, y)});
  const bool light = h.app->settings.light_theme;

  webview::ClosePopup();
  // Press and release are delivered right after the close, in the first frame without the popup.
  h.ui.Deliver({sdltest::Button(true, SDL_BUTTON_LEFT, x, y), sdltest::Button(false, SDL_BUTTON_LEFT, x, y)});
  // A changed theme shows that the click reached the button.
  EXPECT_NE(h.app->settings.light_theme, light) << "the click after the popup was lost";
}

TEST(AuthProviders, ASessionThatEndsClosesItsLinkingPopup) {
  FakePopups popups("stay");
  AppHarness h;
  ASSERT_TRUE(OpenLinkingPopup(h)) << h.ui.DescribeFrame();
  // A background call answered 401 while the user was still in the popup.
  h.app->ExpireSession("Your session has expired.");
  EXPECT_TRUE(h.ui.WaitUntil([] { return !webview::IsOpen(); }))
      << "a link popup must not outlive the session it links";
  // The expiry also returns the app to the auth screen.
  EXPECT_EQ(h.app->screen, App::kAuth);
}

TEST(AuthProviders, ADeniedOrClosedPopupLeavesTheSignInPageUsable) {
  const struct {
    const char* mode;
    // One popup is denied and the other is closed.
    const char* status;  // empty: the status line is cleared
  } cases[] = {
      {"oauth-deny", "Sign-in failed: Access was denied."},
      {"close", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FakePopups popups(c.mode);
    AppHarness h;
    ASSERT_TRUE(WaitForProviders(h));
    AuthScreenProbe probe(*h.app);
    h.ui.Click("Google");
    // While the popup is open, the provider button is disabled and the status asks the user to
    // continue there.
    EXPECT_FALSE(h.ui.IsEnabled("Google")) << "busy while the popup is open";
    EXPECT_TRUE(h.ui.HasText("Continue in the sign-in window..."));
    ASSERT_TRUE(WaitForPopupToEnd(h));
    // Busy must be cleared whichever way the popup ended.
    EXPECT_FALSE(probe.Busy());
    if (*c.status) {
      EXPECT_TRUE(ShownAsError(h, c.status)) << h.ui.DescribeFrame();
    } else {
      // A closed popup clears the status line instead of writing an error.
      EXPECT_FALSE(h.ui.HasText("Continue in the sign-in window...")) << h.ui.DescribeFrame();
    }
    EXPECT_TRUE(h.ui.HasText("Welcome back"));
    EXPECT_TRUE(h.ui.IsEnabled("Google"));
    // Neither outcome sends a session to be checked.
    EXPECT_TRUE(h.service.Journal("/api/validate-session").Empty());
  }
}

TEST(AuthProviders, AnExistingAccountIsLinkedWithItsPassword) {
  // This identity already has an account, so the popup leads to the link page.
  FakePopups popups("oauth:demo@velmora.dev");
  AppHarness h;
  ASSERT_TRUE(WaitForProviders(h));
  SignInWithGoogle(h);
  ASSERT_TRUE(h.WaitForText("Link your account")) << h.ui.DescribeFrame();
  // The text names the account's email and the provider in lower case, as listed.
  EXPECT_NE(FindWrapped(h, "An account already exists for demo@velmora.dev. Enter its password "
                           "to link your google sign-in."),
            nullptr)
      << h.ui.DescribeFrame();

  // A wrong password leaves the link page open with an error.
  LinkWithPassword(h, "not-it");
  ASSERT_TRUE(h.WaitForText("Incorrect password."));
  EXPECT_TRUE(ShownAsError(h, "Incorrect password."));
  EXPECT_TRUE(h.ui.HasText("Link your account"));

  h.ui.TypeInto("Password", "demo-password");
  // Enter in the password field submits the link.
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "demo");
  // "Remember me" was left at its default, on, so a credential is saved.
  EXPECT_FALSE(h.SavedCredential().empty()) << "\"Remember me\" was on";
  const json::Value link = LastBody(h, "/api/oauth/admin/link");
  EXPECT_EQ(link.Get("password").AsString(), "demo-password");
  // The link request carries the typed password and the token from the popup.
  EXPECT_FALSE(link.Get("link_token").AsString().empty());
}

TEST(AuthProviders, BackFromTheLinkPageReturnsToSignIn) {
  FakePopups popups("oauth:demo@velmora.dev");
  AppHarness h;
  ASSERT_TRUE(WaitForProviders(h));
  SignInWithGoogle(h);
  ASSERT_TRUE(h.WaitForText("Link your account"));
  h.ui.Click("Back to sign in");
  EXPECT_TRUE(h.ui.HasText("Welcome back"));
  // Going back sends no link request.
  EXPECT_TRUE(h.service.Journal("/api/oauth/admin/link").Empty());
}

// The service may still owe the terms for an account that signs in through a provider.
TEST(AuthProviders, OwedTermsAreAskedForAfterAProviderSignIn) {
  // Both orders are run: an account linked in an earlier session and signed in again, and one
  // linked in this same sign-in.
  for (const bool linked_before : {true, false}) {
    SCOPED_TRACE(linked_before ? "an account linked before" : "an account linked now");
    FakePopups popups("oauth:demo@velmora.dev");
    AppHarness h;
    ASSERT_TRUE(WaitForProviders(h));
    if (linked_before) {
      SignInWithGoogle(h);
      LinkWithPassword(h, "demo-password");
      ASSERT_TRUE(h.WaitForScreen(App::kHome));
      h.app->SignOut(false);
      ASSERT_TRUE(h.WaitForScreen(App::kAuth));
      ASSERT_TRUE(WaitForProviders(h));
    }
    // Setting terms_version on the service makes this sign-in owe the terms.
    ASSERT_EQ(h.service.Control("POST", "config", R"({"terms_version": 3})").status, 200);
    SignInWithGoogle(h);
    if (!linked_before) LinkWithPassword(h, "demo-password");
    const bool asked = h.WaitForText("Updated Terms of Service");
    EXPECT_TRUE(asked) << h.ui.DescribeFrame();
    // continue, not ASSERT, so the other case still runs after a failure.
    if (!asked) continue;
    EXPECT_EQ(h.app->screen, App::kAuth);
    h.ui.Click("Accept & continue");
    ASSERT_TRUE(h.WaitForScreen(App::kHome));
    // Accepting sends exactly one request to accept-terms.
    EXPECT_EQ(h.service.Journal("/api/accept-terms").Size(), 1u);
  }
}

TEST(AuthProviders, ASessionTheServiceRejectsIsReported) {
  AppHarness h;
  AuthScreenProbe probe(*h.app);
  webview::OAuthResult result;
  // Only a session is set, so the step is to validate it, and devservice rejects that value.
  result.session = "not-a-session";
  probe.OAuthEnded(result);
  ASSERT_TRUE(h.WaitForText("Your session is no longer valid."));
  EXPECT_TRUE(ShownAsError(h, "Your session is no longer valid."));
  EXPECT_EQ(h.app->screen, App::kAuth);
  // After the rejection the page stays usable.
  EXPECT_TRUE(h.ui.IsEnabled("Sign in"));
}

// ---- The server dialog ----

void OpenServerDialog(AppHarness& h) {
  // Waiting for the start-up requests keeps the server button where it ends up before it is
  // clicked.
  SignInPageLoaded(h);
  // Toasts sit at the foot of the small window, over the server button.
  if (!h.ui.Toasts().empty()) h.ui.Wait(5);
  h.ui.Click("server");
  ASSERT_TRUE(h.ui.HasText("Server")) << h.ui.DescribeFrame();
  ASSERT_TRUE(h.ui.HasItem(kServerField));
}

TEST(AuthServer, TheButtonNamesTheCurrentServer) {
  AppHarness h;
  SignInPageLoaded(h);
  h.ui.Hover("server");
  h.ui.Wait(1);
  // The tooltip names the address the app is talking to.
  EXPECT_EQ(h.ui.Tooltip(), "Change server (" + h.service.Url() + ")");
}

TEST(AuthServer, SavedAddressesAreNormalisedAndKept) {
  // Spaces and trailing slashes, repeated ones too, are removed. A bare host gets https, and plain
  // http to this machine is kept.
  const struct {
    const char* typed;
    const char* saved;
  } cases[] = {
      {"auth.example.invalid/", "https://auth.example.invalid"},
      {"  https://auth.example.invalid/base//  ", "https://auth.example.invalid/base"},
      {"http://localhost:9/", "http://localhost:9"},  // this machine: no warning
      {"http://127.0.0.1:9", "http://127.0.0.1:9"},
  };
  // One harness serves every case, so each opens the dialog on the address the case before saved.
  AppHarness h;
  AuthScreenProbe probe(*h.app);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    OpenServerDialog(h);
    EXPECT_EQ(probe.ServerEdit(), h.app->api.base_url) << "opens on the current one";
    h.ui.TypeInto("Server URL", c.typed);
    h.ui.Click("Save");
    EXPECT_FALSE(h.ui.HasItem(kServerField)) << "the dialog closed";
    EXPECT_TRUE(h.ui.HasToast(std::string("Server set to ") + c.saved));
    EXPECT_EQ(h.app->api.base_url, c.saved);
    EXPECT_EQ(h.app->settings.server_url, c.saved);
  }
}

TEST(AuthServer, APlainHttpServerElsewhereIsSavedOnlyAfterAWarning) {
  AppHarness h;
  const std::string before = h.app->api.base_url;
  OpenServerDialog(h);
  h.ui.TypeInto("Server URL", "http://auth.example.invalid");
  // Enter tries to save, as the Save button does.
  h.ui.Press(ui::Key::Enter);
  EXPECT_TRUE(h.ui.HasItem(kServerField)) << "still open";
  EXPECT_TRUE(h.ui.HasItem("Save anyway"));
  EXPECT_FALSE(h.ui.TextsContaining("unencrypted").empty()) << h.ui.DescribeFrame();
  // The warning alone changes nothing.
  EXPECT_EQ(h.app->api.base_url, before);

  // Typing another address withdraws the warning; Save comes back and warns again instead of
  // saving.
  h.ui.TypeInto("Server URL", "http://other.example.invalid");  // another address: warned again
  EXPECT_TRUE(h.ui.HasItem("Save"));
  h.ui.Click("Save");
  EXPECT_EQ(h.app->api.base_url, before);
  // Only "Save anyway" saves the address that was warned about.
  h.ui.Click("Save anyway");
  EXPECT_EQ(h.app->api.base_url, "http://other.example.invalid");
  EXPECT_TRUE(h.ui.HasToast("Server set to http://other.example.invalid"));
}

TEST(AuthServer, ResetCancelAndEscapeChangeNothing) {
  AppHarness h;
  AuthScreenProbe probe(*h.app);
  const std::string before = h.app->api.base_url;
  OpenServerDialog(h);
  h.ui.Click("Reset to default");
  // Reset only fills the field with the default address; nothing is saved.
  EXPECT_EQ(probe.ServerEdit(), kDefaultServerUrl);
  EXPECT_TRUE(h.ui.HasItem(kServerField)) << "stays open";
  h.ui.Click("Cancel");
  EXPECT_FALSE(h.ui.HasItem(kServerField));

  OpenServerDialog(h);
  h.ui.TypeInto("Server URL", "elsewhere.example.invalid");
  // Escape closes the dialog and drops what was typed.
  h.ui.Press(ui::Key::Escape);
  h.ui.Settle();
  EXPECT_FALSE(h.ui.HasItem(kServerField));
  EXPECT_EQ(h.app->api.base_url, before);
  // The setting still holds the default, so neither the reset nor the typed address was saved.
  EXPECT_EQ(h.app->settings.server_url, kDefaultServerUrl) << "nothing saved";
}

TEST(AuthServer, AfterSaveTheProvidersAndTheSiteKeyComeFromTheNewServer) {
  AppHarness h;
  AuthScreenProbe probe(*h.app);
  ASSERT_TRUE(WaitForProviders(h));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return probe.SiteKey() == kServiceSiteKey; }));

  // Another server: the same service under another key and with one provider fewer.
  ASSERT_EQ(h.service.Control("POST", "config", R"({"captcha_site_key": "0xNewServerKey"})")
                .status,
            200);
  h.service.AddFault(Answer("/api/oauth/admin/providers", 200,
                            R"({"success": true, "providers": [{"name": "github",)"
                            R"( "enabled": true}]})"));
  OpenServerDialog(h);
  // The same service with a trailing slash counts as a new server address, and saving it makes the
  // page read again.
  h.ui.TypeInto("Server URL", h.service.Url() + "/");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasItem("Google"); }));
  EXPECT_TRUE(h.ui.HasItem("Github"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return probe.SiteKey() == "0xNewServerKey"; }))
      << probe.SiteKey();
  // /login is read twice: once at the start and once after saving.
  EXPECT_EQ(Received(h, "/login"), 2u);
}

TEST(AuthServer, AnswersOfThePreviousServerAreDropped) {
  AppHarness h({.start = false});
  // Both start-up reads are held, so their answers can arrive after the server changes.
  h.service.AddFault(R"({"path": "/api/oauth/admin/providers", "action": "hold", "seconds": 60})");
  h.service.AddFault(R"({"path": "/login", "action": "hold", "seconds": 60})");
  h.Start();
  AuthScreenProbe probe(*h.app);
  // Saved while the first server's answers are still on their way.
  probe.OpenServerDialog("http://127.0.0.1:9");  // nothing answers there
  probe.SaveServer();
  ASSERT_EQ(h.app->api.base_url, "http://127.0.0.1:9");
  // The held answers of the first server arrive after the switch.
  h.WaitForService([&] {
    return Received(h, "/api/oauth/admin/providers") >= 1 && Received(h, "/login") >= 1;
  });
  h.ReleaseHeld();
  // Every request has ended, so any late answer has been handled before the checks.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  h.ui.Settle();
  ASSERT_EQ(Received(h, "/api/oauth/admin/providers"), 1u) << "the first server did answer";
  ASSERT_EQ(Received(h, "/login"), 1u);
  // The old server's answers arrived but were dropped: no buttons, and the key stays the default.
  EXPECT_FALSE(h.ui.HasItem("Google")) << "the old server's list came after the switch";
  EXPECT_EQ(probe.SiteKey(), kDefaultCaptchaSiteKey);
}

}  // namespace
