// The GL backend on a real context (Xvfb and llvmpipe): buffers and textures it reports exist.
#include "platform/gl_renderer.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/files.h"

#include "platform/gpu_device.h"
#include "platform/renderer.h"
#include "platform/gl_api.h"
#include "platform/shader.h"

namespace {

class GlRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window = SDL_CreateWindow("gl", 0, 0, 320, 240, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(device.Init(window));
    ASSERT_TRUE(backend.Init(&device.Gl()));
    renderer.Init(&backend);
  }
  void TearDown() override {
    backend.Shutdown();
    device.Release();
    if (window) SDL_DestroyWindow(window);
  }

  // One frame of two overlapping rounded rectangles, one translucent: a program that lost a stage,
  // or its uniform block, draws something else.
  std::vector<uint8_t> DrawSample(GlRenderBackend& with) {
    Renderer r;
    r.Init(&with);
    device.BeginFrame({0, 0, 0, 1});
    r.BeginFrame(device.Width(), device.Height(), 1.0f, 0);
    r.FillRoundRect({20, 20, 200, 120}, {0.2f, 0.6f, 1.0f, 1.0f}, 16);
    r.FillRoundRect({120, 100, 180, 120}, {1.0f, 0.4f, 0.1f, 0.7f}, 30);
    r.EndFrame();
    return device.ReadBackBuffer();
  }

  void DrawQuads(int n) {
    device.BeginFrame({0, 0, 0, 1});
    renderer.BeginFrame(device.Width(), device.Height(), 1.0f, 0);
    for (int i = 0; i < n; ++i) renderer.FillRoundRect({1.0f * (i % 300), 1.0f * (i / 300), 1, 1}, {1, 1, 1, 1}, 0);
    renderer.EndFrame();
  }

  SDL_Window* window = nullptr;
  GpuDevice device;
  GlRenderBackend backend;
  Renderer renderer;
};

TEST_F(GlRendererTest, BuffersGrowByDoublingAndRecordOnlyWhatExists) {
  EXPECT_EQ(backend.VertexCapacity(), 0);
  EXPECT_EQ(backend.IndexCapacity(), 0);
  DrawQuads(0);  // an empty frame allocates nothing
  EXPECT_EQ(backend.VertexCapacity(), 0);
  DrawQuads(10);
  EXPECT_EQ(backend.VertexCapacity(), 10 * 4 * 48);
  EXPECT_EQ(backend.IndexCapacity(), 10 * 6 * 4);
  DrawQuads(11);  // a little more: doubled
  EXPECT_EQ(backend.VertexCapacity(), 2 * 10 * 4 * 48);
  DrawQuads(5);  // never shrinks
  EXPECT_EQ(backend.VertexCapacity(), 2 * 10 * 4 * 48);
  DrawQuads(100);
  EXPECT_EQ(backend.VertexCapacity(), 100 * 4 * 48);
}

TEST_F(GlRendererTest, TexturesAreCheckedAndReleased) {
  const uint8_t coverage[4 * 4] = {};
  const TextureId atlas = backend.CreateTexture(4, 4, TextureFormat::R8, nullptr);
  ASSERT_NE(atlas, kWhiteTexture);
  EXPECT_TRUE(backend.UpdateTexture(atlas, 1, 1, 2, 2, coverage, 4));
  EXPECT_FALSE(backend.UpdateTexture(atlas, 3, 3, 2, 2, coverage, 4));  // outside
  EXPECT_FALSE(backend.UpdateTexture(atlas, 0, 0, 4, 4, coverage, 2));  // pitch below a row
  EXPECT_FALSE(backend.UpdateTexture(12345, 0, 0, 1, 1, coverage, 1));  // unknown
  EXPECT_EQ(backend.CreateTexture(0, 4, TextureFormat::Bgra8, nullptr), kWhiteTexture);
  backend.ReleaseTexture(atlas);
  EXPECT_FALSE(backend.UpdateTexture(atlas, 0, 0, 1, 1, coverage, 1));
  backend.ReleaseTexture(atlas);  // twice: harmless
}

