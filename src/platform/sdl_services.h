// The desktop implementation of platform::Services on SDL: the system clipboard, the user's
// browser for http and https links, and SDL's message box. Installed when the window is created.
#pragma once

#include "platform/services.h"

struct SDL_Window;

namespace platform {

class SdlServices final : public Services {
 public:
  // Message boxes are shown over the window when one is given.
  explicit SdlServices(SDL_Window* window = nullptr) : window_(window) {}

  bool SetClipboardText(std::string_view text) override;
  std::string GetClipboardText() override;
  bool OpenUrl(std::string_view url) override;
  void ShowMessageBox(std::string_view title, std::string_view message) override;

 private:
  SDL_Window* window_;
};

}  // namespace platform
