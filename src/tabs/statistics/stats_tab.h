// The dashboard's Statistics tab: the application's counters, and a growth chart of new members,
// new users, active logins or key redemptions by day, week, month or year, built on the client
// from the whole customer list and the redemption times.
#pragma once

#include <memory>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeStatsTab(DashboardScreen& owner);
