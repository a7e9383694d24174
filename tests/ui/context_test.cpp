// The toolkit context: identifiers, hover and click, focus and Tab, hit regions, animation,
// redraw requests, the frame hooks and the clipboard.
#include "ui/context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/renderer.h"
#include "platform/services.h"
#include "support/sdl_events.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/toast.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// A plain clickable item for exercising the interaction rules without any widget on top.
struct Probe {
  // Set from ItemBehavior on each frame the item is drawn; clicked holds only the current frame's
  // result, while clicks keeps counting across frames.
  bool clicked = false;
  bool hovered = false;
  bool held = false;
  int clicks = 0;
};

// Registers the label's id over r through ItemBehavior and copies its hover and held outputs into
// the probe; take_focus lets a press move keyboard focus to the item.
void ProbeItem(std::string_view label, Rect r, Probe* p, bool take_focus = false) {
  const uint64_t id = ui::GetId(label);
  p->clicked = ui::ItemBehavior(id, r, &p->hovered, &p->held, take_focus);
  if (p->clicked) ++p->clicks;
}

// A focusable stand-in for a text field: takes the focus on a press and joins the Tab order.
void FocusItem(std::string_view label, Rect r) {
  const uint64_t id = ui::GetId(label);
  ui::ItemBehavior(id, r, nullptr, nullptr, true);
  // Appending to focus_order is what puts the item in the Tab cycle; the tests below show that Tab
  // walks the order recorded in the previous frame.
  ui::Ctx().focus_order.push_back(id);
}

// ---- Identifiers ----

struct IdCase {
  std::vector<std::string> scopes;  // pushed with PushId, in order
  std::string label;
  // The id GetId must return for the label under those scopes.
  uint64_t expected;
};

TEST(Identifiers, FollowTheSeededFnvRule) {
  // Expected values come from an independent implementation of the rule.
  const IdCase cases[] = {
      {{}, "", 0x14650fb0739d0383ull},
      {{}, "Save", 0x17cc6720a1d35ebeull},
      {{}, "Save##2", 0x31518590a40e9cbaull},
      {{}, "Save##3", 0x31518690a40e9e6dull},
      {{}, "##row", 0x37ce1ba2530dcd37ull},
      {{"row"}, "Save", 0xc0a2481acabfc017ull},
      {{"#42"}, "Save", 0x1dc0375a289c3cfcull},
      {{"users", "#3"}, "##row", 0x28d2f699198dc95full},
  };
  // One driver serves every case, and each Show runs a new frame. The pushed scopes are never
  // popped, so the cases pass only if the id stack starts empty in every frame.
  UiDriver ui;
  for (const IdCase& c : cases) {
    ui.Show([&] {
      for (const std::string& s : c.scopes) ui::PushId(s);
      EXPECT_EQ(ui::GetId(c.label), c.expected) << "label \"" << c.label << "\"";
    });
  }
}

TEST(Identifiers, IntegerScopesAreTheHashFormAndStableAcrossFrames) {
  UiDriver ui;
  std::vector<uint64_t> seen;
  // The screen runs once per frame, so the two Frame calls leave exactly two recorded ids to
  // compare.
  ui.SetScreen([&] {
    ui::PushIdInt(42);
    const uint64_t a = ui::GetId("Save");
    ui::PopId();
    ui::PushId("#42");
    EXPECT_EQ(ui::GetId("Save"), a);
    ui::PopId();
    // A negative integer scope is accepted as well.
    ui::PushIdInt(-1);
    EXPECT_EQ(ui::GetId(""), 0xa436b14fc8a36952ull ^ 0x14650fb0739d0383ull)
        << "an empty label in a scope is the scope XOR the seed";
    ui::PopId();
    seen.push_back(a);
  });
  ui.Frame();
  ui.Frame();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]);
}

