#include "ui/text_input.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/frame_hooks.h"
#include "platform/services.h"
#include "platform/text_engine.h"
#include "support/sdl_events.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_style.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::Modifiers;
using uitest::UiDriver;
using ui::Key;

// One field drawn every frame, with what it reported in the last frame.
class TextInputTest : public ::testing::Test {
 protected:
  void Show() {
    ui.Show([this] {
      changed = ui::TextInput("##field", value, options);
      submitted = ui::TextInputSubmitted();
      if (changed) ++changes;
    });
  }

  // Tab gives the field the focus with all its text selected.
  void FocusByTab() {
    Show();
    ui.Press(Key::Tab);
  }

  // Steps: a key name with optional modifier prefixes ("Left", "S+Left", "C+Bksp", "CA+A") or
  // "type:" followed by text, also with prefixes ("C+type:x").
  void Run(const std::vector<std::string>& steps) {
    for (const std::string& step : steps) {
      Modifiers mods;
      std::string rest = step;
      const size_t plus = step.find('+');
      if (plus != std::string::npos && plus <= 2) {
        const std::string prefix = step.substr(0, plus);
        mods.ctrl = prefix.find('C') != std::string::npos;
        mods.shift = prefix.find('S') != std::string::npos;
        mods.alt = prefix.find('A') != std::string::npos;
        rest = step.substr(plus + 1);
      }
      if (rest.rfind("type:", 0) == 0) {
        ui.Type(rest.substr(5), mods);
      } else {
        ui.Press(KeyNamed(rest), mods);
      }
    }
  }

  static Key KeyNamed(const std::string& name) {
    static const std::pair<const char*, Key> kNames[] = {
        {"Left", Key::Left}, {"Right", Key::Right}, {"Up", Key::Up},         {"Down", Key::Down},
        {"Home", Key::Home}, {"End", Key::End},     {"Bksp", Key::Backspace}, {"Del", Key::Delete},
        {"Enter", Key::Enter}, {"Esc", Key::Escape}, {"Tab", Key::Tab},       {"A", Key::A},
        {"C", Key::C},       {"V", Key::V},         {"X", Key::X},
    };
    for (const auto& [n, k] : kNames) {
      if (name == n) return k;
    }
    ADD_FAILURE() << "unknown key " << name;
    return Key::F5;
  }

  // A password field (value) and a plain one (other), with s3cret typed into the first.
  void ShowPasswordAndUserFields() {
    ui.Show([&] {
      ui::TextInputOptions secret;
      secret.password = true;
      ui::TextInput("##password", value, secret);
      ui::TextInput("##user", other, ui::TextInputOptions{});
    });
    ui.Click("##password");
    Run({"type:s3cret"});
  }

  int Caret() const { return ui::Ctx().caret; }
  int Anchor() const { return ui::Ctx().anchor; }
  bool Focused() const { return ui::Ctx().focus_id == ui::Ctx().last_text_input_id; }
  std::string& Clipboard() { return ui.Services().clipboard; }

  // The x of the caret before code point i of the drawn text.
  float CaretX(std::u32string_view text, int i) {
    std::vector<float> offsets;
    ui.Text().CaretOffsets(text, options.monospace ? kFontMono : kFontRegular,
                           options.monospace ? 13 : 14, offsets);
    return ui.RectOf("##field").x + 10 + offsets[i];
  }

  UiDriver ui;
  std::string value;
  std::string other;
  ui::TextInputOptions options;
  bool changed = false;
  bool submitted = false;
  int changes = 0;
};

enum Kind { kPlain, kMultiline, kNumeric, kMaxFive, kReadOnly, kPassword };

struct KeyCase {
  Kind kind;
  const char* initial;
  std::vector<std::string> steps;
  const char* expected;
  int caret;
  int anchor;
};

ui::TextInputOptions OptionsFor(Kind kind) {
  ui::TextInputOptions o;
  o.multiline = kind == kMultiline;
  o.monospace = kind == kMultiline;  // equal columns make Up and Down predictable
  o.numeric = kind == kNumeric;
  o.max_length = kind == kMaxFive ? 5 : 0;
  o.read_only = kind == kReadOnly;
  o.password = kind == kPassword;
  return o;
}

