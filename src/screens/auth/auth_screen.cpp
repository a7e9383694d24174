#include "screens/auth/auth_screen.h"

#include <cmath>

#include "app/app.h"
#include "core/crypto.h"
#include "core/text.h"
#include "platform/services.h"
#include "platform/text_engine.h"
#include "ui/backdrop_view.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

constexpr float kCardWidth = 420;
constexpr float kCardTop = 28;
constexpr float kCardPadding = 28;
constexpr uint32_t kIconUser = 0xE77B;
constexpr uint32_t kIconLock = 0xE72E;
constexpr uint32_t kIconSun = 0xE706;
constexpr uint32_t kIconMoon = 0xE708;
constexpr char kSupportAddress[] = "support@velmora.example";

CallOpts SignInCallOpts() {
  CallOpts opts;
  opts.auth = false;
  return opts;
}

void PageTitle(std::string_view title, Color colour) {
  const ui::Theme& t = ui::GetTheme();
  ui::TextStyled(title, colour, kFontSemibold, t.font_size_title + 2);
}

void StatusLine(const std::string& text, bool error) {
  const ui::Theme& t = ui::GetTheme();
  ui::Spacing(4);
  ui::TextWrapped(text, error ? t.danger : t.text_muted, t.font_size_small + 1, kFontRegular);
}

}  // namespace

float DrawCenteredText(std::string_view text, Color colour, float size, int slot) {
  const ui::Theme& t = ui::GetTheme();
  const float px = size > 0 ? size : t.font_size;
  TextEngine* engine = ui::GetTextSystem();
  float last = 0;
  for (const std::string& line : engine->WrapText(text, slot, px, ui::AvailableWidth())) {
    last = engine->MeasureText(line, slot, px);
    const Rect row = ui::NextItemRect(0, std::ceil(px * 1.4f));
    engine->DrawText(ui::GetRenderer(), Vec2{std::round(row.x + (row.w - last) / 2), row.y}, line,
                     slot, px, colour);
  }
  return last;
}

AuthScreen::AuthScreen() {
  const App* app = App::Instance();
  login_ = app->settings.last_login;
  login_known_ = !login_.empty();
  remember_me_ = app->settings.remember_me;
}

AuthScreen::~AuthScreen() { SecureWipe(password_); }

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
  ui::BeginScrollArea("##auth", area, true);
  const float left = area.x + std::round((area.w - kCardWidth) / 2);
  ui::PushLayout(Rect{left, area.y + kCardTop, kCardWidth, 1000000});
  ui::BeginCard("##authcard", 0, kCardPadding);
  switch (page_) {
    case Page::Terms:
      DrawTerms();
      break;
    case Page::Suspended:
      DrawSuspended();
      break;
    default:
      DrawLogin();
      break;
  }
  if (!status_.empty()) StatusLine(status_, status_is_error_);
  ui::EndCard();
  ui::Spacing(10);
  DrawCornerButtons();
  ui::PopLayout(true);
  ui::EndScrollArea();
}

void AuthScreen::DrawCornerButtons() {
  App* app = App::Instance();
  // The server button joins the theme button once the server dialog exists.
  ui::BeginRow(28);
  ui::AlignRight(28);
  const bool light = app->settings.light_theme;
  if (ui::IconButton("theme", light ? kIconMoon : kIconSun, light ? "Dark theme" : "Light theme",
                     ui::kIconDefaultColour, 28)) {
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
  login_options.autofocus = !login_known_;
  ui::TextField("Username or email", login_, login_options);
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
  ui::EndRow();
  ui::Spacing(6);

  if (busy_) {
    ui::Button("Signing in...", ui::ButtonVariant::Primary, 0, ui::kFillRow, false);
  } else if (ui::Button("Sign in", ui::ButtonVariant::Primary, 0, ui::kFillRow, true)) {
    submit = true;
  }
  if (submit && !busy_) Submit();
}

void AuthScreen::Submit() {
  if (Trim(login_).empty() || password_.empty()) {
    status_ = "Enter your username/email and password.";
    status_is_error_ = true;
    return;
  }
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
  if (!captcha_token.empty()) body.Set("cf_turnstile_response", captcha_token);
  App::Instance()->api.Post("/api/login", std::move(body),
                            [this](const ApiResult& result) { HandleLoginResponse(result); },
                            alive_, SignInCallOpts());
}

void AuthScreen::HandleLoginResponse(const ApiResult& result) {
  busy_ = false;
  captcha_required_ =
      result.data.Get("captcha_required").AsBool(false) || result.code == "CAPTCHA_REQUIRED";
  if (result.code == "ACCOUNT_FROZEN_BY_ADMIN" || result.code == "ACCOUNT_BANNED") {
    suspended_message_ = result.message;
    GoTo(Page::Suspended);
    return;
  }
  if (result.ok) {
    App::Instance()->settings.last_login = Trim(login_);
    CompleteSignIn(result.data.Get("session_token").AsString(), result.data.Get("user"),
                   result.data.Get("terms_acceptance_required").AsBool(false));
    return;
  }
  if (result.code == "CAPTCHA_REQUIRED") {
    WithCaptcha([this](const std::string& token) { SubmitLogin(token); });
    return;
  }
  status_ = result.message.empty() ? "Login failed." : result.message;
  status_is_error_ = true;
}

// The security check's popup comes with the web popups; until then a sign-in that needs it
// explains why it cannot go on.
void AuthScreen::WithCaptcha(std::function<void(const std::string&)>) {
  status_ = "A security check is required, but this build cannot show it yet. Try again later.";
  status_is_error_ = true;
}

void AuthScreen::CompleteSignIn(const std::string& token, const json::Value& user,
                                bool terms_required) {
  if (token.empty()) {
    status_ = "The server did not return a session.";
    status_is_error_ = true;
    return;
  }
  if (terms_required) {
    pending_token_ = token;
    pending_user_ = user;
    GoTo(Page::Terms);
    return;
  }
  SecureWipe(password_);
  const std::string name = user.Get("username").AsString();
  App::Instance()->OnSignedIn(token, user, remember_me_);
  ui::ShowToast("Welcome back, " + name + "!", 1, 4);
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
    platform::GetServices().OpenUrl(App::Instance()->api.base_url + "/terms");
  }
  ui::Spacing(8);
  if (busy_) {
    ui::Button("Saving...", ui::ButtonVariant::Primary, 0, ui::kFillRow, false);
  } else if (ui::Button("Accept & continue", ui::ButtonVariant::Primary, 0, ui::kFillRow, true)) {
    AcceptTerms();
  }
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
  App::Instance()->api.Post("/api/logout", std::move(body), nullptr, {}, SignInCallOpts());
  pending_token_.clear();
  GoTo(Page::Login);
}

// ---- [SECTION] Suspended page ----

void AuthScreen::DrawSuspended() {
  const ui::Theme& t = ui::GetTheme();
  PageTitle("Account unavailable", t.danger);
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
