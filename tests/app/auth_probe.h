// The sign-in screen's inner seams for tests: the result a popup would hand back, the page to
// show, and what the screen keeps that no frame shows (the captcha site key).
#pragma once

#include <string>
#include <utility>

#include "app/app.h"
#include "screens/auth/auth_screen.h"

class AuthScreenProbe {
 public:
  using Page = AuthScreen::Page;

  explicit AuthScreenProbe(App& app) : app_(app) {}

  // As when the OAuth popup ends.
  void OAuthEnded(const webview::OAuthResult& result) { Screen().OnOAuthResult(result); }
  const std::string& SiteKey() { return Screen().captcha_site_key_; }
  bool Busy() { return Screen().busy_; }

  // The pages as the screenshots show them.
  void ShowPage(Page page) { Screen().GoTo(page); }
  void SetStatus(std::string text, bool error) {
    Screen().status_ = std::move(text);
    Screen().status_is_error_ = error;
  }
  void SetLink(std::string email, std::string provider) {
    Screen().link_email_ = std::move(email);
    Screen().link_provider_ = std::move(provider);
  }
  void SetVerify(std::string email, std::string code, std::string note) {
    Screen().verify_email_ = std::move(email);
    Screen().verify_code_ = std::move(code);
    Screen().verify_note_ = std::move(note);
  }
  void SetSuspendedMessage(std::string message) {
    Screen().suspended_message_ = std::move(message);
  }
  void OpenServerDialog(std::string typed) {
    Screen().server_edit_ = std::move(typed);
    Screen().show_server_dialog_ = true;
  }
  void SaveServer() { Screen().SaveServer(); }
  const std::string& ServerEdit() { return Screen().server_edit_; }
  const std::string& LoginTyped() { return Screen().login_; }
  const std::string& ServerUrl() const { return app_.api.base_url; }

 private:
  AuthScreen& Screen() { return *app_.auth; }
  App& app_;
};
