// The permission vocabulary of the Collaborators tab: the catalogue, the permission hash both
// ways, the legacy flags written on save and the expansion of legacy flags on reading.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/json.h"
#include "tabs/collaborators/permission_catalogue.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// Every numbered key set to true, 77 in all, including the three options that no group contains.
PermissionMap AllBitKeys() {
  PermissionMap all;
  for (const PermissionBit& bit : PermissionBitCatalogue()) all[bit.key] = true;
  return all;
}

// All 79 grouped keys set to true, including the five that have no bit.
PermissionMap AllGroupedKeys() {
  PermissionMap all;
  for (const PermissionGroup& group : PermissionGroupCatalogue()) {
    for (const PermissionEntry& entry : group.entries) all[entry.key] = true;
  }
  return all;
}

// 11 groups hold 79 distinct keys. The bit catalogue has 77 entries with distinct keys and
// distinct bits in 0 to 83, so 7 of those 84 positions are unused, and exactly those 7 are listed
// below. Five grouped keys have no bit at all.
TEST(CollaboratorsPermissions, CatalogueShape) {
  const auto& groups = PermissionGroupCatalogue();
  ASSERT_EQ(groups.size(), 11u);
  std::set<std::string> grouped;
  size_t entries = 0;
  for (const PermissionGroup& group : groups) {
    entries += group.entries.size();
    for (const PermissionEntry& entry : group.entries) grouped.insert(entry.key);
  }
  EXPECT_EQ(entries, 79u);
  EXPECT_EQ(grouped.size(), 79u) << "a grouped key appears twice";
  EXPECT_EQ(groups.front().title, "Key Management");
  EXPECT_EQ(groups.back().title, "Secret Keys");

  std::set<std::string> keys;
  std::set<int> bits;
  for (const PermissionBit& bit : PermissionBitCatalogue()) {
    keys.insert(bit.key);
    bits.insert(bit.bit);
    EXPECT_TRUE(bit.bit >= 0 && bit.bit <= 83) << bit.key;
  }
  EXPECT_EQ(PermissionBitCatalogue().size(), 77u);
  EXPECT_EQ(keys.size(), 77u);
  EXPECT_EQ(bits.size(), 77u) << "two keys share a bit";
  for (int unused : {43, 44, 45, 73, 74, 75, 81}) EXPECT_EQ(bits.count(unused), 0u) << unused;
  for (const char* no_bit : {"can_manage_key_operations", "can_view_user_verification",
                             "can_edit_user_verification", "can_resend_user_verification",
                             "can_view_user_codes"}) {
    EXPECT_EQ(keys.count(no_bit), 0u) << no_bit;
    EXPECT_EQ(grouped.count(no_bit), 1u) << no_bit;
  }
}

// Catalogue keys get their display label, while a legacy flag, an option key or a key in the wrong
// case comes back unchanged, so lookup is exact.
TEST(CollaboratorsPermissions, Labels) {
  const struct {
    const char* key;
    const char* label;
  } cases[] = {
      {"can_manage_key_operations", "Delete Keys by Hash"},
      {"can_ban_replace_keys", "Ban & Replace Keys"},
      {"can_regenerate_secret_keys", "Regenerate Secret Keys"},
      {"manage_chat", "manage_chat"},
      {"unlimited_tokens", "unlimited_tokens"},
      {"CAN_VIEW_KEYS", "CAN_VIEW_KEYS"},
  };
  for (const auto& c : cases) EXPECT_EQ(PermissionLabel(c.key), c.label) << c.key;
}

