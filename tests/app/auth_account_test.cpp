// The sign-in screen's account pages against devservice: creating an account, verifying its
// address with the mailed code, resending the code, resetting a forgotten password, the checks
// made before anything is sent, the links between the pages, and what a running request allows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "app_harness.h"
#include "auth_pages.h"
#include "core/json.h"
#include "platform/services.h"
#include "ui/theme.h"

namespace {

using apptest::AppHarness;
using namespace authtest;

// The address the service holds for the account named "unverified"; its verification mails land in
// this outbox, and a resend must carry both this address and that user name.
constexpr char kUnverifiedAddress[] = "unverified@example.com";
// The address of the "demo" account: reset codes are mailed here whether the reset was asked for
// by user name or by address.
constexpr char kDemoAddress[] = "demo@velmora.dev";

// Joins the body's member names with commas in their stored order, with no leading comma. An empty
// body gives "". A body of code, email and username gives "code,email,username", so the tests
// check which fields were sent and in what order.
std::string FieldNames(const json::Value& body) {
  std::string names;
  for (const json::Value::Member& m : body.members) names += (names.empty() ? "" : ",") + m.first;
  return names;
}

// The code of the last mail of kind (verify or reset) sent to the address.
std::string LastMailedCode(AppHarness& h, std::string_view to, std::string_view kind) {
  // Every mail in the outbox is scanned and the last one of the matching kind wins, so after
  // several resends this is the newest code. When no mail matches, the result is "", which callers
  // reject with ASSERT_FALSE.
  const json::Value mails = h.service.Outbox(to);
  std::string code;
  for (size_t i = 0; i < mails.Size(); ++i) {
    if (mails.At(i).Get("kind").AsString() == kind) code = mails.At(i).Get("code").ToString();
  }
  return code;
}

// A code of the same length that is certainly not the right one.
std::string WrongCode(std::string code) {
  // Only the first character changes: "123456" becomes "223456" and "987654" becomes "187654". The
  // length stays the same, so the code passes the form's own checks and reaches the service. An
  // empty code stays empty.
  if (!code.empty()) code[0] = code[0] == '1' ? '2' : '1';
  return code;
}

// A masked field reads back as one bullet (U+2022) per character typed. Bullets(12) matches
// "new-password" and Bullets(14) matches "fresh-password".
std::string Bullets(size_t count) {
  std::string text;
  for (size_t i = 0; i < count; ++i) text += "\u2022";
  return text;
}

// ---- The pages reached as a person reaches them ----

void SignInUnverified(AppHarness& h) {
  // The password is correct, but the account is unverified, so the sign-in is refused and the
  // verify page opens. Because of gtest rules, a failed ASSERT here returns only from this helper,
  // and the calling test goes on.
  h.ui.TypeInto("Username or email", "unverified");
  h.ui.TypeInto("Password", "unverified-password");
  h.ui.Click("Sign in");
  ASSERT_TRUE(h.WaitForText("Verify your email"));
}

void OpenRegister(AppHarness& h) {
  // Waits for the sign-in page before following its link to the create-account page.
  SignInPageLoaded(h);
  h.ui.Click("Create one");
  ASSERT_TRUE(h.ui.HasText("Create your account"));
}

void FillRegister(AppHarness& h, std::string_view username, std::string_view email,
                  std::string_view password, std::string_view repeat, bool accept) {
  h.ui.TypeInto("Username", username);
  h.ui.TypeInto("Email", email);
  h.ui.TypeInto("Password", password);
  h.ui.TypeInto("Confirm password", repeat);
  if (accept) h.ui.Click("I accept the");
}

void OpenForgotRequest(AppHarness& h) {
  h.ui.Click("Forgot password?");
  ASSERT_TRUE(h.ui.HasText("Reset your password"));
}

void OpenForgotConfirm(AppHarness& h) {
  // Asks to reset "demo" so the confirm page opens. AWrongCodeChangesNothing relies on the reset
  // code already being filled in on that page.
  OpenForgotRequest(h);
  h.ui.TypeInto("Username or email", "demo");
  h.ui.Click("Send reset code");
  ASSERT_TRUE(h.WaitForText("Choose a new password"));
}

// ---- Verification ----

TEST(AuthVerify, AnUnverifiedAccountEntersTheMailedCodeAndThenSignsIn) {
  AppHarness h;
  SignInUnverified(h);
  EXPECT_TRUE(ShownMuted(
      h, "Please verify your email before signing in. Enter the code we emailed you."));
  EXPECT_NE(FindWrapped(h, std::string("Enter the verification code we sent to ") +
                               kUnverifiedAddress + "."),
            nullptr)
      << "the address comes from the refusal when a user name was typed";
  // The outbox is still empty here, so the code read after "Resend code" can only come from that
  // resend.
  EXPECT_TRUE(h.service.Outbox(kUnverifiedAddress).Empty()) << "signing in mails nothing";

  h.ui.Click("Resend code");
  ASSERT_TRUE(h.WaitForText("A new code was sent."));
  EXPECT_TRUE(h.ui.HasText("Resent 1 time(s)"));
  const std::string code = LastMailedCode(h, kUnverifiedAddress, "verify");
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(h.ui.FieldText("Verification code"), code) << "the test-mode code fills the field";

  // The spaces around the code check that it is trimmed before sending; the body checked below
  // must hold the bare code.
  h.ui.TypeInto("Verification code", " " + code + " ");
  h.ui.Click("Verify");
  ASSERT_TRUE(h.WaitForText("Email verified! You can now sign in."));
  EXPECT_TRUE(ShownMuted(h, "Email verified! You can now sign in."));
  const json::Value verify = LastBody(h, "/api/register/verify");
  // The names are compared in order, so the body must hold exactly these three fields and nothing
  // else.
  EXPECT_EQ(FieldNames(verify), "code,email,username");
  EXPECT_EQ(verify.Get("code").AsString(), code) << "sent trimmed";
  // After verifying, the sign-in page still holds the user name typed at first.
  EXPECT_EQ(h.ui.FieldText("Username or email"), "unverified");

  h.ui.Click("Sign in");  // the password typed before is still there
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "unverified");
  EXPECT_TRUE(h.app->session.user.Get("email_verified").AsBool());
}

