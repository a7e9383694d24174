#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "core/temp_dir.h"
#include "support/held_lock.h"
#include "support/ui/hang_guard.h"

namespace {

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- data folder -------------------------------------------------------------------------------

class DataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(old_cwd_, sizeof old_cwd_), nullptr);
    ASSERT_EQ(chdir(tmp_.path().c_str()), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(old_cwd_), 0); }

  TempDir tmp_;
  char old_cwd_[4096] = {};
};

TEST_F(DataFolderTest, ChoosesOverrideThenXdgThenHome) {
  // A path of exactly n bytes under the temporary folder.
  auto path_of_length = [&](size_t n) {
    const std::string base = tmp_ / "long-";
    return base + std::string(n - base.size(), 'd');
  };
  const std::string xdg = tmp_ / "xdg";
  const std::string home = tmp_ / "home";
  struct Case {
    const char* what;
    std::optional<std::string> override_dir, xdg, home;
    std::string expected;
  };
  const Case cases[] = {
      {"override", tmp_ / "data/nested", xdg, home, tmp_ / "data/nested"},
      {"override of 259 bytes", path_of_length(259), xdg, home, path_of_length(259)},
      {"override of 260 bytes", path_of_length(260), xdg, home, xdg + "/VelmoraDesktop"},
      {"empty override", "", xdg, home, xdg + "/VelmoraDesktop"},
      {"relative override", "rel/data", xdg, home, "rel/data"},
      {"no override", std::nullopt, xdg, home, xdg + "/VelmoraDesktop"},
      {"no XDG folder", std::nullopt, std::nullopt, home, home + "/.config/VelmoraDesktop"},
      {"relative XDG folder", std::nullopt, "relative", home, home + "/.config/VelmoraDesktop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv env_override("VELMORA_DESKTOP_DATA", c.override_dir);
    ScopedEnv env_xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv env_home("HOME", c.home);
    const std::string dir = ComputeDataDir();
    EXPECT_EQ(dir, c.expected);
    EXPECT_TRUE(IsFolder(dir));
    EXPECT_EQ(ModeOf(dir), 0700u);
  }
  EXPECT_TRUE(IsFolder(tmp_ / "rel/data"));  // resolved against the current folder
}

TEST_F(DataFolderTest, TightensAnExistingDefaultFolderButNotAnOverride) {
  const std::string xdg = tmp_ / "xdg";
  ASSERT_EQ(mkdir(xdg.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((xdg + "/VelmoraDesktop").c_str(), 0755), 0);
  const std::string mine = tmp_ / "mine";
  ASSERT_EQ(mkdir(mine.c_str(), 0750), 0);
  ASSERT_EQ(chmod(mine.c_str(), 0750), 0);

  ScopedEnv env_xdg("XDG_CONFIG_HOME", xdg);
  {
    ScopedEnv env_override("VELMORA_DESKTOP_DATA", std::nullopt);
    EXPECT_EQ(ComputeDataDir(), xdg + "/VelmoraDesktop");
    EXPECT_EQ(ModeOf(xdg + "/VelmoraDesktop"), 0700u);
  }
  ScopedEnv env_override("VELMORA_DESKTOP_DATA", mine);
  EXPECT_EQ(ComputeDataDir(), mine);
  EXPECT_EQ(ModeOf(mine), 0750u);
}

// ---- whole-file read ---------------------------------------------------------------------------

TEST(ReadFileAll, ReadsWholeFilesAndLeavesOutAloneOnFailure) {
  TempDir tmp;
  const std::string binary("a\0b\r\n\xff", 6);
  WriteRaw(tmp / "empty", "");
  WriteRaw(tmp / "binary", binary);
  WriteRaw(tmp / "big", std::string(300000, 'q'));
  struct Case {
    std::string path;
    bool ok;
    std::string content;  // what `out` holds afterwards
  };
  const Case cases[] = {
      {tmp / "empty", true, ""},
      {tmp / "binary", true, binary},
      {tmp / "big", true, std::string(300000, 'q')},
      {tmp / "missing", false, "untouched"},
      {tmp.path(), false, "untouched"},  // a folder
  };
  for (const Case& c : cases) {
    std::string out = "untouched";
    EXPECT_EQ(ReadFileAll(c.path, out), c.ok) << c.path;
    EXPECT_EQ(out, c.content) << c.path;
  }
}

TEST(ReadFileAll, ReadsFilesThatReportNoSizeToTheirEnd) {
  std::string status;
  ASSERT_TRUE(ReadFileAll("/proc/self/status", status));
  EXPECT_NE(status.find("Pid:"), std::string::npos);
  EXPECT_EQ(status.back(), '\n');
}

// The size check alone cannot enforce the limit: a pipe reports size 0, and a file may grow after
// it was measured. The limit must hold for the bytes actually read.
TEST(ReadFileAll, LimitHoldsForBytesActuallyRead) {
  TempDir tmp;
  const std::string fifo = tmp / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const size_t limit = 200000;
  struct Case {
    size_t fed;
    bool ok;
  };
  for (const Case c : {Case{limit - 1, true}, Case{limit, false}, Case{3 * limit, false}}) {
    // A blocking open waits for a reader without end: the writer looks for one until the guard
    // runs out, and then writes as a blocking writer does.
    const testwait::Clock::time_point give_up = testwait::Deadline(testwait::kHangGuardSeconds);
    bool opened = false;
    std::thread writer([&] {
      // The reader may give up early: that must come back as EPIPE, not kill the test.
      sigset_t pipe_signal;
      sigemptyset(&pipe_signal);
      sigaddset(&pipe_signal, SIGPIPE);
      pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
      int fd = -1;
      while ((fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
             testwait::Clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      opened = fd >= 0 && fcntl(fd, F_SETFL, 0) == 0;
      const std::string data(c.fed, 'z');
      size_t done = 0;
      while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      close(fd);
    });
    std::string out = "untouched";
    EXPECT_EQ(ReadFileAll(fifo, out, limit), c.ok) << c.fed;
    EXPECT_EQ(out, c.ok ? std::string(c.fed, 'z') : "untouched") << c.fed;
    writer.join();
    EXPECT_TRUE(opened) << "the reader never opened the FIFO";
  }
  std::string out;
  EXPECT_FALSE(ReadFileAll("/dev/zero", out, limit));
}

TEST(ReadFileAll, RefusesFilesOfAGibibyteOrMore) {
  TempDir tmp;
  const std::string sparse = tmp / "sparse";
  const int fd = open(sparse.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, off_t{1} << 30), 0);  // sparse: takes no disk space
  close(fd);
  std::string out = "untouched";
  EXPECT_FALSE(ReadFileAll(sparse, out));
  EXPECT_EQ(out, "untouched");
}

// ---- whole-file replace ------------------------------------------------------------------------

TEST(WriteFileAtomic, WritesPrivateFilesWithNothingLeftBeside) {
  TempDir tmp;
  const mode_t old_mask = umask(022);
  const std::string cases[] = {"", "settings", std::string("\0\xff\n\r\n", 5),
                               std::string(3 << 20, 'w')};
  for (const std::string& data : cases) {
    const std::string target = tmp / "settings.json";
    ASSERT_TRUE(WriteFileAtomic(target, data)) << data.size();
    EXPECT_EQ(ReadRaw(target), data);
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{"settings.json"});
  }
  umask(old_mask);
}

TEST(WriteFileAtomic, ReplacesWithoutTouchingTheUsersTmpFile) {
  TempDir tmp;
  const std::string target = tmp / "settings.json";
  WriteRaw(target, "old content that is longer than the new");
  ASSERT_EQ(chmod(target.c_str(), 0644), 0);
  WriteRaw(target + ".tmp", "a file of the user's");
  ASSERT_TRUE(WriteFileAtomic(target, "new"));
  EXPECT_EQ(ReadRaw(target), "new");
  EXPECT_EQ(ModeOf(target), 0600u);
  EXPECT_EQ(ReadRaw(target + ".tmp"), "a file of the user's");
  EXPECT_EQ(FolderEntries(tmp.path()),
            (std::vector<std::string>{"settings.json", "settings.json.tmp"}));
}

TEST(WriteFileAtomic, FailureKeepsTheOldFileAndRemovesTheTemporary) {
  TempDir tmp;
  const std::string target = tmp / "settings.json";
  WriteRaw(target, "old");

  // A write that fails part-way: the file-size limit stops it with EFBIG.
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  sighandler_t old_handler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old_limit;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool wrote = WriteFileAtomic(target, std::string(100000, 'n'));
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(ReadRaw(target), "old");
  EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{"settings.json"});

  // A rename that fails: the target is a folder.
  ASSERT_EQ(mkdir((tmp / "folder").c_str(), 0700), 0);
  WriteRaw(tmp / "folder/inside", "x");
  EXPECT_FALSE(WriteFileAtomic(tmp / "folder", "data"));
  EXPECT_EQ(ReadRaw(tmp / "folder/inside"), "x");
  EXPECT_EQ(FolderEntries(tmp.path()), (std::vector<std::string>{"folder", "settings.json"}));

  // No folder to write in.
  EXPECT_FALSE(WriteFileAtomic(tmp / "missing/settings.json", "data"));
}

// Run in a child process: a write past 64 KiB raises SIGXFSZ, which ends the process there.
void SaveUntilKilled(const std::string& target) {
  const rlimit no_core{0, 0};
  setrlimit(RLIMIT_CORE, &no_core);
  const rlimit small{65536, 65536};
  setrlimit(RLIMIT_FSIZE, &small);
  signal(SIGXFSZ, SIG_DFL);
  WriteFileAtomic(target, std::string(1 << 20, 'n'));
  _exit(0);
}

// A save killed part-way leaves the old file and no named partial copy beside it.
TEST(WriteFileAtomic, AWriteKilledPartWayLeavesNoPartialFile) {
  TempDir tmp;
  const std::string target = tmp / "settings.json";
  WriteRaw(target, "old");
  // The default death-test style forks, so the child writes into this very folder.
  EXPECT_EXIT(SaveUntilKilled(target), ::testing::KilledBySignal(SIGXFSZ), "");
  EXPECT_EQ(ReadRaw(target), "old");
  EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{"settings.json"});
}

