#include "platform/text_engine.h"

#include <gtest/gtest.h>

#include <cmath>

#include "text_fixture.h"

namespace {

using namespace testfonts;

// ---- Slot fonts ------------------------------------------------------------------------------

TEST(TextEngineFonts, SlotsTakeTheirFamiliesInOrderAndFallBackToATextFamily) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string expected[kFontSlotCount];
  };
  const Case cases[] = {
      {"all fonts",
       All(),
       {kInterRegular, kInterMedium, kInterSemiBold, kInterBold, kJetBrainsMono, kMaterialIcons}},
      {"no JetBrains Mono: DejaVu Sans Mono",
       {kInterRegular, kInterBold, kDejaVuSansMono, kMaterialIcons},
       {kInterRegular, kInterRegular, kInterBold, kInterBold, kDejaVuSansMono, kMaterialIcons}},
      {"no monospace and no icon font: the text family at the slot's weight",
       {kInterRegular, kInterBold},
       {kInterRegular, kInterRegular, kInterBold, kInterBold, kInterRegular, kInterRegular}},
      {"no Inter: DejaVu Sans as the last resort",
       {kDejaVuSans, kJetBrainsMono},
       {kDejaVuSans, kDejaVuSans, kDejaVuSans, kDejaVuSans, kJetBrainsMono, kDejaVuSans}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEngine text;
    ASSERT_TRUE(text.Init(nullptr, Pinned(c.files)));
    for (int slot = 0; slot < kFontSlotCount; ++slot) {
      EXPECT_EQ(text.SlotFont(slot).path, c.expected[slot]) << "slot " << slot;
    }
  }
}

TEST(TextEngineFonts, InitFailsWithoutAnyUsableFont) {
  TextEngine text;
  EXPECT_FALSE(text.Init(nullptr, Pinned({kMaterialIcons})));
  EXPECT_FALSE(text.Init(nullptr, Pinned({})));
  EXPECT_EQ(text.LineHeight(kFontRegular, 14), 0.0f);
  EXPECT_EQ(text.MeasureText("abc", kFontRegular, 14), 0.0f);
}

TEST(TextEngineFonts, InitFailsWhenTheAtlasTextureCannotBeCreated) {
  HeadlessRenderBackend backend;
  backend.fail_texture_creation = true;
  TextEngine text;
  EXPECT_FALSE(text.Init(&backend, Pinned(All())));
}

TEST(TextEngineFonts, LineHeightIsTheSlotFontsAscentDescentAndGapPerEmTimesSize) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
    int slot;
    double per_em;
  };
  const Case cases[] = {
      // Inter: 2816 units per em, ascent 2728, descent 680, no gap.
      {"Inter", All(), kFontRegular, 3408.0 / 2816},
      // JetBrains Mono: 1000 units, 1020 + 300.
      {"JetBrains Mono", All(), kFontMono, 1320.0 / 1000},
      // DejaVu Sans does not ask for its typographic metrics (1556 + 492 + 410), so the Windows
      // values 1901 + 483 apply, with the rest of the header's spacing (0) as gap.
      {"DejaVu Sans", {kDejaVuSans}, kFontRegular, 2384.0 / 2048},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextEngine text;
    ASSERT_TRUE(text.Init(nullptr, Pinned(c.files)));
    EXPECT_NEAR(text.LineHeight(c.slot, 14), c.per_em * 14, 1e-4);
    EXPECT_NEAR(text.LineHeight(c.slot, 21.3f), c.per_em * 21.3, 1e-4);  // not quantised
    // In DIPs: the scale does not change it; nor does a character from a fallback font.
    text.SetScale(1.5f);
    text.MeasureText("\u2603", c.slot, 14);
    EXPECT_NEAR(text.LineHeight(c.slot, 14), c.per_em * 14, 1e-4);
  }
}

// ---- Glyph cache -----------------------------------------------------------------------------

TEST_F(PinnedTextTest, AdvanceIsTheDesignAdvanceAtTheQuantisedSize) {
  const GlyphInfo* m14 = text.GetGlyph(kFontMono, 14, 'm');
  const GlyphInfo* m28 = text.GetGlyph(kFontMono, 28, 'm');
  // JetBrains Mono: every advance is 600 of 1000 units.
  EXPECT_NEAR(m14->advance, 0.6f * 14, 1e-4);
  EXPECT_NEAR(m28->advance, 0.6f * 28, 1e-4);
  EXPECT_GT(m14->width, 0);
  EXPECT_LT(m14->top, 0);  // bitmap above the baseline
}

