// The desktop opener of links: xdg-open runs with the address as its one argument, and whether it
// took the address is told on the UI thread, never inside the call: a failure to start it or a
// failure at once is a failure; one still running when its verdict is due may wait for the
// browser it started and pass on how that ended, which then says nothing of the page.
#include "platform/sdl_services.h"

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/event_queue.h"

namespace {

// PATH holds only a folder in which xdg-open is the given script, or is missing.
class FakeOpener {
 public:
  explicit FakeOpener(const char* script) {
    dir_ = ::testing::TempDir() + "vd_opener_" + std::to_string(getpid());
    mkdir(dir_.c_str(), 0700);
    std::remove(Path().c_str());
    std::remove(Seen().c_str());
    if (script) {
      std::ofstream(Path()) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << Seen() << "'\n" << script;
      chmod(Path().c_str(), 0700);
    }
    const char* path = getenv("PATH");
    old_path_ = path ? path : "";
    setenv("PATH", dir_.c_str(), 1);
  }
  ~FakeOpener() {
    setenv("PATH", old_path_.c_str(), 1);
    for (const char* suffix : {"", ".fifo", ".pid", ".ran"}) std::remove(Beside(suffix).c_str());
    std::remove(Seen().c_str());
    rmdir(dir_.c_str());
  }
  // A file beside the opener: the script names it "$0" followed by the suffix.
  std::string Beside(const char* suffix) const { return Path() + suffix; }
  // The address the opener was given; empty when it never ran.
  std::string SeenAddress() const {
    std::ifstream in(Seen());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

 private:
  std::string Path() const { return dir_ + "/" + platform::SdlServices::kOpener; }
  std::string Seen() const { return dir_ + "/seen"; }
  std::string dir_;
  std::string old_path_;
};

// Dispatches on "the UI thread" (this one) until the opening has been told. The clock stands
// still, so that only how the opener ended decides.
std::optional<bool> Outcome(platform::SdlServices& services, std::string_view url) {
  services.clock = [] { return 0.0; };
  std::optional<bool> told;
  services.OpenUrl(url, [&told](bool opened) { told = opened; });
  EXPECT_FALSE(told.has_value()) << "never told inside the call";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!told && std::chrono::steady_clock::now() < deadline) {
    services.DispatchOpenResults();
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return told;
}

// An opener that ends with a failure before its verdict is due (no browser set up, as xdg-open
// says with 3) is told as a failure, as one that cannot be started is: the user must then be
// given the address.
TEST(SdlServicesOpen, AnOpenerThatFailsAtOnceOrCannotStartIsToldAsAFailure) {
  const struct {
    const char* name;
    const char* script;  // null: no opener at all
    const char* url;
    bool opened;
    bool ran;
  } cases[] = {
      {"opened", "exit 0\n", "https://velmora.example/customers/1/Nebula%20Launcher", true, true},
      {"no browser set up", "exit 3\n", "https://velmora.example/forum", false, true},
      {"killed", "kill -9 $$\n", "https://velmora.example/forum", false, true},
      {"no opener installed", nullptr, "https://velmora.example/forum", false, false},
      {"another scheme", "exit 0\n", "file:///etc/passwd", false, false},
      {"a script address", "exit 0\n", "javascript:alert(1)", false, false},
      {"a line break", "exit 0\n", "https://host/\nrm -rf", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOpener opener(c.script);
    platform::SdlServices services;
    const std::optional<bool> told = Outcome(services, c.url);
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told, c.opened);
    if (c.ran) {
      // The script writes the address first thing; it may not have run yet.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (opener.SeenAddress().empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    EXPECT_EQ(opener.SeenAddress(), c.ran ? c.url : "") << "the address is the one argument";
  }
}

size_t ThreadCount() {
  const std::filesystem::directory_iterator threads("/proc/self/task");
  return static_cast<size_t>(std::distance(begin(threads), end(threads)));
}

// xdg-open that waits for the browser it started, as it does for some browsers, until the test
// closes "the browser"; that then ends with a failure. While the opener runs nothing is told and
// no thread waits for it (nothing of the program's is then left to outlive it); once its verdict
// is due it counts as opened, and a failure after that is not told. One that fails before is a
// failure. Either way it is reaped at a dispatch once it has ended, and told once.
TEST(SdlServicesOpen, AnOpenerStillRunningWhenItsVerdictIsDueCountsAsOpened) {
  // SDL's own timer thread, which the program has from its start, is not the opener's.
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_TIMER), 0);
  const struct {
    double ended_after;  // seconds on the services' clock
    bool opened;
  } cases[] = {
      {platform::SdlServices::kOpenerVerdictSeconds - 0.1, false},
      {platform::SdlServices::kOpenerVerdictSeconds, true},
      {60, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ended_after);
    FakeOpener opener("echo $$ > \"$0.pid\"\nread line < \"$0.fifo\"\nexit 1\n");
    const std::string fifo = opener.Beside(".fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    platform::SdlServices services;
    double now = 100;
    services.clock = [&now] { return now; };
    int told = 0;
    bool opened = false;
    const size_t threads = ThreadCount();
    services.OpenUrl("https://velmora.example/forum", [&](bool o) {
      ++told;
      opened = o;
    });
    EXPECT_EQ(ThreadCount(), threads) << "a thread waits for the opener";

    const int release = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the opener waits in it
    ASSERT_GE(release, 0);
    services.DispatchOpenResults();
    EXPECT_EQ(told, 0) << "told while the opener runs, before its verdict is due";
    now += c.ended_after;
    services.DispatchOpenResults();
    EXPECT_EQ(told, c.opened ? 1 : 0);

    std::ifstream pid_file(opener.Beside(".pid"));
    pid_t pid = 0;
    const bool known = static_cast<bool>(pid_file >> pid);
    // Let go before a check can end the row: an opener left waiting would outlive the test.
    const bool released = write(release, "\n", 1) == 1;
    close(release);
    ASSERT_TRUE(known);
    ASSERT_TRUE(released);
    // A zombie still takes signals; a reaped process is gone.
    const auto reaped = [pid] { return kill(pid, 0) != 0 && errno == ESRCH; };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!reaped() && std::chrono::steady_clock::now() < deadline) {
      services.DispatchOpenResults();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(reaped()) << "the opener was never reaped";
    services.DispatchOpenResults();
    EXPECT_EQ(told, 1);
    EXPECT_EQ(opened, c.opened);
  }
}

// The window sleeps while nothing happens in it: the opener's outcome must wake it, or the
// address would be given only at the next move of the mouse.
TEST(SdlServicesOpen, AFailureIsToldToAWindowThatSleeps) {
  ASSERT_TRUE(platform::InitEventQueue());
  const uint32_t wake = platform::AppEventType(platform::AppEvent::Wake);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::ConsumeWake();
  FakeOpener opener("exit 3\n");
  platform::SdlServices services;
  services.clock = [] { return 0.0; };
  std::optional<bool> told;
  services.OpenUrl("https://velmora.example/forum", [&told](bool opened) { told = opened; });
  // As the window's loop does: a dispatch at each wake, and none without one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  SDL_Event e;
  while (!told && std::chrono::steady_clock::now() < deadline) {
    if (SDL_WaitEventTimeout(&e, 1000) != 1 || e.type != wake) continue;
    platform::ConsumeWake();
    services.DispatchOpenResults();
  }
  ASSERT_TRUE(told.has_value()) << "no wake came to tell it";
  EXPECT_FALSE(*told);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::ConsumeWake();
}

// Several openings at once, one with nobody to tell: each is told once.
TEST(SdlServicesOpen, EachOpeningIsToldOnce) {
  FakeOpener opener("printf '%s\\n' \"$1\" >> \"$0.ran\"\n");
  platform::SdlServices services;
  services.clock = [] { return 0.0; };
  std::vector<std::pair<std::string, bool>> told;
  const auto open = [&](const char* url, bool tell) {
    platform::OpenDone done;
    if (tell) done = [&told, url](bool opened) { told.emplace_back(url, opened); };
    services.OpenUrl(url, std::move(done));
  };
  open("https://velmora.example/a", true);
  open("https://velmora.example/untold", false);
  open("ftp://velmora.example/b", true);
  open("https://velmora.example/c", true);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (told.size() < 3 && std::chrono::steady_clock::now() < deadline) {
    services.DispatchOpenResults();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  services.DispatchOpenResults();
  std::sort(told.begin(), told.end());
  const std::vector<std::pair<std::string, bool>> expected = {
      {"ftp://velmora.example/b", false},
      {"https://velmora.example/a", true},
      {"https://velmora.example/c", true}};
  EXPECT_EQ(told, expected);

  // The three openers have run before their script goes.
  const auto ran = [&] {
    std::ifstream in(opener.Beside(".ran"));
    std::string line;
    int lines = 0;
    while (std::getline(in, line)) ++lines;
    return lines;
  };
  while (ran() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ran(), 3);
}

}  // namespace
