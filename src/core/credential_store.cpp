#include "core/credential_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/crypto.h"
#include "core/log.h"

namespace {

constexpr char kTargetPrefix[] = "VelmoraDesktop:";
constexpr char kUserName[] = "session";
// The attribute that holds a sign-in's identity.
constexpr char kIdAttribute[] = "sign_in";

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.Desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[2] = {kIdAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return s;
  }();
  return &schema;
}

// Takes the error; the first one of the run is logged, since it usually means that no keyring
// runs, and later calls would only say the same.
void ReportFailure(GError* error) {
  static std::atomic<bool> reported{false};
  if (!reported.exchange(true)) {
    Log("Keyring unavailable (%s): the sign-in is not saved and lasts until the program closes",
        error->message);
  }
  g_error_free(error);
}

// The items saved under the target (of the sign-in `id` alone, where given), found by their
// attributes; `error` says where the keyring could not be asked.
GList* FindItems(const std::string& target, const std::string* id, SecretSearchFlags flags,
                 GError** error) {
  GHashTable* attributes =
      secret_attributes_build(Schema(), "target", target.c_str(), id ? kIdAttribute : nullptr,
                              id ? id->c_str() : nullptr, nullptr);
  GList* items = secret_service_search_sync(nullptr, Schema(), attributes, flags, nullptr, error);
  g_hash_table_unref(attributes);
  return items;
}

std::string AttributeOf(SecretItem* item, const char* name) {
  GHashTable* attributes = secret_item_get_attributes(item);
  const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
  std::string out = value ? value : "";
  g_hash_table_unref(attributes);
  return out;
}

// The item's value, where the search loaded it: not in a collection that stays locked (its unlock
// prompt dismissed, or none could be shown).
bool ValueOf(SecretItem* item, std::string& value) {
  SecretValue* secret = secret_item_get_secret(item);
  if (!secret) return false;
  gsize size = 0;
  const gchar* bytes = secret_value_get(secret, &size);
  value.assign(bytes, size);
  secret_value_unref(secret);
  return true;
}

// The item `match` names under the target, searched for among those of its identity, or, where
// it has none, among every one, by the values the search loads: null where there is none. The
// list it stands in, `items`, is the caller's to free. False where the keyring could not be
// asked, or where an item without an identity, none matching, could not be read.
bool FindMatch(const std::string& target, const SavedItem& match, GList** items,
               SecretItem** found) {
  const bool by_value = match.id.empty();
  GError* error = nullptr;
  *found = nullptr;
  *items = FindItems(target, by_value ? nullptr : &match.id,
                     static_cast<SecretSearchFlags>(
                         SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                         (by_value ? SECRET_SEARCH_LOAD_SECRETS : SECRET_SEARCH_NONE)),
                     &error);
  if (error) {
    ReportFailure(error);
    return false;
  }
  bool unreadable = false;
  for (GList* each = *items; each && !*found; each = each->next) {
    SecretItem* item = SECRET_ITEM(each->data);
    if (AttributeOf(item, kIdAttribute) != match.id) continue;
    std::string held;
    if (!by_value) {
      *found = item;
    } else if (!ValueOf(item, held)) {
      unreadable = true;
    } else if (held == match.value) {
      *found = item;
    }
    SecureWipe(held);
  }
  return *found || !unreadable;
}

SecretValue* SecretOf(std::string_view value) {
  return secret_value_new(value.data(), static_cast<gssize>(value.size()),
                          "application/octet-stream");
}

// What a failed change of one item came to: an item removed meanwhile (another copy's change)
// was left to that change.
Replaced ChangeFailed(GError* error) {
  if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT)) {
    g_error_free(error);
    return Replaced::kLeft;
  }
  ReportFailure(error);
  return Replaced::kFailed;
}

CredentialStore* g_installed = nullptr;

