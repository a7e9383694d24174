// Whole frames: how modals, popups, toasts and tooltips stack and block one another, and that a
// settled screen asks the window for nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/chart.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/scroll.h"
#include "ui/table.h"
#include "ui/text_style.h"
#include "ui/toast.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// A screen button behind a modal whose body opens a menu.
struct LayeredScreen {
  bool modal_open = true;
  int behind = 0;
  std::string chosen;

  void Draw() {
    if (ui::Button("Behind", ui::ButtonVariant::Secondary, 0, 0, true)) ++behind;
    if (!ui::BeginModal("dialog", "Edit key", &modal_open, 460)) return;
    if (ui::Button("Options", ui::ButtonVariant::Secondary, 0, 0, true)) ui::OpenPopup("menu");
    ui::SetTooltip("More actions");
    if (ui::BeginPopup("menu", 180, 300)) {
      if (ui::MenuItem("Rename", 0, false, true)) chosen = "Rename";
      ui::EndPopup();
    }
    ui::EndModal();
  }
};

// The menu is opened inside the modal's identifier scope.
bool MenuOpen() { return ui::Ctx().open_popup.id != 0; }

TEST(Layers, ModalPopupToastAndTooltipStackInThatOrder) {
  UiDriver ui;
  LayeredScreen screen;
  ui.Show([&] { screen.Draw(); });
  EXPECT_EQ(ui.Find("Behind")->layer, 0);
  EXPECT_EQ(ui.Find("Options")->layer, 2);

  ui.Click("Behind");
  EXPECT_EQ(screen.behind, 0) << "the modal's overlay blocks the screen";

  ui.Click("Options");
  ASSERT_TRUE(MenuOpen());
  EXPECT_EQ(ui.Find("Rename")->layer, 3) << "one above the modal it was opened from";
  EXPECT_EQ(ui::Ctx().hit_regions.back().layer, 3);
  ui.Click("Rename");
  EXPECT_EQ(screen.chosen, "Rename");

  ui::ShowToast("Saved", ui::kToastSuccess, 30);
  ui.Frame();
  EXPECT_EQ(ui.Find("toast")->layer, 14);
  const Rect toast = ui.RectOf("toast");
  ui.ClickAt(Vec2{toast.x + 30, toast.y + 10});
  EXPECT_TRUE(screen.modal_open) << "the press on the toast went to the toast";
  ui.Wait(0.5);
  EXPECT_TRUE(ui.Toasts().empty());

  ui.Hover("Options");
  ui.Wait(0.5);
  const uitest::DrawnText* tip = ui.FindText("More actions");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->layer, 15);

  screen.modal_open = false;
  ui.Frame();
  ui.Frame();  // the modal's region of the last frame is gone too
  ui.Click("Behind");
  EXPECT_EQ(screen.behind, 1);
}

TEST(Layers, EscapeClosesThePopupBeforeTheModal) {
  UiDriver ui;
  LayeredScreen screen;
  ui.Show([&] { screen.Draw(); });
  ui.Click("Options");
  ASSERT_TRUE(MenuOpen());
  ui.Press(ui::Key::Escape);
  EXPECT_FALSE(MenuOpen());
  EXPECT_TRUE(screen.modal_open);
  ui.Press(ui::Key::Escape);
  EXPECT_FALSE(screen.modal_open);
}

// ---- Idle ----

// A screen with a little of everything that settles: a scrolling page with a card, a chart, a
// table and a pager.
struct BusyScreen {
  std::vector<double> values{3, 9, 4, 12, 8};
  std::vector<std::string> labels{"Mon", "Tue", "Wed", "Thu", "Fri"};
  std::vector<ui::TableColumn> columns{{"Name", -1, true, false}, {"Uses", 80, false, true}};
  int32_t page = 1;

  void Draw() {
    const Vec2 vp = ui::GetViewportSize();
    ui::BeginScrollArea("page", Rect{0, 0, vp.x, vp.y}, true);
    ui::BeginCard("card", 0, -1);
    ui::Heading("Overview");
    ui::TextWrappedMuted("Keys, users and sessions of the application over the last week.");
    ui::EndCard();
    ui::LineChart("chart", values, labels, 200);
    ui::BeginTable("table", columns, 40, 0, 0);
    int32_t row = 0;
    while (ui::TableNextRow(&row)) {
      ui::TableNextColumn();
      ui::TableCellText("user " + std::to_string(row));
      ui::TableNextColumn();
      ui::TableCellText(std::to_string(row * 3));
    }
    ui::EndTable();
    ui::Pager("pager", &page, 4, 40);
    ui::EndScrollArea();
  }
};

TEST(Idle, ASettledScreenAsksForNoFrame) {
  for (bool animations : {false, true}) {
    UiDriver ui({.animations = animations});
    BusyScreen screen;
    ui.Show([&] { screen.Draw(); });
    ui.Wait(2);  // fades, draw-in and measured heights are done
    EXPECT_EQ(ui.WakeDelay(), -1) << "animations " << animations;
    const int frames = ui.FramesDrawn();
    ui.Wait(10);
    EXPECT_EQ(ui.FramesDrawn(), frames) << "no frame while idle";

    ui.MoveTo(300, 400);  // the pointer over the page: hover settles too
    ui.Wait(2);
    EXPECT_EQ(ui.WakeDelay(), -1) << "animations " << animations;
  }
}

}  // namespace
