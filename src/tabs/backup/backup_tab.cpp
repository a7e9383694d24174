// Draw: header -> OnCryptoJobDone -> restore job poll -> download card -> restore card (the
// wizard, restore_wizard.h) -> automatic backups card -> rollback confirmation -> PollRollback ->
// restore-from-snapshot confirmation. While the wizard is open only the header and the wizard show.
// Download: StartBackup -> raw GET /backup -> (plain) SaveBackupFile | (sealed) crypto thread ->
// OnCryptoJobDone -> SaveBackupFile. A backup that could not be saved or sealed yet is held for
// another try until it is saved or discarded.
// Rollback: StartRollback -> POST .../rollback -> timer -> PollRollback -> GET /restore/<job> ...
#include "tabs/backup/backup_tab.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/api.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/event_queue.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "tabs/backup/backup_jobs.h"
#include "tabs/backup/backup_model.h"
#include "tabs/backup/restore_wizard.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/file_dialog.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

// 1800000 ms is half an hour, the timeout of both raw downloads.
constexpr int kRawTimeoutMs = 1800000;
// A whole backup or snapshot may be as large as 2 GiB.
constexpr size_t kRawMaxBytes = size_t{2} << 30;
// The delay between two rollback polls, and before the first one.
constexpr int kRollbackPollMs = 1000;
// Consecutive failed polls after which the outcome is reported unknown instead of retried.
constexpr int kRollbackPollAttempts = 5;
constexpr uint32_t kIconDownload = 0xE896;
constexpr uint32_t kIconRollback = 0xE7A7;
constexpr uint32_t kIconSave = 0xE74E;
constexpr uint32_t kIconRestoreParts = 0xEA37;

// Bytes to megabytes for the status texts; 3145728 bytes gives 3.0.
double Mib(size_t bytes) { return static_cast<double>(bytes) / 1048576.0; }

// Holds the download card's state: the ticks, the passphrase fields, a held backup and the
// encryption job. It also holds the snapshot list and the rollback job. The restore wizard is a
// member that uses the tab through RestoreHost. Draw drives all of it each frame, checking the
// crypto job and the rollback timer before drawing.
class BackupTab final : public Tab, private backup::RestoreHost {
 public:
  explicit BackupTab(DashboardScreen& owner) : Tab(owner) {}

  ~BackupTab() override {
    // The passphrase fields and an unsaved plain backup are wiped when the tab is destroyed.
    SecureWipe(passphrase);
    SecureWipe(passphrase_confirm);
    SecureWipe(held_plain);
  }

  bool OpenDialog(std::string_view dialog) {
    // "encrypt" only ticks the box. "restore" opens the wizard's restore step unless it is already
    // open. "snaprestore" and "rollback" use the first listed snapshot and return false while none
    // is loaded.
    if (dialog == "encrypt") {
      encrypt = true;
      return true;
    }
    if (dialog == "restore") {
      if (!wizard.Open()) wizard.OpenRestore();
      return true;
    }
    if (dialog == "snaprestore" && snapshots.Size() > 0) {
      restore_snapshot_id = snapshots.At(0).Get("job_id").AsString();
      snapshot_restore_confirm_open = true;
      return true;
    }
    if (dialog == "rollback" && snapshots.Size() > 0) {
      AskRollback(snapshots.At(0));
      return true;
    }
    return false;
  }

  size_t StorageHeld() const {
    // Counts only storage on the heap: a string within an empty string's capacity counts 0.
    const auto heap = [](const std::string& s) {
      return s.capacity() > std::string().capacity() ? s.capacity() : 0;
    };
    size_t bytes = heap(held_plain) + heap(held_sealed);
    // The worker owns the job's strings until it is done.
    if (crypto_job && crypto_job->done.load()) {
      bytes += heap(crypto_job->input) + heap(crypto_job->output);
    }
    return bytes;
  }

  void ShowRestoreStep(const RestoreStepState& state) {
    wizard.ShowStepForTesting(state.step, state.job_id, state.summary, state.check, state.report,
                              state.progress, state.file_name, state.sealed);
  }