TEST_F(PinnedTextTest, SizesQuantiseToQuarterPixelsAndShareCacheEntries) {
  EXPECT_EQ(text.QuantizeSize(14.1f), 14.0f);
  EXPECT_EQ(text.QuantizeSize(14.2f), 14.25f);
  EXPECT_EQ(text.QuantizeSize(14.125f), 14.25f);  // halves away from zero
  text.MeasureText("a", kFontRegular, 14.0f);
  const size_t entries = text.CachedGlyphs();
  text.MeasureText("a", kFontRegular, 14.1f);
  EXPECT_EQ(text.CachedGlyphs(), entries);
  text.MeasureText("a", kFontRegular, 14.2f);
  EXPECT_EQ(text.CachedGlyphs(), entries + 1);
  text.MeasureText("a", kFontBold, 14.0f);
  EXPECT_EQ(text.CachedGlyphs(), entries + 2);
}

TEST_F(PinnedTextTest, SpaceAndTabHaveWidthButTakeNoAtlasSpace) {
  for (uint32_t cp : {U' ', U'\t'}) {
    const GlyphInfo* g = text.GetGlyph(kFontRegular, 14, cp);
    EXPECT_GT(g->advance, 0.0f) << cp;
    EXPECT_EQ(g->width, 0) << cp;
  }
  EXPECT_GE(text.Atlas().DirtyBegin(), text.Atlas().DirtyEnd());
}

TEST_F(PinnedTextTest, ControlCharactersDrawNothingAndCostNoFallbackQuery) {
  for (uint32_t cp : {U'\n', U'\r', U'\x7F'}) {
    const GlyphInfo* g = text.GetGlyph(kFontRegular, 14, cp);
    EXPECT_EQ(g->width, 0) << cp;
    EXPECT_EQ(g->advance, 0.0f) << cp;
  }
  EXPECT_EQ(text.FallbackQueries(), 0);
}

TEST(GlyphCacheStorage, RecordsKeepTheirAddressWhileTheTableGrowsAndClearForgetsThem) {
  GlyphCache<GlyphInfo> cache;
  std::vector<const GlyphInfo*> first;
  for (uint32_t cp = 0; cp < 5000; ++cp) {
    GlyphInfo g;
    g.glyph_index = static_cast<uint16_t>(cp);
    const uint64_t key = (uint64_t{cp % 6} << 56) | (uint64_t{56} << 32) | cp;
    EXPECT_EQ(cache.Find(key), nullptr);
    const GlyphInfo* stored = cache.Insert(key, g);
    if (cp < 100) first.push_back(stored);
  }
  EXPECT_EQ(cache.size(), 5000u);
  for (uint32_t cp = 0; cp < 100; ++cp) {
    const uint64_t key = (uint64_t{cp % 6} << 56) | (uint64_t{56} << 32) | cp;
    EXPECT_EQ(cache.Find(key), first[cp]);
    EXPECT_EQ(first[cp]->glyph_index, cp);
  }
  cache.Clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_EQ(cache.Find(uint64_t{56} << 32), nullptr);
  GlyphInfo again;
  again.advance = 3;
  EXPECT_EQ(cache.Insert(uint64_t{56} << 32, again)->advance, 3.0f);
  EXPECT_EQ(cache.Find(uint64_t{56} << 32)->advance, 3.0f);
}

// ---- Fallback --------------------------------------------------------------------------------

TEST_F(PinnedTextTest, MissingCharactersComeFromAFallbackFontQueriedOncePerSlot) {
  const int regular_face = text.GetGlyph(kFontRegular, 14, 'a')->face_index;
  const GlyphInfo* snowman = text.GetGlyph(kFontRegular, 14, 0x2603);  // Inter lacks it
  EXPECT_NE(snowman->face_index, regular_face);
  EXPECT_NE(snowman->glyph_index, 0);
  EXPECT_GT(snowman->width, 0);
  EXPECT_EQ(text.FallbackQueries(), 1);

  // Another size of the same character in the same slot asks nothing more.
  text.GetGlyph(kFontRegular, 20, 0x2603);
  EXPECT_EQ(text.FallbackQueries(), 1);
  // Another slot asks once for itself.
  text.GetGlyph(kFontBold, 14, 0x2603);
  EXPECT_EQ(text.FallbackQueries(), 2);
}

