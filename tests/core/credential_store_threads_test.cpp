// The keyring's worker, without a keyring: jobs run away from the calling thread, one after
// another in their order, answers reach the calling thread only when it dispatches them, and
// the exit's wait is bounded by what it is given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "core/credential_store.h"
#include "worker_keyring.h"

namespace {

TEST(KeyringWorker, JobsRunInOrderOffTheCallerAndTheWaitIsBounded) {
  SecretServiceStore store;
  const std::thread::id caller = std::this_thread::get_id();
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::vector<int> order;  // written by the jobs, read once the store is idle
  std::thread::id ran_on;
  store.Schedule([&] {
    ran_on = std::this_thread::get_id();
    open.wait();
    order.push_back(1);
  }, KeyringJob::kChange);
  for (int i = 2; i <= 4; ++i) {
    store.Schedule([&order, i] { order.push_back(i); }, KeyringJob::kChange);
  }
  // A job that does not end (a keyring asking the user) holds the wait only as long as allowed.
  EXPECT_FALSE(store.WaitIdle(0.05));
  gate.set_value();
  ASSERT_TRUE(store.WaitIdle(30));
  EXPECT_NE(ran_on, caller);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  // Work that comes after the worker ended starts it again.
  store.Schedule([&order] { order.push_back(5); }, KeyringJob::kChange);
  ASSERT_TRUE(store.WaitIdle(30));
  EXPECT_EQ(order.size(), 5u);
}

// The exit's wait: a read that does not end (a keyring that never answers) is not waited for,
// and a change queued behind it is, as long as the bound allows; once the read ends, the change
// runs and the wait ends with it.
TEST(KeyringWorker, TheWaitCoversChangesNotReads) {
  SecretServiceStore store;
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::promise<void> reading;
  store.Schedule([&reading, open] {
    reading.set_value();
    open.wait();
  }, KeyringJob::kRead);
  reading.get_future().wait();
  EXPECT_TRUE(store.WaitIdle(0.001)) << "the exit waits for a read";
  bool written = false;
  store.Schedule([&written] { written = true; }, KeyringJob::kChange);
  EXPECT_FALSE(store.WaitIdle(0.05)) << "a change queued behind the read was not waited for";
  gate.set_value();
  ASSERT_TRUE(store.WaitIdle(30));
  EXPECT_TRUE(written);
}

TEST(KeyringWorker, AnswersWaitForTheDispatch) {
  MemoryCredentialStore store;
  InstallCredentialStore(&store);
  int woken = 0;
  SetCredentialWake([&woken] { ++woken; });
  bool saved = false;
  SaveCredential("https://a.example", "token", [&saved](bool ok) { saved = ok; });
  EXPECT_EQ(woken, 1);
  EXPECT_FALSE(saved) << "answered before the dispatch";
  DispatchCredentialAnswers();
  EXPECT_TRUE(saved);
  SetCredentialWake({});
  InstallCredentialStore(nullptr);
}

// The exit clears the wake before what it reaches goes away: a wake that a worker is running then
// has ended by the time the clearing returns.
TEST(KeyringWorker, ClearingTheWakeOutlastsAWakeUnderWay) {
  MemoryCredentialStore store;
  store.answers = MemoryCredentialStore::Answers::kNever;
  InstallCredentialStore(&store);
  std::promise<void> entered;
  std::atomic<bool> wake_ended{false};
  SetCredentialWake([&] {
    entered.set_value();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a wake that takes its time
    wake_ended = true;
  });
  LoadCredential("https://a.example", [](bool, SavedItem&) {});
  std::thread worker([&store] { store.Release(); });
  entered.get_future().wait();
  SetCredentialWake({});
  EXPECT_TRUE(wake_ended) << "the wake ran on after it was cleared";
  worker.join();
  DispatchCredentialAnswers();
  InstallCredentialStore(nullptr);
}

// ---- a keyring that answers a read only while the program ends ----

// Never freed: used while the statics go.
struct SilentUntilExit {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool exiting = false;
  bool answered = false;
};

SilentUntilExit& Silence() {
  static auto* silence = new SilentUntilExit;
  return *silence;
}

// A read that waits for the exit, as a keyring that never answered before it.
Lookup AnswerAtTheExit(std::string& value) {
  SilentUntilExit& s = Silence();
  std::unique_lock<std::mutex> hold(s.mutex);
  s.changed.wait(hold, [&s] { return s.exiting; });
  value = "token";
  return Lookup::kFound;
}

// Destroyed after the statics of the keyring's code: this file comes before that code on the link
// line, so its statics are made first and go last. When armed, lets the silent read answer then
// and waits until its answer has been posted (the wake is its last step).
struct ExitGate {
  ~ExitGate() {
    SilentUntilExit& s = Silence();
    std::unique_lock<std::mutex> hold(s.mutex);
    if (!s.armed) return;
    s.exiting = true;
    s.changed.notify_all();
    if (!s.changed.wait_for(hold, std::chrono::seconds(30), [&s] { return s.answered; })) {
      std::_Exit(3);
    }
  }
} g_exit_gate;

// Run in a child process, which ends as the program does: with a write's answer not yet
// dispatched (as at any exit) and a read still waiting for the keyring.
void ReadWhileTheProgramEnds() {
  InstallCredentialStore(new WorkerKeyring(AnswerAtTheExit));
  SaveCredential("https://a.example", "token", [](bool) {});
  if (!WaitForCredentialStore(30)) std::_Exit(2);
  SetCredentialWake([] {
    SilentUntilExit& s = Silence();
    std::lock_guard<std::mutex> hold(s.mutex);
    s.answered = true;
    s.changed.notify_all();
  });
  LoadCredential("https://a.example", [](bool, SavedItem&) {});
  {
    std::lock_guard<std::mutex> hold(Silence().mutex);
    Silence().armed = true;
  }
  std::exit(0);
}

// The keyring's worker is detached, so a read the keyring never answered may end after main has
// returned. What its answer reaches must still be there (under AddressSanitizer, a use of
// something freed ends the child with an error).
TEST(KeyringWorker, AReadAnsweredWhileTheProgramEndsReachesNothingFreed) {
  EXPECT_EXIT(ReadWhileTheProgramEnds(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