// What saves cut short leave (a save into a folder without unnamed files names its temporary file
// from the start, often in a folder the user chose: a USB stick, a network share), and names of
// the user's that only look like it.
struct LeftoverCase {
  std::string name;
  bool removed;
};

std::vector<LeftoverCase> LeftoverCases() {
  const std::string accented = [] {
    std::string text;
    for (int i = 0; i < 117; ++i) text += "\xc3\xa9";  // 234 bytes of "é"
    return text;
  }();
  return {
      {"Shop-backup.json.velmora-save-AbC123", true},
      {"Shop-backup.json.velmora-save-000zzz", true},
      {"Shop-keys.csv.velmora-save-AbC123", true},  // other files' leftovers go too
      {"Shop-backup.velmora-save-AbC123", true},
      {"My Shop-backup.json.velmora-save-AbC123", true},
      {"settings.json.velmora-save-AbC123", true},
      {"lock.dat.velmora-save-zzzzzz", true},
      {"a.velmora-save-000000", true},
      {"settings.json.velmora-save-Ab.velmora-save-XYZ789", true},  // the suffix decides
      {std::string(235, 'L') + ".velmora-save-AbC123", true},  // a long name's, cut to 255 bytes
      {accented + ".velmora-save-AbC123", true},
      {"notes.tmp-Abc123", false},
      {"thesis.tmp-backup", false},
      {"photos.tmp-latest", false},
      {"Shop-backup.json.tmp-AbC123", false},  // named after a file, but not a name of ours
      {"Shop-backup.json.tmp", false},
      {"settings.json", false},
      {"settings.json.tmp", false},
      {"settings.json.velmora-save-", false},
      {"settings.json.velmora-save-AbC12", false},    // five characters
      {"settings.json.velmora-save-AbC1234", false},  // seven
      {"settings.json.velmora-save-AbC-12", false},   // not mkstemp's alphabet
      {"settings.json.velmora-save-AbC 12", false},
      {"settings.json.VELMORA-SAVE-AbC123", false},
      {"settings.json.velmora-save-AbC123.txt", false},
      {".velmora-save-AbC123", false},  // no name before it
      {std::string(236, 'L') + ".velmora-save-AbC12", false},
  };
}

