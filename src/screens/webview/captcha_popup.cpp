/*
 * Builds and opens the captcha popup. The site key is checked against a narrow character set and
 * embedded in an in-memory page. That page loads the provider's script and posts the solved token
 * back to the host. The popup then goes to Start with callbacks that forward to the caller's done.
 */
#include "screens/webview/captcha_popup.h"

#include <memory>
#include <utility>

#include "core/log.h"
#include "screens/webview/popup_host.h"
#include "screens/webview/webview.h"

namespace webview {
namespace {

constexpr char kPagePath[] = "/__desktop_captcha";
constexpr char kProviderScript[] = "https://challenges.cloudflare.com/turnstile/v0/api.js";
constexpr size_t kMaxSiteKey = 128;

// A function-local static, so the script address is created on first use and can be replaced at
// run time.
std::string& ScriptUrl() {
  static std::string url = kProviderScript;
  return url;
}

}  // namespace

bool IsSiteKeyShape(std::string_view site_key) {
  // Empty keys and keys longer than kMaxSiteKey fail before any character is checked; a
  // 129-character key is refused.
  if (site_key.empty() || site_key.size() > kMaxSiteKey) return false;
  for (const char c : site_key) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

// The script loads asynchronously and calls ready() once loaded, which renders the widget into the
// #ts element.
std::string CaptchaPage(std::string_view site_key) {
  std::string page =
      "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">"
      "<script src=\"" +
      ScriptUrl() +
      "?onload=ready\" async defer></script>"
      "<style>html,body{margin:0;height:100%;background:#050505;color:#a3a3a3;"
      "font:14px \"Segoe UI\",sans-serif}"
      ".w{display:flex;flex-direction:column;align-items:center;justify-content:center;"
      "height:100%;gap:16px}</style></head>"
      "<body><div class=\"w\"><div>Complete the security check to continue</div>"
      "<div id=\"ts\"></div></div>"
      "<script>function ready(){turnstile.render('#ts',{sitekey:'";
  // Precondition: the key has passed IsSiteKeyShape, since it is inserted as it stands between
  // single quotes in the inline script.
  page += site_key;
  // The widget's callback posts the token as the page's message, which reaches on_message.
  page +=
      "',theme:'dark',callback:function(t){window.chrome.webview.postMessage(t)}})}</script>"
      "</body></html>";
  return page;
}

void Captcha(std::string_view server_url, std::string_view site_key, CaptchaDone done) {
  // One holder, so the caller's callback lives as long as the longest of the popup's callbacks.
  auto holder = std::make_shared<CaptchaDone>(std::move(done));
  auto popup = std::make_unique<Popup>();
  popup->on_message = [holder](const std::string& token) { (*holder)(token); };
  // A cancellation reports an empty token, so done receives either the token or an empty string.
  popup->on_cancel = [holder] { (*holder)(std::string()); };
  if (!IsSiteKeyShape(site_key)) {
    // Only keys that cannot break out of the page's script string are put into it.
    // Start turns a popup without an address into a cancellation.
    Log("Captcha site key refused: not letters, digits, '_' and '-'");
  } else {
    popup->origin = OriginOf(server_url);
    popup->start_url = popup->origin + kPagePath;
    popup->html = CaptchaPage(site_key);
  }
  // Reached in both branches: after a refused key start_url is empty, and Start then delivers
  // on_cancel, so done still runs once with an empty string.
  Start(std::move(popup), 440, 360, "Security check");
}

void SetCaptchaScriptUrlForTesting(std::string url) {
  // An empty address restores the provider's default script.
  ScriptUrl() = url.empty() ? std::string(kProviderScript) : std::move(url);
}

}  // namespace webview
