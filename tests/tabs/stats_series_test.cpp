// The Statistics tab's series: which records count with which time, the local-time buckets (weeks
// from Sunday) with a pinned time zone, and when the customer paging goes on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/statistics/stats_series.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// Buckets are local: every case runs in one zone with summer time, then the zone is restored.
class StatsSeries : public ::testing::Test {
 protected:
  // The caller's TZ is saved, if set, so that TearDown can restore it exactly or unset it again.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    // setenv alone does not change the zone mktime uses; tzset rereads it.
    setenv("TZ", "America/New_York", 1);
    tzset();
  }
  // Restores the zone so later tests in the process are not run in New York time.
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  // Epoch seconds of a local time in the pinned zone.
  static int64_t Local(int year, int month, int day, int hour = 12) {
    // Zeroed fields leave minutes and seconds at 0.
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    // -1 lets mktime decide whether summer time applies on that date, so a July noon and a January
    // noon both mean local noon.
    t.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&t));
  }

  bool had_tz_ = false;
  std::string saved_tz_;
};

TEST_F(StatsSeries, BucketsByDayWeekMonthAndYear) {
  // The interval runs 0 day, 1 week, 2 month, 3 year, going by the labels. The labels come out in
  // time order whatever the input order. For example, in the first case May 1 at 12:00 and 23:00
  // give the value 2, and May 5 gives 1.
  const struct {
    const char* what;
    std::vector<int64_t> times;
    int interval;
    std::vector<std::string> labels;
    std::vector<double> values;
  } cases[] = {
      {"days 1 and 5 give two points", {Local(2024, 5, 5), Local(2024, 5, 1), Local(2024, 5, 1, 23)},
       0, {"May 1, 2024", "May 5, 2024"}, {2, 1}},
      {"a Wednesday belongs to the Sunday before", {Local(2024, 5, 1)}, 1, {"Apr 28 - May 4"}, {1}},
      {"a Sunday starts its own week", {Local(2024, 5, 4, 23), Local(2024, 5, 5, 0)}, 1,
       {"Apr 28 - May 4", "May 5 - May 11"}, {1, 1}},
      {"Tuesday the 2nd starts in the month before", {Local(2024, 7, 2)}, 1, {"Jun 30 - Jul 6"},
       {1}},
      {"the week over the change to summer time", {Local(2024, 3, 12)}, 1, {"Mar 10 - Mar 16"}, {1}},
      {"the week that leaves summer time ends on its Saturday", {Local(2024, 11, 5)}, 1,
       {"Nov 3 - Nov 9"}, {1}},
      {"months", {Local(2024, 5, 31, 23), Local(2024, 6, 1, 0), Local(2023, 12, 25)}, 2,
       {"Dec 2023", "May 2024", "Jun 2024"}, {1, 1, 1}},
      {"years", {Local(2024, 1, 1, 0), Local(2023, 12, 31, 23), Local(2024, 7, 1)}, 3,
       {"2023", "2024"}, {1, 2}},
      {"nothing", {}, 0, {}, {}},
  };
  // Each case is bucketed in the pinned zone from SetUp.
  for (const auto& c : cases) {
    const stats::Series s = stats::Bucket(c.times, c.interval);
    EXPECT_EQ(s.labels, c.labels) << c.what;
    EXPECT_EQ(s.values, c.values) << c.what;
  }
}

TEST_F(StatsSeries, WhichRecordsCountWithWhichTime) {
  // The same instant appears as seconds, milliseconds and ISO text, under different member names.
  // Which names count, and for which metric, is given by the counts below.
  const json::Value customers = Parse(R"([
      {"role":"Guest","created_at":1714564800,"last_login":1714564800},
      {"role":"member","createdAt":"2024-05-01T12:00:00Z"},
      {"role":"member","created_at":0,"created_on":1714564800000},
      {"role":"member","registered_at":1714564800,"last_active_at":"2024-05-02"},
      {"role":"member"},
      {"created":"not a time","signup_date":1714564800}])");
  // The metrics are 0 new non-guest users, 1 new users of every role, and 2 user activity.
  const struct {
    int metric;
    size_t count;
  } cases[] = {
      {0, 4},  // the guest and the record without a time left out
      {1, 3},  // the guest counts; created_on and signup_date are not user keys
      {2, 2},  // last_login and last_active_at
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stats::SeriesTimes(c.metric, customers, json::Value()).size(), c.count)
        << "metric " << c.metric;
  }
  // A value this large is read as milliseconds and divided down to the seconds used elsewhere.
  const std::vector<int64_t> ms = stats::SeriesTimes(0, Parse(R"([{"created_on":1714564800000}])"),
                                                     json::Value());
  ASSERT_EQ(ms.size(), 1u);
  EXPECT_EQ(ms[0], 1714564800) << "milliseconds read as seconds";

  // ISO text, seconds and milliseconds all come out as the same second. The 0 and the junk entry
  // are dropped, leaving three.
  const json::Value redemptions =
      Parse(R"(["2024-05-01T12:00:00.000Z", 1714564800, 1714564800000, 0, "junk"])");
  const std::vector<int64_t> keys = stats::SeriesTimes(3, json::Value(), redemptions);
  EXPECT_EQ(keys, (std::vector<int64_t>{1714564800, 1714564800, 1714564800}));
}

// Paging goes on only after a good, full 500-record page, with fewer held than the total and a
// page below 200. For example, 500 held of 1,200 asks for page 2, while with no total it stops.
TEST(StatsPaging, WhenThePagingGoesOn) {
  const struct {
    const char* what;
    bool ok;
    size_t records, held;
    int64_t total;
    int page;
    bool next;
  } cases[] = {
      {"a full page below the total", true, 500, 500, 1200, 1, true},
      {"the short third page of 1,200", true, 200, 1200, 1200, 3, false},
      {"the total reached after page 2", true, 500, 1000, 1000, 2, false},
      {"no total given", true, 500, 500, 0, 1, false},
      {"a failed page", false, 500, 500, 1200, 1, false},
      {"page 199 goes on", true, 500, 99500, 200000, 199, true},
      {"page 200 is the last", true, 500, 100000, 200000, 200, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stats::WantsNextPage(c.ok, c.records, c.held, c.total, c.page), c.next) << c.what;
  }
  // Only a full last page with more customers left says the chart stops short.
  EXPECT_TRUE(stats::StoppedByPageCap(true, 500, 100000, 200000, 200));
  // A full page 200 stops short only when the total says more customers remain.
  EXPECT_FALSE(stats::StoppedByPageCap(true, 500, 100000, 100000, 200)) << "all of them arrived";
  EXPECT_FALSE(stats::StoppedByPageCap(true, 500, 99500, 200000, 199));
  EXPECT_FALSE(stats::StoppedByPageCap(false, 0, 100000, 200000, 200)) << "a failed page";
  // "total" is preferred over "customers_count" when both are present.
  EXPECT_EQ(stats::PageTotal(Parse(R"({"customers_count":7})")), 7);
  EXPECT_EQ(stats::PageTotal(Parse(R"({"total":9,"customers_count":7})")), 9);
  EXPECT_EQ(stats::PageRecords(Parse(R"({"customers":[1,2]})")).Size(), 2u);
  // "customer_accounts" is preferred over "customers" when both lists are present.
  EXPECT_EQ(stats::PageRecords(Parse(R"({"customer_accounts":[1],"customers":[1,2]})")).Size(), 1u);
}

}  // namespace