// Popping an empty stack is ignored, so Save afterwards hashes as if no scope had ever been
// pushed.
TEST(Identifiers, ZeroBecomesOneAndPopOnEmptyStackIsHarmless) {
  UiDriver ui;
  ui.Show([] {
    ui::PopId();
    ui::PopId();
    EXPECT_EQ(ui::GetId("Save"), 0x17cc6720a1d35ebeull);
    // A scope whose identifier equals the seed makes the empty label hash to 0.
    ui::Ctx().id_stack.push_back(0x14650fb0739d0383ull);
    // Zero is what active_id and focus_id hold when nothing is pressed or focused, so a hash of 0
    // comes back as 1.
    EXPECT_EQ(ui::GetId(""), 1u);
  });
}

// DisplayLabel keeps the text before the first ##, or the whole label when there is none. A single
// # is ordinary text, and A##b##c is cut at the first pair.
TEST(Identifiers, DisplayLabelStopsAtTheFirstHashPair) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Save", "Save"}, {"##row", ""},   {"A##b##c", "A"}, {"#", "#"},
      {"", ""},         {"a#b", "a#b"}, {"Delete##5", "Delete"},
  };
  for (const auto& [label, shown] : cases) EXPECT_EQ(ui::DisplayLabel(label), shown) << label;
}

// ---- Hover and click ----

TEST(Interaction, HoverStartsOnTheSecondFrameUnderTheMouse) {
  // The first Frame draws the item with the mouse elsewhere; the motion event arrives in the
  // second.
  UiDriver ui;
  Probe p;
  const Rect r{100, 100, 80, 30};
  ui.SetScreen([&] { ProbeItem("item", r, &p); });
  ui.Frame();
  ui.Enqueue({sdltest::Motion(120, 110)});
  ui.Frame();
  EXPECT_FALSE(p.hovered) << "first frame under the mouse";
  EXPECT_EQ(ui.WakeDelay(), 0) << "the hot change asks for the frame that shows the hover";
  // The third frame reports the hover, so an item shows its hover one frame after the mouse
  // reaches it.
  ui.Frame();
  EXPECT_TRUE(p.hovered);
}

// Hit tests are half-open: for Rect{100, 100, 80, 30}, x counts from 100 up to but not including
// 180, and y from 100 up to but not including 130.
TEST(Interaction, EdgesAtTheLeftAndTopCountButNotAtTheRightAndBottom) {
  UiDriver ui;
  Probe p;
  const Rect r{100, 100, 80, 30};
  ui.SetScreen([&] { ProbeItem("item", r, &p); });
  const std::pair<Vec2, bool> cases[] = {
      {{100, 100}, true}, {{179.9f, 129.9f}, true}, {{180, 110}, false}, {{120, 130}, false},
      {{99.9f, 110}, false},
  };
  for (const auto& [point, inside] : cases) {
    // MoveTo runs the frames needed before hovered is read, so each point is judged on its own.
    ui.MoveTo(point);
    EXPECT_EQ(p.hovered, inside) << point.x << ", " << point.y;
  }
}

// A click needs both the press and the release over the item. In between, the pressed item holds
// active_id and keeps reporting held even after the pointer leaves it.
TEST(Interaction, ClickNeedsTheReleaseOverTheItem) {
  UiDriver ui;
  Probe p;
  ui.SetScreen([&] { ProbeItem("item", Rect{100, 100, 80, 30}, &p); });
  ui.ClickAt(Vec2{120, 110});
  EXPECT_EQ(p.clicks, 1);

  ui.MoveTo(120, 110);
  ui.PressMouse();
  EXPECT_EQ(ui::Ctx().active_id, ui::GetId("item")) << "pressed item is active";
  ui.MoveTo(300, 300);
  EXPECT_TRUE(p.held) << "still held while dragged off";
  ui.ReleaseMouse();
  EXPECT_EQ(p.clicks, 1) << "release off the item cancels";
  EXPECT_EQ(ui::Ctx().active_id, 0u);
}

