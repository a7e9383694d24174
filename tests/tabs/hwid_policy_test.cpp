// The HWID tab's pure helpers: the policy read into the form with its units and summary, the
// durations both ways, the save body with what it refuses, and the customer table's readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/hwid/hwid_customers.h"
#include "tabs/hwid/hwid_policy.h"
#include "ui/time_format.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// The separator placed between the parts of a summary, spaces included; every expected summary
// below is built by joining its parts with it.
constexpr const char* kDot = " \xE2\x80\xA2 ";

// Reads settings given as JSON text into the form; whether every member sent back was read.
bool ApplyText(const char* settings, hwid::PolicyForm* form) {
  const json::Value record = Parse(settings);
  tabkit::MemberReader in(record);
  // ApplySettings is given the reader rather than the bare record, so the AllRead call afterwards
  // reports which members it consumed.
  hwid::ApplySettings(in, form);
  return in.AllRead();
}

// The switches read as on or off where json's AsBool reads them, the seconds where AsInt does;
// any other value is not read (the form would send its default over it), a value left out or
// null is the default.
TEST(HwidPolicy, AValueItCannotReadIsNotRead) {
  // A string "3600" for the cooldown counts as read, as does "1" for a switch. "yes", "on", "an
  // hour" or an array do not, so the whole record reports false.
  const struct {
    const char* settings;
    bool read;
  } cases[] = {
      {R"({"enabled": true, "manual_reset_cooldown_seconds": "3600"})", true},
      {R"({"enabled": "1", "auto_reset_enabled": 0, "auto_reset_interval_seconds": 86400})", true},
      {R"({"enabled": null, "manual_reset_cooldown_seconds": null})", true},
      {R"({"enabled": "yes"})", false},
      {R"({"auto_reset_enabled": "on"})", false},
      {R"({"manual_reset_cooldown_seconds": "an hour"})", false},
      {R"({"auto_reset_interval_seconds": [86400]})", false},
      // Shown only, never sent back.
      {R"({"updated_by": {"id": 7}})", true},
  };
  // Each case starts from a fresh form, so values read in one case cannot carry into the next.
  for (const auto& c : cases) {
    hwid::PolicyForm form;
    EXPECT_EQ(ApplyText(c.settings, &form), c.read) << c.settings;
  }
}

TEST(HwidPolicy, StoredSecondsShowInTheLargestWholeUnit) {
  const struct {
    const char* settings;
    const char* cooldown;
    const char* cooldown_unit;
    const char* interval;
    const char* interval_unit;
  } cases[] = {
      {R"({"manual_reset_cooldown_seconds": 5400})", "90", "minutes", "24", "hours"},
      {R"({"manual_reset_cooldown_seconds": 7200})", "2", "hours", "24", "hours"},
      {R"({"manual_reset_cooldown_seconds": 172800})", "2", "days", "24", "hours"},
      {R"({"manual_reset_cooldown_seconds": 5430})", "90.5", "minutes", "24", "hours"},
      {R"({"manual_reset_cooldown_seconds": -60})", "0", "hours", "24", "hours"},
      {R"({"auto_reset_interval_seconds": 1209600})", "0", "hours", "2", "weeks"},
      {R"({"auto_reset_interval_seconds": 129600})", "0", "hours", "36", "hours"},
      {R"({"auto_reset_interval_seconds": 172800})", "0", "hours", "2", "days"},
      {R"({"auto_reset_interval_seconds": 5400})", "0", "hours", "1.5", "hours"},
      {R"({"auto_reset_interval_seconds": 0})", "0", "hours", "24", "hours"},
      {R"({"auto_reset_interval_seconds": -7})", "0", "hours", "24", "hours"},
  };
  for (const auto& c : cases) {
    hwid::PolicyForm form;
    // Both values are preset to "typed", so each case proves that the values are overwritten even
    // when their member is absent. For example, a case holding only a cooldown still resets the
    // interval to "24".
    form.cooldown_value = "typed";
    form.interval_value = "typed";
    ApplyText(c.settings, &form);
    EXPECT_EQ(form.cooldown_value, c.cooldown) << c.settings;
    EXPECT_EQ(form.cooldown_unit, c.cooldown_unit) << c.settings;
    EXPECT_EQ(form.interval_value, c.interval) << c.settings;
    EXPECT_EQ(form.interval_unit, c.interval_unit) << c.settings;
  }
}

