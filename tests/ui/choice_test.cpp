/*
 * Tests the choice widgets (Checkbox, Switch, Chip, Combo, ComboString, MultiSelect,
 * SegmentedControl, TabBar and NavItem) by showing them through a UiDriver that re-runs the draw
 * lambda each frame. Tests click items by label or id, then check the bound value the widget
 * changed, its return value, whether its popup is open through ui::IsPopupOpen, and the texts,
 * colours and shape sizes drawn. Table-driven tests give each case a fresh driver and a
 * SCOPED_TRACE name. Labels and options may carry a "##" suffix that identifies them but is never
 * drawn.
 */
#include "ui/choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/popup.h"
#include "ui/theme.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using widgettest::SameColor;

TEST(Checkbox, AClickInvertsTheValueOnce) {
  UiDriver ui;
  bool value = false;
  int clicks = 0;
  ui.Show([&] {
    // Checkbox flips the bound bool and returns true on the frame of each click.
    if (ui::Checkbox("Remember me", value)) ++clicks;
  });
  ui.Click("Remember me");
  EXPECT_TRUE(value);
  EXPECT_EQ(clicks, 1);
  ui.Click("Remember me");
  EXPECT_FALSE(value);
  EXPECT_EQ(clicks, 2);
}

TEST(Toggles, AreOnlyTheirBoxWideWithoutALabel) {
  UiDriver ui;
  bool a = false, b = false;
  ui.Show([&] {
    ui::Checkbox("##box", a);
    ui::Switch("##switch", b);
    ui::Checkbox("Labelled", a);
    ui::Switch("Labelled switch", b);
  });
  const float label = ui.Text().MeasureText("Labelled", kFontRegular, 14);
  const float switch_label = ui.Text().MeasureText("Labelled switch", kFontRegular, 14);
  // Without a label the checkbox is its 18-wide box and the switch its 40-wide track.
  EXPECT_FLOAT_EQ(ui.RectOf("##box").w, 18);
  EXPECT_FLOAT_EQ(ui.RectOf("##switch").w, 40);
  // With a label the checkbox adds 10 DIPs between box and text (label + 28), and the switch adds
  // 12 (label + 52).
  EXPECT_FLOAT_EQ(ui.RectOf("Labelled").w, label + 28);
  EXPECT_FLOAT_EQ(ui.RectOf("Labelled switch").w, switch_label + 52);
}

TEST(Switch, TogglesAndMovesItsKnob) {
  UiDriver ui;
  bool on = false;
  ui.Show([&] { ui::Switch("Auto update", on); });
  const Rect r = ui.RectOf("Auto update");
  // The knob is the unbordered 14-high shape; −1 means none was found.
  auto knob_x = [&] {
    for (const auto& s : ui.Shapes(0)) {
      if (s.rect.h == 14 && s.border == 0) return s.rect.x;
    }
    return -1.0f;
  };
  EXPECT_FLOAT_EQ(knob_x(), r.x + 3);
  ui.Click("Auto update");
  EXPECT_TRUE(on);
  // Turning on moves the knob 20 DIPs, from 3 to 23 past the left edge.
  EXPECT_FLOAT_EQ(knob_x(), r.x + 23);
}

TEST(Chip, ReportsTheClickButLeavesTheChoiceToTheCaller) {
  UiDriver ui;
  int choice = 0;
  ui.Show([&] {
    // Chip only reports the click; the selected flag passed in decides its look, so the caller
    // updates the choice.
    if (ui::Chip("Monthly", choice == 0)) choice = 0;
    if (ui::Chip("Yearly", choice == 1)) choice = 1;
  });
  ui.Click("Yearly");
  EXPECT_EQ(choice, 1);
}