TEST(AuthVerify, TheRefusalNamesTheAccountWhicheverNameWasTyped) {
  // Each pass uses a fresh harness: once with the user name and once with the address. Both must
  // lead the resend to carry the address and the user name.
  for (const char* typed : {"unverified", kUnverifiedAddress}) {
    SCOPED_TRACE(typed);
    AppHarness h;
    h.ui.TypeInto("Username or email", typed);
    h.ui.TypeInto("Password", "unverified-password");
    h.ui.Click("Sign in");
    ASSERT_TRUE(h.WaitForText("Verify your email"));
    h.ui.Click("Resend code");
    ASSERT_TRUE(h.WaitForText("A new code was sent."));
    const json::Value resend = LastBody(h, "/api/register/resend");
    EXPECT_EQ(resend.Get("email").AsString(), kUnverifiedAddress);
    EXPECT_EQ(resend.Get("username").AsString(), "unverified");
  }
}

TEST(AuthVerify, AWrongCodeShowsTheServersMessageAndTheAttemptsLeft) {
  AppHarness h;
  SignInUnverified(h);
  h.ui.Click("Resend code");
  ASSERT_TRUE(h.WaitForText("A new code was sent."));
  const std::string code = LastMailedCode(h, kUnverifiedAddress, "verify");

  h.ui.TypeInto("Verification code", WrongCode(code));
  h.ui.Click("Verify");
  ASSERT_TRUE(h.WaitForText("Incorrect code."));
  EXPECT_TRUE(ShownAsError(h, "Incorrect code."));
  // A new account starts at 5 attempts (see ANewAccountIsCreatedVerifiedAndSignedIn), so one wrong
  // code leaves 4.
  EXPECT_TRUE(h.ui.HasText("4 attempts remaining"));
  EXPECT_TRUE(h.ui.HasText("Verify your email"));
  EXPECT_TRUE(h.ui.IsEnabled("Verify")) << "the user may try again";

  h.ui.TypeInto("Verification code", code);
  h.ui.Click("Verify");
  ASSERT_TRUE(h.WaitForText("Email verified! You can now sign in."));
  // Calls the service directly, bypassing the UI. A 200 here shows the verification was stored on
  // the service side.
  EXPECT_EQ(h.service.Api("POST", "/api/login",
                          R"({"username_or_email": "unverified", "password": "unverified-password"})")
                .status,
            200)
      << "the service now holds the address as verified";
}