TEST_F(TextInputTest, KeyTable) {
  const char* hw = "hello world";
  const char* ml = "abc\ndefgh\nij";
  const KeyCase cases[] = {
      // Tab selects all; moves collapse a selection before they move.
      {kPlain, hw, {}, hw, 11, 0},
      {kPlain, hw, {"Left"}, hw, 0, 0},
      {kPlain, hw, {"Right"}, hw, 11, 11},
      {kPlain, hw, {"End", "Left"}, hw, 10, 10},
      {kPlain, hw, {"End", "S+Left", "S+Left", "S+Left"}, hw, 8, 11},
      {kPlain, hw, {"End", "S+Right"}, hw, 11, 11},
      {kPlain, hw, {"Home", "S+Right", "S+Right"}, hw, 2, 0},
      // Word moves stop at the start and the end of words.
      {kPlain, hw, {"End", "C+Left"}, hw, 6, 6},
      {kPlain, hw, {"End", "C+Left", "C+Left"}, hw, 0, 0},
      {kPlain, hw, {"Home", "C+Right"}, hw, 5, 5},
      {kPlain, hw, {"Home", "CS+Right"}, hw, 5, 0},
      {kPlain, "a_b-c1 d", {"Home", "C+Right", "C+Right"}, "a_b-c1 d", 6, 6},
      // Unicode punctuation, symbols and spaces separate words; letters, marks and digits of
      // every script are word characters.
      {kPlain, "alpha\u2014beta gamma", {"Home", "C+Right"}, "alpha\u2014beta gamma", 5, 5},
      {kPlain, "alpha\u2014beta", {"End", "C+Left"}, "alpha\u2014beta", 6, 6},
      {kPlain, "\u201Cgamma\u201D delta", {"Home", "C+Right"}, "\u201Cgamma\u201D delta", 6, 6},
      {kPlain, "one\u00A0two", {"End", "C+Bksp"}, "one\u00A0", 4, 4},
      {kPlain, "cafe\u0301 \u043C\u0438\u0440 \u0663\u0664",
       {"Home", "C+Right", "C+Right", "C+Right"}, "cafe\u0301 \u043C\u0438\u0440 \u0663\u0664",
       12, 12},
      // An apostrophe (typewriter or typographic) between two word characters is part of the
      // word; beside a space, an edge or another apostrophe it separates.
      {kPlain, "don't stop", {"Home", "C+Right"}, "don't stop", 5, 5},
      {kPlain, "say l\u2019\u00E9t\u00E9", {"End", "C+Left"}, "say l\u2019\u00E9t\u00E9", 4, 4},
      {kPlain, "so it's", {"End", "C+Bksp"}, "so ", 3, 3},
      {kPlain, "don\u2019t go", {"Home", "C+Del"}, " go", 0, 0},
      {kPlain, "'quoted' dogs' toys", {"Home", "C+Right", "C+Right"}, "'quoted' dogs' toys", 13,
       13},
      {kPlain, "rock 'n' roll", {"End", "C+Left", "C+Left"}, "rock 'n' roll", 6, 6},
      {kPlain, "a''b", {"Home", "C+Right"}, "a''b", 1, 1},
      // A password field tells nothing of where the password's words begin and end.
      {kPassword, "ab cd", {"End", "C+Left"}, "ab cd", 0, 0},
      {kPassword, "ab cd", {"Home", "C+Right"}, "ab cd", 5, 5},
      {kPassword, "ab cd", {"End", "C+Bksp"}, "", 0, 0},
      // Deleting.
      {kPlain, hw, {"End", "Bksp"}, "hello worl", 10, 10},
      {kPlain, hw, {"End", "C+Bksp"}, "hello ", 6, 6},
      {kPlain, hw, {"Home", "Bksp"}, hw, 0, 0},
      {kPlain, hw, {"Home", "Del"}, "ello world", 0, 0},
      {kPlain, hw, {"Home", "C+Del"}, " world", 0, 0},
      {kPlain, hw, {"End", "Del"}, hw, 11, 11},
      {kPlain, hw, {"Bksp"}, "", 0, 0},
      // Typing replaces the selection; Ctrl swallows typed text but AltGr (Ctrl+Alt) types.
      {kPlain, hw, {"type:x"}, "x", 1, 1},
      {kPlain, hw, {"End", "type: ok"}, "hello world ok", 14, 14},
      {kPlain, hw, {"End", "C+type:x"}, hw, 11, 11},
      {kPlain, hw, {"End", "CA+type:@{\xE2\x82\xAC"}, "hello world@{\xE2\x82\xAC", 14, 14},
      {kPlain, hw, {"End", "C+A"}, hw, 11, 0},
      {kPlain, hw, {"End", "CA+A"}, hw, 11, 11},
      {kPlain, hw, {"Enter"}, hw, 11, 0},
      // The window keeps control characters out of typed text (a pasted tab: CopyCutAndPaste).
      {kPlain, "", {"type:a\tb"}, "ab", 2, 2},
      // Multi-line: lines, columns (monospace), Enter.
      {kMultiline, ml, {"C+End", "Up"}, ml, 6, 6},
      {kMultiline, ml, {"C+End", "Up", "Up"}, ml, 2, 2},
      {kMultiline, ml, {"C+End", "Up", "Up", "Up"}, ml, 0, 0},
      {kMultiline, ml, {"C+Home", "Down", "Down", "Down"}, ml, 12, 12},
      {kMultiline, ml, {"C+Home", "Right", "Right", "Right", "Down"}, ml, 7, 7},
      {kMultiline, ml, {"C+Home", "End"}, ml, 3, 3},
      {kMultiline, ml, {"C+End", "Home"}, ml, 10, 10},
      {kMultiline, ml, {"C+Home", "Down", "S+End"}, ml, 9, 4},
      {kMultiline, ml, {"C+End", "Enter", "type:k"}, "abc\ndefgh\nij\nk", 14, 14},
      // Numeric fields keep digits, '-' and '.' only; a rejected letter still replaces the selection.
      {kNumeric, "12", {"type:a1.5-x"}, "1.5-", 4, 4},
      {kNumeric, "12", {"type:a"}, "", 0, 0},
      // The maximum length cuts what is inserted.
      {kMaxFive, "abc", {"End", "type:defgh"}, "abcde", 5, 5},
      {kMaxFive, "abcde", {"End", "type:f"}, "abcde", 5, 5},
      // Read-only: caret and selection move, nothing edits.
      {kReadOnly, hw, {"End", "type:x", "Bksp", "C+V", "Home", "Del", "C+X", "Enter"}, hw, 0, 0},
      {kReadOnly, hw, {"End", "S+Left"}, hw, 10, 11},
  };
  for (const KeyCase& c : cases) {
    ui::ClearFocus();
    value = c.initial;
    options = OptionsFor(c.kind);
    Clipboard() = "pasted";
    FocusByTab();
    Run(c.steps);
    std::string steps;
    for (const std::string& s : c.steps) steps += s + " ";
    EXPECT_EQ(value, c.expected) << "from \"" << c.initial << "\": " << steps;
    EXPECT_EQ(Caret(), c.caret) << steps;
    EXPECT_EQ(Anchor(), c.anchor) << steps;
  }
}

