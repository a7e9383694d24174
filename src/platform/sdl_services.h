// The desktop implementation of platform::Services on SDL: the system clipboard, the user's
// browser for http and https links (through xdg-open, of which only a failure to start is told,
// and which is reaped at a later dispatch once it has ended), and SDL's message box. Installed
// when the window is created.
#pragma once

#include <sys/types.h>

#include <utility>
#include <vector>

#include "platform/services.h"

struct SDL_Window;

namespace platform {

class SdlServices final : public Services {
 public:
  // The program that hands an address to the user's browser, looked up in PATH.
  static constexpr const char* kOpener = "xdg-open";

  // Message boxes are shown over the window when one is given.
  explicit SdlServices(SDL_Window* window = nullptr);

  bool SetClipboardText(std::string_view text) override;
  std::string GetClipboardText() override;
  void OpenUrl(std::string_view url, OpenDone done) override;
  void DispatchOpenResults() override;
  void ShowMessageBox(std::string_view title, std::string_view message) override;

 private:
  // Starts the opener with the address; false when it could not be started.
  bool StartOpener(std::string_view url);

  SDL_Window* window_;
  std::vector<std::pair<OpenDone, bool>> ended_;  // to be told at the next dispatch
  std::vector<pid_t> openers_;                    // started and not yet reaped
};

}  // namespace platform
