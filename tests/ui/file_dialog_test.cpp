/*
 * Tests OpenFileDialog and SaveFileDialog against a ScriptedFileChooser installed for each test,
 * so no real dialog opens. Each entry pushed onto chooser_.answers is what the next dialog
 * returns; with none queued, or with std::nullopt, the dialog counts as cancelled. The chooser
 * records the filters, the suggested names and how many dialogs were shown. Each test works in its
 * own mkdtemp folder. The cases cover whole binary reads, cancelling, an inclusive size limit with
 * a fixed 1 GiB ceiling, files that read longer than they claim, non-regular files, saving next to
 * a same-named .tmp, and trimming of long suggested names.
 */
#include "ui/file_dialog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/text.h"

namespace {

namespace fs = std::filesystem;

// A private folder for the files the dialogs read and write, and the scripted chooser installed
// for the test.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vd_file_dialog_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Installed before each test, so every dialog call in the test is answered from
    // chooser_.answers.
    InstallFileChooser(&chooser_);
  }
  void TearDown() override {
    // Uninstalled first, because chooser_ is a member and is destroyed with the fixture; a later
    // call must not reach it.
    InstallFileChooser(nullptr);
    fs::remove_all(dir_);
  }

  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  std::string WriteFile(const std::string& name, const std::string& bytes) const {
    const std::string path = Path(name);
    // Binary mode keeps embedded NUL bytes and exact sizes, which the read and size tests depend
    // on.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
  ScriptedFileChooser chooser_;
};

const std::vector<FileFilter> kJson = {{"JSON files", "*.json"}};

TEST_F(FileDialogTest, OpenReadsTheChosenFileWholeAndReportsItsPath) {
  // Twelve bytes with a NUL inside: the read must keep the bytes after the NUL and replace the
  // earlier "old" entirely.
  const std::string path = WriteFile("keys.json", std::string("{\"a\":1}\0tail", 12));
  chooser_.answers.push_back(path);
  std::string bytes = "old", chosen;
  ASSERT_TRUE(OpenFileDialog(bytes, kJson, &chosen, 1 << 20));
  EXPECT_EQ(bytes, std::string("{\"a\":1}\0tail", 12));
  EXPECT_EQ(chosen, path);
  // The filters reach the chooser as given.
  ASSERT_EQ(chooser_.last_filters.size(), 1u);
  EXPECT_EQ(chooser_.last_filters[0].patterns, "*.json");
}

TEST_F(FileDialogTest, CancellingChangesNothing) {
  std::string bytes = "keep", chosen = "keep too";
  // No answer is queued, so the chooser reports a cancel and neither output may change.
  EXPECT_FALSE(OpenFileDialog(bytes, kJson, &chosen, 1 << 20));
  EXPECT_EQ(bytes, "keep");
  EXPECT_EQ(chosen, "keep too");

  EXPECT_FALSE(SaveFileDialog("export.json", "data", kJson));
  EXPECT_TRUE(fs::is_empty(dir_));
  // Both cancelled calls still showed a dialog.
  EXPECT_EQ(chooser_.dialogs_shown, 2);
}

struct SizeCase {
  size_t file_size;
  uint64_t max_size;
  bool accepted;
};

TEST_F(FileDialogTest, TheSizeLimitIsInclusive) {
  const SizeCase cases[] = {
      {0, 100, true},      // an empty file reads as empty bytes
      {100, 100, true},    // exactly the limit
      {101, 100, false},   // one byte over
      {4096, 0, false},
  };
  for (const SizeCase& c : cases) {
    // Each round overwrites the same f.bin with the case's size.
    const std::string path = WriteFile("f.bin", std::string(c.file_size, 'x'));
    chooser_.answers.push_back(path);
    std::string bytes = "before", chosen;
    EXPECT_EQ(OpenFileDialog(bytes, kJson, &chosen, c.max_size), c.accepted) << c.file_size;
    EXPECT_EQ(bytes, c.accepted ? std::string(c.file_size, 'x') : "before");
    EXPECT_EQ(chosen, path) << "the path is reported even when the file is refused";
  }
}

