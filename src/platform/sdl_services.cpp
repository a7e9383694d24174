#include "platform/sdl_services.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/event_queue.h"

extern char** environ;

namespace platform {

SdlServices::SdlServices(SDL_Window* window) : window_(window) {}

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

void SdlServices::OpenUrl(std::string_view url, OpenDone done) {
  const bool opened = IsBrowsableUrl(url) && StartOpener(url);
  if (!done) return;
  ended_.emplace_back(std::move(done), opened);
  Wake();
}

bool SdlServices::StartOpener(std::string_view url) {
  std::string address(url);
  std::string opener(kOpener);
  char* argv[] = {opener.data(), address.data(), nullptr};
  pid_t pid = 0;
  // Returns once the opener runs, or with the reason it could not be started (missing included).
  const int error = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ);
  if (error != 0) {
    Log("Opening a link failed: %s could not be started: %s", kOpener, std::strerror(error));
    return false;
  }
  // Its end says nothing of the page: it may wait for the browser it started and pass on how
  // that ended, long after the page was shown.
  openers_.push_back(pid);
  return true;
}

void SdlServices::DispatchOpenResults() {
  // Openers that have ended are reaped here, without waiting, rather than by a thread that could
  // outlive the program's statics while a browser stays open.
  std::erase_if(openers_, [](pid_t pid) {
    int status = 0;
    const pid_t waited = waitpid(pid, &status, WNOHANG);
    if (waited == 0 || (waited < 0 && errno == EINTR)) return false;
    if (waited == pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      Log("%s ended with status %d", kOpener, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    return true;
  });
  std::vector<std::pair<OpenDone, bool>> ended = std::move(ended_);
  ended_.clear();
  for (auto& [done, opened] : ended) done(opened);
}

void SdlServices::ShowMessageBox(std::string_view title, std::string_view message) {
  const std::string t(title), m(message);
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), window_) != 0) {
    Log("%s: %s", t.c_str(), m.c_str());
  }
}

}  // namespace platform
