// The dashboard's Files tab: the application's file proxies, with copy buttons for their URL and
// hash, and an editor for their access rules and security settings.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeFilesTab(DashboardScreen& owner);

// Screenshots and tests: opens "add", "edit" (the first proxy) or "delete" (the first proxy) as
// its button would. False for another tab, another name or no proxy.
bool OpenFilesDialog(Tab& tab, std::string_view dialog);
