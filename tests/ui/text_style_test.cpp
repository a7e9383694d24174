#include "ui/text_style.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <string>
#include <vector>

#include "core/text.h"
#include "platform/renderer.h"

#include "platform/frame_hooks.h"
#include "platform/services.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/table.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;

const std::string kEllipsis = "\xE2\x80\xA6";

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

struct CopyClickCase {
  const char* name;
  bool clipboard_fails;
  std::string clipboard_after;
  std::string toast;
  int toast_kind;
};

TEST(CopyableText, AClickCopiesAndConfirmsOrReportsTheFailure) {
  const CopyClickCase cases[] = {
      {"taken: confirmed", false, "app_7f3a", "Copied app_7f3a", ui::kToastSuccess},
      {"refused: reported, never confirmed", true, "untouched", "Could not copy to the clipboard",
       ui::kToastError},
  };
  for (const CopyClickCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    ui.Services().clipboard = "untouched";
    ui.Services().clipboard_fails = c.clipboard_fails;
    ui.Show([] {
      ui::CopyableText("##app", {20, 20}, "app_7f3a", kFontMono, 13, ui::GetTheme().text, 300, {});
    });
    ui.Hover("##app");
    EXPECT_EQ(ui.RequestedCursor(), platform::kCursorHand);
    ui.Wait(0.6);
    EXPECT_TRUE(ui.HasText("Click to copy"));

    ui.Click("##app");
    EXPECT_EQ(ui.Services().clipboard, c.clipboard_after);
    ASSERT_EQ(ui.Toasts().size(), 1u);
    EXPECT_EQ(ui.Toasts()[0].text, c.toast);
    EXPECT_EQ(ui.Toasts()[0].kind, c.toast_kind);
  }
}

TEST(CopyableText, ACopyValueOtherThanTheTextIsNamedInTheTooltip) {
  UiDriver ui;
  ui.Show([] {
    ui::CopyableText("##key", {20, 20}, "Show key", kFontRegular, 0, ui::GetTheme().text, 300,
                     "KEY-1234");
  });
  ui.Hover("##key");
  ui.Wait(0.6);
  EXPECT_TRUE(ui.HasText("Click to copy: KEY-1234"));
  ui.Click("##key");
  EXPECT_EQ(ui.Services().clipboard, "KEY-1234");
}

TEST(CopyableText, PlaceholdersShowButNeverCopy) {
  for (const char* placeholder : {"-", "\xE2\x80\x94"}) {
    UiDriver ui;
    ui.Services().clipboard = "untouched";
    float width = 0;
    ui.Show([&] {
      width = ui::CopyableText("##none", {20, 20}, placeholder, kFontRegular, 0,
                               ui::GetTheme().text_muted, 300, {});
    });
    EXPECT_TRUE(ui.HasText(placeholder));
    EXPECT_GT(width, 0);
    EXPECT_FALSE(ui.HasItem("##none")) << "no interactive item at all";
    ui.ClickAt({22, 27});
    ui.Wait(0.6);
    EXPECT_EQ(ui.Services().clipboard, "untouched");
    EXPECT_TRUE(ui.Toasts().empty());
    EXPECT_EQ(ui.RequestedCursor(), platform::kCursorArrow);
    EXPECT_TRUE(ui.TextsContaining("Click to copy").empty());
  }
}

TEST(TruncatedText, ShortensToTheRowButCopiesEverything) {
  UiDriver ui;
  const std::string long_value(120, 'k');
  ui.Show([&] {
    ui::PushLayout({10, 10, 90, 40});
    ui::TruncatedText("##secret", long_value, ui::GetTheme().text, kFontMono, 0);
    ui::PopLayout(false);
  });
  const auto shown = ui.TextsContaining("kkk");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(EndsWith(shown[0]->text, kEllipsis));
  EXPECT_LE(shown[0]->rect.w, 90);

  ui.Hover("##secret");
  ui.Wait(0.6);
  // The tooltip names the whole value (wrapped over several lines).
  std::string tooltip;
  for (const auto& t : ui.Texts()) {
    if (t.layer == 15) tooltip += t.text;
  }
  EXPECT_EQ(tooltip, "Click to copy:" + long_value);
  ui.Click("##secret");
  EXPECT_EQ(ui.Services().clipboard, long_value);
  ASSERT_EQ(ui.Toasts().size(), 1u);
  // The toast names the value shortened to 320 DIPs.
  EXPECT_TRUE(EndsWith(ui.Toasts()[0].text, kEllipsis));
  EXPECT_EQ(ui.Toasts()[0].text.rfind("Copied kkk", 0), 0u);
}

