/*
 * Decodes PNG, JPEG and GIF bytes into premultiplied B, G, R, A buffers, scaled down when max_dim
 * asks for it. Still images go through DecodeStillImage, which checks the header's size, decodes,
 * premultiplies in place and resamples when the picture exceeds max_dim. GIFs go through the GIF
 * decoder, which receives max_dim itself. DecodeImageFrames wraps a still result as a single frame
 * with delay 0.
 */
#include "platform/image.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "core/log.h"
#include "platform/gif_decoder.h"
#include "platform/resources.h"
#include "platform/still_decoder.h"

namespace {

bool WithinBounds(int w, int h) {
  // The product is taken in 64 bits, so two sides of up to kMaxImageSide each cannot overflow int
  // before the comparison with kMaxImagePixels.
  return w > 0 && h > 0 && w <= kMaxImageSide && h <= kMaxImageSide &&
         static_cast<int64_t>(w) * h <= kMaxImagePixels;
}

// Straight R, G, B, A to premultiplied B, G, R, A, in place: a large picture is not held twice.
void PremultiplyToBgra(std::vector<uint8_t>& pixels) {
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    uint8_t* p = &pixels[i];
    const unsigned r = p[0], g = p[1], b = p[2], a = p[3];
    // Values are rounded to nearest: with r 200 and a 128, (200 x 128 + 127) / 255 gives 100.
    // Writing b into p[0] and r into p[2] swaps the channel order, and alpha stays in p[3].
    p[0] = static_cast<uint8_t>((b * a + 127) / 255);
    p[1] = static_cast<uint8_t>((g * a + 127) / 255);
    p[2] = static_cast<uint8_t>((r * a + 127) / 255);
  }
}

// PNG and JPEG: the header's size is checked before the pixels are decoded.
Image DecodeStillImage(const uint8_t* data, size_t size, int max_dim) {
  int w = 0, h = 0;
  if (!ReadStillSize(data, size, &w, &h)) {
    Log("image decode failed (%zu bytes)", size);
    return {};
  }
  if (!WithinBounds(w, h)) {
    Log("image too large (%dx%d)", w, h);
    return {};
  }
  StillPixels decoded;
  // The decoded size is checked again, because it need not match what the header claimed.
  if (!DecodeStill(data, size, &decoded) || !WithinBounds(decoded.width, decoded.height)) {
    Log("image decode failed (%zu bytes)", size);
    return {};
  }
  w = decoded.width;
  h = decoded.height;
  PremultiplyToBgra(decoded.rgba);
  Image full;
  full.width = w;
  full.height = h;
  full.pixels = std::move(decoded.rgba);

  int out_w = w, out_h = h;
  FitWithin(max_dim, &out_w, &out_h);
  // When the picture already fits, or max_dim <= 0, the decoded buffer is returned as it is.
  if (out_w == w && out_h == h) return full;
  Image scaled;
  scaled.pixels.resize(static_cast<size_t>(out_w) * out_h * 4);
  if (!ResizePixels(full.pixels.data(), w, h, scaled.pixels.data(), out_w, out_h,
                    ResizeFilter::Cubic)) {
    return full;  // the full-size picture is still a picture
  }
  scaled.width = out_w;
  scaled.height = out_h;
  return scaled;
}

}  // namespace

void FitWithin(int max_dim, int* w, int* h) {
  if (max_dim <= 0 || (*w <= max_dim && *h <= max_dim)) return;
  // Both sides are scaled by the same factor: 1000 x 500 at max_dim 256 gives a factor of 0.256
  // and a result of 256 x 128. The max with 1 keeps a very thin image at least one pixel across.
  const double factor = static_cast<double>(max_dim) / std::max(*w, *h);
  *w = std::max(1, static_cast<int>(*w * factor + 0.5));
  *h = std::max(1, static_cast<int>(*h * factor + 0.5));
}

bool ResizePixels(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                  ResizeFilter filter) {
  const stbir_filter f = filter == ResizeFilter::Cubic ? STBIR_FILTER_CATMULLROM : STBIR_FILTER_BOX;
  // Channel 3 is alpha. The premultiplied flag tells the resampler that the colour channels are
  // already multiplied by it.
  if (!stbir_resize_uint8_generic(src, sw, sh, sw * 4, dst, dw, dh, dw * 4, 4, 3,
                                  STBIR_FLAG_ALPHA_PREMULTIPLIED, STBIR_EDGE_CLAMP, f,
                                  STBIR_COLORSPACE_LINEAR, nullptr)) {
    return false;
  }
  // A sharpening filter can overshoot; keep every channel within its alpha.
  for (size_t i = 0, n = static_cast<size_t>(dw) * dh * 4; i < n; i += 4) {
    for (int c = 0; c < 3; ++c) dst[i + c] = std::min(dst[i + c], dst[i + 3]);
  }
  return true;
}

Image DecodeImage(const uint8_t* data, size_t size, int max_dim) {
  if (!data || size == 0) return {};
  if (IsPng(data, size) || IsJpeg(data, size)) return DecodeStillImage(data, size, max_dim);
  if (IsGif(data, size)) {
    // Only the first frame is requested.
    GifDecode gif = DecodeGif(data, size, max_dim, 1);
    if (gif.frames.frames.empty()) {
      Log("image decode failed (%zu bytes)", size);
      return {};
    }
    Image image;
    image.width = gif.frames.width;
    image.height = gif.frames.height;
    image.pixels = std::move(gif.frames.frames[0]);
    return image;
  }
  Log("image decode failed (%zu bytes)", size);
  return {};
}

ImageFrames DecodeImageFrames(const uint8_t* data, size_t size, int max_dim, int max_frames) {
  if (!data || size == 0) return {};
  if (IsGif(data, size)) {
    GifDecode gif = DecodeGif(data, size, max_dim, max_frames);
    // A GIF of one picture is a still image.
    if (gif.frame_count == 1 && gif.frames.delays_ms.size() == 1) gif.frames.delays_ms[0] = 0;
    return std::move(gif.frames);
  }
  Image still = DecodeImage(data, size, max_dim);
  if (still.empty()) return {};
  ImageFrames frames;
  frames.width = still.width;
  frames.height = still.height;
  frames.frames.push_back(std::move(still.pixels));
  frames.delays_ms.push_back(0);
  return frames;
}

bool IsAnimatedImage(const uint8_t* data, size_t size) {
  return CountGifFrames(data, size, 2) > 1;
}

Image LoadResourceImage(int id) {
  const std::span<const uint8_t> bytes = platform::FindResource(id);
  if (bytes.empty()) {
    Log("resource %d not found", id);
    return {};
  }
  return DecodeImage(bytes.data(), bytes.size(), 0);
}
