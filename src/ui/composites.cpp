// Sections: error card | skeletons | rows and titles | status badge | secrets | checkbox list
#include "ui/composites.h"

#include <algorithm>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"

using namespace ui;

namespace {

// Icon-font glyphs used only in this file; the check and chevrons come from choice.h.
constexpr uint32_t kGlyphWarning = 0xE7BA;
constexpr uint32_t kGlyphRefresh = 0xE72C;
constexpr uint32_t kGlyphAdd = 0xE710;
constexpr uint32_t kGlyphHide = 0xED1A;
constexpr uint32_t kGlyphReveal = 0xE890;
constexpr uint32_t kGlyphCopy = 0xE8C8;
// Width and height of each icon button in the secret field's row.
constexpr float kSecretButtonSize = 30;

}  // namespace

// ---- [SECTION] Error card ----

void DrawErrorCard(const std::string& message, bool* retry) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  BeginCard("##error", 0, 14);
  BeginRow(32);
  DrawIcon(NextItemRect(20, 20), kGlyphWarning, t.danger, 16);
  // The message may use the available width less 120 (room for Retry), but never less than 80.
  const float max_width = std::max(AvailableWidth() - 120, 80.0f);
  const Rect text = NextItemRect(std::min(te->MeasureText(message, kFontRegular, t.font_size), max_width),
                                 te->LineHeight(kFontRegular, t.font_size));
  TextCut({text.x, text.y}, message, max_width, kFontRegular, t.font_size, t.text);
  if (retry) {
    // The button is right-aligned. *retry is only ever set to true here; clearing it is left to
    // the caller.
    AlignRight(CalcButtonWidth("Retry", kGlyphRefresh));
    if (Button("Retry", ButtonVariant::Secondary, kGlyphRefresh, 0, true)) *retry = true;
  }
  EndRow();
  EndCard();
}

// ---- [SECTION] Skeletons ----

namespace {

// Draws one placeholder element at opacity alpha.
template <typename Draw>
void Faded(float alpha, Draw draw) {
  // PushAlpha and PopAlpha bracket a single element, so the fade does not leak into later drawing.
  GetRenderer()->PushAlpha(alpha);
  draw();
  GetRenderer()->PopAlpha();
}

void SkeletonCard() {
  // A card 20 high in rows: a 40 by 40 circle and a title bar, then two columns each holding two
  // label and field pairs.
  BeginCard("##skeleton_card", 0, 20);
  BeginRow(44);
  Skeleton(40, 40, 20);
  Skeleton(180, 18, -1);
  EndRow();
  Spacing(2);
  BeginColumns(2, -1, nullptr);
  for (int column = 0; column < 2; ++column) {
    if (column > 0) NextColumn();
    Skeleton(90, 10, -1);
    Skeleton(0, 32, -1);
    Skeleton(90, 10, -1);
    Skeleton(0, 32, -1);
  }
  EndColumns();
  EndCard();
}

void SkeletonDashboard() {
  const float radius = GetTheme().radius;
  BeginColumns(4, -1, nullptr);
  for (int column = 0; column < 4; ++column) {
    if (column > 0) NextColumn();
    Skeleton(0, 96, radius);
  }
  EndColumns();
  Spacing(6);
  Skeleton(180, 18, -1);
  BeginRow(34);
  for (int i = 0; i < 4; ++i) Skeleton(130, 34, -1);
  EndRow();
  Spacing(6);
  BeginColumns(2, -1, nullptr);
  Skeleton(0, 320, radius);
  NextColumn();
  Skeleton(0, 320, radius);
  EndColumns();
}

}  // namespace

void DrawSkeletonCards(std::string_view caption, int shape) {
  const Theme& t = GetTheme();
  BeginRow(28);
  Spinner(16);
  TextStyled(caption, t.text_faint, kFontRegular, t.font_size_small + 1);
  EndRow();
  Spacing(4);

  // An unknown shape draws only the spinner and caption row.
  switch (shape) {
    case kSkeletonList:
      Skeleton(0, 36, t.radius);
      // The six list rows fade out step by step: row i has opacity 1 - 0.13 * i, down to 0.35 for
      // the last.
      for (int i = 0; i < 6; ++i) Faded(1 - 0.13f * static_cast<float>(i), [] { Skeleton(0, 30, -1); });
      break;
    case kSkeletonCards:
      for (int i = 0; i < 2; ++i) {
        // The second card is drawn at 0.65. PushIdInt keeps the two cards' "##skeleton_card" ids
        // apart.
        Faded(1 - 0.35f * static_cast<float>(i), [i] {
          PushIdInt(i);
          SkeletonCard();
          PopId();
        });
      }
      break;
    case kSkeletonDashboard:
      SkeletonDashboard();
      break;
    default:
      break;
  }
}

// ---- [SECTION] Rows and titles ----

