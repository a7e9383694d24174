// Toasts, the program's transient notifications, stack in the bottom-right corner above
// everything, slide in, stay their time, fade out and go on a click. Tooltips appear under a
// hovered item once the mouse has rested on it. Both are drawn by EndFrame after the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

enum ToastKind : int32_t {
  kToastInfo = 0,
  kToastSuccess = 1,
  kToastWarning = 2,
  kToastError = 3,
};

// At most 5 are kept (the oldest goes); the same text as the newest toast renews it instead.
void ShowToast(std::string text, int32_t kind, double seconds);
// Makes text the tooltip of the last item while it is hovered.
void SetTooltip(std::string_view text);

// Called by EndFrame only.
void DrawTooltip();
void DrawToasts();

}  // namespace ui
