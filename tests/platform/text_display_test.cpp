// Text in the real window under Xvfb: every font slot, a fallback character, an ellipsis, a clip,
// a wrapped paragraph and every icon the screens use, read back from the back buffer and written
// as text_display_*.png into the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "display_capture.h"
#include "platform/icon_map.h"

namespace {

using display::At;
using display::Pixel;

constexpr Color kBackground{0.08f, 0.09f, 0.11f, 1};
constexpr Color kText{0.92f, 0.93f, 0.95f, 1};
constexpr Color kRed{0.95f, 0.15f, 0.15f, 1};
constexpr Color kFrame{0.3f, 0.32f, 0.38f, 1};
constexpr int kCaption = 34;  // the caption strip lies above the toolkit's origin

constexpr float kLeft = 20;
constexpr float kEllipsisY = 300, kEllipsisWidth = 300;
constexpr float kClipY = 336, kClipWidth = 200;
constexpr float kWrapY = 380, kWrapWidth = 380;
constexpr float kIconX = 470, kIconY = 240, kIconCell = 40;
constexpr const char* kLong =
    "Restoring a backup replaces every key, user and variable of the application with the file's";

const char* const kSlotSamples[] = {
    "Regular - The quick brown fox jumps over the lazy dog 0123456789",
    "Medium - Licence keys, access keys and subscription types",
    "Semibold - Users, hardware identifiers and the blacklist",
    "Bold - Applications",
    "Mono - VLM-4F7A-91C2-0B44  {\"success\": true}",
};

float SlotY(int slot) { return 16.0f + slot * 26.0f; }

void DrawScene(const display::Scene& s) {
  TextEngine& text = *s.text;
  Renderer& r = *s.renderer;
  for (int slot = 0; slot < 5; ++slot) {
    text.DrawText(&r, {kLeft, SlotY(slot)}, kSlotSamples[slot], slot, 15, kText);
  }
  text.DrawText(&r, {kLeft, 150}, "Headline 24 \u2014 \u00C9t\u00E9 \u00FCber na\u00EFve", kFontSemibold, 24, kText);
  text.DrawText(&r, {kLeft, 186}, "Display 36", kFontBold, 36, kText);
  text.DrawText(&r, {kLeft, 236}, "Fallback: \u2603 \u2654 \u263A \u2192 \u2713 \u20AC", kFontRegular, 18, kText);
  text.DrawText(&r, {kLeft, 266}, "Error colour", kFontSemibold, 18, kRed);

  r.StrokeRoundRect({kLeft - 1, kEllipsisY - 1, kEllipsisWidth + 2, 22}, kFrame, 0, 1);
  text.DrawText(&r, {kLeft, kEllipsisY}, text.EllipsizeText(kLong, kFontRegular, 14, kEllipsisWidth),
                kFontRegular, 14, kText);

  r.PushClip({kLeft, kClipY, kClipWidth, 30});
  text.DrawText(&r, {kLeft, kClipY}, kLong, kFontRegular, 14, kText);
  r.PopClip();

  r.StrokeRoundRect({kLeft - 1, kWrapY - 1, kWrapWidth + 2, 200}, kFrame, 0, 1);
  float y = kWrapY;
  const float line = text.LineHeight(kFontRegular, 14);
  for (const std::string& l : text.WrapText(std::string(kLong) + "\n\nNothing else changes.",
                                            kFontRegular, 14, kWrapWidth)) {
    text.DrawText(&r, {kLeft, y}, l, kFontRegular, 14, kText);
    y += line;
  }

  int i = 0;
  for (const IconMapping& icon : IconTable()) {
    const Rect cell{kIconX + (i % 8) * kIconCell, kIconY + (i / 8) * kIconCell, kIconCell, kIconCell};
    text.DrawIconGlyph(&r, cell, icon.windows, 20, kText);
    ++i;
  }
}

struct Band {
  int x0, y0, x1, y1;  // pixels, x1 and y1 exclusive
};

int Lit(const platform::Capture& c, Band b) {
  EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= c.width && b.y1 <= c.height) << "band off the window";
  b.x1 = std::min(b.x1, c.width);
  b.y1 = std::min(b.y1, c.height);
  int lit = 0;
  for (int y = b.y0; y < b.y1; ++y) {
    for (int x = b.x0; x < b.x1; ++x) {
      const Pixel p = At(c, x, y);
      lit += p.r + p.g + p.b > 360;
    }
  }
  return lit;
}

