// Frames of the lock card while a passcode is being checked: the key derivation (PBKDF2-SHA256,
// two blocks at 600,000 iterations) runs on its own thread, so the UI thread keeps drawing the
// card ("Unlocking...") at frame rate. Each timed iteration is one whole App frame through the
// headless driver, signed in against devservice; whenever a derivation ends, the next one is
// started outside the timing. The counters say how many frames were drawn during derivations and
// how long one derivation took and the longest frame drawn meanwhile: a longest frame near the
// derivation's time would show that it ran inside the frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app_harness.h"

namespace {

constexpr char kPasscode[] = "river-stone-42";

void BM_LockCardFrameDuringDerivation(benchmark::State& state) {
  apptest::AppHarness h;
  if (!h.SignIn("demo", "demo-password")) {
    state.SkipWithError("could not sign in against devservice");
    return;
  }
  AppLock& lock = h.app->lock;
  lock.new_passcode = kPasscode;
  lock.confirm_passcode = kPasscode;
  lock.TurnOn();
  if (!h.ui.WaitUntil([&] { return !lock.Deriving(); }, 60) || !lock.Enabled()) {
    state.SkipWithError("the lock could not be turned on");
    return;
  }

  using Clock = std::chrono::steady_clock;
  int64_t derivations = 0;
  int64_t frames = 0;
  Clock::time_point started{};
  double derive_seconds = 0;
  double longest = 0;
  auto start_derivation = [&] {
    if (!lock.locked) lock.LockNow();
    lock.passcode_input = kPasscode;
    lock.TryUnlock();
    started = Clock::now();
  };
  start_derivation();
  for (auto _ : state) {
    if (!lock.Deriving()) {
      state.PauseTiming();
      derive_seconds += std::chrono::duration<double>(Clock::now() - started).count();
      ++derivations;
      h.ui.Frame();  // the frame that hands the result over unlocks
      start_derivation();
      state.ResumeTiming();
    }
    const Clock::time_point frame_start = Clock::now();
    h.ui.Frame();
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - frame_start).count());
    ++frames;
  }
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["longest_frame_ms"] = longest * 1000;
  state.counters["derivations"] = static_cast<double>(derivations);
  if (derivations > 0) state.counters["derive_s"] = derive_seconds / static_cast<double>(derivations);
  h.ui.WaitUntil([&] { return !lock.Deriving(); }, 60);
}
BENCHMARK(BM_LockCardFrameDuringDerivation)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