// The summary leads with the update time and then "by" the email, or the id when the email is
// empty. A null updated_at drops the time part. The cooldown and the schedule always follow.
TEST(HwidPolicy, Summary) {
  // The expected time text comes from the same FormatTime call with the same arguments, so this
  // test does not fix that formatter's output.
  const std::string updated = "Updated " + FormatTime(json::Value(1700000000), true);
  const struct {
    const char* settings;
    std::string summary;
  } cases[] = {
      {R"({})", std::string("No manual cooldown") + kDot + "Auto reset disabled"},
      {R"({"manual_reset_cooldown_seconds": 90})",
       std::string("Manual cooldown 2m") + kDot + "Auto reset disabled"},
      {R"({"manual_reset_cooldown_seconds": 3600, "auto_reset_enabled": true,
           "auto_reset_interval_seconds": 86400})",
       std::string("Manual cooldown 1h") + kDot + "Auto reset every 1d"},
      // An interval stored without automatic reset is not a schedule.
      {R"({"manual_reset_cooldown_seconds": 86400, "auto_reset_interval_seconds": 3600})",
       std::string("Manual cooldown 1d") + kDot + "Auto reset disabled"},
      {R"({"auto_reset_enabled": true, "auto_reset_interval_seconds": 0})",
       std::string("No manual cooldown") + kDot + "Auto reset disabled"},
      {R"({"updated_at": 1700000000, "updated_by_email": "", "updated_by": 7})",
       updated + kDot + "by 7" + kDot + "No manual cooldown" + kDot + "Auto reset disabled"},
      {R"({"updated_at": null, "updated_by_email": "ops@example.com", "updated_by": 7})",
       std::string("by ops@example.com") + kDot + "No manual cooldown" + kDot +
           "Auto reset disabled"},
  };
  // A cooldown of 90 s reads "2m" because FormatCompactDuration rounds a half minute up; see its
  // cases below.
  for (const auto& c : cases) {
    hwid::PolicyForm form;
    ApplyText(c.settings, &form);
    EXPECT_EQ(form.summary, c.summary) << c.settings;
  }
  hwid::PolicyForm form;
  // The text "null" parses to a record with no members, so every field keeps its default.
  ApplyText("null", &form);
  EXPECT_FALSE(form.lock_enabled) << "a missing settings member reads as the defaults";
  EXPECT_EQ(form.summary, std::string("No manual cooldown") + kDot + "Auto reset disabled");
}

// Zero and negatives read "None" and under a minute shows seconds. Under an hour it rounds to
// minutes, so 89 s is "1m" and 3599 s is "60m". From an hour up it uses the largest unit that
// divides evenly: 5400 s is "90m", 90000 s is "25h" and 691200 s is "8d".
TEST(HwidPolicy, FormatCompactDuration) {
  const struct {
    int64_t seconds;
    const char* text;
  } cases[] = {{0, "None"},      {-5, "None"},     {1, "1s"},       {59, "59s"},
               {60, "1m"},       {89, "1m"},       {90, "2m"},      {3599, "60m"},
               {3600, "1h"},     {5400, "90m"},    {86400, "1d"},   {90000, "25h"},
               {604800, "1w"},   {1209600, "2w"},  {691200, "8d"}};
  for (const auto& c : cases) EXPECT_EQ(hwid::FormatCompactDuration(c.seconds), c.text) << c.seconds;
}

// The value is multiplied by the unit's seconds. Negatives clamp to 0 and an unknown unit counts
// as hours: one "fortnights" is 3600. 0.0001 minutes is 0.006 s, which becomes 0, and an overflow
// saturates at the int64 maximum.
TEST(HwidPolicy, DurationToSecondsAndOneDecimal) {
  const struct {
    double x;
    const char* unit;
    int64_t seconds;
  } cases[] = {{1.5, "hours", 5400},     {0.5, "days", 43200},  {2, "weeks", 1209600},
               {90, "minutes", 5400},    {-3, "hours", 0},      {1, "fortnights", 3600},
               {0.0001, "minutes", 0},   {1e300, "weeks", std::numeric_limits<int64_t>::max()}};
  for (const auto& c : cases) {
    EXPECT_EQ(hwid::DurationToSeconds(c.x, c.unit), c.seconds) << c.x << " " << c.unit;
  }
  // FormatOneDecimal drops a trailing ".0", and 0.04 rounds to "0".
  EXPECT_EQ(hwid::FormatOneDecimal(2.0), "2");
  EXPECT_EQ(hwid::FormatOneDecimal(2.5), "2.5");
  EXPECT_EQ(hwid::FormatOneDecimal(90.5), "90.5");
  EXPECT_EQ(hwid::FormatOneDecimal(0.04), "0");
}

