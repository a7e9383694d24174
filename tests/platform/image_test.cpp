/*
 * Tests still-image decoding, fitting, resource loading and GIF frame decoding on images built in
 * the test itself by the samples helpers. Decoders return premultiplied B, G, R, A, four bytes per
 * pixel, row by row, so each expectation is written in that order. An empty Image or an empty
 * frame list is the failure result. The size-bound case also opens a log file and reads it back,
 * so refusals can be told apart from plain decode errors.
 */
#include "platform/image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/log.h"
#include "platform/resources.h"
#include "image_samples.h"

namespace {

using namespace samples;

// Premultiplied B, G, R, A of one pixel.
std::vector<uint8_t> PixelAt(const std::vector<uint8_t>& pixels, int w, int x, int y) {
  // Row y holds w pixels of four bytes each; for w = 3, pixel (2, 0) starts at byte 8.
  const size_t i = (static_cast<size_t>(y) * w + x) * 4;
  return {pixels[i], pixels[i + 1], pixels[i + 2], pixels[i + 3]};
}

// Byte order is B, G, R, A, so red's 255 sits at index 2 and blue's at index 0.
const std::vector<uint8_t> kRedBgra = {0, 0, 255, 255};
const std::vector<uint8_t> kGreenBgra = {0, 255, 0, 255};
const std::vector<uint8_t> kBlueBgra = {255, 0, 0, 255};
const std::vector<uint8_t> kNone = {0, 0, 0, 0};

// ---- Still images --------------------------------------------------------------------------

TEST(DecodeImage, PngBecomesPremultipliedBgra) {
  // Opaque red, blue at alpha 128, and a colour with alpha 0. The last two check
  // premultiplication.
  const std::vector<uint8_t> png = Png(3, 1, {255, 0, 0, 255, /**/ 0, 0, 255, 128, /**/ 10, 20, 30, 0});
  const Image image = DecodeImage(png.data(), png.size(), 0);
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 1);
  EXPECT_EQ(PixelAt(image.pixels, 3, 0, 0), kRedBgra);
  // 255 blue scaled by 128/255 gives 128.
  EXPECT_EQ(PixelAt(image.pixels, 3, 1, 0), (std::vector<uint8_t>{128, 0, 0, 128}));
  // Alpha 0 wipes the colour bytes too, whatever they held.
  EXPECT_EQ(PixelAt(image.pixels, 3, 2, 0), kNone);
}

// 1000 x 500 with a limit of 256 scales the larger side to 256 and the other to 500 × 256 / 1000 =
// 128.
TEST(DecodeImage, LargerSideIsScaledDownToTheLimit) {
  // Left half red, right half blue, 1000 x 500.
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 500; ++y) {
    for (int x = 0; x < 1000; ++x) {
      const bool left = x < 500;
      rgba.insert(rgba.end(), {uint8_t(left ? 255 : 0), 0, uint8_t(left ? 0 : 255), 255});
    }
  }
  const std::vector<uint8_t> png = Png(1000, 500, rgba);
  const Image image = DecodeImage(png.data(), png.size(), 256);
  ASSERT_EQ(image.width, 256);
  ASSERT_EQ(image.height, 128);
  // x = 20 and x = 236 lie well away from the seam at x = 128, so filtering across the red/blue
  // edge cannot reach them.
  EXPECT_EQ(PixelAt(image.pixels, 256, 20, 64), kRedBgra);
  EXPECT_EQ(PixelAt(image.pixels, 256, 236, 64), kBlueBgra);
  // No limit, or an image that already fits: full size.
  EXPECT_EQ(DecodeImage(png.data(), png.size(), 0).width, 1000);
  // A limit equal to the larger side leaves the image unscaled.
  EXPECT_EQ(DecodeImage(png.data(), png.size(), 1000).width, 1000);
}

