/*
 * Runs the sign-in screen as one card whose content is picked by page_. Each page validates its
 * fields locally, posts to the service with SignInCallOpts, and handles the answer in a callback
 * that clears busy_, sets status_ and may move on through GoTo. busy_ is the shared lock: submits,
 * provider buttons and the buttons and links that leave a page all check it, so one request runs
 * at a time. Password, provider and link sign-ins all end in CompleteSignIn, which may go through
 * the terms page first. The server dialog changes the base URL and restarts the provider-list and
 * site-key reads, whose callbacks drop answers from a server no longer in use.
 */
#include "screens/auth/auth_screen.h"

#include <cmath>
#include <optional>

#include "app/app.h"
#include "core/crypto.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/auth/auth_rules.h"
#include "screens/webview/captcha_popup.h"
#include "screens/webview/webview.h"
#include "ui/backdrop_view.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

// Draw centres the card in the viewport: a viewport 1000 wide gives a left edge of round((1000 -
// 420) / 2) = 290.
constexpr float kCardWidth = 420;
constexpr float kCardTop = 28;
constexpr float kCardPadding = 28;
constexpr uint32_t kIconUser = 0xE77B;
constexpr uint32_t kIconLock = 0xE72E;
constexpr uint32_t kIconMail = 0xE715;
constexpr uint32_t kIconResend = 0xE724;
constexpr uint32_t kIconSun = 0xE706;
constexpr uint32_t kIconMoon = 0xE708;
constexpr uint32_t kIconGlobe = 0xE774;
constexpr uint32_t kIconServer = 0xE968;
constexpr uint32_t kIconLink = 0xE71B;
// Both the side and the row height of the two corner icon buttons; DrawCornerButtons right-aligns
// a width of spacing + 2 × 28 to fit the pair.
constexpr float kCornerButton = 28;
constexpr float kServerDialogWidth = 480;
constexpr char kSupportAddress[] = "support@velmora.dev";
// The shortest new password NewPasswordProblem accepts. The error message spells out the same
// number, so the two must change together.
constexpr size_t kMinPasswordLength = 6;

// Options for the screen's requests, with auth turned off: they are made before any signed-in
// session is in place.
CallOpts SignInCallOpts() {
  CallOpts opts;
  opts.auth = false;
  return opts;
}

// Drawn two points above the theme's title size; the suspended page passes the danger colour,
// every other page passes the normal text colour.
void PageTitle(std::string_view title, Color colour) {
  const ui::Theme& t = ui::GetTheme();
  ui::TextStyled(title, colour, kFontSemibold, t.font_size_title + 2);
}

// A muted question and its link, the pair centred in the card. True when the link was clicked.
bool CentredPrompt(std::string_view text, std::string_view link) {
  const ui::Theme& t = ui::GetTheme();
  TextEngine* engine = ui::GetTextSystem();
  const float width = engine->MeasureText(text, kFontRegular, t.font_size) + t.spacing +
                      engine->MeasureText(link, kFontRegular, t.font_size);
  ui::BeginRow(24);
  // AlignRight is given the width of what follows, so the cursor moves to avail − (avail + w) / 2
  // = (avail − w) / 2. For example, avail 364 and w 200 give 282, so the pair starts at 82 and
  // leaves 82 on each side.
  ui::AlignRight(std::round((ui::AvailableWidth() + width) / 2));
  ui::TextMuted(text);
  const bool clicked = ui::Link(link);
  ui::EndRow();
  return clicked;
}

// The page's primary action, full width, disabled while busy; busy_label, when given, replaces
// the label meanwhile.
bool PrimaryAction(std::string_view label, bool busy, std::string_view busy_label = {}) {
  // The busy label is used only while busy and only when one is given; Verify, for example, passes
  // none and keeps its label.
  const std::string_view shown = busy && !busy_label.empty() ? busy_label : label;
  // The button is disabled while busy, but pressing Enter in a field still reports a submit, so
  // every caller also checks busy_ before sending.
  return ui::Button(shown, ui::ButtonVariant::Primary, 0, ui::kFillRow, !busy);
}

// A way off the page, held while its request runs: coming back would offer a second request.
bool LeaveButton(std::string_view label, bool busy) {
  return ui::Button(label, ui::ButtonVariant::Ghost, 0, ui::kFillRow, !busy);
}

// Options for a masked new-password field; the reset page passes icon 0, and the create-account
// page passes the lock icon.
ui::TextInputOptions NewPasswordOptions(std::string_view placeholder, uint32_t icon) {
  ui::TextInputOptions options;
  options.placeholder = placeholder;
  options.password = true;
  options.icon = icon;
  return options;
}

// Why a new password and its repeat cannot be sent; null when they can.
const char* NewPasswordProblem(const std::string& password, const std::string& repeat) {
  // The match is checked before the length, so "abc" with "abd" reports the mismatch and not the
  // length. The length is counted in bytes of the string.
  if (password != repeat) return "Passwords do not match.";
  if (password.size() < kMinPasswordLength) return "Password must be at least 6 characters long.";
  return nullptr;
}

// A count the service sent for the note under the code field; none when the field is absent or
// not a number.
std::optional<long long> Count(const json::Value& value) {
  // Only a JSON number counts; a string such as "3" gives none, and then the caller leaves the
  // note as it was.
  if (value.kind != json::Kind::Number) return std::nullopt;
  return static_cast<long long>(value.AsInt());
}

// Returns b when a is empty, and b may be empty too. The result views one of the arguments, so it
// lives only as long as they do.
std::string_view FirstNonEmpty(std::string_view a, std::string_view b) {
  return a.empty() ? b : a;
}

