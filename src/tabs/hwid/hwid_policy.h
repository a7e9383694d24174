// The HWID lock policy as the tab's form holds it: the service's settings object read into typed
// values with units, the one-line summary of what is stored, and the save body built back from
// what the user typed (refused, with the reason, when a number is not one).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "screens/tab_kit/record_read.h"

namespace hwid {

struct PolicyForm {
  bool lock_enabled = false;
  bool auto_reset = false;
  std::string cooldown_value = "0";
  std::string cooldown_unit = "hours";
  std::string interval_value = "24";
  std::string interval_unit = "hours";
  std::string summary;
};

const std::vector<std::string>& CooldownUnits();  // minutes, hours, days
const std::vector<std::string>& IntervalUnits();  // hours, days, weeks

// x (0 when not positive) times the unit's seconds (3600 for an unknown unit), rounded.
int64_t DurationToSeconds(double x, std::string_view unit);
// "None", "2w", "3d", "5h", "45s", or whole minutes rounded half up ("2m").
std::string FormatCompactDuration(int64_t seconds);
// "%.1f" without a trailing ".0".
std::string FormatOneDecimal(double x);
// The whole text (blanks around it aside) as a plain decimal number: an optional sign, digits
// and at most one point. False for anything else, so "12abc" or "" is never read as a number.
bool ParseAmount(std::string_view text, double* out);

// Fills the form's values, units and summary from the service's settings object. A switch or a
// number it cannot read is noted in `settings` (and the form gets its default).
void ApplySettings(tabkit::MemberReader& settings, PolicyForm* form);

// {"settings": {...}} from the form; false with *error set (nothing to send) when the cooldown is
// not a number of zero or more, or when automatic reset is on and its interval is not above zero.
bool BuildSettingsBody(const PolicyForm& form, json::Value* body, std::string* error);

}  // namespace hwid
