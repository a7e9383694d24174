/*
 * The tests drive the photo backdrop drawn behind the interface. The pure helpers that hash,
 * sample bright points, warp a point and displace particles are checked with worked numbers. A
 * fixture then runs Backdrop::Draw against a headless renderer and reads the quads in layer 0 and
 * the backdrop parameters the renderer keeps. Fixture tests call Frame, which begins a new
 * renderer frame, before each further Draw. Animations are forced on or off with
 * OverrideAnimations, and TearDown hands the setting back with -1. Draw's return value is read as
 * whether another frame is wanted.
 */
#include "platform/backdrop.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/animation_setting.h"
#include "platform/headless_backend.h"
#include "platform/renderer.h"

namespace {

// The dark and light backgrounds give different tint, alpha and invert values in the theme test.
constexpr Color kDark{0.08f, 0.09f, 0.11f, 1};
constexpr Color kLight{0.97f, 0.97f, 0.98f, 1};
constexpr Color kBorder{0.3f, 0.3f, 0.35f, 1};

// A 1672 x 941 photo, dark but for bright rings around the four centres, so particles find points.
Image RingPhoto() {
  Image img;
  img.width = 1672;
  img.height = 941;
  // Every byte starts at zero and alpha is set per pixel below, so the photo is opaque black
  // except on the rings.
  img.pixels.assign(static_cast<size_t>(img.width) * img.height * 4, 0);
  const float centres[4][2] = {{0.025f, 0.105f}, {0.905f, 0.150f}, {0.060f, 0.800f}, {0.975f, 0.885f}};
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      uint8_t* p = &img.pixels[(static_cast<size_t>(y) * img.width + x) * 4];
      p[3] = 255;
      for (const auto& c : centres) {
        // dx is scaled by 1.777, close to 1672 / 941, so distances are in units of the photo's
        // height. Each ring is therefore round, with a radius of 0.12 of the height and a band
        // 0.008 wide.
        const float dx = ((x + 0.5f) / img.width - c[0]) * 1.777f, dy = (y + 0.5f) / img.height - c[1];
        if (std::fabs(std::sqrt(dx * dx + dy * dy) - 0.12f) < 0.004f) p[0] = p[1] = p[2] = 230;
      }
    }
  }
  return img;
}

class BackdropTest : public ::testing::Test {
 protected:
  // Init must come before the first BeginFrame, and SetUp opens a frame so each test can draw at
  // once.
  void SetUp() override {
    renderer.Init(&backend);
    Frame();
  }
  void TearDown() override { platform::OverrideAnimations(-1); }

  // The frame size matches the default viewport. Tests that change viewport still begin frames at
  // this size.
  void Frame() { renderer.BeginFrame(1360, 826, 1.0f, 34.0f); }

  // The scene is built from the fixture's current input and viewport, so changes a test makes to
  // them before calling Scene are picked up.
  BackdropScene Scene(Color background = kDark) {
    BackdropScene s;
    s.renderer = &renderer;
    s.input = &input;
    s.viewport = viewport;
    s.background = background;
    s.border = kBorder;
    return s;
  }

  // Quads drawn in layer 0 by mode.
  int Quads(Renderer::Mode mode) const {
    int n = 0;
    const auto& v = renderer.GetLayerData(0).vertices;
    // A quad is four vertices, so only the first vertex of each group is tested. The mode is
    // stored as a float in the vertex, so it is compared as one.
    for (size_t i = 0; i < v.size(); i += 4) n += v[i].mode == static_cast<float>(mode);
    return n;
  }
  // Returns the first vertex of the backdrop quad. Without one it records a test failure and
  // returns the layer's first vertex so the test can go on.
  const Renderer::Vertex& BackdropVertex() const {
    for (const auto& v : renderer.GetLayerData(0).vertices) {
      if (v.mode == static_cast<float>(Renderer::Mode::Backdrop)) return v;
    }
    ADD_FAILURE() << "no backdrop quad";
    return renderer.GetLayerData(0).vertices.front();
  }

