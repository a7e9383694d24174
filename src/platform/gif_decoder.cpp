/*
 * Decodes a GIF held in memory through giflib's callback reader. It composes each image onto a
 * canvas the size of the logical screen and emits the result as a full premultiplied BGRA picture,
 * scaled to the output size chosen for the first frame. GifFrameReader::Run walks the record
 * stream. Extension records fill control_ from a graphics control block, and ReadFrame reads,
 * composes, emits and then disposes each image in turn. control_ is reset after every frame, so a
 * control block only affects the image that follows it. CountGifFrames walks the same records but
 * skips pixel data.
 */
#include "platform/gif_decoder.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// A read cursor over bytes the caller owns; they must stay alive as long as the giflib handle that
// reads from them.
struct MemoryReader {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
};

// giflib's read callback: copies up to len bytes from pos, fewer at the end of the data, and none
// for a negative len; e.g. size 10, pos 8, len 4 copies 2 and returns 2, so pos never passes size
// and size - pos cannot wrap.
int ReadMemory(GifFileType* gif, GifByteType* out, int len) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(std::max(len, 0)), reader->size - reader->pos);
  std::memcpy(out, reader->data + reader->pos, n);
  reader->pos += n;
  return static_cast<int>(n);
}

// Frees the handle when the GifPtr goes out of scope; the close error code is discarded.
struct GifCloser {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

// Null when giflib cannot read a header; giflib keeps reader as UserData, so the reader must
// outlive the returned handle.
GifPtr Open(MemoryReader* reader) {
  int error = 0;
  return GifPtr(DGifOpen(reader, ReadMemory, &error));
}

// block is the first sub-block from DGifGetExtension; DGifGetExtensionNext sets it to null after
// the last one, which ends the loop.
bool SkipExtensionBlocks(GifFileType* gif, GifByteType* block) {
  while (block) {
    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// Reads and discards the coded pixel data of the current image one sub-block at a time, so the
// next record type can be read.
bool SkipImageData(GifFileType* gif) {
  int code_size = 0;
  GifByteType* block = nullptr;
  if (DGifGetCode(gif, &code_size, &block) == GIF_ERROR) return false;
  while (block) {
    if (DGifGetCodeNext(gif, &block) == GIF_ERROR) return false;
  }
  return true;
}

// The frame's colour indices, rows in display order.
bool ReadIndices(GifFileType* gif, int w, int h, bool interlaced, std::vector<GifPixelType>& out) {
  // Rows are stored at y * w whatever order they arrive in; a zero-sized frame reads no lines and
  // succeeds.
  out.resize(static_cast<size_t>(w) * h);
  if (w == 0 || h == 0) return true;
  auto read_row = [&](int y) {
    return DGifGetLine(gif, &out[static_cast<size_t>(y) * w], w) != GIF_ERROR;
  };
  if (!interlaced) {
    for (int y = 0; y < h; ++y) {
      if (!read_row(y)) return false;
    }
    return true;
  }
  // Interlaced rows arrive in four passes; for h = 10 the order is 0, 8, then 4, then 2, 6, then
  // 1, 3, 5, 7, 9, and each line lands at its display row.
  constexpr int kStart[] = {0, 4, 2, 1};
  constexpr int kStep[] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass) {
    for (int y = kStart[pass]; y < h; y += kStep[pass]) {
      if (!read_row(y)) return false;
    }
  }
  return true;
}

// Graphics control values for the next image only; Run resets them to these defaults after every
// frame.
struct FrameControl {
  int delay = 10;  // hundredths of a second; a frame without a control block shows 100 ms
  int disposal = DISPOSAL_UNSPECIFIED;
  int transparent = NO_TRANSPARENT_COLOR;
};

struct Canvas {
  int w = 0, h = 0;
  std::vector<uint8_t> pixels;  // premultiplied B, G, R, A; GIF pixels are opaque or empty
  std::vector<uint8_t> saved;   // before the current frame, for "restore to previous"
};

// Opaque frame pixels replace the canvas; transparent ones (and indices past the colour map)
// leave it as it is.
void Compose(const std::vector<GifPixelType>& indices, const GifImageDesc& desc,
             const ColorMapObject& map, int transparent, Canvas& canvas) {
  // Frame rows and columns past the canvas's right or bottom edge are cut off; ReadFrame has
  // already rejected negative offsets.
  for (int y = 0; y < desc.Height; ++y) {
    const int cy = desc.Top + y;
    if (cy >= canvas.h) break;
    for (int x = 0; x < desc.Width; ++x) {
      const int cx = desc.Left + x;
      if (cx >= canvas.w) break;
      // Same row layout as ReadIndices: row y starts at y * desc.Width.
      const int index = indices[static_cast<size_t>(y) * desc.Width + x];
      if (index == transparent || index >= map.ColorCount) continue;
      const GifColorType& c = map.Colors[index];
      // A straight colour with alpha 255 is already premultiplied, so the bytes are stored
      // unchanged.
      uint8_t* p = &canvas.pixels[(static_cast<size_t>(cy) * canvas.w + cx) * 4];
      p[0] = c.Blue;
      p[1] = c.Green;
      p[2] = c.Red;
      p[3] = 255;
    }
  }
}

// Clears the frame's rectangle, clipped to the canvas, to transparent zero; a frame lying wholly
// right of the canvas gives x0 == x1 == canvas.w and clears nothing.
void ClearRect(const GifImageDesc& desc, Canvas& canvas) {
  const int x0 = std::min(desc.Left, canvas.w), x1 = std::min(desc.Left + desc.Width, canvas.w);
  const int y0 = std::min(desc.Top, canvas.h), y1 = std::min(desc.Top + desc.Height, canvas.h);
  for (int y = y0; y < y1; ++y) {
    std::memset(&canvas.pixels[(static_cast<size_t>(y) * canvas.w + x0) * 4], 0,
                static_cast<size_t>(x1 - x0) * 4);
  }
}

// Delays under 20 ms become 100 ms: 0 or 1 hundredth gives 100, while 5 hundredths gives 50.
int DelayMs(int hundredths) {
  const int ms = hundredths * 10;
  return ms < 20 ? 100 : ms;
}

class GifFrameReader {
 public:
  // max_frames below 1 is raised to 1, so Run always tries at least one frame.
  GifFrameReader(const uint8_t* data, size_t size, int max_dim, int max_frames)
      : reader_{data, size}, max_dim_(max_dim), max_frames_(std::max(max_frames, 1)) {}

  GifDecode Run() {
    GifPtr gif = Open(&reader_);
    // A stream giflib cannot open gives an empty result with frame_count 0.
    if (!gif) return {};
    // The header's screen size; a zero side is replaced by the first frame's size in StartCanvas.
    canvas_.w = gif->SWidth;
    canvas_.h = gif->SHeight;
    while (true) {
      GifRecordType type = UNDEFINED_RECORD_TYPE;
      if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
      if (type == TERMINATE_RECORD_TYPE) break;
      if (type == EXTENSION_RECORD_TYPE) {
        if (!ReadExtension(gif.get())) break;
        continue;
      }
      // Other record types are ignored and the next record type is read.
      if (type != IMAGE_DESC_RECORD_TYPE) continue;
      // The image is counted before the limit is checked, so with max_frames 3 a fourth image
      // record makes frame_count 4 and stops decoding.
      ++result_.frame_count;
      if (static_cast<int>(result_.frames.frames.size()) == max_frames_) break;
      // A failing frame stops decoding; the frames emitted before it are kept.
      if (!ReadFrame(gif.get())) break;
      control_ = FrameControl{};
    }
    // Width and height are set only when some frame was emitted, so a failed decode leaves them at
    // their defaults.
    if (!result_.frames.frames.empty()) {
      result_.frames.width = out_w_;
      result_.frames.height = out_h_;
    }
    return std::move(result_);
  }

 private:
  // block[0] is the sub-block's length; a graphics control block needs 4 bytes. The remaining
  // sub-blocks are always consumed, whether or not the block was understood.
  bool ReadExtension(GifFileType* gif) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
      GraphicsControlBlock gcb;
      if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
        control_.delay = gcb.DelayTime;
        control_.disposal = gcb.DisposalMode;
        control_.transparent = gcb.TransparentColor;
      }
    }
    return SkipExtensionBlocks(gif, block);
  }

  bool ReadFrame(GifFileType* gif) {
    if (DGifGetImageDesc(gif) == GIF_ERROR) return false;
    const GifImageDesc& desc = gif->Image;
    // The frame's own size is bounded before its pixels are read, whatever the screen says.
    if (desc.Left < 0 || desc.Top < 0 || desc.Width < 0 || desc.Height < 0) return false;
    // Bounds the index buffer that ReadIndices allocates (Width * Height entries), computed in 64
    // bits so the product cannot overflow.
    if (static_cast<int64_t>(desc.Width) * desc.Height > kMaxImagePixels) return false;
    // The first emitted frame fixes the canvas and output sizes for the whole animation.
    if (result_.frames.frames.empty() && !StartCanvas(desc)) return false;
    // A local colour map takes precedence over the global one; with neither, the frame fails.
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    if (!map || !ReadIndices(gif, desc.Width, desc.Height, desc.Interlace, indices_)) return false;

    // The copy is taken before composing, so restoring it returns the canvas as it was without
    // this frame.
    if (control_.disposal == DISPOSE_PREVIOUS) canvas_.saved = canvas_.pixels;
    Compose(indices_, desc, *map, control_.transparent, canvas_);
    // The frame is emitted before disposal, so disposal changes only the canvas that the next
    // frame is drawn onto.
    if (!EmitFrame()) return false;
    if (control_.disposal == DISPOSE_BACKGROUND) ClearRect(desc, canvas_);
    // After the swap, saved holds the composed frame; it is overwritten the next time a frame asks
    // to restore.
    if (control_.disposal == DISPOSE_PREVIOUS && !canvas_.saved.empty()) {
      canvas_.pixels.swap(canvas_.saved);
    }
    return true;
  }

  // Sides are bounded by kMaxGifCanvasSide before the canvas is allocated. The output size is the
  // canvas size passed through FitWithin with max_dim_.
  bool StartCanvas(const GifImageDesc& first) {
    if (canvas_.w == 0 || canvas_.h == 0) {
      canvas_.w = first.Width;
      canvas_.h = first.Height;
    }
    if (canvas_.w <= 0 || canvas_.h <= 0) return false;
    if (canvas_.w > kMaxGifCanvasSide || canvas_.h > kMaxGifCanvasSide) return false;
    canvas_.pixels.assign(static_cast<size_t>(canvas_.w) * canvas_.h * 4, 0);
    out_w_ = canvas_.w;
    out_h_ = canvas_.h;
    FitWithin(max_dim_, &out_w_, &out_h_);
    return true;
  }

  // The bytes of all kept frames plus the new one are bounded by kMaxFramesBytes; a 100 x 100
  // output costs 40000 bytes per frame. A same-size canvas is copied directly; otherwise it is
  // box-filtered into the output size.
  bool EmitFrame() {
    const size_t bytes = static_cast<size_t>(out_w_) * out_h_ * 4;
    if ((result_.frames.frames.size() + 1) * bytes > kMaxFramesBytes) return false;
    std::vector<uint8_t>& out = result_.frames.frames.emplace_back();
    if (out_w_ == canvas_.w && out_h_ == canvas_.h) {
      out = canvas_.pixels;
    } else {
      out.resize(bytes);
      if (!ResizePixels(canvas_.pixels.data(), canvas_.w, canvas_.h, out.data(), out_w_, out_h_,
                        ResizeFilter::Box)) {
        // Dropping the empty entry keeps frames and delays_ms the same length.
        result_.frames.frames.pop_back();
        return false;
      }
    }
    result_.frames.delays_ms.push_back(DelayMs(control_.delay));
    return true;
  }

  MemoryReader reader_;
  int max_dim_;
  int max_frames_;
  Canvas canvas_;
  int out_w_ = 0, out_h_ = 0;
  FrameControl control_;
  // Reused across frames, resized by ReadIndices to each frame's size.
  std::vector<GifPixelType> indices_;
  GifDecode result_;
};

}  // namespace

// Checks only the six-byte signature for either GIF version.
bool IsGif(const uint8_t* data, size_t size) {
  return data && size >= 6 &&
         (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}

GifDecode DecodeGif(const uint8_t* data, size_t size, int max_dim, int max_frames) {
  if (!IsGif(data, size)) return {};
  return GifFrameReader(data, size, max_dim, max_frames).Run();
}

// Stops at the first read error and returns the images counted so far; a limit of 0 or less
// returns 0 before any record is read.
int CountGifFrames(const uint8_t* data, size_t size, int limit) {
  if (!IsGif(data, size)) return 0;
  MemoryReader reader{data, size};
  GifPtr gif = Open(&reader);
  if (!gif) return 0;
  int count = 0;
  while (count < limit) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR || type == TERMINATE_RECORD_TYPE) break;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) break;
      if (!SkipExtensionBlocks(gif.get(), block)) break;
    } else if (type == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR || !SkipImageData(gif.get())) break;
      ++count;
    }
  }
  return count;
}
