#include "platform/window_input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/sdl_events.h"

namespace {

using sdltest::Button;
using sdltest::KeyDown;
using sdltest::KeyUp;
using sdltest::Motion;
using sdltest::Text;
using sdltest::Wheel;
using sdltest::WindowEvent;
using ui::Key;

uint32_t K(Key k) { return static_cast<uint32_t>(k); }

// The window's input queue, with a 1.5 scale and the 34-DIP caption, and the frames that take
// from it as the window's do.
class WindowInputTest : public ::testing::Test {
 protected:
  bool Push(const SDL_Event& e) { return queue.Push(e, mapping); }

  // One frame: what it takes from the queue, as the toolkit sees it.
  const ui::InputState& Frame() {
    input.ClearFrameEvents();
    queue.TakeFrame(input);
    return input;
  }

  // The frames drawn until the queue is empty, each described in a few words.
  std::vector<std::string> Frames() {
    std::vector<std::string> frames;
    while (queue.Pending()) frames.push_back(Describe(Frame()));
    return frames;
  }

  static std::string Describe(const ui::InputState& in) {
    std::string d = "@" + std::to_string(static_cast<int>(in.mouse_x)) + "," +
                    std::to_string(static_cast<int>(in.mouse_y));
    const char* names = "LRM";
    for (int i = 0; i < 3; ++i) {
      if (in.mouse_pressed[i]) d += std::string(" press ") + names[i];
      if (in.mouse_released[i]) d += std::string(" release ") + names[i];
    }
    if (in.double_clicked) d += " double";
    // Notches turned where the frame shows the pointer, and "@x,y" after those turned elsewhere.
    for (const ui::WheelTurn& turn : in.wheel) {
      d += " wheel " + std::to_string(static_cast<int>(turn.notches));
      if (turn.x != in.mouse_x || turn.y != in.mouse_y) {
        d += "@" + std::to_string(static_cast<int>(turn.x)) + "," +
             std::to_string(static_cast<int>(turn.y));
      }
    }
    for (uint32_t k : in.keys) d += " key " + std::to_string(k);
    if (!in.typed.empty()) d += " typed " + std::to_string(in.typed.size());
    if (in.ctrl) d += " ctrl";
    if (in.shift) d += " shift";
    return d;
  }

  platform::WindowInput queue;
  platform::PointerMapping mapping{1.5f, 34.0f};
  ui::InputState input;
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
    EXPECT_TRUE(Push(s.event)) << s.what;
    Frame();
    EXPECT_EQ(input.keys, s.keys) << s.what;
    EXPECT_EQ(input.typed, s.typed) << s.what;
    EXPECT_EQ(input.ctrl, s.ctrl) << s.what;
    EXPECT_EQ(input.shift, s.shift) << s.what;
    EXPECT_EQ(input.alt, s.alt) << s.what;
  }
  SDL_Event repeat = KeyDown(SDLK_LEFT);
  repeat.key.repeat = 1;
  Push(repeat);
  Push(repeat);
  EXPECT_EQ(Frame().keys, (std::vector<uint32_t>{K(Key::Left), K(Key::Left)}));
}

TEST_F(WindowInputTest, TypedTextKeepsCodePointsAndDropsControlCharacters) {
  EXPECT_TRUE(Push(Text("h\xC3\xA9\xF0\x9F\x98\x80")));  // h, e acute, an emoji outside the BMP
  EXPECT_FALSE(Push(Text("\x03")));  // Ctrl+C's control character
  EXPECT_FALSE(Push(Text("\x7F")));
  EXPECT_EQ(Frame().typed, U"h\u00E9\U0001F600");
  EXPECT_FALSE(queue.Pending());

  // Once the frame is over, no copy of what was typed stays in the record's storage.
  const char32_t* storage = input.typed.data();
  input.ClearFrameEvents();
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(storage[i], U'\0') << i;
}

TEST_F(WindowInputTest, PointerIsInDipsBelowTheCaption) {
  EXPECT_TRUE(Push(Motion(150, 60)));
  Frame();
  EXPECT_FLOAT_EQ(input.mouse_x, 100.0f);
  EXPECT_FLOAT_EQ(input.mouse_y, 6.0f);
  Push(Motion(3, 15));  // over the caption: negative
  EXPECT_FLOAT_EQ(Frame().mouse_y, -24.0f);
  Push(Motion(-30, 3000));  // a drag outside the window keeps signed positions
  Frame();
  EXPECT_FLOAT_EQ(input.mouse_x, -20.0f);
  EXPECT_FLOAT_EQ(input.mouse_y, 1966.0f);
}

