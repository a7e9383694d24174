// The dashboard's Variables tab: global variables with their access rules, user variable
// definitions with their defaults, and data variables (JSON documents, as a rule lists of items)
// with their schema editor, the items editor, the items file and banner uploads.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeVariablesTab(DashboardScreen& owner);

// Screenshots and tests: opens a dialog as its button would. "add-global", "add-user" and
// "add-data" take no key; "edit-global" and "edit-user" the name; "edit-data", "items",
// "add-item", "edit-item" (the first item) and "delete-data" a data variable's key or name.
// False for another tab, another name or a key that is not there.
bool OpenVariablesDialog(Tab& tab, std::string_view dialog, std::string_view key);
