// The session's lifecycle: resuming a saved sign-in at start-up, a completed sign-in, the user
// record's refresh, expiry and sign-out, and the saved credential that each of them keeps,
// rewrites or deletes.
#include <algorithm>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/http_client.h"
#include "core/log.h"
#include "screens/auth/auth_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"
#include "screens/webview/webview.h"
#include "ui/context.h"
#include "ui/toast.h"

namespace {

constexpr int kToastInfo = 0;
constexpr int kToastWarning = 2;
constexpr int kToastError = 3;
// How long a sign-out still in flight at exit may take to reach the server.
constexpr double kSignOutGraceSeconds = 2.0;

CallOpts SessionCallOpts(bool auth) {
  CallOpts opts;
  opts.auth = auth;
  return opts;
}

json::Value TokenBody(const std::string& token) {
  json::Value body = json::Value::Object();
  body.Set("session_token", token);
  return body;
}

// What identifies the account of a "user" record: its "id", which outlives a change of name; the
// name where a server gives no id.
std::string AccountOf(const json::Value& user) {
  std::string id = user.Get("id").ToString();
  return id.empty() ? "name:" + user.Get("username").AsString() : id;
}

void NoteUser(Settings& settings, const json::Value& user, bool remember) {
  settings.Change(&Settings::Values::remember_me, remember);
  settings.Change(&Settings::Values::last_username, user.Get("username").AsString());
}

}  // namespace

void App::StartUpPartDone() {
  // The part that came may be the app lock's key.
  StoreSignInOnceLockKnown();
  if (--start_up_parts_ > 0) return;
  // The user went on without the saved sign-in and may be signing in, or signed in, by now.
  if (saved_sign_in_skipped_) return;
  screen = kAuth;
  if (saved_found_) ResumeSaved(saved_sign_in_);
  saved_found_ = false;
  SecureWipe(saved_sign_in_.value);
  SyncWindow();
}

bool App::WaitingForKeyring() const {
  return screen == kRestoring && start_up_parts_ > 0 && !saved_sign_in_skipped_;
}

void App::ContinueWithoutSavedSignIn() {
  saved_sign_in_skipped_ = true;
  saved_found_ = false;
  SecureWipe(saved_sign_in_.value);
  // The app lock's key is still awaited: it loads the lock when it comes.
  Log("The keyring did not answer at start-up; going on without the saved sign-in");
  screen = kAuth;
  SyncWindow();
}

void App::ResumeSaved(SavedItem& saved) {
  TakeSavedSignIn(saved);
  const std::optional<std::string> kept = KeptAccountNow();
  if (kept && kept->empty()) {
    // Signed out since it was saved, and the keyring did not take the removal: nobody's.
    Log("The saved sign-in belongs to no account signed in with \"Remember me\"; it is removed");
    ForgetCredential(OwnSignIn(false));
  } else if (lock.Enabled()) {
    lock.BeginStartupUnlock(saved.value,
                            [this](const std::string& token) { ResumeSession(token); });
  } else if (applock::HasSealPrefix(saved.value)) {
    // Sealed under a passcode whose lock is gone (or whose file no longer opens); kept while the
    // lock's key cannot be read, for a start that can open it.
    if (lock.StateKnown()) ForgetCredential(OwnSignIn(false));
  } else {
    ResumeSession(saved.value);
  }
  SecureWipe(saved.value);
}

void App::ResumeSession(const std::string& token) {
  screen = kRestoring;
  api.session_token = token;
  std::weak_ptr<int> owner = alive;
  api.Post("/api/validate-session", TokenBody(token),
           [this, token](const ApiResult& result) {
             const bool valid = result.ok && result.data.Get("valid").AsBool(true);
             if (valid && KeptAccountNow() != settings.RememberedAccount(api.base_url)) {
               // Another copy signed in with "Remember me", or out, since this start read the
               // saved sign-in: what is kept now is that copy's, and this session lasts the run.
               Log("Another copy changed the saved sign-in while this one was resumed; it is "
                   "left as that copy kept it");
               BeginSession(token, result.data.Get("user"));
               return;
             }
             if (valid && IsRememberedAccount(result.data.Get("user"))) {
               KeepSession(token, result.data.Get("user"), true, false);
               return;
             }
             api.session_token.clear();
             if (valid) {
               // Replaced by another account's sign-in whose save the keyring never took.
               Log("The saved sign-in is not that of the account last signed in with \"Remember "
                   "me\"; it is removed");
               ForgetCredential(OwnSignIn(false));
               ui::ShowToast("The saved sign-in was of another account than the one last kept "
                             "with \"Remember me\", so it was removed. Please sign in again.",
                             kToastWarning, 8);
             }
             if (result.status == 0) {
               ui::ShowToast("Could not reach the server: " + result.message, kToastWarning, 6);
             }
             screen = kAuth;
             SyncWindow();
           },
           owner, SessionCallOpts(false));
  SyncWindow();
}