TEST(Interaction, PressAndReleaseInOneFrameOverAHoveredItemClicks) {
  UiDriver ui;
  Probe p;
  ui.SetScreen([&] { ProbeItem("item", Rect{100, 100, 80, 30}, &p); });
  ui.MoveTo(120, 110);
  // Setting both flags directly puts the press and the release in one frame, as a fast click
  // would; the item must click and leave nothing active.
  ui.Input().mouse_pressed[0] = true;
  ui.Input().mouse_released[0] = true;
  ui.Frame();
  EXPECT_TRUE(p.clicked);
  EXPECT_EQ(ui::Ctx().active_id, 0u);
}

// Where two items overlap, only the one drawn later is hovered and clicked; the earlier one sees
// neither.
TEST(Interaction, OverlappingItemsTheLaterOneWins) {
  UiDriver ui;
  Probe below, above;
  ui.SetScreen([&] {
    ProbeItem("below", Rect{0, 0, 200, 200}, &below);
    ProbeItem("above", Rect{50, 50, 50, 50}, &above);
  });
  ui.ClickAt(Vec2{60, 60});
  EXPECT_EQ(above.clicks, 1);
  EXPECT_EQ(below.clicks, 0);
  EXPECT_FALSE(below.hovered);
}

TEST(Interaction, ActiveIsDroppedWhenTheButtonIsUpAtFrameEnd) {
  UiDriver ui;
  Probe p;
  ui.SetScreen([&] { ProbeItem("item", Rect{100, 100, 80, 30}, &p); });
  ui.MoveTo(120, 110);
  ui.PressMouse();
  // The release happened where the item was not drawn (the screen stopped drawing it).
  ui.SetScreen([] {});
  ui.ReleaseMouse();
  EXPECT_EQ(ui::Ctx().active_id, 0u);
}

// The pointer arrives and clicks before the next frame: a touchscreen tap, a click through a remote
// desktop, a quick hand on a busy machine. The click lands on the widget under it all the same.
TEST(Interaction, APointerThatArrivesAndClicksInOneFrameClicks) {
  UiDriver ui;
  int saves = 0;
  bool remember = false;
  std::string name;
  ui.Show([&] {
    if (ui::Button("Save", ui::ButtonVariant::Primary, 0, 0, true)) ++saves;
    ui::Checkbox("Remember me", remember);
    ui::TextField("Name", name, {});
  });
  const struct {
    const char* what;
    const char* target;
    std::function<bool()> done;
  } cases[] = {
      {"a button", "Save", [&] { return saves == 1; }},
      {"a checkbox", "Remember me", [&] { return remember; }},
      {"a field", "##field_Name",
       [&] {
         // The field case proves focus by typing: the text reaches name only if the tap focused
         // the field.
         ui.Type("abc");
         return name == "abc";
       }},
  };
  for (const auto& c : cases) {
    // Each tap starts from empty space, so no earlier hover can help; Tap moves and clicks before
    // any frame has shown the pointer at the target.
    ui.MoveTo(1300, 800);  // over nothing
    ui.Tap(c.target);
    EXPECT_TRUE(c.done()) << c.what;
  }
  EXPECT_EQ(saves, 1) << "one tap, one click";
}

// What holds for a click holds for one that arrives with its pointer: a raised layer still blocks
// the item under it, the later of two overlapping items still takes it, and a press on one item
// released on another clicks neither.
TEST(Interaction, AnArrivingClickKeepsTheRulesOfAClick) {
  UiDriver ui;
  Probe below, above, covered, other;
  bool cover = false;
  ui.SetScreen([&] {
    ProbeItem("below", Rect{0, 0, 200, 200}, &below);
    ProbeItem("above", Rect{50, 50, 50, 50}, &above);
    ProbeItem("covered", Rect{300, 0, 100, 100}, &covered);
    ProbeItem("other", Rect{300, 300, 100, 100}, &other);
    // The layer-2 region covering x 250 to 450 and y 0 to 150 is only added once cover is set, so
    // the first tap meets no blocking.
    if (!cover) return;
    ui::SetCurrentLayer(2);
    ui::AddHitRegion(Rect{250, 0, 200, 150}, 2);
    ui::SetCurrentLayer(0);
  });
  ui.MoveTo(600, 600);
  ui.TapAt(Vec2{60, 60});
  EXPECT_EQ(above.clicks, 1);
  EXPECT_EQ(below.clicks, 0) << "the later item takes the click";

  cover = true;
  // Each tap starts from far away, so it arrives together with its pointer.
  ui.MoveTo(600, 600);
  ui.TapAt(Vec2{320, 20});
  EXPECT_EQ(covered.clicks, 0) << "the raised layer blocks it";

  // Pressed on arrival over one item, released on arrival over another.
  ui.MoveTo(600, 600);
  // A press at (20, 20) over below and a release at (320, 320) over other arrive in one delivery.
  ui.Deliver({sdltest::Button(true, SDL_BUTTON_LEFT, 20, 20),
              sdltest::Button(false, SDL_BUTTON_LEFT, 320, 320)});
  EXPECT_EQ(below.clicks, 0);
  EXPECT_EQ(other.clicks, 0);
}

