// Keyboard input in the real window: what a fast typist (or a paste tool) sends as one batch of
// events lands in the fields in the order it was typed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "display_capture.h"
#include "ui/text_input.h"

namespace {

void PushText(const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  std::strncpy(e.text.text, text, sizeof(e.text.text) - 1);
  SDL_PushEvent(&e);
}

void PushKey(SDL_Keycode key) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

TEST(KeyboardBatch, TextTypedBeforeTabStaysInTheFieldItLeaves) {
  std::string login, password;
  int frame = 0;
  uitest::CaptureOptions options;
  options.until = [&] { return !password.empty(); };
  options.until_seconds = 10;
  const platform::Capture shot = uitest::CaptureScreen(options, [&] {
    ui::TextInputOptions first;
    first.autofocus = true;
    ui::TextField("Login", login, first);
    ui::TextField("Password", password, ui::TextInputOptions{});
    // The focus order is known from the second frame on: then one batch arrives at once.
    if (++frame == 2) {
      PushText("dem");
      PushText("o");
      PushKey(SDLK_TAB);
      PushText("secret");
    }
  });
  ASSERT_GT(shot.width, 0) << "the window could not be opened";
  EXPECT_EQ(login, "demo");
  EXPECT_EQ(password, "secret");
}

}  // namespace