  HeadlessRenderBackend backend;
  Renderer renderer;
  ui::InputState input;
  Vec2 viewport{1360, 826};
  Backdrop backdrop;
};

TEST(BackdropHash, IsWangsHashOverTwoToThe24) {
  EXPECT_FLOAT_EQ(BackdropHash01(0), static_cast<float>(0xA9496Au) / 16777216.0f);  // worked out by hand
  // The loop checks, including for the largest input, that the value lies in [0, 1) and is the
  // same on a repeated call.
  for (uint32_t n : {1u, 77u, 50000u, 0xFFFFFFFFu}) {
    const float h = BackdropHash01(n);
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
    EXPECT_EQ(h, BackdropHash01(n));
  }
  EXPECT_NE(BackdropHash01(1), BackdropHash01(2));
}

TEST(BackdropPhoto, BrightPointsAreSampledOnOddPixelsAndCapped) {
  Image img;
  img.width = 8;
  img.height = 6;
  img.pixels.assign(8 * 6 * 4, 0);
  auto set = [&](int x, int y, uint8_t v) {
    uint8_t* p = &img.pixels[(static_cast<size_t>(y) * 8 + x) * 4];
    p[0] = p[1] = p[2] = v;
    p[3] = 255;
  };
  set(1, 1, 200);  // kept
  set(3, 3, 100);  // too dark: 100 / 255 < 0.42
  set(2, 1, 255);  // even column: never looked at
  set(5, 3, 108);  // 0.4235: kept
  // Points come back in row order as pixel centres in normalised coordinates, so (1, 1) is 1.5 / 8
  // across and 1.5 / 6 down. The point at (5, 3) comes second.
  const std::vector<Vec2> points = SampleBrightPoints(img);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FLOAT_EQ(points[0].x, 1.5f / 8);
  EXPECT_FLOAT_EQ(points[0].y, 1.5f / 6);
  EXPECT_FLOAT_EQ(points[1].x, 5.5f / 8);

  Image white;
  white.width = 400;
  white.height = 400;
  white.pixels.assign(400 * 400 * 4, 255);
  const std::vector<Vec2> many = SampleBrightPoints(white);
  // A 400 x 400 white photo has 200 x 200 = 40000 odd-pixel candidates, all bright, so 6000 is the
  // cap rather than the number found.
  EXPECT_EQ(many.size(), 6000u);
  EXPECT_EQ(SampleBrightPoints(white).back().x, many.back().x);  // the same photo, the same points
}

TEST(BackdropMotion, WarpLeavesFarPointsAndTwistsNearOnes) {
  // Both calls pass time 3.0. The centre point comes back unchanged, while a point near the
  // top-left corner moves by more than 0.001 in normalised units.
  const Vec2 far = WarpBackdropPoint({0.5f, 0.5f}, 3.0);
  EXPECT_FLOAT_EQ(far.x, 0.5f);
  EXPECT_FLOAT_EQ(far.y, 0.5f);
  const Vec2 near = WarpBackdropPoint({0.08f, 0.12f}, 3.0);
  EXPECT_GT(std::hypot(near.x - 0.08f, near.y - 0.12f), 1e-3f);
}

TEST(BackdropMotion, ParticlesArePushedByThePointerAndTheShockwave) {
  BackdropFrame f;
  f.view_w = 1000;
  f.view_h = 800;
  f.pointer_x = 100;
  f.pointer_y = 100;
  f.pointer_strength = 1;
  // The pointer push falls off as the square of 1 - distance / 90 and peaks at 22 DIPs. At 30 DIPs
  // away that is (2/3)² x 22, about 9.78, along the line from the pointer, so y stays 100.
  Vec2 q = DisplaceParticle(f, {130, 100});
  EXPECT_NEAR(q.x, 130 + (1 - 30.0f / 90) * (1 - 30.0f / 90) * 22, 1e-3);
  EXPECT_FLOAT_EQ(q.y, 100);
  EXPECT_FLOAT_EQ(DisplaceParticle(f, {300, 100}).x, 300);  // beyond 90 DIPs
  f.pointer_strength = 0;
  f.click_x = 500;
  f.click_y = 400;
  f.click_age = 0.5f;  // the ring is 0.5 x 0.55 x 800 = 220 DIPs out
  // A particle 220 DIPs right of the click lies on the ring and is pushed outward by 26 DIPs faded
  // by 1 - age / 1.8, about 18.8 here.
  q = DisplaceParticle(f, {720, 400});
  EXPECT_NEAR(q.x, 720 + 26 * (1 - 0.5f / 1.8f), 1e-2);
  // A negative click age means there is no shockwave, so the particle stays put.
  f.click_age = -1;
  EXPECT_FLOAT_EQ(DisplaceParticle(f, {720, 400}).x, 720);
}