// A multi-line value in a one-line place (a list cell, a cut label) shows each line break as a
// separator instead of running its lines together; what a click copies is the value as it is.
TEST(OneLineText, ShowsEachLineBreakAsASeparator) {
  const std::string value = "first line\nsecond line\r\nthird\rfourth";
  const std::string shown =
      "first line \u23CE second line \u23CE third \u23CE fourth";
  const std::vector<ui::TableColumn> columns = {{"Text", -1, false, false},
                                                {"Right", 380, false, true}};
  Rect cell_frame;
  const auto in_table = [&columns, &cell_frame](const std::function<void()>& cell) {
    return [&columns, &cell_frame, cell] {
      ui::PushLayout(Rect{0, 0, 900, 300});
      ui::BeginTable("t", columns, 1, 0, 0);
      int32_t row = 0;
      while (ui::TableNextRow(&row)) {
        ui::TableNextColumn();
        ui::TableNextColumn();
        cell_frame = ui::CurrentRect();
        cell();
      }
      ui::EndTable();
      ui::PopLayout(false);
    };
  };
  const Color c = ui::GetTheme().text;
  const struct {
    const char* name;
    std::function<void()> draw;
  } cases[] = {
      {"TableCell", in_table([&] { ui::TableCell(value, c, kFontRegular); })},
      {"TableCellMono", in_table([&] { ui::TableCellMono(value, c); })},
      {"TableCellCopyable", in_table([&] { ui::TableCellCopyable("##v", value, c, kFontRegular); })},
      {"TextCut", [&] { ui::TextCut({20, 20}, value, 800, kFontRegular, 0, c); }},
      {"TextStyled", [&] { ui::TextStyled(value, c, kFontMedium, 0); }},
      {"CopyableText", [&] { ui::CopyableText("##v", {20, 20}, value, kFontMono, 0, c, 800, {}); }},
      {"TruncatedText", [&] { ui::TruncatedText("##v", value, c, kFontRegular, 0); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    UiDriver ui;
    ui.Show(k.draw);
    const uitest::DrawnText* drawn = ui.FindText(shown);
    ASSERT_NE(drawn, nullptr) << ui.DescribeFrame();
    // A right-aligned cell ends at its column's right edge, measured as it is shown.
    if (std::string_view(k.name).starts_with("TableCell")) {
      EXPECT_NEAR(drawn->rect.x + drawn->rect.w, cell_frame.x + cell_frame.w, 1);
    }
    if (ui.HasItem("##v")) {
      ui.Click("##v");
      EXPECT_EQ(ui.Services().clipboard, value);
    }
  }
  // The separator is drawn from the fonts of every text style, never as a missing-glyph box.
  UiDriver ui;
  TextEngine* te = ui::GetTextSystem();
  for (int slot : {kFontRegular, kFontMedium, kFontSemibold, kFontBold, kFontMono}) {
    uint16_t glyph = 0;
    te->FaceForCodepoint(slot, 0x23CE, &glyph);
    EXPECT_NE(glyph, 0) << "slot " << slot;
  }
}

TEST(TextWithCopyableTokens, OnlyWholeWordOccurrencesCopy) {
  UiDriver ui;
  const std::vector<std::string> tokens = {"abc", "-1", "-", ""};
  ui.Show([&] {
    ui::TextWithCopyableTokens("##sentence", {10, 10}, "Key abcd holds abc and x-1 tail", tokens,
                               kFontRegular, 0, ui::GetTheme().text, 1000);
  });
  // "abc" inside "abcd" stays plain; "-1" starts with a non-word byte, so it matches after x.
  std::vector<std::string> drawn;
  for (const auto& t : ui.Texts()) drawn.push_back(t.text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"Key abcd holds ", "abc", " and x", "-1", " tail"}));
  ASSERT_TRUE(ui.HasItem("##c0"));
  ASSERT_TRUE(ui.HasItem("##c1"));
  EXPECT_FALSE(ui.HasItem("##c2"));
  ui.Click("##c1");
  EXPECT_EQ(ui.Services().clipboard, "-1");
}

