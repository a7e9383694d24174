/*
 * Tests modal dialogs and the confirm dialog by drawing them through UiDriver and checking what
 * lands on layer 2, the modal's layer, and what happens to the caller's open flag. The modal tests
 * cover sizing in a small window, the height measured from the second frame, blocking input to
 * widgets behind, clearing focus and popups on opening, resetting the scroll, nested layers, the
 * order in which Escape closes things, and footer buttons. ConfirmTest keeps `open`, `word` and
 * the last non-zero result across frames so each test can reopen the dialog and check how it
 * reported the outcome.
 */
#include "ui/modal.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/button.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/popup.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using ui::Key;

// A body of n text lines.
void Lines(int n) {
  // Every line has the same text, so FindText("line") always returns one of these lines; the tests
  // use it to track how far the body has scrolled.
  for (int i = 0; i < n; ++i) ui::Text("line");
}

// Smaller than the 460-wide modal and the 40-line body, so the panel must shrink to fit and its
// body must scroll.
constexpr Vec2 kSmallWindow{400, 300};

// A modal wider than the small window, whose 40 lines overflow it.
void ShowLongModal(UiDriver& ui, bool& open) {
  // Show draws with `open` captured by reference, so an Escape or a close button can clear the
  // caller's flag between frames.
  ui.Show([&open] {
    if (ui::BeginModal("##m", "Details", &open, 460)) {
      Lines(40);
      ui::EndModal();
    }
  });
}

// `began` starts true so the check proves that BeginModal returned false for a closed flag; the
// nullptr flag case must also draw nothing.
TEST(Modal, DrawsNothingWhileClosed) {
  UiDriver ui;
  bool open = false;
  bool began = true;
  ui.Show([&] {
    began = ui::BeginModal("##m", "Title", &open, 460);
    // EndModal is called even though BeginModal returned false here, to show that an unmatched
    // EndModal does nothing.
    ui::EndModal();  // harmless without an open modal
    ui::BeginModal("##null", "Title", nullptr, 460);
  });
  EXPECT_FALSE(began);
  EXPECT_FALSE(ui.HasText("Title"));
  EXPECT_TRUE(ui.Shapes(2).empty());
}

// In the 400x300 window the 460-wide panel is clamped to 368 wide at x 16 (16 on each side) and to
// 252 tall.
TEST(Modal, ThePanelFitsASmallWindowAndItsBodyScrolls) {
  UiDriver ui({.viewport = kSmallWindow});
  bool open = true;
  ShowLongModal(ui, open);
  const auto panel = widgettest::ModalPanel(ui, 2);
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->w, 368);
  EXPECT_FLOAT_EQ(panel->h, 252);
  EXPECT_FLOAT_EQ(panel->x, 16);
  // The body scrolls: the wheel over it moves its content.
  const uitest::DrawnText* first = ui.FindText("line");
  ASSERT_NE(first, nullptr);
  const float before = first->rect.y;
  // The point (200, 150) is the window's centre, which lies over the modal body. The wait of one
  // second gives the smooth scroll time to reach its target.
  ui.MoveTo(200, 150);
  ui.Wheel(-1);
  ui.Wait(1);
  EXPECT_LT(ui.FindText("line")->rect.y, before);
}

TEST(Modal, TakesItsMeasuredHeightFromTheSecondFrame) {
  UiDriver ui;
  bool open = true;
  ui.SetScreen([&] {
    if (ui::BeginModal("##m", "Short", &open, 460)) {
      Lines(2);
      ui::EndModal();
    }
  });
  ui.Frame();
  // On the first frame the body has not been measured, so the panel takes this fixed height; once
  // the frames settle, the two-line body is measured and the panel is shorter.
  EXPECT_FLOAT_EQ(widgettest::ModalPanel(ui, 2)->h, 120 + 56 + 24);
  ui.Settle();
  EXPECT_LT(widgettest::ModalPanel(ui, 2)->h, 120 + 56 + 24);
}

TEST(Modal, BlocksEverythingUnderIt) {
  UiDriver ui;
  bool open = false;
  int behind = 0;
  ui.Show([&] {
    if (ui::Button("Behind", ui::ButtonVariant::Primary, 0, 0, true)) ++behind;
    if (ui::BeginModal("##m", "On top", &open, 300)) {
      ui::Text("body");
      ui::EndModal();
    }
  });
  // The button's rect is read while the modal is still closed, before the overlay covers it; the
  // modal is then opened and clicked at that spot.
  const Rect button = ui.RectOf("Behind");
  open = true;
  ui.Frame();
  ui.ClickAt(widgettest::Centre(button));
  EXPECT_EQ(behind, 0);
  EXPECT_TRUE(open) << "a click on the overlay does not close the modal";
}

TEST(Modal, OpeningClearsTheFocusOfAFieldBehindIt) {
  UiDriver ui;
  bool open = false;
  std::string text;
  ui.Show([&] {
    ui::TextInput("##behind", text, {});
    if (ui::BeginModal("##m", "Dialog", &open, 300)) ui::EndModal();
  });
  ui.Click("##behind");
  // The field has focus before the modal opens. After the frame that opens the modal, focus_id is
  // 0 and typing no longer reaches the text.
  ASSERT_NE(ui::Ctx().focus_id, 0u);
  open = true;
  ui.Frame();
  EXPECT_EQ(ui::Ctx().focus_id, 0u);
  ui.Type("x");
  EXPECT_EQ(text, "");
}

