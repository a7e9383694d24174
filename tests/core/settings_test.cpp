#include "core/settings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/files.h"
#include "core/json.h"
#include "core/temp_dir.h"
#include "support/file_holders.h"

namespace {

using SettingsValues = Settings::Values;

// Change is the one way to set a member: one assigned directly would never be saved.
template <typename Member, typename Value>
concept Assignable = requires(Member member, Value value) { member = value; };
template <typename Accounts>
concept EntriesAssignable = requires(Accounts accounts) { accounts["https://a.example"] = "1"; };
static_assert(!Assignable<decltype((std::declval<Settings&>().light_theme)), bool>);
static_assert(!Assignable<decltype((std::declval<Settings&>().last_login)), std::string>);
static_assert(!Assignable<decltype((std::declval<Settings&>().remembered_accounts)),
                          std::map<std::string, std::string>>);
static_assert(!EntriesAssignable<decltype((std::declval<Settings&>().remembered_accounts))>);

class SettingsFile : public ::testing::Test {
 protected:
  std::string Read(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadFileAll(dir / name, text)) << name;
    return text;
  }
  bool Exists(const std::string& name) { return access((dir / name).c_str(), F_OK) == 0; }
  // settings.json as demo's sign-in with the first server left it, read by two running copies;
  // then `b` signs in there as alice and turns the light theme on, and saves.
  void TwoCopiesReadItThenTheOtherSignsIn(Settings& a, Settings& b) {
    Settings first;
    first.Change(&SettingsValues::last_username, "demo");
    first.ChangeRememberedAccount("https://a.example", "1");
    ASSERT_TRUE(first.SaveTo(path));
    a.LoadFrom(path);
    b.LoadFrom(path);
    b.Change(&SettingsValues::last_username, "alice");
    b.ChangeRememberedAccount("https://a.example", "2");
    b.Change(&SettingsValues::light_theme, true);
    ASSERT_TRUE(b.SaveTo(path));
  }

  // Takes settings.json's lock through a descriptor of its own, as another process would; closing
  // the descriptor lets go of it. Nothing else may hold it then: one attempt, never a wait.
  int HoldLock() {
    const int fd = open((path + ".lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << FileHolders(path + ".lck");
    return fd;
  }

  // When the file at `at` notes that the server's naming was last changed.
  std::optional<int64_t> NamedAt(const std::string& at, const std::string& server) {
    std::string text;
    if (!ReadFileAll(at, text)) return std::nullopt;
    const json::Value root = json::Parse(text);
    const json::Value* time = root.Get("changed_at").Get("remembered_accounts").Find(server);
    if (!time) return std::nullopt;
    return time->AsInt();
  }

  TempDir dir;
  const std::string path = dir / "settings.json";
};

// Written indented, in their order, whatever the order read; "changed_at" follows them once a
// member was changed.
TEST_F(SettingsFile, SavesTheEightMembersIndentedInOrder) {
  ASSERT_TRUE(WriteFileAtomic(path, R"({"skipped_version":"1.4.0","last_app_id":"42",)"
                                    R"("light_theme":true,"last_login":"ana@example.com"})"));
  Settings s;
  s.LoadFrom(path);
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

  s.Change(&SettingsValues::light_theme, false);
  ASSERT_TRUE(s.SaveTo(path));
  const json::Value saved = json::Parse(Read("settings.json"));
  std::vector<std::string> keys;
  for (const auto& member : saved.members) keys.push_back(member.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"server_url", "last_login", "last_username",
                                            "remember_me", "light_theme", "last_app_id",
                                            "auto_update", "skipped_version", "changed_at"}));
  EXPECT_EQ(saved.Get("changed_at").Size(), 1u);
  EXPECT_GT(saved.Get("changed_at").Get("light_theme").AsInt(), 0);
}

