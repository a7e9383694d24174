/*
 * Exercises the image cache on the calling thread with a headless render backend and no API
 * client. Bytes reach the cache either as data URLs passed to Get or directly through
 * DecodeIntoEntry, and a later Get returns the entry with its state, size, textures and frame
 * delays. The tests cover the base64 decoder, data URLs that decode or fail at once, the size and
 * frame limits for still and animated images, failure when no texture can be made, and PickFrame's
 * choice of frame, crop and next redraw time.
 */
#include "platform/image_cache.h"

#include <gtest/gtest.h>

#include "core/crypto.h"
#include "image_samples.h"
#include "platform/headless_backend.h"
#include "platform/renderer.h"

namespace {

using namespace samples;
using State = RemoteImage::State;

// Copies the bytes one char each, so decoded output can be compared as text and embedded zero
// bytes survive.
std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// ---- Data URLs -------------------------------------------------------------------------------

TEST(DataUrlBase64Decode, AcceptsBothAlphabetsAndSkipsEverythingElse) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each four symbols carry 24 bits, or three bytes. A trailing pair of symbols gives one byte and
  // a trailing triple gives two. +/+/ is 62,63,62,63, bits 111110 111111 111110 111111, which
  // regroup as FB FF BF.
  const Case cases[] = {
      {"", ""},
      {"TWFu", "Man"},
      {"TWE=", "Ma"},
      {"TQ==", "M"},
      {"TW\r\nF u", "Man"},                   // white space and line breaks are skipped
      {"TWFuTQ", "ManM"},                     // padding is optional
      {"T", ""},                              // six bits make no byte
      {"+/+/", "\xFB\xFF\xBF"},
      {"-_-_", "\xFB\xFF\xBF"},               // the URL-safe alphabet decodes the same
      {"*T*W*F*u*", "Man"},                   // anything else is skipped too
  };
  for (const Case& c : cases) EXPECT_EQ(AsText(DataUrlBase64Decode(c.in)), c.out) << c.in;
}

std::string DataUrl(const std::vector<uint8_t>& bytes, std::string_view header) {
  // Uses the standard base64 alphabet, so the payload may contain + and /.
  return "data:" + std::string(header) + "," + Base64Encode(AsText(bytes));
}

// Swaps the standard alphabet's two symbols for the URL-safe ones.
std::string UrlSafe(std::string url) {
  for (char& c : url) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return url;
}

class ImageCacheTest : public ::testing::Test {
 protected:
  ImageCacheTest() {
    renderer.Init(&backend);
    // Decoded where the bytes arrive: the background thread has its own tests.
    cache.Attach(nullptr, &renderer, [this] { ++ready_calls; }, false);
  }

  HeadlessRenderBackend backend;
  Renderer renderer;
  ImageCache cache;
  // Bumped by the cache's callback once per entry that finishes, whether it ends up Ready or
  // Failed.
  int ready_calls = 0;
};

TEST_F(ImageCacheTest, DataUrlsDecodeAtOnceWithoutADownload) {
  const std::vector<uint8_t> png = Png(3, 2, Fill(3, 2, {255, 0, 0, 255}));
  std::string standard = DataUrl(png, "image/png;base64");
  // Without a + or / the URL-safe copy would equal the standard URL, and the second alphabet would
  // go untested.
  ASSERT_NE(standard.find_first_of("+/"), std::string::npos) << "pick bytes that use + or /";
  // The two URLs are distinct keys, so each decodes and calls back once, which gives two ready
  // calls.
  for (const std::string& url : {standard, UrlSafe(standard)}) {
    const RemoteImage* image = cache.Get(url);
    ASSERT_EQ(image->state, State::Ready) << url;
    EXPECT_EQ(image->width, 3);
    EXPECT_EQ(image->height, 2);
    ASSERT_EQ(image->frames.size(), 1u);
    EXPECT_NE(backend.Find(image->frames[0].id()), nullptr);
    EXPECT_EQ(image->delays_ms, std::vector<int>{0});
  }
  EXPECT_EQ(ready_calls, 2);
}

TEST_F(ImageCacheTest, MalformedDataUrlsFailAtOnce) {
  const std::vector<uint8_t> png = Png(2, 2, Fill(2, 2, {0, 0, 255, 255}));
  const std::string cases[] = {
      "data:image/png;base64",                 // no comma
      "data:image/png," + AsText(png),         // not base64
      "data:image/png;base64,bm90IGFuIGltYWdl",  // "not an image"
      "data:,",
  };
  for (const std::string& url : cases) {
    EXPECT_EQ(cache.Get(url)->state, State::Failed) << url;
  }
  // A failed entry must leave no texture behind in the backend.
  EXPECT_EQ(backend.LiveTextures(), 0u);
}

TEST_F(ImageCacheTest, WithoutAnApiClientADownloadFailsAtOnce) {
  // With a null API client a remote URL has no way to load, so Get fails it immediately instead of
  // leaving it Loading.
  EXPECT_EQ(cache.Get("https://example.invalid/a.png")->state, State::Failed);
}

