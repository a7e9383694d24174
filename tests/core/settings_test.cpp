#include "core/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "core/files.h"
#include "core/temp_dir.h"

namespace {

class SettingsFile : public ::testing::Test {
 protected:
  std::string Read(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadFileAll(dir / name, text)) << name;
    return text;
  }
  bool Exists(const std::string& name) { return access((dir / name).c_str(), F_OK) == 0; }

  TempDir dir;
  const std::string path = dir / "settings.json";
};

TEST_F(SettingsFile, SavesTheEightMembersIndentedInOrder) {
  Settings s;
  s.last_login = "ana@example.com";
  s.light_theme = true;
  s.last_app_id = "42";
  s.skipped_version = "1.4.0";
  ASSERT_TRUE(s.SaveTo(path));
  EXPECT_EQ(Read("settings.json"),
            "{\n"
            "  \"server_url\": \"https://auth.velmora.example\",\n"
            "  \"last_login\": \"ana@example.com\",\n"
            "  \"last_username\": \"\",\n"
            "  \"remember_me\": true,\n"
            "  \"light_theme\": true,\n"
            "  \"last_app_id\": \"42\",\n"
            "  \"auto_update\": true,\n"
            "  \"skipped_version\": \"1.4.0\"\n"
            "}");
  EXPECT_FALSE(Exists("settings.json.tmp"));
}

TEST_F(SettingsFile, LoadTakesWhatItUnderstandsAndKeepsDefaultsElse) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  const Case cases[] = {
      {"only the theme", R"({"light_theme": true})", [](Settings& s) { s.light_theme = true; }},
      {"empty server keeps the default", R"({"server_url": ""})", [](Settings&) {}},
      {"numeric server keeps the default", R"({"server_url": 5})", [](Settings&) {}},
      {"server taken as written", R"({"server_url": "http://127.0.0.1:8080"})",
       [](Settings& s) { s.server_url = "http://127.0.0.1:8080"; }},
      {"numeric application id becomes text", R"({"last_app_id": 42})",
       [](Settings& s) { s.last_app_id = "42"; }},
      {"flags from text", R"({"remember_me": "0", "auto_update": "false", "light_theme": "1"})",
       [](Settings& s) {
         s.remember_me = false;
         s.auto_update = false;
         s.light_theme = true;
       }},
      {"unknown flag text gives the default", R"({"remember_me": "maybe", "light_theme": "yes"})",
       [](Settings&) {}},
      {"non-text strings become empty", R"({"last_login": 7, "skipped_version": null})",
       [](Settings&) {}},
      {"all members",
       R"({"server_url":"https://a.example","last_login":"x\"y","last_username":"Grüße",)"
       R"("remember_me":false,"light_theme":true,"last_app_id":"app-1","auto_update":false,)"
       R"("skipped_version":"2.0","extra":[1]})",
       [](Settings& s) {
         s.server_url = "https://a.example";
         s.last_login = "x\"y";
         s.last_username = "Grüße";
         s.remember_me = false;
         s.light_theme = true;
         s.last_app_id = "app-1";
         s.auto_update = false;
         s.skipped_version = "2.0";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomic(path, c.text));
    Settings loaded;
    loaded.LoadFrom(path);
    Settings expected;
    c.expect(expected);
    EXPECT_EQ(loaded, expected);
    EXPECT_FALSE(Exists("settings.json.bad"));
  }
}

TEST_F(SettingsFile, RoundTripsAndDropsUnknownMembers) {
  ASSERT_TRUE(WriteFileAtomic(path, R"({"last_app_id": 42, "old_member": true})"));
  Settings s;
  s.LoadFrom(path);
  s.last_username = "quote \" and \\ and\nnewline";
  ASSERT_TRUE(s.SaveTo(path));
  EXPECT_EQ(Read("settings.json").find("old_member"), std::string::npos);
  EXPECT_NE(Read("settings.json").find("\"last_app_id\": \"42\""), std::string::npos);
  Settings again;
  again.LoadFrom(path);
  EXPECT_EQ(again, s);
}

// The account of each server's saved sign-in: none named in an older file (the eight members
// alone, and so written back); "no account" (empty) and an account survive a save and a reload.
TEST_F(SettingsFile, TheRememberedAccountsOfEachServerRoundTrip) {
  using Accounts = std::map<std::string, std::string>;
  struct Case {
    const char* name;
    const char* text;
    Accounts loaded;
  };
  const Case cases[] = {
      {"an older file", R"({"last_username": "demo"})", {}},
      {"two servers, one without an account",
       R"({"remembered_accounts": {"https://a.example": "17", "https://b.example": ""}})",
       {{"https://a.example", "17"}, {"https://b.example", ""}}},
      {"a numeric id", R"({"remembered_accounts": {"https://a.example": 17}})",
       {{"https://a.example", "17"}}},
      {"no object", R"({"remembered_accounts": ["https://a.example"]})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomic(path, c.text));
    Settings s;
    s.remembered_accounts["https://stale.example"] = "1";
    s.LoadFrom(path);
    EXPECT_EQ(s.remembered_accounts, c.loaded);
    ASSERT_TRUE(s.SaveTo(path));
    EXPECT_EQ(Read("settings.json").find("remembered_accounts") != std::string::npos,
              !c.loaded.empty());
    Settings again;
    again.LoadFrom(path);
    EXPECT_EQ(again.remembered_accounts, c.loaded);
  }
}

TEST_F(SettingsFile, DamagedFileGivesDefaultsAndIsKeptAside) {
  for (const char* damaged : {"{\"light_theme\": tru", "[{\"light_theme\": true}]", ""}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(WriteFileAtomic(path, damaged));
    Settings s;
    s.light_theme = true;  // a damaged file changes nothing
    s.LoadFrom(path);
    EXPECT_TRUE(s.light_theme);
    EXPECT_EQ(s.server_url, kDefaultServerUrl);
    EXPECT_EQ(Read("settings.json.bad"), damaged);

    ASSERT_TRUE(Settings().SaveTo(path));
    EXPECT_EQ(Read("settings.json.bad"), damaged);
    Settings reloaded;
    reloaded.LoadFrom(path);
    EXPECT_EQ(reloaded, Settings());
  }
}

TEST_F(SettingsFile, MissingFileOrFolder) {
  Settings s;
  s.LoadFrom(path);
  EXPECT_EQ(s, Settings());
  EXPECT_FALSE(Exists("settings.json.bad"));

  EXPECT_FALSE(s.SaveTo(dir / "missing/settings.json"));
  EXPECT_FALSE(Exists("missing"));
}

}  // namespace
