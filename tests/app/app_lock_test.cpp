// The app lock end to end, through the App as a person uses it: turning it on from the Security
// settings, locking by Ctrl+L, idle time and system events, unlocking with right and wrong
// passcodes up to the sign-out, a restart that must ask for the passcode before the saved session
// is resumed, and lock files and saved sign-ins that were damaged. The driver's clocks stand in
// for the tick clock and the wall clock; the key derivations are real and run on their thread.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <ostream>

#include "app/app_lock.h"
#include "app/lock_file.h"
#include "app_harness.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/settings.h"
#include "screens/home/home_screen.h"
#include "support/full_disk.h"
#include "support/held_lock.h"
#include "support/named_by_what.h"
#include "ui/time_format.h"

namespace {

using apptest::AppHarness;

constexpr char kPasscode[] = "river-stone-42";
constexpr char kNewPasscode[] = "lake-cloud-7";

// The lock's clock follows the driver's; a new passcode takes the fewest iterations a file
// accepts, so each derivation stays short.
void UseDriverClock(AppHarness& h) {
  h.app->lock.clock = [&h] { return h.ui.Now(); };
  h.app->lock.new_iterations = applock::kMinIterations;
  h.app->lock.NoteActivity();
}

void StartAgain(AppHarness& h) {
  h.Stop();
  h.Start();
  UseDriverClock(h);
  // The start-up read lock.dat before the driver's clock was in place: read it again on that
  // clock, so that a lockout in the file runs on it.
  h.app->lock.Load();
  h.ui.Frame();
}

// Only a guard against a hang: a derivation answers as soon as it is done, but under a sanitizer
// on a busy machine it is as heavy a step as the other key derivations of the tests.
constexpr double kDerivationPatience = testwait::kHeavyStepGuardSeconds;

bool WaitForDerivation(AppHarness& h) {
  return h.ui.WaitUntil([&] { return !h.app->lock.Deriving(); }, kDerivationPatience);
}

void OpenSecurity(AppHarness& h) {
  h.ui.Click("Settings");
  h.ui.Click("Security");
}

// Turns the lock on from the settings card.
void TurnOnFromSettings(AppHarness& h) {
  OpenSecurity(h);
  h.ui.TypeInto("Passcode", kPasscode);
  h.ui.TypeInto("Confirm passcode", kPasscode);
  h.ui.Click("Turn on app lock");
  ASSERT_TRUE(WaitForDerivation(h));
  ASSERT_TRUE(h.app->lock.Enabled()) << h.ui.DescribeFrame();
}

// Signed in as demo with the lock turned on from the settings card.
void SignInWithLock(AppHarness& h) {
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  TurnOnFromSettings(h);
}

// Every drawn text of the last frame joined by spaces: wrapped messages read whole.
std::string ShownText(AppHarness& h) {
  std::string all;
  for (const auto& text : h.ui.Texts()) all += text.text + " ";
  return all;
}

bool Shows(AppHarness& h, std::string_view text) {
  return ShownText(h).find(text) != std::string::npos;
}

// Fills the security card's "Change passcode" dialog and sends it.
void AskPasscodeChange(AppHarness& h, std::string_view current, std::string_view next) {
  h.ui.Click("Change passcode");
  h.ui.TypeInto("Current passcode", current);
  h.ui.TypeInto("New passcode", next);
  h.ui.TypeInto("Confirm new passcode", next);
  h.ui.Click("Change");
}

// Sends the security card's "Turn off" dialog with the passcode and waits for its derivation.
void AskTurnOff(AppHarness& h, std::string_view passcode) {
  h.ui.Click("Turn off");
  h.ui.TypeInto("Passcode", passcode);
  h.ui.Click("Turn off", 1);
  ASSERT_TRUE(WaitForDerivation(h));
}

void EnterPasscode(AppHarness& h, std::string_view passcode) {
  h.ui.Frame();
  h.ui.TypeInto("##passcode", passcode);
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
}

// Locks by Ctrl+L: `refused` leaves the lock card up (`why` when it does not), `passcode` opens
// it.
void ExpectOnlyThePasscodeUnlocks(AppHarness& h, std::string_view passcode,
                                  std::string_view refused, const char* why) {
  h.ui.Press(ui::Key::L, {.ctrl = true});
  ASSERT_TRUE(h.app->lock.locked);
  EnterPasscode(h, refused);
  EXPECT_TRUE(h.app->lock.locked) << why;
  EnterPasscode(h, passcode);
  EXPECT_FALSE(h.app->lock.locked) << "the passcode is refused";
}

// Signs out and waits until the toasts of the steps before have gone: in the sign-in window five
// stacked toasts reach down over the "Sign in" button and would take its click.
void SignOutAndLetToastsFade(AppHarness& h) {
  h.app->SignOut(false);
  h.ui.Frame();
  h.ui.Wait(9);
  ASSERT_TRUE(h.ui.Toasts().empty());
}

bool Exists(const std::string& path) {
  std::string ignored;
  return ReadFileAll(path, ignored);
}

// lock.dat's lock file can never be taken: a directory stands where it would be made (which
// stops root too).
void BlockLockFile() {
  const std::string path = applock::LockFilePath() + ".lck";
  unlink(path.c_str());
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
}

TEST(AppLockSetup, RefusedPasscodesChangeNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"abc", "Passcode must be at least 6 characters."},
      {"zzzzzz", "Pick a passcode that isn't one repeated character."},
      {"river-stone-4", "Passcodes do not match."},
  };
  AppHarness h;
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  OpenSecurity(h);
  for (const auto& [typed, message] : cases) {
    SCOPED_TRACE(typed);
    h.ui.TypeInto("Passcode", typed);
    h.ui.TypeInto("Confirm passcode", std::string_view(typed) == "river-stone-4" ? kPasscode : typed);
    h.ui.Click("Turn on app lock");
    EXPECT_TRUE(h.ui.HasToast(message)) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.app->lock.Deriving());
    EXPECT_FALSE(h.app->lock.Enabled());
  }
  EXPECT_FALSE(Exists(applock::LockFilePath()));
}

TEST(AppLockSetup, ALockThatCouldNotBeSavedIsNotOn) {
  AppHarness h;
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string saved = h.SavedCredential();
  OpenSecurity(h);
  // The welcome goes first, so that what is left is what turning the lock on said.
  h.DismissToasts();
  h.ui.TypeInto("Passcode", kPasscode);
  h.ui.TypeInto("Confirm passcode", kPasscode);
  {
    DiskTakesNoWrites full;
    h.ui.Click("Turn on app lock");
    ASSERT_TRUE(WaitForDerivation(h));
    h.ui.Frame();
  }
  EXPECT_FALSE(h.app->lock.Enabled());
  EXPECT_TRUE(h.app->lock.key.empty());
  EXPECT_FALSE(h.ui.HasToast("App lock is on. Press Ctrl+L to lock at any time."));
  ASSERT_EQ(h.ui.Toasts().size(), 1u) << "one word on the failure";
  EXPECT_EQ(h.ui.Toasts()[0].text, "Could not save app lock settings. App lock is still off.");
  EXPECT_EQ(h.SavedCredential(), saved) << "the saved sign-in was sealed for a lock that is off";
  EXPECT_TRUE(h.ui.HasItem("Turn on app lock"));
  h.ui.Press(ui::Key::L, {.ctrl = true});
  EXPECT_FALSE(h.app->lock.locked);

  StartAgain(h);
  EXPECT_TRUE(h.WaitForScreen(App::kHome)) << "the next start lost the sign-in";
}

TEST(AppLockSetup, TurningOnSealsTheSavedSignInAndCtrlLLocks) {
  AppHarness h;
  SignInWithLock(h);
  EXPECT_TRUE(h.ui.HasToast("App lock is on. Press Ctrl+L to lock at any time."));
  EXPECT_TRUE(Exists(applock::LockFilePath()));
  const std::string saved = h.SavedCredential();
  ASSERT_TRUE(applock::HasSealPrefix(saved)) << "the saved sign-in stayed in plain: " << saved;
  std::string opened;
  EXPECT_TRUE(applock::OpenToken(h.app->lock.key, saved, opened));
  EXPECT_EQ(opened, h.app->session.token);

  h.ui.Press(ui::Key::L, {.ctrl = true});
  ASSERT_TRUE(h.app->lock.locked);
  EXPECT_TRUE(h.app->lock.key.empty()) << "the key outlived the lock";
  EXPECT_EQ(h.app->WindowSize().x, 500);
  EXPECT_TRUE(h.ui.HasText("demo"));
  EXPECT_TRUE(h.ui.HasText("Enter your passcode to unlock"));
  EXPECT_FALSE(h.ui.IsEnabled("Unlock")) << "the button is on with an empty field";
  EXPECT_FALSE(h.ui.HasItem("Turn on app lock")) << "the screen under the lock is drawn";

  EnterPasscode(h, "not-the-passcode");
  EXPECT_TRUE(h.app->lock.locked);
  EXPECT_TRUE(h.ui.HasText("Wrong passcode.")) << h.ui.DescribeFrame();
  EnterPasscode(h, kPasscode);
  EXPECT_FALSE(h.app->lock.locked);
  EXPECT_EQ(h.app->screen, App::kHome);
  EXPECT_EQ(h.app->WindowSize().x, 1360);
  EXPECT_EQ(h.app->lock.config.failed, 0);
  EXPECT_TRUE(applock::HasSealPrefix(h.SavedCredential()));
}

TEST(AppLockTriggers, IdleTimeLocksOnTheTimerAfterTheChosenMinutes) {
  AppHarness h;
  SignInWithLock(h);
  h.app->lock.config.idle_minutes = 1;
  h.app->lock.NoteActivity();
  h.ui.Wait(59);
  h.app->OnTimer();
  EXPECT_FALSE(h.app->lock.locked) << "locked before a minute passed";
  // Each kind of input restarts the idle time: a minute after the last one the lock would fall.
  const struct {
    const char* name;
    std::function<void()> give;
  } inputs[] = {
      {"pointer moved", [&] { h.ui.MoveTo(200, 200); }},
      {"button pressed where the pointer rests", [&] { h.ui.PressMouse(); h.ui.ReleaseMouse(); }},
      {"wheel", [&] { h.ui.Wheel(-1); }},
      {"key", [&] { h.ui.Press(ui::Key::Down); }},
      {"character typed", [&] { h.ui.Type("x"); }},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    input.give();
    h.ui.Wait(59);
    h.app->OnTimer();
    EXPECT_FALSE(h.app->lock.locked) << "the input did not count as activity";
  }
  // The pointer leaving the window is no input.
  h.ui.MoveTo(ui::InputState::kNoPointer, ui::InputState::kNoPointer);
  h.ui.Wait(2);
  h.app->OnTimer();
  EXPECT_TRUE(h.app->lock.locked);

  EnterPasscode(h, kPasscode);
  h.app->lock.config.idle_minutes = 0;
  h.ui.Wait(3600);
  h.app->OnTimer();
  EXPECT_FALSE(h.app->lock.locked) << "\"Never\" locked";
}

TEST(AppLockTriggers, SystemEventsFollowTheirSwitches) {
  struct Case {
    platform::SystemEvent event;
    bool on_minimize, on_system_lock, locks;
  };
  const Case cases[] = {
      {platform::SystemEvent::Minimized, false, true, false},
      {platform::SystemEvent::Minimized, true, false, true},
      {platform::SystemEvent::SessionLocked, false, true, true},
      {platform::SystemEvent::SessionLocked, true, false, false},
      {platform::SystemEvent::Suspend, false, true, true},
      {platform::SystemEvent::Suspend, true, false, false},
  };
  AppHarness h;
  SignInWithLock(h);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.event));
    h.app->lock.config.lock_on_minimize = c.on_minimize;
    h.app->lock.config.lock_on_system_lock = c.on_system_lock;
    h.app->OnSystemEvent(c.event);
    EXPECT_EQ(h.app->lock.locked, c.locks);
    if (h.app->lock.locked) EnterPasscode(h, kPasscode);
    EXPECT_FALSE(h.app->lock.locked);
  }
}

TEST(AppLockTriggers, NothingLocksOnTheSignInScreen) {
  AppHarness h;
  SignInWithLock(h);
  h.app->SignOut(false);
  h.ui.Frame();
  ASSERT_EQ(h.app->screen, App::kAuth);
  h.app->lock.config.lock_on_minimize = true;
  h.app->OnSystemEvent(platform::SystemEvent::Minimized);
  h.app->OnSystemEvent(platform::SystemEvent::SessionLocked);
  h.ui.Press(ui::Key::L, {.ctrl = true});
  h.ui.Wait(3600);
  h.app->OnTimer();
  EXPECT_FALSE(h.app->lock.locked);
}

TEST(AppLockTriggers, TheAccountMenuOffersLockOnlyWhileTheLockIsOn) {
  AppHarness h;
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.ui.Click("##usermenu");
  EXPECT_TRUE(h.ui.HasItem("Sign out"));
  EXPECT_FALSE(h.ui.HasItem("Lock  (Ctrl+L)")) << "offered with the lock off";
  h.ui.Press(ui::Key::Escape);

  TurnOnFromSettings(h);
  h.ui.Click("##usermenu");
  h.ui.Click("Lock  (Ctrl+L)");
  EXPECT_TRUE(h.app->lock.locked);
  EXPECT_TRUE(h.app->lock.key.empty());
}

