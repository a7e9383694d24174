// What the Collaborators tab reads from a record (summary, names, own row) and what its editor
// sends: the form filled from a record, the save body and the hash applied to the form.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/collaborators/collaborator_model.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

TEST(CollaboratorsModel, PermissionSummary) {
  const struct {
    const char* what;
    const char* row;
    const char* summary;
  } cases[] = {
      {"nothing", R"({"permissions":{}})", "None"},
      {"not an object", R"({"permissions":["can_view_keys"]})", "None"},
      {"only false and non-bools",
       R"({"permissions":{"can_view_keys":false,"view_stats":1,"subscription_tokens":{"a":1}}})",
       "None"},
      {"exactly three",
       R"({"permissions":{"can_view_keys":true,"can_ban_keys":true,"view_stats":true}})",
       "View Keys, Ban Keys, View Stats"},
      {"four",
       R"({"permissions":{"can_view_keys":true,"can_ban_keys":true,"view_stats":true,)"
       R"("can_view_chat":true}})",
       "View Keys, Ban Keys, View Stats +1 more"},
      {"legacy key first, then what it expands to", R"({"permissions":{"manage_hwid":true}})",
       "manage_hwid, View HWID, Edit HWID"},
      {"prefixes and no permission", R"({"permissions":{"key_prefixes":["AB","CD"]}})",
       "[AB, CD] "},
      {"the older single prefix", R"({"permissions":{"key_prefix":"NEB","can_view_keys":true}})",
       "[NEB] View Keys"},
      {"the list wins over the single prefix",
       R"({"permissions":{"key_prefixes":["A"],"key_prefix":"B"}})", "[A] "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collab::PermissionSummary(Parse(c.row)), c.summary) << c.what;
  }
}

// RowKey uses id and falls back to username, which is kept exactly as written, as in "a b/c".
// DisplayName falls back to identifier, and an empty role reads as "manager".
TEST(CollaboratorsModel, NamesRoleAndOwnRow) {
  const json::Value full = Parse(R"({"id":7,"username":"bob","identifier":"b@x","user_id":3})");
  const json::Value no_id = Parse(R"({"username":"a b/c","user_id":"9"})");
  const json::Value email_only = Parse(R"({"identifier":"e@x","role":""})");
  EXPECT_EQ(collab::RowKey(full), "7");
  EXPECT_EQ(collab::RowKey(no_id), "a b/c");
  EXPECT_EQ(collab::DisplayName(email_only), "e@x");
  EXPECT_EQ(collab::RoleOf(email_only), "manager");
  EXPECT_EQ(collab::RoleOf(Parse(R"({"role":"support"})")), "support");

  // IsSelfRow compares user_id as text whether the record stores it as the number 3 or the string
  // "9". The owner flag (second argument) gives false for every record, and an empty user id
  // matches no record, even one without a user_id.
  EXPECT_TRUE(collab::IsSelfRow(full, false, "3"));
  EXPECT_FALSE(collab::IsSelfRow(full, true, "3")) << "an owner has no own row";
  EXPECT_FALSE(collab::IsSelfRow(full, false, "4"));
  EXPECT_TRUE(collab::IsSelfRow(no_id, false, "9"));
  EXPECT_FALSE(collab::IsSelfRow(email_only, false, "")) << "no user id matches nobody";
}

// Reading a record, the legacy manage_hwid expands into can_view_hwid and can_edit_hwid and is
// then dropped, so the map holds exactly the 79 grouped keys. key_prefix "NEB" becomes the prefix
// text. Token counts are kept only for the types passed in, so "gone" is dropped and "pro",
// missing from subscription_tokens, reads as 0.
TEST(CollaboratorsModel, FormForARecord) {
  const json::Value row = Parse(R"({"username":"alice","permissions":{
      "manage_hwid":true,"can_view_keys":true,"can_view_user_codes":true,"only_own_keys":true,
      "key_prefix":"NEB","subscription_tokens":{"basic":4,"gone":9},"upgrade_tokens":{"pro":2}}})");
  const collab::EditorForm form = collab::FormFor(&row, {"pro", "basic"}).value();
  EXPECT_EQ(form.editing_id, "alice");
  EXPECT_EQ(form.editing_name, "alice");
  EXPECT_EQ(form.permissions.size(), 79u);
  EXPECT_TRUE(form.permissions.at("can_view_hwid"));
  EXPECT_TRUE(form.permissions.at("can_edit_hwid"));
  EXPECT_TRUE(form.permissions.at("can_view_user_codes"));
  EXPECT_FALSE(form.permissions.at("can_ban_keys"));
  EXPECT_EQ(form.permissions.count("manage_hwid"), 0u);
  EXPECT_TRUE(form.only_own_keys);
  EXPECT_FALSE(form.unlimited_tokens);
  EXPECT_EQ(form.key_prefixes_text, "NEB");
  const std::map<std::string, int64_t> normal = {{"basic", 4}, {"pro", 0}};
  const std::map<std::string, int64_t> upgrade = {{"basic", 0}, {"pro", 2}};
  EXPECT_EQ(form.normal_tokens, normal) << "only current subscription types";
  EXPECT_EQ(form.upgrade_tokens, upgrade);

  // With no id and no username, editing_id stays empty, which is the same state FormFor(nullptr)
  // gives for adding a new collaborator.
  const json::Value nameless = Parse(R"({"permissions":{"can_view_keys":true}})");
  EXPECT_TRUE(collab::FormFor(&nameless, {}).value().editing_id.empty())
      << "no id and no name: adding";
  EXPECT_TRUE(collab::FormFor(nullptr, {}).value().editing_id.empty());
}

