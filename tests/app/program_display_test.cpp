// The program itself, as a person starts it: the real binary in a real window under Xvfb, against
// devservice, typed into through the X server. It signs in with the demo account, shows the home
// screen, and saves its settings when the window is closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stb/stb_image_write.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/temp_dir.h"
#include "devservice_fixture.h"

// Xlib's macros (None, Bool, Status...) clash with names above: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

constexpr char kTitle[] = "Velmora Authentication";

bool PollFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// The program's window on the test's X display, found by its title.
class ProgramWindow {
 public:
  ProgramWindow() : display_(XOpenDisplay(nullptr)) {}
  ~ProgramWindow() {
    if (display_) XCloseDisplay(display_);
  }
  bool Open() const { return display_ != nullptr; }

  bool Find(double seconds) {
    return PollFor([this] { return (window_ = Search(DefaultRootWindow(display_))) != 0; },
                   seconds);
  }

  XWindowAttributes Attributes() const {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    return attributes;
  }

  // As a window manager (or a tool such as xdotool) resizes it.
  void Resize(unsigned width, unsigned height) {
    XResizeWindow(display_, window_, width, height);
    XFlush(display_);
  }

  void Focus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XFlush(display_);
  }

  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display_, sym);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }

  void Type(std::string_view text) {
    for (const char ch : text) {
      const bool shift = ch == '_';
      const KeySym sym = ch == '-' ? XK_minus : ch == '_' ? XK_underscore : static_cast<KeySym>(ch);
      if (shift) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), True, 0);
      Key(sym);
      if (shift) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, XK_Shift_L), False, 0);
    }
  }

  // The window's pixels as a person sees them, written as a PNG; false when blank.
  bool Screenshot(const std::string& name) {
    const XWindowAttributes a = Attributes();
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return false;
    std::vector<unsigned char> rgba(static_cast<size_t>(a.width) * a.height * 4);
    long sum = 0, sum_sq = 0;
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        unsigned char* out = &rgba[(static_cast<size_t>(y) * a.width + x) * 4];
        out[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
        out[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>(p & 0xFF);
        out[3] = 255;
        sum += out[1];
        sum_sq += static_cast<long>(out[1]) * out[1];
      }
    }
    XDestroyImage(image);
    const std::string folder = std::string(VD_BINARY_DIR) + "/screenshots";
    mkdir(folder.c_str(), 0755);
    stbi_write_png((folder + "/" + name).c_str(), a.width, a.height, 4, rgba.data(), a.width * 4);
    const double n = static_cast<double>(a.width) * a.height;
    const double variance = static_cast<double>(sum_sq) / n - (sum / n) * (sum / n);
    return variance > 20;
  }

 private:
  Window Search(Window w) {
    char* name = nullptr;
    if (XFetchName(display_, w, &name) && name) {
      const bool match = std::string(name) == kTitle;
      XFree(name);
      if (match) return w;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = Search(children[i]);
    if (children) XFree(children);
    return found;
  }

  Display* display_;
  Window window_ = 0;
};

pid_t StartProgram(const std::string& data, const std::string& server,
                   const char* display_override = nullptr) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    if (entry.starts_with("VELMORA_") || entry.starts_with("DBUS_SESSION_BUS_ADDRESS=") ||
        entry.starts_with("SDL_VIDEODRIVER=") ||
        (display_override && entry.starts_with("DISPLAY="))) {
      continue;
    }
    env.push_back(entry);
  }
  env.push_back("VELMORA_DESKTOP_DATA=" + data);
  env.push_back("VELMORA_SERVER_URL=" + server);
  env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
  // No keyring: whatever keyring the machine runs (and its unlock prompt) stays out of the test;
  // the sign-in then lasts for the run, as on a desktop without one.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/vd-test-bus");
  if (display_override) {
    env.push_back(std::string("DISPLAY=") + display_override);
    env.push_back("SDL_VIDEODRIVER=x11");  // no fallback to a driver that needs no display
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = std::string(VD_BINARY_DIR) + "/velmora-desktop";
  char* argv[] = {program.data(), nullptr};
  pid_t pid = -1;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv, envp.data()), 0);
  return pid;
}

int WaitForExit(pid_t pid) {
  // Not started: waiting on -1 would wait for any child, devservice's too, for ever.
  if (pid <= 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, SignsInWithTheDemoAccountThroughTheRealWindow) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  TempDir data;
  ProgramWindow window;
  ASSERT_TRUE(window.Open()) << "no X display";

  const pid_t pid = StartProgram(data.path(), service.Url());
  ASSERT_TRUE(window.Find(30)) << "the program's window did not appear";
  ASSERT_TRUE(PollFor([&] { return window.Attributes().map_state == IsViewable; }, 10));
  EXPECT_TRUE(PollFor([&] { return window.Attributes().width == 500; }, 10))
      << "the sign-in screen asks for its small window";
  EXPECT_TRUE(PollFor([&] { return window.Screenshot("signin_dark.png"); }, 10));

  window.Focus();
  window.Type("demo");
  window.Key(XK_Tab);
  window.Type("demo-password");
  window.Key(XK_Return);
  EXPECT_TRUE(PollFor([&] { return window.Attributes().width == 1360; }, 20))
      << "the home screen did not come after signing in; sign-in requests: "
      << service.Journal("/api/login").Dump(false);
  EXPECT_TRUE(PollFor([&] { return service.Journal("/api/applications").Size() >= 1; }, 10));
  // What the list answer brings is drawn within a few frames; give the software renderer time.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(window.Screenshot("app_home_dark.png"));

  // Made 1000 by 700 from outside, the main window grows back to the width its screens fit in.
  window.Resize(1000, 700);
  EXPECT_TRUE(PollFor([&] {
    const XWindowAttributes a = window.Attributes();
    return a.width == 1240 && a.height == 700;
  }, 10)) << "the window is " << window.Attributes().width << " by " << window.Attributes().height;
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(window.Screenshot("app_home_1000x700_dark.png"));

  kill(pid, SIGTERM);  // as closing the window: the loop ends and the program shuts down
  EXPECT_EQ(WaitForExit(pid), 0);
  std::string text;
  ASSERT_TRUE(ReadFileAll(data.path() + "/settings.json", text));
  EXPECT_EQ(json::Parse(text).Get("last_username").AsString(), "demo");
  ASSERT_TRUE(ReadFileAll(data.path() + "/app.log", text));
  EXPECT_NE(text.find("VelmoraDesktop starting"), std::string::npos);
}

TEST(Program, WithoutAWindowItExitsWith1AndWritesNoSettings) {
  TempDir data;
  const pid_t pid = StartProgram(data.path(), "http://127.0.0.1:9", ":987");
  EXPECT_EQ(WaitForExit(pid), 1);
  std::string text;
  EXPECT_FALSE(ReadFileAll(data.path() + "/settings.json", text));
  ASSERT_TRUE(ReadFileAll(data.path() + "/app.log", text));
  EXPECT_NE(text.find("VelmoraDesktop starting"), std::string::npos);
}

}  // namespace
