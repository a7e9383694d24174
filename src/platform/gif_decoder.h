// GIF decoding with giflib, frame by frame, for the image decoder (image.h). Frames are composed
// onto the logical screen with their disposal modes, so each output frame is a full picture.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/image.h"

bool IsGif(const uint8_t* data, size_t size);

struct GifDecode {
  ImageFrames frames;
  int frame_count = 0;  // frames found in the file, up to one past those decoded
};

// Decodes up to max_frames frames (at least 1), each scaled to fit max_dim when it is above 0.
// Decoding stops at the first frame that fails or breaks the size bounds, keeping the ones before.
GifDecode DecodeGif(const uint8_t* data, size_t size, int max_dim, int max_frames);

// Counts the frames of a GIF up to limit without decoding their pixels; 0 when it is unreadable.
int CountGifFrames(const uint8_t* data, size_t size, int limit);
