// SDL events as the window receives them, made by hand: for the tests of the window's input and
// of what the toolkit does with it.
#pragma once

#include <SDL_events.h>

#include <cstdio>
#include <vector>

namespace sdltest {

inline SDL_Event KeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE,
                         SDL_Scancode sc = SDL_SCANCODE_UNKNOWN) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}

inline SDL_Event KeyUp(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Event e = KeyDown(sym, mod);
  e.type = SDL_KEYUP;
  return e;
}

inline SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof(e.text.text), "%s", utf8);
  return e;
}

inline SDL_Event Motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

inline SDL_Event Button(bool down, uint8_t button, int x, int y, uint8_t clicks = 1) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = clicks;
  return e;
}

inline SDL_Event Wheel(float y, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = y;
  e.wheel.y = static_cast<int>(y);
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

// n notches down, turned at (x, y) with a hand's wobble of a few units before each.
inline void AppendNotchesAt(std::vector<SDL_Event>& events, int x, int y, int n) {
  for (int i = 0; i < n; ++i) {
    events.push_back(Motion(x, y + 3 * i));
    events.push_back(Wheel(-1));
  }
}

inline SDL_Event WindowEvent(uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}

}  // namespace sdltest
