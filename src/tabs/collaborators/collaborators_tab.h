// The dashboard's Collaborators tab: the accounts given access to the application with a summary
// of their rights, and the editor that adds one, changes one's permissions or removes one.
#pragma once

#include <cstddef>
#include <memory>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeCollaboratorsTab(DashboardScreen& owner);

// Opens the editor as the header button (no row) or the row menu would; false when the tab is no
// collaborators tab or has no such row. For screenshots.
bool OpenCollaboratorEditor(Tab& tab, const size_t* row);
