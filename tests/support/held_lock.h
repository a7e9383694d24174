// A lock of a file held by another process, as a second copy of the program (or any process of
// the user's) holds settings.json.lck or lock.dat.lck: a program of its own (held_lock_holder)
// that takes it, with flock or with the program's own FileLock, and holds it until told to let
// go, or until it ends. A binary that uses it links support_held_lock.
//
//   HeldLock held(path, guard_seconds);       // taken when Holding()
//   ... what this process does meanwhile ...
//   held.LetGoAtNextAttempt();                // lets go once this process has tried and failed
//   held.Release();                           // lets go and ends (also at the end of the scope)
//
// No step waits without a bound: one that runs out fails the test, naming the step and whoever
// holds the file then.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/file_holders.h"
#include "support/ui/hang_guard.h"

class HeldLock {
 public:
  enum class Taker {
    kFlock,     // any process of the user's: an exclusive flock of its own
    kFileLock,  // another copy of the program: its FileLock
  };

  // The holder lets go by itself `guard_seconds` after it took the lock, so that a step that waits
  // for it fails its test instead of hanging it. A kFlock holder that finds the file held tries
  // again (the other may be in the middle of a small write) until the hang guard runs out; a
  // kFileLock holder tries once, as a running copy of the program does.
  HeldLock(const std::string& path, double guard_seconds, Taker taker = Taker::kFlock)
      : path_(path) {
    // An order to a holder that has ended (its guard ran out) must fail the test, not kill the
    // test process without a word.
    signal(SIGPIPE, SIG_IGN);
    const testwait::Clock::time_point take_by = testwait::Deadline(testwait::kHangGuardSeconds);
    int answer[2], order[2];
    if (pipe2(answer, O_CLOEXEC) != 0 || pipe2(order, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "no pipes for the process that holds " << path;
      return;
    }
    const auto trying =
        std::chrono::ceil<std::chrono::milliseconds>(take_by - testwait::Clock::now());
    ChildOptions options;
    options.in_fd = order[0];
    options.out_fd = answer[1];
    holder_.emplace(std::vector<std::string>{VD_HELD_LOCK_HOLDER, path,
                                             taker == Taker::kFlock ? "flock" : "filelock",
                                             std::to_string(std::max<int64_t>(trying.count(), 0)),
                                             std::to_string(std::lround(guard_seconds * 1000))},
                    options);
    // Only the holder's copies of these ends are left: its input closes when this one's does.
    close(answer[1]);
    close(order[0]);
    answer_fd_ = answer[0];
    order_fd_ = order[1];
    if (!holder_->Started()) return;
    // The holder answers by the end of its attempts; the hang guard again for it to start and be
    // run at all on a machine whose every core is busy.
    const std::optional<char> taken =
        Answer("its answer whether it took the lock",
               take_by + std::chrono::duration_cast<testwait::Clock::duration>(
                             std::chrono::duration<double>(testwait::kHangGuardSeconds)));
    holding_ = taken == 'y';
    if (taken == 'n' && taker == Taker::kFlock) {
      ADD_FAILURE() << "the other process found " << path_
                    << " locked at each attempt for as long as it tried: " << Holders();
    }
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // The holder took the lock (with kFileLock: its FileLock found it held by nobody else).
  bool Holding() const { return holding_; }
  // Asked of the file itself: the holder has not let go yet.
  bool StillHeld() const {
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return !free;
  }
  // Lets go and goes on running; returns once it has.
  bool LetGo() { return Order('g', "letting go"); }
  // From now on, the holder lets go as soon as a process closes the file: once an attempt of this
  // one to take it has found it held and given up. A wait for the lock then gets it; a single
  // attempt never does. Returns once the holder watches the file.
  bool LetGoAtNextAttempt() { return Order('a', "watching the file for the next attempt"); }
  // Lets go and ends: the holder is told to by its input's closing, and killed where it has not
  // ended within the hang guard.
  void Release() {
    if (order_fd_ >= 0) close(order_fd_);
    order_fd_ = -1;
    if (answer_fd_ >= 0) close(answer_fd_);
    answer_fd_ = -1;
    if (!holder_) return;
    const bool failed_before = ::testing::Test::HasFailure();
    if (holder_->Started() && !holder_->WaitForExit() && !failed_before) {
      ADD_FAILURE() << "the other process did not end within " << testwait::kHangGuardSeconds
                    << " s of being told to let go: " << Holders();
    }
    holder_.reset();
  }

 private:
  std::string Holders() const { return FileHolders(path_, holder_ ? holder_->pid() : -1); }

  // The holder's next answer, waited for until `deadline`; none (and the test failed, naming
  // `step`) when it does not come by then or the holder has ended.
  std::optional<char> Answer(const char* step, testwait::Clock::time_point deadline) {
    char what = 0;
    if (!testwait::WaitReadable(answer_fd_, deadline)) {
      ADD_FAILURE() << "the other process holding " << path_ << " did not give " << step
                    << " in time: " << Holders();
      return std::nullopt;
    }
    if (read(answer_fd_, &what, 1) != 1) {
      ADD_FAILURE() << "the other process holding " << path_ << " ended before giving " << step;
      return std::nullopt;
    }
    return what;
  }

  bool Order(char what, const char* step) {
    if (order_fd_ < 0 || write(order_fd_, &what, 1) != 1) {
      ADD_FAILURE() << "the other process holding " << path_ << " could not be told: " << step
                    << (errno == EPIPE ? " (it has ended)" : "");
      return false;
    }
    return Answer(step, testwait::Deadline(testwait::kHangGuardSeconds)).has_value();
  }

  std::string path_;
  std::optional<ChildProcess> holder_;
  int order_fd_ = -1;
  int answer_fd_ = -1;
  bool holding_ = false;
};
