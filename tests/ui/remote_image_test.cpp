#include "ui/remote_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crypto.h"
#include "platform/image_cache.h"
#include "platform/image_samples.h"
#include "platform/renderer.h"
#include "ui_driver.h"

namespace {

using namespace samples;
using uitest::UiDriver;

struct ImageQuad {
  TextureId texture;
  Rect rect;
  Rect uv;
  int alpha;
};

// The image quads of layer 0 in drawing order. Every primitive is one quad: 4 vertices and
// 6 indices, so quad q is drawn by the command that holds index 6q.
std::vector<ImageQuad> ImageQuads(const Renderer& renderer) {
  const Renderer::Layer& layer = renderer.GetLayerData(0);
  std::vector<ImageQuad> quads;
  for (size_t q = 0; (q + 1) * 4 <= layer.vertices.size(); ++q) {
    const Renderer::Vertex& a = layer.vertices[q * 4];
    const Renderer::Vertex& c = layer.vertices[q * 4 + 2];
    if (a.mode != static_cast<float>(Renderer::Mode::Image)) continue;
    TextureId texture = kWhiteTexture;
    for (const Renderer::DrawCmd& cmd : layer.commands) {
      if (q * 6 >= cmd.first_index && q * 6 < cmd.first_index + cmd.index_count) texture = cmd.texture;
    }
    quads.push_back({texture,
                     {a.pos[0], a.pos[1], c.pos[0] - a.pos[0], c.pos[1] - a.pos[1]},
                     {a.uv[0], a.uv[1], c.uv[0] - a.uv[0], c.uv[1] - a.uv[1]},
                     static_cast<int>(a.color >> 24)});
  }
  return quads;
}

std::string DataUrl(const std::vector<uint8_t>& bytes, const char* type) {
  return std::string("data:") + type + ";base64," +
         Base64Encode(std::string(bytes.begin(), bytes.end()));
}

class RemoteImageTest : public ::testing::Test {
 protected:
  explicit RemoteImageTest(bool animations = false) : ui(Options(animations)) {
    GetImageCache().Attach(nullptr, &ui.GetRenderer(), [] {}, false);
  }
  // The cache outlives the test; its textures must go while the driver's renderer exists.
  ~RemoteImageTest() override { GetImageCache().Clear(); }

  static UiDriver::Options Options(bool animations) {
    UiDriver::Options o;
    o.animations = animations;
    return o;
  }

  void ShowAvatar(std::string name, std::string url) {
    ui.Show([name, url] { ui::DrawRemoteImage(name, 40, url); });
  }

  const std::string wide_png = DataUrl(Png(200, 100, Fill(200, 100, {0, 0, 255, 255})), "image/png");
  UiDriver ui;
};

class FadingRemoteImageTest : public RemoteImageTest {
 protected:
  FadingRemoteImageTest() : RemoteImageTest(true) {}
};

TEST_F(RemoteImageTest, AReadyImageIsDrawnRoundAndCroppedToItsCentreSquare) {
  ShowAvatar("Velmora", wide_png);
  const RemoteImage* image = GetImageCache().Get(wide_png);
  ASSERT_EQ(image->state, RemoteImage::State::Ready);
  const std::vector<ImageQuad> quads = ImageQuads(ui.GetRenderer());
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].texture, image->frames[0].id());
  EXPECT_EQ(quads[0].rect.w, 40);
  EXPECT_EQ(quads[0].rect.h, 40);
  EXPECT_FLOAT_EQ(quads[0].uv.x, 0.25f);
  EXPECT_FLOAT_EQ(quads[0].uv.w, 0.5f);
  EXPECT_EQ(quads[0].alpha, 255);
  EXPECT_FALSE(ui.HasText("V"));  // no initials under an opaque image
  EXPECT_EQ(ui.WakeDelay(), -1);  // a still image asks for nothing more
}

TEST_F(RemoteImageTest, InitialsStandInWhileThereIsNoImage) {
  const std::string cases[] = {"", "data:image/png;base64", "data:image/png;base64,AAAA",
                               "https://example.invalid/never-fetched.png"};
  for (const std::string& url : cases) {
    ShowAvatar("velmora", url);
    EXPECT_TRUE(ui.HasText("V")) << url;
    EXPECT_TRUE(ImageQuads(ui.GetRenderer()).empty()) << url;
    EXPECT_EQ(ui.WakeDelay(), -1) << url;  // a failed image looks the same as a loading one
  }
}

TEST_F(FadingRemoteImageTest, TheImageFadesInOverTheInitials) {
  // Only the first frame: Show would settle the whole fade.
  ui.SetScreen([this] { ui::DrawRemoteImage("Velmora", 40, wide_png); });
  ui.Frame();
  std::vector<ImageQuad> quads = ImageQuads(ui.GetRenderer());
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_LT(quads[0].alpha, 255);
  EXPECT_TRUE(ui.HasText("V"));

  ui.Wait(0.1);
  quads = ImageQuads(ui.GetRenderer());
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_GT(quads[0].alpha, 100);  // eased out: well past a third after 0.1 of 0.35 s
  EXPECT_LT(quads[0].alpha, 255);

  ui.Wait(0.4);
  quads = ImageQuads(ui.GetRenderer());
  ASSERT_EQ(quads.size(), 1u);
  EXPECT_EQ(quads[0].alpha, 255);
  EXPECT_FALSE(ui.HasText("V"));
  EXPECT_EQ(ui.WakeDelay(), -1);
}

TEST_F(RemoteImageTest, AnimationsAskForAFrameWhenTheShownOneEnds) {
  GifFrame red = Solid(0, 0, 4, 4, kRed), blue = Solid(0, 0, 4, 4, kBlue);
  red.delay = 20;  // 200 ms
  blue.delay = 30;
  const std::string url = DataUrl(Gif(4, 4, {red, blue}), "image/gif");
  ShowAvatar("Velmora", url);
  const RemoteImage* image = GetImageCache().Get(url);
  ASSERT_EQ(image->frames.size(), 2u);
  const TextureId first = ImageQuads(ui.GetRenderer()).at(0).texture;
  const double delay = ui.WakeDelay();
  EXPECT_GT(delay, 0);
  EXPECT_LE(delay, 0.3);
  // Idle until the frame ends: then the other frame is shown.
  const int frames = ui.FramesDrawn();
  ui.Wait(delay + 0.001);
  EXPECT_LE(ui.FramesDrawn(), frames + 2);
  EXPECT_NE(ImageQuads(ui.GetRenderer()).at(0).texture, first);
}

}  // namespace
