/*
 * Runs the restore wizard. It picks a backup file and decrypts it on this machine when it is
 * sealed, uploads it, follows the service's job by polling, sends the user's choices to be checked
 * before each step, starts the import, and shows its progress and report. All state lives in
 * RestoreWizard members shared by the flow methods and the Draw methods: each Draw method renders
 * one step, and its footer calls a flow method. Every asynchronous reply captures restore_opening
 * and is passed to Current before it touches anything; poll replies also compare the job id. The
 * order is file, upload, poll until "ready", one check per step through CheckThen, Run, then poll
 * until the job is done or failed.
 */
#include "tabs/backup/restore_wizard.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/api.h"
#include "core/backup_file.h"
#include "core/crypto.h"
#include "core/text.h"
#include "platform/event_queue.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/backup/backup_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/file_dialog.h"
#include "ui/layout.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace backup {

namespace {

// The upload may take up to 30 minutes (1800000 ms) before it times out.
constexpr int kUploadTimeoutMs = 1800000;
// 1 << 30 bytes is 1 GiB, the read cap passed to OpenFileDialog; a larger file is refused with the
// "1 GB or larger" message in OpenBackupFile.
constexpr uint64_t kMaxBackupFileBytes = uint64_t{1} << 30;
// First poll delay after the service accepts /run; later polls use kBusyPollMs while the job
// reports a busy status.
constexpr int kRunPollMs = 500;
constexpr int kBusyPollMs = 1000;
// While the import runs, a failed poll is retried after this long (and longer after more
// failures, up to kRetryPollMaxMs).
constexpr int kRetryPollMs = 2000;
// The retry delay is min(kRetryPollMaxMs, kRetryPollMs * failures): 2000 ms after one failure,
// 4000 after two, 14000 after seven, and capped at 15000 from the eighth on.
constexpr int kRetryPollMaxMs = 15000;
constexpr uint32_t kIconOpen = 0xE898;
constexpr uint32_t kIconDownload = 0xE896;
constexpr uint32_t kIconRefresh = 0xE72C;

// One kind of clash's drop-down: its values, its labels for "Apply to all", and its row labels,
// where the first entry (no choice of its own) follows "Apply to all".
struct ConflictChoices {
  std::vector<std::string> values;
  std::vector<std::string> labels;
  std::vector<std::string> row_labels;
};

// Builds the row labels from the "Apply to all" labels by replacing the first one, which belongs
// to the empty value. labels must not be empty, because rows[0] is written unchecked.
ConflictChoices MakeChoices(std::vector<std::string> values, std::vector<std::string> labels) {
  std::vector<std::string> rows = labels;
  rows[0] = "Use \"apply to all\"";
  return {std::move(values), std::move(labels), std::move(rows)};
}

// Each table is built once, on first use, as a function-local static. Any kind other than "users"
// or "keys" gets the configuration choices.
const ConflictChoices& ChoicesFor(std::string_view kind) {
  static const ConflictChoices users = MakeChoices(
      {"", "skip", "rename", "overwrite", "merge"},
      {"Choose...", "Keep existing (skip)", "Import with a new name", "Replace existing",
       "Add subscriptions to existing"});
  static const ConflictChoices keys = MakeChoices(
      {"", "skip", "overwrite"}, {"Choose...", "Keep existing (skip)", "Replace existing"});
  static const ConflictChoices config = MakeChoices(
      {"", "skip", "overwrite"}, {"Choose...", "Keep this app's", "Use the backup's"});
  return kind == "users" ? users : kind == "keys" ? keys : config;
}

// Reads an integer with 0 as the default and widens it, so it matches the %lld in the StrFormat
// calls.
long long Ll(const json::Value& v) { return static_cast<long long>(v.AsInt(0)); }

// Below 1 MiB the size is shown in whole KB, else in MB with one decimal: 524288 bytes gives "512
// KB" and 1572864 gives "1.5 MB".
std::string SizeOf(size_t bytes) {
  if (bytes < 1048576) return StrFormat("%.0f KB", static_cast<double>(bytes) / 1024.0);
  return StrFormat("%.1f MB", static_cast<double>(bytes) / 1048576.0);
}

// The job statuses that mean the service is still working, so OnJobPolled asks again after
// kBusyPollMs instead of treating the status as final.
bool Busy(std::string_view status) {
  return status == "reading" || status == "uploading" || status == "running";
}

}  // namespace

// Built once and returned by reference, so the dialog can keep using it.
const std::vector<FileFilter>& BackupFilters() {
  static const std::vector<FileFilter> filters = {{"Backup files (*.json)", "*.json"},
                                                  {"All files", "*.*"}};
  return filters;
}

// Uses the running App's wake callback when there is one, and otherwise falls back to waking the
// platform loop directly.
Wake UiWake() {
  App* app = App::Instance();
  return app ? app->WakeCallback() : Wake([] { platform::Wake(); });
}

// The file may be a decrypted backup, and the passphrase is secret, so both are wiped even if the
// wizard is destroyed in the middle of a step.
RestoreWizard::~RestoreWizard() {
  SecureWipe(restore_file);
  SecureWipe(restore_passphrase);
}

Api& RestoreWizard::GetApi() const { return host_.Dashboard().GetApi(); }

// The job id is URL-encoded into the path; the callers pass "" for the job itself, "/check" or
// "/run".
std::string RestoreWizard::JobPath(std::string_view suffix) const {
  return host_.Dashboard().AppPath("/restore/" + UrlEncode(restore_job_id) + std::string(suffix));
}

// ---- [SECTION] Flow ----

void RestoreWizard::GoToStep(int step) {
  // Every step change scrolls the dashboard back to the top, so a new step always starts in view.
  restore_step = step;
  host_.Dashboard().ScrollToTop();
}

void RestoreWizard::OpenRestore() {
  // Bumped first, so that any reply still in flight from a previous opening fails its Current
  // check.
  ++restore_opening;
  restore_open = true;
  GoToStep(kStepFile);
  restore_job_id.clear();
  restore_error.clear();
  SecureWipe(restore_file);
  restore_file_name.clear();
  SecureWipe(restore_passphrase);
  restore_encrypted = false;
  restore_busy = false;
  restore_reading = false;
  restore_polling = false;
  // The poll timer and every result field are reset here too, so nothing from an earlier job can
  // show in the new wizard.
  job_poll.Clear();
  restore_summary = json::Value();
  restore_check = json::Value();
  restore_report = json::Value();
  restore_progress = json::Value();
  // The options go back to the struct defaults; DefaultMappings replaces them once the summary
  // arrives.
  options = RestoreOptions();
  run_poll_failures = 0;
  run_poll_error.clear();
}

