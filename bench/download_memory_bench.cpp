// The memory a large backup takes on the Backup tab's own path: the App signed in against
// devservice through the tests' harness, on the Backup tab, whose "Download backup" fetches a
// small gzip body that inflates to a JSON backup of 1 GiB from a loopback server. The answer
// crosses to the UI thread, the tab keeps it and offers the save dialog, and then, by case:
//   saved      - the dialog picks a file and the backup is written;
//   discarded  - the dialog is cancelled, the tab holds the backup, and "Discard" drops it;
//   sealed     - "Encrypt with a passphrase" is ticked: the backup is sealed, then written.
// Each case runs in a fresh child process, which reports its peak resident memory from the click
// to the end of the case above what it held before the click (peak_delta_mb) and what it still
// holds at the end (kept_mb), next to the body's size: the peak should stay near one copy of the
// body (for "sealed", near the body and the sealed file), and nothing of it should stay.
//
//   parent: gzip the body once, devservice started -> fork -> child: harness, sign in, Backup tab
//   -> reset the peak -> click -> dialog -> saved | Discard -> report -> parent: counters
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "app_harness.h"
#include "net/fixture_server.h"
#include "process_probe.h"
#include "screens/dashboard/dashboard_screen.h"
#include "text_record.h"

namespace {

constexpr size_t kLogBytes = size_t{1} << 30;
constexpr char kPassphrase[] = "correct horse battery";
constexpr double kWaitSeconds = 600;

enum class Ending { Saved, Discarded, Sealed };

// A gzip stream of a JSON backup holding kLogBytes of one log entry repeated (about 4 MB
// compressed), compressed a block at a time so that the parent never holds the inflated body.
std::string GzipBackup() {
  const std::string line =
      "{\"event\":\"key_redeemed\",\"details\":\"" + std::string(200, 'x') + "\"},";
  std::string block;
  while (block.size() < (size_t{1} << 20)) block += line;
  block.resize(size_t{1} << 20);
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  std::string out;
  char buffer[1 << 16];
  auto feed = [&](std::string_view data, int flush) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    do {
      z.next_out = reinterpret_cast<Bytef*>(buffer);
      z.avail_out = sizeof buffer;
      deflate(&z, flush);
      out.append(buffer, sizeof buffer - z.avail_out);
    } while (z.avail_out == 0);
  };
  feed(R"({"format":"velmora-backup","version":1,"sections":["logs"],"logs":[)", Z_NO_FLUSH);
  for (size_t fed = 0; fed < kLogBytes; fed += block.size()) feed(block, Z_NO_FLUSH);
  feed(R"({"event":"end"}]})", Z_FINISH);
  deflateEnd(&z);
  return out;
}

// The peak resident memory is counted afresh from here (VmHWM), in kB.
void ResetPeakMemory() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

double PeakMemoryKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6));
  }
  return 0;
}

double SizeMb(const std::string& path) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  return file ? static_cast<double>(file.tellg()) / 1048576.0 : 0;
}

// The child's whole life: one backup through the tab, then the report on fd.
[[noreturn]] void BackupInChild(const std::string& gzipped, Ending ending, int fd) {
  // As the program does before any thread starts (platform/window.cpp).
  mallopt(M_ARENA_MAX, 1);
  ProbeReport report;
  {
    apptest::AppHarness h;
    if (!h.SignIn("demo", "demo-password") || !h.OpenApplication("Nebula Launcher")) _exit(1);
    h.ui.Click("Backup & restore");
    if (!h.WaitForText("Download a backup") || !h.WaitForQuiet()) _exit(1);
    uitest::SetTextRecording(false);
    const std::string path = apptest::AppHarness::DataPath("backup.json");
    h.files.answers.push_back(ending == Ending::Discarded ? std::nullopt
                                                          : std::optional<std::string>(path));
    if (ending == Ending::Sealed) {
      h.ui.Click("##encrypt");
      h.ui.TypeInto("Passphrase", kPassphrase);
      h.ui.TypeInto("Confirm passphrase", kPassphrase);
    }
    testnet::FixtureServer server([&gzipped](const testnet::Request&, testnet::Connection& conn) {
      conn.Respond(200, gzipped,
                   {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
    });
    // Only the backup's download goes to the loopback server: the tab has loaded all else.
    h.app->api.base_url = server.Url("");
    malloc_trim(0);
    const double before_kb = ReadOwnMemory().rss;
    ResetPeakMemory();
    h.ui.Click("Download backup");
    const bool ended = h.ui.WaitUntil(
        [&] {
          return h.ui.HasToast("Backup saved") || h.ui.HasItem("Discard") ||
                 h.ui.HasToast("Could not write the backup file. Choose another place to save it.");
        },
        kWaitSeconds);
    if (ending == Ending::Discarded && h.ui.HasItem("Discard")) h.ui.Click("Discard");
    for (int i = 0; i < 3; ++i) h.ui.Frame();
    const double peak_kb = PeakMemoryKb();
    const double after_kb = ReadOwnMemory().rss;
    report.Add("ended", ended && !h.ui.HasItem("Discard") ? 1 : 0)
        .Add("saved_mb", SizeMb(path))
        .Add("peak_delta_mb", (peak_kb - before_kb) / 1024.0)
        .Add("kept_mb", (after_kb - before_kb) / 1024.0);
    std::remove(path.c_str());
    h.app->api.base_url = h.service.Url();
    h.Stop();
  }
  report.Send(fd);
  _exit(0);
}

void BM_BackupDownloadPeakMemory(benchmark::State& state, Ending ending) {
  const std::string gzipped = GzipBackup();
  // Started here, so that every child reaches the same devservice; the parent stops it at exit.
  if (!svc::DevService::Shared().Running()) {
    state.SkipWithError("devservice did not start");
    return;
  }
  std::map<std::string, double, std::less<>> report;
  for (auto _ : state) {
    report = ReportOfChild([&](int fd) { BackupInChild(gzipped, ending, fd); });
  }
  if (report.empty()) {
    state.SkipWithError("the child did not report");
    return;
  }
  state.counters["gzip_mb"] = static_cast<double>(gzipped.size()) / 1048576.0;
  for (const char* key : {"ended", "saved_mb", "peak_delta_mb", "kept_mb"}) {
    state.counters[key] = report[key];
  }
}
BENCHMARK_CAPTURE(BM_BackupDownloadPeakMemory, saved, Ending::Saved)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_BackupDownloadPeakMemory, discarded, Ending::Discarded)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_BackupDownloadPeakMemory, sealed, Ending::Sealed)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