void App::BeginSession(const std::string& token, const json::Value& user) {
  ++sessions_begun_;
  user_check_.Cancel();  // of a session before this one
  if (auth) auth->EndReads();
  session.token = token;
  session.user = user;
  api.session_token = token;
  auto signed_in = std::make_unique<HomeScreen>();
  Retire(home);
  home = std::move(signed_in);
  Retire(dashboard);
  screen = kHome;
  SyncWindow();
  ui::RequestRedraw();
}

void App::OnSignedIn(const std::string& token, const json::Value& user, bool remember) {
  KeepSession(token, user, remember, true);
}

void App::KeepSession(const std::string& token, const json::Value& user, bool remember,
                      bool made_now) {
  BeginSession(token, user);
  // On disk with this sign-in, whatever becomes of the keyring's save or removal.
  if (made_now) {
    NoteSignIn(settings, api.base_url, user, remember);
    sign_in_id_ = NewSignInId();
  } else {
    NoteResume(settings, api.base_url, user);
  }
  // A sign-in that settings.json cannot name would be taken for another account's at the next
  // start: it lasts the run. A resumed one is named there already.
  const bool saved = SaveSettings();
  const bool keep = remember && (saved || !made_now);
  bool seal_later = false;
  store_when_lock_known_ = false;
  const AppLock::Kept kept = keep ? StoreSignIn(made_now) : AppLock::Kept::kStored;
  // What was saved before a sign-in made now is replaced by it; a resumed one replaces only
  // itself.
  const std::shared_ptr<const applock::SignInBasis> before =
      made_now ? AnySignIn() : OwnSignIn(false);
  if (!keep) {
    ForgetCredential(before);
  } else if (kept == AppLock::Kept::kStateUnknown) {
    // Whether the lock is on is not known until its key comes: nothing may be stored unsealed
    // before, and the sign-in saved earlier, perhaps of another account, must not be resumed.
    store_when_lock_known_ = true;
    Log("The app lock's state is not known yet (its key has not come from the keyring): the "
        "sign-in is saved once it is");
    ForgetCredential(before, true);
    // A keyring that could not be read at start-up may run by now.
    if (lock.KeyUnreadable()) {
      lock.BeginLoad([this] {
        StoreSignInOnceLockKnown();
        if (store_when_lock_known_ && lock.KeyUnreadable()) TellSignInNotKept();
      });
    }
  } else if (kept == AppLock::Kept::kNeedsPasscode) {
    // The lock is on but its key is not in memory: nothing may be stored until the passcode.
    ForgetCredential(before, true);
    seal_later = true;
  }
  if (seal_later) lock.LockToSeal();
}

void App::NoteSignIn(Settings& settings, const std::string& server, const json::Value& user,
                     bool remember) {
  NoteUser(settings, user, remember);
  settings.ChangeRememberedAccount(server, remember ? AccountOf(user) : std::string());
}

void App::NoteResume(Settings& settings, const std::string& server, const json::Value& user) {
  NoteUser(settings, user, true);
  // A resume is no new sign-in: the naming its sign-in was given when it was made stands, and a
  // sign-in another copy makes later names itself over it.
  const std::string account = AccountOf(user);
  if (settings.RememberedAccount(server) != account) {
    settings.ChangeRememberedAccount(server, account);
  }
}

AppLock::Kept App::StoreSignIn(bool made_now) {
  // Home comes at once; the keyring may take its time (or ask the user first).
  std::weak_ptr<int> owner = alive;
  return lock.KeepSignIn(
      session.token, SessionAccount(), nullptr,
      [this, owner](bool saved) {
        if (saved || !owner.lock()) return;
        Log("The sign-in could not be saved in the keyring; it lasts until the program closes");
        TellSignInNotKept();
      },
      made_now);
}

void App::TellSignInNotKept() {
  if (told_sign_in_not_kept_) return;
  told_sign_in_not_kept_ = true;
  ui::ShowToast("Your sign-in could not be saved in the system keyring: you will need to sign in "
                "again at the next start.",
                kToastWarning, 8);
}

void App::OnLockStateKnown() { StoreSignInOnceLockKnown(); }

