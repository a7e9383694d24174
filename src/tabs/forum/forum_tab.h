// The dashboard's Forum tab: the community forum's banner, staff roles, badge definitions and
// awards, as a bar of sections each shown to those who may see it. The frame also takes the
// Portal group of the shared section table (MakePortalTab), where it draws the header and
// "No access": the dashboard's Portal tab is its own class (tabs/portal).
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeForumTab(DashboardScreen& owner);
std::unique_ptr<Tab> MakePortalTab(DashboardScreen& owner);

// Screenshots: shows section 0 Banner, 1 Roles or 3 Badges of a Forum tab and opens one of its
// dialogs as the controls would ("removerole" for the first listed staff member, "recalculate",
// or "award": the award card with a user found and picked; empty for none). False for another
// tab, a section it does not show, or a dialog not ready yet (call again once the answers came).
bool ShowForumSection(Tab& tab, int section, std::string_view dialog);