TEST_F(TextInputTest, CopyCutAndPaste) {
  value = "hello world";
  FocusByTab();
  Run({"C+C"});
  EXPECT_EQ(Clipboard(), "hello world");
  EXPECT_EQ(value, "hello world");

  Run({"Home", "CS+Right", "C+X"});
  EXPECT_EQ(Clipboard(), "hello");
  EXPECT_EQ(value, " world");

  Run({"End", "C+V"});
  EXPECT_EQ(value, " worldhello");
  EXPECT_EQ(Caret(), 11);

  Clipboard() = "a\r\nb\tc";
  Run({"C+A", "C+V"});
  EXPECT_EQ(value, "ab c") << "a single line drops line breaks and turns tabs into spaces";

  options.multiline = true;
  Run({"C+A", "C+V"});
  EXPECT_EQ(value, "a\nb\tc");
}

TEST_F(TextInputTest, CutKeepsTheTextWhenTheClipboardRefusesIt) {
  value = "secret plan";
  FocusByTab();
  ui.Services().clipboard_fails = true;
  Run({"C+X"});
  EXPECT_EQ(value, "secret plan");
}

TEST_F(TextInputTest, PasswordAndReadOnlyFieldsGuardTheClipboard) {
  value = "hunter2";
  options.password = true;
  Clipboard() = "before";
  FocusByTab();
  Run({"C+C", "C+X"});
  EXPECT_EQ(Clipboard(), "before");
  EXPECT_EQ(value, "hunter2");
  EXPECT_TRUE(ui.HasText("\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2"
                         "\xE2\x80\xA2"));
  EXPECT_FALSE(ui.HasText("hunter2"));

  options.password = false;
  options.read_only = true;
  Run({"C+A", "C+X"});
  EXPECT_EQ(Clipboard(), "hunter2") << "read-only cut copies";
  EXPECT_EQ(value, "hunter2") << "and deletes nothing";
}

TEST_F(TextInputTest, MaxLengthCutsAPasteThatReplacesASelection) {
  options.max_length = 64;
  value = std::string(64, 'x');
  FocusByTab();
  Run({"End", "type:y"});
  EXPECT_EQ(value, std::string(64, 'x'));

  Clipboard() = std::string(20, 'p');
  Run({"S+Left", "S+Left", "S+Left", "S+Left", "S+Left", "S+Left", "S+Left", "S+Left", "S+Left",
       "S+Left", "C+V"});
  EXPECT_EQ(value, std::string(54, 'x') + std::string(10, 'p'));
}

TEST_F(TextInputTest, ClickDoubleClickShiftClickAndDrag) {
  value = "hello world";
  Show();
  const std::u32string text = U"hello world";
  const float y = widgettest::Centre(ui.RectOf("##field")).y;

  ui.ClickAt({CaretX(text, 3) + 0.5f, y});
  EXPECT_TRUE(Focused());
  EXPECT_EQ(Caret(), 3);
  EXPECT_EQ(Anchor(), 3) << "a click places the caret without a selection";

  ui.ClickAt({CaretX(text, 8) + 0.5f, y}, {.shift = true});
  EXPECT_EQ(Caret(), 8);
  EXPECT_EQ(Anchor(), 3) << "shift+click extends";

  ui.DoubleClickAt({CaretX(text, 1) + 1, y});
  EXPECT_EQ(Anchor(), 0);
  EXPECT_EQ(Caret(), 5) << "a double click on the second letter selects the first word";

  ui.Drag({CaretX(text, 6) + 0.5f, y}, {CaretX(text, 11) + 5, y});
  EXPECT_EQ(Anchor(), 6);
  EXPECT_EQ(Caret(), 11);
}

