/*
 * Drives the program's screens without a window. Each frame renders into a headless backend with
 * pinned fonts and records the toolkit's items and the text drawn, which the queries search.
 * Actions post synthetic SDL events into window_input_, mapped from DIPs to 1/256 window units;
 * Flush runs frames until the queue is empty, and Settle keeps going while the toolkit asks for an
 * immediate redraw. Time is simulated in now_: frame_step per frame, or real elapsed time inside
 * WaitUntil, and WallClock follows it. The constructor installs process-wide hooks (services, wall
 * clock, animation override, text recording), and the destructor removes them.
 */
#include "ui_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sstream>

#include "core/text.h"
#include "platform/animation_setting.h"
#include "platform/font_catalog.h"
#include "platform/headless_backend.h"
#include "platform/renderer.h"
#include "platform/services.h"
#include "platform/text_engine.h"
#include "support/sdl_events.h"
#include "text_record.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/theme.h"
#include "ui/time_format.h"

namespace uitest {
namespace {

// An item matches by its raw label or by what ui::DisplayLabel makes of it, so a test may name
// either form.
bool Matches(const ui::RecordedItem& item, std::string_view label) {
  return item.label == label || ui::DisplayLabel(item.label) == label;
}

Vec2 Centre(Rect r) { return Vec2{r.x + r.w * 0.5f, r.y + r.h * 0.5f}; }

// Lists the competing items, with layer and rect, for the failure message when a label is
// ambiguous.
std::string Describe(const std::vector<const ui::RecordedItem*>& items) {
  std::ostringstream out;
  for (const ui::RecordedItem* item : items) {
    out << "\n  \"" << item->label << "\" layer " << item->layer << " at {" << item->rect.x << ", "
        << item->rect.y << ", " << item->rect.w << ", " << item->rect.h << "}";
  }
  return out.str();
}

// Text fields are recorded under "##field_" followed by their label: the field "Email" is the item
// "##field_Email".
bool IsFieldOf(const ui::RecordedItem& item, std::string_view field_label) {
  return item.label == std::string("##field_").append(field_label);
}

// The driver's window reports positions in 1/256 of a DIP and has no caption strip, so that a
// spot a test names in DIPs arrives as near as SDL's whole window units allow.
constexpr platform::PointerMapping kDriverWindow{256.0f, 0.0f};

// Rounds to whole window units: 10.3 DIPs × 256 = 2636.8, sent as 2637.
int WindowUnits(float dips) {
  return static_cast<int>(std::lround(dips * kDriverWindow.units_per_dip));
}

// Where the window puts a spot named in DIPs.
Vec2 SpotOf(Vec2 p) {
  // The round trip gives what the toolkit will report back: 10.3 becomes 2637/256 = 10.30078.
  // Comparing the pointer with this value keeps a pointer that is already there from being moved
  // again.
  return Vec2{static_cast<float>(WindowUnits(p.x)) / kDriverWindow.units_per_dip,
              static_cast<float>(WindowUnits(p.y)) / kDriverWindow.units_per_dip};
}

// Any key outside this switch is sent as SDLK_UNKNOWN.
SDL_Keycode KeycodeOf(ui::Key key) {
  using ui::Key;
  switch (key) {
    case Key::Left: return SDLK_LEFT;
    case Key::Right: return SDLK_RIGHT;
    case Key::Up: return SDLK_UP;
    case Key::Down: return SDLK_DOWN;
    case Key::Home: return SDLK_HOME;
    case Key::End: return SDLK_END;
    case Key::PageUp: return SDLK_PAGEUP;
    case Key::PageDown: return SDLK_PAGEDOWN;
    case Key::Backspace: return SDLK_BACKSPACE;
    case Key::Delete: return SDLK_DELETE;
    case Key::Enter: return SDLK_RETURN;
    case Key::Escape: return SDLK_ESCAPE;
    case Key::Tab: return SDLK_TAB;
    case Key::A: return SDLK_a;
    case Key::C: return SDLK_c;
    case Key::V: return SDLK_v;
    case Key::X: return SDLK_x;
    case Key::Z: return SDLK_z;
    case Key::Y: return SDLK_y;
    case Key::F: return SDLK_f;
    case Key::N: return SDLK_n;
    case Key::R: return SDLK_r;
    case Key::L: return SDLK_l;
    case Key::F5: return SDLK_F5;
  }
  return SDLK_UNKNOWN;
}

// Only the left-hand modifier bits are ever set, whichever side a real keyboard would use.
uint16_t ModState(Modifiers m) {
  return static_cast<uint16_t>((m.ctrl ? KMOD_LCTRL : 0) | (m.shift ? KMOD_LSHIFT : 0) |
                               (m.alt ? KMOD_LALT : 0));
}

}  // namespace

// The window's wake: a flag that other threads raise and the waiting test thread sleeps on.
struct UiDriver::Waker {
  // Guards woken; Notify may run on any thread.
  std::mutex mutex;
  std::condition_variable cv;
  bool woken = false;

