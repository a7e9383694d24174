#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "core/text.h"
#include "platform/renderer.h"
#include "text_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// JetBrains Mono advances 0.6 em: at 10 DIPs every character (and "…") is 6 DIPs wide.
constexpr float kMono = 10;
constexpr float kCell = 6;

// ---- Measuring -------------------------------------------------------------------------------

TEST_F(PinnedTextTest, MeasureAndCaretOffsetsSumTheAdvances) {
  EXPECT_EQ(text.MeasureText("", kFontRegular, 14), 0.0f);
  std::vector<float> offsets = {1, 2, 3};
  text.CaretOffsets(U"", kFontRegular, 14, offsets);
  EXPECT_EQ(offsets, std::vector<float>{0});

  EXPECT_FLOAT_EQ(text.MeasureText("abcd", kFontMono, kMono), 4 * kCell);
  text.CaretOffsets(U"ab\u00E9d", kFontMono, kMono, offsets);
  EXPECT_EQ(offsets, (std::vector<float>{0, 6, 12, 18, 24}));

  // Proportional text: the last offset is the measured width to the bit, and widths add up.
  text.SetScale(1.25f);
  text.CaretOffsets(U"Wide iii", kFontRegular, 14, offsets);
  ASSERT_EQ(offsets.size(), 9u);
  EXPECT_EQ(offsets.back(), text.MeasureText("Wide iii", kFontRegular, 14));
  EXPECT_GT(offsets[1] - offsets[0], offsets[8] - offsets[7]);  // W is wider than i
  EXPECT_NEAR(text.MeasureText("WideWide", kFontRegular, 14),
              2 * text.MeasureText("Wide", kFontRegular, 14), 1e-3);
}

TEST_F(PinnedTextTest, WidthsAreInDipsAtTheQuantisedSize) {
  text.SetScale(1.5f);
  // 14 DIPs x 1.5 = 21 px; 0.6 em = 12.6 px = 8.4 DIPs.
  EXPECT_NEAR(text.MeasureText("ab", kFontMono, 14), 16.8f, 1e-4);
  // 10.1 DIPs x 1.5 = 15.15 px, quantised to 15.25 px.
  EXPECT_NEAR(text.MeasureText("a", kFontMono, 10.1f), 0.6f * 15.25f / 1.5f, 1e-4);
}

// ---- Ellipsis --------------------------------------------------------------------------------

TEST_F(PinnedTextTest, EllipsizeKeepsTheLongestPrefixThatFitsWithTheEllipsis) {
  struct Case {
    std::string text;
    float max_width;
    std::string expected;
  };
  const Case cases[] = {
      {"abcd", 24, "abcd"},             // exactly as wide as the box: unchanged
      {"abcd", 23, "ab\u2026"},         // one pixel narrower: 12 + 6 fits, 18 + 6 does not
      {"abcd", 0, "\u2026"},            // nothing fits: the ellipsis alone
      {"abcd", 3, "\u2026"},            // even when the ellipsis itself does not fit
      {"", 0, ""},                      // empty text fits anywhere
      {"ab  cdef", 29, "ab \u2026"},    // trailing spaces of the prefix are kept
      {"\u00E9\u00E9\u00E9\u00E9", 20, "\u00E9\u00E9\u2026"},  // cut between characters
      {"abcd", 1000, "abcd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text.EllipsizeText(c.text, kFontMono, kMono, c.max_width), c.expected)
        << c.text << " in " << c.max_width;
  }
}

TEST_F(PinnedTextTest, EllipsizedTextFitsUnlessOnlyTheEllipsisIsLeft) {
  const std::string label = "Licence key for customer 4711 (expires in 30 days)";
  for (float width = 0; width < 400; width += 7.5f) {
    const std::string cut = text.EllipsizeText(label, kFontRegular, 14, width);
    if (cut == "\u2026") continue;
    EXPECT_LE(text.MeasureText(cut, kFontRegular, 14), width) << cut;
  }
}

// ---- Wrapping --------------------------------------------------------------------------------

TEST_F(PinnedTextTest, WrapBreaksAtLineFeedsAndSpacesAndCutsLongWords) {
  struct Case {
    std::string text;
    float max_width;
    Lines expected;
  };
  const Case cases[] = {
      {"  word  ", 1000, {"word"}},                    // paragraphs are trimmed
      {"a\n\nb", 1000, {"a", "", "b"}},               // empty paragraphs stay
      {"", 1000, {""}},                                // one empty line
      {"text\n", 1000, {"text", ""}},                  // a final line feed ends with an empty line
      {"a\r\nb", 1000, {"a", "b"}},                    // carriage returns disappear
      {"word wxyz", 40, {"word", "wxyz"}},             // "word w" fits, "word wx" does not
      {"abcdef", 20, {"abc", "def"}},                  // a word wider than the box is cut
      {"abcdef", 0, {"a", "b", "c", "d", "e", "f"}},   // every line keeps one character
      {"abc def", 18, {"abc", " de", "f"}},            // an overflowing space starts the next line
      {"one two three", 1000, {"one two three"}},
      {"one two three", 40, {"one", "two", "three"}},  // "one two" is 42 wide
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text.WrapText(c.text, kFontMono, kMono, c.max_width), c.expected)
        << c.text << " in " << c.max_width;
  }
}

