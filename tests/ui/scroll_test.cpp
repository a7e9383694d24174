// Scroll areas: measuring, wheel, track, thumb, clamping and the appear fade.
#include "ui/scroll.h"

#include <gtest/gtest.h>

#include "support/sdl_events.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// Thumb uses this height for every area, so its maths holds only for areas drawn with kArea.
constexpr Rect kArea{0, 0, 400, 600};

// One scroll area whose content measures `content` DIPs.
struct List {
  // The default of 900 overflows the 600-high area, which leaves a scroll range of 300.
  explicit List(float c = 900) : content(c) {}
  float content;
  Rect frame;  // the content frame of the last frame
  void Draw(std::string_view label = "list", Rect area = kArea) {
    ui::BeginScrollArea(label, area, true);
    frame = ui::CurrentRect();
    // Because of this padding, content_height comes out equal to `content`. For example, 900 gives
    // a range of 900 − 600 = 300.
    ui::NextItemRect(0, content - 4);  // the area pads its measure by 4
    ui::EndScrollArea();
  }
  // Returns a reference to the area's persistent state, keyed by the label's id, so tests can read
  // or write offset and target between frames.
  static ui::ScrollState& State(std::string_view label = "list") {
    return ui::ScrollStateOf(ui::GetId(label));
  }
};

// The thumb of the list's scrollbar, as registered in the last frame.
Rect Thumb(UiDriver& ui, std::string_view label = "list") {
  // The scrollbar track is looked up under the area id combined with the same constant the other
  // tests use; when there is no scrollbar there is no thumb.
  const ui::RecordedItem* track = ui.FindById(ui::GetId(label) ^ 0x5C011BA5);
  if (!track) return Rect{};
  const ui::ScrollState& s = List::State(label);
  const float max = s.content_height - kArea.h;
  // The thumb height is the area height times the track height over the content height, with a
  // floor of 28. For example, content 2000 with a 596 track gives 600 · 596 / 2000 = 178.8.
  const float th = std::max(28.0f, kArea.h * track->rect.h / s.content_height);
  // The thumb's y moves along the part of the track the thumb does not cover, in proportion to
  // offset / max.
  return Rect{track->rect.x, track->rect.y + (track->rect.h - th) * s.offset / max, 8, th};
}

// An area 200 high at the top of a taller one whose content overflows.
void DrawNested(List& inner) {
  ui::BeginScrollArea("outer", kArea, true);
  inner.Draw("inner", Rect{0, 0, 400, 200});
  // The 780 DIPs below the inner area make the outer content overflow the 600-high outer area, so
  // the outer area can scroll by a full notch.
  ui::NextItemRect(0, 780);
  ui::EndScrollArea();
}

struct WheelCase {
  const char* name;
  float inner_content;
  Vec2 pointer;
  float inner_target, outer_target;
};

TEST(ScrollArea, TheInnermostAreaThatCanScrollTakesTheWheelAlone) {
  const WheelCase cases[] = {
      {"short inner content: the enclosing area scrolls instead", 100, {100, 100}, 0, 90},
      {"over an inner area that can scroll: it alone scrolls", 900, {100, 100}, 90, 0},
      {"below the inner area: the enclosing one scrolls", 900, {100, 400}, 0, 90},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    List inner(c.inner_content);
    ui.Show([&] { DrawNested(inner); });
    // The inner area is 200 high, so only content taller than 200 overflows it.
    const bool overflows = c.inner_content > 200;
    // The gutter takes 12 DIPs of the 400 width.
    EXPECT_FLOAT_EQ(inner.frame.w, overflows ? 388 : 400) << "a gutter only when it overflows";
    EXPECT_EQ(ui.FindById(ui::GetId("inner") ^ 0x5C011BA5) != nullptr, overflows)
        << "a scrollbar only when it overflows";
    ui.MoveTo(c.pointer);
    ui.Wheel(-1);
    EXPECT_FLOAT_EQ(List::State("inner").target, c.inner_target);
    EXPECT_FLOAT_EQ(List::State("inner").offset, c.inner_target);
    EXPECT_FLOAT_EQ(List::State("outer").target, c.outer_target);
  }
}

