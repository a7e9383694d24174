// The application object: the one owner of the service client, the settings, the signed-in
// session and the screens. The program entry builds it after the window and drives it through
// the window's callbacks; every screen reaches it through App::Instance.
//
//   main: App -> Init -> platform::Run(Frame, Poll, CanClose) -> Shutdown
//   Frame: fade -> the current screen -> retired screens destroyed -> title bar
//
// Screens ask the App to change screens from inside their own drawing (sign-out from the account
// menu, opening an application). A replaced screen is therefore never destroyed at once: it is
// retired, no longer drawn, and destroyed at the end of the frame, when no code of it runs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_lock.h"
#include "app/updater.h"
#include "core/api.h"
#include "core/json.h"
#include "core/settings.h"
#include "platform/geometry.h"
#include "platform/window_geometry.h"

class HttpClient;
class AuthScreen;
class HomeScreen;
class DashboardScreen;

struct Session {
  std::string token;  // empty: signed out
  json::Value user;   // the "user" object of the last sign-in or session check
  std::string picture_url;
};

// What the program entry and the tests choose; the program runs with the defaults.
struct AppOptions {
  HttpClient* http = nullptr;   // the process-wide client when null
  std::function<void()> wake;   // platform::Wake when empty; called on worker threads
  UpdaterOptions updater;       // tests: the program file it would replace, a test key
};

class App {
 public:
  enum Screen : int { kRestoring = 0, kAuth = 1, kHome = 2, kDashboard = 3 };
  // How long "Restoring session..." waits for the keyring before it offers a way out; a normal
  // start answers well within it.
  static constexpr double kKeyringPatienceSeconds = 3.0;
  // The window: the sign-in card's size until a session is shown (the window opens at it), and
  // the signed-in screens' size.
  static constexpr Vec2 kSignInSize{500, 620};
  static constexpr Vec2 kMainSize{1360, 860};
  // The smallest the main window may be made: every screen, tab and dialog still fits (the widest
  // is the App Logs filter row). The sign-in card's window keeps its own size as its smallest.
  static constexpr Vec2 kMainMinimumSize{1240, 600};

  explicit App(AppOptions options = {});
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The one instance; null before the first is built (and after it is destroyed).
  static App* Instance();

  // ---- Driven by the program entry ----
  // Start-up work that needs no window, begun before the window is made so that it overlaps the
  // start of the graphics: the settings are read. The keyring is asked for the saved sign-in and
  // the app lock's key once the first frame is drawn (its answers come in Poll). Optional: Init
  // does what was not begun here.
  void Prefetch();
  void Init();
  void Frame();
  void Poll();
  bool CanClose() const { return true; }
  // Every 5 seconds (the window's timer).
  void OnTimer();
  // Minimised, session locked, suspend: the app lock decides.
  void OnSystemEvent(platform::SystemEvent event);
  // Has the UI thread draw a frame; the callback is safe on any thread.
  void WakeUi() const;
  std::function<void()> WakeCallback() const;
  // Settings saved, the keyring's writes and deletes still queued or running (not its reads) and
  // a pending sign-out each given a short time to end, then the HTTP workers stopped.
  void Shutdown();

  // ---- Screens and window ----
  void SyncWindow();
  // The screen shown has faded in whole since it last changed.
  bool ScreenSettled() const;
  void SetTheme(bool light);
  void SetServerUrl(std::string_view url);
  void OpenDashboard(const json::Value& app);
  void GoHome();
  const json::Value& Applications() const;

