#include "screens/webview/webview.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/event_queue.h"
#include "platform/services.h"
#include "platform/window.h"
#include "screens/webview/popup_host.h"
#include "ui/context.h"

// Last: it brings the X11 headers, whose macros (Bool, None) would rename names above.
#include <SDL.h>
#include <SDL_syswm.h>

extern char** environ;

namespace webview {
namespace {

constexpr char kHelperName[] = "velmora-webhost";
constexpr char kFailureCaption[] = "Velmora Authentication";
constexpr char kFailureText[] =
    "The embedded browser (WebKitGTK) could not be started.\n"
    "Install the WebKitGTK 4.1 runtime (the libwebkit2gtk-4.1-0 package) and try again.";
// A helper line longer than this is not ours to read: the helper is ended instead.
constexpr size_t kMaxLine = size_t{4} << 20;
// After a close request the helper gets this long to remove the link cookie before it is killed.
constexpr auto kCloseGrace = std::chrono::seconds(5);

// What the reader thread shares with the UI thread for one helper process.
struct Channel {
  std::mutex mu;
  std::deque<std::string> lines;  // complete lines read so far
  bool ended = false;             // the helper closed its end (exited, crashed or was killed)
  std::atomic<bool> closing{false};
};

struct Current {
  std::unique_ptr<Popup> popup;
  pid_t pid = -1;
  int fd = -1;  // the UI thread's end of the socket
  std::shared_ptr<Channel> channel;
  bool failed = false;  // the helper said the browser could not start
};

std::unique_ptr<Current> g_current;
std::vector<std::function<void()>> g_deliveries;
std::string g_helper_override;

std::string HelperPath() {
  if (!g_helper_override.empty()) return g_helper_override;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return (self.parent_path() / kHelperName).string();
}

json::Value Object(std::initializer_list<std::pair<const char*, json::Value>> members) {
  json::Value object = json::Value::Object();
  for (const auto& [key, value] : members) object.Set(key, value);
  return object;
}

void Send(int fd, const json::Value& message) {
  if (fd < 0) return;
  const std::string line = message.Dump() + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    // Never blocks the UI thread: a helper that stopped reading loses the line (its end, or the
    // close that follows, is seen all the same).
    const ssize_t n = send(fd, line.data() + sent, line.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

// Reader thread: queues the helper's lines until it closes its end, then reaps it. The thread
// owns the process from here on, so the UI thread never waits for it.
void ReadHelper(std::shared_ptr<Channel> channel, int fd, pid_t pid) {
  std::string buffer;
  char chunk[8192];
  auto close_asked = std::chrono::steady_clock::time_point{};
  bool killed = false;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = poll(&p, 1, 200);
    if (channel->closing.load() && !killed) {
      const auto now = std::chrono::steady_clock::now();
      if (close_asked == std::chrono::steady_clock::time_point{}) close_asked = now;
      if (now - close_asked > kCloseGrace) {
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<size_t>(n));
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = buffer.find('\n', start)) != std::string::npos; start = nl + 1) {
      lines.emplace_back(buffer, start, nl - start);
    }
    buffer.erase(0, start);
    if (buffer.size() > kMaxLine) {
      kill(pid, SIGKILL);
      killed = true;
      buffer.clear();
    }
    if (!lines.empty()) {
      std::lock_guard<std::mutex> lock(channel->mu);
      for (auto& line : lines) channel->lines.push_back(std::move(line));
    }
    if (!lines.empty()) platform::Wake();
  }
  close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    std::lock_guard<std::mutex> lock(channel->mu);
    channel->ended = true;
  }
  platform::Wake();
}

// The main window's X11 id, so that the helper can keep the popup above it; 0 when unknown.
uint64_t MainWindowXid() {
  SDL_Window* window = platform::GetSdlWindow();
  if (!window) return 0;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
  return static_cast<uint64_t>(info.info.x11.window);
}

// Starts the helper on one end of a socket pair (its stdin and stdout); false when it cannot run.
bool SpawnHelper(Current& current) {
  const std::string path = HelperPath();
  if (path.empty() || access(path.c_str(), X_OK) != 0) {
    Log("Web popup helper not found: %s", path.c_str());
    return false;
  }
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    Log("Web popup helper could not be started: %s", strerror(rc));
    close(fds[0]);
    return false;
  }
  const int reader_fd = fcntl(fds[0], F_DUPFD_CLOEXEC, 0);
  if (reader_fd < 0) {
    close(fds[0]);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return false;
  }
  current.pid = pid;
  current.fd = fds[0];
  current.channel = std::make_shared<Channel>();
  std::thread(ReadHelper, current.channel, reader_fd, pid).detach();
  return true;
}

// Tears the current popup's helper down (the reader thread reaps it) and forgets the popup.
std::unique_ptr<Popup> TearDown() {
  std::unique_ptr<Current> current = std::move(g_current);
  if (!current) return nullptr;
  if (current->fd >= 0) {
    Send(current->fd, Object({{"type", "close"}}));
    shutdown(current->fd, SHUT_WR);
    close(current->fd);
  }
  if (current->channel) current->channel->closing.store(true);
  platform::Wake();
  return std::move(current->popup);
}

void Deliver(std::function<void()> callback) {
  if (!callback) return;
  g_deliveries.push_back(std::move(callback));
  platform::Wake();
}

