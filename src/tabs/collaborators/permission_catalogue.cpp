/*
 * Maps collaborator permission keys to the groups and labels the editor shows and to bits of a
 * hexadecimal permission hash. kRows is the one table both catalogues are built from, and
 * kTokenOptions adds three keys that travel only in the hash. EncodePermissionHash and
 * ApplyPermissionHash convert between a key-to-bool map and the hash through
 * PermissionBitCatalogue, with the lowest bit in the rightmost digit. AddLegacyManageFlags derives
 * coarse manage_* keys from granular ones, while the remaining functions pass through to
 * DashboardPermissions.
 */
#include "tabs/collaborators/permission_catalogue.h"

#include <array>
#include <bitset>
#include <cctype>
#include <string_view>

#include "core/text.h"
#include "screens/dashboard/dashboard_permissions.h"

namespace {

// Marks a row the editor shows that has no place in the hash.
constexpr int kNoBit = -1;
// Bits 0 to 83, encoded as at most 21 hexadecimal digits.
constexpr size_t kHashBits = 84;
// Longest text ApplyPermissionHash accepts; digits past the 21st from the right only reach bits
// beyond kHashBits, which are dropped.
constexpr size_t kMaxHashDigits = 127;

struct CatalogueRow {
  const char* group;  // set on the first row of a group only
  const char* key;
  const char* label;
  // Position in the hash, or kNoBit.
  int bit;
};

// The grouped keys in display order; a row with a null group continues the group above.
constexpr CatalogueRow kRows[] = {
    {"Key Management", "can_view_keys", "View Keys", 0},
    {nullptr, "can_generate_keys", "Generate Keys", 1},
    {nullptr, "can_delete_keys", "Delete Keys", 3},
    {nullptr, "can_ban_replace_keys", "Ban & Replace Keys", 2},
    {nullptr, "can_ban_keys", "Ban Keys", 4},
    {nullptr, "can_unban_hard_banned_keys", "Unban Hard Banned Keys", 5},
    {nullptr, "can_view_key_subscriptions", "View Key Subs", 6},
    {nullptr, "can_edit_key_subscriptions", "Edit Key Subs", 7},
    {nullptr, "can_view_key_notes", "View Key Notes", 8},
    {nullptr, "can_edit_key_notes", "Edit Key Notes", 9},
    {nullptr, "can_view_key_upgrade", "View Key Upgrade", 10},
    {nullptr, "can_edit_key_upgrade", "Edit Key Upgrade", 11},
    {nullptr, "can_manage_key_operations", "Delete Keys by Hash", kNoBit},
    {nullptr, "can_export_keys", "Export Keys", 82},
    {"User Management", "can_view_users", "View Users", 12},
    {nullptr, "can_edit_user_profile", "Edit Profile", 13},
    {nullptr, "can_view_user_role", "View Role", 63},
    {nullptr, "can_edit_user_role", "Edit Role", 14},
    {nullptr, "can_reset_user_password", "Reset Password", 15},
    {nullptr, "can_view_user_variables", "View User Vars", 16},
    {nullptr, "can_edit_user_variables", "Edit User Vars", 17},
    {nullptr, "can_ban_users", "Ban Users", 18},
    {nullptr, "can_delete_users", "Delete Users", 19},
    {nullptr, "reset_hwids", "Reset HWIDs", 20},
    {nullptr, "can_view_user_subscriptions", "View User Subs", 21},
    {nullptr, "can_edit_user_subscriptions", "Edit User Subs", 22},
    {nullptr, "can_view_user_verification", "View Verification", kNoBit},
    {nullptr, "can_edit_user_verification", "Edit Verification", kNoBit},
    {nullptr, "can_resend_user_verification", "Resend Verification", kNoBit},
    {nullptr, "can_view_user_codes", "View User Codes", kNoBit},
    {nullptr, "can_export_users", "Export Users", 83},
    {"Subscriptions", "can_view_subscription_types", "View Subscriptions", 23},
    {nullptr, "can_edit_subscription_types", "Edit Subscriptions", 64},
    {nullptr, "can_manage_subscription_ops", "Subscription Management", 65},
    {"Variables", "can_view_variables", "View Variables", 24},
    {nullptr, "can_edit_variables", "Edit Variables", 25},
    {nullptr, "can_view_user_var_defs", "View User Var Defs", 26},
    {nullptr, "can_edit_user_var_defs", "Edit User Var Defs", 27},
    {nullptr, "can_view_data_variables", "View Data Vars", 28},
    {nullptr, "can_edit_data_variables", "Edit Data Vars", 29},
    {"Security", "can_view_hwid", "View HWID", 30},
    {nullptr, "can_edit_hwid", "Edit HWID", 31},
    {nullptr, "can_reset_all_hwids", "Reset All HWIDs", 66},
    {nullptr, "can_view_blacklist", "View Blacklist", 32},
    {nullptr, "can_edit_blacklist", "Edit Blacklist", 33},
    {"Files & Chat", "can_view_file_proxies", "View Files", 34},
    {nullptr, "can_edit_file_proxies", "Edit Files", 35},
    {nullptr, "can_view_file_security", "View File Security", 79},
    {nullptr, "can_edit_file_security", "Edit File Security", 80},
    {nullptr, "can_view_chat", "View Chat", 36},
    {nullptr, "can_edit_chat", "Edit Chat", 37},
    {"Admin", "can_view_responses", "View API Responses", 38},
    {nullptr, "can_edit_responses", "Edit API Responses", 67},
    {nullptr, "view_stats", "View Stats", 39},
    {nullptr, "view_recent_activity", "Recent Activity", 40},
    {nullptr, "manage_audit_logs", "Audit Logs", 41},
    {nullptr, "can_view_recent_app_activity", "Recent App Activity", 72},
    {nullptr, "can_view_app_logs", "View App Logs", 71},
    {nullptr, "can_view_collaborators", "View Collaborators", 42},
    {nullptr, "can_edit_collaborators", "Edit Collaborators", 68},
    {"Forum Settings", "can_view_banner", "View Banner", 49},
    {nullptr, "can_edit_banner", "Edit Banner", 50},
    {nullptr, "can_view_forum_roles", "View Forum Roles", 51},
    {nullptr, "can_edit_forum_roles", "Edit Forum Roles", 52},
    {nullptr, "can_view_portal", "View Portal", 53},
    {nullptr, "can_edit_portal", "Edit Portal", 54},
    {nullptr, "can_view_badges", "View Badges", 55},
    {nullptr, "can_edit_badges", "Edit Badges", 56},
    {nullptr, "can_view_oauth", "View OAuth", 57},
    {nullptr, "can_edit_oauth", "Edit OAuth", 58},
    {nullptr, "can_view_discord_roles", "View Discord Roles", 59},
    {nullptr, "can_edit_discord_roles", "Edit Discord Roles", 60},
    {"Access Keys", "can_view_access_keys", "View Access Keys", 69},
    {nullptr, "can_edit_access_keys", "Edit Access Keys", 70},
    {"Email Verification", "can_view_email_verification", "View Email Verification", 76},
    {nullptr, "can_edit_email_verification", "Edit Email Verification", 77},
    {nullptr, "can_edit_selfban_blacklist", "Edit Selfban Blacklist", 78},
    {"Secret Keys", "can_view_secret_keys", "View Secret Keys", 61},
    {nullptr, "can_regenerate_secret_keys", "Regenerate Secret Keys", 62},
};

// The token options travel in the hash but have no group.
constexpr CatalogueRow kTokenOptions[] = {
    {nullptr, "unlimited_tokens", nullptr, 46},
    {nullptr, "only_own_keys", nullptr, 47},
    {nullptr, "only_own_users", nullptr, 48},
};

// One coarse key and the granular keys that, when any is true, turn it on.
struct LegacyRule {
  std::string_view legacy;
  std::vector<std::string_view> granular;
};

// Rules overlap: can_view_user_subscriptions alone sets both manage_user_subscriptions and
// manage_subscriptions.
const std::vector<LegacyRule>& LegacyManageRules() {
  static const std::vector<LegacyRule> rules = {
      {"manage_variables",
       {"can_view_variables", "can_edit_variables", "can_view_user_var_defs",
        "can_edit_user_var_defs", "can_view_data_variables", "can_edit_data_variables"}},
      {"manage_data_variables", {"can_view_data_variables", "can_edit_data_variables"}},
      {"manage_blacklist", {"can_view_blacklist", "can_edit_blacklist"}},
      {"manage_hwid", {"can_view_hwid", "can_edit_hwid"}},
      {"manage_file_proxies", {"can_view_file_proxies", "can_edit_file_proxies"}},
      {"manage_chat", {"can_view_chat", "can_edit_chat"}},
      {"manage_user_subscriptions", {"can_view_user_subscriptions", "can_edit_user_subscriptions"}},
      {"manage_subscriptions",
       {"can_view_subscription_types", "can_edit_subscription_types",
        "can_view_user_subscriptions", "can_edit_user_subscriptions"}},
      {"manage_responses", {"can_view_responses", "can_edit_responses"}},
  };
  return rules;
}

// Accepts 0-9 and a-f in either case; -1 for anything else.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  const int upper = std::toupper(static_cast<unsigned char>(c));
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return -1;
}

}  // namespace