// Before the fonts load, every line height is 0. A press in a multiline field finds the line
// under the pointer without dividing by that height (0 / 0 made a NaN line index) and puts the
// caret on the first line.
TEST_F(TextInputTest, AMultilineFieldWithNoFontTakesAPressWithoutDividingByItsLineHeight) {
  value = "ab\ncd";
  options.multiline = true;
  TextEngine no_font;  // never initialised: no slot has a face
  int raised = 0;
  Rect field;
  ui.Show([&] {
    TextEngine* fonts = ui::Ctx().text;
    ui::Ctx().text = &no_font;
    std::feclearexcept(FE_ALL_EXCEPT);
    ui::TextInput("##field", value, options);
    raised |= std::fetestexcept(FE_INVALID | FE_DIVBYZERO);
    field = ui::LastItemRect();
    ui::Ctx().text = fonts;
  });
  for (const float below_text_top : {0.0f, 3.0f}) {
    raised = 0;
    ui.ClickAt({field.x + 30, field.y + 8 + below_text_top});
    EXPECT_EQ(raised & FE_INVALID, 0) << "an invalid operation (0 / 0, or NaN made an index)";
    EXPECT_EQ(raised & FE_DIVBYZERO, 0) << "a division by the line height of 0";
    EXPECT_TRUE(Focused());
    EXPECT_EQ(Caret(), 0) << "every character takes no room, on the first line";
    ui.ClickAt({900, 700});
  }
}

// Where a double click lands: on a character of the line, a quarter of its width from its left
// (or right) edge, or past the end of the line.
enum class Half { kLeft, kRight, kPastTheEnd };

struct WordCase {
  const char* name;
  const char* text;
  bool multiline;
  int line;  // the line clicked
  int character;  // index in the text of the character clicked
  Half half;
  const char* after_typing;  // X typed over the selection
};

// A double click, as the window hands on its two clicks, selects the run the character under the
// pointer belongs to: its word, its run of spaces, its run of other separators (Unicode's
// punctuation and symbols; a space and a separator beside it are two runs); past the end of a
// line, the line's last run; on an empty line, nothing: the caret goes there. The caret boundary
// the click maps to is not what counts: at a word's edge it lies beside the space, from where the
// word to the other side was taken as well, and typing removed it.
TEST_F(TextInputTest, ADoubleClickSelectsTheRunOfTheCharacterUnderThePointer) {
  const char* kText = "alpha beta   gamma";
  const WordCase cases[] = {
      {"left half of the first letter of the text", kText, false, 0, 0, Half::kLeft,
       "X beta   gamma"},
      {"left half of the first letter", kText, false, 0, 6, Half::kLeft, "alpha X   gamma"},
      {"right half of the first letter", kText, false, 0, 6, Half::kRight, "alpha X   gamma"},
      {"left half of a middle letter", kText, false, 0, 7, Half::kLeft, "alpha X   gamma"},
      {"right half of a middle letter", kText, false, 0, 8, Half::kRight, "alpha X   gamma"},
      {"left half of the last letter", kText, false, 0, 9, Half::kLeft, "alpha X   gamma"},
      {"right half of the last letter", kText, false, 0, 9, Half::kRight, "alpha X   gamma"},
      {"a single space", kText, false, 0, 5, Half::kRight, "alphaXbeta   gamma"},
      {"left half of the first of three spaces", kText, false, 0, 10, Half::kLeft,
       "alpha betaXgamma"},
      {"right half of the last of three spaces", kText, false, 0, 12, Half::kRight,
       "alpha betaXgamma"},
      {"past the end of the text", kText, false, 0, 17, Half::kPastTheEnd, "alpha beta   X"},
      {"separators between words", "key--value", false, 0, 4, Half::kLeft, "keyXvalue"},
      {"a separator with a space after it", "key, value", false, 0, 3, Half::kRight,
       "keyX value"},
      {"a space with a separator before it", "key, value", false, 0, 4, Half::kLeft,
       "key,Xvalue"},
      {"a space with a separator after it", "key ,value", false, 0, 3, Half::kRight,
       "keyX,value"},
      {"a word after an em dash", "alpha\u2014beta", false, 0, 7, Half::kLeft,
       "alpha\u2014X"},
      {"an em dash between words", "alpha\u2014beta", false, 0, 5, Half::kLeft, "alphaXbeta"},
      {"a word in typographic quotes", "say \u201Cgamma\u201D now", false, 0, 6, Half::kLeft,
       "say \u201CX\u201D now"},
      {"a word after a no-break space", "one\u00A0two", false, 0, 5, Half::kLeft,
       "one\u00A0X"},
      {"a no-break space between words", "one\u00A0two", false, 0, 3, Half::kRight, "oneXtwo"},
      {"a no-break space beside a separator", "one,\u00A0two", false, 0, 4, Half::kLeft,
       "one,Xtwo"},
      {"a word with a combining mark", "une cafe\u0301 noire", false, 0, 5, Half::kLeft,
       "une X noire"},
      {"a word of another script", "\u0434\u0430 \u043C\u0438\u0440", false, 0, 4,
       Half::kRight, "\u0434\u0430 X"},
      {"digits of another script", "x \u0663\u0664\u0665 y", false, 0, 3, Half::kLeft,
       "x X y"},
      {"a word with an apostrophe", "I don't know", false, 0, 6, Half::kLeft, "I X know"},
      {"the apostrophe inside a word", "I don't know", false, 0, 5, Half::kRight, "I X know"},
      {"a word with a typographic apostrophe", "c\u2019est l\u2019\u00E9t\u00E9", false, 0, 9,
       Half::kLeft, "c\u2019est X"},
      {"the first letter of a contraction", "it's", false, 0, 0, Half::kLeft, "X"},
      {"a word between apostrophes that quote it", "rock 'n' roll", false, 0, 6, Half::kLeft,
       "rock 'X' roll"},
      {"past the end of a line that goes on below", "alpha beta\ngamma", true, 0, 9,
       Half::kPastTheEnd, "alpha X\ngamma"},
      {"the first letter of the second line", "alpha beta\ngamma", true, 1, 11, Half::kLeft,
       "alpha beta\nX"},
      {"an empty line between two paragraphs", "para one\n\npara three", true, 1, 9,
       Half::kPastTheEnd, "para one\nX\npara three"},
      {"an empty last line", "para one\n", true, 1, 9, Half::kPastTheEnd, "para one\nX"},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ClearFocus();
    value = c.text;
    options = ui::TextInputOptions{};
    options.multiline = c.multiline;
    options.monospace = c.multiline;
    Show();
    const std::u32string text = Utf8ToUtf32(c.text);
    const int line_start = c.line == 0 ? 0 : static_cast<int>(text.find(U'\n')) + 1;
    const std::u32string line = text.substr(line_start, text.find(U'\n', line_start) - line_start);
    const int i = c.character - line_start;
    float x = CaretX(line, static_cast<int>(line.size())) + 20;
    if (c.half != Half::kPastTheEnd) {
      const float left = CaretX(line, i), right = CaretX(line, i + 1);
      x = c.half == Half::kLeft ? left + (right - left) / 4 : right - (right - left) / 4;
    }
    const Rect field = ui.RectOf("##field");
    const float lh = ui.Text().LineHeight(options.monospace ? kFontMono : kFontRegular,
                                          options.monospace ? 13 : 14);
    const float y = c.multiline ? field.y + 8 + lh * (static_cast<float>(c.line) + 0.5f)
                                : widgettest::Centre(field).y;

    ui.DoubleClickAt({x, y});
    Run({"type:X"});
    EXPECT_EQ(value, c.after_typing);
  }

  // A password field shows bullets only: a double click on one selects them all, and tells
  // nothing of where the password's words begin and end.
  ui::ClearFocus();
  value = "ab cd";
  options = ui::TextInputOptions{};
  options.password = true;
  Show();
  const Rect field = ui.RectOf("##field");
  ui.DoubleClickAt({field.x + 12, widgettest::Centre(field).y});
  EXPECT_EQ(Anchor(), 0);
  EXPECT_EQ(Caret(), 5);
}

