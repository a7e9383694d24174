// A process that a test starts (the program, devservice, a bus, a probe), ended with the test
// however the test ends: at the end of its scope, passed or failed, its process group is killed
// and reaped; and when the test process itself dies first (a crash, an abort, Xlib's exit on an
// X error, ctest's kill at its timeout) the kernel ends it, so that nothing is left running and
// holding the test runner's output open.
//
//   ChildProcess program({path, "--flag"});
//   ... a failed ASSERT here ends the program too ...
//   program.Signal(SIGTERM);
//   EXPECT_EQ(program.WaitForExit(), 0);   // bounded: a hang fails within the test's time
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/ui/hang_guard.h"

struct ChildOptions {
  std::vector<std::string> env;  // its whole environment; empty: this process's
  std::string dir;               // its working folder; empty: this process's
  int in_fd = -1;   // its standard input (opened close-on-exec); -1: this process's
  int out_fd = -1;  // its standard output (opened close-on-exec); -1: this process's
  // Sent when the test process dies (strictly: when the thread that started it ends): SIGTERM
  // for one that should end as it does when asked to.
  int death_signal = SIGKILL;
};

class ChildProcess {
 public:
  // Starts argv[0] with argv in a process group of its own; Started() is false when no process
  // could be made (a test failure), and one that cannot run argv[0] exits with 127.
  explicit ChildProcess(std::vector<std::string> argv, ChildOptions options = {}) : group_(true) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string>& env = options.env;
    if (env.empty()) {
      for (char** e = environ; *e; ++e) env.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const char* dir = options.dir.empty() ? nullptr : options.dir.c_str();

    // Between fork and exec only calls that are safe in the child of a process with threads.
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, options.death_signal);
      if (getppid() != parent) _exit(127);  // the test process died before the line above
      if (dir && chdir(dir) != 0) _exit(127);
      if (options.in_fd >= 0 && dup2(options.in_fd, 0) < 0) _exit(127);
      if (options.out_fd >= 0 && dup2(options.out_fd, 1) < 0) _exit(127);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    // Both sides set the group, so that a kill right after this returns reaches it.
    if (pid_ > 0) setpgid(pid_, pid_);
    EXPECT_GT(pid_, 0) << argv[0] << " could not be started";
  }

  // A child this process started otherwise (the program's own code): ended and reaped alike,
  // only itself, since it shares this process's group.
  static ChildProcess Adopt(pid_t pid) { return ChildProcess(pid); }

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (!Started()) return;
    kill(group_ ? -pid_ : pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }

  // Started by this process and not reaped yet. Only the process that started it ends it: a
  // forked copy of the test process (a death test) that exits leaves its parent's alone.
  bool Started() const { return pid_ > 0 && getpid() == owner_; }
  pid_t pid() const { return pid_; }
  void Signal(int signal) const {
    if (Started()) kill(pid_, signal);
  }

  // Waits until it has ended, `seconds` at the most (none once the test has failed): its exit
  // code, -1 when a signal ended it, nothing while it runs on (or was never started).
  std::optional<int> WaitForExit(double seconds = testwait::kHangGuardSeconds) {
    const auto deadline = testwait::Deadline(seconds);
    while (Started()) {
      int status = 0;
      const pid_t reaped = waitpid(pid_, &status, WNOHANG);
      if (reaped == pid_ || (reaped < 0 && errno != EINTR)) {
        pid_ = -1;
        if (reaped < 0) return std::nullopt;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid), group_(false) {}

  pid_t pid_ = -1;
  bool group_;
  pid_t owner_ = getpid();
};
