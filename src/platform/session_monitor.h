// Session lock and suspend from logind on the system bus: the session's Lock signal and the
// manager's PrepareForSleep(true). Signals are taken only from the bus name
// org.freedesktop.login1. Where no system bus or no logind answers, nothing ever arrives.
#pragma once

#include <functional>
#include <string>
#include <thread>

namespace platform {

enum class SystemEvent : int { Minimized = 0, SessionLocked = 1, Suspend = 2 };

class SessionMonitor {
 public:
  SessionMonitor() = default;
  SessionMonitor(const SessionMonitor&) = delete;
  SessionMonitor& operator=(const SessionMonitor&) = delete;
  ~SessionMonitor() { Stop(); }

  // Listens on a thread of its own; deliver runs on that thread. bus_address names a bus for tests;
  // empty means the system bus.
  void Start(std::function<void(SystemEvent)> deliver, std::string bus_address = {});
  void Stop();

 private:
  struct Loop;
  void Run(std::string bus_address);

  std::function<void(SystemEvent)> deliver_;
  Loop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace platform
