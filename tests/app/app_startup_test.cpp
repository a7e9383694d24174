// The program's start order and the keyring off the UI thread: the App reads its settings before
// the window exists, asks the keyring for the saved sign-in once the first frame is drawn, and
// takes the answer once it comes; signing in and turning the app lock on go on while the keyring stores. Against
// devservice, with a keyring in memory that answers only when the test lets it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/app_lock.h"
#include "app/lock_file.h"
#include "app_harness.h"
#include "core/credential_store.h"
#include "core/failing_random.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"

namespace {

using apptest::AppHarness;
using Answers = MemoryCredentialStore::Answers;

// As the program's entry does it: App, Prefetch, (the window's start: `meanwhile`), Init, the
// first frames. Gives the keyring jobs held when the first frame was drawn.
size_t StartAsTheProgram(AppHarness& h, bool started_before, const std::function<void()>& meanwhile) {
  if (started_before) h.ui.ResetToolkit();
  h.http = std::make_unique<HttpClient>();
  AppOptions options;
  options.http = h.http.get();
  options.wake = h.ui.WakeCallback();
  options.updater.exe_path = AppHarness::DataPath("velmora-desktop");
  options.updater.close_window = [] {};
  h.app = std::make_unique<App>(options);
  h.app->Prefetch();
  meanwhile();
  h.ui.SetPreFrame([&h] { h.app->Poll(); });
  h.app->Init();
  auto held_at_first_frame = std::make_shared<size_t>(SIZE_MAX);
  h.ui.Show([&h, held_at_first_frame] {
    if (*held_at_first_frame == SIZE_MAX) *held_at_first_frame = h.credentials.Held();
    h.app->Frame();
  });
  return *held_at_first_frame;
}

// The keyring's start (its worker, its D-Bus connection, its daemon's answer) stays off the way
// to the first frame: it is asked once "Restoring session..." has been drawn, and its answer
// resumes the saved sign-in.
TEST(AppStartup, TheSavedSignInIsAskedForAfterTheFirstFrameAndResumed) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string saved = h.SavedCredential();
  ASSERT_FALSE(saved.empty());
  h.Stop();

  h.credentials.answers = Answers::kLate;
  const int reads = h.credentials.reads;
  const size_t held_at_first_frame = StartAsTheProgram(h, true, [&] {
    EXPECT_EQ(h.credentials.Held(), 0u) << "the keyring was asked before the window";
  });
  EXPECT_EQ(held_at_first_frame, 0u) << "the keyring was asked before the first frame";
  EXPECT_EQ(h.credentials.Held(), 1u) << "not asked once the first frame was drawn";
  EXPECT_EQ(h.app->screen, App::kRestoring);
  h.credentials.Release();
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.credentials.reads, reads + 1) << "asked more than once";
  const json::Value checks = h.service.Journal("/api/validate-session");
  ASSERT_EQ(checks.Size(), 1u);
  EXPECT_EQ(checks.At(0).Get("body").Get("session_token").AsString(), saved);
}

// A keyring that takes its time (its daemon or the session bus starting) keeps neither Init nor
// the window waiting: "Restoring session..." is drawn until it answers, then the saved sign-in
// resumes, or, with none saved, the sign-in screen comes. "Restoring session..." keeps the
// sign-in card's window, also while the server checks the saved session: the window grows only
// once that session is restored.
TEST(AppStartup, ASlowKeyringIsWaitedForByTheDrawnWindow) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "a saved sign-in" : "none saved");
    AppHarness h;
    if (saved) {
      ASSERT_TRUE(h.SignIn("demo", "demo-password"));
      h.service.AddFault(R"({"path": "/api/validate-session", "action": "hold", "seconds": 60})");
    }
    h.Stop();
    h.credentials.answers = Answers::kLate;
    StartAsTheProgram(h, true, [] {});
    EXPECT_EQ(h.app->screen, App::kRestoring);
    EXPECT_TRUE(h.WaitForText("Restoring session...")) << "drawn while the keyring is silent";
    EXPECT_EQ(h.app->WindowSize().x, 500);
    EXPECT_EQ(h.app->WindowSize().y, 620);
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
    h.credentials.Release();
    if (saved) {
      ASSERT_TRUE(h.WaitForService(
          [&] { return h.service.Journal("/api/validate-session").Size() == 1; }));
      EXPECT_EQ(h.app->screen, App::kRestoring);
      EXPECT_EQ(h.app->WindowSize().x, 500) << "grown before the session was restored";
      ASSERT_TRUE(h.ReleaseHeld());
    }
    ASSERT_TRUE(h.WaitForScreen(saved ? App::kHome : App::kAuth));
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), saved ? 1u : 0u);
    EXPECT_EQ(h.app->WindowSize().x, saved ? 1360 : 500);
  }
}