// One line of text centred in the layout's width.
void CentredText(std::string_view text, Color colour, float size) {
  // Uses the same centring as CentredPrompt, in a row 6 taller than the font size.
  const float width = ui::GetTextSystem()->MeasureText(text, kFontRegular, size);
  ui::BeginRow(size + 6);
  ui::AlignRight(std::round((ui::AvailableWidth() + width) / 2));
  ui::TextStyled(text, colour, kFontRegular, size);
  ui::EndRow();
}

// The key used until the server's sign-in page names one. It goes into the captcha page's
// script, so a setting of another shape than a site key's is not used.
std::string ConfiguredSiteKey(const Settings& settings) {
  // Falls back to the built-in key when the setting does not pass IsSiteKeyShape, an empty setting
  // included.
  return webview::IsSiteKeyShape(settings.captcha_site_key) ? settings.captcha_site_key
                                                           : std::string(kDefaultCaptchaSiteKey);
}

// Error text uses the theme's danger colour and other text is muted, one step above the small font
// size.
void StatusLine(const std::string& text, bool error) {
  const ui::Theme& t = ui::GetTheme();
  ui::Spacing(4);
  ui::TextWrapped(text, error ? t.danger : t.text_muted, t.font_size_small + 1, kFontRegular);
}

}  // namespace

// A remembered login sets login_known_, which moves autofocus from the login field to the password
// field. Both background reads start here, before the first frame.
AuthScreen::AuthScreen() {
  const App* app = App::Instance();
  login_ = app->settings.last_login;
  login_known_ = !login_.empty();
  remember_me_ = app->settings.remember_me;
  captcha_site_key_ = ConfiguredSiteKey(app->settings);
  LoadProviders();
  LookUpSiteKey();
}

AuthScreen::~AuthScreen() {
  // Every field that can hold a password is wiped. Login names, codes and tokens are not part of
  // this list.
  for (std::string* secret : {&password_, &reg_password_, &reg_password_repeat_, &reset_password_,
                              &reset_password_repeat_, &link_password_}) {
    SecureWipe(*secret);
  }
}

// Clears the status and busy_ along with the page. A caller that wants a message on the new page
// must set status_ after GoTo, as the result handlers do.
void AuthScreen::GoTo(Page to) {
  page_ = to;
  status_.clear();
  status_is_error_ = false;
  busy_ = false;
  ui::ClearFocus();
}

// ---- [SECTION] The frame ----

void AuthScreen::Draw() {
  const Vec2 viewport = ui::GetViewportSize();
  ui::DrawBackdrop(ui::Now(), 1.0f);
  const Rect area{0, 0, viewport.x, viewport.y};
  // The scroll area covers the whole viewport. The card's layout is as wide as kCardWidth and gets
  // an open-ended height, so a long page scrolls instead of being cut off.
  ui::BeginScrollArea("##auth", area, true);
  const float left = area.x + std::round((area.w - kCardWidth) / 2);
  ui::PushLayout(Rect{left, area.y + kCardTop, kCardWidth, 1000000});
  ui::BeginCard("##authcard", 0, kCardPadding);
  // The default branch draws the sign-in page for Page::Login and for any value not listed.
  switch (page_) {
    case Page::Register:
      DrawRegister();
      break;
    case Page::VerifyEmail:
      DrawVerify();
      break;
    case Page::ForgotRequest:
      DrawForgotRequest();
      break;
    case Page::ForgotConfirm:
      DrawForgotConfirm();
      break;
    case Page::Terms:
      DrawTerms();
      break;
    case Page::Suspended:
      DrawSuspended();
      break;
    case Page::OAuthLink:
      DrawOAuthLink();
      break;
    default:
      DrawLogin();
      break;
  }
  // A single status line serves every page and is drawn inside the card, under that page's
  // content.
  if (!status_.empty()) StatusLine(status_, status_is_error_);
  ui::EndCard();
  ui::Spacing(10);
  DrawCornerButtons();
  ui::PopLayout(true);
  ui::EndScrollArea();
  // Drawn after the scroll area has ended, so the modal is not part of the scrolled content.
  DrawServerDialog();
}

void AuthScreen::DrawCornerButtons() {
  App* app = App::Instance();
  ui::BeginRow(kCornerButton);
  ui::AlignRight(ui::GetTheme().spacing + 2 * kCornerButton);
  // The tooltip shows the current address. Opening the dialog copies that address into the editor
  // and clears any earlier plain-http warning, so the warning from a past edit does not carry
  // over.
  if (ui::IconButton("server", kIconServer, "Change server (" + app->api.base_url + ")",
                     ui::kIconDefaultColour, kCornerButton)) {
    server_edit_ = app->api.base_url;
    server_warned_.clear();
    show_server_dialog_ = true;
  }
  const bool light = app->settings.light_theme;
  if (ui::IconButton("theme", light ? kIconMoon : kIconSun, light ? "Dark theme" : "Light theme",
                     ui::kIconDefaultColour, kCornerButton)) {
    // The icon and tooltip name the theme a click switches to, not the current one.
    app->SetTheme(!light);
  }
  ui::EndRow();
}

// ---- [SECTION] Sign-in page ----