  // ---- Session ----
  void OnSignedIn(const std::string& token, const json::Value& user, bool remember);
  void RefreshUser();
  void ExpireSession(const std::string& message);
  void SignOut(bool all_devices);
  // The app lock has read lock.dat again (its key came from the keyring): a remembered sign-in
  // held back until then is saved now.
  void OnLockStateKnown();
  // What identifies the signed-in account (its "id"), as settings.json names it.
  std::string SessionAccount() const;
  // Whether this server's saved sign-in may be one of `account` now: settings.json, as it is at
  // this moment, names that account as the one kept with "Remember me", or names none of this
  // version. Another running copy may have kept another account's, or signed out, since.
  bool SavedSignInMayBeOf(const std::string& account) const;
  // The saved sign-in of this server that this copy kept, as a change may replace or remove it:
  // one whose identity is that of a sign-in this copy wrote or read there (in whatever form
  // another copy stored it again), a value it wrote or read there, or its session's token (plain,
  // or sealed under the passcode's key held here); nothing saved too where `or_none`.
  std::shared_ptr<applock::SignInBasis> OwnSignIn(bool or_none) const;
  // Whatever is saved: a sign-in made now decides.
  static std::shared_ptr<const applock::SignInBasis> AnySignIn();
  // What a session begun in a copy of the program notes in that copy's settings: a sign-in made
  // now (kept with "Remember me" or not) names the account kept for `server` anew; a saved one
  // resumed is the sign-in named when it was made, and names it only where `settings` name no
  // account there (a file of an earlier version).
  static void NoteSignIn(Settings& settings, const std::string& server, const json::Value& user,
                         bool remember);
  static void NoteResume(Settings& settings, const std::string& server, const json::Value& user);
  // This copy wrote or read `value`, of the sign-in `id`, as this server's saved sign-in (either
  // may be empty: not known).
  void NoteSavedSignIn(const std::string& value, const std::string& id);
  // The keyring took this session's sign-in, stored again, as the item of the identity `id`
  // (empty: one without an identity).
  void NoteSignInStored(const std::string& id);
  // This server's saved sign-in, as the keyring gave it, is resumed: this copy's own from now
  // on, and the sign-in a resume saves again, with its identity (one an earlier version saved
  // takes one of its own then).
  void TakeSavedSignIn(const SavedItem& saved);
  // The keyring has just given this server's saved sign-in, to be resumed: the settings take the
  // naming of it (the account kept and when it was named) as settings.json holds it now. Another
  // running copy may have signed in with "Remember me" since this copy read the file, and the
  // keyring then gives that copy's sign-in.
  void TakeNamingOfSavedSignIn();
  // The identity this session's sign-in is saved with.
  const std::string& SignInId() const { return sign_in_id_; }

  // The window size last asked of the window layer, in DIPs.
  Vec2 WindowSize() const { return window_size_; }

  Api api;
  Settings settings;
  Session session;
  Updater updater;
  AppLock lock{*this};
  Screen screen = kRestoring;
  std::string title = "Velmora Authentication";
  std::unique_ptr<AuthScreen> auth;
  std::unique_ptr<HomeScreen> home;
  std::unique_ptr<DashboardScreen> dashboard;
  std::shared_ptr<int> alive;

 private:
  void ResumeSession(const std::string& token);
  // The start-up's keyring reads: the saved sign-in and the app lock's key.
  void AskKeyring();
  // One part of the start-up is done (Init, or an answer of the keyring); after the last one,
  // the saved sign-in is resumed or the sign-in screen shown, unless the user went on without it.
  void StartUpPartDone();
  // "Restoring session..." waits for the keyring's answers at start-up (not for the server).
  bool WaitingForKeyring() const;
  // The way out of a keyring that does not answer: the sign-in screen, and the saved sign-in
  // ignored when it comes.
  void ContinueWithoutSavedSignIn();
  void DrawRestoring();
  void ResumeSaved(SavedItem& saved);
  // The saved sign-in is one this server's sign-out or expiry could not remove (settings.json
  // notes its identity as it is now).
  bool IsUnremovedSignIn(const SavedItem& saved) const;
  // The start-up: the sign-ins settings.json notes as not removed for this server are removed
  // now, by their identities; the notes go once the keyring has answered.
  void ForgetUnremovedSignIns();
  // The signed-in session of this run, and the home screen.
  void BeginSession(const std::string& token, const json::Value& user);
  // A session begun: a sign-in made now (its save replaces any before it), or a saved one resumed
  // (stored again only over itself, or where none is saved).
  void KeepSession(const std::string& token, const json::Value& user, bool remember,
                   bool made_now);
  // The account settings.json names now as kept for this server's saved sign-in (empty: none
  // may be); none where it names no account for it (a file of an earlier version).
  std::optional<std::string> KeptAccountNow() const;
  // Signing out or expiring: the saved sign-in goes, on disk and in the keyring, unless another
  // copy has kept another account's since (with "Remember me"), which stays.
  void ForgetSession();
  // A sign-out's or an expiry's removal whose keyring answer has not come: of the sign-ins
  // `ids` (those this copy wrote or read), or of one without an identity (`without_id`).
  struct UnansweredForget {
    std::string server;
    int sessions_begun = 0;
    std::vector<std::string> ids;
    bool without_id = false;
  };
  // What the removal leaves in settings.json, not saved yet: where it was `removed`, or where the
  // sign-in had no identity, settings.json names no account as kept for the server (unless a
  // session began since), so that what the keyring holds there is nobody's; where it was not,
  // it notes the identities, so that the next start removes those sign-ins alone.
  void NoteForgotten(const UnansweredForget& forget, bool removed);
  void ClearSession();
  // Saves the signed-in session for the next start, sealed when the app lock is on, as lock.dat
  // says now (AppLock::KeepSignIn).
  AppLock::Kept StoreSignIn(bool made_now);
  // A remembered sign-in made while the app lock's state was unknown, saved once it is known.
  void StoreSignInOnceLockKnown();
  // A remembered sign-in the keyring did not keep: the user hears it once a run.
  void TellSignInNotKept();
  // Deletes the saved sign-in of the current server while it is what `basis` allows; retries
  // once and tells the user when it stayed. `for_new_sign_in`: it goes to make way for a
  // remembered sign-in. `after` gets what became of it.
  void ForgetCredential(std::shared_ptr<const applock::SignInBasis> basis,
                        bool for_new_sign_in = false, std::function<void(Replaced)> after = {});

