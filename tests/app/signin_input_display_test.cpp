// The sign-in screen in the real window under Xvfb against devservice, typed into as a quick hand
// does on a busy machine: every event of the sign-in reaches the window before its next frame.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "auth_probe.h"
#include "devservice_fixture.h"
#include "platform/window.h"
#include "screen_capture.h"
#include "support/sdl_events.h"
#include "ui/context.h"
#include "ui/context_internal.h"

namespace {

// The centre of the field drawn under a label, in window units (the scale is pinned to 1).
bool FieldCentre(std::string_view label, int* x, int* y) {
  const std::string wanted = std::string("##field_").append(label);
  for (const ui::RecordedItem& item : ui::Ctx().recorded_items) {
    if (item.label != wanted) continue;
    *x = static_cast<int>(item.rect.x + item.rect.w / 2);
    *y = static_cast<int>(item.rect.y + item.rect.h / 2 + platform::GetCaptionHeight());
    return true;
  }
  return false;
}

void Push(SDL_Event e) {
  const uint32_t window = SDL_GetWindowID(platform::GetSdlWindow());
  switch (e.type) {
    case SDL_MOUSEMOTION: e.motion.windowID = window; break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: e.button.windowID = window; break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: e.key.windowID = window; break;
    case SDL_TEXTINPUT: e.text.windowID = window; break;
    default: break;
  }
  ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

// Moves there and clicks, then types, all pushed at once.
void ClickAndType(int x, int y, const char* text) {
  Push(sdltest::Motion(x, y));
  Push(sdltest::Button(true, SDL_BUTTON_LEFT, x, y));
  Push(sdltest::Button(false, SDL_BUTTON_LEFT, x, y));
  for (const char* p = text; *p; ++p) {
    const char one[2] = {*p, 0};
    Push(sdltest::KeyDown(*p));
    Push(sdltest::Text(one));
    Push(sdltest::KeyUp(*p));
  }
}

TEST(SignInInput, APasswordTypedRightAfterTheClickIntoItsFieldSignsIn) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  enum { kRecording, kTyped } step = kRecording;
  std::string login_typed;
  apptest::Shot shot;
  shot.name = "signin_quick_hand";
  shot.stage = apptest::Shot::Stage::SignIn;
  shot.until_seconds = 60;
  shot.prepare = [](App&) { ui::Ctx().record_items = true; };
  shot.ready = [&](App& app) {
    if (step == kRecording) {
      int ux = 0, uy = 0, px = 0, py = 0;
      if (!FieldCentre("Username or email", &ux, &uy) || !FieldCentre("Password", &px, &py)) {
        return false;
      }
      // One batch: the user name, a click into the password field, the password and Enter.
      ClickAndType(ux, uy, "demo");
      ClickAndType(px, py, "demo-password");
      Push(sdltest::KeyDown(SDLK_RETURN));
      step = kTyped;
      return false;
    }
    if (app.screen == App::kAuth) login_typed = AuthScreenProbe(app).LoginTyped();
    return app.screen == App::kHome;
  };
  const platform::Capture home = apptest::CaptureShot(shot, false, service);
  const json::Value logins = service.Journal("/api/login");
  ASSERT_EQ(logins.Size(), 1u) << "the user name field held \"" << login_typed << "\"";
  EXPECT_EQ(logins.At(0).Get("body").Get("username_or_email").AsString(), "demo");
  EXPECT_FALSE(home.rgba.empty()) << "the home screen did not come after signing in";
}

}  // namespace