TEST(AuthVerify, ARefusedResendSaysSoAndStillShowsTheCount) {
  AppHarness h;
  SignInUnverified(h);
  // The resend is answered 429 with a JSON body carrying a message, a count of 2 and a code. The
  // page must show the message and the count, but must not copy that code into the field.
  h.service.AddFault(
      R"({"path": "/api/register/resend", "action": "status", "status": 429, "body":)"
      R"( "{\"success\": false, \"message\": \"Too many codes requested.\",)"
      R"( \"error_code\": \"RATE_LIMITED\", \"resend_count\": 2, \"debug_code\": \"999999\"}"})");
  h.ui.Click("Resend code");
  ASSERT_TRUE(h.WaitForText("Too many codes requested."));
  EXPECT_TRUE(ShownAsError(h, "Too many codes requested."));
  EXPECT_TRUE(h.ui.HasText("Resent 2 time(s)"));
  EXPECT_EQ(h.ui.FieldText("Verification code"), "") << "a refused answer's code is not used";
  EXPECT_TRUE(h.ui.IsEnabled("Resend code"));
}

// ---- Creating an account ----

TEST(AuthRegister, ANewAccountIsCreatedVerifiedAndSignedIn) {
  NoPopups no_popups;
  AppHarness h;
  // A login typed before deciding to create an account: the new account replaces it.
  h.ui.TypeInto("Username or email", "demo");
  OpenRegister(h);
  // The spaces around the user name and address check that both are trimmed before sending; the
  // password is sent as typed.
  FillRegister(h, " newdev ", " newdev@example.com ", "new-password", "new-password", true);
  h.ui.Click("Create account");
  // With the captcha still on, the first request goes out with an empty captcha token and is
  // refused. The error is shown, and the page waits for the user to try again.
  ASSERT_TRUE(WaitForWrapped(h, kNoPopupForCaptcha));
  EXPECT_TRUE(ShownAsError(h, kNoPopupForCaptcha));
  ASSERT_EQ(Received(h, "/api/register"), 1u) << "the captcha refusal is not retried by itself";
  const json::Value first = LastBody(h, "/api/register");
  // Both the field set and its order are pinned; the captcha token is the last field.
  EXPECT_EQ(FieldNames(first), "username,email,password,accept_terms,cf_turnstile_response");
  EXPECT_EQ(first.Get("username").AsString(), "newdev");
  EXPECT_EQ(first.Get("email").AsString(), "newdev@example.com");
  EXPECT_EQ(first.Get("password").AsString(), "new-password");
  EXPECT_TRUE(first.Get("accept_terms").AsBool());
  EXPECT_EQ(first.Get("cf_turnstile_response").AsString(), "");
  EXPECT_TRUE(h.ui.IsEnabled("Create account"));

  // With the captcha turned off, the same form is sent again and the account is created.
  CaptchaOff(h);
  h.ui.Click("Create account");
  ASSERT_TRUE(WaitForWrapped(h, "Account created! Check your email for the verification code."));
  EXPECT_NE(FindWrapped(h, "Enter the verification code we sent to newdev@example.com."), nullptr);
  // A fresh account starts with 5 attempts; AWrongCodeShowsTheServersMessageAndTheAttemptsLeft
  // shows each wrong code uses one.
  EXPECT_TRUE(h.ui.HasText("5 attempts remaining"));
  const std::string code = LastMailedCode(h, "newdev@example.com", "verify");
  ASSERT_FALSE(code.empty());
  EXPECT_EQ(h.ui.FieldText("Verification code"), code);

  h.ui.Click("Verify");
  ASSERT_TRUE(h.WaitForText("Email verified! You can now sign in."));
  EXPECT_EQ(h.ui.FieldText("Username or email"), "newdev");
  // The sign-in password field holds as many bullets as "new-password" has characters. This shows
  // the password typed at registration was handed on to sign-in.
  EXPECT_EQ(h.ui.FieldText("Password"), Bullets(std::string_view("new-password").size()))
      << "the new account's password goes with its name";

  OpenRegister(h);
  // The form keeps the user name exactly as typed, spaces included, though it was trimmed when
  // sent.
  EXPECT_EQ(h.ui.FieldText("Username"), " newdev ") << "the form keeps what was typed";
  EXPECT_EQ(h.ui.FieldText("Password"), "") << "its password was wiped once handed on";
  EXPECT_EQ(h.ui.FieldText("Confirm password"), "");
  h.ui.Click("Sign in");  // the link back
  h.ui.Click("Sign in");  // the button
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "newdev");
}

