/*
 * Exercises the button-family widgets (Button, IconButton, ClickArea, Link) through a UiDriver
 * that re-runs a draw lambda every frame and feeds it simulated pointer input. Each test builds
 * its own driver, drives clicks, hovers, press/move/release sequences or waits, and then asserts
 * on click counts, the requested cursor, and the fill and border shapes and texts drawn inside a
 * widget's rectangle. UnderlinesOf finds the 1-DIP rules under a drawn text, and both the Plain
 * button tests and the Link test use it. The one test that enables animations checks in-between
 * states across frames and waits.
 */
#include "ui/button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "platform/frame_hooks.h"
#include "platform/text_engine.h"
#include "support/sdl_events.h"
#include "ui/context.h"
#include "ui/theme.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using widgettest::Centre;
using widgettest::NearlyEqual;
using widgettest::SameColor;
using widgettest::SameRect;
using widgettest::ShapesAt;

// A nonzero icon argument; the Button calls that pass 0 draw no icon, and the width test shows the
// icon adds 24 DIPs.
constexpr uint32_t kGlyphCopy = 0xE8C8;

TEST(Button, ClicksOnlyWhenPressedAndReleasedOverIt) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    // After the variant come the icon (0 for none), the width (0 to fit the content) and the
    // enabled flag; the call returns true on the frame a click completes.
    if (ui::Button("Save", ui::ButtonVariant::Primary, 0, 0, true)) ++clicks;
  });
  ui.Click("Save");
  EXPECT_EQ(clicks, 1);

  const Rect r = ui.RectOf("Save");
  // 40 DIPs past the right edge at mid height, so a release there lands off the button.
  const Vec2 outside = {r.x + r.w + 40, r.y + r.h * 0.5f};
  ui.MoveTo(Centre(r));
  ui.PressMouse();
  ui.MoveTo(outside);
  ui.ReleaseMouse();
  EXPECT_EQ(clicks, 1) << "dragged off before the release";

  // The pointer is still at `outside` here, so this press starts off the button and only the
  // release is over it.
  ui.PressMouse();
  ui.MoveTo(Centre(r));
  ui.ReleaseMouse();
  EXPECT_EQ(clicks, 1) << "pressed elsewhere, released over it";
}

TEST(Button, DisabledNeitherClicksNorShowsTheHandAndIsDrawnFaded) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    if (ui::Button("Delete", ui::ButtonVariant::Danger, 0, 0, false)) ++clicks;
  });
  ui.Click("Delete");
  // A second click checks that repeated attempts on a disabled button also count nothing.
  ui.Click("Delete");
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
  // Passing false gathers filled shapes in the rectangle and passing true gathers borders, as the
  // look table below relies on.
  const auto fills = ShapesAt(ui, ui.RectOf("Delete"), false);
  ASSERT_EQ(fills.size(), 1u);
  // Disabled fill alpha is the danger alpha times 0.9 times 0.4, so a fully opaque danger colour
  // gives 0.36; the tolerance of 1.5/255 absorbs 8-bit rounding.
  EXPECT_NEAR(fills[0].color.a, ui::GetTheme().danger.a * 0.9f * 0.4f, 1.5f / 255);
}

// The variant is a plain int so the table can list a value outside the enum (42). `fill` names the
// Theme member expected as the single fill colour, and `border` says whether exactly one border
// shape is expected.
struct LookCase {
  int variant;
  bool hovered;
  std::optional<Color ui::Theme::*> fill;  // none: no fill drawn
  bool border;
};

TEST(Button, EachLookDrawsItsFillAndBorderAtRestAndHovered) {
  // Ghost and DangerGhost have no fill at rest, only Secondary and DangerGhost draw a border,
  // Plain is never filled, and the unknown variant 42 draws neither fill nor border.
  const LookCase cases[] = {
      {ui::ButtonVariant::Primary, false, &ui::Theme::primary, false},
      {ui::ButtonVariant::Primary, true, &ui::Theme::primary_hover, false},
      {ui::ButtonVariant::Secondary, false, &ui::Theme::surface, true},
      {ui::ButtonVariant::Secondary, true, &ui::Theme::surface_hover, true},
      {ui::ButtonVariant::Ghost, false, std::nullopt, false},
      {ui::ButtonVariant::Ghost, true, &ui::Theme::surface_hover, false},
      {ui::ButtonVariant::DangerGhost, false, std::nullopt, true},
      {ui::ButtonVariant::DangerGhost, true, &ui::Theme::danger_soft, true},
      {ui::ButtonVariant::Danger, true, &ui::Theme::danger, false},
      {ui::ButtonVariant::Plain, false, std::nullopt, false},
      {ui::ButtonVariant::Plain, true, std::nullopt, false},
      {42, true, std::nullopt, false},
  };
  for (const LookCase& c : cases) {
    // A fresh driver per case keeps hover state from one case out of the next.
    UiDriver ui;
    ui.Show([&] { ui::Button("Go", c.variant, 0, 0, true); });
    if (c.hovered) ui.Hover("Go");
    const Rect r = ui.RectOf("Go");
    const auto fills = ShapesAt(ui, r, false);
    ASSERT_EQ(fills.size(), c.fill ? 1u : 0u) << "variant " << c.variant << " hovered " << c.hovered;
    if (c.fill) {
      // Applying the member pointer to GetTheme() reads the expected colour from the active theme.
      EXPECT_TRUE(SameColor(fills[0].color, ui::GetTheme().*(*c.fill))) << c.variant;
    }
    EXPECT_EQ(ShapesAt(ui, r, true).size(), c.border ? 1u : 0u) << c.variant;
  }
}

