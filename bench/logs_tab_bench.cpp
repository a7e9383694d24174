// Cost of one dashboard frame with the Audit Logs tab showing 25 of 10,000 entries: the App's
// whole frame through the headless driver (poll, shell, sidebar, the tab's header, toolbar,
// table, pager), signed in against devservice, which serves the log. The global allocator is
// counted, so the benchmark also reports the heap allocations a steady frame makes; the same
// frame with a log of one entry is the baseline that tells what the rows themselves allocate.
// The driver's record of items and texts, which tests read, is off while frames are timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "alloc_counter.h"
#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "text_record.h"
#include "ui/context_internal.h"

namespace {

// What the entries of the log do, in turn; a named one is about a customer.
struct EntryKind {
  const char* action;
  const char* resource_type;
  const char* operation;
  bool named;
};
constexpr EntryKind kKinds[] = {{"update", "hwid", "reset", true},
                                {"update", "customer", "ban", true},
                                {"create", "key", "", false},
                                {"delete", "variable", "", false}};

// A year of varied audit entries.
std::string AuditLogBody(int entries) {
  static const char* const kNames[] = {"ava_stone", "ben_rivers", "cara_frost", "dan_vale",
                                       "eli_hart", "fay_lane", "gus_brook", "hana_reed"};
  json::Value body = json::Value::Object();
  body.Set("success", true);
  json::Value& logs = body.Set("logs", json::Value());
  for (int i = 0; i < entries; ++i) {
    const EntryKind& kind = kKinds[i % 4];
    json::Value& entry = logs.Push(json::Value::Object());
    entry.Set("action", kind.action);
    entry.Set("resource_type", kind.resource_type);
    entry.Set("resource_id", i);
    entry.Set("username", "demo");
    entry.Set("timestamp", 1704067200 + static_cast<int64_t>(i) * 3153);
    json::Value& details = entry.Set("details", json::Value::Object());
    if (*kind.operation) details.Set("operation", kind.operation);
    if (kind.named) details.Set("customer_name", kNames[i % 8] + std::to_string(i % 613));
    if (std::string_view(kind.resource_type) == "key") details.Set("count", i % 50 + 1);
  }
  return body.Dump();
}

void BM_AuditLogsTabFrame(benchmark::State& state) {
  apptest::AppHarness h;
  if (!h.SignIn("demo", "demo-password") || !h.OpenApplication("Nebula Launcher")) {
    state.SkipWithError("could not open the dashboard against devservice");
    return;
  }
  json::Value rule = json::Value::Object();
  rule.Set("path", "/api/applications/1/audit-logs");
  rule.Set("action", "status");
  rule.Set("status", 200);
  const int entries = static_cast<int>(state.range(0));
  rule.Set("body", AuditLogBody(entries));
  h.service.AddFault(rule.Dump());
  h.app->dashboard->SelectTab(TabId::AuditLogs);
  const std::string caption =
      StrFormat("Page 1 of %d  \xC2\xB7  %s total", (entries + 24) / 25,
                FormatThousands(entries).c_str());
  if (!h.ui.WaitUntil([&] { return h.ui.HasText(caption); }, 30)) {
    state.SkipWithError("the log did not arrive");
    return;
  }
  uitest::SetTextRecording(false);
  ui::Ctx().record_items = false;
  h.ui.MoveTo(800, 420);  // over a row: hover and hit testing take part
  for (int i = 0; i < 30; ++i) h.ui.Frame();  // glyphs rasterised, heights measured, storage grown
  const uint64_t allocations = AllocationCount();
  const int frames = h.ui.FramesDrawn();
  for (auto _ : state) h.ui.Frame();
  state.counters["allocs_per_frame"] =
      static_cast<double>(AllocationCount() - allocations) /
      static_cast<double>(h.ui.FramesDrawn() - frames);
  uitest::SetTextRecording(true);
  ui::Ctx().record_items = true;
  h.Stop();
}
BENCHMARK(BM_AuditLogsTabFrame)->Arg(10000)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
