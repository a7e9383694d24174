// The backdrop photo decoded beside the window's creation and handed to this (the UI) thread.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/backdrop.h"

namespace {

// A 64 x 32 photo, black with a bright square, so that it has a few bright points.
Image SquarePhoto() {
  Image img;
  img.width = 64;
  img.height = 32;
  img.pixels.assign(64 * 32 * 4, 0);
  for (int y = 8; y < 16; ++y) {
    for (int x = 20; x < 30; ++x) {
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * 64 + x) * 4];
      p[0] = p[1] = p[2] = p[3] = 255;
    }
  }
  return img;
}

TEST(PhotoDecodeThreads, DecodesOffThisThreadAndHandsOverThePhotoWithItsPointsOnce) {
  std::thread::id decoder;
  PhotoDecode decode([&decoder] {
    decoder = std::this_thread::get_id();
    return SquarePhoto();
  });
  const DecodedPhoto photo = decode.Take();
  EXPECT_NE(decoder, std::this_thread::get_id());
  EXPECT_EQ(photo.image.pixels, SquarePhoto().pixels);
  const std::vector<Vec2> expected = SampleBrightPoints(SquarePhoto());
  ASSERT_EQ(photo.points.size(), expected.size());
  ASSERT_FALSE(expected.empty());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(photo.points[i].x, expected[i].x);
    EXPECT_EQ(photo.points[i].y, expected[i].y);
  }

  const DecodedPhoto again = decode.Take();
  EXPECT_TRUE(again.image.empty());
  EXPECT_TRUE(again.points.empty());
}

TEST(PhotoDecodeThreads, TakeWaitsForADecodeStillRunning) {
  std::promise<void> started, gate;
  std::shared_future<void> opened = gate.get_future().share();
  PhotoDecode decode([&started, opened] {
    started.set_value();
    opened.wait();
    return SquarePhoto();
  });
  // The gate opens only once the decode is under way, while this thread is already taking.
  std::thread opener([&] {
    started.get_future().wait();
    gate.set_value();
  });
  const DecodedPhoto photo = decode.Take();
  opener.join();
  EXPECT_EQ(photo.image.width, 64);
  EXPECT_FALSE(photo.points.empty());
}

TEST(PhotoDecodeThreads, ADecodeNobodyTakesIsJoinedWhenItGoes) {
  std::atomic<bool> finished{false};
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  {
    PhotoDecode decode([&finished, opened] {
      opened.wait();
      finished = true;
      return SquarePhoto();
    });
    gate.set_value();
  }
  EXPECT_TRUE(finished);
}

}  // namespace
