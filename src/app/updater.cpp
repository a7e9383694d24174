/*
 * Runs the update cycle on the UI thread. Startup and Tick decide when to check, Check asks the
 * service for the manifest, and OnManifest validates it and fills the public fields. Install
 * downloads the named file on its own HTTP worker, and VerifyDownload and InstallFile check it and
 * swap it in. `state` gates each step: Check refuses while checking or installing, Install needs
 * kAvailable, and Tick does nothing unless idle, up to date or failed. Clock, paths, arguments,
 * key and window closing come from UpdaterOptions when set.
 */
#include "app/updater.h"

#include <chrono>

#include "app/updater_manifest.h"
#include "core/crypto.h"
#include "core/http_client.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/window.h"
#include "ui/context.h"
#include "ui/toast.h"

namespace {

// Tick checks again once more than this many milliseconds have passed since the last check began.
constexpr uint64_t kCheckIntervalMs = 21599999;  // six hours
// Tick repeats the leftover cleanup on at most its first five calls that pass its state test.
constexpr int kCleanupTicks = 5;
constexpr int kManifestTimeoutMs = 15000;
constexpr int kDownloadTimeoutMs = 600000;
// 64 << 20 = 67108864 bytes, the download's max_bytes limit.
constexpr size_t kDownloadCap = size_t{64} << 20;

constexpr char kInvalidManifest[] = "The update information from the server is invalid or not signed.";
constexpr char kDiscarded[] = "The downloaded update failed verification and was discarded.";
constexpr char kNotWritable[] =
    "This folder isn't writable, so the update can't be installed automatically. Opening the "
    "download page.";

// The current version is a literal that parses, so the dereference holds. An equal version is not
// newer, so a manifest for 1.0.5 gives kUpToDate.
bool IsNewer(const updater::Version& candidate) {
  return candidate > *updater::ParseVersion(Updater::kCurrentVersion);
}

}  // namespace

Updater::Updater(Api& api, HttpClient& http, Settings& settings, UpdaterOptions options)
    : api_(api), http_(http), settings_(settings), options_(std::move(options)) {
  if (options_.public_key_hex.empty()) options_.public_key_hex = updater::kPublicKeyHex;
}

// Leftovers are cleared first. The arguments come from the options when given, else from
// /proc/self/cmdline, and "--updated" among them produces the success toast.
void Updater::Startup() {
  updater::CleanupLeftovers(ExePath());
  const std::vector<std::string> args =
      options_.args.empty() ? updater::CommandLine() : options_.args;
  if (updater::HasUpdatedFlag(args)) {
    ui::ShowToast(StrFormat("Updated to version %s.", kCurrentVersion), ui::kToastSuccess, 5);
  }
  if (settings_.auto_update) Check(false);
}

void Updater::Tick() {
  // While checking, available or installing, neither cleanup nor checks run.
  if (state != kIdle && state != kUpToDate && state != kFailed) return;
  // The previous program may still have been running at start-up, holding its ".old" file.
  if (cleanup_ticks_ < kCleanupTicks) {
    ++cleanup_ticks_;
    updater::CleanupLeftovers(ExePath());
  }
  // As settings.json says now: another running copy may have turned automatic checks off.
  if (NowMs() - last_check_tick > kCheckIntervalMs && settings_.Latest().auto_update) {
    Check(false);
  }
}

void Updater::Check(bool manual) {
  // A second call during a check or a download is ignored, so repeated clicks cannot stack
  // requests.
  if (state == kChecking || state == kInstalling) return;
  state = kChecking;
  // Set when the check starts, so a failed or slow check still waits the full interval before Tick
  // tries again.
  last_check_tick = NowMs();
  CallOpts opts;
  // No auth and no automatic error toasts: OnManifest decides what the user sees and toasts only
  // manual checks.
  opts.auth = false;
  opts.toast_errors = false;
  opts.timeout_ms = kManifestTimeoutMs;
  api_.Get("/api/desktop/latest", {},
           [this, manual](const ApiResult& result) { OnManifest(result, manual); }, alive, opts);
}

void Updater::OnManifest(const ApiResult& result, bool manual) {
  // A failed request goes back to kIdle, not kFailed, so the card shows no error.
  if (!result.ok) {
    state = kIdle;
    if (manual) ui::ShowToast(result.ErrorOr("Could not check for updates."), ui::kToastWarning, 4);
    return;
  }
  const std::optional<updater::Manifest> manifest =
      updater::ReadManifest(result.data, options_.public_key_hex);
  if (!manifest) {
    state = kFailed;
    error = kInvalidManifest;
    Log("update: %s", error.c_str());
    if (manual) ui::ShowToast(error, ui::kToastError, 6);
    return;
  }
  // ReadManifest has already checked that this version parses, so the dereference holds.
  if (!IsNewer(*updater::ParseVersion(manifest->version))) {
    state = kUpToDate;
    if (manual) {
      ui::ShowToast(StrFormat("You're on the latest version (%s).", kCurrentVersion), ui::kToastSuccess,
                    4);
    }
    return;
  }
  version = manifest->version;
  file = manifest->file;
  sha256 = manifest->sha256;
  size = manifest->size;
  notes = manifest->notes;
  state = kAvailable;
  Log("update: %s available (running %s)", version.c_str(), kCurrentVersion);
  // Another running copy may have skipped this version since this one started.
  if (manual || settings_.Latest().skipped_version != version) show_banner = true;
  ui::RequestRedraw();
}