// A folder as the user keeps it: the files of the cases, and what looks like a leftover but is
// not: the temporary file of a save still running (held locked, as by a second copy of the
// program), a second name the user gave a file of theirs, a link, a folder, a file in a folder
// below, and (where the test may give a file away) a file of another user. Gives the names
// expected to stay, sorted, and how many go.
struct FilledFolder {
  std::vector<std::string> kept;
  size_t removed = 0;
  int held = -1;
};

FilledFolder FillFolder(const TempDir& tmp) {
  FilledFolder folder;
  const std::string running = "lock.dat.velmora-save-Run000";
  folder.kept = {"keep-me", running, "keep-me.velmora-save-Linked", "link.velmora-save-AbC123",
                 "folder.velmora-save-AbC123", "sub"};
  for (const LeftoverCase& c : LeftoverCases()) {
    WriteRaw(tmp / c.name, std::string(1 << 12, 'p'));
    EXPECT_EQ(ReadRaw(tmp / c.name).size(), 1u << 12) << c.name;
    if (c.removed) {
      ++folder.removed;
    } else {
      folder.kept.push_back(c.name);
    }
  }
  WriteRaw(tmp / running, "being written");
  folder.held = open((tmp / running).c_str(), O_RDONLY | O_CLOEXEC);
  EXPECT_GE(folder.held, 0);
  EXPECT_EQ(flock(folder.held, LOCK_EX | LOCK_NB), 0) << FileHolders(tmp / running);
  WriteRaw(tmp / "keep-me", "the user's");
  EXPECT_EQ(link((tmp / "keep-me").c_str(), (tmp / "keep-me.velmora-save-Linked").c_str()), 0);
  EXPECT_EQ(symlink((tmp / "keep-me").c_str(), (tmp / "link.velmora-save-AbC123").c_str()), 0);
  EXPECT_EQ(mkdir((tmp / "folder.velmora-save-AbC123").c_str(), 0700), 0);
  EXPECT_EQ(mkdir((tmp / "sub").c_str(), 0700), 0);
  WriteRaw(tmp / "sub/settings.json.velmora-save-AbC123", "x");
  if (geteuid() == 0) {
    const std::string foreign = "theirs.json.velmora-save-AbC123";
    WriteRaw(tmp / foreign, "another user's");
    EXPECT_EQ(chown((tmp / foreign).c_str(), 4321, 4321), 0);
    folder.kept.push_back(foreign);
  }
  std::sort(folder.kept.begin(), folder.kept.end());
  return folder;
}