// Letters of every script run into a token as ASCII ones do; punctuation and spaces of every script
// stand beside one.
TEST(TextWithCopyableTokens, WordsAndSeparatorsOfEveryScriptBesideAToken) {
  UiDriver ui;
  const std::vector<std::string> tokens = {"anna", "bob"};
  ui.Show([&] {
    ui::TextWithCopyableTokens("##sentence", {10, 10},
                               "anna\u00DF and \u00E9bob stay, \u201Canna\u201D\u00A0bob\u2014copy",
                               tokens, kFontRegular, 0, ui::GetTheme().text, 1000);
  });
  std::vector<std::string> drawn;
  for (const auto& t : ui.Texts()) drawn.push_back(t.text);
  EXPECT_EQ(drawn, (std::vector<std::string>{"anna\u00DF and \u00E9bob stay, \u201C", "anna",
                                             "\u201D\u00A0", "bob", "\u2014copy"}));
}

TEST(TextWithCopyableTokens, TheLongerTokenWinsAtTheSameOffsetAndTheWidthIsLimited) {
  UiDriver ui;
  float width = 0;
  ui.Show([&] {
    width = ui::TextWithCopyableTokens("##s", {10, 10}, "id abc-9 here and more text after it",
                                       {"abc", "abc-9"}, kFontRegular, 0, ui::GetTheme().text, 80);
  });
  ASSERT_TRUE(ui.HasItem("##c0"));
  ui.Click("##c0");
  EXPECT_EQ(ui.Services().clipboard, "abc-9");
  EXPECT_LE(width, 80);
  bool cut = false;
  for (const auto& t : ui.Texts()) cut = cut || EndsWith(t.text, kEllipsis);
  EXPECT_TRUE(cut);
}

TEST(TextWrapped, WrapsToTheRowButNeverNarrowerThan40) {
  UiDriver ui;
  const std::string text = "alpha beta gamma delta epsilon";
  Rect item;
  ui.Show([&] {
    ui::PushLayout({0, 0, 8, 500});
    ui::TextWrapped(text, ui::GetTheme().text, 0, kFontRegular);
    item = ui::LastItemRect();
    ui::PopLayout(false);
  });
  const auto lines = ui.Text().WrapText(text, kFontRegular, 14, 40);
  EXPECT_EQ(ui.Texts().size(), lines.size());
  EXPECT_GT(lines.size(), 3u);
  EXPECT_NEAR(item.h, static_cast<float>(lines.size()) * ui.Text().LineHeight(kFontRegular, 14),
              0.01);
}

// The line break falls between the bytes E4 83 and FE, which decode to three U+FFFD in the
// paragraph: each line draws the characters the wrapping measured, not its bytes decoded anew
// (E4 83 alone is a single sequence cut off by the end of the line).
TEST(TextWrapped, ALineEndingInsideAMalformedSequenceDrawsWhatWasMeasured) {
  UiDriver ui;
  ui.Show([&] {
    ui::PushLayout({0, 0, 40, 500});
    ui::TextWrapped("abcd\xE4\x83\xFE", ui::GetTheme().text, 10, kFontMono);
    ui::PopLayout(false);
  });
  // JetBrains Mono at 10 DIPs: 6 DIPs a character, so six of the seven fit in 40.
  std::vector<std::u32string> drawn;
  for (const uitest::DrawnText& t : ui.Texts()) drawn.push_back(Utf8ToUtf32(t.text));
  EXPECT_EQ(drawn, (std::vector<std::u32string>{U"abcd\uFFFD\uFFFD", U"\uFFFD"}));
  EXPECT_EQ(widgettest::GlyphQuads(ui, 0).size(), 7u);
}