  // The flag is set under the lock before notifying, so a waiter that checks it between its own
  // steps cannot miss the wake.
  void Notify() {
    {
      std::lock_guard lock(mutex);
      woken = true;
    }
    cv.notify_all();
  }
  // True when a wake came (and takes it), false when the time ran out first.
  bool WaitFor(double seconds) {
    std::unique_lock lock(mutex);
    // With no time left, nothing blocks, but a wake that already came is still taken and reported.
    if (seconds > 0) {
      cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return woken; });
    }
    const bool was = woken;
    woken = false;
    return was;
  }
};

// A fixed list of system font files rather than a font lookup; if any cannot be opened, the
// constructor's EXPECT_TRUE fails the test.
std::vector<std::string> PinnedFontFiles() {
  return {
      "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
      "/usr/share/fonts/opentype/inter/Inter-Medium.otf",
      "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf",
      "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
      "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
      "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
  };
}

UiDriver::UiDriver() : UiDriver(Options{}) {}

UiDriver::UiDriver(Options options)
    : options_(options),
      backend_(std::make_unique<HeadlessRenderBackend>()),
      renderer_(std::make_unique<Renderer>()),
      text_(std::make_unique<TextEngine>()),
      services_(std::make_unique<platform::HeadlessServices>()),
      waker_(std::make_shared<Waker>()),
      now_(options.start_time) {
  // The renderer gets the backend before the text engine, which needs the same backend for its
  // atlas.
  renderer_->Init(backend_.get());
  text_->SetScale(options_.scale);
  const bool fonts = text_->Init(backend_.get(), FontCatalog::FromFiles(PinnedFontFiles()));
  EXPECT_TRUE(fonts) << "the pinned fonts could not be opened";
  // The text engine's frame requests go through the toolkit, so they show in GetWakeDelay and make
  // Settle or WaitUntil draw again.
  text_->SetFrameRequest([] { ui::RequestRedraw(); });
  platform::InstallServices(services_.get());
  ::SetWallClock([this] { return WallClock(); });

  ResetToolkit();
  // 1 forces animations on and 0 forces them off; the destructor's -1 drops the override.
  platform::OverrideAnimations(options_.animations ? 1 : 0);
  SetTextRecording(options_.record);
}

void UiDriver::ResetToolkit() {
  // Toasts of the old context are recorded before it is wiped. toasts_seen_ is cleared so the new
  // context's toasts count as new even if their serials repeat.
  RecordToasts();
  toasts_seen_.clear();
  ui::ResetContext();
  ui::Init(renderer_.get(), text_.get());
  ui::Ctx().record_items = options_.record;
}

// Undoes the constructor in reverse: the toolkit is detached from the renderer and text engine
// before those shut down.
UiDriver::~UiDriver() {
  SetTextRecording(false);
  ClearTextRecord();
  platform::OverrideAnimations(-1);
  ui::Init(nullptr, nullptr);
  ui::ResetContext();
  platform::InstallServices(nullptr);
  ::SetWallClock(nullptr);
  text_->Shutdown();
  renderer_->Shutdown();
}

// ---- The screen ----

void UiDriver::SetScreen(std::function<void()> draw) { draw_ = std::move(draw); }
void UiDriver::SetPreFrame(std::function<void()> pre_frame) { pre_frame_ = std::move(pre_frame); }

