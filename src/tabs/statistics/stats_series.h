// What the Statistics tab computes on the client: the times of each series (new members, new
// users, active logins, key redemptions), their buckets by day, week (from Sunday), month or year
// in local time, and the paging of the customer list it reads them from.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace stats {

struct Metric {
  std::string_view combo;
  std::string_view title;
  std::string_view subtitle;
  std::string_view empty;
};
inline constexpr int kMetricCount = 4;
inline constexpr int kKeysRedeemed = 3;
const std::array<Metric, kMetricCount>& Metrics();
// "New members", ... as the metric drop-down lists them; "Day by day", ... for the interval.
const std::vector<std::string>& MetricLabels();
const std::vector<std::string>& IntervalLabels();

// Epoch seconds of the series' records: for the customer metrics the first readable time among
// the metric's keys (guests left out of new members), for key redemptions each element itself;
// records without a time are skipped.
std::vector<int64_t> SeriesTimes(int metric, const json::Value& customers,
                                 const json::Value& redemptions);

struct Series {
  std::vector<std::string> labels;
  std::vector<double> values;
};
// Counts per bucket (interval 0 day, 1 week, 2 month, 3 year), oldest first; no empty buckets.
Series Bucket(const std::vector<int64_t>& times, int interval);

// Customer pages: 500 records, at most 200 pages.
inline constexpr int kPageSize = 500;
inline constexpr int kMaxPages = 200;
// The records of one page answer ("customer_accounts", else the older "customers").
const json::Value& PageRecords(const json::Value& answer);
// The customer count of a page answer ("total", else "customers_count", else 0).
int64_t PageTotal(const json::Value& answer);
// Whether paging goes on after a page: it was ok and full, fewer than the total are held, and
// the page was below the last one allowed.
bool WantsNextPage(bool ok, size_t page_records, size_t held, int64_t total, int page);
// Whether the paging stopped at the last page allowed while the service holds more customers.
bool StoppedByPageCap(bool ok, size_t page_records, size_t held, int64_t total, int page);

}  // namespace stats
