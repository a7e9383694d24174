// The captcha popup: a small page served from memory under the service's origin runs the
// captcha widget, and the token it produces goes back to the caller (the sign-in screen), which
// sends it with its login or registration request.
//
//   Captcha(server, site key, done) -> popup window -> widget solved -> done(token)
//                                                   -> window closed / browser failed -> done("")
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace webview {

using CaptchaDone = std::function<void(const std::string& token)>;

// UI thread: opens the captcha popup for the service at server_url (only its origin is used) and
// returns at once. `done` (never empty) runs exactly once, on a later turn of the loop
// (webview::Poll): with the token the widget produced, or with an empty string when the popup
// closed without one (closed by the user, by webview::ClosePopup, replaced by a newer popup, the
// browser failed, or site_key is not of the shape IsSiteKeyShape accepts). It may run after the
// caller is gone: guard what it touches with a liveness token.
void Captcha(std::string_view server_url, std::string_view site_key, CaptchaDone done);

// True for a site key of 1 to 128 ASCII letters, digits, '_' and '-': the only keys that are put
// into the popup's page script.
bool IsSiteKeyShape(std::string_view site_key);

// The page the popup serves for a site key of the accepted shape.
std::string CaptchaPage(std::string_view site_key);

// Tests only: the address of the captcha provider's script (default: the provider's public
// script), pointed at devservice's stand-in in end-to-end tests.
void SetCaptchaScriptUrlForTesting(std::string url);

}  // namespace webview
