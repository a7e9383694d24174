// The dashboard's first page: the application's counters, quick actions into other tabs, and the
// newest entries of the audit log and the app log.
#pragma once

#include <memory>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeOverviewTab(DashboardScreen& owner);
