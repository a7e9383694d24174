// The HTTP client's pool against one loopback server: small requests one after another, and a
// burst submitted at once. Reports requests per second and how many connections the server saw
// (the pool should open at most one per worker and keep reusing them). Also the UI thread's share
// of every frame, a dispatch with nothing finished, with the heap allocations it makes.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "alloc_counter.h"
#include "core/http_client.h"
#include "net/fixture_server.h"

namespace {

constexpr int kWorkers = 4;
constexpr int kRequests = 1000;

// The benchmark's thread plays the UI thread: it sleeps until a worker wakes it, then dispatches.
class Client {
 public:
  Client() {
    http.Init(kWorkers, [this] {
      std::lock_guard lock(mutex_);
      woken_ = true;
      cv_.notify_one();
    });
  }
  ~Client() { http.Shutdown(); }

  void WaitAndDispatch() {
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, [this] { return woken_; });
      woken_ = false;
    }
    http.DispatchCompleted();
  }

  HttpClient http;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

HttpRequest SmallRequest(const testnet::FixtureServer& server) {
  HttpRequest request;
  request.url = server.Url("/api/ping?n=1");
  request.headers = {{"Accept", "application/json"}};
  return request;
}

void Report(benchmark::State& state, const testnet::FixtureServer& server, int failures) {
  state.SetItemsProcessed(state.iterations() * kRequests);
  state.counters["requests_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kRequests),
                         benchmark::Counter::kIsRate);
  state.counters["connections"] = server.connections();
  state.counters["workers"] = kWorkers;
  state.counters["failures"] = failures;
}

void Answer(const testnet::Request&, testnet::Connection& conn) {
  conn.Respond(200, "{\"success\":true,\"pong\":1}", {{"Content-Type", "application/json"}});
}

void BM_SequentialRequests(benchmark::State& state) {
  testnet::FixtureServer server(Answer);
  Client client;
  int failures = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      bool done = false;
      client.http.Submit(SmallRequest(server), [&](HttpResponse& r) {
        done = true;
        if (r.status != 200) ++failures;
      });
      while (!done) client.WaitAndDispatch();
    }
  }
  Report(state, server, failures);
}
BENCHMARK(BM_SequentialRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BurstOfRequests(benchmark::State& state) {
  testnet::FixtureServer server(Answer);
  Client client;
  int failures = 0;
  for (auto _ : state) {
    int finished = 0;
    for (int i = 0; i < kRequests; ++i) {
      client.http.Submit(SmallRequest(server), [&](HttpResponse& r) {
        ++finished;
        if (r.status != 200) ++failures;
      });
    }
    while (finished < kRequests) client.WaitAndDispatch();
  }
  Report(state, server, failures);
}
BENCHMARK(BM_BurstOfRequests)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs at the start of every frame, so it must not touch the heap when nothing has finished.
void BM_IdleDispatch(benchmark::State& state) {
  Client client;
  const uint64_t before = AllocationCount();
  for (auto _ : state) client.http.DispatchCompleted();
  state.counters["allocs_per_call"] =
      static_cast<double>(AllocationCount() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleDispatch);

}  // namespace

BENCHMARK_MAIN();
