// The App Logs and Audit Logs tabs: one of the application's two logs, loaded whole, newest
// first, filtered by event, searched and paged on the client, with a detail dialog per entry.
#pragma once

#include <cstddef>
#include <memory>

#include "screens/tab.h"

// app chooses the app log (events of the client API) over the audit log (dashboard changes).
std::unique_ptr<Tab> MakeLogsTab(DashboardScreen& owner, bool app);
std::unique_ptr<Tab> MakeAppLogsTab(DashboardScreen& owner);
std::unique_ptr<Tab> MakeAuditLogsTab(DashboardScreen& owner);

// Opens the detail dialog of the current page's row as a click on it would, with its JSON shown
// or not; false when the tab is no logs tab or has no such row. For screenshots.
bool OpenLogEntryDetail(Tab& tab, size_t row, bool show_json);
