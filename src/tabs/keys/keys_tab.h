// The dashboard's Keys tab: the application's licence keys, 25 a page, with search, filter and a
// menu on every row; generating and importing keys, the key details, note and editor, and
// moderation (ban, ban and replace, unban, delete, delete by generation hash).
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeKeysTab(DashboardScreen& owner);

// Screenshots and tests: opens one dialog of a Keys tab whose first page has arrived, as its
// button or menu would: "generate", "details", "edit", "note", "ban" or "ban_replace", for the
// first row that offers it. False for another tab, another name or no such row.
bool OpenKeysDialog(Tab& tab, std::string_view dialog);