TEST(Modal, OpeningClosesAnOpenPopup) {
  UiDriver ui;
  bool open = false;
  ui.Show([&] {
    if (ui::Button("Menu", ui::ButtonVariant::Secondary, 0, 0, true)) ui::OpenPopup("##menu");
    if (ui::BeginPopup("##menu", 160, 200)) {
      ui::MenuItem("Rename", 0, false, true);
      ui::EndPopup();
    }
    if (ui::BeginModal("##m", "Dialog", &open, 300)) {
      ui::Text("body");
      ui::EndModal();
    }
  });
  ui.Click("Menu");
  ASSERT_TRUE(ui::IsPopupOpen("##menu"));
  // The popup is still drawn in the same frame that opens the modal, so the modal itself must
  // close the popup rather than rely on the popup not being drawn.
  open = true;  // as a shortcut or a completion would open it, with the menu still drawn
  ui.Frame();
  ui.Settle();
  EXPECT_FALSE(ui::IsPopupOpen("##menu"));
  EXPECT_FALSE(ui.HasText("Rename"));
  EXPECT_TRUE(ui.HasText("body"));
}

TEST(Modal, AReopenedModalStartsScrolledToTheTop) {
  UiDriver ui({.viewport = kSmallWindow});
  bool open = true;
  ShowLongModal(ui, open);
  const float top = ui.FindText("line")->rect.y;
  ui.MoveTo(200, 150);
  // Three notches down, then a one-second wait so the scroll finishes before the positions are
  // compared.
  ui.Wheel(-3);
  ui.Wait(1);
  ASSERT_LT(ui.FindText("line")->rect.y, top) << "scrolled down";

  // Escape clears `open`; on reopening, the first line must be back at its original y, so the
  // saved scroll offset is not kept.
  ui.Press(Key::Escape);
  ASSERT_FALSE(open);
  open = true;
  ui.Frame();
  ui.Settle();
  EXPECT_FLOAT_EQ(ui.FindText("line")->rect.y, top);
}

TEST(Modal, NestedModalsLayerAndEscapeClosesOnlyTheTopOne) {
  UiDriver ui;
  bool outer = true, inner = true;
  int layer_inside_inner = -1, layer_after_inner = -1;
  ui.Show([&] {
    if (ui::BeginModal("##outer", "Outer", &outer, 500)) {
      ui::Text("outer body");
      if (ui::BeginModal("##inner", "Inner", &inner, 300)) {
        layer_inside_inner = ui::CurrentLayer();
        ui::EndModal();
      }
      layer_after_inner = ui::CurrentLayer();
      ui::EndModal();
    }
  });
  // The outer modal draws on layer 2 and the nested one on layer 4. Ending the inner modal returns
  // to layer 2, and once both are closed the layer is back to 0.
  EXPECT_EQ(layer_inside_inner, 4);
  EXPECT_EQ(layer_after_inner, 2);
  // Each Escape closes only the topmost open modal: the first press closes the inner one, the
  // second closes the outer one.
  ui.Press(Key::Escape);
  EXPECT_FALSE(inner);
  EXPECT_TRUE(outer);
  ui.Press(Key::Escape);
  EXPECT_FALSE(outer);
  EXPECT_EQ(ui::CurrentLayer(), 0);
}

TEST(Modal, EscapeClosesAnOpenPopupFirst) {
  UiDriver ui;
  bool open = true;
  ui.Show([&] {
    if (ui::BeginModal("##m", "With menu", &open, 400)) {
      if (ui::Button("Menu", ui::ButtonVariant::Secondary, 0, 0, true)) ui::OpenPopup("##menu");
      if (ui::BeginPopup("##menu", 160, 200)) {
        ui::MenuItem("Item", 0, false, true);
        ui::EndPopup();
      }
      ui::EndModal();
    }
  });
  ui.Click("Menu");
  ASSERT_TRUE(ui.HasText("Item"));
  // The first Escape goes to the popup inside the modal, and the modal stays open; only the second
  // Escape closes the modal.
  ui.Press(Key::Escape);
  EXPECT_FALSE(ui.HasText("Item"));
  EXPECT_TRUE(open);
  ui.Press(Key::Escape);
  EXPECT_FALSE(open);
}