TEST(Button, AutomaticWidthFitsLabelAndIcon) {
  UiDriver ui;
  ui.Show([&] {
    ui::Button("Save", ui::ButtonVariant::Primary, 0, 0, true);
    ui::Button("Copy##with icon", ui::ButtonVariant::Primary, kGlyphCopy, 0, true);
    ui::Button("##icon only", ui::ButtonVariant::Secondary, kGlyphCopy, 0, true);
    ui::Button("Wide", ui::ButtonVariant::Secondary, 0, 200, true);
  });
  const float save = ui.Text().MeasureText("Save", kFontMedium, 14);
  const float copy = ui.Text().MeasureText("Copy", kFontMedium, 14);
  // Automatic width is the label width plus 28, rounded up: a label measuring 31.2 gives
  // ceil(59.2) = 60.
  EXPECT_FLOAT_EQ(ui.RectOf("Save").w, std::ceil(save + 28));
  // With an icon the padding grows to 52, i.e. 24 more than the text-only button, and only "Copy"
  // is measured because the "##" suffix is not drawn.
  EXPECT_FLOAT_EQ(ui.RectOf("Copy##with icon").w, std::ceil(copy + 52));
  const Rect icon_only = ui.RectOf("##icon only");
  // An icon with an empty shown label makes a 34-by-34 square.
  EXPECT_FLOAT_EQ(icon_only.w, 34);
  EXPECT_FLOAT_EQ(icon_only.h, 34);
  EXPECT_FLOAT_EQ(ui.RectOf("Wide").w, 200);
  // The shown label drops the part after "##".
  EXPECT_TRUE(ui.HasText("Copy"));
  EXPECT_FALSE(ui.HasText("Copy##with icon"));
}

TEST(Button, SinksByOneDipWhileHeld) {
  UiDriver ui;
  ui.Show([&] { ui::Button("Hold", ui::ButtonVariant::Secondary, 0, 0, true); });
  const Rect r = ui.RectOf("Hold");
  ui.MoveTo(Centre(r));
  ui.PressMouse();
  // While the button is held its fill is found at the rectangle shrunk by 1 DIP on every side, and
  // after release it is found at the full rectangle again.
  EXPECT_EQ(ShapesAt(ui, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, false).size(), 1u);
  ui.ReleaseMouse();
  EXPECT_EQ(ShapesAt(ui, r, false).size(), 1u);
}

// The 1-DIP rules drawn under a drawn text, across any part of its width.
std::vector<uitest::DrawnShape> UnderlinesOf(const UiDriver& ui, const uitest::DrawnText& text) {
  std::vector<uitest::DrawnShape> found;
  for (const uitest::DrawnShape& s : ui.Shapes(0)) {
    // A match is unbordered and exactly 1 DIP high, its top is the text's bottom row, and its
    // horizontal span stays inside the text, with 0.01 slack for float error.
    if (s.border == 0 && s.rect.h == 1 && NearlyEqual(s.rect.y, text.rect.y + text.rect.h - 1) &&
        s.rect.x >= text.rect.x - 0.01f && s.rect.x + s.rect.w <= text.rect.x + text.rect.w + 0.01f) {
      found.push_back(s);
    }
  }
  return found;
}

TEST(Button, PlainUnderlineAppearsOnlyWhileHovered) {
  UiDriver ui;
  ui.Show([&] { ui::Button("More", ui::ButtonVariant::Plain, 0, 0, true); });
  ASSERT_NE(ui.FindText("More"), nullptr);
  // A Plain button at rest has no underline.
  EXPECT_TRUE(UnderlinesOf(ui, *ui.FindText("More")).empty());
  ui.Hover("More");
  const uitest::DrawnText* text = ui.FindText("More");
  ASSERT_NE(text, nullptr);
  const auto underline = UnderlinesOf(ui, *text);
  ASSERT_EQ(underline.size(), 1u);
  // Hovered, the underline spans the text's full width on its last pixel row.
  EXPECT_TRUE(SameRect(underline[0].rect, {text->rect.x, text->rect.y + text->rect.h - 1,
                                           text->rect.w, 1}));
  EXPECT_TRUE(SameColor(underline[0].color, ui::GetTheme().text));
  // A point far outside the button ends the hover, and the underline goes away at once without
  // animations.
  ui.MoveTo(900, 700);
  EXPECT_TRUE(UnderlinesOf(ui, *ui.FindText("More")).empty());
}