  void OnOpen() override {
    // The snapshot list is loaded again on every opening of the tab.
    LoadSnapshots();
    // F5 while the outcome of a rollback is unknown asks again.
    if (rollback_unknown) CheckRollbackAgain();
  }

  void Draw() override {
    DrawTabHeader("Backup & restore",
                  "Download everything in this application as one file, and restore it here or "
                  "into another of your apps.",
                  0);
    ui::EndRow();
    ui::Spacing(4);
    // Finished jobs are taken up before any card is drawn, so their result shows on this frame.
    OnCryptoJobDone();
    wizard.OnCryptoJobDone();
    wizard.PollJob();
    // While the wizard is open, the download card and the snapshot card are not drawn.
    if (!wizard.Open()) {
      DrawBackupSection();
      ui::Spacing(4);
    }
    wizard.DrawRestoreSection();
    if (!wizard.Open()) {
      ui::Spacing(4);
      DrawSnapshotsSection();
    }
    // A confirmed rollback starts at once; StartRollback itself refuses while another is under
    // way.
    if (ui::ConfirmModal("rollback", &rollback_confirm_open, "Roll back this app",
                         "Users, keys, configuration and the forum will be put back exactly as "
                         "they were on " +
                             rollback_taken_at +
                             ". Everything added or changed since then is removed. The current "
                             "state is saved first, so you can undo this from the same list.",
                         "Roll back", true, "ROLLBACK") == 1) {
      StartRollback();
    }
    // Runs every frame, but sends a request only when the poll timer has fired.
    PollRollback();
    if (ui::ConfirmModal("snaprestore", &snapshot_restore_confirm_open,
                         "Restore automatic backup",
                         "This opens the restore steps with this backup. Nothing changes until "
                         "you review and run it.",
                         "Continue", false, "") == 1) {
      // Only the snapshot's id goes to the wizard; the server changes nothing until the wizard
      // runs.
      wizard.RestoreFromSnapshot(restore_snapshot_id);
    }
  }

 private:
  // What the restore wizard uses of the tab.
  DashboardScreen& Dashboard() const override { return owner(); }
  std::weak_ptr<void> Liveness() const override { return Alive(); }
  bool SnapshotDownloading() const override { return snapshot_downloading; }

  // [SECTION] The download card

  bool Busy() const { return backup_busy || (crypto_job && crypto_encrypt); }
  // A backup is held while either held string has bytes.
  bool Holding() const { return !held_plain.empty() || !held_sealed.empty(); }

  void DrawOptionRow(const char* id, bool& value, std::string_view label,
                     std::string_view description) {
    const ui::Theme& t = ui::GetTheme();
    // A 40-pixel row: the checkbox, the label at the top, and the description 21 pixels lower in
    // the small faint font.
    ui::BeginRow(40);
    ui::Checkbox(id, value);
    const Rect r = ui::NextItemRect(0, 40);
    ui::TextCut(Vec2{r.x, r.y + 2}, label, r.w, kFontMedium, t.font_size, t.text);
    ui::TextCut(Vec2{r.x, r.y + 21}, description, r.w, kFontRegular, t.font_size_small,
                t.text_faint);
    ui::EndRow();
  }

