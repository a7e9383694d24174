// The OAuth popup: opens the service's authorisation address for a provider, lets the user go
// through the provider's pages, and catches the final redirect to the service's own
// "/__desktop_oauth_done" path, whose query carries the outcome. Used to sign in (action "login")
// and to link a provider to the signed-in account (action "link", with the session token).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace webview {

struct OAuthResult {
  bool cancelled = false;      // the popup closed without the redirect
  std::string session;         // "oauth_session"
  bool link_required = false;  // "oauth_link_required" is exactly "true"
  std::string link_token;      // "link_token"
  std::string provider;        // "provider"
  std::string email;           // "email"
  std::string error;           // "oauth_error"
};

using OAuthDone = std::function<void(const OAuthResult& result)>;

// UI thread: opens the OAuth popup for `provider` with `action` ("login" or "link") on the
// service at server_url (only its origin is used) and returns at once. A non-empty session_token
// is set as the "admin_session_token" cookie of the service's host for the popup's lifetime.
// `done` (never empty) runs exactly once, on a later turn of the loop (webview::Poll): with the
// parsed redirect, or with `cancelled` true when the popup closed without one (closed by the
// user, by webview::ClosePopup, replaced by a newer popup, or the browser failed). It may run
// after the caller is gone: guard what it touches with a liveness token.
void OAuth(std::string_view server_url, std::string_view provider, std::string_view action,
           std::string_view session_token, OAuthDone done);

// The outcome carried by the query of a caught redirect address.
OAuthResult ParseOAuthResult(std::string_view redirect_url);

// The first address the popup opens: origin + "/api/oauth/admin/<provider>/authorize?action=...
// &redirect_uri=/__desktop_oauth_done", with provider and action percent-encoded.
std::string OAuthStartUrl(std::string_view origin, std::string_view provider,
                          std::string_view action);

}  // namespace webview
