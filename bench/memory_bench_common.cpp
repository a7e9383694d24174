/*
 * Holds what the long-text memory benchmarks share: the text builder, the one-iteration case
 * setup, resident-memory figures written into a child's ProbeReport, and the parent side, which
 * runs each child and turns its report into counters.
 */
#include "memory_bench_common.h"

#include <malloc.h>

#include <map>

#include "core/text.h"
#include "devservice_fixture.h"
#include "process_probe.h"

std::string LongText(std::string_view first, std::string_view last, bool many_lines) {
  std::string text(first);
  if (many_lines) {
    for (int i = 0; i < 3000; ++i) {
      text += StrFormat("\nline %d: lorem ipsum dolor sit amet consectetur adipiscing", i);
    }
    while (text.size() < 200000) text += " elit";
  } else {
    while (text.size() < 400000) text += " lorem ipsum dolor sit amet consectetur";
  }
  text += ' ';
  text += last;
  return text;
}

void LongTextCases(benchmark::internal::Benchmark* bench) {
  bench->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
}

// Resident memory is read in KB and reported in MB. The first figure is taken before malloc_trim,
// so it still counts free memory the allocator keeps; for example, 150000 KB over 100000 KB gives
// 48.8 MB.
void AddResidentAbove(ProbeReport& report, double before_kb, const char* after_key) {
  report.Add(after_key, (ReadOwnMemory().rss - before_kb) / 1024.0);
  malloc_trim(0);
  report.Add("held_delta_mb", (ReadOwnMemory().rss - before_kb) / 1024.0);
}

void ShowChildReport(benchmark::State& state, const std::function<void(int fd)>& child,
                     std::initializer_list<const char*> keys) {
  if (!svc::DevService::Shared().Running()) {
    state.SkipWithError("devservice did not start");
    return;
  }
  std::map<std::string, double, std::less<>> report;
  for (auto _ : state) {
    // Each iteration replaces the report, so only the last child's figures are shown.
    report = ReportOfChild(child);
    if (report.empty()) {
      state.SkipWithError("no report from the child");
      return;
    }
  }
  if (report.count("error_step")) {
    const std::string why = "the child stopped at step " + std::to_string(report["error_step"]);
    state.SkipWithError(why.c_str());
    return;
  }
  // A map's operator[] inserts 0 for a key the child did not send, so that counter shows 0.
  for (const char* key : keys) state.counters[key] = report[key];
}