// Answers on their way to the UI thread, and what wakes it. Never freed: the exit does not wait
// for reads, so a worker may post an answer after main has returned, while the statics go.
struct Answers {
  std::mutex mutex;
  std::vector<std::function<void()>> arrived;
  std::function<void()> wake;
};

Answers& PendingAnswers() {
  static Answers* answers = new Answers;
  return *answers;
}

void PostAnswer(std::function<void()> answer) {
  Answers& answers = PendingAnswers();
  std::lock_guard<std::mutex> hold(answers.mutex);
  answers.arrived.push_back(std::move(answer));
  // Woken under the lock, so that a wake replaced by SetCredentialWake has ended by then and
  // never runs again: the exit clears it before what it reaches goes.
  if (answers.wake) answers.wake();
}

}  // namespace

Lookup CredentialStore::ReadAll(std::string_view target, std::vector<SavedItem>& saved) {
  SavedItem item;
  const Lookup answer = Read(target, item);
  if (answer == Lookup::kUnreachable) return answer;
  saved.clear();
  if (answer == Lookup::kFound) saved.push_back(std::move(item));
  return answer;
}

struct SecretServiceStore::Queue {
  struct Job {
    std::function<void()> run;
    KeyringJob kind = KeyringJob::kChange;
  };
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Job> jobs;
  bool draining = false;
  // Changes queued or running: what the exit waits for.
  int changes = 0;
};

SecretServiceStore::SecretServiceStore() : queue_(std::make_shared<Queue>()) {}

// The thread is detached: a keyring still asking the user at the exit must not hold the exit.
void SecretServiceStore::Schedule(std::function<void()> job, KeyringJob kind) {
  std::shared_ptr<Queue> queue = queue_;
  {
    std::lock_guard<std::mutex> hold(queue->mutex);
    queue->jobs.push_back(Queue::Job{std::move(job), kind});
    if (kind == KeyringJob::kChange) ++queue->changes;
    if (queue->draining) return;
    queue->draining = true;
  }
  auto drain = [queue] {
    for (;;) {
      Queue::Job next;
      {
        std::lock_guard<std::mutex> hold(queue->mutex);
        if (queue->jobs.empty()) {
          queue->draining = false;
          return;
        }
        next = std::move(queue->jobs.front());
        queue->jobs.pop_front();
      }
      next.run();
      next.run = nullptr;
      if (next.kind != KeyringJob::kChange) continue;
      {
        std::lock_guard<std::mutex> hold(queue->mutex);
        --queue->changes;
      }
      queue->idle.notify_all();
    }
  };
  try {
    std::thread(drain).detach();
  } catch (const std::system_error& e) {
    // No thread to be had: the keyring is asked here, as it would be without one.
    Log("Keyring: no worker thread (%s); asking on this thread", e.what());
    drain();
  }
}

bool SecretServiceStore::WaitIdle(double seconds) {
  std::unique_lock<std::mutex> hold(queue_->mutex);
  return queue_->idle.wait_for(hold, std::chrono::duration<double>(seconds),
                               [this] { return queue_->changes == 0; });
}

Lookup SecretServiceStore::Read(std::string_view target, SavedItem& saved) {
  std::vector<SavedItem> items;
  const Lookup answer = ReadAll(target, items);
  if (answer == Lookup::kFound) saved = std::move(items.front());
  for (SavedItem& item : items) SecureWipe(item.value);
  return answer;
}