  void DrawBackupSection() {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginCard("##backup", 0, 22);
    DrawSectionTitle("Download a backup",
                     "Only you, the owner, can back up or restore this application.");
    ui::Spacing(4);
    for (int i = 0; i < backup::kSectionCount; ++i) {
      // The pushed index keeps the five "##sec" checkboxes apart.
      ui::PushIdInt(i);
      DrawOptionRow("##sec", sections[i], backup::kSections[i].label,
                    backup::kSections[i].description);
      ui::PopId();
    }
    ui::Spacing(4);
    ui::Divider();
    DrawOptionRow("##encrypt", encrypt, "Encrypt with a passphrase",
                  "Recommended: the file contains emails and password hashes. The passphrase "
                  "can't be recovered.");
    // The passphrase fields show only while encrypting; their text stays when the box is unticked.
    if (encrypt) {
      ui::BeginColumns(2, -1, nullptr);
      ui::TextInputOptions first;
      first.password = true;
      first.placeholder = "At least 8 characters";
      ui::TextField("Passphrase", passphrase, first);
      ui::NextColumn();
      ui::TextInputOptions second;
      second.password = true;
      ui::TextField("Confirm passphrase", passphrase_confirm, second);
      ui::EndColumns();
    }
    ui::Spacing(4);
    ui::BeginRow(t.button_height);
    // While a backup is held, the download button is replaced by Save and Discard, so no new
    // download starts until the held one is saved or dropped.
    if (Holding()) {
      // "Encrypt and save" shows when the held copy is plain and encryption is ticked; a sealed
      // copy is always saved as it is.
      const bool seal = held_sealed.empty() && encrypt;
      if (ui::Button(seal ? "Encrypt and save" : "Save backup", ui::ButtonVariant::Primary,
                     kIconSave, 0, !Busy())) {
        SaveHeld();
      }
      if (ui::Button("Discard", ui::ButtonVariant::Ghost, 0, 0, !Busy())) DiscardHeld();
    } else if (ui::Button(Busy() ? "Working...##backup" : "Download backup##backup",
                          ui::ButtonVariant::Primary, kIconDownload, 0, !Busy())) {
      StartBackup();
    }
    if (!backup_status.empty()) ui::Caption(backup_status);
    ui::EndRow();
    ui::EndCard();
  }

  void StartBackup() {
    if (Busy()) return;
    // The ticks and the passphrase are checked before any request is sent.
    const std::string list = backup::SectionList(sections);
    const std::string invalid =
        backup::ValidateChoices(list, encrypt, passphrase, passphrase_confirm);
    if (!invalid.empty()) {
      ui::ShowToast(invalid, ui::kToastError, 4);
      return;
    }
    backup_busy = true;
    backup_status = "Preparing backup...";
    Api& api = owner().GetApi();
    // The session token travels as a query pair of the URL. `backup_request` ties the download to
    // the tab, and the answer goes to OnBackupDownloaded.
    api.Download(api.BuildUrl(owner().AppPath("/backup"),
                              QueryPairs{{"sections", list}, {"session_token", api.session_token}}),
                 [this](HttpResponse& response) { OnBackupDownloaded(response); },
                 Alive(), kRawTimeoutMs, kRawMaxBytes, &backup_request);
  }

  // The body is taken over, never copied: a backup may be as large as 2 GiB.
  void OnBackupDownloaded(HttpResponse& response) {
    // Any status but 200 fails. The toast text comes from DownloadError: the server's message, the
    // status, or the transport's error.
    backup_busy = false;
    if (response.status != 200) {
      backup_status.clear();
      ui::ShowToast(backup::DownloadError(response.status, response.body, response.error),
                    ui::kToastError, 6);
      return;
    }
    // "Encrypt" is read now: it may have been ticked or unticked while the download ran.
    if (!encrypt) {
      backup_status.clear();
      // The body is moved out, saved and then wiped. A failed save holds it plain for another try.
      std::string body = std::move(response.body);
      if (SaveBackupFile(body, false)) {
        SecureWipe(body);
      } else {
        Hold(std::move(body));
      }
      return;
    }
    // Ticked while the download ran, the fields were never checked: check them now.
    const std::string invalid =
        backup::ValidateChoices("-", true, passphrase, passphrase_confirm);
    if (!invalid.empty()) {
      ui::ShowToast(invalid, ui::kToastError, 6);
      // A bad passphrase keeps the download as a plain held copy. Fixing the fields and pressing
      // "Encrypt and save" continues from there.
      Hold(std::move(response.body));
      return;
    }
    StartEncryption(std::move(response.body));
  }

  void StartEncryption(std::string plain) {
    // Taken before `plain` is moved into the job.
    const size_t size = plain.size();
    auto job = std::make_shared<backup::CryptoJob>();
    job->input = std::move(plain);
    // The job gets its own copy, which the worker wipes. The tab's fields stay until a sealed file
    // is saved.
    job->passphrase = passphrase;
    // A refused thread leaves the job untouched, so its input is handed back to Hold.
    if (!backup::StartCryptoJob(job, true, backup::UiWake())) {
      SecureWipe(job->passphrase);
      ui::ShowToast("Could not start the encryption. Try again.", ui::kToastError, 6);
      Hold(std::move(job->input));
      return;
    }
    crypto_job = std::move(job);
    crypto_encrypt = true;
    // SaveHeld moved `held_plain` into `plain`, and a moved-from string need not be empty, so it
    // is cleared here.
    held_plain.clear();
    backup_status = StrFormat("Downloaded %.1f MB, encrypting...", Mib(size));
  }

