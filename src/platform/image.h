// Image decoding: PNG through libpng, JPEG through TurboJPEG, GIF (still and animated) through
// giflib, into plain pixel buffers that the renderer turns into textures; scaling through
// stb_image_resize.
//
// Pixel format of every decoded image and frame (what Renderer::CreateTexture receives): rows top
// to bottom without padding, 4 bytes a pixel in the order B, G, R, A, each colour channel
// premultiplied by alpha (c x a / 255, rounded), so a channel is never above its alpha. The
// renderer blends them as premultiplied colour: result = src + dst x (1 - src alpha).
//
// Sizes are checked from the file's header before any pixel is decoded (kMaxImageSide,
// kMaxImagePixels); a larger image is refused as undecodable. UI thread or any thread: nothing here
// keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The largest image decoded at all: 8192 pixels a side and 16 M pixels in all (64 MiB of pixels).
// Avatars and icons from the server are far smaller; the bound keeps a hostile file from claiming
// gigabytes.
inline constexpr int kMaxImageSide = 8192;
inline constexpr int64_t kMaxImagePixels = 4096LL * 4096;
// Animated GIFs: the logical screen may not exceed 4096 a side, and the frames of one decode
// together stay within 64 MiB of pixels whatever frame count the caller allows.
inline constexpr int kMaxGifCanvasSide = 4096;
inline constexpr size_t kMaxFramesBytes = 64u << 20;

// A decoded still image; width and height 0 when there is none.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width x height x 4, premultiplied B, G, R, A

  bool empty() const { return width == 0 || height == 0; }
};

// A decoded animation: every frame is a full picture of the same size.
struct ImageFrames {
  int width = 0;
  int height = 0;
  std::vector<std::vector<uint8_t>> frames;  // same layout as Image::pixels
  std::vector<int> delays_ms;                // display time of each frame; 0 for a still image
};

// Decodes the first picture of a PNG, JPEG or GIF. max_dim > 0 limits the larger side (the image
// is scaled down keeping its aspect ratio); 0 or less decodes at full size. Empty on any failure.
Image DecodeImage(const uint8_t* data, size_t size, int max_dim);

// Animated GIFs give up to max_frames frames composed as a browser shows them (with each frame's
// disposal) and their delays; any other image, and a GIF of one frame, gives one frame with delay
// 0. Empty when nothing decodes.
ImageFrames DecodeImageFrames(const uint8_t* data, size_t size, int max_dim, int max_frames);

// A picture compiled into the program (platform/resources.h), decoded at full size; empty after
// logging "resource %d not found" for an unknown id.
Image LoadResourceImage(int id);

// True for a GIF with more than one frame, found without decoding its pixels.
bool IsAnimatedImage(const uint8_t* data, size_t size);

// The size that fits (w, h) within max_dim on its larger side: each side x max_dim / max(w, h),
// rounded, at least 1. Unchanged when max_dim <= 0 or the image already fits.
void FitWithin(int max_dim, int* w, int* h);

enum class ResizeFilter { Cubic, Box };
// Resamples premultiplied B, G, R, A pixels to (dw, dh); false when it cannot.
bool ResizePixels(const uint8_t* src, int sw, int sh, uint8_t* dst, int dw, int dh,
                  ResizeFilter filter);
