// A round picture loaded from a URL (avatars and application icons sent by the service, or a
// data: URL), drawn from the process-wide image cache (platform/image_cache.h).
#pragma once

#include <string>
#include <string_view>

namespace ui {

// Takes the next item of size x size. Shows the initials of name while the image loads, for good
// when it failed, and when url is empty; once it is ready the image fades in over the initials in
// 0.35 s (at once when the desktop's animations are off), cropped to its centre square and round.
// Animated images play, asking for a frame only when the shown frame ends.
void DrawRemoteImage(std::string_view name, float size, const std::string& url);

}  // namespace ui
