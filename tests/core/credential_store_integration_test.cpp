#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <libsecret/secret.h>

#include "core/credential_store.h"
#include "core/failing_random.h"
#include "core/log.h"
#include "support/ui/hang_guard.h"

// Read by its name in a failure's message.
void PrintTo(Replaced answer, std::ostream* out) {
  static const char* const kNames[] = {"kDone", "kLeft", "kFailed"};
  *out << kNames[static_cast<int>(answer)];
}

namespace {

// Talks to the Secret Service of the session it runs in, so it runs only where scripts/test has
// started a private session bus with a throwaway, unlocked keyring and set VD_TEST_KEYRING.
TEST(SecretServiceStore, SavesReplacesAndDeletesInARealKeyring) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  const std::string run = std::to_string(getpid());
  const std::string a = "VelmoraDesktop:https://a.test/" + run;
  const std::string b = "VelmoraDesktop:https://b.test/" + run;
  const std::string binary("tok\0en\xff\n", 8);

  SecretServiceStore store;
  ASSERT_TRUE(store.Write(a, "session", "first"));
  ASSERT_TRUE(store.Write(a, "session", binary));  // replaces, byte for byte
  ASSERT_TRUE(store.Write(b, "session", "other"));

  // The saved sign-ins are found by their attributes, and nothing else kept there under another
  // user name (the app lock's key).
  const std::string lock_key = "VelmoraDesktop:app-lock-key/" + run;
  ASSERT_TRUE(store.Write(lock_key, "lock", "key"));
  std::vector<std::string> targets;
  ASSERT_EQ(store.Search("session", targets), Lookup::kFound);
  EXPECT_THAT(targets, ::testing::IsSupersetOf({a, b}));
  EXPECT_THAT(targets, ::testing::Not(::testing::Contains(lock_key)));
  store.Delete(lock_key);

  SecretServiceStore fresh;  // the value lives in the keyring, not in the object
  SavedItem out;
  ASSERT_EQ(fresh.Read(a, out), Lookup::kFound);
  EXPECT_EQ(out.value, binary);

  fresh.Delete(a);
  out.value = "untouched";
  EXPECT_EQ(store.Read(a, out), Lookup::kAbsent);
  EXPECT_EQ(out.value, "untouched");
  ASSERT_NE(store.Search("session", targets), Lookup::kUnreachable);
  EXPECT_THAT(targets, ::testing::Not(::testing::Contains(a)));
  ASSERT_EQ(store.Read(b, out), Lookup::kFound);
  EXPECT_EQ(out.value, "other");
  store.Delete(b);
  store.Delete(b);  // nothing left to delete is no error
  EXPECT_EQ(store.Read(b, out), Lookup::kAbsent);

  // The same through the worker, as the program uses it: answers come at the dispatch.
  std::optional<bool> saved;
  std::optional<std::string> loaded;
  SaveCredential("https://c.test/" + run, "worker-token", [&](bool ok) { saved = ok; });
  LoadCredential("https://c.test/" + run, [&](bool found, SavedItem& item) {
    if (found) loaded = item.value;
  });
  DeleteCredential("https://c.test/" + run);
  ASSERT_TRUE(WaitForCredentialStore(30));
  EXPECT_FALSE(saved.has_value());
  DispatchCredentialAnswers();
  EXPECT_EQ(saved, true);
  EXPECT_EQ(loaded, "worker-token");
  EXPECT_EQ(store.Read(CredentialTarget("https://c.test/" + run), out), Lookup::kAbsent);
}

