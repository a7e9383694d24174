/*
 * Checks the window helpers, each a pure function, against tables of inputs and expected results.
 * They cover how long the event wait may block, when a slow swap means the window is out of view,
 * the caption's height and its clickable holes, the rectangles for a first, resized or restored
 * window, the smallest size and when a too-small size is grown back, and how the display scale is
 * chosen. No helper keeps state, so the cases may run in any order. Each failure prints the inputs
 * of its row.
 */
#include "platform/window_geometry.h"

#include <gtest/gtest.h>

#include "platform/display_scale.h"

namespace {

using platform::IntRect;

// The delay in seconds is rounded up to whole milliseconds, so 0.0166 s (16.6 ms) waits 17. A
// negative delay means no deadline (-1), and dirty forces 0. Delays beyond int range are capped at
// 2147483647.
TEST(WindowWait, DelaysBecomeWholeMillisecondsNeverShorter) {
  struct Case {
    double delay;
    bool dirty, minimized;
    int expected;
  };
  const Case cases[] = {
      {0.0004, false, false, 1},   // rounded up, never early
      {0.0166, false, false, 17},
      {1.0, false, false, 1000},
      {-1.0, false, false, -1},    // no timed redraw: no deadline
      {0.0, false, false, 0},      // a redraw is due: draw at once
      {2.5, true, false, 0},       // input arrived
      {0.0, false, true, -1},      // minimised: nothing is drawn, whatever is asked
      {0.5, true, true, -1},
      {1e12, false, false, 2147483647},
  };
  for (const Case& c : cases) {
    // The last minimised rows show that minimised is checked before dirty: {0.5, dirty, minimised}
    // still gives -1.
    EXPECT_EQ(platform::WaitTimeoutMs(c.delay, c.dirty, c.minimized), c.expected)
        << c.delay << " dirty " << c.dirty << " minimised " << c.minimized;
  }
}

// Only a swap that waited for the display (nonzero interval) can say out of view, and only when it
// took strictly more than 0.15 s. So 0.151 says out of view and 0.15 does not.
TEST(WindowWait, OnlyASwapThatWaitedForTheDisplayFarLongerThanAFrameSaysOutOfView) {
  struct Case {
    int interval;
    double seconds;
    bool out_of_view;
  };
  const Case cases[] = {
      {1, 1.0, true},      // a desktop's pace for a window on no monitor
      {1, 0.167, true},    // ten frames at 60 Hz
      {1, 0.151, true},
      {1, 0.15, false},    // the bound itself
      {1, 0.084, false},   // two frames at 24 Hz
      {1, 0.0, false},
      {0, 5.0, false},     // it did not wait for the display: slow drawing on a busy machine
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::SwapSaysOutOfView(c.interval, c.seconds), c.out_of_view)
        << "interval " << c.interval << ", " << c.seconds << " s";
  }
}

TEST(WindowGeometry, CaptionIsAWholeNumberOfPixels) {
  EXPECT_FLOAT_EQ(platform::CaptionHeightFor(1.0f), 34.0f);
  EXPECT_FLOAT_EQ(platform::CaptionHeightFor(1.5f) * 1.5f, 51.0f);
  EXPECT_FLOAT_EQ(platform::CaptionHeightFor(1.25f), 34.4f);  // round(42.5) = 43 pixels
  EXPECT_FLOAT_EQ(platform::CaptionHeightFor(2.0f), 34.0f);
}

// A point drags when it lies in the strip above the caption height and in no hole. Holes are
// half-open: 900 + 46 = 946 ends the first hole, 946 + 46 = 992 ends the second, so x 992 drags
// again.
TEST(WindowGeometry, CaptionHolesStayClickable) {
  const Rect holes[2] = {{900, 0, 46, 34}, {946, 0, 46, 34}};
  const struct {
    Vec2 p;
    bool drags;
  } cases[] = {
      {{10, 10}, true},     // plain caption
      {{899.9f, 5}, true},  // just left of the first hole
      {{900, 0}, false},    // hole edges at left and top count
      {{945.9f, 33}, false},
      {{991.9f, 10}, false},
      {{992, 10}, true},    // right edge of the last hole does not
      {{10, 34}, false},    // below the strip: client area
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsCaptionDrag(c.p, 34.0f, holes), c.drags) << c.p.x << "," << c.p.y;
  }
  // Zero-sized holes contain no point, so even the origin drags.
  const Rect none[2] = {};
  EXPECT_TRUE(platform::IsCaptionDrag({0, 0}, 34.0f, none));
}

