// The real window under Xvfb: it opens at its size, draws through the GL renderer and the text
// engine, and what reaches the back buffer is read back, checked and written as a PNG into the
// build folder.
#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "platform/animation_setting.h"
#include "platform/backdrop.h"
#include "platform/display_capture.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "platform/window.h"
#include "platform/window_geometry.h"
#include "support/ui/hang_guard.h"

namespace {

using display::At;
using display::Pixel;
using display::Watchdog;
using display::WritePng;

Renderer* g_renderer = nullptr;
TextEngine* g_text = nullptr;

constexpr Color kWindowBackground{0.08f, 0.09f, 0.11f, 1};
constexpr Color kFillRed{0.9f, 0.1f, 0.1f, 1};
constexpr Color kGreen{0.1f, 0.8f, 0.3f, 1};
constexpr Color kBlue{0.2f, 0.4f, 1.0f, 1};
constexpr Color kWhite{1, 1, 1, 1};

bool Near(Pixel p, Color c, int tolerance = 6) {
  return std::abs(p.r - static_cast<int>(c.r * 255 + 0.5f)) <= tolerance &&
         std::abs(p.g - static_cast<int>(c.g * 255 + 0.5f)) <= tolerance &&
         std::abs(p.b - static_cast<int>(c.b * 255 + 0.5f)) <= tolerance;
}

// A 2 x 2 image with one half-transparent pixel, premultiplied as decoded images are.
Texture MakeImage() {
  const uint8_t bgra[16] = {
      0, 0, 255, 255,    255, 0, 0, 255,     // red, blue
      0, 255, 0, 255,    64, 64, 64, 128,    // green, white at half alpha (premultiplied)
  };
  return g_renderer->CreateTexture(bgra, 2, 2);
}

void DrawScene(const Texture& image) {
  Renderer& r = *g_renderer;
  r.FillRoundRect({20, 20, 200, 100}, kFillRed, 0);
  r.FillRoundRect({240, 20, 200, 100}, kGreen, 24);
  r.StrokeRoundRect({460, 20, 200, 100}, kBlue, 12, 3);
  r.FillCircle({760, 70}, 50, kBlue);
  r.AddLine({860, 30}, {1060, 110}, kWhite, 4);
  r.AddImage(image.id(), {1100, 20, 100, 100}, kWhite, 0, {0, 0, 1, 1});
  r.AddImage(image.id(), {1220, 20, 100, 100}, kWhite, 50, {0, 0, 1, 1});
  r.PushAlpha(0.5f);
  r.FillRoundRect({20, 140, 200, 60}, kWhite, 8);
  r.PopAlpha();
  r.SetLayer(3);
  r.FillRoundRect({100, 170, 60, 60}, kGreen, 0);  // a higher layer covers the white bar
  r.SetLayer(0);
  r.PushClip({240, 140, 100, 60});
  r.FillRoundRect({240, 140, 400, 60}, kBlue, 0);  // cut at x = 340
  r.PopClip();

  const char* samples[] = {"Regular 400 - Velmora", "Medium 500 - Licence keys", "Semibold 600 - Users",
                           "Bold 700 - Applications", "Mono: 7F3A-29C1-0B44"};
  float y = 260;
  for (int slot = 0; slot < 5; ++slot) {
    g_text->DrawText(g_renderer, {20, y}, samples[slot], slot, 20, kWhite);
    y += 34;
  }
  const uint32_t icons[] = {0xE713, 0xE72E, 0xE77B, 0xE8A5, 0xE74D};
  for (int i = 0; i < 5; ++i) g_text->DrawIconGlyph(g_renderer, {20.0f + i * 40, y, 32, 32}, icons[i], 24, kWhite);
}

TEST(WindowDisplay, OpensAtItsSizeDrawsAndResizesAfterTheFrame) {
  platform::PinDpiScale(1.0f);
  platform::FrameHooks hooks;
  hooks.init = [](Renderer* renderer, TextEngine* text) {
    g_renderer = renderer;
    g_text = text;
  };
  hooks.background = [] { return kWindowBackground; };
  ASSERT_TRUE(platform::Create("Velmora Desktop", 1360, 860, hooks));
  ASSERT_NE(g_renderer, nullptr);
  int w = 0, h = 0;
  SDL_GetWindowSize(platform::GetSdlWindow(), &w, &h);
  EXPECT_EQ(w, 1360);
  EXPECT_EQ(h, 860);
  EXPECT_FLOAT_EQ(platform::GetCaptionHeight(), 34.0f);

  Texture image = MakeImage();
  ASSERT_TRUE(image);
  // Frame 1 draws shapes, images and text; frame 2 the backdrop with its particles, a few seconds
  // into its animation; frame 3 only looks at the size asked for in frame 2.
  platform::OverrideAnimations(1);
  int frame = 0;
  int size_during_frame = 0, size_after_frame = 0;
  platform::Capture shapes;
  platform::Host host;
  host.on_frame = [&] {
    ++frame;
    if (frame == 1) {
      DrawScene(image);
      platform::RequestCapture();
      platform::Wake();
    } else if (frame == 2) {
      shapes = platform::LastCapture();
      BackdropScene scene;
      scene.renderer = g_renderer;
      scene.viewport = {1360, 826};
      scene.background = kWindowBackground;
      DrawBackdrop(scene, 100.0, 1.0f);  // sets the intro start
      g_renderer->BeginFrame(1360, 860, 1.0f, 34.0f);
      EXPECT_TRUE(DrawBackdrop(scene, 104.0, 1.0f));
      platform::RequestCapture();
      platform::SetSize(500, 620);
      SDL_GetWindowSize(platform::GetSdlWindow(), &size_during_frame, nullptr);
    } else if (frame == 3) {
      SDL_GetWindowSize(platform::GetSdlWindow(), &size_after_frame, nullptr);
      platform::Close();
    }
  };
  Watchdog watchdog(20);
  EXPECT_EQ(platform::Run(&host), 0);
  image.Reset();
  platform::OverrideAnimations(-1);

  EXPECT_EQ(size_during_frame, 1360);  // deferred while the frame is being built
  EXPECT_EQ(size_after_frame, 500);    // applied once it was presented

  const platform::Capture& c = shapes;
  ASSERT_EQ(c.width, 1360);
  ASSERT_EQ(c.height, 860);
  std::printf("screenshot: %s\n", WritePng(c, "window_display.png").c_str());
  const int top = 34;  // the caption strip lies above the toolkit's origin
  EXPECT_TRUE(Near(At(c, 5, 5), kWindowBackground));
  EXPECT_TRUE(Near(At(c, 120, top + 70), kFillRed));
  EXPECT_TRUE(Near(At(c, 340, top + 70), kGreen));
  EXPECT_TRUE(Near(At(c, 242, top + 22), kWindowBackground));  // outside the rounded corner
  EXPECT_TRUE(Near(At(c, 461, top + 70), kBlue));        // the ring...
  EXPECT_TRUE(Near(At(c, 560, top + 70), kWindowBackground));  // ... is hollow
  EXPECT_TRUE(Near(At(c, 760, top + 70), kBlue));
  EXPECT_TRUE(Near(At(c, 960, top + 70), kWhite, 30));   // on the line
  EXPECT_TRUE(Near(At(c, 1125, top + 45), {1, 0, 0, 1}, 40));  // image texel colours, left top red
  EXPECT_TRUE(Near(At(c, 1235, top + 30), kWindowBackground));  // the round image's corner is cut
  // The half-transparent texel composites premultiplied: 64 + 20 x (1 - 0.5), not 64 x 0.5 + 10.
  EXPECT_NEAR(At(c, 1198, top + 118).r, 74, 8);
  // Half-transparent white over the background, no darker than it (no dark fringe).
  const Pixel half = At(c, 60, top + 150);
  EXPECT_NEAR(half.r, (255 + 20) / 2, 8);
  EXPECT_TRUE(Near(At(c, 130, top + 200), kGreen));     // layer 3 over layer 0
  EXPECT_TRUE(Near(At(c, 300, top + 170), kBlue));
  EXPECT_TRUE(Near(At(c, 400, top + 170), kWindowBackground));  // clipped away

  // Text: every slot line has lit pixels.
  for (int slot = 0; slot < 5; ++slot) {
    int lit = 0;
    for (int y = top + 260 + slot * 34; y < top + 290 + slot * 34; ++y) {
      for (int x = 20; x < 300; ++x) lit += At(c, x, y).r > 128;
    }
    EXPECT_GT(lit, 60) << "slot " << slot;
  }
  int icon_lit = 0;
  for (int y = top + 430; y < top + 462; ++y) {
    for (int x = 20; x < 220; ++x) icon_lit += At(c, x, y).r > 128;
  }
  EXPECT_GT(icon_lit, 60);

  // The backdrop: the photo fills the area below the caption, with bright rings in the corners
  // and a dark middle.
  const platform::Capture& b = platform::LastCapture();
  ASSERT_EQ(b.width, 1360);
  std::printf("screenshot: %s\n", WritePng(b, "window_backdrop.png").c_str());
  int bright = 0, dark = 0;
  for (int y = top; y < b.height; y += 4) {
    for (int x = 0; x < b.width; x += 4) {
      const Pixel p = At(b, x, y);
      bright += p.r + p.g + p.b > 450;
      dark += p.r + p.g + p.b < 120;
    }
  }
  EXPECT_GT(bright, 200);
  EXPECT_GT(dark, 20000);
  EXPECT_TRUE(Near(At(b, 5, 5), kWindowBackground));  // the caption strip is not covered
}

}  // namespace