TEST_F(BackdropTest, WithoutThePhotoAGridIsDrawnAndNothingAnimates) {
  backdrop.UsePhoto(&renderer, Image());
  // With no photo, Draw wants no further frame. The grid is 1360 / 48 rounded up to 29 columns
  // plus 826 / 48 rounded up to 18 rows.
  EXPECT_FALSE(backdrop.Draw(Scene(), 1.0, 1.0f));
  // Columns at 0, 48, ... < 1360 and rows at 0, 48, ... < 826.
  EXPECT_EQ(Quads(Renderer::Mode::Solid), 29 + 18);
  EXPECT_EQ(Quads(Renderer::Mode::Backdrop), 0);
  // The top 8 bits of the packed colour hold alpha: 0.35 x 255 + 0.5 is 89.75, which becomes 89.
  EXPECT_EQ(renderer.GetLayerData(0).vertices[0].color >> 24, static_cast<uint32_t>(0.35f * 255 + 0.5f));
}

TEST_F(BackdropTest, ADecodedPhotoBringsItsOwnPointsAndAnEmptyOneGivesTheGrid) {
  const std::vector<Vec2> points{{0.25f, 0.5f}, {0.75f, 0.125f}};
  backdrop.UsePhoto(&renderer, DecodedPhoto{RingPhoto(), points});
  ASSERT_EQ(backdrop.Points().size(), 2u);  // taken as decoded, not sampled again
  EXPECT_EQ(backdrop.Points()[1].x, 0.75f);
  backdrop.Draw(Scene(), 1.0, 1.0f);
  EXPECT_EQ(Quads(Renderer::Mode::Backdrop), 1);

  Frame();
  // An empty image drops the decoded points too, so Draw falls back to the grid.
  backdrop.UsePhoto(&renderer, DecodedPhoto{Image(), points});
  EXPECT_TRUE(backdrop.Points().empty());
  EXPECT_FALSE(backdrop.Draw(Scene(), 2.0, 1.0f));
  EXPECT_EQ(Quads(Renderer::Mode::Backdrop), 0);
}

TEST_F(BackdropTest, AnimationsOffGiveAStillFullyRevealedPhotoAndNoRedraw) {
  platform::OverrideAnimations(0);
  backdrop.UsePhoto(&renderer, RingPhoto());
  ASSERT_FALSE(backdrop.Points().empty());
  input.mouse_x = 300;
  input.mouse_y = 300;
  input.mouse_pressed[0] = true;
  // Even with the button pressed at time 5.0, Draw wants no further frame because nothing moves.
  EXPECT_FALSE(backdrop.Draw(Scene(), 5.0, 1.0f));
  EXPECT_EQ(Quads(Renderer::Mode::Backdrop), 1);
  EXPECT_EQ(Quads(Renderer::Mode::Solid), 0);  // no particles or comets
  EXPECT_FLOAT_EQ(BackdropVertex().shape[0], 0.0f);  // time stands still
  EXPECT_FLOAT_EQ(renderer.Backdrop().params[0], 1.0f);  // no intro
  EXPECT_FLOAT_EQ(renderer.Backdrop().click[2], -1.0f);  // the click is ignored
  EXPECT_FLOAT_EQ(renderer.Backdrop().mouse[2], 0.0f);   // no pointer ripple
}

