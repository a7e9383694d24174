#include "core/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "core/files.h"

namespace {

constexpr off_t kTruncateAbove = 1048576;
constexpr size_t kLineBuffer = 2048;
constexpr size_t kLineLimit = kLineBuffer - 2;  // prefix and message, the terminator included

struct LogState {
  std::mutex mutex;
  int fd = -1;
  // A developer's switch: with VELMORA_DESKTOP_LOG_STDERR set, every line is also copied to
  // stderr, where a debugger's output window would show it. Read when the log opens.
  bool copy_to_stderr = false;
};

LogState& State() {
  static LogState state;
  return state;
}

}  // namespace

void LogOpen() { LogOpenFile(DataDir() + "/app.log"); }

void LogOpenFile(const std::string& path) {
  // The log is emptied only here, once per start; it is not rotated while the program runs.
  struct stat info {};
  const bool too_big = stat(path.c_str(), &info) == 0 && info.st_size > kTruncateAbove;
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | (too_big ? O_TRUNC : 0);
  const int fd = open(path.c_str(), flags, 0600);
  if (fd >= 0) fchmod(fd, 0600);

  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.fd >= 0) close(state.fd);
  state.fd = fd;
  state.copy_to_stderr = std::getenv("VELMORA_DESKTOP_LOG_STDERR") != nullptr;
}

void Log(const char* fmt, ...) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);

  char line[kLineBuffer];
  const int prefix = std::snprintf(line, sizeof line, "[%02d:%02d:%02d.%03d] ", local.tm_hour,
                                   local.tm_min, local.tm_sec,
                                   static_cast<int>(now.tv_nsec / 1000000));
  va_list args;
  va_start(args, fmt);
  const int wanted = std::vsnprintf(line + prefix, kLineLimit - prefix, fmt, args);
  va_end(args);
  size_t length = static_cast<size_t>(prefix);
  if (wanted > 0) length += std::min(static_cast<size_t>(wanted), kLineLimit - prefix - 1);
  // Messages carry text from outside (server answers, file names): a line break or another
  // control character in one must not start a line of its own or disturb a terminal.
  for (size_t i = static_cast<size_t>(prefix); i < length; ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) line[i] = ' ';
  }
  line[length++] = '\n';

  LogState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  const std::string_view text(line, length);
  if (state.fd >= 0) WriteFully(state.fd, text);
  if (state.copy_to_stderr) WriteFully(STDERR_FILENO, text);
}