void UiDriver::RunFrame() {
  if (pre_frame_) pre_frame_();
  // As the window: the frame takes its input after the pre-frame, which may block it.
  window_input_.TakeFrame(input_, ui::InputBlocked());
  // Cleared every frame, so Texts and every text query describe the last frame only.
  ClearTextRecord();
  const Vec2 vp = options_.viewport;
  // The backend works in physical pixels: a 1280×800 viewport at scale 1.5 is 1920×1200.
  renderer_->BeginFrame(static_cast<int>(std::lround(vp.x * options_.scale)),
                        static_cast<int>(std::lround(vp.y * options_.scale)), options_.scale, 0);
  ui::BeginFrame(&input_, vp, now_);
  if (draw_) draw_();
  ui::EndFrame();
  text_->FlushAtlas();
  renderer_->EndFrame();
  // Clicks and keys of this frame must not be seen again by the next.
  input_.ClearFrameEvents();
  // Wait and WaitUntil time the toolkit's wake delay from this frame.
  last_frame_ = now_;
  ++frames_;
  RecordToasts();
}

void UiDriver::Frame() {
  // Every driven frame moves simulated time forward first, so timers in the toolkit see time pass.
  now_ += options_.frame_step;
  RunFrame();
}

void UiDriver::Show(std::function<void()> draw) {
  SetScreen(std::move(draw));
  Frame();
  Settle();
}

void UiDriver::Settle(int max_frames) {
  // Only an immediate redraw (delay 0) draws another frame, up to max_frames. A timer (positive)
  // or nothing pending (negative) ends the settling.
  for (int i = 0; i < max_frames && ui::GetWakeDelay() == 0; ++i) Frame();
}

void UiDriver::Resize(Vec2 viewport) {
  options_.viewport = viewport;
  Frame();
  Settle();
}

// ---- Time ----

bool UiDriver::WaitUntil(const std::function<bool()>& done, double real_seconds) {
  using Clock = testwait::Clock;
  // From testwait::Deadline: once the test has failed, this looks at done once and at most one
  // frame more.
  const Clock::time_point deadline = testwait::Deadline(real_seconds);
  if (done()) return true;
  auto last_real = Clock::now();
  for (;;) {
    const double delay = ui::GetWakeDelay();
    const double remaining = std::chrono::duration<double>(deadline - Clock::now()).count();
    double wait = std::max(0.0, remaining);
    // Delay 0 means draw now; a positive delay limits the sleep to when the timer is due in
    // simulated time (last_frame_ 10.0, delay 0.5, now_ 10.2 gives 0.3 s). A negative delay sleeps
    // until a wake or the deadline.
    if (delay == 0) {
      wait = 0;
    } else if (delay > 0) {
      wait = std::min(wait, std::max(0.0, last_frame_ + delay - now_));
    }
    const bool woken = waker_->WaitFor(wait);
    const auto real = Clock::now();
    // Simulated time moves by the real time slept, so timers come due as in the program.
    now_ += std::chrono::duration<double>(real - last_real).count();
    last_real = real;
    const bool timed_due = delay == 0 || (delay > 0 && now_ >= last_frame_ + delay);
    if (woken || timed_due) {
      // A redraw asked for at once is drawn at the next vsync, never in the same instant.
      if (delay == 0) now_ = std::max(now_, last_frame_ + options_.frame_step);
      RunFrame();
      if (done()) return true;
    }
    // Checked after drawing, so a frame due right at the deadline still gets its look at done.
    if (real >= deadline) return false;
  }
}

std::function<void()> UiDriver::WakeCallback() const {
  // The callback holds its own share of the Waker, so another thread may still call it after the
  // driver is gone.
  return [waker = waker_] { waker->Notify(); };
}

bool UiDriver::WaitForText(std::string_view text, double real_seconds) {
  return WaitUntil([&] { return HasText(text); }, real_seconds);
}

// Whole seconds of simulated time since start: wall_clock 1000, start_time 0 and now_ 12.7 give
// 1012.
int64_t UiDriver::WallClock() const {
  return options_.wall_clock + static_cast<int64_t>(std::floor(now_ - options_.start_time));
}

// Spends simulated time only: frames run when the toolkit's wake delay falls due before end, then
// now_ is set to end. A negative delay ends the loop at once.
void UiDriver::Wait(double seconds) {
  const double end = now_ + seconds;
  for (;;) {
    const double delay = ui::GetWakeDelay();
    if (delay < 0) break;
    // A redraw is drawn at the next vsync; a timed wake-up counts from the frame that asked for
    // it, in whole milliseconds, never earlier than asked.
    const double ms = std::max(1.0, std::ceil(delay * 1000 - 1e-6));
    const double at = delay == 0 ? now_ + options_.frame_step : last_frame_ + ms / 1000;
    if (at > end) break;
    now_ = std::max(now_, at);
    RunFrame();
  }
  now_ = end;
}

