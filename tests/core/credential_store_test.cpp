#include "core/credential_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

class SavedSignIn : public ::testing::Test {
 protected:
  SavedSignIn() { InstallCredentialStore(&store); }
  ~SavedSignIn() override { InstallCredentialStore(nullptr); }

  // Each call's answer, as the UI thread gets it at its next poll.
  bool Save(std::string_view key, std::string value) {
    std::optional<bool> saved;
    SaveCredential(key, std::move(value), [&](bool ok) { saved = ok; });
    EXPECT_FALSE(saved.has_value()) << "answered inside the call";
    DispatchCredentialAnswers();
    EXPECT_TRUE(saved.has_value());
    return saved.value_or(false);
  }
  std::optional<std::string> Load(std::string_view key) {
    std::optional<std::string> out;
    bool answered = false;
    LoadCredential(key, [&](bool found, std::string& value) {
      answered = true;
      if (found) out = value;
    });
    DispatchCredentialAnswers();
    EXPECT_TRUE(answered);
    return out;
  }
  bool Delete(std::string_view key) {
    bool removed = false;
    DeleteCredential(key, [&](bool ok) { removed = ok; });
    DispatchCredentialAnswers();
    return removed;
  }

  MemoryCredentialStore store;
};

TEST_F(SavedSignIn, EachServerKeepsItsOwnValue) {
  ASSERT_TRUE(Save("https://a.example", "token-a"));
  ASSERT_TRUE(Save("https://b.example", std::string("tok\0en-b\xff", 9)));
  ASSERT_EQ(store.entries.count("VelmoraDesktop:https://a.example"), 1u);
  EXPECT_EQ(store.entries.at("VelmoraDesktop:https://a.example").user, "session");
  EXPECT_EQ(Load("https://b.example"), std::string("tok\0en-b\xff", 9));

  ASSERT_TRUE(Save("https://a.example", "token-a2"));  // replaces
  EXPECT_TRUE(Delete("https://b.example"));
  EXPECT_TRUE(Delete("https://never-saved.example"));
  EXPECT_EQ(Load("https://b.example"), std::nullopt);
  EXPECT_EQ(Load("https://a.example"), "token-a2");
}

TEST_F(SavedSignIn, AnEmptyValueCountsAsNoneAndAFailedWriteIsReported) {
  ASSERT_TRUE(Save("https://a.example", ""));
  EXPECT_EQ(Load("https://a.example"), std::nullopt);

  // A store that refuses the new value keeps the one saved before it.
  ASSERT_TRUE(Save("https://c.example", "old-token"));
  store.fail = true;
  EXPECT_FALSE(Save("https://c.example", "new-token"));
  EXPECT_EQ(Load("https://c.example"), "old-token");
}

// A delete that fails once is tried again at once, in its own turn: a retry queued behind a
// later save would remove that save.
TEST_F(SavedSignIn, ADeleteIsTriedTwiceBeforeTheNextCall) {
  ASSERT_TRUE(Save("https://a.example", "old"));
  store.fail_deletes = 1;
  store.answers = MemoryCredentialStore::Answers::kLate;
  bool removed = false;
  DeleteCredential("https://a.example", [&](bool ok) { removed = ok; });
  SaveCredential("https://a.example", "new");
  store.Release();
  store.answers = MemoryCredentialStore::Answers::kAtOnce;
  DispatchCredentialAnswers();
  EXPECT_TRUE(removed);
  EXPECT_EQ(Load("https://a.example"), "new");

  store.fail_deletes = -1;
  EXPECT_FALSE(Delete("https://a.example"));
}