// Scaling by 4 averages 4 x 4 blocks holding 8 opaque and 8 clear pixels, so alpha comes to about
// 127.5.
TEST(DecodeImage, ScalingKeepsPartlyTransparentPixelsPremultiplied) {
  // A checkerboard of opaque white and transparent black halves to grey at half alpha, without
  // the dark fringe straight-alpha averaging would give.
  std::vector<uint8_t> rgba;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const bool on = (x + y) % 2 == 0;
      rgba.insert(rgba.end(), {uint8_t(on ? 255 : 0), uint8_t(on ? 255 : 0), uint8_t(on ? 255 : 0),
                               uint8_t(on ? 255 : 0)});
    }
  }
  const std::vector<uint8_t> png = Png(64, 64, rgba);
  const Image image = DecodeImage(png.data(), png.size(), 16);
  ASSERT_EQ(image.width, 16);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    ASSERT_NEAR(image.pixels[i + 3], 128, 3);
    // With premultiplied white, each colour byte must equal alpha.
    for (int c = 0; c < 3; ++c) ASSERT_EQ(image.pixels[i + c], image.pixels[i + 3]) << i;
  }
}

TEST(DecodeImage, JpegDecodesAndScales) {
  // The input is R 200, G 100, B 50. Output is BGRA, so p[0] is blue (50). The tolerance allows
  // for JPEG loss.
  const std::vector<uint8_t> jpeg = Jpeg(400, 300, Fill(400, 300, {200, 100, 50}));
  const Image full = DecodeImage(jpeg.data(), jpeg.size(), 0);
  ASSERT_EQ(full.width, 400);
  ASSERT_EQ(full.height, 300);
  const std::vector<uint8_t> p = PixelAt(full.pixels, 400, 200, 150);
  EXPECT_NEAR(p[0], 50, 4);
  EXPECT_NEAR(p[1], 100, 4);
  EXPECT_NEAR(p[2], 200, 4);
  EXPECT_EQ(p[3], 255);
  // 400 x 300 with a limit of 100 gives 100 x 75.
  const Image small = DecodeImage(jpeg.data(), jpeg.size(), 100);
  EXPECT_EQ(small.width, 100);
  EXPECT_EQ(small.height, 75);
}

// In the inverted storage, C = 0 is full cyan and M, Y, K = 255 mean no ink.
TEST(DecodeImage, CmykJpegsComeOutAsRgb) {
  // Cyan ink only, and no ink at all.
  std::vector<uint8_t> cmyk = Fill(8, 8, {0, 255, 255, 255});
  // Pixels 32 to 63 are rows 4 to 7. C = 255 there removes the cyan, leaving no ink, which is
  // white.
  for (int i = 32; i < 64; ++i) cmyk[i * 4] = 255;
  const std::vector<uint8_t> jpeg = JpegCmyk(8, 8, cmyk);
  const Image image = DecodeImage(jpeg.data(), jpeg.size(), 0);
  ASSERT_EQ(image.width, 8);
  // Cyan has high blue and green and low red.
  const std::vector<uint8_t> cyan = PixelAt(image.pixels, 8, 1, 1);  // B, G, R, A
  EXPECT_GT(cyan[0], 240);
  EXPECT_GT(cyan[1], 240);
  EXPECT_LT(cyan[2], 15);
  EXPECT_EQ(cyan[3], 255);
  const std::vector<uint8_t> white = PixelAt(image.pixels, 8, 1, 6);
  // In the no-ink area, red must be near full.
  EXPECT_GT(white[2], 240);
}

TEST(DecodeImage, AJpegCutShortShowsWhatArrived) {
  // A plain band on top of noise, so that most of the file is picture data.
  std::vector<uint8_t> rgb = Fill(128, 128, {30, 60, 90});
  // A linear congruential sequence; taking the top byte of each step gives noise that compresses
  // poorly.
  uint32_t seed = 1;
  // Noise starts after the first 16 rows (128 × 16 × 3 bytes), so the plain band stays early in
  // the file.
  for (size_t i = 128 * 16 * 3; i < rgb.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    rgb[i] = static_cast<uint8_t>(seed >> 24);
  }
  const std::vector<uint8_t> jpeg = Jpeg(128, 128, rgb);
  // Half the file keeps the top band. Pixel (10, 2) lies inside that band.
  const std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
  const Image image = DecodeImage(cut.data(), cut.size(), 0);
  ASSERT_EQ(image.width, 128);
  const std::vector<uint8_t> top = PixelAt(image.pixels, 128, 10, 2);
  // top[2] is red (30) and top[0] is blue (90).
  EXPECT_NEAR(top[2], 30, 6);
  EXPECT_NEAR(top[0], 90, 6);
}

