/*
 * Builds the Statistics tab: four counter tiles read from the owner's data, and a growth chart
 * built on the client from the customer list and the redemption dates. Opening the tab requests
 * customer pages one after another. Each answer asks for the next page until WantsNextPage says
 * stop, while the redemption dates come in a single request. A generation counter ties every
 * answer to the round of requests that sent it, so Refresh can drop both lists and start over
 * without late answers mixing in. Each accepted answer bumps data_version_, which tells
 * CurrentSeries to rebuild the cached series on the next draw.
 */
#include "tabs/statistics/stats_tab.h"

#include <cstdint>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "tabs/statistics/stats_series.h"
#include "ui/button.h"
#include "ui/chart.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/text_style.h"
#include "ui/theme.h"

// [SECTION] OnOpen -> LoadCustomers(1) -> ... -> LoadCustomers(n); LoadRedemptions
// [SECTION] Draw -> header, four tiles, chart card (metric, interval, series from the cache)

namespace {

// Each customer page request may take up to a minute (60000 ms) before it counts as failed.
constexpr int kCustomerTimeoutMs = 60000;

// A counter tile: its caption, the member of the owner's data that holds its count, and its icon.
struct Tile {
  const char* label;
  const char* member;
  uint32_t icon;
};
// Drawn left to right in this order, one per column of the four-column row in DrawTiles.
constexpr Tile kTiles[] = {
    {"Total keys", "keys_count", 0xE8D7},
    {"Redeemed keys", "keys_redeemed_count", 0xE73E},
    {"Total users", "customers_count", 0xE716},
    {"Active subscriptions", "active_subscriptions_count", 0xE8EC},
};

class StatsTab final : public Tab {
 public:
  explicit StatsTab(DashboardScreen& owner) : Tab(owner) {}

  void OnOpen() override {
    // customers_loading_ keeps a reopen during paging from starting a second paging at page 1.
    if (!customers_read_.answered() && !customers_loading_) LoadCustomers(1);
    if (!redemptions_read_.answered()) LoadRedemptions();
  }

  // Starts both lists again from the beginning; answers to the earlier requests are dropped.
  void Refresh() override {
    // Bumping the generation first makes the callbacks of requests still in flight return without
    // touching the cleared lists.
    ++generation_;
    customers_ = json::Value();
    customers_read_ = {};
    customers_loading_ = false;
    capped_total_ = 0;
    redemptions_ = json::Value();
    redemptions_read_ = {};
    // The cleared data counts as a change, so the cached series is rebuilt on the next draw.
    ++data_version_;
    OnOpen();
  }

  void Draw() override {
    DrawTabHeader("Statistics", "Usage and growth for this application", 30);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // The button also reloads the owner's data that the tiles read, then restarts this tab's own
      // lists.
      owner().ReloadManage({});
      Refresh();
    }
    ui::EndRow();
    ui::Spacing(4);
    DrawTiles();
    ui::Spacing(10);
    ui::BeginCard("chart", 0, -1);
    DrawChartHeader();
    DrawChartBody();
    ui::EndCard();
  }

 private:
  void LoadCustomers(int page) {
    customers_loading_ = true;
    // Only the first page clears the list and marks the read as sent; later pages append to what
    // earlier pages brought.
    if (page == 1) {
      customers_ = json::Value();
      customers_read_.Sent();
    }
    CallOpts opts;
    opts.timeout_ms = kCustomerTimeoutMs;
    // Captured by value so the callback can tell whether a Refresh came after this request was
    // sent.
    const uint64_t generation = generation_;
    owner().GetApi().Get(
        owner().AppPath("/customers"),
        QueryPairs{{"page", std::to_string(page)}, {"limit", std::to_string(stats::kPageSize)}},
        [this, page, generation](const ApiResult& result) {
          if (generation != generation_) return;  // a refresh started the paging again
          OnCustomerPage(result, page);
        },
        Alive(), ListLoad(opts));
  }

  // A page that fails fails the whole list: a chart of the pages before it would pass for all.
  void OnCustomerPage(const ApiResult& result, int page) {
    // PageRecords takes the records from either the current or the older member name.
    const json::Value& records = stats::PageRecords(result.data);
    std::string error = tabkit::ListAnswerError(result, records, "Failed to load customers");
    if (!error.empty()) {
      customers_loading_ = false;
      customers_read_.Failed(std::move(error));
      return;
    }
    // Records are appended page by page; the loading text shows the running count of customers_.
    for (size_t i = 0; i < records.Size(); ++i) customers_.Push(records.At(i));
    ++data_version_;
    const int64_t total = stats::PageTotal(result.data);
    // With a total of 1200, pages 1 and 2 bring 500 each (1000 held, below 1200), then page 3
    // brings 200, which is not a full page, so the paging stops there.
    if (stats::WantsNextPage(result.ok, records.Size(), customers_.Size(), total, page)) {
      LoadCustomers(page + 1);
      return;
    }
    // The chart says when it stops short of the whole list.
    const bool capped = stats::StoppedByPageCap(result.ok, records.Size(), customers_.Size(), total,
                                                page);
    // Stays 0 unless the page cap stopped the paging; DrawChartBody shows the "Based on the first"
    // caption only when it is above zero.
    capped_total_ = capped ? total : 0;
    customers_loading_ = false;
    customers_read_.Answered();
  }

  void LoadRedemptions() {
    redemptions_read_.Sent();
    const uint64_t generation = generation_;
    owner().GetApi().Get(owner().AppPath("/stats/key-redemptions"), QueryPairs{},
                         [this, generation](const ApiResult& result) {
                           if (generation != generation_) return;
                           // Take records a failed answer and returns false, leaving redemptions_
                           // as it was.
                           const json::Value& dates = result.data.Get("redemption_dates");
                           if (!redemptions_read_.Take(result, dates,
                                                       "Failed to load redemption data")) {
                             return;
                           }
                           redemptions_ = dates;
                           ++data_version_;
                         },
                         Alive(), Fetch("redemptions"));
  }

