// velmora-webhost: the browser window of Velmora Desktop's web popups (captcha, external
// sign-in). The program starts one per popup with a socket on stdin and stdout and speaks one
// JSON object per line:
//
//   program -> helper: {"type":"open", ...the popup...}  first, once
//                      {"type":"close"}                   tear down (also: end of stdin)
//                      {"type":"eval","script":...}       tests only: run script in the top frame
//                      {"type":"snapshot","path":...,"when":...}   tests only: the page as a PNG,
//                                                         once the script `when` yields true
//   helper -> program: {"type":"message","data":...}      the first top-frame message
//                      {"type":"redirect","url":...}      the first navigation to the result prefix
//                      {"type":"closed"}                  the user closed the window
//                      {"type":"error","stage":...,"detail":...}   the browser could not start
//
// After its first report the helper hides the window, removes the link cookie and exits; the
// program takes the first result and ignores the rest. GTK runs only here, never in the program.
// Before the X11 headers, whose macros (Bool, None) would rename its members.
#include "core/json.h"
// clang-format off
#include <cairo.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <utility>
// clang-format on

namespace {

constexpr char kHandler[] = "velmoraPopup";
constexpr char kCookieName[] = "admin_session_token";
// The cookie removal at the end gets this long before the helper exits regardless.
constexpr guint kExitGraceMs = 3000;

struct Host {
  int in = -1;
  int out = -1;
  std::string in_buffer;
  json::Value popup;
  std::string nonce;
  std::string cookie_host;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitCookieManager* cookies = nullptr;
  bool reported = false;  // a result, a close or an error went out: nothing more is reported
  bool finishing = false;
  bool swept = false;          // the final removal of the link cookies has started
  int cookie_ops = 0;          // cookie calls in flight
  void (*then)() = nullptr;    // runs once the cookie calls in flight are done (start-up only)
};

Host g;

// An object of the given members, in order.
json::Value Object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value object = json::Value::Object();
  for (const auto& [key, value] : members) object.Set(key, value);
  return object;
}