void RestoreWizard::CloseRestore() {
  // A job that was uploaded but never run is deleted on the service, and its reply is ignored. A
  // running or finished job is left alone, so an import already under way keeps going.
  if (!restore_job_id.empty() && restore_step != kStepRunning && restore_step != kStepFinished) {
    GetApi().Delete(JobPath(""), QueryPairs{}, [](const ApiResult&) {}, host_.Liveness());
  }
  restore_open = false;
  // Bumped after clearing, so late replies to this opening are ignored; the request in job_request
  // is also cancelled.
  ++restore_opening;
  restore_job_id.clear();
  SecureWipe(restore_file);
  SecureWipe(restore_passphrase);
  restore_polling = false;
  job_poll.Clear();
  job_request.Cancel();
}

// Opens a fresh wizard and asks the service to turn a stored snapshot into a restore job.
// restore_reading makes the file step show the reading progress while the job is followed like an
// uploaded file.
void RestoreWizard::RestoreFromSnapshot(const std::string& snapshot_id) {
  OpenRestore();
  restore_busy = true;
  restore_reading = true;
  restore_progress = json::Value::Object();
  GetApi().Post(host_.Dashboard().AppPath("/restore/snapshots/" + UrlEncode(snapshot_id) +
                                          "/restore"),
                json::Value::Object(),
                [this, opening = restore_opening](const ApiResult& r) {
                  if (!Current(opening)) return;
                  const std::string job = r.data.Get("job_id").AsString();
                  // A reply counts as a success only when it is ok and also names a job; anything
                  // else ends the wait and shows the service's error or the fallback text.
                  if (r.ok && !job.empty()) {
                    restore_job_id = job;
                    SchedulePoll(0);
                    return;
                  }
                  restore_reading = false;
                  restore_busy = false;
                  restore_error = r.ErrorOr("Could not open the backup");
                },
                host_.Liveness());
}

// Replaces the chosen file. The dialog returns false both when it is cancelled and when it cannot
// read the file, and only in the second case is path filled.
void RestoreWizard::OpenBackupFile() {
  std::string text;
  std::string path;
  if (!OpenFileDialog(text, BackupFilters(), &path, kMaxBackupFileBytes)) {
    // Cancelled: nothing changes. Chosen but not read: say so rather than nothing.
    if (!path.empty()) {
      restore_error = "\"" + FileNamePart(path) +
                      "\" can't be used: it is 1 GB or larger, or it can't be read.";
    }
    return;
  }
  // The previous file's text is wiped before it is replaced, because it may have been decrypted.
  SecureWipe(restore_file);
  restore_file = std::move(text);
  restore_file_name = FileNamePart(path);
  // This flag decides whether the file step shows the passphrase field and whether
  // ContinueFromFile decrypts before uploading.
  restore_encrypted = IsEncryptedBackup(restore_file);
  restore_error.clear();
}

// Does nothing while another operation runs or when no file is loaded. An encrypted file goes
// through a background CryptoJob first, and a plain one is uploaded at once.
void RestoreWizard::ContinueFromFile() {
  if (restore_busy || restore_file.empty()) return;
  restore_error.clear();
  if (restore_encrypted) {
    if (restore_passphrase.empty()) {
      restore_error = "Enter the passphrase for this backup.";
      return;
    }
    // The job gets its own copies of the file and passphrase; if it cannot start, those copies are
    // wiped here, and the wizard's copies stay for another try.
    auto job = std::make_shared<CryptoJob>();
    job->input = restore_file;
    job->passphrase = restore_passphrase;
    if (!StartCryptoJob(job, false, UiWake())) {
      SecureWipe(job->input);
      SecureWipe(job->passphrase);
      restore_error = "Could not start the decryption. Try again.";
      return;
    }
    crypto_job = std::move(job);
    // restore_busy stays set until OnCryptoJobDone sees the job finish, which disables the footer
    // buttons in the meantime.
    restore_busy = true;
    return;
  }
  restore_busy = true;
  Upload(restore_file);
}

// Meant to be called repeatedly while a crypto job exists. Until the job's done flag is set, it
// only asks for another redraw and returns, so the check comes round again.
void RestoreWizard::OnCryptoJobDone() {
  if (!crypto_job) return;
  if (!crypto_job->done.load()) {
    ui::RequestRedraw();
    return;
  }
  // The job is taken out of the member and the member is reset, so a second call after completion
  // returns at once.
  const std::shared_ptr<CryptoJob> job = std::move(crypto_job);
  crypto_job.reset();
  // The passphrase is wiped whatever the outcome, so a failed decryption needs it typed again.
  SecureWipe(restore_passphrase);
  // If the wizard was closed while decrypting, the decrypted text is wiped and never sent.
  if (!restore_open) {
    SecureWipe(job->output);
    return;
  }
  if (!job->ok) {
    restore_busy = false;
    restore_error = job->error.empty() ? "The backup could not be decrypted." : job->error;
    return;
  }
  // Only a successful decryption reaches the upload; the decrypted text is moved in, never copied
  // into restore_file.
  Upload(std::move(job->output));
}

// Sends the backup text to /restore/upload, with the session token in the query string. A 202
// reply carrying a job_id starts polling at once.
void RestoreWizard::Upload(std::string text) {
  Api& api = GetApi();
  restore_reading = true;
  restore_progress = json::Value::Object();
  // The sent copy is wiped once it has gone: it may be a decrypted backup.
  api.Upload(
      api.BuildUrl(host_.Dashboard().AppPath("/restore/upload"),
                   QueryPairs{{"session_token", api.session_token}}),
      std::move(text), "application/json",
      [this, opening = restore_opening](const HttpResponse& response) {
        if (!Current(opening)) return;
        const json::Value body = json::Parse(response.body);
        const std::string job = body.Get("job_id").AsString();
        if (response.status == 202 && !job.empty()) {
          restore_job_id = job;
          SchedulePoll(0);
          return;
        }
        restore_reading = false;
        restore_busy = false;
        // The error text comes from the body's "message" first, then from the HTTP status (for
        // example "Upload failed (HTTP 500)."), and when no status came back (0), from the
        // transport error.
        restore_error = body.Get("message").AsString();
        if (restore_error.empty()) {
          restore_error = response.status != 0
                              ? StrFormat("Upload failed (HTTP %d).", response.status)
                              : "Upload failed: " + response.error;
        }
      },
      host_.Liveness(), kUploadTimeoutMs, true, &job_request);
}

