// Popups and menus: placement, closing rules, layers and menu items.
#include "ui/popup.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/renderer.h"
#include "support/sdl_events.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// A screen with one anchor that opens a menu of three items.
struct MenuScreen {
  // The anchor's bottom edge is at 100 + 34 = 134, and the tests expect the panel to start 4 below
  // it, at 138.
  Rect anchor{100, 100, 120, 34};
  // The panel is at least this wide, or as wide as the anchor when the anchor is wider, as the
  // last placement case shows.
  float min_width = 200;
  float max_height = 400;
  // When false, Draw never calls BeginPopup, so a test can check what happens to an open popup
  // that nobody draws.
  bool draw_popup = true;
  bool toggle = true;  // a click on the anchor closes an open menu
  // When false, only the Rename item is drawn disabled; Copy and Delete stay enabled.
  bool second_enabled = true;
  // Holds the label of the last item whose MenuItem returned true, while choices counts those
  // returns so a test can see that a choice fires exactly once.
  std::string chosen;
  int choices = 0;
  Rect panel;  // the popup's hit region in the last frame it was drawn

  // Called once per frame by the driver. A click on the anchor either closes the open menu (with
  // toggle on) or opens it. The early return skips both the items and EndPopup, so EndPopup is
  // only reached after BeginPopup has returned true.
  void Draw() {
    if (ui::ItemBehavior(ui::GetId("anchor"), anchor, nullptr, nullptr, false)) {
      if (toggle && ui::IsPopupOpen("menu")) {
        ui::CloseCurrentPopup();
      } else {
        ui::OpenPopup("menu");
      }
    }
    if (!draw_popup || !ui::BeginPopup("menu", min_width, max_height)) return;
    // This is read straight after BeginPopup because the tests take the last hit region at that
    // moment to be the panel.
    panel = ui::Ctx().hit_regions.back().rect;
    // The drawn text of "Rename##second" is found as "Rename" by the tests, so only the part
    // before ## is shown.
    for (const char* label : {"Copy", "Rename##second", "Delete"}) {
      const bool enabled = std::string(label) != "Rename##second" || second_enabled;
      // The third argument is true only for Delete, which the disabled-item test expects to be
      // drawn in the theme's danger colour.
      if (ui::MenuItem(label, 0xE8C8, std::string(label) == "Delete", enabled)) {
        chosen = label;
        ++choices;
      }
    }
    ui::EndPopup();
  }
};

class Popup : public ::testing::Test {
 protected:
  // Installs Draw as the screen, then clicks 10 DIPs inside the anchor's top-left corner. A failed
  // ASSERT here returns only from Open, not from the test that called it.
  void Open() {
    ui.Show([this] { screen.Draw(); });
    ui.ClickAt(Vec2{screen.anchor.x + 10, screen.anchor.y + 10});
    ASSERT_TRUE(ui::IsPopupOpen("menu"));
  }
  // The viewport is resized before the anchor moves, so the click in Open places the panel against
  // the new window.
  void OpenAt(Vec2 viewport, Rect anchor) {
    ui.Resize(viewport);
    screen.anchor = anchor;
    Open();
  }

  UiDriver ui;
  MenuScreen screen;
};

TEST_F(Popup, OpensBelowItsAnchorAndTakesItsMeasuredHeight) {
  Open();
  EXPECT_FLOAT_EQ(screen.panel.x, 100);
  EXPECT_FLOAT_EQ(screen.panel.y, 138);
  EXPECT_FLOAT_EQ(screen.panel.w, 200) << "at least the minimum width";
  // Three 32-DIP rows 2 apart measure 100; the panel is 14 taller.
  EXPECT_FLOAT_EQ(screen.panel.h, 114);
  EXPECT_EQ(ui.WakeDelay(), -1) << "the height has settled";
}

// Press and release are driven by hand instead of through Open, so the test can stop right after
// the single frame that first opens and draws the popup.
TEST_F(Popup, TheFirstFrameAssumesFortyDipsOfContent) {
  screen.draw_popup = true;
  ui.Show([this] { screen.Draw(); });
  ui.MoveTo(110, 110);
  ui.PressMouse();
  ui.Enqueue({sdltest::Button(false, SDL_BUTTON_LEFT, 110, 110)});
  ui.Frame();  // opens and draws the popup for the first time
  // The assumed 40 DIPs of content plus the panel's 14 extra (114 − 100 in the measured case)
  // gives 54.
  EXPECT_FLOAT_EQ(screen.panel.h, 54);
  EXPECT_EQ(ui.WakeDelay(), 0) << "the measured height asks for one more frame";
  ui.Frame();
  EXPECT_FLOAT_EQ(screen.panel.h, 114);
}

struct PlacementCase {
  const char* name;
  Vec2 viewport;
  Rect anchor;
  float min_width;
  Rect expected;
};