TEST_F(BackdropTest, IntroRevealsOverItsFirstSecondsAndKeepsRedrawing) {
  platform::OverrideAnimations(1);
  backdrop.UsePhoto(&renderer, RingPhoto());
  EXPECT_TRUE(backdrop.Draw(Scene(), 10.0, 1.0f));
  EXPECT_FLOAT_EQ(renderer.Backdrop().params[0], 0.0f);
  EXPECT_EQ(Quads(Renderer::Mode::Solid), 0);  // particles invisible at the start of the intro

  Frame();
  EXPECT_TRUE(backdrop.Draw(Scene(), 10.9, 1.0f));
  // 0.9 s after the first draw the progress is 0.5, so the intro lasts 1.8 s, eased by 1 - (1 -
  // t)³.
  EXPECT_NEAR(renderer.Backdrop().params[0], 1 - 0.125f, 1e-4);  // 1 - (1 - 0.5)^3

  Frame();
  EXPECT_TRUE(backdrop.Draw(Scene(), 12.5, 1.0f));
  EXPECT_FLOAT_EQ(renderer.Backdrop().params[0], 1.0f);
  // The upper bound allows two circles for at most 864 particles and comets together. shape[0]
  // below carries the draw time.
  EXPECT_GT(Quads(Renderer::Mode::Solid), 200);   // particles and comets, two circles each
  EXPECT_LE(Quads(Renderer::Mode::Solid), 1728);
  EXPECT_FLOAT_EQ(BackdropVertex().shape[0], 12.5f);
}

TEST_F(BackdropTest, StrengthAndThemeSetTintInvertAndEffects) {
  platform::OverrideAnimations(0);
  backdrop.UsePhoto(&renderer, RingPhoto());
  backdrop.Draw(Scene(kDark), 1.0, 0.45f);
  // On the dark background the strength tints the quad grey at full alpha with invert 0. On the
  // light one the quad is white, alpha equals the strength and invert is 1.
  EXPECT_EQ(BackdropVertex().color, PackColor({0.45f, 0.45f, 0.45f, 1}));
  EXPECT_FLOAT_EQ(BackdropVertex().shape[1], 0.0f);
  // The effect strength is 1.4 times the backdrop strength, 0.63 at 0.45.
  EXPECT_FLOAT_EQ(renderer.Backdrop().params[1], 0.63f);
  Frame();
  backdrop.Draw(Scene(kLight), 1.0, 0.45f);
  EXPECT_EQ(BackdropVertex().color, PackColor({1, 1, 1, 0.45f}));
  EXPECT_FLOAT_EQ(BackdropVertex().shape[1], 1.0f);
  Frame();
  backdrop.Draw(Scene(kDark), 1.0, 1.0f);
  EXPECT_FLOAT_EQ(renderer.Backdrop().params[1], 1.0f);  // clamp(1.4)
}

TEST_F(BackdropTest, CoverFitShowsTheRightOfThePhotoInANarrowWindow) {
  platform::OverrideAnimations(0);
  backdrop.UsePhoto(&renderer, RingPhoto());
  // A 500 x 586 window is narrower than the photo's aspect, so the photo fills the height less the
  // 1.06 zoom, and the visible strip sits near its right edge.
  viewport = {500, 586};
  backdrop.Draw(Scene(), 1.0, 1.0f);
  // v is a reference that is read again after the second Draw, which relies on layer 0 keeping the
  // same vertex vector across frames.
  const auto& v = renderer.GetLayerData(0).vertices;
  ASSERT_EQ(v.size(), 4u);
  const float u_right = v[2].uv[0];
  EXPECT_NEAR(u_right, 1 - 0.012f, 1e-5);  // ends 0.012 before the photo's right edge
  EXPECT_NEAR(v[2].uv[1] - v[0].uv[1], 1 / 1.06f, 1e-5);  // full height less the zoom

  Frame();
  viewport = {2400, 700};  // wider than the photo: full width less the zoom, top and bottom cropped
  backdrop.Draw(Scene(), 1.0, 1.0f);
  EXPECT_NEAR(v[2].uv[0] - v[0].uv[0], 1 / 1.06f, 1e-5);
  EXPECT_NEAR(v[0].uv[1] + v[2].uv[1], 1.0f, 1e-5);  // centred vertically
}

