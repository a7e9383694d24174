// The other process of HeldLock (support/held_lock.h): takes the lock of a file and holds it as
// told through its standard input, answering on its standard output.
//
//   held_lock_holder PATH flock|filelock TRY_MS GUARD_MS
//
// flock: an exclusive flock of its own, tried again while another process holds the file, for
// TRY_MS at the most; filelock: the program's FileLock, tried once, as a running copy of the
// program does. It answers 'y' (taken) or 'n', then takes orders, one byte each, and answers each
// with the same byte once done: 'g' lets go; 'a' lets go as soon as a process closes the file. It
// lets go and ends when its input closes, or GUARD_MS after it answered.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "core/files.h"

namespace {

bool TakeWithFlock(int fd, std::chrono::milliseconds trying) {
  const auto give_up = std::chrono::steady_clock::now() + trying;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string path = argv[1];
  const bool program_taker = std::string(argv[2]) == "filelock";
  const std::chrono::milliseconds trying(std::atoll(argv[3]));
  const int guard_ms = std::atoi(argv[4]);

  int fd = -1;
  std::optional<FileLock> program_lock;
  bool taken = false;
  if (program_taker) {
    program_lock.emplace(path);
    taken = !program_lock->HeldElsewhere();
  } else {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    taken = fd >= 0 && TakeWithFlock(fd, trying);
  }
  const char answer = taken ? 'y' : 'n';
  if (write(STDOUT_FILENO, &answer, 1) != 1) return 1;
  const auto let_go = [&] {
    program_lock.reset();
    if (fd >= 0) close(fd);
    fd = -1;
  };
  int watch = -1;
  for (;;) {
    pollfd wait[2] = {{STDIN_FILENO, POLLIN, 0}, {watch, POLLIN, 0}};
    if (poll(wait, watch >= 0 ? 2 : 1, guard_ms) <= 0) break;  // the guard time, or an error
    if (wait[1].revents != 0) break;  // the file was closed: an attempt gave up
    char what = 0;
    if (read(STDIN_FILENO, &what, 1) != 1) break;  // the test let go of it
    if (what == 'a') {
      watch = inotify_init1(IN_CLOEXEC);
      if (watch < 0 || inotify_add_watch(watch, path.c_str(), IN_CLOSE) < 0) break;
    } else if (what == 'g') {
      let_go();
    }
    if (write(STDOUT_FILENO, &what, 1) != 1) break;
  }
  let_go();
  return 0;
}
