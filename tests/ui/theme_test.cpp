// The dark and light palettes and installing a theme.
#include "ui/theme.h"

#include <gtest/gtest.h>

#include "platform/renderer.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui_driver.h"

namespace {

// Compares all four channels exactly, because the palettes must hold identical float values and
// not merely close ones.
bool Same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(Theme, LightDiffersFromDarkInEveryColourButTheSoftTints) {
  const ui::Theme dark = ui::MakeDarkTheme();
  const ui::Theme light = ui::MakeLightTheme();
  int differing = 0;
  // kThemeColors holds pointers to the Theme colour members, so this visits every palette colour
  // without naming each one; the expected 23 changes whenever a colour is added or starts being
  // shared by both palettes.
  for (Color ui::Theme::*member : ui::kThemeColors) {
    if (!Same(dark.*member, light.*member)) ++differing;
  }
  EXPECT_EQ(differing, 23);
  // These four soft tints are the colours expected to match between dark and light.
  for (Color ui::Theme::*soft : {&ui::Theme::success_soft, &ui::Theme::warning_soft,
                                 &ui::Theme::danger_soft, &ui::Theme::info_soft}) {
    EXPECT_TRUE(Same(dark.*soft, light.*soft));
  }
}

TEST(Theme, SizesAreTheSameInEveryRecord) {
  // Sizes do not depend on the palette, so the default, dark and light records must carry the same
  // radii, font sizes, heights, padding and spacing.
  for (const ui::Theme& t : {ui::MakeDefaultTheme(), ui::MakeDarkTheme(), ui::MakeLightTheme()}) {
    const float sizes[] = {t.radius_small, t.radius,          t.font_size,
                           t.font_size_small, t.font_size_title, t.font_size_large,
                           t.font_size_display, t.control_height, t.button_height,
                           t.padding,      t.spacing};
    // Paired with sizes by position: reordering one array without the other breaks the comparison.
    const float expected[] = {2, 4, 14, 12, 18, 24, 36, 34, 34, 16, 10};
    for (size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(sizes[i], expected[i]) << i;
  }
}

TEST(Theme, DefaultIsOpaqueBlackAndPalettesHoldTheirHexValues) {
  for (Color ui::Theme::*member : ui::kThemeColors) {
    // MakeDefaultTheme fills each listed colour with opaque black.
    EXPECT_TRUE(Same(ui::MakeDefaultTheme().*member, Color{0, 0, 0, 1}));
  }
  const ui::Theme dark = ui::MakeDarkTheme();
  const ui::Theme light = ui::MakeLightTheme();
  // Spot checks: each hex channel divided by 255 is the float the palette stores.
  EXPECT_FLOAT_EQ(dark.background.r, 5 / 255.0f);
  EXPECT_FLOAT_EQ(light.background.g, 0xfa / 255.0f);
  EXPECT_FLOAT_EQ(dark.success.g, 0xd3 / 255.0f);
  EXPECT_FLOAT_EQ(light.success.g, 0x96 / 255.0f);
  EXPECT_FLOAT_EQ(dark.overlay.a, 0.66f);
  EXPECT_FLOAT_EQ(light.overlay.a, 0.35f);
  EXPECT_FLOAT_EQ(dark.info_soft.b, 0.980f);
  EXPECT_FLOAT_EQ(light.shadow.a, 0.18f);
}

TEST(Theme, InitInstallsDarkAndSetThemeTakesEffectInTheNextFrame) {
  uitest::UiDriver ui;
  // Constructing the driver has already installed the dark theme, before any frame is shown.
  EXPECT_TRUE(Same(ui::GetTheme().background, ui::MakeDarkTheme().background));
  ui.Show([] {
    ui::BeginCard("card", 80, -1);
    ui::EndCard();
  });
  ASSERT_FALSE(ui.Shapes(0).empty());
  // The first layer 0 shape is the card fill, 0x11 grey in the dark palette.
  EXPECT_TRUE(Same(ui.Shapes(0)[0].color, Color{0x11 / 255.0f, 0x11 / 255.0f, 0x11 / 255.0f, 1}));

  ui::SetTheme(ui::MakeLightTheme());
  EXPECT_EQ(ui.WakeDelay(), 0) << "installing a theme asks for a frame";
  // SetTheme alone leaves the drawn shapes untouched; only the next frame redraws the card in
  // white.
  ui.Frame();
  EXPECT_TRUE(Same(ui.Shapes(0)[0].color, Color{1, 1, 1, 1})) << "the card is drawn in light";
}

}  // namespace
