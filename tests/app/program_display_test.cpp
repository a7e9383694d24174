// The program itself, as a person starts it: the real binary in a real window under Xvfb, against
// devservice, typed into through the X server. It signs in with the demo account, shows the home
// screen, and saves its settings when the window is closed.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stb/stb_image_write.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/files.h"
#include "core/json.h"
#include "core/temp_dir.h"
#include "devservice_fixture.h"
#include "support/child_process.h"
#include "support/ui/hang_guard.h"

// Xlib's macros (None, Bool, Status...) clash with names above: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

constexpr char kTitle[] = "Velmora Authentication";

using testwait::PollUntil;

// The X errors of one connection's requests made while it lives, kept instead of ending the
// process: Xlib's default handler exits, and a test that exits leaves the program it started
// running. Errors of other connections go to the handler there was before. One at a time.
class XErrorScope {
 public:
  // Errors of the code `expected` are part of what the requests may meet (BadWindow, for a
  // window of another client that may go away at any time): passed over.
  explicit XErrorScope(Display* display, int expected = Success)
      : display_(display), expected_(expected) {
    XSync(display_, False);  // what was sent before is answered under the handler before
    previous_ = XSetErrorHandler(&XErrorScope::Keep);
    active_ = this;
  }
  ~XErrorScope() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
    active_ = nullptr;
  }
  XErrorScope(const XErrorScope&) = delete;
  XErrorScope& operator=(const XErrorScope&) = delete;

  // The first error not expected since the last call, as text; empty when there was none.
  // Waits for the answers to what was sent.
  std::string Unexpected() {
    XSync(display_, False);
    return std::exchange(unexpected_, {});
  }

 private:
  static int Keep(Display* display, XErrorEvent* error) {
    XErrorScope* scope = active_;
    if (!scope || scope->display_ != display) return scope ? scope->previous_(display, error) : 0;
    if (error->error_code != scope->expected_ && scope->unexpected_.empty()) {
      char text[256] = "";
      XGetErrorText(display, error->error_code, text, sizeof text);
      char where[96];
      std::snprintf(where, sizeof where, " (request %d on 0x%lx)", error->request_code,
                    error->resourceid);
      scope->unexpected_ = std::string(text) + where;
    }
    return 0;
  }

  Display* display_;
  int expected_;
  XErrorHandler previous_ = nullptr;
  std::string unexpected_;
  static inline XErrorScope* active_ = nullptr;
};

// A window's pixels as read from the X server: RGBA rows from the top.
struct Pixels {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

int Brightness(const Pixels& pixels, int x, int y) {
  if (x < 0 || y < 0 || x >= pixels.width || y >= pixels.height) return -1;
  const unsigned char* p = &pixels.rgba[(static_cast<size_t>(y) * pixels.width + x) * 4];
  return (p[0] + p[1] + p[2]) / 3;
}

// Whether the row y is white (brightness 200 and more) from x0 to x1, both included.
bool WhiteRow(const Pixels& pixels, int y, int x0, int x1) {
  for (int x = x0; x <= x1; ++x) {
    if (Brightness(pixels, x, y) < 200) return false;
  }
  return true;
}

// The sign-in form in its 500-pixel window (dark theme, scale 1): its white "Sign in" button
// spans 68 to 431 across and 330 to 363 down. The frames before the form (the title bar over
// black, while the screen starts) are not blank, yet keys typed then reach no field.
bool SignInFormShown(const Pixels& pixels) {
  return pixels.width == 500 && WhiteRow(pixels, 334, 72, 427) && WhiteRow(pixels, 359, 72, 427);
}

// The home screen as drawn for the window's present width, with the applications list in (dark
// theme, scale 1): the "Create application" button, white, stands 50 to 222 pixels from the right
// edge at the height of the title, and the first application's white "Manage" button 150 to 253
// pixels from it. Both keep to the right edge, so a frame drawn for another width (the sign-in's,
// or the width before a resize) has neither there, nor has the black where the window grew; the
// list still loading has no "Manage" button.
bool HomeShown(const Pixels& pixels) {
  const int w = pixels.width;
  return WhiteRow(pixels, 72, w - 218, w - 54) && WhiteRow(pixels, 100, w - 218, w - 54) &&
         WhiteRow(pixels, 205, w - 250, w - 153) && WhiteRow(pixels, 231, w - 250, w - 153);
}

// screenshots/<name> in the build folder.
void WritePng(const Pixels& pixels, const std::string& name) {
  if (pixels.rgba.empty()) return;
  const std::string folder = std::string(VD_BINARY_DIR) + "/screenshots";
  mkdir(folder.c_str(), 0755);
  stbi_write_png((folder + "/" + name).c_str(), pixels.width, pixels.height, 4, pixels.rgba.data(),
                 pixels.width * 4);
}

// The program's window on the test's X display, found by its title. Every request runs in an
// XErrorScope: other clients' windows come and go during the search, and the program's own
// window goes when the program ends; either fails a check, never the test process.
class ProgramWindow {
 public:
  ProgramWindow() : display_(XOpenDisplay(nullptr)) {}
  ~ProgramWindow() {
    if (display_) XCloseDisplay(display_);
  }
  ProgramWindow(const ProgramWindow&) = delete;
  ProgramWindow& operator=(const ProgramWindow&) = delete;
  bool Open() const { return display_ != nullptr; }