Lookup SecretServiceStore::ReadAll(std::string_view target, std::vector<SavedItem>& saved) {
  GError* error = nullptr;
  GList* found = FindItems(std::string(target), nullptr,
                           static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                                          SECRET_SEARCH_LOAD_SECRETS),
                           &error);
  if (error) {
    ReportFailure(error);
    return Lookup::kUnreachable;
  }
  // Two items stand under one target only while another copy's change is half made (or was cut
  // short): the one made last is what that change saves, and one with an identity what this
  // version saved over an earlier version's.
  std::vector<SecretItem*> items;
  for (GList* each = found; each; each = each->next) items.push_back(SECRET_ITEM(each->data));
  const auto later = [](SecretItem* a, SecretItem* b) {
    const guint64 made_a = secret_item_get_created(a);
    const guint64 made_b = secret_item_get_created(b);
    if (made_a != made_b) return made_a > made_b;
    return !AttributeOf(a, kIdAttribute).empty() && AttributeOf(b, kIdAttribute).empty();
  };
  std::stable_sort(items.begin(), items.end(), later);
  std::vector<SavedItem> read;
  Lookup answer = items.empty() ? Lookup::kAbsent : Lookup::kFound;
  for (SecretItem* item : items) {
    SavedItem each;
    if (!ValueOf(item, each.value)) {
      Log("Keyring: the saved item is in a locked collection and could not be read");
      answer = Lookup::kUnreachable;
      break;
    }
    each.id = AttributeOf(item, kIdAttribute);
    read.push_back(std::move(each));
  }
  g_list_free_full(found, g_object_unref);
  if (answer == Lookup::kUnreachable) {
    for (SavedItem& item : read) SecureWipe(item.value);
    return answer;
  }
  saved = std::move(read);
  return answer;
}

// Items are matched on both attributes, so writing the same target and user replaces the item.
bool SecretServiceStore::Write(std::string_view target, std::string_view user,
                               std::string_view value) {
  const std::string t(target);
  const std::string u(user);
  SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()),
                                         "application/octet-stream");
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, t.c_str(), secret, nullptr, &error, "target", t.c_str(),
      "user", u.c_str(), nullptr);
  secret_value_unref(secret);
  if (error) {
    ReportFailure(error);
    return false;
  }
  return stored;
}

bool SecretServiceStore::Delete(std::string_view target) {
  const std::string t(target);
  GError* error = nullptr;
  secret_password_clear_sync(Schema(), nullptr, &error, "target", t.c_str(), nullptr);
  if (!error) return true;
  ReportFailure(error);
  return false;
}

// The identity is one of the attributes the keyring matches a store on: a sign-in of another
// identity is never replaced by it, only one of the same.
Replaced SecretServiceStore::Add(std::string_view target, std::string_view user,
                                 const SavedItem& item, bool over_any) {
  const std::string t(target);
  const std::string u(user);
  SecretValue* secret = SecretOf(item.value);
  GError* error = nullptr;
  const gboolean stored = secret_password_store_binary_sync(
      Schema(), SECRET_COLLECTION_DEFAULT, t.c_str(), secret, nullptr, &error, "target", t.c_str(),
      "user", u.c_str(), kIdAttribute, item.id.c_str(), nullptr);
  secret_value_unref(secret);
  if (error) {
    ReportFailure(error);
    return Replaced::kFailed;
  }
  if (!stored) return Replaced::kFailed;
  GList* items = FindItems(t, nullptr, SECRET_SEARCH_ALL, &error);
  if (error) {
    // Saved: what else stands there is read as the older item.
    ReportFailure(error);
    return Replaced::kDone;
  }
  bool others = false;
  for (GList* each = items; each; each = each->next) {
    SecretItem* other = SECRET_ITEM(each->data);
    if (AttributeOf(other, kIdAttribute) == item.id) continue;
    others = true;
    if (over_any && !secret_item_delete_sync(other, nullptr, &error)) {
      Log("Keyring: an older item could not be removed (%s)", error->message);
      g_clear_error(&error);
    }
  }
  g_list_free_full(items, g_object_unref);
  if (over_any || !others) return Replaced::kDone;
  // Another copy saved a sign-in there since this one found none: that one stays.
  secret_password_clear_sync(Schema(), nullptr, &error, "target", t.c_str(), kIdAttribute,
                             item.id.c_str(), nullptr);
  if (error) ReportFailure(error);
  return Replaced::kLeft;
}

