#include "ui/time_format.h"

#include <climits>
#include <cstdlib>
#include <ctime>

#include "core/json.h"
#include "core/text.h"

namespace {

constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

WallClock& InstalledClock() {
  static WallClock clock;
  return clock;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Seconds, or milliseconds above 1e12, truncated toward zero. Values no 64-bit count can hold
// (and NaN) are unreadable rather than converted with undefined results.
int64_t EpochFromNumber(double x) {
  if (x > 1e12) x /= 1000;
  if (!(x > -9.2e18 && x < 9.2e18)) return 0;
  return static_cast<int64_t>(x);
}

// Reads text the way the C library's scanf reads "%d", "%*c", "%lf" and literal characters, but a
// number too large for its field makes the read fail instead of overflowing.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  bool Int(int* out) {
    SkipSpace();
    size_t i = pos_;
    bool negative = false;
    if (i < text_.size() && (text_[i] == '+' || text_[i] == '-')) negative = text_[i++] == '-';
    const size_t digits_start = i;
    int64_t value = 0;
    while (i < text_.size() && IsDigit(text_[i])) {
      value = value * 10 + (text_[i] - '0');
      if (value > static_cast<int64_t>(INT_MAX) + 1) return false;
      ++i;
    }
    if (i == digits_start) return false;
    if (negative) value = -value;
    if (value > INT_MAX || value < INT_MIN) return false;
    *out = static_cast<int>(value);
    digits_ = i - digits_start;
    pos_ = i;
    return true;
  }

  bool Double(double* out) {
    SkipSpace();
    const std::string rest(text_.substr(pos_));
    char* end = nullptr;
    const double value = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) return false;
    *out = value;
    pos_ += static_cast<size_t>(end - rest.c_str());
    return true;
  }

  bool Literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool AnyChar() {
    if (pos_ >= text_.size()) return false;
    ++pos_;
    return true;
  }

  // Number of digits the last Int read.
  size_t LastDigits() const { return digits_; }

 private:
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  std::string_view text_;
  size_t pos_ = 0;
  size_t digits_ = 0;
};

struct IsoFields {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  double seconds = 0;
};

// "%d-%d-%d%*c%d:%d:%lf": returns how many fields were read.
int ScanIsoFields(std::string_view text, IsoFields* f) {
  Scanner in(text);
  if (!in.Int(&f->year)) return 0;
  if (!in.Literal('-') || !in.Int(&f->month)) return 1;
  if (!in.Literal('-') || !in.Int(&f->day)) return 2;
  if (!in.AnyChar() || !in.Int(&f->hour)) return 3;
  if (!in.Literal(':') || !in.Int(&f->minute)) return 4;
  if (!in.Literal(':') || !in.Double(&f->seconds)) return 5;
  return 6;
}

// The zone offset in seconds east of UTC after the sign: "05:30", "0530" (hours and minutes
// without a colon) or "05". False when not even the hours can be read.
bool ScanZoneOffset(std::string_view text, int64_t* offset) {
  Scanner in(text);
  int hours = 0, minutes = 0;
  if (!in.Int(&hours)) return false;
  if (in.Literal(':')) {
    in.Int(&minutes);
  } else if (in.LastDigits() == 4) {
    minutes = hours % 100;
    hours /= 100;
  }
  *offset = (static_cast<int64_t>(hours) * 60 + minutes) * 60;
  return true;
}

bool FitsInt(int64_t v) { return v >= INT_MIN && v <= INT_MAX; }

// The fields as a UTC calendar time; out-of-range fields are normalised (month 13, day 32).
int64_t UtcEpoch(const IsoFields& f) {
  const int64_t year = static_cast<int64_t>(f.year) - 1900;
  const int64_t month = static_cast<int64_t>(f.month) - 1;
  if (!FitsInt(year) || !FitsInt(month)) return 0;
  if (!(f.seconds > INT_MIN - 1.0 && f.seconds < INT_MAX + 1.0)) return 0;
  struct tm t = {};
  t.tm_year = static_cast<int>(year);
  t.tm_mon = static_cast<int>(month);
  t.tm_mday = f.day;
  t.tm_hour = f.hour;
  t.tm_min = f.minute;
  t.tm_sec = static_cast<int>(f.seconds);
  return static_cast<int64_t>(timegm(&t));
}

