#include "app/app.h"

#include <algorithm>
#include <cmath>

#include "app/update_dialog.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/http_client.h"
#include "core/log.h"
#include "platform/event_queue.h"
#include "platform/image_cache.h"
#include "platform/renderer.h"
#include "platform/services.h"
#include "platform/text_engine.h"
#include "platform/window.h"
#include "screens/auth/auth_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"
#include "screens/webview/webview.h"
#include "ui/app_shell.h"
#include "ui/backdrop_view.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

constexpr char kProductTitle[] = "Velmora Authentication";
constexpr double kFadeSeconds = 0.3;
constexpr float kSignedInBackdrop = 0.45f;
// Over the screen's dialogs, under the toasts.
constexpr int kWaitVeilLayer = 12;
// How long the exit waits for a keyring write or delete still queued or running (a saved or
// removed sign-in).
constexpr double kKeyringGraceSeconds = 3.0;
// How long the exit waits for another process to let go of settings.json's or lock.dat's lock:
// another copy holds it only for a small read and write.
constexpr double kFileLockGraceSeconds = 2.0;
// The program's server for this run, when the environment names one (scripts/run sets it to
// devservice); the saved setting stays as the user left it.
constexpr char kServerOverride[] = "VELMORA_SERVER_URL";

App* g_instance = nullptr;

}  // namespace

App::App(AppOptions options)
    : api(options.http ? *options.http : HttpClient::Instance()),
      updater(api, options.http ? *options.http : HttpClient::Instance(), settings, options.updater),
      alive(std::make_shared<int>(0)),
      options_(std::move(options)),
      http_(options_.http ? *options_.http : HttpClient::Instance()) {
  g_instance = this;
}

App::~App() {
  alive.reset();
  for (std::string& value : kept_values_) SecureWipe(value);
  SetCredentialWake({});
  dashboard.reset();
  home.reset();
  auth.reset();
  retired_.clear();
  GetImageCache().Clear();
  GetImageCache().Attach(nullptr, nullptr);
  ui::BlockInput(false);
  if (g_instance == this) g_instance = nullptr;
}

App* App::Instance() { return g_instance; }

void App::LoadSettings() {
  if (settings_loaded_) return;
  settings_loaded_ = true;
  RemoveStaleTempFiles(DataDir());
  settings.Load();
  const char* server = std::getenv(kServerOverride);
  api.SetBaseUrl(server && *server ? std::string_view(server) : std::string_view(settings.server_url));
}

void App::Prefetch() {
  LoadSettings();
  if (start_up_parts_ >= 0) return;
  // Init is the first part; the keyring's answers the others, asked once the first frame is out.
  start_up_parts_ = settings.remember_me ? 3 : 2;
}

// The keyring's start (its worker, its D-Bus connection, the daemon's answer) would compete with
// the window's for the way to the first frame: it begins after that frame, which shows
// "Restoring session..." until it answers.
void App::AskKeyring() {
  if (keyring_asked_) return;
  keyring_asked_ = true;
  SetCredentialWake(WakeCallback());
  std::weak_ptr<int> owner = alive;
  lock.BeginLoad([this, owner] {
    if (owner.lock()) StartUpPartDone();
  });
  if (!settings.remember_me) return;
  LoadCredential(api.base_url, [this, owner](bool found, SavedItem& saved) {
    if (!owner.lock()) return;
    if (saved_sign_in_skipped_) {
      SecureWipe(saved.value);
      StartUpPartDone();
      return;
    }
    if (found && IsUnremovedSignIn(saved)) {
      // Signed out of, it goes (ForgetUnremovedSignIns, queued behind this read).
      Log("The saved sign-in is one signed out of that the keyring did not remove then; it is "
          "removed");
      found = false;
      SecureWipe(saved.value);
    }
    saved_found_ = found;
    saved_sign_in_ = std::move(saved);
    if (found) TakeNamingOfSavedSignIn();
    StartUpPartDone();
  });
  ForgetUnremovedSignIns();
}

void App::Init() {
  LoadSettings();
  ui::SetTheme(settings.light_theme ? ui::MakeLightTheme() : ui::MakeDarkTheme());
  const std::function<void()> wake = WakeCallback();
  http_.Init(4, wake);
  // The server's own words, not the client's "Request failed (401)." stand-in.
  api.on_unauthorized = [this](const ApiResult& result) {
    const std::string said = FirstNonEmpty(
        {result.data.Get("message").AsString(), result.data.Get("error").AsString()});
    ExpireSession(said.empty() ? "Your session has expired." : said);
  };
  GetImageCache().Attach(&api, ui::GetRenderer(), wake);
  auth = std::make_unique<AuthScreen>();
  // The keyring may still be starting (its daemon, or the session bus), or asking the user for
  // a password: the window shows "Restoring session..." until it answers, instead of appearing
  // only then, and offers a way on without the saved sign-in when it keeps silent.
  screen = kRestoring;
  Prefetch();
  StartUpPartDone();
  SyncWindow();
  updater.Startup();
}

