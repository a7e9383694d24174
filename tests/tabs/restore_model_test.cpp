// The restore wizard's choices and texts: the options object the service receives, the defaults a
// backup's summary suggests, when a check lets the wizard move on, and the report's lines.
#include "tabs/backup/restore_model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "support/json/json_text.h"

namespace {

using backup::RestoreOptions;

using jsontest::Parse;

TEST(RestoreOptionsTest, TheOptionsObjectHoldsEveryChoiceInItsOrder) {
  RestoreOptions o;
  o.include_config = {{"variables", true}, {"blacklist", false}};
  o.keys_filter = "unused";
  o.banned_mode = "unban";
  o.skip_expired_users = true;
  o.expiry_mode = "new";
  o.new_days = "30";
  o.hwid_mode = "reset";
  o.subscription_choices = {{"basic", "map:Basic"}, {"pro", "multi"}, {"trial", "drop"},
                            {"vip", "create"}, {"gold", "multi"}};
  o.multi_targets = {{"gold", {"Basic", "Premium"}}};
  o.role_choices = {{"vip", "member"}, {"unset", ""}};
  o.variable_choices = {{"theme", "map:Theme"}};
  o.conflict_defaults = {{"users", "skip"}, {"keys", ""}};
  o.conflict_choices = {{"users", {{"alice", "rename"}, {"bob", ""}}},
                        {"keys", {{"ABC-123", "overwrite"}}}};
  EXPECT_EQ(
      backup::BuildRestoreOptions(o).Dump(),
      R"({"include":{"users":true,"keys":true,"forum":false,"config":{"blacklist":false,"variables":true}},)"
      R"("filters":{"keys":"unused","users":"all","banned":"unban","skip_expired_keys":false,"skip_expired_users":true},)"
      R"("expiry":{"mode":"new","new_days":30,"drop_expired_grants":false},"hwid":"reset",)"
      R"("mappings":{"subscriptions":{"basic":{"action":"map","target":"Basic"},)"
      R"("gold":{"action":"map","targets":["Basic","Premium"]},"pro":{"action":"map","targets":[]},)"
      R"("trial":{"action":"drop"},"vip":{"action":"create"}},"roles":{"unset":"","vip":"member"},)"
      R"("variables":{"theme":{"action":"map","target":"Theme"}}},)"
      R"("conflicts":{"users":{"default":"skip","rows":{"alice":"rename"}},)"
      R"("keys":{"default":null,"rows":{"ABC-123":"overwrite"}},"config":{"default":null,"rows":{}}}})");
}

TEST(RestoreOptionsTest, NewDurationIsSentOnlyAsAWholeNumberOfDays) {
  const struct {
    const char* typed;
    const char* sent;
    bool refused;  // in the "new" mode the wizard will not go on with it
  } cases[] = {
      {"", "null", false},        {"30", "30", false},        {"  30 days", "30", false},
      {"+7", "7", false},         {"0", "null", true},        {"-5", "null", true},
      {"thirty", "null", true},   {"   ", "null", false},     {"99999999999", "null", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(backup::NewDaysValue(c.typed).Dump(), c.sent);
    EXPECT_EQ(!backup::NewDaysError(c.typed).empty(), c.refused);
  }
}

TEST(RestoreOptionsTest, TheSummarySuggestsMatchesRolesAndParts) {
  const json::Value summary = Parse(R"({
    "backup": {"sections": ["keys", "config"]},
    "users": {"total": 4}, "keys": {"total": 9},
    "config": {"variables": {"label": "Variables"}, "blacklist": {"label": "Blacklist"}},
    "subscriptions": {"file": [{"name": "basic"}, {"name": "Gold"}], "target": ["Basic", "BASIC", "Pro"]},
    "roles": {"file": [{"role": "vip"}, {"role": "admin"}, {"role": "Admin"}, {"role": "guest"}]},
    "variables": {"file": [{"name": "Theme"}, {"name": "lang"}], "target": ["theme"]}})");
  const RestoreOptions o = backup::DefaultMappings(summary);
  const std::map<std::string, std::string> subscriptions = {{"basic", "map:BASIC"},
                                                            {"Gold", "create"}};
  EXPECT_EQ(o.subscription_choices, subscriptions) << "a later same-named target wins";
  const std::map<std::string, std::string> roles = {
      {"vip", "member"}, {"admin", "admin"}, {"Admin", "member"}, {"guest", "guest"}};
  EXPECT_EQ(o.role_choices, roles);
  const std::map<std::string, std::string> variables = {{"Theme", "map:theme"},
                                                        {"lang", "create"}};
  EXPECT_EQ(o.variable_choices, variables);
  EXPECT_FALSE(o.include_users) << "the sections lack users even though the summary counts some";
  EXPECT_TRUE(o.include_keys);
  EXPECT_FALSE(o.include_forum);
  const std::map<std::string, bool> config = {{"blacklist", false}, {"variables", false}};
  EXPECT_EQ(o.include_config, config);
  EXPECT_EQ(o.expiry_mode, "exact");

  const RestoreOptions empty = backup::DefaultMappings(Parse(R"({"backup": {"sections": ["users",
      "keys"]}, "users": {"total": 0}, "keys": {"total": 3}})"));
  EXPECT_FALSE(empty.include_users);
  EXPECT_TRUE(empty.include_keys);
}