  void OnCryptoJobDone() {
    if (!crypto_job) return;
    // While the worker runs, a redraw is asked for each frame so that `done` is checked again
    // without any input.
    if (!crypto_job->done.load()) {
      ui::RequestRedraw();
      return;
    }
    // `crypto_job` is emptied before any toast or dialog, so each finished job is handled once.
    const std::shared_ptr<backup::CryptoJob> job = std::move(crypto_job);
    crypto_job.reset();
    backup_status.clear();
    // The worker has already released its input, so after a failed encryption no backup is held
    // and the download must be made again.
    if (!job->ok) {
      ui::ShowToast("Could not encrypt the backup.", ui::kToastError, 4);
      return;
    }
    // The passphrase fields are wiped only once a sealed file has been written.
    if (SaveBackupFile(job->output, true)) {
      SecureWipe(passphrase);
      SecureWipe(passphrase_confirm);
      return;
    }
    // The sealed text is kept when the save fails, and SaveHeld tries it before anything else.
    held_sealed = std::move(job->output);
    backup_status = StrFormat("Encrypted (%.1f MB), not saved yet.", Mib(held_sealed.size()));
  }

  // A backup that is not saved (or not sealed) yet stays for another try.
  void Hold(std::string plain) {
    // Replaces any plain copy held before.
    held_plain = std::move(plain);
    backup_status = StrFormat("Downloaded %.1f MB, not saved yet.", Mib(held_plain.size()));
  }

  void SaveHeld() {
    if (!held_sealed.empty()) {
      if (SaveBackupFile(held_sealed, true)) {
        // Swapping with a new string frees the sealed text's storage.
        std::string().swap(held_sealed);
        backup_status.clear();
        SecureWipe(passphrase);
        SecureWipe(passphrase_confirm);
      }
      return;
    }
    // The tick is read now: unticked, the plain copy is saved as it is.
    if (!encrypt) {
      if (SaveBackupFile(held_plain, false)) {
        SecureRelease(held_plain);
        backup_status.clear();
      }
      return;
    }
    const std::string invalid =
        backup::ValidateChoices("-", true, passphrase, passphrase_confirm);
    if (!invalid.empty()) {
      ui::ShowToast(invalid, ui::kToastError, 4);
      return;
    }
    // On success StartEncryption clears `held_plain`; if the thread is refused, Hold puts the text
    // back.
    StartEncryption(std::move(held_plain));
  }

  // Frees the storage too: a backup may be as large as 2 GiB.
  void DiscardHeld() {
    // Both held copies and the status go, whichever was set.
    SecureRelease(held_plain);
    std::string().swap(held_sealed);
    backup_status.clear();
  }

  // Offers the save dialog; false (and said so) when it was cancelled or the write failed.
  bool SaveToFile(const std::string& name, const std::string& text) {
    // A cancelled dialog gives no path.
    const std::optional<std::string> path =
        GetFileChooser().PickSave(name, backup::BackupFilters());
    if (!path) {
      ui::ShowToast("The backup was not saved.", ui::kToastWarning, 4);
      return false;
    }
    if (!WriteFileAtomic(*path, text)) {
      ui::ShowToast("Could not write the backup file. Choose another place to save it.",
                    ui::kToastError, 6);
      return false;
    }
    ui::ShowToast("Backup saved", ui::kToastSuccess, 4);
    return true;
  }

  bool SaveBackupFile(const std::string& text, bool encrypted) {
    // The suggested name is made from the app name and today's local date.
    return SaveToFile(
        backup::BackupFileName(owner().app_name, backup::TodayLocalDate(), encrypted), text);
  }