namespace {

// What the toolkit's begin-frame hook saw, frame by frame.
struct SeenFrame {
  float mouse_x;
  bool pressed;
  double now;
};
std::vector<SeenFrame> g_seen;
double g_wake_delay = -1;

SDL_Event MouseButton(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = SDL_GetWindowID(platform::GetSdlWindow());
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  return e;
}

TEST(WindowLoop, DrawsOnInputWakesAndDeadlinesOnly) {
  platform::PinDpiScale(1.0f);
  platform::FrameHooks hooks;
  hooks.begin_frame = [](const ui::InputState* input, Vec2, double now) {
    g_seen.push_back({input->mouse_x, input->mouse_pressed[0], now});
  };
  hooks.wake_delay = [] { return g_wake_delay; };
  ASSERT_TRUE(platform::Create("Velmora Desktop", 800, 600, hooks));

  // Stages advance on what happened, not on frame numbers: the window system may add frames of
  // its own (exposure, focus).
  int stage = 0;
  double deadline_asked_at = 0;
  bool deadline_frame = false;
  std::thread waker;
  platform::Host host;
  host.on_frame = [&] {
    const SeenFrame& seen = g_seen.back();
    if (stage == 0) {
      SDL_Event press = MouseButton(200, 134);  // a press at a new spot
      SDL_PushEvent(&press);
      stage = 1;
    } else if (stage == 1 && seen.pressed) {
      waker = std::thread([] { platform::Wake(); });  // a wake from another thread draws a frame
      stage = 2;
    } else if (stage == 2) {
      g_wake_delay = 0.25;  // a timed redraw, with nothing else to wake the loop
      deadline_asked_at = seen.now;
      stage = 3;
    } else if (stage == 3 && seen.now - deadline_asked_at >= 0.25) {
      deadline_frame = true;
      g_wake_delay = -1;
      platform::Close();
    }
  };
  Watchdog watchdog(20);
  platform::Run(&host);
  if (waker.joinable()) waker.join();

  EXPECT_TRUE(deadline_frame);
  size_t press = 0;
  while (press < g_seen.size() && !g_seen[press].pressed) ++press;
  ASSERT_LT(press, g_seen.size());
  EXPECT_FLOAT_EQ(g_seen[press].mouse_x, 200.0f);  // the frame sees the press where it happened
  ASSERT_LT(press + 1, g_seen.size());
  EXPECT_FALSE(g_seen[press + 1].pressed);  // the press belonged to one frame only
}

}  // namespace

