// Toasts and tooltips.
#include "ui/toast.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/toast_sink.h"
#include "ui/context.h"
#include "ui/button.h"
#include "ui/context_internal.h"
#include "ui/file_dialog.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// Collects the listed toasts' texts in the driver's order, which is oldest first: after A, B, A,
// C, D and E the list reads B, A, C, D, E.
std::vector<std::string> Texts(const UiDriver& ui) {
  std::vector<std::string> texts;
  for (const uitest::ShownToast& t : ui.Toasts()) texts.push_back(t.text);
  return texts;
}

// The toast boxes of the last frame, newest first.
std::vector<Rect> Boxes(const UiDriver& ui) {
  std::vector<Rect> boxes;
  for (const ui::RecordedItem* item : ui.FindAll("toast")) boxes.push_back(item->rect);
  return boxes;
}

// Shown at 0 s for 4 s and shown again with the same text at 3 s with a 1 s time, the toast is
// still listed at 6.5 s and gone by 7.5 s. So the renewal restarts its 4 s from 3 s and ignores
// the new kind and time.
TEST(Toasts, TheSameTextRenewsTheNewestToast) {
  UiDriver ui;
  ui.Show([] {});
  ui::ShowToast("Saved", ui::kToastSuccess, 4);
  ui.Wait(3);
  ui::ShowToast("Saved", ui::kToastError, 1);
  ASSERT_EQ(ui.Toasts().size(), 1u);
  EXPECT_EQ(ui.Toasts()[0].kind, ui::kToastSuccess) << "only its time is renewed";
  // Each wait is followed by a frame so that expiry is checked at that moment; with animations off
  // a wait alone may draw nothing and the list would not change.
  ui.Wait(3.5);
  ui.Frame();
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"Saved"}) << "lives 4 s from the renewal";
  ui.Wait(1);
  ui.Frame();
  EXPECT_TRUE(ui.Toasts().empty());
}

// A repeated text is renewed only when it is the newest toast, so A, B, A gives three toasts. A
// sixth toast pushes out the oldest, here the first "A", so at most five are kept.
TEST(Toasts, OnlyTheNewestIsRenewedAndAtMostFiveAreKept) {
  UiDriver ui;
  ui.Show([] {});
  for (const char* text : {"A", "B", "A"}) ui::ShowToast(text, ui::kToastInfo, 4);
  EXPECT_EQ(Texts(ui), (std::vector<std::string>{"A", "B", "A"}));
  for (const char* text : {"C", "D", "E"}) ui::ShowToast(text, ui::kToastInfo, 4);
  EXPECT_EQ(Texts(ui), (std::vector<std::string>{"B", "A", "C", "D", "E"}));
  EXPECT_EQ(ui.WakeDelay(), 0) << "a new toast asks for a frame";
}

// The frame times are made relative to the first frame. They must show frames only during the
// first 0.3 s of slide-in, then none until the fade starts at 3.78 s, 0.22 s before the end. A
// frame must land within 2 ms of that start, and the last frame must fall between 4.0 and 4.03 s.
TEST(Toasts, AFourSecondToastSlidesInStaysFadesAndGoesWithoutInput) {
  UiDriver ui({.animations = true});
  std::vector<double> frame_times;
  ui.SetScreen([&] { frame_times.push_back(ui::Now()); });
  ui::ShowToast("Exported", ui::kToastSuccess, 4);
  ui.Wait(5);
  ASSERT_FALSE(frame_times.empty());
  const double shown = frame_times.front();  // a toast shown between frames starts with the next
  for (double& t : frame_times) t -= shown;
  // Frames while it slides in, then none until its fade must begin, then the fade.
  int idle_gap_frames = 0;
  bool woke_for_fade = false;
  for (double t : frame_times) {
    if (t > 0.3 && t < 3.779) ++idle_gap_frames;
    if (t >= 3.78 && t < 3.782) woke_for_fade = true;
  }
  EXPECT_EQ(idle_gap_frames, 0);
  EXPECT_TRUE(woke_for_fade);
  EXPECT_GT(frame_times.back(), 4.0) << "removed in the first frame after 4 s";
  EXPECT_LT(frame_times.back(), 4.03);
  EXPECT_TRUE(ui.Toasts().empty());
  // A wake delay of -1 means no wake-up is pending once the last toast is gone.
  EXPECT_EQ(ui.WakeDelay(), -1);
}

