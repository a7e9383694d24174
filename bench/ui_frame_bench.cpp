// Cost of one toolkit frame through the headless driver: the toolkit and the renderer's batching
// together (input, layout, hit testing, widgets, text, toasts), as the window would run it minus
// the GPU. The global allocator is counted, so each benchmark also reports the heap allocations
// a steady frame makes.
//
// The dashboard-like frame: a data table of 10,000 rows showing 25, about 60 other widgets and
// about 2,000 glyphs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "alloc_counter.h"
#include "platform/renderer.h"
#include "ui/button.h"
#include "ui/chart.h"
#include "ui/choice.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/toast.h"
#include "ui_driver.h"

namespace {

// The four columns of one table row, all held as text so a frame draws them without building
// strings.
struct Record {
  std::string key, customer, note, uses;
};

// The screen's own data is built once, so that what a frame allocates is the toolkit's.
struct Dashboard {
  std::vector<Record> records;
  std::vector<ui::TableColumn> columns = {
      {"Key", 230, true, false},
      {"Customer", -2, true, false},
      {"Note", -3, false, false},
      {"Uses", 80, true, true},
  };
  std::vector<double> series;
  std::vector<std::string> days;
  std::vector<std::string> tabs = {"Keys", "Users", "Subscriptions", "Logs"};
  std::string search = "alpha";
  std::string note = "Spring campaign";
  bool flags[6] = {true, false, true, false, true, false};
  bool switches[4] = {true, false, false, true};
  int tab = 0;
  // Passed by pointer to Pager, which may change it.
  int32_t page = 3;

  Dashboard() {
    records.reserve(10000);
    for (int i = 0; i < 10000; ++i) {
      records.push_back(Record{"VD-" + std::to_string(4000000 + i * 7919) + "-KX",
                               "customer" + std::to_string(i % 977) + "@example.com",
                               i % 3 ? "Trial licence, renews monthly"
                                     : "Issued to the reseller account for the spring campaign",
                               std::to_string(i * 13 % 997)});
    }
    for (int i = 0; i < 30; ++i) {
      // For i = 5: (185 % 200) + 20 = 205. The days run "Mar 1" to "Mar 30", one label per point.
      series.push_back((i * 37) % 200 + i * 4);
      days.push_back("Mar " + std::to_string(i + 1));
    }
  }