// Events that all arrive before the next frame, and the frames that hand them on: each frame
// takes from the front of the queue until the next event would change what it took.
TEST_F(WindowInputTest, FramesTakeEventsInOrderUntilOneWouldChangeTheirMeaning) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> events;
    std::vector<std::string> frames;
  };
  std::vector<SDL_Event> burst;
  for (int i = 0; i < 1000; ++i) {
    burst.push_back(KeyDown(SDLK_b));
    burst.push_back(Text("b"));
    burst.push_back(KeyUp(SDLK_b));
  }
  std::vector<SDL_Event> capitals;  // Shift goes up and down between them
  for (const char* c : {"A", "L"}) {
    capitals.push_back(KeyDown(SDLK_LSHIFT, KMOD_LSHIFT));
    capitals.push_back(KeyDown(c[0] == 'A' ? SDLK_a : SDLK_l, KMOD_LSHIFT));
    capitals.push_back(Text(c));
    capitals.push_back(KeyUp(SDLK_LSHIFT));
  }
  const Case cases[] = {
      {"the pointer arrives and clicks: hover, press, release",
       {Motion(150, 60), Button(true, SDL_BUTTON_LEFT, 150, 60), Button(false, SDL_BUTTON_LEFT, 150, 60)},
       {"@100,6", "@100,6 press L", "@100,6 release L"}},
      {"a press at a spot no frame has shown, without motion before it",
       {Button(true, SDL_BUTTON_LEFT, 300, 90)},
       {"@200,26", "@200,26 press L"}},
      {"click and move on: the pointer waits for the release",
       {Button(true, SDL_BUTTON_LEFT, 0, 51), Button(false, SDL_BUTTON_LEFT, 0, 51), Motion(450, 90)},
       {"@0,0 press L", "@0,0 release L", "@300,26"}},
      {"press while moving, drag, release at the end",
       {Button(true, SDL_BUTTON_LEFT, 0, 51), Motion(150, 51), Motion(300, 51), Button(false, SDL_BUTTON_LEFT, 300, 51)},
       {"@0,0 press L", "@200,0", "@200,0 release L"}},
      {"a double click: each change of the button has its frame",
       {Button(true, SDL_BUTTON_LEFT, 0, 51, 1), Button(false, SDL_BUTTON_LEFT, 0, 51, 1),
        Button(true, SDL_BUTTON_LEFT, 0, 51, 2), Button(false, SDL_BUTTON_LEFT, 0, 51, 2)},
       {"@0,0 press L", "@0,0 release L", "@0,0 press L double", "@0,0 release L"}},
      {"two buttons go down together", {Button(true, SDL_BUTTON_LEFT, 0, 51), Button(true, SDL_BUTTON_RIGHT, 0, 51)},
       {"@0,0 press L press R"}},
      {"text typed after a click waits for the click",
       {Button(true, SDL_BUTTON_LEFT, 0, 51), Button(false, SDL_BUTTON_LEFT, 0, 51), KeyDown(SDLK_b), Text("b")},
       {"@0,0 press L", "@0,0 release L", "@0,0 typed 1"}},
      {"a click after text waits for the text", {Text("b"), Button(true, SDL_BUTTON_LEFT, 0, 51)},
       {"@0,0 typed 1", "@0,0 press L"}},
      {"text, Backspace, text", {Text("a"), Text("b"), KeyDown(SDLK_BACKSPACE), KeyDown(SDLK_BACKSPACE), Text("c")},
       {"@0,0 typed 2", "@0,0 key 9 key 9", "@0,0 typed 1"}},
      {"Tab comes first in its frame and ends it", {KeyDown(SDLK_LEFT), KeyDown(SDLK_TAB), KeyDown(SDLK_LEFT)},
       {"@0,0 key 1", "@0,0 key 13", "@0,0 key 1"}},
      {"Ctrl+A pressed and released: seen with Ctrl",
       {KeyDown(SDLK_LCTRL, KMOD_LCTRL), KeyDown(SDLK_a, KMOD_LCTRL), KeyUp(SDLK_a, KMOD_LCTRL), KeyUp(SDLK_LCTRL)},
       {"@0,0 key 14 ctrl", "@0,0"}},
      {"Ctrl released, then a", {KeyDown(SDLK_LCTRL, KMOD_LCTRL), KeyUp(SDLK_LCTRL), KeyDown(SDLK_a), Text("a")},
       {"@0,0 key 14 typed 1"}},
      {"Ctrl+V after a press",
       {Button(true, SDL_BUTTON_LEFT, 0, 51), KeyDown(SDLK_LCTRL, KMOD_LCTRL), KeyDown(SDLK_v, KMOD_LCTRL), KeyUp(SDLK_LCTRL)},
       {"@0,0 press L", "@0,0 key 16 ctrl", "@0,0"}},
      {"capitals typed with Shift go in one frame", capitals, {"@0,0 key 14 key 23 typed 2"}},
      {"a burst of 1,000 characters goes in one frame", burst, {"@0,0 typed 1000"}},
      {"the wheel keeps its sum, and the pointer waits for it",
       {Wheel(1), Wheel(2), Motion(150, 51), Wheel(1)},
       {"@0,0 wheel 3", "@100,0", "@100,0 wheel 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input = ui::InputState();
    Push(Motion(0, 51));  // a frame shows the pointer at 0,0
    Frame();
    for (const SDL_Event& e : c.events) Push(e);
    EXPECT_EQ(Frames(), c.frames);
  }
}

// While another window holds the input, a frame takes everything queued and the toolkit sees
// nothing; the pointer and the modifiers follow, and the first frame after shows the pointer
// before a button there is taken.
TEST_F(WindowInputTest, BlockedFramesTakeEverythingAndTheNextShowsThePointerFirst) {
  Push(Motion(150, 60));
  Push(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Frames();
  Push(KeyDown(SDLK_LCTRL, KMOD_LCTRL));
  Push(Motion(450, 90));
  Push(Button(true, SDL_BUTTON_RIGHT, 300, 90));
  Push(Text("x"));
  Push(Wheel(1));
  input.ClearFrameEvents();
  queue.TakeFrame(input, true);
  EXPECT_FALSE(queue.Pending());
  EXPECT_EQ(Describe(input), "@200,26 ctrl");
  EXPECT_FALSE(input.mouse_down[0]) << "the toolkit never saw a button held";
  EXPECT_FALSE(input.mouse_down[1]);

  Push(Button(true, SDL_BUTTON_LEFT, 300, 90));
  Push(Button(false, SDL_BUTTON_LEFT, 300, 90));
  EXPECT_EQ(Frames(), (std::vector<std::string>{"@200,26 ctrl", "@200,26 press L ctrl",
                                                "@200,26 release L ctrl"}));
}

// A mouse that moves and scrolls at once. While the queue keeps up, a notch waits for the frame
// after a move, so that it scrolls what the frame before showed under the pointer; once the queue
// has carried events over a few frames, moves and notches go together and the window falls no
// further behind. No notch, click or key is lost on the way.
TEST_F(WindowInputTest, MovingAndScrollingAtOnceKeepsTheLagBounded) {
  struct Seen {
    int frames = 0;
    float wheel = 0;
    int presses = 0, releases = 0;
    size_t keys = 0;
  };
  const auto take = [&](Seen& seen) {
    const ui::InputState& in = Frame();
    ++seen.frames;
    for (const ui::WheelTurn& turn : in.wheel) seen.wheel += turn.notches;
    seen.presses += in.mouse_pressed[0] ? 1 : 0;
    seen.releases += in.mouse_released[0] ? 1 : 0;
    seen.keys += in.keys.size();
  };

  // 500 moves alternating with 500 notches, a click and a key among them, all before a frame.
  for (int i = 0; i < 500; ++i) {
    Push(Motion(150 + i % 100, 60));
    Push(Wheel(1));
    if (i == 250) {
      Push(Button(true, SDL_BUTTON_LEFT, 150 + i % 100, 60));
      Push(Button(false, SDL_BUTTON_LEFT, 150 + i % 100, 60));
      Push(KeyDown(SDLK_LEFT));
    }
  }
  Seen burst;
  while (queue.Pending()) take(burst);
  EXPECT_LE(burst.frames, 12) << "a frame for each move and each notch";
  EXPECT_FLOAT_EQ(burst.wheel, 500.0f);
  EXPECT_EQ(burst.presses, 1);
  EXPECT_EQ(burst.releases, 1);
  EXPECT_EQ(burst.keys, 1u);
  EXPECT_FLOAT_EQ(input.mouse_x, (150 + 499 % 100) / 1.5f);

  // One second of a 1000 Hz mouse with 63 notches among its moves, handed to a 60 Hz window as
  // it comes: each frame finds what arrived since the one before.
  Seen stream;
  int notches = 0;
  for (int i = 0; i < 1000; ++i) {
    Push(Motion(150 + i % 300, 90));
    if (notches < 63 && (i + 1) * 63 / 1000 > notches) {
      Push(Wheel(-1));
      ++notches;
    }
    if ((i + 1) % 17 == 0) take(stream);
  }
  Seen behind;
  while (queue.Pending()) take(behind);
  EXPECT_LE(behind.frames, 4) << "frames still owed after " << stream.frames << " frames";
  EXPECT_FLOAT_EQ(stream.wheel + behind.wheel, -63.0f);
}

// Once the queue merges moves and notches, a frame takes them all, and each notch keeps the spot
// where it was turned: the moves after it, a leave included, change nothing of what it scrolls.
TEST_F(WindowInputTest, WhileMergingNotchesScrollWhereTheyWereTurned) {
  struct Case {
    const char* what;
    std::vector<SDL_Event> after;  // what follows the last notch
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"the pointer moves on over another part of the window",
       {Motion(300, 90), Motion(306, 93)},
       {"@100,6", "@100,6 wheel 1", "@102,6", "@204,28 wheel 1@102,6 wheel 3@104,6"}},
      {"the pointer leaves the window", {Motion(300, 90), WindowEvent(SDL_WINDOWEVENT_LEAVE)},
       {"@100,6", "@100,6 wheel 1", "@102,6",
        "@-1000000,-1000000 wheel 1@102,6 wheel 3@104,6"}},
      {"nothing moves after the notches", {},
       {"@100,6", "@100,6 wheel 1", "@102,6", "@104,6 wheel 1@102,6 wheel 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue.Clear();
    input = ui::InputState();
    // Moves and notches alternate: a frame each, until the queue has been behind three frames.
    for (const SDL_Event& e : {Motion(150, 60), Wheel(1), Motion(153, 60), Wheel(1),
                               Motion(156, 60), Wheel(1), Wheel(1), Wheel(1)}) {
      Push(e);
    }
    for (const SDL_Event& e : c.after) Push(e);
    EXPECT_EQ(Frames(), c.frames);
  }
}

// A second press counts as a double click only near the first: within the desktop's few pixels
// (5 DIPs either way), though SDL counts clicks up to 32 window units apart. A press that is too
// far starts a new series, so the press after it at its spot is its double click.
TEST_F(WindowInputTest, ADoubleClickNeedsTheSecondPressNearTheFirst) {
  struct Case {
    const char* what;
    int dx, dy;  // window units from the first press (1.5 a DIP)
    bool double_click;
  };
  const Case cases[] = {
      {"the same spot", 0, 0, true},
      {"a hand's wobble of 3 DIPs", 4, -4, true},
      {"5 DIPs right", 7, 0, true},
      {"6 DIPs right", 9, 0, false},
      {"20 DIPs right", 30, 0, false},
      {"20 DIPs down", 0, 30, false},
      {"6 DIPs left", -9, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    queue.Clear();
    input = ui::InputState();
    const auto double_clicks = [&] {
      int n = 0;
      for (const std::string& frame : Frames()) n += frame.find(" double") != std::string::npos;
      return n;
    };
    Push(Button(true, SDL_BUTTON_LEFT, 150, 60, 1));
    Push(Button(false, SDL_BUTTON_LEFT, 150, 60, 1));
    Push(Button(true, SDL_BUTTON_LEFT, 150 + c.dx, 60 + c.dy, 2));
    Push(Button(false, SDL_BUTTON_LEFT, 150 + c.dx, 60 + c.dy, 2));
    EXPECT_EQ(double_clicks(), c.double_click ? 1 : 0);
    // SDL's third click of the series, at the second's spot.
    Push(Button(true, SDL_BUTTON_LEFT, 150 + c.dx, 60 + c.dy, 3));
    EXPECT_EQ(double_clicks(), c.double_click ? 0 : 1) << "the third press";
  }
}

TEST_F(WindowInputTest, ButtonsDoubleClicksAndModifiersAtThePress) {
  Push(KeyDown(SDLK_LSHIFT, KMOD_LSHIFT));
  Push(Motion(10, 60));
  Frame();
  Push(Button(true, SDL_BUTTON_RIGHT, 10, 60));
  Push(KeyUp(SDLK_LSHIFT));  // after the press: the press keeps its Shift
  Frame();
  EXPECT_TRUE(input.mouse_pressed[1]);
  EXPECT_TRUE(input.shift);
  Push(Button(true, SDL_BUTTON_MIDDLE, 10, 60));
  Push(Button(true, SDL_BUTTON_LEFT, 10, 60, 2));
  Frame();
  EXPECT_FALSE(input.shift);
  EXPECT_TRUE(input.mouse_down[2]);
  EXPECT_TRUE(input.double_clicked);
  Push(Button(true, SDL_BUTTON_LEFT, 10, 60, 3));  // the third click starts a new pair
  EXPECT_FALSE(Frame().double_clicked);
  EXPECT_FALSE(Push(Button(true, SDL_BUTTON_X1, 10, 60)));
}

TEST_F(WindowInputTest, WheelNotchesAddUpWithDirection) {
  Push(Wheel(-1));
  Push(Wheel(-1));
  Push(Wheel(0.5f, true));  // "natural" scrolling reports the other way round
  EXPECT_FALSE(Push(Wheel(0)));  // horizontal-only wheels are ignored
  ASSERT_EQ(Frame().wheel.size(), 1u) << "the notches were turned at one spot";
  EXPECT_FLOAT_EQ(input.wheel[0].notches, -2.5f);
}

TEST_F(WindowInputTest, LeavingTheWindowForgetsThePointerUnlessDragging) {
  Push(Motion(150, 60));
  Push(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Push(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  Frames();
  EXPECT_FLOAT_EQ(input.mouse_x, 100.0f);  // the drag keeps its last position
  Push(Button(false, SDL_BUTTON_LEFT, 150, 60));
  Push(WindowEvent(SDL_WINDOWEVENT_LEAVE));
  Frames();
  EXPECT_EQ(input.mouse_x, ui::InputState::kNoPointer);
  EXPECT_EQ(input.mouse_y, ui::InputState::kNoPointer);
}

TEST_F(WindowInputTest, FocusLossReleasesButtonsAndModifiersSilently) {
  Push(KeyDown(SDLK_LCTRL, KMOD_LCTRL | KMOD_LSHIFT));
  Push(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Frames();
  EXPECT_TRUE(input.mouse_down[0]);
  EXPECT_TRUE(Push(WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST)));
  Frame();
  EXPECT_FALSE(input.mouse_down[0]);
  EXPECT_FALSE(input.mouse_released[0]);  // no release event
  EXPECT_FALSE(input.ctrl);
  EXPECT_FALSE(input.shift);
}

TEST_F(WindowInputTest, PerFrameEventsClearWhileStateCarriesOver) {
  Push(Motion(150, 60));
  Push(Button(true, SDL_BUTTON_LEFT, 150, 60));
  Push(KeyDown(SDLK_a, KMOD_LCTRL));
  Push(Text("x"));
  Push(Wheel(1));
  Frames();
  input.ClearFrameEvents();
  EXPECT_FALSE(input.mouse_pressed[0]);
  EXPECT_TRUE(input.keys.empty());
  EXPECT_TRUE(input.typed.empty());
  EXPECT_TRUE(input.wheel.empty());
  EXPECT_TRUE(input.mouse_down[0]);
  EXPECT_TRUE(input.ctrl);
  EXPECT_FLOAT_EQ(input.mouse_x, 100.0f);
  EXPECT_FALSE(Push(WindowEvent(SDL_WINDOWEVENT_MOVED)));
}

}  // namespace
