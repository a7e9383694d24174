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
#include "platform/window.h"

extern char** environ;

namespace platform {

namespace {

constexpr Uint32 kOpenerWakeEveryMs = 250;

// SDL's timer thread: wakes the UI thread now and then until the opener's verdict, so that a
// dispatch comes to it while nothing else happens in the window. The flag is the timer's to free.
Uint32 WakeUntilDecided(Uint32 interval, void* param) {
  auto* decided = static_cast<std::atomic<bool>*>(param);
  if (decided->load()) {
    delete decided;
    return 0;
  }
  Wake();
  return interval;
}

// Null without an event queue (no window): there is nobody to wake.
std::atomic<bool>* WakeUntilVerdict() {
  if (AppEventType(AppEvent::Wake) == 0) return nullptr;
  auto* decided = new std::atomic<bool>(false);
  if (SDL_AddTimer(kOpenerWakeEveryMs, WakeUntilDecided, decided) == 0) {
    delete decided;
    return nullptr;
  }
  return decided;
}

}  // namespace

SdlServices::SdlServices(SDL_Window* window) : window_(window) {}

SdlServices::~SdlServices() {
  for (Opener& opener : openers_) {
    if (opener.waking) opener.waking->store(true);
  }
}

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
  pid_t pid = 0;
  if (IsBrowsableUrl(url) && StartOpener(url, &pid)) {
    Opener opener;
    opener.pid = pid;
    opener.started = Now();
    opener.decided = !done;
    if (done) opener.waking = WakeUntilVerdict();
    opener.done = std::move(done);
    openers_.push_back(std::move(opener));
    return;
  }
  if (!done) return;
  ended_.emplace_back(std::move(done), false);
  Wake();
}

double SdlServices::Now() const { return clock ? clock() : platform::Now(); }

bool SdlServices::StartOpener(std::string_view url, pid_t* pid) {
  std::string address(url);
  std::string opener(kOpener);
  char* argv[] = {opener.data(), address.data(), nullptr};
  // Returns once the opener runs, or with the reason it could not be started (missing included).
  const int error = posix_spawnp(pid, kOpener, nullptr, nullptr, argv, environ);
  if (error != 0) {
    Log("Opening a link failed: %s could not be started: %s", kOpener, std::strerror(error));
    return false;
  }
  return true;
}

void SdlServices::Decide(Opener& opener, bool opened,
                         std::vector<std::pair<OpenDone, bool>>& tell) {
  if (opener.decided) return;
  opener.decided = true;
  if (opener.waking) opener.waking->store(true);
  opener.waking = nullptr;
  if (opener.done) tell.emplace_back(std::move(opener.done), opened);
  opener.done = nullptr;
}

void SdlServices::DispatchOpenResults() {
  const double now = Now();
  std::vector<std::pair<OpenDone, bool>> tell = std::move(ended_);
  ended_.clear();
  // Openers that have ended are reaped here, without waiting, rather than by a thread that could
  // outlive the program's statics while a browser stays open.
  std::erase_if(openers_, [&](Opener& opener) {
    int status = 0;
    const pid_t waited = waitpid(opener.pid, &status, WNOHANG);
    if (waited == 0 || (waited < 0 && errno == EINTR)) {
      if (now - opener.started >= kOpenerVerdictSeconds) Decide(opener, true, tell);
      return false;
    }
    // Reaped elsewhere (ECHILD), it ended unseen: nothing says it failed.
    const bool failed = waited == opener.pid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    if (failed) {
      Log("%s ended with status %d", kOpener, WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    }
    Decide(opener, !failed, tell);
    return true;
  });
  for (auto& [done, opened] : tell) done(opened);
}

void SdlServices::ShowMessageBox(std::string_view title, std::string_view message) {
  const std::string t(title), m(message);
  if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, t.c_str(), m.c_str(), window_) != 0) {
    Log("%s: %s", t.c_str(), m.c_str());
  }
}

}  // namespace platform
