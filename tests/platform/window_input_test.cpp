#include "platform/window_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::Key;

uint32_t K(Key k) { return static_cast<uint32_t>(k); }

SDL_Event KeyDown(SDL_Keycode sym, uint16_t mod = KMOD_NONE, SDL_Scancode sc = SDL_SCANCODE_UNKNOWN) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = sc;
  e.key.keysym.mod = mod;
  return e;
}

SDL_Event KeyUp(SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
  SDL_Event e = KeyDown(sym, mod);
  e.type = SDL_KEYUP;
  return e;
}

SDL_Event Text(const char* utf8) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::snprintf(e.text.text, sizeof(e.text.text), "%s", utf8);
  return e;
}

SDL_Event Motion(int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.x = x;
  e.motion.y = y;
  return e;
}

SDL_Event Button(bool down, uint8_t button, int x, int y, uint8_t clicks = 1) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.button = button;
  e.button.x = x;
  e.button.y = y;
  e.button.clicks = clicks;
  return e;
}

SDL_Event Wheel(float y, bool flipped = false) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.preciseY = y;
  e.wheel.y = static_cast<int>(y);
  e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
  return e;
}

SDL_Event WindowEvent(uint8_t what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  return e;
}

uint16_t g_modifiers = KMOD_NONE;
uint16_t FakeModifiers() { return g_modifiers; }

// The record as the toolkit would see it in the frames drawn while the events arrive, with a
// 1.5 scale and the 34-DIP caption.
class WindowInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_modifiers = KMOD_NONE;
    translator.SetModifierSource(FakeModifiers);
  }

  // A frame drawn while events arrive takes the record's events, as the window's does.
  bool Apply(const SDL_Event& e) {
    return translator.Apply(e, input, mapping, [this] {
      frames.push_back(input);
      input.ClearFrameEvents();
    });
  }

  platform::WindowInput translator;
  platform::PointerMapping mapping{1.5f, 34.0f};
  ui::InputState input;
  std::vector<ui::InputState> frames;
};

TEST(KeyCodes, MapTheKeysTheInterfaceUses) {
  struct Case {
    SDL_Keycode sym;
    uint16_t mod;
    SDL_Scancode sc;
    uint32_t code;
  };
  const Case cases[] = {
      {SDLK_LEFT, 0, SDL_SCANCODE_LEFT, K(Key::Left)},
      {SDLK_RIGHT, 0, SDL_SCANCODE_RIGHT, K(Key::Right)},
      {SDLK_UP, 0, SDL_SCANCODE_UP, K(Key::Up)},
      {SDLK_DOWN, 0, SDL_SCANCODE_DOWN, K(Key::Down)},
      {SDLK_HOME, 0, SDL_SCANCODE_HOME, K(Key::Home)},
      {SDLK_END, 0, SDL_SCANCODE_END, K(Key::End)},
      {SDLK_PAGEUP, 0, SDL_SCANCODE_PAGEUP, K(Key::PageUp)},
      {SDLK_PAGEDOWN, 0, SDL_SCANCODE_PAGEDOWN, K(Key::PageDown)},
      {SDLK_BACKSPACE, 0, SDL_SCANCODE_BACKSPACE, K(Key::Backspace)},
      {SDLK_DELETE, 0, SDL_SCANCODE_DELETE, K(Key::Delete)},
      {SDLK_RETURN, 0, SDL_SCANCODE_RETURN, K(Key::Enter)},
      {SDLK_KP_ENTER, 0, SDL_SCANCODE_KP_ENTER, K(Key::Enter)},
      {SDLK_ESCAPE, 0, SDL_SCANCODE_ESCAPE, K(Key::Escape)},
      {SDLK_TAB, 0, SDL_SCANCODE_TAB, K(Key::Tab)},
      {SDLK_a, 0, SDL_SCANCODE_A, K(Key::A)},
      {SDLK_c, KMOD_LCTRL, SDL_SCANCODE_C, K(Key::C)},
      {SDLK_v, KMOD_SHIFT, SDL_SCANCODE_V, K(Key::V)},
      {SDLK_x, KMOD_LALT, SDL_SCANCODE_X, K(Key::X)},
      {SDLK_z, 0, SDL_SCANCODE_Z, K(Key::Z)},
      {SDLK_y, 0, SDL_SCANCODE_Z, K(Key::Y)},  // a German layout: the letter decides, not the position
      {SDLK_f, 0, SDL_SCANCODE_F, K(Key::F)},
      {SDLK_n, 0, SDL_SCANCODE_N, K(Key::N)},
      {SDLK_r, 0, SDL_SCANCODE_R, K(Key::R)},
      {SDLK_l, 0, SDL_SCANCODE_L, K(Key::L)},
      {SDLK_F5, 0, SDL_SCANCODE_F5, K(Key::F5)},
      {0x441, KMOD_LCTRL, SDL_SCANCODE_C, K(Key::C)},  // Cyrillic layout: Ctrl+C by position
      {SDLK_KP_4, 0, SDL_SCANCODE_KP_4, K(Key::Left)},  // keypad with Num Lock off
      {SDLK_KP_4, KMOD_NUM, SDL_SCANCODE_KP_4, 0},      // ... and on: it types a digit
      {SDLK_b, 0, SDL_SCANCODE_B, 0},
      {SDLK_1, 0, SDL_SCANCODE_1, 0},
      {SDLK_F1, 0, SDL_SCANCODE_F1, 0},
      {SDLK_LCTRL, KMOD_LCTRL, SDL_SCANCODE_LCTRL, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::KeyCodeFor(c.sym, c.sc, c.mod), c.code) << "sym " << c.sym;
  }
}