// A truncated PNG must come back empty, unlike the truncated JPEG case where a partial picture is
// kept.
TEST(DecodeImage, UndecodableInputGivesAnEmptyImage) {
  const std::vector<uint8_t> png = Png(4, 4, Fill(4, 4, {1, 2, 3, 255}));
  const std::vector<uint8_t> truncated(png.begin(), png.begin() + png.size() / 2);
  const std::vector<uint8_t> bmp = {'B', 'M', 0, 0, 0, 0};
  const std::string text = "<html>not an image</html>";
  // Null data, zero length, half a PNG, bytes starting with "BM", and HTML text all give an empty
  // image.
  EXPECT_TRUE(DecodeImage(nullptr, 0, 0).empty());
  EXPECT_TRUE(DecodeImage(png.data(), 0, 0).empty());
  EXPECT_TRUE(DecodeImage(truncated.data(), truncated.size(), 0).empty());
  EXPECT_TRUE(DecodeImage(bmp.data(), bmp.size(), 0).empty());
  EXPECT_TRUE(DecodeImage(reinterpret_cast<const uint8_t*>(text.data()), text.size(), 0).empty());
}

TEST(DecodeImage, SizesBeyondTheBoundAreRefusedFromTheHeaderBeforeDecoding) {
  // The log goes to its own file, which is removed first, so the read-back only sees messages from
  // this run.
  const std::filesystem::path dir =
      std::filesystem::path(VD_BINARY_DIR) / "image_test_log";
  std::filesystem::create_directories(dir);
  const std::string log_path = (dir / "app.log").string();
  std::filesystem::remove(log_path);
  LogOpenFile(log_path);

  // A real image one pixel over the side limit is refused; one at the limit decodes.
  const std::vector<uint8_t> wide = Png(kMaxImageSide + 1, 1, Fill(kMaxImageSide + 1, 1, {9, 9, 9, 255}));
  const std::vector<uint8_t> at_limit = Png(kMaxImageSide, 1, Fill(kMaxImageSide, 1, {9, 9, 9, 255}));
  // The log expects "8193x1", so kMaxImageSide + 1 is 8193 here.
  EXPECT_TRUE(DecodeImage(wide.data(), wide.size(), 0).empty());
  // An image exactly at the side limit decodes and is then scaled to the 64 limit.
  EXPECT_EQ(DecodeImage(at_limit.data(), at_limit.size(), 64).width, 64);
  // Headers claiming more pixels than the bound are refused by their size alone.
  const std::vector<uint8_t> huge = PngHeaderOnly(4097, 4096);
  const std::vector<uint8_t> giant = PngHeaderOnly(100000, 100000);
  // These headers carry no pixel data and a zero CRC, so they would fail anyway. The log lines
  // checked below show the refusal came from size.
  EXPECT_TRUE(DecodeImage(huge.data(), huge.size(), 0).empty());
  EXPECT_TRUE(DecodeImage(giant.data(), giant.size(), 0).empty());

  // Reads the whole log file into one string for searching.
  std::ifstream in(log_path);
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("image too large (8193x1)"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("image too large (4097x4096)"), std::string::npos) << log.str();
}

// Cases are limit, input size, expected size. {3, 4, 5} scales the 5 to 3 and 4 × 3 / 5 = 2.4 to
// 2. {128, 10000, 10} gives 0.128 for the height, which is raised to 1. Limits of 0 and -1 leave
// the size unchanged.
TEST(FitWithin, ScalesTheLargerSideAndKeepsAtLeastOnePixel) {
  struct Case {
    int max_dim, w, h, out_w, out_h;
  };
  const Case cases[] = {
      {256, 1000, 500, 256, 128}, {256, 500, 1000, 128, 256}, {256, 256, 100, 256, 100},
      {0, 5000, 10, 5000, 10},    {-1, 300, 300, 300, 300},   {128, 10000, 10, 128, 1},
      {100, 333, 333, 100, 100},  {3, 4, 5, 2, 3},
  };
  for (const Case& c : cases) {
    // FitWithin writes through the pointers, so each case works on copies.
    int w = c.w, h = c.h;
    FitWithin(c.max_dim, &w, &h);
    EXPECT_EQ(w, c.out_w) << c.w << "x" << c.h << " in " << c.max_dim;
    EXPECT_EQ(h, c.out_h) << c.w << "x" << c.h << " in " << c.max_dim;
  }
}