TEST_F(TextInputTest, EnterSubmitsOnceAndEscapeLeaves) {
  value = "query";
  FocusByTab();
  ui.PressNoSettle(Key::Enter);
  EXPECT_TRUE(submitted);
  ui.Frame();
  EXPECT_FALSE(submitted);

  ui.PressNoSettle(Key::Escape);
  EXPECT_FALSE(Focused());
  Rect caret;
  EXPECT_FALSE(ui::GetImeCaretRect(&caret)) << "no caret in the frame the focus left";

  options.multiline = true;
  ui.Press(Key::Tab);
  ui.PressNoSettle(Key::Enter);
  EXPECT_FALSE(submitted);
  EXPECT_EQ(value, "\n") << "Enter replaced the selection with a line break";
}

TEST_F(TextInputTest, FollowsACallerThatChangesItsString) {
  value = "draft";
  FocusByTab();
  value.clear();
  ui.Frame();
  EXPECT_EQ(Caret(), 0);
  EXPECT_EQ(Anchor(), 0);
  EXPECT_FALSE(ui.HasText("draft"));
  Run({"type:new"});
  EXPECT_EQ(value, "new");
}

// A text whose bytes do not come back the same from decoding and encoding again (a byte that is
// not UTF-8, an overlong form) is what the field shows as long as the caller keeps it: the edit
// buffer is not loaded again every frame, and the caret and the selection stay where the keys put
// them, in a password field as in a plain one.
TEST_F(TextInputTest, ATextThatIsNotWellFormedUTF8KeepsTheCaretAndTheSelection) {
  for (const bool password : {false, true}) {
    for (const char* text : {"ab\xFFz", "ab\xC0\xAFz"}) {
      SCOPED_TRACE(std::string(password ? "password, " : "plain, ") +
                   (text[2] == '\xFF' ? "FF" : "C0 AF"));
      ui::ClearFocus();
      value = text;
      options = ui::TextInputOptions{};
      options.password = password;
      FocusByTab();
      Run({"End", "Left", "S+Left"});
      ui.Frame();
      EXPECT_EQ(Caret(), 2);
      EXPECT_EQ(Anchor(), 3);
      EXPECT_EQ(value, text) << "nothing was typed";
      Run({"type:Q"});
      EXPECT_EQ(value, "abQz") << "typing replaced the selected character";
    }
  }
}

TEST_F(TextInputTest, AutofocusTakesTheFocusOnlyTheFirstTime) {
  options.autofocus = true;
  value = "abc";
  Show();
  EXPECT_TRUE(Focused());
  EXPECT_EQ(Anchor(), 0);
  EXPECT_EQ(Caret(), 3);
  ui::ClearFocus();
  ui.Frame();
  EXPECT_FALSE(Focused());
}