// Grouped rows in kRows order with kNoBit rows skipped, then the token options; built once on
// first use.
const std::vector<PermissionBit>& PermissionBitCatalogue() {
  static const std::vector<PermissionBit> bits = [] {
    std::vector<PermissionBit> out;
    for (const CatalogueRow& row : kRows) {
      if (row.bit != kNoBit) out.push_back({row.key, row.bit});
    }
    for (const CatalogueRow& row : kTokenOptions) out.push_back({row.key, row.bit});
    return out;
  }();
  return bits;
}

// The first row of kRows must carry a group, since every later row is appended to out.back().
const std::vector<PermissionGroup>& PermissionGroupCatalogue() {
  static const std::vector<PermissionGroup> groups = [] {
    std::vector<PermissionGroup> out;
    for (const CatalogueRow& row : kRows) {
      if (row.group != nullptr) out.push_back({row.group, {}});
      out.back().entries.push_back({row.key, row.label});
    }
    return out;
  }();
  return groups;
}

// Linear search over every group; a key the catalogue lacks comes back unchanged.
std::string PermissionLabel(const std::string& key) {
  for (const PermissionGroup& group : PermissionGroupCatalogue()) {
    for (const PermissionEntry& entry : group.entries) {
      if (entry.key == key) return entry.label;
    }
  }
  return key;
}

