// The animated photo backdrop behind the sign-in, lock, home and dashboard screens, fed with what
// the toolkit knows of the frame (input, viewport, theme, whether a widget took the pointer).
#pragma once

namespace ui {

// Draws over the whole viewport on the current layer; asks for the next frame while it moves.
void DrawBackdrop(double now, float strength);

}  // namespace ui