TEST(AppStartup, WithRememberMeOffTheKeyringIsNotAsked) {
  AppHarness h(AppHarness::Options{.start = false});
  json::Value settings = json::Value::Object();
  settings.Set("remember_me", false);
  ASSERT_TRUE(WriteFileAtomic(AppHarness::DataPath("settings.json"), settings.Dump(true)));
  SaveCredential(h.service.Url(), "some-token");
  StartAsTheProgram(h, false, [] {});
  EXPECT_EQ(h.credentials.reads, 0);
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
}

// ---- The keyring never holds the window ----

// A keyring that asks the user first (a new keyring's password) answers late, or never: the
// sign-in goes on to home at once and the window keeps answering; the exit waits a bounded time
// for the store, which lands when it answers meanwhile.
TEST(AppKeyring, TheSignInGoesHomeWhileTheKeyringStores) {
  for (const Answers answers : {Answers::kLate, Answers::kNever}) {
    SCOPED_TRACE(answers == Answers::kLate ? "late" : "never");
    AppHarness h;
    h.credentials.answers = answers;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    EXPECT_EQ(h.credentials.Held(), 1u);
    EXPECT_EQ(h.SavedCredential(), "") << "stored before the keyring answered";
    ASSERT_TRUE(h.WaitForText("Nebula Launcher")) << "the window stopped answering";
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    const std::string token = h.app->session.token;
    h.Stop();
    EXPECT_EQ(h.SavedCredential(), answers == Answers::kLate ? token : "");
  }
}

// A keyring that refuses the store leaves the session for this run only, and the user is told;
// the next start shows the sign-in screen. So does a sign-in for whose identity no random bytes
// could be had: stored without one, it could replace another copy's sign-in.
TEST(AppKeyring, ARefusedStoreKeepsTheSessionForTheRun) {
  for (const bool no_random : {false, true}) {
    SCOPED_TRACE(no_random ? "no random bytes for its identity" : "the keyring refuses it");
    AppHarness h;
    h.credentials.fail = !no_random;
    {
      std::optional<FailingGenerator> failing;
      if (no_random) failing.emplace();
      ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    }
    h.ui.Frame();
    EXPECT_EQ(h.SavedCredential(), "");
    EXPECT_FALSE(h.app->session.token.empty());
    EXPECT_TRUE(h.ui.HasToast("Your sign-in could not be saved in the system keyring: you will "
                              "need to sign in again at the next start."))
        << h.ui.DescribeFrame();
    h.credentials.fail = false;
    h.Stop();
    h.Start();
    EXPECT_TRUE(h.WaitForScreen(App::kAuth));
  }
}

// The first app lock makes its file's key in the keyring: "Turning on..." until the keyring has
// taken it, the window drawing meanwhile; the lock is on only then.
TEST(AppKeyring, TurningTheLockOnWaitsForTheKeyringsAnswer) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.credentials.answers = Answers::kLate;
  AppLock& lock = h.app->lock;
  lock.new_iterations = applock::kMinIterations;
  h.ui.Click("Settings");
  h.ui.Click("Security");
  h.ui.TypeInto("Passcode", "river-stone-42");
  h.ui.TypeInto("Confirm passcode", "river-stone-42");
  h.ui.Click("Turn on app lock");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !lock.job; }, testwait::kHeavyStepGuardSeconds));
  ASSERT_GT(h.credentials.Held(), 0u);
  // The keyring's read of an existing key first, then the write of a new one.
  while (h.credentials.Held() > 0 && !lock.Enabled()) {
    h.ui.Frame();
    EXPECT_TRUE(h.ui.HasItem("Turning on...")) << h.ui.DescribeFrame();
    EXPECT_FALSE(lock.Enabled());
    h.credentials.Release();
    h.ui.Frame();
  }
  EXPECT_TRUE(lock.Enabled()) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasToast("App lock is on. Press Ctrl+L to lock at any time."));
  EXPECT_EQ(h.credentials.entries.count(CredentialTarget("app-lock-key")), 1u);
  h.credentials.Release();
  h.ui.Frame();
  EXPECT_TRUE(applock::HasSealPrefix(h.SavedCredential()));
  h.credentials.answers = Answers::kAtOnce;
  h.Stop();
  h.Start();
  EXPECT_TRUE(h.app->lock.locked) << "the lock did not outlive the restart";
}

