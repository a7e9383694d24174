// The widgets that show rather than ask: status badges, avatars, icons, rules, progress bars,
// loading skeletons, spinners, empty-list placeholders and statistics tiles with a counting
// number. Each takes the next layout item, except AvatarInitials and DrawIcon, which draw into a
// given rectangle.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/geometry.h"
#include "platform/texture.h"

namespace ui {

// A pill-shaped label 22 high; a tooltip set right after it applies to it.
void Badge(std::string_view text, Color colour, Color background);
float CalcBadgeWidth(std::string_view text);

// A round picture size by size, or the name's initial when texture is kWhiteTexture (none).
void Avatar(std::string_view name, float size, TextureId texture);
// The initial in a circle ("?" for an empty name).
void AvatarInitials(Rect rect, std::string_view name);
void DrawIcon(Rect rect, uint32_t glyph, Color colour, float size);

// A 1-DIP rule across the row.
void Divider();
// fraction 0 to 1, eased; a width of 0 or less fills the row.
void ProgressBar(float fraction, float width, float height);
// A shimmering placeholder; radius below 0 for the theme's small radius.
void Skeleton(float width, float height, float radius);
void Spinner(float size);
// The placeholder of an empty list: icon in a disc, title and an optional subtitle.
void EmptyState(uint32_t icon, std::string_view title, std::string_view subtitle);
// A full-width tile with a label, a value that counts up when it is a plain number ("1,250"),
// an optional icon and caption.
void StatTile(std::string_view label, std::string_view value, uint32_t icon,
              std::string_view caption, float height);

}  // namespace ui
