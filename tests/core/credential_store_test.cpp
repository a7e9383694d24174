#include "core/credential_store.h"

#include <gtest/gtest.h>

namespace {

class SavedSignIn : public ::testing::Test {
 protected:
  SavedSignIn() { InstallCredentialStore(&store); }
  ~SavedSignIn() override { InstallCredentialStore(nullptr); }
  MemoryCredentialStore store;
};

TEST_F(SavedSignIn, EachServerKeepsItsOwnValue) {
  ASSERT_TRUE(SaveCredential("https://a.example", "token-a"));
  ASSERT_TRUE(SaveCredential("https://b.example", std::string("tok\0en-b\xff", 9)));
  ASSERT_EQ(store.entries.count("VelmoraDesktop:https://a.example"), 1u);
  EXPECT_EQ(store.entries.at("VelmoraDesktop:https://a.example").user, "session");

  std::string out;
  ASSERT_TRUE(LoadCredential("https://b.example", out));
  EXPECT_EQ(out, std::string("tok\0en-b\xff", 9));

  ASSERT_TRUE(SaveCredential("https://a.example", "token-a2"));  // replaces
  DeleteCredential("https://b.example");
  DeleteCredential("https://never-saved.example");
  out = "untouched";
  EXPECT_FALSE(LoadCredential("https://b.example", out));
  EXPECT_EQ(out, "untouched");
  ASSERT_TRUE(LoadCredential("https://a.example", out));
  EXPECT_EQ(out, "token-a2");
}

TEST_F(SavedSignIn, AnEmptyValueCountsAsNoneAndAFailedWriteIsReported) {
  ASSERT_TRUE(SaveCredential("https://a.example", ""));
  std::string out = "untouched";
  EXPECT_FALSE(LoadCredential("https://a.example", out));
  EXPECT_EQ(out, "untouched");

  // A store that refuses the new value keeps the one saved before it.
  ASSERT_TRUE(SaveCredential("https://c.example", "old-token"));
  store.fail = true;
  EXPECT_FALSE(SaveCredential("https://c.example", "new-token"));
  ASSERT_TRUE(LoadCredential("https://c.example", out));
  EXPECT_EQ(out, "old-token");
}

}  // namespace
