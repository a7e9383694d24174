#include <SDL.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/event_queue.h"

namespace {

int QueuedOf(platform::AppEvent kind) {
  const uint32_t type = platform::AppEventType(kind);
  return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
}

TEST(Wake, ManyWakesFromManyThreadsQueueOneEvent) {
  ASSERT_TRUE(platform::InitEventQueue());
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::ConsumeWake();

  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 2000; ++i) platform::Wake();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(QueuedOf(platform::AppEvent::Wake), 1);

  // Until the UI thread takes it, further wakes cost nothing.
  platform::Wake();
  EXPECT_EQ(QueuedOf(platform::AppEvent::Wake), 1);

  // Taking it re-arms the flag: the next wake posts again.
  SDL_FlushEvent(platform::AppEventType(platform::AppEvent::Wake));
  platform::ConsumeWake();
  platform::Wake();
  EXPECT_EQ(QueuedOf(platform::AppEvent::Wake), 1);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::ConsumeWake();
}

TEST(Wake, AWakeRacingTheUiThreadIsNeverLost) {
  ASSERT_TRUE(platform::InitEventQueue());
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::ConsumeWake();
  const uint32_t wake = platform::AppEventType(platform::AppEvent::Wake);
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20000; ++i) platform::Wake();
    done = true;
  });
  int taken = 0;
  SDL_Event e;
  while (!done.load() || SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, wake, wake) > 0) {
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, wake, wake) == 1) {
      platform::ConsumeWake();
      ++taken;
    }
  }
  worker.join();
  // Every wake posted was taken and consumed, so none is left pending: a fresh wake posts exactly
  // one event. A wake lost in the race would leave the flag set and post nothing.
  EXPECT_GE(taken, 1);
  ASSERT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, wake, wake), 0);
  platform::Wake();
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, wake, wake), 1);
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  platform::ConsumeWake();
}

TEST(Wake, AppEventsCarryTheirCode) {
  ASSERT_TRUE(platform::InitEventQueue());
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  std::thread poster([] { EXPECT_TRUE(platform::PostAppEvent(platform::AppEvent::System, 2)); });
  poster.join();
  SDL_Event e;
  const uint32_t type = platform::AppEventType(platform::AppEvent::System);
  ASSERT_EQ(SDL_PeepEvents(&e, 1, SDL_GETEVENT, type, type), 1);
  EXPECT_EQ(e.user.code, 2);
}

}  // namespace