TEST(Combo, ShowsSelectUntilChosenAndListsEmptyItemsAsNone) {
  UiDriver ui;
  int index = -1;
  bool chosen = false;
  // The empty middle item is listed as "(none)" when the list is open.
  const std::vector<std::string> items = {"Alpha", "", "Gamma"};
  ui.Show([&] { chosen = ui::Combo("Plan", index, items, 200); });
  const uitest::DrawnText* select = ui.FindText("Select...");
  ASSERT_NE(select, nullptr);
  // With index −1 the button shows the placeholder in the faint colour.
  EXPECT_TRUE(SameColor(select->color, ui::GetTheme().text_faint));

  ui.Click("Plan");
  EXPECT_TRUE(ui::IsPopupOpen("Plan"));
  EXPECT_TRUE(ui.HasText("Alpha"));
  EXPECT_TRUE(ui.HasText("(none)"));
  ui.Click("Gamma");
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(ui::IsPopupOpen("Plan"));
  EXPECT_TRUE(ui.HasText("Gamma"));
  // Choosing an item closes the popup, and the closed button shows only the chosen item.
  EXPECT_FALSE(ui.HasText("Alpha"));

  // An empty item shows as empty text on the button.
  ui.Click("Plan");
  // Choosing the empty item selects index 1; the button then shows empty text rather than the
  // placeholder.
  ui.Click("(none)");
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(ui.HasText("Select..."));

  // An index beyond the list reads as "Select..." in the normal colour.
  index = 7;
  ui.Frame();
  select = ui.FindText("Select...");
  ASSERT_NE(select, nullptr);
  // An out-of-range index still shows the placeholder, but in the normal text colour, unlike index
  // −1.
  EXPECT_TRUE(SameColor(select->color, ui::GetTheme().text));
}

TEST(Combo, ClickingTheButtonAgainClosesTheList) {
  UiDriver ui;
  int index = 0;
  ui.Show([&] { ui::Combo("Plan", index, {"Alpha", "Beta"}, 200); });
  ui.Click("Plan");
  EXPECT_TRUE(ui::IsPopupOpen("Plan"));
  // Clicking the button while its list is open closes the list and leaves the index unchanged.
  ui.Click("Plan", 0);
  EXPECT_FALSE(ui::IsPopupOpen("Plan"));
  EXPECT_EQ(index, 0);
}

struct ComboStringCase {
  const char* name;
  std::string value;
  std::vector<std::string> options;
  std::optional<std::vector<std::string>> labels;
  std::string shown;                // on the closed button
  // The Theme member whose colour the shown text must have.
  Color ui::Theme::*shown_colour;
  std::string not_shown;            // never on the closed button; empty for no check
  std::vector<std::string> listed;  // in the open list
  std::string choose;               // clicked in the list; empty for none
  std::string expected;             // the value afterwards
};

TEST(ComboString, ShowsTheMatchingLabelAndChoosesByValue) {
  // Labels, when given, replace options position by position. A value matching no option is shown
  // as is, and an empty value shows the faint placeholder. A label list shorter than the options
  // covers only its own positions, and the rest show their option values. With duplicate options
  // the last match's label is shown. Clicking a label stores its option, not the label.
  const ComboStringCase cases[] = {
      {"labels stand for their options", "m", {"d", "m", "y"},
       std::vector<std::string>{"Daily", "Monthly", "Yearly"}, "Monthly", &ui::Theme::text, "",
       {"Daily", "Monthly", "Yearly"}, "Yearly", "y"},
      {"a value outside the options shows itself", "custom", {"d", "m"}, std::nullopt, "custom",
       &ui::Theme::text, "", {"d", "m"}, "", "custom"},
      {"an empty value shows the placeholder", "", {"d", "m"}, std::nullopt, "Select...",
       &ui::Theme::text_faint, "", {"d", "m"}, "", ""},
      {"a short label list never reads past its end: the rest show themselves", "c",
       {"a", "b", "c"}, std::vector<std::string>{"Label A"}, "c", &ui::Theme::text, "",
       {"Label A", "b", "c"}, "b", "b"},
      {"duplicate options: the last match is shown", "x", {"x", "y", "x"},
       std::vector<std::string>{"First", "Other", "Second"}, "Second", &ui::Theme::text, "First",
       {"First", "Other", "Second"}, "", "x"},
  };
  for (const ComboStringCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    std::string value = c.value;
    ui.Show([&] {
      // Passes a pointer into the optional's vector when labels are given, otherwise nullptr.
      ui::ComboString("Period", value, c.options, c.labels ? &*c.labels : nullptr, 200);
    });
    const uitest::DrawnText* shown = ui.FindText(c.shown);
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(SameColor(shown->color, ui::GetTheme().*c.shown_colour));
    if (!c.not_shown.empty()) {
      EXPECT_FALSE(ui.HasText(c.not_shown));
    }

    ui.Click("Period");
    ASSERT_TRUE(ui::IsPopupOpen("Period"));
    for (const std::string& item : c.listed) EXPECT_TRUE(ui.HasItem(item)) << item;
    if (!c.choose.empty()) ui.Click(c.choose);
    EXPECT_EQ(value, c.expected);
  }
}