  // The resumed session is the account whose sign-in was kept for this start.
  bool IsRememberedAccount(const json::Value& user) const;
  // The screen objects a change replaced: kept alive until the end of the frame.
  template <typename T>
  void Retire(std::unique_ptr<T>& screen_object) {
    if (screen_object) retired_.push_back(std::shared_ptr<T>(std::move(screen_object)));
  }
  void DestroyRetired();
  // Dims the window while a web popup holds the input.
  void DrawWaitVeil();
  // Input of this frame keeps the app lock's idle timer fresh; Ctrl+L locks.
  void NoteInput();
  void WaitForSignOuts();

  // Reads the settings once, and the server to talk to from them and the environment.
  void LoadSettings();
  // Saves the settings; false when settings.json cannot be written, which the user hears once a
  // run. A save held up by another process's lock is written on the timer: not refused.
  bool SaveSettings();

  AppOptions options_;
  HttpClient& http_;
  bool settings_loaded_ = false;
  // The start-up's parts still to come (Init and the keyring's answers); -1 before Prefetch.
  int start_up_parts_ = -1;
  bool first_frame_drawn_ = false;
  bool keyring_asked_ = false;
  bool saved_found_ = false;
  SavedItem saved_sign_in_;
  bool saved_sign_in_skipped_ = false;
  bool store_when_lock_known_ = false;
  // The values this copy wrote or read as this server's saved sign-in during this session, and
  // the identities of those sign-ins.
  std::vector<std::string> kept_values_;
  std::vector<std::string> kept_ids_;
  // The identity of this session's sign-in: made at a sign-in, read with a saved one.
  std::string sign_in_id_;
  // This session's sign-in was read as one without an identity (an earlier version's), and the
  // keyring has not taken it stored again with one since.
  bool saved_without_id_ = false;
  // Sessions begun in this run: a forgotten sign-in's late answer does not touch a later one's.
  int sessions_begun_ = 0;
  // The exit takes a removal the keyring never answered as one it did not make.
  std::optional<UnansweredForget> unanswered_forget_;
  bool told_sign_in_not_kept_ = false;
  bool told_settings_not_saved_ = false;
  // The frame time at which "Restoring session..." began waiting for the keyring; -1 when not.
  double keyring_wait_since_ = -1;
  std::vector<std::shared_ptr<void>> retired_;
  std::shared_ptr<int> sign_outs_in_flight_ = std::make_shared<int>(0);
  // The check of the session that RefreshUser sends: the next one replaces it, and the session's
  // end (a sign-out, an expiry) ends it.
  RequestSlot user_check_;
  Vec2 window_size_{0, 0};
  // Where the main window was when the lock's card took its place; the unlock puts it back.
  std::optional<platform::IntRect> main_place_;
  // Frame state: the screen drawn last, when it changed, the pointer of the last frame.
  int drawn_screen_ = -1;
  double screen_changed_at_ = 0;
  Vec2 last_pointer_{0, 0};
};
