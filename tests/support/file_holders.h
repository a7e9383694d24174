// Who holds the lock of a file, for the message of a test that waited too long for it.
#pragma once

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/text.h"

// Who holds a lock of the file at `path`, who waits for one, and who has it open, as /proc tells
// it now: what a test that waited too long for the file says. A flock belongs to an open file,
// which a forked process shares: the pid of the lock is the one that took it, and the processes
// that have the file open are named too.
inline std::string FileHolders(const std::string& path, pid_t holder = -1) {
  struct stat file{};
  if (stat(path.c_str(), &file) != 0) return path + " is not there";
  const auto same_file = [&](const struct stat& other) {
    return other.st_dev == file.st_dev && other.st_ino == file.st_ino;
  };
  const auto describe = [&](pid_t pid) {
    std::string name, line;
    std::ifstream(StrFormat("/proc/%d/comm", pid)) >> name;
    pid_t parent = -1;
    std::ifstream status(StrFormat("/proc/%d/status", pid));
    while (std::getline(status, line)) {
      if (line.starts_with("PPid:")) parent = std::atoi(line.c_str() + 5);
    }
    const char* who = "";
    if (pid == getpid()) {
      who = ", this test process";
    } else if (pid == holder) {
      who = ", the holder this test started";
    } else if (parent == getpid()) {
      who = ", a child of this test process";
    } else if (name.empty()) {
      who = ", gone";
    }
    return StrFormat("%d (%s%s)", pid, name.c_str(), who);
  };
  std::ostringstream said;
  said << path << ":";
  // "1: FLOCK  ADVISORY  WRITE 4242 fe:00:1234 0 EOF"; a waiter's line has "->" after the number.
  const std::string id = StrFormat(" %02x:%02x:%llu ", major(file.st_dev), minor(file.st_dev),
                                   static_cast<unsigned long long>(file.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  bool locked = false;
  while (std::getline(locks, line)) {
    const size_t at = line.find(id);
    if (at == std::string::npos) continue;
    const size_t pid_at = line.rfind(' ', at - 1);
    const pid_t pid = std::atoi(line.c_str() + pid_at + 1);
    const bool waits = line.find("->") != std::string::npos;
    said << (waits ? " waited for by pid " : " locked by pid ") << describe(pid) << " ["
         << line.substr(0, at) << "];";
    locked = locked || !waits;
  }
  if (!locked) said << " locked by nobody;";
  std::set<pid_t> open_in;
  if (DIR* procs = opendir("/proc")) {
    while (const dirent* proc = readdir(procs)) {
      const pid_t pid = std::atoi(proc->d_name);
      if (pid <= 0) continue;
      const std::string fds = StrFormat("/proc/%d/fd", pid);
      DIR* listed = opendir(fds.c_str());
      if (!listed) continue;
      while (const dirent* fd = readdir(listed)) {
        struct stat target{};
        if (fd->d_name[0] != '.' && stat((fds + "/" + fd->d_name).c_str(), &target) == 0 &&
            same_file(target)) {
          open_in.insert(pid);
        }
      }
      closedir(listed);
    }
    closedir(procs);
  }
  said << " open in";
  if (open_in.empty()) said << " no process";
  for (const pid_t pid : open_in) said << " pid " << describe(pid) << ";";
  return said.str();
}