// The size is scaled by units, capped to the work area less 20 on each side, and centred. At 1.0:
// x = (1920 - 1360) / 2 = 280, y = 32 + (1048 - 860) / 2 = 126. At 1.5 the cap gives 1880 x 1008
// at 20, 32 + 20.
TEST(WindowGeometry, FirstWindowKeepsAMarginAndIsCentred) {
  const IntRect work{0, 32, 1920, 1048};
  EXPECT_EQ(platform::InitialWindowRect(work, 1360, 860, 1.0f), (IntRect{280, 126, 1360, 860}));
  // At 150 % the window would be 2040 x 1290: cut to the work area less 40.
  EXPECT_EQ(platform::InitialWindowRect(work, 1360, 860, 1.5f), (IntRect{20, 52, 1880, 1008}));
}

// A new size scaled by units keeps the current window's centre. It is then cut to the work area
// and shifted back inside. No change gives nullopt.
TEST(WindowGeometry, ResizeKeepsTheCentreInsideTheWorkArea) {
  const IntRect work{0, 0, 1920, 1080};
  struct Case {
    const char* what;
    IntRect current;
    float w, h, units;
    std::optional<IntRect> expected;
  };
  // For "centre kept", the centre is (280 + 680, 110 + 430) = (960, 540), so 500 x 620 lands at
  // 710, 230. For "pushed back inside at the right", the centre is 1800, 600, so x 1300 is moved
  // to 1920 - 1000 = 920.
  const Case cases[] = {
      {"same size: nothing changes", {100, 100, 500, 620}, 500, 620, 1.0f, std::nullopt},
      {"centre kept", {280, 110, 1360, 860}, 500, 620, 1.0f, IntRect{710, 230, 500, 620}},
      {"scaled", {280, 110, 1360, 860}, 500, 620, 1.5f, IntRect{585, 75, 750, 930}},
      {"larger than the work area: cut to it", {100, 100, 500, 620}, 3000, 2000, 1.0f, IntRect{0, 0, 1920, 1080}},
      {"pushed back inside at the right", {1700, 500, 200, 200}, 1000, 800, 1.0f, IntRect{920, 200, 1000, 800}},
      {"pushed back inside at the top left", {-50, -40, 100, 100}, 600, 400, 1.0f, IntRect{0, 0, 600, 400}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::ResizedWindowRect(c.current, work, c.w, c.h, c.units), c.expected) << c.what;
  }
}

// A place that still overlaps the work area keeps its position, even at -100, 0. Only its size is
// cut, to 1920 x 1048. A place wholly right of it, at x 2200, is moved to 1920 - 1360 = 560 with
// its y kept. A place equal to the current rect gives nullopt.
TEST(WindowGeometry, APlaceGivenBackIsKeptWhileItIsOnTheWorkArea) {
  const IntRect work{0, 32, 1920, 1048};
  const IntRect card{710, 262, 500, 620};
  struct Case {
    const char* what;
    IntRect current, place;
    std::optional<IntRect> expected;
  };
  const Case cases[] = {
      {"kept", card, {280, 110, 1500, 950}, IntRect{280, 110, 1500, 950}},
      {"at the work area's corner", card, {0, 32, 1600, 950}, IntRect{0, 32, 1600, 950}},
      {"partly off the work area, as the user left it", card, {1500, 600, 1360, 860},
       IntRect{1500, 600, 1360, 860}},
      {"there already: nothing changes", {280, 110, 1500, 950}, {280, 110, 1500, 950},
       std::nullopt},
      {"on a screen that is gone: moved in", card, {2200, 100, 1360, 860},
       IntRect{560, 100, 1360, 860}},
      {"larger than the work area: cut to it", card, {-100, 0, 2400, 1400},
       IntRect{-100, 0, 1920, 1048}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::PlacedWindowRect(c.current, work, c.place), c.expected) << c.what;
  }
}

