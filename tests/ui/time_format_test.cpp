/*
 * Tests reading ISO-style and numeric timestamps into epoch seconds, and formatting epoch seconds
 * as local dates and as phrases relative to now. Two scoped helpers pin process state for one
 * test: ScopedTimeZone sets TZ and rereads it, putting the old value back on destruction, and
 * FixedWallClock installs the clock whose value FormatRelativeTime treats as now. Zero stands for
 * no time throughout: unreadable input parses to 0, and 0 or a negative time formats as the dash.
 */
#include "ui/time_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "core/json.h"

namespace {

constexpr int64_t kMar5At140709 = 1709647629;  // 2024-03-05 14:07:09 UTC
// kMar5At140709 is this plus 14 * 3600 + 7 * 60 + 9 = 50,829 seconds, which the "T14:07" case
// below rebuilds without the seconds.
constexpr int64_t kMar5Midnight = 1709596800;  // 2024-03-05 00:00:00 UTC
const std::string kDash = "\xE2\x80\x94";

// Pins the process's time zone for one test and puts the old one back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    // An unset TZ leaves old_ empty, so the destructor unsets TZ rather than setting a value.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    // tzset makes the C library reread TZ; without it local-time conversion could keep the
    // previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (old_.empty()) {
      unsetenv("TZ");
    } else {
      setenv("TZ", old_.c_str(), 1);
    }
    tzset();
  }

 private:
  std::string old_;
};

class FixedWallClock {
 public:
  explicit FixedWallClock(int64_t now) {
    // The destructor passes nullptr so the fixed clock does not outlive the test.
    SetWallClock([now] { return now; });
  }
  ~FixedWallClock() { SetWallClock(nullptr); }
};

struct IsoCase {
  const char* text;
  int64_t epoch;
};

TEST(ParseIsoTime, ReadsTheFormsTheServiceSends) {
  // Worked cases: 15:07:09+01:00 minus one hour is 14:07:09 UTC; "2024-02-30" rolls past
  // February's 29 days to Mar 1 (kMar5Midnight minus four days); month 13 becomes January 2025.
  const IsoCase cases[] = {
      {"2024-03-05T14:07:09Z", kMar5At140709},
      {"2024-03-05 14:07:09", kMar5At140709},
      {"2024-03-05T15:07:09+01:00", kMar5At140709},
      {"2024-03-05T09:07:09-05:00", kMar5At140709},
      {"2024-03-05T14:07:09.123456Z", kMar5At140709},
      {"2024-03-05T14:07:09.999", kMar5At140709},  // the fraction is dropped, not rounded
      {"2024-03-05", kMar5Midnight},
      {"2024-03-05T14:07", kMar5Midnight + 14 * 3600 + 7 * 60},
      // Offsets without a colon are hours and minutes, or hours alone.
      {"2024-03-05T19:37:09+0530", kMar5At140709},
      {"2024-03-05T16:07:09+02", kMar5At140709},
      // Out-of-range fields are normalised like the C library's calendar conversion does.
      {"2024-02-30", 1709251200},
      {"2024-13-01", 1735689600},
      // A bare number in text follows the JSON number rules.
      {"1700000000", 1700000000},
      {"1700000000000", 1700000000},
      {"1700000000.5", 1700000000},
  };
  for (const IsoCase& c : cases) EXPECT_EQ(ParseIsoTime(c.text), c.epoch) << c.text;
}

TEST(ParseIsoTime, UnreadableOrNoTimeGivesZero) {
  const char* cases[] = {
      "", "hello", "2024-03", "T14:07:09", "2024-",
      // Fields and numbers too large for their types: no undefined conversion, just no time.
      "99999999999999999999-01-01", "2024-99999999999-01", "2024-03-05T14:07:1e300Z",
      "99999999999999999999999999999999", "1e400",
  };
  for (const char* text : cases) EXPECT_EQ(ParseIsoTime(text), 0) << text;
  // Four hundred nines overflow every numeric field, and the result is still 0.
  EXPECT_EQ(ParseIsoTime(std::string(400, '9')), 0);
}

TEST(ParseIsoTime, AnOffsetTooLargeToReadLeavesTheTimeInUtc) {
  // An unreadable offset is dropped rather than failing the parse, so the fields before it still
  // give the UTC time.
  EXPECT_EQ(ParseIsoTime("2024-03-05T14:07:09+99999999999:00"), kMar5At140709);
  EXPECT_EQ(ParseIsoTime("2024-03-05T14:07:09+xx"), kMar5At140709);
}

TEST(JsonTimeToEpoch, NumbersAreSecondsOrMillisecondsAndTextIsParsed) {
  EXPECT_EQ(JsonTimeToEpoch(json::Value(1700000000)), 1700000000);
  EXPECT_EQ(JsonTimeToEpoch(json::Value(1700000000000.0)), 1700000000);
  // 1700000000999 ms is truncated to whole seconds, not rounded up.
  EXPECT_EQ(JsonTimeToEpoch(json::Value(1700000000999.0)), 1700000000);  // truncated
  EXPECT_EQ(JsonTimeToEpoch(json::Value("1700000000000")), 1700000000);
  EXPECT_EQ(JsonTimeToEpoch(json::Value("2024-03-05T14:07:09Z")), kMar5At140709);
  // No 64-bit count holds these: unreadable, not undefined.
  EXPECT_EQ(JsonTimeToEpoch(json::Value(1e300)), 0);
  EXPECT_EQ(JsonTimeToEpoch(json::Value(-1e300)), 0);
}

