/*
 * Registers four consecutive SDL user event types and maps each AppEvent to the first type plus
 * its index. A stored 0 means nothing is registered yet, so posting and waking do nothing before
 * InitEventQueue. Wake flips an atomic flag with exchange, so only the caller that flips it posts;
 * ConsumeWake clears it again.
 */
#include "platform/event_queue.h"

#include <SDL.h>

#include <atomic>

#include "core/log.h"

namespace platform {

namespace {

constexpr int kEventCount = 4;

std::atomic<uint32_t> g_first_type{0};
std::atomic<bool> g_wake_posted{false};

}  // namespace

bool InitEventQueue() {
  if (g_first_type.load() != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
    Log("SDL event queue unavailable: %s", SDL_GetError());
    return false;
  }
  const uint32_t first = SDL_RegisterEvents(kEventCount);
  // SDL returns (Uint32)-1 when fewer than four user event types remain.
  if (first == static_cast<uint32_t>(-1)) {
    Log("SDL has no room for the program's events");
    return false;
  }
  g_first_type.store(first);
  return true;
}

uint32_t AppEventType(AppEvent event) {
  const uint32_t first = g_first_type.load();
  return first == 0 ? 0 : first + static_cast<uint32_t>(event);
}

bool PostAppEvent(AppEvent event, int32_t code) {
  const uint32_t type = AppEventType(event);
  if (type == 0) return false;
  SDL_Event e;
  SDL_zero(e);
  e.type = type;
  e.user.code = code;
  return SDL_PushEvent(&e) == 1;
}

void Wake() {
  if (AppEventType(AppEvent::Wake) == 0) return;
  if (g_wake_posted.exchange(true)) return;
  // A wake the queue refused must not leave the flag set, or no later wake would get through.
  if (!PostAppEvent(AppEvent::Wake, 0)) g_wake_posted.store(false);
}

void ConsumeWake() { g_wake_posted.exchange(false); }

}  // namespace platform
