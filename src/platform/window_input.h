// Turns SDL's mouse, keyboard and text events into the per-frame input record the toolkit reads.
// Positions become DIPs in toolkit coordinates (origin below the caption strip); keys the interface
// uses become ui::Key codes; typed text becomes code points.
//
// WindowInput is the one owner of the input that no frame has seen yet. Events are queued in the
// order they came, each with its own pointer spot or modifiers, and every frame takes from the
// front of the queue as many as it can without changing what the ones it took mean:
//   - a button change waits after the pointer moved (an item takes a press only when the frame
//     before showed the pointer over it), after a change of the same button (a quick click is a
//     press in one frame and a release in the next), after the wheel, and after keys or typed
//     text (a click moves the focus, and every field of a frame sees the frame's keys and text);
//   - pointer motion and the wheel wait after a button change (a press is handled where it
//     happened), and wait for each other (a notch scrolls what the frame before showed under the
//     pointer), until the queue has carried events over a few frames in a row: then moves and
//     notches go together, each notch with the spot where it was turned (the toolkit hands it to
//     what is under that spot), so that a mouse that moves and scrolls at once leaves the window
//     a few frames behind at most and every notch scrolls what was under the pointer when it was
//     turned, wherever the pointer went after it;
//   - keys and typed text wait after a button change; typed text waits after a key that edits,
//     moves the caret or is a shortcut, and such a key waits after typed text, so that a field
//     applies them in the order typed; Tab, Enter and Escape come first in a frame's keys and end
//     them (Tab moves the focus as the frame begins);
//   - a change of Ctrl, Shift or Alt waits once the frame took something it changes the meaning
//     of (a key code, a button, typed text), so a key pressed and released within one frame is
//     still seen with its modifiers.
// Plain typed text joins typed text, so a burst of characters goes in one frame. A frame that
// leaves events behind wants the next one at once (Pending).
//
// A left press is a double click when it is the second of a pair in a quick series: SDL counts
// the series (the desktop's double-click time, presses up to 32 window units apart), and the
// queue starts a new one where a press lands further than kDoubleClickDistance from the last.
//
// The queue also keeps where the toolkit's last frame saw the pointer. While another window holds
// the input, frames take every queued event and show the toolkit no pointer; the first frame after
// shows the pointer where it is, and a button waits for the frame after that one, as after any
// move.
#pragma once

#include <SDL_events.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/geometry.h"
#include "platform/input.h"

namespace platform {

// Where window coordinates land in the toolkit's DIPs.
struct PointerMapping {
  float units_per_dip = 1.0f;   // window units (pixels on X11) per DIP
  float caption_height = 34.0f;  // DIPs above the toolkit's origin
};

// The ui::Key code of a key, 0 for keys the interface does not use. Letters follow the layout;
// on layouts without Latin letters they follow the key's position, so shortcuts keep working.
uint32_t KeyCodeFor(SDL_Keycode sym, SDL_Scancode scancode, uint16_t modifiers);

class WindowInput {
 public:
  WindowInput() = default;
  ~WindowInput();
  WindowInput(const WindowInput&) = delete;
  WindowInput& operator=(const WindowInput&) = delete;

  // Queues one event; true when it is input that asks for a frame.
  bool Push(const SDL_Event& event, const PointerMapping& mapping);
  // Moves the events of the next frame from the front of the queue into the record, whose
  // per-frame events the previous frame cleared. The copies of typed text are wiped. blocked: the
  // toolkit sees no input in this frame (ui::BlockInput); every queued event is taken, the
  // pointer and modifiers follow them, buttons are no longer held and nothing else is kept.
  void TakeFrame(ui::InputState& input, bool blocked = false);
  // Events are queued that no frame has taken yet.
  bool Pending() const { return head_ < size_; }
  // Drops whatever is queued; the toolkit has seen no pointer yet.
  void Clear();
  // Frames in a row that leave events queued before moves and notches go together.
  static constexpr int kFramesBehindBeforeMerging = 3;
  // How far (DIPs, either way) a press may land from the last for a double click: GTK's default
  // double-click distance of 5 pixels, in the logical pixels it measures in.
  static constexpr float kDoubleClickDistance = 5.0f;

  // One queued event.
  struct Event {
    enum class Kind : uint8_t { Pointer, Leave, Button, Wheel, Key, Text, FocusLost };
    Kind kind = Kind::Pointer;
    uint8_t button = 0;     // Button: 0 left, 1 right, 2 middle
    bool down = false;      // Button
    bool double_click = false;
    uint8_t modifiers = 0;  // Key: the Ctrl, Shift and Alt held with it
    uint32_t value = 0;     // Key: its ui::Key code, 0 for a key without one; Text: a code point
    float x = 0, y = 0;     // Pointer, Button: the spot in DIPs; Wheel: x holds the notches
  };

 private:
  void Append(const Event& event);
  // Counts a left press into its series; true when it is a double click.
  bool CountClick(Vec2 p, uint8_t sdl_clicks);
  void TakeBlocked(ui::InputState& input);
  void DropTaken();

  std::unique_ptr<Event[]> events_;
  size_t capacity_ = 0;
  size_t head_ = 0;  // the first event not taken
  size_t size_ = 0;
  // Where the toolkit's last frame saw the pointer.
  float shown_x_ = ui::InputState::kNoPointer, shown_y_ = ui::InputState::kNoPointer;
  int frames_behind_ = 0;  // frames in a row that left events queued
  // The last left press and the clicks of its series; 0 before the first.
  float press_x_ = 0, press_y_ = 0;
  int clicks_ = 0;
};

}  // namespace platform