void ExpectOnlyLeftoversGone(const TempDir& tmp, const FilledFolder& folder) {
  EXPECT_EQ(FolderEntries(tmp.path()), folder.kept);
  EXPECT_EQ(ReadRaw(tmp / "lock.dat.velmora-save-Run000"), "being written");
  EXPECT_EQ(ReadRaw(tmp / "keep-me"), "the user's");  // the link's target too
  EXPECT_EQ(FolderEntries(tmp / "sub"),
            std::vector<std::string>{"settings.json.velmora-save-AbC123"});
}

// A save removes what saves cut short left in its folder, whatever file they were for: nothing
// else cleans a folder the user chose, and the name is one only this program makes. Nothing of
// the user's goes, nor the file of a save still running.
TEST(WriteFileAtomic, ASaveRemovesWhatInterruptedSavesLeftInItsFolderAndNothingElse) {
  TempDir tmp;
  FilledFolder folder = FillFolder(tmp);
  folder.kept.push_back("Shop-backup.json");
  std::sort(folder.kept.begin(), folder.kept.end());

  ASSERT_TRUE(WriteFileAtomic(tmp / "Shop-backup.json", "new"));
  ExpectOnlyLeftoversGone(tmp, folder);
  EXPECT_EQ(ReadRaw(tmp / "Shop-backup.json"), "new");
  close(folder.held);
}