void AuthScreen::DrawLogin() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Welcome back", t.text);
  ui::TextMuted("Sign in to manage your applications.");
  ui::Spacing(8);

  ui::TextInputOptions login_options;
  login_options.placeholder = "Username or email";
  login_options.icon = kIconUser;
  // Exactly one of the two fields takes autofocus: the login field when nothing is remembered, the
  // password field otherwise.
  login_options.autofocus = !login_known_;
  ui::TextField("Username or email", login_, login_options);
  // Enter in the login field or the password field submits the same way the button does.
  bool submit = ui::TextInputSubmitted();

  ui::TextInputOptions password_options;
  password_options.placeholder = "Password";
  password_options.password = true;
  password_options.icon = kIconLock;
  password_options.autofocus = login_known_;
  ui::TextField("Password", password_, password_options);
  submit = submit || ui::TextInputSubmitted();

  ui::BeginRow(26);
  ui::Checkbox("Remember me", remember_me_);
  ui::AlignRight(ui::GetTextSystem()->MeasureText("Forgot password?", kFontRegular, t.font_size));
  // Links leave a page only while nothing runs: coming back would offer a second request.
  if (ui::Link("Forgot password?") && !busy_) {
    // The reset page starts with whatever was typed as the login.
    reset_login_ = login_;
    GoTo(Page::ForgotRequest);
  }
  ui::EndRow();
  ui::Spacing(6);

  if (PrimaryAction("Sign in", busy_, "Signing in...")) submit = true;
  // The busy check repeats here because Enter can set submit while the button is disabled.
  if (submit && !busy_) Submit();

  if (!oauth_providers_.empty()) {
    ui::Spacing(6);
    CentredText("or continue with", t.text_faint, t.font_size_small);
    for (const std::string& provider : oauth_providers_) {
      // PushId scopes each button to its provider name, so the buttons drawn by this loop keep
      // separate identities.
      ui::PushId(provider);
      if (ui::Button(auth::ProviderLabel(provider) + "##oauth", ui::ButtonVariant::Secondary,
                     kIconGlobe, ui::kFillRow, !busy_)) {
        // The provider buttons are disabled while busy, so a second popup cannot start during a
        // request.
        StartOAuth(provider);
      }
      ui::PopId();
    }
  }

  ui::Spacing(6);
  if (CentredPrompt("Don't have an account?", "Create one") && !busy_) GoTo(Page::Register);
}

void AuthScreen::Submit() {
  // The login is trimmed for this check but the password is not: a password of spaces passes and
  // is sent as typed.
  if (Trim(login_).empty() || password_.empty()) {
    status_ = "Enter your username/email and password.";
    status_is_error_ = true;
    return;
  }
  // captcha_required_ holds what the previous answer said, so once the server has asked for a
  // check, every later attempt opens the popup first.
  if (captcha_required_) {
    WithCaptcha([this](const std::string& token) { SubmitLogin(token); });
  } else {
    SubmitLogin({});
  }
}

void AuthScreen::SubmitLogin(const std::string& captcha_token) {
  busy_ = true;
  status_.clear();
  json::Value body = json::Value::Object();
  body.Set("username_or_email", Trim(login_));
  body.Set("password", password_);
  body.Set("remember_me", remember_me_);
  // The token field is added only when a token exists, so a first attempt carries no captcha field
  // at all.
  if (!captcha_token.empty()) body.Set("cf_turnstile_response", captcha_token);
  App::Instance()->api.Post("/api/login", std::move(body),
                            [this](const ApiResult& result) { HandleLoginResponse(result); },
                            alive_, SignInCallOpts());
}

void AuthScreen::HandleLoginResponse(const ApiResult& result) {
  busy_ = false;
  // Set from every answer, either from the data flag or from the error code; an answer that has
  // neither resets it to false.
  captcha_required_ =
      result.data.Get("captcha_required").AsBool(false) || result.code == "CAPTCHA_REQUIRED";
  // Suspension is checked before success, and the page shows the answer's message, or its error
  // when the message is empty.
  if (result.code == "ACCOUNT_FROZEN_BY_ADMIN" || result.code == "ACCOUNT_BANNED") {
    // The server's own words only: a stand-in such as "Request failed (403)." would hide the
    // page's own explanation.
    suspended_message_ = result.data.Get("message").AsString();
    if (suspended_message_.empty()) suspended_message_ = result.data.Get("error").AsString();
    GoTo(Page::Suspended);
    return;
  }
  if (result.ok) {
    // The trimmed login is stored only on success, and before CompleteSignIn, so it is remembered
    // even when the terms page comes next.
    App::Instance()->settings.Change(&Settings::Values::last_login, Trim(login_));
    CompleteSignIn(result.data.Get("session_token").AsString(), result.data.Get("user"),
                   result.data.Get("terms_acceptance_required").AsBool(false));
    return;
  }
  if (result.code == "EMAIL_NOT_VERIFIED") {
    const std::string typed = Trim(login_);
    const bool typed_email = typed.find('@') != std::string::npos;
    verify_email_ = typed_email ? typed : result.data.Get("email").AsString();
    verify_username_ = typed_email ? result.data.Get("username").AsString() : typed;
    verify_code_.clear();
    verify_note_.clear();
    GoTo(Page::VerifyEmail);
    // Set after GoTo, which would clear it otherwise; this is not an error, so it shows muted.
    status_ = "Please verify your email before signing in. Enter the code we emailed you.";
    return;
  }
  if (result.code == "CAPTCHA_REQUIRED") {
    // Each CAPTCHA_REQUIRED answer opens the popup, and a token sends the sign-in again with it.
    WithCaptcha([this](const std::string& token) { SubmitLogin(token); });
    return;
  }
  // Falls back to a fixed text when the result carries no message.
  status_ = result.message.empty() ? "Login failed." : result.message;
  status_is_error_ = true;
}

