#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <libsecret/secret.h>

#include "core/credential_store.h"
#include "core/log.h"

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

// How many items the keyring holds under the target, whatever their identity.
size_t ItemsUnder(const std::string& target) {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.Desktop.Credential";
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  GError* error = nullptr;
  GList* items = secret_password_search_sync(&schema, SECRET_SEARCH_ALL, nullptr, &error,
                                             "target", target.c_str(), nullptr);
  EXPECT_EQ(error, nullptr) << error->message;
  const size_t count = g_list_length(items);
  g_list_free_full(items, g_object_unref);
  return count;
}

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