// Compares the box during the slide-in frame with the box 0.3 s later. The steady box's left edge
// is 400 left of the 1360-wide window's right edge, that is 1360 - 20 - 380.
TEST(Toasts, FullyVisibleBetweenSlideInAndFadeOut) {
  UiDriver ui({.animations = true});
  ui.SetScreen([] {});
  ui.Frame();
  ui::ShowToast("Exported", ui::kToastSuccess, 4);
  ui.Frame();
  const Rect sliding = Boxes(ui).at(0);
  ui.Wait(0.3);
  const Rect steady = Boxes(ui).at(0);
  EXPECT_GT(sliding.x, steady.x) << "slides in from the right";
  EXPECT_FLOAT_EQ(steady.x, 1360 - 20 - 380);
  bool opaque = false;
  // Layer 14 holds the toast's shapes; once steady, at least one of them is drawn at full alpha.
  for (const uitest::DrawnShape& s : ui.Shapes(14)) opaque = opaque || s.color.a == 1;
  EXPECT_TRUE(opaque);
  ui.Wait(3.55);  // 3.9 s after it was shown: fading
  bool fading = true;
  // While fading, every layer 14 shape must be below full alpha, not just some of them.
  for (const uitest::DrawnShape& s : ui.Shapes(14)) fading = fading && s.color.a < 1;
  EXPECT_TRUE(fading);
}

// The newest toast sits lowest, its bottom 20 above the 860-high window's bottom, and the older
// one sits 10 above it. Clicking the newest removes it, and after 1 s the older one has moved down
// into its place.
TEST(Toasts, ClickDismissesAndTheToastAboveGlidesDown) {
  UiDriver ui({.animations = true});
  ui.Show([] {});
  ui::ShowToast("First", ui::kToastInfo, 10);
  ui::ShowToast("Second", ui::kToastInfo, 10);
  ui.Wait(0.5);
  std::vector<Rect> boxes = Boxes(ui);
  ASSERT_EQ(boxes.size(), 2u);
  const Rect newest = boxes[0], older = boxes[1];
  EXPECT_FLOAT_EQ(newest.y + newest.h, 860 - 20);
  EXPECT_FLOAT_EQ(older.y + older.h, newest.y - 10) << "10 DIPs above the newer one";

  // Clicks 20 in and 10 down from the newest box's corner, well inside it.
  ui.ClickAt(Vec2{newest.x + 20, newest.y + 10});
  ui.Wait(1);
  EXPECT_EQ(Texts(ui), std::vector<std::string>{"First"});
  boxes = Boxes(ui);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NEAR(boxes[0].y + boxes[0].h, 860 - 20, 0.01) << "took the freed place";
}

// Three toasts shown without a frame between them must still be stacked apart rather than drawn on
// top of each other.
TEST(Toasts, ToastsShownInTheSameInstantGetTheirOwnPlaces) {
  UiDriver ui({.animations = true});
  ui.Show([] {});
  ui::ShowToast("One", ui::kToastInfo, 10);
  ui::ShowToast("Two", ui::kToastWarning, 10);
  ui::ShowToast("Three", ui::kToastError, 10);
  ui.Wait(1);
  const std::vector<Rect> boxes = Boxes(ui);
  ASSERT_EQ(boxes.size(), 3u);
  // Checks each neighbouring pair: the older box (i + 1) ends 10 above the top of the newer box
  // (i).
  for (size_t i = 0; i + 1 < boxes.size(); ++i) {
    EXPECT_NEAR(boxes[i + 1].y + boxes[i + 1].h, boxes[i].y - 10, 0.01) << "toast " << i + 1;
  }
}

// In a 300-wide window a one-line toast is 260 wide and 46 high. A long text wraps into more than
// two lines on layer 14. Each line is at most 208 wide (260 - 52) and starts 42 in from the box's
// left. The box height is the number of lines times the line height, plus 24.
TEST(Toasts, SizeFollowsTheWindowAndTheText) {
  UiDriver ui({.viewport = {300, 600}});
  ui.Show([] {});
  ui::ShowToast("Short", ui::kToastInfo, 4);
  ui.Frame();
  Rect box = Boxes(ui).at(0);
  EXPECT_FLOAT_EQ(box.w, 260) << "a narrow window: 40 less than its width";
  EXPECT_FLOAT_EQ(box.h, 46) << "one line";

  const std::string long_text =
      "The export finished, but three of the selected keys could not be written because their "
      "application was deleted in the meantime";
  ui::ShowToast(long_text, ui::kToastWarning, 4);
  ui.Frame();
  box = Boxes(ui).at(0);
  // The long toast is now the newest, so box is its box. A line belongs to it when its top lies
  // inside that box.
  const std::vector<const uitest::DrawnText*> lines = [&] {
    std::vector<const uitest::DrawnText*> out;
    for (const uitest::DrawnText& t : ui.Texts()) {
      if (t.layer == 14 && t.rect.y >= box.y && t.rect.y < box.y + box.h) out.push_back(&t);
    }
    return out;
  }();
  ASSERT_GT(lines.size(), 2u);
  for (const uitest::DrawnText* line : lines) {
    EXPECT_LE(line->rect.w, 260 - 52) << line->text;
    EXPECT_FLOAT_EQ(line->rect.x, box.x + 42);
  }
  EXPECT_FLOAT_EQ(box.h, lines.size() * lines[0]->rect.h + 24);
}

