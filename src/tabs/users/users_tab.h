// The dashboard's Users tab: the application's customers, 50 a page with a quiet-period search,
// a menu on each row, the details and note dialogs, the customer editor and the moderation
// dialogs (ban, unban, HWID reset, delete).
#pragma once

#include <cstddef>
#include <memory>

#include "screens/tab.h"
#include "tabs/users/users_model.h"

std::unique_ptr<Tab> MakeUsersTab(DashboardScreen& owner);

// Does what the row menu's entry does for the current page's row (opens its dialog); false when
// the tab is no users tab or has no such row. For screenshots.
bool OpenUserDialog(Tab& tab, size_t row, users::MenuAction action);