// ---- Hit regions and layers ----

TEST(HitRegions, AHigherLayerBlocksLowerItemsInThisFrameAndTheNext) {
  UiDriver ui;
  Probe base, raised;
  bool cover = true;
  ui.SetScreen([&] {
    ProbeItem("base", Rect{0, 0, 300, 300}, &base);
    if (!cover) return;
    ui::SetCurrentLayer(2);
    ui::AddHitRegion(Rect{0, 0, 300, 300}, 2);
    // Items drawn while the current layer is 2 belong to that layer, so the region does not block
    // them.
    ProbeItem("raised", Rect{10, 10, 50, 50}, &raised);
    // The layer goes back to 0, so the drawing that follows is not raised.
    ui::SetCurrentLayer(0);
  });
  ui.ClickAt(Vec2{100, 100});
  EXPECT_EQ(base.clicks, 0) << "the region drawn later in the frame blocks through last frame's";
  EXPECT_FALSE(base.hovered);
  ui.ClickAt(Vec2{20, 20});
  EXPECT_EQ(raised.clicks, 1) << "items on the raised layer itself are reachable";

  cover = false;
  ui.Frame();  // the region of the previous frame still blocks in this one
  ui.ClickAt(Vec2{100, 100});
  EXPECT_EQ(base.clicks, 1) << "reachable again once no frame draws the region";
}

// The item spans 50 to 150, but the clip stops at 100, so only the part inside the clip answers
// the pointer: (120, 120) misses and (60, 60) clicks.
TEST(HitRegions, ItemsOutsideTheClipCannotBeReached) {
  UiDriver ui;
  Probe p;
  ui.SetScreen([&] {
    ui::GetRenderer()->PushClip(Rect{0, 0, 100, 100});
    ProbeItem("clipped", Rect{50, 50, 100, 100}, &p);
    ui::GetRenderer()->PopClip();
  });
  ui.ClickAt(Vec2{120, 120});
  EXPECT_EQ(p.clicks, 0);
  ui.ClickAt(Vec2{60, 60});
  EXPECT_EQ(p.clicks, 1);
}

// ---- Focus and Tab ----

class FocusOrder : public ::testing::Test {
 protected:
  // The extra Frame records a Tab order of a, b and c before any test presses Tab, because Tab
  // walks the previous frame's order.
  void SetUp() override {
    ui.SetScreen([] {
      FocusItem("a", Rect{0, 0, 100, 30});
      FocusItem("b", Rect{0, 40, 100, 30});
      FocusItem("c", Rect{0, 80, 100, 30});
    });
    ui.Frame();
  }
  uint64_t Focus() const { return ui::Ctx().focus_id; }
  // This is called outside a frame, and it matches the drawn ids because FocusItem pushes no
  // scope.
  static uint64_t Id(std::string_view label) { return ui::GetId(label); }

  UiDriver ui;
};

