// A lock of a file held by another process, as a second copy of the program (or any process of
// the user's) holds settings.json.lck or lock.dat.lck: a child that takes it, with flock or with
// the program's own FileLock, and holds it until told to let go, or until it ends.
//
//   HeldLock held(path, guard_seconds);       // taken when Holding()
//   ... what this process does meanwhile ...
//   held.LetGoAtNextAttempt();                // lets go once this process has tried and failed
//   held.Release();                           // lets go and ends (also at the end of the scope)
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "core/files.h"

class HeldLock {
 public:
  enum class Taker {
    kFlock,     // any process of the user's: an exclusive flock of its own
    kFileLock,  // another copy of the program: its FileLock
  };

  // The child lets go by itself `guard_seconds` after it took the lock, so that a step that waits
  // for it fails its test instead of hanging it.
  HeldLock(const std::string& path, double guard_seconds, Taker taker = Taker::kFlock)
      : path_(path) {
    int answer[2], order[2];
    if (pipe2(answer, O_CLOEXEC) != 0 || pipe2(order, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Its own copy of the write end would keep a closed order pipe from ever being seen.
      close(order[1]);
      close(answer[0]);
      Hold(taker, guard_seconds, order[0], answer[1]);
      _exit(0);
    }
    close(answer[1]);
    close(order[0]);
    answer_fd_ = answer[0];
    order_fd_ = order[1];
    char taken = 0;
    holding_ = pid_ > 0 && read(answer_fd_, &taken, 1) == 1 && taken == 'y';
  }
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  // The child took the lock (with kFileLock: its FileLock found it held by nobody else).
  bool Holding() const { return holding_; }
  // Asked of the file itself: the child has not let go yet.
  bool StillHeld() const {
    const int fd = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return !free;
  }
  // Lets go and goes on running; returns once it has.
  bool LetGo() { return Order('g'); }
  // From now on, the child lets go as soon as a process closes the file: once an attempt of this
  // one to take it has found it held and given up. A wait for the lock then gets it; a single
  // attempt never does. Returns once the child watches the file.
  bool LetGoAtNextAttempt() { return Order('a'); }
  // Lets go and ends.
  void Release() {
    if (order_fd_ >= 0) close(order_fd_);
    order_fd_ = -1;
    if (answer_fd_ >= 0) close(answer_fd_);
    answer_fd_ = -1;
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  bool Order(char what) {
    char done = 0;
    return order_fd_ >= 0 && write(order_fd_, &what, 1) == 1 && read(answer_fd_, &done, 1) == 1;
  }

  // The child's side. Only calls that are safe after a fork in a process with threads.
  void Hold(Taker taker, double guard_seconds, int order_fd, int answer_fd) {
    int fd = -1;
    std::optional<FileLock> program_lock;
    bool taken = false;
    if (taker == Taker::kFileLock) {
      program_lock.emplace(path_);
      taken = !program_lock->HeldElsewhere();
    } else {
      fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      taken = fd >= 0 && flock(fd, LOCK_EX) == 0;
    }
    const char answer = taken ? 'y' : 'n';
    if (write(answer_fd, &answer, 1) != 1) return;
    const auto let_go = [&] {
      program_lock.reset();
      if (fd >= 0) close(fd);
      fd = -1;
    };
    int watch = -1;
    const int guard_ms = static_cast<int>(guard_seconds * 1000);
    for (;;) {
      pollfd wait[2] = {{order_fd, POLLIN, 0}, {watch, POLLIN, 0}};
      if (poll(wait, watch >= 0 ? 2 : 1, guard_ms) <= 0) break;  // the guard time, or an error
      if (wait[1].revents != 0) break;  // the file was closed: an attempt gave up
      char what = 0;
      if (read(order_fd, &what, 1) != 1) break;  // the test let go of it
      if (what == 'a') {
        watch = inotify_init1(IN_CLOEXEC);
        if (watch < 0 || inotify_add_watch(watch, path_.c_str(), IN_CLOSE) < 0) break;
      } else if (what == 'g') {
        let_go();
      }
      if (write(answer_fd, &what, 1) != 1) break;
    }
    let_go();
  }

  std::string path_;
  pid_t pid_ = -1;
  int order_fd_ = -1;
  int answer_fd_ = -1;
  bool holding_ = false;
};
