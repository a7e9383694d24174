#include "app/app_lock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <thread>

#include "app/app.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/detached_threads.h"
#include "core/log.h"
#include "core/text.h"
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
constexpr char kTurnedOnElsewhere[] = "App lock was turned on in another window.";
constexpr char kTurnedOffElsewhere[] = "App lock was turned off in another window.";
constexpr char kChangedElsewhere[] =
    "The passcode was changed in another window, so yours was not changed.";
// The longest lockout of the schedule.
constexpr int64_t kLongestLockout = 480;

// What the idle check uses for a stored value.
int32_t ChosenMinutes(int32_t minutes) {
  return applock::IdleChoiceMinutes[static_cast<size_t>(applock::IdleChoiceIndex(minutes))];
}

bool SamePasscode(const applock::Config& a, const applock::Config& b) {
  return a.salt == b.salt && a.verifier == b.verifier && a.iterations == b.iterations;
}

// The counters and settings, what a copy changes in lock.dat without changing the passcode.
bool SameState(const applock::Config& a, const applock::Config& b) {
  return a.failed == b.failed && a.lockout_until == b.lockout_until &&
         a.idle_minutes == b.idle_minutes && a.lock_on_minimize == b.lock_on_minimize &&
         a.lock_on_system_lock == b.lock_on_system_lock;
}

// A copy of a secret that continuations share, wiped when the last one lets go of it.
std::shared_ptr<std::string> SharedSecret(std::string& secret) {
  std::shared_ptr<std::string> shared(new std::string(secret), [](std::string* copy) {
    SecureWipe(*copy);
    delete copy;
  });
  SecureWipe(secret);
  return shared;
}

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
  std::string stamp;
  if (!applock::LoadConfig(config, Entropy(), *user_keys, &stamp)) {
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
  config.idle_minutes = ChosenMinutes(config.idle_minutes);
  lockout_deadline_ = 0;
  ArmLockout();
  last_activity = Now();
  seen_ = config;
  seen_stamp_ = std::move(stamp);
}

void AppLock::BeginStartupUnlock(const std::string& saved,
                                 std::function<void(const std::string&)> done) {
  pending_token = saved;
  on_unlocked = std::move(done);
  startup_pending = true;
  SetLocked(true);
}

void AppLock::LockToSeal() {
  if (!config.enabled || locked || !SignedIn()) return;
  SetLocked(true);
  seal_pending = true;
}

void AppLock::NoteActivity() { last_activity = Now(); }

void AppLock::LockNow() {
  CatchUp();
  if (!config.enabled || locked || !SignedIn()) return;
  SecureWipe(key);
  SetLocked(true);
}

void AppLock::IdleTick() {
  if (remove_pending_) RemoveLockFile();
  if (config.enabled && !SameState(config, seen_)) Sync();
  CatchUp();
  if (!config.enabled || locked || config.idle_minutes < 1) return;
  if (Now() - last_activity >= config.idle_minutes * 60.0) LockNow();
}

void AppLock::OnSystemEvent(platform::SystemEvent event) {
  CatchUp();
  const bool wanted = event == platform::SystemEvent::Minimized ? config.lock_on_minimize
                                                                : config.lock_on_system_lock;
  if (wanted) LockNow();
}

