// Image decoding of any bytes, as a server could send them: PNG through libpng, JPEG through
// TurboJPEG, GIF frames composed with their disposal through giflib, then scaled. Whatever
// decodes must be well formed: sizes within the bounds, buffers of exactly width x height x 4
// bytes, premultiplied pixels (no colour channel above its alpha), one delay per frame.
#include <cstdint>
#include <cstdlib>

#include "platform/image.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

void CheckPixels(const std::vector<uint8_t>& pixels, int w, int h) {
  Check(w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide);
  Check(pixels.size() == static_cast<size_t>(w) * h * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) {
    Check(pixels[i] <= pixels[i + 3] && pixels[i + 1] <= pixels[i + 3] &&
          pixels[i + 2] <= pixels[i + 3]);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Image image = DecodeImage(data, size, 64);
  if (!image.empty()) {
    CheckPixels(image.pixels, image.width, image.height);
    Check(image.width <= 64 && image.height <= 64);
  }
  const ImageFrames frames = DecodeImageFrames(data, size, 32, 8);
  Check(frames.frames.size() == frames.delays_ms.size() && frames.frames.size() <= 8);
  for (const std::vector<uint8_t>& f : frames.frames) CheckPixels(f, frames.width, frames.height);
  if (IsAnimatedImage(data, size)) Check(!frames.frames.empty() || image.empty());
  return 0;
}