namespace {

SDL_Event WindowEventOf(uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = SDL_GetWindowID(platform::GetSdlWindow());
  e.window.event = what;
  return e;
}

// A backdrop-like screen that asks for a frame at once, every frame: while minimised nothing is
// drawn all the same, yet finished work (the pre-frame) is still taken in on each wake; restored,
// it draws again. Each step waits for what the loop did, never for a time: the window stays
// minimised until the loop's own 5-second timer has fired, a stretch in which a loop that drew
// would have drawn many frames.
TEST(WindowLoop, MinimisedWindowDrawsNothingButTakesInWork) {
  platform::PinDpiScale(1.0f);
  platform::FrameHooks hooks;
  hooks.wake_delay = [] { return 0.0; };
  ASSERT_TRUE(platform::Create("Velmora Desktop", 800, 600, hooks));

  constexpr int kWakes = 3;
  // Set on the loop's thread and read by the helper's, or the other way round.
  std::atomic<bool> minimised{false}, timer_minimised{false}, restore_sent{false}, ended{false};
  std::atomic<int> pre_frames_minimised{0};
  int frames_minimised = 0;
  bool restored_frame = false;
  std::vector<platform::SystemEvent> events;
  std::thread helper;
  platform::Host host;
  host.on_pre_frame = [&] {
    if (minimised && !restore_sent) ++pre_frames_minimised;
  };
  host.on_timer = [&] { timer_minimised = minimised.load(); };
  host.on_system_event = [&](platform::SystemEvent e) {
    events.push_back(e);
    if (e == platform::SystemEvent::Minimized) minimised = true;
  };
  host.on_frame = [&] {
    if (restore_sent) {
      restored_frame = true;
      platform::Close();
    } else if (minimised) {
      ++frames_minimised;
    } else if (!helper.joinable()) {
      helper = std::thread([&] {
        SDL_Event minimise = WindowEventOf(SDL_WINDOWEVENT_MINIMIZED);
        SDL_PushEvent(&minimise);
        // Work finished while minimised, again and again: each wake is taken in before the next.
        for (int wake = 1; wake <= kWakes; ++wake) {
          platform::Wake();
          testwait::PollUntil([&] { return pre_frames_minimised >= wake || ended; });
        }
        testwait::PollUntil([&] { return timer_minimised || ended; });
        restore_sent = true;
        SDL_Event restored = WindowEventOf(SDL_WINDOWEVENT_RESTORED);
        SDL_PushEvent(&restored);
      });
    }
  };
  {
    Watchdog watchdog(static_cast<int>(testwait::kHangGuardSeconds));
    platform::Run(&host);
  }
  ended = true;
  if (helper.joinable()) helper.join();

  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], platform::SystemEvent::Minimized);
  EXPECT_GE(pre_frames_minimised.load(), kWakes) << "the wakes took in the work";
  EXPECT_TRUE(timer_minimised) << "the timer's stretch was not waited out";
  EXPECT_EQ(frames_minimised, 0) << "drawn while minimised";
  EXPECT_TRUE(restored_frame) << "drawing resumed on restore";
}

}  // namespace

