/*
 * Draws a round remote image in a size-by-size item. When there is no URL or the image is not
 * ready, it draws an avatar with initials instead. Once the image is ready, its first shown time
 * drives a fade over the initials. The current animation frame is picked, and a redraw is
 * scheduled for when that frame changes.
 */
#include "ui/remote_image.h"

#include "platform/image_cache.h"
#include "platform/renderer.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"

namespace ui {

namespace {
constexpr double kFadeSeconds = 0.35;
}  // namespace

void DrawRemoteImage(std::string_view name, float size, const std::string& url) {
  RemoteImage* image = url.empty() ? nullptr : GetImageCache().Get(url);
  if (!image || image->state != RemoteImage::State::Ready) {
    Avatar(name, size, kWhiteTexture);
    return;
  }
  const Rect item = NextItemRect(size, size);
  const double now = Now();
  // A negative first_shown marks an image never shown; it is set once, so the fade runs once per
  // cached image.
  if (image->first_shown < 0) image->first_shown = now;
  const float opacity =
      AnimationsEnabled()
          ? EaseOutCubic(static_cast<float>((now - image->first_shown) / kFadeSeconds))
          : 1.0f;
  // The initials stay under the image while it is fading in, and each frame of the fade asks for
  // another.
  if (opacity < 1) {
    AvatarInitials(item, name);
    RequestRedraw();
  }
  const RemoteImageFrame frame = PickFrame(*image, now);
  if (frame.next_change >= 0) RequestRedrawIn(frame.next_change);
  GetRenderer()->AddImage(frame.texture, item, {1, 1, 1, opacity}, size * 0.5f, frame.uv);
}

}  // namespace ui