// Before the fonts load, every line height is 0: the text takes its place in the row and draws
// nothing, and no line index comes from dividing by that height (0 / 0 was cast to an index).
TEST(TextWrapped, WithNoFontTakesItsPlaceAndDrawsNothing) {
  for (const bool clip_at_text : {false, true}) {
    SCOPED_TRACE(clip_at_text ? "the clip starts where the text does" : "no clip");
    UiDriver ui;
    TextEngine no_font;  // never initialised: no slot has a face
    int raised = 0;
    Rect item;
    ui.Show([&] {
      ui::PushLayout({20, 30, 300, 200});
      if (clip_at_text) ui::GetRenderer()->PushClip({20, ui::CurrentLayout()->cursor_y, 300, 200});
      TextEngine* fonts = ui::Ctx().text;
      ui::Ctx().text = &no_font;
      std::feclearexcept(FE_ALL_EXCEPT);
      ui::TextWrapped("alpha beta gamma", ui::GetTheme().text, 0, kFontRegular);
      raised = std::fetestexcept(FE_INVALID | FE_DIVBYZERO);
      ui::Ctx().text = fonts;
      item = ui::LastItemRect();
      if (clip_at_text) ui::GetRenderer()->PopClip();
      ui::PopLayout(false);
    });
    EXPECT_EQ(raised & FE_INVALID, 0) << "an invalid operation (0 / 0, or NaN made an index)";
    EXPECT_EQ(raised & FE_DIVBYZERO, 0) << "a division by the line height of 0";
    EXPECT_TRUE(ui.Texts().empty());
    EXPECT_EQ(item.y, 30);
    EXPECT_EQ(item.w, 300);
    EXPECT_EQ(item.h, 0);
  }
}

// Glyph quads batched in the last frame, over every layer.
size_t GlyphQuads(UiDriver& ui) {
  size_t quads = 0;
  for (int layer = 0; layer < Renderer::kLayerCount; ++layer) {
    quads += widgettest::GlyphQuads(ui, layer).size();
  }
  return quads;
}

struct LongTextCase {
  const char* name;
  std::string text;
  std::string last_line;  // what the view shows last once scrolled to the end
};

// A chat message or a note as long as a user may make it: laid out whole (the scroll area knows
// its height), but only the lines in view become text calls and glyphs, at the top and at the end.
TEST(TextWrapped, ALongTextDrawsOnlyTheLinesInView) {
  std::string paragraph;
  while (paragraph.size() < 400000) paragraph += "lorem ipsum dolor sit amet consectetur ";
  paragraph += "the end";
  std::string lines;
  for (int i = 0; i < 3000; ++i) {
    lines += StrFormat("line %d of many, %s\n", i, std::string(50, 'x').c_str());
  }
  lines += "last line";
  const LongTextCase cases[] = {{"one paragraph of 400,000 characters", paragraph, ""},
                                {"3,000 line breaks", lines, "last line"}};
  const Rect area{20, 20, 400, 300};
  for (const LongTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    Rect item;
    ui.Show([&] {
      ui::BeginScrollArea("text", area, true);
      ui::TextWrapped(c.text, ui::GetTheme().text, 0, kFontRegular);
      item = ui::LastItemRect();
      ui::EndScrollArea();
    });
    const float lh = ui.Text().LineHeight(kFontRegular, 14);
    const size_t in_view = static_cast<size_t>(area.h / lh) + 2;
    EXPECT_GT(item.h / lh, 3000) << "the whole text is laid out";

    auto check_view = [&](size_t* code_points) {
      ASSERT_FALSE(ui.Texts().empty());
      EXPECT_LE(ui.Texts().size(), in_view);
      size_t from = 0;
      *code_points = 0;
      size_t outside = 0;
      for (const uitest::DrawnText& t : ui.Texts()) {
        // Lines come in the text's order, each as it stands in the text.
        const size_t at = c.text.find(t.text, from);
        ASSERT_NE(at, std::string::npos) << t.text;
        from = at + t.text.size();
        if (t.rect.y >= area.y + area.h || t.rect.y + lh <= area.y) {
          ++outside;
        } else {
          *code_points += Utf8ToUtf32(t.text).size();
        }
      }
      EXPECT_EQ(outside, 0u) << "lines drawn out of view";
      EXPECT_LE(GlyphQuads(ui), *code_points) << "glyphs only of the lines in view";
    };
    size_t code_points = 0;
    check_view(&code_points);
    EXPECT_EQ(c.text.rfind(ui.Texts().front().text, 0), 0u) << "the view starts at the start";

    ui.MoveTo(area.x + 100, area.y + 100);
    ui.Wheel(-1e6f);
    check_view(&code_points);
    const std::string& last = ui.Texts().back().text;
    ASSERT_GE(c.text.size(), last.size());
    EXPECT_EQ(c.text.substr(c.text.size() - last.size()), last) << "the end of the text is shown";
    if (!c.last_line.empty()) {
      EXPECT_EQ(last, c.last_line);
    }
  }
}

}  // namespace