namespace {

// What the timer test's loop has done, for its wake-delay hook (a plain function).
bool g_timer_fired = false;
bool g_close_asked = false;

TEST(WindowLoop, TheFiveSecondTimerRunsWithoutDrawing) {
  platform::PinDpiScale(1.0f);
  int frames = 0, frames_at_timer = -1;
  double timer_at = -1;
  g_timer_fired = g_close_asked = false;
  // The loop asks for its wake delay once it has handled what came, just before it draws a frame
  // that is due or waits for the next event. The first time after the timer, the close is asked
  // for: queued behind what the timer did, it lets a frame the timer caused be drawn and nothing
  // after it.
  platform::FrameHooks hooks;
  hooks.wake_delay = [] {
    if (g_timer_fired && !g_close_asked) {
      g_close_asked = true;
      platform::Close();
    }
    return -1.0;
  };
  ASSERT_TRUE(platform::Create("Velmora Desktop", 800, 600, hooks));
  platform::Host host;
  host.on_frame = [&] { ++frames; };
  host.on_timer = [&] {
    timer_at = platform::Now();
    frames_at_timer = frames;
    g_timer_fired = true;
  };
  const double run_at = platform::Now();
  {
    Watchdog watchdog(static_cast<int>(testwait::kHangGuardSeconds));
    platform::Run(&host);
  }
  ASSERT_GE(timer_at, 0) << "the timer never fired";
  // Never early; late only by what a loaded machine adds to the first frame and the wait.
  EXPECT_GE(timer_at - run_at, 4.9);
  EXPECT_LE(timer_at - run_at, 7.0);
  EXPECT_GE(frames, 1);
  EXPECT_EQ(frames, frames_at_timer);  // the timer itself drew nothing
}

}  // namespace

