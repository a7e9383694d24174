/*
 * Exercises the composite widgets and their plain helpers. Pure functions such as MaskSecret and
 * FirstNonEmpty are called directly. Each widget is drawn inside a UiDriver frame and judged by
 * the texts, shapes, items, clipboard and toasts the driver records. Every widget case builds its
 * own UiDriver, so reveal flags, selections, clipboard contents and toasts never carry from one
 * case to the next. Expected colours are read from ui::GetTheme() at check time, and table-driven
 * cases carry member pointers or expected lists so that one loop checks every variant.
 */
#include "ui/composites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "platform/services.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/theme.h"
#include "ui_driver.h"
#include "widget_probe.h"

namespace {

using uitest::UiDriver;
using widgettest::SameColor;

// Compares only the colour channels by forcing both alphas to 1, so a shape drawn faded still
// matches its theme colour; the skeleton test relies on this to find placeholders and cards
// whatever their opacity.
bool SameRgb(Color a, Color b) { return SameColor({a.r, a.g, a.b, 1}, {b.r, b.g, b.b, 1}); }

// One badge expectation: the word handed to DrawStatusBadge, the text that must appear, and the
// Theme members that must colour the text and the borderless fill.
struct BadgeCase {
  const char* status;
  const char* shown;
  // Member pointers are applied with .* to ui::GetTheme() inside the loop, so the expectation
  // follows whichever theme is current.
  Color ui::Theme::*text;
  Color ui::Theme::*fill;
};

TEST(DrawStatusBadge, ColoursFollowTheWord) {
  // Matching ignores case (ACTIVE and owner both give success), and the shown text only gains an
  // upper-case first letter, so API stays API. A phrase that merely contains a known word, like
  // active key, falls through to muted text on the hover overlay.
  const BadgeCase cases[] = {
      {"ACTIVE", "ACTIVE", &ui::Theme::success, &ui::Theme::success_soft},
      {"owner", "Owner", &ui::Theme::success, &ui::Theme::success_soft},
      {"Expired", "Expired", &ui::Theme::danger, &ui::Theme::danger_soft},
      {"no", "No", &ui::Theme::danger, &ui::Theme::danger_soft},
      {"pending", "Pending", &ui::Theme::warning, &ui::Theme::warning_soft},
      {"collaborator", "Collaborator", &ui::Theme::info, &ui::Theme::info_soft},
      {"unknown", "Unknown", &ui::Theme::text_muted, &ui::Theme::hover_overlay},
      {"API", "API", &ui::Theme::text_muted, &ui::Theme::hover_overlay},
      {"active key", "Active key", &ui::Theme::text_muted, &ui::Theme::hover_overlay},
  };
  // A new driver per case keeps each badge's recorded text and shapes apart from the previous
  // case's.
  for (const BadgeCase& c : cases) {
    UiDriver ui;
    ui.Show([&] { DrawStatusBadge(c.status); });
    const uitest::DrawnText* text = ui.FindText(c.shown);
    ASSERT_NE(text, nullptr) << c.status;
    EXPECT_TRUE(SameColor(text->color, ui::GetTheme().*c.text)) << c.status;
    bool filled = false;
    // Any one borderless shape in the fill colour proves the background; the other shapes in the
    // frame are ignored rather than required to match.
    for (const auto& s : ui.Shapes(0)) {
      filled = filled || (s.border == 0 && SameColor(s.color, ui::GetTheme().*c.fill));
    }
    EXPECT_TRUE(filled) << c.status;
  }
}

// The mask is always twenty stars, three dots and the last characters, so its length says nothing
// about the secret's. An empty secret stays empty, and a secret no longer than the tail (abc or
// abcd with 4) is shown whole after the stars.
TEST(MaskSecret, KeepsTheTailBehindTwentyStars) {
  const std::string stars(20, '*');
  EXPECT_EQ(MaskSecret("", 4), "");
  EXPECT_EQ(MaskSecret("abc", 4), stars + "...abc");
  EXPECT_EQ(MaskSecret("abcdefghijkl", 4), stars + "...ijkl");
  EXPECT_EQ(MaskSecret("abcd", 4), stars + "...abcd");
  // The tail is counted in UTF-8 characters, not bytes: each escaped pair is one two-byte
  // character, so keeping 2 keeps four bytes.
  EXPECT_EQ(MaskSecret("key-\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 2), stars + "...\xC3\xA9\xC3\xA9")
      << "whole characters, never half of one";
}

// Empty strings are skipped; an empty list, or one holding only empty strings, gives the empty
// string.
TEST(FirstNonEmpty, TakesTheFirstTextThatHasSomething) {
  EXPECT_EQ(FirstNonEmpty({"", "bad token", "Request failed"}), "bad token");
  EXPECT_EQ(FirstNonEmpty({"", ""}), "");
  EXPECT_EQ(FirstNonEmpty({}), "");
}

// The selection starts with a duplicate entry, and the describer returns an empty text for
// keys.view, so one screen covers both the removal of duplicates on uncheck and a label with no
// description.
TEST(CheckboxList, TogglesTheSelectionAndHandlesDuplicates) {
  UiDriver ui;
  std::vector<std::string> selected = {"keys.view", "keys.view"};
  int changes = 0;
  ui.Show([&] {
    if (CheckboxList("perms", {"keys.view", "keys.edit"}, &selected, "No permissions",
                     [](const std::string& o) { return o == "keys.edit" ? "Edit keys" : ""; })) {
      ++changes;
    }
  });
  // The visible label is the option, two spaces, then the description.
  EXPECT_TRUE(ui.HasText("keys.edit  Edit keys"));
  // With an empty description the two-space separator is still part of the label, so the item id
  // has two spaces before ##cb.
  ui.Click("keys.view  ##cb");
  EXPECT_TRUE(selected.empty()) << "unchecking removes every copy";
  ui.Click("keys.edit  Edit keys##cb");
  EXPECT_EQ(selected, std::vector<std::string>{"keys.edit"});
  // CheckboxList returns true only in the frames where a click changed the selection: two clicks,
  // two changes.
  EXPECT_EQ(changes, 2);
}

// Twelve long option names do not fit on one row. The last checkbox must land on a lower line than
// the first, and no item may pass the right edge at x 1360.
TEST(CheckboxList, FlowsIntoNewRowsWhenTheRowIsFull) {
  UiDriver ui;
  std::vector<std::string> options;
  for (int i = 0; i < 12; ++i) options.push_back("permission_" + std::to_string(i));
  std::vector<std::string> selected;
  ui.Show([&] { CheckboxList("wide", options, &selected, "none"); });
  const Rect first = ui.RectOf("permission_0##cb");
  const Rect last = ui.RectOf("permission_11##cb");
  EXPECT_GT(last.y, first.y);
  for (const auto& item : ui.Items()) EXPECT_LE(item.rect.x + item.rect.w, 1360);
}

// A stale entry that is not among the options is left alone, and with no options the list draws
// only the empty text and registers no item.
TEST(CheckboxList, WithoutOptionsOnlyTheEmptyTextShows) {
  UiDriver ui;
  std::vector<std::string> selected = {"stale"};
  bool changed = true;
  ui.Show([&] { changed = CheckboxList("perms", {}, &selected, "No roles defined"); });
  EXPECT_TRUE(ui.HasText("No roles defined"));
  EXPECT_FALSE(changed);
  EXPECT_TRUE(ui.Items().empty());
  // Clicking where the empty text sits must not change the selection.
  ui.ClickAt({20, 10});
  EXPECT_EQ(selected, std::vector<std::string>{"stale"});
}

// With an empty secret the field shows the placeholder in the faint text colour and offers no
// reveal or copy button, and the generate button's tooltip says Generate.
TEST(DrawSecretField, EmptySecretShowsThePlaceholderAndOnlyGenerate) {
  UiDriver ui;
  bool revealed = false;
  int generated = 0;
  ui.Show([&] {
    if (DrawSecretField("Portal Key", "", &revealed, true, "No key yet")) ++generated;
  });
  const uitest::DrawnText* placeholder = ui.FindText("No key yet");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_TRUE(SameColor(placeholder->color, ui::GetTheme().text_faint));
  EXPECT_FALSE(ui.HasItem("reveal"));
  EXPECT_FALSE(ui.HasItem("copy"));
  // The tooltip only appears after the pointer rests on the button, so the driver waits 0.6 s
  // before looking for it.
  ui.Hover("regen");
  ui.Wait(0.6);
  EXPECT_TRUE(ui.HasText("Generate"));
  // DrawSecretField returns true in the frame its generate button is clicked, so one click counts
  // once.
  ui.Click("regen");
  EXPECT_EQ(generated, 1);
}

// The secret is masked by default with four characters kept. Reveal flips *revealed and shows the
// full text; copy puts the whole secret on the clipboard and raises a toast built from the field
// label. With a secret present, the tooltip reads Regenerate.
TEST(DrawSecretField, RevealsCopiesAndRegenerates) {
  UiDriver ui;
  bool revealed = false;
  const std::string secret = "pk_live_0123456789";
  ui.Show([&] { DrawSecretField("Portal Key", secret, &revealed, true, ""); });
  EXPECT_TRUE(ui.HasText(MaskSecret(secret, 4)));
  EXPECT_FALSE(ui.HasText(secret));

  ui.Click("reveal");
  EXPECT_TRUE(revealed);
  EXPECT_TRUE(ui.HasText(secret));

  ui.Click("copy");
  EXPECT_EQ(ui.Services().clipboard, secret);
  EXPECT_TRUE(ui.HasToast("Portal Key copied"));

  ui.Hover("regen");
  ui.Wait(0.6);
  EXPECT_TRUE(ui.HasText("Regenerate"));
}

// However narrow the field, the characters the mask keeps stay in view: stars go first.
TEST(DrawSecretField, ANarrowFieldCutsTheStarsAndKeepsTheTail) {
  // Each row width comes with the allowed number of leading stars: 800 leaves room for all twenty,
  // while at 300 and 250 some or all of the stars are dropped.
  const struct {
    float row_width;
    int stars_min, stars_max;
  } cases[] = {{800, 20, 20}, {300, 1, 19}, {250, 0, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row_width);
    UiDriver ui;
    bool revealed = false;
    ui.Show([&] {
      ui::PushLayout(Rect{0, 0, c.row_width, 200});
      DrawSecretField("Portal Key", "pk_live_0123456789WXYZ", &revealed, true, "");
      ui::PopLayout(false);
    });
    const std::vector<const uitest::DrawnText*> masks = ui.TextsContaining("...WXYZ");
    ASSERT_EQ(masks.size(), 1u) << ui.DescribeFrame();
    const std::string& shown = masks[0]->text;
    // The kept tail with its three dots is never cut, whatever the width.
    EXPECT_EQ(shown.substr(shown.size() - 7), "...WXYZ") << shown;
    // The index of the first non-star character is the number of stars left at the front.
    const size_t stars = shown.find_first_not_of('*');
    EXPECT_GE(static_cast<int>(stars), c.stars_min) << shown;
    EXPECT_LE(static_cast<int>(stars), c.stars_max) << shown;
    // The field's right edge is the row width minus three buttons, each 30 wide plus one spacing.
    // The text must end at least 10 short of that edge, with 0.01 slack for float rounding.
    const float field_right = c.row_width - 3 * (30 + ui::GetTheme().spacing);
    EXPECT_LE(masks[0]->rect.x + masks[0]->rect.w, field_right - 10 + 0.01f) << "inside the field";
  }
}

struct SecretFieldCase {
  const char* name;
  std::string secret;
  bool reveal_flag;
  bool generate;
  std::vector<std::string> buttons;  // left to right
};

TEST(DrawSecretField, DrawsOnlyItsButtonsAndTheLastEndsAtTheRowEdge) {
  const std::string secret = "pk_live_0123456789";
  // Reveal appears only with a non-empty secret and a reveal flag, copy with any non-empty secret,
  // and regenerate whenever generate is true, even without a secret.
  const SecretFieldCase cases[] = {
      {"secret, reveal flag, generate", secret, true, true, {"reveal", "copy", "regen"}},
      {"secret, reveal flag", secret, true, false, {"reveal", "copy"}},
      {"no reveal flag: masked, copy only", secret, false, false, {"copy"}},
      {"no reveal flag, generate", secret, false, true, {"copy", "regen"}},
      {"no secret: generate only", "", true, true, {"regen"}},
      {"no secret, no generate", "", false, false, {}},
  };
  for (const SecretFieldCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    bool revealed = false;
    ui.Show([&] {
      DrawSecretField("Portal Key", c.secret, c.reveal_flag ? &revealed : nullptr, c.generate,
                      "No key yet");
    });
    // All three names are checked both ways, so an extra button fails as well as a missing one.
    for (const char* button : {"reveal", "copy", "regen"}) {
      const bool expected =
          std::find(c.buttons.begin(), c.buttons.end(), button) != c.buttons.end();
      EXPECT_EQ(ui.HasItem(button), expected) << button;
    }
    const ui::Theme& theme = ui::GetTheme();
    std::vector<Rect> fields;
    // The field background is the single borderless shape in field_bg; its right edge is where the
    // chain of buttons begins.
    for (const uitest::DrawnShape& s : ui.Shapes(0)) {
      if (s.border == 0 && SameColor(s.color, theme.field_bg)) fields.push_back(s.rect);
    }
    ASSERT_EQ(fields.size(), 1u);
    float right = fields[0].x + fields[0].w;
    // Each button starts one theme spacing after the previous item's right edge, in the listed
    // order.
    for (const std::string& button : c.buttons) {
      const Rect r = ui.RectOf(button);
      EXPECT_FLOAT_EQ(r.x, right + theme.spacing) << button;
      right = r.x + r.w;
    }
    // The last item ends at x 1360, whether it is a button or the field itself when there are
    // none, so the field widens to take the space of missing buttons.
    EXPECT_FLOAT_EQ(right, 1360);
    EXPECT_TRUE(ui.HasText(c.secret.empty() ? "No key yet" : MaskSecret(c.secret, 4)));
    if (!c.secret.empty()) {
      EXPECT_FALSE(ui.HasText(c.secret));
    }
  }
}

TEST(DrawSecretField, WithoutARevealFlagTheSecretStaysMaskedAndStillCopies) {
  UiDriver ui;
  const std::string secret = "pk_live_0123456789";
  // A null reveal flag still draws the copy button; after the copy and a one-second wait, the full
  // secret is still not on screen.
  ui.Show([&] { DrawSecretField("Portal Key", secret, nullptr, false, ""); });
  ui.Click("copy");
  EXPECT_EQ(ui.Services().clipboard, secret);
  ui.Wait(1);
  EXPECT_TRUE(ui.HasText(MaskSecret(secret, 4)));
  EXPECT_FALSE(ui.HasText(secret));
}

TEST(DrawErrorCard, OffersRetryOnlyWithAFlag) {
  UiDriver ui;
  bool retry = false;
  bool with_flag = false;
  // The retry pointer is chosen on every frame, so flipping with_flag changes the card without a
  // new driver.
  ui.Show([&] { DrawErrorCard("Could not load the keys", with_flag ? &retry : nullptr); });
  EXPECT_TRUE(ui.HasText("Could not load the keys"));
  EXPECT_FALSE(ui.HasItem("Retry"));
  with_flag = true;
  // A fresh frame draws the card with the flag before the Retry button is looked up.
  ui.Frame();
  ui.Settle();
  ui.Click("Retry");
  EXPECT_TRUE(retry);
}

// Only the two rows passed true, true register an item with a ##kv id. Those ids differ although
// the suffix is the same, so a click copies only its own row's value.
TEST(DrawKeyValue, CopyableValuesOfDifferentRowsAreSeparate) {
  UiDriver ui;
  ui.Show([] {
    DrawKeyValue("App ID", "app_123", true, true);
    DrawKeyValue("Owner ID", "usr_9", true, true);
    DrawKeyValue("Plan", "Pro", false, false);
  });
  const auto copyables = ui.FindAll("##kv");
  ASSERT_EQ(copyables.size(), 2u);
  EXPECT_NE(copyables[0]->id, copyables[1]->id);
  ui.ClickAt(widgettest::Centre(copyables[1]->rect));
  EXPECT_EQ(ui.Services().clipboard, "usr_9");
  // Values sit at the right end of the row.
  const uitest::DrawnText* plan = ui.FindText("Pro");
  ASSERT_NE(plan, nullptr);
  // The value ends 2 pixels before the row's right edge at 1360, within half a pixel.
  EXPECT_NEAR(plan->rect.x + plan->rect.w + 2, 1360, 0.5);
}

TEST(DrawSkeletonCards, ListRowsFadeOut) {
  UiDriver ui;
  ui.Show([] { DrawSkeletonCards("Loading keys...", kSkeletonList); });
  EXPECT_TRUE(ui.HasText("Loading keys..."));
  std::vector<float> alphas;
  for (const auto& s : ui.Shapes(0)) {
    // List rows are the borderless shapes exactly 30 high, which leaves out the 36-high header
    // row.
    if (s.border == 0 && s.rect.h == 30) alphas.push_back(s.color.a);
  }
  ASSERT_EQ(alphas.size(), 6u);
  // Row i is drawn at (1 - 0.13 i) of the surface_hover alpha, so the sixth row, i = 5, keeps 0.35
  // of it. The tolerance allows one and a half steps of 1/255.
  EXPECT_NEAR(alphas.back(), ui::GetTheme().surface_hover.a * (1 - 0.13f * 5), 1.5f / 255);
  for (size_t i = 1; i < alphas.size(); ++i) EXPECT_LT(alphas[i], alphas[i - 1]);
}

struct SkeletonCase {
  const char* name;
  int shape;
  std::map<float, int> placeholders;  // placeholder height -> how many
  std::vector<float> card_opacity;    // of each placeholder card, in drawing order
};

// Placeholders are counted by height among borderless surface_hover shapes of any opacity. Cards
// are the borderless surface-coloured shapes, each recorded as its alpha divided by the theme's
// surface alpha.
TEST(DrawSkeletonCards, EachShapeDrawsItsOwnPlaceholdersUnderTheCaption) {
  const SkeletonCase cases[] = {
      {"caption only", kSkeletonCaptionOnly, {}, {}},
      {"list: a header row and six rows", kSkeletonList, {{36, 1}, {30, 6}}, {}},
      // Each card: an avatar disc, a title, and two columns of two labelled fields.
      {"two cards, the second fainter", kSkeletonCards, {{40, 2}, {18, 2}, {10, 8}, {32, 8}},
       {1, 0.65f}},
      {"dashboard: tiles, a heading, chips and two panels", kSkeletonDashboard,
       {{96, 4}, {18, 1}, {34, 4}, {320, 2}}, {}},
  };
  for (const SkeletonCase& c : cases) {
    SCOPED_TRACE(c.name);
    UiDriver ui;
    ui.Show([&] { DrawSkeletonCards("Restoring session...", c.shape); });
    EXPECT_TRUE(ui.HasText("Restoring session..."));
    const ui::Theme& theme = ui::GetTheme();
    std::map<float, int> placeholders;
    std::vector<float> card_opacity;
    for (const uitest::DrawnShape& s : ui.Shapes(0)) {
      // Bordered shapes are outlines, not placeholders or cards.
      if (s.border > 0) continue;
      if (SameRgb(s.color, theme.surface_hover)) ++placeholders[s.rect.h];
      if (SameRgb(s.color, theme.surface)) card_opacity.push_back(s.color.a / theme.surface.a);
    }
    EXPECT_EQ(placeholders, c.placeholders);
    ASSERT_EQ(card_opacity.size(), c.card_opacity.size());
    for (size_t i = 0; i < card_opacity.size(); ++i) {
      EXPECT_NEAR(card_opacity[i], c.card_opacity[i], 2.0f / 255) << "card " << i;
    }
  }
}

}  // namespace
