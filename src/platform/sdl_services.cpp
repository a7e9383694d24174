#include "platform/sdl_services.h"

#include <SDL.h>

#include <string>

#include "core/log.h"

namespace platform {

bool SdlServices::SetClipboardText(std::string_view text) {
  const std::string copy(text);
  return SDL_SetClipboardText(copy.c_str()) == 0;
}

std::string SdlServices::GetClipboardText() {
  char* text = SDL_GetClipboardText();
  if (!text) return {};
  std::string result(text);
  SDL_free(text);
  return result;
}

bool SdlServices::OpenUrl(std::string_view url) {
  if (!IsBrowsableUrl(url)) return false;
  const std::string copy(url);
  if (SDL_OpenURL(copy.c_str()) != 0) {
    Log("Opening a link failed: %s", SDL_GetError());
    return false;
  }
  return true;
}

void SdlServices::ShowMessageBox(std::string_view title, std::string_view message) {
  const std::string t(title), m(message);
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), window_) != 0) {
    Log("%s: %s", t.c_str(), m.c_str());
  }
}

}  // namespace platform