// The clean-up of the program's own data folder at start-up: the same rule.
TEST(RemoveStaleTempFiles, RemovesOnlyWhatInterruptedSavesLeft) {
  TempDir tmp;
  const FilledFolder folder = FillFolder(tmp);
  EXPECT_EQ(RemoveStaleTempFiles(tmp.path()), folder.removed);
  ExpectOnlyLeftoversGone(tmp, folder);
  close(folder.held);

  EXPECT_EQ(RemoveStaleTempFiles(tmp / "missing"), 0u);
}

// The names a save's temporary file had in the folder, as inotify saw them renamed.
class RenameWatch {
 public:
  explicit RenameWatch(const std::string& folder) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM), 0);
  }
  ~RenameWatch() { close(fd_); }
  RenameWatch(const RenameWatch&) = delete;
  RenameWatch& operator=(const RenameWatch&) = delete;

  std::vector<std::string> RenamedSince() {
    std::vector<std::string> names;
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    ssize_t n;
    while ((n = read(fd_, buffer, sizeof buffer)) > 0) {
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) names.emplace_back(event->name);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return names;
  }

 private:
  int fd_ = -1;
};

// Names of 236 to 255 bytes are ones the folder takes, but a temporary name 20 bytes longer is
// not: the save must still go through, under a temporary name cut to fit, at a character's start,
// that the clean-ups still know as a save's.
TEST(WriteFileAtomic, SavesNamesAsLongAsTheFolderTakes) {
  TempDir tmp;
  std::string accented;
  for (int i = 0; i < 127; ++i) accented += "\xc3\xa9";  // "é"
  const std::string names[] = {
      std::string(235, 'a'),
      std::string(236, 'b'),
      std::string(250, 'c') + ".json",
      "d" + accented,  // 255 bytes, cut at 235: a character's start
      accented,        // 254 bytes, cut at 235: the second byte of a character
      std::string(233, 'f') + "\xf0\x9f\x93\xa6" + std::string(18, 'g'),  // at its third byte
      "\xf0\x9f\x93\xa6" + std::string(251, 'e'),
  };
  RenameWatch watch(tmp.path());
  for (const std::string& name : names) {
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), 255u);
    const std::string target = tmp / name;
    ASSERT_TRUE(WriteFileAtomic(target, "first " + name));
    ASSERT_TRUE(WriteFileAtomic(target, "saved " + name));
    EXPECT_EQ(ReadRaw(target), "saved " + name);
    EXPECT_EQ(FolderEntries(tmp.path()), std::vector<std::string>{name});

    const std::vector<std::string> temps = watch.RenamedSince();
    ASSERT_EQ(temps.size(), 2u);
    EXPECT_NE(temps[0], temps[1]);
    for (const std::string& temp : temps) {
      SCOPED_TRACE(temp);
      EXPECT_LE(temp.size(), 255u);
      const size_t infix = temp.rfind(".velmora-save-");
      ASSERT_NE(infix, std::string::npos);
      EXPECT_EQ(temp.size(), infix + 20);
      ASSERT_GT(infix, 0u);
      EXPECT_EQ(name.substr(0, infix), temp.substr(0, infix));
      EXPECT_FALSE(infix < name.size() && (static_cast<unsigned char>(name[infix]) & 0xC0) == 0x80)
          << "cut inside a character";
      // A save killed while so named leaves this; both clean-ups know it for a save's.
      WriteRaw(tmp / temp, "left behind");
      EXPECT_EQ(RemoveStaleTempFiles(tmp.path()), 1u);
      WriteRaw(tmp / temp, "left behind");
      ASSERT_TRUE(WriteFileAtomic(tmp / "other", "x"));
      std::vector<std::string> expected = {name, "other"};
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(FolderEntries(tmp.path()), expected);
      ASSERT_EQ(unlink((tmp / "other").c_str()), 0);
      watch.RenamedSince();
    }
    ASSERT_EQ(unlink(target.c_str()), 0);
  }
}