  // [SECTION] Automatic backups

  void LoadSnapshots() override {
    snapshots_read.Sent();
    owner().GetApi().Get(
        owner().AppPath("/restore/snapshots"), QueryPairs{},
        [this](const ApiResult& r) {
          const json::Value& listed = r.data.Get("snapshots");
          // Take decides whether the answer counts; when it does not, the list held before stays.
          if (!snapshots_read.Take(r, listed, "Failed to load automatic backups")) return;
          snapshots = listed;
          // 7 days when the answer has no "keep_days" member.
          keep_days = r.data.Has("keep_days") ? r.data.Get("keep_days").AsInt(7) : 7;
        },
        Alive(), Fetch("snapshots"));
  }

  void DrawSnapshotsSection() {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginCard("##snapshots", 0, 22);
    DrawSectionTitle(
        "Automatic backups before restores",
        StrFormat("The server saves this app right before every restore into it and keeps that "
                  "copy for %lld days. Roll back puts users, keys, configuration and forum back "
                  "exactly as they were (anything added since is removed). Restore parts opens "
                  "the restore steps so you can pick what to bring back.",
                  static_cast<long long>(keep_days)));
    ui::Spacing(4);
    // The banner about an unknown rollback outcome shows even while the list is still loading.
    if (rollback_unknown) DrawRollbackUnknown();
    bool retry = false;
    const bool ready = snapshots_read.Ready("Loading...", &retry);
    if (retry) LoadSnapshots();
    if (!ready) {
      ui::EndCard();
      return;
    }
    if (snapshots.Empty()) {
      ui::Caption("None yet. One is made each time you restore into this app.");
      ui::EndCard();
      return;
    }
    // True from the moment the request is sent ("starting") until the outcome is final, so every
    // row's Roll back button is disabled meanwhile.
    const bool rolling = !rollback_job_id.empty();
    const char* rollback_label = rolling ? "Working...##rollback" : "Roll back##rollback";
    // The three buttons' width plus three gaps, reserved at each row's right; the negative width
    // gives the texts the rest.
    const float total = ui::CalcButtonWidth("Restore parts", kIconRestoreParts) +
                        ui::CalcButtonWidth("Download", kIconDownload) +
                        ui::CalcButtonWidth(rollback_label, kIconRollback) + 3 * t.spacing;
    for (size_t i = 0; i < snapshots.Size(); ++i) {
      const json::Value& s = snapshots.At(i);
      if (i > 0) ui::Divider();
      ui::PushIdInt(static_cast<int64_t>(i));
      const std::string id = s.Get("job_id").AsString();
      ui::BeginRow(48);
      const Rect r = ui::NextItemRect(-total, 48);
      ui::TextCut(Vec2{r.x, r.y + 4}, backup::FormatSnapshotTime(s.Get("taken_at")), r.w,
                  kFontMedium, t.font_size, t.text);
      ui::TextCut(Vec2{r.x, r.y + 25}, backup::SnapshotDetail(s), r.w, kFontRegular,
                  t.font_size_small, t.text_faint);
      ui::AlignRight(total);
      // One snapshot download at a time across all rows.
      if (ui::Button("Download", ui::ButtonVariant::Ghost, kIconDownload, 0,
                     !snapshot_downloading)) {
        DownloadSnapshot(id);
      }
      if (ui::Button("Restore parts", ui::ButtonVariant::Ghost, kIconRestoreParts, 0, true)) {
        restore_snapshot_id = id;
        snapshot_restore_confirm_open = true;
      }
      if (ui::Button(rollback_label, ui::ButtonVariant::Danger, kIconRollback, 0, !rolling)) {
        AskRollback(s);
      }
      ui::EndRow();
      ui::PopId();
    }
    ui::EndCard();
  }

  void DrawRollbackUnknown() {
    const ui::Theme& t = ui::GetTheme();
    const float button = ui::CalcButtonWidth("Check again", 0xE72C);
    ui::BeginRow(t.button_height);
    const Rect r = ui::NextItemRect(-(button + t.spacing), t.button_height);
    ui::TextCut(Vec2{r.x, r.y + 8}, "The rollback's outcome is unknown: the service could not "
                "be reached. It may still be running or done.",
                r.w, kFontMedium, t.font_size, t.warning);
    ui::AlignRight(button);
    if (ui::Button("Check again", ui::ButtonVariant::Secondary, 0xE72C, 0, true)) {
      CheckRollbackAgain();
    }
    ui::EndRow();
    ui::Spacing(6);
  }

