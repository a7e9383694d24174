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
  std::string out;
  ASSERT_EQ(fresh.Read(a, out), Lookup::kFound);
  EXPECT_EQ(out, binary);

  fresh.Delete(a);
  out = "untouched";
  EXPECT_EQ(store.Read(a, out), Lookup::kAbsent);
  EXPECT_EQ(out, "untouched");
  ASSERT_NE(store.Search("session", targets), Lookup::kUnreachable);
  EXPECT_THAT(targets, ::testing::Not(::testing::Contains(a)));
  ASSERT_EQ(store.Read(b, out), Lookup::kFound);
  EXPECT_EQ(out, "other");
  store.Delete(b);
  store.Delete(b);  // nothing left to delete is no error
  EXPECT_EQ(store.Read(b, out), Lookup::kAbsent);

  // The same through the worker, as the program uses it: answers come at the dispatch.
  std::optional<bool> saved;
  std::optional<std::string> loaded;
  SaveCredential("https://c.test/" + run, "worker-token", [&](bool ok) { saved = ok; });
  LoadCredential("https://c.test/" + run, [&](bool found, std::string& value) {
    if (found) loaded = value;
  });
  DeleteCredential("https://c.test/" + run);
  ASSERT_TRUE(WaitForCredentialStore(30));
  EXPECT_FALSE(saved.has_value());
  DispatchCredentialAnswers();
  EXPECT_EQ(saved, true);
  EXPECT_EQ(loaded, "worker-token");
  EXPECT_EQ(store.Read(CredentialTarget("https://c.test/" + run), out), Lookup::kAbsent);
}

// Runs in a child process, which starts with no session bus connection of its own; its log
// lines go to stderr, where the test reads them.
void UseStoreWithoutAKeyring() {
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/velmora-test-bus", 1);
  setenv("VELMORA_DESKTOP_LOG_STDERR", "1", 1);
  LogOpenFile("/dev/null");
  SecretServiceStore store;
  std::string out = "untouched";
  const bool wrote = store.Write("VelmoraDesktop:https://a.test", "session", "secret-token");
  const bool read = store.Read("VelmoraDesktop:https://a.test", out) != Lookup::kUnreachable;
  store.Delete("VelmoraDesktop:https://a.test");
  const bool wrote_again = store.Write("VelmoraDesktop:https://a.test", "session", "secret-token");
  std::exit(!wrote && !read && !wrote_again && out == "untouched" ? 0 : 1);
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
  SecretServiceStore store;
  ASSERT_TRUE(store.Write(target, "session", "kept"));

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

  std::string out = "untouched";
  EXPECT_EQ(store.Read(target, out), Lookup::kUnreachable);
  EXPECT_EQ(out, "untouched");
  EXPECT_EQ(store.Read(target + "/never-saved", out), Lookup::kAbsent);
  // Its items are still found by their attributes: a lock change tells the user of each one it
  // could not store again.
  std::vector<std::string> targets;
  ASSERT_EQ(store.Search("session", targets), Lookup::kFound);
  EXPECT_THAT(targets, ::testing::Contains(target));
}

}  // namespace