TEST_F(PinnedTextTest, FallbacksToTheSameFontShareOneFace) {
  const int faces = text.FaceCount();
  const int a = text.GetGlyph(kFontRegular, 14, 0x2603)->face_index;
  const int b = text.GetGlyph(kFontRegular, 14, 0x2654)->face_index;
  const int c = text.GetGlyph(kFontSemibold, 14, 0x263A)->face_index;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, c);
  EXPECT_EQ(text.FaceCount(), faces + 1);
}

TEST_F(PinnedTextTest, ACharacterNoFontHasKeepsTheSlotsMissingGlyphAndIsAskedOnce) {
  const GlyphInfo* g = text.GetGlyph(kFontRegular, 14, 0x4E2D);  // no CJK font pinned
  EXPECT_EQ(g->face_index, text.GetGlyph(kFontRegular, 14, 'a')->face_index);
  EXPECT_EQ(g->glyph_index, 0);
  EXPECT_GT(g->advance, 0.0f);
  text.GetGlyph(kFontRegular, 16, 0x4E2D);
  EXPECT_EQ(text.FallbackQueries(), 1);
}

TEST_F(PinnedTextTest, TheIconSlotNeverFallsBack) {
  const GlyphInfo* g = text.GetGlyph(kFontIcons, 14, 0x2603);
  EXPECT_EQ(g->face_index, text.GetGlyph(kFontIcons, 14, 0xE710)->face_index);
  EXPECT_EQ(g->glyph_index, 0);
  EXPECT_EQ(text.FallbackQueries(), 0);
}

// ---- Scale ---------------------------------------------------------------------------------

TEST_F(PinnedTextTest, ScaleChangesBelowAThousandthKeepTheCache) {
  text.MeasureText("abc", kFontRegular, 14);
  text.FlushAtlas();
  const size_t entries = text.CachedGlyphs();
  text.SetScale(1.0005f);
  EXPECT_EQ(text.GetScale(), 1.0f);
  EXPECT_EQ(text.CachedGlyphs(), entries);
  EXPECT_GE(text.Atlas().DirtyBegin(), text.Atlas().DirtyEnd());  // nothing to upload again
}

// The rows [0, rows) of the atlas texture hold nothing.
bool GpuRowsEmpty(const RecordingTextures& textures, TextureId atlas, int rows) {
  const auto* gpu = textures.inner.Find(atlas);
  if (!gpu) return false;
  const size_t end = static_cast<size_t>(rows) * GlyphAtlas::kSize;
  return std::all_of(gpu->pixels.begin(), gpu->pixels.begin() + static_cast<ptrdiff_t>(end),
                     [](uint8_t v) { return v == 0; });
}

TEST_F(PinnedTextTest, AScaleChangeDropsEveryGlyphAndEmptiesTheRowsTheyHeld) {
  text.MeasureText("abc", kFontRegular, 14);
  text.FlushAtlas();
  ASSERT_EQ(textures.uploads.size(), 1u);
  const int used = textures.uploads[0].y + textures.uploads[0].h;
  textures.uploads.clear();
  text.SetScale(1.25f);
  EXPECT_EQ(text.CachedGlyphs(), 0u);
  EXPECT_EQ(text.QuantizeSize(14), 17.5f);
  text.FlushAtlas();
  ASSERT_EQ(textures.uploads.size(), 1u);
  EXPECT_EQ(textures.uploads[0].y, 0);
  EXPECT_GE(textures.uploads[0].h, used) << "every row that held a glyph goes up again";
  EXPECT_LT(textures.uploads[0].h, GlyphAtlas::kSize) << "the rows never used are left alone";
  EXPECT_TRUE(GpuRowsEmpty(textures, text.AtlasTexture(), used));
  // Widths in DIPs stay about the same at the new scale.
  text.SetScale(1.0f);
  const float at_1 = text.MeasureText("Hello world", kFontRegular, 14);
  text.SetScale(2.0f);
  EXPECT_NEAR(text.MeasureText("Hello world", kFontRegular, 14), at_1, 1e-3);
}

// ---- Atlas -------------------------------------------------------------------------------------

