// The bodies and paths the Keys tab sends: the grant of generation and import, the editor's body
// with its clearing nulls, ban bodies, delete by hash, and key paths.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/keys/key_payloads.h"
#include "support/json/json_text.h"

namespace {

// The application's defined subscription types, passed to EditFromRecord. A name in a record that
// is not among these three, such as "old", "gone" or "older", is reported in the edit's missing
// lists.
const std::vector<std::string> kTypes = {"basic", "pro", "beta"};

using jsontest::Parse;

// Compared as compact text, so that member order (the order on the wire) counts too.
std::string Wire(const std::string& json_text) { return Parse(json_text).Dump(); }

// The duration is sent in seconds as value times UnitSeconds(unit). For example, 30 days is 30 ×
// 86400 = 2592000. A value of zero or below sends no duration members at all, and "lifetime"
// ignores its value. The upgrade requirement is sent only together with upgrade_only and a
// non-empty list. Notes are trimmed, and blank notes are dropped.
TEST(KeyPayloads, GrantPayload) {
  // The Grant aggregate is filled in this order: granted types, unit, value, upgrade_only,
  // requirement mode (1 gives "all", 0 gives "any"), required types, notes.
  const struct {
    const char* what;
    keys::Grant grant;
    const char* wire;
  } cases[] = {
      {"days 30", {{}, "days", 30, false, 0, {}, ""},
       R"({"duration_type":"days","append_mode":true,"grant_duration_seconds":2592000,
           "grant_duration_value":30,"grant_duration_unit":"days","duration_value":30})"},
      {"hours 0", {{}, "hours", 0, false, 0, {}, ""},
       R"({"duration_type":"hours","append_mode":true})"},
      {"hours -5", {{}, "hours", -5, false, 0, {}, ""},
       R"({"duration_type":"hours","append_mode":true})"},
      {"lifetime ignores the value", {{}, "lifetime", 99, false, 0, {}, ""},
       R"({"duration_type":"lifetime","append_mode":true})"},
      {"upgrade without requirement", {{"pro"}, "lifetime", 0, true, 1, {}, ""},
       R"({"duration_type":"lifetime","append_mode":true,"subscription_types":["pro"],
           "upgrade_only":true})"},
      {"upgrade requiring all", {{"pro"}, "lifetime", 0, true, 1, {"basic", "beta"}, ""},
       R"({"duration_type":"lifetime","append_mode":true,"subscription_types":["pro"],
           "upgrade_only":true,"upgrade_required_subscriptions":["basic","beta"],
           "upgrade_requirement_mode":"all"})"},
      {"requirement without upgrade is not sent", {{}, "lifetime", 0, false, 0, {"basic"}, ""},
       R"({"duration_type":"lifetime","append_mode":true})"},
      {"blank notes", {{}, "lifetime", 0, false, 0, {}, "   "},
       R"({"duration_type":"lifetime","append_mode":true})"},
      {"notes trimmed", {{}, "lifetime", 0, false, 0, {}, "  resale batch \n"},
       R"({"duration_type":"lifetime","append_mode":true,"notes":"resale batch"})"},
      {"a type no longer defined is still sent",
       {{"gone", "pro"}, "lifetime", 0, true, 0, {"gone"}, ""},
       R"({"duration_type":"lifetime","append_mode":true,"subscription_types":["gone","pro"],
           "upgrade_only":true,"upgrade_required_subscriptions":["gone"],
           "upgrade_requirement_mode":"any"})"},
  };
  // The payload is compared with its dumped text. A right set of members in another order still
  // fails.
  for (const auto& c : cases) {
    EXPECT_EQ(keys::GrantPayload(c.grant).Dump(), Wire(c.wire)) << c.what;
  }
}

// GenerateBody trims the pattern and adds the count, pattern and case after the grant members.
// ImportBody sends the pasted text untouched.
TEST(KeyPayloads, GenerateAndImportBodies) {
  // A default-constructed Grant sends "lifetime" with append_mode, as the first expected body
  // shows.
  const keys::Grant lifetime;
  EXPECT_EQ(keys::GenerateBody(lifetime, 5, "  AB-****  ", "uppercase").Dump(),
            Wire(R"({"duration_type":"lifetime","append_mode":true,"key_count":5,
                     "key_pattern":"AB-****","key_case":"uppercase"})"));
  // A count below one is raised to 1: -3 becomes 1. A blank pattern such as " " falls back to the
  // four-group default.
  const json::Value low = keys::GenerateBody(lifetime, -3, " ", "mixed");
  EXPECT_EQ(low.Get("key_count").AsInt(), 1);
  EXPECT_EQ(low.Get("key_pattern").AsString(), "****-****-****-****");

  const std::string pasted = " AAAA\nBBBB ";
  // The third argument true asks only for a check: the body carries dry_run true.
  const json::Value check = keys::ImportBody(lifetime, pasted, true);
  EXPECT_EQ(check.Get("imported_keys").AsString(), pasted) << "sent untrimmed";
  EXPECT_TRUE(check.Get("dry_run").AsBool());
  // The real import leaves dry_run out entirely rather than sending false.
  EXPECT_FALSE(keys::ImportBody(lifetime, pasted, false).Has("dry_run"));
}

