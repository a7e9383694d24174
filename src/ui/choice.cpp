// Sections: toggles (checkbox, switch, chip) | drop-downs | segmented control and tab bar |
// navigation row
#include "ui/choice.h"

#include <algorithm>
#include <cmath>

#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace ui {
namespace {

// Salts XORed with a widget's id, so that its check, switch, chip and selection animations each
// get a slot apart from its kAnimHover one.
constexpr uint64_t kAnimCheck = 0xC4EC4;
constexpr uint64_t kAnimSwitch = 0x7066;
constexpr uint64_t kAnimChip = 0x4AD10;
constexpr uint64_t kAnimNavSelected = 0x5E1;
constexpr float kDropDownMaxHeight = 340;
constexpr const char* kSelectText = "Select...";

// The hover fraction, eased toward 1 while hovered and toward 0 otherwise.
float Hover(uint64_t id, bool hovered) { return AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 20); }

// ItemBehavior without focus, with the hand cursor while hovered.
bool Clickable(uint64_t id, Rect r, bool* hovered) {
  const bool clicked = ItemBehavior(id, r, hovered, nullptr, false);
  if (*hovered) SetCursor(platform::kCursorHand);
  return clicked;
}

float LabelWidth(std::string_view shown) {
  // An empty label measures 0 without a call to the text engine.
  return shown.empty() ? 0.0f : GetTextSystem()->MeasureText(shown, kFontRegular, GetTheme().font_size);
}

// What ToggleItem hands back to Checkbox and Switch for drawing: the placed rectangle, the id, the
// visible label and the frame's input.
struct Toggle {
  Rect item;
  uint64_t id = 0;
  std::string_view shown;
  bool hovered = false;
  bool clicked = false;
};

// Places a checkbox or switch (the box, then a gap and the label when there is one) and inverts
// value on a click.
Toggle ToggleItem(std::string_view label, bool& value, float box_width, float gap, float height) {
  Toggle t;
  t.shown = DisplayLabel(label);
  // The width is box + gap + label when there is a label. A checkbox whose label is 50 wide takes
  // 18 + 10 + 50 = 78.
  t.item = NextItemRect((t.shown.empty() ? 0 : LabelWidth(t.shown) + gap) + box_width, height);
  t.id = GetId(label);
  t.clicked = Clickable(t.id, t.item, &t.hovered);
  // The value is flipped before any drawing, so this frame already eases toward the new state.
  if (t.clicked) value = !value;
  return t;
}

// The label to the right of a toggle, centred in the item's height.
void DrawToggleLabel(std::string_view shown, Rect item, float offset) {
  if (shown.empty()) return;
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  const float lh = te->LineHeight(kFontRegular, t.font_size);
  te->DrawText(GetRenderer(), {item.x + offset, item.y + (item.h - lh) * 0.5f}, shown, kFontRegular,
               t.font_size, t.text);
}

Vec2 CentredText(Rect box, float width, float line_height) {
  // The x is rounded to a whole DIP; the y is left unrounded.
  return {std::round(box.x + (box.w - width) * 0.5f), box.y + (box.h - line_height) * 0.5f};
}

// Opens the popup of label when closed and closes it when open.
void TogglePopup(std::string_view label) {
  // Clicking the button while its popup is open closes it again.
  if (IsPopupOpen(label)) {
    CloseCurrentPopup();
  } else {
    OpenPopup(label);
  }
}

}  // namespace

// ---- [SECTION] Toggles ----

