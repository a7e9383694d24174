// Inside the web popups: the record the captcha and OAuth popups fill and hand to Start. Not for
// callers outside src/screens/webview.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace webview {

struct Popup {
  std::string origin;           // scheme, host and port of the service
  std::string start_url;        // the first address; with html set, the address the page runs at
  std::string html;             // served from memory at start_url; empty: start_url is loaded
  std::string redirect_prefix;  // a navigation beginning with it is the result; empty: not watched
  std::string session_cookie;   // "admin_session_token" for the origin's host; empty: none
  std::function<void(const std::string&)> on_message;   // the first top-frame message
  std::function<void(const std::string&)> on_redirect;  // the full result address
  std::function<void()> on_cancel;                      // closed without a result
};

// UI thread: opens the popup (a newer one replaces the current one, which is cancelled) as a
// window of width x height DIPs with the caption, and returns at once. Exactly one of its
// callbacks runs later, from Poll; a popup without a start_url is cancelled there.
void Start(std::unique_ptr<Popup> popup, int width, int height, std::string caption);

}  // namespace webview
