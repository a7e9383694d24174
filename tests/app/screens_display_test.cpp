// The screens in the real window under Xvfb against devservice's demo data, in both themes:
// screenshots/<screen>_<theme>.png in the build folder, and what a person would see checked.
#include <gtest/gtest.h>

#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"

namespace {

using Stage = apptest::Shot::Stage;

// The sidebar (signed-in screens) or the card (sign-in) is drawn in the theme: its colour at a
// fixed place is light in the light theme and dark in the dark one.
void ExpectThemed(const platform::Capture& pixels, Stage stage, bool light) {
  ASSERT_FALSE(pixels.rgba.empty()) << "the screen's data never arrived";
  // "Restoring session..." shows in the sign-in card's window: it grows only for a restored session.
  EXPECT_EQ(pixels.width, stage == Stage::SignIn || stage == Stage::KeyringSilent ? 500 : 1360);
  const display::Pixel probe =
      stage == Stage::SignIn ? display::At(pixels, 250, 80) : display::At(pixels, 120, 400);
  const int brightness = (probe.r + probe.g + probe.b) / 3;
  if (light) {
    EXPECT_GT(brightness, 170);
  } else {
    EXPECT_LT(brightness, 80);
  }
}

// Under the centred spinner's row (the content's centre, below the 34-DIP title bar): the line and
// the button below it hold text, and nothing is drawn in the band beyond them.
void ExpectWayOutDrawn(const platform::Capture& pixels) {
  ASSERT_FALSE(pixels.rgba.empty());
  const int centre = 34 + (pixels.height - 34) / 2;
  EXPECT_GT(apptest::BrightnessLevels(pixels, 100, 400, centre + 28, centre + 50), 4) << "the line";
  EXPECT_GT(apptest::BrightnessLevels(pixels, 100, 400, centre + 60, centre + 94), 4)
      << "the button";
  EXPECT_LE(apptest::BrightnessLevels(pixels, 100, 400, centre + 110, centre + 200), 2);
}

TEST(ScreensDisplay, EachScreenInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    Stage stage;
  } screens[] = {{"signin", Stage::SignIn},
                 {"tab_overview", Stage::Dashboard},  // home: home_display_test
                 {"restoring_keyring", Stage::KeyringSilent}};
  for (const auto& screen : screens) {
    SCOPED_TRACE(screen.name);
    apptest::Shot shot;
    shot.name = screen.name;
    shot.stage = screen.stage;
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    ExpectThemed(pixels.dark, screen.stage, false);
    ExpectThemed(pixels.light, screen.stage, true);
    if (screen.stage == Stage::KeyringSilent) {
      ExpectWayOutDrawn(pixels.dark);
      ExpectWayOutDrawn(pixels.light);
    }
  }
}

}  // namespace