void DrawKeyValue(std::string_view label, std::string_view value, bool monospace, bool copyable) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  BeginRow(26);
  TextStyled(label, t.text_muted, kFontRegular, t.font_size);
  const int slot = monospace ? kFontMono : kFontRegular;
  // The value takes its text width plus 2, at most 60% of the row, and is right-aligned.
  const float w = std::min(te->MeasureText(value, slot, t.font_size) + 2, AvailableWidth() * 0.6f);
  AlignRight(w);
  const Rect r = NextItemRect(w, te->LineHeight(slot, t.font_size));
  if (copyable) {
    // Rows with different labels must not share the copyable's identity.
    PushId(label);
    CopyableText("##kv", {r.x, r.y}, value, slot, t.font_size, t.text, r.w, {});
    PopId();
  } else {
    TextCut({r.x, r.y}, value, r.w, slot, t.font_size, t.text);
  }
  EndRow();
}

void DrawPageTitle(std::string_view title, std::string_view subtitle) {
  const Theme& t = GetTheme();
  TextStyled(title, t.text, kFontSemibold, t.font_size_large);
  if (!subtitle.empty()) TextStyled(subtitle, t.text_muted, kFontRegular, t.font_size);
  Spacing(8);
}

void DrawSectionTitle(std::string_view title, std::string_view subtitle) {
  const Theme& t = GetTheme();
  TextStyled(title, t.text, kFontSemibold, t.font_size_title - 2);
  if (!subtitle.empty()) TextWrapped(subtitle, t.text_faint, t.font_size_small + 1, kFontRegular);
}

// ---- [SECTION] Status badge ----

namespace {

struct StatusColours {
  std::initializer_list<std::string_view> words;
  // Member pointers, so the colours come from whichever theme is current when the badge is drawn.
  Color Theme::*text;
  Color Theme::*fill;
};

const StatusColours kStatusTable[] = {
    {{"active", "valid", "verified", "online", "redeemed", "assigned", "enabled", "owner", "yes"},
     &Theme::success,
     &Theme::success_soft},
    {{"banned", "blocked", "revoked", "disabled", "expired", "frozen", "deleted", "no"},
     &Theme::danger,
     &Theme::danger_soft},
    {{"pending", "unverified", "expiring", "unused", "unassigned", "warning", "muted"},
     &Theme::warning,
     &Theme::warning_soft},
    {{"admin", "manager", "collaborator", "info"}, &Theme::info, &Theme::info_soft},
};

}  // namespace

void DrawStatusBadge(std::string_view status) {
  const Theme& t = GetTheme();
  // Matching ignores case. The first table row containing the word wins, and an unknown word gets
  // muted text on the hover overlay.
  const std::string word = ToLower(status);
  Color text = t.text_muted, fill = t.hover_overlay;
  for (const StatusColours& entry : kStatusTable) {
    if (std::find(entry.words.begin(), entry.words.end(), word) != entry.words.end()) {
      text = t.*entry.text;
      fill = t.*entry.fill;
      break;
    }
  }
  std::string shown(status);
  // Only an ASCII lowercase first letter is capitalised ("active" becomes "Active"). Digits and
  // non-ASCII leading bytes are left as they are.
  if (!shown.empty() && shown[0] >= 'a' && shown[0] <= 'z') shown[0] = static_cast<char>(shown[0] - 32);
  Badge(shown, text, fill);
}

// ---- [SECTION] Secrets ----

std::string MaskSecret(const std::string& secret, size_t keep) {
  if (secret.empty()) return {};
  // Keep whole characters: walk back over keep code points.
  size_t start = secret.size();
  // Each step moves back to a byte that is not a UTF-8 continuation byte (10xxxxxx). For "naïve"
  // with keep 3 the walk goes e, v, then over both bytes of ï, giving "ïve".
  for (size_t kept = 0; kept < keep && start > 0; ++kept) {
    do {
      --start;
    } while (start > 0 && (static_cast<unsigned char>(secret[start]) & 0xC0) == 0x80);
  }
  // The star count is always 20, whatever the secret's length. A secret shorter than keep appears
  // whole after the stars, so "ab" gives 20 stars, "..." and "ab".
  return std::string(20, '*') + "..." + secret.substr(start);
}

namespace {

// A mask too wide for its field gives up stars from the front, so that the tail it keeps stays in
// view; only a tail wider than the field itself is cut.
std::string_view FitMask(std::string_view masked, float max_width, float size) {
  TextEngine* te = GetTextSystem();
  // This counts the leading stars; for an all-star string, npos is pinned to the size.
  const size_t stars = std::min(masked.find_first_not_of('*'), masked.size());
  size_t drop = 0;
  while (drop < stars && te->MeasureText(masked.substr(drop), kFontMono, size) > max_width) ++drop;
  return masked.substr(drop);
}

}  // namespace

