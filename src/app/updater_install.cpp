/*
 * Carries out the on-disk part of an update with POSIX calls: it finds the running executable,
 * writes and swaps in the new build, relaunches it, undoes the swap and clears leftovers.
 * SwapExecutable runs its steps in SwapStep order. On a failure it removes what that attempt
 * created, then returns the step and its errno. Each step first asks the optional SwapFault, so
 * tests can make any step fail with a chosen errno before it touches the file system.
 */
#include "app/updater_install.h"

#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <climits>

#include "core/files.h"

extern char** environ;

namespace updater {
namespace {

constexpr char kUpdatedFlag[] = "--updated";
constexpr std::string_view kDeletedSuffix = " (deleted)";

int Injected(const SwapFault& fault, SwapStep step) { return fault ? fault(step) : 0; }

// Examples: "/opt/app/bin" gives "/opt/app", "/bin" gives "/" and "bin" gives ".".
std::string Folder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Flushes the folder's entries so that a rename or link made in it survives a crash; returns 0 or
// the errno.
int SyncFolder(const std::string& path) {
  const int fd = open(Folder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  const int error = fsync(fd) == 0 ? 0 : errno;
  close(fd);
  return error;
}

SwapResult Failed(SwapStep step, int error) { return SwapResult{false, step, error}; }

}  // namespace

std::string ExePath() {
  char buffer[PATH_MAX];
  // readlink adds no terminator. A length equal to the buffer size may be cut off, so it is
  // refused.
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) return {};
  std::string path(buffer, static_cast<size_t>(length));
  // Linux adds this suffix to the link when the file has been removed or replaced since the
  // program started.
  if (path.ends_with(kDeletedSuffix)) return {};
  return path;
}

SwapResult SwapExecutable(const std::string& exe, std::string_view bytes,
                          const SwapFault& fault) {
  const std::string fresh = exe + ".new";
  const std::string old = exe + ".old";

  // A ".new" left by an attempt that died half-way is removed, never written through.
  unlink(fresh.c_str());
  int error = Injected(fault, SwapStep::Create);
  // O_EXCL together with the unlink above guarantees a new file, and O_NOFOLLOW refuses a symbolic
  // link at that name.
  const int fd = error ? -1
                       : open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              0755);
  if (fd < 0) return Failed(SwapStep::Create, error ? error : errno);

  error = Injected(fault, SwapStep::Write);
  // Cleared so that a WriteFully failure which sets no errno is reported as EIO instead of a stale
  // code.
  errno = 0;
  if (!error && !WriteFully(fd, bytes)) error = errno ? errno : EIO;
  // The umask may have taken the execute bits from open's mode.
  if (!error && fchmod(fd, 0755) != 0) error = errno;
  if (error) {
    close(fd);
    unlink(fresh.c_str());
    return Failed(SwapStep::Write, error);
  }
  error = Injected(fault, SwapStep::Flush);
  if (!error && fsync(fd) != 0) error = errno;
  // close is checked too, because a write error may surface only there.
  if (close(fd) != 0 && !error) error = errno;
  if (error) {
    unlink(fresh.c_str());
    return Failed(SwapStep::Flush, error);
  }

  // A stale ".old" would make link fail with EEXIST.
  unlink(old.c_str());
  error = Injected(fault, SwapStep::KeepOld);
  // A hard link: exe and ".old" name the same file, so the program stays at exe throughout.
  if (!error && link(exe.c_str(), old.c_str()) != 0) error = errno;
  if (error) {
    unlink(fresh.c_str());
    return Failed(SwapStep::KeepOld, error);
  }

  error = Injected(fault, SwapStep::Replace);
  if (!error && rename(fresh.c_str(), exe.c_str()) != 0) error = errno;
  if (error) {
    // exe was not changed by this attempt, so both leftovers are removed.
    unlink(fresh.c_str());
    unlink(old.c_str());
    return Failed(SwapStep::Replace, error);
  }

  error = Injected(fault, SwapStep::SyncFolder);
  if (!error) error = SyncFolder(exe);
  if (error) {
    // The new file is already at exe; putting ".old" back restores the old program there.
    RestoreOld(exe);
    return Failed(SwapStep::SyncFolder, error);
  }
  return SwapResult{true, SwapStep::SyncFolder, 0};
}

int Relaunch(const std::string& exe, pid_t* pid, const SwapFault& fault) {
  if (const int error = Injected(fault, SwapStep::Relaunch)) return error;
  std::string program = exe;
  std::string flag = kUpdatedFlag;
  // posix_spawn takes non-const char*, hence the mutable copies; argv[0] is the path.
  char* argv[] = {program.data(), flag.data(), nullptr};
  pid_t started = 0;
  // posix_spawn returns the error number instead of setting errno, and `environ` passes this
  // process's environment on.
  const int error = posix_spawn(&started, exe.c_str(), nullptr, nullptr, argv, environ);
  if (!error && pid) *pid = started;
  return error;
}

bool RestoreOld(const std::string& exe) {
  const std::string old = exe + ".old";
  // Renames the kept build over the new one at exe; the result of the folder sync is ignored.
  if (rename(old.c_str(), exe.c_str()) != 0) return false;
  SyncFolder(exe);
  return true;
}

void CleanupLeftovers(const std::string& exe) {
  if (exe.empty()) return;
  unlink((exe + ".old").c_str());
  unlink((exe + ".new").c_str());
}

std::vector<std::string> CommandLine() {
  std::string text;
  if (!ReadFileAll("/proc/self/cmdline", text)) return {};
  std::vector<std::string> args;
  size_t start = 0;
  // Arguments are NUL-terminated: "app\0--updated\0" gives {"app", "--updated"}, and the last NUL
  // ends the loop.
  while (start < text.size()) {
    const size_t end = text.find('\0', start);
    args.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return args;
}

bool HasUpdatedFlag(const std::vector<std::string>& args) {
  // Index 0 is the program name and is skipped.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == kUpdatedFlag) return true;
  }
  return false;
}

}  // namespace updater
