// The program's own events in SDL's queue: the wake that worker threads post, the 5-second timer,
// system events and close requests. Wakes are coalesced behind one atomic flag, so at most one
// wake event is ever queued however many threads call Wake.
#pragma once

#include <cstdint>

namespace platform {

enum class AppEvent : uint32_t { Wake = 0, Timer = 1, System = 2, Close = 3 };

// Starts SDL's event queue and registers the event types; idempotent. False when SDL refuses.
bool InitEventQueue();

// The SDL event type of an AppEvent; 0 before InitEventQueue.
uint32_t AppEventType(AppEvent event);

// Any thread: queues an AppEvent carrying code. False when the queue refused it.
bool PostAppEvent(AppEvent event, int32_t code);

// Any thread: makes the UI thread draw a frame soon. Does nothing before InitEventQueue.
void Wake();

// UI thread, on a wake event: re-arms Wake so that the next call posts again.
void ConsumeWake();

}  // namespace platform
