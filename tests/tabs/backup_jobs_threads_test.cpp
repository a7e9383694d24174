// The Backup tab's background work: sealing and opening on a detached thread that wipes its
// inputs, and poll timers of which only the newest counts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "core/backup_file.h"
#include "support/ui/hang_guard.h"
#include "tabs/backup/backup_jobs.h"

namespace {

using namespace std::chrono_literals;

// Sealing derives its key on purpose slowly, and far more slowly under the sanitizers on a busy
// machine: the waits are generous, and a passing test never sits them out.
bool WaitDone(const backup::CryptoJob& job) {
  return testwait::PollUntil([&job] { return job.done.load(); },
                             testwait::kHeavyStepGuardSeconds);
}

TEST(BackupJobs, SealingRunsOffThreadWipesItsInputsAndOpensAgain) {
  const std::string plain = R"({"format":"velmora-backup","keys":[1,2,3]})";
  auto seal = std::make_shared<backup::CryptoJob>();
  seal->input = plain;
  seal->passphrase = "correct horse";
  ASSERT_TRUE(backup::StartCryptoJob(seal, true, {}));
  ASSERT_TRUE(WaitDone(*seal));
  EXPECT_TRUE(seal->ok);
  EXPECT_TRUE(seal->input.empty());
  // Freed as well: a backup may be as large as 2 GiB, and the job lives on until the tab takes it.
  EXPECT_EQ(seal->input.capacity(), std::string().capacity());
  EXPECT_TRUE(seal->passphrase.empty());
  EXPECT_TRUE(IsEncryptedBackup(seal->output));

  const struct {
    const char* passphrase;
    bool ok;
    const char* error;
  } cases[] = {{"correct horse", true, ""},
               {"wrong horse!", false, "Wrong passphrase, or the file was modified."}};
  for (const auto& c : cases) {
    auto open = std::make_shared<backup::CryptoJob>();
    open->input = seal->output;
    open->passphrase = c.passphrase;
    ASSERT_TRUE(backup::StartCryptoJob(open, false, {}));
    ASSERT_TRUE(WaitDone(*open));
    EXPECT_EQ(open->ok, c.ok) << c.passphrase;
    EXPECT_EQ(open->error, c.error);
    if (c.ok) {
      EXPECT_EQ(open->output, plain);
    }
    EXPECT_TRUE(open->passphrase.empty());
    EXPECT_EQ(open->input.capacity(), std::string().capacity());
  }
}

TEST(BackupJobs, AJobOutlivesItsTab) {
  std::atomic<int> wakes{0};
  const backup::Wake wake = [&wakes] { ++wakes; };
  std::weak_ptr<backup::CryptoJob> watch;
  {
    auto job = std::make_shared<backup::CryptoJob>();
    job->input = std::string(1 << 20, 'x');
    job->passphrase = "passphrase";
    watch = job;
    ASSERT_TRUE(backup::StartCryptoJob(job, true, wake));
  }  // the tab lets go at once
  EXPECT_TRUE(testwait::PollUntil([&] { return watch.expired(); },
                                  testwait::kHeavyStepGuardSeconds))
      << "the worker keeps the job alive until it ends, then frees it";
  // It wakes the loop after it has let go of the job.
  ASSERT_TRUE(testwait::PollUntil([&] { return wakes.load() >= 1; }));
  EXPECT_EQ(wakes.load(), 1);
}

// A program that ends while a backup is being sealed waits for the worker (and a pending poll
// timer) instead of tearing OpenSSL down under it.
TEST(BackupJobsDeathTest, TheProcessEndsOnlyAfterItsWorkersDo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        auto job = std::make_shared<backup::CryptoJob>();
        job->input = std::string(64 << 20, 'x');
        job->passphrase = "passphrase";
        backup::StartCryptoJob(job, true, [] { std::fputs("sealed\n", stderr); });
        backup::PollTimer timer;
        timer.Schedule(300, [] { std::fputs("polled\n", stderr); });
        std::exit(3);
      },
      ::testing::ExitedWithCode(3), "(sealed\npolled|polled\nsealed)\n");
}

// Every timer wakes the loop when it fires, but only the newest one's firing is a poll, and
// never before its delay.
TEST(BackupJobs, OnlyTheNewestTimerLeadsToAPoll) {
  std::atomic<int> wakes{0};
  const backup::Wake wake = [&wakes] { ++wakes; };
  backup::PollTimer timer;
  EXPECT_FALSE(timer.Fired());
  ASSERT_TRUE(timer.Schedule(400, wake));
  ASSERT_TRUE(timer.Schedule(0, wake));
  EXPECT_TRUE(timer.Pending());
  // Asked at every frame, as the tab does, until both have fired, whichever first.
  int fired = 0;
  ASSERT_TRUE(testwait::PollUntil([&] {
    if (timer.Fired()) ++fired;
    return wakes.load() == 2;
  }));
  if (timer.Fired()) ++fired;
  EXPECT_EQ(fired, 1) << "the older timer fires into a flag nobody reads";
  EXPECT_FALSE(timer.Pending());

  const auto scheduled = std::chrono::steady_clock::now();
  ASSERT_TRUE(timer.Schedule(300, wake));
  ASSERT_TRUE(testwait::PollUntil([&] { return timer.Fired(); }));
  EXPECT_GE(std::chrono::steady_clock::now() - scheduled, 300ms) << "a poll before the delay";

  ASSERT_TRUE(timer.Schedule(300, wake));
  timer.Clear();
  ASSERT_TRUE(testwait::PollUntil([&] { return wakes.load() == 4; }));
  EXPECT_FALSE(timer.Fired()) << "a cleared timer leads to no poll";
}

}  // namespace
