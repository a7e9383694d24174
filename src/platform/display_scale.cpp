/*
 * Finds the display scale by passing two X11 desktop hints to ComputeDpiScale with the drawable's
 * pixel ratio. One hint is the GDK_SCALE variable as a whole number from 1 to 8. The other is the
 * Xft.dpi line of the X resource database, read only under SDL's x11 driver. A missing or unusable
 * hint is passed as 0.
 */
#include "platform/display_scale.h"

#include <SDL.h>
#include <X11/Xlib.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/text.h"
#include "platform/window_geometry.h"

namespace platform {

namespace {

float ReadXftDpi() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver || std::strcmp(driver, "x11") != 0) return 0;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return 0;
  const char* resources = XResourceManagerString(display);
  const float dpi = resources ? ParseXftDpi(resources) : 0;
  XCloseDisplay(display);
  return dpi;
}

int ReadGdkScale() {
  const char* value = std::getenv("GDK_SCALE");
  if (!value || !*value) return 0;
  char* end = nullptr;
  const long scale = std::strtol(value, &end, 10);
  return (*end == '\0' && scale > 0 && scale <= 8) ? static_cast<int>(scale) : 0;
}

}  // namespace

float ParseXftDpi(std::string_view resources) {
  for (const std::string& line : SplitString(resources, '\n', true)) {
    if (!line.starts_with("Xft.dpi:")) continue;
    const std::string value = Trim(std::string_view(line).substr(8));
    char* end = nullptr;
    const float dpi = std::strtof(value.c_str(), &end);
    // Only the first Xft.dpi line counts: trailing text, or a value outside 24 to 960, gives 0
    // without looking further.
    if (end == value.c_str() || *end != '\0' || !(dpi >= 24 && dpi <= 960)) return 0;
    return dpi;
  }
  return 0;
}

float DesktopDpiScale(float pixel_ratio) { return ComputeDpiScale(pixel_ratio, ReadGdkScale(), ReadXftDpi()); }

}  // namespace platform