void Updater::Install() {
  // Only from kAvailable, so a second click while installing does nothing.
  if (state != kAvailable) return;
  state = kInstalling;
  HttpRequest request;
  request.url = api_.base_url + "/download/desktop/" + file;
  request.timeout_ms = kDownloadTimeoutMs;
  request.max_bytes = kDownloadCap;
  request.share = WorkerShare::kOwnWorker;  // it may run for minutes, after its dialog
  // Hashing up to 60 MiB would stall a frame: the worker does it.
  auto digest = std::make_shared<std::string>();
  request.on_worker = [digest](HttpResponse& response) {
    if (response.status == 200) *digest = updater::HexEncode(Sha256(response.body));
  };
  // A weak copy of `alive`: once the Updater is destroyed, the callback finds it expired and
  // touches nothing.
  std::weak_ptr<int> owner = alive;
  http_.Submit(std::move(request), [this, owner, digest](HttpResponse& response) {
    if (owner.expired()) return;
    VerifyDownload(response, *digest);
  });
}

void Updater::VerifyDownload(const HttpResponse& response, const std::string& digest) {
  // Status 0 means no HTTP answer, so the client's error text is used instead of a code.
  if (response.status != 200) {
    error = response.status != 0 ? StrFormat("Download failed (HTTP %d).", response.status)
                                 : "Download failed: " + response.error;
  } else if (static_cast<int64_t>(response.body.size()) != size || digest != sha256) {
    error = kDiscarded;
  } else {
    // InstallFile's Fail paths set kFailed. Only the Create path leaves kInstalling, which goes
    // back to kAvailable so the dialog can offer the install again.
    if (!InstallFile(response.body) && state == kInstalling) state = kAvailable;
    return;
  }
  Log("update: %s", error.c_str());
  ui::ShowToast(error, ui::kToastError, 6);
  // Download and verification failures return to kAvailable, which enables Update now again.
  state = kAvailable;
}

bool Updater::InstallFile(const std::string& bytes) {
  const std::string exe = ExePath();
  if (exe.empty()) {
    Fail("Could not locate the running executable.", true);
    return false;
  }
  const updater::SwapResult swap = updater::SwapExecutable(exe, bytes, options_.swap_fault);
  if (!swap.ok) {
    switch (swap.step) {
      case updater::SwapStep::Create:
        Log("update: cannot write %s.new (error %d)", exe.c_str(), swap.error);
        // An unwritable folder does not set kFailed; the user is sent to the download page
        // instead.
        ui::ShowToast(kNotWritable, ui::kToastWarning, 7);
        OpenDownloadPage();
        break;
      case updater::SwapStep::Write:
      case updater::SwapStep::Flush:
        Fail("Could not save the update.", true);
        break;
      case updater::SwapStep::KeepOld:
        Fail(StrFormat("Could not replace the running app (error %d).", swap.error), true);
        break;
      default:
        Fail(StrFormat("Could not install the update (error %d).", swap.error), true);
        break;
    }
    return false;
  }
  pid_t pid = 0;
  // Relaunch returns 0 on success or the errno of the failed start.
  if (const int spawn_error = updater::Relaunch(exe, &pid, options_.swap_fault)) {
    // A build that cannot start here must not stay in the old one's place.
    if (!updater::RestoreOld(exe)) Log("update: could not put the previous program back");
    Fail(StrFormat("Could not start the updated app (error %d).", spawn_error), true);
    return false;
  }
  relaunched_pid = pid;
  Log("update: installed %s, restarting", version.c_str());
  // The new program has already been started with "--updated"; closing the window ends this run.
  if (options_.close_window) {
    options_.close_window();
  } else {
    platform::Close();
  }
  return true;
}

void Updater::SkipVersion() {
  // Stored in the settings, so later automatic checks, in this copy or another running one, keep
  // the dialog closed for this version.
  settings_.Change(&Settings::Values::skipped_version, version);
  settings_.Save();
  show_banner = false;
}

void Updater::Fail(const std::string& message, bool toast) {
  state = kFailed;
  error = message;
  Log("update: %s", message.c_str());
  if (toast) ui::ShowToast(message, ui::kToastError, 6);
}

void Updater::OpenDownloadPage() {
  // The address comes from the server setting; the opener takes web pages only.
  const std::string url = api_.base_url + "/download/desktop";
  ui::OpenInBrowser(url);
}

std::string Updater::ExePath() const {
  return options_.exe_path.empty() ? updater::ExePath() : options_.exe_path;
}

// The steady clock never goes back, so a change of the wall-clock time neither triggers nor delays
// checks.
uint64_t Updater::NowMs() const {
  if (options_.now_ms) return options_.now_ms();
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}