// The program's schema, with which a test stands items of its own beside the program's.
const SecretSchema* ProgramSchema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.Desktop.Credential";
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {"sign_in", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// The items under the target, their values loaded.
GList* ItemsOf(const std::string& target) {
  GError* error = nullptr;
  GHashTable* attributes =
      secret_attributes_build(ProgramSchema(), "target", target.c_str(), nullptr);
  GList* items = secret_service_search_sync(
      nullptr, ProgramSchema(), attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(attributes);
  EXPECT_EQ(error, nullptr) << error->message;
  return items;
}

// Every item under the target, as value and identity, in no particular order.
std::vector<SavedItem> Under(const std::string& target) {
  std::vector<SavedItem> found;
  GList* items = ItemsOf(target);
  for (GList* each = items; each; each = each->next) {
    SecretItem* item = SECRET_ITEM(each->data);
    SavedItem saved;
    if (SecretValue* secret = secret_item_get_secret(item)) {
      gsize size = 0;
      const gchar* bytes = secret_value_get(secret, &size);
      saved.value.assign(bytes, size);
      secret_value_unref(secret);
    }
    GHashTable* attributes = secret_item_get_attributes(item);
    if (const auto* id = static_cast<const char*>(g_hash_table_lookup(attributes, "sign_in"))) {
      saved.id = id;
    }
    g_hash_table_unref(attributes);
    found.push_back(std::move(saved));
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

// How many items the keyring holds under the target, whatever their identity.
size_t ItemsUnder(const std::string& target) { return Under(target).size(); }

// A sign-in's identity is kept beside its value in the same item: a change names the item by it,
// and the keyring matches it, so that an item of another identity stays whatever the change.
// Stored again, a sign-in keeps its identity; a sign-in made now takes the place of whatever was
// there; one stored only where none is leaves another copy's standing there.
TEST(SecretServiceStore, AChangeReachesOnlyTheItemOfItsIdentity) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  const std::string target = "VelmoraDesktop:https://id.test/" + std::to_string(getpid());
  const std::string mine = NewSignInId();
  const std::string theirs = NewSignInId();
  SecretServiceStore store;
  SavedItem out;
  ASSERT_EQ(store.Add(target, "session", {"first", mine}, true), Replaced::kDone);
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "first");
  EXPECT_EQ(out.id, mine);

  EXPECT_EQ(store.Remove(target, {"first", theirs}), Replaced::kLeft);
  EXPECT_EQ(store.Replace(target, {"first", theirs}, "theirs", theirs), Replaced::kLeft);
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "first") << "a change of another identity reached it";

  ASSERT_EQ(store.Replace(target, {"first", mine}, "sealed again", theirs), Replaced::kDone);
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "sealed again");
  EXPECT_EQ(out.id, mine) << "stored again, the sign-in did not keep its identity";

  // Stored only where none is: another stands there, and this one is not kept beside it.
  EXPECT_EQ(store.Add(target, "session", {"late", theirs}, false), Replaced::kLeft);
  EXPECT_EQ(ItemsUnder(target), 1u);
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.id, mine);

  // A sign-in made now takes the place of whatever was there.
  ASSERT_EQ(store.Add(target, "session", {"newer", theirs}, true), Replaced::kDone);
  EXPECT_EQ(ItemsUnder(target), 1u);
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "newer");
  EXPECT_EQ(out.id, theirs);
  EXPECT_EQ(store.Remove(target, {"sealed again", mine}), Replaced::kLeft);
  EXPECT_EQ(ItemsUnder(target), 1u) << "the removal of a sign-in no longer there removed another";

  EXPECT_EQ(store.Remove(target, {"newer", theirs}), Replaced::kDone);
  EXPECT_EQ(store.Read(target, out), Lookup::kAbsent);
  EXPECT_EQ(store.Remove(target, {"newer", theirs}), Replaced::kDone) << "gone already";
}