// Signed in with the lock on, then started again: the saved sign-in waits at the lock card.
// Returns the session's token.
std::string SavedSessionAtTheNextStart(AppHarness& h) {
  SignInWithLock(h);
  const std::string token = h.app->session.token;
  StartAgain(h);
  EXPECT_TRUE(h.app->lock.locked);
  EXPECT_TRUE(h.app->lock.startup_pending);
  return token;
}

TEST(AppLockRestart, TheSavedSessionWaitsForThePasscode) {
  AppHarness h;
  const std::string token = SavedSessionAtTheNextStart(h);
  ASSERT_TRUE(h.app->lock.startup_pending);
  EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u)
      << "the session was resumed before the passcode";
  EXPECT_TRUE(h.ui.HasItem("Sign in with password instead"));

  EnterPasscode(h, "wrong-one-1");
  EnterPasscode(h, "wrong-one-2");
  EXPECT_EQ(h.app->lock.config.failed, 2);
  StartAgain(h);
  EXPECT_EQ(h.app->lock.config.failed, 2) << "a restart forgot the wrong passcodes";

  EnterPasscode(h, kPasscode);
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.token, token);
  EXPECT_EQ(h.app->lock.config.failed, 0);
  EXPECT_TRUE(applock::HasSealPrefix(h.SavedCredential()));
}

TEST(AppLockRestart, PasswordInsteadForgetsTheSavedSession) {
  AppHarness h;
  SignInWithLock(h);
  StartAgain(h);
  ASSERT_TRUE(h.app->lock.locked);
  h.ui.Click("Sign in with password instead");
  EXPECT_FALSE(h.app->lock.locked);
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_TRUE(h.ui.HasToast("Please sign in again.")) << h.ui.DescribeFrame();
  EXPECT_EQ(h.SavedCredential(), "");
  EXPECT_TRUE(h.app->lock.Enabled()) << "the lock itself stays on";
}

// The keyring stops answering while the lock is on (a wrong passcode rewrites lock.dat then),
// and answers again at the next start: the lock and the sealed sign-in survive.
TEST(AppLockRestart, AKeyringThatStoppedAnsweringCostsNothing) {
  AppHarness h;
  SignInWithLock(h);
  const std::string token = h.app->session.token;
  h.credentials.unreachable = true;
  h.ui.Press(ui::Key::L, {.ctrl = true});
  EnterPasscode(h, "not-the-passcode");
  EXPECT_FALSE(h.ui.HasToast("Could not save app lock settings."));
  h.credentials.unreachable = false;
  StartAgain(h);
  ASSERT_TRUE(h.app->lock.locked) << "the lock was off after the restart";
  EXPECT_EQ(h.app->lock.config.failed, 1);
  EnterPasscode(h, kPasscode);
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.token, token);
}

TEST(AppLockRestart, DamagedSavedStateIsHandledSafely) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> damage;
    bool asks_passcode;
    const char* toast;
    bool lock_file_kept;
  };
  const Case cases[] = {
      {"sealed token altered",
       [](AppHarness& h) {
         std::string saved = h.SavedCredential();
         saved[10] = saved[10] == 'A' ? 'B' : 'A';
         SaveCredential(h.service.Url(), saved);
       },
       true, "Your saved sign-in could not be decrypted. Please sign in again.", true},
      {"lock file corrupt",
       [](AppHarness&) { ASSERT_TRUE(WriteFileAtomic(applock::LockFilePath(), "Zm9vYmFy")); },
       false, "The app lock's file could not be read, so the app lock is off.", true},
      {"lock file of another machine",
       [](AppHarness& h) {
         std::string other;
         ASSERT_TRUE(RandomBytes(32, other));
         h.credentials.entries[CredentialTarget("app-lock-key")].value = Base64Encode(other);
       },
       false, "The app lock's file could not be read, so the app lock is off.", true},
      {"lock file removed", [](AppHarness&) { unlink(applock::LockFilePath().c_str()); }, false,
       nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    SignInWithLock(h);
    h.Stop();
    c.damage(h);
    h.Start();
    UseDriverClock(h);
    EXPECT_EQ(h.app->lock.locked, c.asks_passcode);
    if (c.asks_passcode) EnterPasscode(h, kPasscode);
    EXPECT_FALSE(h.app->lock.locked);
    EXPECT_EQ(h.app->screen, App::kAuth);
    EXPECT_EQ(h.SavedCredential(), "") << "a sealed value that cannot open was kept";
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
    if (c.toast) {
      ASSERT_EQ(h.ui.Toasts().size(), 1u) << h.ui.DescribeFrame();
      EXPECT_EQ(h.ui.Toasts()[0].text, c.toast);
    } else {
      EXPECT_TRUE(h.ui.Toasts().empty()) << h.ui.DescribeFrame();
    }
    EXPECT_EQ(Exists(applock::LockFilePath()), c.lock_file_kept);
  }
}

TEST(AppLockAttempts, LockoutsGrowAndTheTenthSignsOut) {
  AppHarness h;
  SignInWithLock(h);
  // The toasts of signing in fade first: only the countdown is left to ask for frames.
  h.ui.Wait(9);
  ASSERT_TRUE(h.ui.Toasts().empty());
  h.ui.Press(ui::Key::L, {.ctrl = true});
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    EnterPasscode(h, "not-the-passcode");
    EXPECT_EQ(h.app->lock.config.failed, n);
    const int64_t lockout = applock::LockoutSeconds(n);
    EXPECT_EQ(h.app->lock.LockoutRemaining(), lockout);
    if (lockout == 0) {
      EXPECT_TRUE(Shows(h, applock::WrongPasscodeText(n))) << ShownText(h);
      continue;
    }
    EXPECT_TRUE(Shows(h, "Too many attempts. Try again in " + std::to_string(lockout) + " s."))
        << ShownText(h);
    // Typing and Enter do nothing during the lockout.
    h.ui.Type("anything");
    h.ui.Press(ui::Key::Enter);
    EXPECT_FALSE(h.app->lock.Deriving());
    EXPECT_FALSE(h.ui.IsEnabled("Unlock"));
    // The countdown wakes once a second, not every frame.
    const int frames = h.ui.FramesDrawn();
    h.ui.Wait(10);
    EXPECT_LE(h.ui.FramesDrawn() - frames, 12) << "wake delay " << h.ui.WakeDelay();
    const int64_t left = h.app->lock.LockoutRemaining();
    EXPECT_GE(left, lockout - 10);
    EXPECT_LE(left, lockout - 9);
    EXPECT_TRUE(Shows(h, "Too many attempts. Try again in " + std::to_string(left) + " s."))
        << "the countdown did not move without input: " << ShownText(h);
    h.ui.Wait(static_cast<double>(lockout - 10) + 1);
    EXPECT_EQ(h.app->lock.LockoutRemaining(), 0);
    EXPECT_TRUE(Shows(h, applock::WrongPasscodeText(n))) << ShownText(h);
    // The field has the focus back and takes input again.
    h.ui.Type("x");
    EXPECT_EQ(h.app->lock.passcode_input, "x");
    EXPECT_TRUE(h.ui.IsEnabled("Unlock"));
  }
  EnterPasscode(h, "not-the-passcode");
  EXPECT_FALSE(h.app->lock.locked);
  EXPECT_FALSE(h.app->lock.Enabled());
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_EQ(h.SavedCredential(), "");
  EXPECT_FALSE(Exists(applock::LockFilePath()));
  EXPECT_TRUE(h.ui.HasToast(
      "Too many wrong passcodes. App lock was reset and you have been signed out."));
}

// A lock file that cannot be rewritten must not let the count stand still: every attempt
// counts in memory, the lockouts come, and the tenth still resets.
TEST(AppLockAttempts, CountedAlsoWhenTheLockFileCannotBeWritten) {
  AppHarness h;
  SignInWithLock(h);
  DiskTakesNoWrites full;
  h.ui.Press(ui::Key::L, {.ctrl = true});
  for (int n = 1; n <= 9; ++n) {
    SCOPED_TRACE(n);
    EnterPasscode(h, "not-the-passcode");
    EXPECT_EQ(h.app->lock.config.failed, n);
    EXPECT_TRUE(h.ui.HasToast("Could not save app lock settings."));
    EXPECT_EQ(h.app->lock.LockoutRemaining(), applock::LockoutSeconds(n));
    EXPECT_TRUE(Shows(h, applock::WrongPasscodeText(n)) || applock::LockoutSeconds(n) > 0)
        << ShownText(h);
    h.ui.Wait(static_cast<double>(applock::LockoutSeconds(n)) + 1);
  }
  EnterPasscode(h, "not-the-passcode");
  EXPECT_FALSE(h.app->lock.Enabled());
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_TRUE(h.ui.HasToast(
      "Too many wrong passcodes. App lock was reset and you have been signed out."));
}

// lock.dat's lock held by another process (a second copy of the program, or any process of the
// user's) until Release. The holder lets go by itself a minute after the longest a derivation is
// waited for, so that a window that waits for it fails its test instead of hanging it.
class LockHeldByAnotherProcess : public HeldLock {
 public:
  LockHeldByAnotherProcess()
      : HeldLock(applock::LockFilePath() + ".lck", kDerivationPatience + 60) {}
};

// What lock.dat holds now, read as the next start would.
applock::Config LockFileOnDisk(AppHarness& h) {
  applock::Config disk;
  EXPECT_TRUE(applock::LoadConfig(disk, kDefaultLockEntropy, *h.app->lock.user_keys));
  return disk;
}

// What another copy writes into lock.dat, as it would: read, changed, written under its lock.
void WriteAsAnotherCopy(AppHarness& h, const std::function<void(applock::Config&)>& change) {
  const applock::Written written = applock::UpdateLockFile(
      kDefaultLockEntropy, *h.app->lock.user_keys,
      [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
        EXPECT_TRUE(disk.loaded);
        applock::Config changed = disk.config;
        change(changed);
        return changed;
      });
  ASSERT_EQ(written, applock::Written::kSaved);
}

// While another process holds lock.dat's lock, nothing the lock card or the settings do waits
// for it: each step returns with the lock still held, and says when lock.dat was not written.
// Each step is a test of its own: with the sign-in before it, it takes two key derivations.
struct HeldFileStep {
  const char* what;
  std::function<void(AppHarness&)> act;
  std::function<void(AppHarness&)> check;
};

const HeldFileStep kHeldFileSteps[] = {
    {"a wrong passcode",
     [](AppHarness& h) {
       h.ui.Press(ui::Key::L, {.ctrl = true});
       EnterPasscode(h, "not-the-passcode");
     },
     [](AppHarness& h) {
       EXPECT_TRUE(h.app->lock.locked);
       EXPECT_EQ(h.app->lock.config.failed, 1) << "the attempt did not count in memory";
       EXPECT_TRUE(Shows(h, applock::WrongPasscodeText(1))) << ShownText(h);
       EXPECT_TRUE(h.ui.HasToast("Could not save app lock settings."));
     }},
    {"the right passcode",
     [](AppHarness& h) {
       h.ui.Press(ui::Key::L, {.ctrl = true});
       EnterPasscode(h, kPasscode);
     },
     [](AppHarness& h) { EXPECT_FALSE(h.app->lock.locked); }},
    {"a switch of the settings", [](AppHarness& h) { h.ui.Click("##min"); },
     [](AppHarness& h) {
       EXPECT_TRUE(h.app->lock.config.lock_on_minimize);
       EXPECT_TRUE(h.ui.HasToast("Could not save app lock settings."));
     }},
    {"turning the lock off",
     [](AppHarness& h) {
       AskTurnOff(h, kPasscode);
       h.ui.Frame();
     },
     [](AppHarness& h) {
       EXPECT_TRUE(h.ui.HasToast("Could not save app lock settings. App lock is still on."));
       EXPECT_TRUE(h.app->lock.Enabled());
     }},
    {"changing the passcode",
     [](AppHarness& h) {
       AskPasscodeChange(h, kPasscode, "lake-cloud-7");
       ASSERT_TRUE(WaitForDerivation(h));
       h.ui.Frame();
     },
     [](AppHarness& h) {
       EXPECT_TRUE(
           h.ui.HasToast("Could not save app lock settings. The passcode was not changed."));
       EXPECT_EQ(LockFileOnDisk(h).verifier, h.app->lock.config.verifier);
     }},
};

void PrintTo(const HeldFileStep& step, std::ostream* out) { *out << step.what; }

class AppLockHeldFile : public ::testing::TestWithParam<HeldFileStep> {};

TEST_P(AppLockHeldFile, AnotherProcessHoldingTheLockFileNeverHoldsTheWindow) {
  const HeldFileStep& step = GetParam();
  AppHarness h;
  SignInWithLock(h);
  h.DismissToasts();
  LockHeldByAnotherProcess held;
  ASSERT_TRUE(held.Holding());
  step.act(h);
  EXPECT_TRUE(held.StillHeld()) << "the window waited for the other process";
  step.check(h);
}

