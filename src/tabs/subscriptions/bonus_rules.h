// The subscription bonus rules of an application as the tab edits them: reading the service's
// list, the end dates between the user's local text and the service's UTC text, and the list
// written back. A rule keeps whatever else the service sent with it, so that saving the list
// never strips what this editor does not show.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace subs {

struct BonusRule {
  std::string id;  // empty for a rule added here
  std::string name;
  std::string ends_at;  // local "YYYY-MM-DD HH:MM"; empty for no end
  bool enabled = true;
  int match = 0;  // 0 any, 1 all of if_subscriptions
  std::vector<std::string> if_subscriptions;     // type ids
  std::vector<std::string> grant_subscriptions;  // type ids
  json::Value original;  // the rule as the service sent it; Null for a rule added here
};

// The rules of the settings as the editor reads them, into *rules: each member of a rule through
// its reading (tabkit::MemberReader), a member left out or null as its default. False, *rules
// untouched, where the settings hold no rules to edit: saved whole, the editor's list would
// replace them with defaults. That is settings that are no record, rules that are no list (left
// out, as in settings never saved, they are none), a rule that is no record, and a member of a
// rule whose value its reading does not understand, or a list of one with an item of another
// kind (the rule would lose its condition or its grant).
bool ReadBonusRules(const json::Value& settings, std::vector<BonusRule>* rules);
// Whether ReadBonusRules takes the settings.
bool HoldsBonusRules(const json::Value& settings);
// The elements of the service's "subscription_bonus_rules" read as ReadBonusRules reads them, a
// member it would not take read as its default; none when it is not an array.
std::vector<BonusRule> ParseBonusRules(const json::Value& rules);

// The local "YYYY-MM-DD HH:MM" of a service time (ISO text, epoch seconds or milliseconds);
// empty for no time.
std::string FormatRuleEndsAt(const json::Value& value);

// The UTC "YYYY-MM-DDTHH:MM:SS.000Z" of a local "YYYY-MM-DD", "YYYY-MM-DD HH:MM" (or with a "T"
// between date and time). The whole text must be read; a date that does not exist (month 13,
// February 30, 24:00) is refused. False with the message for the user in *error.
bool ParseRuleEndsAt(std::string_view text, std::string* utc, std::string* error);

// The rule as the service stores it: the edited members in their order, then every other member
// it came with. An empty end date is null. False (and *error) when the end date is refused.
bool RuleToJson(const BonusRule& rule, json::Value* out, std::string* error);

// {"settings": {"subscription_bonus_rules": [...]}}; false with the first refused end date's
// message.
bool BonusRulesBody(const std::vector<BonusRule>& rules, json::Value* body, std::string* error);

}  // namespace subs
