/*
 * Opens the OAuth popup and turns its outcome into an OAuthResult. The popup starts at the
 * service's authorisation address and watches for navigation to the origin's done path, whose
 * query parameters are read into the result. A close without that redirect yields a result marked
 * cancelled.
 */
#include "screens/webview/oauth_popup.h"

#include <memory>
#include <utility>

#include "core/text.h"
#include "screens/webview/popup_host.h"
#include "screens/webview/webview.h"

namespace webview {
namespace {

constexpr char kDonePath[] = "/__desktop_oauth_done";

}  // namespace

OAuthResult ParseOAuthResult(std::string_view redirect_url) {
  OAuthResult result;
  result.session = QueryParam(redirect_url, "oauth_session");
  // Only the exact text "true" sets the flag; a missing parameter, "1" or "TRUE" leaves it false.
  result.link_required = QueryParam(redirect_url, "oauth_link_required") == "true";
  result.link_token = QueryParam(redirect_url, "link_token");
  result.provider = QueryParam(redirect_url, "provider");
  result.email = QueryParam(redirect_url, "email");
  result.error = QueryParam(redirect_url, "oauth_error");
  return result;
}

std::string OAuthStartUrl(std::string_view origin, std::string_view provider,
                          std::string_view action) {
  // Encoded, so that a provider or action name cannot add path segments or query keys.
  return std::string(origin) + "/api/oauth/admin/" + UrlEncode(provider) +
         "/authorize?action=" + UrlEncode(action) + "&redirect_uri=" + kDonePath;
}

void OAuth(std::string_view server_url, std::string_view provider, std::string_view action,
           std::string_view session_token, OAuthDone done) {
  auto holder = std::make_shared<OAuthDone>(std::move(done));
  auto popup = std::make_unique<Popup>();
  popup->origin = OriginOf(server_url);
  // Any navigation beginning with the origin plus the done path counts as the result, whatever
  // query follows it.
  popup->redirect_prefix = popup->origin + kDonePath;
  popup->start_url = OAuthStartUrl(popup->origin, provider, action);
  // An empty token leaves session_cookie empty, which means no cookie is set.
  popup->session_cookie = std::string(session_token);
  popup->on_redirect = [holder](const std::string& url) { (*holder)(ParseOAuthResult(url)); };
  popup->on_cancel = [holder] {
    OAuthResult cancelled;
    cancelled.cancelled = true;
    (*holder)(cancelled);
  };
  Start(std::move(popup), 520, 680, "Sign in");
}

}  // namespace webview