INSTANTIATE_TEST_SUITE_P(Steps, AppLockHeldFile, ::testing::ValuesIn(kHeldFileSteps),
                         testparam::NamedByWhat());

// A count that could not be written while another process held the file governs this run, and
// lands once the file is free: on the next timer tick, and with the next attempt.
TEST(AppLockAttempts, ACountNotWrittenWhileTheFileWasHeldLandsLater) {
  AppHarness h;
  SignInWithLock(h);
  h.ui.Press(ui::Key::L, {.ctrl = true});
  {
    LockHeldByAnotherProcess held;
    ASSERT_TRUE(held.Holding());
    EnterPasscode(h, "not-the-passcode");
    ASSERT_TRUE(held.StillHeld()) << "the window waited for the other process";
    EXPECT_EQ(h.app->lock.config.failed, 1);
    EXPECT_EQ(LockFileOnDisk(h).failed, 0);
    h.app->OnTimer();
    EXPECT_EQ(LockFileOnDisk(h).failed, 0) << "written through another process's lock";
  }
  h.app->OnTimer();
  EXPECT_EQ(LockFileOnDisk(h).failed, 1) << "the count was not caught up once the file was free";
  EnterPasscode(h, "not-the-passcode");
  EXPECT_EQ(LockFileOnDisk(h).failed, 2);
  EXPECT_EQ(h.app->lock.config.failed, 2);

  // Held again, and another copy counts attempts of its own once it is free: the catch-up keeps
  // the higher count and never lowers it.
  {
    LockHeldByAnotherProcess held;
    ASSERT_TRUE(held.Holding());
    EnterPasscode(h, "not-the-passcode");
    ASSERT_TRUE(held.StillHeld());
    EXPECT_EQ(h.app->lock.config.failed, 3);
  }
  WriteAsAnotherCopy(h, [](applock::Config& disk) { disk.failed = 4; });
  h.app->OnTimer();
  EXPECT_EQ(LockFileOnDisk(h).failed, 4);
}

// The tenth wrong passcode's reset removes lock.dat under its lock, as every other change: while
// another process holds it (a copy in the middle of a write that would put the file back) nothing
// is removed, and the removal lands once it is free: on the timer, or at the exit, which waits a
// moment for it. It removes only the lock it reset: should another copy, which knows the
// passcode, set a new one before, that copy's lock.dat stays, whose passcode seals its sign-ins.
TEST(AppLockAttempts, RemovingTheLockFileWaitsForItsLockWithoutHoldingTheWindow) {
  enum class Then { kTimer, kExit, kNewPasscodeThenTimer };
  for (const Then then : {Then::kTimer, Then::kExit, Then::kNewPasscodeThenTimer}) {
    SCOPED_TRACE(then == Then::kExit    ? "at the exit"
                 : then == Then::kTimer ? "on the timer"
                                        : "another copy's new passcode, then the timer");
    AppHarness h;
    SignInWithLock(h);
    WriteAsAnotherCopy(h, [](applock::Config& disk) { disk.failed = 9; });
    {
      LockHeldByAnotherProcess held;
      ASSERT_TRUE(held.Holding());
      h.ui.Press(ui::Key::L, {.ctrl = true});
      EnterPasscode(h, "not-the-passcode");
      h.ui.Frame();
      ASSERT_TRUE(held.StillHeld()) << "the window waited for the other process";
      EXPECT_FALSE(h.app->lock.Enabled());
      EXPECT_TRUE(Exists(applock::LockFilePath())) << "removed under another process's lock";
      h.app->OnTimer();
      EXPECT_TRUE(Exists(applock::LockFilePath())) << "removed under another process's lock";
      EXPECT_FALSE(h.app->lock.Enabled()) << "the file left for the removal turned the lock on";
      if (then == Then::kExit) {
        ASSERT_TRUE(held.LetGoAtNextAttempt());
        h.Stop();
      }
    }
    if (then == Then::kNewPasscodeThenTimer) {
      const applock::Keys theirs =
          applock::DeriveKeys(kNewPasscode, "another-salt-16b", applock::kMinIterations);
      WriteAsAnotherCopy(h, [&](applock::Config& disk) {
        disk.salt = "another-salt-16b";
        disk.verifier = theirs.verifier;
        disk.iterations = applock::kMinIterations;
        disk.failed = 0;
      });
      h.app->OnTimer();
      ASSERT_TRUE(Exists(applock::LockFilePath())) << "the other copy's new lock was removed";
      EXPECT_EQ(LockFileOnDisk(h).verifier, theirs.verifier);
      EXPECT_TRUE(h.app->lock.Enabled()) << "this copy did not take the other copy's lock";
      continue;
    }
    if (then == Then::kTimer) {
      h.app->OnTimer();
      EXPECT_FALSE(h.app->lock.Enabled());
    }
    EXPECT_FALSE(Exists(applock::LockFilePath())) << "the removal never landed";
  }
}

// Turning the lock off while another process holds lock.dat's lock is refused, as a passcode
// change is: the lock, its file and the sealed sign-in stay as they were, so nothing stored in
// plain sits beside a lock that is on. Once the file is free, turning off goes through.
TEST(AppLockAttempts, TurningOffWhileAnotherProcessHoldsTheFileIsRefused) {
  AppHarness h;
  SignInWithLock(h);
  const std::string token = h.app->session.token;
  h.DismissToasts();
  {
    LockHeldByAnotherProcess held;
    ASSERT_TRUE(held.Holding());
    AskTurnOff(h, kPasscode);
    h.ui.Frame();
    ASSERT_TRUE(held.StillHeld()) << "the window waited for the other process";
    EXPECT_FALSE(h.ui.HasToast("App lock is off.")) << "a turn-off lock.dat never took was told";
    EXPECT_TRUE(h.ui.HasToast("Could not save app lock settings. App lock is still on."));
    EXPECT_TRUE(h.app->lock.Enabled());
    EXPECT_TRUE(applock::HasSealPrefix(h.SavedCredential()))
        << "stored in plain beside a lock that is on";
    EXPECT_TRUE(h.app->lock.disable_open) << "the refused turn-off closed its dialog";
    h.app->OnTimer();
    EXPECT_TRUE(Exists(applock::LockFilePath()));
  }
  h.DismissToasts();
  h.ui.TypeInto("Passcode", kPasscode);
  h.ui.Click("Turn off", 1);
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasToast("App lock is off."));
  EXPECT_FALSE(Exists(applock::LockFilePath()));
  EXPECT_EQ(h.SavedCredential(), token);
}

TEST(AppLockAttempts, MovingTheWallClockDoesNotShortenALockout) {
  AppHarness h;
  SignInWithLock(h);
  h.app->lock.config.failed = 4;
  h.ui.Press(ui::Key::L, {.ctrl = true});
  EnterPasscode(h, "not-the-passcode");
  ASSERT_EQ(h.app->lock.LockoutRemaining(), 30);
  const int64_t wall = h.ui.WallClock();
  SetWallClock([wall] { return wall + 3600; });
  EXPECT_EQ(h.app->lock.LockoutRemaining(), 30);
  SetWallClock([wall] { return wall - 3600; });
  EXPECT_EQ(h.app->lock.LockoutRemaining(), 30);
  // Thirty seconds later the lockout is over, however far back the wall clock was set.
  h.ui.Wait(31);
  EXPECT_EQ(h.app->lock.LockoutRemaining(), 0) << "a clock set back stretched the lockout";
  EnterPasscode(h, kPasscode);
  EXPECT_FALSE(h.app->lock.locked);
  SetWallClock([&h] { return h.ui.WallClock(); });
}

TEST(AppLockAttempts, ALockoutOutlivesARestart) {
  AppHarness h;
  SignInWithLock(h);
  h.app->lock.config.failed = 4;
  h.ui.Press(ui::Key::L, {.ctrl = true});
  EnterPasscode(h, "not-the-passcode");
  ASSERT_EQ(h.app->lock.LockoutRemaining(), 30);
  h.ui.Wait(10);
  StartAgain(h);
  ASSERT_TRUE(h.app->lock.locked);
  EXPECT_EQ(h.app->lock.config.failed, 5);
  const int64_t left = h.app->lock.LockoutRemaining();
  EXPECT_GE(left, 19);
  EXPECT_LE(left, 21);
  EXPECT_TRUE(Shows(h, "Too many attempts. Try again in " + std::to_string(left) + " s."))
      << ShownText(h);
  h.ui.Wait(static_cast<double>(left) + 1);
  EnterPasscode(h, kPasscode);
  EXPECT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->lock.config.failed, 0);
  EXPECT_EQ(h.app->lock.config.lockout_until, 0);
}

TEST(AppLockAttempts, FailuresOfAnotherRunningCopyCount) {
  AppHarness h;
  SignInWithLock(h);
  h.ui.Press(ui::Key::L, {.ctrl = true});
  EnterPasscode(h, "not-the-passcode");
  ASSERT_EQ(h.app->lock.config.failed, 1);
  // Another copy of the program guessed three times meanwhile.
  WriteAsAnotherCopy(h, [](applock::Config& disk) { disk.failed = 4; });
  EnterPasscode(h, "not-the-passcode");
  EXPECT_EQ(h.app->lock.config.failed, 5);
  EXPECT_EQ(h.app->lock.LockoutRemaining(), 30);
}

// A lock.dat.lck that can never be taken is no other copy's: the attempts still count in
// lock.dat, so a restart keeps them and the tenth still signs out.
TEST(AppLockAttempts, ALockFileThatCanNeverBeTakenStillCountsInLockDat) {
  AppHarness h;
  SignInWithLock(h);
  BlockLockFile();
  h.DismissToasts();
  h.ui.Press(ui::Key::L, {.ctrl = true});
  EnterPasscode(h, "not-the-passcode");
  EnterPasscode(h, "not-the-passcode");
  EXPECT_FALSE(h.ui.HasToast("Could not save app lock settings."));
  EXPECT_EQ(LockFileOnDisk(h).failed, 2) << "the count stayed in memory";
  StartAgain(h);
  ASSERT_TRUE(h.app->lock.locked);
  EXPECT_EQ(h.app->lock.config.failed, 2) << "a restart forgot the wrong passcodes";
}

// ---- Two copies of the program on one data folder ----


// Another running copy of the program on the same data folder and keyring: an AppLock of its own
// that read lock.dat when it started, driven here instead of by a window of its own.
class OtherCopy {
 public:
  explicit OtherCopy(AppHarness& h) : OtherCopy(h, h.app->lock.user_keys) {}
  // With lock.dat's keys of its own, read from the keyring only when it needs them: a copy that
  // started before this user's first lock.
  OtherCopy(AppHarness& h, std::shared_ptr<applock::UserKeys> keys) : h_(h), lock(*h.app) {
    lock.user_keys = std::move(keys);
    lock.new_iterations = applock::kMinIterations;
    lock.Load();
  }

  // Its derivations run to their end and are taken up, as its own frames would.
  bool Settle() {
    return h_.ui.WaitUntil(
        [&] {
          lock.PollJob();
          return !lock.Deriving();
        },
        kDerivationPatience);
  }
  bool ChangePasscode(std::string_view current, std::string_view next) {
    lock.current_passcode = current;
    lock.new_passcode = next;
    lock.confirm_passcode = next;
    lock.ChangePasscode();
    return Settle();
  }
  bool Unlock(std::string_view passcode) {
    lock.passcode_input = passcode;
    lock.TryUnlock();
    return Settle();
  }
  bool TurnOn(std::string_view passcode) {
    lock.new_passcode = passcode;
    lock.confirm_passcode = passcode;
    lock.TurnOn();
    return Settle() && lock.Enabled();
  }
  bool TurnOff(std::string_view passcode) {
    lock.current_passcode = passcode;
    lock.TurnOff();
    return Settle() && !lock.Enabled();
  }

 private:
  AppHarness& h_;

 public:
  AppLock lock;
};

// The other copy changes the passcode from kPasscode to `next`; the verifier lock.dat holds then.
std::string ChangedInTheOtherCopy(AppHarness& h, std::string_view next) {
  OtherCopy other(h);
  EXPECT_TRUE(other.ChangePasscode(kPasscode, next));
  return LockFileOnDisk(h).verifier;
}

