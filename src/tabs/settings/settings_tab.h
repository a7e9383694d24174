// The dashboard's Settings tab: the application's API switches for those who may see them, and
// the owner's maintenance actions run on the server.
#pragma once

#include <memory>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeSettingsTab(DashboardScreen& owner);