TEST_F(Popup, PlacementKeepsThePanelInTheWindow) {
  // Worked numbers, with an 8-DIP window margin. Flip: below would end at 818 + 114 = 932, which
  // is past 860, so the panel goes above at 780 − 4 − 114 = 662. Shrink: from 88 the panel can
  // reach 200 − 8 = 192, which gives a height of 104. Minimum: from 158 only 34 fits, so the
  // height is raised to 60. Shift: 1360 − 8 − 200 = 1152. Left edge: 150 − 8 − 200 is negative, so
  // x is held at 8.
  const PlacementCase cases[] = {
      {"no room below: flips above", {800, 860}, {100, 780, 120, 34}, 200, {100, 662, 200, 114}},
      {"no room either way: stays below and shrinks", {800, 200}, {100, 50, 120, 34}, 200,
       {100, 88, 200, 104}},
      {"never below 60 high", {800, 200}, {100, 120, 120, 34}, 200, {100, 158, 200, 60}},
      {"too wide for the right: shifts left", {1360, 860}, {1300, 100, 40, 34}, 200,
       {1152, 138, 200, 114}},
      {"never left of 8", {150, 860}, {100, 100, 40, 34}, 200, {8, 138, 200, 114}},
      {"as wide as a wide anchor", {800, 860}, {100, 100, 300, 34}, 200, {100, 138, 300, 114}},
  };
  for (const PlacementCase& c : cases) {
    screen.min_width = c.min_width;
    OpenAt(c.viewport, c.anchor);
    const Rect& p = screen.panel;
    EXPECT_FLOAT_EQ(p.x, c.expected.x) << c.name;
    EXPECT_FLOAT_EQ(p.y, c.expected.y) << c.name;
    EXPECT_FLOAT_EQ(p.w, c.expected.w) << c.name;
    EXPECT_FLOAT_EQ(p.h, c.expected.h) << c.name;
    // With toggle on, the next OpenAt click would close a menu that is still open; closing it and
    // running a frame lets each case start with the menu closed.
    ui::CloseCurrentPopup();
    ui.Frame();
  }
}

TEST_F(Popup, SlidesIntoPlaceWhenAnimated) {
  ui.SetAnimations(true);
  ui.Show([this] { screen.Draw(); });
  ui.Wait(1);
  ui.MoveTo(110, 110);
  ui.PressMouse();
  ui.Enqueue({sdltest::Button(false, SDL_BUTTON_LEFT, 110, 110)});
  ui.Frame();  // opens and draws it
  EXPECT_FLOAT_EQ(screen.panel.y, 130) << "starts 8 DIPs above its place";
  ui.Wait(1);
  // After a second the slide has ended and the panel rests at the same y as with animations off.
  EXPECT_FLOAT_EQ(screen.panel.y, 138);
}

TEST_F(Popup, APressOutsideClosesItButNotOneOnTheAnchor) {
  Open();
  ui.MoveTo(110, 110);
  ui.PressMouse();
  EXPECT_TRUE(ui::IsPopupOpen("menu")) << "the anchor's own handler decides";
  ui.ReleaseMouse();
  EXPECT_FALSE(ui::IsPopupOpen("menu")) << "and toggles it closed";
  Open();
  // (102, 140) lies just inside the panel's top-left corner at (100, 138) and outside the anchor.
  ui.ClickAt(Vec2{102, 140});
  EXPECT_TRUE(ui::IsPopupOpen("menu")) << "a press inside the panel keeps it";
  ui.ClickAt(Vec2{700, 700});
  EXPECT_FALSE(ui::IsPopupOpen("menu"));
}

TEST_F(Popup, ClosesOnEscapeOrWhenNobodyDrawsIt) {
  Open();
  ui.Press(ui::Key::Escape);
  EXPECT_FALSE(ui::IsPopupOpen("menu"));

  Open();
  screen.draw_popup = false;
  // This frame runs without BeginPopup("menu") being called.
  ui.Frame();
  EXPECT_FALSE(ui::IsPopupOpen("menu")) << "closed at the end of the frame that did not draw it";
}

TEST_F(Popup, OpeningAnotherReplacesIt) {
  Open();
  // The new screen keeps drawing the first anchor and its menu, and adds a second anchor with its
  // own popup; opening that one is expected to close "menu".
  ui.Show([this] {
    screen.Draw();
    if (ui::ItemBehavior(ui::GetId("other"), Rect{400, 100, 50, 30}, nullptr, nullptr, false)) {
      ui::OpenPopup("other menu");
    }
    if (ui::BeginPopup("other menu", 100, 100)) ui::EndPopup();
  });
  ui.ClickAt(Vec2{410, 110});
  EXPECT_FALSE(ui::IsPopupOpen("menu"));
  EXPECT_TRUE(ui::IsPopupOpen("other menu"));
}