// This copy waits at its lock card with the passcode it read when it locked; the other changes
// it. This copy then checks what lock.dat holds now, and writes back nothing of its own.
TEST(AppLockTwoCopies, APasscodeChangedInTheOtherCopyIsTheOneChecked) {
  AppHarness h;
  SignInWithLock(h);
  const std::string token = h.app->session.token;
  h.ui.Press(ui::Key::L, {.ctrl = true});
  std::string changed;
  {
    OtherCopy other(h);
    ASSERT_TRUE(other.ChangePasscode(kPasscode, kNewPasscode));
    ASSERT_TRUE(h.ui.HasToast("Passcode changed."));
    changed = LockFileOnDisk(h).verifier;
  }
  EnterPasscode(h, kPasscode);
  EXPECT_TRUE(h.app->lock.locked) << "the replaced passcode unlocks";
  EXPECT_TRUE(Shows(h, applock::WrongPasscodeText(1))) << ShownText(h);
  EXPECT_EQ(LockFileOnDisk(h).failed, 1) << "the wrong passcode was not counted in lock.dat";
  EXPECT_EQ(LockFileOnDisk(h).verifier, changed) << "the old passcode was written back";
  EnterPasscode(h, kNewPasscode);
  ASSERT_FALSE(h.app->lock.locked) << "the new passcode is refused";
  EXPECT_EQ(LockFileOnDisk(h).failed, 0);

  // A switch turned here changes that switch alone.
  h.ui.Click("##min");
  const applock::Config disk = LockFileOnDisk(h);
  EXPECT_TRUE(disk.lock_on_minimize);
  EXPECT_EQ(disk.verifier, changed) << "the settings' save wrote the old passcode back";

  StartAgain(h);
  ASSERT_TRUE(h.app->lock.startup_pending);
  EnterPasscode(h, kNewPasscode);
  ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
  EXPECT_EQ(h.app->session.token, token);
}

// The other copy changes the passcode while this one derives the keys of the old: the answer is
// checked again against lock.dat as it is now, where the old passcode is wrong.
TEST(AppLockTwoCopies, APasscodeChangedDuringTheCheckIsCheckedAgain) {
  AppHarness h;
  SignInWithLock(h);
  h.ui.Press(ui::Key::L, {.ctrl = true});
  h.ui.TypeInto("##passcode", kPasscode);
  auto hold = h.HoldDerivations();
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.app->lock.Deriving());
  const std::string changed = ChangedInTheOtherCopy(h, kNewPasscode);
  hold->Release();
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_TRUE(h.app->lock.locked) << "the replaced passcode unlocks";
  EXPECT_EQ(LockFileOnDisk(h).failed, 1);
  EXPECT_EQ(LockFileOnDisk(h).verifier, changed) << "the old passcode was written back";
  EnterPasscode(h, kNewPasscode);
  EXPECT_FALSE(h.app->lock.locked);
}

// Both copies at their start-up lock with the saved sign-in read: the other changes the passcode
// and seals the saved sign-in again under its key. This copy, given the new passcode, opens the
// sign-in the keyring holds now instead of forgetting it.
TEST(AppLockTwoCopies, TheSignInSealedAgainByTheOtherCopyOpensWithTheNewPasscode) {
  AppHarness h;
  const std::string token = SavedSessionAtTheNextStart(h);
  ASSERT_TRUE(h.app->lock.startup_pending);
  {
    OtherCopy other(h);
    ASSERT_TRUE(other.ChangePasscode(kPasscode, kNewPasscode));
    ASSERT_EQ(other.lock.key.size(), applock::kKeySize);
    SaveCredential(h.service.Url(), applock::SealTokenWithKey(other.lock.key, token));
  }
  EnterPasscode(h, kNewPasscode);
  ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
  EXPECT_EQ(h.app->session.token, token);
  std::string opened;
  EXPECT_TRUE(applock::OpenToken(h.app->lock.key, h.SavedCredential(), opened));
  EXPECT_EQ(opened, token);
}

// A wrong passcode that lock.dat could not take (another process held its lock) is not written
// over a right passcode the other copy typed since: the count starts again from there.
TEST(AppLockTwoCopies, ACountCaughtUpLaterNeverUndoesTheOtherCopysRightPasscode) {
  AppHarness h;
  SignInWithLock(h);
  OtherCopy other(h);
  other.lock.LockNow();
  h.ui.Press(ui::Key::L, {.ctrl = true});
  {
    LockHeldByAnotherProcess held;
    ASSERT_TRUE(held.Holding());
    EnterPasscode(h, "not-the-passcode");
    ASSERT_EQ(h.app->lock.config.failed, 1);
  }
  ASSERT_TRUE(other.Unlock(kPasscode));
  ASSERT_FALSE(other.lock.locked);
  h.app->OnTimer();
  EXPECT_EQ(LockFileOnDisk(h).failed, 0) << "the catch-up undid the right passcode";
  EnterPasscode(h, "not-the-passcode");
  EXPECT_EQ(h.app->lock.config.failed, 1);
  EXPECT_EQ(LockFileOnDisk(h).failed, 1);
}

// A switch that lock.dat could not take while another process held its lock is saved once the
// file is free, onto what the other copy wrote meanwhile.
TEST(AppLockTwoCopies, ASettingTheHeldFileDidNotTakeIsSavedOnceItIsFree) {
  AppHarness h;
  SignInWithLock(h);
  h.DismissToasts();
  {
    LockHeldByAnotherProcess held;
    ASSERT_TRUE(held.Holding());
    h.ui.Click("##min");
    EXPECT_TRUE(h.ui.HasToast("Could not save app lock settings."));
  }
  ASSERT_TRUE(h.app->lock.config.lock_on_minimize);
  ASSERT_FALSE(LockFileOnDisk(h).lock_on_minimize);
  WriteAsAnotherCopy(h, [](applock::Config& disk) { disk.idle_minutes = 30; });
  h.app->OnTimer();
  const applock::Config disk = LockFileOnDisk(h);
  EXPECT_TRUE(disk.lock_on_minimize) << "the switch shows what lock.dat never took";
  EXPECT_EQ(disk.idle_minutes, 30) << "the other copy's setting was undone";
}

// The other copy turns the lock on (this user's first: its file's key is made then) while this
// one is signed in with its sign-in saved. A remembered sign-in here is then stored as lock.dat
// says now, never in plain; and within a tick of the 5-second timer this copy shows the lock on
// and locks on Ctrl+L.
TEST(AppLockTwoCopies, ALockTurnedOnInTheOtherCopyGovernsThisOne) {
  for (const bool timer_ticked : {false, true}) {
    SCOPED_TRACE(timer_ticked ? "after a tick of the timer" : "before the timer ticked");
    AppHarness h;
    UseDriverClock(h);
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    {
      OtherCopy other(h, std::make_shared<applock::UserKeys>());
      ASSERT_TRUE(other.TurnOn(kPasscode));
    }
    if (timer_ticked) {
      h.app->OnTimer();
      ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.StateKnown(); }));
      EXPECT_TRUE(h.app->lock.Enabled()) << "the timer did not notice the lock";
      OpenSecurity(h);
      EXPECT_TRUE(h.ui.HasItem("Lock now")) << h.ui.DescribeFrame();
      EXPECT_FALSE(h.ui.HasItem("Turn on app lock"));
      h.ui.Press(ui::Key::L, {.ctrl = true});
      ASSERT_TRUE(h.app->lock.locked) << "Ctrl+L did nothing";
      EnterPasscode(h, kPasscode);
      ASSERT_FALSE(h.app->lock.locked);
    }
    SignOutAndLetToastsFade(h);
    ASSERT_TRUE(h.SignIn("alice", "alice-password"));
    const std::string token = h.app->session.token;
    EXPECT_NE(h.SavedCredential(), token) << "stored in plain under a lock that is on";
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.seal_pending; }))
        << "the passcode was not asked to seal the sign-in: " << h.ui.DescribeFrame();
    EXPECT_EQ(h.SavedCredential(), "");
    EnterPasscode(h, kPasscode);
    ASSERT_FALSE(h.app->lock.locked);
    std::string opened;
    EXPECT_TRUE(applock::OpenToken(h.app->lock.key, h.SavedCredential(), opened));
    EXPECT_EQ(opened, token);
  }
}

// The other copy turns the lock off while this one waits at its lock card (locked by Ctrl+L, or
// at the start with the saved sign-in sealed): the passcode this copy knows still opens its card,
// and the sign-in is then saved as the lock is now, in plain, so the next start resumes it.
TEST(AppLockTwoCopies, ALockTurnedOffInTheOtherCopyLeavesThisOnesSignInPlain) {
  for (const bool at_start : {false, true}) {
    SCOPED_TRACE(at_start ? "at the start-up lock" : "locked by Ctrl+L");
    AppHarness h;
    std::string token;
    if (at_start) {
      token = SavedSessionAtTheNextStart(h);
    } else {
      SignInWithLock(h);
      token = h.app->session.token;
      h.ui.Press(ui::Key::L, {.ctrl = true});
    }
    ASSERT_TRUE(h.app->lock.locked);
    {
      OtherCopy other(h);
      ASSERT_TRUE(other.TurnOff(kPasscode));
    }
    ASSERT_FALSE(Exists(applock::LockFilePath()));
    h.app->OnTimer();
    EXPECT_TRUE(h.app->lock.locked) << "the lock card went without the passcode";
    EnterPasscode(h, kPasscode);
    ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.app->lock.Enabled());
    EXPECT_EQ(h.SavedCredential(), token) << "sealed under a passcode lock.dat does not hold";
    EXPECT_FALSE(Exists(applock::LockFilePath())) << "the lock was turned on again";
    StartAgain(h);
    EXPECT_FALSE(h.app->lock.locked);
    ASSERT_TRUE(h.WaitForScreen(App::kHome)) << "the next start lost the sign-in";
    EXPECT_EQ(h.app->session.token, token);
  }
}

// The other copy turns the lock off while this one checks the current passcode of a change:
// the change does not put back a lock that no longer exists.
TEST(AppLockTwoCopies, APasscodeChangeDoesNotTurnOnALockTurnedOffMeanwhile) {
  AppHarness h;
  SignInWithLock(h);
  const std::string token = h.app->session.token;
  auto hold = h.HoldDerivations();
  AskPasscodeChange(h, kPasscode, kNewPasscode);
  ASSERT_TRUE(h.app->lock.Deriving());
  {
    OtherCopy other(h);
    ASSERT_TRUE(other.TurnOff(kPasscode));
  }
  hold->Release();
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_FALSE(Exists(applock::LockFilePath())) << "the change turned the lock on again";
  EXPECT_FALSE(h.ui.HasToast("Passcode changed."));
  EXPECT_FALSE(h.app->lock.Enabled());
  EXPECT_EQ(h.SavedCredential(), token);
}

// This copy changes the passcode; the other copy changes it too while this one derives the keys
// of its new one. This copy's change is refused with a word on why, and leaves the other's
// passcode in lock.dat: the sign-ins that copy sealed under it still open.
TEST(AppLockTwoCopies, APasscodeChangeDoesNotReplaceTheOneTheOtherCopyMadeMeanwhile) {
  constexpr char kTheirs[] = "moss-harbour-19";
  AppHarness h;
  SignInWithLock(h);
  OpenSecurity(h);
  h.DismissToasts();
  auto check = h.HoldDerivations();
  AskPasscodeChange(h, kPasscode, kNewPasscode);
  ASSERT_TRUE(h.app->lock.Deriving());
  // The new passcode's derivation is held; the current one's check goes on.
  auto fresh = h.HoldDerivations();
  check->Release();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.job && h.app->lock.job->hold == fresh; },
                             kDerivationPatience));
  const std::string theirs = ChangedInTheOtherCopy(h, kTheirs);
  fresh->Release();
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_EQ(LockFileOnDisk(h).verifier, theirs) << "the other copy's passcode was replaced";
  EXPECT_TRUE(h.ui.HasToast("The passcode was changed in another window, so yours was not "
                            "changed."))
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.app->lock.change_open);
  ExpectOnlyThePasscodeUnlocks(h, kTheirs, kNewPasscode, "this copy's refused passcode unlocks");
}

// The address under which this copy's devservice is a second server to the program.
std::string SecondServer(AppHarness& h) {
  std::string second = h.service.Url();
  second.replace(0, 4, "HTTP");
  return second;
}

// What the keyring holds for the server, opened with the lock's key when `sealed`; empty when it
// is not in that form.
std::string SavedTokenOf(AppHarness& h, const std::string& server, bool sealed) {
  const std::string saved = h.credentials.entries[CredentialTarget(server)].value;
  if (!sealed) return applock::HasSealPrefix(saved) ? std::string() : saved;
  std::string opened;
  return applock::OpenToken(h.app->lock.key, saved, opened) ? opened : std::string();
}

// The next start on the server: the passcode entered where the lock asks for it. True when the
// start settles on the home screen (a start that lost the sign-in says so at once).
bool NextStartOn(AppHarness& h, const std::string& server, const char* passcode) {
  setenv("VELMORA_SERVER_URL", server.c_str(), 1);
  StartAgain(h);
  if (passcode) {
    EXPECT_TRUE(h.app->lock.startup_pending) << "the lock did not ask for the passcode";
    EnterPasscode(h, passcode);
  }
  return h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; }) &&
         h.app->screen == App::kHome;
}

