// Batching cost of a heavy frame: 10,000 rounded rectangles and 20,000 glyph quads (a full table
// of text) through the renderer into its layers, on the headless backend, so only the CPU side is
// measured.
#include <benchmark/benchmark.h>

#include "platform/headless_backend.h"
#include "platform/renderer.h"

namespace {

void BM_BatchHeavyFrame(benchmark::State& state) {
  HeadlessRenderBackend backend;
  Renderer renderer;
  renderer.Init(&backend);
  const Color fill{0.2f, 0.3f, 0.4f, 1};
  const Color text{0.9f, 0.9f, 0.9f, 1};
  constexpr TextureId kAtlas = 7;
  for (auto _ : state) {
    renderer.BeginFrame(2560, 1600, 1.5f, 34.0f);
    for (int row = 0; row < 100; ++row) {
      renderer.PushClip({0, row * 16.0f, 1700, 16});
      for (int i = 0; i < 100; ++i) {
        renderer.FillRoundRect({i * 17.0f, row * 16.0f, 15, 14}, fill, 4);
      }
      for (int g = 0; g < 200; ++g) {
        renderer.AddGlyphQuad(kAtlas, {g * 8.0f, row * 16.0f + 2, 7, 11}, {0.01f * (g % 90), 0.02f, 0.004f, 0.006f}, text);
      }
      renderer.PopClip();
    }
    renderer.EndFrame();
    benchmark::DoNotOptimize(renderer.GetLayerData(0).vertices.data());
  }
  state.counters["quads"] = 30000;
}
BENCHMARK(BM_BatchHeavyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
