// The headless driver itself: the window's loop over a fake clock, finding what a frame showed,
// and the input it delivers.
#include "ui_driver.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/button.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/text_input.h"
#include "ui/time_format.h"
#include "ui/scroll.h"
#include "ui/toast.h"

namespace {

using uitest::UiDriver;

// ask_in is used by one frame and then reset, so each request is made once. After the 5 s idle
// wait, 0.0004 is rounded up to a whole millisecond and gives a frame 1 ms after t1. A 0.25 s
// request has not fired after 0.2 s but has after 0.4 s, exactly 0.25 s after the frame that made
// it.
TEST(UiDriver, WaitDrawsOnlyTheFramesTheToolkitAsksFor) {
  UiDriver ui;
  std::vector<double> frames;
  double ask_in = -1;
  ui.SetScreen([&] {
    frames.push_back(ui::Now());
    if (ask_in >= 0) ui::RequestRedrawIn(ask_in);
    ask_in = -1;
  });
  ui.Frame();
  const double t0 = frames.back();
  ui.Wait(5);
  EXPECT_EQ(frames.size(), 1u) << "idle: nothing drawn";

  ask_in = 0.0004;  // rounded up to a whole millisecond
  ui.Frame();
  const double t1 = frames.back();
  ui.Wait(1);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_NEAR(frames.back() - t1, 0.001, 1e-9);
  EXPECT_GT(t1, t0 + 5);

  ask_in = 0.25;
  ui.Frame();
  ui.Wait(0.2);
  EXPECT_EQ(frames.size(), 4u) << "the wake-up is still ahead";
  ui.Wait(0.2);
  ASSERT_EQ(frames.size(), 5u) << "counted from the frame that asked";
  EXPECT_NEAR(frames[4] - frames[3], 0.25, 1e-9);
}

TEST(UiDriver, FindsItemsByTheirShownLabelAndTextsByContent) {
  UiDriver ui;
  int saved = 0;
  ui.Show([&] {
    if (ui::Button("Save##form", ui::ButtonVariant::Primary, 0, 0, true)) ++saved;
    ui::Button("Delete##1", ui::ButtonVariant::Danger, 0, 0, true);
    ui::Button("Delete##2", ui::ButtonVariant::Danger, 0, 0, true);
  });
  // Items match by their shown label or their full "##" label. HasText needs the whole text, so
  // "Sav" fails, while TextsContaining matches substrings.
  EXPECT_TRUE(ui.HasItem("Save"));
  EXPECT_TRUE(ui.HasItem("Save##form"));
  EXPECT_EQ(ui.FindAll("Delete").size(), 2u);
  EXPECT_TRUE(ui.HasText("Save"));
  EXPECT_FALSE(ui.HasText("Sav"));
  EXPECT_EQ(ui.TextsContaining("Del").size(), 2u);
  ui.Click("Save");
  EXPECT_EQ(saved, 1);

  // An ambiguous Find reports a non-fatal failure. RectOf with occurrence 1 is the second match,
  // the same item as "Delete##2".
  EXPECT_NONFATAL_FAILURE(ui.Find("Delete"), "pass an occurrence");
  EXPECT_NONFATAL_FAILURE(ui.Click("Export"), "nothing labelled or showing \"Export\"");
  EXPECT_EQ(ui.RectOf("Delete", 1).y, ui.RectOf("Delete##2").y);
}

// The button sits 400 down inside a 100-high area, so clicking it fails until ScrollIntoView. The
// new screen reuses the "list" id, so the scrolled position carries over and the click lands.
TEST(UiDriver, SaysSoWhenATargetIsScrolledOutOfView) {
  UiDriver ui;
  ui.Show([] {
    ui::BeginScrollArea("list", Rect{0, 0, 300, 100}, true);
    ui::NextItemRect(0, 400);
    ui::Button("Far down", ui::ButtonVariant::Secondary, 0, 0, true);
    ui::EndScrollArea();
  });
  EXPECT_NONFATAL_FAILURE(ui.Click("Far down"), "out of view");
  ui.ScrollIntoView("Far down");
  int clicks = 0;
  ui.SetScreen([&] {
    ui::BeginScrollArea("list", Rect{0, 0, 300, 100}, true);
    ui::NextItemRect(0, 400);
    if (ui::Button("Far down", ui::ButtonVariant::Secondary, 0, 0, true)) ++clicks;
    ui::EndScrollArea();
  });
  ui.Click("Far down");
  EXPECT_EQ(clicks, 1);
}

// Text calls are recorded with their layer and slot. Codepoint drawing is recorded as its UTF-8
// text. A later frame with an empty screen clears the record.
TEST(UiDriver, RecordsTextCallsWithTheirLayerAndCodepointDrawing) {
  UiDriver ui;
  ui.Show([] {
    TextEngine* te = ui::GetTextSystem();
    ui::SetCurrentLayer(3);
    te->DrawText(ui::GetRenderer(), Vec2{10, 20}, "Licence", 2, 16, ui::GetTheme().text);
    ui::SetCurrentLayer(0);
    te->DrawCodepoints(ui::GetRenderer(), Vec2{10, 60}, U"\u2022\u2022\u2022", 0, 14,
                       ui::GetTheme().text);
  });
  const uitest::DrawnText* licence = ui.FindText("Licence");
  ASSERT_NE(licence, nullptr);
  EXPECT_EQ(licence->layer, 3);
  EXPECT_EQ(licence->slot, 2);
  EXPECT_FLOAT_EQ(licence->rect.x, 10);
  EXPECT_NEAR(licence->rect.w, ui::GetTextSystem()->MeasureText("Licence", 2, 16), 1e-3);
  EXPECT_TRUE(ui.HasText("\u2022\u2022\u2022"));
  ui.Frame();
  ui.SetScreen([] {});
  ui.Frame();
  EXPECT_TRUE(ui.Texts().empty()) << "the record holds the last frame only";
}

TEST(UiDriver, DeliversKeysTypedTextModifiersAndTheWheel) {
  UiDriver ui;
  std::vector<std::string> seen;
  ui.SetScreen([&] {
    const ui::InputState* in = ui::GetInput();
    for (uint32_t k : in->keys) {
      seen.push_back("key " + std::to_string(k) + (in->ctrl ? " ctrl" : "") +
                     (in->shift ? " shift" : ""));
    }
    if (!in->typed.empty()) seen.push_back("typed " + std::to_string(in->typed.size()));
    for (const ui::WheelTurn& turn : in->wheel) {
      seen.push_back("wheel " + std::to_string(static_cast<int>(turn.notches)));
    }
  });
  ui.Press(ui::Key::C, {.ctrl = true});
  ui.Press(ui::Key::Tab, {.shift = true});
  ui.Type("h\u00e9llo");
  ui.Wheel(-2);
  ui.Press(ui::Key::Enter);
  EXPECT_EQ(seen, (std::vector<std::string>{"key 15 ctrl", "key 13 shift", "typed 5", "wheel -2",
                                            "key 11"}));
}

TEST(UiDriver, TheWallClockAdvancesWithTheDriver) {
  UiDriver ui({.wall_clock = 1700000000});
  EXPECT_EQ(::WallClockNow(), 1700000000);
  // 90.5 s of waiting moves the whole-second wall clock by 90.
  ui.Wait(90.5);
  EXPECT_EQ(::WallClockNow(), 1700000090);
}

// The 2 s toast is gone after a 3 s wait. Hovering a button asks for the hand cursor, and leaving
// returns to the arrow.
TEST(UiDriver, ReadsToastsAndTheRequestedCursor) {
  UiDriver ui;
  ui.Show([] { ui::Button("Open", ui::ButtonVariant::Secondary, 0, 0, true); });
  ui::ShowToast("Copied", ui::kToastSuccess, 2);
  ui.Frame();
  ASSERT_EQ(ui.Toasts().size(), 1u);
  EXPECT_TRUE(ui.HasToast("Copied"));
  EXPECT_EQ(ui.Toasts()[0].kind, ui::kToastSuccess);
  ui.Hover("Open");
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
  ui.Leave();
  EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
  ui.Wait(3);
  EXPECT_FALSE(ui.HasToast("Copied"));
}

// The record keeps every toast shown, also once it has gone, a toast shown again as the newest,
// and the toasts of before a restart of the toolkit, whose new toasts count from the start again.
TEST(UiDriver, RecordsEveryToastShownUntilCleared) {
  UiDriver ui;
  ui.Show([] {});
  const auto texts = [&] {
    std::vector<std::string> out;
    for (const uitest::ShownToast& t : ui.ToastsShown()) out.push_back(t.text);
    return out;
  };
  // The record counts the renewal and also a toast not yet drawn. It survives ResetToolkit, and
  // only ClearToastsShown empties it.
  ui::ShowToast("Saved", ui::kToastSuccess, 2);
  ui.Frame();
  ui::ShowToast("Saved", ui::kToastSuccess, 2);  // renewed on screen
  ui.Frame();
  EXPECT_EQ(ui.Toasts().size(), 1u);
  ui::ShowToast("Failed", ui::kToastError, 2);  // no frame yet
  EXPECT_EQ(texts(), (std::vector<std::string>{"Saved", "Saved", "Failed"}));
  ui.Wait(10);
  EXPECT_TRUE(ui.Toasts().empty());
  EXPECT_EQ(ui.ToastsShownWith("Saved"), 2);
  EXPECT_EQ(ui.ToastsShown().back().kind, ui::kToastError);
  ui.ResetToolkit();
  ui.Show([] {});
  ui::ShowToast("Again", ui::kToastInfo, 2);
  ui.Frame();
  EXPECT_EQ(texts(), (std::vector<std::string>{"Saved", "Saved", "Failed", "Again"}));
  ui.ClearToastsShown();
  ui.Wait(1);
  EXPECT_TRUE(ui.ToastsShown().empty());
}

// The verbs a screen's test uses, on a small form: two labelled fields, a busy button, rows
// that each have their own "Revoke", a tooltip and a double-click area.
struct Form {
  std::string name, secret;
  bool busy = true;
  int revoked_row = -1, double_clicks = 0, clicks = 0;