// Moves a UTC result by the zone written after the date and time, if any.
int64_t ApplyZone(std::string_view text, int64_t utc) {
  if (text.size() <= 10) return utc;
  const size_t sep = text.find_first_of("T ", 10);
  if (sep == std::string_view::npos || sep + 6 >= text.size()) return utc;
  const size_t sign = text.find_first_of("+-Z", sep + 6);
  if (sign == std::string_view::npos || text[sign] == 'Z') return utc;
  int64_t offset = 0;
  if (!ScanZoneOffset(text.substr(sign + 1), &offset)) return utc;
  return text[sign] == '+' ? utc - offset : utc + offset;
}

std::string NoTime() { return std::string(kNoTimeText); }

}  // namespace

int64_t JsonTimeToEpoch(const json::Value& value) {
  if (value.kind == json::Kind::Number) return EpochFromNumber(value.AsDouble(0));
  return ParseIsoTime(value.AsString());
}

int64_t ParseIsoTime(std::string_view text) {
  if (text.empty()) return 0;
  bool numeric = true;
  for (char c : text) numeric = numeric && (IsDigit(c) || c == '.');
  if (numeric) return EpochFromNumber(std::strtod(std::string(text).c_str(), nullptr));

  IsoFields fields;
  if (ScanIsoFields(text, &fields) < 3) return 0;
  return ApplyZone(text, UtcEpoch(fields));
}

std::string FormatEpochTime(int64_t seconds, bool with_time) {
  if (seconds <= 0) return NoTime();
  const time_t t = static_cast<time_t>(seconds);
  struct tm local = {};
  if (!localtime_r(&t, &local) || local.tm_mon < 0 || local.tm_mon > 11) return NoTime();
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (with_time) {
    return StrFormat("%s %d, %lld %02d:%02d", kMonths[local.tm_mon], local.tm_mday, year,
                     local.tm_hour, local.tm_min);
  }
  return StrFormat("%s %d, %lld", kMonths[local.tm_mon], local.tm_mday, year);
}

std::string FormatTime(const json::Value& value, bool with_time) {
  return FormatEpochTime(JsonTimeToEpoch(value), with_time);
}

std::string FormatRelativeTime(int64_t seconds) {
  if (seconds <= 0) return NoTime();
  // With seconds positive, only a clock far below zero can overflow, and only upwards.
  int64_t d = 0;
  if (__builtin_sub_overflow(seconds, WallClockNow(), &d)) d = INT64_MAX;
  const bool past = d < 0;
  const int64_t s = past ? -d : d;
  if (s < 60) return past ? "just now" : "in a moment";

  std::string amount;
  if (s < 3600) {
    amount = StrFormat("%lld minute%s", static_cast<long long>(s / 60), s / 60 == 1 ? "" : "s");
  } else if (s < 86400) {
    amount = StrFormat("%lld hour%s", static_cast<long long>(s / 3600), s / 3600 == 1 ? "" : "s");
  } else if (s < 5184000) {
    amount = StrFormat("%lld day%s", static_cast<long long>(s / 86400), s / 86400 == 1 ? "" : "s");
  } else if (s < 63072000) {
    amount = StrFormat("%lld months", static_cast<long long>(s / 2592000));
  } else {
    amount = StrFormat("%lld years", static_cast<long long>(s / 31536000));
  }
  return past ? amount + " ago" : "in " + amount;
}

std::string FormatRelativeJsonTime(const json::Value& value) {
  return FormatRelativeTime(JsonTimeToEpoch(value));
}

void SetWallClock(WallClock clock) { InstalledClock() = std::move(clock); }

int64_t WallClockNow() {
  const WallClock& clock = InstalledClock();
  if (clock) return clock();
  return static_cast<int64_t>(std::time(nullptr));
}