// This copy runs on the first server; the other, started after it, signs in as alice on the
// second with "Remember me" (a line of settings.json and an item of the keyring this copy never
// read). A lock change here takes that saved sign-in too: turning the lock on seals it, a new
// passcode seals it again, turning the lock off stores it in plain; the next start on the second
// server resumes alice.
TEST(AppLockTwoCopies, ALockChangeTakesTheSavedSignInTheOtherCopyMadeOnAnotherServer) {
  struct Case {
    const char* name;
    bool on_before, on_after;
    std::function<void(AppHarness&)> change;
    const char* next_passcode;
  };
  const Case cases[] = {
      {"turning the lock on", false, true, [](AppHarness& h) { TurnOnFromSettings(h); },
       kPasscode},
      {"changing the passcode", true, true,
       [](AppHarness& h) {
         OpenSecurity(h);
         AskPasscodeChange(h, kPasscode, kNewPasscode);
         ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.change_open; }, kDerivationPatience));
       },
       kNewPasscode},
      {"turning the lock off", true, false,
       [](AppHarness& h) {
         OpenSecurity(h);
         AskTurnOff(h, kPasscode);
         ASSERT_FALSE(h.app->lock.Enabled());
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    if (c.on_before) {
      SignInWithLock(h);
    } else {
      UseDriverClock(h);
      ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    }
    const std::string second = SecondServer(h);
    const std::string token = h.SignInAsAnotherCopy(second, "alice", "alice-password",
                                                    c.on_before ? h.app->lock.key : "");
    h.DismissToasts();
    c.change(h);
    EXPECT_TRUE(h.ui.WaitUntil([&] { return SavedTokenOf(h, second, c.on_after) == token; }))
        << "the other copy's saved sign-in was left as it was";
    EXPECT_TRUE(NextStartOn(h, second, c.next_passcode)) << h.ui.DescribeFrame();
    EXPECT_EQ(h.app->session.user.Get("username").AsString(), "alice");
  }
}

// This copy waits at its start-up lock with demo's saved sign-in when the other copy, at its own,
// signs in with "Remember me" instead, as alice or as demo again. This copy's passcode then
// resumes its own session for this run, and leaves the other's saved sign-in and settings.json as
// that copy kept them: the next start resumes the other's.
TEST(AppLockTwoCopies, AResumeAtTheStartUpLockLeavesTheOtherCopysLaterSignIn) {
  for (const char* account : {"alice", "demo"}) {
    SCOPED_TRACE(std::string("the other copy's sign-in as ") + account);
    AppHarness h;
    const std::string demo = SavedSessionAtTheNextStart(h);
    const applock::Config& lock = h.app->lock.config;
    const std::string key = applock::DeriveKeys(kPasscode, lock.salt, lock.iterations).key;
    const std::string theirs = h.SignInAsAnotherCopy(h.service.Url(), account,
                                                     std::string(account) + "-password", key);
    const std::string kept = h.SavedCredential();
    EnterPasscode(h, kPasscode);
    ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
    EXPECT_EQ(h.app->session.token, demo);
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(h.SavedCredential(), kept) << "this copy's session was stored over the other's";
    EXPECT_TRUE(NextStartOn(h, h.service.Url(), kPasscode)) << h.ui.DescribeFrame();
    EXPECT_EQ(h.app->session.token, theirs);
  }
}

// Signed in as demo with "Remember me" under the lock here; the other copy then signs in with
// "Remember me", as alice or as demo again. Unlocking here, or a lock change, does not store this
// session over the other copy's later one, and takes that one as it takes any other: the next
// start resumes it.
TEST(AppLockTwoCopies, ThisCopysSessionIsNotStoredOverTheOtherCopysLaterSignIn) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> act;
    const char* next_passcode;
  };
  const Case cases[] = {
      {"unlocking after Ctrl+L",
       [](AppHarness& h) {
         h.ui.Press(ui::Key::L, {.ctrl = true});
         EnterPasscode(h, kPasscode);
         ASSERT_FALSE(h.app->lock.locked);
       },
       kPasscode},
      {"changing the passcode",
       [](AppHarness& h) {
         OpenSecurity(h);
         AskPasscodeChange(h, kPasscode, kNewPasscode);
         ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.change_open; }, kDerivationPatience));
       },
       kNewPasscode},
      {"turning the lock off",
       [](AppHarness& h) {
         OpenSecurity(h);
         AskTurnOff(h, kPasscode);
       },
       nullptr},
  };
  for (const Case& c : cases) {
    for (const char* account : {"alice", "demo"}) {
      SCOPED_TRACE(std::string(c.name) + ", the other copy's sign-in as " + account);
      AppHarness h;
      SignInWithLock(h);
      const std::string token = h.SignInAsAnotherCopy(
          h.service.Url(), account, std::string(account) + "-password", h.app->lock.key);
      h.DismissToasts();
      c.act(h);
      ASSERT_TRUE(h.WaitForQuiet());
      EXPECT_EQ(SavedTokenOf(h, h.service.Url(), h.app->lock.Enabled()), token)
          << "this copy's session was stored over the other copy's later sign-in";
      EXPECT_TRUE(NextStartOn(h, h.service.Url(), c.next_passcode)) << h.ui.DescribeFrame();
      EXPECT_EQ(h.app->session.token, token);
    }
  }
}

// What another running copy, signed in with a session of its own or none, does when it turns the
// lock on with `to` (`from`: none) or changes the passcode from `from` to `to`: lock.dat written
// under its lock, then every saved sign-in the keyring holds in the form the lock kept it stored
// again, sealed under the new passcode's key: this copy's too, which that copy never wrote or
// read. Gives that key.
std::string LockChangedByAnotherCopy(AppHarness& h, const char* from, const char* to) {
  auto keys = std::make_shared<applock::UserKeys>();
  auto made = std::make_shared<std::optional<bool>>();
  applock::MakeUserKey(keys, [made](bool ok) { *made = ok; });
  EXPECT_TRUE(h.ui.WaitUntil([&] { return made->has_value(); }) && **made);
  std::string salt;
  EXPECT_TRUE(RandomBytes(applock::kSaltSize, salt));
  const applock::Keys fresh = applock::DeriveKeys(to, salt, applock::kMinIterations);
  std::string old_key;
  const applock::Written written = applock::UpdateLockFile(
      kDefaultLockEntropy, *keys,
      [&](const applock::LockFileState& disk) -> std::optional<applock::Config> {
        EXPECT_EQ(disk.loaded, from != nullptr);
        if (from) old_key = applock::DeriveKeys(from, disk.config.salt, disk.config.iterations).key;
        applock::Config changed = disk.config;
        changed.enabled = true;
        changed.salt = salt;
        changed.verifier = fresh.verifier;
        changed.iterations = applock::kMinIterations;
        changed.failed = 0;
        changed.lockout_until = 0;
        return changed;
      });
  EXPECT_EQ(written, applock::Written::kSaved);
  for (auto& [target, entry] : h.credentials.entries) {
    if (entry.user != "session") continue;
    std::string token = entry.value;
    if (from ? !applock::OpenToken(old_key, entry.value, token)
             : applock::HasSealPrefix(entry.value)) {
      continue;
    }
    entry.value = applock::SealTokenWithKey(fresh.key, token);
  }
  return fresh.key;
}

// Signed in as demo with "Remember me", with the lock turned on from the settings card where
// `with_lock`.
void SignInAsDemo(AppHarness& h, bool with_lock) {
  if (with_lock) {
    SignInWithLock(h);
    return;
  }
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
}

// How this copy's session ends: a sign-out (whose logout the service may refuse, or never get),
// or an expiry. Waits until the sign-in screen is shown and every request has answered; the
// service is then without faults.
enum class End { kSignOut, kRefused, kNoAnswer, kExpiry };
void EndThisSession(AppHarness& h, End end) {
  const std::string token = h.app->session.token;
  switch (end) {
    case End::kSignOut:
      h.app->SignOut(false);
      break;
    case End::kRefused:
      h.service.AddFault(R"({"path": "/api/logout", "action": "status", "status": 500})");
      h.app->SignOut(false);
      break;
    case End::kNoAnswer:
      h.service.AddFault(R"({"path": "/api/logout", "action": "reset", "times": null})");
      h.app->SignOut(false);
      break;
    case End::kExpiry:
      ASSERT_EQ(h.service.Api("POST", "/api/logout", "{}", token).status, 200);
      h.app->home->Refresh();
      break;
  }
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  ASSERT_TRUE(h.WaitForQuiet());
  h.service.ClearFaults();
  if (end == End::kRefused || end == End::kNoAnswer) {
    ASSERT_EQ(h.service.Api("POST", "/api/validate-session", "{}", token).status, 200)
        << "the service ended the session all the same";
  }
}

// After the end of this copy's session on `server`: the keyring holds no sign-in there,
// settings.json names no account for it, and the next start asks for no passcode (`passcode`
// is typed where it does) and resumes nothing. Told once that start is seen through: the waits
// of a failed test give up at once.
void ExpectTheNextStartResumesNothing(AppHarness& h, const std::string& server,
                                      const char* passcode) {
  const std::string left = h.SavedCredential();
  const std::string named = h.app->settings.Latest().RememberedAccount(server).value_or("none");
  StartAgain(h);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; }));
  const bool asked = h.app->lock.startup_pending;
  if (asked) EnterPasscode(h, passcode);
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(left, "") << "the sign-in signed out of was left in the keyring";
  EXPECT_EQ(named, "") << "settings.json still names the account signed out of";
  EXPECT_FALSE(asked) << "the next start asks the user who signed out for the passcode";
  EXPECT_EQ(h.app->screen, App::kAuth) << "the passcode resumed the session signed out of";
}

// Signed in as demo with "Remember me" (and the lock turned on here, where `lock_here`), this
// copy takes the lock the other copy turned on, or the passcode it changed: that copy stored
// this one's sign-in again, sealed under a key this copy holds only once the new passcode is
// typed here. The other copy may have started on this sign-in and resumed it before: a resume
// is no sign-in of its own. The end of this session, by a sign-out (whose logout the service
// may refuse, or never get) or by an expiry, removes that sign-in all the same, and
// settings.json names no account: the next start asks for no passcode and resumes nothing.
// Where the other copy has signed in again since, as demo or as alice, sealed under its key,
// that newer sign-in stays and the next start resumes it: also before settings.json has taken
// that copy's naming of it (another process held the file), where this copy holds the key that
// opens it.
TEST(AppLockTwoCopies, TheEndOfThisSessionRemovesItsSignInTheOtherCopySealedAgain) {
  // The other copy's sign-in again after its change: none, named in settings.json, or not named
  // there yet.
  enum class Newer { kNone, kNamed, kNamingHeld };
  struct Case {
    const char* name;
    bool lock_here;   // the other copy changes the passcode of this copy's lock
    bool typed_here;  // the new passcode was typed here since
    End end;
    Newer newer;
    bool resumed_there = false;  // the other copy resumed this one's sign-in before its change
    const char* newer_as = "demo";
  };
  const Case cases[] = {
      {"turned on there, a sign-out", false, false, End::kSignOut, Newer::kNone},
      {"passcode changed there, a sign-out", true, false, End::kSignOut, Newer::kNone},
      {"passcode changed there and typed here, a sign-out", true, true, End::kSignOut,
       Newer::kNone},
      {"turned on there, a sign-out the service refused", false, false, End::kRefused,
       Newer::kNone},
      {"passcode changed there, a sign-out the service refused", true, false, End::kRefused,
       Newer::kNone},
      {"turned on there, a sign-out with no answer", false, false, End::kNoAnswer, Newer::kNone},
      {"turned on there, an expiry", false, false, End::kExpiry, Newer::kNone},
      {"passcode changed there, an expiry", true, false, End::kExpiry, Newer::kNone},
      {"turned on there, its newer sign-in, a sign-out", false, false, End::kSignOut,
       Newer::kNamed},
      {"passcode changed there, its newer sign-in, a refused sign-out", true, false,
       End::kRefused, Newer::kNamed},
      {"passcode changed there and typed here, its newer sign-in, an expiry", true, true,
       End::kExpiry, Newer::kNamed},
      {"passcode changed there and typed here, its newer sign-in not named yet, a sign-out", true,
       true, End::kSignOut, Newer::kNamingHeld},
      {"resumed there, turned on there, a sign-out", false, false, End::kSignOut, Newer::kNone,
       true},
      {"resumed there, passcode changed there, a sign-out", true, false, End::kSignOut,
       Newer::kNone, true},
      {"resumed there, turned on there, a sign-out the service refused", false, false,
       End::kRefused, Newer::kNone, true},
      {"resumed there, passcode changed there, a sign-out the service refused", true, false,
       End::kRefused, Newer::kNone, true},
      {"resumed there, turned on there, a sign-out with no answer", false, false, End::kNoAnswer,
       Newer::kNone, true},
      {"resumed there, passcode changed there, a sign-out with no answer", true, false,
       End::kNoAnswer, Newer::kNone, true},
      {"resumed there, turned on there, an expiry", false, false, End::kExpiry, Newer::kNone,
       true},
      {"resumed there, passcode changed there, an expiry", true, false, End::kExpiry,
       Newer::kNone, true},
      {"resumed there, turned on there, its newer sign-in as demo, a sign-out", false, false,
       End::kSignOut, Newer::kNamed, true, "demo"},
      {"resumed there, passcode changed there, its newer sign-in as demo, a refused sign-out",
       true, false, End::kRefused, Newer::kNamed, true, "demo"},
      {"resumed there, turned on there, its newer sign-in as alice, an expiry", false, false,
       End::kExpiry, Newer::kNamed, true, "alice"},
      {"resumed there, passcode changed there, its newer sign-in as alice, a sign-out with no "
       "answer",
       true, false, End::kNoAnswer, Newer::kNamed, true, "alice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    const std::string server = h.service.Url();
    ASSERT_NO_FATAL_FAILURE(SignInAsDemo(h, c.lock_here));
    const std::string token = h.app->session.token;
    if (c.resumed_there) h.ResumeAsAnotherCopy(server, token);
    const char* passcode = c.lock_here ? kNewPasscode : kPasscode;
    const std::string key =
        LockChangedByAnotherCopy(h, c.lock_here ? kPasscode : nullptr, passcode);
    ASSERT_NE(h.SavedCredential(), token) << "the other copy left this one's sign-in in plain";
    h.app->OnTimer();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.StateKnown(); }));
    ASSERT_TRUE(h.app->lock.Enabled()) << "this copy did not take the other copy's lock";
    if (c.typed_here) {
      h.ui.Press(ui::Key::L, {.ctrl = true});
      EnterPasscode(h, passcode);
      ASSERT_FALSE(h.app->lock.locked);
    }
    std::string newer;
    if (c.newer == Newer::kNamed) {
      newer = h.SignInAsAnotherCopy(server, c.newer_as, std::string(c.newer_as) + "-password",
                                    key);
    } else if (c.newer == Newer::kNamingHeld) {
      newer = h.service.SignIn("demo", "demo-password");
      h.credentials.entries[CredentialTarget(server)] = {"session",
                                                         applock::SealTokenWithKey(key, newer)};
    }
    const std::string kept = h.SavedCredential();
    ASSERT_NO_FATAL_FAILURE(EndThisSession(h, c.end));
    if (c.newer != Newer::kNone) {
      EXPECT_EQ(h.SavedCredential(), kept) << "the other copy's newer sign-in was removed";
      EXPECT_TRUE(NextStartOn(h, server, passcode)) << h.ui.DescribeFrame();
      EXPECT_EQ(h.app->session.token, newer);
      continue;
    }
    ExpectTheNextStartResumesNothing(h, server, passcode);
  }
}

