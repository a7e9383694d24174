// The dashboard's API Responses tab: the messages the application's client API returns, edited
// in place and saved together, reset to their defaults, and exchanged through the responses file.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeResponsesTab(DashboardScreen& owner);

// Screenshots and tests: opens "resetall", or runs "import" (the file chooser, then its
// confirmation), once the responses have arrived, as its button would. False for another tab,
// another name or before the rows are there.
bool OpenResponsesDialog(Tab& tab, std::string_view dialog);