TEST_F(BackdropTest, PointerRippleRisesAndFallsAtItsRates) {
  platform::OverrideAnimations(1);
  backdrop.UsePhoto(&renderer, RingPhoto());
  input.mouse_x = 400;
  input.mouse_y = 300;
  backdrop.Draw(Scene(), 1.0, 1.0f);
  input.mouse_x = 420;  // moved
  Frame();
  backdrop.Draw(Scene(), 1.1, 1.0f);
  // Two steps of 0.1 s at rate 5 (the first draw counts 0.1 s too).
  EXPECT_NEAR(backdrop.PointerStrength(), 1 - std::exp(-1.0f), 1e-4);
  double now = 1.1;
  for (int i = 0; i < 10; ++i) {  // resting less than 1.2 s: still rising
    Frame();
    backdrop.Draw(Scene(), now += 0.1, 1.0f);
  }
  const float peak = backdrop.PointerStrength();
  EXPECT_GT(peak, 0.99f);
  Frame();
  backdrop.Draw(Scene(), now += 0.35, 1.0f);  // rested over 1.2 s: falling at 1.5 per second, dt capped
  // The 0.35 s gap counts as 0.1 s, so the peak falls by one factor of exp(-0.15).
  EXPECT_NEAR(backdrop.PointerStrength(), peak * std::exp(-0.1f * 1.5f), 1e-3);
  input.mouse_x = input.mouse_y = ui::InputState::kNoPointer;
}

TEST_F(BackdropTest, ClicksOnEmptyBackgroundMakeAShockwaveButNotOnWidgets) {
  platform::OverrideAnimations(1);
  backdrop.UsePhoto(&renderer, RingPhoto());
  input.mouse_x = 680;
  input.mouse_y = 413;
  input.mouse_pressed[0] = true;
  BackdropScene on_widget = Scene();
  on_widget.widget_hot_last_frame = true;
  // widget_hot_last_frame marks the pointer as over a widget, so the press starts no shockwave.
  backdrop.Draw(on_widget, 2.0, 1.0f);
  EXPECT_FLOAT_EQ(renderer.Backdrop().click[2], -1.0f);
  Frame();
  backdrop.Draw(Scene(), 2.5, 1.0f);
  // The shockwave starts at age 0 on the first press seen over empty background. Releasing the
  // button does not end it: it ages with time to 1.0 at 3.5, and at 4.4 it is 1.9 s old.
  EXPECT_FLOAT_EQ(renderer.Backdrop().click[2], 0.0f);
  input.mouse_pressed[0] = false;
  Frame();
  backdrop.Draw(Scene(), 3.5, 1.0f);
  EXPECT_FLOAT_EQ(renderer.Backdrop().click[2], 1.0f);
  Frame();
  backdrop.Draw(Scene(), 4.4, 1.0f);  // older than 1.8 s: gone
  EXPECT_FLOAT_EQ(renderer.Backdrop().click[2], -1.0f);
}

TEST_F(BackdropTest, TheEmbeddedPhotoLoadsOnTheFirstDraw) {
  platform::OverrideAnimations(0);
  // Without a UsePhoto call, the first Draw loads the built-in photo. Its texture, found through
  // layer 0's last draw command, is the same 1672 x 941 size as RingPhoto.
  EXPECT_FALSE(backdrop.Draw(Scene(), 1.0, 1.0f));
  EXPECT_EQ(Quads(Renderer::Mode::Backdrop), 1);
  EXPECT_GT(backdrop.Points().size(), 1000u);
  const auto* texture = backend.Find(renderer.GetLayerData(0).commands.back().texture);
  ASSERT_NE(texture, nullptr);
  EXPECT_EQ(texture->width, 1672);
  EXPECT_EQ(texture->height, 941);
}

}  // namespace