void App::Poll() {
  if (first_frame_drawn_) AskKeyring();
  DispatchCredentialAnswers();
  http_.DispatchCompleted();
  platform::GetServices().DispatchOpenResults();
  lock.PollJob();
  // Web popups end here, on the UI thread, never inside their own handlers.
  webview::Poll();
  // A popup is modal: the window takes no input until it has ended.
  ui::BlockInput(webview::IsOpen());
}

void App::OnTimer() {
  lock.IdleTick();
  // What another process's hold on settings.json kept from being written, and what was changed
  // without a save of its own.
  if (settings.Unsaved()) SaveSettings();
  updater.Tick();
}

void App::OnSystemEvent(platform::SystemEvent event) { lock.OnSystemEvent(event); }

std::function<void()> App::WakeCallback() const {
  return options_.wake ? options_.wake : std::function<void()>([] { platform::Wake(); });
}

void App::WakeUi() const { WakeCallback()(); }

void App::Shutdown() {
  lock.AtExit(kFileLockGraceSeconds);
  if (!WaitForCredentialStore(kKeyringGraceSeconds)) {
    Log("The keyring did not take a change before the exit; the sign-in may not be saved");
  }
  // What the keyring's changes decide of settings.json (a removed sign-in is nobody's, one it did
  // not remove is noted for the next start) is saved with the rest.
  DispatchCredentialAnswers();
  if (unanswered_forget_) NoteForgotten(*unanswered_forget_, false);
  if (!settings.Save(kFileLockGraceSeconds)) Log("Settings could not be saved at exit");
  WaitForSignOuts();
  http_.Shutdown();
}

// ---- [SECTION] One frame ----

bool App::ScreenSettled() const {
  return drawn_screen_ == screen && ui::Now() - screen_changed_at_ >= kFadeSeconds;
}

void App::Frame() {
  if (!first_frame_drawn_) {
    first_frame_drawn_ = true;
    // The next frame's poll asks the keyring.
    ui::RequestRedraw();
  }
  NoteInput();
  if (screen != drawn_screen_) {
    drawn_screen_ = screen;
    screen_changed_at_ = ui::Now();
  }
  float opacity = 1;
  if (ui::AnimationsEnabled()) {
    const double t = std::clamp((ui::Now() - screen_changed_at_) / kFadeSeconds, 0.0, 1.0);
    opacity = ui::EaseOutCubic(static_cast<float>(t));
    if (opacity < 1) ui::RequestRedraw();
  }
  Renderer* renderer = ui::GetRenderer();
  renderer->PushAlpha(opacity);

  if (lock.locked) {
    lock.DrawLockScreen();
    DrawWaitVeil();
    renderer->PopAlpha();
    DestroyRetired();
    DrawCaptionButtons(title);
    return;
  }

  switch (screen) {
    case kRestoring:
      DrawRestoring();
      break;
    case kAuth:
      if (auth) auth->Draw();
      break;
    case kHome:
      ui::DrawBackdrop(ui::Now(), kSignedInBackdrop);
      if (home) home->Draw();
      break;
    case kDashboard:
      ui::DrawBackdrop(ui::Now(), kSignedInBackdrop);
      if (dashboard) dashboard->Draw();
      break;
  }

  DrawUpdateDialog(updater);
  DrawWaitVeil();
  renderer->PopAlpha();
  DestroyRetired();
  DrawCaptionButtons(title);
}

// ---- [SECTION] Screens and window ----

void App::DrawRestoring() {
  const Vec2 viewport = ui::GetViewportSize();
  ui::PushLayout(Rect{viewport.x / 2 - 90, viewport.y / 2 - 20, 180, 40});
  DrawSkeletonCards("Restoring session...", 0);
  ui::PopLayout(false);
  if (!WaitingForKeyring()) {
    keyring_wait_since_ = -1;
    return;
  }
  if (keyring_wait_since_ < 0) keyring_wait_since_ = ui::Now();
  const double waited = ui::Now() - keyring_wait_since_;
  if (waited < kKeyringPatienceSeconds) {
    ui::RequestRedrawIn(kKeyringPatienceSeconds - waited);
    return;
  }
  // Below the spinner's row: the line, then the button, both centred.
  const ui::Theme& t = ui::GetTheme();
  constexpr char kLine[] = "The system keyring has not answered yet.";
  constexpr char kWayOut[] = "Continue without saved sign-in";
  const float line_w = ui::GetTextSystem()->MeasureText(kLine, kFontRegular, t.font_size);
  const float button_w = ui::CalcButtonWidth(kWayOut, 0);
  const float w = std::max(line_w, button_w);
  ui::PushLayout(Rect{std::round(viewport.x / 2 - w / 2), viewport.y / 2 + 28, w, 100});
  ui::BeginRow(t.font_size + 6);
  ui::AlignRight(std::round((w + line_w) / 2));
  ui::TextStyled(kLine, t.text_muted, kFontRegular, t.font_size);
  ui::EndRow();
  ui::Spacing(t.spacing);
  ui::BeginRow(t.button_height);
  ui::AlignRight(std::round((w + button_w) / 2));
  const bool chosen = ui::Button(kWayOut, ui::ButtonVariant::Secondary, 0, button_w, true);
  ui::EndRow();
  ui::PopLayout(false);
  if (chosen) ContinueWithoutSavedSignIn();
}

