// The kept shader binary's file: only a whole file made for the same driver and sources is used.
#include <gtest/gtest.h>

#include <string>

#include "platform/shader.h"

namespace {

TEST(ShaderCacheFile, OnlyAWholeFileOfTheSameDriverAndSourcesIsTaken) {
  // The key is derived from the driver's description strings, so any change in them gives a
  // different key.
  const std::string key = shader::ProgramCacheKey("Mesa\nllvmpipe\n4.5 Mesa 22.3.6\n");
  const std::string binary = "\x01\x02 a driver's program \x00\xFF binary" + std::string(300, 'x');
  // The format number given here must come back unchanged from unpacking.
  const std::string file = shader::PackProgramCache(key, 0x875F, binary);

  const std::optional<shader::CachedProgram> whole = shader::UnpackProgramCache(file, key);
  ASSERT_TRUE(whole.has_value());
  EXPECT_EQ(whole->format, 0x875Fu);
  EXPECT_EQ(whole->binary, binary);

  // Toggles bit 0x20 of one byte, keeping the size so only content checks can refuse it.
  auto flipped = [&](size_t at) {
    std::string f = file;
    f[at] = static_cast<char>(f[at] ^ 0x20);
    return f;
  };
  // Each row differs from the good file or key in one way, and every one must be refused.
  const struct {
    const char* what;
    std::string file;
    std::string key;
  } refused[] = {
      {"another driver", file, shader::ProgramCacheKey("Mesa\nllvmpipe\n4.5 Mesa 23.0.0\n")},
      {"cut short", file.substr(0, file.size() - 1), key},
      {"a byte more", file + "x", key},
      {"a changed binary", flipped(file.size() - 5), key},
      {"a changed magic", flipped(2), key},
      {"only the header", file.substr(0, file.size() - binary.size()), key},
      {"empty", "", key},
      {"a key of the wrong size", file, key.substr(1)},
  };
  for (const auto& c : refused) {
    EXPECT_FALSE(shader::UnpackProgramCache(c.file, c.key).has_value()) << c.what;
  }
  // A well-formed file whose binary is empty is refused too.
  EXPECT_FALSE(shader::UnpackProgramCache(shader::PackProgramCache(key, 1, ""), key).has_value())
      << "an empty binary";
}

TEST(ShaderCacheFile, TheKeyFollowsTheDriver) {
  EXPECT_EQ(shader::ProgramCacheKey("a"), shader::ProgramCacheKey("a"));
  EXPECT_NE(shader::ProgramCacheKey("a"), shader::ProgramCacheKey("b"));
  // A key is always 32 bytes, which is why a shortened key is refused.
  EXPECT_EQ(shader::ProgramCacheKey("a").size(), 32u);
}

}  // namespace