void App::StoreSignInOnceLockKnown() {
  if (!store_when_lock_known_ || !lock.StateKnown()) return;
  store_when_lock_known_ = false;
  // Signed out since: that forgot the sign-in.
  if (session.token.empty()) return;
  // As a sign-in with the lock known would have done: stored, sealed when the lock is on, or
  // the passcode asked for to seal it.
  // What was saved before was removed for it: only nothing, or this sign-in, is replaced.
  switch (StoreSignIn(false)) {
    case AppLock::Kept::kNeedsPasscode:
      lock.LockToSeal();
      break;
    case AppLock::Kept::kStateUnknown:
      store_when_lock_known_ = true;
      break;
    case AppLock::Kept::kStored:
    case AppLock::Kept::kNotRemembered:
      break;
  }
}

void App::RefreshUser() {
  if (session.token.empty()) return;
  std::weak_ptr<int> owner = alive;
  CallOpts opts = SessionCallOpts(true);
  opts.slot = &user_check_;
  api.Post("/api/validate-session", json::Value::Object(),
           [this](const ApiResult& result) {
             if (result.ok) session.user = result.data.Get("user");
           },
           owner, opts);
}

void App::ClearSession() {
  // A popup opened for this session (an account link) carries its token: it ends with it.
  webview::ClosePopup();
  user_check_.Cancel();
  session = Session{};
  for (std::string& value : kept_values_) SecureWipe(value);
  kept_values_.clear();
  kept_ids_.clear();
  sign_in_id_.clear();
  saved_without_id_ = false;
  lock.OnSignedOut();
  api.session_token.clear();
  Retire(dashboard);
  Retire(home);
  auto fresh = std::make_unique<AuthScreen>();
  Retire(auth);
  auth = std::move(fresh);
  screen = kAuth;
  SyncWindow();
}

void App::ExpireSession(const std::string& message) {
  if (screen == kAuth) return;
  ForgetSession();
  ClearSession();
  ui::ShowToast(message.empty() ? "Please sign in again." : message + " Please sign in again.",
                kToastWarning, 6);
}

void App::SignOut(bool all_devices) {
  const std::string token = session.token;
  const bool confirm_everywhere = all_devices && !token.empty();
  if (!token.empty()) {
    // Counted until answered, so that quitting at once still lets it reach the server.
    ++*sign_outs_in_flight_;
    std::weak_ptr<int> counter = sign_outs_in_flight_;
    api.Post(all_devices ? "/api/logout-all" : "/api/logout", TokenBody(token),
             [counter, all_devices](const ApiResult& result) {
               if (auto count = counter.lock()) --*count;
               if (!all_devices) return;
               if (result.ok) {
                 ui::ShowToast("Signed out on all devices.", kToastInfo, 4);
               } else {
                 ui::ShowToast("Signed out here, but the server did not confirm signing out "
                               "everywhere: " + result.ErrorOr("Request failed"),
                               kToastError, 6);
               }
             },
             {}, SessionCallOpts(false));
  }
  ForgetSession();
  ClearSession();
  if (!confirm_everywhere) ui::ShowToast("Signed out.", kToastInfo, 4);
}

std::string App::SessionAccount() const { return AccountOf(session.user); }

std::optional<std::string> App::KeptAccountNow() const {
  return settings.Latest().RememberedAccount(api.base_url);
}

bool App::SavedSignInMayBeOf(const std::string& account) const {
  const std::optional<std::string> kept = KeptAccountNow();
  return !kept || (!kept->empty() && *kept == account);
}

std::shared_ptr<applock::SignInBasis> App::OwnSignIn(bool or_none) const {
  auto basis = std::make_shared<applock::SignInBasis>();
  basis->ids = kept_ids_;
  basis->values = kept_values_;
  basis->tokens.push_back(session.token.empty() ? api.session_token : session.token);
  if (lock.key.size() == applock::kKeySize) basis->keys.push_back(lock.key);
  basis->or_none = or_none;
  return basis;
}

std::shared_ptr<const applock::SignInBasis> App::AnySignIn() {
  auto basis = std::make_shared<applock::SignInBasis>();
  basis->any = true;
  return basis;
}

void App::TakeNamingOfSavedSignIn() { settings.TakeLatestRememberedAccount(api.base_url); }

void App::TakeSavedSignIn(const SavedItem& saved) {
  sign_in_id_ = saved.id.empty() ? NewSignInId() : saved.id;
  saved_without_id_ = saved.id.empty();
  NoteSavedSignIn(saved.value, sign_in_id_);
}

