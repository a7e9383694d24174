// Scroll areas: a clipped rectangle whose content is laid out in an unbounded frame shifted by an
// offset that eases toward the target set by the wheel, the track and the thumb. The content is
// measured at the end of each frame and used in the next; an area fades in when it appears.
//
//   BeginScrollArea -> content through the layout -> EndScrollArea
#pragma once

#include <string_view>

#include "platform/geometry.h"

namespace ui {

// The room an area leaves below its content: a list whose bottom is in view never touches the
// edge. An area that must show content of height h without scrolling is h + this tall.
inline constexpr float kScrollEndRoom = 4;

void BeginScrollArea(std::string_view label, Rect rect, bool scrollbar);
void EndScrollArea();
// Puts the area of label (in the current scope) back at the top at once and replays its fade-in;
// for content that was replaced.
void ResetAnimation(std::string_view label);

}  // namespace ui
