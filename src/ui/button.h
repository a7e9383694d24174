// The clickable widgets that start an action: the text button in six looks, the square icon
// button with a tooltip, the invisible click area of composite widgets and the underlined link.
// Each takes its place from the layout, draws itself with the theme and returns true in the frame
// in which it was clicked (pressed on it and released over it). None takes the keyboard focus.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"

namespace ui {

// Button looks, passed as an int; any other value draws text only.
namespace ButtonVariant {
enum : int {
  Primary = 0,      // filled with the primary colour
  Secondary = 1,    // surface fill with a border
  Ghost = 2,        // no fill until hovered, muted text
  DangerGhost = 3,  // danger text and border, soft danger fill on hover
  Danger = 4,       // filled with the danger colour
  Plain = 5,        // text only; an underline grows from the middle on hover
};
}  // namespace ButtonVariant

struct ButtonColors {
  Color fill;
  Color text;
  Color border;
};

// The colours of a look at rest, hovered, or pressed (ask with hovered also true).
ButtonColors ButtonStyle(int variant, bool hovered, bool pressed);

// A width that makes a button fill its row.
inline constexpr float kFillRow = -1e-4f;

// A button of the theme's button height; width 0 sizes it to its label and icon (0 for none),
// a negative width fills the row less its magnitude.
bool Button(std::string_view label, int variant, uint32_t icon, float width, bool enabled);
// The automatic width: label (medium weight) + 28, + 24 with an icon and text, + 6 for an icon
// alone, rounded up; an icon-only button is square at the default height.
float CalcButtonWidth(std::string_view label, uint32_t icon);
// A button in a given rectangle (modal footers place theirs).
bool ButtonEx(uint64_t id, Rect rect, std::string_view label, int variant, uint32_t icon,
              bool enabled);

// The icon button colour that draws the glyph muted, brightening on hover.
inline constexpr Color kIconDefaultColour = {0, 0, 0, 0};

// A size x size icon button. A colour with alpha 0 draws the glyph muted, brightening on hover.
bool IconButton(std::string_view label, uint32_t glyph, std::string_view tooltip, Color colour,
                float size);

// Interaction in a given rectangle without drawing anything.
bool ClickArea(std::string_view label, Rect rect, bool* hovered, bool hand_cursor);

// An underlined text link in the layout.
bool Link(std::string_view label);

}  // namespace ui