// ---- A keyring that never answers at start-up ----

constexpr char kNoAnswer[] = "The system keyring has not answered yet.";
constexpr char kWayOut[] = "Continue without saved sign-in";
constexpr char kStartUpPasscode[] = "river-stone-42";
constexpr char kOtherAccountDropped[] =
    "The saved sign-in was of another account than the one last kept with \"Remember me\", so "
    "it was removed. Please sign in again.";

// The app lock turned on from the settings card with kStartUpPasscode, its keys derived.
void TurnLockOnInSettings(AppHarness& h) {
  h.app->lock.new_iterations = applock::kMinIterations;
  h.ui.Click("Settings");
  h.ui.Click("Security");
  h.ui.TypeInto("Passcode", kStartUpPasscode);
  h.ui.TypeInto("Confirm passcode", kStartUpPasscode);
  h.ui.Click("Turn on app lock");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.Deriving(); },
                             testwait::kHeavyStepGuardSeconds));
  h.ui.Frame();
  ASSERT_TRUE(h.app->lock.Enabled()) << h.ui.DescribeFrame();
}

// Signed in as demo with the sign-in saved, and with the app lock turned on from the settings
// card when `with_lock` (its file and its key then exist, and the saved sign-in is sealed).
void SignInAndSave(AppHarness& h, bool with_lock) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  if (with_lock) {
    TurnLockOnInSettings(h);
    ASSERT_TRUE(applock::HasSealPrefix(h.SavedCredential()));
  }
  ASSERT_FALSE(h.SavedCredential().empty());
}

// The next start of the program with a keyring that answers late or never.
void RestartWithKeyring(AppHarness& h, Answers answers) {
  h.Stop();
  h.credentials.answers = answers;
  h.Start();
  ASSERT_EQ(h.app->screen, App::kRestoring);
}

// Frame time passes on "Restoring session..." until the way out is offered, then it is taken.
void TakeTheWayOut(AppHarness& h) {
  h.ui.Wait(3.1);
  ASSERT_TRUE(h.ui.HasItem(kWayOut)) << h.ui.DescribeFrame();
  h.ui.Click(kWayOut);
  ASSERT_EQ(h.app->screen, App::kAuth);
}

// A keyring that never answers: "Restoring session..." alone for 3 s of frame time (a normal
// start never flashes the way out), then the line and the button, which lead to the sign-in
// screen, from where a sign-in works as ever.
TEST(AppKeyringAtStartUp, AWayOutComesAfterTheWaitAndLeadsToSignIn) {
  AppHarness h;
  SignInAndSave(h, false);
  RestartWithKeyring(h, Answers::kNever);
  ASSERT_TRUE(h.ui.HasText("Restoring session..."));
  EXPECT_FALSE(h.ui.HasText(kNoAnswer));
  h.ui.Wait(2.9);
  EXPECT_TRUE(h.ui.HasText("Restoring session..."));
  EXPECT_FALSE(h.ui.HasText(kNoAnswer)) << "offered before the wait";
  EXPECT_FALSE(h.ui.HasItem(kWayOut));
  h.ui.Wait(0.2);
  EXPECT_TRUE(h.ui.HasText("Restoring session..."));
  EXPECT_TRUE(h.ui.HasText(kNoAnswer)) << h.ui.DescribeFrame();
  // The line sits below the spinner's caption, the button below the line.
  const uitest::DrawnText* caption = h.ui.FindText("Restoring session...");
  const uitest::DrawnText* line = h.ui.FindText(kNoAnswer);
  ASSERT_TRUE(caption && line);
  EXPECT_GT(line->rect.y, caption->rect.y);
  EXPECT_GT(h.ui.RectOf(kWayOut).y, line->rect.y);

  h.ui.Click(kWayOut);
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_EQ(h.app->WindowSize().x, 500) << "the sign-in window's size";
  EXPECT_FALSE(h.ui.HasText(kNoAnswer));
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
}

