#include "ui/button.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/frame_hooks.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/theme.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using widgettest::Centre;
using widgettest::SameColor;
using widgettest::ShapesAt;

constexpr uint32_t kGlyphCopy = 0xE8C8;

TEST(Button, ClicksOnlyWhenPressedAndReleasedOverIt) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    if (ui::Button("Save", ui::ButtonVariant::Primary, 0, 0, true)) ++clicks;
  });
  ui.Click("Save");
  EXPECT_EQ(clicks, 1);

  const Rect r = ui.RectOf("Save");
  const Vec2 outside = {r.x + r.w + 40, r.y + r.h * 0.5f};
  ui.MoveTo(Centre(r));
  ui.PressMouse();
  ui.MoveTo(outside);
  ui.ReleaseMouse();
  EXPECT_EQ(clicks, 1) << "dragged off before the release";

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
  ui.Click("Delete");
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
  const auto fills = ShapesAt(ui, ui.RectOf("Delete"), false);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_NEAR(fills[0].color.a, ui::GetTheme().danger.a * 0.9f * 0.4f, 1.5f / 255);
}

struct LookCase {
  int variant;
  bool hovered;
  std::optional<Color ui::Theme::*> fill;  // none: no fill drawn
  bool border;
};

TEST(Button, EachLookDrawsItsFillAndBorderAtRestAndHovered) {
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
    UiDriver ui;
    ui.Show([&] { ui::Button("Go", c.variant, 0, 0, true); });
    if (c.hovered) ui.Hover("Go");
    const Rect r = ui.RectOf("Go");
    const auto fills = ShapesAt(ui, r, false);
    ASSERT_EQ(fills.size(), c.fill ? 1u : 0u) << "variant " << c.variant << " hovered " << c.hovered;
    if (c.fill) {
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
  EXPECT_FLOAT_EQ(ui.RectOf("Save").w, std::ceil(save + 28));
  EXPECT_FLOAT_EQ(ui.RectOf("Copy##with icon").w, std::ceil(copy + 52));
  const Rect icon_only = ui.RectOf("##icon only");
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
  EXPECT_EQ(ShapesAt(ui, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, false).size(), 1u);
  ui.ReleaseMouse();
  EXPECT_EQ(ShapesAt(ui, r, false).size(), 1u);
}

TEST(Button, PlainUnderlineAppearsOnlyWhileHovered) {
  UiDriver ui;
  ui.Show([&] { ui::Button("More", ui::ButtonVariant::Plain, 0, 0, true); });
  auto underline = [&] {
    for (const auto& s : ui.Shapes(0)) {
      if (s.rect.h == 1 && s.border == 0) return std::optional<Rect>(s.rect);
    }
    return std::optional<Rect>();
  };
  EXPECT_FALSE(underline());
  ui.Hover("More");
  ASSERT_TRUE(underline());
  const uitest::DrawnText* text = ui.FindText("More");
  ASSERT_NE(text, nullptr);
  EXPECT_NEAR(underline()->x, text->rect.x, 0.01);
  EXPECT_NEAR(underline()->w, text->rect.w, 0.01);
}

TEST(IconButton, ShowsItsTooltipAfterTheHoverDelayAndClicks) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    if (ui::IconButton("copy", kGlyphCopy, "Copy", Color{0, 0, 0, 0}, 30)) ++clicks;
  });
  const Rect r = ui.RectOf("copy");
  EXPECT_FLOAT_EQ(r.w, 30);
  EXPECT_TRUE(ShapesAt(ui, r, false).empty()) << "no fill at rest";
  ui.Hover("copy");
  EXPECT_EQ(ShapesAt(ui, r, false).size(), 1u);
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
    if (ui::ClickArea("##area", {100, 100, 50, 20}, &hovered, hand)) ++clicks;
  });
  EXPECT_TRUE(ui.Shapes(0).empty());
  ui.MoveTo(120, 110);
  EXPECT_TRUE(hovered);
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
  hand = false;
  ui.Frame();
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
  ui.ClickAt({120, 110});
  EXPECT_EQ(clicks, 1);
  ui.MoveTo(10, 10);
  EXPECT_FALSE(hovered);
}

TEST(Link, IsUnderlinedTextThatClicks) {
  UiDriver ui;
  int clicks = 0;
  ui.Show([&] {
    if (ui::Link("Terms of service")) ++clicks;
  });
  const uitest::DrawnText* text = ui.FindText("Terms of service");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(SameColor(text->color, ui::GetTheme().text_muted));
  ui.Click("Terms of service");
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(SameColor(ui.FindText("Terms of service")->color, ui::GetTheme().text));
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
}

}  // namespace
