// The desktop's display scale on X11: GDK_SCALE and the Xft.dpi resource, as GTK programs read
// them. Wayland compositors scale the drawable instead, which the window measures itself.
#pragma once

#include <string_view>

namespace platform {

// Pixels per DIP for a window whose drawable is pixel_ratio times its size in window units.
float DesktopDpiScale(float pixel_ratio);

// The Xft.dpi value in an X resource database text; 0 when absent or unreadable.
float ParseXftDpi(std::string_view resources);

}  // namespace platform