TEST_F(PinnedTextTest, AFlushUploadsOnlyTheBandOfNewGlyphsOnce) {
  const GlyphInfo* g = text.GetGlyph(kFontRegular, 14, 'A');
  const int top = static_cast<int>(std::lround(g->v_min * static_cast<float>(text.Atlas().Height())));
  text.FlushAtlas();
  ASSERT_EQ(textures.uploads.size(), 1u);
  EXPECT_EQ(textures.uploads[0].id, text.AtlasTexture());
  EXPECT_EQ(textures.uploads[0].y, top);
  EXPECT_EQ(textures.uploads[0].h, g->height);
  EXPECT_EQ(textures.uploads[0].w, GlyphAtlas::kSize);

  // The GPU copy holds the glyph's coverage.
  const auto* gpu = textures.inner.Find(text.AtlasTexture());
  ASSERT_NE(gpu, nullptr);
  int covered = 0;
  for (int y = top; y < top + g->height; ++y) {
    for (int x = 0; x < g->width; ++x) {
      const int col = static_cast<int>(std::lround(g->u_min * GlyphAtlas::kSize)) + x;
      covered += gpu->pixels[static_cast<size_t>(y) * GlyphAtlas::kSize + col] > 0;
    }
  }
  EXPECT_GT(covered, g->width);

  // Nothing new: nothing uploaded.
  text.GetGlyph(kFontRegular, 14, 'A');
  text.FlushAtlas();
  EXPECT_EQ(textures.uploads.size(), 1u);
}

TEST(GlyphAtlasPacking, ShelvesLeaveAOnePixelGapGrowByDoublingAndReportFullAndTooLarge) {
  GlyphAtlas atlas;
  ASSERT_TRUE(atlas.Create(nullptr));
  EXPECT_EQ(atlas.Height(), GlyphAtlas::kInitialHeight);
  const std::vector<uint8_t> coverage(1000 * 1000, 255);
  int x = -1, y = -1;
  // 600 rows and the gap do not fit in 256 or 512: the height doubles twice at once.
  EXPECT_EQ(atlas.Place(coverage.data(), 1000, 600, 1000, &x, &y), GlyphAtlas::PlaceResult::kPlaced);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(atlas.Height(), 1024);
  EXPECT_EQ(atlas.Place(coverage.data(), 1000, 700, 1000, &x, &y), GlyphAtlas::PlaceResult::kPlaced);
  EXPECT_EQ(x, 1001);
  EXPECT_EQ(y, 0);
  // 1000 + 1 + 1000 + 1 + 100 + 1 > 2048: a new shelf below the tallest glyph and its gap.
  EXPECT_EQ(atlas.Place(coverage.data(), 100, 10, 1000, &x, &y), GlyphAtlas::PlaceResult::kPlaced);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 701);
  EXPECT_EQ(atlas.Height(), 1024);
  EXPECT_EQ(atlas.Place(coverage.data(), 100, 1000, 1000, &x, &y), GlyphAtlas::PlaceResult::kPlaced);
  EXPECT_EQ(y, 701);
  EXPECT_EQ(atlas.Height(), GlyphAtlas::kSize);
  EXPECT_EQ(atlas.GrowthCount(), 2);
  // Too wide for this shelf; on the next one, 1702 + 400 + 1 > 2048.
  EXPECT_EQ(atlas.Place(coverage.data(), 1000, 400, 1000, &x, &y), GlyphAtlas::PlaceResult::kPlaced);
  EXPECT_EQ(x, 202);
  EXPECT_EQ(atlas.Place(coverage.data(), 900, 400, 1000, &x, &y), GlyphAtlas::PlaceResult::kFull);
  EXPECT_EQ(atlas.Place(coverage.data(), 2048, 1, 1000, &x, &y), GlyphAtlas::PlaceResult::kTooLarge);
  // Full coverage is stored as is; the gap column between the first two glyphs stays empty.
  EXPECT_EQ(atlas.Pixels()[999], 255);
  EXPECT_EQ(atlas.Pixels()[1000], 0);
  EXPECT_EQ(atlas.Pixels()[1001], 255);
}

TEST(GlyphAtlasPacking, CoverageIsRaisedByTheCorrectionTable) {
  GlyphAtlas atlas;
  const std::pair<int, int> table[] = {{0, 0}, {1, 3}, {64, 82}, {128, 145}, {192, 202}, {255, 255}};
  for (auto [in, out] : table) EXPECT_EQ(atlas.Corrected(static_cast<uint8_t>(in)), out) << in;
}

