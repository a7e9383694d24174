// Small images made in the test itself: PNG and JPEG through stb_image_write, CMYK JPEG through
// TurboJPEG, GIF through giflib's encoder, so every case shows exactly the pixels, frames, delays
// and disposals it needs.
#pragma once

#include <gif_lib.h>
#include <stb/stb_image_write.h>
#include <turbojpeg.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace samples {

inline void AppendBytes(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(context);
  const auto* bytes = static_cast<const uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

// rgba: w x h pixels of straight R, G, B, A.
inline std::vector<uint8_t> Png(int w, int h, const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out;
  stbi_write_png_to_func(AppendBytes, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

inline std::vector<uint8_t> Jpeg(int w, int h, const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out;
  stbi_write_jpg_to_func(AppendBytes, &out, w, h, 3, rgb.data(), 95);
  return out;
}

// cmyk: w x h pixels of C, M, Y, K as Adobe stores them (inverted: 255 is no ink).
inline std::vector<uint8_t> JpegCmyk(int w, int h, const std::vector<uint8_t>& cmyk) {
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, cmyk.data(), w, 0, h, TJPF_CMYK, &jpeg, &size, TJSAMP_444, 95, 0);
  std::vector<uint8_t> out(jpeg, jpeg + size);
  tjFree(jpeg);
  tjDestroy(tj);
  return out;
}

// w x h pixels of one straight colour.
inline std::vector<uint8_t> Fill(int w, int h, std::vector<uint8_t> pixel) {
  std::vector<uint8_t> out;
  out.reserve(static_cast<size_t>(w) * h * pixel.size());
  for (int i = 0; i < w * h; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
  return out;
}

// Only the signature and the header chunk of a PNG: its size can be read, its pixels cannot.
inline std::vector<uint8_t> PngHeaderOnly(uint32_t w, uint32_t h) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13,
                              'I',  'H', 'D', 'R'};
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
  }
  for (uint8_t b : {8, 6, 0, 0, 0}) out.push_back(b);  // 8-bit RGBA, no interlace
  for (int i = 0; i < 4; ++i) out.push_back(0);         // CRC left zero: only the size is read
  return out;
}

// GIF palette: 0 transparent where a frame says so, 1 red, 2 green, 3 blue.
enum GifColor : uint8_t { kClear = 0, kRed = 1, kGreen = 2, kBlue = 3 };

struct GifFrame {
  int left = 0, top = 0, w = 1, h = 1;
  std::vector<uint8_t> indices;  // w x h, rows top to bottom
  int delay = 10;                // hundredths; -1 writes no control block
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlace = false;
};

inline int AppendGif(GifFileType* gif, const GifByteType* data, int size) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + size);
  return size;
}

inline std::vector<uint8_t> Gif(int screen_w, int screen_h, const std::vector<GifFrame>& frames) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, AppendGif, &error);
  const GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, screen_w, screen_h, 2, 0, map);
  for (const GifFrame& f : frames) {
    if (f.delay >= 0) {
      GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
      GifByteType ext[4];
      const size_t len = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(len), ext);
    }
    EGifPutImageDesc(gif, f.left, f.top, f.w, f.h, f.interlace, nullptr);
    std::vector<GifPixelType> row(static_cast<size_t>(f.w));
    auto put_row = [&](int y) {
      std::memcpy(row.data(), &f.indices[static_cast<size_t>(y) * f.w], row.size());
      EGifPutLine(gif, row.data(), f.w);
    };
    if (!f.interlace) {
      for (int y = 0; y < f.h; ++y) put_row(y);
    } else {
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = start[pass]; y < f.h; y += step[pass]) put_row(y);
      }
    }
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

inline GifFrame Solid(int left, int top, int w, int h, uint8_t index) {
  GifFrame f;
  f.left = left;
  f.top = top;
  f.w = w;
  f.h = h;
  f.indices.assign(static_cast<size_t>(w) * h, index);
  return f;
}

}  // namespace samples