Replaced SecretServiceStore::Replace(std::string_view target, const SavedItem& match,
                                     std::string_view value, std::string_view id) {
  const std::string t(target);
  GError* error = nullptr;
  GList* items = nullptr;
  SecretItem* item = nullptr;
  Replaced result = FindMatch(t, match, &items, &item) ? Replaced::kLeft : Replaced::kFailed;
  if (item) {
    SecretValue* secret = SecretOf(value);
    const gboolean set = secret_item_set_secret_sync(item, secret, nullptr, &error);
    secret_value_unref(secret);
    result = set ? Replaced::kDone : ChangeFailed(error);
    error = nullptr;
    if (set && match.id.empty() && !id.empty()) {
      const std::string user = AttributeOf(item, "user");
      const std::string identity(id);
      GHashTable* attributes =
          secret_attributes_build(Schema(), "target", t.c_str(), "user", user.c_str(),
                                  kIdAttribute, identity.c_str(), nullptr);
      // Not taken, it stays an item without an identity, decided on by its value.
      if (!secret_item_set_attributes_sync(item, Schema(), attributes, nullptr, &error)) {
        Log("Keyring: the saved sign-in could not be given its identity (%s)", error->message);
        g_clear_error(&error);
      }
      g_hash_table_unref(attributes);
    }
  }
  g_list_free_full(items, g_object_unref);
  return result;
}

Replaced SecretServiceStore::Remove(std::string_view target, const SavedItem& match) {
  const std::string t(target);
  GError* error = nullptr;
  if (!match.id.empty()) {
    // The keyring matches the identity itself: an item put there meanwhile has another.
    const gboolean removed = secret_password_clear_sync(
        Schema(), nullptr, &error, "target", t.c_str(), kIdAttribute, match.id.c_str(), nullptr);
    if (error) {
      ReportFailure(error);
      return Replaced::kFailed;
    }
    if (!removed) {
      // Nothing removed: gone already, or kept in a collection that is locked.
      GList* kept = FindItems(t, &match.id, SECRET_SEARCH_ALL, &error);
      const bool still = kept != nullptr;
      g_list_free_full(kept, g_object_unref);
      if (error) ReportFailure(error);
      if (error || still) return Replaced::kFailed;
    }
  } else {
    GList* items = nullptr;
    SecretItem* item = nullptr;
    bool failed = !FindMatch(t, match, &items, &item);
    if (item && !secret_item_delete_sync(item, nullptr, &error)) {
      failed = ChangeFailed(error) == Replaced::kFailed;
      error = nullptr;
    }
    g_list_free_full(items, g_object_unref);
    if (failed) return Replaced::kFailed;
  }
  GList* others = FindItems(t, nullptr, SECRET_SEARCH_ALL, &error);
  const bool stands = others != nullptr;
  g_list_free_full(others, g_object_unref);
  if (error) {
    ReportFailure(error);
    return Replaced::kFailed;
  }
  return stands ? Replaced::kLeft : Replaced::kDone;
}

Lookup SecretServiceStore::Search(std::string_view user, std::vector<std::string>& targets) {
  const std::string u(user);
  GError* error = nullptr;
  GList* items = secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, nullptr, &error, "user",
                                             u.c_str(), nullptr);
  if (error) {
    ReportFailure(error);
    return Lookup::kUnreachable;
  }
  std::vector<std::string> found;
  for (GList* item = items; item; item = item->next) {
    GHashTable* attributes = secret_retrievable_get_attributes(SECRET_RETRIEVABLE(item->data));
    if (const auto* target = static_cast<const char*>(g_hash_table_lookup(attributes, "target"))) {
      found.emplace_back(target);
    }
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, g_object_unref);
  // A keyring may hold two items alike (written by hand, or by another program).
  std::sort(found.begin(), found.end());
  found.erase(std::unique(found.begin(), found.end()), found.end());
  targets = std::move(found);
  return targets.empty() ? Lookup::kAbsent : Lookup::kFound;
}