  bool Find() {
    return PollUntil([this] { return (window_ = Search(DefaultRootWindow(display_))) != 0; });
  }

  // The first window from `top` down that has the title; 0 when there is none. A window that
  // went away meanwhile (any client's, `top` included) is one without it.
  Window Search(Window top) {
    XErrorScope errors(display_, BadWindow);
    const Window found = SearchBelow(top);
    if (const std::string error = errors.Unexpected(); !error.empty()) {
      ADD_FAILURE() << "the window search met an X error: " << error;
    }
    return found;
  }

  XWindowAttributes Attributes() {
    XErrorScope errors(display_);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, window_, &attributes);
    Check(errors, "reading its attributes");
    return attributes;
  }

  // As a window manager (or a tool such as xdotool) resizes it.
  void Resize(unsigned width, unsigned height) {
    XErrorScope errors(display_);
    XResizeWindow(display_, window_, width, height);
    Check(errors, "resizing it");
  }

  void Focus() {
    XErrorScope errors(display_);
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    Check(errors, "focusing it");
  }

  void Key(KeySym sym, bool shift = false) {
    XErrorScope errors(display_);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    const KeyCode shift_code = XKeysymToKeycode(display_, XK_Shift_L);
    if (shift) XTestFakeKeyEvent(display_, shift_code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(display_, shift_code, False, CurrentTime);
    Check(errors, "typing");
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }

  void Type(std::string_view text) {
    for (const char ch : text) {
      const KeySym sym = ch == '-' ? XK_minus : ch == '_' ? XK_underscore : static_cast<KeySym>(ch);
      Key(sym, ch == '_');
    }
  }

  // The window's pixels as a person sees them, RGBA rows from the top; empty when they could not
  // be read. A window that is being moved or resized may be partly off the screen, or smaller
  // than the size just read, for a moment: the X server refuses to read it then (BadMatch), and
  // the capture is empty as for a window not drawn yet.
  Pixels Capture() {
    Pixels pixels;
    const XWindowAttributes a = Attributes();
    if (a.width <= 0 || a.height <= 0) return pixels;
    XErrorScope errors(display_, BadMatch);
    XImage* image = XGetImage(display_, window_, 0, 0, static_cast<unsigned>(a.width),
                              static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    Check(errors, "reading its pixels");
    if (!image) return pixels;
    pixels.width = a.width;
    pixels.height = a.height;
    pixels.rgba.resize(static_cast<size_t>(a.width) * a.height * 4);
    for (int y = 0; y < a.height; ++y) {
      for (int x = 0; x < a.width; ++x) {
        const unsigned long p = XGetPixel(image, x, y);
        unsigned char* out = &pixels.rgba[(static_cast<size_t>(y) * a.width + x) * 4];
        out[0] = static_cast<unsigned char>((p >> 16) & 0xFF);
        out[1] = static_cast<unsigned char>((p >> 8) & 0xFF);
        out[2] = static_cast<unsigned char>(p & 0xFF);
        out[3] = 255;
      }
    }
    XDestroyImage(image);
    return pixels;
  }

 private:
  Window SearchBelow(Window w) {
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
    for (unsigned i = 0; i < count && !found; ++i) found = SearchBelow(children[i]);
    if (children) XFree(children);
    return found;
  }

  // Once found, the window is the program's: an error on it says the program is gone.
  static void Check(XErrorScope& errors, const char* what) {
    if (const std::string error = errors.Unexpected(); !error.empty()) {
      ADD_FAILURE() << "the program's window refused " << what << " (has the program ended?): "
                    << error;
    }
  }

  Display* display_;
  Window window_ = 0;
};

// The program as a person starts it, ended with the test however the test ends.
ChildProcess StartProgram(const std::string& data, const std::string& server,
                          const char* display_override = nullptr) {
  ChildOptions options;
  std::vector<std::string>& env = options.env;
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
  return ChildProcess({VD_BINARY_DIR "/velmora-desktop"}, std::move(options));
}

// Other clients' windows come and go while the tree is walked (a program's as it starts or
// ends): a window that went away between being listed and being read is one without the title,
// and the search goes on, to the program's window once it is there.
TEST(Program, TheWindowSearchGoesOnPastWindowsThatWentAway) {
  ProgramWindow window;
  ASSERT_TRUE(window.Open()) << "no X display";
  const std::unique_ptr<Display, int (*)(Display*)> other(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_NE(other, nullptr);
  const Window root = DefaultRootWindow(other.get());
  const auto titled_window = [&] {
    const Window w = XCreateSimpleWindow(other.get(), root, 0, 0, 4, 4, 0, 0, 0);
    XStoreName(other.get(), w, kTitle);
    XSync(other.get(), False);
    return w;
  };
  const Window gone = titled_window();
  XDestroyWindow(other.get(), gone);
  XSync(other.get(), False);
  EXPECT_EQ(window.Search(gone), 0u) << "listed, then gone before it was read";

  int ready[2];
  ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
  ChildOptions to_pipe;
  to_pipe.out_fd = ready[1];
  ChildProcess churn({VD_WINDOW_CHURN}, to_pipe);
  close(ready[1]);
  char said[8] = {};
  const bool answered =
      testwait::WaitReadable(ready[0], testwait::Deadline(testwait::kHangGuardSeconds));
  const ssize_t got = answered ? read(ready[0], said, sizeof said) : -1;
  close(ready[0]);
  ASSERT_GT(got, 0) << (answered ? "the other client ended before it started"
                                 : "the other client did not say it started in time");
  // Each search walks the whole tree, past the other client's windows, as the program's
  // window is looked for before it is there.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(window.Search(root), 0u) << "search " << i;
  const Window shown = titled_window();
  EXPECT_EQ(window.Search(root), shown);
}

TEST(Program, SignsInWithTheDemoAccountThroughTheRealWindow) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  TempDir data;
  ProgramWindow window;
  ASSERT_TRUE(window.Open()) << "no X display";

  ChildProcess program = StartProgram(data.path(), service.Url());
  ASSERT_TRUE(window.Find()) << "the program's window did not appear";
  ASSERT_TRUE(PollUntil([&] { return window.Attributes().map_state == IsViewable; }));
  EXPECT_TRUE(PollUntil([&] { return window.Attributes().width == 500; }))
      << "the sign-in screen asks for its small window";
  // Typed only once the form is drawn: keys typed before it reach no field.
  Pixels signin;
  EXPECT_TRUE(PollUntil([&] { return SignInFormShown(signin = window.Capture()); }))
      << "the sign-in form was not drawn (the last capture is screenshots/signin_dark.png)";
  WritePng(signin, "signin_dark.png");
  EXPECT_FALSE(HomeShown(signin)) << "the sign-in form passes for the home screen";

  window.Focus();
  window.Type("demo");
  window.Key(XK_Tab);
  window.Type("demo-password");
  window.Key(XK_Return);
  EXPECT_TRUE(PollUntil([&] { return window.Attributes().width == 1360; }))
      << "the home screen did not come after signing in; sign-in requests: "
      << service.Journal("/api/login").Dump(false);
  EXPECT_TRUE(PollUntil([&] { return service.Journal("/api/applications").Size() >= 1; }));
  // The window has grown before the home screen is drawn at its size, and the list's answer is
  // drawn once it has arrived: each shows only in the window's pixels.
  Pixels home;
  EXPECT_TRUE(PollUntil([&] { return HomeShown(home = window.Capture()); }))
      << "the home screen with its list was not drawn at the window's size (the last capture "
         "is screenshots/app_home_dark.png)";
  WritePng(home, "app_home_dark.png");

  // Made 1000 by 700 from outside, the main window grows back to the width its screens fit in.
  window.Resize(1000, 700);
  EXPECT_TRUE(PollUntil([&] {
    const XWindowAttributes a = window.Attributes();
    return a.width == 1240 && a.height == 700;
  })) << "the window is " << window.Attributes().width << " by " << window.Attributes().height;
  Pixels grown;
  EXPECT_TRUE(PollUntil([&] { return HomeShown(grown = window.Capture()); }))
      << "the home screen was not drawn at the grown-back size (the last capture is "
         "screenshots/app_home_1000x700_dark.png)";
  WritePng(grown, "app_home_1000x700_dark.png");

  program.Signal(SIGTERM);  // as closing the window: the loop ends and the program shuts down
  EXPECT_EQ(program.WaitForExit(), 0);
  std::string text;
  ASSERT_TRUE(ReadFileAll(data.path() + "/settings.json", text));
  EXPECT_EQ(json::Parse(text).Get("last_username").AsString(), "demo");
  ASSERT_TRUE(ReadFileAll(data.path() + "/app.log", text));
  EXPECT_NE(text.find("VelmoraDesktop starting"), std::string::npos);
}

// Gone: no such process, or one that has ended and waits only to be reaped by whoever took it.
bool Gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const size_t name_end = line.rfind(')');
  return name_end != std::string::npos && line.substr(name_end + 1, 3) == " Z ";
}

// Whatever way a test ends, the program it started ends with it: a failed ASSERT returns from
// the test, Xlib's handler of an X error exits the test process, ctest kills it at its timeout.
// A program left running would keep the test's output open, and ctest waiting for it.
TEST(Program, EndsWhenTheTestReturnsEarly) {
  TempDir data;
  pid_t pid = -1;
  {
    ProgramWindow window;
    ASSERT_TRUE(window.Open()) << "no X display";
    ChildProcess program = StartProgram(data.path(), "http://127.0.0.1:9");
    pid = program.pid();
    ASSERT_TRUE(window.Find()) << "the program's window did not appear";
  }
  EXPECT_TRUE(Gone(pid)) << "still running";
}

// A folder of the test process `test` in which a copy of it (gtest's death test, run afresh so
// that no thread of this one is copied) starts the program and notes its pid.
std::string CopysFolder(pid_t test) {
  return ::testing::TempDir() + "vd-program-of-" + std::to_string(test);
}

// In the copy: starts the program, waits for its window, and ends as `end` says.
void StartTheProgramThenEnd(void (*end)()) {
  const std::string folder = CopysFolder(getppid());
  std::filesystem::create_directories(folder);
  ProgramWindow window;
  ChildProcess program = StartProgram(folder, "http://127.0.0.1:9");
  std::ofstream(folder + "/pid") << program.pid();
  if (!window.Find()) _exit(3);
  end();
}

void ExpectTheProgramEndsWithACopyThatEnds(void (*end)(), const std::function<bool(int)>& ended) {
  const std::string folder = CopysFolder(getpid());
  std::filesystem::remove_all(folder);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(StartTheProgramThenEnd(end), ended, "");
  pid_t started = -1;
  EXPECT_TRUE(std::ifstream(folder + "/pid") >> started) << "the copy started no program";
  if (started > 0) {
    EXPECT_TRUE(PollUntil([&] { return Gone(started); })) << "still running";
  }
  std::filesystem::remove_all(folder);
}

TEST(Program, EndsWhenTheTestProcessExitsAsOnAnXError) {
  ExpectTheProgramEndsWithACopyThatEnds([] { std::exit(1); }, ::testing::ExitedWithCode(1));
}

TEST(Program, EndsWhenTheTestProcessIsKilledAsAtItsTimeout) {
  ExpectTheProgramEndsWithACopyThatEnds([] { raise(SIGKILL); },
                                        ::testing::KilledBySignal(SIGKILL));
}

TEST(Program, WithoutAWindowItExitsWith1AndWritesNoSettings) {
  TempDir data;
  ChildProcess program = StartProgram(data.path(), "http://127.0.0.1:9", ":987");
  EXPECT_EQ(program.WaitForExit(), 1);
  std::string text;
  EXPECT_FALSE(ReadFileAll(data.path() + "/settings.json", text));
  ASSERT_TRUE(ReadFileAll(data.path() + "/app.log", text));
  EXPECT_NE(text.find("VelmoraDesktop starting"), std::string::npos);
}

}  // namespace
