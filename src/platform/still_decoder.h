// PNG and JPEG pixels, for the image decoder (image.h): libpng's simplified reader and TurboJPEG,
// both made for untrusted files. The size a file states is read first, so callers refuse large
// images before any pixel is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct StillPixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;  // straight R, G, B, A, rows top to bottom
};

bool IsPng(const uint8_t* data, size_t size);
bool IsJpeg(const uint8_t* data, size_t size);

// The size a PNG or JPEG header states; false when it cannot be read.
bool ReadStillSize(const uint8_t* data, size_t size, int* width, int* height);

// All pixels of a PNG or JPEG; false when it does not decode. A JPEG cut short shows what arrived,
// as browsers show it.
bool DecodeStill(const uint8_t* data, size_t size, StillPixels* out);
