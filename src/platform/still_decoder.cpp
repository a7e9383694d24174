/*
 * Decodes PNG and JPEG bytes into tightly packed RGBA pixels, or reads only the size their headers
 * state. Both decoders start by checking the file's leading signature bytes. PNG goes through
 * libpng's simplified reader. JPEG goes through a TurboJPEG handle that unique_ptr destroys on
 * every return. CMYK and YCCK JPEGs are decoded as four-channel CMYK and then folded into RGBA. On
 * failure, out is never written.
 */
#include "platform/still_decoder.h"

#include <png.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct TjCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjCloser>;

// A PNG reader that has read the header; freed unless the pixels were read.
struct PngReader {
  png_image image;

  // The simplified API expects a zeroed struct with its version set before begin_read.
  PngReader() {
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~PngReader() { png_image_free(&image); }
  bool Begin(const uint8_t* data, size_t size) {
    return png_image_begin_read_from_memory(&image, data, size) != 0;
  }
};

uint32_t BigEndian32(const uint8_t* p) {
  // Example: bytes 00 00 01 00 give 256.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

bool JpegHeader(tjhandle tj, const uint8_t* data, size_t size, int* w, int* h, int* colorspace) {
  int subsampling = 0;
  // The subsampling value is required by the call but is discarded here.
  return tjDecompressHeader3(tj, data, static_cast<unsigned long>(size), w, h, &subsampling,
                             colorspace) == 0;
}

// Adobe's CMYK JPEGs store every channel inverted, which the products below undo.
void CmykToRgba(std::vector<uint8_t>& pixels) {
  for (size_t i = 0; i < pixels.size(); i += 4) {
    const unsigned k = pixels[i + 3];
    // Example: C=200, K=128 gives (25600+127)/255 = 100.
    pixels[i + 0] = static_cast<uint8_t>((pixels[i + 0] * k + 127) / 255);
    pixels[i + 1] = static_cast<uint8_t>((pixels[i + 1] * k + 127) / 255);
    pixels[i + 2] = static_cast<uint8_t>((pixels[i + 2] * k + 127) / 255);
    pixels[i + 3] = 255;
  }
}

bool DecodePng(const uint8_t* data, size_t size, StillPixels* out) {
  PngReader reader;
  if (!reader.Begin(data, size)) return false;
  // The format is set before PNG_IMAGE_SIZE, because the buffer size depends on it: width x height
  // x 4 for RGBA.
  reader.image.format = PNG_FORMAT_RGBA;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(reader.image));
  // A stride of 0 asks for rows packed one after another, top to bottom.
  if (!png_image_finish_read(&reader.image, nullptr, pixels.data(), 0, nullptr)) return false;
  out->width = static_cast<int>(reader.image.width);
  out->height = static_cast<int>(reader.image.height);
  out->rgba = std::move(pixels);
  return true;
}

bool DecodeJpeg(const uint8_t* data, size_t size, StillPixels* out) {
  TjHandle tj(tjInitDecompress());
  int w = 0, h = 0, colorspace = 0;
  if (!tj || !JpegHeader(tj.get(), data, size, &w, &h, &colorspace) || w <= 0 || h <= 0) {
    return false;
  }
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  // The product is computed in size_t so it cannot overflow int. CMYK and RGBA both take four
  // bytes a pixel, so one buffer serves either.
  std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4);
  // A hostile progressive file could otherwise ask for unbounded scans.
  if (tjDecompress2(tj.get(), data, static_cast<unsigned long>(size), pixels.data(), w, 0, h,
                    cmyk ? TJPF_CMYK : TJPF_RGBA, TJFLAG_LIMITSCANS) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING) {
    // This is reached only for a real error. A warning keeps the pixels decoded so far.
    return false;
  }
  if (cmyk) CmykToRgba(pixels);
  out->width = w;
  out->height = h;
  out->rgba = std::move(pixels);
  return true;
}

}  // namespace

bool IsPng(const uint8_t* data, size_t size) {
  return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1A\n", 8) == 0;
}

bool IsJpeg(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

bool ReadStillSize(const uint8_t* data, size_t size, int* width, int* height) {
  if (IsPng(data, size)) {
    // The first chunk is the header: width and height as big-endian 32-bit numbers.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) return false;
    // The PNG signature is bytes 0-7, and the IHDR chunk type is at 12. Width and height follow at
    // 16 and 20.
    const uint32_t w = BigEndian32(data + 16), h = BigEndian32(data + 20);
    // This bound keeps the int casts below exact.
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
  }
  if (IsJpeg(data, size)) {
    TjHandle tj(tjInitDecompress());
    int colorspace = 0;
    // Only the header is parsed here; no pixels are decoded.
    return tj && JpegHeader(tj.get(), data, size, width, height, &colorspace);
  }
  return false;
}

bool DecodeStill(const uint8_t* data, size_t size, StillPixels* out) {
  // Formats are tried by signature, and a buffer matching neither is refused.
  if (IsPng(data, size)) return DecodePng(data, size, out);
  if (IsJpeg(data, size)) return DecodeJpeg(data, size, out);
  return false;
}