TEST(MultiSelect, TogglesOptionsWithTheListStayingOpen) {
  UiDriver ui;
  // The selection may hold duplicates, and the closed button lists every entry joined by ", ".
  std::vector<std::string> selected = {"read", "write", "read"};
  int changes = 0;
  ui.Show([&] {
    if (ui::MultiSelect("Scopes", selected, {"read", "write", "admin"}, "None", 240)) ++changes;
  });
  EXPECT_TRUE(ui.HasText("read, write, read"));
  ui.Click("Scopes");
  ui.Click("admin");
  // Toggling an option keeps the list open, and an option not yet selected is appended at the end.
  EXPECT_TRUE(ui::IsPopupOpen("Scopes"));
  EXPECT_EQ(selected, (std::vector<std::string>{"read", "write", "read", "admin"}));
  ui.Click("read");
  // Toggling a selected option removes only its first occurrence, so one "read" remains.
  EXPECT_EQ(selected, (std::vector<std::string>{"write", "read", "admin"}))
      << "only the first occurrence goes";
  // Each toggle counts as one change.
  EXPECT_EQ(changes, 2);
}

TEST(MultiSelect, EmptyStatesAreShown) {
  UiDriver ui;
  std::vector<std::string> selected;
  // With no options and no selection the button shows the faint placeholder, and the open list
  // shows "No options available".
  ui.Show([&] { ui::MultiSelect("Scopes", selected, {}, "Pick scopes", 240); });
  const uitest::DrawnText* placeholder = ui.FindText("Pick scopes");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(SameColor(placeholder->color, ui::GetTheme().text_faint));
  ui.Click("Scopes");
  EXPECT_TRUE(ui.HasText("No options available"));
}