  void DownloadSnapshot(const std::string& id) override {
    if (snapshot_downloading) return;
    snapshot_downloading = true;
    Api& api = owner().GetApi();
    api.Download(
        api.BuildUrl(owner().AppPath("/restore/" + UrlEncode(id) + "/snapshot"),
                     QueryPairs{{"session_token", api.session_token}}),
        [this](const HttpResponse& response) {
          snapshot_downloading = false;
          if (response.status != 200) {
            std::string message = json::Parse(response.body).Get("message").AsString();
            if (message.empty()) message = "The pre-restore backup isn't available";
            ui::ShowToast(message, ui::kToastError, 4);
            return;
          }
          SaveToFile(backup::SnapshotFileName(owner().app_name, backup::TodayLocalDate()),
                     response.body);
        },
        Alive(), kRawTimeoutMs, kRawMaxBytes, &snapshot_request);
  }

  // [SECTION] Rollback

  void AskRollback(const json::Value& snapshot) {
    if (!rollback_job_id.empty()) return;
    // The snapshot's id and formatted time are kept for the request, the confirmation text and the
    // final toast.
    rollback_snapshot_id = snapshot.Get("job_id").AsString();
    rollback_taken_at = backup::FormatSnapshotTime(snapshot.Get("taken_at"));
    rollback_confirm_open = true;
  }

  void StartRollback() {
    if (!rollback_job_id.empty()) return;
    json::Value body = json::Value::Object();
    // The body carries the confirmation word the service expects for a rollback.
    body.Set("confirm", json::Value("ROLLBACK"));
    // "starting" marks the request in flight, so AskRollback and StartRollback refuse before the
    // real job id is known.
    rollback_job_id = "starting";
    owner().GetApi().Post(
        owner().AppPath("/restore/snapshots/" + UrlEncode(rollback_snapshot_id) + "/rollback"),
        std::move(body),
        [this](const ApiResult& r) {
          const std::string job = r.data.Get("job_id").AsString();
          // An answer without a job id counts as a failure even when `r.ok` is true.
          if (!r.ok || job.empty()) {
            rollback_job_id.clear();
            ui::ShowToast(r.ErrorOr("The rollback could not start"), ui::kToastError, 6);
            return;
          }
          rollback_job_id = job;
          rollback_failures = 0;
          rollback_unknown = false;
          ui::ShowToast("Rolling back...", ui::kToastInfo, 3);
          ScheduleRollbackPoll(kRollbackPollMs);
        },
        Alive());
  }

  void ScheduleRollbackPoll(int ms) {
    // When the timer thread cannot be made, the outcome shows as unknown, and Check again can
    // retry.
    if (!rollback_poll.Schedule(ms, backup::UiWake())) rollback_unknown = true;
  }

  void CheckRollbackAgain() {
    // Does nothing without a job. Otherwise it clears the failure count and polls at once with a 0
    // ms timer.
    if (rollback_job_id.empty()) return;
    rollback_unknown = false;
    rollback_failures = 0;
    ScheduleRollbackPoll(0);
  }

  void PollRollback() {
    // Fired consumes the flag, so each timer sends one GET.
    if (rollback_job_id.empty() || !rollback_poll.Fired()) return;
    const std::string id = rollback_job_id;
    owner().GetApi().Get(
        owner().AppPath("/restore/" + UrlEncode(id)), QueryPairs{},
        [this, id](const ApiResult& r) { OnRollbackPolled(id, r); }, Alive(),
        Fetch("rollback"));
  }