// Tab with nothing focused takes the first field, then steps forward and wraps from c to a;
// Shift+Tab goes backwards and wraps from a to c.
TEST_F(FocusOrder, TabWalksTheFieldsOfThePreviousFrame) {
  ui.Press(ui::Key::Tab);
  EXPECT_EQ(Focus(), Id("a")) << "nothing focused: the first";
  ui.Press(ui::Key::Tab);
  EXPECT_EQ(Focus(), Id("b"));
  ui.Press(ui::Key::Tab);
  ui.Press(ui::Key::Tab);
  EXPECT_EQ(Focus(), Id("a")) << "wraps after the last";
  ui.Press(ui::Key::Tab, {.shift = true});
  EXPECT_EQ(Focus(), Id("c")) << "Shift+Tab from the first goes to the last";
}

TEST_F(FocusOrder, ShiftTabWithNothingFocusedStartsAtTheFirst) {
  ui.Press(ui::Key::Tab, {.shift = true});
  EXPECT_EQ(Focus(), Id("a"));
}

TEST_F(FocusOrder, TwoTabsInOneFrameMoveOnce) {
  // Two Tab key codes queued into one frame move the focus only once, so from nothing focused it
  // lands on a, not b.
  ui.Input().keys = {static_cast<uint32_t>(ui::Key::Tab), static_cast<uint32_t>(ui::Key::Tab)};
  ui.Frame();
  EXPECT_EQ(Focus(), Id("a"));
}

TEST_F(FocusOrder, TabResetsTheEditedField) {
  // A Tab press clears edit_id as well as moving the focus.
  ui::Ctx().edit_id = Id("a");
  ui.Press(ui::Key::Tab);
  EXPECT_EQ(ui::Ctx().edit_id, 0u);
}

TEST_F(FocusOrder, ClickOnAFieldTakesFocusAndOnEmptySpaceDropsIt) {
  // (50, 50) falls in b's rect, which spans y 40 to 70; (500, 500) lies over no focusable item,
  // which clears the focus to 0.
  ui.ClickAt(Vec2{50, 50});
  EXPECT_EQ(Focus(), Id("b"));
  ui.ClickAt(Vec2{500, 500});
  EXPECT_EQ(Focus(), 0u);
}

TEST_F(FocusOrder, PendingFocusIsGivenAtTheNextFrameStart) {
  // pending_focus_id is applied when the next frame begins and is then reset to 0.
  ui::Ctx().pending_focus_id = Id("c");
  ui.Frame();
  EXPECT_EQ(Focus(), Id("c"));
  EXPECT_EQ(ui::Ctx().pending_focus_id, 0u);
}

// a appears twice in the order; Tab from a continues after its last entry, giving c rather than b.
TEST(Focus, TabContinuesAfterTheLastAppearanceOfTheFocusedField) {
  UiDriver ui;
  ui.SetScreen([] {
    FocusItem("a", Rect{0, 0, 100, 30});
    FocusItem("b", Rect{0, 40, 100, 30});
    FocusItem("a", Rect{0, 0, 100, 30});
    FocusItem("c", Rect{0, 80, 100, 30});
  });
  ui.Frame();
  ui::Ctx().focus_id = ui::GetId("a");
  ui.Press(ui::Key::Tab);
  EXPECT_EQ(ui::Ctx().focus_id, ui::GetId("c"));
}

TEST(Focus, TabWithAnEmptyPreviousOrderChangesNothing) {
  UiDriver ui;
  ui.SetScreen([] {});
  // With an empty order, even a focus id that matches no field, here 77, is left untouched.
  ui::Ctx().focus_id = 77;
  ui.Press(ui::Key::Tab);
  EXPECT_EQ(ui::Ctx().focus_id, 77u);
}

// ---- Animation ----

TEST(Animation, WithAnimationsOffValuesJumpToTheirEnd) {
  UiDriver ui;  // animations off
  ui.Show([] {
    // With animations off, AnimateTo returns its target at once and AnimateProgress returns 1, so
    // no frame is requested.
    EXPECT_EQ(ui::AnimateTo(1, 0.0f, 10), 0.0f);
    EXPECT_EQ(ui::AnimateTo(1, 1.0f, 10), 1.0f);
    EXPECT_EQ(ui::AnimateProgress(2, 0.5f, 0), 1.0f);
  });
  EXPECT_EQ(ui.WakeDelay(), -1) << "nothing animates";
}

