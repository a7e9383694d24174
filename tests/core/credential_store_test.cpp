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
    LoadCredential(key, [&](bool found, SavedItem& saved) {
      answered = true;
      if (found) out = saved.value;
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
// made before it: it changes only what its check accepts, and says what became of it. A sign-in
// stored over an item keeps that item's identity (one an earlier version saved, without one,
// takes the stored sign-in's); one stored where none was has its own.
TEST_F(SavedSignIn, AConditionalChangeTakesOnlyWhatItsCheckAccepts) {
  struct Case {
    const char* name;
    std::optional<SavedItem> held;  // none: nothing saved
    bool unreachable;
    std::optional<std::string> value;  // none: a removal
    Replaced result;
    std::optional<SavedItem> after;
    const char* changed;  // the identity `done` is given
  };
  const Case cases[] = {
      {"its own value replaced", SavedItem{"mine", "id-1"}, false, "new", Replaced::kDone,
       SavedItem{"new", "id-1"}, "id-1"},
      {"an earlier version's value replaced", SavedItem{"mine", ""}, false, "new",
       Replaced::kDone, SavedItem{"new", "id-new"}, "id-new"},
      {"its own value removed", SavedItem{"mine", "id-1"}, false, std::nullopt, Replaced::kDone,
       std::nullopt, "id-1"},
      {"an earlier version's value removed", SavedItem{"mine", ""}, false, std::nullopt,
       Replaced::kDone, std::nullopt, ""},
      {"another value left", SavedItem{"theirs", "id-2"}, false, "new", Replaced::kLeft,
       SavedItem{"theirs", "id-2"}, ""},
      {"another value not removed", SavedItem{"theirs", "id-2"}, false, std::nullopt,
       Replaced::kLeft, SavedItem{"theirs", "id-2"}, ""},
      {"nothing, stored where accepted", std::nullopt, false, "new", Replaced::kDone,
       SavedItem{"new", "id-new"}, "id-new"},
      {"a keyring that cannot be read", SavedItem{"mine", "id-1"}, true, std::nullopt,
       Replaced::kFailed, SavedItem{"mine", "id-1"}, ""},
  };
  const std::string key = "https://a.example";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    store.entries.clear();
    store.unreachable = c.unreachable;
    store.answers = MemoryCredentialStore::Answers::kLate;
    if (c.unreachable) {
      store.entries[CredentialTarget(key)] = {"session", c.held->value, c.held->id};
    } else if (c.held) {
      // Queued before the change, not run yet when it is called: the change sees it.
      ReplaceCredentialIf(key, nullptr, *c.held);
    }
    std::optional<Replaced> result;
    std::string changed;
    ReplaceCredentialIf(
        key, [](const SavedItem* now) { return !now || now->value == "mine"; },
        c.value ? std::optional<SavedItem>(SavedItem{*c.value, "id-new"}) : std::nullopt,
        [&](Replaced r, const std::string& id) {
          result = r;
          changed = id;
        });
    store.Release();
    store.answers = MemoryCredentialStore::Answers::kAtOnce;
    DispatchCredentialAnswers();
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(changed, c.changed);
    store.unreachable = false;
    const auto it = store.entries.find(CredentialTarget(key));
    ASSERT_EQ(it != store.entries.end(), c.after.has_value());
    if (c.after) {
      EXPECT_EQ(it->second.value, c.after->value);
      EXPECT_EQ(it->second.id, c.after->id);
    }
  }
}

// Each sign-in saved anew has an identity of its own, which a read gives with its value.
TEST_F(SavedSignIn, EachSignInSavedAnewHasAnIdentityOfItsOwn) {
  ASSERT_TRUE(Save("https://a.example", "token-1"));
  const std::string first = store.entries.at(CredentialTarget("https://a.example")).id;
  ASSERT_TRUE(Save("https://a.example", "token-1"));
  const std::string second = store.entries.at(CredentialTarget("https://a.example")).id;
  EXPECT_FALSE(first.empty());
  EXPECT_NE(first, second) << "two sign-ins saved with one identity";
  EXPECT_EQ(first.find("token"), std::string::npos);
  std::optional<SavedItem> read;
  LoadCredential("https://a.example", [&](bool found, SavedItem& saved) {
    if (found) read = saved;
  });
  DispatchCredentialAnswers();
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->value, "token-1");
  EXPECT_EQ(read->id, second);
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
