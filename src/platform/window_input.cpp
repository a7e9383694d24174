#include "platform/window_input.h"

#include <SDL_keyboard.h>
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/crypto.h"
#include "core/text.h"
#include "platform/geometry.h"

namespace platform {

namespace {

using ui::Key;

uint32_t Code(Key key) { return static_cast<uint32_t>(key); }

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

// ---- The queue ----

namespace {

using Event = WindowInput::Event;

constexpr uint8_t kCtrl = 1, kShift = 2, kAlt = 4, kAllModifiers = 7;
constexpr uint8_t kAllButtons = 7;

uint8_t ModifierBits(uint16_t mod) {
  // AltGr arrives as KMOD_MODE: it types characters and is neither Alt nor Ctrl.
  return static_cast<uint8_t>(((mod & KMOD_CTRL) ? kCtrl : 0) | ((mod & KMOD_SHIFT) ? kShift : 0) |
                              ((mod & KMOD_ALT) ? kAlt : 0));
}

// Letters without Ctrl or Alt do nothing in a field and come with the character they type;
// Tab, Enter and Escape move or leave the focus; every other key edits, moves the caret or is a
// shortcut.
enum class KeyRole { Plain, Ordered, Focus };

KeyRole RoleOf(uint32_t code, uint8_t modifiers) {
  const Key key = static_cast<Key>(code);
  if (key == Key::Tab || key == Key::Enter || key == Key::Escape) return KeyRole::Focus;
  const bool letter = code >= Code(Key::A) && code <= Code(Key::L);
  if (letter && !(modifiers & (kCtrl | kAlt))) return KeyRole::Plain;
  return KeyRole::Ordered;
}

// What the frame being filled has taken so far.
struct FrameTaken {
  uint8_t modifiers = 0;  // the frame's Ctrl, Shift and Alt
  uint8_t fixed = 0;      // the modifiers that what was taken depends on
  uint8_t buttons = 0;    // the buttons that changed
  bool moved = false;
  bool wheeled = false;
  bool typed = false;
  bool codes = false;    // key codes of any role
  bool ordered = false;  // a key that is not plain
  bool ended = false;    // Tab, Enter or Escape
  bool merge = false;    // the queue is behind: moves and notches go together

