// The files compiled into the program: the application icon and the backdrop photo.
#pragma once

#include <cstdint>
#include <span>

namespace platform {

enum ResourceId : int {
  kIconResource = 1,        // PNG, 256 x 256
  kBackdropResource = 101,  // JPEG, 1672 x 941
};

// The bytes of a resource; empty for an unknown id.
std::span<const uint8_t> FindResource(int id);

}  // namespace platform