void UiDriver::SetAnimations(bool on) {
  options_.animations = on;
  platform::OverrideAnimations(on ? 1 : 0);
}

// ---- Pointer ----

void UiDriver::Post(const SDL_Event& event) { window_input_.Push(event, kDriverWindow); }

void UiDriver::PostButton(int button, bool down, uint8_t clicks) {
  // Button 0 is left, 1 right and 2 middle, pressed at the pointer's current spot in window units.
  static constexpr uint8_t kSdlButtons[3] = {SDL_BUTTON_LEFT, SDL_BUTTON_RIGHT, SDL_BUTTON_MIDDLE};
  Post(sdltest::Button(down, kSdlButtons[button], WindowUnits(input_.mouse_x),
                       WindowUnits(input_.mouse_y), clicks));
}

void UiDriver::Flush() {
  // At least one frame, then more while queued events remain, since a frame may not take every
  // event at once.
  do {
    Frame();
  } while (window_input_.Pending());
  Settle();
}

void UiDriver::MoveTo(Vec2 p) {
  Post(sdltest::Motion(WindowUnits(p.x), WindowUnits(p.y)));
  Flush();
}

void UiDriver::Leave() {
  Post(sdltest::WindowEvent(SDL_WINDOWEVENT_LEAVE));
  Flush();
}

Vec2 UiDriver::TargetOf(std::string_view label, int occurrence) {
  // A recorded item wins over drawn text of the same words. When items match but Find cannot
  // choose one, no fallback to text is tried.
  if (!FindAll(label).empty()) {
    const ui::RecordedItem* item = Find(label, occurrence);
    if (!item) return Vec2{ui::InputState::kNoPointer, ui::InputState::kNoPointer};
    const Vec2 centre = Centre(item->rect);
    const Vec2 vp = options_.viewport;
    // A clipped target still returns its centre after the failure, so the click goes on and the
    // test reports both.
    if (!ui::PointInRect(centre, item->clip) || !ui::PointInRect(centre, Rect{0, 0, vp.x, vp.y})) {
      ADD_FAILURE() << "\"" << label << "\" is out of view (clipped); scroll it into view first";
    }
    return centre;
  }
  if (const DrawnText* text = FindText(label)) return Centre(text->rect);
  ADD_FAILURE() << "nothing labelled or showing \"" << label << "\" in the last frame:"
                << DescribeFrame();
  return Vec2{ui::InputState::kNoPointer, ui::InputState::kNoPointer};
}

void UiDriver::Hover(std::string_view label, int occurrence) {
  MoveTo(TargetOf(label, occurrence));
}

void UiDriver::Click(std::string_view label, int occurrence) {
  ClickAt(TargetOf(label, occurrence));
}

void UiDriver::ClickNoSettle(std::string_view label, int occurrence) {
  // Exactly one frame for the press and one for the release, with no Settle, so a test can look at
  // the state right after the click.
  const Vec2 p = SpotOf(TargetOf(label, occurrence));
  if (input_.mouse_x != p.x || input_.mouse_y != p.y) MoveTo(p);
  PostButton(0, true);
  Frame();
  PostButton(0, false);
  Frame();
}

void UiDriver::DoubleClick(std::string_view label, int occurrence) {
  DoubleClickAt(TargetOf(label, occurrence));
}

void UiDriver::DoubleClickAt(Vec2 p) {
  // A full click first, then a press carrying clicks = 2, as SDL reports the second click of a
  // pair.
  ClickAt(p);
  PostButton(0, true, 2);
  Flush();
  ReleaseMouse(0);
}

