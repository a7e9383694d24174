#include "platform/sdl_services.h"

#include <SDL.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/log.h"
#include "platform/event_queue.h"

extern char** environ;

namespace platform {

struct EndedOpenings {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, bool>> results;  // opening, whether a browser took it

  void Add(uint64_t opening, bool opened) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      results.emplace_back(opening, opened);
    }
    Wake();
  }
};

namespace {

// xdg-open may stay until the browser it started ends, so its end is never waited for on the UI
// thread.
void WaitForOpener(pid_t pid, uint64_t opening, std::shared_ptr<EndedOpenings> ended) {
  int status = 0;
  pid_t waited = 0;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
  }
  const bool opened = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!opened) {
    Log("Opening a link failed: %s ended with status %d", SdlServices::kOpener,
        waited == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
  ended->Add(opening, opened);
}

}  // namespace

SdlServices::SdlServices(SDL_Window* window)
    : window_(window), ended_(std::make_shared<EndedOpenings>()) {}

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
  const uint64_t opening = ++next_opening_;
  if (done) waiting_.emplace(opening, std::move(done));
  if (!IsBrowsableUrl(url)) {
    ended_->Add(opening, false);
    return;
  }
  std::string address(url);
  std::string opener(kOpener);
  char* argv[] = {opener.data(), address.data(), nullptr};
  pid_t pid = 0;
  // Returns once the opener runs, or with the reason it could not be started (missing included).
  const int error = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ);
  if (error != 0) {
    Log("Opening a link failed: %s could not be started: %s", kOpener, std::strerror(error));
    ended_->Add(opening, false);
    return;
  }
  try {
    std::thread(WaitForOpener, pid, opening, ended_).detach();
  } catch (const std::system_error& e) {
    // The opener runs; with no thread to wait for it, it counts as having opened the page.
    Log("Opening a link: no thread to wait for %s: %s", kOpener, e.what());
    ended_->Add(opening, true);
  }
}

void SdlServices::DispatchOpenResults() {
  std::vector<std::pair<uint64_t, bool>> results;
  {
    std::lock_guard<std::mutex> lock(ended_->mutex);
    results.swap(ended_->results);
  }
  for (const auto& [opening, opened] : results) {
    const auto it = waiting_.find(opening);
    if (it == waiting_.end()) continue;
    OpenDone done = std::move(it->second);
    waiting_.erase(it);
    done(opened);
  }
}

void SdlServices::ShowMessageBox(std::string_view title, std::string_view message) {
  const std::string t(title), m(message);
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), window_) != 0) {
    Log("%s: %s", t.c_str(), m.c_str());
  }
}

}  // namespace platform
