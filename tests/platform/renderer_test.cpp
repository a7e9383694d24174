/*
 * Tests the Renderer on the headless backend, which records frames drawn, textures and failure
 * switches. Drawing calls append vertices and indices to the current layer. Each layer's draw
 * commands group index ranges by texture and scissor. Clip stacks belong to each layer and become
 * pixel scissors from the frame's size, scale and caption height, while one opacity stack scales
 * every layer's vertex alpha. Each fixture case starts inside an open 800 x 600 frame at scale 1.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include "platform/headless_backend.h"

namespace {

// Opaque white in float R, G, B, A.
constexpr Color kWhite{1, 1, 1, 1};
// UV rectangle as x, y, w, h covering the whole texture.
constexpr Rect kFullUv{0, 0, 1, 1};

// A renderer on the headless backend, already in a 800 x 600 pixel frame at scale 1 with a
// 34-DIP caption above the toolkit's origin.
class RendererTest : public ::testing::Test {
 protected:
  // Init must come before BeginFrame. The caption height of 34 shifts scissors down, as the clip
  // cases show.
  void SetUp() override {
    renderer.Init(&backend);
    renderer.BeginFrame(800, 600, 1.0f, 34.0f);
  }

  // Reads a layer's vertices, indices, commands and clip stack.
  const Renderer::Layer& Layer(int i) const { return renderer.GetLayerData(i); }
  // The open command is the last in the list; later draws extend it.
  const Renderer::DrawCmd& LastCmd(int i = 0) const { return Layer(i).commands.back(); }

  HeadlessRenderBackend backend;
  Renderer renderer;
};

TEST(PackColor, RoundsClampsAndPutsRedInTheLowestByte) {
  // Packing is 0xAABBGGRR: red is the lowest byte and alpha the highest.
  EXPECT_EQ(PackColor({1, 0, 0, 1}), 0xFF0000FFu);
  EXPECT_EQ(PackColor({0, 0, 1, 0}), 0x00FF0000u);
  // 0.5 × 255 = 127.5 rounds to 128, 2 clamps to 255, -1 clamps to 0, and 0.2 gives 51.
  EXPECT_EQ(PackColor({0.5f, 2.0f, -1.0f, 0.2f}), 0x3300FF80u);  // 128, 255, 0, 51
}

TEST_F(RendererTest, EmptyFrameReachesNoBackendDraw) {
  renderer.PushClip({0, 0, 10, 10});
  renderer.PushAlpha(0.5f);
  // Each of these adds nothing: zero width, zero alpha, a line too short, and image or backdrop
  // calls given only kWhiteTexture.
  renderer.FillRoundRect({0, 0, 0, 10}, kWhite, 0);              // zero width
  renderer.FillRoundRect({0, 0, 10, 10}, {1, 1, 1, 0}, 0);       // invisible
  renderer.AddLine({5, 5}, {5, 5.00001f}, kWhite, 2);            // shorter than 1e-4
  renderer.AddImage(kWhiteTexture, {0, 0, 10, 10}, kWhite, 0, kFullUv);  // no texture
  renderer.AddBackdrop(kWhiteTexture, {0, 0, 10, 10}, kFullUv, 0, false, kWhite);
  renderer.EndFrame();
  // With no vertices in any layer, EndFrame never calls the backend's draw.
  EXPECT_EQ(backend.frames_drawn, 0);
  for (int i = 0; i < Renderer::kLayerCount; ++i) EXPECT_TRUE(Layer(i).vertices.empty()) << i;

  // The clip and alpha left pushed above are cleared by BeginFrame.
  renderer.BeginFrame(800, 600, 1.0f, 34.0f);
  renderer.FillRoundRect({0, 0, 10, 10}, kWhite, 0);
  renderer.EndFrame();
  EXPECT_EQ(backend.frames_drawn, 1);
}

TEST_F(RendererTest, BeginFrameEmptiesLayersAndResetsOpacityAndLayer) {
  renderer.SetLayer(5);
  renderer.PushClip({0, 0, 5, 5});
  renderer.PushAlpha(0.2f);
  renderer.FillRoundRect({0, 0, 10, 10}, kWhite, 0);
  renderer.BeginFrame(800, 600, 1.0f, 34.0f);
  // BeginFrame goes back to layer 0 at opacity 1.
  EXPECT_EQ(renderer.GetLayer(), 0);
  EXPECT_FLOAT_EQ(renderer.Opacity(), 1.0f);
  for (int i = 0; i < Renderer::kLayerCount; ++i) {
    EXPECT_TRUE(Layer(i).vertices.empty());
    EXPECT_TRUE(Layer(i).clip_stack.empty());
    // Each layer restarts with one empty open command that later draws extend.
    ASSERT_EQ(Layer(i).commands.size(), 1u);  // one open command per layer
  }
  renderer.SetLayer(5);
  // A full-width scissor right edge of 800 shows the pushed 5-wide clip did not survive.
  EXPECT_EQ(LastCmd(5).scissor_right, 800);  // the old clip is gone
}

TEST_F(RendererTest, LayersAreClampedToTheSixteen) {
  // Requested layers clamp into 0..15: 20 and 16 go to 15, and -1 goes to 0.
  const std::pair<int, int> cases[] = {{20, 15}, {-1, 0}, {7, 7}, {15, 15}, {16, 15}};
  for (const auto& [asked, used] : cases) {
    renderer.SetLayer(asked);
    EXPECT_EQ(renderer.GetLayer(), used) << asked;
    const size_t before = Layer(used).vertices.size();
    renderer.FillRoundRect({0, 0, 4, 4}, kWhite, 0);
    // A round rectangle adds four vertices to the layer actually used.
    EXPECT_EQ(Layer(used).vertices.size(), before + 4) << asked;
  }
}

// Scissors from clips, in pixels at scale 1.5, with a 34-DIP caption above the toolkit's origin.
TEST_F(RendererTest, ClipsBecomeScissorsClampedToTheTarget) {
  struct Case {
    const char* what;
    Rect clip;
    int left, top, right, bottom;
  };
  // Pixels are (DIP + caption) × 1.5 on y and DIP × 1.5 on x. Left and top clamp at 0, right at
  // 800 and bottom at 600. For example, {10, 10, 100, 50} gives left 15, top (10 + 34) × 1.5 = 66,
  // right 165 and bottom 141. Empty cases keep left ≥ right or top ≥ bottom; left and top are not
  // clamped to the far edge.
  const Case cases[] = {
      {"inside", {10, 10, 100, 50}, 15, 66, 165, 141},
      {"partly left of and above the target", {-20, -60, 100, 50}, 0, 0, 120, 36},
      {"partly right of and below it", {500, 360, 100, 100}, 750, 591, 800, 600},
      {"wholly right of it: empty", {700, 0, 10, 10}, 1050, 51, 800, 66},
      {"wholly below it: empty", {0, 500, 10, 10}, 0, 801, 15, 600},
  };
  for (const Case& c : cases) {
    renderer.BeginFrame(800, 600, 1.5f, 34.0f);
    renderer.PushClip(c.clip);
    const Renderer::DrawCmd& cmd = LastCmd();
    EXPECT_EQ(cmd.scissor_left, c.left) << c.what;
    EXPECT_EQ(cmd.scissor_top, c.top) << c.what;
    EXPECT_EQ(cmd.scissor_right, c.right) << c.what;
    EXPECT_EQ(cmd.scissor_bottom, c.bottom) << c.what;
  }
}

TEST_F(RendererTest, NestedClipsIntersectAndDisjointOnesAreEmpty) {
  renderer.PushClip({0, 0, 100, 100});
  renderer.PushClip({50, 60, 100, 100});
  Rect c = renderer.CurrentClip();
  // 0..100 ∩ 50..150 is 50..100, and 0..100 ∩ 60..160 is 60..100: the clip is 50, 60, 50 x 40.
  EXPECT_FLOAT_EQ(c.x, 50);
  EXPECT_FLOAT_EQ(c.y, 60);
  EXPECT_FLOAT_EQ(c.w, 50);
  EXPECT_FLOAT_EQ(c.h, 40);

  renderer.PushClip({300, 300, 20, 20});  // disjoint from the clip above
  c = renderer.CurrentClip();
  EXPECT_FLOAT_EQ(c.w, 0);
  EXPECT_FLOAT_EQ(c.h, 0);
  renderer.FillRoundRect({300, 300, 10, 10}, kWhite, 0);
  const Renderer::DrawCmd& cmd = LastCmd();
  // The shape is still recorded, as 6 indices under an empty scissor.
  EXPECT_EQ(cmd.index_count, 6u);
  EXPECT_GE(cmd.scissor_left, cmd.scissor_right);  // skipped when drawn

  renderer.PopClip();
  renderer.PopClip();
  renderer.PopClip();
  // Popping past the bottom of the stack leaves the clip at kNoClip.
  renderer.PopClip();  // one too many: harmless
  c = renderer.CurrentClip();
  EXPECT_FLOAT_EQ(c.x, Renderer::kNoClip.x);
  EXPECT_FLOAT_EQ(c.w, Renderer::kNoClip.w);
}

TEST_F(RendererTest, ClipStacksBelongToTheirLayer) {
  renderer.SetLayer(2);
  renderer.PushClip({0, 0, 10, 10});
  renderer.SetLayer(0);
  // Layer 0 has its own stack, so layer 2's clip does not apply here.
  EXPECT_FLOAT_EQ(renderer.CurrentClip().w, Renderer::kNoClip.w);
  renderer.FillRoundRect({100, 100, 10, 10}, kWhite, 0);
  EXPECT_EQ(LastCmd(0).scissor_right, 800);
  renderer.SetLayer(2);
  // Returning to layer 2 brings its clip back.
  EXPECT_FLOAT_EQ(renderer.CurrentClip().w, 10);
}

TEST_F(RendererTest, OpacityScalesAlphaWithRounding) {
  struct Case {
    float alpha;
    uint32_t expected_alpha_byte;
  };
  // The alpha byte is 255 × opacity rounded: 127.5 gives 128, 254.87 gives 255 and 63.75 gives 64.
  const Case cases[] = {{0.5f, 128}, {0.9995f, 255}, {0.0f, 0}, {0.25f, 64}};
  for (const Case& c : cases) {
    renderer.BeginFrame(800, 600, 1.0f, 34.0f);
    renderer.PushAlpha(c.alpha);
    renderer.FillRoundRect({0, 0, 10, 10}, kWhite, 0);
    for (const Renderer::Vertex& v : Layer(0).vertices) EXPECT_EQ(v.color >> 24, c.expected_alpha_byte) << c.alpha;
    // Opacity changes only the alpha byte; the colour bytes are not premultiplied by it.
    EXPECT_EQ(Layer(0).vertices[0].color & 0xFFFFFFu, 0xFFFFFFu);  // colour untouched
  }
}

TEST_F(RendererTest, OpacityNestsMultipliesAndIsSharedByLayers) {
  renderer.PushAlpha(0.5f);
  renderer.PushAlpha(0.5f);
  renderer.SetLayer(3);
  renderer.FillRoundRect({0, 0, 10, 10}, kWhite, 0);
  // Two pushes of 0.5 multiply to 0.25. The alpha pushed on layer 0 applies on layer 3 too.
  EXPECT_EQ(Layer(3).vertices[0].color >> 24, 64u);  // 255 x 0.25 + 0.5
  renderer.PopAlpha();
  renderer.PopAlpha();
  renderer.PopAlpha();  // empty stack: nothing
  EXPECT_FLOAT_EQ(renderer.Opacity(), 1.0f);
  renderer.PushAlpha(3.0f);  // clamped to 1
  EXPECT_FLOAT_EQ(renderer.Opacity(), 1.0f);
}

TEST_F(RendererTest, CommandsMergePerTextureAndSplitOnChange) {
  // Images with the same texture share one command: two quads make 12 indices.
  renderer.AddImage(7, {0, 0, 10, 10}, kWhite, 0, kFullUv);
  renderer.AddImage(7, {20, 0, 10, 10}, kWhite, 0, kFullUv);
  ASSERT_EQ(Layer(0).commands.size(), 1u);
  EXPECT_EQ(LastCmd().texture, 7u);
  EXPECT_EQ(LastCmd().index_count, 12u);

  renderer.AddImage(9, {40, 0, 10, 10}, kWhite, 0, kFullUv);
  renderer.AddImage(7, {60, 0, 10, 10}, kWhite, 0, kFullUv);
  const auto& cmds = Layer(0).commands;
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[1].texture, 9u);
  // Texture 9 opens a command at index 12, and returning to 7 opens another at 18 rather than
  // reusing the first.
  EXPECT_EQ(cmds[1].first_index, 12u);
  EXPECT_EQ(cmds[2].texture, 7u);
  EXPECT_EQ(cmds[2].first_index, 18u);

  // Solid shapes keep whatever texture the command has: no split.
  renderer.FillRoundRect({0, 50, 10, 10}, kWhite, 2);
  EXPECT_EQ(Layer(0).commands.size(), 3u);
  // The solid quad adds its 6 indices to the texture-7 command, giving 12.
  EXPECT_EQ(LastCmd().index_count, 12u);

  // A glyph with no atlas binds white, which opens a command.
  renderer.AddGlyphQuad(kWhiteTexture, {0, 0, 5, 5}, kFullUv, kWhite);
  EXPECT_EQ(Layer(0).commands.size(), 4u);
  EXPECT_EQ(LastCmd().texture, kWhiteTexture);
}

TEST_F(RendererTest, ClipChangesOpenCommandsButEmptyOnesAreReused) {
  renderer.PushClip({0, 0, 100, 100});
  renderer.PopClip();
  renderer.PushClip({0, 0, 50, 50});
  // A command with no indices is updated in place when the clip changes, instead of a new one
  // being opened.
  ASSERT_EQ(Layer(0).commands.size(), 1u);  // nothing drawn yet: the open command was overwritten
  EXPECT_EQ(LastCmd().scissor_right, 50);
  renderer.FillRoundRect({0, 0, 10, 10}, kWhite, 0);
  renderer.PopClip();
  ASSERT_EQ(Layer(0).commands.size(), 2u);
  // After drawing, popping the clip opens a new command at index 6 with the full 800 scissor.
  EXPECT_EQ(LastCmd().first_index, 6u);
  EXPECT_EQ(LastCmd().scissor_right, 800);
}

TEST_F(RendererTest, RoundRectQuadHasAOnePixelMargin) {
  // At scale 2 the margin e is 0.5 DIP. A caption of 0 keeps y as given.
  renderer.BeginFrame(800, 600, 2.0f, 0);
  renderer.StrokeRoundRect({10, 20, 40, 10}, {1, 0, 0, 1}, 30, 1.5f);
  const auto& v = Layer(0).vertices;
  ASSERT_EQ(v.size(), 4u);
  EXPECT_FLOAT_EQ(v[0].pos[0], 9.5f);   // e = 1 / scale
  EXPECT_FLOAT_EQ(v[0].pos[1], 19.5f);
  EXPECT_FLOAT_EQ(v[2].pos[0], 50.5f);
  EXPECT_FLOAT_EQ(v[2].pos[1], 30.5f);
  // local is measured from the rect's centre: half width 20 plus e gives -20.5, half height 5 plus
  // e gives 5.5.
  EXPECT_FLOAT_EQ(v[0].local[0], -20.5f);
  EXPECT_FLOAT_EQ(v[2].local[1], 5.5f);
  // shape holds half width, half height, radius and stroke width.
  EXPECT_FLOAT_EQ(v[1].shape[0], 20);
  EXPECT_FLOAT_EQ(v[1].shape[1], 5);
  EXPECT_FLOAT_EQ(v[1].shape[2], 30);  // the shader limits it to half the height
  EXPECT_FLOAT_EQ(v[1].shape[3], 1.5f);
  EXPECT_EQ(v[3].mode, static_cast<float>(Renderer::Mode::Solid));
  const std::vector<uint32_t> quad = {0, 1, 2, 0, 2, 3};
  EXPECT_EQ(Layer(0).indices, quad);
}

TEST_F(RendererTest, LineIsACapsuleReachingHalfItsWidthPastTheEnds) {
  renderer.AddLine({0, 0}, {10, 0}, kWhite, 2);
  const auto& v = Layer(0).vertices;
  ASSERT_EQ(v.size(), 4u);
  // Covered span -1..11 plus the one-pixel margin.
  EXPECT_FLOAT_EQ(v[0].pos[0], -2);
  EXPECT_FLOAT_EQ(v[0].pos[1], -2);
  EXPECT_FLOAT_EQ(v[2].pos[0], 12);
  EXPECT_FLOAT_EQ(v[2].pos[1], 2);
  // Half length 5 plus the cap's 1 gives 6. Half width and cap radius are both 1.
  EXPECT_FLOAT_EQ(v[0].shape[0], 6);  // half length: 5 + 1
  EXPECT_FLOAT_EQ(v[0].shape[1], 1);
  EXPECT_FLOAT_EQ(v[0].shape[2], 1);  // round caps

  // A vertical line turns the same quad by 90 degrees; indices follow the layer's vertex count.
  renderer.AddLine({0, 0}, {0, 10}, kWhite, 2);
  // The first corner of the vertical quad is the horizontal one turned by 90 degrees, ending at
  // (2, -2).
  EXPECT_NEAR(v[4].pos[0], 2, 1e-5);
  EXPECT_NEAR(v[4].pos[1], -2, 1e-5);
  EXPECT_NEAR(v[6].pos[0], -2, 1e-5);
  EXPECT_NEAR(v[6].pos[1], 12, 1e-5);
  // The second quad's indices start at 4, its first vertex in the layer.
  EXPECT_EQ(Layer(0).indices[6], 4u);
}

TEST_F(RendererTest, ImageAndGlyphQuadsSitExactlyOnTheirRectangles) {
  renderer.AddImage(3, {10, 10, 20, 30}, {1, 1, 1, 0.5f}, 0, {0.25f, 0, 0.5f, 1});
  renderer.AddImage(3, {10, 10, 20, 30}, kWhite, 15, kFullUv);
  renderer.AddGlyphQuad(4, {1, 2, 3, 4}, {0.1f, 0.2f, 0.3f, 0.4f}, kWhite);
  const auto& v = Layer(0).vertices;
  ASSERT_EQ(v.size(), 12u);
  // Image quads have no margin: x 10..30, y 10..40.
  EXPECT_FLOAT_EQ(v[0].pos[0], 10);
  EXPECT_FLOAT_EQ(v[2].pos[1], 40);
  EXPECT_FLOAT_EQ(v[0].uv[0], 0.25f);
  // A UV rect of x 0.25 and width 0.5 spans u 0.25 to 0.75.
  EXPECT_FLOAT_EQ(v[2].uv[0], 0.75f);
  EXPECT_FLOAT_EQ(v[0].shape[0], 0);   // square image: no mask
  // With radius 15, shape[0] holds half of the 20 width.
  EXPECT_FLOAT_EQ(v[4].shape[0], 10);  // rounded image: masked as a rounded rectangle
  // Alpha 0.5 from the colour gives byte 128.
  EXPECT_EQ(v[0].color >> 24, 128u);
  EXPECT_EQ(v[8].mode, static_cast<float>(Renderer::Mode::Text));
  // The glyph's third vertex takes u 0.1 + 0.3 and v 0.2 + 0.4.
  EXPECT_FLOAT_EQ(v[10].uv[0], 0.4f);
  EXPECT_FLOAT_EQ(v[10].uv[1], 0.6f);
}

TEST_F(RendererTest, RawVerticesAreRebasedAndFaded) {
  renderer.FillRoundRect({0, 0, 10, 10}, kWhite, 0);
  Renderer::Vertex tri[3] = {};
  for (auto& t : tri) t.color = 0xFF00FF00u;
  const uint32_t idx[3] = {0, 1, 2};
  renderer.PushAlpha(0.5f);
  renderer.AddVertices(tri, 3, idx, 3);
  const auto& layer = Layer(0);
  ASSERT_EQ(layer.indices.size(), 9u);
  // The raw indices 0, 1, 2 are shifted by the 4 vertices already in the layer, becoming 4, 5, 6.
  EXPECT_EQ(layer.indices[6], 4u);
  EXPECT_EQ(layer.indices[8], 6u);
  // Alpha 255 at opacity 0.5 becomes 0x80, while green stays.
  EXPECT_EQ(layer.vertices[5].color, 0x8000FF00u);
  // The raw triangle joins the open command: 6 + 3 indices.
  EXPECT_EQ(LastCmd().index_count, 9u);
}

TEST_F(RendererTest, TexturesAreOwnedAndReleased) {
  const uint8_t pixel[4] = {1, 2, 3, 255};
  {
    Texture t = renderer.CreateTexture(pixel, 1, 1);
    ASSERT_TRUE(t);
    ASSERT_NE(backend.Find(t.id()), nullptr);
    EXPECT_EQ(backend.Find(t.id())->pixels[2], 3);
    // Moving leaves t empty, while the backend still holds one live texture.
    Texture moved = std::move(t);
    EXPECT_FALSE(t);
    EXPECT_EQ(backend.LiveTextures(), 1u);
  }
  // Destroying the owner at scope end releases the backend texture.
  EXPECT_EQ(backend.LiveTextures(), 0u);
  // Null pixels, zero width, a failing backend and a renderer never given a backend all give an
  // empty Texture.
  EXPECT_FALSE(renderer.CreateTexture(nullptr, 1, 1));
  EXPECT_FALSE(renderer.CreateTexture(pixel, 0, 1));
  backend.fail_texture_creation = true;
  EXPECT_FALSE(renderer.CreateTexture(pixel, 1, 1));
  Renderer headless;
  EXPECT_FALSE(headless.CreateTexture(pixel, 1, 1));
}

}  // namespace
