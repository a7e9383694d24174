// The dashboard's Access Keys tab: the websites that may request short-lived keys, the policies
// the keys are issued under, the keys issued so far, and the activity and bans of the system.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeAccessKeysTab(DashboardScreen& owner);

// Screenshots and tests: shows one view of an Access Keys tab as its tab bar or buttons would:
// "integrations", "policies", "issued", "activity", "policy_edit" (the first listed policy in the
// policy form) or "confirm" (the delete confirmation of the first listed integration). False for
// another tab or name, or when nothing is listed to open.
bool OpenAccessKeysView(Tab& tab, std::string_view view);