// Marks the job as followed and arms the timer. If the timer cannot be started, every busy flag
// drops and the error is set; on the running step, DrawStepProgress then offers "Check again".
void RestoreWizard::SchedulePoll(int ms) {
  restore_polling = true;
  if (!job_poll.Schedule(ms, UiWake())) {
    restore_polling = false;
    restore_busy = false;
    restore_reading = false;
    restore_error = "Lost track of the restore";
  }
}

// Sends a poll only while the job is followed and its timer has fired, so calling this every frame
// is harmless.
void RestoreWizard::PollJob() {
  if (!restore_polling || !job_poll.Fired()) return;
  SendPoll();
}

// The way on when the poll's timer could not be started: asks at once, with no timer.
void RestoreWizard::CheckAgain() {
  // Refuses while a poll is already followed, or when there is no job to ask about.
  if (restore_polling || restore_job_id.empty()) return;
  restore_error.clear();
  restore_polling = true;
  restore_busy = true;
  SendPoll();
}

void RestoreWizard::SendPoll() {
  // The job id is copied at send time, so OnJobPolled can tell a reply for an older job from one
  // for the current job.
  const std::string id = restore_job_id;
  GetApi().Get(
      JobPath(""), QueryPairs{},
      [this, id](const ApiResult& r) {
        OnJobPolled(id, r.status, r.ok, r.message, r.data.Get("job"));
      },
      host_.Liveness(), CallOpts{.slot = &job_request});
}

// Handles every poll reply: it retries failures during the run, keeps polling busy jobs, and on
// the file step either moves to the first choices step or reports a read error. During the run it
// ends on the finished step or back on the review.
void RestoreWizard::OnJobPolled(const std::string& job_id, int status, bool ok,
                                const std::string& message, const json::Value& job) {
  // Replies that arrive after the wizard closed, or that belong to another job, are dropped.
  if (!restore_open || job_id != restore_job_id) return;
  if (!ok) {
    // While the import runs, a failed poll (no answer, or the service failing) says nothing of
    // the import: keep asking, say so, and offer no second run. Only an answer that the job is
    // unknown or not ours ends the wait.
    if (restore_step == kStepRunning && MayPassLater(status)) {
      ++run_poll_failures;
      run_poll_error = message.empty() ? "Lost track of the restore" : message;
      SchedulePoll(std::min(kRetryPollMaxMs, kRetryPollMs * run_poll_failures));
      return;
    }
    // Any other failure stops following the job. On the running step the wizard returns to the
    // review with a toast; on other steps the error is shown where the user is.
    restore_polling = false;
    restore_reading = false;
    restore_busy = false;
    restore_error = message.empty() ? "Lost track of the restore" : message;
    if (restore_step == kStepRunning) {
      GoToStep(kStepReview);
      ui::ShowToast(restore_error, ui::kToastError, 6);
    }
    return;
  }
  // A good answer resets the retry back-off and clears the warning shown under the progress bar.
  run_poll_failures = 0;
  run_poll_error.clear();
  restore_progress = job.Get("progress");
  const std::string& state = job.Get("status").AsString();
  if (Busy(state)) {
    SchedulePoll(kBusyPollMs);
    return;
  }
  restore_polling = false;
  restore_busy = false;
  // On the file step, any final status other than "ready" means the backup could not be read.
  if (restore_step == kStepFile) {
    restore_reading = false;
    if (state == "ready") {
      // The service now holds the backup, so the local text is wiped; the summary and the defaults
      // derived from it replace the options.
      SecureWipe(restore_file);
      restore_summary = job.Get("summary");
      options = DefaultMappings(restore_summary);
      GoToStep(kStepWhatToImport);
      return;
    }
    restore_error = job.Get("error").AsString();
    if (restore_error.empty()) restore_error = "The backup couldn't be read.";
    // Clearing the job id lets the user choose another file and upload again, and keeps
    // CloseRestore from deleting a job that failed.
    restore_job_id.clear();
    return;
  }
  // Reaching here on a later step means the import has ended: "done" shows the report and
  // refreshes the dashboard data and the snapshot list.
  if (state == "done") {
    restore_report = job.Get("report");
    GoToStep(kStepFinished);
    ui::ShowToast("Import finished", ui::kToastSuccess, 4);
    host_.Dashboard().ReloadManage({});
    host_.LoadSnapshots();
    return;
  }
  // Any other final status is a failed import. The job's check replaces the old one only when the
  // job carries one, and the user lands on the review with the error toast.
  if (job.Get("check").kind != json::Kind::Null) restore_check = job.Get("check");
  GoToStep(kStepReview);
  const std::string& error = job.Get("error").AsString();
  ui::ShowToast(error.empty() ? "The import failed and nothing was changed" : error,
                ui::kToastError, 8);
}

// Checks the current choices with the service and moves to `next` only when MoveRefusal allows it.
// The step is captured at send time, so the refusal rules of the step that asked are the ones
// applied.
void RestoreWizard::CheckThen(int next) {
  if (restore_busy) return;
  // Only an empty field means lifetime: a duration that is no number is not sent as one.
  if (restore_step == kStepDates && options.expiry_mode == "new") {
    const std::string invalid = NewDaysError(options.new_days);
    if (!invalid.empty()) {
      ui::ShowToast(invalid, ui::kToastError, 6);
      return;
    }
  }
  // Busy until the reply comes, so the footer cannot send a second check at the same time.
  restore_busy = true;
  json::Value body = json::Value::Object();
  body.Set("options", BuildRestoreOptions(options));
  const int step = restore_step;
  GetApi().Post(
      JobPath("/check"), std::move(body),
      [this, next, step, opening = restore_opening](const ApiResult& r) {
        if (!Current(opening)) return;
        restore_busy = false;
        if (!r.ok) {
          ui::ShowToast(r.ErrorOr("Check failed"), ui::kToastError, 6);
          return;
        }
        // The new check is stored even when the move is refused, so the conflict tables and the
        // review show the latest counts.
        restore_check = r.data.Get("check");
        const std::string refusal = MoveRefusal(restore_check, step);
        if (!refusal.empty()) {
          ui::ShowToast(refusal, ui::kToastError,
                        refusal == "Some conflicts still need a choice" ? 4 : 6);
          return;
        }
        GoToStep(next);
      },
      host_.Liveness(), CallOpts{.slot = &job_request});
}