const ui::RecordedItem* UiDriver::FindInRow(std::string_view row_text,
                                            std::string_view label) const {
  // The row is the vertical centre of the drawn text; an item counts when that centre lies within
  // its vertical span. Among several, the highest layer wins and ties keep the first.
  const DrawnText* anchor = FindText(row_text);
  if (!anchor) {
    ADD_FAILURE() << "no row shows \"" << row_text << "\" in the last frame:" << DescribeFrame();
    return nullptr;
  }
  const float y = anchor->rect.y + anchor->rect.h * 0.5f;
  const ui::RecordedItem* found = nullptr;
  for (const ui::RecordedItem* item : FindAll(label)) {
    if (y < item->rect.y || y > item->rect.y + item->rect.h) continue;
    if (!found || item->layer > found->layer) found = item;
  }
  if (!found) {
    ADD_FAILURE() << "no \"" << label << "\" in the row of \"" << row_text << "\"";
  }
  return found;
}

void UiDriver::ClickInRow(std::string_view row_text, std::string_view label) {
  if (const ui::RecordedItem* item = FindInRow(row_text, label)) ClickAt(Centre(item->rect));
}

void UiDriver::ClickAt(Vec2 p, Modifiers mods) {
  p = SpotOf(p);
  // Modifiers go down before the pointer moves. The single Flush after restoring runs only when
  // some were changed.
  const uint16_t before = HoldModifiers(mods);
  if (input_.mouse_x != p.x || input_.mouse_y != p.y) MoveTo(p);
  PressMouse(0);
  ReleaseMouse(0);
  if (RestoreModifiers(before, mods)) Flush();
}

void UiDriver::Tap(std::string_view label, int occurrence) { TapAt(TargetOf(label, occurrence)); }

void UiDriver::TapAt(Vec2 p) {
  // All three events are queued before one Flush, unlike ClickAt, which flushes after the move,
  // the press and the release.
  const int x = WindowUnits(p.x), y = WindowUnits(p.y);
  Post(sdltest::Motion(x, y));
  Post(sdltest::Button(true, SDL_BUTTON_LEFT, x, y));
  Post(sdltest::Button(false, SDL_BUTTON_LEFT, x, y));
  Flush();
}

void UiDriver::Enqueue(const std::vector<SDL_Event>& events) {
  // These events already carry DIPs: one unit per DIP and no caption strip.
  const platform::PointerMapping dips{1.0f, 0.0f};
  for (const SDL_Event& e : events) window_input_.Push(e, dips);
}

void UiDriver::Deliver(const std::vector<SDL_Event>& events) {
  Enqueue(events);
  Flush();
}

void UiDriver::PressMouse(int button) {
  PostButton(button, true);
  Flush();
}

void UiDriver::ReleaseMouse(int button) {
  PostButton(button, false);
  Flush();
}

void UiDriver::Drag(Vec2 from, Vec2 to, int steps) {
  MoveTo(from);
  PressMouse(0);
  // At least one step: (0,0) to (100,0) in 4 steps moves through x = 25, 50, 75 and 100.
  steps = std::max(steps, 1);
  for (int i = 1; i <= steps; ++i) {
    const float k = static_cast<float>(i) / static_cast<float>(steps);
    MoveTo(Vec2{from.x + (to.x - from.x) * k, from.y + (to.y - from.y) * k});
  }
  ReleaseMouse(0);
}

void UiDriver::Wheel(float notches) {
  Post(sdltest::Wheel(notches));
  Flush();
}

void UiDriver::ScrollIntoView(std::string_view label, int occurrence) {
  const Rect window{0, 0, options_.viewport.x, options_.viewport.y};
  float last_y = 0;
  // At most 400 wheel notches. It stops when the item is gone (Find has failed), when its centre
  // is visible, or when its y stopped changing, which means the scroll reached its end.
  for (int step = 0; step < 400; ++step) {
    const ui::RecordedItem* item = Find(label, occurrence);
    if (!item) return;
    const Vec2 centre = Centre(item->rect);
    if (ui::PointInRect(centre, item->clip) && ui::PointInRect(centre, window)) return;
    if (step > 0 && item->rect.y == last_y) break;
    last_y = item->rect.y;
    const float top = std::max(item->clip.y, 0.0f);
    const float bottom = std::min(item->clip.y + item->clip.h, window.h);
    // The pointer goes 4 DIPs inside the clip's left edge, halfway down its visible part. A target
    // below scrolls with -1, one above with +1.
    MoveTo(Vec2{item->clip.x + 4, (top + bottom) * 0.5f});
    Wheel(centre.y > bottom ? -1.0f : 1.0f);
  }
  ADD_FAILURE() << "\"" << label << "\" cannot be scrolled into view";
}

// ---- Keyboard ----

