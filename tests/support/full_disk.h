// A disk that takes no byte more, for the process that makes one: a test's steps meet what a
// full disk (or a data folder that cannot be written) does to the program.
#pragma once

#include <signal.h>
#include <sys/resource.h>

// While it lives, no file of the process takes a byte, as on a full disk (the file-size limit
// stops root too): files can be read and locked, never written.
class DiskTakesNoWrites {
 public:
  DiskTakesNoWrites() {
    getrlimit(RLIMIT_FSIZE, &old_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit none = old_;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
  }
  ~DiskTakesNoWrites() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }
  DiskTakesNoWrites(const DiskTakesNoWrites&) = delete;
  DiskTakesNoWrites& operator=(const DiskTakesNoWrites&) = delete;

 private:
  rlimit old_{};
  sighandler_t old_handler_ = SIG_DFL;
};
