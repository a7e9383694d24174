// The desktop services on a real X server: the clipboard round-trips text (links:
// services_threads_test.cpp).
#include "platform/sdl_services.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

TEST(SdlServices, ClipboardRoundTripsUtf8) {
  ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* window = SDL_CreateWindow("clipboard", 0, 0, 100, 100, SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  platform::SdlServices services(window);
  EXPECT_TRUE(services.SetClipboardText("VLM-7F3A-29C1 \xE2\x80\x94 licence"));
  EXPECT_EQ(services.GetClipboardText(), "VLM-7F3A-29C1 \xE2\x80\x94 licence");
  SDL_DestroyWindow(window);
  SDL_Quit();
}

}  // namespace