// Only possible when the last check said "ready". The typed duration is checked again, because Run
// does not go through CheckThen.
void RestoreWizard::Run() {
  if (restore_busy || !restore_check.Get("ready").AsBool(false)) return;
  if (options.expiry_mode == "new" && !NewDaysError(options.new_days).empty()) {
    ui::ShowToast(NewDaysError(options.new_days), ui::kToastError, 6);
    return;
  }
  restore_busy = true;
  json::Value body = json::Value::Object();
  body.Set("options", BuildRestoreOptions(options));
  GetApi().Post(
      JobPath("/run"), std::move(body),
      [this, opening = restore_opening](const ApiResult& r) {
        if (!Current(opening)) return;
        if (r.ok) {
          // On success the wizard shows the running step with cleared progress and retry state,
          // and the first poll goes out after kRunPollMs.
          GoToStep(kStepRunning);
          restore_progress = json::Value::Object();
          run_poll_failures = 0;
          run_poll_error.clear();
          SchedulePoll(kRunPollMs);
          return;
        }
        restore_busy = false;
        // A refused run may come with a fresh check; it replaces the stored one only when present,
        // and the wizard stays on the review.
        if (r.data.Get("check").kind != json::Kind::Null) restore_check = r.data.Get("check");
        ui::ShowToast(r.ErrorOr("The import could not start"), ui::kToastError, 6);
      },
      host_.Liveness());
}

// Puts the wizard on any step straight from the given values, with no service call and no timer.
void RestoreWizard::ShowStepForTesting(int step, const std::string& job_id,
                                       const json::Value& summary, const json::Value& check,
                                       const json::Value& report, const json::Value& progress,
                                       const std::string& file_name, bool sealed) {
  OpenRestore();
  restore_step = step;
  restore_job_id = job_id;
  restore_summary = summary;
  options = DefaultMappings(summary);
  restore_check = check;
  restore_report = report;
  restore_progress = progress;
  // The file step counts as reading only when a progress object is given, and the running step
  // counts as busy.
  restore_reading = step == kStepFile && progress.kind != json::Kind::Null;
  restore_busy = restore_reading || step == kStepRunning;
  restore_polling = step == kStepRunning;  // followed, though no timer runs
  if (!file_name.empty()) {
    restore_file_name = file_name;
    // 3 << 19 spaces is 1572864 bytes, so the file line reads "1.5 MB" and "Upload & check" is
    // enabled without real file content.
    restore_file.assign(size_t{3} << 19, ' ');
    restore_encrypted = sealed;
  }
}

// ---- [SECTION] Card, chips and footer ----

void RestoreWizard::DrawRestoreSection() {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginCard("##restore", 0, 22);
  DrawSectionTitle("Restore from a backup",
                   "Checks the file first and lets you choose how every conflict is handled "
                   "before anything changes.");
  ui::Spacing(4);
  if (!restore_open) {
    ui::BeginRow(t.button_height);
    if (ui::Button("Restore from backup...", ui::ButtonVariant::Secondary, kIconOpen, 0, true)) {
      OpenRestore();
    }
    ui::EndRow();
    ui::EndCard();
    return;
  }
  if (restore_step <= kStepReview) DrawStepChips();
  switch (restore_step) {
    case kStepFile: DrawStepFile(); break;
    case kStepWhatToImport: DrawStepWhatToImport(); break;
    case kStepMatchUp: DrawStepMatchUp(); break;
    case kStepConflicts: DrawStepConflicts(); break;
    case kStepDates: DrawStepDates(); break;
    case kStepReview: DrawStepReview(); break;
    case kStepRunning: DrawStepProgress(); break;
    // The default also covers kStepFinished and any value past it.
    default: DrawStepFinished(); break;
  }
  ui::EndCard();
}

// The current chip uses the medium font and the text colour, earlier chips are muted and later
// ones faint. Each width is the measured text plus one pixel, so the text fits.
void RestoreWizard::DrawStepChips() {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginRow(24);
  for (int i = 0; i < 6; ++i) {
    const std::string text = StrFormat("%d. %s", i + 1, RestoreStepTitles[i]);
    const int slot = i == restore_step ? kFontMedium : kFontRegular;
    const Color colour = i == restore_step  ? t.text
                         : i < restore_step ? t.text_muted
                                            : t.text_faint;
    const float w = ui::GetTextSystem()->MeasureText(text, slot, t.font_size_small) + 1;
    const Rect r = ui::NextItemRect(w, 24);
    ui::TextCut(Vec2{r.x, r.y + 5}, text, r.w, slot, t.font_size_small, colour);
  }
  ui::EndRow();
  ui::Spacing(6);
}

// Back moves one step without a check, and Cancel closes the wizard; both are disabled while busy.
void RestoreWizard::DrawWizardFooter(bool show_back, const char* primary, bool primary_enabled,
                                     void (RestoreWizard::*action)()) {
  const ui::Theme& t = ui::GetTheme();
  ui::Spacing(8);
  ui::BeginRow(t.button_height);
  if (show_back && ui::Button("Back", ui::ButtonVariant::Ghost, 0, 0, !restore_busy)) {
    GoToStep(restore_step - 1);
  }
  if (ui::Button("Cancel", ui::ButtonVariant::Ghost, 0, 0, !restore_busy)) {
    // After Cancel the row is closed and the primary button is not drawn, because the wizard is
    // already shut for this frame.
    CloseRestore();
    ui::EndRow();
    return;
  }
  // The "##primary" id keeps the button the same widget while its text switches to "Working...";
  // its width comes from the primary label, so its size does not change.
  const std::string label = std::string(restore_busy ? "Working..." : primary) + "##primary";
  const float width = ui::CalcButtonWidth(primary, 0);
  ui::AlignRight(width);
  if (ui::Button(label, ui::ButtonVariant::Primary, 0, width, primary_enabled && !restore_busy)) {
    (this->*action)();
  }
  ui::EndRow();
}

// ---- [SECTION] Shared pieces of the steps ----

void RestoreWizard::FaintNote(std::string_view text) {
  const ui::Theme& t = ui::GetTheme();
  ui::TextWrapped(text, t.text_faint, t.font_size_small, kFontRegular);
}