bool Checkbox(std::string_view label, bool& value) {
  const Theme& t = GetTheme();
  // Box 18, gap 10, height 22. The label offset of 28 passed to DrawToggleLabel is 18 + 10.
  const Toggle toggle = ToggleItem(label, value, 18, 10, 22);
  const Rect item = toggle.item;
  const uint64_t id = toggle.id;
  Renderer* r = GetRenderer();
  const float h = Hover(id, toggle.hovered);
  const float c = AnimateTo(id ^ kAnimCheck, value ? 1.0f : 0.0f, 22);
  // Moving the box 2 down centres the 18-high box in the 22-high item.
  const Rect box = {item.x, item.y + 2, 18, 18};
  r->FillRoundRect(box, t.field_bg, t.radius_small);
  r->StrokeRoundRect(box, MixColor(t.border_strong, t.focus_ring, h), t.radius_small, 1);
  if (c > 0.01f) {
    // The fill grows from the centre: the inset falls from 9 (half the box) to 0. At c = 0.5 the
    // inset is 4.5, giving a 9 by 9 square.
    const float inset = (1 - c) * 9;
    r->FillRoundRect({box.x + inset, box.y + inset, box.w - 2 * inset, box.h - 2 * inset},
                     WithAlpha(t.primary, c), t.radius_small * c);
    // The check waits until the fill is 35% in, then k maps c from 0.35 to 1 onto 0 to 1. The
    // glyph size runs from round(6.6) = 7 up to 11.
    const float k = std::clamp((c - 0.35f) / 0.65f, 0.0f, 1.0f);
    if (k > 0) {
      const float size = std::max(1.0f, std::round((k * 0.4f + 0.6f) * 11));
      GetTextSystem()->DrawIconGlyph(r, box, kGlyphCheck, size, WithAlpha(t.on_primary, k));
    }
  }
  DrawToggleLabel(toggle.shown, item, 28);
  return toggle.clicked;
}

bool Switch(std::string_view label, bool& value) {
  const Theme& t = GetTheme();
  // Track 40, gap 12, height 24. Label offset 52 is 40 + 12.
  const Toggle toggle = ToggleItem(label, value, 40, 12, 24);
  Renderer* r = GetRenderer();
  const float h = Hover(toggle.id, toggle.hovered);
  const float d = AnimateTo(toggle.id ^ kAnimSwitch, value ? 1.0f : 0.0f, 18);
  const Rect item = toggle.item;
  const Rect track = {item.x, item.y + 2, 40, 20};
  r->FillRoundRect(track, MixColor(t.surface_active, t.primary, d), 10);
  // The outline fades out as the switch turns on, and is skipped once it is nearly fully on.
  if (d < 0.99f) {
    r->StrokeRoundRect(track, WithAlpha(MixColor(t.border_strong, t.focus_ring, h), 1 - d), 10, 1);
  }
  // The knob stretches by up to 4 DIPs halfway through its travel.
  const float centre = track.x + 10 + 20 * d;
  // The stretch is 0 at both ends and 4 at d = 0.5. At d = 0.25 it is 2.
  const float stretch = (1 - std::fabs(2 * d - 1)) * 4;
  // Shifting left by half the stretch keeps the widened knob centred on its travel point.
  r->FillRoundRect({centre - 7 - stretch * 0.5f, track.y + 3, 14 + stretch, 14},
                   MixColor(t.text_muted, t.on_primary, d), 7);
  DrawToggleLabel(toggle.shown, item, 52);
  return toggle.clicked;
}

bool Chip(std::string_view label, bool selected) {
  const Theme& t = GetTheme();
  const std::string_view shown = DisplayLabel(label);
  // Circle 18 + gap 10 = 28, which is the label offset used below.
  const Rect item = NextItemRect(LabelWidth(shown) + 28, 22);
  const uint64_t id = GetId(label);
  bool hovered = false;
  const bool clicked = Clickable(id, item, &hovered);

  Renderer* r = GetRenderer();
  const float h = Hover(id, hovered);
  const float c = AnimateTo(id ^ kAnimChip, selected ? 1.0f : 0.0f, 22);
  const Vec2 centre = {item.x + 9, item.y + 11};
  // The ring colour is mixed first toward the focus ring by hover, then toward primary by
  // selection.
  r->StrokeCircle(centre, 9, MixColor(MixColor(t.border_strong, t.focus_ring, h), t.primary, c), 1.5f);
  // The inner dot grows to a radius of 4.5 when selected.
  if (c > 0.01f) r->FillCircle(centre, c * 4.5f, t.primary);
  DrawToggleLabel(shown, item, 28);
  return clicked;
}

