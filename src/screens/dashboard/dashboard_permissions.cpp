/*
 * Expands the service's coarse manage_ grants into the fine can_view_/can_edit_ flags through one
 * static rule table, and answers flag and tab-visibility questions. Normalise and CoarseGrants
 * both walk that table, so a rule added there is expanded and listed at once. Has and HasAny read
 * the flags Normalise left behind and let the owner through regardless of them.
 */
#include "screens/dashboard/dashboard_permissions.h"

#include <vector>

namespace {

// One expansion: if any source grants and no target was sent, every target becomes true.
struct PermissionRule {
  std::vector<std::string_view> targets;
  std::vector<std::string_view> sources;
};

// Built once on first use. Rules that share a source, such as the two that read
// manage_subscriptions, are expanded independently of each other.
const std::vector<PermissionRule>& PermissionRules() {
  static const std::vector<PermissionRule> rules = {
      {{"can_view_user_subscriptions", "can_edit_user_subscriptions"},
       {"manage_subscriptions", "manage_user_subscriptions"}},
      {{"can_view_subscription_types", "can_edit_subscription_types"},
       {"manage_subscriptions", "manage_subscription_types"}},
      {{"can_view_variables", "can_edit_variables"}, {"manage_variables"}},
      {{"can_view_user_var_defs", "can_edit_user_var_defs"}, {"manage_variables"}},
      {{"can_view_data_variables", "can_edit_data_variables"}, {"manage_data_variables"}},
      {{"can_view_blacklist", "can_edit_blacklist"}, {"manage_blacklist"}},
      {{"can_view_hwid", "can_edit_hwid"}, {"manage_hwid"}},
      {{"can_view_file_proxies", "can_edit_file_proxies"}, {"manage_file_proxies"}},
      {{"can_view_chat", "can_edit_chat"}, {"manage_chat"}},
      {{"can_view_responses", "can_edit_responses"}, {"manage_responses"}},
      {{"can_view_collaborators", "can_edit_collaborators"}, {"manage_managers"}},
  };
  return rules;
}

// Only the JSON true counts: a missing key, the string "true" or the number 1 all read as not
// granted.
bool IsTrue(const json::Value& flags, std::string_view key) {
  const json::Value* flag = flags.Find(key);
  return flag && flag->kind == json::Kind::Bool && flag->boolean;
}

}  // namespace

void DashboardPermissions::Normalise(json::Value& permissions) {
  if (permissions.kind != json::Kind::Object) return;
  for (const PermissionRule& rule : PermissionRules()) {
    bool sent = false;
    // A single sent target, even a false one, blocks the whole rule. So {"can_view_hwid": false,
    // "manage_hwid": true} keeps view false and leaves can_edit_hwid unset.
    for (std::string_view target : rule.targets) sent = sent || permissions.Has(target);
    if (sent) continue;
    bool granted = false;
    for (std::string_view source : rule.sources) {
      // Any one source suffices: manage_user_subscriptions alone grants both user-subscription
      // targets.
      granted = granted || permissions.Get(source).AsBool(false);
    }
    if (!granted) continue;
    for (std::string_view target : rule.targets) permissions.Set(target, true);
  }
}

const std::vector<std::string_view>& DashboardPermissions::CoarseGrants() {
  // The lambda runs once. Duplicates are dropped in table order, so manage_subscriptions and
  // manage_variables each appear once even though two rules name each of them.
  static const std::vector<std::string_view> grants = [] {
    std::vector<std::string_view> out;
    for (const PermissionRule& rule : PermissionRules()) {
      for (std::string_view source : rule.sources) {
        bool seen = false;
        for (std::string_view known : out) seen = seen || known == source;
        if (!seen) out.push_back(source);
      }
    }
    return out;
  }();
  return grants;
}

bool DashboardPermissions::Has(std::string_view key) const {
  return is_owner || IsTrue(flags, key);
}

bool DashboardPermissions::HasAny(std::initializer_list<std::string_view> keys) const {
  for (std::string_view key : keys) {
    // The owner check sits inside the loop, so an empty list returns false even for the owner.
    if (is_owner || IsTrue(flags, key)) return true;
  }
  return false;
}

// Tab 0 is always offered and tab 18 only to the owner. Tabs 11 and 12 repeat the owner rule that
// HasAny already applies. Any number outside 0 to 18 is hidden.
bool DashboardPermissions::IsTabVisible(int tab) const {
  switch (tab) {
    case 0: return true;
    case 1: return Has("can_view_users");
    case 2: return Has("can_view_keys");
    case 3: return Has("can_view_subscription_types");
    case 4:
      return HasAny({"can_view_variables", "can_edit_variables", "can_view_user_var_defs",
                     "can_edit_user_var_defs", "can_view_data_variables",
                     "can_edit_data_variables"});
    case 5: return HasAny({"can_view_responses", "can_edit_responses"});
    case 6: return HasAny({"can_view_file_proxies", "can_edit_file_proxies"});
    case 7: return HasAny({"can_view_hwid", "can_edit_hwid", "can_reset_all_hwids"});
    case 8: return HasAny({"can_view_blacklist", "can_edit_blacklist"});
    case 9: return HasAny({"can_view_access_keys", "can_edit_access_keys"});
    case 10: return HasAny({"can_view_chat", "can_edit_chat"});
    case 11:
      return is_owner || HasAny({"can_view_banner", "can_edit_banner", "can_view_forum_roles",
                                 "can_edit_forum_roles", "can_view_badges", "can_edit_badges"});
    case 12:
      return is_owner || HasAny({"can_view_portal", "can_edit_portal", "can_view_oauth",
                                 "can_edit_oauth", "can_view_discord_roles",
                                 "can_edit_discord_roles"});
    case 13: return Has("view_stats");
    case 14: return Has("manage_audit_logs");
    case 15: return Has("can_view_app_logs");
    case 16: return HasAny({"can_view_collaborators", "can_edit_collaborators"});
    case 17:
      return HasAny({"can_view_email_verification", "can_edit_email_verification",
                     "can_edit_selfban_blacklist"});
    case 18: return is_owner;
    default: return false;
  }
}