Lookup MemoryCredentialStore::Read(std::string_view target, SavedItem& saved) {
  ++reads;
  if (unreachable || locked) return Lookup::kUnreachable;
  const auto it = entries.find(target);
  if (it == entries.end()) return Lookup::kAbsent;
  saved.value = it->second.value;
  saved.id = it->second.id;
  return Lookup::kFound;
}

bool MemoryCredentialStore::Write(std::string_view target, std::string_view user,
                                  std::string_view value) {
  if (!Writable()) return false;
  entries.insert_or_assign(std::string(target), Entry{std::string(user), std::string(value), {}});
  return !writes_time_out;
}

bool MemoryCredentialStore::Delete(std::string_view target) {
  if (unreachable || locked) return false;
  if (fail_deletes != 0) {
    if (fail_deletes > 0) --fail_deletes;
    return false;
  }
  const auto it = entries.find(target);
  if (it != entries.end()) entries.erase(it);
  return true;
}

namespace {

bool Matches(const MemoryCredentialStore::Entry& entry, const SavedItem& match) {
  return entry.id == match.id && (!match.id.empty() || entry.value == match.value);
}

}  // namespace

Replaced MemoryCredentialStore::Add(std::string_view target, std::string_view user,
                                    const SavedItem& item, bool over_any) {
  if (!Writable()) return Replaced::kFailed;
  const auto it = entries.find(target);
  if (!over_any && it != entries.end() && it->second.id != item.id) return Replaced::kLeft;
  entries.insert_or_assign(std::string(target), Entry{std::string(user), item.value, item.id});
  return writes_time_out ? Replaced::kFailed : Replaced::kDone;
}

Replaced MemoryCredentialStore::Replace(std::string_view target, const SavedItem& match,
                                        std::string_view value, std::string_view id) {
  if (!Writable()) return Replaced::kFailed;
  const auto it = entries.find(target);
  if (it == entries.end() || !Matches(it->second, match)) return Replaced::kLeft;
  it->second.value = value;
  if (it->second.id.empty()) it->second.id = id;
  return writes_time_out ? Replaced::kFailed : Replaced::kDone;
}

Replaced MemoryCredentialStore::Remove(std::string_view target, const SavedItem& match) {
  if (unreachable || locked) return Replaced::kFailed;
  if (fail_deletes != 0) {
    if (fail_deletes > 0) --fail_deletes;
    return Replaced::kFailed;
  }
  const auto it = entries.find(target);
  if (it == entries.end()) return Replaced::kDone;
  if (!Matches(it->second, match)) return Replaced::kLeft;
  entries.erase(it);
  return Replaced::kDone;
}

Lookup MemoryCredentialStore::Search(std::string_view user, std::vector<std::string>& targets) {
  if (unreachable) return Lookup::kUnreachable;
  targets.clear();
  for (const auto& [target, entry] : entries) {
    if (entry.user == user) targets.push_back(target);
  }
  return targets.empty() ? Lookup::kAbsent : Lookup::kFound;
}

void MemoryCredentialStore::Schedule(std::function<void()> job, KeyringJob kind) {
  if (answers == Answers::kAtOnce) {
    job();
  } else {
    held_.push_back(HeldJob{std::move(job), kind});
  }
}

bool MemoryCredentialStore::HoldsChange() const {
  return std::any_of(held_.begin(), held_.end(),
                     [](const HeldJob& job) { return job.kind == KeyringJob::kChange; });
}

// A late keyring answers a change within the wait, and the reads queued before it with it.
bool MemoryCredentialStore::WaitIdle(double) {
  if (answers == Answers::kLate && HoldsChange()) Release();
  return !HoldsChange();
}

void MemoryCredentialStore::Release() {
  std::vector<HeldJob> jobs = std::move(held_);
  held_.clear();
  for (auto& job : jobs) job.run();
}

// Never destroyed: a detached job may still run in it at the exit.
CredentialStore& GetCredentialStore() {
  static SecretServiceStore* keyring = new SecretServiceStore;
  return g_installed ? *g_installed : *keyring;
}

void InstallCredentialStore(CredentialStore* store) { g_installed = store; }