TEST(LoadResourceImage, DecodesTheEmbeddedPhotoAndRefusesUnknownIds) {
  // The embedded photo decodes at full size, four bytes per pixel.
  const Image photo = LoadResourceImage(platform::kBackdropResource);
  EXPECT_EQ(photo.width, 1672);
  EXPECT_EQ(photo.height, 941);
  EXPECT_EQ(photo.pixels.size(), 1672u * 941 * 4);
  // An id that is not a known resource gives an empty image.
  EXPECT_TRUE(LoadResourceImage(4711).empty());
}

// ---- GIF frames ------------------------------------------------------------------------------

TEST(DecodeImageFrames, StillImagesAreOneFrameWithoutDelay) {
  const std::vector<uint8_t> png = Png(2, 2, Fill(2, 2, {0, 255, 0, 255}));
  const std::vector<uint8_t> gif = Gif(2, 2, {Solid(0, 0, 2, 2, kGreen)});
  for (const auto* bytes : {&png, &gif}) {
    // Passing 0 means no size limit; 120 is the frame cap.
    const ImageFrames f = DecodeImageFrames(bytes->data(), bytes->size(), 0, 120);
    ASSERT_EQ(f.frames.size(), 1u);
    // A still PNG and a single-frame GIF both report one frame with delay 0.
    EXPECT_EQ(f.delays_ms, std::vector<int>{0});
    EXPECT_EQ(f.width, 2);
    EXPECT_EQ(PixelAt(f.frames[0], 2, 1, 1), kGreenBgra);
  }
  // DecodeImage also accepts GIF data.
  const Image still = DecodeImage(gif.data(), gif.size(), 0);
  ASSERT_EQ(still.width, 2);
  EXPECT_EQ(PixelAt(still.pixels, 2, 0, 0), kGreenBgra);
}

// GIF delays are in hundredths of a second. 0 and 1 become 100 ms, 5 becomes 50 ms, 2 stays 20 ms,
// and a frame without a control block gets 100 ms.
TEST(DecodeImageFrames, DelaysAreMillisecondsWithShortOnesShownForATenthOfASecond) {
  GifFrame a = Solid(0, 0, 1, 1, kRed), b = Solid(0, 0, 1, 1, kGreen), c = a, d = b, e = a;
  a.delay = 0;
  b.delay = 5;
  c.delay = 1;
  d.delay = 2;
  e.delay = -1;  // no control block at all
  const std::vector<uint8_t> gif = Gif(1, 1, {a, b, c, d, e});
  const ImageFrames f = DecodeImageFrames(gif.data(), gif.size(), 0, 120);
  EXPECT_EQ(f.delays_ms, (std::vector<int>{100, 50, 100, 20, 100}));
}

TEST(DecodeImageFrames, KeepsAtMostTheFramesAsked) {
  std::vector<GifFrame> frames;
  // Frames alternate colour so that each differs from the one before.
  for (int i = 0; i < 300; ++i) frames.push_back(Solid(0, 0, 1, 1, i % 2 ? kRed : kBlue));
  const std::vector<uint8_t> gif = Gif(1, 1, frames);
  // 300 frames with a cap of 120 keep the first 120.
  EXPECT_EQ(DecodeImageFrames(gif.data(), gif.size(), 0, 120).frames.size(), 120u);
  // Asking for one frame of an animation gives its first frame with its delay.
  const ImageFrames one = DecodeImageFrames(gif.data(), gif.size(), 0, 1);
  ASSERT_EQ(one.frames.size(), 1u);
  // The default delay of 10 hundredths gives 100 ms.
  EXPECT_EQ(one.delays_ms, std::vector<int>{100});
  // A cap of 0 still yields one frame.
  EXPECT_EQ(DecodeImageFrames(gif.data(), gif.size(), 0, 0).frames.size(), 1u);
  EXPECT_TRUE(IsAnimatedImage(gif.data(), gif.size()));
}