TEST(Animation, EaseTowardTheTargetAndAskForFramesUntilThere) {
  UiDriver ui({.animations = true});
  float value = 0;
  float target = 0;
  ui.SetScreen([&] { value = ui::AnimateTo(1, target, 10); });
  ui.Frame();
  target = 1;
  ui.Frame();
  // One frame of 1/60 s at rate 10 covers 1 - exp(-10/60) of the distance, about 0.1535 on the way
  // from 0 to 1.
  const float expected = 1.0f - std::exp(-10.0f / 60.0f);
  EXPECT_NEAR(value, expected, 1e-4);
  // While the value moves, the driver asks for the next frame at once; once the value reaches the
  // target exactly, it asks for none.
  EXPECT_EQ(ui.WakeDelay(), 0);
  ui.Settle(1000);
  EXPECT_EQ(value, 1.0f);
  EXPECT_EQ(ui.WakeDelay(), -1);
}

TEST(Animation, ProgressRunsACubicEaseAndReplaysAfterAGap) {
  UiDriver ui({.animations = true});
  float progress = 0;
  bool draw = true;
  ui.SetScreen([&] {
    if (draw) progress = ui::AnimateProgress(5, 1.0f, 0);
  });
  ui.Frame();
  EXPECT_EQ(progress, 0.0f);
  ui.Wait(0.5);
  // Progress starts at 0 on the first frame, and half a second into a one-second run it sits at
  // EaseOutCubic(0.5), which is 0.875, within 0.02.
  EXPECT_NEAR(progress, ui::EaseOutCubic(0.5f), 0.02f);
  ui.Settle(1000);
  EXPECT_EQ(progress, 1.0f);

  draw = false;
  // 25 frames of 1/60 s are about 0.42 s, past the 0.3 s gap after which an unused progress
  // restarts from 0.
  for (int i = 0; i < 25; ++i) ui.Frame();  // 0.42 s of frames that do not use the key
  draw = true;
  ui.Frame();
  EXPECT_EQ(progress, 0.0f) << "a value unused for over 0.3 s starts again";
}

TEST(Animation, EaseOutCubicClampsItsInput) {
  const std::pair<float, float> cases[] = {
      {-1, 0}, {0, 0}, {0.5f, 0.875f}, {1, 1}, {2, 1},
  };
  // EaseOutCubic is 1 - (1 - t)^3 with t clamped to 0..1. So 0.5 gives 1 - 0.125 = 0.875, while -1
  // and 2 clamp to 0 and 1.
  for (const auto& [t, v] : cases) EXPECT_FLOAT_EQ(ui::EaseOutCubic(t), v) << t;
}

TEST(Animation, AfterAnIdleWindowNothingJumpsReplaysOrIsDropped) {
  UiDriver ui({.animations = true});
  float progress = 0;
  Rect content;
  ui.SetScreen([&] {
    progress = ui::AnimateProgress(9, 0.2f, 0);
    ui::AnimateTo(10, 1.0f, 10);
    ui::BeginScrollArea("area", Rect{0, 0, 200, 200}, true);
    content = ui::CurrentRect();
    ui::EndScrollArea();
  });
  ui.Frame();
  ui.Settle(1000);
  ASSERT_EQ(progress, 1.0f);
  ASSERT_EQ(content.y, 0);
  // Ten seconds pass without frames. The next frame's DeltaTime is capped at 0.05 s, and the
  // progress, the scroll content position and the stored value all come through unchanged.
  ui.Wait(10);  // idle: no frames
  const int frames = ui.FramesDrawn();
  ui.Frame();
  EXPECT_EQ(ui.FramesDrawn(), frames + 1);
  EXPECT_FLOAT_EQ(ui::DeltaTime(), 0.05f);
  EXPECT_EQ(progress, 1.0f) << "the appear animation does not replay";
  EXPECT_EQ(content.y, 0) << "the scroll area does not fade in again";
  EXPECT_TRUE(ui::Ctx().anims.count(10)) << "values are not dropped for lack of frames";
}