  void Draw() {
    ui::TextInputOptions plain;
    plain.placeholder = "Your name";
    ui::TextField("Name", name, plain);
    ui::TextInputOptions hidden;
    hidden.password = true;
    ui::TextField("Secret", secret, hidden);
    // While busy, the button shows "Saving..." and is disabled.
    ui::Button(busy ? "Saving..." : "Save", ui::ButtonVariant::Primary, 0, 0, !busy);
    for (int row = 0; row < 3; ++row) {
      // The row id makes each row's "Revoke" a separate item, so ClickInRow can tell them apart.
      ui::PushIdInt(row);
      ui::BeginRow(30);
      const Rect cell = ui::NextItemRect(200, 30);
      ui::GetTextSystem()->DrawText(ui::GetRenderer(), Vec2{cell.x, cell.y + 6},
                                    "key-" + std::to_string(row), 0, 14, ui::GetTheme().text);
      if (ui::Button("Revoke", ui::ButtonVariant::Ghost, 0, 0, true)) revoked_row = row;
      ui::EndRow();
      ui::PopId();
    }
    if (ui::Button("Info", ui::ButtonVariant::Ghost, 0, 0, true)) ++clicks;
    if (ui::LastItemHovered()) ui::SetTooltip("More about this");
    // The double-click counter and the tooltip both depend on the Info button being the last
    // hovered item.
    if (ui::LastItemHovered() && ui::GetInput()->double_clicked) ++double_clicks;
  }
};

TEST(UiDriverVerbs, FieldsByLabelRowsTooltipsAndEnabledState) {
  UiDriver ui;
  Form form;
  ui.Show([&] { form.Draw(); });

  // The placeholder is not reported as field text. The password field shows bullets, not
  // "hunter2". Typing again replaces the old text.
  EXPECT_EQ(ui.FieldText("Name"), "") << "the placeholder is not the field's text";
  ui.TypeInto("Name", "Ada");
  ui.TypeInto("Secret", "hunter2");
  EXPECT_EQ(form.name, "Ada");
  EXPECT_EQ(form.secret, "hunter2");
  EXPECT_EQ(ui.FieldText("Name"), "Ada");
  EXPECT_EQ(ui.FieldText("Secret").find("hunter2"), std::string::npos) << "shown as bullets";
  ui.TypeInto("Name", "Grace");
  EXPECT_EQ(form.name, "Grace") << "typing into a field replaces what it held";

  EXPECT_FALSE(ui.IsEnabled("Saving..."));
  form.busy = false;
  ui.Frame();
  EXPECT_TRUE(ui.IsEnabled("Save"));

  // Finds the row that shows "key-1", then clicks the "Revoke" in that row.
  ui.ClickInRow("key-1", "Revoke");
  EXPECT_EQ(form.revoked_row, 1);

  ui.Hover("Info");
  ui.Wait(1);
  EXPECT_EQ(ui.Tooltip(), "More about this");
  ui.DoubleClick("Info");
  EXPECT_EQ(form.double_clicks, 1);
  // Hover did not click, so the double click alone accounts for both Info clicks.
  EXPECT_EQ(form.clicks, 2);
}

TEST(UiDriverVerbs, AFailedLookUpListsWhatTheFrameShows) {
  UiDriver ui;
  Form form;
  ui.Show([&] { form.Draw(); });
  // A failed look-up lists the frame's texts, such as "key-2", in its message.
  EXPECT_NONFATAL_FAILURE(ui.Click("Delete"), "text \"key-2\"");
  EXPECT_NONFATAL_FAILURE(ui.ClickInRow("key-9", "Revoke"), "no row shows \"key-9\"");
}

// The release frame disables the button and asks for a redraw. The second ClickNoSettle sees it
// disabled, so the count stays at 1.
TEST(UiDriverVerbs, AClickThatDoesNotSettleSeesTheFrameOfTheRelease) {
  UiDriver ui;
  int clicks = 0;
  bool enabled = true;
  ui.Show([&] {
    if (ui::Button("Send", ui::ButtonVariant::Primary, 0, 0, enabled)) {
      ++clicks;
      enabled = false;  // busy until an answer
      ui::RequestRedraw();
    }
  });
  ui.ClickNoSettle("Send");
  EXPECT_EQ(clicks, 1);
  ui.ClickNoSettle("Send");
  EXPECT_EQ(clicks, 1) << "a second click on a busy button sends nothing";
  EXPECT_FALSE(ui.IsEnabled("Send"));
}

}  // namespace
