// The desktop implementation of platform::Services on SDL: the system clipboard, the user's
// browser for http and https links (through xdg-open, whose end is waited for on a thread of its
// own, so that a missing or failing opener is told), and SDL's message box. Installed when the
// window is created.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "platform/services.h"

struct SDL_Window;

namespace platform {

// Openings that have ended, shared with the threads that wait for their openers.
struct EndedOpenings;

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
  SDL_Window* window_;
  std::shared_ptr<EndedOpenings> ended_;
  std::map<uint64_t, OpenDone> waiting_;  // by opening, until it has ended
  uint64_t next_opening_ = 0;
};

}  // namespace platform
