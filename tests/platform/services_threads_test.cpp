// The desktop opener of links: xdg-open runs with the address as its one argument, and whether it
// could be started is told on the UI thread, never inside the call. How it ends says nothing of
// the page: it may wait for the browser it started and pass on how that ended.
#include "platform/sdl_services.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Dispatches on "the UI thread" (this one) until the opening has been told.
std::optional<bool> Outcome(platform::SdlServices& services, std::string_view url) {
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

TEST(SdlServicesOpen, OnlyAnOpenerThatCannotBeStartedIsToldAsAFailure) {
  const struct {
    const char* name;
    const char* script;  // null: no opener at all
    const char* url;
    bool opened;
    bool ran;
  } cases[] = {
      {"opened", "exit 0\n", "https://velmora.example/customers/1/Nebula%20Launcher", true, true},
      // xdg-open passes on how the browser it waited for ended, here long after it took the page.
      {"a browser closed with an error", "exit 3\n", "https://velmora.example/forum", true, true},
      {"killed", "kill -9 $$\n", "https://velmora.example/forum", true, true},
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
// closes "the browser"; that then ends with a failure. The opening is told as soon as the opener
// runs, no thread waits for it (nothing of the program's is then left to outlive it), and once it
// has ended it is reaped at a dispatch and nothing more is told.
TEST(SdlServicesOpen, AnOpenerThatWaitsForTheBrowserIsToldAtOnceAndReapedLater) {
  FakeOpener opener("echo $$ > \"$0.pid\"\nread line < \"$0.fifo\"\nexit 1\n");
  const std::string fifo = opener.Beside(".fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  platform::SdlServices services;
  int told = 0;
  bool opened = false;
  const size_t threads = ThreadCount();
  services.OpenUrl("https://velmora.example/forum", [&](bool o) {
    ++told;
    opened = o;
  });
  EXPECT_EQ(ThreadCount(), threads) << "a thread waits for the opener";
  services.DispatchOpenResults();
  EXPECT_EQ(told, 1) << "not told while the opener runs";
  EXPECT_TRUE(opened);

  const int release = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // once the opener waits in it
  ASSERT_GE(release, 0);
  std::ifstream pid_file(opener.Beside(".pid"));
  pid_t pid = 0;
  ASSERT_TRUE(pid_file >> pid);
  ASSERT_EQ(write(release, "\n", 1), 1);
  close(release);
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
  EXPECT_TRUE(opened);
}

// Several openings at once, one with nobody to tell: each is told once, at the next dispatch.
TEST(SdlServicesOpen, EachOpeningIsToldOnce) {
  FakeOpener opener("printf '%s\\n' \"$1\" >> \"$0.ran\"\n");
  platform::SdlServices services;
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
  services.DispatchOpenResults();
  services.DispatchOpenResults();
  const std::vector<std::pair<std::string, bool>> expected = {
      {"https://velmora.example/a", true},
      {"ftp://velmora.example/b", false},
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (ran() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(ran(), 3);
}

}  // namespace
