// The dashboard's Backup & restore tab (the owner's only): downloading the application as one file,
// optionally sealed with a passphrase, and the server's automatic backups taken before every
// restore, each downloadable and a target for rolling the whole application back.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeBackupTab(DashboardScreen& owner);

// Screenshots and tests: "encrypt" ticks "Encrypt with a passphrase"; "rollback" opens the
// rollback confirmation for the first automatic backup once the list has arrived. False for
// another tab, another name or no such row.
bool OpenBackupDialog(Tab& tab, std::string_view dialog);