// The PushId scope makes the checkbox id "##c" unique per row. Rows with a description are 40 high
// and hold a second faint line.
void RestoreWizard::OptionRow(std::string_view id, bool& value, std::string_view title,
                              std::string_view description) {
  const ui::Theme& t = ui::GetTheme();
  ui::PushId(id);
  const float h = description.empty() ? 26 : 40;
  ui::BeginRow(h);
  ui::Checkbox("##c", value);
  const Rect r = ui::NextItemRect(0, h);
  ui::TextCut(Vec2{r.x, r.y + 2}, title, r.w, kFontMedium, t.font_size, t.text);
  if (!description.empty()) {
    ui::TextCut(Vec2{r.x, r.y + 21}, description, r.w, kFontRegular, t.font_size_small,
                t.text_faint);
  }
  ui::EndRow();
  ui::PopId();
}

void RestoreWizard::RadioChoice(std::string_view label, std::string& value, const char* option) {
  // The option is added to the chip id, so chips with the same label in different groups do not
  // clash; clicking a chip sets the shared value to its option.
  if (ui::Chip(std::string(label) + "##" + option, value == option)) value = option;
  ui::NextItemRect(4, 1);  // with the row's spacing, 14 between two chips
}

// ---- [SECTION] Step 0: the file ----

void RestoreWizard::DrawStepFile() {
  const ui::Theme& t = ui::GetTheme();
  if (restore_reading) {
    const int64_t percent = restore_progress.Get("percent").AsInt(0);
    ui::Text(StrFormat("Reading the backup... %lld%%", static_cast<long long>(percent)));
    ui::Spacing(4);
    ui::ProgressBar(static_cast<float>(percent) / 100.0f, 0, 6);
    ui::Spacing(4);
    FaintNote("Large backups take a minute. Nothing in this app changes until you confirm the "
              "import.");
    return;
  }
  FaintNote("Choose a backup made from Backup & restore in this or another of your apps. You'll "
            "see what's in it and choose how everything is handled before anything changes. "
            "Before the import runs, a backup of this app is made automatically.");
  ui::Spacing(6);
  ui::BeginRow(t.button_height);
  if (ui::Button("Choose file...", ui::ButtonVariant::Secondary, kIconOpen, 0, !restore_busy)) {
    OpenBackupFile();
  }
  if (!restore_file_name.empty()) {
    const Rect r = ui::NextItemRect(0, t.button_height);
    // The size shown is that of the text read from disk, worked out by SizeOf.
    ui::TextCut(Vec2{r.x, r.y + 9},
                restore_file_name + " (" + SizeOf(restore_file.size()) + ")", r.w, kFontRegular,
                t.font_size_small, t.text_muted);
  }
  ui::EndRow();
  if (restore_encrypted) {
    ui::Spacing(4);
    ui::TextInputOptions field;
    field.password = true;
    field.placeholder = "The passphrase used when this backup was downloaded";
    // What was said of the passphrase before goes once the next one is typed; Enter tries it,
    // as "Upload & check" does.
    if (ui::TextField("Passphrase", restore_passphrase, field)) restore_error.clear();
    if (ui::TextInputSubmitted()) ContinueFromFile();
    FaintNote("This backup is encrypted. It's decrypted on this computer; the passphrase is never "
              "sent.");
  }
  if (!restore_error.empty()) {
    ui::Spacing(4);
    ui::TextWrapped(restore_error, t.danger, t.font_size, kFontRegular);
  }
  // "Upload & check" is enabled only once a file has been loaded.
  DrawWizardFooter(false, "Upload & check", !restore_file.empty(),
                   &RestoreWizard::ContinueFromFile);
}

// ---- [SECTION] Step 1: what to import ----

void RestoreWizard::DrawStepWhatToImport() {
  const ui::Theme& t = ui::GetTheme();
  const json::Value& s = restore_summary;
  const json::Value& b = s.Get("backup");
  const std::string& app = b.Get("app_name").AsString();
  ui::TextStyled(StrFormat("%s · backed up %s · %s", app.empty() ? "Unnamed app" : app.c_str(),
                           FormatBackupDate(b.Get("created_at").AsString()).c_str(),
                           b.Get("same_app").AsBool(false) ? "this app" : "another app"),
                 t.text, kFontMedium, t.font_size);
  const json::Value& users = s.Get("users");
  const json::Value& keys = s.Get("keys");
  ui::Caption(StrFormat(
      "%s (%lld banned, %lld with keys) · %s (%lld used, %lld unused, %lld banned) · this app "
      "now: %lld users, %lld keys",
      FormatCount(users.Get("total").AsInt(0), "user", "users").c_str(), Ll(users.Get("banned")),
      Ll(users.Get("with_keys")), FormatCount(keys.Get("total").AsInt(0), "key", "keys").c_str(),
      Ll(keys.Get("used")), Ll(keys.Get("unused")), Ll(keys.Get("banned")),
      Ll(s.Get("target").Get("users")), Ll(s.Get("target").Get("keys"))));
  ui::Spacing(6);
  ui::Heading("Import");
  OptionRow("users", options.include_users, "Users",
            "Accounts keep their passwords, bans, HWIDs, variables and subscriptions.");
  OptionRow("keys", options.include_keys, "License keys",
            "Used keys stay linked to their users. A used key whose user isn't imported is "
            "skipped.");
  if (options.include_keys) {
    ui::Spacing(4);
    ui::Heading("Which keys");
    ui::BeginRow(26);
    RadioChoice("All keys", options.keys_filter, "all");
    RadioChoice("Only used keys", options.keys_filter, "used");
    RadioChoice("Only unused keys", options.keys_filter, "unused");
    ui::EndRow();
    OptionRow("skipExpKeys", options.skip_expired_keys, "Skip expired keys", "");
  }
  if (options.include_users) {
    ui::Spacing(4);
    ui::Heading("Which users");
    ui::BeginRow(26);
    RadioChoice("All users", options.users_filter, "all");
    RadioChoice("Only users with keys", options.users_filter, "with_keys");
    ui::EndRow();
    OptionRow("skipExpUsers", options.skip_expired_users,
              "Skip users whose subscriptions have all expired", "");
  }
  if (options.include_users || options.include_keys) {
    ui::Spacing(4);
    // The heading names only the parts that are included; with neither ticked, the banned choice
    // is hidden.
    ui::Heading(options.include_users && options.include_keys ? "Banned users and keys"
                : options.include_users                        ? "Banned users"
                                                               : "Banned keys");
    ui::BeginRow(26);
    RadioChoice("Keep them banned", options.banned_mode, "keep");
    RadioChoice("Don't import them", options.banned_mode, "skip");
    RadioChoice("Import them unbanned", options.banned_mode, "unban");
    ui::EndRow();
  }
  const json::Value& config = s.Get("config");
  if (config.kind == json::Kind::Object && !config.Empty()) {
    ui::Spacing(6);
    ui::Heading("App configuration");
    FaintNote("Pick the parts to bring over. Items this app already has are listed as conflicts "
              "later (keep this app's or use the backup's); blacklist entries and mailboxes that "
              "already exist are simply kept.");
    // operator[] adds a false entry for each part not yet in include_config, so a part starts
    // unticked unless the options already name it.
    for (const json::Value::Member& part : config.members) {
      std::string description = StrFormat("%lld in the backup", Ll(part.second.Get("items")));
      const int64_t existing = part.second.Get("existing_count").AsInt(0);
      if (existing != 0) {
        description += StrFormat(", %lld already here", static_cast<long long>(existing));
      }
      OptionRow(part.first, options.include_config[part.first],
                part.second.Get("label").AsString(), description);
    }
  }
  const json::Value& forum = s.Get("forum");
  if (forum.kind != json::Kind::Null) {
    ui::Spacing(6);
    ui::Heading("Forum & community");
    std::string description =
        FormatCount(forum.Get("categories").AsInt(0), "category", "categories") + ", " +
        FormatCount(forum.Get("threads").AsInt(0), "thread", "threads") + ", " +
        FormatCount(forum.Get("replies").AsInt(0), "reply", "replies") + ".";
    // The warning about the current forum being removed appears only when this app has threads
    // now.
    const int64_t current = forum.Get("target").Get("threads").AsInt(0);
    if (current != 0) {
      description += StrFormat(" This app's current forum (%lld threads) is removed; it's in the "
                               "automatic pre-restore backup.",
                               static_cast<long long>(current));
    }
    OptionRow("forum", options.include_forum, "Replace this app's forum with the backup's",
              description);
  }
  DrawWizardFooter(false, "Next", true, &RestoreWizard::NextFromWhatToImport);
}