TEST(DecodeImageFrames, FramesAreComposedWithTheirDisposal) {
  // A 4 x 1 screen: frame 1 paints it red, frame 2 paints one pixel, frame 3 paints the last.
  struct Case {
    const char* name;
    int disposal_of_frame_2;
    // The four expected pixels of the composed third frame.
    std::vector<uint8_t> frame_3[4];
  };
  const Case cases[] = {
      {"none: frame 2 stays", DISPOSE_DO_NOT, {kRedBgra, kGreenBgra, kRedBgra, kBlueBgra}},
      {"background: only frame 2's rectangle is cleared",
       DISPOSE_BACKGROUND,
       {kRedBgra, kNone, kRedBgra, kBlueBgra}},
      {"previous: the screen as it was before frame 2",
       DISPOSE_PREVIOUS,
       {kRedBgra, kRedBgra, kRedBgra, kBlueBgra}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifFrame second = Solid(1, 0, 1, 1, kGreen);
    second.disposal = c.disposal_of_frame_2;
    const std::vector<uint8_t> gif =
        Gif(4, 1, {Solid(0, 0, 4, 1, kRed), second, Solid(3, 0, 1, 1, kBlue)});
    const ImageFrames f = DecodeImageFrames(gif.data(), gif.size(), 0, 120);
    ASSERT_EQ(f.frames.size(), 3u);
    // Disposal takes effect only after its frame is shown, so frames[1] still holds the green
    // pixel.
    EXPECT_EQ(PixelAt(f.frames[1], 4, 1, 0), kGreenBgra);  // shown before it is disposed
    EXPECT_EQ(PixelAt(f.frames[1], 4, 0, 0), kRedBgra);
    // Background disposal clears only frame 2's rectangle to transparent, not to a colour.
    // Previous disposal restores the red that was there before frame 2.
    for (int x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(f.frames[2], 4, x, 0), c.frame_3[x]) << x;
  }
}

TEST(DecodeImageFrames, TransparentPixelsLetTheEarlierFramesShowThrough) {
  GifFrame cover = Solid(0, 0, 3, 1, kBlue);
  cover.indices = {kBlue, kClear, kBlue};
  // Index 0 is declared transparent, so the middle pixel leaves frame 1's red in place.
  cover.transparent = kClear;
  const std::vector<uint8_t> gif = Gif(3, 1, {Solid(0, 0, 3, 1, kRed), cover});
  const ImageFrames f = DecodeImageFrames(gif.data(), gif.size(), 0, 120);
  ASSERT_EQ(f.frames.size(), 2u);
  EXPECT_EQ(PixelAt(f.frames[1], 3, 0, 0), kBlueBgra);
  EXPECT_EQ(PixelAt(f.frames[1], 3, 1, 0), kRedBgra);
  EXPECT_EQ(PixelAt(f.frames[1], 3, 2, 0), kBlueBgra);
}

TEST(DecodeImageFrames, InterlacedFramesComeOutInRowOrder) {
  GifFrame f = Solid(0, 0, 1, 8, kRed);
  // The samples encoder writes these rows in interlace pass order 0, 4, 2, 6, 1, 3, 5, 7. The
  // decoder must put them back in row order.
  f.indices = {kRed, kGreen, kBlue, kRed, kGreen, kBlue, kRed, kGreen};
  f.interlace = true;
  const std::vector<uint8_t> gif = Gif(1, 8, {f, Solid(0, 0, 1, 1, kRed)});
  const ImageFrames out = DecodeImageFrames(gif.data(), gif.size(), 0, 120);
  ASSERT_EQ(out.frames.size(), 2u);
  const std::vector<uint8_t> expected[] = {kRedBgra, kGreenBgra, kBlueBgra, kRedBgra,
                                           kGreenBgra, kBlueBgra, kRedBgra, kGreenBgra};
  for (int y = 0; y < 8; ++y) EXPECT_EQ(PixelAt(out.frames[0], 1, 0, y), expected[y]) << y;
}

TEST(DecodeImageFrames, FramesAreScaledToTheLimitAndAScreenWithoutSizeTakesFrameOnes) {
  const std::vector<uint8_t> gif = Gif(300, 150, {Solid(0, 0, 300, 150, kRed), Solid(0, 0, 150, 150, kBlue)});
  // A 300 x 150 screen with a limit of 128 becomes 128 x 64.
  const ImageFrames f = DecodeImageFrames(gif.data(), gif.size(), 128, 120);
  EXPECT_EQ(f.width, 128);
  EXPECT_EQ(f.height, 64);
  ASSERT_EQ(f.frames.size(), 2u);
  // Each composed frame has the scaled screen size, not the size of its own rectangle.
  EXPECT_EQ(f.frames[1].size(), 128u * 64 * 4);
  // The blue frame covers x < 150 of 300, which is x < 64 after scaling. x = 10 is blue and x =
  // 120 is still red.
  EXPECT_EQ(PixelAt(f.frames[1], 128, 10, 30), kBlueBgra);
  EXPECT_EQ(PixelAt(f.frames[1], 128, 120, 30), kRedBgra);

  // A screen size of 0 x 0 takes its size from the first frame, here 5 x 3.
  const std::vector<uint8_t> sizeless = Gif(0, 0, {Solid(0, 0, 5, 3, kRed), Solid(0, 0, 1, 1, kBlue)});
  const ImageFrames s = DecodeImageFrames(sizeless.data(), sizeless.size(), 0, 120);
  EXPECT_EQ(s.width, 5);
  EXPECT_EQ(s.height, 3);
}

TEST(DecodeImageFrames, SizeBoundsRefuseTheScreenAndStopAtAnOversizedFrame) {
  const std::vector<uint8_t> wide = Gif(kMaxGifCanvasSide + 1, 1, {Solid(0, 0, 1, 1, kRed), Solid(0, 0, 1, 1, kBlue)});
  // A screen one over the GIF side limit gives no frames, and DecodeImage refuses it as well.
  EXPECT_TRUE(DecodeImageFrames(wide.data(), wide.size(), 0, 120).frames.empty());
  EXPECT_TRUE(DecodeImage(wide.data(), wide.size(), 0).empty());

  // A small screen whose second frame claims 25 million pixels: the frames before it are kept
  // and the giant one is never decoded.
  const std::vector<uint8_t> giant_frame =
      Gif(10, 10, {Solid(0, 0, 10, 10, kRed), Solid(0, 0, 5000, 5000, kBlue), Solid(0, 0, 1, 1, kGreen)});
  // 5000 × 5000 is 25 million pixels. Decoding stops there, keeping frame 1 and never reaching
  // frame 3.
  const ImageFrames f = DecodeImageFrames(giant_frame.data(), giant_frame.size(), 0, 120);
  ASSERT_EQ(f.frames.size(), 1u);
  EXPECT_EQ(PixelAt(f.frames[0], 10, 0, 0), kRedBgra);
}

TEST(DecodeImageFrames, FramesOfOneDecodeStayWithinTheirMemoryBudget) {
  // 2048 x 2048 frames are 16 MiB each: the budget holds four of them.
  std::vector<GifFrame> frames;
  for (int i = 0; i < 6; ++i) frames.push_back(Solid(i, 0, 1, 1, kRed));
  // Six 1 x 1 frames at x = 0 to 5. Each composed frame still covers the whole screen: 2048 × 2048
  // × 4 = 16,777,216 bytes.
  const std::vector<uint8_t> gif = Gif(2048, 2048, frames);
  EXPECT_EQ(DecodeImageFrames(gif.data(), gif.size(), 0, 120).frames.size(),
            kMaxFramesBytes / (2048u * 2048 * 4));
  // At a limit of 128, each frame is 128 × 128 × 4 = 65,536 bytes, so all six fit the budget.
  EXPECT_EQ(DecodeImageFrames(gif.data(), gif.size(), 128, 120).frames.size(), 6u);
}

TEST(DecodeImageFrames, ABrokenFrameKeepsTheFramesBeforeIt) {
  std::vector<uint8_t> gif = Gif(2, 2, {Solid(0, 0, 2, 2, kRed), Solid(0, 0, 2, 2, kBlue), Solid(0, 0, 2, 2, kGreen)});
  const ImageFrames whole = DecodeImageFrames(gif.data(), gif.size(), 0, 120);
  ASSERT_EQ(whole.frames.size(), 3u);
  // Cut inside the last frame's data.
  gif.erase(gif.end() - 6, gif.end());
  const ImageFrames cut = DecodeImageFrames(gif.data(), gif.size(), 0, 120);
  // The two complete frames survive, and the second still holds its own colour.
  ASSERT_EQ(cut.frames.size(), 2u);
  EXPECT_EQ(PixelAt(cut.frames[1], 2, 1, 1), kBlueBgra);
  // The header, screen descriptor, 12-byte palette, 8-byte control block and 10-byte image
  // descriptor take 43 bytes, so 40 bytes end before any frame data.
  EXPECT_FALSE(IsAnimatedImage(gif.data(), 40));
}

}  // namespace