void AuthScreen::WithCaptcha(std::function<void(const std::string&)> then) {
  // The check comes before busy_ is set, so a missing runtime leaves the form usable with an
  // error.
  if (!webview::Available()) {
    status_ = "A security check is required, but the WebKitGTK 4.1 runtime is not installed.";
    status_is_error_ = true;
    return;
  }
  busy_ = true;
  status_ = "Complete the security check in the popup window...";
  status_is_error_ = false;
  // A weak copy of the screen's alive_ goes into the callback. When the screen has gone, the
  // callback returns without touching this.
  std::weak_ptr<int> alive = alive_;
  webview::Captcha(App::Instance()->api.base_url, captcha_site_key_,
                   [this, alive, then = std::move(then)](const std::string& token) {
                     if (alive.expired()) return;
                     busy_ = false;
                     // An empty token means the popup ended without a pass; busy_ is cleared in
                     // both cases, and then is left unchanged by this callback.
                     if (token.empty()) {
                       status_ = "Security check cancelled.";
                       status_is_error_ = true;
                       return;
                     }
                     status_.clear();
                     then(token);
                   });
}

void AuthScreen::CompleteSignIn(const std::string& token, const json::Value& user,
                                bool terms_required) {
  // An answer without a session token keeps the screen on its page with an error.
  if (token.empty()) {
    status_ = "The server did not return a session.";
    status_is_error_ = true;
    return;
  }
  if (terms_required) {
    // The token and user wait here until AcceptTerms succeeds or DeclineTerms sends them to
    // logout.
    pending_token_ = token;
    pending_user_ = user;
    GoTo(Page::Terms);
    return;
  }
  // The name is copied before OnSignedIn, so the toast does not read user afterwards; user can be
  // the screen's own pending_user_.
  SecureWipe(password_);
  const std::string name = user.Get("username").AsString();
  App::Instance()->OnSignedIn(token, user, remember_me_);
  ui::ShowToast("Welcome back, " + name + "!", 1, 4);
}

// ---- [SECTION] Create-account page ----

void AuthScreen::DrawRegister() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Create your account", t.text);
  ui::TextMuted("Start managing licenses in minutes.");
  ui::Spacing(8);

  ui::TextInputOptions username_options;
  // Only emptiness is checked here; the length range in the placeholder is left to the service to
  // enforce.
  username_options.placeholder = "3-32 characters";
  username_options.icon = kIconUser;
  username_options.autofocus = true;
  ui::TextField("Username", reg_username_, username_options);

  ui::TextInputOptions email_options;
  email_options.placeholder = "you@example.com";
  email_options.icon = kIconMail;
  ui::TextField("Email", reg_email_, email_options);

  ui::TextField("Password", reg_password_, NewPasswordOptions("At least 6 characters", kIconLock));
  ui::TextField("Confirm password", reg_password_repeat_,
                NewPasswordOptions("Repeat password", kIconLock));
  bool submit = ui::TextInputSubmitted();

  ui::BeginRow(26);
  ui::Checkbox("I accept the", accept_terms_);
  if (ui::Link("Terms of Service")) {
    // Opens the service's terms page at base_url + "/terms" in the external browser.
    webview::OpenInBrowser(App::Instance()->api.base_url + "/terms");
  }
  ui::EndRow();
  ui::Spacing(6);

  if (PrimaryAction("Create account", busy_, "Creating account...")) submit = true;
  if (submit && !busy_) SubmitRegisterForm();

  ui::Spacing(4);
  if (CentredPrompt("Already have an account?", "Sign in") && !busy_) GoTo(Page::Login);
}

void AuthScreen::SubmitRegisterForm() {
  // The first problem wins, in order: password pair, then terms, then names. An empty username
  // with mismatched passwords therefore reports "Passwords do not match."
  const char* problem = NewPasswordProblem(reg_password_, reg_password_repeat_);
  if (!problem && !accept_terms_) problem = "You must accept the Terms of Service to register.";
  if (!problem && (Trim(reg_username_).empty() || Trim(reg_email_).empty())) {
    problem = "Username and email are required.";
  }
  if (problem) {
    status_ = problem;
    status_is_error_ = true;
    return;
  }
  // The first attempt goes without a token; the service's answer decides whether a check is
  // needed.
  SubmitRegister({});
}

void AuthScreen::SubmitRegister(const std::string& captcha_token) {
  busy_ = true;
  status_ = "Creating your account...";
  status_is_error_ = false;
  json::Value body = json::Value::Object();
  body.Set("username", Trim(reg_username_));
  body.Set("email", Trim(reg_email_));
  body.Set("password", reg_password_);
  body.Set("accept_terms", accept_terms_);
  // Unlike the sign-in body, the field is always present, with an empty string on the first
  // attempt.
  body.Set("cf_turnstile_response", captcha_token);
  App::Instance()->api.Post(
      "/api/register", std::move(body),
      [this, captcha_token](const ApiResult& result) { OnRegisterResult(result, captcha_token); },
      alive_, SignInCallOpts());
}