TEST(JsonTimeToEpoch, ValuesThatAreNeitherNumberNorTextGiveZero) {
  json::Value array = json::Value::FromStringList({"2024-03-05"});
  json::Value object = json::Value::Object();
  object.Set("at", json::Value("2024-03-05"));
  // Null, boolean, array and object all give 0, and both formatters show the dash for them.
  const json::Value values[] = {json::Value(), json::Value(true), array, object};
  for (const json::Value& v : values) {
    EXPECT_EQ(JsonTimeToEpoch(v), 0);
    EXPECT_EQ(FormatTime(v, true), kDash);
    EXPECT_EQ(FormatRelativeJsonTime(v), kDash);
  }
}

TEST(FormatEpochTime, ShowsTheLocalDateWithAndWithoutTheTime) {
  // UTC0 has no offset, so the output shows the UTC fields unchanged.
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(FormatEpochTime(kMar5At140709, true), "Mar 5, 2024 14:07");
  EXPECT_EQ(FormatEpochTime(kMar5At140709, false), "Mar 5, 2024");
  EXPECT_EQ(FormatEpochTime(1704769440, true), "Jan 9, 2024 03:04");  // day unpadded, time padded
  EXPECT_EQ(FormatTime(json::Value(1709647629000.0), true), "Mar 5, 2024 14:07");
  EXPECT_EQ(FormatTime(json::Value("2024-03-05T15:07:09+01:00"), false), "Mar 5, 2024");
}

TEST(FormatEpochTime, FollowsTheTimeZoneAndDaylightSaving) {
  {
    // West of Greenwich a UTC midnight is still the previous day.
    ScopedTimeZone new_york("EST5EDT,M3.2.0,M11.1.0");
    // New York is UTC-5 until daylight saving starts on the second Sunday of March, so Mar 5 00:00
    // UTC is 19:00 on Mar 4.
    EXPECT_EQ(FormatEpochTime(kMar5Midnight, false), "Mar 4, 2024");
    EXPECT_EQ(FormatEpochTime(kMar5Midnight, true), "Mar 4, 2024 19:00");
  }
  {
    ScopedTimeZone berlin("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(FormatEpochTime(kMar5At140709, true), "Mar 5, 2024 15:07");
    // 1719835200 is Jul 1 12:00 UTC; summer time adds two hours.
    EXPECT_EQ(FormatEpochTime(1719835200, true), "Jul 1, 2024 14:00");  // summer time, UTC+2
  }
}

TEST(FormatEpochTime, NoTimeAndUnrepresentableTimesShowTheDash) {
  ScopedTimeZone utc("UTC0");
  EXPECT_EQ(FormatEpochTime(0, true), kDash);
  EXPECT_EQ(FormatEpochTime(-5, false), kDash);
  // INT64_MAX lies beyond any calendar date that can be shown.
  EXPECT_EQ(FormatEpochTime(INT64_MAX, true), kDash);
  // Times before 1970 are negative, which means no time as well.
  EXPECT_EQ(FormatTime(json::Value("1969-12-31T23:59:59Z"), true), kDash);
}

struct RelativeCase {
  int64_t offset;  // seconds from now
  const char* text;
};

TEST(FormatRelativeTime, PicksTheUnitByDistance) {
  const int64_t now = 1700000000;
  FixedWallClock clock(now);
  const int64_t day = 86400;
  // The cases fit whole-unit flooring with 30-day months and 365-day years: -119 s is 1 minute,
  // 729 / 30 floors to 24 months, 730 / 365 is 2 years; under a minute reads "just now" in the
  // past but "in a moment" at zero or later.
  const RelativeCase cases[] = {
      {-59, "just now"},
      {0, "in a moment"},
      {59, "in a moment"},
      {-60, "1 minute ago"},
      {-119, "1 minute ago"},
      {-120, "2 minutes ago"},
      {3599, "in 59 minutes"},
      {-3600, "1 hour ago"},
      {-3 * 3600, "3 hours ago"},
      {day - 1, "in 23 hours"},
      {-day, "1 day ago"},
      {2 * day, "in 2 days"},
      {-(60 * day - 1), "59 days ago"},
      {-60 * day, "2 months ago"},
      {-729 * day, "24 months ago"},
      {-730 * day, "2 years ago"},
      {5 * 365 * day, "in 5 years"},
  };
  for (const RelativeCase& c : cases) {
    EXPECT_EQ(FormatRelativeTime(now + c.offset), c.text) << c.offset;
  }
  // The time is given in milliseconds as a double and is read as seconds, 7200 before now.
  EXPECT_EQ(FormatRelativeJsonTime(json::Value(static_cast<double>(now - 7200) * 1000)),
            "2 hours ago");
}

TEST(FormatRelativeTime, NoTimeShowsTheDashAndExtremesDoNotOverflow) {
  FixedWallClock clock(1700000000);
  EXPECT_EQ(FormatRelativeTime(0), kDash);
  EXPECT_EQ(FormatRelativeTime(-1), kDash);
  // INT64_MAX minus now, over 31,536,000 seconds a year, floors to 292471208623.
  EXPECT_EQ(FormatRelativeTime(INT64_MAX), "in 292471208623 years");
  SetWallClock([] { return INT64_MIN; });
  // 1 - INT64_MIN exceeds INT64_MAX, yet the expected 2^63 seconds over 31,536,000 gives
  // 292471208677 years, so the distance is measured without wrapping.
  EXPECT_EQ(FormatRelativeTime(1), "in 292471208677 years");
}

}  // namespace
