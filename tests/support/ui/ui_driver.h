// The headless UI driver: real toolkit frames with no window. Every user action becomes the SDL
// events a window would receive and goes through the window's own input queue, and each frame
// runs the window's sequence (pre-frame, the queue's input for the frame, ui::BeginFrame, the
// screen's draw, ui::EndFrame, atlas flush, render) on the real renderer batching and text engine
// (pinned fonts, no GL); it drives a fake clock and finds widgets by what they show.
//
//   UiDriver ui;                 // animations off unless the options turn them on
//   ui.Show([&] { if (ui::Button("Save", ...)) saved = true; });  // draws the first frame
//   ui.Click("Save");            // move there, let it hover, press, release
//   ui.Type("abc"); ui.Press(ui::Key::Escape);
//   ui.Wait(0.5);                // the window's loop: frames only when the toolkit asks
//   EXPECT_TRUE(ui.HasText("Saved"));
//
// Items and texts are looked up in the last frame drawn. Every user action draws the frame that
// delivers it and then the frames the toolkit asks for at once (as the window does), so a test
// sees the settled result. One driver at a time: the toolkit context is global.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hang_guard.h"
#include "platform/geometry.h"
#include "platform/input.h"
#include "platform/window_input.h"

class Renderer;
class TextEngine;
class HeadlessRenderBackend;

namespace platform {
class HeadlessServices;
}

namespace ui {
struct RecordedItem;
}

namespace uitest {

// One text call of the last frame.
struct DrawnText {
  std::string text;  // UTF-8
  Rect rect;         // position and drawn width; one line high
  int slot = 0;
  float size = 0;
  Color color;
  int layer = 0;
};

// One solid shape of the last frame (a rounded rectangle, ring, circle or line), as batched.
struct DrawnShape {
  Rect rect;     // the shape's rectangle (lines decode to their place only when horizontal)
  Color color;   // after opacity
  float radius = 0;
  float border = 0;  // 0 for a filled shape
};

struct ShownToast {
  std::string text;
  int kind = 0;
};

struct Modifiers {
  bool ctrl = false, shift = false, alt = false;
};

// The font files every driver pins, so that widths do not depend on the machine's fonts.
std::vector<std::string> PinnedFontFiles();

class UiDriver {
 public:
  struct Options {
    Vec2 viewport{1360, 860};
    float scale = 1;
    bool animations = false;
    // The record of items and texts; benchmarks turn it off.
    bool record = true;
    double start_time = 1000;
    double frame_step = 1.0 / 60;
    // The wall clock (epoch seconds) that relative dates are measured against at start_time; it
    // advances with the driver's clock. 2025-01-01 00:00:00 UTC.
    int64_t wall_clock = 1735689600;
  };

  UiDriver();
  explicit UiDriver(Options options);
  ~UiDriver();
  UiDriver(const UiDriver&) = delete;
  UiDriver& operator=(const UiDriver&) = delete;

  // ---- The screen ----
  void SetScreen(std::function<void()> draw);
  // Runs before every frame's ui::BeginFrame, as the window's pre-frame callback.
  void SetPreFrame(std::function<void()> pre_frame);
  // One frame, one frame step after the last, with what the input queue hands it.
  void Frame();
  // Sets the screen, then draws one frame and the frames the toolkit asks for at once.
  void Show(std::function<void()> draw);
  // The frames the toolkit asks for at once (redraw requested), at most max_frames.
  void Settle(int max_frames = 120);
  void Resize(Vec2 viewport);
  // The viewport of the next frame, without drawing one: for a pre-frame that follows the
  // window's size as the program sets it.
  void SetViewport(Vec2 viewport) { options_.viewport = viewport; }