void AuthScreen::OnRegisterResult(const ApiResult& result, const std::string& captcha_token) {
  busy_ = false;
  if (!result.ok) {
    // One captcha round only: a refusal of a request that carried a token is final.
    const bool captcha = result.code == "CAPTCHA_FAILED" || result.code == "CAPTCHA_REQUIRED";
    // No token gives a popup followed by SubmitRegister(token). A second captcha refusal, now with
    // a token, falls through to the error text.
    if (captcha && captcha_token.empty()) {
      WithCaptcha([this](const std::string& token) { SubmitRegister(token); });
      return;
    }
    status_ = result.ErrorOr("Registration failed.");
    status_is_error_ = true;
    return;
  }
  verify_email_ = Trim(reg_email_);
  verify_username_ = Trim(reg_username_);
  // The code field is filled from the answer's debug_code.
  verify_code_ = result.data.Get("debug_code").ToString();
  verify_note_.clear();
  // The note is set only when attempts_remaining is a number: 5 gives "5 attempts remaining".
  if (const auto left = Count(result.data.Get("attempts_remaining"))) {
    verify_note_ = StrFormat("%lld attempts remaining", *left);
  }
  // The password stays only to fill in the sign-in once the address is verified.
  SecureWipe(reg_password_repeat_);
  GoTo(Page::VerifyEmail);
  // Set after GoTo so it survives the page change.
  status_ = result.ErrorOr("Account created! Check your email for the verification code.");
}

// ---- [SECTION] Verification page ----

void AuthScreen::DrawVerify() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Verify your email", t.text);
  // The text names the email, else the username, else the words "your email".
  std::string_view to = FirstNonEmpty(verify_email_, verify_username_);
  if (to.empty()) to = "your email";
  ui::TextWrappedMuted("Enter the verification code we sent to " + std::string(to) + ".");
  ui::Spacing(4);

  ui::TextInputOptions code_options;
  code_options.placeholder = "123456";
  code_options.autofocus = true;
  code_options.icon = kIconMail;
  code_options.monospace = true;
  ui::TextField("Verification code", verify_code_, code_options);
  bool submit = ui::TextInputSubmitted();
  if (!verify_note_.empty()) ui::Caption(verify_note_);

  ui::Spacing(4);
  if (PrimaryAction("Verify", busy_)) submit = true;
  if (submit && !busy_) SubmitVerify();

  ui::BeginColumns(2, 8, nullptr);
  if (ui::Button("Resend code", ui::ButtonVariant::Secondary, kIconResend, ui::kFillRow,
                 !busy_)) {
    ResendCode();
  }
  ui::NextColumn();
  if (LeaveButton("Back", busy_)) GoTo(Page::Login);
  ui::EndColumns();
}

// The account the code belongs to, each name only when known.
json::Value AuthScreen::VerifyTarget() const {
  // An empty object when neither name is known; otherwise each known name is sent.
  json::Value body = json::Value::Object();
  if (!verify_email_.empty()) body.Set("email", verify_email_);
  if (!verify_username_.empty()) body.Set("username", verify_username_);
  return body;
}

void AuthScreen::SubmitVerify() {
  const std::string code = Trim(verify_code_);
  if (code.empty()) {
    status_ = "Verification code is required.";
    status_is_error_ = true;
    return;
  }
  busy_ = true;
  json::Value body = json::Value::Object();
  body.Set("code", code);
  // VerifyTarget's fields follow the code, so the verify body and the resend body name the account
  // the same way.
  for (json::Value::Member& name : VerifyTarget().members) {
    body.Set(name.first, std::move(name.second));
  }
  App::Instance()->api.Post("/api/register/verify", std::move(body),
                            [this](const ApiResult& result) { OnVerifyResult(result); }, alive_,
                            SignInCallOpts());
}

void AuthScreen::OnVerifyResult(const ApiResult& result) {
  busy_ = false;
  // On failure the page stays, and the note refreshes when the answer counts the attempts left.
  if (!result.ok) {
    status_ = result.ErrorOr("Verification failed.");
    status_is_error_ = true;
    if (const auto left = Count(result.data.Get("attempts_remaining"))) {
      verify_note_ = StrFormat("%lld attempts remaining", *left);
    }
    return;
  }
  // An account just created is signed in with the name and password it was created with, as a
  // pair: a login left from earlier would otherwise be sent with the new account's password.
  if (!reg_password_.empty() && verify_username_ == Trim(reg_username_)) {
    login_ = verify_username_;
    SecureWipe(password_);
    password_ = reg_password_;
    SecureWipe(reg_password_);
  } else if (login_.empty()) {
    // When the names do not pair up, a login already typed is kept and only an empty one is
    // filled, with the username preferred over the email.
    login_ = FirstNonEmpty(verify_username_, verify_email_);
  }
  GoTo(Page::Login);
  // Set after GoTo, which clears the status.
  status_ = "Email verified! You can now sign in.";
}

void AuthScreen::ResendCode() {
  // Only busy_ stops repeated resends; the resend and back buttons are both disabled while busy_
  // is set.
  busy_ = true;
  App::Instance()->api.Post("/api/register/resend", VerifyTarget(),
                            [this](const ApiResult& result) { OnCodeResent(result); }, alive_,
                            SignInCallOpts());
}

void AuthScreen::OnCodeResent(const ApiResult& result) {
  busy_ = false;
  // The error flag follows result.ok; a failure shows as an error with the fallback wording.
  status_ = result.ErrorOr(result.ok ? "A new code was sent." : "Could not resend the code.");
  status_is_error_ = !result.ok;
  if (result.ok) {
    const std::string code = result.data.Get("debug_code").ToString();
    // Only a non-empty code replaces the field, so a user's own typing survives an answer without
    // one.
    if (!code.empty()) verify_code_ = code;
  }
  // The note changes whenever the answer holds a numeric count, on failure as well: 2 gives
  // "Resent 2 time(s)".
  if (const auto resent = Count(result.data.Get("resend_count"))) {
    verify_note_ = StrFormat("Resent %lld time(s)", *resent);
  }
}

