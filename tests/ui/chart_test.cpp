// The line chart: axis rounding, frame and labels, the line, dots and hover.
#include "ui/chart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/context.h"
#include "ui/layout.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

TEST(NiceAxisMax, RoundsToOneTwoOrFiveTimesAPowerOfTenTimesFour) {
  // Each pair holds the input values and the expected axis top. The top is four steps, each step
  // 1, 2 or 5 times a power of ten and at least 1. For 130 a step of 32.5 rounds up to 50, giving
  // 200; for 450, 112.5 becomes 200, giving 800. Empty, non-positive and small inputs all give 4,
  // and only the largest value counts.
  const std::pair<std::vector<double>, double> cases[] = {
      {{}, 4},          {{0, -5}, 4},  {{-3}, 4},    {{7}, 8},          {{130}, 200},
      {{0.2}, 4},       {{0.3}, 4},    {{1}, 4},     {{4}, 4},          {{10}, 20},
      {{40}, 40},       {{450}, 800},  {{2000}, 2000}, {{1, 7, 3}, 8},  {{-100, 130}, 200},
      {{1234567}, 2000000},
  };
  for (const auto& [values, expected] : cases) {
    EXPECT_DOUBLE_EQ(ui::NiceAxisMax(values), expected) << values.size() << " values";
  }
}

// A chart in a 764-wide frame: its plot is 700 wide, from x 48.
struct ChartScreen {
  std::vector<double> values;
  std::vector<std::string> labels;
  // At this height the plot spans y 16 to 272 (256 high), which the grid and dot checks rely on.
  float height = 300;
  // Setting this false leaves the chart out of whole frames, so the redraw-after-absence test can
  // make it disappear and return.
  bool draw = true;
  void Draw() {
    if (!draw) return;
    ui::PushLayout(Rect{0, 0, 764, 600});
    ui::LineChart("chart", values, labels, height);
    ui::PopLayout(false);
  }
};

// Chart parts are told apart by corner radius: 0 for grid lines, 1 for line segments, 2.5 for dots
// and 4.5 for the hovered dot.
std::vector<uitest::DrawnShape> WithRadius(const UiDriver& ui, float radius) {
  std::vector<uitest::DrawnShape> found;
  for (const uitest::DrawnShape& s : ui.Shapes(0)) {
    if (s.radius == radius) found.push_back(s);
  }
  return found;
}

// Texts ending at or before x are the axis labels, which are right-aligned to end at 40.
std::vector<std::string> TextsLeftOf(const UiDriver& ui, float x) {
  std::vector<std::string> texts;
  for (const uitest::DrawnText& t : ui.Texts()) {
    if (t.rect.x + t.rect.w <= x) texts.push_back(t.text);
  }
  return texts;
}

TEST(LineChart, WithoutValuesOnlyTheFrameAndAxisAppear) {
  UiDriver ui;
  ChartScreen chart;
  ui.Show([&] { chart.Draw(); });
  // With no values the axis top is 4, labelled in steps of 1.
  EXPECT_EQ(TextsLeftOf(ui, 48), (std::vector<std::string>{"0", "1", "2", "3", "4"}));
  EXPECT_EQ(WithRadius(ui, 0).size(), 5u) << "five grid lines";
  EXPECT_TRUE(WithRadius(ui, 1).empty()) << "no line";
  EXPECT_TRUE(WithRadius(ui, 2.5f).empty()) << "no dots";
  for (const uitest::DrawnText& t : ui.Texts()) {
    EXPECT_FLOAT_EQ(t.rect.x + t.rect.w, 40) << "right-aligned 8 left of the plot: " << t.text;
  }
}