TEST_F(TextInputTest, APressElsewhereRemovesTheFocus) {
  value = "abc";
  Show();
  ui.Click("##field");
  EXPECT_TRUE(Focused());
  ui.ClickAt({900, 700});
  EXPECT_FALSE(Focused());
}

TEST_F(TextInputTest, PasswordTextLeavesTheEditBufferWithTheFocus) {
  ShowPasswordAndUserFields();
  EXPECT_EQ(value, "s3cret");
  EXPECT_EQ(ui::Ctx().edit_buffer, U"s3cret");

  const std::u32string& buffer = ui::Ctx().edit_buffer;
  ui.ClickAt({900, 700});
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(std::u32string(buffer.data(), buffer.data() + buffer.capacity()).find(U's'),
            std::u32string::npos)
      << "the storage behind the buffer is zeroed too";

  // Back in the field, the text loads afresh from the caller's string.
  ui.Click("##password");
  Run({"End", "type:!"});
  EXPECT_EQ(value, "s3cret!");

  // Tab to the next field replaces the buffer; nothing of the password stays.
  ui.Press(Key::Tab);
  EXPECT_EQ(ui::Ctx().edit_buffer.find(U's'), std::u32string::npos);
}

// Zeroed storage behind the edit buffer, the part past its end included.
bool EditBufferHolds(char32_t cp) {
  const std::u32string& b = ui::Ctx().edit_buffer;
  return std::u32string_view(b.data(), b.capacity()).find(cp) != std::u32string_view::npos;
}

// The press outside the field ends the frame with no focus, and the password is gone from the
// edit buffer at the end of that same frame, not of the next one. A hand that types at once after
// the click types into nothing; one that clicks another field, or the password field again, and
// types at once types there.
TEST_F(TextInputTest, PasswordTextLeavesTheEditBufferInTheFrameOfAPressOutsideItsField) {
  ShowPasswordAndUserFields();
  ASSERT_EQ(ui::Ctx().edit_buffer, U"s3cret");

  ui.MoveTo(900, 700);
  // The frame of the press alone, without the frames the toolkit asks for after it.
  ui.Enqueue({sdltest::Button(true, SDL_BUTTON_LEFT, 900, 700)});
  ui.Frame();
  EXPECT_FALSE(Focused());
  EXPECT_TRUE(ui::Ctx().edit_buffer.empty());
  EXPECT_FALSE(EditBufferHolds(U's')) << "the frame of the press ended with the password loaded";
  ui.Type("x");
  ui.ReleaseMouse();
  Run({"type:y"});
  EXPECT_EQ(value, "s3cret");
  EXPECT_EQ(other, "");

  // Into the other field, typing at once, with the button still down.
  ui.MoveTo(widgettest::Centre(ui.RectOf("##user")));
  ui.PressMouse();
  ui.Type("bob");
  ui.ReleaseMouse();
  EXPECT_EQ(other, "bob");
  EXPECT_EQ(value, "s3cret");

  // Back into the password field, right of its text: the caret goes to the end.
  const Rect field = ui.RectOf("##password");
  ui.MoveTo(field.x + field.w - 12, field.y + field.h / 2);
  ui.PressMouse();
  ui.Type("!");
  ui.ReleaseMouse();
  EXPECT_EQ(value, "s3cret!");
  EXPECT_EQ(other, "bob");
  ui.ClickAt({900, 700});
  EXPECT_FALSE(EditBufferHolds(U's'));
}

TEST_F(TextInputTest, PasswordTextLeavesTheEditBufferWhenItsScreenGoesAway) {
  bool signed_in = false;
  ui.Show([&] {
    if (signed_in) {
      ui::Text("Applications");
      return;
    }
    ui::TextInputOptions secret;
    secret.password = true;
    ui::TextInput("##password", value, secret);
    if (ui::TextInputSubmitted()) signed_in = true;
  });
  ui.Click("##password");
  Run({"type:s3cret", "Enter"});
  ASSERT_TRUE(signed_in);
  // The field still holds the focus, but no frame draws it any more.
  ui.Frame();
  const std::u32string& buffer = ui::Ctx().edit_buffer;
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(std::u32string(buffer.data(), buffer.data() + buffer.capacity()).find(U's'),
            std::u32string::npos)
      << "the storage behind the buffer is zeroed too";

  signed_in = false;  // signed out again: the field comes back with the caller's text
  Run({"End", "type:!"});
  EXPECT_EQ(value, "s3cret!");
}

TEST(RequestFocus, TheNamedFieldTakesTheKeyboardFromTheNextFrame) {
  UiDriver ui;
  std::string first, second;
  bool request = false;
  ui.Show([&] {
    ui::PushId("form");
    if (request) {
      ui::RequestFocus("##second");
      request = false;
    }
    ui::TextInput("##first", first, {});
    ui::TextInput("##second", second, {});
    ui::PopId();
  });
  ui.Type("x");
  EXPECT_EQ(first + second, "") << "no field holds the focus yet";

  ui.Click("##first");
  ui.Type("a");
  request = true;
  ui.Frame();
  ui.Type("b");
  EXPECT_EQ(first, "a");
  EXPECT_EQ(second, "b") << "typed text lands in the field named, in the caller's scope";
}

