// Popups and menus: at most one small floating panel, anchored below (or above, when there is no
// room) the item that opened it. It closes on a press outside it and its anchor, on Escape, when
// a menu item is chosen, when a modal opens, or when nobody draws it in a frame.
//
//   anchor clicked -> OpenPopup;  every frame: if BeginPopup: MenuItem... -> EndPopup
#pragma once

#include <cstdint>
#include <string_view>

namespace ui {

// Opens the popup of label anchored to the last item; returns the layer it will draw on.
int32_t OpenPopup(std::string_view label);
bool IsPopupOpen(std::string_view label);
void CloseCurrentPopup();
// False unless the popup of label is the open one; otherwise draws the panel, opens its body and
// the caller draws the content and calls EndPopup.
bool BeginPopup(std::string_view label, float min_width, float max_height);
void EndPopup();

// A 32-DIP row with an optional icon (0 for none); true when chosen, which closes the popup.
bool MenuItem(std::string_view label, uint32_t icon, bool danger, bool enabled);
void Separator();

}  // namespace ui