TEST(AuthRegister, ARefusalShowsTheServersMessageAndKeepsTheForm) {
  AppHarness h;
  CaptchaOff(h);
  OpenRegister(h);
  // "demo" already exists on the service, so the service refuses it; this is not caught by the
  // form's own checks.
  FillRegister(h, "demo", "someone@example.com", "new-password", "new-password", true);
  h.ui.Click("Create account");
  ASSERT_TRUE(h.WaitForText("That username is already taken."));
  EXPECT_TRUE(ShownAsError(h, "That username is already taken."));
  EXPECT_TRUE(h.ui.HasText("Create your account"));
  EXPECT_EQ(h.ui.FieldText("Email"), "someone@example.com");
  // Twelve bullets for the twelve characters of "new-password" show the repeated password survived
  // the refusal.
  EXPECT_EQ(h.ui.FieldText("Confirm password"), Bullets(12)) << "nothing typed is lost";
}

// ---- Resetting a forgotten password ----

TEST(AuthReset, ANewPasswordReplacesTheOldOne) {
  struct Case {
    const char* identifier;
    const char* field;  // how the identifier travels
    const char* other;  // the field that must not be sent
  };
  // A bare name travels as "username" and an address as "email"; the other field must be absent
  // from both requests.
  const Case cases[] = {
      {"demo", "username", "email"},
      {kDemoAddress, "email", "username"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.identifier);
    AppHarness h;
    h.ui.TypeInto("Username or email", c.identifier);
    OpenForgotRequest(h);
    EXPECT_EQ(h.ui.FieldText("Username or email"), c.identifier) << "the login is carried over";
    h.ui.Click("Send reset code");
    ASSERT_TRUE(h.WaitForText("Choose a new password"));
    EXPECT_TRUE(ShownMuted(h, "If the account exists, a reset code has been sent."));
    const json::Value request = LastBody(h, "/api/password-reset/request");
    // Comparing all field names with the one expected name proves the request carries that field
    // alone.
    EXPECT_EQ(FieldNames(request), c.field);
    EXPECT_EQ(request.Get(c.field).AsString(), c.identifier);
    // Whichever identifier was used, the reset mail goes to the demo account's address.
    const std::string code = LastMailedCode(h, kDemoAddress, "reset");
    ASSERT_FALSE(code.empty());
    EXPECT_EQ(h.ui.FieldText("Reset code"), code);

    h.ui.TypeInto("New password", "fresh-password");
    h.ui.TypeInto("Confirm password", "fresh-password");
    h.ui.Click("Update password");
    ASSERT_TRUE(h.WaitForText("Password updated! You can now sign in."));
    EXPECT_TRUE(ShownMuted(h, "Password updated! You can now sign in."));
    const json::Value confirm = LastBody(h, "/api/password-reset/confirm");
    EXPECT_EQ(confirm.Get("code").AsString(), code);
    EXPECT_EQ(confirm.Get("new_password").AsString(), "fresh-password");
    EXPECT_EQ(confirm.Get(c.field).AsString(), c.identifier) << "the same field as the request";
    EXPECT_FALSE(confirm.Has(c.other));
    EXPECT_EQ(h.ui.FieldText("Username or email"), c.identifier);
    EXPECT_EQ(h.ui.FieldText("Password"), "");

    // The password from before the reset, "demo-password", must now be refused.
    h.ui.TypeInto("Password", "demo-password");
    h.ui.Click("Sign in");
    ASSERT_TRUE(h.WaitForText("Invalid username/email or password."))
        << "the old password no longer signs in";
    h.ui.TypeInto("Password", "fresh-password");
    h.ui.Click("Sign in");
    ASSERT_TRUE(h.WaitForScreen(App::kHome));
    EXPECT_EQ(h.app->session.user.Get("username").AsString(), "demo");
  }
}

