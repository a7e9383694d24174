// The memory a large download takes: a small gzip body that inflates to 1 GiB, fetched through
// the API client from a loopback server with a backup's 2 GiB cap and taken over by the callback
// as the Backup tab takes a backup it is about to save. Each run is a fresh child process, which
// reports its peak resident memory above what it held before the download, next to the body's
// size: the peak should stay near one copy of the body.
//
//   parent: gzip the body once -> fork -> child: server, client, Download -> callback keeps the
//   body -> report max RSS - RSS before -> parent: counters
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <map>
#include <string>

#include "core/api.h"
#include "core/http_client.h"
#include "net/fixture_server.h"
#include "process_probe.h"

namespace {

constexpr size_t kBodyBytes = size_t{1} << 30;
constexpr size_t kBackupCap = size_t{2} << 30;

// A gzip stream of kBodyBytes of one JSON-like log line repeated (about 4 MB compressed),
// compressed a block at a time so that the parent never holds the inflated body.
std::string GzipBomb() {
  const std::string line =
      "{\"event\":\"key_redeemed\",\"details\":\"" + std::string(200, 'x') + "\"},";
  std::string block;
  while (block.size() < (size_t{1} << 20)) block += line;
  block.resize(size_t{1} << 20);
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[1 << 16];
  for (size_t fed = 0; fed < kBodyBytes; fed += block.size()) {
    z.next_in = reinterpret_cast<Bytef*>(block.data());
    z.avail_in = static_cast<uInt>(block.size());
    const int flush = fed + block.size() >= kBodyBytes ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

// The child's whole life: one download, then the report on fd.
[[noreturn]] void DownloadInChild(const std::string& gzipped, int fd) {
  testnet::FixtureServer server([&gzipped](const testnet::Request&, testnet::Connection& conn) {
    conn.Respond(200, gzipped,
                 {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
  });
  HttpClient http;
  http.Init(1, [] {});
  Api api(http);
  api.SetBaseUrl(server.Url(""));
  const double before_kb = ReadOwnMemory().rss;
  std::string held;
  bool done = false;
  int status = 0;
  api.Download(
      "/backup?session_token=t",
      // As the Backup tab takes the body of a backup it is about to save.
      [&](auto& response) {
        status = response.status;
        held = std::move(response.body);
        done = true;
      },
      {}, 1800000, kBackupCap);
  while (!done) {
    usleep(10000);
    http.DispatchCompleted();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  ProbeReport()
      .Add("status", status)
      .Add("body_mb", static_cast<double>(held.size()) / 1048576.0)
      .Add("peak_delta_mb", (static_cast<double>(usage.ru_maxrss) - before_kb) / 1024.0)
      .Send(fd);
  http.Shutdown();
  _exit(0);
}

void BM_LargeCompressedDownloadPeakMemory(benchmark::State& state) {
  const std::string gzipped = GzipBomb();
  std::map<std::string, double, std::less<>> report;
  for (auto _ : state) {
    report = ReportOfChild([&](int fd) { DownloadInChild(gzipped, fd); });
    if (report.empty()) {
      state.SkipWithError("no report from the child");
      return;
    }
  }
  state.counters["gzip_mb"] = static_cast<double>(gzipped.size()) / 1048576.0;
  for (const char* key : {"status", "body_mb", "peak_delta_mb"}) state.counters[key] = report[key];
}
BENCHMARK(BM_LargeCompressedDownloadPeakMemory)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