// An item an earlier version saved has no identity: a change finds it by its value. Stored again
// by this version, it takes the sign-in's identity; saved over by an earlier version, an item of
// this version becomes one without an identity again, holding that version's sign-in.
TEST(SecretServiceStore, AnItemWithoutAnIdentityIsFoundByItsValue) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  const std::string target = "VelmoraDesktop:https://earlier.test/" + std::to_string(getpid());
  const std::string mine = NewSignInId();
  SecretServiceStore store;
  SavedItem out;
  ASSERT_TRUE(store.Write(target, "session", "earlier"));
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "earlier");
  EXPECT_EQ(out.id, "");

  EXPECT_EQ(store.Remove(target, {"another value", ""}), Replaced::kLeft);
  EXPECT_EQ(store.Replace(target, {"another value", ""}, "mine", mine), Replaced::kLeft);
  EXPECT_EQ(store.Replace(target, {"earlier", mine}, "mine", mine), Replaced::kLeft)
      << "an item without an identity was taken for one with it";
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "earlier");

  ASSERT_EQ(store.Replace(target, {"earlier", ""}, "mine", mine), Replaced::kDone);
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "mine");
  EXPECT_EQ(out.id, mine) << "stored again by this version, it did not take the identity";
  EXPECT_EQ(ItemsUnder(target), 1u);

  ASSERT_TRUE(store.Write(target, "session", "earlier again"));
  ASSERT_EQ(store.Read(target, out), Lookup::kFound);
  EXPECT_EQ(out.value, "earlier again");
  EXPECT_EQ(out.id, "");
  EXPECT_EQ(ItemsUnder(target), 1u);
  EXPECT_EQ(store.Remove(target, {"mine", mine}), Replaced::kLeft);

  EXPECT_EQ(store.Remove(target, {"earlier again", ""}), Replaced::kDone);
  EXPECT_EQ(store.Read(target, out), Lookup::kAbsent);
}

// The first half of a save another copy made: its item stored under the target beside what
// stands there, the removal of the older one cut short (or refused by the keyring). Where the
// item has no identity, an earlier version's, only where nothing stands there yet.
void StoreBeside(const std::string& target, const SavedItem& item) {
  SecretValue* secret = secret_value_new(item.value.data(), static_cast<gssize>(item.value.size()),
                                         "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      ProgramSchema(), SECRET_COLLECTION_DEFAULT, target.c_str(), secret, nullptr, &error,
      "target", target.c_str(), "user", "session", item.id.empty() ? nullptr : "sign_in",
      item.id.c_str(), nullptr);
  secret_value_unref(secret);
  EXPECT_TRUE(stored) << (error ? error->message : "not stored");
  if (error) g_error_free(error);
}

// The keyring dates an item in whole seconds: waits until the second in which the items under
// the target were made has passed, so that an item made now is the later one.
void WaitPastTheItemsOf(const std::string& target) {
  guint64 made = 0;
  GList* items = ItemsOf(target);
  for (GList* each = items; each; each = each->next) {
    made = std::max(made, secret_item_get_created(SECRET_ITEM(each->data)));
  }
  g_list_free_full(items, g_object_unref);
  ASSERT_TRUE(testwait::PollUntil(
      [&] { return static_cast<guint64>(g_get_real_time() / G_USEC_PER_SEC) > made; }, 5,
      std::chrono::milliseconds(20)))
      << "the clock did not pass the second the keyring dated the items in";
}

// Stands the items under the target, each made in a later second than the one before.
void StandInTurn(const std::string& target, const std::vector<SavedItem>& items) {
  for (const SavedItem& item : items) {
    ASSERT_NO_FATAL_FAILURE(WaitPastTheItemsOf(target));
    StoreBeside(target, item);
  }
  ASSERT_EQ(ItemsUnder(target), items.size()) << "an item stood in for another";
}

// Runs a change of the saved sign-in of `server` through the keyring's worker, as the program
// makes it, and gives its answer.
std::optional<Replaced> ChangeAsTheProgram(const std::string& server,
                                           std::function<bool(const SavedItem*)> still,
                                           std::optional<SavedItem> value) {
  std::optional<Replaced> answer;
  ReplaceCredentialIf(server, std::move(still), std::move(value),
                      [&](Replaced result, const std::string&) { answer = result; });
  EXPECT_TRUE(WaitForCredentialStore(30)) << "the keyring did not answer";
  DispatchCredentialAnswers();
  return answer;
}

// A server of its own for each run of a case: the keyring outlives the test process, and no case
// meets another's items.
std::string ServerOfRun(std::string_view test, int run) {
  return "https://" + std::string(test) + ".test/" + std::to_string(getpid()) + "/" +
         std::to_string(run);
}

// What a read of the target gives (empty where it finds nothing), the target then emptied.
SavedItem ReadThenClear(const std::string& target) {
  SecretServiceStore store;
  SavedItem out;
  EXPECT_EQ(store.Read(target, out), Lookup::kFound);
  store.Delete(target);
  return out;
}