bool DrawSecretField(std::string_view label, const std::string& secret, bool* revealed,
                     bool generate, std::string_view placeholder) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  Renderer* r = GetRenderer();
  const bool has_secret = !secret.empty();
  PushId(label);
  FieldLabel(DisplayLabel(label));
  BeginRow(t.control_height);

  const bool can_reveal = has_secret && revealed;
  // Zero to three buttons: reveal only with a secret and a revealed pointer, copy only with a
  // secret, and generate only when asked.
  const int button_count = (can_reveal ? 1 : 0) + (has_secret ? 1 : 0) + (generate ? 1 : 0);
  // Each button takes its width and the gap before it, so the last one ends at the row's edge.
  const float buttons = static_cast<float>(button_count) * (kSecretButtonSize + t.spacing);
  const Rect field = NextItemRect(-buttons, t.control_height);
  r->FillRoundRect(field, t.field_bg, t.radius_small);
  r->StrokeRoundRect(field, WithAlpha(t.border, 1.5f), t.radius_small, 1);

  // A null revealed pointer means the secret is always shown masked.
  const bool show_plain = revealed && *revealed;
  // A revealed secret is drawn from the caller's string: no frame leaves a copy of it behind.
  std::string masked;
  std::string_view shown = placeholder;
  if (has_secret && show_plain) {
    shown = secret;
  } else if (has_secret) {
    masked = MaskSecret(secret, 4);
    shown = masked;
  }
  const float size = t.font_size - 1;
  const float lh = te->LineHeight(kFontMono, size);
  // Only the mask is fitted by dropping stars. A revealed secret or the placeholder is simply cut
  // by TextCut.
  if (!masked.empty()) shown = FitMask(masked, field.w - 20, size);
  TextCut({field.x + 10, field.y + (field.h - lh) * 0.5f}, shown, field.w - 20, kFontMono, size,
          has_secret ? t.text : t.text_faint);

  if (can_reveal &&
      IconButton("reveal", show_plain ? kGlyphHide : kGlyphReveal, show_plain ? "Hide" : "Reveal",
                 kIconDefaultColour, kSecretButtonSize)) {
    *revealed = !*revealed;
  }
  if (has_secret) {
    if (IconButton("copy", kGlyphCopy, "Copy", kIconDefaultColour, kSecretButtonSize)) {
      // The plain secret is copied even while it is shown masked.
      CopyToClipboard(secret, std::string(DisplayLabel(label)) + " copied");
    }
  }
  bool generate_clicked = false;
  if (generate) {
    // Only this button's click is returned; the reveal and copy buttons act inside this function.
    generate_clicked = IconButton("regen", has_secret ? kGlyphRefresh : kGlyphAdd,
                                  has_secret ? "Regenerate" : "Generate", t.warning,
                                  kSecretButtonSize);
  }
  EndRow();
  PopId();
  return generate_clicked;
}

// ---- [SECTION] Checkbox list ----

bool CheckboxList(std::string_view id, const std::vector<std::string>& options,
                  std::vector<std::string>* selected, std::string_view empty_text,
                  const std::function<std::string(const std::string&)>& label_for) {
  // With no options, only the empty text is shown, and no id is pushed.
  if (options.empty()) {
    Caption(empty_text);
    return false;
  }
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  PushId(id);
  const float row_width = AvailableWidth();
  BeginRow(26);
  float used = 0;
  bool changed = false;
  std::string label;
  for (size_t i = 0; i < options.size(); ++i) {
    const std::string& option = options[i];
    label.assign(option);
    if (label_for) {
      // The extra text from label_for follows the option after two spaces.
      label += "  ";
      label += label_for(option);
    }
    // An estimate of each item's width: the text, 28 for box and gap, two item spacings, and the 8
    // DIP spacer added below.
    const float width = te->MeasureText(label, kFontRegular, t.font_size) + 28 + 2 * t.spacing + 8;
    // A row breaks only once it holds something, so an item wider than the row still gets a row of
    // its own.
    if (used > 0 && used + width > row_width) {
      EndRow();
      BeginRow(26);
      used = 0;
    }
    // With a null selected, every box starts unchecked, and a click flips only this local copy.
    bool checked =
        selected && std::find(selected->begin(), selected->end(), option) != selected->end();
    PushIdInt(static_cast<int64_t>(i));
    label += "##cb";
    if (Checkbox(label, checked) && selected) {
      if (checked) {
        // Checkbox has already inverted checked. Unchecking removes every equal entry, since
        // std::erase drops all matches.
        selected->push_back(option);
      } else {
        std::erase(*selected, option);
      }
      changed = true;
    }
    PopId();
    // An 8 DIP spacer after each checkbox, counted in the width estimate above.
    NextItemRect(8, 1);
    used += width;
  }
  EndRow();
  PopId();
  return changed;
}

std::string FirstNonEmpty(std::initializer_list<std::string_view> texts) {
  for (std::string_view text : texts) {
    // Returns a copy of the first non-empty text, or an empty string when all are empty.
    if (!text.empty()) return std::string(text);
  }
  return {};
}
