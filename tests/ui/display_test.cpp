/*
 * Checks the display widgets (badge, avatar, progress bar, skeleton, spinner, empty state and stat
 * tile) by drawing each under a UiDriver. Each test then inspects what the driver recorded: drawn
 * texts, shapes, renderer vertices, the layout cursor or the wake delay. Tests that need motion
 * build the driver with Animated(); the others keep the default options. Timed behaviour is
 * stepped with Wait. ShownCount reads a stat tile's counter back as a number, so a count in
 * progress can be compared with its target.
 */
#include "ui/display.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using widgettest::SameRect;

// Turns animations on for the tests that look at motion, here the skeleton shimmer and the stat
// tile's count.
UiDriver::Options Animated() {
  UiDriver::Options o;
  o.animations = true;
  return o;
}

TEST(Badge, IsItsTextPlus14WideAndTakesATooltip) {
  UiDriver ui;
  ui.Show([] {
    ui::Badge("Pending", ui::GetTheme().warning, ui::GetTheme().warning_soft);
    ui::SetTooltip("Waiting for payment");
  });
  const uitest::DrawnText* text = ui.FindText("Pending");
  ASSERT_NE(text, nullptr);
  // The badge is the text's width at medium weight, size 12, plus 14: a text 50 wide gives a pill
  // 64 wide and 22 high.
  const float width = ui.Text().MeasureText("Pending", kFontMedium, 12) + 14;
  // The pill starts 7 left of the text, so the 14 of padding is split evenly on both sides.
  const Rect badge = {text->rect.x - 7, 0, width, 22};
  // One shape covering exactly that rect shows the pill is drawn once, at the measured width.
  EXPECT_EQ(widgettest::ShapesAt(ui, badge, false).size(), 1u);
  // The pointer rests inside the badge for 0.6 s, so the tooltip set right after the badge
  // attaches to it and shows.
  ui.MoveTo(text->rect.x + 2, 11);
  ui.Wait(0.6);
  EXPECT_TRUE(ui.HasText("Waiting for payment"));
}

TEST(Avatar, ShowsTheUpperCaseInitialOfAnyLetterOrAQuestionMark) {
  const struct {
    const char* name;
    const char* initial;
  } cases[] = {
      {"alice", "A"},
      {"", "?"},
      {"\xC3\xA9lodie", "\xC3\x89"},       // é -> É
      {"\xCF\x89mega", "\xCE\xA9"},        // ω -> Ω
      {"\xD1\x91\xD0\xBB\xD0\xBA\xD0\xB0", "\xD0\x81"},  // ё -> Ё
      {"7zip", "7"},
      {"\xE6\x9D\x8E", "\xE6\x9D\x8E"},  // a letter without case stays whole
  };
  // The cases cover an empty name (which gives "?"), a leading digit that is kept as it is, and
  // letters in several scripts.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh driver for each case, so each frame holds exactly one avatar's text.
    UiDriver ui;
    ui.Show([&] { ui::Avatar(c.name, 34, kWhiteTexture); });
    // The initial must be the only text drawn; DescribeFrame prints the frame when it is not.
    ASSERT_EQ(ui.Texts().size(), 1u) << ui.DescribeFrame();
    EXPECT_EQ(ui.Texts()[0].text, c.initial);
  }
}

TEST(Avatar, DrawsAPictureAsARoundImage) {
  UiDriver ui;
  const uint8_t pixels[4] = {0, 0, 255, 255};
  Texture texture = ui.GetRenderer().CreateTexture(pixels, 1, 1);
  ASSERT_TRUE(texture);
  // A texture id other than kWhiteTexture makes the avatar draw the picture instead of the
  // initial.
  ui.Show([&] { ui::Avatar("alice", 40, texture.id()); });
  EXPECT_FALSE(ui.HasText("A"));
  const Renderer::Layer& layer = ui.GetRenderer().GetLayerData(0);
  int images = 0;
  for (const Renderer::Vertex& v : layer.vertices) {
    // Only image-mode vertices are counted; for a size of 40, each one must carry 20 in shape[2].
    if (v.mode == static_cast<float>(Renderer::Mode::Image)) {
      ++images;
      EXPECT_FLOAT_EQ(v.shape[2], 20) << "corner radius half the size: a circle";
    }
  }
  // Four image vertices: the picture is drawn as a single quad.
  EXPECT_EQ(images, 4);
}

TEST(ProgressBar, FillsAtLeastItsHeightAndAtMostTheTrack) {
  UiDriver ui;
  // At 0.01 of a 200 track the fill would be 2 wide; it is widened to the bar's height, so the
  // test looks for a 6×6 shape at the track's left end.
  float fraction = 0.01f;
  ui.Show([&] {
    ui::PushLayout({10, 10, 200, 100});
    ui::ProgressBar(fraction, 200, 6);
    ui::PopLayout(false);
    // A bar partly above and left of the window still animates under its own key.
    ui::PushLayout({-40, -30, 100, 20});
    ui::ProgressBar(0.5f, 100, 6);
    ui::PopLayout(false);
  });
  EXPECT_EQ(widgettest::ShapesAt(ui, {10, 10, 6, 6}, false).size(), 1u);
  // Half of the off-window bar's 100 gives a fill 50 wide, starting at its negative origin.
  EXPECT_EQ(widgettest::ShapesAt(ui, {-40, -30, 50, 6}, false).size(), 1u);
  // A fraction of 3 must not overflow the track: after one frame the fill covers the whole 200, so
  // the track and the fill both lie in that rect.
  fraction = 3;
  ui.Frame();
  EXPECT_EQ(widgettest::ShapesAt(ui, {10, 10, 200, 6}, false).size(), 2u) << "track and fill";
}

