// Turns SDL's mouse, keyboard and text events into the per-frame input record the toolkit reads.
// Positions become DIPs in toolkit coordinates (origin below the caption strip); keys the interface
// uses become ui::Key codes; typed text becomes code points.
#pragma once

#include <SDL_events.h>

#include <cstdint>
#include <functional>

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
  // Reads the modifier state at a mouse button event (SDL_GetModState by default).
  void SetModifierSource(uint16_t (*source)()) { modifier_source_ = source; }

  // Applies one event to the record; true when the event is input that asks for a frame. Before
  // the pointer moves on from a press or release that no frame has seen yet, draw_frame draws
  // one: each button event reaches the toolkit at the spot where it happened, so a press on one
  // item and a release on another never meet in one frame.
  bool Apply(const SDL_Event& event, ui::InputState& input, const PointerMapping& mapping,
             const std::function<void()>& draw_frame);

 private:
  bool OnButton(const SDL_MouseButtonEvent& e, ui::InputState& input, const PointerMapping& mapping,
                const std::function<void()>& draw_frame);
  void MovePointer(float x, float y, ui::InputState& input, const std::function<void()>& draw_frame);
  void UpdateModifiers(ui::InputState& input, uint16_t modifiers);

  uint16_t (*modifier_source_)() = nullptr;
};

}  // namespace platform
