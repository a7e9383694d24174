// The self-updater: asks the service for the signed manifest of the newest desktop build, offers
// it in a dialog, downloads it, checks its size and SHA-256 against the manifest, swaps it for the
// running program and starts the new program with "--updated" while this one closes its window.
// Everything runs on the UI thread but the download (an HTTP worker) and its digest.
//
//   Startup -> Check -> OnManifest -> (dialog) Install -> VerifyDownload -> InstallFile
//   -> SwapExecutable -> Relaunch -> close the window
//
// The App wires it in a few lines (see update_dialog.h for the drawing):
//   App::Init, last:      updater.Startup();
//   App::OnTimer:         updater.Tick();
//   App::Frame:           DrawUpdateDialog(updater);  (after the screen, not while locked)
//   settings page:        DrawUpdateSettingsCard(App::Instance()->updater);
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/updater_install.h"
#include "core/api.h"

class HttpClient;
struct Settings;

struct UpdaterOptions {
  // The key that manifests must be signed with: X then Y in hexadecimal (tests sign their own).
  std::string public_key_hex;        // the built-in key when empty
  std::string exe_path;              // the running program (/proc/self/exe) when empty
  std::vector<std::string> args;     // the process's arguments (/proc/self/cmdline) when empty
  std::function<void()> close_window;        // platform::Close when empty
  std::function<uint64_t()> now_ms;          // a monotonic clock in milliseconds when empty
  updater::SwapFault swap_fault;             // tests: fail a step of the swap
};

class Updater {
 public:
  enum State : int { kIdle = 0, kChecking, kUpToDate, kAvailable, kInstalling, kFailed };

  static constexpr const char* kCurrentVersion = "1.0.5";

  Updater(Api& api, HttpClient& http, Settings& settings, UpdaterOptions options = {});
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  void Startup();
  void Tick();
  void Check(bool manual);
  void Install();
  // The update dialog's "Skip this version".
  void SkipVersion();

  State state = kIdle;
  std::string version;
  std::string file;
  std::string sha256;
  std::string notes;  // unsigned: shown as plain text only
  int64_t size = 0;
  std::string error;
  bool show_banner = false;
  uint64_t last_check_tick = 0;
  std::shared_ptr<int> alive = std::make_shared<int>(0);
  // The process started by the last successful install.
  pid_t relaunched_pid = 0;

  // Swaps the verified bytes in for the running program and relaunches it; false on failure
  // (the state and the error then say why).
  bool InstallFile(const std::string& bytes);

  Settings& settings() const { return settings_; }

 private:
  void OnManifest(const ApiResult& result, bool manual);
  // `digest`: the body's SHA-256 in lower-case hexadecimal, computed on the worker.
  void VerifyDownload(const HttpResponse& response, const std::string& digest);
  void Fail(const std::string& message, bool toast);
  void OpenDownloadPage();
  std::string ExePath() const;
  uint64_t NowMs() const;

  Api& api_;
  HttpClient& http_;
  Settings& settings_;
  UpdaterOptions options_;
  int cleanup_ticks_ = 0;
};
