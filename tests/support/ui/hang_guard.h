// How long a test waits for what should come before it takes the case as hung. Only a hung case
// waits this out, a passing one goes on as soon as its wait is over, so it is long enough for a
// sanitizer build on a machine whose every core is busy.
//
// Every wait takes its deadline from Deadline: once the running test has failed, its later waits
// give up at once. A table whose rows each wait would otherwise wait out a guard for every row
// that fails, and the rows add up past the test's time limit, where the test is killed instead
// of saying what failed.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>

namespace testwait {

inline constexpr double kHangGuardSeconds = 60;
// A step that is heavy work under a sanitizer: a key derivation, tens of MiB, thousands of rows.
inline constexpr double kHeavyStepGuardSeconds = 180;

using Clock = std::chrono::steady_clock;

// Where a wait of `seconds` that starts now gives up: that far ahead while the running test has
// not failed, now once it has. A wait still looks once at what it waits for, so what has come
// already is seen.
inline Clock::time_point Deadline(double seconds) {
  const Clock::time_point now = Clock::now();
  if (!::testing::Test::HasFailure()) {
    return now +
           std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  }
  // Said once a test, so that a reader takes the failures after the first for what they are.
  static const ::testing::TestInfo* told = nullptr;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (test != told) {
    told = test;
    std::printf("[  WAITS   ] the test has failed: its later waits give up at once\n");
    std::fflush(stdout);
  }
  return now;
}

// Looks at `done` every `step` until it holds, `seconds` at the most (see Deadline): for what
// another thread or process does that wakes nothing on the test's side. Whether it held.
inline bool PollUntil(const std::function<bool()>& done, double seconds = kHangGuardSeconds,
                      std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const Clock::time_point deadline = Deadline(seconds);
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
  return true;
}

// Waits until `fd` has something to read, or its other end has been closed, until `deadline` (take
// it from Deadline): for an answer through a pipe, which a blocking read would wait for without
// end. Whether it has; a read then does not block.
inline bool WaitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd wait = {fd, POLLIN, 0};
    const int ready = poll(&wait, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) return ready > 0;
  }
}

}  // namespace testwait