TEST(LineChart, ThousandsAreWrittenWithAK) {
  UiDriver ui;
  ChartScreen chart;
  chart.values = {1999, 10};
  ui.Show([&] { chart.Draw(); });
  // Values of 1999 and 10 give a top of 2000 and a step of 500; values of 1000 and above are
  // written with one decimal and a k.
  EXPECT_EQ(TextsLeftOf(ui, 48), (std::vector<std::string>{"0", "500", "1.0k", "1.5k", "2.0k"}));
}

TEST(LineChart, GridLinesDivideThePlotInFour) {
  UiDriver ui;
  ChartScreen chart;
  ui.Show([&] { chart.Draw(); });
  const std::vector<uitest::DrawnShape> grid = WithRadius(ui, 0);
  ASSERT_EQ(grid.size(), 5u);
  // Plot {48, 16, 700, 256}: lines at the bottom and every 64 DIPs up.
  const float ys[] = {272, 208, 144, 80, 16};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(grid[i].rect.y, ys[i]);
    EXPECT_FLOAT_EQ(grid[i].rect.x, 48);
    EXPECT_FLOAT_EQ(grid[i].rect.w, 700);
  }
  EXPECT_GT(grid[0].color.a, grid[1].color.a) << "the base line is stronger";
}

TEST(LineChart, OneValueIsASingleDotInTheMiddle) {
  UiDriver ui;
  ChartScreen chart;
  chart.values = {3};
  chart.labels = {"Mon"};
  ui.Show([&] { chart.Draw(); });
  EXPECT_TRUE(WithRadius(ui, 1).empty()) << "no line";
  const std::vector<uitest::DrawnShape> dots = WithRadius(ui, 2.5f);
  ASSERT_EQ(dots.size(), 1u);
  // A lone point sits at the centre of its single 700-wide column, x 398, and a value of 3 on a
  // top of 4 sits at y 272 − 192 = 80.
  EXPECT_FLOAT_EQ(dots[0].rect.x + 2.5f, 48 + 350);
  EXPECT_FLOAT_EQ(dots[0].rect.y + 2.5f, 16 + 256 - 256 * 3 / 4.0f);
  EXPECT_TRUE(ui.HasText("Mon"));
}

TEST(LineChart, NegativeValuesLieBelowThePlot) {
  UiDriver ui;
  ChartScreen chart;
  chart.values = {-2, 0};
  ui.Show([&] { chart.Draw(); });
  const std::vector<uitest::DrawnShape> dots = WithRadius(ui, 2.5f);
  ASSERT_EQ(dots.size(), 2u);
  // A negative value is not clamped: its dot lies below the base line at 272, while 0 lies exactly
  // on it.
  EXPECT_GT(dots[0].rect.y + 2.5f, 272);
  EXPECT_FLOAT_EQ(dots[1].rect.y + 2.5f, 272);
  EXPECT_EQ(WithRadius(ui, 1).size(), 1u) << "one segment";
}

TEST(LineChart, ManyPointsShowNoDotsAndEverySixthLabel) {
  UiDriver ui;
  ChartScreen chart;
  for (int i = 0; i < 60; ++i) {
    chart.values.push_back(i * 10);
    chart.labels.push_back("d" + std::to_string(i));
  }
  ui.Show([&] { chart.Draw(); });
  EXPECT_TRUE(WithRadius(ui, 2.5f).empty());
  // Sixty points draw 59 segments and no resting dots, and the labels show every sixth point.
  EXPECT_EQ(WithRadius(ui, 1).size(), 59u);
  std::vector<std::string> shown;
  for (const uitest::DrawnText& t : ui.Texts()) {
    if (t.text[0] == 'd') shown.push_back(t.text);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"d0", "d6", "d12", "d18", "d24", "d30", "d36", "d42",
                                             "d48", "d54"}));

  // Each of the 60 columns is 700/60 wide and a point sits at its column's centre, so 10.5 columns
  // from the plot's left edge is point 10.
  ui.MoveTo(48 + 700 * 10.5f / 60, 100);  // over point 10's column
  const std::vector<uitest::DrawnShape> dots = WithRadius(ui, 4.5f);
  ASSERT_EQ(dots.size(), 1u) << "only the hovered point, grown";
  EXPECT_FLOAT_EQ(dots[0].rect.x + 4.5f, 48 + 700 * 10.5f / 60);
}