TEST(TextInput, ThePlaceholderGoesOnceTextIsTypedAndComesBackWhenItIsCleared) {
  UiDriver ui;
  std::string value;
  ui.Show([&] {
    ui::TextInputOptions o;
    o.placeholder = "Search keys";
    ui::TextInput("##search", value, o);
  });
  const uitest::DrawnText* placeholder = ui.FindText("Search keys");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(widgettest::SameColor(placeholder->color, ui::GetTheme().text_faint));
  ui.Click("##search");
  ASSERT_TRUE(ui.HasText("Search keys")) << "the focus alone keeps it";
  ui.Type("k");
  EXPECT_EQ(value, "k");
  EXPECT_TRUE(ui.HasText("k"));
  EXPECT_FALSE(ui.HasText("Search keys"));
  ui.Press(Key::Backspace);
  EXPECT_TRUE(ui.HasText("Search keys"));
}

TEST_F(TextInputTest, ALongLineKeepsTheCaretInView) {
  options.width = 120;
  value = std::string(60, 'm');
  FocusByTab();
  Run({"End"});
  const float whole = ui.Text().MeasureText(value, kFontRegular, 14);
  const float text_width = 120 - 20;
  EXPECT_NEAR(ui::Ctx().scroll_x, whole - text_width + 2, 0.01);
  Run({"Home"});
  EXPECT_FLOAT_EQ(ui::Ctx().scroll_x, 0);
}

TEST_F(TextInputTest, AFocusedMultilineFieldTakesTheWheelFromTheAreaAroundIt) {
  options.multiline = true;
  options.height = 60;
  for (int i = 0; i < 20; ++i) value += "line\n";
  float wheel_handed_over = 0;
  ui.Show([&] {
    ui::BeginScrollArea("page", Rect{0, 0, 400, 300}, true);
    ui::TextInput("##field", value, options);
    ui::NextItemRect(0, 900);  // the page itself can scroll
    ui::EndScrollArea();
    for (const ui::WheelTurn& turn : ui::GetInput()->wheel) wheel_handed_over += turn.notches;
  });
  const ui::ScrollState& page = ui::ScrollStateOf(ui::GetId("page"));
  ui.Click("##field");
  Run({"C+Home"});
  wheel_handed_over = 0;
  ui.Wheel(-1);
  EXPECT_GT(ui::Ctx().scroll_y, 0) << "the field scrolled";
  EXPECT_FLOAT_EQ(page.target, 0) << "the page under it did not";
  EXPECT_EQ(wheel_handed_over, -1) << "the window's input record is read, never written";

  ui.MoveTo(200, 250);  // off the field, still over the page
  ui.Wheel(-1);
  EXPECT_FLOAT_EQ(page.target, 90) << "elsewhere the page takes the wheel";
}

struct LongNoteCase {
  const char* name;
  std::string text;
  const char* last_line;  // what the field shows lowest once at the end
};

// A key note as long as a user may write one, in a field of the note dialog's size: only the
// lines in view are drawn, and of those only the glyphs in view, with the caret at the end (where
// the focus puts it) and at the start.
TEST(TextInput, ALongNoteDrawsOnlyWhatIsInView) {
  std::string paragraph = "first words";
  while (paragraph.size() < 400000) paragraph += " lorem ipsum dolor sit amet consectetur";
  paragraph += " the end";
  std::string lines = "first words";
  for (int i = 0; i < 3000; ++i) lines += StrFormat("\nline %d of many, lorem ipsum dolor", i);
  lines += "\nlast line";
  const LongNoteCase cases[] = {{"one paragraph of 400,000 characters", paragraph, nullptr},
                                {"3,000 line breaks", lines, "last line"}};
  for (const LongNoteCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    std::string value = c.text;
    ui::TextInputOptions options;
    options.multiline = true;
    options.width = 480;
    options.height = 120;
    ui.Show([&] { ui::TextInput("##note", value, options); });
    const Rect field = ui.RectOf("##note");
    const Rect view = {field.x + 9, field.y + 1, field.w - 18, field.h - 2};
    const float lh = ui.Text().LineHeight(kFontRegular, 14);
    const size_t lines_in_view = static_cast<size_t>((field.h - 16) / lh) + 2;

    auto check_view = [&] {
      const std::vector<uitest::DrawnText>& texts = ui.Texts();
      ASSERT_FALSE(texts.empty());
      EXPECT_LE(texts.size(), lines_in_view);
      for (const uitest::DrawnText& t : texts) {
        EXPECT_LT(t.rect.y, view.y + view.h) << t.text.substr(0, 40);
        EXPECT_GT(t.rect.y + lh, view.y) << t.text.substr(0, 40);
      }
      const std::vector<Rect> glyphs = widgettest::GlyphQuads(ui, 0);
      ASSERT_FALSE(glyphs.empty());
      // A line partly in view may bring a glyph wholly above or below the view (the renderer's
      // clip hides it); none lies beside the view.
      size_t beside = 0;
      for (const Rect& g : glyphs) beside += g.x + g.w <= view.x || g.x > view.x + view.w;
      EXPECT_EQ(beside, 0u) << "glyphs batched left or right of the view, of " << glyphs.size();
      ASSERT_TRUE(ui::Ctx().ime_caret_valid);
      const Rect caret = ui::Ctx().ime_caret_rect;
      EXPECT_GE(caret.x, view.x);
      EXPECT_LE(caret.x, view.x + view.w);
      EXPECT_GE(caret.y, view.y - 1);
      EXPECT_LE(caret.y + caret.h, view.y + view.h + 1);
    };

    ui.Press(Key::Tab);  // the whole note selected, the caret at its end
    ASSERT_EQ(ui::Ctx().caret, static_cast<int>(Utf8ToUtf32(c.text).size()));
    check_view();
    if (c.last_line) {
      EXPECT_EQ(ui.Texts().back().text, c.last_line);
    }

    ui.Press(Key::Home, {.ctrl = true});
    ASSERT_EQ(ui::Ctx().caret, 0);
    check_view();
    EXPECT_EQ(c.text.rfind(ui.Texts().front().text, 0), 0u) << "the view starts at the start";
    EXPECT_EQ(value, c.text);
  }
}

