/*
 * Turns fetched records into chart series for statistics. SeriesTimes picks one epoch time per
 * record for the chosen metric. Bucket then groups those times into local day, week, month or year
 * buckets and counts each one. The page helpers read a paged customer answer and decide whether to
 * fetch more.
 */
#include "tabs/statistics/stats_series.h"

#include <ctime>
#include <map>
#include <utility>

#include "core/text.h"
#include "ui/time_format.h"

namespace stats {

namespace {

constexpr const char* kMonthNames[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The keys tried for the time of a customer, per customer metric.
const std::vector<std::string_view>& TimeKeys(int metric) {
  // One list for each customer metric 0 to 2, in metric order. Keys are tried in order, and the
  // first with a nonzero time wins.
  static const std::array<std::vector<std::string_view>, 3> keys = {{
      {"created_at", "createdAt", "created", "created_on", "signup_at", "signup_date",
       "registered_at"},
      {"created_at", "createdAt", "created", "signup_at", "registered_at"},
      {"last_login", "last_login_at", "last_login_date", "last_active_at", "last_activity_at"},
  }};
  return keys[static_cast<size_t>(metric)];
}

std::tm LocalFields(int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  std::tm fields{};
  localtime_r(&t, &fields);
  return fields;
}

// The local midnight that starts the bucket of t, and the bucket's label.
std::pair<int64_t, std::string> BucketOf(int64_t t, int interval) {
  std::tm start = LocalFields(t);
  start.tm_hour = 0;
  start.tm_min = 0;
  start.tm_sec = 0;
  // The value -1 lets mktime work out summer time for the new date instead of keeping t's.
  start.tm_isdst = -1;
  // Weeks start on Sunday. Wednesday the 3rd has tm_wday 3, which gives day 0; mktime turns that
  // into the last day of the previous month.
  if (interval == 1) start.tm_mday -= start.tm_wday;
  if (interval >= 2) start.tm_mday = 1;
  if (interval == 3) start.tm_mon = 0;
  const int64_t s = static_cast<int64_t>(mktime(&start));  // also normalises the fields
  switch (interval) {
    case 1: {
      // Six calendar days on, not six times 24 hours: a week that leaves summer time is an hour
      // longer and would otherwise end on its Friday.
      std::tm end = start;
      end.tm_mday += 6;
      end.tm_isdst = -1;
      mktime(&end);
      return {s, StrFormat("%s %d - %s %d", kMonthNames[start.tm_mon], start.tm_mday,
                           kMonthNames[end.tm_mon], end.tm_mday)};
    }
    case 2: return {s, StrFormat("%s %d", kMonthNames[start.tm_mon], start.tm_year + 1900)};
    case 3: return {s, StrFormat("%d", start.tm_year + 1900)};
    // Interval 0, and any value not handled above, buckets by day, with a label of month, day and
    // year.
    default:
      return {s, StrFormat("%s %d, %d", kMonthNames[start.tm_mon], start.tm_mday,
                           start.tm_year + 1900)};
  }
}

}  // namespace

const std::array<Metric, kMetricCount>& Metrics() {
  static const std::array<Metric, kMetricCount> metrics = {{
      {"New members", "New Members",
       "Track how many customers registered through your application.",
       "No member sign-ups recorded yet."},
      {"New users (all)", "New Users",
       "Track all users (registered members + manual users) over time.", "No users recorded yet."},
      {"Active logins", "Active Members", "See how many customers logged in during each interval.",
       "No active logins recorded yet."},
      {"Keys redeemed", "Keys Redeemed", "Track how many license keys were redeemed over time.",
       "No keys redeemed yet."},
  }};
  return metrics;
}

const std::vector<std::string>& MetricLabels() {
  // Built once, in Metrics order, so a combo index is also a metric index.
  static const std::vector<std::string> labels = [] {
    std::vector<std::string> out;
    for (const Metric& m : Metrics()) out.emplace_back(m.combo);
    return out;
  }();
  return labels;
}

const std::vector<std::string>& IntervalLabels() {
  static const std::vector<std::string> labels = {"Day by day", "Week by week", "Month by month",
                                                  "Year by year"};
  return labels;
}

std::vector<int64_t> SeriesTimes(int metric, const json::Value& customers,
                                 const json::Value& redemptions) {
  std::vector<int64_t> times;
  // Redemptions are times themselves; entries that give no time (0) are dropped.
  if (metric == kKeysRedeemed) {
    for (size_t i = 0; i < redemptions.Size(); ++i) {
      const int64_t t = JsonTimeToEpoch(redemptions.At(i));
      if (t != 0) times.push_back(t);
    }
    return times;
  }
  // A negative or unknown metric gives an empty series, which also keeps TimeKeys within its three
  // lists.
  if (metric < 0 || metric >= kKeysRedeemed) return times;
  for (size_t i = 0; i < customers.Size(); ++i) {
    const json::Value& record = customers.At(i);
    // Metric 0 leaves out guests, compared case-insensitively; metric 1 counts every customer.
    if (metric == 0 && ToLower(record.Get("role").AsString()) == "guest") continue;
    for (std::string_view key : TimeKeys(metric)) {
      const int64_t t = JsonTimeToEpoch(record.Get(key));
      // A record with none of the keys set adds no time.
      if (t == 0) continue;
      times.push_back(t);
      break;
    }
  }
  return times;
}

Series Bucket(const std::vector<int64_t>& times, int interval) {
  // The map keeps buckets ordered by start time, so labels come out oldest first. A bucket with no
  // times is never created, so empty intervals are skipped rather than shown as zero.
  std::map<int64_t, std::pair<std::string, double>> buckets;
  for (int64_t t : times) {
    auto [start, label] = BucketOf(t, interval);
    auto& bucket = buckets[start];
    // Every time in one bucket yields the same label, so each overwrite stores the same text.
    bucket.first = std::move(label);
    bucket.second += 1;
  }
  Series out;
  out.labels.reserve(buckets.size());
  out.values.reserve(buckets.size());
  for (auto& [start, bucket] : buckets) {
    out.labels.push_back(std::move(bucket.first));
    out.values.push_back(bucket.second);
  }
  return out;
}

const json::Value& PageRecords(const json::Value& answer) {
  const json::Value& current = answer.Get("customer_accounts");
  // Uses "customer_accounts" when it is an array and falls back to "customers" otherwise.
  return current.kind == json::Kind::Array ? current : answer.Get("customers");
}

int64_t PageTotal(const json::Value& answer) {
  // "total" is used first, then "customers_count", then 0 when neither is present.
  return answer.Get("total").AsInt(answer.Get("customers_count").AsInt(0));
}

bool WantsNextPage(bool ok, size_t page_records, size_t held, int64_t total, int page) {
  // Another page is wanted only after a good, full page, while fewer records are held than the
  // total and the page cap is not reached. For example, a full page with 200 held of 350 asks for
  // more.
  return ok && page_records == static_cast<size_t>(kPageSize) &&
         static_cast<int64_t>(held) < total && page < kMaxPages;
}

bool StoppedByPageCap(bool ok, size_t page_records, size_t held, int64_t total, int page) {
  // True when the cap, rather than the data, ended the paging: the last page was full and the
  // total says more exist, so the held records are incomplete.
  return ok && page >= kMaxPages && page_records == static_cast<size_t>(kPageSize) &&
         static_cast<int64_t>(held) < total;
}

}  // namespace stats