TEST_F(Popup, ChoosingAnItemReturnsOnceAndClosesAtOnce) {
  Open();
  ui.Click("Copy");
  EXPECT_EQ(screen.chosen, "Copy");
  EXPECT_EQ(screen.choices, 1);
  EXPECT_FALSE(ui::IsPopupOpen("menu"));
  EXPECT_FALSE(ui.HasText("Copy")) << "the next frame no longer draws it";
}

TEST_F(Popup, ADisabledItemIsNeitherHoveredNorChosen) {
  screen.second_enabled = false;
  Open();
  ui.Hover("Rename");
  const ui::RecordedItem* rename = ui.Find("Rename");
  ASSERT_NE(rename, nullptr);
  EXPECT_FALSE(rename->enabled) << "recorded as drawn disabled";
  EXPECT_FALSE(rename->hovered);
  for (const uitest::DrawnShape& s : ui.Shapes(1)) {
    // A 32-high shape at the row's y on layer 1 is how the hover highlight is recognised in the
    // next test.
    EXPECT_FALSE(s.rect.y == rename->rect.y && s.rect.h == 32) << "no hover highlight";
  }
  ui.Click("Rename");
  EXPECT_EQ(screen.choices, 0);
  EXPECT_TRUE(ui::IsPopupOpen("menu"));
  const uitest::DrawnText* text = ui.FindText("Rename");
  ASSERT_NE(text, nullptr);
  // Only the red channel is compared, which is enough to tell the faint, danger and normal text
  // colours apart.
  EXPECT_FLOAT_EQ(text->color.r, ui::GetTheme().text_faint.r);
  EXPECT_FLOAT_EQ(ui.FindText("Delete")->color.r, ui::GetTheme().danger.r);
  EXPECT_FLOAT_EQ(ui.FindText("Copy")->color.r, ui::GetTheme().text.r);
}

TEST_F(Popup, AHoveredItemIsHighlightedAndAsksForTheHand) {
  Open();
  ui.Hover("Copy");
  EXPECT_TRUE(ui.IsHovered("Copy"));
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
  const Rect row = ui.RectOf("Copy");
  bool highlighted = false;
  for (const uitest::DrawnShape& s : ui.Shapes(1)) {
    // The highlight is identified by three things together: the row's y, the 32-DIP row height and
    // the theme's small radius.
    if (s.rect.y == row.y && s.rect.h == 32 && s.radius == ui::GetTheme().radius_small) {
      highlighted = true;
    }
  }
  EXPECT_TRUE(highlighted);
}

TEST_F(Popup, DrawsOneLayerAboveItsOpenerAndBlocksWhatIsBeneath) {
  bool beneath_clicked = false;
  ui.Show([&] {
    screen.Draw();
    if (ui::ItemBehavior(ui::GetId("beneath"), Rect{100, 150, 200, 30}, nullptr, nullptr,
                         false)) {
      beneath_clicked = true;
    }
  });
  ui.ClickAt(Vec2{110, 110});
  ASSERT_TRUE(ui::IsPopupOpen("menu"));
  EXPECT_EQ(ui.Find("Copy")->layer, 1);
  EXPECT_FALSE(ui.Shapes(1).empty());
  // (150, 160) lies both inside the panel, which starts at y 138, and inside the "beneath" item at
  // y 150 to 180. The panel is expected to take the click, and it lands on the Copy row.
  ui.ClickAt(Vec2{150, 160});
  EXPECT_FALSE(beneath_clicked) << "the panel covers the item drawn before it";
  EXPECT_EQ(screen.chosen, "Copy");
}

TEST_F(Popup, OpenedFromARaisedLayerDrawsAboveIt) {
  ui.Show([this] {
    ui::SetCurrentLayer(2);
    screen.Draw();
    // The layer is put back to 0 so that drawing which follows in the frame is not raised.
    ui::SetCurrentLayer(0);
  });
  ui.ClickAt(Vec2{110, 110});
  ASSERT_TRUE(ui::IsPopupOpen("menu"));
  EXPECT_EQ(ui.Find("Copy")->layer, 3);
  EXPECT_EQ(ui::Ctx().open_popup.layer, 3);
}

TEST(Separator, TakesOneDipAndPullsTheNextItemUp) {
  UiDriver ui;
  ui.Show([] {
    ui::PushLayout(Rect{0, 0, 300, 300});
    ui::NextItemRect(0, 20);
    ui::Separator();
    // The first row ends at 20. The rule is drawn 10 below that, at 30, is 1 DIP high, and the
    // next item starts 4 below its bottom: 31 + 4 = 35.
    EXPECT_FLOAT_EQ(ui::NextItemRect(0, 20).y, 35) << "4 DIPs below the rule at 30";
    ui::PopLayout(false);
  });
  bool rule = false;
  // The rule is found as a 1-high shape at y 30 among the shapes of layer 0.
  for (const uitest::DrawnShape& s : ui.Shapes(0)) rule = rule || (s.rect.y == 30 && s.rect.h == 1);
  EXPECT_TRUE(rule);
}

}  // namespace