void AppLock::AtExit(double patience_seconds) {
  if (remove_pending_) {
    RemoveLockFile(patience_seconds);
  } else if (config.enabled && !SameState(config, seen_)) {
    Sync(patience_seconds);
  }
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

bool AppLock::StoreSession(const char* if_refused) {
  return app_.settings.remember_me && SignedIn() &&
         KeepSignIn(app_.session.token, app_.SessionAccount(), if_refused) == Kept::kStored;
}

AppLock::Kept AppLock::KeepSignIn(const std::string& token, const std::string& account,
                                  const char* if_refused, std::function<void(bool)> done,
                                  bool made_now) {
  if (!app_.SavedSignInMayBeOf(account)) {
    Log("applock: settings.json keeps another sign-in for this server now; this one is not saved");
    return Kept::kNotRemembered;
  }
  CatchUp();
  if (loading_) return Kept::kStateUnknown;
  std::string value;
  if (!config.enabled) {
    value = token;
  } else if (key.size() == applock::kKeySize) {
    value = applock::SealTokenWithKey(key, token);
  } else {
    return Kept::kNeedsPasscode;
  }
  if (value.empty()) {
    Log("applock: the sign-in could not be sealed; it is not saved");
    return Kept::kStored;
  }
  std::shared_ptr<const applock::SignInBasis> basis;
  if (made_now) {
    basis = App::AnySignIn();
  } else {
    std::shared_ptr<applock::SignInBasis> own = app_.OwnSignIn(true);
    own->tokens.push_back(token);
    basis = std::move(own);
  }
  app_.NoteSavedSignIn(value, app_.SignInId());
  std::weak_ptr<int> owner = app_.alive;
  App* app = &app_;
  applock::ChangeSavedSignIn(
      app_.api.base_url, std::move(basis), SavedItem{value, app_.SignInId()},
      [owner, app, if_refused, done = std::move(done)](Replaced result, const std::string& id) {
        if (!owner.lock()) return;
        // Stored over this copy's own sign-in as another copy saved it, it keeps that one's
        // identity: this copy knows it by it from now on.
        if (result == Replaced::kDone) app->NoteSignInStored(id);
        if (result == Replaced::kLeft) {
          Log("applock: another copy has saved a later sign-in for this server; it stays");
        } else if (result == Replaced::kFailed && if_refused) {
          Log("applock: the keyring did not take the re-saved sign-in; it holds the one before");
          ui::ShowToast(if_refused, ui::kToastWarning, 8);
        }
        if (done) done(result != Replaced::kFailed);
      });
  SecureWipe(value);
  return Kept::kStored;
}

void AppLock::Save() {
  if (!Sync()) ui::ShowToast(kNotSaved, ui::kToastError, 4);
}

bool AppLock::Sync(double patience_seconds) {
  applock::Config wanted;
  applock::LockFileState now;
  const applock::Written written = applock::UpdateLockFile(
      Entropy(), *user_keys,
      [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
        if (!disk.loaded || !disk.config.enabled) return std::nullopt;
        wanted = WithUnsaved(disk);
        if (wanted == disk.config) return std::nullopt;
        return wanted;
      },
      &now, patience_seconds);
  if (!now.loaded || !now.config.enabled) {
    // No lock file to carry them into: another copy turned the lock off, or it no longer opens.
    seen_ = config;
    return false;
  }
  Take(now.config, now.stamp, wanted);
  return written != applock::Written::kHeld && written != applock::Written::kFailed;
}

applock::Config AppLock::WithUnsaved(const applock::LockFileState& disk) const {
  applock::Config merged = disk.config;
  if (config.idle_minutes != seen_.idle_minutes) merged.idle_minutes = config.idle_minutes;
  if (config.lock_on_minimize != seen_.lock_on_minimize) {
    merged.lock_on_minimize = config.lock_on_minimize;
  }
  if (config.lock_on_system_lock != seen_.lock_on_system_lock) {
    merged.lock_on_system_lock = config.lock_on_system_lock;
  }
  // Counted on another version of the file, they could undo what its writer counted or reset.
  if (disk.stamp == seen_stamp_) {
    merged.failed = config.failed;
    merged.lockout_until = config.lockout_until;
  }
  return merged;
}

void AppLock::Take(const applock::Config& on_disk, const std::string& stamp,
                   applock::Config wanted) {
  wanted.idle_minutes = ChosenMinutes(wanted.idle_minutes);
  // Sealed under the key of a passcode that is no longer lock.dat's, a sign-in would not open at
  // the next start: the passcode is asked for again before anything is sealed.
  if (!SamePasscode(wanted, config)) SecureWipe(key);
  const bool recount =
      wanted.failed != config.failed || wanted.lockout_until != config.lockout_until;
  config = std::move(wanted);
  seen_ = on_disk;
  seen_.idle_minutes = ChosenMinutes(seen_.idle_minutes);
  seen_stamp_ = stamp;
  if (recount) {
    lockout_deadline_ = 0;
    ArmLockout();
  }
}

void AppLock::CatchUp() {
  // The start-up, or a read of the keyring for lock.dat's key, has not ended; or the lock is off
  // here and lock.dat still waits to be removed.
  if (loading_ || remove_pending_) return;
  const std::string stamp = applock::LockFileStamp();
  // Nothing written since (a lock file gone while the lock is on here is news even so).
  if ((stamp == seen_stamp_ || stamp == unopened_stamp_) && !(stamp.empty() && config.enabled)) {
    return;
  }
  applock::LockFileState disk;
  disk.loaded = applock::LoadConfig(disk.config, Entropy(), *user_keys, &disk.stamp);
  if (disk.loaded && disk.config.enabled) {
    const bool was_on = config.enabled;
    Take(disk.config, disk.stamp, was_on ? WithUnsaved(disk) : disk.config);
    if (!was_on) {
      lockout_deadline_ = 0;
      ArmLockout();
      last_activity = Now();
    }
    unopened_stamp_.clear();
    return;
  }
  if (!disk.loaded && !disk.stamp.empty()) {
    unopened_stamp_ = disk.stamp;
    // Turned on by another copy with a key this one has not read (this user's first lock makes
    // it then): read from the keyring, and the file with it. A lock that is on here goes on as
    // it is: the file was damaged since.
    if (!config.enabled) BeginLoad([this] { app_.OnLockStateKnown(); });
    return;
  }
  // No lock file, or one with the lock off.
  if (!config.enabled) {
    seen_stamp_ = disk.stamp;
    return;
  }
  if (locked || job) return;
  const bool dialog_open = change_open || disable_open;
  TakeOff(disk.stamp);
  if (dialog_open) ui::ShowToast(kTurnedOffElsewhere, ui::kToastInfo, 6);
}

void AppLock::RemoveLockFile(double patience_seconds) {
  const applock::Written removed = RemoveLockFileIfStill(reset_, reset_stamp_, patience_seconds);
  remove_pending_ = removed == applock::Written::kHeld || removed == applock::Written::kFailed;
  if (remove_pending_) Log("applock: lock.dat could not be removed yet; tried again shortly");
  if (removed == applock::Written::kUnchanged && applock::LockFileExists()) {
    Log("applock: another copy set a lock since the reset; its lock.dat stays");
  }
}

applock::Written AppLock::RemoveLockFileIfStill(const applock::Config& lock,
                                                const std::string& stamp,
                                                double patience_seconds) {
  return applock::UpdateLockFile(
      Entropy(), *user_keys,
      [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
        const bool same =
            (!stamp.empty() && disk.stamp == stamp) ||
            (disk.loaded && disk.config.enabled && SamePasscode(disk.config, lock));
        if (!same) return std::nullopt;
        return applock::Config{};  // the lock off: no file
      },
      nullptr, patience_seconds);
}

void AppLock::TakeOff(const std::string& stamp) {
  config = applock::Config{};
  seen_ = config;
  seen_stamp_ = stamp;
  unopened_stamp_.clear();
  lockout_deadline_ = 0;
  SecureWipe(key);
  SecureWipe(new_passcode);
  SecureWipe(confirm_passcode);
  SecureWipe(current_passcode);
  change_open = disable_open = false;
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

void AppLock::CheckPasscode(std::string passcode,
                            std::function<void(applock::Keys&, bool saved)> right,
                            std::function<void()> counted) {
  // Kept until the answer: lock.dat replaced during the derivation asks for another.
  const std::shared_ptr<std::string> typed = SharedSecret(passcode);
  const applock::Config basis = config;
  StartDerive(*typed, basis.salt, basis.iterations,
              [this, typed, basis, right = std::move(right),
               counted = std::move(counted)](applock::Keys& keys) mutable {
    const bool match = keys.ok && applock::ConstantTimeEquals(keys.verifier, basis.verifier);
    bool replaced = false;
    int failed = 0;
    applock::Config wanted;
    applock::LockFileState now;
    const applock::Written written = applock::UpdateLockFile(
        Entropy(), *user_keys,
        [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
          const bool on = disk.loaded && disk.config.enabled;
          if (on && !SamePasscode(disk.config, basis)) {
            replaced = true;
            return std::nullopt;
          }
          // Without a lock file there is nothing to change: the count lives in memory.
          wanted = on ? WithUnsaved(disk) : config;
          if (match) {
            wanted.failed = 0;
            wanted.lockout_until = 0;
          } else {
            failed = wanted.failed + 1;
            if (failed >= applock::kMaxFailures) return std::nullopt;
            wanted.failed = failed;
            if (failed >= 5) wanted.lockout_until = WallNow() + applock::LockoutSeconds(failed);
          }
          if (!on) return std::nullopt;
          // Written even when a right passcode finds nothing to reset: a count that another copy
          // catches up later must see that the file was replaced since.
          return wanted;
        },
        &now);
    if (replaced) {
      Take(now.config, now.stamp, WithUnsaved(now));
      if (LockoutRemaining() < 1) CheckPasscode(*typed, std::move(right), std::move(counted));
      return;
    }
    if (failed >= applock::kMaxFailures) {
      ResetAndSignOut(kTooMany);
      return;
    }
    Take(now.loaded && now.config.enabled ? now.config : wanted, now.stamp, wanted);
    const bool saved =
        written != applock::Written::kHeld && written != applock::Written::kFailed;
    if (match) {
      right(keys, saved);
      return;
    }
    if (!saved) ui::ShowToast(kNotSaved, ui::kToastError, 4);
    error_text = applock::WrongPasscodeText(failed);
    error_alert = true;
    if (counted) counted();
  });
}

void AppLock::TryUnlock() {
  if (Deriving() || passcode_input.empty()) return;
  CatchUp();
  if (LockoutRemaining() >= 1) return;
  std::string passcode = passcode_input;
  SecureWipe(passcode_input);
  error_text.clear();
  CheckPasscode(
      std::move(passcode),
      [this](applock::Keys& keys, bool saved) {
        if (!saved) ui::ShowToast(kNotSaved, ui::kToastError, 4);
        FinishUnlock(keys);
      },
      {});
}

void AppLock::FinishUnlock(applock::Keys& keys) {
  key = keys.key;
  if (!startup_pending) {
    SetLocked(false);
    StoreSession();
    return;
  }
  ResumeWith(pending_token, true);
}

void AppLock::ResumeWith(const std::string& saved, bool read_again) {
  std::string token;
  bool opened = false;
  if (applock::HasSealPrefix(saved)) {
    opened = applock::OpenToken(key, saved, token);
  } else {
    token = saved;
    opened = !token.empty();
  }
  SecureWipe(pending_token);
  if (!opened && read_again) {
    // Another running copy may have changed the passcode since this start read the saved
    // sign-in, and sealed it again under the new key.
    rereading_ = true;
    std::weak_ptr<int> owner = app_.alive;
    LoadCredential(app_.api.base_url, [this, owner](bool, SavedItem& now) {
      if (!owner.lock()) return;
      rereading_ = false;
      app_.NoteSavedSignIn(now.value, now.id);
      // Unless the lock card's link ended the start-up unlock meanwhile.
      if (startup_pending) {
        app_.TakeSavedSignIn(now);
        app_.TakeNamingOfSavedSignIn();
        ResumeWith(now.value, false);
      }
      ui::RequestRedraw();
    });
    return;
  }
  startup_pending = false;
  if (opened) {
    // As the lock is now: another copy may have turned it off meanwhile. Kept for the account
    // settings.json named when the keyring gave it (nothing of this copy has changed that
    // since), unless another copy has kept another sign-in meanwhile.
    SetLocked(false);
    KeepSignIn(token, app_.settings.RememberedAccount(app_.api.base_url).value_or(""));
    auto done = std::move(on_unlocked);
    on_unlocked = nullptr;
    if (done) done(token);
    SecureWipe(token);
    return;
  }
  ForgetOwnSignIn();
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

void AppLock::ForgetOwnSignIn() {
  applock::ChangeSavedSignIn(app_.api.base_url, app_.OwnSignIn(false), std::nullopt);
}

void AppLock::ResetAndSignOut(const std::string& message) {
  ForgetOwnSignIn();
  reset_ = config;
  reset_stamp_ = seen_stamp_;
  TakeOff("");
  RemoveLockFile();
  SecureWipe(pending_token);
  startup_pending = false;
  on_unlocked = nullptr;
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
    ForgetOwnSignIn();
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
  // The card may still offer to turn on a lock another copy turned on since the last tick.
  CatchUp();
  if (config.enabled) {
    TakeLockTurnedOnElsewhere();
    return;
  }
  // Reading the key of another copy's new lock: what it holds shows in a moment.
  if (!StateKnown()) return;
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
  // it lost: it is on only once saved. One that another copy turned on meanwhile (during the
  // derivation) stays: its sign-ins are sealed under its passcode.
  applock::LockFileState now;
  bool on_elsewhere = false;
  const applock::Written written = applock::UpdateLockFile(
      Entropy(), *user_keys,
      [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
        on_elsewhere = disk.loaded && disk.config.enabled;
        if (on_elsewhere) return std::nullopt;
        return on;
      },
      &now);
  if (on_elsewhere) {
    CatchUp();
    TakeLockTurnedOnElsewhere();
    return;
  }
  if (written != applock::Written::kSaved) {
    ui::ShowToast("Could not save app lock settings. App lock is still off.", ui::kToastError, 4);
    return;
  }
  Take(now.config, now.stamp, on);
  // What this copy turned off before is on again: the file stays.
  remove_pending_ = false;
  lockout_deadline_ = 0;
  key = keys.key;
  StoreOtherSignIns({}, key, StoreSession(kNotSealed));
  last_activity = Now();
  ui::ShowToast("App lock is on. Press Ctrl+L to lock at any time.", ui::kToastSuccess, 6);
}

void AppLock::TakeLockTurnedOnElsewhere() {
  SecureWipe(new_passcode);
  SecureWipe(confirm_passcode);
  ui::ShowToast(kTurnedOnElsewhere, ui::kToastInfo, 6);
}

void AppLock::TurnOff() {
  if (job || current_passcode.empty()) return;
  CatchUp();
  if (!config.enabled || LockoutRemaining() >= 1) return;
  std::string passcode = current_passcode;
  SecureWipe(current_passcode);
  CheckPasscode(std::move(passcode), [this](applock::Keys& keys, bool) { DisableWithKeys(keys); },
                [this] { ui::ShowToast(error_text, ui::kToastError, 4); });
}

void AppLock::DisableWithKeys(applock::Keys& keys) {
  // Off only once lock.dat is gone: a lock that stays in the file would be on again at the next
  // start (and at the other copies' next look), beside sign-ins stored in plain.
  const applock::Written removed = RemoveLockFileIfStill(config, seen_stamp_);
  if (removed == applock::Written::kHeld || removed == applock::Written::kFailed) {
    ui::ShowToast("Could not save app lock settings. App lock is still on.", ui::kToastError, 4);
    return;
  }
  if (removed == applock::Written::kUnchanged && applock::LockFileExists()) {
    // Another passcode since the check: its lock stays, and with it the sign-ins sealed under it.
    CatchUp();
    ui::ShowToast("The passcode was changed in another window. App lock is still on.",
                  ui::kToastError, 6);
    return;
  }
  TakeOff("");
  remove_pending_ = false;
  StoreOtherSignIns(keys.key, {}, StoreSession(kNotUpdated));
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
  CatchUp();
  if (!config.enabled || LockoutRemaining() >= 1) return;
  std::string current = current_passcode;
  const std::shared_ptr<std::string> fresh = SharedSecret(new_passcode);
  SecureWipe(current_passcode);
  SecureWipe(confirm_passcode);
  CheckPasscode(
      std::move(current),
      // The count the right passcode set to 0 is written with the new passcode, if not before.
      [this, fresh](applock::Keys& old, bool) {
        std::string salt;
        if (!RandomBytes(applock::kSaltSize, salt)) {
          ui::ShowToast("Could not change the passcode.", ui::kToastError, 4);
          return;
        }
        // Kept for the sign-ins of other servers sealed under it.
        const std::shared_ptr<std::string> old_key = SharedSecret(old.key);
        StartDerive(*fresh, salt, new_iterations, [this, salt, old_key](applock::Keys& made) {
          ChangeTo(salt, made, *old_key);
        });
      },
      [this] { ui::ShowToast(error_text, ui::kToastError, 4); });
}

void AppLock::ChangeTo(const std::string& salt, applock::Keys& made,
                       const std::string& old_key) {
  if (!made.ok) {
    ui::ShowToast("Could not change the passcode.", ui::kToastError, 4);
    return;
  }
  // The passcode alone changes in lock.dat as it is now. One that is not in lock.dat would be
  // gone at the next start, and the sign-in sealed under it with it.
  applock::Config changed;
  applock::LockFileState now;
  bool gone = false;
  bool replaced = false;
  const applock::Written written = applock::UpdateLockFile(
      Entropy(), *user_keys,
      [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
        // Turned off by another copy meanwhile: a change would turn it on again.
        gone = !disk.loaded && disk.stamp.empty();
        // Another passcode (or a file this copy cannot read) since the current one was checked:
        // the sign-ins sealed under it would no longer open.
        replaced = !gone && !(disk.loaded && disk.config.enabled &&
                              SamePasscode(disk.config, config));
        if (gone || replaced) return std::nullopt;
        changed = WithUnsaved(disk);
        changed.salt = salt;
        changed.verifier = made.verifier;
        changed.iterations = new_iterations;
        changed.failed = 0;
        changed.lockout_until = 0;
        return changed;
      },
      &now);
  if (gone) {
    // Taken with a word on why the dialog closes.
    CatchUp();
    return;
  }
  if (replaced) {
    CatchUp();
    change_open = false;
    ui::ShowToast(kChangedElsewhere, ui::kToastError, 6);
    return;
  }
  if (written != applock::Written::kSaved) {
    ui::ShowToast("Could not save app lock settings. The passcode was not changed.",
                  ui::kToastError, 4);
    return;
  }
  Take(now.config, now.stamp, changed);
  lockout_deadline_ = 0;
  key = made.key;
  const bool stored = StoreSession(kNotUpdated);
  if (old_key.size() == applock::kKeySize) StoreOtherSignIns(old_key, key, stored);
  change_open = false;
  ui::ShowToast("Passcode changed.", ui::kToastSuccess, 4);
}

namespace {

void TellNotUpdated(const std::string& server) {
  Log("applock: the sign-in of another server could not be stored again");
  ui::ShowToast(StrFormat("The saved sign-in for %s could not be updated in the keyring: you "
                          "will need to sign in again there.",
                          server.c_str()),
                ui::kToastWarning, 8);
}

// The saved sign-in as the lock keeps it now (empty when it could not be sealed); none when it
// is not in the form the lock kept it (sealed under another passcode, or stored again already),
// and so not this change's.
std::optional<std::string> StoredAgain(const std::string& value, const std::string& from_key,
                                       const std::string& to_key) {
  std::string token;
  if (from_key.empty() ? applock::HasSealPrefix(value)
                       : !applock::OpenToken(from_key, value, token)) {
    return std::nullopt;
  }
  if (from_key.empty()) token = value;
  std::string stored = to_key.empty() ? token : applock::SealTokenWithKey(to_key, token);
  SecureWipe(token);
  return stored;
}

}  // namespace

void AppLock::StoreOtherSignIns(const std::string& from_key, const std::string& to_key,
                                bool stored_here) {
  // Another copy may have saved sign-ins this one never read: the keyring says which there are.
  // This server's is among them: stored again by this copy just before, it is no longer in the
  // form the lock kept it, unless the keyring refused it (then told already) or another copy's
  // later sign-in stands there instead.
  const std::string told = stored_here ? app_.api.base_url : std::string();
  std::string from_copy = from_key;
  std::string to_copy = to_key;
  const std::shared_ptr<std::string> from = SharedSecret(from_copy);
  const std::shared_ptr<std::string> to = SharedSecret(to_copy);
  std::weak_ptr<int> owner = app_.alive;
  App* app = &app_;
  ReadSavedSignIns([owner, app, told, from, to](Lookup searched, std::vector<SavedSignIn>& found) {
    if (!owner.lock()) return;
    if (searched == Lookup::kUnreachable) {
      // Which there are is not known: those settings.json names as kept are told.
      for (const auto& [server, account] : app->settings.Latest().remembered_accounts) {
        if (!account.empty() && server != told) TellNotUpdated(server);
      }
      return;
    }
    for (SavedSignIn& saved : found) {
      const bool tell = saved.key != told;
      if (saved.read == Lookup::kUnreachable) {
        if (tell) TellNotUpdated(saved.key);
        continue;
      }
      if (saved.read != Lookup::kFound || saved.value.empty()) continue;
      std::optional<std::string> stored = StoredAgain(saved.value, *from, *to);
      if (!stored) continue;
      if (stored->empty()) {
        if (tell) TellNotUpdated(saved.key);
        continue;
      }
      // Only over what was read: another copy may have saved a later sign-in there since. It
      // stays the sign-in it was, of the identity it has.
      auto read = std::make_shared<applock::SignInBasis>();
      read->values.push_back(saved.value);
      applock::ChangeSavedSignIn(
          saved.key, std::move(read), SavedItem{*stored, {}},
          [owner, tell, server = saved.key](Replaced result, const std::string&) {
            if (tell && result == Replaced::kFailed && owner.lock()) TellNotUpdated(server);
          });
      SecureWipe(*stored);
    }
  });
}