// ---- [SECTION] Password reset pages ----

void AuthScreen::DrawForgotRequest() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Reset your password", t.text);
  ui::TextWrappedMuted("Enter your username or email and we'll send you a reset code.");
  ui::Spacing(4);

  ui::TextInputOptions login_options;
  login_options.placeholder = "Username or email";
  login_options.autofocus = true;
  login_options.icon = kIconUser;
  ui::TextField("Username or email", reset_login_, login_options);
  bool submit = ui::TextInputSubmitted();

  ui::Spacing(4);
  if (PrimaryAction("Send reset code", busy_)) submit = true;
  if (submit && !busy_) SubmitResetRequest();
  if (LeaveButton("Back to sign in", busy_)) GoTo(Page::Login);
}

void AuthScreen::SubmitResetRequest() {
  const std::string identifier = Trim(reset_login_);
  if (identifier.empty()) {
    status_ = "Enter your username or email.";
    status_is_error_ = true;
    return;
  }
  busy_ = true;
  const bool email = identifier.find('@') != std::string::npos;
  reset_email_ = email ? identifier : std::string();
  reset_username_ = email ? std::string() : identifier;
  json::Value body = json::Value::Object();
  body.Set(email ? "email" : "username", identifier);
  App::Instance()->api.Post("/api/password-reset/request", std::move(body),
                            [this](const ApiResult& result) { OnResetRequested(result); }, alive_,
                            SignInCallOpts());
}

void AuthScreen::OnResetRequested(const ApiResult& result) {
  busy_ = false;
  if (!result.ok) {
    status_ = result.ErrorOr("Could not send a reset code.");
    status_is_error_ = true;
    return;
  }
  // The code field is prefilled from debug_code, and both new-password fields are wiped so an
  // earlier pair is not sent again.
  reset_code_ = result.data.Get("debug_code").ToString();
  SecureWipe(reset_password_);
  SecureWipe(reset_password_repeat_);
  GoTo(Page::ForgotConfirm);
  // Set after GoTo so it shows on the confirm page.
  status_ = result.ErrorOr("If the account exists, a reset code has been sent.");
}

void AuthScreen::DrawForgotConfirm() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Choose a new password", t.text);
  ui::Spacing(4);

  ui::TextInputOptions code_options;
  code_options.placeholder = "Code from the email";
  code_options.autofocus = true;
  code_options.monospace = true;
  ui::TextField("Reset code", reset_code_, code_options);
  ui::TextField("New password", reset_password_, NewPasswordOptions("At least 6 characters", 0));
  ui::TextField("Confirm password", reset_password_repeat_,
                NewPasswordOptions("Repeat password", 0));
  bool submit = ui::TextInputSubmitted();

  ui::Spacing(4);
  if (PrimaryAction("Update password", busy_)) submit = true;
  if (submit && !busy_) SubmitNewPassword();
  // Back returns to the request page, where reset_login_ still holds the name.
  if (LeaveButton("Back", busy_)) GoTo(Page::ForgotRequest);
}

void AuthScreen::SubmitNewPassword() {
  // Only the password pair is checked here; an empty code is sent, and the service decides.
  if (const char* problem = NewPasswordProblem(reset_password_, reset_password_repeat_)) {
    status_ = problem;
    status_is_error_ = true;
    return;
  }
  busy_ = true;
  json::Value body = json::Value::Object();
  body.Set("code", Trim(reset_code_));
  body.Set("new_password", reset_password_);
  // SubmitResetRequest fills only one of these, so exactly one name key is sent.
  if (!reset_email_.empty()) body.Set("email", reset_email_);
  if (!reset_username_.empty()) body.Set("username", reset_username_);
  App::Instance()->api.Post("/api/password-reset/confirm", std::move(body),
                            [this](const ApiResult& result) { OnPasswordReset(result); }, alive_,
                            SignInCallOpts());
}

void AuthScreen::OnPasswordReset(const ApiResult& result) {
  busy_ = false;
  if (!result.ok) {
    status_ = result.ErrorOr("Could not update the password.");
    status_is_error_ = true;
    return;
  }
  // The sign-in page then shows the account just reset, and the old typed password is wiped with
  // the new pair.
  login_ = FirstNonEmpty(reset_username_, reset_email_);
  SecureWipe(password_);
  SecureWipe(reset_password_);
  SecureWipe(reset_password_repeat_);
  reset_code_.clear();
  GoTo(Page::Login);
  status_ = "Password updated! You can now sign in.";
}

// ---- [SECTION] Terms page ----

void AuthScreen::DrawTerms() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Updated Terms of Service", t.text);
  ui::TextWrappedMuted(
      "Our Terms of Service have changed. Please review and accept them to continue using your "
      "account.");
  ui::Spacing(4);
  if (ui::Link("Read the Terms of Service")) {
    webview::OpenInBrowser(App::Instance()->api.base_url + "/terms");
  }
  ui::Spacing(8);
  // Accept is disabled while busy_; Decline stays enabled whatever busy_ holds.
  if (PrimaryAction("Accept & continue", busy_, "Saving...")) AcceptTerms();
  if (ui::Button("Decline and sign out", ui::ButtonVariant::Ghost, 0, ui::kFillRow, true)) {
    DeclineTerms();
  }
}

