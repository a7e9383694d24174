#include "core/files.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace {

constexpr size_t kMaxOverrideLength = 259;
constexpr size_t kFirstReadChunk = 64 * 1024;  // for files that report no size (/proc, pipes)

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
  // A fresh name of our own: an existing "<name>.tmp" may be a file of the user's.
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = mkostemp(temp.data(), O_CLOEXEC);  // O_EXCL, mode 0600
  if (fd < 0) return false;
  bool ok = WriteFully(fd, data) && fsync(fd) == 0;
  ok = (close(fd) == 0) && ok;
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return SyncFolder(ParentFolder(path));
}