// The note dialog closes: once its field is neither drawn nor focused, the edit buffer lets go
// of the text. A field still drawn, or still focused, keeps it where the caret was.
TEST_F(TextInputTest, AFieldNeitherDrawnNorFocusedLetsGoOfItsText) {
  options.multiline = true;
  for (int i = 0; i < 2000; ++i) value += StrFormat("line %d of the note\n", i);
  const std::string note = value;
  bool open = true;
  ui.Show([&] {
    if (open) ui::TextInput("##field", value, options);
  });
  const std::u32string& buffer = ui::Ctx().edit_buffer;
  ui.Click("##field");
  Run({"C+End", "type:!"});

  ui.ClickAt({900, 700});  // the focus leaves; the field is still drawn
  ASSERT_FALSE(Focused());
  EXPECT_EQ(ui::Ctx().edit_id, ui::Ctx().last_text_input_id);
  EXPECT_EQ(buffer.size(), Utf8ToUtf32(value).size());

  ui.Click("##field");
  Run({"C+End"});
  open = false;  // its screen goes away with no press: the focus stays on the field
  ui.Frame();
  EXPECT_FALSE(buffer.empty());
  open = true;
  Run({"type:?"});
  EXPECT_EQ(value, note + "!?") << "typing goes on at the caret";

  ui.ClickAt({900, 700});
  open = false;
  ui.Frame();
  EXPECT_EQ(buffer.capacity(), std::u32string().capacity()) << "its storage goes too";
  EXPECT_EQ(ui::Ctx().edit_id, 0u);

  open = true;  // opened again: the text loads afresh from the caller's string
  ui.Frame();
  ui.Click("##field");
  Run({"C+End", "type:."});
  EXPECT_EQ(value, note + "!?.");
}

struct IntCase {
  const char* typed;
  int64_t expected;
};

TEST(InputInt, ParsesWhatWasTyped) {
  const IntCase cases[] = {
      {"42", 42},
      {"-7", -7},
      {"12.5", 12},
      {"-", 99},  // a lone sign keeps the old value
      {".", 99},
      {"", 0},
      {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const IntCase& c : cases) {
    UiDriver ui;
    int64_t value = 99;
    ui.Show([&] { ui::InputInt("##count", value, 100); });
    ui.Press(Key::Tab);  // selects all, so typing replaces the text
    if (*c.typed) {
      ui.Type(c.typed);
    } else {
      ui.Press(Key::Backspace);
    }
    EXPECT_EQ(value, c.expected) << "\"" << c.typed << "\"";
  }
}

TEST(InputInt, ShowsTheValueWhileNotFocused) {
  UiDriver ui;
  int64_t value = -15;
  ui.Show([&] { ui::InputInt("##count", value, 100); });
  EXPECT_TRUE(ui.HasText("-15"));
  value = 8;
  ui.Frame();
  EXPECT_TRUE(ui.HasText("8"));
}

TEST(TextField, LabelsItsFieldAndPlacesItSixBelow) {
  UiDriver ui;
  std::string name;
  ui.Show([&] {
    ui::TextInputOptions o;
    o.placeholder = "Your name";
    ui::TextField("Name##profile", name, o);
  });
  const uitest::DrawnText* label = ui.FindText("Name");
  ASSERT_NE(label, nullptr);
  EXPECT_TRUE(ui.HasText("Your name"));
  const Rect field = ui.RectOf("##field_Name##profile");
  EXPECT_NEAR(field.y, label->rect.y + label->rect.h + 6, 0.01);
}

TEST(WordBoundaries, SkipSeparatorsThenWordCharacters) {
  const std::u32string text = U"foo  bar_1.\u00E9t\u00E9";
  EXPECT_EQ(ui::PrevWordBoundary(text, 5), 0);
  EXPECT_EQ(ui::PrevWordBoundary(text, 8), 5);
  EXPECT_EQ(ui::NextWordBoundary(text, 3), 10);
  EXPECT_EQ(ui::NextWordBoundary(text, 10), 14) << "non-ASCII letters are word characters";
  EXPECT_EQ(ui::PrevWordBoundary(text, 0), 0);
  EXPECT_EQ(ui::NextWordBoundary(text, 14), 14);
}

}  // namespace
