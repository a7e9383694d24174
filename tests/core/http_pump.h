// Runs a real HttpClient for a test, with the test's thread standing in for the UI thread: the
// workers' wake callback signals it, and it dispatches completions as a frame would.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/http_client.h"
#include "support/ui/hang_guard.h"

class HttpPump {
 public:
  explicit HttpPump(int workers, std::string ca_bundle = {}) {
    if (!ca_bundle.empty()) client.SetCaBundleForTesting(std::move(ca_bundle));
    client.Init(workers, [this] {
      std::lock_guard lock(mutex_);
      ++wakes_;
      woken_ = true;
      wake_threads_.push_back(std::this_thread::get_id());
      cv_.notify_all();
    });
  }

  // The workers call back into this object, so they must be gone before its members are.
  ~HttpPump() { client.Shutdown(); }

  // Dispatches completions as they arrive until `done` holds; false when `seconds` pass first.
  bool RunUntil(const std::function<bool()>& done,
                double seconds = testwait::kHangGuardSeconds) {
    const testwait::Clock::time_point deadline = testwait::Deadline(seconds);
    for (;;) {
      client.DispatchCompleted();
      if (done()) return true;
      std::unique_lock lock(mutex_);
      if (!cv_.wait_until(lock, deadline, [this] { return woken_; })) return false;
      woken_ = false;
    }
  }

  // Submits one request and waits for its response.
  HttpResponse Fetch(HttpRequest request, double seconds = testwait::kHangGuardSeconds) {
    // Shared with the callback: after a timeout it may still run, in a later call's dispatch.
    struct Outcome {
      HttpResponse response;
      bool finished = false;
    };
    auto outcome = std::make_shared<Outcome>();
    client.Submit(std::move(request), [outcome](HttpResponse& r) {
      outcome->response = std::move(r);
      outcome->finished = true;
    });
    if (!RunUntil([&] { return outcome->finished; }, seconds)) {
      outcome->response.error = "test: no answer in time";
    }
    return std::move(outcome->response);
  }

  int wakes() {
    std::lock_guard lock(mutex_);
    return wakes_;
  }
  std::vector<std::thread::id> wake_threads() {
    std::lock_guard lock(mutex_);
    return wake_threads_;
  }

  HttpClient client;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
  int wakes_ = 0;
  std::vector<std::thread::id> wake_threads_;
};

inline HttpRequest Get(std::string url) {
  HttpRequest r;
  r.url = std::move(url);
  return r;
}
