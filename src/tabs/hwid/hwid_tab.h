// The dashboard's HWID tab: the application's hardware-ID lock policy (lock, manual reset
// cooldown, automatic reset period), loaded from and saved to the service, and the customers'
// bindings from the application data with a reset per customer and a reset of all of them.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeHwidTab(DashboardScreen& owner);

// Screenshots: opens the "reset_all" confirmation of a HWID tab as its header button would.
// False for another tab or another name.
bool OpenHwidDialog(Tab& tab, std::string_view dialog);
