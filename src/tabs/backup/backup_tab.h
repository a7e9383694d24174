// The dashboard's Backup & restore tab (the owner's only): downloading the application as one file,
// optionally sealed with a passphrase, and the server's automatic backups taken before every
// restore, each downloadable and a target for rolling the whole application back.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "screens/tab.h"

std::unique_ptr<Tab> MakeBackupTab(DashboardScreen& owner);

// Screenshots and tests: "restore" opens the restore wizard; "snaprestore" asks to restore the
// first automatic backup once the list has arrived; "encrypt" ticks "Encrypt with a passphrase";
// "rollback" opens the rollback confirmation for the first automatic backup once the list has
// arrived. False for another tab, another name or no such row.
bool OpenBackupDialog(Tab& tab, std::string_view dialog);

// Tests: the bytes of storage the tab keeps for a downloaded backup (held for another try, or in
// its sealing job); 0 for another tab.
size_t BackupStorageForTesting(Tab& tab);

// Screenshots: the restore wizard on a step, as the flow leaves it with these answers of the
// service (the job's summary, the last check, the report, the progress). On the file step a
// non-empty file name shows that file chosen, sealed when `sealed`.
struct RestoreStepState {
  int step = 0;
  std::string job_id;
  json::Value summary;
  json::Value check;
  json::Value report;
  json::Value progress;
  std::string file_name;
  bool sealed = false;
};
bool ShowRestoreStepForTesting(Tab& tab, const RestoreStepState& state);