// Two items stand under one target while another copy's save is half made: a read takes the one
// made last, whichever that is.
TEST(SecretServiceStore, OfTwoItemsUnderOneTargetTheOneMadeLastIsRead) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  const SavedItem first{"first", NewSignInId()};
  const SavedItem second{"second", NewSignInId()};
  int run = 0;
  for (const auto& [older, later] : {std::pair{first, second}, std::pair{second, first}}) {
    SCOPED_TRACE("made last: " + later.value);
    const std::string target = CredentialTarget(ServerOfRun("latest", ++run));
    ASSERT_NO_FATAL_FAILURE(StandInTurn(target, {older, later}));
    const SavedItem read = ReadThenClear(target);
    EXPECT_EQ(read.value, later.value);
    EXPECT_EQ(read.id, later.id);
  }
}

// This copy signs out while two items stand under the server's target. Its removal finds its own
// item among them by its identity (an earlier version's, by its value), whichever was made last,
// and leaves the other copy's; where none is its own, both stay.
TEST(SecretServiceStore, ARemovalFindsThisCopysItemAmongEveryOneUnderTheTarget) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  const SavedItem mine{"mine", NewSignInId()};
  const SavedItem earlier{"mine, of an earlier version", ""};
  const SavedItem theirs{"theirs", NewSignInId()};
  const SavedItem third{"a third's", NewSignInId()};
  struct Case {
    const char* name;
    std::vector<SavedItem> made;  // in the order made
    SavedItem stays;              // the one left, the later of those where two stay
    size_t left;
  };
  const Case cases[] = {
      {"this copy's made before the other copy's", {mine, theirs}, theirs, 1},
      {"this copy's made after the other copy's", {theirs, mine}, theirs, 1},
      {"an earlier version's, this copy's by its value, made before the other copy's",
       {earlier, theirs}, theirs, 1},
      {"none of the two this copy's", {third, theirs}, theirs, 2},
  };
  // As a sign-out's removal asks: this copy's identity, or its value; or nothing saved.
  const auto own = [&](const SavedItem* saved) {
    return !saved || (!saved->id.empty() ? saved->id == mine.id : saved->value == earlier.value);
  };
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string server = ServerOfRun("sign-out", ++run);
    const std::string target = CredentialTarget(server);
    ASSERT_NO_FATAL_FAILURE(StandInTurn(target, c.made));
    EXPECT_EQ(ChangeAsTheProgram(server, own, std::nullopt), Replaced::kLeft);
    const std::vector<SavedItem> left = Under(target);
    EXPECT_EQ(left.size(), c.left);
    for (const SavedItem& item : left) {
      EXPECT_NE(item.id, mine.id) << "this copy's sign-in stayed after its removal";
      EXPECT_NE(item.value, earlier.value) << "this copy's sign-in stayed after its removal";
    }
    const SavedItem read = ReadThenClear(target);
    EXPECT_EQ(read.value, c.stays.value);
    EXPECT_EQ(read.id, c.stays.id);
  }
}

// A store made only where the read found nothing: another copy saves its sign-in between that
// read and the store. That one stays, as it was, and is the one read; this copy's is not kept
// beside it, also where it has no identity (no random bytes could be had for one).
TEST(SecretServiceStore, AStoreWhereNoneWasReadLeavesASignInSavedMeanwhile) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  SavedItem unnamed;
  {
    FailingGenerator no_random;
    unnamed = {"mine, with no identity", NewSignInId()};
  }
  ASSERT_EQ(unnamed.id, "") << "an identity without random bytes";
  struct Case {
    const char* name;
    SavedItem item;
    Replaced answer;
  };
  const Case cases[] = {
      {"with its identity", {"mine", NewSignInId()}, Replaced::kLeft},
      {"with no identity", unnamed, Replaced::kFailed},
  };
  const SavedItem theirs{"theirs", NewSignInId()};
  int run = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string server = ServerOfRun("meanwhile", ++run);
    const std::string target = CredentialTarget(server);
    // Asked on the worker between the read and the store.
    const auto saved_meanwhile = [&](const SavedItem* saved) {
      if (saved) return false;
      SecretServiceStore other;
      EXPECT_EQ(other.Add(target, "session", theirs, true), Replaced::kDone);
      return true;
    };
    EXPECT_EQ(ChangeAsTheProgram(server, saved_meanwhile, c.item), c.answer);
    const std::vector<SavedItem> left = Under(target);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].value, theirs.value) << "the other copy's sign-in was replaced";
    EXPECT_EQ(left[0].id, theirs.id);
    EXPECT_EQ(ReadThenClear(target).value, theirs.value);
  }
}

