/*
 * Tests the application shell's sidebar, header, content column, account menu and window caption
 * buttons by drawing them in UiDriver frames and checking the text, rects, colours and callbacks
 * that result. The sidebar's row sizing is checked directly on ComputeNavLayout. The other shell
 * tests use AppShellTest, whose Show draws DrawAppShell each frame from the fixture's fields and
 * then a content area holding "page body", so a test changes a field and calls ui.Frame to redraw
 * with it. AttachedImageCache ties the shared image cache to one driver's renderer for the picture
 * test only.
 */
#include "ui/app_shell.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/image_cache.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using widgettest::SameColor;

// One ComputeNavLayout case: the list height, n rows and g as its inputs, then the expected row
// height and gap before headings.
struct NavCase {
  float list_height;
  int n, g;
  float item_height;
  float gap;
};

TEST(ComputeNavLayout, ItemsShrinkToFitBetween24And34) {
  const float h = 15;  // a heading line and its 4 DIPs
  const NavCase cases[] = {
      {700, 0, 0, 34, 6},      // no rows: no division, the default height
      {700, 0, 3, 34, 6},
      {2000, 10, 2, 34, 6},    // a tall window caps the rows
      {300, 12, 3, 24, 1},     // a short one keeps them at 24 and the list scrolls
      // (600 - 21 x 2 - 24) / 12 = 44.5 has room: 6 before headings, and 34 at most.
      {600, 12, 2, 34, 6},
      // (440 - 21 x 2 - 28) / 14 = 26.4 is tight: 1 before headings, floor((440 - 32 - 28) / 14).
      {440, 14, 2, 27, 1},
  };
  // Failures print the list height and row count, because the cases have no names.
  for (const NavCase& c : cases) {
    const NavLayout layout = ComputeNavLayout(c.list_height, c.n, c.g, h);
    EXPECT_FLOAT_EQ(layout.item_height, c.item_height) << c.list_height << " " << c.n;
    EXPECT_FLOAT_EQ(layout.heading_gap, c.gap) << c.list_height << " " << c.n;
  }
}

// The Show lambda reads these fields on every frame, so a test can set subtitle, switcher or items
// and then call ui.Frame to draw the new state.
class AppShellTest : public ::testing::Test {
 protected:
  void Show() {
    ui.Show([this] {
      const int clicked = DrawAppShell(items, selected, title, subtitle, footer, switcher, "");
      // Only a non-negative result overwrites last_clicked, so a later frame without a click keeps
      // the id, and -1 means no row was ever clicked.
      if (clicked >= 0) last_clicked = clicked;
      BeginContentArea("##content", 1180);
      ui::Text("page body");
      EndContentArea();
    });
  }

  UiDriver ui;
  std::vector<NavEntry> items;
  int selected = 0;
  std::string title = "Velmora";
  std::string subtitle;
  std::function<void(Rect)> footer;
  std::function<void()> switcher;
  int last_clicked = -1;
};

TEST_F(AppShellTest, WithNoRowsNothingIsListedOrClicked) {
  // The only entry has its last field false, so no row is listed and a click inside the sidebar
  // must return no id.
  items = {{"Hidden", 0xE80F, 1, "", false}};
  Show();
  EXPECT_FALSE(ui.HasText("Hidden"));
  ui.ClickAt({120, 100});
  EXPECT_EQ(last_clicked, -1);
  EXPECT_TRUE(ui.HasText("page body"));
}

TEST_F(AppShellTest, RowsClickToTheirIdAndGroupsShareHeadings) {
  items = {
      {"Overview", 0xE80F, 0, "", true},      {"Keys", 0xE8D7, 1, "Licensing", true},
      {"Policies", 0xE8D7, 2, "Licensing", true}, {"Hidden", 0xE8D7, 3, "Licensing", false},
      {"Users", 0xE77B, 4, "Customers", true}, {"Blacklist", 0xE77B, 5, "Licensing", true},
  };
  Show();
  EXPECT_FALSE(ui.HasText("Hidden"));
  // Blacklist goes back to Licensing after Users has opened Customers, so the Licensing heading is
  // drawn a second time; headings appear in upper case.
  EXPECT_EQ(ui.TextsContaining("LICENSING").size(), 2u)
      << "once for the first run of the group, again when a later row returns to it";
  EXPECT_EQ(ui.TextsContaining("CUSTOMERS").size(), 1u);
  ui.Click("Users");
  EXPECT_EQ(last_clicked, 4);
  // Rows are 2 DIPs apart within a group.
  const Rect keys = ui.RectOf("Keys");
  const Rect policies = ui.RectOf("Policies");
  // Keys and Policies share a group with no heading between them, so only the 2-DIP row spacing
  // separates them.
  EXPECT_FLOAT_EQ(policies.y, keys.y + keys.h + 2);
  EXPECT_FLOAT_EQ(keys.h, 34);
  EXPECT_FLOAT_EQ(keys.x, 10);
  EXPECT_FLOAT_EQ(keys.w, 226);
}