  void DrawTiles() {
    // The tiles read the owner's data rather than this tab's lists; a member that is missing shows
    // as 0.
    const json::Value& data = owner().Data();
    ui::BeginColumns(4, -1, nullptr);
    for (size_t i = 0; i < std::size(kTiles); ++i) {
      if (i > 0) ui::NextColumn();
      ui::StatTile(kTiles[i].label, FormatThousands(data.Get(kTiles[i].member).AsInt(0)),
                   kTiles[i].icon, "", 96);
    }
    ui::EndColumns();
  }

  void DrawChartHeader() {
    const ui::Theme& t = ui::GetTheme();
    const stats::Metric& m = stats::Metrics()[static_cast<size_t>(metric_)];
    TextEngine* text = ui::GetTextSystem();
    ui::BeginRow(52);
    // The text takes the row's width minus the 400 pixels and two spacings kept for the two
    // combos, whose widths of 220 and 180 add up to 400.
    const Rect r = ui::NextItemRect(-(2 * t.spacing + 400), 52);
    text->DrawText(ui::GetRenderer(), Vec2{r.x, r.y + 2}, m.title, kFontSemibold,
                   t.font_size_title, t.text);
    text->DrawText(ui::GetRenderer(), Vec2{r.x, r.y + 30},
                   text->EllipsizeText(m.subtitle, kFontRegular, t.font_size_small, r.w),
                   kFontRegular, t.font_size_small, t.text_faint);
    ui::AlignRight(t.spacing + 400);
    // The chosen index is written into metric_; CurrentSeries notices the change by comparing it
    // with series_metric_.
    ui::Combo("##metric", metric_, stats::MetricLabels(), 220);
    ui::Combo("##interval", interval_, stats::IntervalLabels(), 180);
    ui::EndRow();
    ui::Spacing(8);
  }

  void DrawChartBody() {
    // Out-of-range indices fall back to the first entry before they index Metrics() or reach
    // Bucket.
    if (metric_ < 0 || metric_ >= stats::kMetricCount) metric_ = 0;
    if (interval_ < 0 || interval_ > 3) interval_ = 0;
    bool retry = false;
    // Key redemptions need only the redemption dates; the other three metrics are built from the
    // customer list.
    if (metric_ == stats::kKeysRedeemed) {
      // Ready shows the loading or error state and sets retry when the user asks to try again; a
      // retry sends only this list's request again.
      const bool ready = redemptions_read_.Ready("Loading redemption data...", &retry);
      if (retry) LoadRedemptions();
      if (!ready) return;
    } else {
      const bool ready = customers_read_.Ready(
          StrFormat("Loading customers... (%zu loaded)", customers_.Size()), &retry);
      // A retry of the customers always starts the paging again from page 1.
      if (retry) LoadCustomers(1);
      if (!ready) return;
    }
    const stats::Series& series = CurrentSeries();
    if (series.values.empty()) {
      ui::EmptyState(0xE9D2, stats::Metrics()[static_cast<size_t>(metric_)].empty, "");
      return;
    }
    ui::LineChart("growth", series.values, series.labels, 300);
    // The total is the sum of all bucket counts, so buckets of 4, 2 and 5 give "11 total across 3
    // interval(s)".
    double sum = 0;
    for (double v : series.values) sum += v;
    ui::Caption(StrFormat("%s total across %zu interval(s)",
                          FormatThousands(static_cast<int64_t>(sum)).c_str(),
                          series.values.size()));
    // Redemption counts do not depend on the customer list, so the cap caption appears only for
    // the customer metrics.
    if (capped_total_ > 0 && metric_ != stats::kKeysRedeemed) {
      ui::Caption(StrFormat("Based on the first %s of %s customers.",
                            FormatThousands(static_cast<int64_t>(customers_.Size())).c_str(),
                            FormatThousands(capped_total_).c_str()));
    }
  }

  // The series is built again only when the data, the metric or the interval changed.
  const stats::Series& CurrentSeries() {
    // series_version_ starts at UINT64_MAX and the metric and interval at -1, so the first call
    // always builds.
    if (series_version_ != data_version_ || series_metric_ != metric_ ||
        series_interval_ != interval_) {
      series_ = stats::Bucket(stats::SeriesTimes(metric_, customers_, redemptions_), interval_);
      series_version_ = data_version_;
      series_metric_ = metric_;
      series_interval_ = interval_;
    }
    return series_;
  }

  // The records of every page read so far in the current generation.
  json::Value customers_;
  json::Value redemptions_;
  tabkit::ListRead customers_read_;
  tabkit::ListRead redemptions_read_;
  bool customers_loading_ = false;
  int metric_ = 0;
  int interval_ = 0;
  // Bumped by Refresh; callbacks compare it with the value they captured.
  uint64_t generation_ = 0;
  int64_t capped_total_ = 0;  // the customer count when the page cap stopped the paging
  // Bumped by each accepted page, by the redemption dates and by Refresh.
  uint64_t data_version_ = 0;
  uint64_t series_version_ = UINT64_MAX;
  int series_metric_ = -1;
  int series_interval_ = -1;
  stats::Series series_;
};

}  // namespace

// Each call makes a new tab with its own lists and cache, bound to the given owner.
std::unique_ptr<Tab> MakeStatsTab(DashboardScreen& owner) {
  return std::make_unique<StatsTab>(owner);
}
