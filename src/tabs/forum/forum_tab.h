// The dashboard's Forum tab: the community forum's banner, staff roles, badge definitions and
// awards, as a bar of sections each shown to those who may see it. Its frame (forum_frame.h) is
// shared with the dashboard's Portal tab (tabs/portal).
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeForumTab(DashboardScreen& owner);

// Screenshots: shows section 0 Banner, 1 Roles or 3 Badges of a Forum tab and opens one of its
// dialogs as the controls would ("removerole" for the first listed staff member, "recalculate",
// or "award": the award card with a user found and picked; empty for none). False for another
// tab, a section it does not show, or a dialog not ready yet (call again once the answers came).
bool ShowForumSection(Tab& tab, int section, std::string_view dialog);