// DIPs below the caption to pixels.
Band ToPixels(float x, float y, float w, float h, float scale) {
  return {static_cast<int>(x * scale), static_cast<int>((y + kCaption) * scale),
          static_cast<int>((x + w) * scale), static_cast<int>((y + h + kCaption) * scale)};
}

// Width from x to just before the icon grid.
float RoomBeforeIcons(float x) { return kIconX - 4 - x; }

void CheckScene(const platform::Capture& c, float scale) {
  for (int slot = 0; slot < 5; ++slot) {
    EXPECT_GT(Lit(c, ToPixels(kLeft, SlotY(slot), 400, 22, scale)), 200 * scale * scale)
        << "slot " << slot;
  }
  EXPECT_GT(Lit(c, ToPixels(kLeft, 236, 300, 24, scale)), 150 * scale * scale) << "fallback";

  // Red text at full coverage keeps its colour.
  bool red = false;
  const Band error = ToPixels(kLeft, 266, 150, 24, scale);
  for (int y = error.y0; y < error.y1 && !red; ++y) {
    for (int x = error.x0; x < error.x1 && !red; ++x) {
      const Pixel p = At(c, x, y);
      red = p.r > 200 && p.g < 80 && p.b < 80;
    }
  }
  EXPECT_TRUE(red);

  // The ellipsised line stays in its box; the clipped line stops at the clip.
  EXPECT_GT(Lit(c, ToPixels(kLeft, kEllipsisY + 2, kEllipsisWidth, 16, scale)), 100 * scale * scale);
  EXPECT_EQ(Lit(c, ToPixels(kLeft + kEllipsisWidth + 2, kEllipsisY + 2, RoomBeforeIcons(kLeft + kEllipsisWidth + 2), 16, scale)), 0);
  EXPECT_GT(Lit(c, ToPixels(kLeft, kClipY, kClipWidth, 20, scale)), 100 * scale * scale);
  EXPECT_EQ(Lit(c, ToPixels(kLeft + kClipWidth + 1, kClipY, RoomBeforeIcons(kLeft + kClipWidth + 1), 20, scale)), 0);

  // Wrapped lines: several lines of text, none past the right edge of the box.
  const float line = 17;
  int lines = 0;
  for (float y = kWrapY; y < kWrapY + 180; y += line) {
    lines += Lit(c, ToPixels(kLeft, y + 2, kWrapWidth, line - 4, scale)) > 30;
  }
  EXPECT_GE(lines, 3);  // at least two for the long sentence, one after the empty line
  EXPECT_EQ(Lit(c, ToPixels(kLeft + kWrapWidth + 2, kWrapY + 1, RoomBeforeIcons(kLeft + kWrapWidth + 2), 180, scale)), 0);

  // Every icon of the table draws something in its cell.
  int i = 0;
  for (const IconMapping& icon : IconTable()) {
    const Band cell = ToPixels(kIconX + (i % 8) * kIconCell + 4, kIconY + (i / 8) * kIconCell + 4,
                               kIconCell - 8, kIconCell - 8, scale);
    EXPECT_GT(Lit(c, cell), 15 * scale * scale) << icon.name;
    ++i;
  }
}

class TextDisplay : public ::testing::TestWithParam<float> {};

TEST_P(TextDisplay, EverySlotFallbackEllipsisClipWrapAndIconShows) {
  const float scale = GetParam();
  const platform::Capture c = display::CaptureFrame(820, 640, scale, kBackground, DrawScene);
  ASSERT_EQ(c.width, static_cast<int>(820 * scale));
  ASSERT_EQ(c.height, static_cast<int>(640 * scale));
  const std::string name = "text_display_" + std::to_string(static_cast<int>(scale * 100)) + ".png";
  std::printf("screenshot: %s\n", display::WritePng(c, name).c_str());
  CheckScene(c, scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, TextDisplay, ::testing::Values(1.0f, 1.5f),
                         [](const ::testing::TestParamInfo<float>& param) {
                           return "Scale" + std::to_string(static_cast<int>(param.param * 100));
                         });

}  // namespace