TEST(Button, PlainUnderlineGrowsFromTheMiddle) {
  UiDriver ui({.animations = true});
  ui.Show([&] { ui::Button("More", ui::ButtonVariant::Plain, 0, 0, true); });
  const Vec2 over = Centre(ui.RectOf("More"));
  ui.Enqueue({sdltest::Motion(static_cast<int>(over.x), static_cast<int>(over.y))});
  ui.Frame();
  ui.Frame();  // hovered from the second frame under the pointer
  const uitest::DrawnText* text = ui.FindText("More");
  ASSERT_NE(text, nullptr);
  auto underline = UnderlinesOf(ui, *text);
  ASSERT_EQ(underline.size(), 1u);
  // Mid-animation the underline is wider than zero but under 90% of the text, and its centre
  // matches the text's centre within 0.01, so it grows outward from the middle.
  EXPECT_GT(underline[0].rect.w, 0);
  EXPECT_LT(underline[0].rect.w, text->rect.w * 0.9f);
  EXPECT_NEAR(Centre(underline[0].rect).x, Centre(text->rect).x, 0.01);
  // After a further second the animation has finished and the underline covers the whole text.
  ui.Wait(1);
  underline = UnderlinesOf(ui, *ui.FindText("More"));
  ASSERT_EQ(underline.size(), 1u);
  EXPECT_NEAR(underline[0].rect.w, text->rect.w, 0.01);
}

TEST(IconButton, ShowsItsTooltipAfterTheHoverDelayAndClicks) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    // Arguments are the id, icon, tooltip text, a fully transparent colour, and the width, which
    // is checked as 30 below.
    if (ui::IconButton("copy", kGlyphCopy, "Copy", Color{0, 0, 0, 0}, 30)) ++clicks;
  });
  const Rect r = ui.RectOf("copy");
  EXPECT_FLOAT_EQ(r.w, 30);
  EXPECT_TRUE(ShapesAt(ui, r, false).empty()) << "no fill at rest";
  ui.Hover("copy");
  EXPECT_EQ(ShapesAt(ui, r, false).size(), 1u);
  // The tooltip is absent at the moment the hover begins; after 0.6 s it is drawn.
  EXPECT_FALSE(ui.HasText("Copy"));
  ui.Wait(0.6);
  EXPECT_TRUE(ui.HasText("Copy"));
  ui.Click("copy");
  EXPECT_EQ(clicks, 1);
}

TEST(ClickArea, ReportsHoverAndClickWithoutDrawing) {
  UiDriver ui;
  bool hovered = false;
  int clicks = 0;
  bool hand = true;
  ui.Show([&] {
    // ClickArea takes an id, a fixed rectangle, an out-parameter it sets to the hover state each
    // frame, and whether to request the hand cursor.
    if (ui::ClickArea("##area", {100, 100, 50, 20}, &hovered, hand)) ++clicks;
  });
  EXPECT_TRUE(ui.Shapes(0).empty());
  ui.MoveTo(120, 110);
  EXPECT_TRUE(hovered);
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
  // The hand flag is read during the draw, so the change shows only after the next frame.
  hand = false;
  ui.Frame();
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
  ui.ClickAt({120, 110});
  EXPECT_EQ(clicks, 1);
  // Leaving the area writes false back through the hover pointer.
  ui.MoveTo(10, 10);
  EXPECT_FALSE(hovered);
}

TEST(Link, IsUnderlinedTextThatClicks) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    if (ui::Link("Terms of service")) ++clicks;
  });
  const ui::Theme& theme = ui::GetTheme();
  const uitest::DrawnText* text = ui.FindText("Terms of service");
  ASSERT_NE(text, nullptr);
  // At rest the link text uses the muted colour and is already underlined.
  EXPECT_TRUE(SameColor(text->color, theme.text_muted));
  auto underline = UnderlinesOf(ui, *text);
  ASSERT_EQ(underline.size(), 1u) << "underlined at rest too";
  EXPECT_TRUE(SameRect(underline[0].rect,
                       {text->rect.x, text->rect.y + text->rect.h - 1, text->rect.w, 1}));
  // The resting rule is the muted colour at half alpha, fainter than its text.
  EXPECT_TRUE(SameColor(underline[0].color, ui::WithAlpha(theme.text_muted, 0.5f)))
      << "a fainter rule than the text";

  // The click leaves the pointer over the link, so the checks after it see the hovered look: full
  // text colour, rule as strong as the text, and the hand cursor.
  ui.Click("Terms of service");
  EXPECT_EQ(clicks, 1);
  text = ui.FindText("Terms of service");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(SameColor(text->color, theme.text));
  underline = UnderlinesOf(ui, *text);
  ASSERT_EQ(underline.size(), 1u);
  EXPECT_FLOAT_EQ(underline[0].rect.w, text->rect.w);
  EXPECT_TRUE(SameColor(underline[0].color, theme.text)) << "hovered: as strong as the text";
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
}

}  // namespace