void App::DestroyRetired() { retired_.clear(); }

void App::DrawWaitVeil() {
  if (!ui::InputBlocked()) return;
  const int layer = ui::CurrentLayer();
  ui::SetCurrentLayer(kWaitVeilLayer);
  const Vec2 viewport = ui::GetViewportSize();
  ui::GetRenderer()->FillRoundRect(Rect{0, 0, viewport.x, viewport.y}, ui::GetTheme().overlay, 0);
  ui::SetCurrentLayer(layer);
}

void App::NoteInput() {
  const ui::InputState* input = ui::GetInput();
  if (!input) return;
  const Vec2 pointer{input->mouse_x, input->mouse_y};
  // A pointer that left the window is no activity; one that comes back in is.
  const bool over_window = pointer.x > -100000;
  const bool moved = over_window && (pointer.x != last_pointer_.x || pointer.y != last_pointer_.y);
  last_pointer_ = pointer;
  if (moved || !input->keys.empty() || !input->typed.empty() || !input->wheel.empty() ||
      input->mouse_pressed[0] || input->mouse_pressed[1] || input->mouse_pressed[2]) {
    lock.NoteActivity();
  }
  if (input->ctrl && input->KeyPressed(ui::Key::L)) lock.LockNow();
}

void App::SyncWindow() {
  // "Restoring session..." keeps the sign-in card's size: a start without a saved session does
  // not open large only to shrink.
  const bool session_shown = screen == kHome || screen == kDashboard;
  const bool main_window = session_shown && !lock.locked;
  const Vec2 size = main_window ? kMainSize : kSignInSize;
  // Only a change between the sign-in card and the main window sizes the window: moving between
  // home and an application keeps the size the user gave it, and its place.
  if (size.x != window_size_.x || size.y != window_size_.y) {
    if (session_shown && lock.locked) main_place_ = platform::GetPlace();
    window_size_ = size;
    if (main_window && main_place_) {
      platform::SetPlace(*main_place_, kMainMinimumSize);
    } else {
      platform::SetSize(size.x, size.y, main_window ? kMainMinimumSize : kSignInSize);
    }
  }
  // Only the unlock that follows gives the place back (every sign-out unlocks first).
  if (!lock.locked) main_place_.reset();
  title = kProductTitle;
  if (screen == kDashboard && dashboard && !lock.locked) {
    title = dashboard->app_name + " \u2014 " + kProductTitle;
  }
  platform::SetTitle(title);
}

void App::SetTheme(bool light) {
  settings.Change(&Settings::Values::light_theme, light);
  ui::SetTheme(light ? ui::MakeLightTheme() : ui::MakeDarkTheme());
  SaveSettings();
}

void App::SetServerUrl(std::string_view url) {
  api.SetBaseUrl(url);
  settings.Change(&Settings::Values::server_url, api.base_url);
  SaveSettings();
}

bool App::SaveSettings() {
  if (settings.Save() || settings.SaveError().empty()) return true;
  Log("Settings could not be saved: %s", settings.SaveError().c_str());
  if (!told_settings_not_saved_) {
    told_settings_not_saved_ = true;
    ui::ShowToast("Settings cannot be saved (" + settings.SaveError() +
                      "): changes, and \"Remember me\", last only until the program closes.",
                  ui::kToastError, 10);
  }
  return false;
}

void App::OpenDashboard(const json::Value& app) {
  if (home) home->Leave();
  auto opened = std::make_unique<DashboardScreen>(app);
  Retire(dashboard);
  dashboard = std::move(opened);
  // Written by the timer within seconds: a dashboard opens without waiting for a disk write.
  settings.Change(&Settings::Values::last_app_id, app.Get("id").ToString());
  screen = kDashboard;
  SyncWindow();
}

void App::GoHome() {
  Retire(dashboard);
  screen = kHome;
  if (home) {
    home->Refresh();  // replaces the list's read held since the home screen was left
    home->Return();
  }
  SyncWindow();
}

const json::Value& App::Applications() const {
  return home ? home->applications : json::Value::Null();
}
