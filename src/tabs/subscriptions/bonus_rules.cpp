/*
 * Converts bonus rules between the service's settings JSON and the editor's BonusRule, and back
 * into a request body. Reading goes through ReadRule, where a MemberReader takes each member and
 * remembers whether it understood it. ReadBonusRules refuses the whole list at the first rule or
 * member it cannot read, while ParseBonusRules keeps every element, with defaults. End dates are
 * shown as local minute text by LocalMinute and turned back into UTC ISO text by ParseRuleEndsAt.
 * RuleToJson calls it before writing each rule together with the members of the original that are
 * not edited here.
 */
#include "tabs/subscriptions/bonus_rules.h"

#include <ctime>

#include "core/text.h"
#include "screens/tab_kit/record_read.h"
#include "ui/time_format.h"

namespace subs {

namespace {

// Shown for text that is not shaped like a date, and also when the conversion to UTC fails.
constexpr const char* kShapeMessage = "End date must look like 2026-12-31 23:59";
// Members that RuleToJson writes itself; any other member of the original rule is copied after
// them.
constexpr const char* kEditedMembers[] = {"id",     "name", "enabled", "match", "if_subscriptions",
                                          "grant_subscriptions", "ends_at"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads min_digits..max_digits digits at *pos.
bool ReadNumber(std::string_view text, size_t* pos, size_t min_digits, size_t max_digits,
                int* out) {
  // Stops at the first non-digit or after max_digits; *pos and *out change only on success. "12a"
  // read with 1..2 digits gives 12 and leaves pos at the "a".
  size_t n = 0;
  int value = 0;
  while (*pos + n < text.size() && n < max_digits && IsDigit(text[*pos + n])) {
    value = value * 10 + (text[*pos + n] - '0');
    ++n;
  }
  if (n < min_digits) return false;
  *pos += n;
  *out = value;
  return true;
}

bool Expect(std::string_view text, size_t* pos, char c) {
  // Moves past c only when it is the next character; a text that ends here fails.
  if (*pos >= text.size() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Divisible by 4 but not by 100, or by 400: 1900 is not a leap year, 2000 is. The caller checks
  // that month is 1-12 before kDays is indexed with month - 1.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

bool IsEdited(std::string_view key) {
  for (const char* edited : kEditedMembers) {
    if (key == edited) return true;
  }
  return false;
}

// The local "YYYY-MM-DD HH:MM" of epoch seconds; empty for no time.
std::string LocalMinute(int64_t seconds) {
  // Zero and negative seconds both mean no time.
  if (seconds <= 0) return "";
  const time_t t = static_cast<time_t>(seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return "";
  char text[32];
  // strftime returns 0 when the text does not fit, which gives the empty string.
  return strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) ? text : "";
}

// One rule, each member through its reading; whether all were understood is in.AllRead().
BonusRule ReadRule(const json::Value& item, tabkit::MemberReader& in) {
  BonusRule rule;
  rule.id = in.ScalarText("id");
  rule.name = in.Text("name");
  rule.enabled = in.TrueOrFalse("enabled", true);
  // Any match text but "all", a missing one included, reads as 0 (any).
  rule.match = in.Text("match") == "all" ? 1 : 0;
  rule.if_subscriptions = in.Names("if_subscriptions");
  rule.grant_subscriptions = in.Names("grant_subscriptions");
  rule.ends_at = LocalMinute(in.Time("ends_at"));
  // Only an object is kept as the original; anything else leaves it Null.
  if (item.kind == json::Kind::Object) rule.original = item;
  return rule;
}

}  // namespace

bool ReadBonusRules(const json::Value& settings, std::vector<BonusRule>* rules) {
  if (!tabkit::IsRecord(settings, {"subscription_bonus_rules"})) return false;
  // Filled locally and moved out only at the end, so *rules stays untouched on every false return.
  std::vector<BonusRule> read;
  for (const json::Value& item : settings.Get("subscription_bonus_rules").array) {
    if (!tabkit::IsRecord(item)) return false;
    tabkit::MemberReader in(item);
    read.push_back(ReadRule(item, in));
    // Checked after each rule, so the first member that is not understood stops the read.
    if (!in.AllRead()) return false;
  }
  *rules = std::move(read);
  return true;
}

bool HoldsBonusRules(const json::Value& settings) {
  std::vector<BonusRule> rules;
  return ReadBonusRules(settings, &rules);
}

std::vector<BonusRule> ParseBonusRules(const json::Value& rules) {
  std::vector<BonusRule> out;
  if (rules.kind != json::Kind::Array) return out;
  for (const json::Value& item : rules.array) {
    // Unlike ReadBonusRules there is no IsRecord or AllRead check: every element gives a rule,
    // with defaults for what the reader did not take.
    tabkit::MemberReader in(item);
    out.push_back(ReadRule(item, in));
  }
  return out;
}

std::string FormatRuleEndsAt(const json::Value& value) {
  return LocalMinute(JsonTimeToEpoch(value));
}

bool ParseRuleEndsAt(std::string_view raw, std::string* utc, std::string* error) {
  const std::string text = Trim(raw);
  std::string_view s = text;
  size_t pos = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // "2026-12-31 23:59" reads year 2026, month 12 and day 31 before the time; "2026-1-5" is shaped
  // too, as month and day take one or two digits.
  bool shaped = ReadNumber(s, &pos, 4, 4, &year) && Expect(s, &pos, '-') &&
                ReadNumber(s, &pos, 1, 2, &month) && Expect(s, &pos, '-') &&
                ReadNumber(s, &pos, 1, 2, &day);
  // A text that ends after the date leaves hour and minute at 0, that is local midnight.
  if (shaped && pos < s.size()) {
    // A time after a space (or the "T" of ISO text) counts: it is never silently dropped.
    shaped = (s[pos] == ' ' || s[pos] == 'T') && (++pos, ReadNumber(s, &pos, 1, 2, &hour)) &&
             Expect(s, &pos, ':') && ReadNumber(s, &pos, 1, 2, &minute) && pos == s.size();
  }
  if (!shaped) {
    *error = kShapeMessage;
    return false;
  }
  // The month is checked before DaysInMonth indexes its table with it; "2026-02-30" is refused
  // here, since February 2026 has 28 days.
  if (year < 1970 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) ||
      hour > 23 || minute > 59) {
    *error = "End date " + text + " does not exist";
    return false;
  }
  struct tm local {};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // -1 lets mktime work out whether daylight saving applies at that local time.
  local.tm_isdst = -1;
  const time_t t = mktime(&local);
  struct tm out {};
  char buffer[40];
  // mktime gives the epoch of the local time and gmtime_r its UTC fields; seconds and milliseconds
  // are always written as zero.
  if (t == static_cast<time_t>(-1) || gmtime_r(&t, &out) == nullptr ||
      strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S.000Z", &out) == 0) {
    *error = kShapeMessage;
    return false;
  }
  *utc = buffer;
  return true;
}

bool RuleToJson(const BonusRule& rule, json::Value* out, std::string* error) {
  json::Value ends;
  // A blank end date leaves ends Null, so the rule is sent with no end.
  if (!Trim(rule.ends_at).empty()) {
    std::string utc;
    if (!ParseRuleEndsAt(rule.ends_at, &utc, error)) return false;
    ends = json::Value(utc);
  }
  json::Value v = json::Value::Object();
  // A rule added here has no id, so no id member is sent.
  if (!rule.id.empty()) v.Set("id", rule.id);
  v.Set("name", Trim(rule.name));
  v.Set("enabled", rule.enabled);
  v.Set("match", rule.match == 1 ? "all" : "any");
  v.Set("if_subscriptions", json::Value::FromStringList(rule.if_subscriptions));
  v.Set("grant_subscriptions", json::Value::FromStringList(rule.grant_subscriptions));
  v.Set("ends_at", ends);
  // Copied only when not edited and not already set, so the edited values win and the other
  // members follow in the order the service sent them.
  for (const json::Value::Member& member : rule.original.members) {
    if (!IsEdited(member.first) && !v.Has(member.first)) v.Set(member.first, member.second);
  }
  *out = std::move(v);
  return true;
}

bool BonusRulesBody(const std::vector<BonusRule>& rules, json::Value* body, std::string* error) {
  // Starts from an empty list, so the body holds the member even when there are no rules.
  json::Value list = json::Value::FromStringList({});
  for (const BonusRule& rule : rules) {
    json::Value item;
    // The first rule whose end date is refused stops the body, with its message in *error and
    // *body left untouched.
    if (!RuleToJson(rule, &item, error)) return false;
    list.Push(std::move(item));
  }
  json::Value settings = json::Value::Object();
  settings.Set("subscription_bonus_rules", std::move(list));
  json::Value out = json::Value::Object();
  out.Set("settings", std::move(settings));
  *body = std::move(out);
  return true;
}

}  // namespace subs