void AuthScreen::AcceptTerms() {
  busy_ = true;
  json::Value body = json::Value::Object();
  body.Set("session_token", pending_token_);
  App::Instance()->api.Post(
      "/api/accept-terms", std::move(body),
      [this](const ApiResult& result) {
        busy_ = false;
        if (result.ok) {
          // The token is copied before the field is cleared, because CompleteSignIn receives it by
          // reference. Passing false makes CompleteSignIn go straight on to OnSignedIn.
          const std::string token = pending_token_;
          pending_token_.clear();
          CompleteSignIn(token, pending_user_, false);
          return;
        }
        status_ = result.ErrorOr("Could not record acceptance. Please try again.");
        status_is_error_ = true;
      },
      alive_, SignInCallOpts());
}

void AuthScreen::DeclineTerms() {
  json::Value body = json::Value::Object();
  body.Set("session_token", pending_token_);
  // Sent with no callback and an empty alive handle, so its answer is not handled; the screen
  // returns to sign-in at once.
  App::Instance()->api.Post("/api/logout", std::move(body), nullptr, {}, SignInCallOpts());
  pending_token_.clear();
  GoTo(Page::Login);
}

// ---- [SECTION] Suspended page ----

void AuthScreen::DrawSuspended() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Account unavailable", t.danger);
  // A generic sentence stands in when the service sent no text.
  ui::TextWrappedMuted(suspended_message_.empty() ? "This account has been suspended."
                                                  : suspended_message_);
  ui::Spacing(4);
  ui::TextWrapped(std::string("Believe this is a mistake? Contact ") + kSupportAddress, t.text_faint,
                  t.font_size_small + 1, kFontRegular);
  ui::Spacing(8);
  if (ui::Button("Back to sign in", ui::ButtonVariant::Secondary, 0, ui::kFillRow, true)) {
    GoTo(Page::Login);
  }
}

// ---- [SECTION] External providers and account linking ----

void AuthScreen::EndReads() {
  // Cancels the provider-list and site-key reads through the slots their requests were given.
  providers_request_.Cancel();
  site_key_request_.Cancel();
}

void AuthScreen::LoadProviders() {
  Api& api = App::Instance()->api;
  // An answer of the server used before "Save" must not replace the new server's list.
  api.Get("/api/oauth/admin/providers", {},
          [this, server = api.base_url](const ApiResult& result) {
            // The address is captured when the request starts and compared when the answer
            // arrives. If the request went to A and the user then saved B, A's answer fails the
            // check and is dropped, and B's own request fills the list.
            if (server == App::Instance()->api.base_url) OnProviders(result);
          },
          alive_, CallOpts{.auth = false, .slot = &providers_request_});
}

// A failed request empties the list, which hides the buttons.
void AuthScreen::OnProviders(const ApiResult& result) {
  oauth_providers_ = auth::EnabledProviders(result.data);
}

void AuthScreen::StartOAuth(const std::string& provider) {
  // The runtime check comes before busy_ is set, so without it the buttons stay usable.
  if (!webview::Available()) {
    status_ = "OAuth sign-in needs the WebKitGTK 4.1 runtime.";
    status_is_error_ = true;
    return;
  }
  busy_ = true;
  status_ = "Continue in the sign-in window...";
  status_is_error_ = false;
  std::weak_ptr<int> alive = alive_;
  webview::OAuth(App::Instance()->api.base_url, provider, "login", "",
                 [this, alive](const webview::OAuthResult& result) {
                   // As in WithCaptcha, a screen that has gone is not touched.
                   if (!alive.expired()) OnOAuthResult(result);
                 });
}

void AuthScreen::OnOAuthResult(const webview::OAuthResult& result) {
  busy_ = false;
  status_.clear();
  // auth_rules.h sets the order of the cases. Nothing, a closed popup, returns quietly with busy_
  // and the status already cleared.
  switch (auth::NextOAuthStep(result)) {
    case auth::OAuthStep::Nothing:
      return;
    case auth::OAuthStep::ShowError:
      status_ = "Sign-in failed: " + result.error;
      status_is_error_ = true;
      return;
    case auth::OAuthStep::LinkAccount:
      // The provider's link data is kept for the link page, and its password field is wiped so an
      // earlier entry is not submitted.
      link_token_ = result.link_token;
      link_provider_ = result.provider;
      link_email_ = result.email;
      SecureWipe(link_password_);
      GoTo(Page::OAuthLink);
      return;
    case auth::OAuthStep::ValidateSession: {
      // busy_ is set again at once to cover the validation request.
      busy_ = true;
      json::Value body = json::Value::Object();
      body.Set("session_token", result.session);
      App::Instance()->api.Post(
          "/api/validate-session", std::move(body),
          [this, token = result.session](const ApiResult& answer) {
            OnSessionValidated(answer, token);
          },
          alive_, SignInCallOpts());
      return;
    }
  }
}

// Shared by the provider and the link paths. The service may still owe the terms for the
// account, as after a password sign-in: the terms page then stands before the home screen.
void AuthScreen::OnSessionValidated(const ApiResult& result, const std::string& token) {
  busy_ = false;
  if (!result.ok) {
    status_ = result.ErrorOr("Could not validate the new session.");
    status_is_error_ = true;
    return;
  }
  // A valid session goes through the same terms check as a password sign-in.
  CompleteSignIn(token, result.data.Get("user"),
                 result.data.Get("terms_acceptance_required").AsBool(false));
}

