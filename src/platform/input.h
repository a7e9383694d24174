// One frame of mouse and keyboard input, as the window layer hands it to the toolkit. The window
// fills it, the toolkit reads it; per-frame events are cleared after every frame, while the pointer
// position, held buttons and modifiers carry over.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/crypto.h"

namespace ui {

// The keys the interface uses. Letters are reported whatever modifiers are held.
enum class Key : uint32_t {
  Left = 1,
  Right = 2,
  Up = 3,
  Down = 4,
  Home = 5,
  End = 6,
  PageUp = 7,
  PageDown = 8,
  Backspace = 9,
  Delete = 10,
  Enter = 11,
  Escape = 12,
  Tab = 13,
  A = 14,
  C = 15,
  V = 16,
  X = 17,
  Z = 18,
  Y = 19,
  F = 20,
  N = 21,
  R = 22,
  L = 23,
  F5 = 24,
};

// Wheel notches turned with the pointer at one spot.
struct WheelTurn {
  float notches = 0;   // positive away from the user
  float x = 0, y = 0;  // the pointer when they were turned, as mouse_x and mouse_y
};

struct InputState {
  static constexpr float kNoPointer = -1000000.0f;

  // Pointer in DIPs from the client's left edge and from the bottom of the caption strip
  // (negative over the caption); kNoPointer when it is outside the window.
  float mouse_x = kNoPointer;
  float mouse_y = kNoPointer;
  bool mouse_down[3] = {};      // left, right, middle held
  bool mouse_pressed[3] = {};   // went down during this frame
  bool mouse_released[3] = {};  // went up during this frame
  bool double_clicked = false;  // left button, during this frame
  // Notches during this frame in the order turned, each where the pointer was then: a frame that
  // takes input late still scrolls what was under the pointer at every notch.
  std::vector<WheelTurn> wheel;
  bool ctrl = false, shift = false, alt = false;
  std::u32string typed;         // characters typed during this frame
  std::vector<uint32_t> keys;   // Key codes pressed during this frame, repeats included

  // Notches turned at (x, y); they join the last turn when it was at the same spot.
  void TurnWheel(float notches, float x, float y) {
    if (!wheel.empty() && wheel.back().x == x && wheel.back().y == y) {
      wheel.back().notches += notches;
    } else {
      wheel.push_back(WheelTurn{notches, x, y});
    }
  }

  bool KeyPressed(Key key) const {
    for (uint32_t k : keys) {
      if (k == static_cast<uint32_t>(key)) return true;
    }
    return false;
  }

  // Clears the per-frame events; capacity is kept so steady frames allocate nothing. What was
  // typed (a password among it) leaves no copy behind.
  void ClearFrameEvents() {
    for (int i = 0; i < 3; ++i) mouse_pressed[i] = mouse_released[i] = false;
    double_clicked = false;
    wheel.clear();
    SecureWipe(typed);
    keys.clear();
  }
};

}  // namespace ui