  // ---- Time ----
  double Now() const { return now_; }
  // The wall clock the screens read (ui::WallClockNow).
  int64_t WallClock() const;
  // The window's loop for this long: a frame at once when a redraw is requested, at the
  // requested wake-up otherwise, none while idle.
  void Wait(double seconds);
  // The window's loop in real time until done() holds, or real_seconds of real time pass: for
  // results that arrive from other threads, such as HTTP completions that the pre-frame hands to
  // the screen. A frame is drawn only when something asks for one: a wake (WakeCallback), a
  // redraw the toolkit requested, or a timed wake-up it requested once that much real time has
  // passed. The driver's clock follows the real time waited, so a toast shown for 4 seconds is
  // still there after a 1-second wait, and a screen that changes without asking for a frame does
  // not pass. True when done() held (it is checked first, then after every frame).
  bool WaitUntil(const std::function<bool()>& done,
                 double real_seconds = testwait::kHangGuardSeconds);
  bool WaitForText(std::string_view text, double real_seconds = testwait::kHangGuardSeconds);
  // Time passes with no frame drawn, as while a modal dialog of the system holds the UI thread
  // (called from inside a frame, it is the time the frame took): the next frame starts later.
  void PassTime(double seconds) { now_ += seconds; }
  int FramesDrawn() const { return frames_; }
  // What other threads call to have the next frame drawn, as the window's wake: hand it to the
  // HTTP client and the image cache. Safe on any thread, also after the driver has gone.
  std::function<void()> WakeCallback() const;
  void SetAnimations(bool on);
  // The toolkit as a new process finds it (no toasts, focus, popups or animation state), for a
  // test that starts the program again.
  void ResetToolkit();

  // ---- Pointer ----
  void MoveTo(Vec2 p);
  void MoveTo(float x, float y) { MoveTo(Vec2{x, y}); }
  // Moves the pointer over the item (or drawn text) with this label.
  void Hover(std::string_view label, int occurrence = -1);
  void Click(std::string_view label, int occurrence = -1);
  // Press and release over the item in two frames, without the frames the toolkit asks for
  // afterwards: what a second, impatient click sees.
  void ClickNoSettle(std::string_view label, int occurrence = -1);
  // Two clicks of a quick series at the spot, each button change in the frame that takes it, as
  // the window hands on a double click.
  void DoubleClick(std::string_view label, int occurrence = -1);
  void DoubleClickAt(Vec2 p);
  // The item labelled label on the row (the band of the screen) where row_text is drawn: "Revoke"
  // in the row of one key.
  void ClickInRow(std::string_view row_text, std::string_view label);
  const ui::RecordedItem* FindInRow(std::string_view row_text, std::string_view label) const;
  // With the modifiers held down through the click (Shift+click), released after it.
  void ClickAt(Vec2 p, Modifiers mods = {});
  // The pointer arrives over the item, presses and releases, all before the next frame: a tap on
  // a touchscreen, a click through a remote desktop, a quick hand on a busy machine.
  void Tap(std::string_view label, int occurrence = -1);
  void TapAt(Vec2 p);
  // Window events (positions in DIPs) that all arrive before the next frame: they go through the
  // window's input queue, and the frames it asks for hand them on, then the frames the toolkit
  // asks for are drawn.
  void Deliver(const std::vector<SDL_Event>& events);
  // The same events queued without a frame drawn: each Frame() then hands on what the queue
  // gives it, for a test that looks at the frame that takes them.
  void Enqueue(const std::vector<SDL_Event>& events);
  void PressMouse(int button = 0);
  void ReleaseMouse(int button = 0);
  // Press at from, move to to in steps, release there.
  void Drag(Vec2 from, Vec2 to, int steps = 4);
  // Wheel notches at the pointer; positive rolls away from the user (scrolls up).
  void Wheel(float notches);
  // Rolls the wheel over the area that clips the item until the item's centre is in view.
  void ScrollIntoView(std::string_view label, int occurrence = -1);
  // The pointer leaves the window.
  void Leave();

  // ---- Keyboard ----
  void Press(ui::Key key, Modifiers mods = {});
  // The key pressed `times` times before the next frame, with the modifiers held now, and only
  // the frames that take the presses drawn, without those the toolkit asks for afterwards: what
  // the screen does in the frame of the press.
  void PressNoSettle(ui::Key key, int times = 1);
  // The text as a keyboard types it: a line break is the Enter key. The modifiers are held down
  // while it is typed (a hand that types with Ctrl or AltGr held) and released after.
  void Type(std::string_view utf8, Modifiers mods = {});
  // Clicks the text field that shows this label above it (ui::TextField) or carries it as its
  // label, selects what it holds and types text in its place.
  void TypeInto(std::string_view field_label, std::string_view text);
  // The same for the field labelled label on the row where row_text is drawn: one cell of a grid.
  void TypeIntoRow(std::string_view row_text, std::string_view label, std::string_view text);
  // The text a field shows (password fields show bullets); empty while it shows its placeholder.
  std::string FieldText(std::string_view field_label) const;

