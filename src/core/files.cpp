#include "core/files.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxOverrideLength = 259;
constexpr size_t kFirstReadChunk = 64 * 1024;  // for files that report no size (/proc, pipes)
constexpr std::chrono::milliseconds kLockRetryInterval{10};

std::string EnvValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeDir() {
  std::string home = EnvValue("HOME");
  if (!home.empty()) return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir) {
    home = found->pw_dir;
  }
  return home;
}

// Creates every missing folder of the path, each 0700 as the XDG rules ask. Failures are left for
// the first file operation in the folder to report.
void CreateFolders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0700);
  }
  mkdir(path.c_str(), 0700);
}

std::string ParentFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Reads to the end rather than trusting the size the file reported: it may grow or shrink
// meanwhile, and the limit must hold for what was actually read. One byte of slack over the
// expected size lets the end show without growing the buffer.
bool ReadToEnd(int fd, size_t expected, size_t limit, std::string& data) {
  data.resize(std::min(expected > 0 ? expected + 1 : kFirstReadChunk, limit));
  size_t length = 0;
  while (true) {
    if (length == data.size()) {
      if (data.size() >= limit) return false;
      data.resize(std::min(data.size() * 2, limit));
    }
    const ssize_t n = read(fd, data.data() + length, data.size() - length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    length += static_cast<size_t>(n);
  }
  data.resize(length);
  return true;
}

// Makes a rename in the folder durable. Filesystems that cannot sync a folder say EINVAL; that is
// no failure of ours.
bool SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = fsync(fd) == 0 || errno == EINVAL;
  close(fd);
  return ok;
}

// What a save names its temporary file, "<name>.velmora-save-XXXXXX": a name that only this
// program makes, so that a clean-up can tell what a save left behind.
constexpr std::string_view kTempInfix = ".velmora-save-";
constexpr size_t kTempSuffixChars = 6;
constexpr std::string_view kTempSuffixAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Whether the name is one a save gives its temporary file, with six characters of mkstemp's
// alphabet.
bool IsTempName(std::string_view name) {
  if (name.size() <= kTempInfix.size() + kTempSuffixChars) return false;
  const size_t infix = name.size() - kTempInfix.size() - kTempSuffixChars;
  if (name.substr(infix, kTempInfix.size()) != kTempInfix) return false;
  const std::string_view suffix = name.substr(infix + kTempInfix.size());
  return suffix.find_first_not_of(kTempSuffixAlphabet) == std::string_view::npos;
}

// The longest name the folder takes: its file system's limit, and at most the 255 bytes of the
// common ones, as FAT and exFAT report theirs in bytes of six-byte characters.
size_t NameLimit(const std::string& folder) {
  const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? std::min(static_cast<size_t>(limit), size_t{NAME_MAX}) : NAME_MAX;
}

// "<path>.velmora-save-", to which the six characters are added. Where the whole would be too long
// a name for the folder, the file's name is cut, at a character's start (a FAT or network folder
// may refuse broken UTF-8), so that the temporary name fits wherever the file's own does.
std::string TempPrefix(const std::string& path, const std::string& folder) {
  const size_t name_start = path.rfind('/') + 1;  // npos + 1: 0
  const size_t added = kTempInfix.size() + kTempSuffixChars;
  const size_t limit = NameLimit(folder);
  size_t end = path.size();
  if (limit > added && end - name_start > limit - added) {
    end = name_start + (limit - added);
    while (end > name_start + 1 && (static_cast<unsigned char>(path[end]) & 0xC0) == 0x80) --end;
  }
  return path.substr(0, end) + std::string(kTempInfix);
}

// Removes the temporary files that saves cut short left in the folder. Only what such a save
// leaves goes: a plain file of this user's with that one name, that no running save (in this
// process or another) holds locked.
size_t RemoveLeftovers(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return 0;
  const int dir_fd = dirfd(dir);
  size_t removed = 0;
  while (const dirent* entry = readdir(dir)) {
    if (!IsTempName(entry->d_name)) continue;
    // No link followed and nothing waited for (a FIFO).
    const int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat opened {}, named {};
    const bool stale = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                       opened.st_nlink == 1 && opened.st_uid == geteuid() &&
                       flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                       fstatat(dir_fd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                       named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
    if (stale && unlinkat(dir_fd, entry->d_name, 0) == 0) ++removed;
    close(fd);
  }
  closedir(dir);
  return removed;
}

// Renames the finished temporary file over the target and makes that durable; the temporary
// file is removed when the rename fails.
bool RenameOver(const std::string& temp, const std::string& path) {
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return SyncFolder(ParentFolder(path));
}

// A save holds its temporary file locked until it is renamed, so the clean-up of another save
// into the same folder, in this process or another, leaves it alone.
void LockWhileSaving(int fd) { flock(fd, LOCK_EX); }

// A new "<prefix>XXXXXX", open and locked; -1 when none could be made.
int CreateNamedTemp(const std::string& prefix, std::string& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = prefix + std::string(kTempSuffixChars, 'X');
    const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
    if (fd < 0) return -1;
    LockWhileSaving(fd);
    // A clean-up may have removed the name in the instant before the lock.
    struct stat info {};
    if (fstat(fd, &info) != 0 || info.st_nlink > 0) return fd;
    close(fd);
  }
  return -1;
}

