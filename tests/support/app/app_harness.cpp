/*
 * Runs the whole desktop app inside the UI test driver against the shared dev service, with the
 * data folder set to a temporary one made once per process and emptied before each harness. The
 * constructor points VELMORA_SERVER_URL at the service, resets it, installs fake credentials and
 * file chooser, and may call Start. Start builds a fresh HttpClient and App and hooks a pre-frame
 * step that polls the app and fits the viewport to its window. The helpers wait on screens, on the
 * network going quiet or on the service's journal growing, and keep a read back by holding or
 * failing it. Sign-ins by "another copy" are made by writing settings and credentials directly.
 */
#include "app_harness.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "app/lock_file.h"
#include "core/files.h"
#include "core/settings.h"
#include "platform/window.h"
#include "screens/dashboard/dashboard_screen.h"

namespace apptest {
namespace {

// The caption strip above the toolkit's area, at scale 1.
constexpr float kCaptionHeight = 34;

// The data folder is fixed for a process once it is first used, so every test of a binary shares
// one, emptied before each test.
const std::string& TestDataFolder() {
  // The static lambda runs once per process; mkdtemp fills the XXXXXX in place, and on failure the
  // test is marked failed and /tmp is used.
  static const std::string folder = [] {
    char pattern[] = "/tmp/vd-app-data-XXXXXX";
    const char* made = mkdtemp(pattern);
    EXPECT_NE(made, nullptr) << "no data folder for the test";
    const std::string path = made ? made : "/tmp";
    // This must happen before anything reads the data folder; the constructor's DataDir check
    // catches an earlier read.
    setenv("VELMORA_DESKTOP_DATA", path.c_str(), 1);
    return path;
  }();
  return folder;
}

using Clock = testwait::Clock;

// Negative once the deadline has passed; callers treat zero or less as timed out.
double SecondsUntil(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Errors are ignored, so a missing folder or a file that cannot be removed does not stop the test.
void EmptyFolder(const std::string& folder) {
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

uitest::UiDriver::Options DriverOptions(const AppHarness::Options& options) {
  uitest::UiDriver::Options driver;
  driver.viewport = options.viewport;
  driver.animations = options.animations;
  return driver;
}

}  // namespace

AppHarness::AppHarness() : AppHarness(Options{}) {}

AppHarness::AppHarness(Options options)
    : service(svc::DevService::Shared()), ui(DriverOptions(options)), options_(options) {
  EmptyFolder(TestDataFolder());
  // DataDir is fixed on first use, so a folder read before this point under another value shows up
  // here as a mismatch.
  EXPECT_EQ(DataDir(), TestDataFolder()) << "the data folder was fixed before the harness ran";
  setenv("VELMORA_SERVER_URL", service.Url().c_str(), 1);
  if (service.Running()) service.Reset();
  InstallCredentialStore(&credentials);
  InstallFileChooser(&files);
  if (options_.start) Start();
}

AppHarness::~AppHarness() {
  Stop();
  // Holds handed out by HoldDerivations are released only after Stop has torn the app down.
  for (const auto& hold : holds_) hold->Release();
  InstallFileChooser(nullptr);
  InstallCredentialStore(nullptr);
  unsetenv("VELMORA_SERVER_URL");
}

void AppHarness::Start() {
  if (app) Stop();
  // The toolkit is reset only from the second Start onward, so the first start uses the driver's
  // state as built.
  if (started_before_) ui.ResetToolkit();
  started_before_ = true;
  http = std::make_unique<HttpClient>();
  AppOptions app_options;
  app_options.http = http.get();
  app_options.wake = ui.WakeCallback();
  // The updater's start-up clean-up works beside "the program": never beside the test binary.
  app_options.updater.exe_path = DataPath("velmora-desktop");
  app_options.updater.close_window = [] {};
  app = std::make_unique<App>(app_options);
  // Runs before every frame; for a window of 1280 by 800 the viewport becomes 1280 by 766, and a
  // zero width leaves the viewport as it was.
  ui.SetPreFrame([this] {
    app->Poll();
    const Vec2 size = app->WindowSize();
    if (size.x > 0) ui.SetViewport(Vec2{size.x, size.y - kCaptionHeight});
  });
  app->Init();
  ui.Show([this] { app->Frame(); });
}

void AppHarness::Stop() {
  if (!app) return;
  app->Shutdown();
  ui.SetScreen({});
  ui.SetPreFrame({});
  app.reset();
  http.reset();
}

bool AppHarness::SignIn(std::string_view login, std::string_view password) {
  if (!WaitForScreen(App::kAuth)) return false;
  ui.TypeInto("Username or email", login);
  ui.TypeInto("Password", password);
  ui.Click("Sign in");
  return WaitForScreen(App::kHome);
}

bool AppHarness::WaitForScreen(App::Screen screen, double real_seconds) {
  // Checks app as well, since Stop can leave it null while waiting.
  const bool reached = ui.WaitUntil([&] { return app && app->screen == screen; }, real_seconds);
  EXPECT_TRUE(reached) << "screen " << screen << " did not come; the frame shows:"
                       << ui.DescribeFrame();
  return reached;
}

bool AppHarness::WaitForService(const std::function<bool()>& done, double real_seconds) {
  const Clock::time_point deadline = testwait::Deadline(real_seconds);
  while (!done()) {
    const double left = SecondsUntil(deadline);
    if (left <= 0) return false;
    // The condition never holds, so this only runs frames for up to 20 ms between checks of done.
    ui.WaitUntil([] { return false; }, std::min(left, 0.02));
  }
  return true;
}

bool AppHarness::LeaveForHome() {
  // Success needs the home screen and at least one new request for the list after the click, not
  // just the screen.
  const auto lists = [this] { return service.Journal("/api/applications").Size(); };
  const size_t before = lists();
  ui.Click("##appswitch");
  ui.Click("All applications");
  return WaitForScreen(App::kHome) && WaitForService([&] { return lists() > before; });
}

bool AppHarness::ReleaseHeld(double real_seconds) {
  const Clock::time_point deadline = testwait::Deadline(real_seconds);
  for (;;) {
    service.ReleaseHeld();
    // Each pass frees what the service holds and gives the client 50 ms to finish; requests held
    // later are freed on the next pass.
    if (ui.WaitUntil([&] { return http->Outstanding() == 0; }, 0.05)) return true;
    if (Clock::now() >= deadline) return false;
  }
}

bool AppHarness::OpenWithReadKeptBack(std::string_view app_name, const std::string& path,
                                      bool held, std::string_view message,
                                      const std::function<void()>& steps) {
  // The home screen reads its list again whenever it is shown.
  if (!WaitForQuiet() || !OpenApplication(app_name) || !WaitForQuiet()) return false;
  // Counted before the fault is set, so growth below means the read under test reached the
  // service.
  const size_t before = service.Journal(path).Size();
  if (held) {
    service.HoldRead(path);
  } else {
    service.FailRead(path, message);
  }
  steps();
  if (!held) return WaitForQuiet();
  // A held read is in place once the service saw it and exactly one request is still open.
  return WaitForService([&] { return service.Journal(path).Size() > before; }) &&
         ui.WaitUntil([&] { return http->Outstanding() == 1; });
}

bool AppHarness::LetKeptReadAnswer(bool held) {
  service.ClearFaults();
  if (held) return ReleaseHeld();
  // A failed read is retried only through a Retry item on screen; without one this returns false.
  if (!ui.HasItem("Retry")) return false;
  Press("Retry");
  return true;
}

std::shared_ptr<AppLock::Hold> AppHarness::HoldDerivations() {
  auto hold = std::make_shared<AppLock::Hold>();
  // Kept in holds_ as well, so the destructor releases it even if the test does not.
  app->lock.hold = hold;
  holds_.push_back(hold);
  return hold;
}

bool AppHarness::WaitForQuiet(double real_seconds) {
  const Clock::time_point deadline = testwait::Deadline(real_seconds);
  // Quiet means no outstanding request on two checks in a row with a frame between; a frame that
  // starts a request sets the count back to zero.
  for (int quiet = 0; quiet < 2;) {
    const double left = SecondsUntil(deadline);
    if (left <= 0 || !ui.WaitUntil([&] { return http->Outstanding() == 0; }, left)) return false;
    ui.Frame();
    quiet = http->Outstanding() == 0 ? quiet + 1 : 0;
  }
  return true;
}

void AppHarness::DismissToasts() {
  // At most eight toasts are dismissed, newest first, and the loop ends if no drawn text matches.
  for (int i = 0; i < 8 && !ui.Toasts().empty(); ++i) {
    // A long toast wraps: its first line is the start of its text, on the topmost layer.
    const std::string text = ui.Toasts().back().text;
    const uitest::DrawnText* line = nullptr;
    for (const uitest::DrawnText& t : ui.Texts()) {
      // rfind with position 0 tests for a prefix, which finds the first line of a wrapped toast.
      if (!t.text.empty() && text.rfind(t.text, 0) == 0 && (!line || t.layer > line->layer)) {
        line = &t;
      }
    }
    if (!line) return;
    ui.ClickAt(Vec2{line->rect.x + line->rect.w / 2, line->rect.y + line->rect.h / 2});
  }
}

void AppHarness::Press(std::string_view label, int occurrence) {
  // Toasts are cleared first so they cannot cover the item about to be scrolled to and clicked.
  DismissToasts();
  ui.ScrollIntoView(label, occurrence);
  ui.Wait(0.5);
  ui.Click(label, occurrence);
}

bool AppHarness::OpenApplication(std::string_view name) {
  if (!WaitForText(name)) return false;
  // The cards' heights settle a frame after the list arrives: click where the card stays.
  ui.Frame();
  ui.Frame();
  ui.Click(name);
  if (!WaitForScreen(App::kDashboard)) return false;
  const bool loaded = ui.WaitUntil([&] { return app->dashboard && app->dashboard->loaded; });
  EXPECT_TRUE(loaded) << "the dashboard of " << name << " did not load";
  return loaded;
}

std::string AppHarness::SignInAsAnotherCopy(const std::string& server, std::string_view login,
                                            std::string_view password,
                                            const std::string& seal_key) {
  // The two halves are also public, so a test can note the sign-in and save the credential at
  // different times.
  const std::string token = NameSignInAsAnotherCopy(server, login, password);
  SaveSignInAsAnotherCopy(server, token, seal_key);
  return token;
}

std::string AppHarness::NameSignInAsAnotherCopy(const std::string& server, std::string_view login,
                                                std::string_view password) {
  const std::string token = service.SignIn(login, password);
  const json::Value user =
      service.Api("POST", "/api/validate-session", "{}", token).body.Get("user");
  EXPECT_FALSE(user.Get("id").ToString().empty()) << "no account for " << login;
  Settings other;
  other.Load();
  // Writes through a separate Settings object, the way another running copy would.
  App::NoteSignIn(other, server, user, true);
  EXPECT_TRUE(other.Save());
  return token;
}

void AppHarness::SaveSignInAsAnotherCopy(const std::string& server, const std::string& token,
                                         const std::string& seal_key) {
  // An empty seal_key stores the raw token; otherwise the sealed value is stored.
  const std::string value = seal_key.empty() ? token : applock::SealTokenWithKey(seal_key, token);
  EXPECT_FALSE(value.empty());
  // As that copy's sign-in made now saves it: an identity of its own, over whatever was saved.
  credentials.entries[CredentialTarget(server)] = {"session", value, NewSignInId()};
}

void AppHarness::ResumeAsAnotherCopy(const std::string& server, const std::string& token) {
  const json::Value user =
      service.Api("POST", "/api/validate-session", "{}", token).body.Get("user");
  EXPECT_FALSE(user.Get("id").ToString().empty()) << "the session to resume is not valid";
  Settings other;
  other.Load();
  // Only settings change here; unlike a sign-in, no credential is written.
  App::NoteResume(other, server, user);
  EXPECT_TRUE(other.Save());
}

std::string AppHarness::DataPath(std::string_view name) {
  return TestDataFolder() + "/" + std::string(name);
}

std::string AppHarness::SavedCredential() const {
  // Looks up the entry for the service's own URL and gives an empty string when there is none.
  const auto it = credentials.entries.find(CredentialTarget(service.Url()));
  return it == credentials.entries.end() ? std::string() : it->second.value;
}

}  // namespace apptest