// EditFromRecord turns the numeric id 7 into the text "7". A missing unit reads as "lifetime" with
// value 0. Only the exact mode "all" sets require_all, so "ALL" reads as 0. An empty required list
// falls back to the older single member, here "beta". Names absent from kTypes are listed as
// missing in record order; "basic" is defined, so it is never listed.
TEST(KeyPayloads, EditorReadsTheRecord) {
  // Each case is a record and the edit expected from it, including the names flagged as no longer
  // defined for each list.
  const struct {
    const char* record;
    std::vector<std::string> subscriptions;
    std::string unit;
    int64_t value;
    bool upgrade;
    int require_all;
    std::vector<std::string> required;
    std::vector<std::string> missing_subscriptions;
    std::vector<std::string> missing_required;
  } cases[] = {
      {R"({"id": 7})", {}, "lifetime", 0, false, 0, {}, {}, {}},
      {R"({"id": 7, "subscription_types": ["pro", "old"], "grant_duration_unit": "weeks",
           "grant_duration_value": 2, "upgrade_only": true, "upgrade_requirement_mode": "all",
           "upgrade_required_subscriptions": ["basic"]})",
       {"pro", "old"}, "weeks", 2, true, 1, {"basic"}, {"old"}, {}},
      {R"({"id": 7, "subscription_types": ["gone"], "upgrade_only": true,
           "upgrade_required_subscriptions": ["basic", "gone", "older"]})",
       {"gone"}, "lifetime", 0, true, 0, {"basic", "gone", "older"}, {"gone"}, {"gone", "older"}},
      {R"({"id": 7, "upgrade_required_subscriptions": [], "upgrade_required_subscription": "beta",
           "upgrade_requirement_mode": "ALL"})",
       {}, "lifetime", 0, false, 0, {"beta"}, {}, {}},
  };
  // Every member is checked separately, with the record text in the message, so a failure names
  // its case.
  for (const auto& c : cases) {
    const keys::KeyEdit edit = keys::EditFromRecord(Parse(c.record), kTypes);
    EXPECT_EQ(edit.id, "7");
    EXPECT_EQ(edit.subscriptions, c.subscriptions) << c.record;
    EXPECT_EQ(edit.unit, c.unit) << c.record;
    EXPECT_EQ(edit.value, c.value) << c.record;
    EXPECT_EQ(edit.upgrade_only, c.upgrade) << c.record;
    EXPECT_EQ(edit.require_all, c.require_all) << c.record;
    EXPECT_EQ(edit.required, c.required) << c.record;
    EXPECT_EQ(edit.missing_subscriptions, c.missing_subscriptions) << c.record;
    EXPECT_EQ(edit.missing_required, c.missing_required) << c.record;
  }
}

// EditBody with one argument sends every member. A value of 0 sends both grant_duration_seconds
// and grant_duration_value as null, which clears them. With upgrade_only false the required list
// goes out empty even though edit.required holds "basic", but the mode is still sent.
TEST(KeyPayloads, EditorSendsEveryMemberWithNullsThatClear) {
  keys::KeyEdit edit;
  edit.unit = "days";
  edit.value = 0;
  edit.upgrade_only = false;
  edit.require_all = 1;
  edit.required = {"basic"};
  EXPECT_EQ(keys::EditBody(edit).Dump(),
            Wire(R"({"subscription_types":[],"grant_duration_unit":"days",
                     "grant_duration_seconds":null,"grant_duration_value":null,
                     "upgrade_only":false,"upgrade_required_subscriptions":[],
                     "upgrade_requirement_mode":"all"})"));
  // Value 3 with unit days gives 3 × 86400 = 259200 seconds. Turning upgrade_only on sends the
  // held "basic" requirement again.
  edit.value = 3;
  edit.upgrade_only = true;
  edit.subscriptions = {"pro"};
  EXPECT_EQ(keys::EditBody(edit).Dump(),
            Wire(R"({"subscription_types":["pro"],"grant_duration_unit":"days",
                     "grant_duration_seconds":259200,"grant_duration_value":3,
                     "upgrade_only":true,"upgrade_required_subscriptions":["basic"],
                     "upgrade_requirement_mode":"all"})"));
}