TEST(ScrollArea, TheGutterAppearsTheFrameAfterTheContentOverflows) {
  UiDriver ui;
  List list(500);
  ui.Show([&] { list.Draw(); });
  EXPECT_FLOAT_EQ(list.frame.w, 400);
  list.content = 900;
  ui.Frame();
  // This frame still uses the size measured in the previous frame.
  EXPECT_FLOAT_EQ(list.frame.w, 400) << "the growth is measured at the end of this frame";
  EXPECT_EQ(ui.WakeDelay(), 0) << "and asks for the frame that shows it";
  ui.Frame();
  EXPECT_FLOAT_EQ(list.frame.w, 388);
  EXPECT_NE(ui.FindById(ui::GetId("list") ^ 0x5C011BA5), nullptr);
}

TEST(ScrollArea, OneWheelNotchScrollsNinety) {
  UiDriver ui;
  List list;
  ui.Show([&] { list.Draw(); });
  ui.MoveTo(100, 100);
  ui.Wheel(-1);
  EXPECT_FLOAT_EQ(List::State().target, 90);
  EXPECT_FLOAT_EQ(List::State().offset, 90) << "animations off: no easing";
  ui.Frame();
  EXPECT_FLOAT_EQ(list.frame.y, -90);
  // Three notches up from 90 would reach −180, so the target stops at 0. Ten notches down from
  // there would reach 900, so it stops at the range of 300.
  ui.Wheel(+3);
  EXPECT_FLOAT_EQ(List::State().target, 0) << "clamped at the top";
  ui.Wheel(-10);
  EXPECT_FLOAT_EQ(List::State().target, 300) << "clamped at the end";
}

TEST(ScrollArea, TheOffsetEasesWithAnimationsOn) {
  UiDriver ui({.animations = true});
  List list;
  ui.SetScreen([&] { list.Draw(); });
  ui.Frame();
  ui.Wait(1);  // the fade-in is over
  ui.MoveTo(100, 100);
  ui.Enqueue({sdltest::Wheel(-1)});
  ui.Frame();
  EXPECT_FLOAT_EQ(List::State().target, 90);
  // The wheel only set the target in the previous frame; this frame is the first one to ease the
  // offset part of the way toward it.
  ui.Frame();
  const float first = List::State().offset;
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 90);
  ui.Settle(600);
  EXPECT_FLOAT_EQ(List::State().offset, 90);
  EXPECT_EQ(ui.WakeDelay(), -1);
}

TEST(ScrollArea, ClicksOnTheTrackPageByTheAreaHeight) {
  UiDriver ui;
  List list(2000);
  ui.Show([&] { list.Draw(); });
  const Rect thumb = Thumb(ui);
  ui.ClickAt(Vec2{thumb.x + 4, thumb.y + thumb.h + 50});
  // A click below the thumb pages down by the area height of 600.
  EXPECT_FLOAT_EQ(List::State().target, 600);
  // The thumb is looked up again because it moved, so the next click lands above its new position.
  const Rect moved = Thumb(ui);
  ui.ClickAt(Vec2{moved.x + 4, moved.y - 5});
  EXPECT_FLOAT_EQ(List::State().target, 0);
  ui.ClickAt(Vec2{moved.x + 4, 595});
  ui.ClickAt(Vec2{moved.x + 4, 595});
  ui.ClickAt(Vec2{moved.x + 4, 595});
  // Three more pages from 0 would reach 1800, which is held at the range of 2000 − 600 = 1400.
  EXPECT_FLOAT_EQ(List::State().target, 1400) << "clamped to the end";
}