TEST(Animation, StaleValuesAreCollected) {
  UiDriver ui;
  bool draw = true;
  ui.SetScreen([&] {
    if (draw) ui::AnimateTo(42, 1.0f, 10);
  });
  ui.Frame();
  draw = false;
  // Three hundred frames of 1/60 s without the key are enough for its stored value to be removed.
  for (int i = 0; i < 60 * 5; ++i) ui.Frame();  // five seconds of frames without the value
  EXPECT_FALSE(ui::Ctx().anims.count(42));
}

// ---- Redraw and wake-up ----

TEST(Redraw, TimedWakeUpsKeepTheEarliest) {
  UiDriver ui;
  ui.Show([] {
    // RequestRedrawIn returns the delay already pending (-1 when none) and only ever shortens it:
    // 2.0 and 1.0 leave 0.5, while 0.25 lowers it.
    EXPECT_EQ(ui::RequestRedrawIn(0.5), -1);
    EXPECT_EQ(ui::RequestRedrawIn(2.0), 0.5);
    EXPECT_EQ(ui::RequestRedrawIn(1.0), 0.5) << "the longer request did not postpone it";
    ui::RequestRedrawIn(0.25);
  });
  EXPECT_DOUBLE_EQ(ui.WakeDelay(), 0.25);
  ui.Show([] { ui::RequestRedrawIn(-3); });
  EXPECT_EQ(ui.WakeDelay(), 0) << "a negative delay is a wake-up at once";
}

TEST(Redraw, AnIdleFrameAsksForNothingAndAnyInputForOneMoreFrame) {
  UiDriver ui;
  ui.Show([] {});
  ui.MoveTo(20, 20);
  EXPECT_EQ(ui.WakeDelay(), -1);
  // Each kind of input (a key, text, a press, a release) asks for one immediate frame after the
  // frame that handled it, and then the driver goes idle again.
  const SDL_Event inputs[] = {
      sdltest::KeyDown(SDLK_LEFT),
      sdltest::Text("x"),
      sdltest::Button(true, SDL_BUTTON_LEFT, 20, 20),
      sdltest::Button(false, SDL_BUTTON_LEFT, 20, 20),
  };
  for (const SDL_Event& e : inputs) {
    ui.Enqueue({e});
    ui.Frame();
    EXPECT_EQ(ui.WakeDelay(), 0);
    ui.Frame();
    EXPECT_EQ(ui.WakeDelay(), -1);
  }
}

TEST(Redraw, RedrawWinsOverATimedWakeUp) {
  UiDriver ui;
  ui.Show([] {
    ui::RequestRedrawIn(3);
    // An immediate redraw overrides the 3 s timed one, giving a wake delay of 0.
    ui::RequestRedraw();
  });
  EXPECT_EQ(ui.WakeDelay(), 0);
}

// ---- Frame hooks and window-facing state ----

TEST(FrameHooks, EveryHookIsFilledAndReachesTheToolkit) {
  // All seven hooks must be set. background reads the theme when it is called, so a SetTheme made
  // after the hooks were fetched still shows through.
  const platform::FrameHooks hooks = ui::GetFrameHooks();
  ASSERT_TRUE(hooks.init && hooks.background && hooks.begin_frame && hooks.end_frame &&
              hooks.wake_delay && hooks.ime_caret && hooks.requested_cursor);
  UiDriver ui;
  const Color dark = ui::MakeDarkTheme().background;
  EXPECT_EQ(hooks.background().r, dark.r);
  ui::SetTheme(ui::MakeLightTheme());
  EXPECT_FLOAT_EQ(hooks.background().r, 0xfa / 255.0f);
  Rect caret;
  // With no caret set and no cursor asked for, the caret hook reports none and the cursor is the
  // arrow.
  EXPECT_FALSE(hooks.ime_caret(&caret));
  EXPECT_EQ(hooks.requested_cursor(), platform::kCursorArrow);
}