// Options that carry an identifying "##" suffix: the closed button and the open list show only
// the part before it.
TEST(DropDowns, DrawOnlyTheDisplayPartOfAnOption) {
  struct Case {
    const char* name;
    std::function<void()> draw;
    const char* closed;               // the button's text
    std::vector<std::string> listed;  // texts in the open list
  };
  int index = 1;
  std::string value = "m##month";
  std::string stray = "custom##x";
  std::vector<std::string> selected = {"read##r", "write##w"};
  // The Combo options share the display part "Pro". A ComboString value matching an option shows
  // that option's part before "##", and a value outside the options shows its own part before
  // "##".
  const Case cases[] = {
      {"Combo", [&] { ui::Combo("Pick", index, {"Pro##1", "Pro##2"}, 200); }, "Pro", {"Pro"}},
      {"ComboString, a matching option",
       [&] { ui::ComboString("Pick", value, {"d##day", "m##month"}, nullptr, 200); }, "m",
       {"d", "m"}},
      {"ComboString, a value outside the options",
       [&] { ui::ComboString("Pick", stray, {"d##day"}, nullptr, 200); }, "custom", {"d"}},
      {"MultiSelect",
       [&] { ui::MultiSelect("Pick", selected, {"read##r", "write##w"}, "None", 240); },
       "read, write", {"read", "write"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    ui.Show(c.draw);
    EXPECT_TRUE(ui.HasText(c.closed));
    // No drawn text may contain "##"; DescribeFrame dumps the frame when this fails.
    EXPECT_TRUE(ui.TextsContaining("##").empty()) << ui.DescribeFrame();
    ui.Click("Pick");
    ASSERT_TRUE(ui::IsPopupOpen("Pick"));
    for (const std::string& text : c.listed) EXPECT_TRUE(ui.HasText(text)) << text;
    EXPECT_TRUE(ui.TextsContaining("##").empty()) << ui.DescribeFrame();
  }
}

TEST(SegmentedControl, ReportsOnlyAChangeAndKeepsItsNaturalWidth) {
  UiDriver ui;
  int index = 0;
  int changes = 0;
  // A width of 10 is below the control's natural width, so it is ignored.
  float width = 10;
  const std::vector<std::string> options = {"Day", "Week", "Month"};
  ui.Show([&] {
    if (ui::SegmentedControl("Range", options, index, width)) ++changes;
  });
  ui.Click("Day");
  // Clicking the already selected segment returns false.
  EXPECT_EQ(changes, 0) << "the selected segment changes nothing";
  ui.Click("Month");
  EXPECT_EQ(index, 2);
  EXPECT_EQ(changes, 1);

  float natural = 6;
  // Natural width is 6 plus, for each option, its text at medium size 13 plus 24; texts of 25, 35
  // and 45 would give 6 + 105 + 72 = 183.
  for (const std::string& o : options) natural += ui.Text().MeasureText(o, kFontMedium, 13) + 24;
  const Rect item = [&] {
    for (const auto& s : ui.Shapes(0)) {
      // The control's frame is the bordered shape 32 high.
      if (s.border > 0 && s.rect.h == 32) return s.rect;
    }
    return Rect{};
  }();
  EXPECT_NEAR(item.w, natural, 0.01) << "a width below the natural one is ignored";

  width = 600;
  ui.Frame();
  // With a width of 600 the bordered frame becomes 606 wide, the same 6 beyond the segments as in
  // the natural width.
  EXPECT_TRUE(widgettest::ShapesAt(ui, {item.x, item.y, 606, 32}, true).size() == 1);
}

TEST(TabBar, SelectsAnotherTabAndUnderlinesIt) {
  UiDriver ui;
  int selected = 0;
  int changes = 0;
  ui.Show([&] {
    // TabBar returns true only when the selected tab changes.
    if (ui::TabBar("##tabs", {"General", "Security"}, selected)) ++changes;
  });
  ui.Click("General");
  EXPECT_EQ(changes, 0);
  ui.Click("Security");
  EXPECT_EQ(selected, 1);
  EXPECT_EQ(changes, 1);
  const uitest::DrawnText* security = ui.FindText("Security");
  ASSERT_NE(security, nullptr);
  bool underlined = false;
  for (const auto& s : ui.Shapes(0)) {
    // The selected tab's underline is 2 high and reaches 6 DIPs past the text on each side.
    underlined = underlined || (s.rect.h == 2 && std::abs(s.rect.x - (security->rect.x - 6)) < 0.01f &&
                                std::abs(s.rect.w - (security->rect.w + 12)) < 0.01f);
  }
  EXPECT_TRUE(underlined);
}

TEST(NavItem, ClicksAndMarksTheSelectedRow) {
  UiDriver ui;
  int page = 0;
  ui.Show([&] {
    if (ui::NavItem("Overview", page == 0, 0, 0xE80F)) page = 0;
    if (ui::NavItem("Keys", page == 1, 0, 0xE8D7)) page = 1;
  });
  // Each nav row is 34 high.
  EXPECT_FLOAT_EQ(ui.RectOf("Keys").h, 34);
  ui.Click("Keys");
  EXPECT_EQ(page, 1);
  const Rect keys = ui.RectOf("Keys");
  bool bar = false;
  // The selection bar is 2 wide at the row's left edge.
  for (const auto& s : ui.Shapes(0)) bar = bar || (s.rect.w == 2 && s.rect.x == keys.x && s.rect.h == 22);
  EXPECT_TRUE(bar) << "the selection bar is height - 12 high";
  // The selected row's label uses the medium font and the others the regular font.
  EXPECT_EQ(ui.FindText("Keys")->slot, kFontMedium);
  EXPECT_EQ(ui.FindText("Overview")->slot, kFontRegular);
}

// A label wider than its row ends in an ellipsis inside the row, and the whole label is the
// row's tooltip; one that fits is drawn whole and has none.
TEST(NavItem, ALabelWiderThanItsRowIsCutWithAnEllipsisAndShownWholeOnHover) {
  UiDriver ui;
  // The narrow 180-wide window makes the long label overflow its row.
  ui.Resize({180, 300});
  const std::string long_name = "Announcements and release notes (24)";
  ui.Show([&] {
    ui::NavItem(long_name + "##long", false, 0, 0xE8F2);
    ui::NavItem("Trading (90)", false, 0, 0xE8F2);
  });
  const Rect row = ui.RectOf(long_name + "##long");
  const std::vector<const uitest::DrawnText*> cut = ui.TextsContaining("\u2026");
  ASSERT_EQ(cut.size(), 1u) << "only the long label is cut";
  // The ellipsis is 3 bytes in UTF-8, so dropping the last 3 leaves the kept prefix of the label.
  EXPECT_TRUE(long_name.starts_with(cut[0]->text.substr(0, cut[0]->text.size() - 3)))
      << cut[0]->text;
  EXPECT_LE(cut[0]->rect.x + cut[0]->rect.w, row.x + row.w) << "the cut label ends in its row";
  ASSERT_NE(ui.FindText("Trading (90)"), nullptr);

  ui.MoveTo(Vec2{row.x + row.w / 2, row.y + row.h / 2});
  ui.Wait(0.5);
  // The tooltip is the whole label without its "##long" suffix.
  EXPECT_EQ(ui::Ctx().tooltip_text, long_name);
  const Rect other = ui.RectOf("Trading (90)");
  ui.MoveTo(Vec2{other.x + other.w / 2, other.y + other.h / 2});
  ui.Wait(0.5);
  EXPECT_TRUE(ui::Ctx().tooltip_text.empty()) << "a label that fits has no tooltip";
}

}  // namespace
