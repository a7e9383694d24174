// Layout frames, rows, columns and cards.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "platform/renderer.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/scroll.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

void ExpectRect(Rect r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.w, w);
  EXPECT_FLOAT_EQ(r.h, h);
}

// Runs body in one frame inside a fresh frame of the given area.
void InFrame(UiDriver& ui, Rect area, const std::function<void()>& body) {
  ui.Show([&] {
    ui::PushLayout(area);
    body();
    ui::PopLayout(false);
  });
}

TEST(Layout, ItemsStackSpacingApart) {
  UiDriver ui;
  InFrame(ui, Rect{0, 0, 300, 500}, [] {
    ExpectRect(ui::NextItemRect(0, 34), 0, 0, 300, 34);
    ExpectRect(ui::NextItemRect(120, 34), 0, 44, 120, 34);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 88);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->content_max_y, 78);
    EXPECT_FLOAT_EQ(ui::AvailableHeight(), 412);
  });
}

TEST(Layout, NegativeWidthsLeaveRoomAtTheRight) {
  UiDriver ui;
  InFrame(ui, Rect{10, 0, 300, 500}, [] {
    EXPECT_FLOAT_EQ(ui::NextItemRect(-20, 10).w, 280);
    ui::Indent(30);
    const Rect r = ui::NextItemRect(-20, 10);
    EXPECT_FLOAT_EQ(r.x, 40);
    EXPECT_FLOAT_EQ(r.w, 250);
    EXPECT_FLOAT_EQ(ui::AvailableWidth(), 270);
    ui::Indent(-30);
    ui::BeginRow(34);
    ui::NextItemRect(290, 10);  // next x is now past the right edge
    EXPECT_FLOAT_EQ(ui::NextItemRect(-20, 10).w, 0);
    EXPECT_FLOAT_EQ(ui::AvailableWidth(), 0);
    ui::EndRow();
  });
}

TEST(Layout, RowsCentreTheirItemsAndAreFollowedBySpacing) {
  UiDriver ui;
  InFrame(ui, Rect{0, 100, 400, 500}, [] {
    ui::BeginRow(34);
    const Rect a = ui::NextItemRect(50, 18);
    const Rect b = ui::NextItemRect(50, 50);
    ui::EndRow();
    ExpectRect(a, 0, 108, 50, 18);
    ExpectRect(b, 60, 92, 50, 50);  // a taller item extends above and below
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 144);
    ui::BeginRow(0);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->row_h, 34) << "default height is the control height";
    ui::EndRow();
    ui::EndRow();  // no row open: nothing
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 188);
  });
}

TEST(Layout, AlignRightOnlyMovesRight) {
  UiDriver ui;
  InFrame(ui, Rect{0, 0, 400, 500}, [] {
    ui::BeginRow(34);
    ui::NextItemRect(40, 10);  // next x 50
    EXPECT_FLOAT_EQ(ui::AlignRight(100), 100);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->row_next_x, 300);
    ui::CurrentLayout()->row_next_x = 350;
    ui::AlignRight(100);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->row_next_x, 350);
    ui::EndRow();
  });
}

TEST(Layout, SpacingDefaultsToTheTheme) {
  UiDriver ui;
  InFrame(ui, Rect{0, 0, 400, 500}, [] {
    ui::Spacing(-1);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 10);
    ui::Spacing(4);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 14);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->content_max_y, 14);
  });
}

struct ColumnCase {
  const char* name;
  float width;
  int count;
  float gap;
  std::vector<float> weights;
  std::vector<float> x, w;
};

TEST(Columns, SplitTheFrame) {
  const ColumnCase cases[] = {
      {"three equal, default gap", 620, 3, -1, {}, {0, 212, 424}, {196, 196, 196}},
      {"weighted", 316, 2, 16, {2, 1}, {0, 216}, {200, 100}},
      {"one column, zero count", 300, 0, 10, {}, {0}, {300}},
      {"weights adding up to nothing: equal", 310, 2, 10, {0, 0}, {0, 160}, {150, 150}},
  };
  UiDriver ui;
  for (const ColumnCase& c : cases) {
    InFrame(ui, Rect{0, 0, c.width, 500}, [&] {
      ui::BeginColumns(c.count, c.gap, c.weights.empty() ? nullptr : c.weights.data());
      for (size_t k = 0; k < c.x.size(); ++k) {
        if (k > 0) ui::NextColumn();
        const Rect r = ui::CurrentRect();
        EXPECT_NEAR(r.x, c.x[k], 1e-3) << c.name << " column " << k;
        EXPECT_NEAR(r.w, c.w[k], 1e-3) << c.name << " column " << k;
      }
      ui::EndColumns();
    });
  }
}

TEST(Columns, ContentContinuesUnderTheTallestColumn) {
  UiDriver ui;
  InFrame(ui, Rect{0, 20, 400, 500}, [] {
    ui::BeginColumns(2, 10, nullptr);
    ui::NextItemRect(0, 50);
    ui::NextColumn();
    ui::NextItemRect(0, 120);
    ui::NextColumn();  // past the last column: the last one again, from the top
    EXPECT_FLOAT_EQ(ui::CurrentRect().x, 205);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 20);
    ui::NextItemRect(0, 30);
    ui::EndColumns();
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 150);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->content_max_y, 140);
    EXPECT_FLOAT_EQ(ui::NextItemRect(0, 10).y, 150);
  });
}