TEST_F(AppShellTest, AShortWindowShrinksRowsToTheMinimum) {
  UiDriver::Options o;
  o.viewport = {1000, 360};
  UiDriver small(o);
  // Twenty rows in a 360-high viewport cannot fit at 34 each, so the rows shrink to the 24-DIP
  // floor.
  for (int i = 0; i < 20; ++i) items.push_back({"Row " + std::to_string(i), 0, i, "", true});
  small.Show([&] { DrawAppShell(items, 0, "Home", "", {}, {}, ""); });
  EXPECT_FLOAT_EQ(small.RectOf("Row 0").h, 24);
}

TEST_F(AppShellTest, AnEmptySubtitleMovesTheTitleDownInBothHeaders) {
  Show();
  // The title's y with no subtitle is the baseline; adding a subtitle moves the title up by 9.
  const float alone = ui.FindText("Velmora")->rect.y;
  subtitle = "Licence server";
  ui.Frame();
  EXPECT_FLOAT_EQ(ui.FindText("Velmora")->rect.y, alone - 9);

  // A non-empty switcher draws the switcher's header, and that header's title must follow the same
  // 9-DIP rule.
  switcher = [] {};
  subtitle.clear();
  ui.Frame();
  const float switcher_alone = ui.FindText("Velmora")->rect.y;
  subtitle = "Owner";
  ui.Frame();
  EXPECT_FLOAT_EQ(ui.FindText("Velmora")->rect.y, switcher_alone - 9);
}

TEST_F(AppShellTest, TheSwitcherHeaderTogglesItsPopup) {
  int current = 0;
  bool switched = false;
  switcher = [&] {
    if (DrawAppSwitcherItem("##app0", "Alpha", "Owner", "", current == 0)) switched = true;
    if (DrawAppSwitcherItem("##app1", "Beta", "Manager", "", current == 1)) {
      current = 1;
      switched = true;
    }
  };
  Show();
  // Each click on "##appswitch" toggles the "##switcher" popup, and the popup lists the items
  // drawn by the switcher callback.
  ui.Click("##appswitch");
  EXPECT_TRUE(ui::IsPopupOpen("##switcher"));
  EXPECT_TRUE(ui.HasText("Beta"));
  ui.Click("##appswitch");
  EXPECT_FALSE(ui::IsPopupOpen("##switcher"));

  ui.Click("##appswitch");
  // Choosing the current application closes the popup but does not count as a switch; only Beta's
  // item sets current and switched.
  ui.Click("##app0");
  EXPECT_FALSE(switched) << "the current application is no switch";
  EXPECT_FALSE(ui::IsPopupOpen("##switcher"));
  ui.Click("##appswitch");
  ui.Click("##app1");
  EXPECT_TRUE(switched);
  EXPECT_EQ(current, 1);
}

// Attaches the shared image cache to the driver's renderer and wake for one test, and empties and
// detaches it however the test ends, so no later test finds textures of a renderer that is gone.
class AttachedImageCache {
 public:
  explicit AttachedImageCache(UiDriver& ui) {
    GetImageCache().Attach(nullptr, &ui.GetRenderer(), ui.WakeCallback());
  }
  ~AttachedImageCache() {
    GetImageCache().Clear();
    GetImageCache().Attach(nullptr, nullptr);
  }
  AttachedImageCache(const AttachedImageCache&) = delete;
  AttachedImageCache& operator=(const AttachedImageCache&) = delete;
};

TEST_F(AppShellTest, TheHeaderShowsTheApplicationPictureOnceItIsLoaded) {
  const AttachedImageCache cache(ui);
  // An inline picture passed as the shell's picture argument; it is only drawn once the image
  // cache has decoded it.
  const std::string picture =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA"
      "60e6kgAAAABJRU5ErkJggg==";
  switcher = [] {};
  ui.Show([&] { DrawAppShell(items, 0, "Velmora", "", {}, switcher, picture); });
  auto image_vertices = [&] {
    int n = 0;
    // Counts the vertices on layer 0 that are drawn in image mode, so text and shapes do not
    // count.
    for (const Renderer::Vertex& v : ui.GetRenderer().GetLayerData(0).vertices) {
      n += v.mode == static_cast<float>(Renderer::Mode::Image);
    }
    return n;
  };
  // The picture decodes off the UI thread; frames go on until it is there.
  ASSERT_TRUE(ui.WaitUntil([&] { return image_vertices() > 0 && !ui.HasText("V"); }))
      << "no picture, or initials still drawn over it";
  EXPECT_EQ(image_vertices(), 4);
}

struct ContentColumnCase {
  const char* name;
  float window_width;
  float max_width;
  float x, width;  // of the column
};

