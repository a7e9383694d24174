// The subscriptions tab's pure pieces: cells, request bodies, usage words and the delete sentences.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/subscriptions/subscription_payloads.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// TypeKey is the id, else the name, else the bare string itself; HashCell is a non-empty hash,
// else the id but never the name, else the fallback mark; CellOrDash gives a non-empty member,
// else the same mark.
TEST(SubscriptionCells, FallBackToIdAndDash) {
  const struct {
    const char* type;
    const char* key;
    const char* hash;
    const char* public_id;
  } cases[] = {
      {R"({"id": 7, "name": "Pro", "hash": "ab12", "public_id": 3})", "7", "ab12", "3"},
      {R"({"id": 7, "name": "Pro"})", "7", "7", "\xE2\x80\x94"},
      {R"({"name": "Pro"})", "Pro", "\xE2\x80\x94", "\xE2\x80\x94"},
      {R"({"id": "x/1", "hash": "", "public_id": ""})", "x/1", "x/1", "\xE2\x80\x94"},
      {R"("pro")", "pro", "\xE2\x80\x94", "\xE2\x80\x94"},  // the older list of bare names
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    const json::Value type = Parse(c.type);
    EXPECT_EQ(subs::TypeKey(type), c.key);
    EXPECT_EQ(subs::HashCell(type), c.hash);
    EXPECT_EQ(subs::CellOrDash(type, "public_id"), c.public_id);
  }
}

// CreateBody trims each field and leaves out any that is empty after trimming, so a blank tag
// sends no tag member rather than an empty one.
TEST(SubscriptionBodies, CreateSendsOnlyWhatWasTyped) {
  EXPECT_EQ(subs::CreateBody(" Gold ", "  ", "").Dump(), R"({"name":"Gold"})");
  EXPECT_EQ(subs::CreateBody("Gold", " VIP ", "gold_1").Dump(),
            R"({"name":"Gold","tag":"VIP","public_id":"gold_1"})");
}

// Only move sends its targets; remove still sends the member, as an empty list, even when targets
// are passed.
TEST(SubscriptionBodies, DeleteCarriesTargetsOnlyWhenMoving) {
  EXPECT_EQ(subs::DeleteBody("move", {"2", "3"}).Dump(),
            R"({"action":"move","targets":["2","3"]})");
  EXPECT_EQ(subs::DeleteBody("remove", {"2", "3"}).Dump(), R"({"action":"remove","targets":[]})");
}

// FormatUsageCounts emits parts in a fixed order of its own, not the JSON's: keys given before
// users still come after them. Unknown members and zero or negative counts are dropped, a numeric
// string counts, and a count of 1 takes the singular.
TEST(SubscriptionUsage, CountsBecomeWordsInTableOrder) {
  const struct {
    const char* counts;
    std::vector<std::string> parts;
  } cases[] = {
      {R"({})", {}},
      {R"({"keys": 1, "users": 3, "unknown": 9, "files": 0})", {"3 users", "1 key"}},
      {R"({"discord_mappings": 1, "collaborators": 2, "access_key_policies": 2,
           "access_keys": 1, "bonus_rules": 1, "variables": 2})",
       {"2 variables", "1 Discord role mapping", "2 collaborator token pools", "1 bonus rule",
        "2 access key policies", "1 access key"}},
      {R"({"users": "4", "keys": -2})", {"4 users"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.counts);
    EXPECT_EQ(subs::FormatUsageCounts(Parse(c.counts)), c.parts);
  }
  // UsageSentence joins the parts with ", " after "Used by"; no parts means the type is deleted
  // without a choice.
  EXPECT_EQ(subs::UsageSentence({}), "Nothing uses this subscription. It will be deleted.");
  EXPECT_EQ(subs::UsageSentence({"3 users", "1 key"}),
            "Used by 3 users, 1 key. What should happen to them?");
}

// With parts, move names the targets and remove says what the type is removed from; with no parts
// only the question and the warning remain, even for move with a target.
TEST(SubscriptionDelete, ConfirmationSaysWhatHappens) {
  const struct {
    const char* action;
    std::vector<std::string> parts;
    std::vector<std::string> targets;
    const char* text;
  } cases[] = {
      {"move", {"3 users", "1 key"}, {"Silver", "Bronze"},
       "Are you sure you want to delete \"Gold\"? Its 3 users, 1 key will be moved to Silver, "
       "Bronze. This can't be undone."},
      {"remove", {"2 users"}, {},
       "Are you sure you want to delete \"Gold\"? It will be removed from 2 users. This can't be "
       "undone."},
      {"move", {}, {"Silver"}, "Are you sure you want to delete \"Gold\"? This can't be undone."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(subs::DeleteConfirmSentence("Gold", c.action, c.parts, c.targets), c.text);
  }
  // NamesOfIds follows the order of the ids asked for, not the list's, and drops ids with no type
  // (9 here); in a list of bare names the id is the name itself.
  const json::Value types = Parse(R"([{"id": 1, "name": "Silver"}, {"id": 2, "name": "Bronze"}])");
  EXPECT_EQ(subs::NamesOfIds(types, {"2", "1", "9"}),
            (std::vector<std::string>{"Bronze", "Silver"}));
  EXPECT_EQ(subs::NamesOfIds(Parse(R"(["Silver", "Bronze"])"), {"Bronze"}),
            (std::vector<std::string>{"Bronze"}));
  // DeletedToast appends the counts it is given with their labels; a null answer leaves just the
  // first words.
  EXPECT_EQ(subs::DeletedToast(Parse(R"({"users": 2, "access_keys": 5})")),
            "Subscription deleted, updated 2 users, 5 access keys");
  EXPECT_EQ(subs::DeletedToast(json::Value()), "Subscription deleted");
}

}  // namespace