void SetCredentialWake(std::function<void()> wake) {
  Answers& answers = PendingAnswers();
  std::lock_guard<std::mutex> hold(answers.mutex);
  answers.wake = std::move(wake);
}

void DispatchCredentialAnswers() {
  std::vector<std::function<void()>> arrived;
  {
    Answers& answers = PendingAnswers();
    std::lock_guard<std::mutex> hold(answers.mutex);
    arrived.swap(answers.arrived);
  }
  for (auto& answer : arrived) answer();
}

bool WaitForCredentialStore(double seconds) { return GetCredentialStore().WaitIdle(seconds); }

namespace {

void ReadItem(std::string target, std::function<void(Lookup, SavedItem& saved)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, target = std::move(target), done = std::move(done)] {
    SavedItem saved;
    const Lookup answer = store.Read(target, saved);
    PostAnswer([answer, saved = std::move(saved), done]() mutable {
      if (done) done(answer, saved);
      SecureWipe(saved.value);
    });
  }, KeyringJob::kRead);
}

// A change answered as failed may have been kept all the same, by a keyring whose answer timed
// out while it went on: a failure is only one when the target does not hold what was saved.
bool KeptAfterAll(CredentialStore& store, const std::string& target, std::string_view value,
                  std::string_view id) {
  SavedItem held;
  const bool kept =
      store.Read(target, held) == Lookup::kFound && held.value == value && held.id == id;
  if (kept) Log("Keyring: a write answered as failed was kept after all");
  SecureWipe(held.value);
  return kept;
}

}  // namespace

std::string NewSignInId() {
  std::string bytes;
  if (!RandomBytes(16, bytes)) {
    // Without one, the sign-in is not saved anew (ReplaceCredentialIf).
    Log("Keyring: no random bytes for a sign-in's identity");
    return {};
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const unsigned char byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0xf];
  }
  return id;
}

void ReadKeyring(std::string target, std::function<void(Lookup, std::string& value)> done) {
  ReadItem(std::move(target), [done = std::move(done)](Lookup answer, SavedItem& saved) {
    if (done) done(answer, saved.value);
  });
}

void WriteKeyring(std::string target, std::string user, std::string value,
                  std::function<void(bool)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, target = std::move(target), user = std::move(user),
                  value = std::move(value), done = std::move(done)]() mutable {
    const bool stored = store.Write(target, user, value) || KeptAfterAll(store, target, value, {});
    SecureWipe(value);
    if (done) PostAnswer([stored, done] { done(stored); });
  }, KeyringJob::kChange);
}

std::string CredentialTarget(std::string_view key) {
  return std::string(kTargetPrefix) + std::string(key);
}

void SaveCredential(std::string_view key, std::string value, std::function<void(bool)> done) {
  ReplaceCredentialIf(key, nullptr, SavedItem{std::move(value), NewSignInId()},
                      [done = std::move(done)](Replaced result, const std::string&) {
                        if (done) done(result != Replaced::kFailed);
                      });
}

void LoadCredential(std::string_view key,
                    std::function<void(bool found, SavedItem& saved)> done) {
  ReadItem(CredentialTarget(key), [done = std::move(done)](Lookup answer, SavedItem& saved) {
    done(answer == Lookup::kFound && !saved.value.empty(), saved);
  });
}

void DeleteCredential(std::string_view key, std::function<void(bool)> done) {
  ReplaceCredentialIf(key, nullptr, std::nullopt,
                      [done = std::move(done)](Replaced result, const std::string&) {
                        if (done) done(result == Replaced::kDone);
                      });
}

