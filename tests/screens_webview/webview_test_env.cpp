// Every binary of this folder: the data folder (where popups keep their browser profile) is a
// fresh temporary folder, never the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

class DataFolder : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/vd-webview-data-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    path_ = pattern;
    setenv("VELMORA_DESKTOP_DATA", path_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  std::string path_;
};

[[maybe_unused]] ::testing::Environment* const kDataFolder =
    ::testing::AddGlobalTestEnvironment(new DataFolder);

}  // namespace
