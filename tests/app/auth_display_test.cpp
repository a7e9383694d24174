// The sign-in screen's pages and its server dialog in the real window under Xvfb against
// devservice, in both themes: screenshots/<page>_<theme>.png in the build folder.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "auth_probe.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"

namespace {

using Page = AuthScreen::Page;

// The card, or the dialog over it, is drawn in the theme: light in the light theme, dark in the
// dark one.
void ExpectInTheme(const platform::Capture& pixels, bool light, bool dialog) {
  // An empty buffer means no capture came back; asserting here keeps At from reading pixels that
  // are not there.
  ASSERT_FALSE(pixels.rgba.empty()) << "the screen's data never arrived";
  // Both sample points below are picked for a window 500 pixels wide.
  EXPECT_EQ(pixels.width, 500);
  // A dialog shot samples (25, 300) and any other shot samples (60, 40), so each reads the colour
  // of what is drawn in front.
  const display::Pixel card = dialog ? display::At(pixels, 25, 300) : display::At(pixels, 60, 40);
  // Brightness is the integer mean of red, green and blue, with alpha ignored: 240, 240, 240 gives
  // 240 and passes as light, while 30, 30, 40 gives 33 and passes as dark.
  const int brightness = (card.r + card.g + card.b) / 3;
  if (light) {
    // A value from 80 to 170 passes neither check, so a colour halfway between the themes fails in
    // both.
    EXPECT_GT(brightness, 170);
  } else {
    EXPECT_LT(brightness, 80);
  }
}

// Each entry's prepare callback sets the screen's state through a probe; the shot is then captured
// once per theme and each capture is checked against its theme.
TEST(AuthDisplay, EachPageAndTheServerDialogInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  // Each entry pairs the screenshot's file name with the state to set before it is taken.
  const struct {
    const char* name;
    std::function<void(AuthScreenProbe&)> prepare;
  } shots[] = {
      {"signin_providers",
       [](AuthScreenProbe& p) { p.SetStatus("Invalid username/email or password.", true); }},
      {"signin_link",
       [](AuthScreenProbe& p) {
         p.ShowPage(Page::OAuthLink);
         // The link page shows this email and provider without any popup having run.
         p.SetLink("demo@velmora.dev", "google");
       }},
      {"register", [](AuthScreenProbe& p) { p.ShowPage(Page::Register); }},
      {"verify",
       [](AuthScreenProbe& p) {
         p.ShowPage(Page::VerifyEmail);
         // The address, code and note are written straight into the screen, so the verify page
         // shows them without a registration round.
         p.SetVerify("newdev@example.com", "482913", "4 attempts remaining");
         p.SetStatus("Account created! Check your email for the verification code.", false);
       }},
      {"reset_request", [](AuthScreenProbe& p) { p.ShowPage(Page::ForgotRequest); }},
      {"reset_confirm",
       [](AuthScreenProbe& p) {
         p.ShowPage(Page::ForgotConfirm);
         p.SetStatus("If the account exists, a reset code has been sent.", false);
       }},
      {"terms", [](AuthScreenProbe& p) { p.ShowPage(Page::Terms); }},
      {"suspended",
       [](AuthScreenProbe& p) {
         p.ShowPage(Page::Suspended);
         p.SetSuspendedMessage("This account was frozen by an administrator.");
       }},
      {"server_dialog", [](AuthScreenProbe& p) { p.OpenServerDialog(p.ServerUrl()); }},
      {"server_dialog_warning",
       [](AuthScreenProbe& p) {
         p.OpenServerDialog("http://auth.example.invalid");
         // The address is plain http on another machine, so SaveServer keeps the dialog open with
         // its warning, and the shot shows that state.
         p.SaveServer();  // warns instead of saving
       }},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.stage = apptest::Shot::Stage::SignIn;
    // s is captured by reference, which holds because shots outlives every capture. A new probe is
    // built on the App that is passed in at capture time.
    shot.prepare = [&s](App& app) {
      AuthScreenProbe probe(app);
      s.prepare(probe);
    };
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    // Both dialog entries share this prefix, so they sample the dialog's point and not the card's.
    const bool dialog = std::string(s.name).starts_with("server_dialog");
    // The second argument says whether the theme is light.
    ExpectInTheme(pixels.dark, false, dialog);
    ExpectInTheme(pixels.light, true, dialog);
  }
}

}  // namespace
