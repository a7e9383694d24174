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

const SecretSchema* Schema() {
  static const SecretSchema schema = [] {
    SecretSchema s{};
    s.name = "com.velmora.Desktop.Credential";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0] = {"target", SECRET_SCHEMA_ATTRIBUTE_STRING};
    s.attributes[1] = {"user", SECRET_SCHEMA_ATTRIBUTE_STRING};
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

// A look-up finds nothing also where the item is in a locked collection whose unlock prompt was
// dismissed (or could not be shown): a search that unlocks nothing tells the two apart.
bool LockedItemExists(const std::string& target) {
  GError* error = nullptr;
  GList* items = secret_password_search_sync(Schema(), SECRET_SEARCH_ALL, nullptr, &error,
                                             "target", target.c_str(), nullptr);
  if (error) {
    ReportFailure(error);
    return true;
  }
  const bool found = items != nullptr;
  g_list_free_full(items, g_object_unref);
  if (found) Log("Keyring: the saved item is in a locked collection and could not be read");
  return found;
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

Lookup SecretServiceStore::Read(std::string_view target, std::string& value) {
  const std::string t(target);
  GError* error = nullptr;
  SecretValue* secret =
      secret_password_lookup_binary_sync(Schema(), nullptr, &error, "target", t.c_str(), nullptr);
  if (error) {
    ReportFailure(error);
    return Lookup::kUnreachable;
  }
  if (!secret) return LockedItemExists(t) ? Lookup::kUnreachable : Lookup::kAbsent;
  gsize size = 0;
  const gchar* bytes = secret_value_get(secret, &size);
  value.assign(bytes, size);
  secret_value_unref(secret);
  return Lookup::kFound;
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

Lookup MemoryCredentialStore::Read(std::string_view target, std::string& value) {
  ++reads;
  if (unreachable || locked) return Lookup::kUnreachable;
  const auto it = entries.find(target);
  if (it == entries.end()) return Lookup::kAbsent;
  value = it->second.value;
  return Lookup::kFound;
}

bool MemoryCredentialStore::Write(std::string_view target, std::string_view user,
                                  std::string_view value) {
  if (fail || unreachable || locked) return false;
  entries.insert_or_assign(std::string(target), Entry{std::string(user), std::string(value)});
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

void ReadKeyring(std::string target, std::function<void(Lookup, std::string& value)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, target = std::move(target), done = std::move(done)] {
    std::string value;
    const Lookup answer = store.Read(target, value);
    PostAnswer([answer, value = std::move(value), done]() mutable {
      if (done) done(answer, value);
      SecureWipe(value);
    });
  }, KeyringJob::kRead);
}

namespace {

bool WriteOrKept(CredentialStore& store, const std::string& target, std::string_view user,
                 const std::string& value) {
  if (store.Write(target, user, value)) return true;
  // A keyring whose answer timed out may have gone on and kept it: a failure is only one when it
  // does not hold the value.
  std::string held;
  const bool kept = store.Read(target, held) == Lookup::kFound && held == value;
  if (kept) Log("Keyring: a write answered as failed was kept after all");
  SecureWipe(held);
  return kept;
}

}  // namespace

void WriteKeyring(std::string target, std::string user, std::string value,
                  std::function<void(bool)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, target = std::move(target), user = std::move(user),
                  value = std::move(value), done = std::move(done)]() mutable {
    const bool stored = WriteOrKept(store, target, user, value);
    SecureWipe(value);
    if (done) PostAnswer([stored, done] { done(stored); });
  }, KeyringJob::kChange);
}

std::string CredentialTarget(std::string_view key) {
  return std::string(kTargetPrefix) + std::string(key);
}

void SaveCredential(std::string_view key, std::string value, std::function<void(bool)> done) {
  WriteKeyring(CredentialTarget(key), kUserName, std::move(value), std::move(done));
}

void LoadCredential(std::string_view key,
                    std::function<void(bool found, std::string& value)> done) {
  ReadKeyring(CredentialTarget(key), [done = std::move(done)](Lookup answer, std::string& value) {
    done(answer == Lookup::kFound && !value.empty(), value);
  });
}

void DeleteCredential(std::string_view key, std::function<void(bool)> done) {
  ReplaceCredentialIf(key, nullptr, std::nullopt, [done = std::move(done)](Replaced result) {
    if (done) done(result == Replaced::kDone);
  });
}

void ReplaceCredentialIf(std::string_view key, std::function<bool(const std::string*)> still,
                         std::optional<std::string> value, std::function<void(Replaced)> done) {
  CredentialStore& store = GetCredentialStore();
  store.Schedule([&store, target = CredentialTarget(key), still = std::move(still),
                  value = std::move(value), done = std::move(done)]() mutable {
    Replaced result = Replaced::kLeft;
    std::string held;
    const Lookup read = still ? store.Read(target, held) : Lookup::kAbsent;
    if (read == Lookup::kUnreachable) {
      result = Replaced::kFailed;
    } else if (!still || still(read == Lookup::kFound ? &held : nullptr)) {
      // A delete is tried once more at once, before any later call of the queue: a retry queued
      // behind them could delete a sign-in saved after this one was removed.
      const bool changed = value ? WriteOrKept(store, target, kUserName, *value)
                                 : store.Delete(target) || store.Delete(target);
      result = changed ? Replaced::kDone : Replaced::kFailed;
    }
    SecureWipe(held);
    if (value) SecureWipe(*value);
    if (done) PostAnswer([result, done] { done(result); });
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
      saved.read = store.Read(target, saved.value);
      found.push_back(std::move(saved));
    }
    PostAnswer([searched, found = std::move(found), done]() mutable {
      if (done) done(searched, found);
      for (SavedSignIn& saved : found) SecureWipe(saved.value);
    });
  }, KeyringJob::kRead);
}