TEST_F(PinnedTextTest, GrowingKeepsTheOldTextureForTheFrameThatNamesItAndAsksForOneFrameToDropIt) {
  int frame_requests = 0;
  text.SetFrameRequest([&] { ++frame_requests; });
  const TextureId first = text.AtlasTexture();
  const GlyphInfo* early = text.GetGlyph(kFontRegular, 14, 'A');  // placed this frame, not uploaded
  const float early_row = early->v_min * static_cast<float>(text.Atlas().Height());
  for (uint32_t cp = 'B'; cp <= 'Z' && text.Atlas().GrowthCount() == 0; ++cp) {
    text.GetGlyph(kFontBold, 200, cp);
  }
  ASSERT_GT(text.Atlas().GrowthCount(), 0) << "the glyphs never outgrew the first rows";
  ASSERT_NE(text.AtlasTexture(), first);
  EXPECT_EQ(textures.inner.Find(text.AtlasTexture())->height, text.Atlas().Height());

  // The glyph placed before the growth went up to the old texture as well, where this frame's
  // quads sample it, and its coordinates follow the new height to the same row.
  const auto* old_texture = textures.inner.Find(first);
  ASSERT_NE(old_texture, nullptr);
  const int row = static_cast<int>(std::lround(early_row));
  EXPECT_EQ(early->v_min * static_cast<float>(text.Atlas().Height()), early_row);
  EXPECT_EQ(early->v_max * static_cast<float>(text.Atlas().Height()), early_row + early->height);
  const int col = static_cast<int>(std::lround(early->u_min * GlyphAtlas::kSize));
  int covered = 0;
  for (int y = row; y < row + early->height; ++y) {
    for (int x = col; x < col + early->width; ++x) {
      covered += old_texture->pixels[static_cast<size_t>(y) * GlyphAtlas::kSize + x] > 0;
    }
  }
  EXPECT_GT(covered, early->width);

  text.FlushAtlas();
  EXPECT_NE(textures.inner.Find(first), nullptr) << "the frame just flushed still draws from it";
  EXPECT_EQ(frame_requests, 1);
  text.FlushAtlas();
  EXPECT_EQ(textures.inner.Find(first), nullptr);
  EXPECT_EQ(frame_requests, 1);
  // Everything is let go at the end, the textures growing replaced included.
  text.Shutdown();
  EXPECT_EQ(textures.inner.LiveTextures(), 0u);
}

TEST_F(PinnedTextTest, AnOverflowDrawsBlankThenResetsAtTheFlushAndAsksForOneMoreFrame) {
  int frame_requests = 0;
  text.SetFrameRequest([&] { ++frame_requests; });

  // Large glyphs fill the atlas quickly.
  const GlyphInfo* g = nullptr;
  uint32_t cp = 'A';
  for (; cp < 0x250; ++cp) {
    g = text.GetGlyph(kFontRegular, 400, cp);
    if (text.Atlas().ResetPending()) break;
  }
  ASSERT_TRUE(text.Atlas().ResetPending()) << "the atlas never filled";
  EXPECT_EQ(g->width, 0);
  EXPECT_GT(g->advance, 0.0f);
  const size_t before = text.CachedGlyphs();
  EXPECT_GT(before, 0u);
  // The glyph that did not fit keeps its advance, blank, until the flush.
  EXPECT_EQ(text.GetGlyph(kFontRegular, 400, cp), g);
  EXPECT_EQ(text.CachedGlyphs(), before);

  text.FlushAtlas();
  EXPECT_FALSE(text.Atlas().ResetPending());
  EXPECT_EQ(text.CachedGlyphs(), 0u);
  EXPECT_EQ(frame_requests, 1);
  ASSERT_FALSE(textures.uploads.empty());
  EXPECT_EQ(textures.uploads.back().y, 0);
  EXPECT_GT(textures.uploads.back().h, GlyphAtlas::kSize - 400) << "the filled shelves go up again";
  EXPECT_TRUE(GpuRowsEmpty(textures, text.AtlasTexture(), textures.uploads.back().h));

  // The next frame rasterises again what it uses.
  const GlyphInfo* again = text.GetGlyph(kFontRegular, 400, cp);
  EXPECT_GT(again->width, 0);
  EXPECT_EQ(again->v_min, 0.0f);

  // A calm frame after it asks for nothing.
  text.FlushAtlas();
  EXPECT_EQ(frame_requests, 1);
}

