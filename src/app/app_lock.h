// The app lock: an optional passcode that locks the window (a passcode card replaces every
// screen) on demand, after an idle period and on system events, and keeps the remembered session
// token sealed under a key derived from the passcode. The key derivation runs on a detached
// worker thread; everything else belongs to the UI thread. The drawing is in
// screens/lock/lock_screens.cpp; the storage in app/lock_file.h.
//
//   Off --turn on--> Unlocked --LockNow/idle/system event--> Locked --passcode--> Unlocked
//   start-up with a saved token: Locked (startup) --passcode--> session resumed
//   remembered sign-in with no key: Locked (sealing) --passcode--> token stored sealed
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/lock_file.h"
#include "platform/session_monitor.h"

class App;

namespace applock {

extern const std::vector<std::string> IdleChoiceLabels;
extern const std::vector<int32_t> IdleChoiceMinutes;
// The choice for a stored idle value: the longest choice not above it, so what the settings show
// is what the idle check uses.
int IdleChoiceIndex(int32_t minutes);

}  // namespace applock

class AppLock {
 public:
  // Keeps a finished derivation from reporting until released: tests set one to check what the
  // program does while a derivation runs, whatever the machine's speed.
  class Hold {
   public:
    void Release();
    void Wait();

   private:
    std::mutex mutex_;
    std::condition_variable released_cv_;
    bool released_ = false;
  };

  struct Job {
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
    // The last owner may be the worker of a derivation nobody waits for any more.
    ~Job();
    std::string passcode;
    std::string salt;
    int32_t iterations = 0;
    applock::Keys result;
    std::shared_ptr<Hold> hold;
    std::atomic<bool> done{false};
  };

  explicit AppLock(App& app) : app_(app) {}
  ~AppLock();
  AppLock(const AppLock&) = delete;
  AppLock& operator=(const AppLock&) = delete;

  // ---- Called by the App ----
  // Start-up: reads lock.dat once its keys are known (the keyring answers asynchronously, and is
  // asked only when there is a lock.dat); `loaded` runs then, possibly before this returns.
  void BeginLoad(std::function<void()> loaded);
  // Reads lock.dat with the keys known.
  void Load();
  void BeginStartupUnlock(const std::string& saved, std::function<void(const std::string&)> done);
  // What became of a sign-in handed to KeepSignIn.
  enum class Kept {
    kStored,         // handed to the keyring, plain with the lock off, sealed with it on
    kNeedsPasscode,  // the lock is on and its key is not in memory: nothing stored
    kStateUnknown,   // whether the lock is on is not known yet: nothing stored
    kNotRemembered,  // settings.json keeps another account's sign-in, or none: nothing stored
  };
  // The one way a session token is saved for the next start: only while settings.json names
  // `account` (the token's) as the one kept for this server at this moment (another running copy
  // may have signed in with "Remember me", or out, since), and sealed or plain as lock.dat says
  // at this moment (another copy may have turned the lock on or off, or changed the passcode).
  // `if_refused`: what the user is told when the keyring does not take it; `done` gets the
  // keyring's answer. `made_now`: a sign-in made now replaces whatever is saved; otherwise only
  // this copy's own saved sign-in, or none, is replaced (another copy's later one stays).
  Kept KeepSignIn(const std::string& token, const std::string& account,
                  const char* if_refused = nullptr, std::function<void(bool)> done = {},
                  bool made_now = false);
  void LockToSeal();
  void NoteActivity();
  void LockNow();
  // Every 5 seconds: the idle lock, and what lock.dat did not take (another process held its
  // lock), a failure count or a setting, written once it can be.
  void IdleTick();
  void OnSystemEvent(platform::SystemEvent event);
  void PollJob();
  // Signing out or expiring: the key and anything pending go.
  void OnSignedOut();
  // The exit: what lock.dat did not take while another process held its lock (a removal, a
  // failure count or a setting) is written, that process waited for up to `patience_seconds`.
  void AtExit(double patience_seconds);

  // ---- Drawing (screens/lock/lock_screens.cpp) ----
  void DrawLockScreen();
  void DrawSettingsCard();
  void DrawModals();
  void ToggleRow(std::string_view title, std::string_view description, std::string_view id,
                 bool& value);