TEST(FrameHooks, CursorAndImeCaretLastOneFrame) {
  UiDriver ui;
  bool ask = true;
  // The cursor and the IME caret must be set again every frame; the frame that stops setting them
  // falls back to the arrow and no caret.
  ui.SetScreen([&] {
    if (!ask) return;
    ui::SetCursor(platform::kCursorHand);
    ui::Ctx().ime_caret_rect = Rect{5, 6, 1, 18};
    ui::Ctx().ime_caret_valid = true;
  });
  ui.Frame();
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
  Rect caret;
  ASSERT_TRUE(ui::GetImeCaretRect(&caret));
  EXPECT_EQ(caret.x, 5);
  ask = false;
  ui.Frame();
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
  EXPECT_FALSE(ui::GetImeCaretRect(&caret));
}

// While input is blocked no widget sees the pointer, the keys or the typed text, and the window
// asks for the wait cursor; unblocked, the same actions land.
TEST(FrameHooks, BlockedInputReachesNoWidget) {
  UiDriver ui;
  int clicks = 0;
  std::string name;
  ui.Show([&] {
    if (ui::Button("Save", 0, 0, 0, true)) ++clicks;
    ui::TextField("Name", name, {});
  });
  // While input is blocked, the click, the typing and Enter all go nowhere, and the requested
  // cursor is the wait cursor.
  ui::BlockInput(true);
  ui.Click("Save");
  ui.TypeInto("Name", "abc");
  ui.Press(ui::Key::Enter);
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(name, "");
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorWait);

  ui::BlockInput(false);
  ui.Click("Save");
  ui.TypeInto("Name", "abc");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(name, "abc");
  EXPECT_NE(ui.RequestedCursor(), platform::kCursorWait);
}

// ---- Clipboard ----

struct CopyCase {
  const char* name;
  bool clipboard_fails;
  // What the driver's clipboard holds after the copy; a refused copy leaves the earlier before
  // text in place.
  std::string clipboard_after;
  std::string toast;
  int toast_kind;
};

TEST(Clipboard, CopyConfirmsOrReportsTheFailure) {
  const CopyCase cases[] = {
      {"taken: confirmed with a success toast", false, "key-123", "Key copied", ui::kToastSuccess},
      {"refused: reported, never confirmed", true, "before", "Could not copy to the clipboard",
       ui::kToastError},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    ui.Show([] {});
    // The clipboard is seeded with before, so a refused write shows as unchanged.
    ui.Services().clipboard = "before";
    ui.Services().clipboard_fails = c.clipboard_fails;
    ui::CopyToClipboard("key-123", "Key copied");
    EXPECT_EQ(ui.Services().clipboard, c.clipboard_after);
    // Exactly one toast is raised: a success toast with the caller's message, or an error toast
    // with a fixed message in place of the confirmation.
    ASSERT_EQ(ui.Toasts().size(), 1u);
    EXPECT_EQ(ui.Toasts()[0].text, c.toast);
    EXPECT_EQ(ui.Toasts()[0].kind, c.toast_kind);
  }
}

struct ReadCase {
  const char* name;
  std::string clipboard;
  bool fails;
  std::string read;
};

TEST(Clipboard, ReadStopsAtTheFirstZeroAndARefusalReadsEmpty) {
  // The length argument keeps the embedded zero in the string, and ReadClipboardText returns only
  // the part before it; a refused read returns the empty string rather than the stored text.
  const ReadCase cases[] = {
      {"stops at the first zero", std::string("abc\0def", 7), false, "abc"},
      {"a refusal reads as nothing", "abc", true, ""},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    ui.Services().clipboard = c.clipboard;
    ui.Services().clipboard_fails = c.fails;
    EXPECT_EQ(ui::ReadClipboardText(), c.read);
  }
}

}  // namespace
