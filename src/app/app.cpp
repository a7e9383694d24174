#include "app/app.h"

#include <algorithm>

#include "app/update_dialog.h"
#include "core/credential_store.h"
#include "core/files.h"
#include "core/http_client.h"
#include "core/log.h"
#include "platform/event_queue.h"
#include "platform/image_cache.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "screens/auth/auth_screen.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"
#include "screens/webview/webview.h"
#include "ui/app_shell.h"
#include "ui/backdrop_view.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace {

constexpr char kProductTitle[] = "Velmora Authentication";
constexpr Vec2 kSignInSize{500, 620};
constexpr Vec2 kMainSize{1360, 860};
constexpr double kFadeSeconds = 0.3;
constexpr float kSignedInBackdrop = 0.45f;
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
  dashboard.reset();
  home.reset();
  auth.reset();
  retired_.clear();
  GetImageCache().Clear();
  GetImageCache().Attach(nullptr, nullptr);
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
  if (!settings.remember_me || saved_sign_in_.valid()) return;
  // The keyring answers over D-Bus, and may first have to be started: that wait overlaps the
  // window's and the GPU's start instead of following them.
  CredentialStore& store = GetCredentialStore();
  saved_sign_in_ = std::async(std::launch::async, [&store, target = CredentialTarget(api.base_url),
                                                   wake = WakeCallback()] {
    SavedSignIn saved;
    saved.found = store.Read(target, saved.value) == Lookup::kFound && !saved.value.empty();
    // A keyring that is slow to answer is waited for by the drawn window, not before it.
    wake();
    return saved;
  });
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
  lock.Load();
  StartUpSession();
  SyncWindow();
  updater.Startup();
}

void App::Poll() {
  TakeSavedSignIn();
  http_.DispatchCompleted();
  lock.PollJob();
  // Web popups end here, on the UI thread, never inside their own handlers.
  webview::Poll();
}

void App::OnTimer() {
  lock.IdleTick();
  updater.Tick();
}

void App::OnSystemEvent(platform::SystemEvent event) { lock.OnSystemEvent(event); }

std::function<void()> App::WakeCallback() const {
  return options_.wake ? options_.wake : std::function<void()>([] { platform::Wake(); });
}

void App::WakeUi() const { WakeCallback()(); }

void App::Shutdown() {
  if (!settings.Save()) Log("Settings could not be saved at exit");
  WaitForSignOuts();
  http_.Shutdown();
}

// ---- [SECTION] One frame ----

void App::Frame() {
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
    renderer->PopAlpha();
    DestroyRetired();
    DrawCaptionButtons(title);
    return;
  }

  switch (screen) {
    case kRestoring: {
      const Vec2 viewport = ui::GetViewportSize();
      ui::PushLayout(Rect{viewport.x / 2 - 90, viewport.y / 2 - 20, 180, 40});
      DrawSkeletonCards("Restoring session...", 0);
      ui::PopLayout(false);
      break;
    }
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
  renderer->PopAlpha();
  DestroyRetired();
  DrawCaptionButtons(title);
}

// ---- [SECTION] Screens and window ----

void App::DestroyRetired() { retired_.clear(); }

void App::NoteInput() {
  const ui::InputState* input = ui::GetInput();
  if (!input) return;
  const Vec2 pointer{input->mouse_x, input->mouse_y};
  // A pointer that left the window is no activity; one that comes back in is.
  const bool over_window = pointer.x > -100000;
  const bool moved = over_window && (pointer.x != last_pointer_.x || pointer.y != last_pointer_.y);
  last_pointer_ = pointer;
  if (moved || !input->keys.empty() || !input->typed.empty() || input->wheel != 0 ||
      input->mouse_pressed[0] || input->mouse_pressed[1] || input->mouse_pressed[2]) {
    lock.NoteActivity();
  }
  if (input->ctrl && input->KeyPressed(ui::Key::L)) lock.LockNow();
}

void App::SyncWindow() {
  window_size_ = screen == kAuth || lock.locked ? kSignInSize : kMainSize;
  platform::SetSize(window_size_.x, window_size_.y);
  title = kProductTitle;
  if (screen == kDashboard && dashboard && !lock.locked) {
    title = dashboard->app_name + " \u2014 " + kProductTitle;
  }
  platform::SetTitle(title);
}

void App::SetTheme(bool light) {
  settings.light_theme = light;
  ui::SetTheme(light ? ui::MakeLightTheme() : ui::MakeDarkTheme());
  settings.Save();
}

void App::SetServerUrl(std::string_view url) {
  api.SetBaseUrl(url);
  settings.server_url = api.base_url;
  settings.Save();
}

void App::OpenDashboard(const json::Value& app) {
  auto opened = std::make_unique<DashboardScreen>(app);
  Retire(dashboard);
  dashboard = std::move(opened);
  settings.last_app_id = app.Get("id").ToString();
  screen = kDashboard;
  SyncWindow();
}

void App::GoHome() {
  Retire(dashboard);
  screen = kHome;
  if (home) home->Refresh();
  SyncWindow();
}

const json::Value& App::Applications() const {
  return home ? home->applications : json::Value::Null();
}