void AuthScreen::DrawOAuthLink() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Link your account", t.text);
  ui::TextWrappedMuted(StrFormat(
      "An account already exists for %s. Enter its password to link your %s sign-in.",
      link_email_.c_str(), link_provider_.c_str()));
  ui::Spacing(4);

  ui::TextInputOptions password_options;
  password_options.placeholder = "Account password";
  password_options.password = true;
  password_options.autofocus = true;
  ui::TextField("Password", link_password_, password_options);
  bool submit = ui::TextInputSubmitted();
  ui::Spacing(4);

  if (ui::Button("Link account", ui::ButtonVariant::Primary, kIconLink, ui::kFillRow, !busy_)) {
    submit = true;
  }
  if (submit && !busy_) SubmitLink();
  if (LeaveButton("Back to sign in", busy_)) GoTo(Page::Login);
}

// The service decides whether the password is right; an empty one is sent too.
void AuthScreen::SubmitLink() {
  busy_ = true;
  json::Value body = json::Value::Object();
  body.Set("link_token", link_token_);
  body.Set("password", link_password_);
  App::Instance()->api.Post("/api/oauth/admin/link", std::move(body),
                            [this](const ApiResult& result) { OnLinkResult(result); }, alive_,
                            SignInCallOpts());
}

void AuthScreen::OnLinkResult(const ApiResult& result) {
  busy_ = false;
  // The token is read before the ok check; an ok answer without a token counts as a failure too.
  const std::string token = result.data.Get("session_token").AsString();
  if (!result.ok || token.empty()) {
    status_ = result.ErrorOr("Linking failed.");
    status_is_error_ = true;
    return;
  }
  // The password is wiped only once linking succeeds; a failure keeps it in the field for another
  // try.
  SecureWipe(link_password_);
  busy_ = true;
  json::Value body = json::Value::Object();
  body.Set("session_token", token);
  // The linked session is validated just like a provider session, so terms and sign-in follow the
  // same path.
  App::Instance()->api.Post(
      "/api/validate-session", std::move(body),
      [this, token](const ApiResult& answer) { OnSessionValidated(answer, token); }, alive_,
      SignInCallOpts());
}

// ---- [SECTION] Server dialog and captcha site key ----

void AuthScreen::LookUpSiteKey() {
  Api& api = App::Instance()->api;
  // Fetches the server's sign-in page as HTML to read its site key; the slot lets EndReads cancel
  // the read.
  api.Download("/login",
               [this, server = api.base_url](const HttpResponse& response) {
                 // The same check as in LoadProviders: a page from a server no longer in use is
                 // dropped.
                 if (server == App::Instance()->api.base_url) OnLoginPage(response);
               },
               alive_, 30000, kDefaultMaxResponseBytes, &site_key_request_, 0,
               WorkerShare::kRead);
}

// A key of another shape than a site key's would be put into the captcha page's script: the
// built-in key stays instead.
void AuthScreen::OnLoginPage(const HttpResponse& response) {
  // Any status other than 200 keeps the key already in use.
  if (response.status != 200) return;
  const std::string key = auth::SiteKeyInPage(response.body);
  if (!key.empty() && webview::IsSiteKeyShape(key)) captcha_site_key_ = key;
}

void AuthScreen::DrawServerDialog() {
  // Returns false while the dialog is closed; the flag is passed in so the modal can close itself.
  if (!ui::BeginModal("server", "Server", &show_server_dialog_, kServerDialogWidth)) return;
  const ui::Theme& t = ui::GetTheme();
  ui::TextWrappedMuted(
      "The address of your Velmora Authentication server. Use the default unless you run your "
      "own instance (for development, e.g. http://127.0.0.1:8000).");
  ui::Spacing(4);
  ui::TextInputOptions options;
  options.placeholder = kDefaultServerUrl;
  options.autofocus = true;
  options.icon = kIconGlobe;
  ui::TextField("Server URL", server_edit_, options);
  bool save = ui::TextInputSubmitted();
  // True only while the field still holds the address that was warned about. Editing the text
  // drops the warning, and the button goes back to "Save".
  const bool warned = !server_warned_.empty() && server_warned_ == server_edit_;
  if (warned) {
    ui::Spacing(4);
    ui::TextWrapped(
        "This address uses plain http: your password would cross the network unencrypted. "
        "Use https, or save again to use it anyway.",
        t.warning, t.font_size_small + 1, kFontRegular);
  }

  ui::BeginModalFooter();
  if (ui::ModalFooterButton(warned ? "Save anyway" : "Save", ui::ButtonVariant::Primary, true)) {
    save = true;
  }
  if (ui::ModalFooterButton("Reset to default", ui::ButtonVariant::Secondary, true)) {
    // Only fills the field; nothing is saved until Save.
    server_edit_ = kDefaultServerUrl;
  }
  if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) {
    show_server_dialog_ = false;
  }
  ui::EndModalFooter();
  ui::EndModal();
  // Runs after EndModal, so the dialog is fully closed before the server changes.
  if (save) SaveServer();
}

void AuthScreen::SaveServer() {
  // A first save of a clear-text address only records it and returns, which shows the warning.
  // Saving again with the field unchanged finds the two equal and goes on.
  if (auth::SendsPasswordsInClear(server_edit_) && server_warned_ != server_edit_) {
    server_warned_ = server_edit_;
    return;
  }
  App* app = App::Instance();
  // The URL changes before the reloads, because each of them reads api.base_url both for its
  // request and for the server its answer is checked against.
  app->SetServerUrl(server_edit_);
  show_server_dialog_ = false;
  server_warned_.clear();
  LoadProviders();
  // The new server's captcha may have another key: start from the configured one again.
  captcha_site_key_ = ConfiguredSiteKey(app->settings);
  LookUpSiteKey();
  ui::ShowToast("Server set to " + app->api.base_url, 1, 4);
}