// The hash is upper-case hex with bit n worth 2^n and no leading zeros. For bit 83, 83 = 4*20 + 3,
// giving "8" and twenty zeros. For bit 46, 46 = 4*11 + 2, giving "4" and eleven zeros.
// can_delete_keys sits at bit 3, giving "8". False values, unknown keys and bitless keys
// contribute nothing.
TEST(CollaboratorsPermissions, EncodeHash) {
  // Adding unlimited_tokens as false adds a key but sets no bit.
  PermissionMap grouped_numbered = AllGroupedKeys();
  grouped_numbered["unlimited_tokens"] = false;
  const struct {
    const char* what;
    PermissionMap set;
    const char* hash;
  } cases[] = {
      {"nothing", {}, "0"},
      {"only false values", {{"can_view_keys", false}, {"can_export_users", false}}, "0"},
      {"bit 0", {{"can_view_keys", true}}, "1"},
      {"bit 83", {{"can_export_users", true}}, "800000000000000000000"},
      {"bit 46", {{"unlimited_tokens", true}}, "400000000000"},
      {"swapped pair", {{"can_delete_keys", true}}, "8"},
      {"unknown and bitless keys ignored",
       {{"manage_chat", true}, {"can_manage_key_operations", true}, {"can_view_keys", true}},
       "1"},
      {"all 77", AllBitKeys(), "DF1FFFFFFC7FFFFFFFFFF"},
      {"74 grouped, no option", grouped_numbered, "DF1FFFFFE07FFFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodePermissionHash(c.set), c.hash) << c.what;
}

// Decoding rejects empty or blank text, inner spaces, signs, a 0x prefix, non-hex characters and
// non-ASCII bytes. It accepts up to 127 hex digits but not 128, and it allows leading zeros and
// surrounding spaces.
TEST(CollaboratorsPermissions, DecodeHashRejects) {
  const std::string digits127(127, 'f');
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {"", false},          {"   ", false},       {"1 2", false},
      {"-1", false},        {"+1", false},        {"0x1", false},
      {"G", false},         {"1g", false},        {"\xC3\xA9", false},
      {digits127, true},    {digits127 + "f", false},
      {"0001", true},       {" a ", true},
  };
  for (const auto& c : cases) {
    // The unrelated "keep" entry makes any write by a failed decode show as a change in size.
    PermissionMap set = {{"keep", true}};
    EXPECT_EQ(ApplyPermissionHash(c.text, set), c.ok) << "'" << c.text << "'";
    if (!c.ok) {
      EXPECT_EQ(set.size(), 1u) << "a failed decode changed the set: " << c.text;
    }
  }
}

TEST(CollaboratorsPermissions, DecodeHashSetsEveryBitKey) {
  const PermissionMap all = AllBitKeys();
  PermissionMap round;
  // Decoding the hash of all 77 keys gives back exactly that map, with no extra or missing key.
  ASSERT_TRUE(ApplyPermissionHash(EncodePermissionHash(all), round));
  EXPECT_EQ(round, all);

  // Case-blind, trimmed, leading zeros and digits beyond bit 83 ignored.
  PermissionMap lower, upper, padded, wide;
  ASSERT_TRUE(ApplyPermissionHash("df1ffffffc7ffffffffff", lower));
  ASSERT_TRUE(ApplyPermissionHash("  DF1FFFFFFC7FFFFFFFFFF\t", upper));
  ASSERT_TRUE(ApplyPermissionHash("0000DF1FFFFFFC7FFFFFFFFFF", padded));
  // Thirty-two digits set bits far above 83 and every unused position, yet only the 77 catalogue
  // keys appear.
  ASSERT_TRUE(ApplyPermissionHash("FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", wide));
  EXPECT_EQ(lower, all);
  EXPECT_EQ(upper, all);
  EXPECT_EQ(padded, all);
  EXPECT_EQ(wide, all);

  // Every bit key is written, false ones too; other entries stay.
  PermissionMap target = {{"can_view_keys", true}, {"can_view_user_codes", true}, {"x", false}};
  // Only bit 46 is set, yet all 77 bit keys are written, so can_view_keys turns false. The bitless
  // can_view_user_codes and the unknown "x" keep their values, giving 77 plus 2 entries.
  ASSERT_TRUE(ApplyPermissionHash("400000000000", target));
  EXPECT_EQ(target.size(), 77u + 2u);
  EXPECT_FALSE(target["can_view_keys"]);
  EXPECT_TRUE(target["unlimited_tokens"]);
  EXPECT_TRUE(target["can_view_user_codes"]);
  EXPECT_FALSE(target["x"]);

  // The text is taken by value: the caller's copy keeps its spaces.
  const std::string typed = " 1 ";
  PermissionMap one;
  ASSERT_TRUE(ApplyPermissionHash(typed, one));
  EXPECT_EQ(typed, " 1 ");
  EXPECT_TRUE(one["can_view_keys"]);
}

// Coarse flags are appended as true after the existing members, only when some granular right is
// true. Nothing is ever written false or removed, and manage_managers is never written.
TEST(CollaboratorsPermissions, LegacyFlagsFollowAnyGranularKey) {
  const struct {
    const char* what;
    const char* set;
    const char* after;
  } cases[] = {
      {"a data view right alone sets both variable flags", R"({"can_view_data_variables":true})",
       R"({"can_view_data_variables":true,"manage_variables":true,"manage_data_variables":true})"},
      {"a variable edit right sets the coarse flag only", R"({"can_edit_user_var_defs":true})",
       R"({"can_edit_user_var_defs":true,"manage_variables":true})"},
      {"false rights set nothing",
       R"({"can_view_data_variables":false,"can_edit_hwid":false})",
       R"({"can_view_data_variables":false,"can_edit_hwid":false})"},
      {"a user subscription right sets both subscription flags",
       R"({"can_edit_user_subscriptions":true})",
       R"({"can_edit_user_subscriptions":true,"manage_user_subscriptions":true,)"
       R"("manage_subscriptions":true})"},
      {"a subscription type right sets manage_subscriptions only",
       R"({"can_view_subscription_types":true})",
       R"({"can_view_subscription_types":true,"manage_subscriptions":true})"},
      {"hwid pair", R"({"can_view_hwid":true,"can_edit_hwid":true})",
       R"({"can_view_hwid":true,"can_edit_hwid":true,"manage_hwid":true})"},
      {"collaborator rights never write manage_managers",
       R"({"can_view_collaborators":true,"can_edit_collaborators":true})",
       R"({"can_view_collaborators":true,"can_edit_collaborators":true})"},
      {"never writes false nor removes", R"({"manage_chat":true,"can_view_chat":true})",
       R"({"manage_chat":true,"can_view_chat":true})"},
      {"an existing false legacy key is replaced in place",
       R"({"manage_hwid":false,"can_view_hwid":true,"can_edit_hwid":true})",
       R"({"manage_hwid":true,"can_view_hwid":true,"can_edit_hwid":true})"},
  };
  for (const auto& c : cases) {
    json::Value set = Parse(c.set);
    AddLegacyManageFlags(set);
    // The comparison goes through Dump, so member order is checked as well as content. That is how
    // the in-place replacement of a false manage_hwid is seen.
    EXPECT_EQ(set.Dump(), Parse(c.after).Dump()) << c.what;
  }
}

// Each true legacy key appends its granular targets as true. A target already present, even as
// false, blocks the whole expansion for that source: can_edit_hwid is not added in the second
// case. A false legacy key expands to nothing.
TEST(CollaboratorsPermissions, NormaliseExpandsLegacyKeys) {
  const struct {
    const char* what;
    const char* set;
    const char* after;
  } cases[] = {
      {"manage_hwid appends the pair", R"({"manage_hwid":true})",
       R"({"manage_hwid":true,"can_view_hwid":true,"can_edit_hwid":true})"},
      {"a target present as false blocks", R"({"manage_hwid":true,"can_view_hwid":false})",
       R"({"manage_hwid":true,"can_view_hwid":false})"},
      {"manage_subscriptions grants both pairs", R"({"manage_subscriptions":true})",
       R"({"manage_subscriptions":true,"can_view_user_subscriptions":true,)"
       R"("can_edit_user_subscriptions":true,"can_view_subscription_types":true,)"
       R"("can_edit_subscription_types":true})"},
      {"a false source grants nothing", R"({"manage_chat":false})", R"({"manage_chat":false})"},
      {"manage_managers", R"({"manage_managers":true})",
       R"({"manage_managers":true,"can_view_collaborators":true,"can_edit_collaborators":true})"},
  };
  for (const auto& c : cases) {
    json::Value set = Parse(c.set);
    NormalisePermissions(set);
    EXPECT_EQ(set.Dump(), Parse(c.after).Dump()) << c.what;
  }
}

}  // namespace