// A part of the editor the user may not change is not sent: the record it came from may lack it.
TEST(KeyPayloads, EditorSendsOnlyThePartsItsRightsAllow) {
  // Only the members set below matter here. The unit stays at its default and is sent as
  // "lifetime" with null durations, and require_all defaults to "any".
  keys::KeyEdit edit;
  edit.subscriptions = {"pro"};
  edit.upgrade_only = true;
  edit.required = {"basic"};
  // Without the subscriptions right, subscription_types and all three duration members are left
  // out. Without the upgrade right, the three upgrade members are left out.
  EXPECT_EQ(keys::EditBody(edit, {.subscriptions = false, .upgrade = true}).Dump(),
            Wire(R"({"upgrade_only":true,"upgrade_required_subscriptions":["basic"],
                     "upgrade_requirement_mode":"any"})"));
  EXPECT_EQ(keys::EditBody(edit, {.subscriptions = true, .upgrade = false}).Dump(),
            Wire(R"({"subscription_types":["pro"],"grant_duration_unit":"lifetime",
                     "grant_duration_seconds":null,"grant_duration_value":null})"));
}

// A part is editable when the right is held, the record carries it and every member of it was
// read: a record read before the right was granted lacks it, and an editor that offered it would
// send it empty; one read with a member not understood would send a default in its place.
TEST(KeyPayloads, EditorOffersOnlyThePartsTheRecordCarries) {
  // EditableParts offers a part only when the right is held, the record carries a member that
  // belongs to that part, and every member of the part that is present was read. The duration
  // members alone do not carry the subscriptions part, but a bad one spoils it. Any one of the
  // four upgrade members carries the upgrade part.
  const struct {
    const char* record;
    keys::KeyEditRights held;
    bool subscriptions, upgrade;
  } cases[] = {
      {R"({"id": 7, "subscription_types": [], "upgrade_only": false})", {true, true}, true, true},
      {R"({"id": 7, "subscription_types": ["pro"], "upgrade_only": true})", {false, true}, false,
       true},
      {R"({"id": 7, "subscription_types": ["pro"], "upgrade_only": true})", {true, false}, true,
       false},
      {R"({"id": 7, "grant_duration_unit": "days", "grant_duration_value": 3})", {true, true},
       false, false},
      {R"({"id": 7, "upgrade_required_subscriptions": ["basic"]})", {true, true}, false, true},
      {R"({"id": 7, "upgrade_required_subscription": "basic"})", {true, true}, false, true},
      {R"({"id": 7, "upgrade_requirement_mode": "all"})", {true, true}, false, true},
      // A part with a member not read is not offered: a list with an item of another kind, a
      // value the reading does not understand. Values it does understand are read.
      {R"({"id": 7, "subscription_types": [{"name": "pro"}], "upgrade_only": true})",
       {true, true}, false, true},
      {R"({"id": 7, "subscription_types": ["pro"], "grant_duration_unit": 7})", {true, true},
       false, false},
      {R"({"id": 7, "subscription_types": ["pro"], "grant_duration_value": "a week"})",
       {true, true}, false, false},
      {R"({"id": 7, "subscription_types": ["pro"], "upgrade_only": "yes"})", {true, true}, true,
       false},
      {R"({"id": 7, "subscription_types": [], "upgrade_required_subscriptions": ["a", ["b"]]})",
       {true, true}, true, false},
      {R"({"id": 7, "upgrade_required_subscriptions": [], "upgrade_required_subscription": 7})",
       {true, true}, false, false},
      {R"({"id": 7, "subscription_types": [], "upgrade_requirement_mode": 7})", {true, true},
       true, false},
      // A list never set (null) is none: the rule its member names is carried.
      {R"({"id": 7, "subscription_types": [], "upgrade_required_subscriptions": null})",
       {true, true}, true, true},
      {R"({"id": 7, "subscription_types": [3], "grant_duration_value": "7", "upgrade_only": 1,
           "upgrade_required_subscription": null})",
       {true, true}, true, true},
  };
  // Both parts are checked for each record, with the record text as the failure message.
  for (const auto& c : cases) {
    const keys::KeyEditRights parts = keys::EditableParts(Parse(c.record), c.held);
    EXPECT_EQ(parts.subscriptions, c.subscriptions) << c.record;
    EXPECT_EQ(parts.upgrade, c.upgrade) << c.record;
  }
  // The understood values read as they mean; the body of the parts offered carries them.
  const json::Value odd = Parse(R"({"id": 7, "subscription_types": [3], "grant_duration_unit":
                                     "days", "grant_duration_value": "7", "upgrade_only": 1})");
  // Passing {} as the held rights here yields both parts, as the expected body shows. The
  // understood odd values convert as follows: the item 3 becomes "3", the text "7" becomes 7 days
  // (604800 seconds), and 1 becomes true.
  EXPECT_EQ(keys::EditBody(keys::EditFromRecord(odd, kTypes), keys::EditableParts(odd, {}))
                .Dump(),
            Wire(R"({"subscription_types":["3"],"grant_duration_unit":"days",
                     "grant_duration_seconds":604800,"grant_duration_value":7,
                     "upgrade_only":true,"upgrade_required_subscriptions":[],
                     "upgrade_requirement_mode":"any"})"));
}