TEST_F(GlRendererTest, AReleasedTextureDrawsNothingRatherThanWhite) {
  const uint8_t red[4] = {0, 0, 255, 255};
  Texture texture = renderer.CreateTexture(red, 1, 1);
  ASSERT_TRUE(texture);
  const TextureId id = texture.id();
  device.BeginFrame({0, 0, 0, 1});
  renderer.BeginFrame(device.Width(), device.Height(), 1.0f, 0);
  renderer.AddImage(id, {0, 0, 320, 240}, {1, 1, 1, 1}, 0, {0, 0, 1, 1});
  texture.Reset();
  renderer.EndFrame();
  const std::vector<uint8_t> pixels = device.ReadBackBuffer();
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels[(120 * 320 + 160) * 4], 0);  // still the black clear colour
}

// The backend compiled its program (and let the compiler's tables go) in SetUp: compiling again
// still works, and a linked program keeps no shader object alive behind it (a shader deleted
// while attached lives on with everything the compiler made for it).
TEST_F(GlRendererTest, ProgramsLinkAgainAndKeepNoShaderObjects) {
  const gl::Api& gl = device.Gl();
  for (int round = 0; round < 2; ++round) {
    std::string error;
    const unsigned program = shader::CompileProgram(gl, &error);
    ASSERT_NE(program, 0u) << error;
    GLint attached = -1;
    gl.GetProgramiv(program, GL_ATTACHED_SHADERS, &attached);
    EXPECT_EQ(attached, 0) << "round " << round;
    gl.DeleteProgram(program);
  }
  device.BeginFrame({0, 0, 0, 1});
  renderer.BeginFrame(device.Width(), device.Height(), 1.0f, 0);
  renderer.FillRoundRect({0, 0, 320, 240}, {1, 1, 1, 1}, 0);
  renderer.EndFrame();
  const std::vector<uint8_t> pixels = device.ReadBackBuffer();
  ASSERT_FALSE(pixels.empty());
  EXPECT_EQ(pixels[(120 * 320 + 160) * 4], 255) << "the backend's own program still draws";
}

// The program's binary is kept in a file after the first compile and taken from it the next time;
// a file the driver refuses, or one cut short, is replaced by a fresh compile's.
TEST_F(GlRendererTest, TheProgramIsKeptAfterItsCompileAndLoadedFromTheFileNextTime) {
  char pattern[] = "/tmp/vd-shader-cache-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string folder = pattern;
  const std::string path = folder + "/shader-cache.bin";
  const std::vector<uint8_t> compiled = DrawSample(backend);
  ASSERT_FALSE(compiled.empty());

  auto start = [&](bool expect_cached, const char* what) {
    GlRenderBackend other;
    other.SetProgramCache(path);
    ASSERT_TRUE(other.Init(&device.Gl())) << what;
    EXPECT_EQ(other.ProgramFromCache(), expect_cached) << what;
    EXPECT_EQ(DrawSample(other), compiled) << what << ": draws as the compiled program does";
    other.Shutdown();
  };
  start(false, "no file yet");
  std::string kept;
  ASSERT_TRUE(ReadFileAll(path, kept)) << "the binary was kept";
  start(true, "the kept file");

  // The right key and digest around a binary the driver cannot read.
  const std::string key = kept.substr(std::string("VelmoraDesktop shader cache 1\n").size(), 32);
  ASSERT_TRUE(WriteFileAtomic(path, shader::PackProgramCache(key, 0x875F, "not a program")));
  start(false, "a binary the driver refuses");
  start(true, "the file written after the refusal");

  std::string now;
  ASSERT_TRUE(ReadFileAll(path, now));
  ASSERT_TRUE(WriteFileAtomic(path, now.substr(0, now.size() / 2)));
  start(false, "a file cut short");
  start(true, "the file written after the cut one");

  // A folder that cannot be written to costs the next start its cache, not its program.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  start(false, "no folder");
  start(false, "still no folder");
}

}  // namespace