// Example: can_view_keys (bit 0) and can_generate_keys (bit 1) give "3"; can_export_users (bit 83)
// alone gives "8" followed by twenty zeros. Keys that are absent or false, and keys outside the
// bit catalogue, set no bit.
std::string EncodePermissionHash(const PermissionMap& set) {
  std::bitset<kHashBits> flags;
  for (const PermissionBit& bit : PermissionBitCatalogue()) {
    auto it = set.find(bit.key);
    if (it != set.end() && it->second) flags.set(static_cast<size_t>(bit.bit));
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // Walks the 21 nibbles from the highest, bits 80 to 83, down to bits 0 to 3.
  for (int n = static_cast<int>(kHashBits / 4) - 1; n >= 0; --n) {
    const size_t b = static_cast<size_t>(n) * 4;
    const int value = flags[b] + 2 * flags[b + 1] + 4 * flags[b + 2] + 8 * flags[b + 3];
    // Leading zero nibbles are skipped, so the all-clear hash is returned as "0".
    if (out.empty() && value == 0) continue;
    out.push_back(kDigits[value]);
  }
  return out.empty() ? "0" : out;
}

// Trimming happens first, so surrounding spaces do not count toward the 127-digit limit.
bool ApplyPermissionHash(std::string text, PermissionMap& set) {
  text = Trim(text);
  if (text.empty() || text.size() > kMaxHashDigits) return false;
  std::bitset<kHashBits> flags;
  for (size_t k = 0; k < text.size(); ++k) {
    // k counts from the rightmost character, which holds bits 0 to 3: "3" sets bits 0 and 1.
    const int value = HexValue(text[text.size() - 1 - k]);
    // Returns before any write, so an invalid character leaves set unchanged.
    if (value < 0) return false;
    for (size_t j = 0; j < 4; ++j) {
      const size_t b = 4 * k + j;
      if (b < kHashBits && (value >> j) & 1) flags.set(b);
    }
  }
  // Every key in the bit catalogue is written, so a key whose bit is clear becomes false; kNoBit
  // keys keep their values.
  for (const PermissionBit& bit : PermissionBitCatalogue()) {
    set[bit.key] = flags[static_cast<size_t>(bit.bit)];
  }
  return true;
}

void AddLegacyManageFlags(json::Value& permissions) {
  for (const LegacyRule& rule : LegacyManageRules()) {
    bool any = false;
    // A key that is missing or not a bool reads as false.
    for (std::string_view key : rule.granular) any = any || permissions.Get(key).AsBool(false);
    if (any) permissions.Set(rule.legacy, true);
  }
}

void NormalisePermissions(json::Value& permissions) {
  DashboardPermissions::Normalise(permissions);
}

const std::vector<std::string_view>& CoarsePermissionKeys() {
  return DashboardPermissions::CoarseGrants();
}