// ---- [SECTION] Drop-downs ----

bool ComboButton(std::string_view label, std::string_view text, bool placeholder, float width,
                 Rect* rect_out) {
  const Theme& t = GetTheme();
  const Rect item = NextItemRect(width, t.control_height);
  const uint64_t id = GetId(label);
  // This is read before the click is handled. The chevron and outline therefore show the popup's
  // state from before this frame's toggle.
  const bool open = IsPopupOpen(label);
  bool hovered = false;
  const bool clicked = Clickable(id, item, &hovered);

  Renderer* r = GetRenderer();
  TextEngine* te = GetTextSystem();
  const float h = Hover(id, hovered);
  // The focus animation slot is reused here to ease the outline toward the focus ring while the
  // popup is open.
  const float o = AnimateTo(id ^ kAnimFocus, open ? 1.0f : 0.0f, 20);
  r->FillRoundRect(item, t.field_bg, t.radius_small);
  r->StrokeRoundRect(item, MixColor(MixColor(WithAlpha(t.border, 1.5f), t.border_strong, h), t.focus_ring, o),
                     t.radius_small, 1);
  const float lh = te->LineHeight(kFontRegular, t.font_size);
  // The last 40 DIPs are kept free of text; the chevron sits in a 20-wide box 28 from the right
  // edge.
  TextCut({item.x + 10, item.y + (item.h - lh) * 0.5f}, text, item.w - 40, kFontRegular,
          t.font_size, placeholder ? t.text_faint : t.text);
  te->DrawIconGlyph(r, {item.x + item.w - 28, item.y, 20, item.h},
                    open ? kGlyphChevronUp : kGlyphChevronDown, 10, t.text_muted);
  if (rect_out) *rect_out = item;
  return clicked;
}

namespace {

// The button, the popup's toggling and the popup's frame around draw_items, for the three
// drop-downs. The last item is the button afterwards, whatever the popup drew.
template <typename DrawItems>
void DropDown(std::string_view label, std::string_view text, bool placeholder, float width,
              DrawItems draw_items) {
  Rect button;
  // The button's rectangle sets the popup's width, so the list is exactly as wide as the button.
  if (ComboButton(label, text, placeholder, width, &button)) TogglePopup(label);
  if (BeginPopup(label, button.w, kDropDownMaxHeight)) {
    draw_items();
    EndPopup();
    // Point the last item back at the button (recorded once already, when it was drawn).
    Context& c = Ctx();
    c.last_item_id = GetId(label);
    c.last_item_rect = button;
    c.last_item_hovered = false;
  }
}

}  // namespace

bool Combo(std::string_view label, int& index, const std::vector<std::string>& items,
           float width) {
  // An index past the end shows "Select...", but only index < 0 gets the faint placeholder colour.
  // So an index of 7 into 3 items reads "Select..." in normal text.
  const bool valid = index >= 0 && static_cast<size_t>(index) < items.size();
  const std::string_view text = valid ? DisplayLabel(items[index]) : kSelectText;
  bool chosen = false;
  DropDown(label, text, index < 0, width, [&] {
    for (size_t i = 0; i < items.size(); ++i) {
      // Index ids keep rows with equal text apart.
      PushIdInt(static_cast<int64_t>(i));
      // An empty item would be an invisible row, so it is listed as "(none)".
      const std::string_view item = items[i].empty() ? "(none)" : std::string_view(items[i]);
      if (MenuItem(item, static_cast<int>(i) == index ? kGlyphCheck : 0, false, true)) {
        index = static_cast<int>(i);
        chosen = true;
      }
      PopId();
    }
  });
  return chosen;
}