// The way out is for the keyring alone: while the server checks the saved session, the splash
// stays as it is.
TEST(AppKeyringAtStartUp, NoWayOutWhileTheServerChecksTheSession) {
  AppHarness h;
  SignInAndSave(h, false);
  h.Stop();
  h.service.AddFault(R"({"path": "/api/validate-session", "action": "hold", "seconds": 60})");
  h.Start();
  ASSERT_TRUE(h.WaitForService(
      [&] { return h.service.Journal("/api/validate-session").Size() == 1; }));
  h.ui.Wait(5);
  EXPECT_EQ(h.app->screen, App::kRestoring);
  EXPECT_FALSE(h.ui.HasText(kNoAnswer));
  EXPECT_FALSE(h.ui.HasItem(kWayOut));
  ASSERT_TRUE(h.ReleaseHeld());
  EXPECT_TRUE(h.WaitForScreen(App::kHome));
}

// The keyring answers after the way out was taken, while the user types: the saved sign-in is
// not resumed (no jump into a session), and the app lock's key, when there is a lock, still loads
// the lock as at any start.
TEST(AppKeyringAtStartUp, ASavedSignInThatComesAfterTheWayOutIsNotUsed) {
  for (const bool with_lock : {false, true}) {
    SCOPED_TRACE(with_lock ? "app lock on" : "no app lock");
    AppHarness h;
    SignInAndSave(h, with_lock);
    const std::string saved = h.SavedCredential();
    RestartWithKeyring(h, Answers::kLate);
    EXPECT_EQ(h.credentials.Held(), with_lock ? 2u : 1u);
    TakeTheWayOut(h);
    h.ui.TypeInto("Username or email", "dem");
    h.credentials.Release();
    h.ui.Frame();  // the answers are taken at the next frame
    h.ui.Wait(1);
    EXPECT_EQ(h.app->screen, App::kAuth) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.app->lock.locked) << "the saved sign-in was offered for unlocking";
    EXPECT_TRUE(h.app->api.session_token.empty());
    EXPECT_EQ(h.ui.FieldText("Username or email"), "dem");
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
    EXPECT_EQ(h.app->lock.Enabled(), with_lock);
    EXPECT_EQ(h.SavedCredential(), saved) << "left in the keyring for the next start";
  }
}

// With the app lock's file there but its key not come, whether the lock is on is unknown: a
// sign-in then stores nothing yet, so that no token is kept unsealed under a lock that may be on,
// and the one saved before goes (the same account's, here). Once the key comes, the lock is on
// and asks for the passcode to seal the new sign-in, as a sign-in with the lock known does.
TEST(AppKeyringAtStartUp, ASignInWhileTheLocksStateIsUnknownIsStoredOnceItIsKnown) {
  constexpr char kLockStateUnknown[] =
      "The app lock's settings are read once the system keyring answers.";
  AppHarness h;
  SignInAndSave(h, true);
  RestartWithKeyring(h, Answers::kLate);
  LogOpenFile(AppHarness::DataPath("app.log"));
  TakeTheWayOut(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  EXPECT_EQ(h.credentials.Held(), 3u) << "the two reads, then the delete of the sign-in saved before";
  EXPECT_FALSE(h.app->lock.StateKnown());
  // Nor does the Security page show a lock that may be on as off, ready to be replaced.
  h.ui.Click("Settings");
  h.ui.Click("Security");
  EXPECT_TRUE(h.ui.HasText(kLockStateUnknown)) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasItem("Turn on app lock"));
  h.credentials.Release();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.StateKnown(); }));
  EXPECT_TRUE(h.app->lock.Enabled());
  EXPECT_EQ(h.SavedCredential(), "") << "stored before the passcode could seal it";
  ASSERT_TRUE(h.app->lock.seal_pending) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Enter your passcode to stay signed in"));
  h.ui.TypeInto("##passcode", kStartUpPasscode);
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.locked; },
      testwait::kHeavyStepGuardSeconds));
  EXPECT_TRUE(h.ui.HasItem("Lock now")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText(kLockStateUnknown));
  EXPECT_EQ(h.app->screen, App::kHome);
  h.credentials.Release();
  std::string opened;
  EXPECT_TRUE(applock::OpenToken(h.app->lock.key, h.SavedCredential(), opened));
  EXPECT_EQ(opened, h.app->session.token);
  std::string log;
  ASSERT_TRUE(ReadFileAll(AppHarness::DataPath("app.log"), log));
  EXPECT_NE(log.find("the sign-in is saved once it is"), std::string::npos) << log;
}