// A resume takes the naming its sign-in was given; a settings.json of an earlier version notes
// none (no account for the server, or no time for it), and the resume names it. After the other
// copy turned the lock on, sealing that sign-in under a key this copy does not hold, this copy's
// sign-out removes it all the same, and settings.json names no account.
TEST(AppLockTwoCopies, ASignOutRemovesASignInResumedFromAnEarlierVersionsSettings) {
  for (const bool names_account : {false, true}) {
    SCOPED_TRACE(names_account ? "the account named, with no time" : "no account named");
    AppHarness h(AppHarness::Options{.start = false});
    const std::string server = h.service.Url();
    const std::string token = h.service.SignIn("demo", "demo-password");
    json::Value earlier = json::Value::Object();
    earlier.Set("remember_me", true);
    earlier.Set("last_username", "demo");
    if (names_account) {
      const json::Value user =
          h.service.Api("POST", "/api/validate-session", "{}", token).body.Get("user");
      earlier["remembered_accounts"].Set(server, user.Get("id").ToString());
    }
    ASSERT_TRUE(WriteFileAtomic(AppHarness::DataPath("settings.json"), earlier.Dump(true)));
    h.credentials.entries[CredentialTarget(server)] = {"session", token};
    h.Start();
    UseDriverClock(h);
    ASSERT_TRUE(h.WaitForScreen(App::kHome));
    ASSERT_EQ(h.app->session.token, token);
    LockChangedByAnotherCopy(h, nullptr, kPasscode);
    h.app->OnTimer();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.StateKnown(); }));
    ASSERT_TRUE(h.app->lock.Enabled()) << "this copy did not take the other copy's lock";
    h.app->SignOut(false);
    ASSERT_TRUE(h.WaitForScreen(App::kAuth));
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(h.SavedCredential(), "") << "the resumed sign-in, sealed by the other copy, was left";
    EXPECT_EQ(h.app->settings.Latest().RememberedAccount(server), "")
        << "settings.json still names the account signed out of";
  }
}

// This copy starts on demo's saved sign-in, and its keyring answers late (as one that asks for
// its password first). Before it answers, the other copy signs in with "Remember me" (as demo
// again, or as alice, or as a version that names the account by last_username alone), or, where
// the lock is on here, changes the passcode at this copy's start-up lock and then signs in: the
// sign-in this copy resumes is that copy's, named in settings.json when the keyring gave it. The
// other copy then turns the lock on or changes its passcode, sealing that sign-in under a key this
// copy does not hold; this copy's sign-out (the service may refuse the logout) removes it all the
// same, and settings.json names no account: the next start asks for no passcode and resumes
// nothing. Where the other copy signs in only once the keyring has answered (while the server
// checks this copy's session), this copy resumes its own, and its sign-out leaves the other's
// later sign-in, which the next start resumes.
TEST(AppLockTwoCopies, AResumeTakesTheNamingOfTheSignInTheKeyringGave) {
  enum class When { kBeforeTheKeyring, kBeforeTheReread, kWhileTheServerChecks };
  struct Case {
    const char* name;
    bool lock_here;
    When when;
    const char* other_as;
    End end;
    bool earlier_version = false;  // the other copy is a version without remembered_accounts
  };
  const Case cases[] = {
      {"demo there before the keyring answered, turned on there, a refused sign-out", false,
       When::kBeforeTheKeyring, "demo", End::kRefused},
      {"demo there before the keyring answered, passcode changed there, a sign-out", true,
       When::kBeforeTheKeyring, "demo", End::kSignOut},
      {"alice there before the keyring answered, turned on there, a sign-out", false,
       When::kBeforeTheKeyring, "alice", End::kSignOut},
      {"alice there before the keyring answered, passcode changed there, a refused sign-out",
       true, When::kBeforeTheKeyring, "alice", End::kRefused},
      {"an earlier version's alice before the keyring answered, turned on there, a sign-out",
       false, When::kBeforeTheKeyring, "alice", End::kSignOut, true},
      {"passcode changed and demo there at the start-up lock, changed again, a refused sign-out",
       true, When::kBeforeTheReread, "demo", End::kRefused},
      {"passcode changed and alice there at the start-up lock, changed again, a sign-out", true,
       When::kBeforeTheReread, "alice", End::kSignOut},
      {"demo there while the server checks, turned on there, a refused sign-out", false,
       When::kWhileTheServerChecks, "demo", End::kRefused},
      {"demo there while the server checks, passcode changed there, a sign-out", true,
       When::kWhileTheServerChecks, "demo", End::kSignOut},
      {"alice there while the server checks, turned on there, a sign-out", false,
       When::kWhileTheServerChecks, "alice", End::kSignOut},
  };
  const char* const passcodes[] = {kPasscode, kNewPasscode, "fern-quarry-58"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    const std::string server = h.service.Url();
    ASSERT_NO_FATAL_FAILURE(SignInAsDemo(h, c.lock_here));
    const std::string ours = h.app->session.token;
    // The passcode of the lock as it is now (none: off), and the key the other copy seals with.
    int passcode = c.lock_here ? 0 : -1;
    std::string key = h.app->lock.key;
    const std::string password = std::string(c.other_as) + "-password";
    std::string theirs;
    const auto other_signs_in = [&] {
      if (!c.earlier_version) {
        theirs = h.SignInAsAnotherCopy(server, c.other_as, password, key);
        return;
      }
      theirs = h.service.SignIn(c.other_as, password);
      json::Value earlier = json::Value::Object();
      earlier.Set("remember_me", true);
      earlier.Set("last_username", c.other_as);
      ASSERT_TRUE(WriteFileAtomic(AppHarness::DataPath("settings.json"), earlier.Dump(true)));
      h.credentials.entries[CredentialTarget(server)] = {
          "session", key.empty() ? theirs : applock::SealTokenWithKey(key, theirs)};
    };

    h.Stop();
    h.credentials.answers = MemoryCredentialStore::Answers::kLate;
    h.Start();
    UseDriverClock(h);
    ASSERT_EQ(h.app->screen, App::kRestoring);
    ASSERT_GE(h.credentials.Held(), 1u);
    if (c.when == When::kBeforeTheKeyring) other_signs_in();
    const size_t checks = h.service.Journal("/api/validate-session").Size();
    if (c.when == When::kWhileTheServerChecks) {
      h.service.AddFault(R"({"path": "/api/validate-session", "action": "hold", "seconds": 60})");
    }
    h.credentials.answers = MemoryCredentialStore::Answers::kAtOnce;
    h.credentials.Release();
    if (c.lock_here) {
      ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.startup_pending; }))
          << h.ui.DescribeFrame();
      if (c.when == When::kBeforeTheReread) {
        key = LockChangedByAnotherCopy(h, passcodes[passcode], passcodes[passcode + 1]);
        ++passcode;
        other_signs_in();
      }
      EnterPasscode(h, passcodes[passcode]);
    }
    if (c.when == When::kWhileTheServerChecks) {
      ASSERT_TRUE(h.WaitForService(
          [&] { return h.service.Journal("/api/validate-session").Size() > checks; }));
      other_signs_in();
      ASSERT_TRUE(h.ReleaseHeld());
    }
    ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    const bool theirs_resumed = c.when != When::kWhileTheServerChecks;
    ASSERT_EQ(h.app->session.token, theirs_resumed ? theirs : ours);

    LockChangedByAnotherCopy(h, passcode < 0 ? nullptr : passcodes[passcode],
                             passcodes[passcode + 1]);
    ++passcode;
    h.app->OnTimer();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.StateKnown(); }));
    ASSERT_TRUE(h.app->lock.Enabled()) << "this copy did not take the other copy's lock";
    const std::string kept = h.SavedCredential();
    ASSERT_NO_FATAL_FAILURE(EndThisSession(h, c.end));
    if (!theirs_resumed) {
      EXPECT_EQ(h.SavedCredential(), kept) << "the other copy's later sign-in was removed";
      EXPECT_TRUE(NextStartOn(h, server, passcodes[passcode])) << h.ui.DescribeFrame();
      EXPECT_EQ(h.app->session.token, theirs);
      continue;
    }
    ExpectTheNextStartResumesNothing(h, server, passcodes[passcode]);
  }
}

// Copy A starts on demo's saved sign-in, which an earlier run kept (with the lock on from then,
// where `lock_here`), and its keyring answers late, as one that asks for its password first.
// Copy B signs in as demo with "Remember me" too: it names its sign-in in settings.json, then
// the keyring takes it. B then turns the lock on (or changes its passcode), sealing its sign-in
// under a key A does not hold, and A signs out. Only where the keyring gave A B's sign-in is it
// A's to remove: the next start then resumes nothing. In every other order (B's sign-in named
// before A started, or named and saved after the keyring read the earlier one for A but before A
// took that answer, or made once A reached Home) B's sealed sign-in stays, and the next start
// opens it with B's passcode.
TEST(AppLockTwoCopies, TheOtherCopysSignInIsItsOwnInEveryOrderOfTheTwoCopiesSteps) {
  enum class When {
    kNamedBeforeThisStart,  // named before A starts; saved once A's keyring has answered
    kAcrossTheAnswer,       // named and saved after the keyring answered A, before A took it
    kBeforeTheAnswer,       // saved before the keyring answers A, which is given it
    kAfterHome,             // made once A resumed the earlier sign-in and reached Home
  };
  struct Case {
    const char* name;
    When when;
    bool lock_here;  // B changes the passcode of the lock on from the start, not turning it on
  };
  const Case cases[] = {
      {"named and saved across the keyring's answer, turned on there", When::kAcrossTheAnswer,
       false},
      {"named before this start, turned on there", When::kNamedBeforeThisStart, false},
      {"saved before the keyring answered, turned on there", When::kBeforeTheAnswer, false},
      {"made once this copy reached Home, turned on there", When::kAfterHome, false},
      {"named and saved across the keyring's answer, passcode changed there",
       When::kAcrossTheAnswer, true},
      {"named before this start, passcode changed there", When::kNamedBeforeThisStart, true},
      {"saved before the keyring answered, passcode changed there", When::kBeforeTheAnswer, true},
      {"made once this copy reached Home, passcode changed there", When::kAfterHome, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    const std::string server = h.service.Url();
    ASSERT_NO_FATAL_FAILURE(SignInAsDemo(h, c.lock_here));
    const std::string earlier = h.app->session.token;
    // What B seals its sign-in with: the lock's key where the lock is on.
    const std::string key = h.app->lock.key;
    std::string theirs;
    const auto other_signs_in = [&] {
      theirs = h.SignInAsAnotherCopy(server, "demo", "demo-password", key);
    };
    h.Stop();
    if (c.when == When::kNamedBeforeThisStart) {
      theirs = h.NameSignInAsAnotherCopy(server, "demo", "demo-password");
    }
    h.credentials.answers = MemoryCredentialStore::Answers::kLate;
    h.Start();
    UseDriverClock(h);
    ASSERT_EQ(h.app->screen, App::kRestoring);
    ASSERT_GE(h.credentials.Held(), 1u);
    if (c.when == When::kBeforeTheAnswer) other_signs_in();
    h.credentials.answers = MemoryCredentialStore::Answers::kAtOnce;
    // The keyring reads for A now; A takes the answers at its next frame.
    h.credentials.Release();
    if (c.when == When::kNamedBeforeThisStart) h.SaveSignInAsAnotherCopy(server, theirs, key);
    if (c.when == When::kAcrossTheAnswer) other_signs_in();
    if (c.lock_here) {
      ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.startup_pending; }))
          << h.ui.DescribeFrame();
      EnterPasscode(h, kPasscode);
    }
    ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    const bool theirs_given = c.when == When::kBeforeTheAnswer;
    ASSERT_EQ(h.app->session.token, theirs_given ? theirs : earlier);
    if (c.when == When::kAfterHome) other_signs_in();

    const char* passcode = c.lock_here ? kNewPasscode : kPasscode;
    LockChangedByAnotherCopy(h, c.lock_here ? kPasscode : nullptr, passcode);
    h.app->OnTimer();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.StateKnown(); }));
    ASSERT_TRUE(h.app->lock.Enabled()) << "this copy did not take the other copy's lock";
    const std::string kept = h.SavedCredential();
    ASSERT_NO_FATAL_FAILURE(EndThisSession(h, End::kSignOut));
    if (theirs_given) {
      ExpectTheNextStartResumesNothing(h, server, passcode);
      continue;
    }
    EXPECT_EQ(h.SavedCredential(), kept) << "the other copy's sealed sign-in was removed";
    EXPECT_TRUE(NextStartOn(h, server, passcode)) << h.ui.DescribeFrame();
    EXPECT_EQ(h.app->session.token, theirs);
  }
}