  bool ModifiersFit(uint8_t m) const { return ((m ^ modifiers) & fixed) == 0; }
};

// False when the pointer may not move in this frame any more.
bool MovePointer(float x, float y, ui::InputState& in, FrameTaken& f) {
  if (x == in.mouse_x && y == in.mouse_y) return true;
  if (f.buttons || (f.wheeled && !f.merge)) return false;
  in.mouse_x = x;
  in.mouse_y = y;
  f.moved = true;
  return true;
}

// Appends without leaving a copy of the text in storage that a growth gives back.
void AppendTyped(std::u32string& typed, char32_t cp) {
  if (typed.size() == typed.capacity()) {
    std::u32string grown;
    grown.reserve(std::max<size_t>(64, typed.capacity() * 2));
    grown.assign(typed);
    SecureWipe(typed);
    typed.swap(grown);
  }
  typed.push_back(cp);
}

bool TakeButton(const Event& e, ui::InputState& in, FrameTaken& f) {
  // A button at a spot no frame has shown yet: the pointer goes there in this frame, the button
  // in the next.
  if (e.x != in.mouse_x || e.y != in.mouse_y) {
    MovePointer(e.x, e.y, in, f);
    return false;
  }
  const uint8_t bit = static_cast<uint8_t>(1u << e.button);
  if (f.moved || (f.buttons & bit) || f.wheeled || f.typed || f.codes) return false;
  if (e.down) {
    in.mouse_pressed[e.button] = true;
    in.mouse_down[e.button] = true;
    if (e.double_click) in.double_clicked = true;
  } else {
    in.mouse_released[e.button] = true;
    in.mouse_down[e.button] = false;
  }
  f.buttons |= bit;
  f.fixed = kAllModifiers;
  return true;
}

bool TakeKey(const Event& e, ui::InputState& in, FrameTaken& f) {
  if (!f.ModifiersFit(e.modifiers)) return false;
  if (e.value != 0) {
    const KeyRole role = RoleOf(e.value, e.modifiers);
    if (f.buttons || f.ended) return false;
    if (role != KeyRole::Plain && f.typed) return false;
    if (role == KeyRole::Focus && f.ordered) return false;
    in.keys.push_back(e.value);
    f.codes = true;
    f.fixed |= role == KeyRole::Plain ? (kCtrl | kAlt) : kAllModifiers;
    f.ordered = f.ordered || role != KeyRole::Plain;
    f.ended = role == KeyRole::Focus;
  }
  f.modifiers = e.modifiers;
  return true;
}

// False when the event waits for the next frame.
bool Take(const Event& e, ui::InputState& in, FrameTaken& f) {
  switch (e.kind) {
    case Event::Kind::Pointer:
      return MovePointer(e.x, e.y, in, f);
    case Event::Kind::Leave:
      // A drag with the left button keeps its last position through the capture.
      return in.mouse_down[0] ||
             MovePointer(ui::InputState::kNoPointer, ui::InputState::kNoPointer, in, f);
    case Event::Kind::Button:
      return TakeButton(e, in, f);
    case Event::Kind::Wheel:
      if (f.buttons || (f.moved && !f.merge)) return false;
      in.TurnWheel(e.x, in.mouse_x, in.mouse_y);
      f.wheeled = true;
      return true;
    case Event::Kind::Key:
      return TakeKey(e, in, f);
    case Event::Kind::Text:
      if (f.buttons || f.ordered) return false;
      AppendTyped(in.typed, static_cast<char32_t>(e.value));
      f.typed = true;
      f.fixed |= kCtrl | kAlt;
      return true;
    case Event::Kind::FocusLost:
      // No release events: the buttons are simply no longer held.
      if (f.buttons || (f.fixed & f.modifiers)) return false;
      for (bool& held : in.mouse_down) held = false;
      f.modifiers = 0;
      f.buttons = kAllButtons;
      return true;
  }
  return true;
}

void Wipe(Event* events, size_t count) {
  if (count > 0) explicit_bzero(events, count * sizeof(Event));
}

Event PointerEvent(Event::Kind kind, float x, float y) {
  Event e;
  e.kind = kind;
  e.x = x;
  e.y = y;
  return e;
}

}  // namespace

WindowInput::~WindowInput() { Clear(); }

void WindowInput::Append(const Event& event) {
  if (size_ == capacity_) {
    const size_t capacity = std::max<size_t>(64, capacity_ * 2);
    auto grown = std::make_unique<Event[]>(capacity);
    std::copy(events_.get(), events_.get() + size_, grown.get());
    Wipe(events_.get(), size_);
    events_ = std::move(grown);
    capacity_ = capacity;
  }
  events_[size_++] = event;
}

bool WindowInput::Push(const SDL_Event& event, const PointerMapping& mapping) {
  const auto spot = [&](int x, int y) {
    return Vec2{static_cast<float>(x) / mapping.units_per_dip,
                static_cast<float>(y) / mapping.units_per_dip - mapping.caption_height};
  };
  switch (event.type) {
    case SDL_MOUSEMOTION: {
      const Vec2 p = spot(event.motion.x, event.motion.y);
      Append(PointerEvent(Event::Kind::Pointer, p.x, p.y));
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      const SDL_MouseButtonEvent& b = event.button;
      int button = -1;
      if (b.button == SDL_BUTTON_LEFT) button = 0;
      if (b.button == SDL_BUTTON_RIGHT) button = 1;
      if (b.button == SDL_BUTTON_MIDDLE) button = 2;
      if (button < 0) return false;
      const Vec2 p = spot(b.x, b.y);
      Event e = PointerEvent(Event::Kind::Button, p.x, p.y);
      e.button = static_cast<uint8_t>(button);
      e.down = event.type == SDL_MOUSEBUTTONDOWN;
      if (e.down && button == 0) e.double_click = CountClick(p, b.clicks);
      Append(e);
      return true;
    }
    case SDL_MOUSEWHEEL: {
      float notches = event.wheel.preciseY;
      if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
      if (notches == 0) return false;
      Append(PointerEvent(Event::Kind::Wheel, notches, 0));
      return true;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const SDL_Keysym& k = event.key.keysym;
      Event e;
      e.kind = Event::Kind::Key;
      e.modifiers = ModifierBits(k.mod);
      if (event.type == SDL_KEYDOWN) e.value = KeyCodeFor(k.sym, k.scancode, k.mod);
      Append(e);
      return true;
    }
    case SDL_TEXTINPUT: {
      std::u32string text = Utf8ToUtf32(event.text.text);
      bool added = false;
      for (char32_t cp : text) {
        // Control characters never reach the typed text, nor do unpaired surrogates.
        if (cp < 32 || cp == 127 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        Event e;
        e.kind = Event::Kind::Text;
        e.value = static_cast<uint32_t>(cp);
        Append(e);
        added = true;
      }
      SecureWipe(text);
      return added;
    }
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_LEAVE:
          Append(PointerEvent(Event::Kind::Leave, 0, 0));
          return true;
        case SDL_WINDOWEVENT_FOCUS_LOST: {
          Event e;
          e.kind = Event::Kind::FocusLost;
          Append(e);
          return true;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          return true;
        default:
          return false;
      }
    default:
      return false;
  }
}

bool WindowInput::CountClick(Vec2 p, uint8_t sdl_clicks) {
  const bool near = std::fabs(p.x - press_x_) <= kDoubleClickDistance &&
                    std::fabs(p.y - press_y_) <= kDoubleClickDistance;
  if (sdl_clicks < 2) {
    clicks_ = 1;
  } else if (clicks_ == 0) {
    clicks_ = sdl_clicks;  // the series began before this queue saw a press
  } else {
    clicks_ = near ? clicks_ + 1 : 1;
  }
  press_x_ = p.x;
  press_y_ = p.y;
  // Every second click of a series is a double click, as the second of a pair.
  return clicks_ % 2 == 0;
}

void WindowInput::TakeFrame(ui::InputState& input, bool blocked) {
  if (blocked) {
    TakeBlocked(input);
    return;
  }
  FrameTaken f;
  f.modifiers = static_cast<uint8_t>((input.ctrl ? kCtrl : 0) | (input.shift ? kShift : 0) |
                                     (input.alt ? kAlt : 0));
  // The last frame showed the pointer elsewhere, or nowhere while the input was blocked: this
  // frame shows where it is, and a button there waits for the next one.
  f.moved = input.mouse_x != shown_x_ || input.mouse_y != shown_y_;
  f.merge = frames_behind_ >= kFramesBehindBeforeMerging;
  while (head_ < size_ && Take(events_[head_], input, f)) ++head_;
  input.ctrl = (f.modifiers & kCtrl) != 0;
  input.shift = (f.modifiers & kShift) != 0;
  input.alt = (f.modifiers & kAlt) != 0;
  shown_x_ = input.mouse_x;
  shown_y_ = input.mouse_y;
  DropTaken();
  frames_behind_ = Pending() ? frames_behind_ + 1 : 0;
}

void WindowInput::TakeBlocked(ui::InputState& input) {
  uint8_t modifiers = static_cast<uint8_t>((input.ctrl ? kCtrl : 0) | (input.shift ? kShift : 0) |
                                           (input.alt ? kAlt : 0));
  // The toolkit saw no press, so no button is held for it.
  for (bool& held : input.mouse_down) held = false;
  for (; head_ < size_; ++head_) {
    const Event& e = events_[head_];
    switch (e.kind) {
      case Event::Kind::Pointer:
      case Event::Kind::Button:
        input.mouse_x = e.x;
        input.mouse_y = e.y;
        break;
      case Event::Kind::Leave:
        input.mouse_x = input.mouse_y = ui::InputState::kNoPointer;
        break;
      case Event::Kind::Key:
        modifiers = e.modifiers;
        break;
      case Event::Kind::FocusLost:
        modifiers = 0;
        break;
      case Event::Kind::Wheel:
      case Event::Kind::Text:
        break;
    }
  }
  input.ctrl = (modifiers & kCtrl) != 0;
  input.shift = (modifiers & kShift) != 0;
  input.alt = (modifiers & kAlt) != 0;
  shown_x_ = shown_y_ = ui::InputState::kNoPointer;
  DropTaken();
  frames_behind_ = 0;
}

void WindowInput::DropTaken() {
  if (head_ == 0) return;
  const size_t left = size_ - head_;
  std::memmove(events_.get(), events_.get() + head_, left * sizeof(Event));
  Wipe(events_.get() + left, head_);
  size_ = left;
  head_ = 0;
}

void WindowInput::Clear() {
  Wipe(events_.get(), size_);
  head_ = size_ = 0;
  shown_x_ = shown_y_ = ui::InputState::kNoPointer;
  frames_behind_ = 0;
}

}  // namespace platform
