// The app lock's key derivations on their worker threads, for the thread and address sanitizers:
// results handed back to the UI thread one after another while it keeps drawing, and a program
// that quits while a derivation still runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "app/app_lock.h"
#include "app/lock_file.h"
#include "app_harness.h"

namespace {

using apptest::AppHarness;

constexpr char kPasscode[] = "river-stone-42";

bool TurnOn(AppHarness& h, int32_t iterations) {
  AppLock& lock = h.app->lock;
  lock.new_iterations = iterations;
  lock.new_passcode = kPasscode;
  lock.confirm_passcode = kPasscode;
  lock.TurnOn();
  return h.ui.WaitUntil([&] { return !lock.Deriving(); },
      testwait::kHeavyStepGuardSeconds) && lock.Enabled();
}

TEST(AppLockThreads, ResultsComeBackToTheUiThreadOneAfterAnother) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(TurnOn(h, applock::kMinIterations));
  AppLock& lock = h.app->lock;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    lock.LockNow();
    ASSERT_TRUE(lock.locked);
    // Every other round a wrong passcode: both ways out of the hand-over are taken.
    const bool right = round % 2 == 0;
    lock.passcode_input = right ? kPasscode : "not-the-passcode";
    lock.TryUnlock();
    ASSERT_TRUE(lock.Deriving());
    // A second attempt while the first runs is ignored.
    lock.passcode_input = kPasscode;
    lock.TryUnlock();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !lock.Deriving(); }, testwait::kHeavyStepGuardSeconds));
    h.ui.Frame();
    EXPECT_EQ(lock.locked, !right);
    if (!right) {
      lock.passcode_input = kPasscode;
      lock.TryUnlock();
      ASSERT_TRUE(h.ui.WaitUntil([&] { return !lock.Deriving(); },
          testwait::kHeavyStepGuardSeconds));
      h.ui.Frame();
      EXPECT_FALSE(lock.locked);
    }
    EXPECT_EQ(lock.key.size(), applock::kKeySize);
  }
}

TEST(AppLockThreads, QuittingWhileADerivationRunsLeavesTheWorkerSafe) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(TurnOn(h, applock::kMinIterations));
  AppLock& lock = h.app->lock;
  lock.LockNow();
  // Still running when the program goes.
  const auto hold = h.HoldDerivations();
  lock.passcode_input = kPasscode;
  lock.TryUnlock();
  ASSERT_TRUE(lock.Deriving());
  const std::weak_ptr<AppLock::Job> job = lock.job;
  h.Stop();
  EXPECT_FALSE(job.expired()) << "the program's exit let go of the running job";
  hold->Release();
  // The worker finishes on its own, wakes a driver that is gone, and lets go of its job.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!job.expired() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(job.expired());
}

// A program that ends while a passcode's keys are derived waits for the worker instead of tearing
// OpenSSL and the statics down under it.
TEST(AppLockThreadsDeathTest, TheProcessEndsOnlyAfterADerivationDoes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto job = std::make_shared<AppLock::Job>();
        job->passcode = kPasscode;
        job->salt = std::string(applock::kSaltSize, 's');
        // Long enough that the exit would be over before it.
        job->iterations = 4 * applock::kDefaultIterations;
        applock::StartJob(job, [] { std::fputs("derived\n", stderr); });
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "derived\n");
}

}  // namespace
