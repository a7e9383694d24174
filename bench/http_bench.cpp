// The HTTP client's pool against one loopback server: small requests one after another, and a
// burst submitted at once. Reports requests per second and how many connections the server saw
// (the pool should open at most one per worker and keep reusing them). Also the UI thread's share
// of every frame, a dispatch with nothing finished, with the heap allocations it makes, and its
// share of a large API answer, which the workers parse.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "alloc_counter.h"
#include "core/api.h"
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

  void Wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return woken_; });
    woken_ = false;
  }

  void WaitAndDispatch() {
    Wait();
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

// About 32 MB of JSON objects, which gzip shrinks to a small fraction: a large list answer.
std::string LargeJsonArray() {
  std::string text = "[";
  for (int i = 0; text.size() < (size_t{32} << 20); ++i) {
    if (i > 0) text += ',';
    text += "{\"id\":" + std::to_string(i) + ",\"name\":\"user " + std::to_string(i) +
            "\",\"active\":true}";
  }
  text += "]";
  return text;
}

// Heap in use, small blocks and mapped ones alike.
size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// The UI thread's part of a large answer: from the completion queued (the worker has received
// and parsed it) to the callback done and the result released. The iteration time is that
// dispatch alone; the counters say how large the answer was and what parsing it takes.
void BM_LargeAnswerDispatch(benchmark::State& state) {
  const std::string json = LargeJsonArray();
  const std::string gzipped = testnet::Gzip(json);
  testnet::FixtureServer server([&gzipped](const testnet::Request&, testnet::Connection& conn) {
    conn.Respond(200, gzipped,
                 {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
  });
  Client client;
  Api api(client.http);
  api.SetBaseUrl(server.Url(""));
  size_t elements = 0;
  int failures = 0;
  double total_ms = 0, longest_ms = 0;
  for (auto _ : state) {
    bool done = false;
    api.Get("/api/users", {}, [&](const ApiResult& r) {
      done = true;
      elements = r.data.Size();
      if (!r.ok) ++failures;
    });
    client.Wait();
    const auto start = std::chrono::steady_clock::now();
    client.http.DispatchCompleted();
    const std::chrono::duration<double, std::milli> took =
        std::chrono::steady_clock::now() - start;
    state.SetIterationTime(took.count() / 1000);
    total_ms += took.count();
    longest_ms = std::max(longest_ms, took.count());
    if (!done) ++failures;
  }

  // The parse the workers now do, once more on this thread to measure it; the value is held
  // while the heap is read.
  const uint64_t allocations_before = AllocationCount();
  const size_t heap_before = HeapInUse();
  const auto start = std::chrono::steady_clock::now();
  const json::Value parsed = json::Parse(json);
  const std::chrono::duration<double, std::milli> parse_ms =
      std::chrono::steady_clock::now() - start;
  state.counters["ui_dispatch_ms"] = total_ms / static_cast<double>(state.iterations());
  state.counters["ui_dispatch_ms_max"] = longest_ms;
  state.counters["json_bytes"] = static_cast<double>(json.size());
  state.counters["gzip_bytes"] = static_cast<double>(gzipped.size());
  state.counters["elements"] = static_cast<double>(elements);
  state.counters["parse_ms_on_worker"] = parse_ms.count();
  state.counters["parsed_allocs"] = static_cast<double>(AllocationCount() - allocations_before);
  state.counters["parsed_heap_bytes"] = static_cast<double>(HeapInUse() - heap_before);
  state.counters["failures"] = failures;
}
BENCHMARK(BM_LargeAnswerDispatch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