// An item under the whole 1360 by 860 window must not see a click on the toast, because toasts
// draw and take input on layer 14. With animations off, the clicked toast is gone within 0.5 s.
TEST(Toasts, DrawOnTheirLayerAboveEverythingAndTakeTheClick) {
  UiDriver ui;
  bool beneath = false;
  ui.Show([&] {
    if (ui::ItemBehavior(ui::GetId("under"), Rect{0, 0, 1360, 860}, nullptr, nullptr, false)) {
      beneath = true;
    }
  });
  ui::ShowToast("Saved", ui::kToastSuccess, 4);
  ui.Frame();
  const ui::RecordedItem* toast = ui.Find("toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_EQ(toast->layer, 14);
  EXPECT_TRUE(ui.FindText("Saved") && ui.FindText("Saved")->layer == 14);
  ui.ClickAt(Vec2{toast->rect.x + 30, toast->rect.y + 20});
  EXPECT_FALSE(beneath);
  ui.Wait(0.5);
  EXPECT_TRUE(ui.Toasts().empty()) << "animations off: gone once its shortened time is over";
}

// After 60 idle seconds with no frames, a toast shown before the next frame must count its 4 s
// from that frame. Otherwise it would already be expired when first drawn.
TEST(Toasts, AToastShownAfterAnIdleSpellIsNotLostToTheStaleFrameTime) {
  UiDriver ui;
  ui.Show([] {});
  ui.Wait(60);  // idle: no frames, the toolkit's frame time is a minute old
  ui::ShowToast("Key created", ui::kToastSuccess, 4);  // as from a completion before the frame
  ui.Frame();
  EXPECT_TRUE(ui.HasText("Key created"));
  ui.Wait(3);
  EXPECT_TRUE(ui.HasToast("Key created")) << "it lives its four seconds from the frame";
}

// A file dialog is modal inside the frame that opened it, and the user may take longer over it
// than a toast lives: a toast shown after it, new or renewed, still lives its whole time from the
// first frame drawn after the dialog.
TEST(Toasts, AToastShownAfterAFileDialogLivesItsTimeAfterIt) {
  // The process id in the name keeps parallel runs of this test from writing the same file.
  const std::string path = testing::TempDir() + "vd_toast_after_dialog_" + std::to_string(getpid()) + ".txt";
  const struct {
    const char* what;
    bool shown_before;
  } cases[] = {{"a new toast", false}, {"a renewed toast", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UiDriver ui;
    ScriptedFileChooser files;
    files.answers.push_back(path);
    // The scripted dialog moves the clock 10 s while it is open, longer than the toast's 4 s.
    files.while_open = [&ui] { ui.PassTime(10); };
    InstallFileChooser(&files);
    ui.Show([] {
      if (ui::Button("Export", ui::ButtonVariant::Primary, 0, 0, true) &&
          SaveFileDialog("export.txt", "exported", {})) {
        ui::ShowToast("Exported", ui::kToastSuccess, 4);
      }
    });
    // In the renewed case the toast is already 1 s old when the dialog opens. Counted from before
    // the dialog, the dialog's 10 s would expire it.
    if (c.shown_before) {
      ui::ShowToast("Exported", ui::kToastSuccess, 4);
      ui.Wait(1);
    }
    ui.Click("Export");
    // The chooser is a loop-local, so it is uninstalled before the end of the iteration destroys
    // it.
    InstallFileChooser(nullptr);
    ASSERT_EQ(files.dialogs_shown, 1);
    EXPECT_TRUE(ui.HasText("Exported")) << "drawn after the dialog";
    ui.Wait(3.5);
    ui.Frame();
    EXPECT_TRUE(ui.HasText("Exported")) << "still there 3.5 s after the dialog";
    ui.Wait(1);
    ui.Frame();
    EXPECT_TRUE(ui.Toasts().empty()) << "gone once its 4 s are over";
  }
  // Deletes the file at the path the scripted dialog answered with.
  std::remove(path.c_str());
}

// The sink's numeric kind 3 must arrive as ui::kToastError.
TEST(Toasts, CoreErrorsReachTheToastsThroughTheSink) {
  UiDriver ui;
  ui.Show([] {});
  ShowToastThroughSink("Request failed", 3, 4.0f);
  ASSERT_EQ(ui.Toasts().size(), 1u);
  EXPECT_EQ(ui.Toasts()[0].text, "Request failed");
  EXPECT_EQ(ui.Toasts()[0].kind, ui::kToastError);
}

// ---- Tooltips ----

struct TooltipScreen {
  Rect item{100, 100, 80, 30};
  Rect other{300, 100, 80, 30};
  // Each SetTooltip follows the ItemBehavior call it belongs to, so the text is attached to the
  // item declared just before it.
  void Draw() {
    ui::ItemBehavior(ui::GetId("item"), item, nullptr, nullptr, false);
    ui::SetTooltip("Copies the key");
    ui::ItemBehavior(ui::GetId("other"), other, nullptr, nullptr, false);
    ui::SetTooltip("Deletes the key");
  }
};

// The tooltip box of the last frame (the body on layer 15), or an empty rect.
Rect TooltipBox(const UiDriver& ui) {
  // Takes the second layer 15 shape as the body. With fewer than two shapes it returns an empty
  // rect, whose zero width lets a caller detect that no tooltip was drawn.
  const std::vector<uitest::DrawnShape> shapes = ui.Shapes(15);
  return shapes.size() >= 2 ? shapes[1].rect : Rect{};
}

// The tooltip needs about 0.5 s of rest. Moving to another item restarts the wait: 0.3 s on "item"
// and then 0.3 s on "other" show nothing, and 0.2 s more shows "Deletes the key". Its box sits at
// the item's x of 300 and at y 136, which is 100 + 30 + 6.
TEST(Tooltips, AppearAfterTheMouseRestsAndRestartOnAnotherItem) {
  UiDriver ui;
  TooltipScreen screen;
  ui.Show([&] { screen.Draw(); });
  ui.MoveTo(120, 110);
  EXPECT_FALSE(ui.HasText("Copies the key"));
  EXPECT_GT(ui.WakeDelay(), 0.4) << "a wake-up for when the delay is over";
  ui.Wait(0.3);
  EXPECT_FALSE(ui.HasText("Copies the key"));
  ui.MoveTo(320, 110);
  ui.Wait(0.3);
  EXPECT_FALSE(ui.HasText("Deletes the key")) << "the delay starts again";
  ui.Wait(0.2);
  const uitest::DrawnText* tip = ui.FindText("Deletes the key");
  ASSERT_NE(tip, nullptr);
  EXPECT_EQ(tip->layer, 15);
  EXPECT_FLOAT_EQ(TooltipBox(ui).x, 300);
  EXPECT_FLOAT_EQ(TooltipBox(ui).y, 136) << "6 below its item";
  EXPECT_FALSE(ui.HasText("Copies the key")) << "only the hovered item's text";
}

// Where a tooltip box lands; an edge left out depends on the text's width or height.
struct TooltipPlacementCase {
  const char* name;
  Vec2 viewport;
  Rect item;
  std::optional<float> left, right, top, bottom;
};

// The first case places the box 6 below the item (136 = 100 + 30 + 6). The second, in a 400 by 300
// window, places it above: its right edge is 396 = 400 - 4 and its bottom is 264 = 270 - 6. The
// third keeps it 4 from the left edge and 6 below the item (126 = 100 + 20 + 6).
TEST(Tooltips, StayInsideTheWindow) {
  const TooltipPlacementCase cases[] = {
      {"room below: 6 under its item, at its left", {1360, 860}, {100, 100, 80, 30}, 100, {},
       136, {}},
      {"near the corner: above, 4 from the right edge", {400, 300}, {350, 270, 40, 20}, {}, 396,
       {}, 264},
      {"near the left edge: never closer than 4", {60, 300}, {10, 100, 40, 20}, 4, {}, 126, {}},
  };
  for (const TooltipPlacementCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui({.viewport = c.viewport});
    TooltipScreen screen;
    screen.item = c.item;
    ui.Show([&] { screen.Draw(); });
    ui.MoveTo(c.item.x + 10, c.item.y + 10);
    // 0.5 s is long enough for the hover delay seen in the previous test.
    ui.Wait(0.5);
    ASSERT_TRUE(ui.HasText("Copies the key"));
    const Rect box = TooltipBox(ui);
    ASSERT_GT(box.w, 0);
    if (c.left) {
      EXPECT_FLOAT_EQ(box.x, *c.left);
    }
    if (c.right) {
      EXPECT_FLOAT_EQ(box.x + box.w, *c.right);
    }
    if (c.top) {
      EXPECT_FLOAT_EQ(box.y, *c.top);
    }
    if (c.bottom) {
      EXPECT_FLOAT_EQ(box.y + box.h, *c.bottom);
    }
  }
}

// With the mouse over neither item, no tooltip text is set and nothing is drawn on layer 15.
TEST(Tooltips, NoTooltipForAnItemThatIsNotHovered) {
  UiDriver ui;
  TooltipScreen screen;
  ui.Show([&] { screen.Draw(); });
  ui.MoveTo(700, 700);
  ui.Wait(1);
  EXPECT_TRUE(ui::Ctx().tooltip_text.empty());
  EXPECT_TRUE(ui.Shapes(15).empty());
}

}  // namespace