// Sizes are scaled by units, then capped to the work area: 500 × 1.25 = 625 is kept, 620 × 1.25 =
// 775 becomes 736, and 1240 × 1.5 = 1860 becomes 1366.
TEST(WindowGeometry, TheSmallestSizeIsScaledAndNeverLargerThanTheWorkArea) {
  const IntRect work{0, 32, 1366, 736};
  EXPECT_EQ(platform::MinimumWindowSize(work, 1240, 600, 1.0f), (platform::IntSize{1240, 600}));
  EXPECT_EQ(platform::MinimumWindowSize(work, 500, 620, 1.25f), (platform::IntSize{625, 736}));
  EXPECT_EQ(platform::MinimumWindowSize(work, 1240, 600, 1.5f), (platform::IntSize{1366, 736}));
}

// Each dimension below the minimum is raised to it on its own. A Refusal remembers the size last
// grown back and when. The same size again within kInsistSeconds, bound included, is accepted
// (nullopt), while later, or any other size, is grown again.
TEST(WindowGeometry, AWindowMadeTooSmallGrowsBackUnlessTheSizeIsInsistedOnAtOnce) {
  using platform::IntSize;
  using platform::Refusal;
  const IntSize minimum{1240, 600};
  const double grown_at = 30.0;  // when the window last grew back from 800 x 500
  const Refusal refused{{800, 500}, grown_at};
  const double at_once = grown_at + 0.05;
  const double later = grown_at + platform::kInsistSeconds + 0.01;
  const struct {
    const char* what;
    IntSize size;
    std::optional<Refusal> refused;
    double now;
    std::optional<IntSize> expected;
  } cases[] = {
      {"large enough", {1280, 760}, std::nullopt, 1, std::nullopt},
      {"exactly the smallest", {1240, 600}, std::nullopt, 1, std::nullopt},
      {"too narrow: only the width grows", {1000, 700}, std::nullopt, 1, IntSize{1240, 700}},
      {"too low: only the height grows", {1300, 400}, std::nullopt, 1, IntSize{1300, 600}},
      {"too small both ways", {800, 500}, std::nullopt, 1, minimum},
      {"the refused size set again at once: the window manager insists", {800, 500}, refused,
       at_once, std::nullopt},
      {"the refused size at the edge of at once", {800, 500}, refused,
       grown_at + platform::kInsistSeconds, std::nullopt},
      {"the refused size asked again later", {800, 500}, refused, later, minimum},
      {"the refused size asked again much later", {800, 500}, refused, grown_at + 35, minimum},
      {"another small size at once", {900, 500}, refused, at_once, minimum},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::GrownToMinimum(c.size, minimum, c.refused, c.now), c.expected) << c.what;
  }
  // A zero minimum never makes anything grow.
  EXPECT_EQ(platform::GrownToMinimum({1, 1}, {}, std::nullopt, 1), std::nullopt)
      << "no smallest size";
}

// A compositor ratio of 2 is taken as it stands. At ratio 1 the scale is the GDK scale (0 counting
// as 1) times Xft.dpi / 96 (0 counting as 96): 2 × 120 / 96 = 2.5.
TEST(DisplayScale, CompositorRatioThenGdkScaleTimesXftDpi) {
  struct Case {
    float ratio;
    int gdk;
    float xft;
    float expected;
  };
  const Case cases[] = {
      {1.0f, 0, 0, 1.0f},     {2.0f, 0, 144, 2.0f},  // the compositor's ratio wins
      {1.0f, 2, 0, 2.0f},     {1.0f, 0, 144, 1.5f},  {1.0f, 2, 120, 2.5f},
      {1.0f, 0, 96, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(platform::ComputeDpiScale(c.ratio, c.gdk, c.xft), c.expected)
        << c.ratio << " " << c.gdk << " " << c.xft;
  }
}

// The Xft.dpi line is found among other resources and its value read after the colon and
// whitespace. An absent, non-numeric, zero or empty value gives 0.
TEST(DisplayScale, XftDpiIsReadFromTheResourceDatabase) {
  EXPECT_FLOAT_EQ(platform::ParseXftDpi("Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\n"), 144.0f);
  EXPECT_FLOAT_EQ(platform::ParseXftDpi("Xft.dpi: 120.5"), 120.5f);
  EXPECT_FLOAT_EQ(platform::ParseXftDpi("Xcursor.size:\t24\n"), 0.0f);
  EXPECT_FLOAT_EQ(platform::ParseXftDpi("Xft.dpi:\tlarge\n"), 0.0f);
  EXPECT_FLOAT_EQ(platform::ParseXftDpi("Xft.dpi:\t0\n"), 0.0f);
  EXPECT_FLOAT_EQ(platform::ParseXftDpi(""), 0.0f);
}

}  // namespace