// Once a glyph did not fit, the atlas is cleared at the flush; until then a glyph not cached yet
// is kept with its advance and no bitmap, and nothing is rasterised for it: a frame of 12,000
// distinct characters rasterised every one of them again at each look-up, measuring included.
TEST_F(PinnedTextTest, OnceTheAtlasIsFullNothingIsRasterisedUntilTheReset) {
  uint32_t cp = 'A';
  for (; cp < 0x250 && !text.Atlas().ResetPending(); ++cp) text.GetGlyph(kFontRegular, 400, cp);
  ASSERT_TRUE(text.Atlas().ResetPending()) << "the atlas never filled";
  const int rasterised = text.GlyphsRasterized();

  // Cyrillic capitals the filling never reached, large, and a label at a size of its own.
  const std::string large = "\u0410\u0411\u0412\u0413\u0414\u0415\u0416\u0417";
  const std::string label = "Licence key 42";
  const float large_width = text.MeasureText(large, kFontRegular, 400);
  const float label_width = text.MeasureText(label, kFontRegular, 14);
  EXPECT_EQ(text.MeasureText(large, kFontRegular, 400), large_width);
  EXPECT_EQ(text.DrawText(nullptr, {0, 0}, label, kFontRegular, 14, Color{}), label_width);
  EXPECT_EQ(text.GetGlyph(kFontRegular, 400, cp - 1)->width, 0) << "the glyph that did not fit";
  EXPECT_EQ(text.GlyphsRasterized(), rasterised) << "rasterised after the atlas was full";

  // The next frame rasterises each glyph it uses once, into the cleared atlas, and measures the
  // same widths.
  text.FlushAtlas();
  EXPECT_EQ(text.MeasureText(large, kFontRegular, 400), large_width);
  EXPECT_EQ(text.MeasureText(label, kFontRegular, 14), label_width);
  EXPECT_EQ(text.MeasureText(large, kFontRegular, 400), large_width);
  EXPECT_EQ(text.GlyphsRasterized(), rasterised + 8 + 9);  // "Licence key 42": 9 but the space
  EXPECT_GT(text.GetGlyph(kFontRegular, 400, 0x0410)->width, 0);
  EXPECT_FALSE(text.Atlas().ResetPending());
}

TEST_F(PinnedTextTest, FramesThatOverflowBackToBackAskForOnlyOneExtraFrame) {
  int frame_requests = 0;
  text.SetFrameRequest([&] { ++frame_requests; });
  for (int frame = 0; frame < 3; ++frame) {
    for (uint32_t cp = 'A'; cp < 0x250 && !text.Atlas().ResetPending(); ++cp) {
      text.GetGlyph(kFontRegular, 400, cp);
    }
    text.FlushAtlas();
  }
  EXPECT_EQ(frame_requests, 1);
}

TEST_F(PinnedTextTest, AGlyphLargerThanTheAtlasIsInvisibleAndNeverResetsIt) {
  // Up to a million pixels: such a bitmap is never rendered (it would take terabytes).
  for (float size : {3000.0f, 1e6f}) {
    const GlyphInfo* g = text.GetGlyph(kFontRegular, size, 'W');
    EXPECT_EQ(g->width, 0) << size;
    EXPECT_GT(g->advance, size * 0.5f) << size;
    EXPECT_FALSE(text.Atlas().ResetPending()) << size;
    EXPECT_EQ(text.GetGlyph(kFontRegular, size, 'W'), g) << size;  // cached
  }
}

TEST_F(PinnedTextTest, SizesOfZeroOrLessDrawNothingAndMeasureZero) {
  for (float size : {0.0f, -14.0f}) {
    const GlyphInfo* g = text.GetGlyph(kFontRegular, size, 'W');
    EXPECT_EQ(g->width, 0) << size;
    EXPECT_EQ(g->advance, 0.0f) << size;
    EXPECT_EQ(text.MeasureText("Wide", kFontRegular, size), 0.0f) << size;
  }
}

TEST_F(PinnedTextTest, ShutdownReleasesTheAtlasTexture) {
  const TextureId atlas = text.AtlasTexture();
  ASSERT_NE(atlas, kWhiteTexture);
  text.Shutdown();
  ASSERT_EQ(textures.released.size(), 1u);
  EXPECT_EQ(textures.released[0], atlas);
  EXPECT_EQ(textures.inner.LiveTextures(), 0u);
  EXPECT_EQ(text.FaceCount(), 0);
}

}  // namespace