TEST(LineChart, LongLabelsAreThinnedUntilNoneTouches) {
  UiDriver ui;
  ChartScreen chart;
  for (int i = 0; i < 200; ++i) {
    chart.values.push_back(i % 7);
    // Two hundred labels about a dozen characters long force the axis to drop labels until
    // neighbours are at least 12 DIPs apart.
    chart.labels.push_back("Sep " + std::to_string(10 + i % 20) + ", 2026");
  }
  ui.Show([&] { chart.Draw(); });
  std::vector<Rect> shown;
  for (const uitest::DrawnText& t : ui.Texts()) {
    if (t.text.starts_with("Sep ")) shown.push_back(t.rect);
  }
  ASSERT_GE(shown.size(), 4u) << "still labelled along the axis";
  for (size_t i = 1; i < shown.size(); ++i) {
    EXPECT_GE(shown[i].x - (shown[i - 1].x + shown[i - 1].w), 12.0f) << "label " << i;
  }
}

TEST(LineChart, HoveringAColumnShowsItsValueAfterTheTooltipDelay) {
  UiDriver ui;
  ChartScreen chart;
  chart.values = {1200, 34567.9, 10};
  chart.labels = {"Jan", "Feb"};
  ui.Show([&] { chart.Draw(); });
  // The middle of point 1's column, at a height inside the plot.
  ui.MoveTo(48 + 700 * 1.5f / 3, 40);
  EXPECT_FALSE(ui.HasText("Feb: 34,567"));
  ui.Wait(0.5);
  // The tooltip joins label and value with ": " and writes the value with thousands separators and
  // without its fraction, so 34567.9 becomes 34,567.
  EXPECT_TRUE(ui.HasText("Feb: 34,567"));
  EXPECT_EQ(WithRadius(ui, 4.5f).size(), 1u);
  EXPECT_EQ(WithRadius(ui, 2.5f).size(), 2u) << "the others keep their size";

  ui.MoveTo(48 + 700 * 2.5f / 3, 40);
  ui.Wait(0.5);
  // Three values have only two labels, so point 2's tooltip has an empty label part.
  EXPECT_TRUE(ui.HasText(": 10")) << "a point without a label";
}

TEST(LineChart, DrawsItsLineInAndAgainAfterBeingAway) {
  UiDriver ui({.animations = true});
  ChartScreen chart;
  chart.values = {1, 4, 2, 3, 5};
  ui.SetScreen([&] { chart.Draw(); });
  ui.Frame();
  EXPECT_TRUE(WithRadius(ui, 1).empty()) << "the line starts undrawn";
  // The first animated frame has no segments yet and only the first dot.
  EXPECT_EQ(WithRadius(ui, 2.5f).size(), 1u) << "dots appear as the line reaches them";
  ui.Wait(0.2);
  const size_t partial = WithRadius(ui, 1).size();
  EXPECT_GT(partial, 0u);
  // After 0.2 s some but not all of the four segments are drawn.
  EXPECT_LT(partial, 4u);
  ui.Wait(1);
  EXPECT_EQ(WithRadius(ui, 1).size(), 4u);
  EXPECT_EQ(WithRadius(ui, 2.5f).size(), 5u);
  // Once the line is fully drawn the driver reports a wake delay of −1.
  EXPECT_EQ(ui.WakeDelay(), -1);

  chart.draw = false;
  for (int i = 0; i < 24; ++i) ui.Frame();  // 0.4 s of frames without the chart
  chart.draw = true;
  ui.Frame();
  EXPECT_TRUE(WithRadius(ui, 1).empty()) << "drawn in again";
}

}  // namespace