TEST(AuthReset, AWrongCodeChangesNothing) {
  AppHarness h;
  OpenForgotConfirm(h);
  // Reads the code already filled in on the page and changes its first character, so the code is
  // wrong but keeps its length.
  h.ui.TypeInto("Reset code", WrongCode(h.ui.FieldText("Reset code")));
  h.ui.TypeInto("New password", "fresh-password");
  h.ui.TypeInto("Confirm password", "fresh-password");
  h.ui.Click("Update password");
  ASSERT_TRUE(h.WaitForText("Incorrect code."));
  EXPECT_TRUE(ShownAsError(h, "Incorrect code."));
  EXPECT_TRUE(h.ui.HasText("Choose a new password"));
  // Fourteen bullets for "fresh-password": the new password stays after the refusal.
  EXPECT_EQ(h.ui.FieldText("New password"), Bullets(14)) << "nothing typed is lost";
  // The old password still signs in at the service, so the refused confirm changed nothing.
  EXPECT_EQ(h.service.Api("POST", "/api/login",
                          R"({"username_or_email": "demo", "password": "demo-password"})")
                .status,
            200);
}

// ---- Checks made before anything is sent ----

TEST(AuthAccountForms, AFormThatCannotBeSentSaysWhyAndSendsNothing) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> open;
    std::function<void(AppHarness&)> fill;
    const char* button;
    const char* path;  // must receive nothing
    const char* message;
  };
  // Each factory returns a lambda that copies the pointers it is given, so every case fills its
  // form when it runs, inside its own harness.
  const auto register_form = [](const char* user, const char* email, const char* password,
                                const char* repeat, bool accept) {
    return [=](AppHarness& h) { FillRegister(h, user, email, password, repeat, accept); };
  };
  const auto new_password = [](const char* password, const char* repeat) {
    return [=](AppHarness& h) {
      h.ui.TypeInto("New password", password);
      h.ui.TypeInto("Confirm password", repeat);
    };
  };
  // Besides naming each case's message, the order of the cases pins which check wins. Mismatched
  // passwords are reported before unchecked terms, and unchecked terms before an empty user name.
  // A password of five characters is too short, so the minimum is six.
  const Case cases[] = {
      {"different passwords win over the unchecked terms", OpenRegister,
       register_form("newdev", "n@example.com", "secret1", "secret2", false), "Create account",
       "/api/register", "Passwords do not match."},
      {"five equal characters", OpenRegister,
       register_form("newdev", "n@example.com", "abcde", "abcde", true), "Create account",
       "/api/register", "Password must be at least 6 characters long."},
      {"terms unchecked win over an empty user name", OpenRegister,
       register_form("", "", "secret1", "secret1", false), "Create account", "/api/register",
       "You must accept the Terms of Service to register."},
      {"a user name of spaces", OpenRegister,
       register_form("   ", "n@example.com", "secret1", "secret1", true), "Create account",
       "/api/register", "Username and email are required."},
      {"no e-mail address", OpenRegister, register_form("newdev", "", "secret1", "secret1", true),
       "Create account", "/api/register", "Username and email are required."},
      {"a code of spaces", SignInUnverified,
       [](AppHarness& h) { h.ui.TypeInto("Verification code", "  "); }, "Verify",
       "/api/register/verify", "Verification code is required."},
      {"no identifier to reset", OpenForgotRequest,
       [](AppHarness& h) { h.ui.TypeInto("Username or email", "  "); }, "Send reset code",
       "/api/password-reset/request", "Enter your username or email."},
      {"different new passwords", OpenForgotConfirm, new_password("secret1", "secret2"),
       "Update password", "/api/password-reset/confirm", "Passwords do not match."},
      {"a short new password", OpenForgotConfirm, new_password("abc", "abc"), "Update password",
       "/api/password-reset/confirm", "Password must be at least 6 characters long."},
  };
  // Each case gets a fresh harness with the captcha off, so a captcha refusal cannot take the
  // place of the local check being tested.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    CaptchaOff(h);
    SignInPageLoaded(h);
    c.open(h);
    c.fill(h);
    h.ui.Click(c.button);
    EXPECT_TRUE(ShownAsError(h, c.message)) << h.ui.DescribeFrame();
    // Not a single request may reach the path: the form must stop before sending.
    EXPECT_EQ(Received(h, c.path), 0u);
  }
}