bool ComboString(std::string_view label, std::string& value,
                 const std::vector<std::string>& options, const std::vector<std::string>* labels,
                 float width) {
  int match = -1;
  for (size_t i = 0; i < options.size(); ++i) {
    // No break, so with duplicate options the last equal one is the match that gets the check
    // mark.
    if (options[i] == value) match = static_cast<int>(i);
  }
  // A label list shorter than the options leaves the rest showing the options themselves.
  auto shown = [&](size_t i) -> std::string_view {
    return labels && i < labels->size() ? (*labels)[i] : options[i];
  };
  std::string_view text = kSelectText;
  // A value that is not among options still shows itself, in normal colour. Only an empty,
  // unmatched value shows the faint "Select...".
  if (match >= 0) {
    text = DisplayLabel(shown(static_cast<size_t>(match)));
  } else if (!value.empty()) {
    text = DisplayLabel(value);
  }
  bool chosen = false;
  DropDown(label, text, match < 0 && value.empty(), width, [&] {
    for (size_t i = 0; i < options.size(); ++i) {
      PushIdInt(static_cast<int64_t>(i));
      if (MenuItem(shown(i), static_cast<int>(i) == match ? kGlyphCheck : 0, false, true)) {
        // The chosen option, not its label, is stored in value.
        value = options[i];
        chosen = true;
      }
      PopId();
    }
  });
  return chosen;
}

namespace {

// One check-box row of the multi-select's list; true when clicked.
bool MultiSelectRow(std::string_view option, bool selected) {
  const Theme& t = GetTheme();
  // A full-width row 30 high. The box and text offsets below centre a 16 box and the line in it.
  const Rect row = NextItemRect(0, 30);
  // Moves the cursor back by spacing - 2, so the list's rows sit closer than ordinary items.
  CurrentLayout()->cursor_y -= t.spacing - 2;
  const uint64_t id = GetId("opt");
  bool hovered = false;
  const bool clicked = Clickable(id, row, &hovered);

  Renderer* r = GetRenderer();
  TextEngine* te = GetTextSystem();
  const float h = Hover(id, hovered);
  if (h > 0.01f) r->FillRoundRect(row, WithAlpha(t.surface_hover, h), t.radius_small);
  const Rect box = {row.x + 8, row.y + 7, 16, 16};
  if (selected) {
    r->FillRoundRect(box, t.primary, t.radius_small);
    te->DrawIconGlyph(r, box, kGlyphCheck, 10, t.on_primary);
  } else {
    r->StrokeRoundRect(box, t.border_strong, t.radius_small, 1);
  }
  const float lh = te->LineHeight(kFontRegular, t.font_size);
  te->DrawText(r, {row.x + 34, row.y + (row.h - lh) * 0.5f}, DisplayLabel(option), kFontRegular,
               t.font_size, t.text);
  return clicked;
}

}  // namespace

bool MultiSelect(std::string_view label, std::vector<std::string>& selected,
                 const std::vector<std::string>& options, std::string_view placeholder,
                 float width) {
  // Joined into kept storage, so that a steady frame allocates nothing for the button's text.
  static std::string joined;
  joined.clear();
  for (const std::string& s : selected) {
    if (!joined.empty()) joined += ", ";
    joined += DisplayLabel(s);
  }
  bool changed = false;
  DropDown(label, selected.empty() ? placeholder : std::string_view(joined), selected.empty(),
           width, [&] {
             if (options.empty()) {
               TextStyled("No options available", GetTheme().text_faint, kFontRegular,
                          GetTheme().font_size_small);
             }
             for (size_t i = 0; i < options.size(); ++i) {
               PushIdInt(static_cast<int64_t>(i));
               // Toggling removes only the first equal entry. selected keeps the order in which
               // options were clicked.
               const auto at = std::find(selected.begin(), selected.end(), options[i]);
               if (MultiSelectRow(options[i], at != selected.end())) {
                 if (at != selected.end()) {
                   selected.erase(at);
                 } else {
                   selected.push_back(options[i]);
                 }
                 changed = true;
               }
               PopId();
             }
           });
  return changed;
}

