// The restore wizard of the Backup tab. It hands a backup file (or an automatic backup kept by the
// service) to the service as a restore job, walks the user through what to import, how names are
// matched and how each clash is resolved, has the service check the choices before every step
// forward, runs the import and follows the job to its end. Nothing in the application changes
// before "Import now".
//
//   OpenRestore -> step 0: OpenBackupFile -> ContinueFromFile -> (sealed) decrypt thread ->
//   Upload -> 202 job id -> SchedulePoll -> PollJob ... "ready" -> DefaultMappings -> step 1
//   steps 1-4: CheckThen(next) -> POST check -> MoveRefusal -> next step
//   step 5: Run -> POST run -> step 6 -> PollJob ... "done" -> step 7 (report) -> CloseRestore
//
// Everything runs on the UI thread; the decryption and the poll timers hand their results over
// through the objects of backup_jobs.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "tabs/backup/backup_jobs.h"
#include "tabs/backup/restore_model.h"

class DashboardScreen;
struct FileFilter;

namespace backup {

// The file dialogs' filters: backup files first, then all files.
const std::vector<FileFilter>& BackupFilters();
// What the Backup tab's threads call when done: the UI thread's wake-up, as the HTTP workers use.
Wake UiWake();

// What the wizard needs of the tab it lives in.
class RestoreHost {
 public:
  virtual ~RestoreHost() = default;
  virtual DashboardScreen& Dashboard() const = 0;
  // The tab's liveness token, the owner of every request.
  virtual std::weak_ptr<void> Liveness() const = 0;
  // The automatic backup taken before a restore, addressed by the restore job's id.
  virtual void DownloadSnapshot(const std::string& job_id) = 0;
  virtual bool SnapshotDownloading() const = 0;
  virtual void LoadSnapshots() = 0;
};

class RestoreWizard {
 public:
  explicit RestoreWizard(RestoreHost& host) : host_(host) {}
  ~RestoreWizard();
  RestoreWizard(const RestoreWizard&) = delete;
  RestoreWizard& operator=(const RestoreWizard&) = delete;

  bool Open() const { return restore_open; }
  void OpenRestore();
  void CloseRestore();
  // Opens the wizard on a job the service makes from one of its automatic backups.
  void RestoreFromSnapshot(const std::string& snapshot_id);

  // Screenshots: the wizard on a step as the flow would have left it.
  void ShowStepForTesting(int step, const std::string& job_id, const json::Value& summary,
                          const json::Value& check, const json::Value& report,
                          const json::Value& progress, const std::string& file_name,
                          bool sealed);

  // Every frame the tab is drawn, before anything is drawn: the decryption's hand-back and the
  // job's poll.
  void OnCryptoJobDone();
  void PollJob();
  // The restore card: the button that opens the wizard, or the step chips and the current step.
  void DrawRestoreSection();

 private:
  Api& GetApi() const;
  std::string JobPath(std::string_view suffix) const;

  // Whether an answer to a request made during this opening of the wizard still counts: not once
  // the wizard was closed, nor after it was opened again.
  bool Current(uint64_t opening) const { return restore_open && opening == restore_opening; }
  // Moves to a step and shows it from the top.
  void GoToStep(int step);
  void OpenBackupFile();
  void ContinueFromFile();
  void Upload(std::string text);
  void SchedulePoll(int ms);
  void SendPoll();
  void CheckAgain();
  void OnJobPolled(const std::string& job_id, int status, bool ok, const std::string& message,
                   const json::Value& job);
  void CheckThen(int next);
  void Run();

  void DrawStepChips();
  void DrawWizardFooter(bool show_back, const char* primary, bool primary_enabled,
                        void (RestoreWizard::*action)());
  void DrawStepFile();
  void DrawStepWhatToImport();
  void DrawStepMatchUp();
  void DrawStepConflicts();
  void DrawStepDates();
  void DrawStepReview();
  void DrawStepProgress();
  void DrawStepFinished();
  void DrawMappingCombo(std::string_view id_prefix, const std::string& name,
                        const std::string& detail, std::map<std::string, std::string>& choices,
                        const json::Value& targets,
                        std::map<std::string, std::vector<std::string>>* multi);
  void DrawConflictTable(const char* kind, const char* title, const char* description);
  void DrawRestoreReport(const json::Value& counts, const json::Value& forum);
  void ExpiryChoice(const char* label, const char* mode, const char* description);
  void OptionRow(std::string_view id, bool& value, std::string_view title,
                 std::string_view description);
  void RadioChoice(std::string_view label, std::string& value, const char* option);
  void FaintNote(std::string_view text);

  // The primary buttons of steps 1 to 4.
  void NextFromWhatToImport() { CheckThen(kStepMatchUp); }
  void NextFromMatchUp() { CheckThen(kStepConflicts); }
  void NextFromConflicts() { CheckThen(kStepDates); }
  void NextFromDates() { CheckThen(kStepReview); }

  RestoreHost& host_;

  bool restore_open = false;
  uint64_t restore_opening = 0;  // counts openings and closings
  bool restore_busy = false;
  bool restore_reading = false;
  bool restore_encrypted = false;
  bool restore_polling = false;
  int restore_step = kStepFile;
  std::string restore_job_id;
  std::string restore_error;
  std::string restore_file;
  std::string restore_file_name;
  std::string restore_passphrase;
  json::Value restore_summary;
  json::Value restore_check;
  json::Value restore_report;
  json::Value restore_progress;
  RestoreOptions options;

  PollTimer job_poll;
  // What the wizard reads of the service, one at a time: the upload of the chosen backup (the
  // service only reads it), each poll of the job and each check of the choices. Closing the
  // wizard, or the tab going with its dashboard, ends the one still out rather than leaving it
  // to hold a worker for as long as the service takes. The run, the restore from an automatic
  // backup and the job's deletion are changes the user asked for: they run on.
  RequestSlot job_request;
  std::shared_ptr<CryptoJob> crypto_job;  // the decryption of a sealed backup
  // While the import runs: polls that failed in a row, and the last failure's text. A failed
  // poll says nothing about the import, so the wizard keeps asking instead of offering a rerun.
  int run_poll_failures = 0;
  std::string run_poll_error;
};

}  // namespace backup