// Keyboard events in a row, as one frame receives them.
TEST_F(WindowInputTest, KeysTextAndModifiers) {
  struct Step {
    const char* what;
    SDL_Event event;
    std::vector<uint32_t> keys;
    std::u32string typed;
    bool ctrl, shift, alt;
  };
  const Step steps[] = {
      {"Ctrl down", KeyDown(SDLK_LCTRL, KMOD_LCTRL), {}, U"", true, false, false},
      {"Ctrl+C: a code, no text", KeyDown(SDLK_c, KMOD_LCTRL), {K(Key::C)}, U"", true, false, false},
      {"Ctrl up", KeyUp(SDLK_LCTRL), {}, U"", false, false, false},
      {"C alone", KeyDown(SDLK_c), {K(Key::C)}, U"", false, false, false},
      {"... types c", Text("c"), {}, U"c", false, false, false},
      {"Shift+Tab", KeyDown(SDLK_TAB, KMOD_LSHIFT), {K(Key::Tab)}, U"", false, true, false},
      {"AltGr is neither Ctrl nor Alt", KeyDown(SDLK_MODE, KMOD_MODE), {}, U"", false, false, false},
      {"... and types what the layout gives", Text("@"), {}, U"@", false, false, false},
      {"Alt", KeyDown(SDLK_LALT, KMOD_LALT), {}, U"", false, false, true},
      {"a digit types but has no code", KeyDown(SDLK_1), {}, U"", false, false, false},
      {"F1 leaves no trace", KeyDown(SDLK_F1), {}, U"", false, false, false},
      {"held Left repeats", KeyDown(SDLK_LEFT), {K(Key::Left)}, U"", false, false, false},
  };
  for (const Step& s : steps) {
    input.ClearFrameEvents();
    EXPECT_TRUE(Apply(s.event)) << s.what;
    EXPECT_EQ(input.keys, s.keys) << s.what;
    EXPECT_EQ(input.typed, s.typed) << s.what;
    EXPECT_EQ(input.ctrl, s.ctrl) << s.what;
    EXPECT_EQ(input.shift, s.shift) << s.what;
    EXPECT_EQ(input.alt, s.alt) << s.what;
  }
  input.ClearFrameEvents();
  SDL_Event repeat = KeyDown(SDLK_LEFT);
  repeat.key.repeat = 1;
  Apply(repeat);
  Apply(repeat);
  EXPECT_EQ(input.keys, (std::vector<uint32_t>{K(Key::Left), K(Key::Left)}));
}

TEST_F(WindowInputTest, TypedTextKeepsCodePointsAndDropsControlCharacters) {
  EXPECT_TRUE(Apply(Text("h\xC3\xA9\xF0\x9F\x98\x80")));  // h, e acute, an emoji outside the BMP
  EXPECT_EQ(input.typed, U"h\u00E9\U0001F600");
  EXPECT_FALSE(Apply(Text("\x03")));  // Ctrl+C's control character
  EXPECT_FALSE(Apply(Text("\x7F")));
  EXPECT_EQ(input.typed.size(), 3u);
}

TEST_F(WindowInputTest, PointerIsInDipsBelowTheCaption) {
  EXPECT_TRUE(Apply(Motion(150, 60)));
  EXPECT_FLOAT_EQ(input.mouse_x, 100.0f);
  EXPECT_FLOAT_EQ(input.mouse_y, 6.0f);
  Apply(Motion(3, 15));  // over the caption: negative
  EXPECT_FLOAT_EQ(input.mouse_y, -24.0f);
  Apply(Motion(-30, 3000));  // a drag outside the window keeps signed positions
  EXPECT_FLOAT_EQ(input.mouse_x, -20.0f);
  EXPECT_FLOAT_EQ(input.mouse_y, 1966.0f);
}

