// The real window under an X server (run it with xvfb-run): the time from start-up to the first
// presented frame (SDL, the GL 3.3 context, the shader compile, the fonts and the first frame),
// then how many frames an idle window draws in 10 seconds with no animation running.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/renderer.h"
#include "platform/window.h"

namespace {

using Clock = std::chrono::steady_clock;

Renderer* g_renderer = nullptr;

void BM_StartupAndIdle(benchmark::State& state) {
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    platform::FrameHooks hooks;
    hooks.init = [](Renderer* renderer, TextEngine*) { g_renderer = renderer; };
    hooks.background = [] { return Color{0.08f, 0.09f, 0.11f, 1}; };
    if (!platform::Create("Velmora Desktop", 1360, 860, hooks)) {
      state.SkipWithError("no window (run under xvfb-run)");
      return;
    }
    double first_frame_ms = 0;
    uint64_t frames_at_rest = 0;
    std::atomic<bool> idle_started{false};
    platform::Host host;
    host.on_pre_frame = [&] {
      // The pre-frame of the second frame runs once the first has been presented.
      if (platform::FramesDrawn() == 1 && first_frame_ms == 0) {
        first_frame_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      }
    };
    host.on_frame = [&] {
      g_renderer->FillRoundRect({20, 20, 300, 120}, {0.3f, 0.5f, 0.9f, 1}, 8);
      if (platform::FramesDrawn() == 0) platform::Wake();
      if (platform::FramesDrawn() == 1) {
        frames_at_rest = platform::FramesDrawn() + 1;
        idle_started = true;
      }
    };
    std::thread closer([&] {
      while (!idle_started) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      std::this_thread::sleep_for(std::chrono::seconds(10));
      platform::Close();
    });
    platform::Run(&host);
    closer.join();
    const uint64_t idle_frames = platform::FramesDrawn() - frames_at_rest;
    state.SetIterationTime(first_frame_ms / 1000.0);
    state.counters["startup_ms"] = first_frame_ms;
    state.counters["idle_frames_10s"] = static_cast<double>(idle_frames);
    state.counters["idle_fps"] = static_cast<double>(idle_frames) / 10.0;
  }
}
BENCHMARK(BM_StartupAndIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