// A break can fall inside a malformed sequence: E4 83 FE decodes to three U+FFFD (E4 and 83
// each stop at the byte that cannot continue them), but E4 83 alone is one sequence cut off by
// the end. Each line must hold the characters the paragraph's decoding measured, not those of
// its bytes decoded anew.
TEST_F(PinnedTextTest, WrappedLinesHoldTheCharactersTheParagraphMeasured) {
  struct Case {
    const char* name;
    std::string text;
    float max_width;
    std::vector<std::u32string> expected;
  };
  const std::u32string r = U"\uFFFD";
  const Case cases[] = {
      {"a break after E4 83, before FE", "\xE4\x83\xFE", 2 * kCell, {r + r, r}},
      {"a break after E4, before 83 FE", "\xE4\x83\xFE", kCell, {r, r, r}},
      {"a three-byte lead broken by a letter", "ab\xE2\x82xy", 4 * kCell, {U"ab" + r + r, U"xy"}},
      {"a sequence the paragraph's end cuts off, before a line feed", "a\xE4\x83\nb", kCell,
       {U"a", r, U"b"}},
      {"a sequence cut off before trailing spaces", "\xF0\x9F\x98  ", kCell, {r}},
      {"a break at a space after a malformed byte", "\xC3 \xC3\xA9x", 2 * kCell,
       {r, U"\u00E9x"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::u32string> drawn;
    for (const std::string& line : text.WrapText(c.text, kFontMono, kMono, c.max_width)) {
      drawn.push_back(Utf8ToUtf32(line));
    }
    EXPECT_EQ(drawn, c.expected);
  }
}

TEST_F(PinnedTextTest, WrapNeverLeavesAWordReachingPastTheBoxAfterABreak) {
  // "a iiiiii" fits exactly; the wide W overflows it. Breaking at the space leaves "iiiiiiW",
  // still wider than the box, which must be cut instead of being kept as one line.
  const float box = text.MeasureText("a iiiiii", kFontRegular, 14);
  ASSERT_GT(text.MeasureText("iiiiiiW", kFontRegular, 14), box);
  EXPECT_EQ(text.WrapText("a iiiiiiW", kFontRegular, 14, box), (Lines{"a", "iiiiii", "W"}));
}

TEST_F(PinnedTextTest, LinesFitAlsoDeepIntoALongParagraph) {
  // Widths far into a paragraph are differences of large sums; they must stay exact enough that
  // each line, measured alone, still fits.
  std::string paragraph;
  for (int i = 0; i < 400; ++i) paragraph += "\xEF\xBF\xBD";  // U+FFFD
  paragraph += std::string(3000, 'P');
  for (const std::string& line : text.WrapText(paragraph, kFontRegular, 14, 160)) {
    ASSERT_LE(text.MeasureText(line, kFontRegular, 14), 160.0f) << line.size() << " bytes";
  }
}

TEST_F(PinnedTextTest, EveryWrappedLineFitsUnlessItIsOneCharacter) {
  std::mt19937 random(7);
  const char* words[] = {"Velmora", "key", "WWW", "i", "licence", "M", "administration",
                         "ok", "hardware-identifier", "a", "Subscription", "lll", "\u00C9t\u00E9"};
  for (int round = 0; round < 200; ++round) {
    std::string paragraph;
    const int count = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      if (i) paragraph += random() % 4 ? " " : "  ";
      paragraph += words[random() % std::size(words)];
    }
    const float box = 10.0f + static_cast<float>(random() % 200);
    for (const std::string& line : text.WrapText(paragraph, kFontRegular, 14, box)) {
      if (Utf8ToUtf32(line).size() <= 1) continue;
      EXPECT_LE(text.MeasureText(line, kFontRegular, 14), box)
          << "\"" << line << "\" from \"" << paragraph << "\" in " << box;
    }
  }
}

// ---- Drawing -----------------------------------------------------------------------------------

struct Quad {
  Rect rect;  // DIPs
  Rect uv;
  uint32_t color;
};

class TextDrawTest : public PinnedTextTest {
 protected:
  void Begin(float scale) {
    text.SetScale(scale);
    renderer.Init(&backend);
    renderer.BeginFrame(1000, 800, scale, 0);
  }
  std::vector<Quad> Quads() const {
    std::vector<Quad> quads;
    const auto& v = renderer.GetLayerData(0).vertices;
    for (size_t i = 0; i + 3 < v.size(); i += 4) {
      EXPECT_EQ(v[i].mode, static_cast<float>(Renderer::Mode::Text));
      quads.push_back({{v[i].pos[0], v[i].pos[1], v[i + 2].pos[0] - v[i].pos[0],
                        v[i + 2].pos[1] - v[i].pos[1]},
                       {v[i].uv[0], v[i].uv[1], v[i + 2].uv[0] - v[i].uv[0],
                        v[i + 2].uv[1] - v[i].uv[1]},
                       v[i].color});
    }
    return quads;
  }

  HeadlessRenderBackend backend;
  Renderer renderer;
};

TEST_F(TextDrawTest, EmptyTextDrawsNothing) {
  Begin(1.0f);
  EXPECT_EQ(text.DrawText(&renderer, {10, 10}, "", kFontRegular, 14, Color{}), 0.0f);
  EXPECT_TRUE(Quads().empty());
}

TEST_F(TextDrawTest, OneQuadPerVisibleGlyphOnWholePixelsAtTheBaseline) {
  Begin(1.0f);
  const Color white = {1, 1, 1, 1};
  const float width = text.DrawText(&renderer, {10.4f, 20}, "H i", kFontRegular, 14, white);
  EXPECT_EQ(width, text.MeasureText("H i", kFontRegular, 14));
  const std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 2u);  // the space has no bitmap
  const GlyphInfo* h = text.GetGlyph(kFontRegular, 14, 'H');
  EXPECT_EQ(quads[0].rect.x, 10 + h->left);  // the pen starts at round(10.4)
  EXPECT_EQ(quads[0].rect.w, h->width);
  EXPECT_EQ(quads[0].rect.h, h->height);
  EXPECT_EQ(quads[0].color, PackColor(white));
  EXPECT_FLOAT_EQ(quads[0].uv.x, h->u_min);
  EXPECT_FLOAT_EQ(quads[0].uv.w, h->u_max - h->u_min);
  // Inter's ascent at 14 DIPs is 13.56: the baseline is the whole pixel below it. H sits on it.
  const float baseline = 20 + std::round(2728.0f / 2816 * 14);
  EXPECT_NEAR(quads[0].rect.y + quads[0].rect.h, baseline, 1.0f);
  EXPECT_EQ(quads[1].rect.y + quads[1].rect.h, quads[0].rect.y + quads[0].rect.h);
  // The atlas texture is what the quads sample.
  EXPECT_EQ(renderer.GetLayerData(0).commands.back().texture, text.AtlasTexture());
}

