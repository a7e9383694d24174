// The dashboard's Blacklist tab: the IP addresses, usernames and domains the application refuses,
// read from the application data, with a form to add one and a menu per row to copy or remove it.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeBlacklistTab(DashboardScreen& owner);

// Screenshots: opens the "delete" confirmation of a Blacklist tab for the row, as its menu would.
// False for another tab, another name or no such row.
bool OpenBlacklistDialog(Tab& tab, std::string_view dialog, size_t row);