// ---- [SECTION] Step 2: match up ----

void RestoreWizard::DrawMappingCombo(std::string_view id_prefix, const std::string& name,
                                     const std::string& detail,
                                     std::map<std::string, std::string>& choices,
                                     const json::Value& targets,
                                     std::map<std::string, std::vector<std::string>>* multi) {
  const ui::Theme& t = ui::GetTheme();
  // The row id joins the prefix and the name, so a subscription and a variable with the same name
  // keep separate combo state.
  ui::PushId(std::string(id_prefix) + name);
  const float available = ui::AvailableWidth();
  ui::BeginRow(t.control_height);
  Rect r = ui::NextItemRect(available * 0.35f, t.control_height);
  ui::TextCut(Vec2{r.x, r.y + 8}, name, r.w, kFontMedium, t.font_size, t.text);
  r = ui::NextItemRect(available * 0.25f, t.control_height);
  ui::TextCut(Vec2{r.x, r.y + 9}, detail, r.w, kFontRegular, t.font_size_small, t.text_faint);
  const MappingEntries entries = MappingChoices(name, targets, multi != nullptr);
  // operator[] adds an empty, unset choice for a name seen for the first time.
  std::string& choice = choices[name];
  const std::string before = choice;
  ui::ComboString("##map", choice, entries.values, &entries.labels, 0);
  ui::EndRow();
  if (multi && choice == "multi") {
    std::vector<std::string>& picked = (*multi)[name];
    // When the choice has just switched from a single target to "multi", that target seeds an
    // empty pick list: "map:Gold" becomes {"Gold"}.
    if (before != choice && before.starts_with("map:") && picked.empty()) {
      picked.push_back(before.substr(4));
    }
    ui::BeginRow(t.control_height);
    r = ui::NextItemRect(available * 0.35f, t.control_height);
    ui::TextCut(Vec2{r.x, r.y + 9}, "Users and keys get all of these:", r.w, kFontRegular,
                t.font_size_small, t.text_faint);
    ui::MultiSelect("##multi", picked, targets.AsStringList(), "Choose subscriptions...", 0);
    ui::EndRow();
  }
  ui::PopId();
}

// Subscriptions always get a heading, even when the backup has none. Roles and variables are shown
// only when the backup has some; roles pick from the built-in list, and variables cannot take
// several targets.
void RestoreWizard::DrawStepMatchUp() {
  const ui::Theme& t = ui::GetTheme();
  const json::Value& s = restore_summary;
  FaintNote("Match what the backup uses to what this app has. Same names are matched for you.");
  ui::Spacing(4);
  ui::Heading("Subscriptions");
  FaintNote("Users' subscriptions and keys follow this choice. \"Use several existing\" gives them "
            "all of the ones you pick; dropping one removes it from users and keys.");
  const json::Value& subscriptions = s.Get("subscriptions").Get("file");
  if (subscriptions.Empty()) ui::Caption("No subscriptions in this backup.");
  for (size_t i = 0; i < subscriptions.Size(); ++i) {
    const json::Value& sub = subscriptions.At(i);
    DrawMappingCombo("s", sub.Get("name").AsString(),
                     FormatCount(sub.Get("users").AsInt(0), "user", "users") + " · " +
                         FormatCount(sub.Get("keys").AsInt(0), "key", "keys"),
                     options.subscription_choices, s.Get("subscriptions").Get("target"),
                     &options.multi_targets);
  }
  const json::Value& roles = s.Get("roles").Get("file");
  if (!roles.Empty()) {
    ui::Spacing(6);
    ui::Heading("Roles");
    FaintNote("Imported users get the role you pick.");
    for (size_t i = 0; i < roles.Size(); ++i) {
      const std::string& role = roles.At(i).Get("role").AsString();
      ui::PushId("r" + role);
      const float available = ui::AvailableWidth();
      ui::BeginRow(t.control_height);
      Rect r = ui::NextItemRect(available * 0.35f, t.control_height);
      ui::TextCut(Vec2{r.x, r.y + 8}, role, r.w, kFontMedium, t.font_size, t.text);
      r = ui::NextItemRect(available * 0.25f, t.control_height);
      ui::TextCut(Vec2{r.x, r.y + 9},
                  FormatCount(roles.At(i).Get("users").AsInt(0), "user", "users"), r.w,
                  kFontRegular, t.font_size_small, t.text_faint);
      ui::ComboString("##role", options.role_choices[role], BuiltInRoles(), nullptr, 0);
      ui::EndRow();
      ui::PopId();
    }
  }
  const json::Value& variables = s.Get("variables").Get("file");
  if (!variables.Empty()) {
    ui::Spacing(6);
    ui::Heading("User variables");
    FaintNote("Each user's value moves to the variable you pick. Dropping removes those values.");
    for (size_t i = 0; i < variables.Size(); ++i) {
      const json::Value& v = variables.At(i);
      DrawMappingCombo("v", v.Get("name").AsString(),
                       FormatCount(v.Get("users").AsInt(0), "user", "users"),
                       options.variable_choices, s.Get("variables").Get("target"), nullptr);
    }
  }
  DrawWizardFooter(true, "Next", true, &RestoreWizard::NextFromMatchUp);
}