TEST(Skeleton, ShimmersAndAsksForFramesOnlyWithAnimations) {
  {
    UiDriver ui;
    ui.Show([] { ui::Skeleton(200, 20, -1); });
    // Without animations the skeleton is a single fill, and a negative wake delay means it
    // requests no further frame.
    EXPECT_EQ(ui.Shapes(0).size(), 1u);
    EXPECT_LT(ui.WakeDelay(), 0) << "a plain fill asks for nothing";
  }
  {
    UiDriver ui(Animated());
    ui.SetScreen([] { ui::Skeleton(1200, 20, -1); });
    ui.Frame();
    ui.Wait(0.6);  // the sweep starts left of the window
    // After 0.6 s the shimmer band has entered the 1200-wide bar, adding shapes to the base fill;
    // a wake delay of 0 asks for the next frame at once.
    EXPECT_GT(ui.Shapes(0).size(), 1u);
    EXPECT_EQ(ui.WakeDelay(), 0);
  }
}

TEST(Spinner, KeepsTurningAtTenFramesASecondWithoutAnimations) {
  UiDriver ui;
  ui.Show([] { ui::Spinner(16); });
  // A wake delay of 0.1 s means ten redraws a second; over one waited second the frame count must
  // grow by 10, give or take one at the edges.
  EXPECT_NEAR(ui.WakeDelay(), 0.1, 1e-9);
  const int frames = ui.FramesDrawn();
  ui.Wait(1.0);
  EXPECT_NEAR(ui.FramesDrawn() - frames, 10, 1);
}

TEST(EmptyState, Is120HighOr140WithASubtitle) {
  UiDriver ui;
  float plain = 0, with_subtitle = 0;
  ui.Show([&] {
    const float y0 = ui::CurrentLayout()->cursor_y;
    ui::EmptyState(0xE8D7, "No keys yet", "");
    const float y1 = ui::CurrentLayout()->cursor_y;
    ui::EmptyState(0xE8D7, "No users", "Invite someone to get started");
    plain = y1 - y0;
    with_subtitle = ui::CurrentLayout()->cursor_y - y1;
  });
  // Each EmptyState advances the cursor by its own height plus a gap of 10: 130 without a subtitle
  // and 150 with one.
  EXPECT_FLOAT_EQ(plain, 120 + 10);
  EXPECT_FLOAT_EQ(with_subtitle, 140 + 10);
  EXPECT_TRUE(ui.HasText("Invite someone to get started"));
}

// The number a stat tile shows in the last frame, commas dropped; -1 when none.
long long ShownCount(const UiDriver& ui) {
  // Only the stat tile's value is drawn at size 26, so the first text of that size is the count.
  for (const auto& t : ui.Texts()) {
    if (t.size != 26) continue;
    std::string digits;
    for (char c : t.text) {
      if (c != ',') digits += c;
    }
    // std::stoll throws when no digits lead the text; the callers only use this on tiles whose
    // value is digits and commas.
    return std::stoll(digits);
  }
  return -1;
}

TEST(StatTile, CountsUpToAPlainNumberAndAgainWhenItChanges) {
  UiDriver ui(Animated());
  std::string value = "1,250";
  ui.SetScreen([&] { ui::StatTile("Keys", value, 0, "", 110); });
  ui.Frame();
  // The count starts from 0 on the first frame.
  EXPECT_EQ(ShownCount(ui), 0);
  ui.Wait(0.45);
  EXPECT_GT(ShownCount(ui), 0);
  // Partway through, the shown number lies strictly between the start and the target of 1250.
  EXPECT_LT(ShownCount(ui), 1250);
  ui.Wait(1.0);
  // Once the count finishes, the value is shown with its commas as given.
  EXPECT_TRUE(ui.HasText("1,250"));
  ui.Wait(1.0);
  EXPECT_TRUE(ui.HasText("1,250")) << "it stays once counted";

  // A changed value restarts the count from 0, even after the previous count has finished.
  value = "2,000";
  ui.Frame();
  EXPECT_EQ(ShownCount(ui), 0) << "a new value after a finished count counts again from 0";
  ui.Wait(1.0);
  EXPECT_TRUE(ui.HasText("2,000"));
}

TEST(StatTile, OtherValuesAreShownAsTheyAre) {
  UiDriver ui(Animated());
  // A percent, a decimal, an empty string, a lone comma and a number with more digits than a long
  // long holds must each appear at size 26 exactly as passed.
  const char* values[] = {"12%", "3.5", "", ",", "12,345,678,901,234,567,890"};
  for (const char* v : values) {
    ui.Show([&] { ui::StatTile("Rate", v, 0, "caption", 110); });
    bool found = false;
    for (const auto& t : ui.Texts()) found = found || (t.size == 26 && t.text == v);
    EXPECT_TRUE(found) << "\"" << v << "\"";
  }
}

}  // namespace