TEST(ScrollArea, DraggingTheThumbByItsFullTravelScrollsByTheWholeRange) {
  UiDriver ui;
  List list(1800);
  ui.Show([&] { list.Draw(); });
  const Rect thumb = Thumb(ui);
  // The track is 600 − 4 = 596 high. Moving the grip by the track length minus the thumb height
  // covers the full range of 1800 − 600 = 1200.
  const float travel = (600 - 4) - thumb.h;
  const Vec2 grip{thumb.x + 4, thumb.y + 10};
  ui.Drag(grip, Vec2{grip.x, grip.y + travel});
  EXPECT_NEAR(List::State().offset, 1200, 0.01);
  EXPECT_NEAR(List::State().target, 1200, 0.01);
  EXPECT_FALSE(List::State().dragging);
  ui.Drag(Vec2{grip.x, grip.y + travel}, Vec2{grip.x, grip.y - 500});
  EXPECT_FLOAT_EQ(List::State().offset, 0) << "dragging beyond the track stays in range";
}

TEST(ScrollArea, ATargetBeyondAShrunkRangeIsClamped) {
  UiDriver ui;
  List list(2000);
  ui.Show([&] { list.Draw(); });
  ui.MoveTo(100, 100);
  ui.Wheel(-20);
  ASSERT_FLOAT_EQ(List::State().target, 1400);
  list.content = 700;
  ui.Frame();  // measures 700
  // The shrink needs two frames. The first measures 700; the second begins with a range of 100 and
  // clamps the old target of 1400 down to it.
  ui.Frame();  // begins with the new range
  EXPECT_FLOAT_EQ(List::State().target, 100);
  EXPECT_FLOAT_EQ(List::State().offset, 100);
}

TEST(ScrollArea, ResetAnimationPutsTheAreaAtTheTopInTheSameFrame) {
  UiDriver ui({.animations = true});
  List list;
  bool reset = false;
  ui.SetScreen([&] {
    if (reset) ui::ResetAnimation("list");
    list.Draw();
  });
  ui.Frame();
  ui.Wait(1);
  ui.MoveTo(100, 100);
  ui.Wheel(-2);
  ui.Wait(1);
  ASSERT_FLOAT_EQ(List::State().offset, 180);
  reset = true;
  ui.Frame();
  EXPECT_FLOAT_EQ(List::State().offset, 0);
  // Besides the offset reset, ResetAnimation restarts the first-appearance slide.
  EXPECT_FLOAT_EQ(list.frame.y, 14) << "the fade-in replays from its 14-DIP slide";
}

TEST(ScrollArea, FadesInOnFirstAppearanceButNestedAndPanelBodiesDoNot) {
  UiDriver ui({.animations = true});
  List outer_probe, inner, body;
  ui.SetScreen([&] {
    ui::BeginScrollArea("outer", kArea, true);
    outer_probe.frame = ui::CurrentRect();
    inner.Draw("inner", ui::NextItemRect(0, 200));
    ui::EndScrollArea();
    // The flag is set only around "body" and cleared straight after, so only that area skips the
    // fade-in.
    ui::Ctx().modal_body_next = true;
    body.Draw("body", Rect{500, 0, 200, 200});
    ui::Ctx().modal_body_next = false;
  });
  ui.Frame();
  EXPECT_FLOAT_EQ(outer_probe.frame.y, 14) << "first frame: slid down by 14";
  EXPECT_FLOAT_EQ(inner.frame.y, 14) << "moves with its parent, no slide of its own";
  EXPECT_FLOAT_EQ(body.frame.y, 0);
  EXPECT_EQ(ui.WakeDelay(), 0);
  ui.Wait(0.3);
  EXPECT_FLOAT_EQ(outer_probe.frame.y, 0);
}

TEST(ScrollArea, AnAreaOccupiesItsWholeRectangleInTheParentLayout) {
  UiDriver ui;
  List list(100);
  ui.Show([&] {
    ui::PushLayout(Rect{0, 0, 400, 2000});
    list.Draw("list", Rect{0, 0, 400, 300});
    // The area takes its full 300 height in the parent layout, even though its content is only
    // 100.
    EXPECT_FLOAT_EQ(ui::CurrentLayout()->content_max_y, 300);
    ui::PopLayout(false);
    ui::EndScrollArea();  // nothing open: nothing
  });
}

}  // namespace