// ---- [SECTION] Step 3: conflicts ----

void RestoreWizard::DrawConflictTable(const char* kind, const char* title,
                                      const char* description) {
  const ui::Theme& t = ui::GetTheme();
  const json::Value& rows = restore_check.Get("conflicts").Get(kind);
  const int64_t total =
      restore_check.Get("conflict_counts").Get(kind).AsInt(static_cast<int64_t>(rows.Size()));
  // Returns before PushId, so an empty kind leaves the id stack untouched.
  if (total == 0) return;
  const std::string_view k = kind;
  const ConflictChoices& choices_of_kind = ChoicesFor(k);

  ui::PushId(kind);
  ui::Spacing(6);
  ui::Heading(StrFormat("%s (%lld)", title, static_cast<long long>(total)));
  FaintNote(description);
  ui::BeginRow(t.control_height);
  const float label_w = ui::GetTextSystem()->MeasureText("Apply to all:", kFontRegular,
                                                         t.font_size) + 2;
  Rect r = ui::NextItemRect(label_w, t.control_height);
  ui::TextCut(Vec2{r.x, r.y + 8}, "Apply to all:", r.w, kFontRegular, t.font_size, t.text_muted);
  ui::ComboString("##all", options.conflict_defaults[kind], choices_of_kind.values,
                  &choices_of_kind.labels, 260);
  ui::EndRow();
  // Row choices are stored by ConflictRowId, not by index, so they stay with the same item when a
  // later check returns the rows in another order.
  std::map<std::string, std::string>& choices = options.conflict_choices[kind];
  const json::Value& summary_config = restore_summary.Get("config");
  for (size_t i = 0; i < rows.Size(); ++i) {
    const json::Value& row = rows.At(i);
    std::string shown;
    std::string detail;
    if (k == "users") {
      shown = row.Get("username").AsString();
      detail = "matches " + row.Get("existing").Get("username").AsString() + " by " +
               row.Get("reason").AsString();
    } else if (k == "keys") {
      shown = row.Get("key").AsString();
      detail = "already exists";
    } else {
      shown = row.Get("label").AsString();
      // A configuration row's detail is its part's label, looked up in the summary by the row's
      // "part".
      detail = summary_config.Get(row.Get("part").AsString()).Get("label").AsString();
    }
    ui::PushIdInt(static_cast<int64_t>(i));
    const float available = ui::AvailableWidth();
    ui::BeginRow(t.control_height);
    r = ui::NextItemRect(available * 0.35f, t.control_height);
    ui::TextCut(Vec2{r.x, r.y + 8}, shown, r.w, k == "users" ? kFontMedium : kFontMono,
                t.font_size, t.text);
    r = ui::NextItemRect(available * 0.30f, t.control_height);
    ui::TextCut(Vec2{r.x, r.y + 9}, detail, r.w, kFontRegular, t.font_size_small, t.text_faint);
    ui::ComboString("##row", choices[ConflictRowId(k, row)], choices_of_kind.values,
                    &choices_of_kind.row_labels, 0);
    ui::EndRow();
    ui::PopId();
  }
  // When rows are missing, the note says that "Apply to all" decides for the rows not shown.
  if (static_cast<int64_t>(rows.Size()) < total) {
    FaintNote(StrFormat("Showing the first %zu. \"Apply to all\" covers the rest.", rows.Size()));
  }
  ui::PopId();
}

// Shows a success line when all three counts are zero; otherwise the three tables and the number
// still open. Next stays enabled, because the block comes from MoveRefusal after the check.
void RestoreWizard::DrawStepConflicts() {
  const ui::Theme& t = ui::GetTheme();
  const json::Value& counts = restore_check.Get("conflict_counts");
  if (counts.Get("users").AsInt(0) + counts.Get("keys").AsInt(0) +
          counts.Get("config").AsInt(0) ==
      0) {
    ui::TextStyled("Nothing in the backup clashes with this app.", t.success, kFontRegular,
                   t.font_size);
  } else {
    FaintNote("These already exist in this app. Choose what happens to each one; nothing is "
              "imported until every conflict has a choice.");
    DrawConflictTable("users", "Users",
                      "New name adds the user as name_2 (an email that's taken is left empty). "
                      "Replace overwrites the existing account with the backup's. Add "
                      "subscriptions keeps the existing account and gives it the backup's "
                      "subscriptions and keys.");
    DrawConflictTable("keys", "Keys",
                      "Replace overwrites the existing key with the backup's copy.");
    DrawConflictTable("config", "App configuration",
                      "Choose whether this app keeps its own version or takes the backup's.");
    const int64_t open = UnresolvedConflicts(options, restore_check);
    if (open != 0) {
      ui::Spacing(4);
      ui::TextStyled(FormatCount(open, "conflict still needs a choice.",
                                 "conflicts still need a choice."),
                     t.danger, kFontRegular, t.font_size);
    }
  }
  DrawWizardFooter(true, "Next", true, &RestoreWizard::NextFromConflicts);
}

// ---- [SECTION] Step 4: dates and devices ----

void RestoreWizard::ExpiryChoice(const char* label, const char* mode, const char* description) {
  ui::BeginRow(22);
  if (ui::Chip(std::string(label) + "##exp", options.expiry_mode == mode)) {
    options.expiry_mode = mode;
  }
  ui::EndRow();
  ui::Indent(28);
  FaintNote(description);
  ui::Indent(-28);
}