uint16_t UiDriver::HoldModifiers(Modifiers mods) {
  // Returns the modifier state before any are pressed; each key-down carries the full new state.
  const uint16_t before = ModState(Modifiers{input_.ctrl, input_.shift, input_.alt});
  const uint16_t held = ModState(mods);
  // The modifiers go down first, as a hand presses them.
  if (held != before) {
    if (mods.ctrl) Post(sdltest::KeyDown(SDLK_LCTRL, held));
    if (mods.shift) Post(sdltest::KeyDown(SDLK_LSHIFT, held));
    if (mods.alt) Post(sdltest::KeyDown(SDLK_LALT, held));
  }
  return before;
}

bool UiDriver::RestoreModifiers(uint16_t before, Modifiers mods) {
  // A single key-up with SDLK_UNKNOWN carries the old state back; true when one was posted.
  if (ModState(mods) == before) return false;
  Post(sdltest::KeyUp(SDLK_UNKNOWN, before));
  return true;
}

void UiDriver::PostKey(ui::Key key, Modifiers mods) {
  const uint16_t before = HoldModifiers(mods);
  Post(sdltest::KeyDown(KeycodeOf(key), ModState(mods)));
  Post(sdltest::KeyUp(KeycodeOf(key), ModState(mods)));
  RestoreModifiers(before, mods);
}

void UiDriver::Press(ui::Key key, Modifiers mods) {
  PostKey(key, mods);
  Flush();
}

void UiDriver::PressNoSettle(ui::Key key, int times) {
  // Presses with the modifiers already held, so none go down or up; the keys are drawn without
  // Settle.
  const Modifiers now{input_.ctrl, input_.shift, input_.alt};
  for (int i = 0; i < times; ++i) PostKey(key, now);
  do {
    Frame();
  } while (window_input_.Pending());
}