// Runs in a child process, which starts with no session bus connection of its own; its log
// lines go to stderr, where the test reads them.
void UseStoreWithoutAKeyring() {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus", 1);
  setenv("VELMORA_DESKTOP_LOG_STDERR", "1", 1);
  LogOpenFile("/dev/null");
  SecretServiceStore store;
  SavedItem out{"untouched", ""};
  const bool wrote = store.Write("VelmoraDesktop:https://a.test", "session", "secret-token");
  const bool read = store.Read("VelmoraDesktop:https://a.test", out) != Lookup::kUnreachable;
  store.Delete("VelmoraDesktop:https://a.test");
  const bool wrote_again = store.Write("VelmoraDesktop:https://a.test", "session", "secret-token");
  const bool added = store.Add("VelmoraDesktop:https://a.test", "session",
                               {"secret-token", "an-identity"}, true) != Replaced::kFailed;
  std::exit(!wrote && !read && !wrote_again && !added && out.value == "untouched" ? 0 : 1);
}

size_t Occurrences(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

TEST(SecretServiceStore, WithoutAKeyringNothingIsSavedAndTheLogSaysWhyOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(UseStoreWithoutAKeyring(), ::testing::ExitedWithCode(0),
              ::testing::Truly([](const std::string& err) {
                return Occurrences(err, "Keyring unavailable") == 1 &&
                       Occurrences(err, "secret-token") == 0;
              }));
}

// Last of the real keyring's cases: it leaves the keyring locked. A keyring whose collection is
// locked, with no one to answer its unlock prompt, is no keyring that holds nothing: what it
// keeps cannot be read, as when no keyring runs.
TEST(SecretServiceStore, ALockedKeyringIsUnreachableNotEmpty) {
  if (!std::getenv("VD_TEST_KEYRING")) {
    GTEST_SKIP() << "needs the throwaway keyring session that scripts/test starts";
  }
  const std::string target = "VelmoraDesktop:https://locked.test/" + std::to_string(getpid());
  const std::string sealed =
      "VelmoraDesktop:https://locked-sealed.test/" + std::to_string(getpid());
  const std::string id = NewSignInId();
  SecretServiceStore store;
  ASSERT_TRUE(store.Write(target, "session", "kept"));
  ASSERT_EQ(store.Add(sealed, "session", {"kept too", id}, true), Replaced::kDone);

  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  ASSERT_TRUE(service) << (error ? error->message : "");
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  ASSERT_TRUE(collection) << (error ? error->message : "");
  GList* objects = g_list_append(nullptr, collection);
  ASSERT_GT(secret_service_lock_sync(service, objects, nullptr, nullptr, &error), 0)
      << (error ? error->message : "");
  g_list_free(objects);
  g_object_unref(collection);
  g_object_unref(service);

  SavedItem out{"untouched", ""};
  EXPECT_EQ(store.Read(target, out), Lookup::kUnreachable);
  EXPECT_EQ(out.value, "untouched");
  EXPECT_EQ(store.Read(target + "/never-saved", out), Lookup::kAbsent);
  // Nor is a removal it does not make one that was made.
  EXPECT_EQ(store.Remove(target, {"kept", ""}), Replaced::kFailed);
  EXPECT_EQ(store.Remove(sealed, {"", id}), Replaced::kFailed);
  EXPECT_EQ(store.Replace(sealed, {"", id}, "changed", id), Replaced::kFailed);
  // Its items are still found by their attributes: a lock change tells the user of each one it
  // could not store again.
  std::vector<std::string> targets;
  ASSERT_EQ(store.Search("session", targets), Lookup::kFound);
  EXPECT_THAT(targets, ::testing::Contains(target));
  EXPECT_THAT(targets, ::testing::Contains(sealed));
}

}  // namespace