// Ends the current popup without a result: its cancel callback runs on the next Poll.
void Cancel() {
  std::unique_ptr<Popup> popup = TearDown();
  if (popup) Deliver(std::move(popup->on_cancel));
}

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The result the helper reported in one line, if it is one this popup watches for.
std::function<void()> ClaimFrom(const std::string& line, Current& current) {
  const json::Value message = json::Parse(line);
  const std::string& type = message.Get("type").AsString();
  Popup& popup = *current.popup;
  if (type == "message" && popup.on_message && message.Get("data").kind == json::Kind::String) {
    return [cb = popup.on_message, data = message.Get("data").AsString()] { cb(data); };
  }
  if (type == "redirect" && popup.on_redirect && !popup.redirect_prefix.empty()) {
    const std::string& url = message.Get("url").AsString();
    // The helper matched the prefix already; a line that does not is not a result.
    if (!StartsWith(url, popup.redirect_prefix)) return nullptr;
    return [cb = popup.on_redirect, url] { cb(url); };
  }
  if (type == "error") {
    Log("WebKit %s failed: %s", message.Get("stage").AsString().c_str(),
        message.Get("detail").AsString().c_str());
    current.failed = true;
  }
  return nullptr;
}

void ReportFailure() {
  platform::GetServices().ShowMessageBox(kFailureCaption, kFailureText);
}

}  // namespace

void Start(std::unique_ptr<Popup> popup, int width, int height, std::string caption) {
  if (!popup) return;
  Cancel();  // a newer popup replaces the current one, which still gets its one callback
  if (popup->start_url.empty()) {
    Deliver(std::move(popup->on_cancel));
    return;
  }
  g_current = std::make_unique<Current>();
  g_current->popup = std::move(popup);
  if (!SpawnHelper(*g_current)) {
    ReportFailure();
    Cancel();
    return;
  }
  const Popup& p = *g_current->popup;
  const std::string profile = DataDir() + "/WebKit";
  mkdir(profile.c_str(), 0700);
  json::Value open = json::Value::Object();
  open.Set("type", "open");
  open.Set("title", caption);
  open.Set("width", width);
  open.Set("height", height);
  open.Set("origin", p.origin);
  open.Set("start_url", p.start_url);
  open.Set("html", p.html);
  open.Set("redirect_prefix", p.redirect_prefix);
  open.Set("session_cookie", p.session_cookie);
  open.Set("watch_messages", static_cast<bool>(p.on_message));
  open.Set("profile_dir", profile);
  open.Set("parent_xid", std::to_string(MainWindowXid()));
  Send(g_current->fd, open);
}

void Poll() {
  if (g_current) {
    std::deque<std::string> lines;
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(g_current->channel->mu);
      lines.swap(g_current->channel->lines);
      ended = g_current->channel->ended;
    }
    std::function<void()> result;
    for (const std::string& line : lines) {
      result = ClaimFrom(line, *g_current);
      if (result) break;  // only the first result counts; the rest go with the helper
    }
    if (result) {
      TearDown();
      Deliver(std::move(result));
    } else if (ended || g_current->failed) {
      const bool failed = g_current->failed;
      if (!failed && ended) Log("Web popup helper ended without a result");
      if (failed) ReportFailure();
      Cancel();
    }
  }
  std::vector<std::function<void()>> due;
  due.swap(g_deliveries);
  for (auto& callback : due) callback();
}

bool IsOpen() { return g_current != nullptr; }

void ClosePopup() { Cancel(); }

bool Available() {
  const std::string path = HelperPath();
  return !path.empty() && access(path.c_str(), X_OK) == 0;
}

void OpenInBrowser(std::string_view url) { ui::OpenInBrowser(url); }

std::string OriginOf(std::string_view url) {
  size_t start = 0;
  if (url.size() >= 3) {
    const size_t scheme_end = url.find("://");
    if (scheme_end != std::string_view::npos) start = scheme_end + 3;
  }
  if (start >= url.size()) return std::string(url);
  const size_t slash = url.find('/', start);
  if (slash == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, slash));
}

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string QueryParam(std::string_view url, std::string_view name) {
  const size_t mark = url.find('?');
  if (mark == std::string_view::npos) return {};
  std::string_view query = url.substr(mark + 1);
  query = query.substr(0, query.find('#'));
  std::string_view raw;
  bool found = false;
  while (!found) {
    const size_t amp = query.find('&');
    const std::string_view piece = query.substr(0, amp);
    if (piece.size() > name.size() && StartsWith(piece, name) && piece[name.size()] == '=') {
      raw = piece.substr(name.size() + 1);
      found = true;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!found) return {};
  std::string bytes;
  for (size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '%' && i + 2 < raw.size() && HexDigit(raw[i + 1]) >= 0 && HexDigit(raw[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexDigit(raw[i + 1]) * 16 + HexDigit(raw[i + 2])));
      i += 2;
    } else if (c == '+') {
      bytes.push_back(' ');
    } else {
      bytes.push_back(c);
    }
  }
  // Decoded bytes that are not UTF-8 become U+FFFD rather than reaching the screens as they are.
  return WideToUtf8(Utf8ToWide(bytes));
}

void EvaluateForTesting(std::string_view script) {
  if (!g_current) return;
  Send(g_current->fd, Object({{"type", "eval"}, {"script", script}}));
}

void SnapshotForTesting(std::string_view png_path, std::string_view when) {
  if (!g_current) return;
  Send(g_current->fd, Object({{"type", "snapshot"}, {"path", png_path}, {"when", when}}));
}

void SetHelperPathForTesting(std::string path) { g_helper_override = std::move(path); }

}  // namespace webview