// demo's sign-in is saved sealed; the keyring is late at the next start, and after the way out
// alice signs in while the lock's state is still unknown. Whatever then becomes of alice's
// sign-in, the start after never resumes demo's session: it resumes alice's or none.
TEST(AppKeyringAtStartUp, TheNextStartNeverResumesTheAccountSignedInBefore) {
  struct Case {
    const char* name;
    bool remember;
    std::function<void(AppHarness&)> then;
    const char* resumed;  // the account the next start resumes after the passcode; null: none
  };
  const auto seal_asked = [](AppHarness& h) {
    h.credentials.Release();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.seal_pending; }))
        << "the sign-in was not offered for sealing once the lock was known: "
        << h.ui.DescribeFrame();
  };
  const Case cases[] = {
      {"quit before the keyring answered", true, [](AppHarness&) {}, nullptr},
      {"sealed with the passcode once the lock was known", true,
       [&](AppHarness& h) {
         seal_asked(h);
         h.ui.TypeInto("##passcode", kStartUpPasscode);
         h.ui.Press(ui::Key::Enter);
         ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.locked; },
             testwait::kHeavyStepGuardSeconds));
       },
       "alice"},
      {"sealing skipped", true,
       [&](AppHarness& h) {
         seal_asked(h);
         h.ui.Click("Skip (ask for my password next time)");
       },
       nullptr},
      {"not remembered", false,
       [](AppHarness& h) {
         h.credentials.Release();
         h.ui.Frame();
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    SignInAndSave(h, true);
    RestartWithKeyring(h, Answers::kLate);
    TakeTheWayOut(h);
    if (!c.remember) h.ui.Click("Remember me");
    ASSERT_TRUE(h.SignIn("alice", "alice-password"));
    c.then(h);
    h.Stop();
    h.credentials.answers = Answers::kAtOnce;
    h.Start();
    h.ui.Frame();
    if (!c.resumed) {
      EXPECT_FALSE(h.app->lock.locked) << "a saved sign-in was offered for unlocking";
      EXPECT_EQ(h.app->screen, App::kAuth);
      EXPECT_EQ(h.SavedCredential(), "");
      EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
      continue;
    }
    ASSERT_TRUE(h.app->lock.startup_pending) << h.ui.DescribeFrame();
    h.ui.TypeInto("##passcode", kStartUpPasscode);
    h.ui.Press(ui::Key::Enter);
    ASSERT_TRUE(h.WaitForScreen(App::kHome));
    EXPECT_EQ(h.app->session.user.Get("username").AsString(), c.resumed);
  }
}

// The exit waits (bounded) for the keyring's writes and deletes, never for a read: a read that
// never answers leaves nothing to wait for, while a sign-in's save queued behind it is waited for.
TEST(AppKeyringAtStartUp, TheExitWaitsForWritesButNotForAStuckRead) {
  AppHarness h;
  SignInAndSave(h, false);
  RestartWithKeyring(h, Answers::kNever);
  ASSERT_EQ(h.credentials.Held(), 1u);
  EXPECT_TRUE(WaitForCredentialStore(0.01)) << "the exit waits for a read";
  TakeTheWayOut(h);
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_EQ(h.credentials.Held(), 2u);
  EXPECT_FALSE(WaitForCredentialStore(0.01)) << "the exit does not wait for the sign-in's save";
}


// ---- Whose sign-in the keyring holds ----