  void OnRollbackPolled(const std::string& id, const ApiResult& r) {
    // The captured id makes an answer about an older job be ignored.
    if (id != rollback_job_id) return;
    const json::Value& job = r.data.Get("job");
    const std::string status = job.Get("status").AsString();
    // A job still running resets the failure count and schedules the next poll.
    if (r.ok && status == "running") {
      rollback_failures = 0;
      ScheduleRollbackPoll(kRollbackPollMs);
      return;
    }
    // A request that got no answer, or one the service may give next time, says nothing about the
    // rollback, which may be running or done: ask again, and after repeated failures say that the
    // outcome is unknown. Any other answer is final.
    if (backup::MayPassLater(r.status)) {
      // With 5 attempts, the fifth failure in a row stops retrying and shows the outcome as
      // unknown. The job id is kept, so Check again and F5 can resume.
      if (++rollback_failures < kRollbackPollAttempts) {
        ScheduleRollbackPoll(kRollbackPollMs);
      } else {
        rollback_unknown = true;
      }
      return;
    }
    // Any other answer is final: the job is forgotten and the banner cleared.
    rollback_job_id.clear();
    rollback_failures = 0;
    rollback_unknown = false;
    if (status == "done") {
      const json::Value& report = job.Get("report");
      ui::ShowToast(StrFormat("Rolled back: %lld users and %lld keys, as they were on %s",
                              static_cast<long long>(report.Get("users").AsInt()),
                              static_cast<long long>(report.Get("keys").AsInt()),
                              rollback_taken_at.c_str()),
                    ui::kToastSuccess, 6);
    } else {
      std::string error = job.Get("error").AsString();
      // The error comes from the job, then from the request's message, and otherwise is a fixed
      // text.
      if (error.empty() && !r.ok) error = r.message;
      if (error.empty()) error = "The rollback failed and nothing was changed";
      ui::ShowToast(error, ui::kToastError, 8);
    }
    // The manage data and the snapshot list are reloaded after every final outcome, whether it
    // succeeded or failed.
    owner().ReloadManage({});
    LoadSnapshots();
  }

  // All five sections are ticked at first.
  bool sections[backup::kSectionCount] = {true, true, true, true, true};
  bool encrypt = false;
  bool backup_busy = false;
  std::string passphrase;
  std::string passphrase_confirm;
  std::string backup_status;
  std::shared_ptr<backup::CryptoJob> crypto_job;
  // Set when the tab starts an encryption; Busy reads it together with `crypto_job`.
  bool crypto_encrypt = false;
  std::string held_plain;   // downloaded, not yet saved or sealed
  std::string held_sealed;  // sealed, not yet saved
  // A download may wait on the service for up to half an hour: leaving the tab aborts it.
  RequestSlot backup_request;
  RequestSlot snapshot_request;
  bool snapshot_downloading = false;
  json::Value snapshots;
  int64_t keep_days = 7;
  tabkit::ListRead snapshots_read;
  bool rollback_confirm_open = false;
  std::string rollback_snapshot_id;
  std::string rollback_taken_at;
  std::string rollback_job_id;  // "starting" while the rollback request runs
  backup::PollTimer rollback_poll;
  int rollback_failures = 0;
  bool rollback_unknown = false;
  bool snapshot_restore_confirm_open = false;
  std::string restore_snapshot_id;
  // Declared last, so the wizard is built after every other member and destroyed before any of
  // them.
  backup::RestoreWizard wizard{*this};
};

}  // namespace

std::unique_ptr<Tab> MakeBackupTab(DashboardScreen& owner) {
  return std::make_unique<BackupTab>(owner);
}

bool OpenBackupDialog(Tab& tab, std::string_view dialog) {
  auto* backup_tab = dynamic_cast<BackupTab*>(&tab);
  return backup_tab && backup_tab->OpenDialog(dialog);
}

size_t BackupStorageForTesting(Tab& tab) {
  auto* backup_tab = dynamic_cast<BackupTab*>(&tab);
  // 0 for any other kind of tab.
  return backup_tab ? backup_tab->StorageHeld() : 0;
}

bool ShowRestoreStepForTesting(Tab& tab, const RestoreStepState& state) {
  auto* backup_tab = dynamic_cast<BackupTab*>(&tab);
  if (!backup_tab) return false;
  backup_tab->ShowRestoreStep(state);
  return true;
}
