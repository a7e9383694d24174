// Cost of the text calls every widget makes: measuring and drawing a 40-character label, cutting
// it with an ellipsis, wrapping a paragraph, and rasterising glyphs on first use. The global
// allocator is counted, so each benchmark also reports the heap allocations one call makes once
// the glyph cache is warm (steady state must make none for measuring and drawing).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_counter.h"
#include "core/text.h"
#include "platform/font_catalog.h"
#include "platform/headless_backend.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"

namespace {

constexpr char kLabel[] = "Licence key VLM-4F7A-91C2 for customer 42";  // 40 characters
constexpr char kParagraph[] =
    "Restoring a backup replaces the application's keys, users, variables and settings with the "
    "ones in the file. Members keep their sessions; every change after the backup was made is "
    "lost. Download a fresh backup first if you may need today's data again.";

// The engine on the system's fonts, as the program runs it, at a desktop scale.
struct TextSetup {
  TextSetup() {
    renderer.Init(&backend);
    if (!text.Init(&backend)) std::abort();
    text.SetScale(1.25f);
    renderer.BeginFrame(1700, 1075, 1.25f, 34);
  }
  HeadlessRenderBackend backend;
  Renderer renderer;
  TextEngine text;
};

void ReportAllocations(benchmark::State& state, uint64_t before) {
  const double calls = static_cast<double>(state.iterations());
  state.counters["allocs_per_call"] =
      static_cast<double>(AllocationCount() - before) / calls;
}

void BM_MeasureText40(benchmark::State& state) {
  TextSetup s;
  s.text.MeasureText(kLabel, kFontRegular, 14);  // warm the glyph cache and scratch buffers
  const uint64_t before = AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.text.MeasureText(kLabel, kFontRegular, 14));
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_MeasureText40);

void BM_DrawText40(benchmark::State& state) {
  TextSetup s;
  const Color color{0.9f, 0.9f, 0.9f, 1};
  // Warm the cache and give the layer room for a frame's worth of labels.
  for (int i = 0; i < 1000; ++i) s.text.DrawText(&s.renderer, {10, 10}, kLabel, kFontRegular, 14, color);
  const uint64_t before = AllocationCount();
  int in_frame = 0;
  for (auto _ : state) {
    if (++in_frame == 1000) {  // a new frame keeps the layers' capacity
      state.PauseTiming();
      s.renderer.BeginFrame(1700, 1075, 1.25f, 34);
      in_frame = 0;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(s.text.DrawText(&s.renderer, {10, 10}, kLabel, kFontRegular, 14, color));
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_DrawText40);

void BM_EllipsizeText40(benchmark::State& state) {
  TextSetup s;
  const float width = s.text.MeasureText(kLabel, kFontRegular, 14);
  const float max_width = state.range(0) ? width * 0.6f : width;
  const uint64_t before = AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.text.EllipsizeText(kLabel, kFontRegular, 14, max_width));
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_EllipsizeText40)->Arg(0)->Arg(1)->ArgName("cut");

void BM_WrapParagraph(benchmark::State& state) {
  TextSetup s;
  const uint64_t before = AllocationCount();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.text.WrapText(kParagraph, kFontRegular, 14, 320));
  }
  ReportAllocations(state, before);
}
BENCHMARK(BM_WrapParagraph);

// First use of the printable ASCII set at 14 DIPs: rasterising and packing 95 glyphs.
void BM_RasteriseAscii(benchmark::State& state) {
  TextSetup s;
  float scale = 1.25f;
  for (auto _ : state) {
    state.PauseTiming();
    scale = scale == 1.25f ? 1.5f : 1.25f;  // a scale change drops every glyph
    s.text.SetScale(scale);
    state.ResumeTiming();
    for (uint32_t cp = 0x20; cp < 0x7F; ++cp) {
      benchmark::DoNotOptimize(s.text.GetGlyph(kFontRegular, s.text.QuantizeSize(14), cp));
    }
  }
  state.counters["glyphs"] = 95;
}
BENCHMARK(BM_RasteriseAscii)->Unit(benchmark::kMicrosecond);

// A frame with more distinct characters than the atlas holds (a long text in a script of
// thousands of characters): 12,000 of them at 24 DIPs, in lines of 40, each line measured and then
// drawn as a label is, then the flush, which clears the full atlas for the next frame.
void BM_FrameOverflowingTheAtlas(benchmark::State& state) {
  TextSetup s;
  const Color color{0.9f, 0.9f, 0.9f, 1};
  std::vector<std::string> lines;
  for (uint32_t first = 0x4E00; first < 0x4E00 + 12000; first += 40) {
    std::u32string line;
    for (uint32_t cp = first; cp < first + 40; ++cp) line.push_back(cp);
    lines.push_back(Utf32ToUtf8(line));
  }
  auto frame = [&] {
    s.renderer.BeginFrame(1700, 1075, 1.25f, 34);
    float y = 0;
    for (const std::string& line : lines) {
      const float w = s.text.MeasureText(line, kFontRegular, 24);
      benchmark::DoNotOptimize(s.text.DrawText(&s.renderer, {10, y}, line, kFontRegular, 24, color) + w);
      y = y > 1000 ? 0 : y + 30;
    }
    s.text.FlushAtlas();
  };
  frame();  // the fallback font of each character is looked up once for the program's run
  const int before = s.text.GlyphsRasterized();
  for (auto _ : state) frame();
  state.counters["rasterised_per_frame"] =
      static_cast<double>(s.text.GlyphsRasterized() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_FrameOverflowingTheAtlas)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
