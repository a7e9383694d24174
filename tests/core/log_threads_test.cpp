/*
 * Eight threads each log 300 numbered lines of varied length into one file. Every line is then
 * parsed back and checked for the time prefix, its thread's filler cut to the line limit, and its
 * thread and line pair seen exactly once. Each thread fills with its own letter, so bytes from two
 * threads mixed in one line fail the comparison.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "core/log.h"
#include "core/temp_dir.h"

namespace {

// Lines of very different lengths (up to past the cut) from many threads must each land whole.
TEST(LogThreads, LinesFromManyThreadsNeverInterleave) {
  TempDir tmp;
  const std::string path = tmp / "app.log";
  LogOpenFile(path);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  auto filler = [](int thread, int line) {
    return std::string(static_cast<size_t>((line * 37 + thread * 11) % 2100), 'a' + thread);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &filler] {
      for (int i = 0; i < kLines; ++i) Log("T%d L%d %s", t, i, filler(t, i).c_str());
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::string text = ReadRaw(path);
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.back(), '\n');

  std::set<std::pair<int, int>> seen;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    ASSERT_GT(line.size(), 15u);
    ASSERT_EQ(line[0], '[') << line.substr(0, 40);
    ASSERT_EQ(line.compare(13, 2, "] "), 0) << line.substr(0, 40);
    int t = -1, i = -1, consumed = 0;
    // %n stores the bytes that "T7 L54 " took, 7 here, so 2045 - 15 - 7 = 2023 bytes of filler are
    // expected.
    ASSERT_EQ(std::sscanf(line.c_str() + 15, "T%d L%d %n", &t, &i, &consumed), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads && i >= 0 && i < kLines) << line.substr(0, 40);
    // The message is the filler, cut so that the line holds at most 2045 bytes.
    const std::string expected = filler(t, i).substr(0, 2045 - 15 - consumed);
    EXPECT_EQ(line.substr(15 + consumed), expected) << "thread " << t << " line " << i;
    EXPECT_TRUE(seen.insert({t, i}).second) << "twice: thread " << t << " line " << i;
  }
  // 2400 distinct pairs mean no line was lost.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
}

}  // namespace