namespace {

// The window manager (here the test, through SDL as a window manager's resize arrives) makes the
// window smaller than its smallest size: it grows back, and grows back again when the same size
// is asked later; only the same size set again at once, as a window manager that insists answers
// the grow-back, is kept instead of resizing back and forth.
TEST(WindowDisplay, GrowsBackToItsSmallestSizeUnlessTheWindowManagerInsists) {
  // Seconds after a grow-back: another ask, not an answer to it.
  constexpr double kLater = platform::kInsistSeconds + 1.0;
  platform::PinDpiScale(1.0f);
  ASSERT_TRUE(platform::Create("Velmora Desktop", 800, 600, platform::FrameHooks()));
  SDL_Window* window = platform::GetSdlWindow();
  using Size = std::pair<int, int>;
  const auto size = [window] {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    return Size(w, h);
  };
  const Size too_small(700, 500);
  int stage = 0, frames_in_stage = 0;
  double stage_began = 0;
  Size asked, grown_back, grown_back_later, insisted;
  platform::Host host;
  host.on_frame = [&] {
    ++frames_in_stage;
    const auto next = [&] {
      ++stage;
      frames_in_stage = 0;
      stage_began = platform::Now();
    };
    // A grow-back shows in the size once the window system has done it; a size kept stays,
    // which shows only as frames go by without a change.
    const bool grown = size() != too_small;
    if (stage == 0) {
      platform::SetSize(1000, 700, Vec2{900, 650});
      next();
    } else if (stage == 1 && size() == Size(1000, 700)) {
      asked = size();
      SDL_SetWindowSize(window, too_small.first, too_small.second);
      next();
    } else if (stage == 2 && grown) {
      grown_back = size();
      next();
    } else if (stage == 3 && platform::Now() - stage_began > kLater) {
      SDL_SetWindowSize(window, too_small.first, too_small.second);
      next();
    } else if (stage == 4 && grown) {
      grown_back_later = size();
      SDL_SetWindowSize(window, too_small.first, too_small.second);
      next();
    } else if (stage == 5 && frames_in_stage > 10) {
      insisted = size();
      platform::Close();
    }
    platform::Wake();
  };
  Watchdog watchdog(static_cast<int>(testwait::kHangGuardSeconds));
  EXPECT_EQ(platform::Run(&host), 0);
  EXPECT_EQ(asked, Size(1000, 700));
  EXPECT_EQ(grown_back, Size(900, 650));
  EXPECT_EQ(grown_back_later, Size(900, 650)) << "the same size asked again later was kept";
  EXPECT_EQ(insisted, too_small);
}

}  // namespace