TEST(ContentArea, TheColumnIsCentredRightOfTheSidebarAndNeverWiderThanItsMaximum) {
  // Taking 1360: the column is 1040 wide at x 284, so the content area starts at 248 and is 1112
  // wide, with 36 on each side. A 2560 window gives 248 + (2312 − 1180) / 2 = 814, and a 600
  // maximum gives 248 + (1112 − 600) / 2 = 504.
  const ContentColumnCase cases[] = {
      {"a usual window: the area less 36 on each side", 1360, 1180, 284, 1040},
      {"a wide window: the maximum, centred", 2560, 1180, 814, 1180},
      {"a maximum below the room: centred", 1360, 600, 504, 600},
  };
  for (const ContentColumnCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui({.viewport = {c.window_width, 900}});
    float returned = 0;
    Rect item;
    ui.Show([&] {
      DrawAppShell({}, 0, "Velmora", "", {}, {}, "");
      returned = BeginContentArea("##content", c.max_width);
      item = ui::NextItemRect(0, 20);
      ui::Text("page body");
      EndContentArea();
    });
    EXPECT_FLOAT_EQ(returned, c.width);
    EXPECT_FLOAT_EQ(item.x, c.x);
    EXPECT_FLOAT_EQ(item.w, c.width) << "a full-width item fills the column";
    // The first item starts 28 below the top in every case, whatever the width.
    EXPECT_FLOAT_EQ(item.y, 28);
    const uitest::DrawnText* body = ui.FindText("page body");
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->rect.x, c.x);
  }
}

TEST_F(AppShellTest, TheAccountMenuRunsItsActions) {
  AccountMenu account;
  account.username = "alice";
  int toggles = 0, locks = 0, sign_outs = 0, everywhere = 0;
  account.toggle_theme = [&] { ++toggles; };
  account.lock_now = [&] { ++locks; };
  account.sign_out = [&] { ++sign_outs; };
  account.sign_out_everywhere = [&] { ++everywhere; };
  footer = [&](Rect r) { DrawAccountMenu(r, account); };
  Show();
  EXPECT_TRUE(ui.HasText("alice"));

  ui.Click("##theme");
  EXPECT_EQ(toggles, 1);

  // "##usermenu" is opened again before each entry is chosen.
  ui.Click("##usermenu");
  EXPECT_FALSE(ui.HasText("Lock  (Ctrl+L)")) << "no lock entry while the app lock is off";
  ui.Click("Sign out");
  EXPECT_EQ(sign_outs, 1);

  // The lock entry is only listed once lock_enabled is set; the earlier check showed it absent
  // while lock_enabled was false.
  account.lock_enabled = true;
  ui.Click("##usermenu");
  ui.Click("Lock  (Ctrl+L)");
  EXPECT_EQ(locks, 1);
  ui.Click("##usermenu");
  const uitest::DrawnText* danger = ui.FindText("Sign out everywhere");
  ASSERT_NE(danger, nullptr);
  // "Sign out everywhere" is drawn in the theme's danger colour, unlike the other entries.
  EXPECT_TRUE(SameColor(danger->color, ui::GetTheme().danger));
  ui.Click("Sign out everywhere");
  EXPECT_EQ(everywhere, 1);
}

TEST(CaptionButton, CloseTurnsRedOnHoverEvenWhenTheWindowIsInactive) {
  UiDriver ui;
  // A negative y puts the button in the caption strip above the toolkit area; x 1314 is 46 in from
  // the right edge of the 1360-wide default viewport.
  const Rect close = {1314, -34, 46, 34};
  int clicks = 0;
  ui.Show([&] {
    if (DrawCaptionButton(false, "##cap_close", close, 0xE8BB, true)) ++clicks;
    DrawCaptionButton(false, "##cap_min", {1268, -34, 46, 34}, 0xE921, false);
  });
  // With no hover, the close button draws no fill in its rect; the hover below must add exactly
  // one fill, even though the first argument is false.
  EXPECT_TRUE(widgettest::ShapesAt(ui, close, false).empty());
  ui.MoveTo(1330, -17);
  const auto fills = widgettest::ShapesAt(ui, close, false);
  ASSERT_EQ(fills.size(), 1u);
  EXPECT_TRUE(SameColor(fills[0].color, Color{0.76862746f, 0.16862746f, 0.10980392f, 1}));
  ui.ClickAt({1330, -17});
  EXPECT_EQ(clicks, 1);
}

TEST(CaptionButtons, DrawTheStripTitleAndButtonsAboveTheToolkitArea) {
  UiDriver ui;
  ui.Show([] { DrawCaptionButtons("Velmora Desktop"); });
  const uitest::DrawnText* title = ui.FindText("Velmora Desktop");
  ASSERT_NE(title, nullptr);
  EXPECT_LT(title->rect.y, 0);
  // The caption title starts at x 40 and sits above y 0, in the strip with the buttons.
  EXPECT_FLOAT_EQ(title->rect.x, 40);
  EXPECT_TRUE(ui.HasItem("##cap_min"));
  EXPECT_TRUE(ui.HasItem("##cap_close"));
  EXPECT_FLOAT_EQ(ui.RectOf("##cap_close").x, 1360 - 46);
}

}  // namespace
