// Input that arrives all at once, handed to real toolkit frames through the window's input path
// (the headless driver's frames, as the window would draw them minus the GPU): a burst of 1,000
// typed characters into a focused field, 200 clicks on a button in one batch, and a mouse that
// moves and scrolls at once (500 moves alternating with 500 wheel notches; one second of a
// 1000 Hz mouse with 63 notches among its moves, or among the first half of them). Each reports
// the frames the batch took (frames), what the screen got from it (chars, clicks, notches) and
// the time per batch.
#include <SDL_events.h>
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ui/button.h"
#include "ui/context.h"
#include "ui/text_input.h"
#include "ui_driver.h"

namespace {

SDL_Event Key(bool down, SDL_Keycode sym) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  return e;
}

SDL_Event Button(bool down, Vec2 p) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.clicks = 1;
  e.button.x = static_cast<int>(p.x);
  e.button.y = static_cast<int>(p.y);
  return e;
}

SDL_Event Motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event WheelNotch() {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = 1;
  e.wheel.y = 1;
  return e;
}

struct Form {
  std::string text;
  int clicks = 0;
  float notches = 0;
};

void DrawForm(Form& form) {
  ui::TextField("Notes", form.text, {});
  if (ui::Button("Add", ui::ButtonVariant::Primary, 0, 0, true)) ++form.clicks;
  for (const ui::WheelTurn& turn : ui::GetInput()->wheel) form.notches += turn.notches;
}

Vec2 Centre(Rect r) { return Vec2{r.x + r.w * 0.5f, r.y + r.h * 0.5f}; }

void BM_TypedBurst(benchmark::State& state) {
  uitest::UiDriver ui;
  Form form;
  ui.Show([&] { DrawForm(form); });
  ui.Click("##field_Notes");
  std::vector<SDL_Event> events;
  for (int i = 0; i < 1000; ++i) {
    const char letter = static_cast<char>('a' + i % 26);
    events.push_back(Key(true, letter));
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = letter;
    events.push_back(text);
    events.push_back(Key(false, letter));
  }
  int64_t frames = 0, batches = 0;
  size_t chars = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.text.clear();
    ui.Frame();
    const int before = ui.FramesDrawn();
    state.ResumeTiming();
    ui.Deliver(events);
    state.PauseTiming();
    frames += ui.FramesDrawn() - before;
    chars += form.text.size();
    ++batches;
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(batches);
  state.counters["chars"] = static_cast<double>(chars) / static_cast<double>(batches);
}
BENCHMARK(BM_TypedBurst)->Unit(benchmark::kMillisecond);

void BM_ClicksInOneBatch(benchmark::State& state) {
  uitest::UiDriver ui;
  Form form;
  ui.Show([&] { DrawForm(form); });
  ui.Hover("Add");
  const Vec2 at = Centre(ui.RectOf("Add"));
  ui.MoveTo(Vec2{static_cast<float>(static_cast<int>(at.x)), static_cast<float>(static_cast<int>(at.y))});
  std::vector<SDL_Event> events;
  for (int i = 0; i < 200; ++i) {
    events.push_back(Button(true, at));
    events.push_back(Button(false, at));
  }
  int64_t frames = 0, clicks = 0, batches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.clicks = 0;
    const int before = ui.FramesDrawn();
    state.ResumeTiming();
    ui.Deliver(events);
    state.PauseTiming();
    frames += ui.FramesDrawn() - before;
    clicks += form.clicks;
    ++batches;
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(batches);
  state.counters["clicks"] = static_cast<double>(clicks) / static_cast<double>(batches);
}
BENCHMARK(BM_ClicksInOneBatch)->Unit(benchmark::kMillisecond);

// Moves over the window with wheel notches among them: range(0) moves, range(1) notches spread
// evenly over the first range(2) moves; the moves after the last notch go on over the window.
void BM_MotionAndWheel(benchmark::State& state) {
  const int moves = static_cast<int>(state.range(0));
  const int notches = static_cast<int>(state.range(1));
  const int notch_moves = static_cast<int>(state.range(2));
  uitest::UiDriver ui;
  Form form;
  ui.Show([&] { DrawForm(form); });
  std::vector<SDL_Event> events;
  int given = 0;
  for (int i = 0; i < moves; ++i) {
    events.push_back(Motion(400 + i % 300, 300 + (i / 300) % 200));
    // A notch after every (notch_moves / notches)-th move.
    if (given < notches && (i + 1) * notches / notch_moves > given) {
      events.push_back(WheelNotch());
      ++given;
    }
  }
  int64_t frames = 0, batches = 0;
  double seen = 0;
  for (auto _ : state) {
    state.PauseTiming();
    form.notches = 0;
    const int before = ui.FramesDrawn();
    state.ResumeTiming();
    ui.Deliver(events);
    state.PauseTiming();
    frames += ui.FramesDrawn() - before;
    seen += form.notches;
    ++batches;
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(frames) / static_cast<double>(batches);
  state.counters["notches"] = seen / static_cast<double>(batches);
}
BENCHMARK(BM_MotionAndWheel)
    ->Args({500, 500, 500})
    ->Args({1000, 63, 1000})
    ->Args({1000, 63, 500})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