// The prefix text is split on commas, trimmed, emptied entries dropped and upper-cased, but
// duplicates are kept, giving AB, CD, AB. A negative count is sent as 0 (-5 to 0). Each token map
// carries the type names of both maps, with a missing one sent as 0, so "added later" appears in
// upgrade_tokens too.
TEST(CollaboratorsModel, SaveBody) {
  collab::EditorForm form = collab::FormFor(nullptr, {"basic"}).value();
  form.identifier = "  carol@example.org ";
  form.key_prefixes_text = " ab, ,cd ,,ab ";
  form.permissions["can_view_data_variables"] = true;
  form.permissions["can_view_hwid"] = true;
  form.permissions["can_edit_hwid"] = true;
  form.unlimited_tokens = true;  // the counts still travel
  form.normal_tokens["basic"] = -5;
  form.upgrade_tokens["basic"] = 3;
  form.normal_tokens["added later"] = 0;
  const json::Value body = collab::BuildSaveBody(form);
  const json::Value& set = body.Get("permissions");
  EXPECT_EQ(body.Get("identifier").AsString(), "carol@example.org");
  EXPECT_EQ(set.Get("key_prefixes").Dump(), R"(["AB","CD","AB"])");
  EXPECT_EQ(set.Get("subscription_tokens").Dump(), R"({"added later":0,"basic":0})");
  EXPECT_EQ(set.Get("upgrade_tokens").Dump(), R"({"added later":0,"basic":3})");
  EXPECT_TRUE(set.Get("unlimited_tokens").AsBool());
  // Legacy flags are derived from the granular rights on save: the hwid pair yields manage_hwid,
  // and the data-variable view right yields both variable flags, while no chat right is set here,
  // so manage_chat is absent.
  EXPECT_TRUE(set.Get("manage_hwid").AsBool());
  EXPECT_TRUE(set.Get("manage_variables").AsBool()) << "one data view right sets both flags";
  EXPECT_TRUE(set.Get("manage_data_variables").AsBool());
  EXPECT_FALSE(set.Has("manage_chat"));
  // Members on the wire: the 79 keys in key order, prefixes, options, counts, legacy flags.
  ASSERT_EQ(set.members.size(), 79u + 1 + 3 + 2 + 3);
  // The 79 grouped keys come first in key order, so key_prefixes sits at index 79. The legacy
  // flags close the list, which makes manage_hwid last.
  EXPECT_EQ(set.members.front().first, "can_ban_keys");
  EXPECT_EQ(set.members[79].first, "key_prefixes");
  EXPECT_EQ(set.members.back().first, "manage_hwid");

  // A non-empty editing_id marks an edit, which leaves out identifier. Prefix text holding only
  // spaces and commas leaves out key_prefixes altogether rather than sending an empty list.
  form.editing_id = "12";
  form.key_prefixes_text = " , ";
  const json::Value edit = collab::BuildSaveBody(form);
  EXPECT_FALSE(edit.Has("identifier"));
  EXPECT_FALSE(edit.Get("permissions").Has("key_prefixes")) << "no prefix sends no member";
}

// An empty form hashes to "0". All grouped keys true gives the same hash as the 74-numbered case
// in the permissions test, since the five bitless grouped keys add nothing and the three options
// stay false. It differs from the all-77 hash only in bits 46 to 48.
TEST(CollaboratorsModel, HashInTheForm) {
  collab::EditorForm form = collab::FormFor(nullptr, {}).value();
  EXPECT_EQ(EncodePermissionHash(collab::CollectEditorPermissions(form)), "0");
  for (auto& entry : form.permissions) entry.second = true;
  EXPECT_EQ(EncodePermissionHash(collab::CollectEditorPermissions(form)),
            "DF1FFFFFE07FFFFFFFFFF");

  // "0" clears every numbered key and the options; bitless keys keep their value.
  form.unlimited_tokens = true;
  // The return value counts the keys the hash turns on: 0 for "0", and 3 for the hash below.
  EXPECT_EQ(collab::ApplyHashToForm("0", form), 0);
  EXPECT_FALSE(form.unlimited_tokens);
  EXPECT_FALSE(form.permissions.at("can_view_keys"));
  EXPECT_TRUE(form.permissions.at("can_view_user_codes"));
  EXPECT_EQ(form.permissions.size(), 79u) << "no key outside the groups is added";

  // Bit 0 (View Keys), 47 and 48 (only own keys, only own users).
  EXPECT_EQ(collab::ApplyHashToForm("1800000000001", form), 3);
  EXPECT_TRUE(form.permissions.at("can_view_keys"));
  EXPECT_TRUE(form.only_own_keys);
  EXPECT_TRUE(form.only_own_users);
  EXPECT_FALSE(form.unlimited_tokens);

  // Each rejected text, the empty string among them, returns no value, and the comparison with
  // this copy shows the form was left untouched.
  const collab::EditorForm before = form;
  for (const char* bad : {"0x1", "1 2", "", "z"}) {
    EXPECT_FALSE(collab::ApplyHashToForm(bad, form).has_value()) << bad;
  }
  EXPECT_EQ(form.permissions, before.permissions);
  EXPECT_EQ(form.only_own_keys, before.only_own_keys);
}

}  // namespace