// Whitespace around a value is trimmed, as in " 0.5 ". Text that is not wholly one number of zero
// or more is refused: "12abc", "1.2.3", the empty string and "-2". Only with auto reset on is the
// interval checked, and it must then be above zero.
TEST(HwidPolicy, SaveBodyAndWhatItRefuses) {
  const struct {
    const char* cooldown;
    const char* cooldown_unit;
    bool auto_reset;
    const char* interval;
    const char* interval_unit;
    const char* wire;   // null: refused
    const char* error;  // the refusal
  } cases[] = {
      {"1.5", "hours", false, "24", "hours",
       R"({"settings":{"enabled":true,"manual_reset_cooldown_seconds":5400,"auto_reset_enabled":false,"auto_reset_interval_seconds":0}})",
       ""},
      {" 0.5 ", "days", true, "2", "weeks",
       R"({"settings":{"enabled":true,"manual_reset_cooldown_seconds":43200,"auto_reset_enabled":true,"auto_reset_interval_seconds":1209600}})",
       ""},
      // Without automatic reset the interval is not read at all.
      {"0", "hours", false, "soon", "hours",
       R"({"settings":{"enabled":true,"manual_reset_cooldown_seconds":0,"auto_reset_enabled":false,"auto_reset_interval_seconds":0}})",
       ""},
      {"abc", "hours", false, "24", "hours", nullptr,
       "Manual reset cooldown must be a number of zero or more"},
      {"12abc", "hours", false, "24", "hours", nullptr,
       "Manual reset cooldown must be a number of zero or more"},
      {"", "hours", false, "24", "hours", nullptr,
       "Manual reset cooldown must be a number of zero or more"},
      {"-2", "hours", false, "24", "hours", nullptr,
       "Manual reset cooldown must be a number of zero or more"},
      {"1.2.3", "hours", false, "24", "hours", nullptr,
       "Manual reset cooldown must be a number of zero or more"},
      {"0", "hours", true, "0", "hours", nullptr, "Auto-reset interval must be greater than zero"},
      {"0", "hours", true, "-1", "days", nullptr, "Auto-reset interval must be greater than zero"},
      {"0", "hours", true, "weekly", "weeks", nullptr,
       "Auto-reset interval must be greater than zero"},
  };
  for (const auto& c : cases) {
    hwid::PolicyForm form;
    // The lock is switched on in every case, which is why each accepted body carries
    // "enabled":true.
    form.lock_enabled = true;
    form.cooldown_value = c.cooldown;
    form.cooldown_unit = c.cooldown_unit;
    form.auto_reset = c.auto_reset;
    form.interval_value = c.interval;
    form.interval_unit = c.interval_unit;
    json::Value body;
    std::string error;
    // On refusal only the error text is compared; the body is then left unchecked.
    const bool built = hwid::BuildSettingsBody(form, &body, &error);
    EXPECT_EQ(built, c.wire != nullptr) << c.cooldown << " / " << c.interval;
    if (c.wire) {
      EXPECT_EQ(body.Dump(), c.wire);
    } else {
      EXPECT_EQ(error, c.error) << c.cooldown << " / " << c.interval;
    }
  }
}

TEST(HwidCustomers, TableOrderNamesAndBindings) {
  const json::Value list = Parse(R"([
      {"id": 3, "username": "bob", "state": {"current": "AB-12", "can_reset": true,
                                             "status": "bound", "reset_count": 2}},
      {"id": 1, "email": "Alice@example.com", "current": "CD-34", "can_reset": false,
       "enabled": true, "manual_reset_count": 5},
      {"id": 2, "current": "", "enabled": false},
      {"id": 4, "username": "Carl", "state": {"current": "", "reset_count": null,
                                              "manual_reset_count": 1}}])");
  std::vector<std::string> names;
  // SortCustomers returns indexes into the list, not copies. A record's name is its username, then
  // its email, then "Customer #" and its id. The order here puts the nameless customer first, then
  // sorts without regard to case: Alice, bob, Carl.
  for (const size_t i : hwid::SortCustomers(list)) names.push_back(hwid::CustomerName(list.At(i)));
  EXPECT_EQ(names, (std::vector<std::string>{"Customer #2", "Alice@example.com", "bob", "Carl"}));
  // A record that is not an array yields no indexes.
  EXPECT_TRUE(hwid::SortCustomers(Parse(R"({"id": 1})")).empty());

  const struct {
    size_t index;
    const char* status;
    int64_t resets;
    bool force;
  } cases[] = {{0, "bound", 2, false}, {1, "eligible", 5, true}, {2, "disabled", 0, false},
               {3, "disabled", 1, false}};
  for (const auto& c : cases) {
    // BindingOf reads a record's nested "state" when it has one, and otherwise the flat record
    // itself. In these cases force is needed only where a binding exists but can_reset is false.
    // Case 3 shows the count falling back to manual_reset_count when reset_count is null.
    const json::Value& binding = hwid::BindingOf(list.At(c.index));
    EXPECT_EQ(hwid::BindingStatus(binding), c.status) << c.index;
    EXPECT_EQ(hwid::ResetCount(binding), c.resets) << c.index;
    EXPECT_EQ(hwid::NeedsForce(binding), c.force) << c.index;
  }
}

TEST(HwidCustomers, ResetRequest) {
  // The customer id is percent-encoded into the path segment, so "/" and "?" cannot split the
  // route.
  EXPECT_EQ(hwid::ResetPath(Parse(R"({"id": 17})")), "/customers/17/hwid/reset");
  EXPECT_EQ(hwid::ResetPath(Parse(R"({"id": "a/b?c"})")), "/customers/a%2Fb%3Fc/hwid/reset");
  // Without force the body is an empty object with no force member at all, which the tab test
  // checks through the journal.
  EXPECT_EQ(hwid::ResetBody(false).Dump(), "{}");
  EXPECT_EQ(hwid::ResetBody(true).Dump(), R"({"force":true})");
}

}  // namespace