void UiDriver::PostText(std::string_view utf8) {
  // SDL hands text on in pieces of at most 31 bytes, never inside a character.
  constexpr size_t kPiece = SDL_TEXTINPUTEVENT_TEXT_SIZE - 1;
  while (!utf8.empty()) {
    size_t n = std::min(kPiece, utf8.size());
    while (n < utf8.size() && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = std::min(kPiece, utf8.size());  // not UTF-8: the queue decodes what it can
    Post(sdltest::Text(std::string(utf8.substr(0, n)).c_str()));
    utf8.remove_prefix(n);
  }
}

void UiDriver::Type(std::string_view utf8, Modifiers mods) {
  const uint16_t before = HoldModifiers(mods);
  // A line break is typed with the Enter key; the window takes no control character as text.
  for (size_t br; (br = utf8.find('\n')) != std::string_view::npos; utf8.remove_prefix(br + 1)) {
    PostText(utf8.substr(0, br));
    Post(sdltest::KeyDown(SDLK_RETURN, ModState(mods)));
    Post(sdltest::KeyUp(SDLK_RETURN, ModState(mods)));
  }
  PostText(utf8);
  RestoreModifiers(before, mods);
  Flush();
}

const ui::RecordedItem* UiDriver::FindField(std::string_view field_label) const {
  // A "##field_" item wins; otherwise exactly one item with that very label must exist, else the
  // test fails.
  for (const ui::RecordedItem& item : Items()) {
    if (IsFieldOf(item, field_label)) return &item;
  }
  const std::vector<const ui::RecordedItem*> direct = FindAll(field_label);
  if (direct.size() == 1) return direct.front();
  ADD_FAILURE() << "no single text field labelled \"" << field_label << "\" in the last frame:"
                << DescribeFrame();
  return nullptr;
}

void UiDriver::TypeInto(std::string_view field_label, std::string_view text) {
  if (const ui::RecordedItem* field = FindField(field_label)) ReplaceText(*field, text);
}

void UiDriver::TypeIntoRow(std::string_view row_text, std::string_view label,
                           std::string_view text) {
  if (const ui::RecordedItem* field = FindInRow(row_text, label)) ReplaceText(*field, text);
}

void UiDriver::ReplaceText(const ui::RecordedItem& field, std::string_view text) {
  // Click to focus, Ctrl+A to select everything, then type over it; empty text clears the
  // selection with Backspace.
  ClickAt(Centre(field.rect));
  Press(ui::Key::A, Modifiers{.ctrl = true});
  if (text.empty()) {
    Press(ui::Key::Backspace);
  } else {
    Type(text);
  }
}

std::string UiDriver::FieldText(std::string_view field_label) const {
  const ui::RecordedItem* field = FindField(field_label);
  if (!field) return {};
  // Text drawn in the theme's faint colour is left out of the field's contents.
  const Color faint = ui::GetTheme().text_faint;
  std::string shown;
  for (const DrawnText& drawn : Texts()) {
    const Vec2 c = Centre(drawn.rect);
    // What shows through from a layer below (the list behind a dialog) is not the field's.
    if (!ui::PointInRect(c, field->rect) || drawn.slot == 5 || drawn.layer != field->layer) {
      continue;
    }
    if (drawn.color.r == faint.r && drawn.color.g == faint.g && drawn.color.b == faint.b) continue;
    // Pieces are joined in drawing order with nothing between them.
    shown += drawn.text;
  }
  return shown;
}

// ---- Queries ----

const std::vector<ui::RecordedItem>& UiDriver::Items() const { return ui::Ctx().recorded_items; }

std::vector<const ui::RecordedItem*> UiDriver::FindAll(std::string_view label) const {
  std::vector<const ui::RecordedItem*> found;
  for (const ui::RecordedItem& item : Items()) {
    if (Matches(item, label)) found.push_back(&item);
  }
  return found;
}

const ui::RecordedItem* UiDriver::Find(std::string_view label, int occurrence) const {
  const std::vector<const ui::RecordedItem*> all = FindAll(label);
  if (all.empty()) {
    ADD_FAILURE() << "no item labelled \"" << label << "\" in the last frame:" << DescribeFrame();
    return nullptr;
  }
  // A non-negative occurrence indexes all matches in record order across layers. A negative one
  // wants a single match on the highest layer: "Save" on layers 0 and 2 picks the one on layer 2.
  if (occurrence >= 0) {
    if (occurrence < static_cast<int>(all.size())) return all[static_cast<size_t>(occurrence)];
    ADD_FAILURE() << "only " << all.size() << " items labelled \"" << label << "\"";
    return nullptr;
  }
  int top = 0;
  for (const ui::RecordedItem* item : all) top = std::max(top, item->layer);
  std::vector<const ui::RecordedItem*> on_top;
  for (const ui::RecordedItem* item : all) {
    if (item->layer == top) on_top.push_back(item);
  }
  if (on_top.size() > 1) {
    ADD_FAILURE() << on_top.size() << " items labelled \"" << label
                  << "\"; pass an occurrence:" << Describe(on_top);
    return nullptr;
  }
  return on_top.front();
}

const ui::RecordedItem* UiDriver::FindById(uint64_t id) const {
  for (const ui::RecordedItem& item : Items()) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

Rect UiDriver::RectOf(std::string_view label, int occurrence) const {
  const ui::RecordedItem* item = Find(label, occurrence);
  return item ? item->rect : Rect{};
}

bool UiDriver::IsHovered(std::string_view label) const {
  for (const ui::RecordedItem* item : FindAll(label)) {
    if (item->hovered) return true;
  }
  return false;
}

bool UiDriver::IsEnabled(std::string_view label, int occurrence) const {
  const ui::RecordedItem* item = Find(label, occurrence);
  return item && item->enabled;
}

const std::vector<DrawnText>& UiDriver::Texts() const { return TextRecord(); }

std::string UiDriver::Tooltip() const {
  std::string joined;
  for (const DrawnText& drawn : Texts()) {
    // Only text drawn on layer 15 is gathered, joined by single spaces.
    if (drawn.layer != 15) continue;
    if (!joined.empty()) joined += ' ';
    joined += drawn.text;
  }
  return joined;
}

std::string UiDriver::DescribeFrame() const {
  std::ostringstream out;
  for (const DrawnText& drawn : Texts()) out << "\n  text \"" << drawn.text << "\"";
  for (const ui::RecordedItem& item : Items()) {
    if (!item.label.empty()) out << "\n  item \"" << item.label << "\"";
  }
  return out.str();
}

bool UiDriver::HasText(std::string_view text) const { return FindText(text) != nullptr; }

const DrawnText* UiDriver::FindText(std::string_view text) const {
  for (const DrawnText& drawn : Texts()) {
    if (drawn.text == text) return &drawn;
  }
  return nullptr;
}

std::vector<const DrawnText*> UiDriver::TextsContaining(std::string_view part) const {
  std::vector<const DrawnText*> found;
  for (const DrawnText& drawn : Texts()) {
    if (drawn.text.find(part) != std::string::npos) found.push_back(&drawn);
  }
  return found;
}

std::vector<DrawnShape> UiDriver::Shapes(int layer) const {
  std::vector<DrawnShape> shapes;
  const Renderer::Layer& data = renderer_->GetLayerData(layer);
  // Four vertices per quad; only the first of each is read, and only solid-mode quads count.
  for (size_t i = 0; i + 3 < data.vertices.size(); i += 4) {
    const Renderer::Vertex& v = data.vertices[i];
    if (v.mode != static_cast<float>(Renderer::Mode::Solid)) continue;
    DrawnShape shape;
    // The shape's centre is the vertex position less its local offset; shape[0] and shape[1] are
    // half the width and height.
    const float cx = v.pos[0] - v.local[0], cy = v.pos[1] - v.local[1];
    shape.rect = Rect{cx - v.shape[0], cy - v.shape[1], 2 * v.shape[0], 2 * v.shape[1]};
    // Colour is packed with red in the low byte: 0xFF0000FF reads as r 1, g 0, b 0, a 1.
    shape.color = Color{static_cast<float>(v.color & 0xFF) / 255.0f,
                        static_cast<float>((v.color >> 8) & 0xFF) / 255.0f,
                        static_cast<float>((v.color >> 16) & 0xFF) / 255.0f,
                        static_cast<float>((v.color >> 24) & 0xFF) / 255.0f};
    shape.radius = v.shape[2];
    shape.border = v.shape[3];
    shapes.push_back(shape);
  }
  return shapes;
}

std::vector<ShownToast> UiDriver::Toasts() const {
  std::vector<ShownToast> shown;
  // Only the toasts the toolkit still holds; ToastsShown also keeps those already gone.
  for (const ui::Toast& toast : ui::Ctx().toasts) shown.push_back(ShownToast{toast.text, toast.kind});
  return shown;
}

bool UiDriver::HasToast(std::string_view text) const {
  for (const ui::Toast& toast : ui::Ctx().toasts) {
    if (toast.text == text) return true;
  }
  return false;
}

// A toast lives at least until the end of the next frame, and every frame looks at what it leaves:
// each toast is seen here unless more than the toolkit keeps were shown between two looks. The
// time a toast is shown from stays unstamped (negative) until the next frame starts; it changes
// again only when the toast is shown again.
void UiDriver::RecordToasts() {
  // A toast is recorded when its serial was not seen at the last look, or when it was seen with a
  // stamp of 0 or more that differs from its created time now. A negative stamp means one not yet
  // stamped, so its change is no new showing.
  std::vector<std::pair<uint64_t, double>> seen;
  for (const ui::Toast& toast : ui::Ctx().toasts) {
    const auto before = std::find_if(toasts_seen_.begin(), toasts_seen_.end(),
                                     [&](const auto& s) { return s.first == toast.serial; });
    const bool renewed = before != toasts_seen_.end() && before->second >= 0 &&
                         before->second != toast.created;
    if (before == toasts_seen_.end() || renewed) {
      toasts_shown_.push_back(ShownToast{toast.text, toast.kind});
    }
    seen.emplace_back(toast.serial, toast.created);
  }
  toasts_seen_ = std::move(seen);
}

const std::vector<ShownToast>& UiDriver::ToastsShown() {
  RecordToasts();
  return toasts_shown_;
}

void UiDriver::ClearToastsShown() {
  // Toasts still up are marked as seen, so they are not recorded again after the clear.
  RecordToasts();  // what was shown before stays out of the record
  toasts_shown_.clear();
}

int UiDriver::ToastsShownWith(std::string_view text) {
  RecordToasts();
  // Counts each recorded showing, so a toast shown twice counts 2.
  return static_cast<int>(std::count_if(toasts_shown_.begin(), toasts_shown_.end(),
                                        [&](const ShownToast& t) { return t.text == text; }));
}

double UiDriver::WakeDelay() const { return ui::GetWakeDelay(); }
int UiDriver::RequestedCursor() const { return ui::GetRequestedCursor(); }

}  // namespace uitest