  // ---- What the last frame registered and drew ----
  // Items whose shown label (or whole label) is label, in drawing order.
  std::vector<const ui::RecordedItem*> FindAll(std::string_view label) const;
  // The one such item on the highest layer; null (and a test failure) when there is none or
  // several and no occurrence was chosen.
  const ui::RecordedItem* Find(std::string_view label, int occurrence = -1) const;
  const ui::RecordedItem* FindById(uint64_t id) const;
  bool HasItem(std::string_view label) const { return !FindAll(label).empty(); }
  Rect RectOf(std::string_view label, int occurrence = -1) const;
  bool IsHovered(std::string_view label) const;
  // False when the item was drawn disabled (a busy button, a greyed menu item); a failure when
  // there is no such item.
  bool IsEnabled(std::string_view label, int occurrence = -1) const;
  const std::vector<ui::RecordedItem>& Items() const;

  // Texts drawn in the last frame.
  const std::vector<DrawnText>& Texts() const;
  bool HasText(std::string_view text) const;
  // The first drawn text equal to text; null when none.
  const DrawnText* FindText(std::string_view text) const;
  // Drawn texts that contain part.
  std::vector<const DrawnText*> TextsContaining(std::string_view part) const;

  // Solid shapes batched on a layer, in drawing order.
  std::vector<DrawnShape> Shapes(int layer) const;

  // The tooltip drawn in the last frame, its lines joined by spaces; empty when none.
  std::string Tooltip() const;
  // Every text of the last frame, one a line, for failure messages.
  std::string DescribeFrame() const;

  // The toasts on screen now.
  std::vector<ShownToast> Toasts() const;
  bool HasToast(std::string_view text) const;
  // Every toast shown since the driver started or the record was last cleared, in the order
  // shown, also those gone since: a count read after a wait that may outlast a toast. A toast
  // shown again while it is the newest (which renews it on screen) counts again.
  const std::vector<ShownToast>& ToastsShown();
  int ToastsShownWith(std::string_view text);
  void ClearToastsShown();

  // What the toolkit handed the window after the last frame.
  double WakeDelay() const;
  int RequestedCursor() const;

  // ---- The real pieces under the toolkit ----
  ui::InputState& Input() { return input_; }
  Renderer& GetRenderer() { return *renderer_; }
  TextEngine& Text() { return *text_; }
  HeadlessRenderBackend& Backend() { return *backend_; }
  platform::HeadlessServices& Services() { return *services_; }
  Vec2 Viewport() const { return options_.viewport; }

 private:
  struct Waker;
  void RunFrame();
  // Queues one event of the driver's window (positions in its units).
  void Post(const SDL_Event& event);
  // A button change at the pointer's spot; clicks counts the clicks of a quick series.
  void PostButton(int button, bool down, uint8_t clicks = 1);
  void PostText(std::string_view utf8);
  // The modifiers going down as a hand presses them; the modifier state before, to restore.
  uint16_t HoldModifiers(Modifiers mods);
  // Back to the modifiers held before; false when nothing changed.
  bool RestoreModifiers(uint16_t before, Modifiers mods);
  void PostKey(ui::Key key, Modifiers mods);
  // The frames that hand on what is queued, then the frames the toolkit asks for.
  void Flush();
  Vec2 TargetOf(std::string_view label, int occurrence);
  const ui::RecordedItem* FindField(std::string_view field_label) const;
  void ReplaceText(const ui::RecordedItem& field, std::string_view text);
  // Adds the toasts shown or renewed since the last look to toasts_shown_.
  void RecordToasts();

  Options options_;
  std::unique_ptr<HeadlessRenderBackend> backend_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<TextEngine> text_;
  std::unique_ptr<platform::HeadlessServices> services_;
  std::function<void()> draw_;
  std::function<void()> pre_frame_;
  std::shared_ptr<Waker> waker_;
  ui::InputState input_;
  platform::WindowInput window_input_;
  double now_ = 0;
  double last_frame_ = 0;
  int frames_ = 0;
  std::vector<ShownToast> toasts_shown_;
  // The toolkit's toasts as last seen: their serial and the time they were shown from.
  std::vector<std::pair<uint64_t, double>> toasts_seen_;
};

}  // namespace uitest