// Copy A (this one) is at Home with demo's saved sign-in; copy B signs in as demo with "Remember
// me" and its save reaches the keyring. The keyring then does not take A's sign-out's removal: it
// fails it (its answer timed out), or never answers it before A exits. What A leaves for the next
// start names its own sign-in by its identity: B's later sign-in, of the same account, stays and
// the next start resumes it (after the passcode where the lock is on); with no later sign-in, the
// next start removes A's and resumes nothing, asking for no passcode. So too for a sign-in of an
// earlier version that A resumed and stored again with an identity; one the keyring did not store
// again has none to be named by, and the next start removes it as nobody's.
TEST(AppLockTwoCopies, ASignOutTheKeyringDidNotTakeLeavesTheOtherCopysLaterSignInToTheNextStart) {
  enum class Keyring { kFails, kSilent };
  enum class Began { kSignedIn, kResumedEarlier, kResumedEarlierNotStoredAgain };
  struct Case {
    const char* name;
    Began began;
    bool with_lock;
    Keyring keyring;
    bool theirs_later;
  };
  const Case cases[] = {
      {"signed in, the removal failed, a later sign-in there", Began::kSignedIn, false,
       Keyring::kFails, true},
      {"signed in, the removal never answered, a later sign-in there", Began::kSignedIn, false,
       Keyring::kSilent, true},
      {"signed in with the lock on, the removal failed, a later sealed sign-in there",
       Began::kSignedIn, true, Keyring::kFails, true},
      {"an earlier version's resumed and stored again, the removal failed, a later sign-in there",
       Began::kResumedEarlier, false, Keyring::kFails, true},
      {"signed in, the removal failed, none later", Began::kSignedIn, false, Keyring::kFails,
       false},
      {"signed in with the lock on, the removal never answered, none later", Began::kSignedIn,
       true, Keyring::kSilent, false},
      {"an earlier version's resumed and stored again, the removal never answered, none later",
       Began::kResumedEarlier, false, Keyring::kSilent, false},
      {"an earlier version's resumed, not stored again, the removal failed, none later",
       Began::kResumedEarlierNotStoredAgain, false, Keyring::kFails, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h(AppHarness::Options{.start = false});
    const std::string server = h.service.Url();
    const std::string target = CredentialTarget(server);
    if (c.began == Began::kSignedIn) {
      h.Start();
      ASSERT_NO_FATAL_FAILURE(SignInAsDemo(h, c.with_lock));
    } else {
      json::Value earlier = json::Value::Object();
      earlier.Set("remember_me", true);
      earlier.Set("last_username", "demo");
      ASSERT_TRUE(WriteFileAtomic(AppHarness::DataPath("settings.json"), earlier.Dump(true)));
      h.credentials.entries[target] = {"session", h.service.SignIn("demo", "demo-password")};
      h.credentials.fail = c.began == Began::kResumedEarlierNotStoredAgain;
      h.Start();
      UseDriverClock(h);
      ASSERT_TRUE(h.WaitForScreen(App::kHome));
      ASSERT_TRUE(h.WaitForQuiet());
      h.credentials.fail = false;
      ASSERT_EQ(h.credentials.entries[target].id.empty(),
                c.began == Began::kResumedEarlierNotStoredAgain);
    }
    const std::string theirs =
        c.theirs_later ? h.SignInAsAnotherCopy(server, "demo", "demo-password", h.app->lock.key)
                       : std::string();
    const std::string kept = h.SavedCredential();
    const std::string kept_id = h.credentials.entries[target].id;
    if (c.keyring == Keyring::kFails) {
      h.credentials.unreachable = true;
    } else {
      h.credentials.answers = MemoryCredentialStore::Answers::kNever;
    }
    h.app->SignOut(false);
    ASSERT_TRUE(h.WaitForScreen(App::kAuth));
    ASSERT_TRUE(h.WaitForQuiet());
    h.Stop();
    ASSERT_EQ(h.SavedCredential(), kept) << "the keyring took the removal";
    h.credentials.unreachable = false;
    h.credentials.answers = MemoryCredentialStore::Answers::kAtOnce;

    if (c.theirs_later) {
      EXPECT_TRUE(NextStartOn(h, server, c.with_lock ? kPasscode : nullptr))
          << "the next start lost the other copy's later sign-in: " << h.ui.DescribeFrame();
      EXPECT_EQ(h.app->session.token, theirs);
      ASSERT_TRUE(h.WaitForQuiet());
      // Sealed again at the unlock, the same sign-in.
      EXPECT_EQ(SavedTokenOf(h, server, c.with_lock), theirs)
          << "the other copy's later sign-in was removed";
      EXPECT_EQ(h.credentials.entries[target].id, kept_id);
    } else {
      const size_t checks = h.service.Journal("/api/validate-session").Size();
      StartAgain(h);
      ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->screen != App::kRestoring; }));
      const bool asked = h.app->lock.startup_pending;
      ASSERT_TRUE(h.WaitForQuiet());
      EXPECT_FALSE(asked) << "the next start asks the user who signed out for the passcode";
      EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), checks)
          << "the next start asked the server about the session signed out of";
      EXPECT_EQ(h.app->screen, App::kAuth) << "the next start resumed the session signed out of";
      EXPECT_EQ(h.SavedCredential(), "") << "the sign-in signed out of stayed in the keyring";
    }
    EXPECT_TRUE(h.app->settings.Latest().unremoved_sign_ins.empty())
        << "settings.json still notes a sign-in the keyring no longer holds";
  }
}

// The other copy turns the lock on with its passcode while this one's card still offers "Turn on
// app lock" (its timer has not ticked since), or while this one derives the keys of its own
// passcode: this copy takes the other's lock instead of replacing it, and says so; at the click,
// at once, with no derivation of the passcode typed here begun.
TEST(AppLockTwoCopies, TurningOnDoesNotReplaceALockTheOtherCopyTurnedOn) {
  for (const bool during_derivation : {false, true}) {
    SCOPED_TRACE(during_derivation ? "during the derivation" : "before the click");
    AppHarness h;
    UseDriverClock(h);
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    OpenSecurity(h);
    h.DismissToasts();
    h.ui.TypeInto("Passcode", kNewPasscode);
    h.ui.TypeInto("Confirm passcode", kNewPasscode);
    // A derivation begun here stays visible until released, however fast it is.
    const std::shared_ptr<AppLock::Hold> hold = h.HoldDerivations();
    if (during_derivation) {
      h.ui.Click("Turn on app lock");
      ASSERT_TRUE(h.app->lock.Deriving());
    }
    std::string theirs;
    {
      OtherCopy other(h);
      ASSERT_TRUE(other.TurnOn(kPasscode));
      theirs = LockFileOnDisk(h).verifier;
    }
    // What the other copy said goes: it draws in this test's window.
    h.DismissToasts();
    if (!during_derivation) {
      h.ui.Click("Turn on app lock");
      EXPECT_FALSE(h.app->lock.Deriving()) << "a key derivation began for a lock that is on";
      EXPECT_TRUE(h.app->lock.Enabled()) << "the other copy's lock was not taken at the click";
      EXPECT_TRUE(h.ui.HasToast("App lock was turned on in another window."));
    }
    hold->Release();
    ASSERT_TRUE(WaitForDerivation(h));
    h.ui.Frame();
    EXPECT_EQ(LockFileOnDisk(h).verifier, theirs) << "the other copy's lock was replaced";
    EXPECT_TRUE(h.app->lock.Enabled());
    EXPECT_TRUE(h.ui.HasToast("App lock was turned on in another window.")) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasToast("App lock is on. Press Ctrl+L to lock at any time."));
    EXPECT_EQ(h.app->lock.new_passcode, "");
    ExpectOnlyThePasscodeUnlocks(h, kPasscode, kNewPasscode, "this copy's passcode unlocks");
  }
}

// The other copy turns the lock off while this one's "Change passcode" or "Turn off" dialog is
// open with what was typed: pressing its button, or the timer's catch-up, closes it with a word
// on why, and nothing typed stays, in the turn-on form that shows next either.
TEST(AppLockTwoCopies, ADialogOpenWhenTheOtherCopyTurnsTheLockOffSaysSoAndKeepsNothingTyped) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> open, press;
  };
  const auto open_change = [](AppHarness& h) {
    h.ui.Click("Change passcode");
    h.ui.TypeInto("Current passcode", kPasscode);
    h.ui.TypeInto("New passcode", kNewPasscode);
    h.ui.TypeInto("Confirm new passcode", kNewPasscode);
  };
  const Case cases[] = {
      {"Change pressed", open_change, [](AppHarness& h) { h.ui.Click("Change"); }},
      {"Turn off pressed",
       [](AppHarness& h) {
         h.ui.Click("Turn off");
         h.ui.TypeInto("Passcode", kPasscode);
       },
       [](AppHarness& h) { h.ui.Click("Turn off", 1); }},
      {"the timer's catch-up", open_change, [](AppHarness& h) { h.app->OnTimer(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    SignInWithLock(h);
    OpenSecurity(h);
    h.DismissToasts();
    c.open(h);
    {
      OtherCopy other(h);
      ASSERT_TRUE(other.TurnOff(kPasscode));
    }
    c.press(h);
    ASSERT_TRUE(WaitForDerivation(h));
    h.ui.Frame();
    EXPECT_FALSE(h.app->lock.Enabled());
    EXPECT_FALSE(h.app->lock.change_open || h.app->lock.disable_open);
    EXPECT_TRUE(h.ui.HasToast("App lock was turned off in another window."))
        << h.ui.DescribeFrame();
    EXPECT_EQ(h.app->lock.new_passcode + h.app->lock.confirm_passcode +
                  h.app->lock.current_passcode,
              "")
        << "what was typed stayed";
    EXPECT_EQ(h.ui.FieldText("Passcode"), "");
    EXPECT_EQ(h.ui.FieldText("Confirm passcode"), "");
  }
}

TEST(AppLockSettings, TurningOffStoresTheSignInInPlainAgain) {
  AppHarness h;
  SignInWithLock(h);
  AskTurnOff(h, "not-the-passcode");
  h.ui.Frame();
  EXPECT_TRUE(h.app->lock.Enabled());
  EXPECT_TRUE(h.ui.HasToast("Wrong passcode."));
  h.ui.TypeInto("Passcode", kPasscode);
  h.ui.Click("Turn off", 1);
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_FALSE(h.app->lock.Enabled());
  EXPECT_TRUE(h.ui.HasToast("App lock is off."));
  EXPECT_FALSE(Exists(applock::LockFilePath()));
  EXPECT_EQ(h.SavedCredential(), h.app->session.token);
  StartAgain(h);
  EXPECT_FALSE(h.app->lock.locked);
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
}

TEST(AppLockSettings, TheTurnOffDialogCountsALockoutDown) {
  AppHarness h;
  SignInWithLock(h);
  h.app->lock.config.failed = 4;
  AskTurnOff(h, "not-the-passcode");
  h.ui.Frame();
  EXPECT_TRUE(h.app->lock.Enabled());
  ASSERT_TRUE(Shows(h, "Too many attempts. Try again in 30 s.")) << ShownText(h);
  EXPECT_FALSE(h.ui.IsEnabled("Turn off", 1));
  // The line goes down without any input.
  h.ui.Wait(5);
  EXPECT_TRUE(Shows(h, "Too many attempts. Try again in 25 s.")) << ShownText(h);
}

TEST(AppLockSettings, ChangingThePasscode) {
  AppHarness h;
  SignInWithLock(h);
  h.ui.Click("Change passcode");
  h.ui.TypeInto("New passcode", "ab");
  h.ui.Click("Change");
  EXPECT_TRUE(h.ui.HasToast("Enter your current passcode.")) << h.ui.DescribeFrame();
  h.ui.TypeInto("Current passcode", kPasscode);
  h.ui.TypeInto("New passcode", "lake-cloud-7");
  h.ui.TypeInto("Confirm new passcode", "lake-cloud-7");
  h.ui.Click("Change");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.change_open; }, kDerivationPatience)) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasToast("Passcode changed."));
  std::string opened;
  EXPECT_TRUE(applock::OpenToken(h.app->lock.key, h.SavedCredential(), opened))
      << "the saved sign-in was not sealed again under the new key";

  ExpectOnlyThePasscodeUnlocks(h, "lake-cloud-7", kPasscode, "the old passcode still unlocks");
}

