// The program's start order and the keyring off the UI thread: the App reads its settings and
// asks the keyring for the saved sign-in before the window exists, and takes the answer once it
// comes; signing in and turning the app lock on go on while the keyring stores. Against
// devservice, with a keyring in memory that answers only when the test lets it.
#include <gtest/gtest.h>

#include <string>

#include "app/app_lock.h"
#include "app/lock_file.h"
#include "app_harness.h"
#include "core/credential_store.h"
#include "core/files.h"
#include "core/json.h"

namespace {

using apptest::AppHarness;
using Answers = MemoryCredentialStore::Answers;

// As the program's entry does it: App, Prefetch, (the window's start: `meanwhile`), Init.
void StartAsTheProgram(AppHarness& h, bool started_before, const std::function<void()>& meanwhile) {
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
  h.ui.Show([&h] { h.app->Frame(); });
}

TEST(AppStartup, TheSavedSignInIsAskedForBeforeInitAndResumed) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string saved = h.SavedCredential();
  ASSERT_FALSE(saved.empty());
  h.Stop();

  h.credentials.answers = Answers::kLate;
  const int reads = h.credentials.reads;
  StartAsTheProgram(h, true, [&] {
    // Prefetch asked and returned without the answer: the UI thread does not wait for it.
    EXPECT_EQ(h.credentials.Held(), 1u);
    h.credentials.Release();
  });
  EXPECT_EQ(h.credentials.reads, reads + 1) << "Init takes the prefetched answer instead of asking again";
  EXPECT_EQ(h.app->screen, App::kRestoring);
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  const json::Value checks = h.service.Journal("/api/validate-session");
  ASSERT_EQ(checks.Size(), 1u);
  EXPECT_EQ(checks.At(0).Get("body").Get("session_token").AsString(), saved);
}

// A keyring that takes its time (its daemon or the session bus starting) keeps neither Init nor
// the window waiting: "Restoring session..." is drawn until it answers, then the saved sign-in
// resumes, or, with none saved, the sign-in screen comes.
TEST(AppStartup, ASlowKeyringIsWaitedForByTheDrawnWindow) {
  for (const bool saved : {true, false}) {
    SCOPED_TRACE(saved ? "a saved sign-in" : "none saved");
    AppHarness h;
    if (saved) {
      ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    }
    h.Stop();
    h.credentials.answers = Answers::kLate;
    StartAsTheProgram(h, true, [] {});
    EXPECT_EQ(h.app->screen, App::kRestoring);
    EXPECT_TRUE(h.WaitForText("Restoring session...")) << "drawn while the keyring is silent";
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
    h.credentials.Release();
    ASSERT_TRUE(h.WaitForScreen(saved ? App::kHome : App::kAuth));
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), saved ? 1u : 0u);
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

// A keyring that refuses the store leaves the session for this run only; the next start shows
// the sign-in screen.
TEST(AppKeyring, ARefusedStoreKeepsTheSessionForTheRun) {
  AppHarness h;
  h.credentials.fail = true;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  h.ui.Frame();
  EXPECT_EQ(h.SavedCredential(), "");
  EXPECT_FALSE(h.app->session.token.empty());
  h.credentials.fail = false;
  h.Stop();
  h.Start();
  EXPECT_TRUE(h.WaitForScreen(App::kAuth));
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
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !lock.job; }, 30));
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

}  // namespace
