// The dashboard's Subscriptions tab: the application's subscription types (add, edit, delete after
// a check of what uses them), the bulk assign and remove form, and the owner's bonus rules.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeSubscriptionsTab(DashboardScreen& owner);

// Screenshots and tests: opens one dialog of a Subscriptions tab as its button or menu would:
// "add", "edit" or "delete" (for the first type), "runop" (the bulk confirmation), or fills the
// bulk form as a person would ("ops": a conditional assignment for 30 days to users and keys).
// False for another tab, another name or no type.
bool OpenSubscriptionsDialog(Tab& tab, std::string_view dialog);