  // ---- Operations behind the controls ----
  void TryUnlock();
  void TurnOn();
  void TurnOff();
  void ChangePasscode();
  // Link of the lock card: by the lock's state, back to sign-in, skip or sign out.
  void FollowLockLink();
  static std::string ValidatePasscode(std::string_view passcode, std::string_view confirm) {
    return applock::ValidatePasscode(passcode, confirm);
  }

  bool Enabled() const { return config.enabled; }
  // False until lock.dat was read (the start-up has not asked yet, or its key has not come):
  // whether the lock is on is unknown.
  bool StateKnown() const { return !loading_; }
  // The keyring could not be read for lock.dat's key (none runs, or it is locked): the state
  // stays unknown until BeginLoad reads it.
  bool KeyUnreadable() const { return key_unreadable_; }
  // A derivation runs, the lock file's key is being made, or the saved sign-in is read again.
  bool Deriving() const { return job != nullptr || making_key_ || rereading_; }
  // Seconds of lockout left; 0 when none is in force.
  int64_t LockoutRemaining() const;
  // Seconds until the whole seconds of LockoutRemaining drop by one (1 when no lockout runs):
  // the countdown wakes only then.
  double UntilCountdownChanges() const;
  bool SignedIn() const;
  double Now() const;
  int64_t WallNow() const;

  applock::Config config;
  std::shared_ptr<applock::UserKeys> user_keys = std::make_shared<applock::UserKeys>();
  bool locked = false;
  bool startup_pending = false;
  bool seal_pending = false;
  std::string pending_token;
  std::function<void(const std::string&)> on_unlocked;
  std::string key;
  double last_activity = 0;
  std::shared_ptr<Job> job;
  std::function<void(applock::Keys&)> on_job_done;
  std::string passcode_input;
  std::string error_text;
  bool error_alert = false;
  bool focus_pending = false;
  std::string new_passcode;
  std::string confirm_passcode;
  std::string current_passcode;
  bool change_open = false;
  bool disable_open = false;

  // Iterations for a new passcode (tests lower it to the smallest the file accepts).
  int32_t new_iterations = applock::kDefaultIterations;
  // Taken by each derivation that starts while it is set; never set by the program.
  std::shared_ptr<Hold> hold;
  // The monotonic clock in seconds (CLOCK_BOOTTIME: it goes on during suspend); tests install
  // the driver's.
  std::function<double()> clock;

