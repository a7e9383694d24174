// The one definition of stb_image_write for the tests of this folder (display tests write PNGs).
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
