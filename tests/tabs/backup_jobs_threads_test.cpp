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
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(testwait::kHeavyStepGuardSeconds);
  while (!job.done.load() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  return job.done.load();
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
  for (int i = 0; i < 6000 && !watch.expired(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(watch.expired()) << "the worker keeps the job alive until it ends, then frees it";
  for (int i = 0; i < 100 && wakes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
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

TEST(BackupJobs, OnlyTheNewestTimerLeadsToAPoll) {
  std::atomic<int> wakes{0};
  const backup::Wake wake = [&wakes] { ++wakes; };
  backup::PollTimer timer;
  EXPECT_FALSE(timer.Fired());
  ASSERT_TRUE(timer.Schedule(400, wake));
  ASSERT_TRUE(timer.Schedule(0, wake));
  EXPECT_TRUE(timer.Pending());
  int fired = 0;
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < 800ms) {
    if (timer.Fired()) ++fired;
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(fired, 1) << "the older timer fires into a flag nobody reads";
  EXPECT_EQ(wakes.load(), 2);
  EXPECT_FALSE(timer.Pending());

  ASSERT_TRUE(timer.Schedule(300, wake));
  EXPECT_FALSE(timer.Fired()) << "no poll before the delay";
  timer.Clear();
  for (int i = 0; i < 200 && wakes.load() < 3; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(wakes.load(), 3);
  EXPECT_FALSE(timer.Fired()) << "a cleared timer leads to no poll";
}

}  // namespace