  void Draw() {
    const Vec2 vp = ui::GetViewportSize();
    // The area starts 248 to the right, so with the 1360-wide viewport it is 1112 wide.
    ui::BeginScrollArea("content", Rect{248, 0, vp.x - 248, vp.y}, true);
    ui::Heading("Licence keys");
    ui::TextMuted("Keys of the application, with their customers and use counts.");
    ui::TabBar("tabs", tabs, tab);

    ui::BeginColumns(4, -1, nullptr);
    const char* tiles[][2] = {{"Keys", "10,000"}, {"Active", "8,412"}, {"Users", "977"},
                              {"Banned", "12"}};
    for (int i = 0; i < 4; ++i) {
      // NextColumn comes only between tiles, so four tiles fill the four columns begun above.
      if (i > 0) ui::NextColumn();
      ui::StatTile(tiles[i][0], tiles[i][1], 0xE8D7, "this month", 96);
    }
    ui::EndColumns();

    ui::BeginRow(0);
    ui::TextInput("##search", search, ui::TextInputOptions{.placeholder = "Search keys"});
    ui::Button("Generate", ui::ButtonVariant::Primary, 0xE710, 0, true);
    ui::Button("Export", ui::ButtonVariant::Secondary, 0, 0, true);
    ui::Button("Delete expired", ui::ButtonVariant::DangerGhost, 0, 0, true);
    ui::EndRow();

    ui::BeginRow(0);
    const char* checks[] = {"Active", "Expired", "Banned", "Lifetime", "Trial", "Paid"};
    for (int i = 0; i < 6; ++i) ui::Checkbox(checks[i], flags[i]);
    ui::EndRow();
    ui::BeginRow(0);
    const char* toggles[] = {"HWID lock", "Auto renew", "Notify", "Public"};
    for (int i = 0; i < 4; ++i) ui::Switch(toggles[i], switches[i]);
    ui::EndRow();

    // The height is 36 + 25 × 42 + 1 = 1087, which leaves room for 25 rows of 42 under a 36-high
    // header.
    ui::BeginTable("keys", columns, static_cast<int32_t>(records.size()), 36 + 25 * 42 + 1, 0);
    int32_t row = 0;
    while (ui::TableNextRow(&row)) {
      // row is filled in by TableNextRow and used as an index into records, so it must stay below
      // the row count given to BeginTable.
      const Record& r = records[static_cast<size_t>(row)];
      ui::TableNextColumn();
      ui::TableCellMono(r.key, ui::GetTheme().text);
      ui::TableNextColumn();
      ui::TableCellText(r.customer);
      ui::TableNextColumn();
      ui::TableCell(r.note, ui::GetTheme().text_muted, 0);
      ui::TableNextColumn();
      ui::TableCellText(r.uses);
    }
    ui::EndTable();
    ui::Pager("pager", &page, 400, 10000);

    ui::BeginCard("details", 0, -1);
    ui::Heading("Details");
    ui::TextField("Note", note, ui::TextInputOptions{});
    ui::BeginRow(0);
    const char* badges[] = {"active", "trial", "hwid", "lifetime", "paid", "reseller"};
    for (const char* b : badges) ui::Badge(b, ui::GetTheme().text, ui::GetTheme().info_soft);
    ui::EndRow();
    for (int i = 0; i < 8; ++i) ui::Caption("Created Mar 3, 2025 14:02 by the owner of the app");
    ui::EndCard();
    ui::LineChart("usage", series, days, 220);
    ui::EndScrollArea();
  }
};

uitest::UiDriver::Options BenchOptions() {
  uitest::UiDriver::Options options;
  options.viewport = Vec2{1360, 1800};
  // Turns off the driver's record of items and texts, so that the record's own work is not timed
  // or counted.
  options.record = false;
  return options;
}

void ReportPerFrame(benchmark::State& state, uint64_t allocations_before, int frames_before,
                    const uitest::UiDriver& ui) {
  // Divides by the frames the driver counts since the snapshot, not by state.iterations().
  const double frames = static_cast<double>(ui.FramesDrawn() - frames_before);
  state.counters["allocs_per_frame"] =
      static_cast<double>(AllocationCount() - allocations_before) /
      frames;
}

size_t Glyphs(uitest::UiDriver& ui) {
  size_t quads = 0;
  // Counts the text-mode vertices in every layer and divides by four, the vertices of one glyph
  // quad: 8000 text vertices give 2000 glyphs.
  for (int layer = 0; layer < Renderer::kLayerCount; ++layer) {
    for (const Renderer::Vertex& v : ui.GetRenderer().GetLayerData(layer).vertices) {
      // The vertex stores its mode as a float, so the enum is cast to compare.
      if (v.mode == static_cast<float>(Renderer::Mode::Text)) ++quads;
    }
  }
  return quads / 4;
}

void BM_DashboardFrame(benchmark::State& state) {
  uitest::UiDriver ui(BenchOptions());
  Dashboard dashboard;
  ui.SetScreen([&] { dashboard.Draw(); });
  ui.MoveTo(700, 900);  // over a table row: hover and hit testing take part
  for (int i = 0; i < 30; ++i) ui.Frame();  // glyphs rasterised, heights measured, storage grown
  // Counted from the layers of the last warm-up frame, before timing starts.
  state.counters["glyphs"] = static_cast<double>(Glyphs(ui));
  // The snapshot is taken after warm-up, so the allocations of the first frames are left out of
  // the count.
  const uint64_t allocations = AllocationCount();
  const int frames = ui.FramesDrawn();
  for (auto _ : state) ui.Frame();
  ReportPerFrame(state, allocations, frames, ui);
}
BENCHMARK(BM_DashboardFrame)->Unit(benchmark::kMicrosecond);

// The same frame while the body scrolls: rows enter and leave the visible range every frame.
void BM_DashboardFrameScrolling(benchmark::State& state) {
  uitest::UiDriver ui(BenchOptions());
  Dashboard dashboard;
  ui.SetScreen([&] { dashboard.Draw(); });
  ui.MoveTo(700, 900);
  for (int i = 0; i < 30; ++i) ui.Frame();
  const uint64_t allocations = AllocationCount();
  const int frames = ui.FramesDrawn();
  float direction = -1;
  for (auto _ : state) {
    // The wheel turns at the pointer's current position, which is over the table, starting with
    // direction -1.
    ui.Input().TurnWheel(direction, ui.Input().mouse_x, ui.Input().mouse_y);
    ui.Frame();
    // Reversing every 200 drawn frames keeps the body scrolling back and forth instead of stopping
    // at one end. The count includes the 30 warm-up frames, so if it starts at zero the first
    // reversal comes after 170 timed frames.
    if (ui.FramesDrawn() % 200 == 0) direction = -direction;
  }
  ReportPerFrame(state, allocations, frames, ui);
}
BENCHMARK(BM_DashboardFrameScrolling)->Unit(benchmark::kMicrosecond);

// The floor: a frame with nothing on it, plus four toasts over it.
void BM_EmptyFrameWithToasts(benchmark::State& state) {
  uitest::UiDriver ui(BenchOptions());
  ui.SetScreen([] {});
  ui.Frame();
  // A lifetime of 1e9 keeps all four toasts on screen for every timed frame.
  ui::ShowToast("Key copied to the clipboard", ui::kToastSuccess, 1e9);
  ui::ShowToast("The server answered slowly", ui::kToastWarning, 1e9);
  ui::ShowToast("Could not delete the key: it is in use", ui::kToastError, 1e9);
  ui::ShowToast("Backups run every night", ui::kToastInfo, 1e9);
  // Ten frames before the snapshot keep the toasts' first-draw work out of the allocation count.
  for (int i = 0; i < 10; ++i) ui.Frame();
  const uint64_t allocations = AllocationCount();
  const int frames = ui.FramesDrawn();
  for (auto _ : state) ui.Frame();
  ReportPerFrame(state, allocations, frames, ui);
}
BENCHMARK(BM_EmptyFrameWithToasts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
