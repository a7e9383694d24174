// The App of the program, driven by the headless UI driver against devservice: what every screen
// and tab test stands on. It gives the App its own HTTP client whose wake reaches the driver, a
// keyring in memory, a scripted file chooser, an empty data folder and the service's address,
// and takes all of it down again, in order, when the test ends (a failed assertion included).
//
//   apptest::AppHarness h;                 // devservice reset to its demo data; App built
//   h.SignIn("demo", "demo-password");     // through the sign-in screen, as a person would
//   h.ui.Click("Nebula Launcher");
//   ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
//   EXPECT_EQ(h.service.Journal("/api/applications/1/manage").Size(), 1u);
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/app.h"
#include "core/credential_store.h"
#include "core/http_client.h"
#include "devservice_fixture.h"
#include "ui/file_dialog.h"
#include "ui_driver.h"

namespace apptest {

class AppHarness {
 public:
  struct Options {
    bool start = true;  // build the App and run its start-up at once
    Vec2 viewport{1360, 860};
    bool animations = false;
  };

  AppHarness();
  explicit AppHarness(Options options);
  ~AppHarness();
  AppHarness(const AppHarness&) = delete;
  AppHarness& operator=(const AppHarness&) = delete;

  // Builds the App (a new one after Stop: the next start of the program) and runs its start-up;
  // the first frame is drawn.
  void Start();
  // The program's exit: the App shuts down (settings saved, workers stopped) and is destroyed.
  // The keyring and the data folder stay, for the next Start.
  void Stop();

  // Types the login and password into the sign-in screen, clicks "Sign in" and waits for the
  // home screen; false (with the frame's texts reported) when it does not come.
  bool SignIn(std::string_view login, std::string_view password);
  bool WaitForScreen(App::Screen screen, double real_seconds = testwait::kHangGuardSeconds);
  // Clicks the application's card on the home screen once its list is there, and waits until
  // its dashboard has loaded the application's data.
  bool OpenApplication(std::string_view name);
  bool WaitForText(std::string_view text, double real_seconds = testwait::kHangGuardSeconds) {
    return ui.WaitForText(text, real_seconds);
  }
  // Draws frames until no request is in flight for two frames in a row (an answer drawn in one
  // frame may send the next request): what a test waits for before it injects the next fault, so
  // that the fault meets the request the test means.
  bool WaitForQuiet(double real_seconds = testwait::kHangGuardSeconds);
  // Draws the frames the program asks for and checks done at least every 20 ms: for what only the
  // service shows (a request it received while the answer is held back), which wakes no frame.
  bool WaitForService(const std::function<bool()>& done,
                      double real_seconds = testwait::kHangGuardSeconds);
  // Sends the answers a "hold" rule keeps back, and again until no request is in flight: a
  // release reaches the held requests that have arrived, and a rule for several requests also
  // holds those the program sends after it. False when requests are still out at the end.
  bool ReleaseHeld(double real_seconds = testwait::kHangGuardSeconds);
  // A list's first read kept back: from the home screen, opens the application afresh (its tabs
  // are new) and takes the steps that open the list, with the next GET of path held back until
  // ReleaseHeld (held) or failed with the message. True once the read is held at the service
  // with nothing else out, or its failure has been answered.
  bool OpenWithReadKeptBack(std::string_view app_name, const std::string& path, bool held,
                            std::string_view message, const std::function<void()>& steps);
  // Lets that read answer: its held answer goes out, or the failure's Retry is pressed (false
  // when there is none to press).
  bool LetKeptReadAnswer(bool held);
  // Leaves the dashboard for the home screen through its application switcher, as a person does,
  // and waits until the home screen's list (read again whenever it is shown) reached the service:
  // false when it never does, as when requests left behind hold every worker.
  bool LeaveForHome();

  // The app lock's derivations that start from now on do their work but report only once the
  // returned hold is released (by the test, at the latest when the harness goes): a test sees
  // one still running at the step it checks, however fast the machine is.
  std::shared_ptr<AppLock::Hold> HoldDerivations();

  // Toasts stack over the bottom right of the content, where the last rows' buttons are once a
  // page is scrolled down: a click on each toast dismisses it.
  void DismissToasts();
  // Scrolls the item into view, lets the scroll ease into place, dismisses the toasts that could
  // cover it, and clicks it.
  void Press(std::string_view label, int occurrence = -1);

  // Another running copy of the program on the same data folder and keyring, started after this
  // one, signs in on `server` with "Remember me", as it would: the service's session, its changes
  // of settings.json written onto the file as it is then (this copy never read them), and its
  // saved sign-in in the keyring, with an identity of its own, sealed under `seal_key` where one
  // is given (the lock is on). Gives the session's token.
  std::string SignInAsAnotherCopy(const std::string& server, std::string_view login,
                                  std::string_view password, const std::string& seal_key = {});
  // The same sign-in in its two steps, as that copy makes them: named in settings.json (gives the
  // session's token), then saved in the keyring once the keyring takes it.
  std::string NameSignInAsAnotherCopy(const std::string& server, std::string_view login,
                                      std::string_view password);
  void SaveSignInAsAnotherCopy(const std::string& server, const std::string& token,
                               const std::string& seal_key = {});
  // Another running copy, started after this one's sign-in was saved, resumes it on `server`
  // (the session `token`, opened with the passcode where the lock is on), as it would: its
  // changes of settings.json written onto the file as it is then. Its store of the sign-in over
  // itself leaves the keyring holding that session as before, in the form the lock keeps it.
  void ResumeAsAnotherCopy(const std::string& server, const std::string& token);

  // A file in the data folder.
  static std::string DataPath(std::string_view name);
  // The saved sign-in of devservice in the keyring; empty when there is none.
  std::string SavedCredential() const;

  svc::DevService& service;
  MemoryCredentialStore credentials;
  ScriptedFileChooser files;
  uitest::UiDriver ui;
  std::unique_ptr<HttpClient> http;
  std::unique_ptr<App> app;

 private:
  Options options_;
  bool started_before_ = false;
  std::vector<std::shared_ptr<AppLock::Hold>> holds_;
};

}  // namespace apptest