TEST_F(ImageCacheTest, AnimationsAreKeptSmallerThanStillImagesAndBothAreBounded) {
  std::vector<uint8_t> rgba = Fill(1000, 500, {10, 20, 30, 255});
  const std::vector<uint8_t> png = Png(1000, 500, rgba);
  cache.DecodeIntoEntry("still", png.data(), png.size());
  const RemoteImage* still = cache.Get("still");
  EXPECT_EQ(still->state, State::Ready);
  // The 1000x500 still shrinks to 256 wide and keeps its 2:1 shape at 128 high.
  EXPECT_EQ(still->width, 256);
  EXPECT_EQ(still->height, 128);

  std::vector<GifFrame> frames;
  // Frames 1 to 129 are 1x1 patches. Frame 0 is replaced with a full-canvas frame that sets the
  // 300x150 size.
  for (int i = 0; i < 130; ++i) frames.push_back(Solid(i, 0, 1, 1, kRed));
  frames[0] = Solid(0, 0, 300, 150, kBlue);
  const std::vector<uint8_t> gif = Gif(300, 150, frames);
  cache.DecodeIntoEntry("anim", gif.data(), gif.size());
  const RemoteImage* anim = cache.Get("anim");
  EXPECT_EQ(anim->state, State::Ready);
  // The animation is held to 128 wide, so 300x150 becomes 128x64, and only 120 of the 130 frames
  // are kept, at 100 ms each, for 12000 ms.
  EXPECT_EQ(anim->width, 128);
  EXPECT_EQ(anim->height, 64);
  EXPECT_EQ(anim->frames.size(), 120u);
  EXPECT_EQ(anim->total_ms, 120 * 100);
}

TEST_F(ImageCacheTest, AGifWhoseSecondFrameIsBrokenIsAStillImage) {
  std::vector<uint8_t> gif = Gif(300, 150, {Solid(0, 0, 300, 150, kRed), Solid(0, 0, 300, 150, kBlue)});
  // Dropping the last eight bytes breaks only the second frame.
  gif.erase(gif.end() - 8, gif.end());
  cache.DecodeIntoEntry("cut", gif.data(), gif.size());
  const RemoteImage* image = cache.Get("cut");
  EXPECT_EQ(image->state, State::Ready);
  EXPECT_EQ(image->frames.size(), 1u);
  // The first frame alone counts as a still, so the still limit applies and 300 shrinks to 256,
  // not to the animation's 128.
  EXPECT_EQ(image->width, 256);
}

TEST_F(ImageCacheTest, NoTextureMeansFailed) {
  backend.fail_texture_creation = true;
  const std::vector<uint8_t> png = Png(2, 2, Fill(2, 2, {0, 0, 255, 255}));
  cache.DecodeIntoEntry("x", png.data(), png.size());
  EXPECT_EQ(cache.Get("x")->state, State::Failed);
  // A failure still calls the ready callback once.
  EXPECT_EQ(ready_calls, 1);
}

// ---- Showing -------------------------------------------------------------------------------

TEST_F(ImageCacheTest, TheCentreSquareIsShown) {
  struct Case {
    int w, h;
    Rect uv;
  };
  // The crop is the centred square of side min(w, h). For 1000x500 that is 500 columns starting at
  // 250/1000 = 0.25, with width 0.5. For 50x200 it is 50 rows starting at (200-50)/2/200 = 0.375,
  // with height 0.25. A square image uses the whole texture.
  const Case cases[] = {
      {1000, 500, {0.25f, 0, 0.5f, 1}},
      {50, 200, {0, 0.375f, 1, 0.25f}},
      {64, 64, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> png = Png(c.w, c.h, Fill(c.w, c.h, {1, 2, 3, 255}));
    const std::string url = "img" + std::to_string(c.w);
    cache.DecodeIntoEntry(url, png.data(), png.size());
    // A still image has only frame 0, so any time, such as 12.5 s, picks it.
    const RemoteImageFrame f = PickFrame(*cache.Get(url), 12.5);
    EXPECT_EQ(f.texture, cache.Get(url)->frames[0].id());
    EXPECT_FLOAT_EQ(f.uv.x, c.uv.x) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(f.uv.y, c.uv.y) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(f.uv.w, c.uv.w) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(f.uv.h, c.uv.h) << c.w << "x" << c.h;
    EXPECT_EQ(f.next_change, -1.0);  // a still image never asks for a redraw
  }
}

TEST_F(ImageCacheTest, AnimationsShowTheFrameOfTheMomentAndWhenItEnds) {
  GifFrame a = Solid(0, 0, 2, 2, kRed), b = Solid(0, 0, 2, 2, kBlue);
  a.delay = 0;  // shown for 100 ms
  b.delay = 5;  // 50 ms
  const std::vector<uint8_t> gif = Gif(2, 2, {a, b});
  cache.DecodeIntoEntry("gif", gif.data(), gif.size());
  const RemoteImage* image = cache.Get("gif");
  ASSERT_EQ(image->frames.size(), 2u);
  EXPECT_EQ(image->total_ms, 150);
  struct Case {
    double now;
    int frame;
    double next_change;
  };
  // Times are floored to whole milliseconds and taken modulo the 150 ms loop. next_change is the
  // time left in the current frame. For example, 0.0999 s is 99 ms, still frame a with 1 ms left,
  // and 30.1205 s is 30120 ms, 30120 mod 150 = 120, inside b (100 to 150), with 30 ms left.
  const Case cases[] = {
      {0.0, 0, 0.100}, {0.0999, 0, 0.001}, {0.100, 1, 0.050}, {0.120, 1, 0.030},
      {0.150, 0, 0.100}, {30.1205, 1, 0.030},  // t = 120 of the 150 ms loop
  };
  for (const Case& c : cases) {
    const RemoteImageFrame f = PickFrame(*image, c.now);
    EXPECT_EQ(f.texture, image->frames[c.frame].id()) << c.now;
    EXPECT_NEAR(f.next_change, c.next_change, 1e-9) << c.now;
  }
}

}  // namespace
