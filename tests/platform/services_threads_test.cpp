// The desktop opener of links: xdg-open runs with the address as its one argument, and whether a
// browser took the address is told on the UI thread once the opener has ended, never inside the
// call, so that a missing or failing opener can be reported.
#include "platform/sdl_services.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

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
    std::remove(Path().c_str());
    std::remove(Seen().c_str());
    rmdir(dir_.c_str());
  }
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

TEST(SdlServicesOpen, ABrowserThatCannotBeStartedIsToldAsAFailure) {
  const struct {
    const char* name;
    const char* script;  // null: no opener at all
    const char* url;
    bool opened;
    bool ran;
  } cases[] = {
      {"opened", "exit 0\n", "https://velmora.example/customers/1/Nebula%20Launcher", true, true},
      {"no browser found", "exit 3\n", "https://velmora.example/forum", false, true},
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
    EXPECT_EQ(opener.SeenAddress(), c.ran ? c.url : "") << "the address is the one argument";
  }
}

TEST(SdlServicesOpen, OpeningsEndInAnyOrderAndEachIsToldOnce) {
  FakeOpener opener("case \"$1\" in *slow*) /bin/sleep 0.3; exit 4;; esac\nexit 0\n");
  platform::SdlServices services;
  int slow = 0, fast = 0;
  bool slow_opened = true, fast_opened = false;
  services.OpenUrl("https://velmora.example/slow", [&](bool opened) {
    ++slow;
    slow_opened = opened;
  });
  services.OpenUrl("https://velmora.example/fast", [&](bool opened) {
    ++fast;
    fast_opened = opened;
  });
  services.OpenUrl("https://velmora.example/untold", {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((slow == 0 || fast == 0) && std::chrono::steady_clock::now() < deadline) {
    services.DispatchOpenResults();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  services.DispatchOpenResults();
  EXPECT_EQ(slow, 1);
  EXPECT_EQ(fast, 1);
  EXPECT_FALSE(slow_opened);
  EXPECT_TRUE(fast_opened);
}

}  // namespace
