// What the Settings tab reads and sends: the application's three API switches, and the owner's
// maintenance actions with the toast each answer gives.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "core/json.h"
#include "screens/tab_kit/record_read.h"

namespace appsettings {

struct ApiSwitches {
  bool require_email_verification = true;
  bool require_encryption = false;
  bool blacklist_ip_on_selfban = false;
};

// The switches of an answer's "settings": verification stays on unless it is the JSON false; the
// other two are on only when they say so. A switch whose value is none of these is not read.
ApiSwitches ReadApiSwitches(tabkit::MemberReader& settings);
// {"settings": {...}} with all three as Bools.
json::Value ApiSwitchesBody(const ApiSwitches& switches);

struct MaintenanceAction {
  std::string_view title;
  std::string_view description;
  std::string_view button;
  std::string_view path;  // below the application's path
};
const std::array<MaintenanceAction, 3>& MaintenanceActions();

struct Toast {
  std::string text;
  int kind = 0;  // ui::kToast*
};
// The toast of a successful maintenance answer: the orphan counts of row 0, else the server's
// message or "Done".
Toast MaintenanceToast(int row, const json::Value& answer, std::string_view message);

}  // namespace appsettings
