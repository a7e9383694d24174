/*
 * Checks the file logger through its public calls: LogOpenFile chooses where lines go, and each
 * printf-style Log call appends one line. Messages splits a log text into lines, checks each
 * line's 15-byte time prefix and returns the text after it. The cases cover the file's mode, when
 * an existing file is emptied at open, the rewriting of control characters, the cut of long
 * messages, and copying lines to stderr.
 */
#include "core/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "core/temp_dir.h"

namespace {

// The zeros of kShape accept any digit and every other byte must match exactly, so only the shape
// is checked, not whether the values are in range.
bool IsTimePrefix(std::string_view line) {
  // "[hh:mm:ss.mmm] "
  static constexpr std::string_view kShape = "[00:00:00.000] ";
  if (line.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = line[i] >= '0' && line[i] <= '9';
    if (kShape[i] == '0' ? !digit : line[i] != kShape[i]) return false;
  }
  return true;
}

// The messages of a log text, checking that every line is "[hh:mm:ss.mmm] message\n".
std::vector<std::string> Messages(const std::string& text) {
  std::vector<std::string> messages;
  if (text.empty()) return messages;
  // The last line must end in a newline too, because getline alone would also accept an
  // unterminated tail.
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(IsTimePrefix(line)) << line.substr(0, 60);
    // min keeps substr in range for a short line, which has already failed the check above.
    messages.push_back(line.substr(std::min<size_t>(15, line.size())));
  }
  return messages;
}

TEST(Log, WritesTimestampedPrivateLines) {
  TempDir tmp;
  const std::string path = tmp / "app.log";
  LogOpenFile(path);
  Log("VelmoraDesktop starting");
  Log("%s %d", "count", 42);
  EXPECT_EQ(Messages(ReadRaw(path)),
            (std::vector<std::string>{"VelmoraDesktop starting", "count 42"}));
  EXPECT_EQ(ModeOf(path), 0600u);
}

TEST(Log, EmptiesTheFileAtOpenOnlyPastOneMebibyte) {
  TempDir tmp;
  const std::string path = tmp / "app.log";
  struct Case {
    size_t existing;
    bool kept;
  };
  // 1048576 bytes are kept and one byte more empties the file, so the limit is inclusive.
  for (const Case c : {Case{1048576, true}, Case{1048577, false}, Case{10, true}}) {
    const std::string old(c.existing, 'o');
    std::ofstream(path, std::ios::binary) << old;
    LogOpenFile(path);
    Log("next start");
    const std::string text = ReadRaw(path);
    const std::string expected_old = c.kept ? old : "";
    ASSERT_EQ(text.compare(0, expected_old.size(), expected_old), 0) << c.existing;
    EXPECT_EQ(Messages(text.substr(expected_old.size())), std::vector<std::string>{"next start"})
        << c.existing;
  }
}

TEST(Log, ControlCharactersInAMessageStayOnItsLine) {
  TempDir tmp;
  const std::string path = tmp / "app.log";
  LogOpenFile(path);
  // The expected text shows that \r, \n, ESC and DEL each become a space while the tab stays, so
  // the forged time never starts a line.
  Log("Request failed: %s", "bad\r\n[00:00:00.000] forged line\x1b[2J\x7f\tend");
  EXPECT_EQ(Messages(ReadRaw(path)),
            std::vector<std::string>{"Request failed: bad  [00:00:00.000] forged line [2J \tend"});
}

TEST(Log, CutsLongMessagesAndKeepsTheNewline) {
  TempDir tmp;
  const std::string path = tmp / "app.log";
  const size_t kMaxMessage = 2045 - 15;
  struct Case {
    size_t length, kept;
  };
  for (const Case c : {Case{kMaxMessage, kMaxMessage}, Case{kMaxMessage + 1, kMaxMessage},
                       Case{10000, kMaxMessage}, Case{0, 0}}) {
    // The file is removed first so that each case starts from nothing rather than appending to the
    // last case.
    std::remove(path.c_str());
    LogOpenFile(path);
    Log("%s", std::string(c.length, 'm').c_str());
    const std::string text = ReadRaw(path);
    // For example, 10000 bytes give 15 + 2030 + 1 = 2046 bytes, and an empty message still makes a
    // 16-byte line.
    EXPECT_EQ(text.size(), 15 + c.kept + 1) << c.length;
    EXPECT_EQ(Messages(text), std::vector<std::string>{std::string(c.kept, 'm')}) << c.length;
  }
}

// The developer's switch copies each line to stderr, also when the log file cannot be opened.
TEST(Log, CopiesToStderrOnlyWhenAsked) {
  TempDir tmp;
  for (const bool asked : {true, false}) {
    const std::string captured = tmp / (asked ? "stderr-asked" : "stderr-not-asked");
    // Stderr is sent to a file for each case and restored from this duplicate afterwards.
    const int saved = dup(STDERR_FILENO);
    const int fd = open(captured.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    dup2(fd, STDERR_FILENO);
    close(fd);
    {
      ScopedEnv env("VELMORA_DESKTOP_LOG_STDERR", asked ? std::optional<std::string>("1")
                                                        : std::nullopt);
      // The folder does not exist, so stderr is the only place a line can reach.
      LogOpenFile(tmp / "no-such-folder/app.log");
      Log("to stderr");
    }
    dup2(saved, STDERR_FILENO);
    close(saved);
    const std::string text = ReadRaw(captured);
    EXPECT_EQ(Messages(text),
              asked ? std::vector<std::string>{"to stderr"} : std::vector<std::string>{});
  }
}

}  // namespace
