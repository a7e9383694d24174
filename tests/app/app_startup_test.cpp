// The program's start order: the App reads its settings and begins the keyring look-up of the
// saved sign-in before the window exists, on a thread of its own, and Init resumes with what it
// found. Against devservice, with a keyring that answers only when the test lets it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "app_harness.h"
#include "core/credential_store.h"
#include "core/files.h"
#include "core/json.h"

namespace {

using apptest::AppHarness;

// Reads wait at a gate (ten seconds at most), and record the thread they ran on.
class GatedStore final : public CredentialStore {
 public:
  explicit GatedStore(CredentialStore& inner) : inner_(inner) {}

  Lookup Read(std::string_view target, std::string& value) override {
    reader_ = std::this_thread::get_id();
    ++reads_;
    // Not forever: a program that waits for the keyring before drawing would hang the test.
    open_.wait_for(std::chrono::seconds(10));
    return inner_.Read(target, value);
  }
  bool Write(std::string_view target, std::string_view user, std::string_view value) override {
    return inner_.Write(target, user, value);
  }
  bool Delete(std::string_view target) override { return inner_.Delete(target); }

  void Open() { gate_.set_value(); }
  int Reads() const { return reads_; }
  std::thread::id Reader() const { return reader_; }
  // True once a read has begun, within a few seconds.
  bool WaitForRead() const {
    for (int i = 0; i < 500 && reads_ == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return reads_ > 0;
  }

 private:
  CredentialStore& inner_;
  std::promise<void> gate_;
  std::shared_future<void> open_ = gate_.get_future().share();
  std::atomic<int> reads_{0};
  std::atomic<std::thread::id> reader_{};
};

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

TEST(AppStartup, TheSavedSignInIsLookedUpOnAThreadBeforeInitAndResumed) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string saved = h.SavedCredential();
  ASSERT_FALSE(saved.empty());
  h.Stop();

  GatedStore keyring(h.credentials);
  InstallCredentialStore(&keyring);
  StartAsTheProgram(h, true, [&] {
    // Prefetch returned while the keyring has not answered yet: the look-up is not on this thread.
    const bool read_began = keyring.WaitForRead();
    const std::thread::id reader = keyring.Reader();
    keyring.Open();
    EXPECT_TRUE(read_began);
    EXPECT_NE(reader, std::this_thread::get_id());
  });
  EXPECT_EQ(keyring.Reads(), 1) << "Init takes the prefetched answer instead of asking again";
  EXPECT_EQ(h.app->screen, App::kRestoring);
  ASSERT_TRUE(h.WaitForScreen(App::kHome));
  const json::Value checks = h.service.Journal("/api/validate-session");
  ASSERT_EQ(checks.Size(), 1u);
  EXPECT_EQ(checks.At(0).Get("body").Get("session_token").AsString(), saved);
  InstallCredentialStore(&h.credentials);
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
    GatedStore keyring(h.credentials);
    InstallCredentialStore(&keyring);
    StartAsTheProgram(h, true, [&] { EXPECT_TRUE(keyring.WaitForRead()); });
    EXPECT_EQ(h.app->screen, App::kRestoring);
    EXPECT_TRUE(h.WaitForText("Restoring session...")) << "drawn while the keyring is silent";
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
    keyring.Open();
    ASSERT_TRUE(h.WaitForScreen(saved ? App::kHome : App::kAuth));
    EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), saved ? 1u : 0u);
    EXPECT_EQ(keyring.Reads(), 1);
    InstallCredentialStore(&h.credentials);
  }
}

TEST(AppStartup, WithRememberMeOffTheKeyringIsNotAsked) {
  AppHarness h(AppHarness::Options{.start = false});
  json::Value settings = json::Value::Object();
  settings.Set("remember_me", false);
  ASSERT_TRUE(WriteFileAtomic(AppHarness::DataPath("settings.json"), settings.Dump(true)));
  SaveCredential(h.service.Url(), "some-token");
  GatedStore keyring(h.credentials);
  keyring.Open();
  InstallCredentialStore(&keyring);
  StartAsTheProgram(h, false, [] {});
  EXPECT_EQ(keyring.Reads(), 0);
  EXPECT_EQ(h.app->screen, App::kAuth);
  EXPECT_EQ(h.service.Journal("/api/validate-session").Size(), 0u);
  InstallCredentialStore(&h.credentials);
}

}  // namespace