// ---- [SECTION] Segmented control and tab bar ----

bool SegmentedControl(std::string_view label, const std::vector<std::string>& options, int& index,
                      float width) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  Renderer* r = GetRenderer();
  const float text_size = t.font_size_small + 1;
  PushId(label);

  // Scratch storage shared by every SegmentedControl, refilled on each call.
  static std::vector<float> widths;
  widths.clear();
  float sum = 0;
  for (const std::string& option : options) {
    // Natural width is the text plus 12 DIPs of padding on each side.
    widths.push_back(te->MeasureText(DisplayLabel(option), kFontMedium, text_size) + 24);
    sum += widths.back();
  }
  float total = sum;
  // The surplus is split evenly. Segments of 60 and 80 with width 200: the sum is 140 and the
  // extra 30 each, giving 90 and 110.
  if (width > 0 && sum < width && !options.empty()) {
    const float extra = (width - sum) / static_cast<float>(options.size());
    for (float& w : widths) w += extra;
    total = width;
  }

  // Six more DIPs for the 3 DIP inner margin on each side.
  const Rect item = NextItemRect(total + 6, 32);
  r->FillRoundRect(item, t.field_bg, t.radius_small);
  r->StrokeRoundRect(item, t.border, t.radius_small, 1);

  const bool valid = index >= 0 && static_cast<size_t>(index) < options.size();
  if (valid) {
    // Before starts at that 3 DIP margin. The pill's x and width then ease toward the selected
    // segment, so it slides and resizes between choices.
    float before = 3;
    for (int i = 0; i < index; ++i) before += widths[i];
    const float x = AnimateTo(GetId("##px"), before, 18);
    const float w = AnimateTo(GetId("##pw"), widths[index], 18);
    r->FillRoundRect({item.x + x, item.y + 3, w, item.h - 6}, t.surface_active, t.radius_small);
  }

  bool changed = false;
  const float lh = te->LineHeight(kFontMedium, text_size);
  float x = item.x + 3;
  for (size_t i = 0; i < options.size(); ++i) {
    const Rect seg = {x, item.y + 3, widths[i], item.h - 6};
    x += widths[i];
    const bool is_selected = static_cast<int>(i) == index;
    PushIdInt(static_cast<int64_t>(i));
    const uint64_t id = GetId("seg");
    PopId();
    bool hovered = false;
    // Clicking the segment that is already selected neither changes index nor reports a change.
    if (Clickable(id, seg, &hovered) && !is_selected) {
      index = static_cast<int>(i);
      changed = true;
    }
    const float h = Hover(id, hovered);
    // Only unselected segments get the hover fill; the pill marks the selected one.
    if (!is_selected && h > 0.01f) r->FillRoundRect(seg, WithAlpha(t.surface_hover, h), t.radius_small);
    const std::string_view shown = DisplayLabel(options[i]);
    te->DrawText(r, CentredText(seg, te->MeasureText(shown, kFontMedium, text_size), lh), shown,
                 kFontMedium, text_size, is_selected ? t.text : t.text_muted);
  }
  PopId();
  return changed;
}

