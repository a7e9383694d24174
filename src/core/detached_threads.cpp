#include "core/detached_threads.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "core/crypto.h"

namespace {

// Never freed, so that it outlives every static destructor.
struct LiveThreads {
  std::mutex mutex;
  std::condition_variable ended;
  int count = 0;
};

LiveThreads& Live() {
  static LiveThreads* live = new LiveThreads;
  return *live;
}

void WaitForLiveThreads() {
  LiveThreads& live = Live();
  std::unique_lock<std::mutex> lock(live.mutex);
  live.ended.wait(lock, [&] { return live.count == 0; });
}

}  // namespace

void DetachedThreadStarting() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Handlers run in reverse order of registration: OpenSSL's own clean-up, registered when it
    // is first used, must come after this wait, so it is brought up first.
    (void)Sha256("");
    std::atexit(WaitForLiveThreads);
  });
  LiveThreads& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  ++live.count;
}

void DetachedThreadEnded() {
  LiveThreads& live = Live();
  std::lock_guard<std::mutex> lock(live.mutex);
  --live.count;
  live.ended.notify_all();
}
