// The fonts loaded on another thread while the renderer starts, then used on this (the UI) thread.
#include <gtest/gtest.h>

#include <future>

#include "text_fixture.h"

namespace {

using namespace testfonts;

TEST(TextEngineThreads, FontsLoadedOnAnotherThreadServeThisOne) {
  TextEngine reference;
  ASSERT_TRUE(reference.Init(nullptr, Pinned(All())));

  RecordingTextures textures;  // outlives the engine, which releases its atlas into it
  TextEngine text;
  std::future<bool> fonts = std::async(std::launch::async, [&text] { return text.LoadFonts(Pinned(All())); });
  ASSERT_TRUE(fonts.get());
  ASSERT_TRUE(text.CreateAtlas(&textures));
  for (int slot = 0; slot < kFontSlotCount; ++slot) {
    EXPECT_EQ(text.SlotFont(slot).path, reference.SlotFont(slot).path) << "slot " << slot;
  }
  EXPECT_EQ(text.MeasureText("Sign in", kFontSemibold, 14), reference.MeasureText("Sign in", kFontSemibold, 14));
  text.FlushAtlas();
  ASSERT_FALSE(textures.uploads.empty());
  EXPECT_EQ(textures.uploads.front().id, text.AtlasTexture());
}

TEST(TextEngineThreads, FontsThatFailToLoadOnAnotherThreadLeaveNoSlotFont) {
  TextEngine text;
  std::future<bool> fonts =
      std::async(std::launch::async, [&text] { return text.LoadFonts(Pinned({kMaterialIcons})); });
  EXPECT_FALSE(fonts.get());
  EXPECT_TRUE(text.SlotFont(kFontRegular).path.empty());
}

}  // namespace