// A conditional change decides on what the keyring holds when its turn comes, after every call
// made before it: it changes only what its check accepts, and says what became of it.
TEST_F(SavedSignIn, AConditionalChangeTakesOnlyWhatItsCheckAccepts) {
  struct Case {
    const char* name;
    std::optional<std::string> held;  // none: nothing saved
    bool unreachable;
    std::optional<std::string> value;  // none: a removal
    Replaced result;
    std::optional<std::string> after;
  };
  const Case cases[] = {
      {"its own value replaced", "mine", false, "new", Replaced::kDone, "new"},
      {"its own value removed", "mine", false, std::nullopt, Replaced::kDone, std::nullopt},
      {"another value left", "theirs", false, "new", Replaced::kLeft, "theirs"},
      {"another value not removed", "theirs", false, std::nullopt, Replaced::kLeft, "theirs"},
      {"nothing, stored where accepted", std::nullopt, false, "new", Replaced::kDone, "new"},
      {"a keyring that cannot be read", "mine", true, std::nullopt, Replaced::kFailed, "mine"},
  };
  const std::string key = "https://a.example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.entries.clear();
    store.unreachable = c.unreachable;
    store.answers = MemoryCredentialStore::Answers::kLate;
    if (c.unreachable) {
      store.entries[CredentialTarget(key)] = {"session", *c.held};
    } else if (c.held) {
      // Queued before the change, not run yet when it is called: the change sees it.
      SaveCredential(key, *c.held);
    }
    std::optional<Replaced> result;
    ReplaceCredentialIf(
        key, [](const std::string* now) { return !now || *now == "mine"; }, c.value,
        [&](Replaced r) { result = r; });
    store.Release();
    store.answers = MemoryCredentialStore::Answers::kAtOnce;
    DispatchCredentialAnswers();
    EXPECT_EQ(result, c.result);
    store.unreachable = false;
    EXPECT_EQ(Load(key), c.after);
  }
}

TEST_F(SavedSignIn, AKeyringThatCannotBeAskedIsNotOneThatHoldsNothing) {
  ASSERT_TRUE(Save("https://a.example", "token"));
  store.unreachable = true;
  Lookup answer = Lookup::kFound;
  ReadKeyring(CredentialTarget("https://a.example"), [&](Lookup a, std::string&) { answer = a; });
  DispatchCredentialAnswers();
  EXPECT_EQ(answer, Lookup::kUnreachable);
  store.unreachable = false;
  ReadKeyring(CredentialTarget("https://z.example"), [&](Lookup a, std::string&) { answer = a; });
  DispatchCredentialAnswers();
  EXPECT_EQ(answer, Lookup::kAbsent);
}

// Every saved sign-in the keyring holds, whichever copy of the program saved it, is found by the
// items' attributes and read: the servers' keys and values, and nothing else the program keeps
// there (the app lock's key). A keyring whose collection stays locked lists its items but gives
// no value; one that cannot be asked says so.
TEST_F(SavedSignIn, EverySavedSignInIsFoundInTheKeyringItself) {
  using Found = std::map<std::string, std::pair<Lookup, std::string>>;
  struct Case {
    const char* name;
    std::function<void(MemoryCredentialStore&)> keyring;
    Lookup searched;
    Found found;
  };
  const Case cases[] = {
      {"it answers", [](MemoryCredentialStore&) {}, Lookup::kFound,
       {{"https://a.example", {Lookup::kFound, "token-a"}},
        {"https://b.example", {Lookup::kFound, "token-b"}}}},
      {"its collection is locked", [](MemoryCredentialStore& k) { k.locked = true; },
       Lookup::kFound,
       {{"https://a.example", {Lookup::kUnreachable, ""}},
        {"https://b.example", {Lookup::kUnreachable, ""}}}},
      {"it cannot be asked", [](MemoryCredentialStore& k) { k.unreachable = true; },
       Lookup::kUnreachable, {}},
      {"it holds none", [](MemoryCredentialStore& k) { k.entries.clear(); }, Lookup::kAbsent, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store = MemoryCredentialStore();
    ASSERT_TRUE(Save("https://a.example", "token-a"));
    ASSERT_TRUE(Save("https://b.example", "token-b"));
    store.entries["VelmoraDesktop:app-lock-key"] = {"lock", "the lock's key"};
    c.keyring(store);
    std::optional<Lookup> searched;
    Found found;
    ReadSavedSignIns([&](Lookup answer, std::vector<::SavedSignIn>& saved) {
      searched = answer;
      for (const ::SavedSignIn& one : saved) found[one.key] = {one.read, one.value};
    });
    DispatchCredentialAnswers();
    EXPECT_EQ(searched, c.searched);
    EXPECT_EQ(found, c.found);
  }
}

}  // namespace
