#include "app/app_lock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/detached_threads.h"
#include "core/log.h"
#include "ui/context.h"
#include "ui/text_input.h"
#include "ui/time_format.h"
#include "ui/toast.h"

namespace applock {

const std::vector<std::string> IdleChoiceLabels = {
    "Never", "1 minute", "2 minutes", "5 minutes", "10 minutes", "15 minutes", "30 minutes",
    "1 hour"};
const std::vector<int32_t> IdleChoiceMinutes = {0, 1, 2, 5, 10, 15, 30, 60};

int IdleChoiceIndex(int32_t minutes) {
  int index = 0;
  for (size_t i = 0; i < IdleChoiceMinutes.size(); ++i) {
    if (IdleChoiceMinutes[i] <= minutes) index = static_cast<int>(i);
  }
  return index;
}

namespace {

void RunJob(std::shared_ptr<AppLock::Job> job, std::function<void()> wake) {
  job->result = DeriveKeys(job->passcode, job->salt, job->iterations);
  SecureWipe(job->passcode);
  if (job->hold) job->hold->Wait();
  job->done.exchange(true);
  job.reset();
  if (wake) wake();
  wake = nullptr;
  ReleaseThreadCryptoState();
  DetachedThreadEnded();
}

}  // namespace

bool StartJob(const std::shared_ptr<AppLock::Job>& job, std::function<void()> wake) {
  DetachedThreadStarting();
  try {
    std::thread(RunJob, job, std::move(wake)).detach();
  } catch (const std::system_error& e) {
    DetachedThreadEnded();
    Log("applock: could not start the key derivation's thread: %s", e.what());
    return false;
  }
  return true;
}

}  // namespace applock

namespace {

constexpr char kTooMany[] =
    "Too many wrong passcodes. App lock was reset and you have been signed out.";
constexpr char kNotDecrypted[] = "Your saved sign-in could not be decrypted.";
constexpr char kNotSaved[] = "Could not save app lock settings.";
constexpr char kKeyringUnreadable[] =
    "The system keyring could not be read, so the app lock is off for now.";
constexpr char kNotSealed[] =
    "Your saved sign-in could not be sealed in the keyring, so it is still stored there "
    "unprotected.";
constexpr char kNotUpdated[] =
    "Your saved sign-in could not be updated in the keyring: you will need to sign in again at "
    "the next start.";
// The longest lockout of the schedule.
constexpr int64_t kLongestLockout = 480;

}  // namespace

AppLock::Job::~Job() {
  SecureWipe(passcode);
  SecureWipe(result.verifier);
  SecureWipe(result.key);
}

void AppLock::Hold::Release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  released_cv_.notify_all();
}

void AppLock::Hold::Wait() {
  // Bounded, so that a derivation run on the UI thread by mistake fails its test instead of
  // hanging it.
  std::unique_lock<std::mutex> lock(mutex_);
  released_cv_.wait_for(lock, std::chrono::seconds(60), [this] { return released_; });
}

AppLock::~AppLock() {
  SecureWipe(key);
  SecureWipe(pending_token);
  SecureWipe(passcode_input);
  SecureWipe(new_passcode);
  SecureWipe(confirm_passcode);
  SecureWipe(current_passcode);
}

