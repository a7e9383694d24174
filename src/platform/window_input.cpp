#include "platform/window_input.h"

#include <SDL_keyboard.h>

#include "core/text.h"

namespace platform {

namespace {

using ui::Key;

uint32_t Code(Key key) { return static_cast<uint32_t>(key); }

uint16_t SdlModifiers() { return static_cast<uint16_t>(SDL_GetModState()); }

bool HoldsButtonEvents(const ui::InputState& input) {
  for (int i = 0; i < 3; ++i) {
    if (input.mouse_pressed[i] || input.mouse_released[i]) return true;
  }
  return false;
}

uint32_t LetterCode(char letter) {
  switch (letter) {
    case 'a': return Code(Key::A);
    case 'c': return Code(Key::C);
    case 'v': return Code(Key::V);
    case 'x': return Code(Key::X);
    case 'z': return Code(Key::Z);
    case 'y': return Code(Key::Y);
    case 'f': return Code(Key::F);
    case 'n': return Code(Key::N);
    case 'r': return Code(Key::R);
    case 'l': return Code(Key::L);
    default: return 0;
  }
}

// Navigation keys of the keypad while Num Lock is off.
uint32_t KeypadNavigationCode(SDL_Keycode sym) {
  switch (sym) {
    case SDLK_KP_4: return Code(Key::Left);
    case SDLK_KP_6: return Code(Key::Right);
    case SDLK_KP_8: return Code(Key::Up);
    case SDLK_KP_2: return Code(Key::Down);
    case SDLK_KP_7: return Code(Key::Home);
    case SDLK_KP_1: return Code(Key::End);
    case SDLK_KP_9: return Code(Key::PageUp);
    case SDLK_KP_3: return Code(Key::PageDown);
    case SDLK_KP_PERIOD: return Code(Key::Delete);
    default: return 0;
  }
}

}  // namespace

uint32_t KeyCodeFor(SDL_Keycode sym, SDL_Scancode scancode, uint16_t modifiers) {
  switch (sym) {
    case SDLK_LEFT: return Code(Key::Left);
    case SDLK_RIGHT: return Code(Key::Right);
    case SDLK_UP: return Code(Key::Up);
    case SDLK_DOWN: return Code(Key::Down);
    case SDLK_HOME: return Code(Key::Home);
    case SDLK_END: return Code(Key::End);
    case SDLK_PAGEUP: return Code(Key::PageUp);
    case SDLK_PAGEDOWN: return Code(Key::PageDown);
    case SDLK_BACKSPACE: return Code(Key::Backspace);
    case SDLK_DELETE: return Code(Key::Delete);
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER: return Code(Key::Enter);
    case SDLK_ESCAPE: return Code(Key::Escape);
    case SDLK_TAB: return Code(Key::Tab);
    case SDLK_F5: return Code(Key::F5);
    default: break;
  }
  if (sym >= SDLK_a && sym <= SDLK_z) return LetterCode(static_cast<char>(sym));
  if (!(modifiers & KMOD_NUM)) {
    if (const uint32_t nav = KeypadNavigationCode(sym)) return nav;
  }
  // A layout whose letter keys type no Latin letters: fall back to the key's position.
  if (sym > 0x7F && !(sym & SDLK_SCANCODE_MASK) && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
    return LetterCode(static_cast<char>('a' + (scancode - SDL_SCANCODE_A)));
  }
  return 0;
}

void WindowInput::UpdateModifiers(ui::InputState& input, uint16_t modifiers) {
  input.ctrl = (modifiers & KMOD_CTRL) != 0;
  input.shift = (modifiers & KMOD_SHIFT) != 0;
  // AltGr arrives as KMOD_MODE: it types characters and is neither Alt nor Ctrl.
  input.alt = (modifiers & KMOD_ALT) != 0;
}

void WindowInput::MovePointer(float x, float y, ui::InputState& input,
                              const std::function<void()>& draw_frame) {
  if (x == input.mouse_x && y == input.mouse_y) return;
  if (draw_frame && HoldsButtonEvents(input)) draw_frame();
  input.mouse_x = x;
  input.mouse_y = y;
}

bool WindowInput::OnButton(const SDL_MouseButtonEvent& e, ui::InputState& input, const PointerMapping& mapping,
                           const std::function<void()>& draw_frame) {
  int button = -1;
  if (e.button == SDL_BUTTON_LEFT) button = 0;
  if (e.button == SDL_BUTTON_RIGHT) button = 1;
  if (e.button == SDL_BUTTON_MIDDLE) button = 2;
  if (button < 0) return false;
  MovePointer(static_cast<float>(e.x) / mapping.units_per_dip,
              static_cast<float>(e.y) / mapping.units_per_dip - mapping.caption_height, input,
              draw_frame);
  const bool down = e.type == SDL_MOUSEBUTTONDOWN;
  if (down) {
    input.mouse_pressed[button] = true;
    input.mouse_down[button] = true;
    // Every second click of a quick series is a double click, as the second of a pair.
    if (button == 0 && e.clicks >= 2 && e.clicks % 2 == 0) input.double_clicked = true;
  } else {
    input.mouse_released[button] = true;
    input.mouse_down[button] = false;
  }
  UpdateModifiers(input, modifier_source_ ? modifier_source_() : SdlModifiers());
  return true;
}

bool WindowInput::Apply(const SDL_Event& event, ui::InputState& input, const PointerMapping& mapping,
                        const std::function<void()>& draw_frame) {
  switch (event.type) {
    case SDL_MOUSEMOTION:
      MovePointer(static_cast<float>(event.motion.x) / mapping.units_per_dip,
                  static_cast<float>(event.motion.y) / mapping.units_per_dip - mapping.caption_height, input,
                  draw_frame);
      return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return OnButton(event.button, input, mapping, draw_frame);
    case SDL_MOUSEWHEEL: {
      float notches = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) return false;
      input.wheel += notches;
      return true;
    }
    case SDL_KEYDOWN: {
      UpdateModifiers(input, event.key.keysym.mod);
      const uint32_t code = KeyCodeFor(event.key.keysym.sym, event.key.keysym.scancode, event.key.keysym.mod);
      if (code) input.keys.push_back(code);
      return true;
    }
    case SDL_KEYUP:
      UpdateModifiers(input, event.key.keysym.mod);
      return true;
    case SDL_TEXTINPUT: {
      bool added = false;
      for (char32_t cp : Utf8ToUtf32(event.text.text)) {
        // Control characters never reach the typed text, nor do unpaired surrogates.
        if (cp < 32 || cp == 127 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        input.typed.push_back(cp);
        added = true;
      }
      return added;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
          // A drag with the left button keeps its last position through the capture.
          if (!input.mouse_down[0]) {
            MovePointer(ui::InputState::kNoPointer, ui::InputState::kNoPointer, input, draw_frame);
          }
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // No release events: the buttons are simply no longer held.
          for (bool& held : input.mouse_down) held = false;
          input.ctrl = input.shift = input.alt = false;
          return true;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

}  // namespace platform