void App::NoteSignInStored(const std::string& id) {
  NoteSavedSignIn({}, id);
  if (!id.empty()) saved_without_id_ = false;
}

void App::NoteSavedSignIn(const std::string& value, const std::string& id) {
  const auto note = [](std::vector<std::string>& known, const std::string& noted) {
    if (!noted.empty() && std::find(known.begin(), known.end(), noted) == known.end()) {
      known.push_back(noted);
    }
  };
  note(kept_values_, value);
  note(kept_ids_, id);
}

void App::ForgetSession() {
  const std::optional<std::string> kept = KeptAccountNow();
  if (!session.token.empty() && kept && !kept->empty() && *kept != SessionAccount()) {
    Log("Another copy has kept another account's sign-in for this server since; it stays");
    return;
  }
  std::weak_ptr<int> owner = alive;
  unanswered_forget_ =
      UnansweredForget{api.base_url, sessions_begun_, kept_ids_, saved_without_id_};
  ForgetCredential(OwnSignIn(true), false, [this, owner](Replaced result) {
    if (!owner.lock() || !unanswered_forget_) return;
    const UnansweredForget forget = *unanswered_forget_;
    unanswered_forget_.reset();
    if (result == Replaced::kLeft) {
      Log("Another copy has saved a later sign-in for this server since; it stays");
      return;
    }
    NoteForgotten(forget, result == Replaced::kDone);
    SaveSettings();
  });
}

void App::NoteForgotten(const UnansweredForget& forget, bool removed) {
  // Named by its identity, the sign-in signed out of is told from another copy's later one,
  // which naming no account would make nobody's at the next start.
  if (!removed) {
    for (const std::string& id : forget.ids) settings.ChangeUnremovedSignIn(id, forget.server);
  }
  // A session begun here since named its own sign-in.
  if ((removed || forget.without_id) && forget.sessions_begun == sessions_begun_) {
    settings.ChangeRememberedAccount(forget.server, std::string());
  }
}

bool App::IsUnremovedSignIn(const SavedItem& saved) const {
  if (saved.id.empty()) return false;
  const std::vector<std::string> noted = settings.Latest().UnremovedSignIns(api.base_url);
  return std::find(noted.begin(), noted.end(), saved.id) != noted.end();
}

void App::ForgetUnremovedSignIns() {
  const std::vector<std::string> noted = settings.Latest().UnremovedSignIns(api.base_url);
  if (noted.empty()) return;
  auto basis = std::make_shared<applock::SignInBasis>();
  basis->ids = noted;
  ForgetCredential(basis, false, [this, noted](Replaced result) {
    // Still there: the next start tries again.
    if (result == Replaced::kFailed) return;
    for (const std::string& id : noted) settings.ChangeUnremovedSignIn(id, std::string());
    SaveSettings();
  });
}

bool App::IsRememberedAccount(const json::Value& user) const {
  if (const std::optional<std::string> kept = settings.RememberedAccount(api.base_url)) {
    return !kept->empty() && AccountOf(user) == *kept;
  }
  // No sign-in with this server since settings.json named accounts: the last one signed in, as
  // earlier versions took it.
  const std::string name = user.Get("username").AsString();
  return !name.empty() && name == settings.last_username;
}

void App::ForgetCredential(std::shared_ptr<const applock::SignInBasis> basis,
                           bool for_new_sign_in, std::function<void(Replaced)> after) {
  std::weak_ptr<int> owner = alive;
  applock::ChangeSavedSignIn(
      api.base_url, std::move(basis), std::nullopt,
      [owner, for_new_sign_in, after = std::move(after)](Replaced result, const std::string&) {
        if (!owner.lock()) return;
        if (after) after(result);
        if (result != Replaced::kFailed) return;
        Log("The saved sign-in could not be removed from the keyring");
        if (for_new_sign_in) {
          // The user asked to stay signed in: only the older sign-in stayed.
          ui::ShowToast("The sign-in saved earlier could not be removed from the keyring.",
                        kToastWarning, 8);
          return;
        }
        ui::ShowToast("Your saved sign-in could not be removed from the keyring. Remove "
                      "\"VelmoraDesktop\" from the keyring to keep this computer signed out.",
                      kToastWarning, 8);
      });
}

void App::WaitForSignOuts() {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(kSignOutGraceSeconds));
  while (*sign_outs_in_flight_ > 0 && std::chrono::steady_clock::now() < deadline) {
    http_.DispatchCompleted();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
