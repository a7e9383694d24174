// The desktop implementation of platform::Services on SDL: the system clipboard, the user's
// browser for http and https links (through xdg-open, reaped at a later dispatch once it has
// ended), and SDL's message box. Installed when the window is created.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "platform/services.h"

struct SDL_Window;

namespace platform {

class SdlServices final : public Services {
 public:
  // The program that hands an address to the user's browser, looked up in PATH.
  static constexpr const char* kOpener = "xdg-open";
  // An opener that ends with a failure within this time (no browser set up) is told as a failure;
  // one still running by then as opened, as it may wait for the browser and pass on how that ended.
  static constexpr double kOpenerVerdictSeconds = 2.0;

  // Message boxes are shown over the window when one is given.
  explicit SdlServices(SDL_Window* window = nullptr);
  ~SdlServices() override;
  SdlServices(const SdlServices&) = delete;
  SdlServices& operator=(const SdlServices&) = delete;
  // The window that message boxes are shown over, once it is created; openers that run go on.
  void SetWindow(SDL_Window* window) { window_ = window; }

  bool SetClipboardText(std::string_view text) override;
  std::string GetClipboardText() override;
  void OpenUrl(std::string_view url, OpenDone done) override;
  void DispatchOpenResults() override;
  void ShowMessageBox(std::string_view title, std::string_view message) override;

  // Seconds on a monotonic clock, against which an opener's verdict falls due (tests install
  // their own); the window loop's clock when unset.
  std::function<double()> clock;

 private:
  struct Opener {
    pid_t pid = 0;
    double started = 0;
    OpenDone done;  // until the verdict is told
    bool decided = false;
    // Set at the verdict, to end the timer that wakes the window meanwhile (which frees it).
    std::atomic<bool>* waking = nullptr;
  };

  // Starts the opener with the address; false when it could not be started.
  bool StartOpener(std::string_view url, pid_t* pid);
  double Now() const;
  // The opener's verdict, once: its `done` goes to `tell` with it.
  static void Decide(Opener& opener, bool opened,
                     std::vector<std::pair<OpenDone, bool>>& tell);

  SDL_Window* window_;
  std::vector<std::pair<OpenDone, bool>> ended_;  // to be told at the next dispatch
  std::vector<Opener> openers_;                   // started and not yet reaped
};

}  // namespace platform