TEST(AuthAccountForms, EnterInTheLastFieldSubmits) {
  AppHarness h;
  CaptchaOff(h);
  OpenRegister(h);
  FillRegister(h, "newdev", "newdev@example.com", "new-password", "new-password", true);
  // Clicking the confirm field by its ID gives it focus, so the Enter key is delivered to the
  // form's last field.
  h.ui.Click("##field_Confirm password");
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.WaitForText("Verify your email"));
  // Exactly one request is sent, which proves Enter submitted the form once.
  EXPECT_EQ(Received(h, "/api/register"), 1u);
}

// ---- Moving between the pages ----

TEST(AuthAccountPages, LinksLeadToEachPageAndBackKeepingWhatWasTyped) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> open;
    const char* field;  // typed on the page, kept when coming back
    const char* back;
    const char* back_title;
    std::function<void(AppHarness&)> reopen;
    std::string expect;  // the field once the page is open again
  };
  // Each case types "kept", leaves, and reopens the page. Only the create-account form keeps it.
  // The reset link copies the sign-in login, replacing it with "demo". A new reset code or a new
  // refusal brings back empty fields.
  const Case cases[] = {
      {"create account: the form is kept", OpenRegister, "Username", "Sign in", "Welcome back",
       OpenRegister, "kept"},
      {"reset request: the link copies the sign-in login", OpenForgotRequest,
       "Username or email", "Back to sign in", "Welcome back",
       [](AppHarness& h) {
         h.ui.TypeInto("Username or email", "demo");
         h.ui.Click("Forgot password?");
       },
       "demo"},
      {"reset confirm: a new code starts with empty passwords", OpenForgotConfirm,
       "New password", "Back", "Reset your password",
       [](AppHarness& h) {
         h.ui.Click("Send reset code");
         h.WaitForText("Choose a new password");
       },
       ""},
      {"verification: a new refusal starts with an empty code", SignInUnverified,
       "Verification code", "Back", "Welcome back",
       [](AppHarness& h) {
         h.ui.Click("Sign in");
         h.WaitForText("Verify your email");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    c.open(h);
    // "kept" is typed into the page's field before leaving, so the reopened page shows whether it
    // survived.
    h.ui.TypeInto(c.field, "kept");
    h.ui.Click(c.back);
    ASSERT_TRUE(h.ui.HasText(c.back_title)) << h.ui.DescribeFrame();
    c.reopen(h);
    EXPECT_EQ(h.ui.FieldText(c.field), c.expect);
  }
}

TEST(AuthAccountPages, TheSignInPagesLinksSitWhereTheyBelong) {
  AppHarness h;
  const Rect button = h.ui.RectOf("Sign in");  // full width: the card's content
  const Rect remember = h.ui.RectOf("Remember me");
  const Rect forgot = h.ui.RectOf("Forgot password?");
  // A tolerance of one pixel allows for rounding. The link's right edge must line up with the
  // full-width button's right edge.
  EXPECT_NEAR(forgot.x + forgot.w, button.x + button.w, 1) << "right-aligned";
  EXPECT_NEAR(forgot.y + forgot.h / 2, remember.y + remember.h / 2, 1) << "in the same row";

  const uitest::DrawnText* question = h.ui.FindText("Don't have an account?");
  ASSERT_NE(question, nullptr);
  const Rect create = h.ui.RectOf("Create one");
  EXPECT_GT(question->rect.y, button.y) << "below the button";
  // The midpoint between the question's left edge and the link's right edge must match the
  // button's centre, which shows the pair is centred as one line.
  EXPECT_NEAR((question->rect.x + create.x + create.w) / 2, button.x + button.w / 2, 1)
      << "the pair is centred";
}

TEST(AuthAccountPages, ChangingPageClearsTheStatusLine) {
  AppHarness h;
  OpenForgotRequest(h);
  // Sending with an empty identifier produces the local error, which is the status line that must
  // be cleared.
  h.ui.Click("Send reset code");
  ASSERT_TRUE(h.ui.HasText("Enter your username or email."));
  h.ui.Click("Back to sign in");
  EXPECT_FALSE(h.ui.HasText("Enter your username or email."));
  h.ui.Click("Forgot password?");
  EXPECT_FALSE(h.ui.HasText("Enter your username or email."));
}

TEST(AuthAccountPages, TheTermsLinkOpensTheServersTermsInTheBrowser) {
  AppHarness h;
  OpenRegister(h);
  h.ui.Click("Terms of Service");
  ASSERT_FALSE(h.ui.Services().opened_urls.empty());
  // The link opens the service's own /terms page through the platform's browser service, and the
  // form stays open.
  EXPECT_EQ(h.ui.Services().opened_urls.back(), h.service.Url() + "/terms");
  EXPECT_TRUE(h.ui.HasText("Create your account"));
}

// ---- While a request runs ----

TEST(AuthAccountPages, ARunningRequestIsSentOnceAndHoldsItsPage) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> open;
    const char* button;
    const char* path;
    const char* leave;  // a link or button that leaves the page
    const char* title;  // of the page that must stay
  };
  const Case cases[] = {
      {"sign in", [](AppHarness& h) {
         h.ui.TypeInto("Username or email", "demo");
         h.ui.TypeInto("Password", "wrong-password");
       }, "Sign in", "/api/login", "Create one", "Welcome back"},
      {"create account", [](AppHarness& h) {
         OpenRegister(h);
         FillRegister(h, "newdev", "newdev@example.com", "new-password", "new-password", true);
       }, "Create account", "/api/register", "Sign in", "Create your account"},
      {"verify", SignInUnverified, "Verify", "/api/register/verify", "Back", "Verify your email"},
      {"resend", SignInUnverified, "Resend code", "/api/register/resend", "Back",
       "Verify your email"},
      {"reset request", [](AppHarness& h) {
         OpenForgotRequest(h);
         h.ui.TypeInto("Username or email", "demo");
       }, "Send reset code", "/api/password-reset/request", "Back to sign in",
       "Reset your password"},
      {"reset confirm", [](AppHarness& h) {
         OpenForgotConfirm(h);
         h.ui.TypeInto("New password", "fresh-password");
         h.ui.TypeInto("Confirm password", "fresh-password");
       }, "Update password", "/api/password-reset/confirm", "Back", "Choose a new password"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    CaptchaOff(h);
    SignInPageLoaded(h);
    c.open(h);
    // Verify needs a non-empty code, or the local check would stop it and nothing would reach the
    // held path.
    if (std::string_view(c.button) == "Verify") h.ui.TypeInto("Verification code", "123456");
    // The "hold" fault keeps a request to this path open for up to 60 seconds, so the clicks below
    // happen while it is still running.
    h.service.AddFault(std::string(R"({"path": ")") + c.path +
                       R"(", "action": "hold", "seconds": 60})");
    // The button's position is taken before the first click, and the same spot is clicked twice.
    // The second click lands while the first request is held.
    const Rect button = h.ui.RectOf(c.button);
    const Vec2 centre{button.x + button.w / 2, button.y + button.h / 2};
    h.ui.ClickAt(centre);
    h.ui.ClickAt(centre);
    // Tries to leave while the request runs; the page's title must still be shown afterwards.
    h.ui.Click(c.leave);
    EXPECT_TRUE(h.ui.HasText(c.title)) << "left while the request ran:" << h.ui.DescribeFrame();
    // Waits until the service has seen the request before releasing it, so the release cannot come
    // first.
    ASSERT_TRUE(h.WaitForService([&] { return Received(h, c.path) >= 1; }));
    h.ReleaseHeld();
    // The answer either moves on to the next page or gives the button back.
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      return !h.ui.HasText(c.title) || (h.ui.HasItem(c.button) && h.ui.IsEnabled(c.button));
    }));
    // Exactly one request arrived, so the second click did not send another.
    EXPECT_EQ(Received(h, c.path), 1u);
  }
}

}  // namespace