// The keyring never takes a change before the exit's wait runs out (the sign-in's save, or the
// removal of the one saved before): the next start resumes only a saved sign-in of the account
// that signed in last with "Remember me", never one the user replaced or signed out of, with or
// without the lock card in front of it. After a sign-out no account may be resumed: neither the
// lock card nor the server is asked about the value left in the keyring.
TEST(AppKeyringAtStartUp, TheNextStartResumesOnlyTheAccountLastRemembered) {
  struct Case {
    const char* name;
    bool with_lock;
    std::function<void(AppHarness&)> replace;  // with a keyring that never answers
    const char* resumed;                         // null: the sign-in screen
    bool signed_out;
  };
  const auto way_out_then = [](const char* login, const char* password) {
    return [login, password](AppHarness& h) {
      RestartWithKeyring(h, Answers::kNever);
      TakeTheWayOut(h);
      ASSERT_TRUE(h.SignIn(login, password));
    };
  };
  const auto sign_out = [](AppHarness& h) {
    h.credentials.answers = Answers::kNever;
    h.app->SignOut(false);
    ASSERT_EQ(h.app->screen, App::kAuth);
  };
  const Case cases[] = {
      {"alice replaces demo", false, way_out_then("alice", "alice-password"), nullptr, false},
      {"alice replaces demo, app lock on", true, way_out_then("alice", "alice-password"), nullptr,
       false},
      {"demo signs in again", false, way_out_then("demo", "demo-password"), "demo", false},
      {"demo signs out", false, sign_out, nullptr, true},
      {"demo signs out, app lock on", true, sign_out, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h;
    SignInAndSave(h, c.with_lock);
    const std::string older = h.SavedCredential();
    c.replace(h);
    h.Stop();
    ASSERT_EQ(h.SavedCredential(), older) << "the keyring took a change";
    h.credentials.answers = Answers::kAtOnce;
    const size_t checks_before = h.service.Journal("/api/validate-session").Size();
    h.Start();
    h.ui.Frame();
    if (c.signed_out) {
      EXPECT_FALSE(h.app->lock.locked) << "the lock card came for no account";
    }
    if (h.app->lock.startup_pending) {
      h.ui.TypeInto("##passcode", kStartUpPasscode);
      h.ui.Press(ui::Key::Enter);
      ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.locked; }, testwait::kHeavyStepGuardSeconds));
    }
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Frame();
    if (c.resumed) {
      EXPECT_EQ(h.app->screen, App::kHome) << h.ui.DescribeFrame();
      EXPECT_EQ(h.app->session.user.Get("username").AsString(), c.resumed);
      continue;
    }
    EXPECT_EQ(h.app->screen, App::kAuth) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.app->session.token.empty())
        << "opened the session of " << h.app->session.user.Get("username").AsString();
    EXPECT_EQ(h.SavedCredential(), "") << "the replaced sign-in stayed in the keyring";
    if (c.signed_out) {
      EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), checks_before);
    }
  }
}

// Each server keeps its own saved sign-in, and so its own account: remembering alice with
// another server does not stop demo's sign-in with this one from resuming.
TEST(AppKeyringAtStartUp, EachServerResumesItsOwnRememberedAccount) {
  AppHarness h;
  SignInAndSave(h, false);
  // The same service under another address: a server of its own to the program.
  std::string other = h.service.Url();
  other.replace(0, 4, "HTTP");
  h.app->SetServerUrl(other);
  h.app->ExpireSession("");
  h.ui.Frame();
  ASSERT_TRUE(h.SignIn("alice", "alice-password"));
  ASSERT_EQ(h.app->api.base_url, other);
  h.Stop();
  h.Start();  // at the first server again
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "demo");
}

// The app lock's file opens only with its key from the keyring: a keyring that is not running
// at start-up (a desktop that starts it after this program) leaves the lock's state unknown, not
// off, and says so. Once the keyring runs, a remembered sign-in is sealed with the passcode,
// never stored plain.
TEST(AppKeyringAtStartUp, ALockWhoseKeyringIsNotRunningIsNotTakenAsOff) {
  constexpr char kKeyringUnreadable[] =
      "The system keyring could not be read, so the app lock is off for now.";
  AppHarness h;
  SignInAndSave(h, true);
  h.Stop();
  h.credentials.unreachable = true;
  h.Start();
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasToast(kKeyringUnreadable)) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasToast("The app lock's file could not be read, so the app lock is off."));
  EXPECT_FALSE(h.app->lock.StateKnown());

  h.credentials.unreachable = false;  // the keyring has started
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.ui.Frame();
  EXPECT_EQ(h.SavedCredential(), "") << "stored before the passcode could seal it";
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->lock.seal_pending; }, 5))
      << "the passcode was not asked to seal the sign-in: " << h.ui.DescribeFrame();
  h.ui.TypeInto("##passcode", kStartUpPasscode);
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.locked; }, testwait::kHeavyStepGuardSeconds));
  h.ui.Frame();
  std::string opened;
  EXPECT_TRUE(applock::OpenToken(h.app->lock.key, h.SavedCredential(), opened));
  EXPECT_EQ(opened, h.app->session.token);
}