TEST_F(SettingsFile, LoadTakesWhatItUnderstandsAndKeepsDefaultsElse) {
  struct Case {
    const char* name;
    const char* text;
    std::function<void(Settings&)> expect;  // applied to the defaults
  };
  const Case cases[] = {
      {"only the theme", R"({"light_theme": true})",
       [](Settings& s) { s.Change(&SettingsValues::light_theme, true); }},
      {"empty server keeps the default", R"({"server_url": ""})", [](Settings&) {}},
      {"numeric server keeps the default", R"({"server_url": 5})", [](Settings&) {}},
      {"server taken as written", R"({"server_url": "http://127.0.0.1:8080"})",
       [](Settings& s) { s.Change(&SettingsValues::server_url, "http://127.0.0.1:8080"); }},
      {"numeric application id becomes text", R"({"last_app_id": 42})",
       [](Settings& s) { s.Change(&SettingsValues::last_app_id, "42"); }},
      {"flags from text", R"({"remember_me": "0", "auto_update": "false", "light_theme": "1"})",
       [](Settings& s) {
         s.Change(&SettingsValues::remember_me, false);
         s.Change(&SettingsValues::auto_update, false);
         s.Change(&SettingsValues::light_theme, true);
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
         s.Change(&SettingsValues::server_url, "https://a.example");
         s.Change(&SettingsValues::last_login, "x\"y");
         s.Change(&SettingsValues::last_username, "Grüße");
         s.Change(&SettingsValues::remember_me, false);
         s.Change(&SettingsValues::light_theme, true);
         s.Change(&SettingsValues::last_app_id, "app-1");
         s.Change(&SettingsValues::auto_update, false);
         s.Change(&SettingsValues::skipped_version, "2.0");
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

// Members this version does not know (a hand edit, a newer version's) are kept: by a save with
// nothing changed, as a start and quit makes, and by a save that writes a change onto a file to
// which another copy added one since. So are the times of changes this version does not use, as
// a later version may write them: of members it does not know (a map's, a text, a fraction),
// and in a form it does not write (a text, a fraction) for members it knows, a server's
// included; a later version holds its held-up changes back by them.
TEST_F(SettingsFile, RoundTripsAndKeepsUnknownMembers) {
  const std::pair<const char*, const char*> stamps[] = {
      {"shortcuts", R"({"a":1797000000000000})"},
      {"layout", R"("2026-12-01T10:00:00Z")"},
      {"zoom", "1797000000000000.5"},
      {"light_theme", R"("later")"},
      {"auto_update", "1797000000000000.5"},
      {"remembered_accounts",
       R"({"https://a.example":{"at":1},"https://b.example":17,"https://c.example":17.5})"},
  };
  std::string changed_at;
  for (const auto& [member, at] : stamps) {
    changed_at += std::string(changed_at.empty() ? "" : ", ") + "\"" + member + "\": " + at;
  }
  ASSERT_TRUE(WriteFileAtomic(path, R"({"last_app_id": 42, "old_member": true,)"
                                    R"( "newer": {"list": [1, "two"]},)"
                                    R"( "odd": ["\ud83d", "\ud800\u0041", 1e400],)"
                                    R"( "changed_at": {)" + changed_at + "}}"));
  const auto expect_stamps_as_read = [&](const json::Value& saved) {
    for (const auto& [member, at] : stamps) {
      EXPECT_EQ(saved.Get("changed_at").Get(member).Dump(false), at) << member;
    }
  };
  Settings s;
  s.LoadFrom(path);
  ASSERT_TRUE(s.SaveTo(path));
  json::Value saved = json::Parse(Read("settings.json"));
  EXPECT_TRUE(saved.Get("old_member").AsBool(false)) << Read("settings.json");
  EXPECT_EQ(saved.Get("newer").Dump(false), R"({"list":[1,"two"]})");
  EXPECT_EQ(saved.Get("odd").Dump(false), R"(["\ud83d","\ud800A",1e400])");
  EXPECT_EQ(saved.Get("last_app_id").AsString(), "42");
  expect_stamps_as_read(saved);

  saved.Set("from_another_copy", "kept");
  ASSERT_TRUE(WriteFileAtomic(path, saved.Dump(true)));
  s.Change(&SettingsValues::last_username, "quote \" and \\ and\nnewline");
  ASSERT_TRUE(s.SaveTo(path));
  saved = json::Parse(Read("settings.json"));
  EXPECT_EQ(saved.Get("from_another_copy").AsString(), "kept");
  EXPECT_TRUE(saved.Get("old_member").AsBool(false));
  expect_stamps_as_read(saved);
  EXPECT_GT(saved.Get("changed_at").Get("last_username").AsInt(), 0);
  Settings again;
  again.LoadFrom(path);
  EXPECT_EQ(again, s);
}

// A record's members are its own: a copy shows the values it was made or assigned with, not the
// other record's later changes, and writes its own changes.
TEST_F(SettingsFile, ACopyKeepsItsOwnMembers) {
  Settings a;
  a.Change(&SettingsValues::light_theme, true);
  Settings copy = a;
  a.Change(&SettingsValues::light_theme, false);
  a.Change(&SettingsValues::last_login, "a");
  EXPECT_TRUE(copy.light_theme);
  EXPECT_EQ(copy.last_login, "");
  copy = a;
  a.Change(&SettingsValues::last_login, "a again");
  a.ChangeRememberedAccount("https://a.example", "1");
  EXPECT_FALSE(copy.light_theme);
  EXPECT_EQ(copy.last_login, "a");
  EXPECT_TRUE(copy.remembered_accounts.empty());
  ASSERT_TRUE(copy.SaveTo(path));
  Settings saved;
  saved.LoadFrom(path);
  EXPECT_EQ(saved, copy);
}

// A change is this copy's act, whatever it equals: one that sets again what this copy read is
// written over what another copy wrote since, as its sign-in as the account it had read is.
TEST_F(SettingsFile, AChangeEqualToWhatThisCopyReadIsWrittenToo) {
  Settings a, b;
  TwoCopiesReadItThenTheOtherSignsIn(a, b);
  a.Change(&SettingsValues::last_username, "demo");
  a.ChangeRememberedAccount("https://a.example", "1");
  a.Change(&SettingsValues::light_theme, false);
  ASSERT_TRUE(a.SaveTo(path));
  Settings now;
  now.LoadFrom(path);
  EXPECT_EQ(now.last_username, "demo");
  EXPECT_EQ(now.remembered_accounts.at("https://a.example"), "1")
      << "the sign-in as the account this copy had read was not written";
  EXPECT_FALSE(now.light_theme);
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
  const std::string stale = dir / "stale.json";  // what the record held before
  ASSERT_TRUE(WriteFileAtomic(stale, R"({"remembered_accounts": {"https://stale.example": "1"}})"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFileAtomic(path, c.text));
    Settings s;
    s.LoadFrom(stale);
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

// Two running copies share settings.json: each save writes what that copy changed since it read
// or wrote the file onto the file as it is now, never its whole memory back over the other's.
TEST_F(SettingsFile, EachCopyWritesOnlyWhatItChanged) {
  Settings a, b;
  TwoCopiesReadItThenTheOtherSignsIn(a, b);
  a.Change(&SettingsValues::last_app_id, "7");
  a.ChangeRememberedAccount("https://b.example", "9");
  ASSERT_TRUE(a.SaveTo(path));
  // Saved again with nothing changed since: nothing of b's is undone either.
  ASSERT_TRUE(a.SaveTo(path));
  Settings now;
  now.LoadFrom(path);
  EXPECT_EQ(now.last_username, "alice") << "the other copy's sign-in was written over";
  EXPECT_EQ(now.remembered_accounts,
            (std::map<std::string, std::string>{{"https://a.example", "2"},
                                                {"https://b.example", "9"}}));
  EXPECT_TRUE(now.light_theme);
  EXPECT_EQ(now.last_app_id, "7");
  // As a decision reads the file where it stands: a list of its saved accounts.
  std::map<std::string, std::string> listed;
  for (const auto& [server, account] : b.LatestFrom(path).remembered_accounts) {
    listed.emplace(server, account);
  }
  EXPECT_EQ(listed, now.remembered_accounts);
  // A file gone or damaged meanwhile leaves nothing to write onto: the whole record is written.
  ASSERT_TRUE(WriteFileAtomic(path, "[1]"));
  a.Change(&SettingsValues::skipped_version, "2.0");
  ASSERT_TRUE(a.SaveTo(path));
  Settings whole;
  whole.LoadFrom(path);
  EXPECT_EQ(whole.last_app_id, "7");
  EXPECT_EQ(whole.last_username, "demo");
  EXPECT_EQ(whole.skipped_version, "2.0");
}

// A copy about to resume the saved sign-in takes that server's naming as settings.json holds it
// then: the other copy's later sign-in there, with its time; where a version that names no
// account wrote the file since, the user it names instead, and no time (none comes back with a
// whole write of the record either). It takes nothing else: neither the other copy's other
// changes nor another server's entry, and this copy's own changes not yet saved (another process
// held the file) stay, its naming of the server too where it is the later one, and the next save
// writes them.
TEST_F(SettingsFile, TakingTheLatestNamingOfAServerTakesThatAlone) {
  constexpr char kServer[] = "https://a.example";
  Settings a, b;
  TwoCopiesReadItThenTheOtherSignsIn(a, b);
  {
    const int fd = HoldLock();
    a.Change(&SettingsValues::last_app_id, "7");
    a.ChangeRememberedAccount("https://b.example", "9");
    ASSERT_FALSE(a.SaveTo(path));
    close(fd);
  }
  a.TakeLatestRememberedAccountFrom(path, kServer);
  EXPECT_EQ(a.RememberedAccount(kServer).value_or("none"), "2");
  const std::optional<int64_t> theirs = NamedAt(path, kServer);
  ASSERT_TRUE(theirs.has_value());
  {
    // A whole write of the record (its file damaged) puts back the time it took.
    const std::string whole = dir / "whole.json";
    ASSERT_TRUE(WriteFileAtomic(whole, "[1]"));
    Settings copy = a;
    ASSERT_TRUE(copy.SaveTo(whole));
    EXPECT_EQ(NamedAt(whole, kServer), theirs);
  }
  EXPECT_EQ(a.last_username, "demo") << "taken with a naming that does not need it";
  EXPECT_FALSE(a.light_theme) << "the other copy's other change was taken";
  EXPECT_EQ(a.last_app_id, "7");
  EXPECT_EQ(a.RememberedAccount("https://b.example").value_or("none"), "9");
  ASSERT_TRUE(a.SaveTo(path));
  Settings now;
  now.LoadFrom(path);
  EXPECT_EQ(now.last_app_id, "7") << "this copy's own change was lost";
  EXPECT_EQ(now.RememberedAccount("https://b.example").value_or("none"), "9");
  EXPECT_EQ(now.RememberedAccount(kServer).value_or("none"), "2");
  EXPECT_TRUE(now.light_theme);

  // This copy's own naming, not saved yet, is later than the file's: it stays.
  {
    const int fd = HoldLock();
    a.ChangeRememberedAccount(kServer, "");
    ASSERT_FALSE(a.SaveTo(path));
    close(fd);
  }
  a.TakeLatestRememberedAccountFrom(path, kServer);
  EXPECT_EQ(a.RememberedAccount(kServer).value_or("none"), "");
  ASSERT_TRUE(a.SaveTo(path));
  EXPECT_EQ(Settings().LatestFrom(path).RememberedAccount(kServer).value_or("none"), "");
  EXPECT_GT(NamedAt(path, kServer).value_or(0), *theirs) << "this copy's later naming was lost";

  // Written since by a version that names the account by last_username alone.
  ASSERT_TRUE(WriteFileAtomic(path, R"({"last_username": "carol", "remember_me": true})"));
  a.TakeLatestRememberedAccountFrom(path, kServer);
  EXPECT_FALSE(a.RememberedAccount(kServer).has_value());
  EXPECT_EQ(a.last_username, "carol");
  ASSERT_TRUE(WriteFileAtomic(path, "[1]"));
  a.Change(&SettingsValues::skipped_version, "2.0");
  ASSERT_TRUE(a.SaveTo(path));
  EXPECT_FALSE(NamedAt(path, kServer).has_value())
      << "a whole write put back the time of a naming the record no longer holds";
}

// Each sign-in whose removal the keyring did not take is noted by its identity, entry by entry:
// two copies' notes are both kept, one held up by another process's hold on the file too,
// whichever server they name, and the naming of the server's account is left as it was. Dropped
// once their sign-ins are gone, the notes leave nothing behind, neither the member nor their
// times; another's note stays.
TEST_F(SettingsFile, UnremovedSignInsAreNotedAndDroppedOneByOne) {
  constexpr char kA[] = "https://a.example";
  constexpr char kB[] = "https://b.example";
  using Ids = std::vector<std::string>;
  // The identities settings.json notes, and those it has times for.
  const auto notes_and_times = [&] {
    const json::Value root = json::Parse(Read("settings.json"));
    std::vector<std::string> found;
    for (const auto& [id, server] : root.Get("unremoved_sign_ins").members) found.push_back(id);
    std::vector<std::string> timed;
    for (const auto& [id, at] : root.Get("changed_at").Get("unremoved_sign_ins").members) {
      timed.push_back(id);
    }
    std::sort(timed.begin(), timed.end());
    return std::pair{found, timed};
  };
  Settings a, b;
  TwoCopiesReadItThenTheOtherSignsIn(a, b);
  {
    const int fd = HoldLock();
    a.ChangeUnremovedSignIn("x-id", kA);
    ASSERT_FALSE(a.SaveTo(path));
    close(fd);
  }
  b.ChangeUnremovedSignIn("y-id", kA);
  b.ChangeUnremovedSignIn("z-id", kB);
  ASSERT_TRUE(b.SaveTo(path));
  ASSERT_TRUE(a.SaveTo(path));

  Settings next;
  next.LoadFrom(path);
  EXPECT_EQ(next.LatestFrom(path).UnremovedSignIns(kA), (Ids{"x-id", "y-id"}))
      << "one copy's note was written over the other's";
  EXPECT_EQ(next.LatestFrom(path).UnremovedSignIns(kB), (Ids{"z-id"}));
  EXPECT_EQ(next.RememberedAccount(kA).value_or("none"), "2");
  EXPECT_EQ(notes_and_times(), std::pair(Ids{"x-id", "y-id", "z-id"}, Ids{"x-id", "y-id", "z-id"}));

  next.ChangeUnremovedSignIn("x-id", "");
  next.ChangeUnremovedSignIn("y-id", "");
  ASSERT_TRUE(next.SaveTo(path));
  EXPECT_EQ(notes_and_times(), std::pair(Ids{"z-id"}, Ids{"z-id"}));
  next.ChangeUnremovedSignIn("z-id", "");
  ASSERT_TRUE(next.SaveTo(path));
  const json::Value saved = json::Parse(Read("settings.json"));
  EXPECT_FALSE(saved.Has("unremoved_sign_ins")) << Read("settings.json");
  EXPECT_FALSE(saved.Get("changed_at").Has("unremoved_sign_ins")) << Read("settings.json");
  EXPECT_EQ(Settings().LatestFrom(path).RememberedAccount(kA).value_or("none"), "2");
}

// The read and the write of a save are made under settings.json's lock: while another process
// holds it, nothing is written (the window never waits for it), and the change goes with the
// next save once it is free.
TEST_F(SettingsFile, ASaveWritesNothingWhileAnotherProcessHoldsTheFile) {
  Settings s;
  s.LoadFrom(path);
  ASSERT_TRUE(s.SaveTo(path));
  const std::string before = Read("settings.json");
  s.Change(&SettingsValues::light_theme, true);
  {
    const int fd = HoldLock();
    EXPECT_FALSE(s.SaveTo(path)) << "written under another process's lock";
    EXPECT_EQ(Read("settings.json"), before);
    close(fd);
  }
  ASSERT_TRUE(s.SaveTo(path));
  Settings now;
  now.LoadFrom(path);
  EXPECT_TRUE(now.light_theme) << "the change held up was lost";
}

// A change held up by another process's hold on the file is written once it is free, but never
// over a change of the same member that another copy made after it, whichever of the two is saved
// first: not over that copy's later sign-in, nor over its two theme toggles that end where the
// file began. The held-up change of a member nobody changed since is written.
TEST_F(SettingsFile, AHeldUpChangeNeverLandsOverALaterOne) {
  for (const bool later_saved_first : {true, false}) {
    SCOPED_TRACE(later_saved_first ? "the later change saved first" : "the held one saved first");
    ASSERT_TRUE(Settings().SaveTo(path));
    Settings a, b;
    a.LoadFrom(path);
    b.LoadFrom(path);
    {
      const int fd = HoldLock();
      b.Change(&SettingsValues::last_username, "bob");
      b.ChangeRememberedAccount("https://a.example", "7");
      b.Change(&SettingsValues::light_theme, true);
      b.Change(&SettingsValues::last_app_id, "b-app");
      b.ChangeRememberedAccount("https://b.example", "8");
      EXPECT_FALSE(b.SaveTo(path));
      close(fd);
    }
    a.Change(&SettingsValues::last_username, "demo");
    a.ChangeRememberedAccount("https://a.example", "1");
    a.Change(&SettingsValues::light_theme, true);
    a.Change(&SettingsValues::light_theme, false);
    if (later_saved_first) {
      ASSERT_TRUE(a.SaveTo(path));
      EXPECT_EQ(b.LatestFrom(path).last_username, "demo") << "the held-up change counts as later";
      ASSERT_TRUE(b.SaveTo(path));
    } else {
      ASSERT_TRUE(b.SaveTo(path));
      ASSERT_TRUE(a.SaveTo(path));
    }
    Settings now;
    now.LoadFrom(path);
    EXPECT_EQ(now.last_username, "demo") << "the held-up sign-in landed over the later one";
    EXPECT_EQ(now.RememberedAccount("https://a.example").value_or("none"), "1");
    EXPECT_FALSE(now.light_theme) << "the held-up toggle landed over the later two";
    EXPECT_EQ(now.last_app_id, "b-app") << "a held-up change nobody made again was lost";
    EXPECT_EQ(now.RememberedAccount("https://b.example").value_or("none"), "8");
  }
}

// A time in the file past this copy's clock (written while a clock was set wrong) holds no
// change back: the member could never be changed again until the clock caught up.
TEST_F(SettingsFile, ATimeInTheFilePastTheClockHoldsNoChangeBack) {
  ASSERT_TRUE(WriteFileAtomic(
      path, R"({"light_theme": false, "changed_at": {"light_theme": 9000000000000000}})"));
  Settings s;
  s.LoadFrom(path);
  s.Change(&SettingsValues::light_theme, true);
  ASSERT_TRUE(s.SaveTo(path));
  Settings now;
  now.LoadFrom(path);
  EXPECT_TRUE(now.light_theme);
}

// A file damaged while the program runs is moved aside by the next save, as at the start, before
// that save writes the whole record: also by a save with nothing to write, as the exit's. A look
// at the file (Latest) moves nothing.
TEST_F(SettingsFile, ASaveMovesAFileDamagedMeanwhileAside) {
  const std::string damaged = R"({"newer": {"kept": true}, "light_theme": tru)";
  for (const bool changed : {false, true}) {
    SCOPED_TRACE(changed ? "a change" : "nothing changed");
    std::remove((dir / "settings.json.bad").c_str());
    Settings s;
    s.LoadFrom(path);
    ASSERT_TRUE(s.SaveTo(path));
    ASSERT_TRUE(WriteFileAtomic(path, damaged));
    if (changed) s.Change(&SettingsValues::light_theme, true);
    EXPECT_EQ(s.LatestFrom(path).light_theme, changed);
    EXPECT_FALSE(Exists("settings.json.bad"));
    ASSERT_TRUE(s.SaveTo(path));
    ASSERT_TRUE(Exists("settings.json.bad")) << "what the damaged file held is lost";
    EXPECT_EQ(Read("settings.json.bad"), damaged);
    Settings now;
    now.LoadFrom(path);
    EXPECT_EQ(now.light_theme, changed);
  }
}

TEST_F(SettingsFile, DamagedFileGivesDefaultsAndIsKeptAside) {
  for (const char* damaged : {"{\"light_theme\": tru", "[{\"light_theme\": true}]", ""}) {
    SCOPED_TRACE(damaged);
    ASSERT_TRUE(WriteFileAtomic(path, damaged));
    Settings s;
    s.Change(&SettingsValues::light_theme, true);  // a damaged file changes nothing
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
