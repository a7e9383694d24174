// The sign-in screen: one card over the animated backdrop that shows one page at a time. It signs
// a developer in with a password, asks for the terms to be accepted when they changed, and tells
// a suspended account why it cannot sign in. Every finished sign-in is handed to the App.
//
//   Draw -> backdrop -> scroll area "##auth" -> card "##authcard" -> the page -> status line
//        -> server and theme buttons
//   "Sign in" -> SubmitLogin -> POST /api/login -> HandleLoginResponse -> CompleteSignIn
//        -> App::OnSignedIn
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "platform/geometry.h"

class AuthScreen {
 public:
  enum class Page : int { Login, Register, VerifyEmail, ForgotRequest, ForgotConfirm, Terms,
                          Suspended, OAuthLink };

  AuthScreen();
  ~AuthScreen();
  AuthScreen(const AuthScreen&) = delete;
  AuthScreen& operator=(const AuthScreen&) = delete;

  void Draw();

 private:
  void GoTo(Page to);
  void Submit();
  void SubmitLogin(const std::string& captcha_token);
  void HandleLoginResponse(const ApiResult& result);
  void WithCaptcha(std::function<void(const std::string&)> then);
  void CompleteSignIn(const std::string& token, const json::Value& user, bool terms_required);
  void AcceptTerms();
  void DeclineTerms();

  void DrawLogin();
  void DrawTerms();
  void DrawSuspended();
  void DrawCornerButtons();

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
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
  std::string pending_token_;
  json::Value pending_user_;
  std::string suspended_message_;
};

// Wraps text to the available width and draws each line centred in a row of its own; size 0 or
// less means the body size. The width of the last line.
float DrawCenteredText(std::string_view text, Color colour, float size, int slot);