TEST(RestoreOptionsTest, MappingRowsOfferCreateOnlyForANewNameAndSeveralOnlyForSeveral) {
  const struct {
    const char* name;
    const char* targets;
    bool multi;
    std::vector<std::string> values;
  } cases[] = {
      {"basic", R"(["Basic", "Pro"])", true, {"map:Basic", "map:Pro", "multi", "drop"}},
      {"gold", R"(["Basic"])", true, {"map:Basic", "create", "drop"}},
      {"gold", R"(["Basic", "Pro"])", false, {"map:Basic", "map:Pro", "create", "drop"}},
      {"gold", "[]", true, {"create", "drop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.targets);
    EXPECT_EQ(backup::MappingChoices(c.name, Parse(c.targets), c.multi).values, c.values);
  }
  const backup::MappingEntries e = backup::MappingChoices("gold", Parse(R"(["Basic", "Pro"])"), true);
  const std::vector<std::string> labels = {"Use existing \"Basic\"", "Use existing \"Pro\"",
                                           "Use several existing...", "Create \"gold\" here",
                                           "Drop it"};
  EXPECT_EQ(e.labels, labels);
}

TEST(RestoreConflictsTest, RowsAreKeyedAndApplyToAllCoversTheUnlisted) {
  EXPECT_EQ(backup::ConflictRowId("users", Parse(R"({"username": "Alice"})")), "alice");
  EXPECT_EQ(backup::ConflictRowId("keys", Parse(R"({"key": "abc-123"})")), "ABC-123");
  EXPECT_EQ(backup::ConflictRowId("config", Parse(R"({"part": "variables", "key": "Motd"})")),
            "variables:Motd");

  const json::Value check = Parse(R"({"conflict_counts": {"users": 2, "keys": 120, "config": 1},
      "conflicts": {"users": [{"username": "Alice"}, {"username": "bob"}],
                    "keys": [{"key": "a"}], "config": [{"part": "p", "key": "k"}]}})");
  RestoreOptions o;
  EXPECT_EQ(backup::UnresolvedConflicts(o, check), 123);
  o.conflict_choices["users"] = {{"alice", "rename"}, {"bob", ""}};
  EXPECT_EQ(backup::UnresolvedConflicts(o, check), 122) << "an empty row choice is no choice";
  o.conflict_defaults["keys"] = "skip";
  EXPECT_EQ(backup::UnresolvedConflicts(o, check), 2) << "apply to all covers unlisted rows";
  o.conflict_defaults["users"] = "overwrite";
  o.conflict_choices["config"] = {{"p:k", "overwrite"}};
  EXPECT_EQ(backup::UnresolvedConflicts(o, check), 0);
  // Without counts the listed rows are the total.
  EXPECT_EQ(backup::UnresolvedConflicts(RestoreOptions{},
                                        Parse(R"({"conflicts": {"keys": [{"key": "a"}]}})")),
            1);
}

TEST(RestoreConflictsTest, AfterACheckOnlyRealProblemsAndOpenConflictsKeepTheStep) {
  const struct {
    const char* check;
    int step;
    const char* refusal;
  } cases[] = {
      {R"({"problems": ["Limit reached: 500 users on your plan"]})", 1, ""},
      {R"({"problems": ["Nothing would be imported."]})", 2, ""},
      {R"({"problems": ["Limit reached", "Subscription \"X\" is missing", "Other"]})", 2,
       "Subscription \"X\" is missing"},
      {R"({"problems": ["Subscription \"X\" is missing"]})", 4, ""},
      {R"({"unresolved": {"users": 0, "keys": 2, "config": 0}})", 3,
       "Some conflicts still need a choice"},
      {R"({"unresolved": {"users": 0, "keys": 2, "config": 0}})", 2, ""},
      {R"({"unresolved": {"users": 0, "keys": 0, "config": 0}})", 3, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.check);
    EXPECT_EQ(backup::MoveRefusal(Parse(c.check), c.step), c.refusal);
  }
}

