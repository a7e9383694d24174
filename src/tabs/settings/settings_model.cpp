/*
 * Converts between the server's API settings record and the three switches, and holds the fixed
 * maintenance actions with the toast each answer produces. ReadApiSwitches and ApiSwitchesBody are
 * the read and write halves of one settings record. MaintenanceActions supplies the rows and the
 * paths the Settings tab posts to, and MaintenanceToast turns each successful answer into its
 * message.
 */
#include "tabs/settings/settings_model.h"

#include <vector>

#include "core/text.h"
#include "ui/toast.h"

namespace appsettings {

ApiSwitches ReadApiSwitches(tabkit::MemberReader& settings) {
  ApiSwitches out;
  // The second arguments are the fallbacks, and they match the struct's defaults: verification on,
  // the other two off.
  out.require_email_verification = settings.TrueOrFalse("require_email_verification", true);
  out.require_encryption = settings.Switch("require_encryption", false);
  out.blacklist_ip_on_selfban = settings.Switch("blacklist_ip_on_selfban", false);
  return out;
}

json::Value ApiSwitchesBody(const ApiSwitches& switches) {
  json::Value settings = json::Value::Object();
  settings.Set("require_email_verification", switches.require_email_verification);
  settings.Set("require_encryption", switches.require_encryption);
  settings.Set("blacklist_ip_on_selfban", switches.blacklist_ip_on_selfban);
  json::Value body = json::Value::Object();
  body.Set("settings", std::move(settings));
  return body;
}

const std::array<MaintenanceAction, 3>& MaintenanceActions() {
  static const std::array<MaintenanceAction, 3> actions = {{
      {"Key maintenance",
       "Reset keys that were redeemed by users who have since been deleted.",
       "Refresh orphaned keys", "/keys/refresh-orphaned"},
      {"User role maintenance",
       "Upgrade guest users who have a valid license key to member role.", "Refresh user roles",
       "/refresh-user-roles"},
      {"Forum stats maintenance",
       "Recalculates thread reply counts and category post/thread counts from actual database "
       "records. Use after bulk content wipes.",
       "Recalculate forum stats", "/forum/recalculate-stats"},
  }};
  return actions;
}

Toast MaintenanceToast(int row, const json::Value& answer, std::string_view message) {
  // Only row 0 is read for counts; every other row shows the server's message, or "Done" when it
  // sent none.
  if (row != 0) {
    return {message.empty() ? std::string("Done") : std::string(message), ui::kToastSuccess};
  }
  // Missing counts read as 0. For example, 3 keys and 1 link give "Successfully cleaned up 3
  // orphaned key(s) and 1 orphaned OAuth link(s)", while 0 and 0 give the info toast.
  const long long keys = answer.Get("refreshed_count").AsInt(0);
  const long long links = answer.Get("orphaned_oauth_links_removed").AsInt(0);
  std::vector<std::string> parts;
  if (keys != 0) parts.push_back(StrFormat("%lld orphaned key(s)", keys));
  if (links != 0) parts.push_back(StrFormat("%lld orphaned OAuth link(s)", links));
  if (parts.empty()) return {"No orphaned data found", ui::kToastInfo};
  std::string text = "Successfully cleaned up ";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += " and ";
    text += parts[i];
  }
  return {text, ui::kToastSuccess};
}

}  // namespace appsettings