// The first argument true leaves out "banned" and sends only a trimmed, non-blank note, so
// BanBody(true, "") is an empty object. False always sends banned true.
TEST(KeyPayloads, ModerationBodiesAndTexts) {
  EXPECT_EQ(keys::BanBody(false, "  ").Dump(), Wire(R"({"banned":true})"));
  EXPECT_EQ(keys::BanBody(false, " chargeback ").Dump(),
            Wire(R"({"banned":true,"note":"chargeback"})"));
  EXPECT_EQ(keys::BanBody(true, "").Dump(), "{}");
  EXPECT_EQ(keys::BanBody(true, "x").Dump(), Wire(R"({"note":"x"})"));
  // The ban and delete questions name the key, so that a key other than the one meant shows.
  const struct {
    bool replace, has_user;
    const char* message;
  } bans[] = {
      {true, true,
       "This will hard-ban the key \"NEBU-1\" and its user, and generate a replacement. "
       "Hard-banned users and keys cannot be unbanned without special permission. Continue?"},
      {true, false,
       "This will hard-ban the key \"NEBU-1\" and generate a replacement. Hard-banned keys "
       "cannot be unbanned without special permission. Continue?"},
      {false, true, "Ban the key \"NEBU-1\" and its associated user?"},
      {false, false, "Ban the license key \"NEBU-1\"?"},
  };
  // BanMessage chooses one of four texts from the pair (replace, has_user), and each text quotes
  // the key.
  for (const auto& c : bans) {
    EXPECT_EQ(keys::BanMessage(c.replace, c.has_user, "NEBU-1"), c.message)
        << c.replace << c.has_user;
  }
  EXPECT_EQ(keys::DeleteMessage("NEBU-1"), "Delete the key \"NEBU-1\"? This cannot be undone.");

  // DeleteByHashBody and DeleteByHashMessage both trim the hash. The message adds "(only
  // unredeemed)" only when the flag is set.
  EXPECT_EQ(keys::DeleteByHashBody("  a1b2  ", true).Dump(),
            Wire(R"({"generation_hash":"a1b2","only_unredeemed":true})"));
  EXPECT_EQ(keys::DeleteByHashMessage(" a1b2 ", false), "Delete all keys with hash \"a1b2\"?");
  EXPECT_EQ(keys::DeleteByHashMessage("a1b2", true),
            "Delete all keys with hash \"a1b2\"? (only unredeemed)");
}

// KeyPath percent-encodes the key as one segment: "/" becomes %2F, a space %20, "?" %3F, "=" %3D
// and "#" %23. A segment made only of dots is encoded as %2E, while dots inside a longer key such
// as "a..b" stay as they are.
TEST(KeyPayloads, KeyPathsEncodeTheKey) {
  EXPECT_EQ(keys::KeyPath("42", "/ban"), "/keys/42/ban");
  EXPECT_EQ(keys::KeyPath("AB/CD", ""), "/keys/AB%2FCD");
  EXPECT_EQ(keys::KeyPath("a b?x=1#y", "/notes"), "/keys/a%20b%3Fx%3D1%23y/notes");
  // A dot segment would be folded into the path above it, onto another route.
  EXPECT_EQ(keys::KeyPath("..", "/ban-replace"), "/keys/%2E%2E/ban-replace");
  EXPECT_EQ(keys::KeyPath(".", ""), "/keys/%2E");
  EXPECT_EQ(keys::KeyPath("a..b", ""), "/keys/a..b");
}

}  // namespace
