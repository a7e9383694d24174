// The dashboard's Portal tab: who may use the customer portal and its footer links, the OAuth
// sign-in providers offered to customers, and the Discord server integration with its role
// mappings and the sync of every member's roles. It shares the Forum tab's section table and
// frame (tabs/forum/forum_frame.h).
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

namespace portal {

std::unique_ptr<Tab> MakeTab(DashboardScreen& owner);

// Screenshots and tests: shows a section ("settings", "oauth" or "discord") as its entry in the
// section bar would, or opens a confirmation ("disconnect", or "remove-mapping" for the first
// mapping) as its button would. False for another tab or name.
bool ShowPortalSection(Tab& tab, std::string_view section);
bool OpenPortalDialog(Tab& tab, std::string_view dialog);

}  // namespace portal
