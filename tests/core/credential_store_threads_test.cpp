// The keyring's worker, without a keyring: jobs run away from the calling thread, one after
// another in their order, answers reach the calling thread only when it dispatches them, and
// the exit's wait is bounded by what it is given.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "core/credential_store.h"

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

}  // namespace
