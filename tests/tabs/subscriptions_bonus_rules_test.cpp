// The bonus rules as plain data: reading the service's list, end dates between local text and UTC
// text in a pinned time zone, and the list written back with what the editor does not show.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/subscriptions/bonus_rules.h"

namespace {

// Berlin: an hour ahead of UTC in winter, two in summer.
class BonusRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  static json::Value Parse(const char* text) {
    std::string error;
    json::Value v = json::Parse(text, &error);
    EXPECT_TRUE(error.empty()) << error;
    return v;
  }

 private:
  bool had_tz_ = false;
  std::string old_tz_;
};

TEST_F(BonusRulesTest, EndDatesParseAsLocalTimeOrAreRefused) {
  const struct {
    const char* text;
    const char* utc;    // empty: refused
    const char* error;  // the message when refused
  } cases[] = {
      {"2026-12-31 23:59", "2026-12-31T22:59:00.000Z", ""},
      {"  2026-12-31  ", "2026-12-30T23:00:00.000Z", ""},  // the date alone is midnight
      {"2026-07-01 08:05", "2026-07-01T06:05:00.000Z", ""},  // summer time
      {"2026-7-1 8:05", "2026-07-01T06:05:00.000Z", ""},
      {"2026-12-31T23:59", "2026-12-31T22:59:00.000Z", ""},  // the time after a "T" counts
      {"2024-02-29 12:00", "2024-02-29T11:00:00.000Z", ""},
      {"tomorrow", "", "End date must look like 2026-12-31 23:59"},
      {"2026-12-31 23", "", "End date must look like 2026-12-31 23:59"},
      {"2026-12-31 23:59:30", "", "End date must look like 2026-12-31 23:59"},
      {"2026-12-31 23:59 UTC", "", "End date must look like 2026-12-31 23:59"},
      {"2026-12-31x", "", "End date must look like 2026-12-31 23:59"},
      {"26-12-31", "", "End date must look like 2026-12-31 23:59"},
      {"2026-13-01", "", "End date 2026-13-01 does not exist"},
      {"2026-02-29", "", "End date 2026-02-29 does not exist"},
      {"2026-04-31 10:00", "", "End date 2026-04-31 10:00 does not exist"},
      {"2026-12-31 24:00", "", "End date 2026-12-31 24:00 does not exist"},
      {"2026-12-31 23:60", "", "End date 2026-12-31 23:60 does not exist"},
      {"2026-00-10", "", "End date 2026-00-10 does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string utc = "unchanged", error;
    const bool ok = subs::ParseRuleEndsAt(c.text, &utc, &error);
    EXPECT_EQ(ok, c.utc[0] != '\0');
    if (ok) {
      EXPECT_EQ(utc, c.utc);
    } else {
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(utc, "unchanged");
    }
  }
}

TEST_F(BonusRulesTest, ServiceTimesShowAsLocalTextAndRoundTrip) {
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {
      {R"("2026-12-31T22:59:00.000Z")", "2026-12-31 23:59"},
      {"1798757940000", "2026-12-31 23:59"},  // epoch milliseconds
      {"1798757940", "2026-12-31 23:59"},     // epoch seconds
      {R"("2026-07-01T06:05:00Z")", "2026-07-01 08:05"},
      {"null", ""},
      {"0", ""},
      {R"("soon")", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const json::Value value = Parse(c.value);
    const std::string shown = subs::FormatRuleEndsAt(value);
    EXPECT_EQ(shown, c.shown);
    if (shown.empty()) continue;
    std::string utc, error;
    ASSERT_TRUE(subs::ParseRuleEndsAt(shown, &utc, &error)) << error;
    EXPECT_EQ(subs::FormatRuleEndsAt(json::Value(utc)), shown);
  }
}

TEST_F(BonusRulesTest, ReadingTakesLooseValuesAndKeepsTheRest) {
  const json::Value wire = Parse(R"([
    {"id": 7, "name": "VIP weekend", "match": "all", "if_subscriptions": [3, "4"],
     "grant_subscriptions": ["5"], "ends_at": "2026-12-31T22:59:00.000Z", "priority": 2,
     "note": {"by": "ops"}},
    {"name": "Numbers", "enabled": 0, "match": "ALL"},
    {"enabled": false, "match": "any"}
  ])");
  const std::vector<subs::BonusRule> rules = subs::ParseBonusRules(wire);
  ASSERT_EQ(rules.size(), 3u);
  EXPECT_EQ(rules[0].id, "7");
  EXPECT_EQ(rules[0].match, 1);
  EXPECT_TRUE(rules[0].enabled) << "a missing flag reads as enabled";
  EXPECT_EQ(rules[0].if_subscriptions, (std::vector<std::string>{"3", "4"}));
  EXPECT_EQ(rules[0].ends_at, "2026-12-31 23:59");
  EXPECT_TRUE(rules[1].enabled) << "a number is not a JSON false";
  EXPECT_FALSE(subs::HoldsBonusRules(Parse(R"({"subscription_bonus_rules": [{"enabled": 0}]})")))
      << "nor is it read: saved, the rule would be switched on";
  EXPECT_EQ(rules[1].match, 0) << "only exactly \"all\" means all";
  EXPECT_TRUE(rules[1].id.empty());
  EXPECT_FALSE(rules[2].enabled);
  EXPECT_TRUE(subs::ParseBonusRules(Parse(R"({"id": 1})")).empty());

  // Edited and written back: the members the editor shows are replaced, the others travel on.
  std::vector<subs::BonusRule> edited = rules;
  edited[0].name = "  VIP  ";
  edited[0].match = 0;
  edited[0].ends_at = "  ";
  json::Value body;
  std::string error;
  ASSERT_TRUE(subs::BonusRulesBody(edited, &body, &error)) << error;
  const json::Value& list = body.Get("settings").Get("subscription_bonus_rules");
  ASSERT_EQ(list.Size(), 3u);
  EXPECT_EQ(list.At(0).Dump(),
            R"({"id":"7","name":"VIP","enabled":true,"match":"any","if_subscriptions":["3","4"],)"
            R"("grant_subscriptions":["5"],"ends_at":null,"priority":2,"note":{"by":"ops"}})");
  EXPECT_FALSE(list.At(1).Has("id")) << "a rule without an id is sent without one";
  EXPECT_EQ(list.At(2).Get("enabled").kind, json::Kind::Bool);
}

// The rules are saved whole: settings holding a rule with a member the editor could not read (a
// value its reading does not understand; a list with an item of another kind, which would lose
// the rule its condition or grant) hold no rules to edit, and the list read stays as it was.
// Just outside: values the readings understand, and members left out or null (a list as none),
// read.
TEST_F(BonusRulesTest, SettingsWithARuleMemberNotReadHoldNoRulesToEdit) {
  const struct {
    const char* rule;  // the second rule of the settings, after one that reads
    bool read;
  } cases[] = {
      {R"({"if_subscriptions": [{"id": "3"}]})", false},
      {R"({"grant_subscriptions": ["5", null]})", false},
      {R"({"if_subscriptions": "3"})", false},
      {R"({"enabled": "no"})", false},
      {R"({"enabled": 0})", false},
      {R"({"match": 7})", false},
      {R"({"name": ["Weekend"]})", false},
      {R"({"id": {"n": 1}})", false},
      {R"({"ends_at": "next friday"})", false},
      {R"({"ends_at": true})", false},
      {R"("a rule")", false},
      // Just outside.
      {R"({"id": 7, "if_subscriptions": [3, "4"], "ends_at": 1798757940000})", true},
      {R"({"ends_at": "1798757940", "enabled": false, "match": "ALL"})", true},
      {R"({"ends_at": "", "name": null, "enabled": null, "match": null})", true},
      // A list never set (null) is none.
      {R"({"if_subscriptions": null, "grant_subscriptions": null})", true},
      {"{}", true},
  };
  for (const auto& c : cases) {
    const std::string settings =
        std::string(R"({"subscription_bonus_rules": [{"id": "r1", "name": "First"}, )") + c.rule +
        "]}";
    std::vector<subs::BonusRule> rules(1);
    rules[0].name = "shown before";
    EXPECT_EQ(subs::ReadBonusRules(Parse(settings.c_str()), &rules), c.read) << c.rule;
    EXPECT_EQ(subs::HoldsBonusRules(Parse(settings.c_str())), c.read) << c.rule;
    if (!c.read) {
      ASSERT_EQ(rules.size(), 1u) << c.rule;
      EXPECT_EQ(rules[0].name, "shown before") << c.rule;
      continue;
    }
    ASSERT_EQ(rules.size(), 2u) << c.rule;
    EXPECT_EQ(rules[0].name, "First");
  }
  std::vector<subs::BonusRule> rules;
  ASSERT_TRUE(subs::ReadBonusRules(
      Parse(R"({"subscription_bonus_rules": [{"ends_at": "1798757940", "enabled": false}]})"),
      &rules));
  EXPECT_EQ(rules[0].ends_at, "2026-12-31 23:59");
  EXPECT_FALSE(rules[0].enabled);
  ASSERT_TRUE(subs::ReadBonusRules(Parse("{}"), &rules)) << "settings never saved";
  EXPECT_TRUE(rules.empty());
}

TEST_F(BonusRulesTest, AnUnreadableEndStopsTheWholeSave) {
  subs::BonusRule good;
  good.name = "First";
  good.ends_at = "2026-12-31";
  subs::BonusRule bad;
  bad.ends_at = "next week";
  json::Value body = json::Value("untouched");
  std::string error;
  EXPECT_FALSE(subs::BonusRulesBody({good, bad}, &body, &error));
  EXPECT_EQ(error, "End date must look like 2026-12-31 23:59");
  EXPECT_EQ(body.AsString(), "untouched");

  ASSERT_TRUE(subs::BonusRulesBody({good}, &body, &error));
  EXPECT_EQ(body.Dump(),
            R"({"settings":{"subscription_bonus_rules":[{"name":"First","enabled":true,)"
            R"("match":"any","if_subscriptions":[],"grant_subscriptions":[],)"
            R"("ends_at":"2026-12-30T23:00:00.000Z"}]}})");
  ASSERT_TRUE(subs::BonusRulesBody({}, &body, &error));
  EXPECT_EQ(body.Dump(), R"({"settings":{"subscription_bonus_rules":[]}})");
}

}  // namespace
