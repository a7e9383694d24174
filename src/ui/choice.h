// The widgets with which a user picks a value: checkbox, switch, radio-style chip, drop-down
// selects by index and by value, a drop-down multi-select, a segmented control, a tab strip and
// the navigation row of the side bar. The caller owns the value; the widget changes it in the
// frame of the click. None takes the keyboard focus; the drop-downs open a popup.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace ui {

// Icon-font glyphs shared by the choice widgets and the composites.
inline constexpr uint32_t kGlyphCheck = 0xE73E;
inline constexpr uint32_t kGlyphChevronDown = 0xE70D;
inline constexpr uint32_t kGlyphChevronUp = 0xE70E;

// True when clicked; value is then already inverted.
bool Checkbox(std::string_view label, bool& value);
bool Switch(std::string_view label, bool& value);
// Reports the click only; the caller makes it the selected one.
bool Chip(std::string_view label, bool selected);

// The closed drop-down; the rectangle it used is written to rect_out (may be null).
bool ComboButton(std::string_view label, std::string_view text, bool placeholder, float width,
                 Rect* rect_out);
// A drop-down choosing an index (-1 for none); true when an item was chosen.
bool Combo(std::string_view label, int& index, const std::vector<std::string>& items,
           float width);
// A drop-down choosing one of options; labels, when given, holds the text shown for each option
// (an option without a label shows itself). True when an item was chosen.
bool ComboString(std::string_view label, std::string& value,
                 const std::vector<std::string>& options, const std::vector<std::string>* labels,
                 float width);
// A drop-down list of check boxes; true in a frame in which an option was added or removed. The
// list stays open while options are toggled.
bool MultiSelect(std::string_view label, std::vector<std::string>& selected,
                 const std::vector<std::string>& options, std::string_view placeholder,
                 float width);

// Segments with a sliding pill; a width above the natural one spreads the rest over the segments.
// True when the index changed.
bool SegmentedControl(std::string_view label, const std::vector<std::string>& options, int& index,
                      float width);
// A full-width strip of tabs with a sliding underline; true when the selection changed.
bool TabBar(std::string_view label, const std::vector<std::string>& tabs, int& selected);
// A full-width navigation row (height 0 or less: 34) with an optional icon; true when clicked.
bool NavItem(std::string_view label, bool selected, float height, uint32_t icon);

}  // namespace ui