// The duration field and its live error show only in the "new" mode; the same NewDaysError text is
// what CheckThen and Run later refuse with.
void RestoreWizard::DrawStepDates() {
  const ui::Theme& t = ui::GetTheme();
  ui::Heading("Subscription and key expiry");
  ExpiryChoice("Keep the exact dates", "exact",
               "A subscription ending on the 1st still ends on the 1st.");
  ExpiryChoice("Keep the time that was left", "remaining",
               "Time between the backup and now is added back, so nobody loses days.");
  ExpiryChoice("Give everyone a new duration", "new",
               "Every imported subscription and used key ends after the duration below.");
  if (options.expiry_mode == "new") {
    ui::Indent(28);
    ui::TextInputOptions field;
    field.width = 220;
    field.placeholder = "Empty = lifetime";
    ui::TextField("New duration in days", options.new_days, field);
    const std::string invalid = NewDaysError(options.new_days);
    if (!invalid.empty()) ui::TextWrapped(invalid, t.danger, t.font_size_small, kFontRegular);
    ui::Indent(-28);
  }
  OptionRow("dropExpired", options.drop_expired_grants,
            "Remove subscriptions that have already expired", "Applied after the choice above.");
  ui::Spacing(6);
  ui::Heading("HWID locks");
  ui::BeginRow(26);
  RadioChoice("Keep each user's locked device", options.hwid_mode, "keep");
  RadioChoice("Reset them", options.hwid_mode, "reset");
  ui::EndRow();
  FaintNote(options.hwid_mode == "keep" ? "Best when the users keep using the same machines."
                                        : "Each user's next login locks to the device they use.");
  DrawWizardFooter(true, "Review", true, &RestoreWizard::NextFromDates);
}

// ---- [SECTION] Step 5: review ----

void RestoreWizard::DrawRestoreReport(const json::Value& counts, const json::Value& forum) {
  for (const ReportLine& line : RestoreReportLines(counts, forum, restore_summary)) {
    if (line.caption) {
      ui::Caption(line.text);
    } else {
      ui::Text(line.text);
    }
  }
}

// Shows the projected counts from the last check. Forum is passed as Null, so the summary's forum
// counts are used; renames, cleared emails and problems follow.
void RestoreWizard::DrawStepReview() {
  const ui::Theme& t = ui::GetTheme();
  FaintNote("This is what will happen. It runs as one step: if anything fails, nothing changes. "
            "A backup of this app is saved first, and you can download it afterwards.");
  ui::Spacing(6);
  DrawRestoreReport(restore_check.Get("projected"), json::Value());
  const json::Value& renamed = restore_check.Get("renamed");
  if (!renamed.Empty()) {
    std::string text = "Renamed: ";
    for (size_t i = 0; i < renamed.Size(); ++i) {
      if (i > 0) text += ", ";
      // Each rename reads "from -> to", and the renames are joined with commas on one wrapped
      // line.
      text += renamed.At(i).Get("from").AsString() + " -> " + renamed.At(i).Get("to").AsString();
    }
    ui::Spacing(4);
    ui::TextWrapped(text, t.text_muted, t.font_size_small, kFontRegular);
  }
  const json::Value& cleared = restore_check.Get("emails_cleared");
  if (!cleared.Empty()) {
    ui::Caption(StrFormat("%zu user(s) imported without an email because it's already used here",
                          cleared.Size()));
  }
  const json::Value& problems = restore_check.Get("problems");
  for (size_t i = 0; i < problems.Size(); ++i) {
    ui::Spacing(2);
    ui::TextWrapped(problems.At(i).AsString(), t.danger, t.font_size, kFontRegular);
  }
  // "Import now" is enabled only when the last check said the job is ready.
  DrawWizardFooter(true, "Import now", restore_check.Get("ready").AsBool(false),
                   &RestoreWizard::Run);
}

// ---- [SECTION] Steps 6 and 7: running and finished ----

void RestoreWizard::DrawStepProgress() {
  const ui::Theme& t = ui::GetTheme();
  const int64_t percent = restore_progress.Get("percent").AsInt(0);
  ui::Text(StrFormat("%s... %lld%%",
                     PhaseLabel(restore_progress.Get("phase").AsString()).c_str(),
                     static_cast<long long>(percent)));
  ui::Spacing(4);
  ui::ProgressBar(static_cast<float>(restore_progress.Get("percent").AsDouble(0) / 100.0), 0, 6);
  ui::Spacing(4);
  FaintNote("You can leave this page; the import keeps running on the server.");
  if (!restore_polling) {
    // Not followed any more (no timer could be started): say so and offer a way on.
    ui::Spacing(4);
    const std::string why = restore_error.empty() ? "Lost track of the restore" : restore_error;
    ui::TextWrapped(why + ". The import may still be running on the server.", t.danger,
                    t.font_size_small, kFontRegular);
    ui::Spacing(8);
    ui::BeginRow(t.button_height);
    if (ui::Button("Check again", ui::ButtonVariant::Secondary, kIconRefresh, 0, true)) {
      CheckAgain();
    }
    if (ui::Button("Close", ui::ButtonVariant::Ghost, 0, 0, true)) CloseRestore();
    ui::EndRow();
    return;
  }
  // While polls fail and are retried, the last failure is shown as a warning under the bar.
  if (!run_poll_error.empty()) {
    ui::Spacing(4);
    ui::TextWrapped(run_poll_error + ". The import may still be running; checking again...",
                    t.warning, t.font_size_small, kFontRegular);
  }
}

// Shows the counts the job reports, with the replaced forum taken from the report. The snapshot
// download uses this job's id, so the id must stay set until "Done".
void RestoreWizard::DrawStepFinished() {
  const ui::Theme& t = ui::GetTheme();
  ui::TextStyled("Import finished", t.success, kFontMedium, t.font_size);
  ui::Spacing(4);
  DrawRestoreReport(restore_report.Get("projected"), restore_report.Get("forum"));
  ui::Caption(DurationText(restore_report.Get("duration_seconds").AsDouble(0)));
  ui::Spacing(8);
  ui::BeginRow(t.button_height);
  const bool downloading = host_.SnapshotDownloading();
  if (ui::Button(downloading ? "Downloading...##snapshot"
                             : "Download the backup taken before the import##snapshot",
                 ui::ButtonVariant::Secondary, kIconDownload, 0, !downloading)) {
    host_.DownloadSnapshot(restore_job_id);
  }
  // "Done" closes the wizard; since the step is finished, CloseRestore does not delete the job.
  if (ui::Button("Done", ui::ButtonVariant::Primary, 0, 0, true)) CloseRestore();
  ui::EndRow();
}

}  // namespace backup