double AppLock::Now() const {
  if (clock) return clock();
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

int64_t AppLock::WallNow() const { return WallClockNow(); }

bool AppLock::SignedIn() const { return !app_.session.token.empty(); }

std::string AppLock::Entropy() const { return app_.settings.lock_entropy; }

int64_t AppLock::LongestLockout() const {
  return std::min(applock::LockoutSeconds(config.failed), kLongestLockout);
}

// The lockout runs on the monotonic clock once it is known; the wall-clock end in lock.dat only
// arms it (at start-up, or when another running copy wrote a later one). A wall clock moved
// either way then neither shortens nor stretches it.
int64_t AppLock::LockoutRemaining() const {
  return static_cast<int64_t>(std::ceil(std::max(0.0, lockout_deadline_ - Now())));
}

double AppLock::UntilCountdownChanges() const {
  const double left = lockout_deadline_ - Now();
  if (left <= 0) return 1.0;
  // Just past the moment the whole seconds shown drop by one.
  return left - std::ceil(left) + 1.0 + 1e-3;
}

void AppLock::ArmLockout() {
  const int64_t left = std::clamp<int64_t>(config.lockout_until - WallNow(), 0, LongestLockout());
  if (left > 0) lockout_deadline_ = std::max(lockout_deadline_, Now() + static_cast<double>(left));
}

// ---- [SECTION] Called by the App ----

void AppLock::BeginLoad(std::function<void()> loaded) {
  key_unreadable_ = false;
  if (!applock::LockFileExists()) {
    Load();
    if (loaded) loaded();
    return;
  }
  loading_ = true;
  std::weak_ptr<int> owner = app_.alive;
  applock::ReadUserKeys(user_keys, [this, owner, loaded = std::move(loaded)] {
    if (!owner.lock()) return;
    Load();
    if (loaded) loaded();
  });
}

void AppLock::Load() {
  loading_ = false;
  if (!applock::LoadConfig(config, Entropy(), *user_keys)) {
    config = applock::Config{};
    if (applock::LockFileExists() && user_keys->keyring_answer == Lookup::kUnreachable) {
      // A keyring that is missing or locked is no damaged file: the lock may well be on, so its
      // state stays unknown (nothing is stored unsealed) until its key can be read.
      loading_ = true;
      key_unreadable_ = true;
      if (!told_key_unreadable_) {
        told_key_unreadable_ = true;
        Log("applock: the keyring could not be read for lock.dat's key; the lock's state is "
            "unknown until it can be");
        ui::ShowToast(kKeyringUnreadable, ui::kToastWarning, 8);
      }
    } else if (applock::LockFileExists()) {
      // Not silent: the lock the user set is off, and a sign-in sealed under it is gone.
      Log("applock: lock.dat could not be read; the app lock is off for this run");
      ui::ShowToast("The app lock's file could not be read, so the app lock is off.",
                    ui::kToastWarning, 8);
    }
  } else if (!config.enabled) {
    config = applock::Config{};
  }
  config.idle_minutes = applock::IdleChoiceMinutes[static_cast<size_t>(
      applock::IdleChoiceIndex(config.idle_minutes))];
  lockout_deadline_ = 0;
  ArmLockout();
  last_activity = Now();
}

void AppLock::BeginStartupUnlock(const std::string& saved,
                                 std::function<void(const std::string&)> done) {
  pending_token = saved;
  on_unlocked = std::move(done);
  startup_pending = true;
  SetLocked(true);
}

std::string AppLock::SealToken(const std::string& token) const {
  // A lock whose state is still unknown may be on.
  if (loading_) return {};
  if (!config.enabled) return token;
  if (key.size() == applock::kKeySize) return applock::SealTokenWithKey(key, token);
  return {};
}

void AppLock::LockToSeal() {
  if (!config.enabled || locked || !SignedIn()) return;
  SetLocked(true);
  seal_pending = true;
}

void AppLock::NoteActivity() { last_activity = Now(); }

void AppLock::LockNow() {
  if (!config.enabled || locked || !SignedIn()) return;
  SecureWipe(key);
  SetLocked(true);
}

void AppLock::IdleTick() {
  CatchUpCount();
  if (!config.enabled || locked || config.idle_minutes < 1) return;
  if (Now() - last_activity >= config.idle_minutes * 60.0) LockNow();
}

void AppLock::OnSystemEvent(platform::SystemEvent event) {
  const bool wanted = event == platform::SystemEvent::Minimized ? config.lock_on_minimize
                                                                : config.lock_on_system_lock;
  if (wanted) LockNow();
}

void AppLock::OnSignedOut() {
  SecureWipe(key);
  // Nothing typed into the settings card or its dialogs outlives the session.
  SecureWipe(new_passcode);
  SecureWipe(confirm_passcode);
  SecureWipe(current_passcode);
  change_open = disable_open = false;
  if (locked && !startup_pending) SetLocked(false);
}

void AppLock::PollJob() {
  if (!job || !job->done.load()) return;
  applock::Keys keys;
  keys.verifier = std::move(job->result.verifier);
  keys.key = std::move(job->result.key);
  keys.ok = job->result.ok;
  job.reset();
  auto then = std::move(on_job_done);
  on_job_done = nullptr;
  if (then) then(keys);
  SecureWipe(keys.verifier);
  SecureWipe(keys.key);
  ui::RequestRedraw();
}

// ---- [SECTION] Internal steps ----

void AppLock::SetLocked(bool v) {
  locked = v;
  if (!v) seal_pending = false;
  focus_pending = v;
  SecureWipe(passcode_input);
  error_text.clear();
  error_alert = false;
  ui::ClearFocus();
  last_activity = Now();
  app_.SyncWindow();
  ui::RequestRedraw();
  app_.WakeUi();
}

void AppLock::StoreSession(const std::string& with_key, const char* if_refused) {
  if (!app_.settings.remember_me || !SignedIn()) return;
  std::string value = with_key.empty() ? app_.session.token
                                       : applock::SealTokenWithKey(with_key, app_.session.token);
  std::function<void(bool)> done;
  if (if_refused) {
    std::weak_ptr<int> owner = app_.alive;
    done = [owner, if_refused](bool saved) {
      if (saved || !owner.lock()) return;
      Log("applock: the keyring did not take the re-saved sign-in; it holds the one before");
      ui::ShowToast(if_refused, ui::kToastWarning, 8);
    };
  }
  if (!value.empty()) SaveCredential(app_.api.base_url, std::move(value), std::move(done));
  SecureWipe(value);
}

bool AppLock::Write(const applock::Config& wanted) {
  return applock::UpdateLocked(Entropy(), *user_keys, [&wanted](applock::Config& disk, bool) {
    disk = wanted;
    return true;
  });
}

void AppLock::Save() {
  if (!Write(config)) ui::ShowToast(kNotSaved, ui::kToastError, 4);
}

void AppLock::StartDerive(std::string passcode, const std::string& salt, int32_t iterations,
                          std::function<void(applock::Keys&)> then) {
  if (job) {
    SecureWipe(passcode);
    return;
  }
  auto fresh = std::make_shared<Job>();
  fresh->passcode = std::move(passcode);
  SecureWipe(passcode);
  fresh->salt = salt;
  fresh->iterations = iterations;
  fresh->hold = hold;
  job = fresh;
  on_job_done = std::move(then);
  if (!applock::StartJob(fresh, app_.WakeCallback())) {
    // No thread to be had: derived here, a moment's wait instead of no way to unlock.
    fresh->result = applock::DeriveKeys(fresh->passcode, fresh->salt, fresh->iterations);
    SecureWipe(fresh->passcode);
    fresh->done.exchange(true);
  }
  ui::RequestRedraw();
}

bool AppLock::Matches(const applock::Keys& keys) const {
  return keys.ok && applock::ConstantTimeEquals(keys.verifier, config.verifier);
}

// A plain read: lock.dat is only ever replaced whole, so reading it needs no lock, and another
// process that holds the lock is not waited for.
void AppLock::MergeCounters() {
  applock::Config disk;
  if (!applock::LoadConfig(disk, Entropy(), *user_keys) || !disk.enabled ||
      disk.verifier != config.verifier) {
    return;
  }
  config.failed = std::max(config.failed, disk.failed);
  if (disk.lockout_until > config.lockout_until) {
    config.lockout_until = disk.lockout_until;
    ArmLockout();
  }
}

void AppLock::CatchUpCount() {
  if (!count_unsaved_) return;
  const applock::Config& counted = config;
  count_unsaved_ = !applock::UpdateLocked(
      Entropy(), *user_keys, [&counted](applock::Config& disk, bool loaded) {
        // Raised only: another copy may have counted more meanwhile, or changed the passcode.
        if (!loaded || !disk.enabled || disk.verifier != counted.verifier ||
            (disk.failed >= counted.failed && disk.lockout_until >= counted.lockout_until)) {
          return false;
        }
        disk.failed = std::max(disk.failed, counted.failed);
        disk.lockout_until = std::max(disk.lockout_until, counted.lockout_until);
        return true;
      });
}

void AppLock::TryUnlock() {
  if (job || passcode_input.empty()) return;
  MergeCounters();
  if (LockoutRemaining() >= 1) return;
  std::string passcode = passcode_input;
  SecureWipe(passcode_input);
  error_text.clear();
  StartDerive(std::move(passcode), config.salt, config.iterations,
              [this](applock::Keys& keys) { FinishUnlock(keys); });
}

void AppLock::FinishUnlock(applock::Keys& keys) {
  if (!Matches(keys)) {
    OnWrongPasscode();
    return;
  }
  config.failed = 0;
  config.lockout_until = 0;
  lockout_deadline_ = 0;
  Save();
  key = keys.key;
  if (!startup_pending) {
    SetLocked(false);
    StoreSession(key);
    return;
  }
  std::string token;
  bool opened = false;
  if (applock::HasSealPrefix(pending_token)) {
    opened = applock::OpenToken(key, pending_token, token);
  } else {
    token = pending_token;
    opened = !token.empty();
  }
  SecureWipe(pending_token);
  startup_pending = false;
  if (opened) {
    std::string sealed = applock::SealTokenWithKey(key, token);
    if (!sealed.empty()) SaveCredential(app_.api.base_url, std::move(sealed));
    SetLocked(false);
    auto done = std::move(on_unlocked);
    on_unlocked = nullptr;
    if (done) done(token);
    SecureWipe(token);
    return;
  }
  DeleteCredential(app_.api.base_url);
  on_unlocked = nullptr;
  SetLocked(false);
  ExpireToSignIn(kNotDecrypted);
}

void AppLock::ExpireToSignIn(const std::string& message) {
  // At start-up the sign-in screen is already behind the lock, where the App's expiry is quiet:
  // its toast is given here instead.
  if (app_.screen != App::kAuth) {
    app_.ExpireSession(message);
  } else {
    ui::ShowToast(message.empty() ? "Please sign in again." : message + " Please sign in again.",
                  ui::kToastWarning, 6);
  }
}

void AppLock::OnWrongPasscode() {
  int failed = config.failed + 1;
  const auto count = [&](applock::Config& disk, bool loaded) {
    if (loaded && disk.enabled && disk.verifier == config.verifier) {
      failed = std::max(config.failed, disk.failed) + 1;
    }
    if (failed >= applock::kMaxFailures) return false;
    CountFailure(failed);
    disk = config;
    return true;
  };
  const bool saved = applock::UpdateLocked(Entropy(), *user_keys, count);
  count_unsaved_ = !saved;
  if (failed >= applock::kMaxFailures) {
    ResetAndSignOut(kTooMany);
    return;
  }
  // Also when lock.dat could not even be locked: the attempt counts in memory all the same.
  if (config.failed != failed) CountFailure(failed);
  if (!saved) ui::ShowToast(kNotSaved, ui::kToastError, 4);
  error_text = applock::WrongPasscodeText(failed);
  error_alert = true;
}

void AppLock::CountFailure(int failed) {
  config.failed = failed;
  if (failed < 5) return;
  config.lockout_until = WallNow() + applock::LockoutSeconds(failed);
  lockout_deadline_ = Now() + static_cast<double>(applock::LockoutSeconds(failed));
}

void AppLock::ResetAndSignOut(const std::string& message) {
  DeleteCredential(app_.api.base_url);
  applock::DeleteLockFile();
  config = applock::Config{};
  lockout_deadline_ = 0;
  SecureWipe(key);
  SecureWipe(pending_token);
  startup_pending = false;
  on_unlocked = nullptr;
  change_open = disable_open = false;
  SetLocked(false);
  if (SignedIn()) {
    app_.SignOut(false);
  } else {
    ExpireToSignIn("");
  }
  ui::ShowToast(message, ui::kToastWarning, 8);
}

void AppLock::FollowLockLink() {
  if (startup_pending) {
    DeleteCredential(app_.api.base_url);
    SecureWipe(pending_token);
    startup_pending = false;
    on_unlocked = nullptr;
    SetLocked(false);
    ExpireToSignIn("");
  } else if (seal_pending) {
    SetLocked(false);
  } else {
    SetLocked(false);
    app_.SignOut(false);
  }
}

// ---- [SECTION] Turning on and off, changing the passcode ----

void AppLock::TurnOn() {
  if (job) return;
  const std::string refused = ValidatePasscode(new_passcode, confirm_passcode);
  if (!refused.empty()) {
    ui::ShowToast(refused, ui::kToastError, 4);
    return;
  }
  std::string salt;
  if (!RandomBytes(applock::kSaltSize, salt)) {
    ui::ShowToast("Could not set up the app lock.", ui::kToastError, 4);
    return;
  }
  std::string passcode = new_passcode;
  SecureWipe(new_passcode);
  SecureWipe(confirm_passcode);
  StartDerive(std::move(passcode), salt, new_iterations,
              [this, salt](applock::Keys& keys) { EnableWithKeys(salt, keys); });
}

void AppLock::EnableWithKeys(const std::string& salt, applock::Keys& keys) {
  if (!keys.ok) {
    ui::ShowToast("Could not set up the app lock.", ui::kToastError, 4);
    return;
  }
  if (user_keys->Any()) {
    Enable(salt, keys);
    return;
  }
  // The first lock of this user: its file's key is made first, which may wait for the keyring.
  auto made = std::make_shared<applock::Keys>();
  made->verifier = keys.verifier;
  made->key = keys.key;
  made->ok = true;
  making_key_ = true;
  std::weak_ptr<int> owner = app_.alive;
  applock::MakeUserKey(user_keys, [this, owner, salt, made](bool) {
    if (!owner.lock()) return;
    making_key_ = false;
    Enable(salt, *made);
    SecureWipe(made->verifier);
    SecureWipe(made->key);
    ui::RequestRedraw();
  });
}

void AppLock::Enable(const std::string& salt, const applock::Keys& keys) {
  applock::Config on = config;
  on.enabled = true;
  on.salt = salt;
  on.verifier = keys.verifier;
  on.iterations = new_iterations;
  on.failed = 0;
  on.lockout_until = 0;
  // A lock that is not in lock.dat would be off at the next start, and the sign-in sealed for
  // it lost: it is on only once saved.
  if (!Write(on)) {
    ui::ShowToast("Could not save app lock settings. App lock is still off.", ui::kToastError, 4);
    return;
  }
  config = std::move(on);
  lockout_deadline_ = 0;
  key = keys.key;
  StoreSession(key, kNotSealed);
  last_activity = Now();
  ui::ShowToast("App lock is on. Press Ctrl+L to lock at any time.", ui::kToastSuccess, 6);
}

void AppLock::TurnOff() {
  if (job || current_passcode.empty()) return;
  MergeCounters();
  if (LockoutRemaining() >= 1) return;
  std::string passcode = current_passcode;
  SecureWipe(current_passcode);
  StartDerive(std::move(passcode), config.salt, config.iterations,
              [this](applock::Keys& keys) { DisableWithKeys(keys); });
}

void AppLock::DisableWithKeys(applock::Keys& keys) {
  if (!Matches(keys)) {
    OnWrongPasscode();
    if (config.enabled) ui::ShowToast(error_text, ui::kToastError, 4);
    return;
  }
  applock::DeleteLockFile();
  config = applock::Config{};
  lockout_deadline_ = 0;
  SecureWipe(key);
  StoreSession({}, kNotUpdated);
  disable_open = false;
  ui::ShowToast("App lock is off.", ui::kToastInfo, 4);
}

void AppLock::ChangePasscode() {
  if (job) return;
  std::string refused = ValidatePasscode(new_passcode, confirm_passcode);
  if (current_passcode.empty()) refused = "Enter your current passcode.";
  if (!refused.empty()) {
    ui::ShowToast(refused, ui::kToastError, 4);
    return;
  }
  MergeCounters();
  if (LockoutRemaining() >= 1) return;
  std::string current = current_passcode;
  auto fresh = std::make_shared<std::string>(new_passcode);
  SecureWipe(current_passcode);
  SecureWipe(new_passcode);
  SecureWipe(confirm_passcode);
  StartDerive(std::move(current), config.salt, config.iterations, [this, fresh](applock::Keys& keys) {
    if (!Matches(keys)) {
      SecureWipe(*fresh);
      OnWrongPasscode();
      if (config.enabled) ui::ShowToast(error_text, ui::kToastError, 4);
      return;
    }
    config.failed = 0;
    std::string salt;
    if (!RandomBytes(applock::kSaltSize, salt)) {
      SecureWipe(*fresh);
      Save();
      ui::ShowToast("Could not change the passcode.", ui::kToastError, 4);
      return;
    }
    std::string next = *fresh;
    SecureWipe(*fresh);
    StartDerive(std::move(next), salt, new_iterations, [this, salt](applock::Keys& made) {
      if (!made.ok) {
        Save();
        ui::ShowToast("Could not change the passcode.", ui::kToastError, 4);
        return;
      }
      applock::Config changed = config;
      changed.salt = salt;
      changed.verifier = made.verifier;
      changed.iterations = new_iterations;
      changed.lockout_until = 0;
      // A passcode that is not in lock.dat would be gone at the next start, and the sign-in
      // sealed under it with it.
      if (!Write(changed)) {
        ui::ShowToast("Could not save app lock settings. The passcode was not changed.",
                      ui::kToastError, 4);
        return;
      }
      config = std::move(changed);
      lockout_deadline_ = 0;
      key = made.key;
      StoreSession(key, kNotUpdated);
      change_open = false;
      ui::ShowToast("Passcode changed.", ui::kToastSuccess, 4);
    });
  });
}
