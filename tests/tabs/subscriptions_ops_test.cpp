// The bulk assign and remove form as plain data: what it refuses, in which order, the body and path
// of each of the eight operations, and the line that reports the answer.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "tabs/subscriptions/subscription_ops.h"

namespace {

using subs::BulkForm;

// A form that every operation accepts.
BulkForm Valid(int operation) {
  // Targets and duration keep the form's defaults; the bodies test shows these send users true and
  // keys false, and the lifetime case below relies on the default unit.
  BulkForm f;
  f.operation = operation;
  // One entry in each list and a non-blank pattern and hash, so all eight operations accept this
  // form; each case then breaks one thing, or two to show which check comes first.
  f.op_subscriptions = {"pro"};
  f.match_subscriptions = {"beta"};
  f.pattern_value = "NEBU";
  f.generation_hash = "a1b2";
  return f;
}

// ValidateOperation returns the message of the first check that fails and "" when the form is
// accepted, so the expected texts pin down both the checks and their order: the match list before
// the subscription list, and the target check even on an otherwise valid form.
TEST(BulkValidation, TheFirstProblemWins) {
  // Blank pattern and hash count as empty, so values are trimmed before checking; the duration is
  // checked only for assign operations with a unit other than lifetime, and 2^60 days is refused
  // because 2^60 * 1440 minutes exceeds the int64 range.
  const struct {
    const char* what;
    int operation;
    void (*change)(BulkForm&);
    const char* message;
  } cases[] = {
      {"valid assign", 0, [](BulkForm&) {}, ""},
      {"valid remove by hash", 7, [](BulkForm&) {}, ""},
      {"no match before no subscription", 1,
       [](BulkForm& f) { f.match_subscriptions.clear(); f.op_subscriptions.clear(); },
       "Select at least one match subscription"},
      {"match ignored elsewhere", 0, [](BulkForm& f) { f.match_subscriptions.clear(); }, ""},
      {"nothing to assign", 2, [](BulkForm& f) { f.op_subscriptions.clear(); },
       "Select at least one subscription"},
      {"nothing to remove", 4, [](BulkForm& f) { f.op_subscriptions.clear(); },
       "Select at least one subscription to remove"},
      {"pattern of spaces", 6, [](BulkForm& f) { f.pattern_value = "   "; },
       "Enter a pattern value"},
      {"empty hash", 3, [](BulkForm& f) { f.generation_hash = " "; }, "Enter a generation hash"},
      {"no target even when all else is right", 0,
       [](BulkForm& f) { f.target_users = f.target_keys = false; }, "Select at least one target"},
      {"negative days", 0,
       [](BulkForm& f) { f.duration_unit = "days"; f.duration_amount = -1; }, "Invalid duration"},
      {"zero minutes is fine", 1,
       [](BulkForm& f) { f.duration_unit = "minutes"; f.duration_amount = 0; }, ""},
      {"a negative amount is ignored for lifetime", 0,
       [](BulkForm& f) { f.duration_amount = -5; }, ""},
      {"remove never checks the duration", 4,
       [](BulkForm& f) { f.duration_unit = "days"; f.duration_amount = -1; }, ""},
      {"an amount that would overflow is refused", 0,
       [](BulkForm& f) { f.duration_unit = "days"; f.duration_amount = int64_t{1} << 60; },
       "Invalid duration"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BulkForm f = Valid(c.operation);
    // The change is applied over a form already valid for its operation, so the only message
    // possible is the one the change causes.
    c.change(f);
    EXPECT_EQ(subs::ValidateOperation(f), c.message);
  }
}

// Operations 0 to 3 assign and 4 to 7 remove; the duration becomes minutes for assign only: 2 days
// is 2 * 24 * 60 = 2880, 3 hours is 180, 0 minutes stays 0 and lifetime sends null, while remove
// bodies carry no minutes even with days set.
TEST(BulkBodies, EachOperationSendsItsKeysToItsPath) {
  const struct {
    int operation;
    const char* unit;
    int64_t amount;
    const char* path;
    const char* body;
  } cases[] = {
      {0, "lifetime", 0, "/subscriptions/assign/all",
       R"({"targets":{"users":true,"keys":false},"subscriptions":["pro","basic"],"minutes":null})"},
      {1, "days", 2, "/subscriptions/assign/conditional",
       R"({"targets":{"users":true,"keys":false},"match":{"subscriptions":["beta"]},)"
       R"("assign":{"subscriptions":["pro","basic"],"minutes":2880}})"},
      {2, "hours", 3, "/subscriptions/assign/by-key-pattern",
       R"({"targets":{"users":true,"keys":false},"subscriptions":["pro","basic"],"minutes":180,)"
       R"("pattern":{"type":"ends","value":"NEBU"}})"},
      {3, "minutes", 0, "/subscriptions/assign/by-hash",
       R"({"targets":{"users":true,"keys":false},"subscriptions":["pro","basic"],"minutes":0,)"
       R"("generation_hash":"a1b2"})"},
      {4, "days", 2, "/subscriptions/remove/all",
       R"({"targets":{"users":true,"keys":false},"subscriptions":["pro","basic"]})"},
      {5, "days", 2, "/subscriptions/remove/conditional",
       R"({"targets":{"users":true,"keys":false},"match":{"subscriptions":["beta"]},)"
       R"("remove":{"subscriptions":["pro","basic"]}})"},
      {6, "lifetime", 0, "/subscriptions/remove/by-key-pattern",
       R"({"targets":{"users":true,"keys":false},"subscriptions":["pro","basic"],)"
       R"("pattern":{"type":"ends","value":"NEBU"}})"},
      {7, "lifetime", 0, "/subscriptions/remove/by-hash",
       R"({"targets":{"users":true,"keys":false},"subscriptions":["pro","basic"],)"
       R"("generation_hash":"a1b2"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    BulkForm f = Valid(c.operation);
    f.op_subscriptions = {"pro", "basic"};  // in the order ticked
    f.pattern_type = "ends";
    // Padded on purpose: the expected bodies hold "NEBU" and "a1b2", so OperationBody trims both
    // values.
    f.pattern_value = "  NEBU ";
    f.generation_hash = " a1b2 ";
    f.duration_unit = c.unit;
    f.duration_amount = c.amount;
    EXPECT_EQ(subs::OperationPath(c.operation), c.path);
    EXPECT_EQ(subs::OperationBody(f).Dump(), c.body);
    // IsAssign must agree with the split of the paths: below 4 assign, 4 and above remove.
    EXPECT_EQ(subs::IsAssign(c.operation), c.operation < 4);
  }
  // Out of range operations give a Null body and an empty path rather than falling back to any of
  // the eight.
  BulkForm outside = Valid(8);
  EXPECT_EQ(subs::OperationBody(outside).kind, json::Kind::Null);
  EXPECT_EQ(subs::OperationPath(-1), "");
  // The names line up with the operation numbers: index 5 is the conditional remove in both the
  // names and the paths.
  ASSERT_EQ(subs::SubscriptionOperationNames().size(), 8u);
  EXPECT_EQ(subs::SubscriptionOperationNames()[5], "Remove where subscription matches");
}

// OperationResultText lists only the non-zero counts, as in "Updated 2 user(s), 5 key(s)"; when no
// count is above zero it shows the given message, and when that is empty too, the fixed line. A
// message is ignored whenever something was updated.
TEST(BulkResult, CountsThenMessageThenTheFixedLine) {
  const struct {
    const char* data;
    const char* message;
    const char* text;
  } cases[] = {
      {R"({"users_updated": 3, "keys_updated": 0})", "", "Updated 3 user(s)"},
      {R"({"users_updated": 2, "keys_updated": 5})", "ignored", "Updated 2 user(s), 5 key(s)"},
      {R"({"keys_updated": 1})", "", "Updated 1 key(s)"},
      {R"({"users_updated": 0, "keys_updated": 0})", "No matching users or keys.",
       "No matching users or keys."},
      {R"({})", "", "No items were updated."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(subs::OperationResultText(json::Parse(c.data), c.message), c.text);
  }
}

}  // namespace