TEST(Modal, TheCloseButtonAndFooterButtonsClose) {
  UiDriver ui;
  bool open = true;
  int saved = 0;
  ui.Show([&] {
    if (ui::BeginModal("##m", "Edit", &open, 400)) {
      ui::Text("body");
      ui::BeginModalFooter();
      if (ui::ModalFooterButton("Save##footer", ui::ButtonVariant::Primary, true)) {
        ++saved;
        open = false;
      }
      ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true);
      ui::EndModalFooter();
      ui::EndModal();
    }
  });
  const Rect save = ui.RectOf("Save##footer");
  const Rect cancel = ui.RectOf("Cancel");
  // Footer buttons are laid out right to left with an 8 DIP gap, so Cancel, drawn second, ends 8
  // to the left of Save.
  EXPECT_FLOAT_EQ(cancel.x + cancel.w + 8, save.x) << "the first footer button is the rightmost";
  // The text after "##" in the label is not shown, so the visible text is just "Save".
  EXPECT_TRUE(ui.HasText("Save"));
  ui.Click("Save##footer");
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(open);

  open = true;
  ui.Frame();
  ui.Settle();
  // After reopening and settling, the header's button with the label "close" clears the flag as
  // well.
  ui.Click("close");
  EXPECT_FALSE(open);
}

// ---- The confirm dialog ----

class ConfirmTest : public ::testing::Test {
 protected:
  void Show() {
    // `result` holds only this frame's return value and is 0 on most frames, so `last_result`
    // keeps the last non-zero one: 1 for confirm, -1 for cancel.
    ui.Show([this] {
      result = ui::ConfirmModal("##delete", &open, "Delete application",
                                "This removes every key and user.", "Delete", true, word);
      if (result != 0) last_result = result;
    });
  }

  UiDriver ui;
  bool open = true;
  std::string word = "DELETE";
  int result = 0;
  int last_result = 0;
};

TEST_F(ConfirmTest, TheConfirmButtonWaitsForTheExactWord) {
  Show();
  EXPECT_TRUE(ui.HasText("Type \"DELETE\" to confirm"));
  EXPECT_TRUE(ui.HasText("This removes every key and user."));
  ui.Click("Delete");
  EXPECT_TRUE(open) << "disabled while the field is empty";

  // The match is exact and case-sensitive: a different case, a leading or trailing space, or a
  // missing letter all leave the button disabled.
  const char* attempts[] = {"delete", "DELETE ", " DELETE", "DELET"};
  for (const char* attempt : attempts) {
    ui.Click("##confirm_text");
    // Ctrl+A selects the field's whole text, so the next attempt replaces the previous one instead
    // of adding to it.
    ui.Press(Key::A, {.ctrl = true});
    ui.Type(attempt);
    ASSERT_TRUE(ui.HasText(attempt));
    ui.Click("Delete");
    EXPECT_TRUE(open) << "\"" << attempt << "\" is not the word";
  }
  ui.Click("##confirm_text");
  // "DELET" is still in the field from the last attempt; End moves the caret after it, and typing
  // E completes "DELETE".
  ui.Press(Key::End);
  ui.Type("E");
  ui.Click("Delete");
  EXPECT_FALSE(open);
  EXPECT_EQ(last_result, 1);
}

TEST_F(ConfirmTest, CancelAndEscapeCloseAndTheFieldStartsEmptyAgain) {
  Show();
  // The text is typed without clicking the field first, so it goes to whatever the dialog focused
  // when it opened.
  ui.Type("DEL");
  ui.Click("Cancel");
  EXPECT_FALSE(open);
  EXPECT_EQ(last_result, -1);

  open = true;
  ui.Frame();
  ui.Settle();
  // The typed "DEL" must be gone after reopening. "DELETE" is still on screen, as the placeholder.
  EXPECT_FALSE(ui.HasText("DEL")) << "reopening shows an empty field";
  EXPECT_TRUE(ui.HasText("DELETE")) << "the placeholder";

  last_result = 0;
  // last_result is reset first, so a 0 afterwards shows that Escape closed the dialog without
  // reporting either confirm or cancel.
  ui.Press(Key::Escape);
  EXPECT_FALSE(open);
  EXPECT_EQ(last_result, 0) << "Escape is neither confirm nor cancel";
}

TEST_F(ConfirmTest, WithoutAWordTheButtonIsReadyAtOnce) {
  word.clear();
  Show();
  // With an empty word the dialog shows no "to confirm" prompt, and the button works on the first
  // click.
  EXPECT_FALSE(ui.TextsContaining("to confirm").size() > 0);
  ui.Click("Delete");
  EXPECT_EQ(last_result, 1);
}

TEST(ConfirmModal, AnotherConfirmDrawnInTheSameFrameLeavesTheTypedWordAlone) {
  UiDriver ui;
  bool first = true, second = false;
  int confirmed = 0;
  ui.Show([&] {
    // The first dialog is open and needs "REVOKE". The second one is drawn closed in the same
    // frame and must not reset the first dialog's typed text.
    if (ui::ConfirmModal("##revoke", &first, "Revoke", "Revoke the key?", "Revoke", true, "REVOKE") == 1) {
      ++confirmed;
    }
    ui::ConfirmModal("##other", &second, "Other", "Closed dialog", "OK", false, "OK");
  });
  // The typed word has to survive a full frame with both dialogs drawn before Revoke is clicked.
  ui.Click("##confirm_text");
  ui.Type("REVOKE");
  EXPECT_TRUE(ui.HasText("REVOKE"));
  ui.Click("Revoke");
  EXPECT_EQ(confirmed, 1);
}

}  // namespace