TEST(RestoreReportTest, CountsAndLines) {
  EXPECT_EQ(backup::FormatCount(1, "thread", "threads"), "1 thread");
  EXPECT_EQ(backup::FormatCount(0, "thread", "threads"), "0 threads");
  EXPECT_EQ(backup::FormatCount(2, "reply", "replies"), "2 replies");
  EXPECT_EQ(backup::FormatCount(-1, "key", "keys"), "-1 keys");

  const json::Value summary = Parse(R"({"config": {"variables": {"label": "Global variables"}},
                                    "forum": {"threads": 7, "replies": 1}})");
  const auto text = [](const std::vector<backup::ReportLine>& lines) {
    std::string out;
    for (const backup::ReportLine& l : lines) out += (l.caption ? "~" : "") + l.text + "\n";
    return out;
  };
  EXPECT_EQ(text(backup::RestoreReportLines(
                Parse(R"({"users": {"add": 5, "renamed": 2, "overwrite": 1, "merge": 0,
                                "skipped": {"banned": 3, "expired": 1}},
                      "keys": {"add": 4, "overwrite": 0, "skipped": {}},
                      "subscriptions_created": ["Gold", "Trial"], "variables_created": [],
                      "config": {"variables": {"add": 1, "overwrite": 2,
                                               "skipped": {"exists": 2, "invalid": 1}},
                                 "unknown": {"add": 1}},
                      "forum": true})"),
                json::Value(), summary)),
            "Users: 5 added (2 with a new name), 1 replaced, 0 merged\n"
            "~      3 skipped: banned\n"
            "~      1 skipped: expired\n"
            "Keys: 4 added, 0 replaced\n"
            "New subscriptions: Gold, Trial\n"
            "Global variables: 1 added, 2 replaced (2 exists, 1 invalid)\n"
            ": 1 added, 0 replaced\n"
            "Forum: replaced with the backup's (7 threads, 1 reply)\n");
  // The job's own forum counts win over the summary's; no forum line without "forum": true.
  EXPECT_EQ(text(backup::RestoreReportLines(Parse(R"({"users": {"add": 1}, "forum": true})"),
                                            Parse(R"({"threads": 1, "replies": 0})"), summary)),
            "Users: 1 added, 0 replaced, 0 merged\nKeys: 0 added, 0 replaced\n"
            "Forum: replaced with the backup's (1 thread, 0 replies)\n");
  EXPECT_EQ(text(backup::RestoreReportLines(Parse(R"({"forum": false})"), json::Value(), summary)),
            "Users: 0 added, 0 replaced, 0 merged\nKeys: 0 added, 0 replaced\n");
}

TEST(RestoreReportTest, DurationsPhasesAndFileNames) {
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{0, "Took under a second"}, {0.4, "Took under a second"},
                   {1, "Took 1.0s"}, {12.34, "Took 12.3s"}};
  for (const auto& d : durations) EXPECT_EQ(backup::DurationText(d.seconds), d.text);
  EXPECT_EQ(backup::PhaseLabel("users"), "Importing users");
  EXPECT_EQ(backup::PhaseLabel("snapshot"), "Backing up this app first");
  EXPECT_EQ(backup::PhaseLabel("defrag"), "Working");
  EXPECT_EQ(backup::FileNamePart("/home/me/backups/shop.json"), "shop.json");
  EXPECT_EQ(backup::FileNamePart("C:\\Users\\me\\shop.json"), "shop.json");
  EXPECT_EQ(backup::FileNamePart("shop.json"), "shop.json");
}

}  // namespace