// For file systems without unnamed files: a fresh name of our own from the start.
bool WriteThroughNamedTemp(const std::string& path, const std::string& prefix,
                           std::string_view data) {
  std::string temp;
  const int fd = CreateNamedTemp(prefix, temp);
  if (fd < 0) return false;
  const bool written = WriteFully(fd, data) && fsync(fd) == 0;
  if (!written) unlink(temp.c_str());
  // Renamed while still open, and so still locked.
  const bool renamed = written && RenameOver(temp, path);
  const bool closed = close(fd) == 0;
  return renamed && closed;
}

// Gives the unnamed file open at fd a fresh "<prefix>XXXXXX" name; empty when the system refuses
// to link it.
std::string LinkUnderFreshName(int fd, const std::string& prefix) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[kTempSuffixChars];
    if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return {};
    std::string temp = prefix;
    for (unsigned char r : random) temp += kTempSuffixAlphabet[r % kTempSuffixAlphabet.size()];
    // Through /proc, as linking the descriptor itself (AT_EMPTY_PATH) needs a privilege.
    int linked = linkat(AT_FDCWD, proc_path.c_str(), AT_FDCWD, temp.c_str(), AT_SYMLINK_FOLLOW);
    if (linked != 0 && errno == ENOENT) {
      linked = linkat(fd, "", AT_FDCWD, temp.c_str(), AT_EMPTY_PATH);
    }
    if (linked == 0) return temp;
    if (errno != EEXIST) return {};
  }
  return {};
}

}  // namespace

std::string ComputeDataDir() {
  const std::string override_dir = EnvValue("VELMORA_DESKTOP_DATA");
  if (!override_dir.empty() && override_dir.size() <= kMaxOverrideLength) {
    CreateFolders(override_dir);
    return override_dir;
  }
  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and is ignored.
  std::string config = EnvValue("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    const std::string home = HomeDir();
    config = home.empty() ? "." : home + "/.config";
  }
  std::string dir = config + "/VelmoraDesktop";
  CreateFolders(dir);
  // The folder is ours by name, so an older one made with wider rights is tightened too. A folder
  // named by the override is the user's choice and keeps its rights.
  chmod(dir.c_str(), 0700);
  return dir;
}

const std::string& DataDir() {
  static const std::string dir = ComputeDataDir();
  return dir;
}

bool ReadFileAll(const std::string& path, std::string& out, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info {};
  std::string data;
  const bool ok = fstat(fd, &info) == 0 && static_cast<uint64_t>(info.st_size) < limit &&
                  ReadToEnd(fd, static_cast<size_t>(info.st_size), limit, data);
  close(fd);
  if (ok) out.swap(data);
  return ok;
}

bool WriteFully(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool WriteFileAtomic(const std::string& path, std::string_view data) {
  const std::string folder = ParentFolder(path);
  // What earlier saves into this folder left, where they had to be named from the start (or in
  // the instant between the name and the rename), of this file or another. Often the folder is
  // one the user chose, a USB stick or a network share, which nothing else cleans.
  RemoveLeftovers(folder);
  const std::string prefix = TempPrefix(path, folder);
  // Unnamed until its content is complete, so a save cut short by a crash or a kill leaves
  // nothing behind.
  const int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
      return WriteThroughNamedTemp(path, prefix, data);
    }
    return false;
  }
  LockWhileSaving(fd);
  const bool written = WriteFully(fd, data) && fsync(fd) == 0;
  const std::string temp = written ? LinkUnderFreshName(fd, prefix) : std::string();
  // Renamed while still open, and so still locked.
  const bool renamed = !temp.empty() && RenameOver(temp, path);
  const bool closed = close(fd) == 0;
  if (!written) return false;
  if (temp.empty()) return WriteThroughNamedTemp(path, prefix, data);  // no link, as without /proc
  return renamed && closed;
}

size_t RemoveStaleTempFiles(const std::string& folder) {
  return RemoveLeftovers(folder);
}

FileLock::FileLock(const std::string& path, double patience_seconds) {
  const auto give_up = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(patience_seconds));
  for (;;) {
    fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    held_elsewhere_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held_elsewhere_ || std::chrono::steady_clock::now() >= give_up) return;
    close(fd_);
    std::this_thread::sleep_for(kLockRetryInterval);
  }
}

// Closing lets go of the lock, if it was taken.
FileLock::~FileLock() {
  if (fd_ >= 0) close(fd_);
}