namespace {

// The stand-in for a display system that, while g_holding, holds each swap waiting for its refresh
// far longer than a frame, as a desktop does while the window is on no monitor; a swap that does
// not wait for the refresh is never held. Each swap is kept, in order: its interval, and the
// longest it can have taken (since its frame began), before any hold.
constexpr double kHeldSwapSeconds = 4 * platform::kOutOfViewSwapSeconds;
struct SeenSwap {
  int interval;
  double took_at_most;
};
std::vector<SeenSwap> g_swaps;
bool g_holding = true;
bool g_shown_at_first_swap = false;

// The window system's own window events (the exposure and the pointer's entry as the window
// shows) come when they come: they are kept from the loop, and the test alone says what comes.
constexpr Sint32 kPushedByTest = 0x7E57;
int KeepWindowEventsOfTheTest(void*, SDL_Event* e) {
  return e->type != SDL_WINDOWEVENT || e->window.data1 == kPushedByTest;
}

void HoldSwapsThatWait(int interval) {
  if (g_swaps.empty()) {
    g_shown_at_first_swap = (SDL_GetWindowFlags(platform::GetSdlWindow()) & SDL_WINDOW_SHOWN) != 0;
  }
  g_swaps.push_back({interval, platform::Now() - g_seen.back().now});
  if (interval != 0 && g_holding) {
    std::this_thread::sleep_for(std::chrono::duration<double>(kHeldSwapSeconds));
  }
}

// How many of the swaps after a step wait for the display.
enum class Waits { kNone, kOne, kEvery };

// What comes to the window, one step at a time: a window event (none for SDL_WINDOWEVENT_NONE),
// then a press, or the quit a signal brings; and whether the display holds the swaps that wait
// for it from then on.
struct ViewStep {
  const char* what;
  uint8_t event;
  bool quit;
  bool holding;
  Waits waits;
};

// The window is out of view from its start, and the display holds every swap that waits for it:
// after the first, no frame waits until the window says it is in view again, and then one, so
// that presses are taken and the quit ends the loop without waiting for the display. Once the
// display no longer holds them, every swap waits for it, except while the window is hidden. The
// window is shown before anything is swapped.
TEST(WindowLoop, AWindowOutOfViewIsPresentedWithoutWaitingUntilItComesIntoView) {
  const ViewStep steps[] = {
      {"a press", SDL_WINDOWEVENT_NONE, false, true, Waits::kNone},
      {"another press", SDL_WINDOWEVENT_NONE, false, true, Waits::kNone},
      {"the focus gained", SDL_WINDOWEVENT_FOCUS_GAINED, false, true, Waits::kOne},
      {"an exposure", SDL_WINDOWEVENT_EXPOSED, false, true, Waits::kOne},
      {"the pointer entering", SDL_WINDOWEVENT_ENTER, false, true, Waits::kOne},
      {"a move", SDL_WINDOWEVENT_MOVED, false, true, Waits::kOne},
      {"a restore", SDL_WINDOWEVENT_RESTORED, false, true, Waits::kOne},
      {"the focus lost", SDL_WINDOWEVENT_FOCUS_LOST, false, true, Waits::kNone},
      {"the pointer leaving", SDL_WINDOWEVENT_LEAVE, false, true, Waits::kNone},
      {"the focus gained on a monitor", SDL_WINDOWEVENT_FOCUS_GAINED, false, false, Waits::kEvery},
      {"a press on a monitor", SDL_WINDOWEVENT_NONE, false, false, Waits::kEvery},
      {"the window hidden", SDL_WINDOWEVENT_HIDDEN, false, false, Waits::kNone},
      {"the window shown again", SDL_WINDOWEVENT_SHOWN, false, false, Waits::kEvery},
      {"the quit", SDL_WINDOWEVENT_NONE, true, false, Waits::kNone},
  };
  constexpr size_t kSteps = std::size(steps);
  platform::PinDpiScale(1.0f);
  platform::FrameHooks hooks;
  hooks.begin_frame = [](const ui::InputState* input, Vec2, double now) {
    g_seen.push_back({input->mouse_x, input->mouse_pressed[0], now});
  };
  hooks.wake_delay = [] { return 0.0; };  // an animated screen: a frame at once, every time
  g_seen.clear();
  g_swaps.clear();
  g_holding = true;
  g_shown_at_first_swap = false;
  ASSERT_TRUE(platform::Create("Velmora Desktop", 800, 600, hooks));
  platform::SetAfterSwapForTesting(HoldSwapsThatWait);
  SDL_SetEventFilter(KeepWindowEventsOfTheTest, nullptr);

  // Step i's events are pushed during a frame, after the swaps counted in pushed_at[i]; that
  // frame's own swap comes before they are handled.
  size_t pushed_at[kSteps + 1] = {};
  size_t next = 0;
  bool press_pending = false;
  const auto push_step = [&] {
    pushed_at[next] = g_swaps.size() + 1;
    const ViewStep& step = steps[next++];
    g_holding = step.holding;
    if (step.quit) {
      SDL_Event quit{};
      quit.type = SDL_QUIT;
      SDL_PushEvent(&quit);
      return;
    }
    if (step.event != SDL_WINDOWEVENT_NONE) {
      SDL_Event e = WindowEventOf(step.event);
      e.window.data1 = kPushedByTest;
      SDL_PushEvent(&e);
    }
    SDL_Event press = MouseButton(100 + 40 * static_cast<int>(next), 134);
    SDL_PushEvent(&press);
    press_pending = true;
  };
  platform::Host host;
  host.on_frame = [&] {
    if (next == 0) {
      push_step();
    } else if (press_pending && g_seen.back().pressed) {
      press_pending = false;
      SDL_Event release = MouseButton(100 + 40 * static_cast<int>(next), 134);
      release.type = SDL_MOUSEBUTTONUP;
      release.button.state = SDL_RELEASED;
      SDL_PushEvent(&release);
      if (next < kSteps) push_step();
    }
  };
  {
    Watchdog watchdog(static_cast<int>(testwait::kHangGuardSeconds));
    EXPECT_EQ(platform::Run(&host), 0);
  }
  SDL_SetEventFilter(nullptr, nullptr);
  platform::SetAfterSwapForTesting(nullptr);

  ASSERT_EQ(next, kSteps) << "the loop ended (at its hang guard) before the steps did";
  EXPECT_TRUE(g_shown_at_first_swap) << "the window was not shown before its first swap";
  pushed_at[kSteps] = g_swaps.size();
  EXPECT_EQ(pushed_at[kSteps], pushed_at[kSteps - 1]) << "frames were drawn after the quit";
  ASSERT_FALSE(g_swaps.empty());
  EXPECT_NE(g_swaps[0].interval, 0) << "the first swap waits for the display";
  const auto waits = [](size_t from, size_t to) {
    int count = 0;
    for (size_t i = from; i < to; ++i) count += g_swaps[i].interval != 0;
    return count;
  };
  EXPECT_EQ(waits(0, pushed_at[0]), 1) << "before the first step, of " << pushed_at[0] << " swaps";
  for (size_t i = 0; i < kSteps; ++i) {
    const size_t from = pushed_at[i], to = pushed_at[i + 1];
    if (steps[i].waits != Waits::kEvery) {
      EXPECT_EQ(waits(from, to), steps[i].waits == Waits::kOne ? 1 : 0)
          << "swaps that waited for the display after " << steps[i].what << ", of " << to - from;
      continue;
    }
    // Every swap waits, up to one that a busy machine may have made longer than the bound.
    ASSERT_LT(from, to) << "no swap after " << steps[i].what;
    for (size_t k = from; k < to; ++k) {
      EXPECT_NE(g_swaps[k].interval, 0) << "swap " << k - from << " after " << steps[i].what;
      if (g_swaps[k].took_at_most > platform::kOutOfViewSwapSeconds) break;
    }
  }
}

}  // namespace