TEST_F(FileDialogTest, AFileOfOneGibibyteIsRefusedWhateverTheLimit) {
  const std::string path = WriteFile("huge.bin", "");
  // resize_file makes a file of 1 << 30 bytes without writing data. Every limit from exactly 1 GiB
  // up to UINT64_MAX still refuses it, so a fixed ceiling applies on top of max_size.
  fs::resize_file(path, uint64_t{1} << 30);  // sparse: nothing is written
  for (const uint64_t max_size : {uint64_t{1} << 30, uint64_t{4} << 30, UINT64_MAX}) {
    chooser_.answers.push_back(path);
    std::string bytes = "before";
    // The path out-parameter may be nullptr.
    EXPECT_FALSE(OpenFileDialog(bytes, {}, nullptr, max_size)) << max_size;
    EXPECT_EQ(bytes, "before");
  }
}

TEST_F(FileDialogTest, TheLimitHoldsForTheBytesReadNotTheSizeClaimed) {
  // Files under /proc claim a size of 0 and then read as more: like a file that grew between the
  // size test and the read.
  chooser_.answers.push_back("/proc/self/status");
  std::string bytes = "before";
  // With a limit of 100, the status file is refused once its bytes pass 100, even though its size
  // claimed 0; with 1 MiB the same file is read whole.
  EXPECT_FALSE(OpenFileDialog(bytes, {}, nullptr, 100));
  EXPECT_EQ(bytes, "before");
  chooser_.answers.push_back("/proc/self/status");
  EXPECT_TRUE(OpenFileDialog(bytes, {}, nullptr, 1 << 20));
  EXPECT_GT(bytes.size(), 100u);
}

TEST_F(FileDialogTest, OpenRefusesWhatIsNotARegularReadableFile) {
  fs::create_directory(Path("folder"));
  const std::string missing = Path("gone.json");
  // A directory, a missing file and /dev/zero, which never ends, must all be refused with the
  // bytes left untouched.
  for (const std::string& path : {Path("folder"), missing, std::string("/dev/zero")}) {
    chooser_.answers.push_back(path);
    std::string bytes = "before";
    EXPECT_FALSE(OpenFileDialog(bytes, kJson, nullptr, 1 << 20)) << path;
    EXPECT_EQ(bytes, "before");
  }
}

TEST_F(FileDialogTest, SaveReplacesTheChosenFileAndLeavesASiblingTmpAlone) {
  const std::string target = WriteFile("export.json", "old content");
  // A file of the user's that happens to carry the name a naive temporary would take.
  const std::string users_tmp = WriteFile("export.json.tmp", "the user's own file");
  chooser_.answers.push_back(target);

  // The save must put the new content into the target while the user's export.json.tmp keeps its
  // own bytes, so any temporary the save uses must not be that file.
  ASSERT_TRUE(SaveFileDialog("export.json", "new content", kJson));
  EXPECT_EQ(ReadFile(target), "new content");
  EXPECT_EQ(ReadFile(users_tmp), "the user's own file");
  ASSERT_EQ(chooser_.suggested_names.size(), 1u);
  EXPECT_EQ(chooser_.suggested_names[0], "export.json");
  size_t files = 0;
  // Only the target and the user's .tmp may remain as regular files.
  for (const auto& entry : fs::directory_iterator(dir_)) files += entry.is_regular_file();
  EXPECT_EQ(files, 2u) << "no temporary file is left behind";
}

TEST_F(FileDialogTest, SaveReportsAFailedWrite) {
  // The parent folders do not exist, so the write fails and the call reports false.
  chooser_.answers.push_back(Path("no/such/folder/out.json"));
  EXPECT_FALSE(SaveFileDialog("out.json", "data", kJson));
}

TEST_F(FileDialogTest, ALongSuggestedNameIsCutNotRefused) {
  // Both dialogs are cancelled; only the suggested names they record matter here.
  chooser_.answers.push_back(std::nullopt);
  chooser_.answers.push_back(std::nullopt);
  SaveFileDialog(std::string(300, 'a'), "data", kJson);
  // 258 ASCII characters and one character outside the BMP (two UTF-16 units) would be 260: the
  // whole character goes rather than half of it.
  const std::string astral = "\xF0\x9F\x98\x80";
  SaveFileDialog(std::string(258, 'b') + astral + "cc", "data", kJson);
  ASSERT_EQ(chooser_.suggested_names.size(), 2u);
  // 300 characters are cut to 259, so the suggested name is limited to 259 UTF-16 units.
  EXPECT_EQ(chooser_.suggested_names[0], std::string(259, 'a'));
  // 258 units plus a two-unit character would be 260, which is over 259; the character and
  // everything after it go, leaving 258.
  EXPECT_EQ(chooser_.suggested_names[1], std::string(258, 'b'));
  EXPECT_EQ(Utf16Length(chooser_.suggested_names[1]), 258u);
}

}  // namespace