// Two long names alike in their first 250 bytes get temporary names alike up to the random part;
// saves of both at once, as by two copies of the program, each keep their own file and leave
// nothing, though each save clears what others left.
TEST(WriteFileAtomic, SavesOfLongNamesAlikeAtOnceDoNotMeet) {
  TempDir tmp;
  const std::string common(250, 'x');
  const std::string first = common + "first", second = common + "secnd";
  auto save_often = [&](const std::string& name, bool& all_saved) {
    for (int i = 0; i < 200; ++i) {
      all_saved = WriteFileAtomic(tmp / name, name + std::to_string(i)) && all_saved;
    }
  };
  bool first_saved = true, second_saved = true;
  std::thread other([&] { save_often(second, second_saved); });
  save_often(first, first_saved);
  other.join();
  EXPECT_TRUE(first_saved);
  EXPECT_TRUE(second_saved);
  EXPECT_EQ(ReadRaw(tmp / first), first + "199");
  EXPECT_EQ(ReadRaw(tmp / second), second + "199");
  EXPECT_EQ(FolderEntries(tmp.path()), (std::vector<std::string>{first, second}));
}

// ---- FileLock ----------------------------------------------------------------------------------

// Two copies of the program each take FileLock of one file: while one process holds it, the
// other finds it held, whichever came first; once the holder lets go (its FileLock destroyed, or
// its process ended) the next takes it.
TEST(FileLock, OneProcessHoldsItAtATime) {
  TempDir tmp;
  const std::string path = tmp / "settings.json.lck";
  constexpr double kGuard = 60;
  for (const bool holder_ends : {false, true}) {
    SCOPED_TRACE(holder_ends ? "the holder's process ends" : "the holder lets go");
    HeldLock other(path, kGuard, HeldLock::Taker::kFileLock);
    ASSERT_TRUE(other.Holding());
    EXPECT_TRUE(FileLock(path).HeldElsewhere()) << "two processes held it at once";
    if (holder_ends) {
      other.Release();
    } else {
      ASSERT_TRUE(other.LetGo());
    }
    const FileLock mine(path);
    EXPECT_FALSE(mine.HeldElsewhere()) << "a holder that let go kept the next out";
    HeldLock next(path, kGuard, HeldLock::Taker::kFileLock);
    EXPECT_FALSE(next.Holding()) << "two processes held it at once";
  }
}

// The exit's attempt waits a moment for a holder (another copy holds it for a small read and
// write): a holder that lets go meanwhile lets it in. The window's attempt never waits.
TEST(FileLock, APatientAttemptWaitsForAHolderThatLetsGo) {
  TempDir tmp;
  const std::string path = tmp / "lock.dat.lck";
  constexpr double kGuard = 60;
  for (const double patience : {0.0, kGuard}) {
    SCOPED_TRACE(patience);
    HeldLock other(path, kGuard, HeldLock::Taker::kFileLock);
    ASSERT_TRUE(other.Holding());
    ASSERT_TRUE(other.LetGoAtNextAttempt());
    EXPECT_EQ(FileLock(path, patience).HeldElsewhere(), patience == 0);
  }
}

}  // namespace
