// The per-user data folder (app.log, settings.json, lock.dat, the web popups' profile), the two
// whole-file helpers the program persists everything through, and the clean-up of what an
// interrupted save left behind. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The data folder, computed on first use and fixed for the rest of the process. Any thread.
const std::string& DataDir();

// Computes the data folder afresh and creates it: VELMORA_DESKTOP_DATA when it is 1 to 259 bytes
// long (used exactly as given, so a relative value resolves against the current directory), else
// $XDG_CONFIG_HOME/VelmoraDesktop, else $HOME/.config/VelmoraDesktop. Missing folders are created
// 0700, and the default folder is kept 0700. Always yields a path, at worst "./VelmoraDesktop".
std::string ComputeDataDir();

inline constexpr size_t kReadFileLimit = size_t{1} << 30;

// Reads a whole file, to its end, whatever size it reported. False when it cannot be opened or
// read, or when `limit` bytes or more could be read from it; `out` is changed only on success.
bool ReadFileAll(const std::string& path, std::string& out, size_t limit = kReadFileLimit);

// Writes all of data to an open file descriptor, going on after short writes and interruptions.
bool WriteFully(int fd, std::string_view data);

// Replaces a file through a new temporary sibling that is flushed to disk and then renamed over
// the target, so a reader sees either the old or the new content, never a mix. The result is
// mode 0600. On failure the target keeps its old content and the temporary file is removed. The
// sibling is written unnamed and gets its name "<name>.velmora-save-XXXXXX" only once complete,
// so a process killed mid-write leaves nothing; where the file system has no unnamed files it is
// named from the start. <name> is cut short where the whole would be too long for the folder.
// The sibling stays locked (flock) until renamed, and each save first removes what saves cut
// short left in the folder, as RemoveStaleTempFiles does (nothing else: the folder may be the
// user's).
bool WriteFileAtomic(const std::string& path, std::string_view data);

// The clean-up of the program's own folder: removes the "<name>.velmora-save-XXXXXX" siblings
// that saves of any file cut short left in it (not below it). No other file is touched, nor one
// a running save holds locked, nor one with a second name. Returns how many were removed.
size_t RemoveStaleTempFiles(const std::string& folder);

// An exclusive lock (flock) of the file at `path`, made 0600 when missing, held while this lives:
// what a read-modify-write of a file that two running copies of the program share is made
// under, one copy after the other. Another process that holds it may be any process of the
// user's, for as long as it likes, so it is waited for only up to `patience_seconds` (none while
// the window runs; a moment at the exit, since a copy of the program holds it only for a small
// read and write); HeldElsewhere then: change nothing. Where the file cannot be made at all, no
// other copy can hold it either, and nothing is held.
class FileLock {
 public:
  explicit FileLock(const std::string& path, double patience_seconds = 0);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool HeldElsewhere() const { return held_elsewhere_; }

 private:
  int fd_ = -1;
  bool held_elsewhere_ = false;
};