 private:
  void SetLocked(bool v);
  // Saves the signed-in session for the next start (KeepSignIn) when it is remembered; true when
  // it was handed to the keyring. `if_refused`: what the user is told when the keyring does not
  // take it, where what it keeps instead matters (unsealed under a new lock, sealed under a key
  // that no longer opens it).
  bool StoreSession(const char* if_refused = nullptr);
  // Saves the settings changed here, with an error toast when lock.dat could not take them.
  void Save();
  // Writes what lock.dat does not hold yet of this copy's changes onto lock.dat as it is now, and
  // takes the rest from it; false when they could not be written.
  bool Sync(double patience_seconds = 0);
  // lock.dat as read, with this copy's unsaved changes on it: the settings changed here, and the
  // counters when lock.dat was not replaced since they were counted.
  applock::Config WithUnsaved(const applock::LockFileState& disk) const;
  // Takes lock.dat's state: `on_disk` as it is there, `wanted` as this copy goes on with.
  void Take(const applock::Config& on_disk, const std::string& stamp, applock::Config wanted);
  // Takes what another running copy wrote into lock.dat since this one last read or wrote it:
  // the lock turned on (its file's key is read from the keyring first when this copy has none
  // that opens it) or off, another passcode, settings and counters. A lock turned off elsewhere
  // is taken once this copy is neither locked nor deriving: its lock card still takes the
  // passcode it asks for; a dialog of the settings card it closes says why.
  void CatchUp();
  // The lock gone from lock.dat: off here too, and nothing typed for it kept.
  void TakeOff(const std::string& stamp);
  // Removes lock.dat (the lock reset here) under its lock; while another process holds that
  // lock, the removal is tried again on the timer and at the exit.
  void RemoveLockFile(double patience_seconds = 0);
  // Removes lock.dat under its lock while it still holds `lock` (its passcode), or is still the
  // file of `stamp`; kUnchanged, nothing removed, where another copy has set another since.
  applock::Written RemoveLockFileIfStill(const applock::Config& lock, const std::string& stamp,
                                         double patience_seconds = 0);
  void StartDerive(std::string passcode, const std::string& salt, int32_t iterations,
                   std::function<void(applock::Keys&)> then);
  // Checks a passcode against lock.dat's (another running copy may change it meanwhile, and
  // then it is checked again): `right` gets the keys of the right one; a wrong one is counted in
  // lock.dat, then `counted` runs unless that was the last attempt. `saved`: lock.dat took the
  // count's reset.
  void CheckPasscode(std::string passcode, std::function<void(applock::Keys&, bool saved)> right,
                     std::function<void()> counted);
  void FinishUnlock(applock::Keys& keys);
  // The start-up unlock once the passcode was right: the session resumed with the saved sign-in,
  // or (it does not open) the sign-in screen.
  void ResumeWith(const std::string& saved, bool read_again);
  // Removes this server's saved sign-in while it is still the one this copy read or kept.
  void ForgetOwnSignIn();
  void ResetAndSignOut(const std::string& message);
  void ExpireToSignIn(const std::string& message);
  void EnableWithKeys(const std::string& salt, applock::Keys& keys);
  // Turns the lock on with the new passcode, unless another copy turned it on meanwhile: its lock
  // is then taken instead.
  void Enable(const std::string& salt, const applock::Keys& keys);
  // The lock found on in lock.dat when turning it on here: taken, and the typed passcode dropped.
  void TakeLockTurnedOnElsewhere();
  void DisableWithKeys(applock::Keys& keys);
  // The change's second step: the new passcode's keys made. `old_key`: the current passcode's.
  void ChangeTo(const std::string& salt, applock::Keys& made, const std::string& old_key);
  // Every saved sign-in the keyring holds now (of every server, whichever copy of the program
  // saved it) still in the form the lock kept them (sealed under `from_key`; plain when it is
  // empty) is stored again as it keeps them now (sealed under `to_key`; plain when it is empty):
  // a new passcode opens them, a lock turned off leaves none that the next start must drop. One
  // the keyring does not take, or cannot be asked for, is told; this server's not where
  // `stored_here` (its own store told it).
  void StoreOtherSignIns(const std::string& from_key, const std::string& to_key,
                         bool stored_here);
  void ArmLockout();
  // What the failure count allows: a wall clock set back cannot stretch a lockout beyond it.
  int64_t LongestLockout() const;
  std::string Entropy() const;

  App& app_;
  // The lockout's end on the monotonic clock: moving the wall clock does not change it.
  double lockout_deadline_ = 0;
  // The lock card's field gives up the focus for a lockout (no caret blinks in a field that
  // takes no input) and takes it back when the lockout ends.
  bool countdown_shown_ = false;
  bool making_key_ = false;
  // Whether the lock is on is unknown until BeginLoad has read lock.dat (the start-up asks after
  // the first frame).
  bool loading_ = true;
  bool key_unreadable_ = false;
  bool told_key_unreadable_ = false;
  bool rereading_ = false;
  // lock.dat as this copy last read or wrote it: what of config differs from it is not saved yet.
  applock::Config seen_;
  std::string seen_stamp_;
  // A lock.dat that did not open (its key read again for it): not read again until replaced.
  std::string unopened_stamp_;
  bool remove_pending_ = false;
  // The lock the reset removes: only that one, should its removal wait for lock.dat's lock.
  applock::Config reset_;
  std::string reset_stamp_;
};

namespace applock {

// Derives the job's keys on a detached thread that the exit waits for, then marks it done and
// wakes the UI; false, with the job untouched, when no thread could be started.
bool StartJob(const std::shared_ptr<AppLock::Job>& job, std::function<void()> wake);

}  // namespace applock