// A line whose glyphs outgrow the atlas while it is drawn: every quad, before and after the
// growth, must find its glyph's coverage in the texture its command names.
TEST_F(TextDrawTest, QuadsDrawnWhileTheAtlasGrowsSampleTheirGlyphsFromTheTextureTheyName) {
  Begin(1.0f);
  const Color white = {1, 1, 1, 1};
  text.DrawText(&renderer, {0, 0}, "Sign in", kFontRegular, 14, white);
  const TextureId first = text.AtlasTexture();
  // Five capitals to a line, so that none reaches past the right edge of the clip.
  for (const char* line : {"ABCDE", "FGHIJ", "KLMNO", "PQRST", "UVWXY", "Z"}) {
    text.DrawText(&renderer, {0, 20}, line, kFontBold, 200, white);
  }
  text.DrawText(&renderer, {0, 300}, "Sign in", kFontRegular, 14, white);
  ASSERT_GT(text.Atlas().GrowthCount(), 0) << "the line never outgrew the first rows";
  text.FlushAtlas();

  const Renderer::Layer& layer = renderer.GetLayerData(0);
  std::set<TextureId> named;
  int checked = 0;
  for (const Renderer::DrawCmd& cmd : layer.commands) {
    named.insert(cmd.texture);
    const auto* texture = textures.inner.Find(cmd.texture);
    ASSERT_NE(texture, nullptr);
    for (uint32_t i = cmd.first_index; i < cmd.first_index + cmd.index_count; i += 6) {
      const Renderer::Vertex& top_left = layer.vertices[layer.indices[i]];
      const Renderer::Vertex& bottom_right = layer.vertices[layer.indices[i] + 2];
      const int x0 = static_cast<int>(std::lround(top_left.uv[0] * texture->width));
      const int y0 = static_cast<int>(std::lround(top_left.uv[1] * texture->height));
      const int x1 = static_cast<int>(std::lround(bottom_right.uv[0] * texture->width));
      const int y1 = static_cast<int>(std::lround(bottom_right.uv[1] * texture->height));
      ASSERT_LE(y1, texture->height);
      // At scale 1 a quad is as many pixels as the texels it samples.
      EXPECT_EQ(x1 - x0, std::lround(bottom_right.pos[0] - top_left.pos[0])) << "quad at index " << i;
      EXPECT_EQ(y1 - y0, std::lround(bottom_right.pos[1] - top_left.pos[1])) << "quad at index " << i;
      // What the atlas packed there (its copy keeps every row) is what the texture holds.
      int covered = 0;
      for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
          const size_t at = static_cast<size_t>(y) * GlyphAtlas::kSize + static_cast<size_t>(x);
          ASSERT_EQ(texture->pixels[at], text.Atlas().Pixels()[at]) << x << "," << y;
          covered += texture->pixels[at] > 0;
        }
      }
      EXPECT_GT(covered, 0) << "quad at index " << i;
      ++checked;
    }
  }
  EXPECT_EQ(checked, 6 + 26 + 6);
  EXPECT_TRUE(named.count(first)) << "the quads before the growth name the first texture";
  EXPECT_TRUE(named.count(text.AtlasTexture()));
}