bool TabBar(std::string_view label, const std::vector<std::string>& tabs, int& selected) {
  const Theme& t = GetTheme();
  TextEngine* te = GetTextSystem();
  Renderer* r = GetRenderer();
  PushId(label);
  // A full-width strip 38 high with a 1 DIP border line along its bottom.
  const Rect item = NextItemRect(0, 38);
  r->FillRoundRect({item.x, item.y + item.h - 1, item.w, 1}, t.border, 0);

  const float lh = te->LineHeight(kFontMedium, t.font_size);
  bool changed = false;
  float x = item.x;
  float underline_x = -1, underline_w = 0;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const std::string_view shown = DisplayLabel(tabs[i]);
    // Each tab is its text plus 14 DIPs on each side; tabs are laid out left to right with no
    // gaps.
    const Rect tab = {x, item.y, te->MeasureText(shown, kFontMedium, t.font_size) + 28, 38};
    x += tab.w;
    const bool was_selected = static_cast<int>(i) == selected;
    PushIdInt(static_cast<int64_t>(i));
    const uint64_t id = GetId("tab");
    PopId();
    bool hovered = false;
    if (Clickable(id, tab, &hovered) && !was_selected) {
      selected = static_cast<int>(i);
      changed = true;
    }
    const float h = Hover(id, hovered);
    // Unlike was_selected, this is read after the click, so a newly clicked tab is drawn as
    // selected in the same frame.
    const bool is_selected = static_cast<int>(i) == selected;
    te->DrawText(r, {tab.x + 14, item.y + (38 - lh) * 0.5f - 1}, shown, kFontMedium, t.font_size,
                 is_selected ? t.text : MixColor(t.text_muted, t.text, h));
    if (is_selected) {
      // The underline spans the tab less 8 on each side, kept relative to item.x so the eased
      // offset tracks the strip. It stays at -1 when no tab is selected, and nothing is drawn.
      underline_x = tab.x + 8 - item.x;
      underline_w = tab.w - 16;
    }
  }
  if (underline_x >= 0) {
    const float ux = AnimateTo(GetId("##ux"), underline_x, 16);
    const float uw = AnimateTo(GetId("##uw"), underline_w, 16);
    r->FillRoundRect({item.x + ux, item.y + item.h - 2, uw, 2}, t.primary, 0);
  }
  PopId();
  return changed;
}

// ---- [SECTION] Navigation row ----

bool NavItem(std::string_view label, bool selected, float height, uint32_t icon) {
  const Theme& t = GetTheme();
  // A height of 0 or less means the default of 34.
  const Rect item = NextItemRect(0, height > 0 ? height : 34);
  const uint64_t id = GetId(label);
  bool hovered = false;
  const bool clicked = Clickable(id, item, &hovered);

  Renderer* r = GetRenderer();
  TextEngine* te = GetTextSystem();
  const float h = Hover(id, hovered);
  const float g = AnimateTo(id ^ kAnimNavSelected, selected ? 1.0f : 0.0f, 18);
  // The hover background fades out as the selection fades in, so the two fills never stack fully.
  if ((1 - g) * h > 0.01f) r->FillRoundRect(item, WithAlpha(t.surface_hover, (1 - g) * h), t.radius_small);
  if (g > 0.01f) {
    r->FillRoundRect(item, WithAlpha(t.hover_overlay, g), t.radius_small);
    // The accent bar grows to item.h - 12 and is centred vertically.
    const float bar = (item.h - 12) * g;
    r->FillRoundRect({item.x, item.y + (item.h - bar) * 0.5f, 2, bar}, t.primary, 0);
  }

  // Hover nudges the content right by up to 2 DIPs, but only on rows that are not selected.
  float x = item.x + 12 + h * 2 * (1 - g);
  const Color colour = MixColor(t.text_muted, t.text, std::max(g, h));
  if (icon != 0) {
    te->DrawIconGlyph(r, {x, item.y, 18, item.h}, icon, 15, colour);
    // The icon takes 30 DIPs: an 18 box plus a 12 gap before the name.
    x += 30;
  }
  // Selection switches to the medium font. The tooltip test below measures with the same slot, so
  // it matches what was drawn.
  const int slot = selected ? kFontMedium : kFontRegular;
  const float lh = te->LineHeight(slot, t.font_size);
  // A name longer than the row (a room's, an application's) ends in an ellipsis inside it, and
  // hovering the row shows it whole.
  const std::string_view name = DisplayLabel(label);
  const float room = item.x + item.w - 8 - x;
  r->PushClip(item);
  TextCut({x, item.y + (item.h - lh) * 0.5f}, name, room, slot, t.font_size, colour);
  r->PopClip();
  // The tooltip appears only when the name was cut to fit.
  if (hovered && te->MeasureText(name, slot, t.font_size) > room) SetTooltip(name);
  return clicked;
}

}  // namespace ui
