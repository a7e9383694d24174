/*
 * Converts between the HWID lock settings as the service stores them (whole seconds) and the
 * form's typed text with a unit. ApplySettings reads a settings object into a PolicyForm, choosing
 * the largest unit that divides the stored seconds evenly, and builds the summary line.
 * BuildSettingsBody goes the other way: it checks the typed amounts with ParseAmount and turns
 * them into seconds with DurationToSeconds. The unit lists feed the form's drop-downs, and
 * UnitSeconds maps each of their names to seconds.
 */
#include "tabs/hwid/hwid_policy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/text.h"
#include "ui/time_format.h"

namespace hwid {

namespace {

constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;
constexpr int64_t kWeek = 604800;

// Any unknown name counts as hours; "weeks" is accepted here for the interval units even though
// the cooldown list lacks it.
int64_t UnitSeconds(std::string_view unit) {
  if (unit == "minutes") return kMinute;
  if (unit == "days") return kDay;
  if (unit == "weeks") return kWeek;
  return kHour;
}

}  // namespace

const std::vector<std::string>& CooldownUnits() {
  static const std::vector<std::string> units = {"minutes", "hours", "days"};
  return units;
}

const std::vector<std::string>& IntervalUnits() {
  static const std::vector<std::string> units = {"hours", "days", "weeks"};
  return units;
}

int64_t DurationToSeconds(double x, std::string_view unit) {
  // Adding 0.5 before truncating rounds half up, e.g. 1.009 minutes gives 60.54 + 0.5 = 61.04, so
  // 61 seconds.
  const double seconds = (x > 0 ? x : 0) * static_cast<double>(UnitSeconds(unit)) + 0.5;
  // A typed number too large for 64 bits would make the conversion undefined.
  if (!(seconds < 9.2e18)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(seconds);
}

std::string FormatCompactDuration(int64_t s) {
  if (s <= 0) return "None";
  // Weeks are tried before days, so 1209600 seconds reads "2w" rather than "14d".
  if (s >= kWeek && s % kWeek == 0) return std::to_string(s / kWeek) + "w";
  if (s >= kDay && s % kDay == 0) return std::to_string(s / kDay) + "d";
  if (s >= kHour && s % kHour == 0) return std::to_string(s / kHour) + "h";
  // Only spans under a minute show seconds; the rest round to the nearest minute, e.g. 90 s gives
  // (90 + 30) / 60 = "2m" and 5430 s gives "91m".
  if (s < kMinute) return std::to_string(s) + "s";
  return std::to_string((s + 30) / kMinute) + "m";
}

std::string FormatOneDecimal(double x) {
  std::string text = StrFormat("%.1f", x);
  // E.g. 2.0 gives "2" while 1.5 stays "1.5".
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text;
}

bool ParseAmount(std::string_view text, double* out) {
  const std::string trimmed = Trim(text);
  size_t i = 0;
  // At most one leading sign is allowed.
  if (i < trimmed.size() && (trimmed[i] == '-' || trimmed[i] == '+')) ++i;
  size_t digits = 0;
  bool point = false;
  for (; i < trimmed.size(); ++i) {
    const char c = trimmed[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // A lone "." or "-" has no digits and is refused.
  if (digits == 0) return false;
  *out = std::strtod(trimmed.c_str(), nullptr);
  // strtod reads the text that was just checked; a value too large for a double, such as hundreds
  // of digits, becomes infinite and is refused here.
  return std::isfinite(*out);
}

void ApplySettings(tabkit::MemberReader& settings, PolicyForm* form) {
  form->lock_enabled = settings.Switch("enabled", false);
  const int64_t stored_cooldown = settings.Whole("manual_reset_cooldown_seconds", 0);
  // A negative stored cooldown is shown as 0.
  const int64_t secs = stored_cooldown > 0 ? stored_cooldown : 0;
  // Days are tried before hours, then minutes with one decimal, e.g. 7200 gives "2" hours and 90
  // gives "1.5" minutes.
  if (secs == 0) {
    form->cooldown_value = "0";
    form->cooldown_unit = "hours";
  } else if (secs % kDay == 0) {
    form->cooldown_value = std::to_string(secs / kDay);
    form->cooldown_unit = "days";
  } else if (secs % kHour == 0) {
    form->cooldown_value = std::to_string(secs / kHour);
    form->cooldown_unit = "hours";
  } else {
    // A whole number of minutes also lands here, e.g. 120 s gives "2" minutes.
    form->cooldown_value = FormatOneDecimal(static_cast<double>(secs) / 60.0);
    form->cooldown_unit = "minutes";
  }

  form->auto_reset = settings.Switch("auto_reset_enabled", false);
  const int64_t interval = std::max<int64_t>(0, settings.Whole("auto_reset_interval_seconds", 0));
  if (interval == 0) {
    // With no stored interval the form offers 24 hours, so switching automatic reset on starts
    // from one day.
    form->interval_value = "24";
    form->interval_unit = "hours";
  } else if (interval % kWeek == 0) {
    form->interval_value = std::to_string(interval / kWeek);
    form->interval_unit = "weeks";
  } else if (interval % kDay == 0) {
    form->interval_value = std::to_string(interval / kDay);
    form->interval_unit = "days";
  } else {
    // E.g. 5400 s gives "1.5" hours.
    form->interval_value = FormatOneDecimal(static_cast<double>(interval) / 3600.0);
    form->interval_unit = "hours";
  }

  std::vector<std::string> parts;
  // Shown only, never sent back.
  const json::Value& record = settings.record();
  const json::Value& updated = record.Get("updated_at");
  if (updated.kind != json::Kind::Null) parts.push_back("Updated " + FormatTime(updated, true));
  std::string who = record.Get("updated_by_email").AsString();
  if (who.empty()) who = record.Get("updated_by").ToString();
  if (!who.empty()) parts.push_back("by " + who);
  // Uses the stored value, so a negative cooldown also reads "No manual cooldown".
  parts.push_back(stored_cooldown <= 0 ? "No manual cooldown"
                                       : "Manual cooldown " + FormatCompactDuration(secs));
  // Automatic reset switched on with a zero interval still reads as disabled.
  parts.push_back(form->auto_reset && interval > 0
                      ? "Auto reset every " + FormatCompactDuration(interval)
                      : "Auto reset disabled");
  form->summary = JoinStrings(parts, " \xE2\x80\xA2 ");
}

bool BuildSettingsBody(const PolicyForm& form, json::Value* body, std::string* error) {
  double interval = 0;
  // The interval is parsed even when automatic reset is off, but a bad one is only refused when it
  // is on.
  const bool interval_read = ParseAmount(form.interval_value, &interval);
  if (form.auto_reset && (!interval_read || interval <= 0)) {
    *error = "Auto-reset interval must be greater than zero";
    return false;
  }
  double cooldown = 0;
  // The cooldown is always checked, whether or not the lock is enabled.
  if (!ParseAmount(form.cooldown_value, &cooldown) || cooldown < 0) {
    *error = "Manual reset cooldown must be a number of zero or more";
    return false;
  }
  json::Value settings = json::Value::Object();
  settings.Set("enabled", form.lock_enabled);
  settings.Set("manual_reset_cooldown_seconds", DurationToSeconds(cooldown, form.cooldown_unit));
  settings.Set("auto_reset_enabled", form.auto_reset);
  settings.Set("auto_reset_interval_seconds",
               form.auto_reset ? DurationToSeconds(interval, form.interval_unit) : 0);
  *body = json::Value::Object();
  body->Set("settings", std::move(settings));
  return true;
}

}  // namespace hwid