namespace {

// Saves `value` under the target while `still` accepts what is saved there (as ReplaceCredentialIf
// does); `changed` gets the identity the item saved has.
Replaced StoreIf(CredentialStore& store, const std::string& target,
                 const std::function<bool(const SavedItem*)>& still, const SavedItem& value,
                 std::string& changed) {
  SavedItem held;
  const Lookup read = still ? store.Read(target, held) : Lookup::kAbsent;
  const bool over_held = read == Lookup::kFound;
  Replaced result = Replaced::kLeft;
  if (read == Lookup::kUnreachable) {
    result = Replaced::kFailed;
  } else if (!still || still(over_held ? &held : nullptr)) {
    // The item accepted keeps its identity: a copy that knows it by it still does.
    changed = over_held && !held.id.empty() ? held.id : value.id;
    if (!over_held && value.id.empty()) {
      // The keyring matches a store on its attributes: with the target and the user alone, it
      // would replace a sign-in another copy saved there since the read.
      Log("Keyring: the sign-in has no identity (no random bytes for one) and is not saved");
      result = Replaced::kFailed;
    } else {
      result = over_held ? store.Replace(target, held, value.value, value.id)
                         : store.Add(target, kUserName, value, !still);
      if (result == Replaced::kFailed && KeptAfterAll(store, target, value.value, changed)) {
        result = Replaced::kDone;
      }
    }
  }
  SecureWipe(held.value);
  return result;
}

// Removes every item under the target that `still` accepts (as ReplaceCredentialIf does);
// `changed` gets the identity of the first one removed.
Replaced RemoveIf(CredentialStore& store, const std::string& target,
                  const std::function<bool(const SavedItem*)>& still, std::string& changed) {
  if (!still) {
    return store.Delete(target) || store.Delete(target) ? Replaced::kDone : Replaced::kFailed;
  }
  std::vector<SavedItem> items;
  const Lookup read = store.ReadAll(target, items);
  if (read == Lookup::kUnreachable) return Replaced::kFailed;
  // Nothing saved, and nothing is what it may leave.
  if (items.empty()) return still(nullptr) ? Replaced::kDone : Replaced::kLeft;
  Replaced result = Replaced::kLeft;
  for (const SavedItem& item : items) {
    if (!still(&item)) continue;
    if (changed.empty()) changed = item.id;
    // Tried once more at once, before any later call of the queue: a retry queued behind them
    // could remove a sign-in saved after this one was removed.
    Replaced removed = store.Remove(target, item);
    if (removed == Replaced::kFailed) removed = store.Remove(target, item);
    if (result != Replaced::kFailed) result = removed;
  }
  for (SavedItem& item : items) SecureWipe(item.value);
  return result;
}

}  // namespace

void ReplaceCredentialIf(std::string_view key, std::function<bool(const SavedItem*)> still,
                         std::optional<SavedItem> value,
                         std::function<void(Replaced, const std::string& id)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, target = CredentialTarget(key), still = std::move(still),
                  value = std::move(value), done = std::move(done)]() mutable {
    std::string changed;
    const Replaced result = value ? StoreIf(store, target, still, *value, changed)
                                  : RemoveIf(store, target, still, changed);
    if (value) SecureWipe(value->value);
    if (done) {
      PostAnswer([result, changed = std::move(changed), done] { done(result, changed); });
    }
  }, KeyringJob::kChange);
}

void ReadSavedSignIns(std::function<void(Lookup searched, std::vector<SavedSignIn>& found)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, done = std::move(done)] {
    std::vector<std::string> targets;
    const Lookup searched = store.Search(kUserName, targets);
    std::vector<SavedSignIn> found;
    const std::string_view prefix = kTargetPrefix;
    for (const std::string& target : targets) {
      if (searched != Lookup::kFound || !target.starts_with(prefix)) continue;
      SavedSignIn saved;
      saved.key = target.substr(prefix.size());
      SavedItem item;
      saved.read = store.Read(target, item);
      saved.value = std::move(item.value);
      saved.id = std::move(item.id);
      found.push_back(std::move(saved));
    }
    PostAnswer([searched, found = std::move(found), done]() mutable {
      if (done) done(searched, found);
      for (SavedSignIn& saved : found) SecureWipe(saved.value);
    });
  }, KeyringJob::kRead);
}
