// The sign-in screen: one card over the animated backdrop that shows one page at a time. It signs
// a developer in with a password, creates accounts, confirms their e-mail address with a code,
// resets a forgotten password, asks for the terms to be accepted when they changed, and tells a
// suspended account why it cannot sign in. It also signs in through the external providers the
// server offers (linking an existing account with its password), and lets the user change the
// server. Every finished sign-in is handed to the App.
//
//   Draw -> backdrop -> scroll area "##auth" -> card "##authcard" -> the page -> status line
//        -> server and theme buttons
//   "Sign in" -> SubmitLogin -> POST /api/login -> HandleLoginResponse -> CompleteSignIn
//        -> App::OnSignedIn
//   "Create account" -> SubmitRegister -> OnRegisterResult -> VerifyEmail -> "Verify"
//        -> OnVerifyResult -> Login (filled in)
//   "Send reset code" -> OnResetRequested -> ForgotConfirm -> "Update password"
//        -> OnPasswordReset -> Login
//   provider button -> StartOAuth -> popup -> OnOAuthResult -> validate-session -> CompleteSignIn
//                                                           -> OAuthLink -> link -> validate...
//   server button -> DrawServerDialog -> "Save" -> App::SetServerUrl -> providers and site key
//        looked up again
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/http_client.h"
#include "core/json.h"
#include "platform/geometry.h"
#include "screens/webview/oauth_popup.h"

class AuthScreen {
 public:
  enum class Page : int { Login, Register, VerifyEmail, ForgotRequest, ForgotConfirm, Terms,
                          Suspended, OAuthLink };

  AuthScreen();
  ~AuthScreen();
  AuthScreen(const AuthScreen&) = delete;
  AuthScreen& operator=(const AuthScreen&) = delete;

  void Draw();
  // A sign-in hides the page until the next sign-out replaces it: what it still reads for itself
  // (the providers list, the site-key look-up) ends then, instead of holding a worker through the
  // session.
  void EndReads();

 private:
  // Tests reach the pages and the popup results through it.
  friend class AuthScreenProbe;

  void GoTo(Page to);
  void Submit();
  void SubmitLogin(const std::string& captcha_token);
  void HandleLoginResponse(const ApiResult& result);
  void WithCaptcha(std::function<void(const std::string&)> then);
  void CompleteSignIn(const std::string& token, const json::Value& user, bool terms_required);
  void AcceptTerms();
  void DeclineTerms();

  void SubmitRegisterForm();
  void SubmitRegister(const std::string& captcha_token);
  void OnRegisterResult(const ApiResult& result, const std::string& captcha_token);
  void SubmitVerify();
  json::Value VerifyTarget() const;
  void OnVerifyResult(const ApiResult& result);
  void ResendCode();
  void OnCodeResent(const ApiResult& result);
  void SubmitResetRequest();
  void OnResetRequested(const ApiResult& result);
  void SubmitNewPassword();
  void OnPasswordReset(const ApiResult& result);

  void DrawLogin();
  void DrawRegister();
  void DrawVerify();
  void DrawForgotRequest();
  void DrawForgotConfirm();
  void DrawTerms();
  void DrawSuspended();
  void DrawCornerButtons();

  void LoadProviders();
  void OnProviders(const ApiResult& result);
  void StartOAuth(const std::string& provider);
  void OnOAuthResult(const webview::OAuthResult& result);
  void OnSessionValidated(const ApiResult& result, const std::string& token);
  void SubmitLink();
  void OnLinkResult(const ApiResult& result);
  void DrawOAuthLink();

  void LookUpSiteKey();
  void OnLoginPage(const HttpResponse& response);
  void DrawServerDialog();
  void SaveServer();

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  // The look-up of the server's captcha site key: a newer server's replaces it, and the screen's
  // going ends it.
  RequestSlot site_key_request_;
  // The list of sign-in providers: a newer server's replaces it, and the screen's going ends it.
  RequestSlot providers_request_;
  Page page_ = Page::Login;
  bool busy_ = false;
  std::string status_;
  bool status_is_error_ = false;
  std::string login_;
  // The login came from the last sign-in: the password field takes the focus instead. Decided
  // once, so that typing a login does not move the focus away from it.
  bool login_known_ = false;
  std::string password_;
  bool remember_me_ = true;
  bool captcha_required_ = false;
  std::string reg_username_;
  std::string reg_email_;
  std::string reg_password_;
  std::string reg_password_repeat_;
  bool accept_terms_ = false;
  // The account whose code is being entered; either name may be empty.
  std::string verify_code_;
  std::string verify_email_;
  std::string verify_username_;
  std::string verify_note_;
  std::string reset_login_;
  std::string reset_code_;
  std::string reset_password_;
  std::string reset_password_repeat_;
  // How the reset was asked for: exactly one holds the identifier.
  std::string reset_email_;
  std::string reset_username_;
  std::string pending_token_;
  json::Value pending_user_;
  std::string suspended_message_;
  std::vector<std::string> oauth_providers_;
  std::string link_token_;
  std::string link_provider_;
  std::string link_email_;
  std::string link_password_;
  bool show_server_dialog_ = false;
  std::string server_edit_;
  // The plain-http address the dialog last warned about: saving it unchanged goes ahead.
  std::string server_warned_;
  std::string captcha_site_key_;
};
