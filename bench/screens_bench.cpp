// CPU cost of one steady frame of the program's screens through the headless driver, signed in
// against devservice with its demo data: the sign-in screen with its animated backdrop, and the
// dashboard's tabs that show a page of the service's rows. The global allocator is counted, so
// each benchmark also reports the heap allocations a steady frame makes. The driver's record of
// items and texts, which tests read, is off while frames are timed.
#include <benchmark/benchmark.h>

#include <functional>

#include "alloc_counter.h"
#include "app_harness.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "text_record.h"
#include "ui/context_internal.h"

namespace {

// Times steady frames of whatever the harness shows now, pointer at `pointer`.
void TimeFrames(benchmark::State& state, apptest::AppHarness& h, Vec2 pointer) {
  uitest::SetTextRecording(false);
  ui::Ctx().record_items = false;
  h.ui.MoveTo(pointer);
  for (int i = 0; i < 30; ++i) h.ui.Frame();  // glyphs rasterised, heights measured, storage grown
  const uint64_t allocations = AllocationCount();
  const int frames = h.ui.FramesDrawn();
  for (auto _ : state) h.ui.Frame();
  state.counters["allocs_per_frame"] =
      static_cast<double>(AllocationCount() - allocations) /
      static_cast<double>(h.ui.FramesDrawn() - frames);
  uitest::SetTextRecording(true);
  ui::Ctx().record_items = true;
}

void BM_SignInFrame(benchmark::State& state) {
  apptest::AppHarness::Options options;
  options.animations = true;  // the backdrop moves
  apptest::AppHarness h(options);
  if (!h.WaitForScreen(App::kAuth) || !h.WaitForText("Sign in")) {
    state.SkipWithError("the sign-in screen did not come");
    return;
  }
  TimeFrames(state, h, Vec2{250, 200});
  h.Stop();
}
BENCHMARK(BM_SignInFrame)->Unit(benchmark::kMicrosecond);

// A tab of "Nebula Launcher" once the text that says its rows have arrived is drawn.
void BM_TabFrame(benchmark::State& state, int tab, const char* arrived) {
  apptest::AppHarness h;
  if (!h.SignIn("demo", "demo-password") || !h.OpenApplication("Nebula Launcher")) {
    state.SkipWithError("could not open the dashboard against devservice");
    return;
  }
  h.app->dashboard->SelectTab(tab);
  if (!h.ui.WaitUntil([&] { return h.ui.HasText(arrived); }, 30)) {
    state.SkipWithError("the tab's rows did not arrive");
    return;
  }
  TimeFrames(state, h, Vec2{800, 420});  // over a row: hover and hit testing take part
  h.Stop();
}
BENCHMARK_CAPTURE(BM_TabFrame, Keys, int{TabId::Keys}, "420 total")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TabFrame, Users, int{TabId::Users}, "320 total")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_TabFrame, Overview, int{TabId::Overview}, "Recent activity")
    ->Unit(benchmark::kMicrosecond);

// The Chat tab showing the global room with 500 of its messages. The tab asks for 200 at most, so
// the service's answer is the snapshot with 500 per room, fetched first and then served in place
// of the usual one.
void BM_ChatFrame(benchmark::State& state) {
  apptest::AppHarness h;
  const std::string token = h.service.SignIn("demo", "demo-password");
  const svc::Reply snapshot =
      h.service.Api("GET", "/api/applications/1/chat?limit=500", {}, token);
  const json::Value& rooms = snapshot.body.Get("rooms");
  if (snapshot.status != 200 || rooms.Size() == 0 ||
      rooms.At(0).Get("recent_messages").Size() < 500) {
    state.SkipWithError("devservice did not give a room of 500 messages");
    return;
  }
  json::Value rule = json::Value::Object();
  rule.Set("path", "/api/applications/1/chat");
  rule.Set("action", "broken_body");
  rule.Set("status", 200.0);
  rule.Set("body", snapshot.body.Dump());
  rule.Set("times", json::Value());
  h.service.AddFault(rule.Dump());
  if (!h.SignIn("demo", "demo-password") || !h.OpenApplication("Nebula Launcher")) {
    state.SkipWithError("could not open the dashboard against devservice");
    return;
  }
  h.app->dashboard->SelectTab(TabId::Chat);
  if (!h.ui.WaitUntil([&] { return h.ui.HasText("Participants"); }, 30) || !h.WaitForQuiet()) {
    state.SkipWithError("the chat did not arrive");
    return;
  }
  state.counters["messages"] = static_cast<double>(rooms.At(0).Get("recent_messages").Size());
  TimeFrames(state, h, Vec2{800, 420});
  h.Stop();
}
BENCHMARK(BM_ChatFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