TEST(Frames, TheRootFrameIsNeverPopped) {
  UiDriver ui({.viewport = {800, 600}});
  ui.Show([] {
    ASSERT_EQ(ui::Ctx().layout_stack.size(), 1u);
    ui::PopLayout(true);
    ui::NextColumn();
    ui::EndColumns();
    EXPECT_EQ(ui::Ctx().layout_stack.size(), 1u);
    const Rect root = ui::CurrentRect();
    EXPECT_FLOAT_EQ(root.w, 800);
    EXPECT_FLOAT_EQ(root.h, 600);
  });
}

TEST(Frames, PopWithGrowCarriesTheContentBottom) {
  UiDriver ui;
  ui.Show([] {
    ui::PushLayout(Rect{0, 0, 300, 300});
    ui::PushLayout(Rect{0, 0, 100, 100});
    ui::NextItemRect(0, 250);
    ui::PopLayout(false);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->content_max_y, 0);
    ui::PushLayout(Rect{0, 0, 100, 100});
    ui::NextItemRect(0, 250);
    ui::PopLayout(true);
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->content_max_y, 250);
    ui::PopLayout(false);
  });
}

TEST(Cards, AutoHeightIsMeasuredAndUsedFromTheNextFrame) {
  UiDriver ui;
  Rect card_inner;
  float content = 100;
  auto card = [&] {
    ui::BeginCard("card", 0, -1);
    card_inner = ui::CurrentRect();
    ui::NextItemRect(0, content);
    ui::EndCard();
  };
  ui.SetScreen(card);
  ui.Frame();
  std::vector<uitest::DrawnShape> shapes = ui.Shapes(0);
  ASSERT_FALSE(shapes.empty());
  EXPECT_FLOAT_EQ(shapes[0].rect.h, 56) << "first frame: twice the padding plus 24";
  EXPECT_FLOAT_EQ(card_inner.h, ui::kUnboundedHeight);
  EXPECT_EQ(ui.WakeDelay(), 0) << "a new height asks for another frame";
  ui.Frame();
  EXPECT_FLOAT_EQ(ui.Shapes(0)[0].rect.h, 132);
  EXPECT_EQ(ui.WakeDelay(), -1) << "the height settled";
  content = 100.4f;
  ui.Frame();
  EXPECT_EQ(ui.WakeDelay(), -1) << "changes of half a DIP or less are ignored";
}

TEST(Cards, FixedHeightAndPaddingPlaceTheInnerFrame) {
  UiDriver ui;
  ui.Show([] {
    ui::PushLayout(Rect{20, 30, 400, 500});
    ui::BeginCard("fixed", 90, 8);
    ExpectRect(ui::CurrentRect(), 28, 38, 384, 74);
    ui::EndCard();
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->cursor_y, 130) << "the card took 90 plus spacing";
    ui::EndCard();  // nothing open: nothing
    ui::PopLayout(false);
  });
}

TEST(Cards, FadeInOnTheirOwn) {
  UiDriver ui({.animations = true});
  ui.SetScreen([] {
    ui::BeginCard("card", 80, -1);
    ui::EndCard();
  });
  ui.Frame();
  EXPECT_EQ(ui.Shapes(0)[0].color.a, 0) << "first frame of the 0.25 s fade";
  ui.Wait(0.1);
  const float mid = ui.Shapes(0)[0].color.a;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 1);
  ui.Wait(0.3);
  EXPECT_EQ(ui.Shapes(0)[0].color.a, 1);
}

TEST(Cards, InsideAFadingAreaFadeWithTheAreaAlone) {
  UiDriver ui({.animations = true});
  const Color white{1, 1, 1, 1};
  ui.SetScreen([&] {
    ui::BeginScrollArea("area", Rect{0, 0, 400, 600}, false);
    // An opaque mark beside the card reads the area's own opacity.
    ui::GetRenderer()->FillRoundRect(ui::NextItemRect(20, 20), white, 0);
    ui::BeginCard("card", 80, -1);
    ui::EndCard();
    ui::EndScrollArea();
  });
  // The card's fill and the mark, in this frame.
  auto opacities = [&] {
    float mark = -1, card = -1;
    for (const uitest::DrawnShape& s : ui.Shapes(0)) {
      if (s.border > 0) continue;
      if (s.rect.w == 20) mark = s.color.a;
      if (s.rect.h == 80) card = s.color.a / ui::GetTheme().surface.a;
    }
    return std::pair{mark, card};
  };
  ui.Frame();
  EXPECT_EQ(opacities().first, 0) << "first frame of the area's fade";
  EXPECT_EQ(opacities().second, 0);
  std::vector<float> seen;
  for (int step = 0; step < 4; ++step) {
    ui.Wait(0.05);
    const auto [mark, card] = opacities();
    EXPECT_NEAR(card, mark, 2.0f / 255) << "the card takes the area's opacity, not a second fade";
    seen.push_back(mark);
  }
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_GT(seen[i], i == 0 ? 0.0f : seen[i - 1]) << "the opacity rises over time";
    EXPECT_LT(seen[i], 1);
  }
  ui.Wait(0.3);
  EXPECT_EQ(opacities().first, 1);
  EXPECT_EQ(opacities().second, 1);
}

}  // namespace