// Signed in as demo with the first server, then as alice with the same service under another
// address (a server of its own to the program), with the sign-ins saved; with the lock on from
// the start when `with_lock`. Gives the first server's address and demo's token.
std::pair<std::string, std::string> SignedInWithTwoServers(AppHarness& h, bool with_lock) {
  if (with_lock) {
    SignInWithLock(h);
  } else {
    UseDriverClock(h);
    EXPECT_TRUE(h.SignIn("demo", "demo-password"));
  }
  const std::string first = h.service.Url();
  const std::string token = h.app->session.token;
  std::string second = first;
  second.replace(0, 4, "HTTP");
  h.app->SetServerUrl(second);
  h.app->ExpireSession("");
  h.ui.Frame();
  EXPECT_TRUE(h.SignIn("alice", "alice-password"));
  if (with_lock) {
    EXPECT_TRUE(h.app->lock.seal_pending);
    EnterPasscode(h, kPasscode);
  }
  h.DismissToasts();
  return {first, token};
}

// Turning the lock on or off with sign-ins saved for two servers: the other server's is sealed,
// or stored in plain again, as the current one's is.
TEST(AppLockSettings, TurningTheLockOnOrOffTakesTheSignInOfEveryServer) {
  for (const bool turning_on : {true, false}) {
    SCOPED_TRACE(turning_on ? "turning on" : "turning off");
    AppHarness h;
    const auto [first, token] = SignedInWithTwoServers(h, !turning_on);
    if (turning_on) {
      TurnOnFromSettings(h);
    } else {
      OpenSecurity(h);
      AskTurnOff(h, kPasscode);
      ASSERT_FALSE(h.app->lock.Enabled());
    }
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      return applock::HasSealPrefix(h.credentials.entries[CredentialTarget(first)].value) ==
             turning_on;
    })) << "the other server's sign-in was left as it was";
    std::string opened = h.credentials.entries[CredentialTarget(first)].value;
    if (turning_on) {
      EXPECT_TRUE(applock::OpenToken(h.app->lock.key, std::string(opened), opened));
    }
    EXPECT_EQ(opened, token);
  }
}

// Sign-ins saved sealed for two servers: a passcode change seals both again under the new key,
// so the next start with the first server opens its sign-in with the new passcode. One the
// keyring does not take, cannot be asked for (stopped, or late past its answer's time) or keeps
// in a collection that stays locked is told, as the current server's is.
TEST(AppLockSettings, ChangingThePasscodeSealsTheSignInOfEveryServerAgain) {
  struct Case {
    const char* name;
    std::function<void(MemoryCredentialStore&)> keyring;
    bool lost;  // neither sign-in could be sealed again
  };
  const Case cases[] = {
      {"the keyring takes it", [](MemoryCredentialStore&) {}, false},
      {"the keyring refuses it", [](MemoryCredentialStore& k) { k.fail = true; }, true},
      {"the keyring stopped", [](MemoryCredentialStore& k) { k.unreachable = true; }, true},
      {"the keyring's collection is locked", [](MemoryCredentialStore& k) { k.locked = true; },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    const auto [first, token] = SignedInWithTwoServers(h, true);
    ASSERT_FALSE(h.app->lock.locked);
    OpenSecurity(h);
    c.keyring(h.credentials);
    AskPasscodeChange(h, kPasscode, kNewPasscode);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.change_open; }, kDerivationPatience));
    h.ui.Frame();
    ASSERT_TRUE(h.ui.HasToast("Passcode changed."));
    if (c.lost) {
      EXPECT_TRUE(h.ui.HasToast("Your saved sign-in could not be updated in the keyring: you will "
                                "need to sign in again at the next start."));
      const std::string told = "The saved sign-in for " + first +
                               " could not be updated in the keyring: you will need to sign in "
                               "again there.";
      EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(told); })) << h.ui.DescribeFrame();
      continue;
    }
    const std::string saved_first = h.credentials.entries[CredentialTarget(first)].value;
    std::string opened;
    EXPECT_TRUE(applock::OpenToken(h.app->lock.key, saved_first, opened))
        << "the other server's sign-in was left sealed under the old passcode";
    EXPECT_EQ(opened, token);
    h.app->SetServerUrl(first);
    StartAgain(h);
    ASSERT_TRUE(h.app->lock.startup_pending);
    EnterPasscode(h, kNewPasscode);
    ASSERT_TRUE(h.WaitForScreen(App::kHome)) << h.ui.DescribeFrame();
    EXPECT_EQ(h.app->session.token, token);
  }
}

// The current passcode is checked as at the lock card: a wrong one changes nothing, keeps the
// dialog open and counts as an attempt, in lock.dat too.
TEST(AppLockSettings, AWrongCurrentPasscodeChangesNothingAndCounts) {
  AppHarness h;
  SignInWithLock(h);
  const std::string saved = h.SavedCredential();
  h.DismissToasts();
  AskPasscodeChange(h, "not-the-passcode", "lake-cloud-7");
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasToast("Wrong passcode.")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasToast("Passcode changed."));
  EXPECT_TRUE(h.app->lock.change_open) << "the refused change closed its dialog";
  EXPECT_EQ(h.app->lock.config.failed, 1);
  applock::Config disk;
  ASSERT_TRUE(applock::LoadConfig(disk, kDefaultLockEntropy, *h.app->lock.user_keys));
  EXPECT_EQ(disk.failed, 1) << "the attempt was not counted in lock.dat";
  EXPECT_EQ(h.SavedCredential(), saved) << "the saved sign-in was sealed again";

  ExpectOnlyThePasscodeUnlocks(h, kPasscode, "lake-cloud-7", "the refused passcode unlocks");
}

// A new passcode that lock.dat did not take would be gone at the next start, with the sign-in
// sealed under it: the old passcode stays.
TEST(AppLockSettings, APasscodeChangeThatCouldNotBeSavedKeepsTheOldOne) {
  AppHarness h;
  SignInWithLock(h);
  const std::string saved = h.SavedCredential();
  {
    DiskTakesNoWrites full;
    AskPasscodeChange(h, kPasscode, "lake-cloud-7");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.Deriving(); }, kDerivationPatience));
    h.ui.Frame();
  }
  ASSERT_FALSE(h.ui.Toasts().empty());
  EXPECT_EQ(h.ui.Toasts().back().text,
            "Could not save app lock settings. The passcode was not changed.");
  EXPECT_FALSE(h.ui.HasToast("Passcode changed."));
  EXPECT_FALSE(h.ui.HasToast("Could not save app lock settings.")) << "said twice";
  EXPECT_EQ(h.SavedCredential(), saved) << "the sign-in was sealed under the unsaved passcode";
  ExpectOnlyThePasscodeUnlocks(h, kPasscode, "lake-cloud-7", "the unsaved passcode unlocks");
}

// The keyring cannot be reached when the saved sign-in must be written again (a new passcode's
// key, or the lock turned off): what it holds stays sealed under the old key and will not open
// at the next start. The user hears it at the change, and the next start asks for a sign-in.
TEST(AppLockSettings, ASignInTheKeyringCouldNotRewriteIsToldAtTheChange) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> change;
    const char* done;
    const char* next_passcode;  // what the next start's lock takes; null: no lock
  };
  const Case cases[] = {
      {"passcode changed",
       [](AppHarness& h) {
         AskPasscodeChange(h, kPasscode, "lake-cloud-7");
         ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.change_open; }, kDerivationPatience));
       },
       "Passcode changed.", "lake-cloud-7"},
      {"lock turned off",
       [](AppHarness& h) {
         AskTurnOff(h, kPasscode);
       },
       "App lock is off.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    SignInWithLock(h);
    h.DismissToasts();
    h.credentials.unreachable = true;
    c.change(h);
    h.ui.Frame();
    EXPECT_TRUE(h.ui.HasToast(c.done));
    EXPECT_TRUE(h.ui.HasToast("Your saved sign-in could not be updated in the keyring: you will "
                              "need to sign in again at the next start."))
        << h.ui.DescribeFrame();
    h.credentials.unreachable = false;
    StartAgain(h);
    if (c.next_passcode) EnterPasscode(h, c.next_passcode);
    EXPECT_FALSE(h.app->lock.locked);
    EXPECT_EQ(h.app->screen, App::kAuth);
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
  }
}

// A keyring whose answer to the re-saved sign-in times out while it goes on and keeps it: the
// change is not told as one that needs a sign-in at the next start, and that start opens it.
TEST(AppLockSettings, ASignInTheKeyringKeptDespiteALateAnswerIsNotToldAsLost) {
  AppHarness h;
  SignInWithLock(h);
  const std::string token = h.app->session.token;
  h.DismissToasts();
  h.credentials.writes_time_out = true;
  AskPasscodeChange(h, kPasscode, kNewPasscode);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.change_open; }, kDerivationPatience));
  h.ui.Frame();
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasToast("Passcode changed."));
  EXPECT_FALSE(h.ui.HasToast("Your saved sign-in could not be updated in the keyring: you will "
                             "need to sign in again at the next start."))
      << "warned of a write the keyring took";
  h.credentials.writes_time_out = false;
  StartAgain(h);
  EnterPasscode(h, kNewPasscode);
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.token, token);
}

TEST(AppLockSeal, ASignInWithTheLockOnButNoKeyAsksBeforeStoring) {
  AppHarness h;
  SignInWithLock(h);
  SignOutAndLetToastsFade(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.app->lock.locked);
  EXPECT_EQ(h.SavedCredential(), "") << "stored before the passcode could seal it";
  EXPECT_TRUE(h.ui.HasText("Enter your passcode to stay signed in"));
  EXPECT_TRUE(h.ui.HasItem("Continue"));
  EnterPasscode(h, kPasscode);
  EXPECT_FALSE(h.app->lock.locked);
  EXPECT_TRUE(applock::HasSealPrefix(h.SavedCredential()));

  SignOutAndLetToastsFade(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.ui.Click("Skip (ask for my password next time)");
  EXPECT_FALSE(h.app->lock.locked);
  EXPECT_EQ(h.app->screen, App::kHome);
  EXPECT_EQ(h.SavedCredential(), "");
}

TEST(AppLockDerivation, RunsOffTheUiThreadWhileTheCardKeepsDrawing) {
  AppHarness h;
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  OpenSecurity(h);
  h.ui.TypeInto("Passcode", kPasscode);
  h.ui.TypeInto("Confirm passcode", kPasscode);
  auto hold = h.HoldDerivations();
  h.ui.Click("Turn on app lock");
  h.ui.Frame();
  ASSERT_TRUE(h.app->lock.Deriving()) << "the derivation ran inside the frame";
  EXPECT_FALSE(h.ui.IsEnabled("Turning on..."));
  hold->Release();
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Press(ui::Key::L, {.ctrl = true});
  h.ui.TypeInto("##passcode", kPasscode);
  hold = h.HoldDerivations();
  h.ui.Press(ui::Key::Enter);
  h.ui.Frame();
  ASSERT_TRUE(h.app->lock.Deriving());
  EXPECT_TRUE(h.ui.HasItem("Unlocking..."));
  EXPECT_FALSE(h.ui.IsEnabled("Unlocking..."));
  EXPECT_EQ(h.ui.FieldText("##passcode"), "") << "the typed passcode stayed in the field";
  hold->Release();
  ASSERT_TRUE(WaitForDerivation(h));
  h.ui.Frame();
  EXPECT_FALSE(h.app->lock.locked);
}

// ---- The next start's lock screen ----

// Signed in with the e-mail address, the next start's lock screen names the user by the username
// the last run kept, not by what was typed.
TEST(AppLockNextStart, TheLockScreenNamesTheUserTheLastRunSignedIn) {
  AppHarness h;
  UseDriverClock(h);
  ASSERT_TRUE(h.SignIn("demo@velmora.dev", "demo-password"));
  TurnOnFromSettings(h);
  StartAgain(h);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Enter your passcode to unlock"); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("demo"));
  EXPECT_FALSE(h.ui.HasText("demo@velmora.dev"));
}

}  // namespace
