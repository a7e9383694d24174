/*
 * Maps resource ids to the bytes of the two files linked into the program, through the extern
 * arrays and sizes declared below; unknown ids give an empty span.
 */
#include "platform/resources.h"

#include <cstddef>

extern const unsigned char vd_resource_icon[];
extern const size_t vd_resource_icon_size;
extern const unsigned char vd_resource_backdrop[];
extern const size_t vd_resource_backdrop_size;

namespace platform {

std::span<const uint8_t> FindResource(int id) {
  switch (id) {
    case kIconResource: return {vd_resource_icon, vd_resource_icon_size};
    case kBackdropResource: return {vd_resource_backdrop, vd_resource_backdrop_size};
    default: return {};
  }
}

}  // namespace platform
