// The Backup tab's work off the UI thread: sealing or opening a backup on a detached thread, and
// the timers between two polls of a server job. Each thread touches only an object it shares with
// the tab (never the tab), hands its result over through one atomic flag and wakes the UI thread.
// The process waits at exit for every such thread to end.
//
//   StartCryptoJob -> worker: Encrypt/DecryptBackup, wipe inputs, done = true, wake()
//   PollTimer::Schedule(ms) -> timer thread: sleep, flag = true, wake() -> PollTimer::Fired (UI)
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace backup {

struct CryptoJob {
  std::string input;       // wiped and freed by the worker when it is done
  std::string passphrase;  // a copy; wiped by the worker when it is done
  std::string output;      // the sealed file text, or the opened backup
  std::string error;       // why opening failed
  bool ok = false;         // written before `done`
  std::atomic<bool> done{false};
};

// The UI thread's wake-up, called on the job's or timer's thread once it is done.
using Wake = std::function<void()>;

// Tests: the next `count` thread starts are refused as the system refuses them when it runs out.
void RefuseThreadsForTesting(int count);

// Starts a detached worker on the job. False, with the job untouched, when the system refused
// the thread.
bool StartCryptoJob(const std::shared_ptr<CryptoJob>& job, bool encrypt, Wake wake);

// Only the newest timer counts: scheduling again replaces the flag, and a timer started earlier
// fires into a flag nobody reads any more. A timer cannot be cancelled; its flag outlives the tab.
class PollTimer {
 public:
  // False when the system refused the thread; nothing is then scheduled.
  bool Schedule(int ms, Wake wake);
  // UI thread, every frame: true once when the newest timer has fired.
  bool Fired();
  bool Pending() const { return flag_ != nullptr; }
  void Clear() { flag_.reset(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace backup