TEST_F(TextDrawTest, AtScaleOneAndAHalfThePenStartsAtTheRoundedPixel) {
  Begin(1.5f);
  text.DrawText(&renderer, {10.2f, 0}, "l", kFontRegular, 14, Color{});
  const std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  const GlyphInfo* l = text.GetGlyph(kFontRegular, text.QuantizeSize(14), 'l');
  EXPECT_NEAR(quads[0].rect.x * 1.5f, 15.0f + l->left, 1e-3);  // round(15.3) = 15
}

TEST_F(TextDrawTest, DrawingStopsAtTheFirstGlyphRightOfTheClip) {
  Begin(1.0f);
  // Mono cells of 6 DIPs: "ab" ends at 12, the spaces at 24, "c" starts at about 25.
  renderer.PushClip({0, 0, 20, 100});
  const float width = text.DrawText(&renderer, {0, 0}, "ab  cd", kFontMono, kMono, Color{});
  EXPECT_EQ(Quads().size(), 2u);
  EXPECT_FLOAT_EQ(width, 4 * kCell);  // spaces never stop the line; "c" does
  renderer.PopClip();
  EXPECT_FLOAT_EQ(text.DrawText(&renderer, {0, 0}, "ab  cd", kFontMono, kMono, Color{}),
                  text.MeasureText("ab  cd", kFontMono, kMono));
}

// A line scrolled far to the left, as in a text field: the glyphs wholly left of the clip are
// not batched, and those drawn stand where the whole line puts them.
TEST_F(TextDrawTest, GlyphsWhollyLeftOfTheClipAreNotBatched) {
  Begin(1.0f);
  const std::vector<Quad> whole = [&] {
    text.DrawText(&renderer, {0.4f, 0}, "abcdef", kFontMono, kMono, Color{});
    return Quads();
  }();
  ASSERT_EQ(whole.size(), 6u);
  renderer.BeginFrame(1000, 800, 1.0f, 0);
  // The clip starts where "b" ends: "a" and "b" are wholly left of it.
  renderer.PushClip({whole[1].rect.x + whole[1].rect.w, 0, 100, 100});
  const float width = text.DrawText(&renderer, {0.4f, 0}, "abcdef", kFontMono, kMono, Color{});
  renderer.PopClip();
  EXPECT_FLOAT_EQ(width, text.MeasureText("abcdef", kFontMono, kMono));
  const std::vector<Quad> clipped = Quads();
  ASSERT_EQ(clipped.size(), 4u);
  for (size_t i = 0; i < clipped.size(); ++i) {
    EXPECT_EQ(clipped[i].rect.x, whole[i + 2].rect.x) << i;
    EXPECT_FLOAT_EQ(clipped[i].uv.x, whole[i + 2].uv.x) << i;
  }
}

TEST_F(TextDrawTest, IconsAreCentredInTheirBoxOnWholePixels) {
  Begin(1.25f);
  text.DrawIconGlyph(&renderer, {10, 10, 40, 30}, 0xE710, 20, Color{});
  std::vector<Quad> quads = Quads();
  ASSERT_EQ(quads.size(), 1u);
  const Rect& r = quads[0].rect;
  EXPECT_NEAR(r.x + r.w / 2, 30, 0.5f / 1.25f);
  EXPECT_NEAR(r.y + r.h / 2, 25, 0.5f / 1.25f);
  EXPECT_NEAR(r.x * 1.25f, std::round(r.x * 1.25f), 1e-3);
  EXPECT_NEAR(r.y * 1.25f, std::round(r.y * 1.25f), 1e-3);
  // A code point with an empty bitmap draws nothing.
  text.DrawIconGlyph(&renderer, {10, 10, 40, 30}, ' ', 20, Color{});
  EXPECT_EQ(Quads().size(), 1u);
}

}  // namespace