// demo's sign-in is saved sealed; alice then signs in with "Remember me" while the keyring never
// answers, so it still holds demo's at the next start. The passcode opens it, the server names
// demo, not the account last remembered, and the sign-in is dropped: the user is told why.
TEST(AppKeyringAtStartUp, ASavedSignInOfAnotherAccountIsDroppedWithAWord) {
  AppHarness h;
  SignInAndSave(h, true);
  RestartWithKeyring(h, Answers::kNever);
  TakeTheWayOut(h);
  ASSERT_TRUE(h.SignIn("alice", "alice-password"));
  h.Stop();
  h.credentials.answers = Answers::kAtOnce;
  h.Start();
  h.ui.Frame();
  ASSERT_TRUE(h.app->lock.startup_pending) << h.ui.DescribeFrame();
  h.ui.TypeInto("##passcode", kStartUpPasscode);
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->lock.locked; },
                             testwait::kHeavyStepGuardSeconds));
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Frame();
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_EQ(h.SavedCredential(), "");
  EXPECT_TRUE(h.ui.HasToast(kOtherAccountDropped)) << h.ui.DescribeFrame();
}

// A keyring that cannot be reached (not running, or locked with its prompt dismissed): a sign-in
// with "Remember me" is not kept, and the user hears it once, not at every sign-in. With a lock
// file whose key is in that keyring, the lock's state stays unknown and the log does not call
// lock.dat damaged or another machine's.
TEST(AppKeyringAtStartUp, ARememberedSignInTheKeyringCannotKeepIsToldOnce) {
  constexpr char kNotKept[] =
      "Your sign-in could not be saved in the system keyring: you will need to sign in again at "
      "the next start.";
  for (const bool with_lock : {false, true}) {
    SCOPED_TRACE(with_lock ? "app lock on" : "no app lock");
    AppHarness h;
    SignInAndSave(h, with_lock);
    h.Stop();
    h.credentials.unreachable = true;
    std::remove(AppHarness::DataPath("app.log").c_str());
    LogOpenFile(AppHarness::DataPath("app.log"));
    h.Start();
    ASSERT_TRUE(h.WaitForScreen(App::kAuth));
    h.ui.Frame();
    h.DismissToasts();
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(kNotKept); }))
        << "the sign-in that was not kept went unsaid: " << h.ui.DescribeFrame();
    h.DismissToasts();
    h.app->SignOut(false);
    h.ui.Frame();
    h.DismissToasts();
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    // The keyring in memory answers at once: its answer is taken at the next frame.
    h.ui.Frame();
    h.ui.Frame();
    EXPECT_FALSE(h.ui.HasToast(kNotKept)) << "said again";
    std::string log;
    ASSERT_TRUE(ReadFileAll(AppHarness::DataPath("app.log"), log));
    EXPECT_EQ(log.find("different user/machine or modified"), std::string::npos) << log;
  }
}

// A remembered sign-in whose older saved sign-in could not be removed says just that: the user
// asked to stay signed in, not to be kept signed out.
TEST(AppKeyringAtStartUp, AFailedRemovalOfTheOlderSignInSaysWhatHappened) {
  AppHarness h;
  SignInAndSave(h, true);
  RestartWithKeyring(h, Answers::kLate);
  TakeTheWayOut(h);
  h.credentials.fail_deletes = -1;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.credentials.Release();
  h.ui.Frame();
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasToast("The sign-in saved earlier could not be removed from the keyring."))
      << h.ui.DescribeFrame();
  for (const auto& toast : h.ui.Toasts()) {
    EXPECT_EQ(toast.text.find("signed out"), std::string::npos) << toast.text;
  }
}

// Turning the lock on re-saves the remembered sign-in sealed; a keyring that does not take it is
// told, as after a passcode change.
TEST(AppKeyring, TurningTheLockOnSaysWhenTheKeyringRefusesTheSealedSignIn) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string plain = h.SavedCredential();
  ASSERT_FALSE(plain.empty());
  h.credentials.fail = true;
  TurnLockOnInSettings(h);
  EXPECT_EQ(h.SavedCredential(), plain);
  EXPECT_TRUE(h.ui.HasToast(
      "Your saved sign-in could not be sealed in the keyring, so it is still stored there "
      "unprotected."))
      << h.ui.DescribeFrame();
}

}  // namespace