// Several events may come before the next frame. Each press and release reaches a frame at the
// spot where it happened: before the pointer moves on from one that no frame has seen, a frame is
// drawn. A press and a release at two spots never share a frame (the release's spot would take
// the click), while a pointer that arrives and clicks at once gives one frame with all of it.
TEST_F(WindowInputTest, ButtonEventsReachAFrameAtTheSpotWhereTheyHappened) {
  Apply(Motion(150, 60));
  Apply(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Apply(Button(false, SDL_BUTTON_LEFT, 150, 60));
  EXPECT_TRUE(frames.empty()) << "arrived and clicked: one frame to come, with all of it";
  EXPECT_TRUE(input.mouse_pressed[0] && input.mouse_released[0]);

  struct Step {
    const char* what;
    SDL_Event event;
    float frame_x;  // where the frame drawn before the event saw the pointer; 0 for no frame
  };
  input.ClearFrameEvents();
  const Step steps[] = {
      {"a press", Button(true, SDL_BUTTON_LEFT, 300, 90), 0},
      {"the pointer moves on", Motion(450, 90), 200},
      {"a release there", Button(false, SDL_BUTTON_LEFT, 450, 90), 0},
      {"a press at another spot", Button(true, SDL_BUTTON_LEFT, 600, 90), 300},
      {"the pointer leaves", WindowEvent(SDL_WINDOWEVENT_LEAVE), 0},
  };
  for (const Step& step : steps) {
    const size_t before = frames.size();
    Apply(step.event);
    if (step.frame_x == 0) {
      EXPECT_EQ(frames.size(), before) << step.what;
      continue;
    }
    ASSERT_EQ(frames.size(), before + 1) << step.what;
    const ui::InputState& frame = frames.back();
    EXPECT_FLOAT_EQ(frame.mouse_x, step.frame_x) << step.what;
    EXPECT_TRUE(frame.mouse_pressed[0] || frame.mouse_released[0]) << step.what;
    EXPECT_FALSE(frame.mouse_pressed[0] && frame.mouse_released[0]) << step.what;
  }
  EXPECT_TRUE(input.mouse_pressed[0]) << "the last press waits for the next frame";
  EXPECT_FLOAT_EQ(input.mouse_x, 400.0f) << "held down, the pointer stays through the leave";
}

TEST_F(WindowInputTest, ButtonsDoubleClicksAndModifiersAtThePress) {
  g_modifiers = KMOD_LSHIFT;
  Apply(Button(true, SDL_BUTTON_RIGHT, 10, 60));
  EXPECT_TRUE(input.mouse_pressed[1]);
  EXPECT_TRUE(input.shift);
  Apply(Button(true, SDL_BUTTON_MIDDLE, 10, 60));
  EXPECT_TRUE(input.mouse_down[2]);
  EXPECT_FALSE(input.double_clicked);
  Apply(Button(true, SDL_BUTTON_LEFT, 10, 60, 2));
  EXPECT_TRUE(input.double_clicked);
  input.ClearFrameEvents();
  Apply(Button(true, SDL_BUTTON_LEFT, 10, 60, 3));  // the third click starts a new pair
  EXPECT_FALSE(input.double_clicked);
  EXPECT_FALSE(Apply(Button(true, SDL_BUTTON_X1, 10, 60)));
}

TEST_F(WindowInputTest, WheelNotchesAddUpWithDirection) {
  Apply(Wheel(-1));
  Apply(Wheel(-1));
  EXPECT_FLOAT_EQ(input.wheel, -2.0f);
  Apply(Wheel(0.5f, true));  // "natural" scrolling reports the other way round
  EXPECT_FLOAT_EQ(input.wheel, -2.5f);
  EXPECT_FALSE(Apply(Wheel(0)));  // horizontal-only wheels are ignored
}

TEST_F(WindowInputTest, LeavingTheWindowForgetsThePointerUnlessDragging) {
  Apply(Motion(150, 60));
  Apply(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Apply(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  EXPECT_FLOAT_EQ(input.mouse_x, 100.0f);  // the drag keeps its last position
  Apply(Button(false, SDL_BUTTON_LEFT, 150, 60));
  Apply(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  EXPECT_EQ(input.mouse_x, ui::InputState::kNoPointer);
  EXPECT_EQ(input.mouse_y, ui::InputState::kNoPointer);
}

TEST_F(WindowInputTest, FocusLossReleasesButtonsAndModifiersSilently) {
  Apply(KeyDown(SDLK_LCTRL, KMOD_LCTRL | KMOD_LSHIFT));
  Apply(Button(true, SDL_BUTTON_LEFT, 150, 60));
  input.ClearFrameEvents();
  EXPECT_TRUE(Apply(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)));
  EXPECT_FALSE(input.mouse_down[0]);
  EXPECT_FALSE(input.mouse_released[0]);  // no release event
  EXPECT_FALSE(input.ctrl);
  EXPECT_FALSE(input.shift);
}

TEST_F(WindowInputTest, PerFrameEventsClearWhileStateCarriesOver) {
  Apply(Motion(150, 60));
  Apply(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Apply(KeyDown(SDLK_a, KMOD_LCTRL));
  Apply(Text("x"));
  Apply(Wheel(1));
  input.ClearFrameEvents();
  EXPECT_FALSE(input.mouse_pressed[0]);
  EXPECT_TRUE(input.keys.empty());
  EXPECT_TRUE(input.typed.empty());
  EXPECT_EQ(input.wheel, 0.0f);
  EXPECT_TRUE(input.mouse_down[0]);
  EXPECT_TRUE(input.ctrl);
  EXPECT_FLOAT_EQ(input.mouse_x, 100.0f);
  EXPECT_FALSE(Apply(WindowEvent(SDL_WINDOWEVENT_MOVED)));
}

}  // namespace