void Emit(const json::Value& message) {
  const std::string line = message.Dump() + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    const ssize_t n = write(g.out, line.data() + sent, line.size() - sent);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The host of an origin "scheme://host[:port]", without brackets around an IPv6 address.
std::string HostOf(std::string_view origin) {
  const size_t scheme = origin.find("://");
  std::string_view rest = scheme == std::string_view::npos ? origin : origin.substr(scheme + 3);
  if (!rest.empty() && rest[0] == '[') {
    const size_t close = rest.find(']');
    return std::string(rest.substr(1, close == std::string_view::npos ? rest.size() : close - 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

void Quit() {
  if (gtk_main_level() > 0) gtk_main_quit();
}

void Sweep();

// Runs what waited for the cookie calls in flight: the first navigation, or the final sweep and
// the exit.
void CookieOpDone() {
  if (--g.cookie_ops > 0) return;
  if (g.finishing) {
    if (g.swept) {
      Quit();
    } else {
      Sweep();
    }
    return;
  }
  if (g.then) {
    void (*then)() = g.then;
    g.then = nullptr;
    then();
  }
}

void OnCookieDeleted(GObject* source, GAsyncResult* result, gpointer) {
  webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  CookieOpDone();
}

void OnCookiesListed(GObject* source, GAsyncResult* result, gpointer) {
  GList* list = webkit_cookie_manager_get_cookies_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                         nullptr);
  for (GList* item = list; item; item = item->next) {
    auto* cookie = static_cast<SoupCookie*>(item->data);
    if (std::string_view(soup_cookie_get_name(cookie)) == kCookieName) {
      ++g.cookie_ops;
      webkit_cookie_manager_delete_cookie(g.cookies, cookie, nullptr, OnCookieDeleted, nullptr);
    }
  }
  g_list_free_full(list, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  CookieOpDone();
}

// Removes every link cookie of the service's host: a profile kept between runs must not keep a
// signed-in session once the popup is gone, nor hand one popup's session to the next.
void ListAndRemoveLinkCookies() {
  ++g.cookie_ops;
  const std::string uri = g.popup.Get("origin").AsString() + "/";
  webkit_cookie_manager_get_cookies(g.cookies, uri.c_str(), nullptr, OnCookiesListed, nullptr);
}

bool HasCookieWork() { return g.cookies && !g.cookie_host.empty(); }

// At the start: old link cookies go, then `then` runs.
void RemoveLinkCookies(void (*then)()) {
  if (!HasCookieWork()) {
    then();
    return;
  }
  g.then = then;
  ListAndRemoveLinkCookies();
}

// At the end, once no cookie call is in flight: the link cookies go, then the helper exits.
void Sweep() {
  g.swept = true;
  if (!HasCookieWork()) {
    Quit();
    return;
  }
  ListAndRemoveLinkCookies();
}

void Finish() {
  if (g.finishing) return;
  g.finishing = true;
  if (g.window) gtk_widget_hide(g.window);
  if (g.view) webkit_web_view_stop_loading(g.view);
  g_timeout_add(kExitGraceMs, [](gpointer) -> gboolean { Quit(); return G_SOURCE_REMOVE; },
                nullptr);
  if (g.cookie_ops == 0) Sweep();
}

void Report(json::Value message) {
  if (g.reported) return;
  g.reported = true;
  Emit(message);
  Finish();
}

void Navigate() {
  if (g.finishing) return;
  const std::string& start = g.popup.Get("start_url").AsString();
  const std::string& html = g.popup.Get("html").AsString();
  if (!html.empty()) {
    webkit_web_view_load_html(g.view, html.c_str(), start.c_str());
  } else {
    webkit_web_view_load_uri(g.view, start.c_str());
  }
}

void OnCookieAdded(GObject* source, GAsyncResult* result, gpointer) {
  webkit_cookie_manager_add_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
  CookieOpDone();
  Navigate();
}

// Before the first navigation: an old link cookie goes, the popup's own (if any) is set.
void SetCookieThenNavigate() {
  const std::string& value = g.popup.Get("session_cookie").AsString();
  if (value.empty() || g.cookie_host.empty()) {
    Navigate();
    return;
  }
  SoupCookie* cookie = soup_cookie_new(kCookieName, value.c_str(), g.cookie_host.c_str(), "/", -1);
  soup_cookie_set_http_only(cookie, TRUE);
  if (StartsWith(g.popup.Get("origin").AsString(), "https://")) {
    soup_cookie_set_secure(cookie, TRUE);
  }
  ++g.cookie_ops;
  webkit_cookie_manager_add_cookie(g.cookies, cookie, nullptr, OnCookieAdded, nullptr);
  soup_cookie_free(cookie);
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  const std::string& prefix = g.popup.Get("redirect_prefix").AsString();
  if (prefix.empty() || g.reported) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view address = uri ? uri : "";
  if (!StartsWith(address, prefix)) return FALSE;
  webkit_policy_decision_ignore(decision);
  Report(Object({{"type", "redirect"}, {"url", address}}));
  return TRUE;
}

// The forwarding script posts {"n": nonce, "m": message}; only the top frame has the nonce, in a
// closure the page cannot read, so a message from any other frame is not taken.
void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer) {
  if (g.reported || !g.popup.Get("watch_messages").AsBool()) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  const json::Value envelope = json::Parse(text ? text : "");
  g_free(text);
  if (envelope.Get("n").AsString() != g.nonce) return;
  if (envelope.Get("m").kind != json::Kind::String) return;
  // The message counts only while the popup's own page is shown.
  const char* shown = webkit_web_view_get_uri(g.view);
  if (!shown || !StartsWith(shown, g.popup.Get("start_url").AsString())) return;
  Report(Object({{"type", "message"}, {"data", envelope.Get("m").AsString()}}));
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer) {
  Report(Object({{"type", "closed"}}));
  return TRUE;  // Finish hides the window and ends the helper
}

// Tests only: the visible page written to a PNG (complete files only: written aside, renamed).
void OnSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
  std::string* path = static_cast<std::string*>(data);
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result,
                                                                 nullptr);
  if (surface) {
    const std::string partial = *path + ".part";
    if (cairo_surface_write_to_png(surface, partial.c_str()) == CAIRO_STATUS_SUCCESS) {
      rename(partial.c_str(), path->c_str());
    }
    cairo_surface_destroy(surface);
  }
  delete path;
}

void OnSnapshotCondition(GObject* source, GAsyncResult* result, gpointer data) {
  std::string* path = static_cast<std::string*>(data);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result,
                                                               nullptr);
  const bool ready = value && jsc_value_to_boolean(value);
  if (value) g_object_unref(value);
  if (!ready || g.finishing) {
    delete path;
    return;
  }
  webkit_web_view_get_snapshot(g.view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
                               nullptr, OnSnapshot, path);
}

void OnCommand(const json::Value& command) {
  const std::string& type = command.Get("type").AsString();
  if (type == "close") {
    g.reported = true;  // the program ended the popup: nothing more to say
    Finish();
  } else if (type == "eval" && g.view && !g.finishing) {
    const std::string& script = command.Get("script").AsString();
    webkit_web_view_evaluate_javascript(g.view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  } else if (type == "snapshot" && g.view && !g.finishing) {
    const std::string& when = command.Get("when").AsString();
    webkit_web_view_evaluate_javascript(g.view, when.c_str(), static_cast<gssize>(when.size()),
                                        nullptr, nullptr, nullptr, OnSnapshotCondition,
                                        new std::string(command.Get("path").AsString()));
  }
}

// Reads what is available; false at the end of the program's stream.
bool ReadInput() {
  char chunk[4096];
  const ssize_t n = read(g.in, chunk, sizeof chunk);
  if (n <= 0) return false;
  g.in_buffer.append(chunk, static_cast<size_t>(n));
  return true;
}

bool TakeLine(std::string& line) {
  const size_t nl = g.in_buffer.find('\n');
  if (nl == std::string::npos) return false;
  line = g.in_buffer.substr(0, nl);
  g.in_buffer.erase(0, nl + 1);
  return true;
}

gboolean OnInput(gint, GIOCondition, gpointer) {
  const bool open = ReadInput();
  std::string line;
  while (TakeLine(line)) OnCommand(json::Parse(line));
  if (!open) {
    g.reported = true;
    Finish();
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

std::string NewNonce() {
  std::random_device device;
  std::string nonce;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) nonce.push_back(kDigits[device() % 16]);
  return nonce;
}

// Keeps the popup above the program's window (on X11) and centred over it.
void PlaceOverParent() {
  const uint64_t xid = std::strtoull(g.popup.Get("parent_xid").AsString().c_str(), nullptr, 10);
  GdkDisplay* display = gdk_display_get_default();
  if (xid == 0 || !GDK_IS_X11_DISPLAY(display)) {
    gtk_window_set_position(GTK_WINDOW(g.window), GTK_WIN_POS_CENTER);
    return;
  }
  GdkWindow* parent = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(xid));
  if (!parent) return;
  gtk_widget_realize(g.window);
  gdk_window_set_transient_for(gtk_widget_get_window(g.window), parent);
  int x = 0, y = 0;
  gdk_window_get_origin(parent, &x, &y);
  const int width = static_cast<int>(g.popup.Get("width").AsInt(480));
  const int height = static_cast<int>(g.popup.Get("height").AsInt(480));
  gtk_window_move(GTK_WINDOW(g.window), x + (gdk_window_get_width(parent) - width) / 2,
                  y + (gdk_window_get_height(parent) - height) / 2);
  g_object_unref(parent);
}

WebKitWebContext* MakeContext() {
  const std::string profile = g.popup.Get("profile_dir").AsString();
  WebKitWebsiteDataManager* data = nullptr;
  if (!profile.empty()) {
    const std::string store = profile + "/data";
    const std::string cache = profile + "/cache";
    data = webkit_website_data_manager_new("base-data-directory", store.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  } else {
    data = webkit_website_data_manager_new_ephemeral();
  }
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g.cookies = webkit_web_context_get_cookie_manager(context);
  if (!profile.empty()) {
    const std::string jar = profile + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(g.cookies, jar.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  }
  g_object_unref(data);
  return context;
}

// Hands window.chrome.webview.postMessage to the handler, in the top frame only.
std::string ForwardingScript() {
  return "(function(){var n='" + g.nonce + "';var h=window.webkit&&window.webkit.messageHandlers&&"
         "window.webkit.messageHandlers." + kHandler + ";if(!h)return;"
         "var post=h.postMessage.bind(h);"
         "window.chrome=window.chrome||{};window.chrome.webview={postMessage:function(m){"
         "if(typeof m==='string')post(JSON.stringify({n:n,m:m}));}};})();";
}

void BuildWindow() {
  WebKitWebContext* context = MakeContext();
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (g.popup.Get("watch_messages").AsBool()) {
    g.nonce = NewNonce();
    webkit_user_content_manager_register_script_message_handler(content, kHandler);
    g_signal_connect(content, (std::string("script-message-received::") + kHandler).c_str(),
                     G_CALLBACK(OnScriptMessage), nullptr);
    const std::string source = ForwardingScript();
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  g.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
  g_object_unref(content);
  g_object_unref(context);
  g_signal_connect(g.view, "decide-policy", G_CALLBACK(OnDecidePolicy), nullptr);

  g.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(g.window), g.popup.Get("title").AsString().c_str());
  gtk_window_set_default_size(GTK_WINDOW(g.window),
                              static_cast<int>(g.popup.Get("width").AsInt(480)),
                              static_cast<int>(g.popup.Get("height").AsInt(480)));
  gtk_window_set_type_hint(GTK_WINDOW(g.window), GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_modal(GTK_WINDOW(g.window), TRUE);
  gtk_container_add(GTK_CONTAINER(g.window), GTK_WIDGET(g.view));
  g_signal_connect(g.window, "delete-event", G_CALLBACK(OnDelete), nullptr);
  PlaceOverParent();
  gtk_widget_show_all(g.window);
  gtk_window_present(GTK_WINDOW(g.window));
}

}  // namespace

int main() {
  // The helper ends with the program, whatever way the program ends.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  signal(SIGPIPE, SIG_IGN);
  // The protocol keeps stdin and stdout; stray library output goes to stderr instead.
  g.in = dup(0);
  g.out = dup(1);
  dup2(2, 1);

  std::string line;
  while (!TakeLine(line)) {
    if (!ReadInput()) return 0;  // the program went away before asking for anything
  }
  g.popup = json::Parse(line);
  if (g.popup.Get("type").AsString() != "open") return 2;
  g.cookie_host = g.popup.Get("session_cookie").AsString().empty() &&
                          g.popup.Get("redirect_prefix").AsString().empty()
                      ? std::string()
                      : HostOf(g.popup.Get("origin").AsString());

  if (!gtk_init_check(nullptr, nullptr)) {
    Emit(Object(
        {{"type", "error"}, {"stage", "gtk_init"}, {"detail", "no display could be opened"}}));
    return 1;
  }
  BuildWindow();
  g_unix_fd_add(g.in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), OnInput, nullptr);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    g.reported = true;
    Finish();
    return G_SOURCE_REMOVE;
  }, nullptr);
  // Lines that came with the open request.
  while (TakeLine(line)) OnCommand(json::Parse(line));
  // An old link cookie (from a helper that was killed) goes before anything is loaded.
  if (!g.finishing) RemoveLinkCookies(SetCookieThenNavigate);
  gtk_main();
  return 0;
}
