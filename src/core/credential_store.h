// The saved sign-in: one opaque value per server, kept in the desktop's keyring (the Secret
// Service) and never in a file. The keyring sits behind a small interface so that tests, and
// machines without a keyring, use a store in memory instead.
//
// The keyring may take minutes to answer (it can ask the user to choose a password for a new
// keyring first), so the UI thread never calls it: each call below runs on the store's worker,
// in the order made, and its answer comes back on the UI thread through
// DispatchCredentialAnswers (App::Poll).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a keyring read found: a keyring that does not answer is not one that holds nothing.
enum class Lookup { kFound, kAbsent, kUnreachable };

// What a change of one saved item did: kLeft when the keyring held another item there, left as
// it was; kFailed when it could not be read or changed.
enum class Replaced { kDone, kLeft, kFailed };

// One saved item: its value, and where it holds a sign-in, that sign-in's identity. The identity
// is made at random when a sign-in is saved (no secret, and nothing of its token), kept in the
// same keyring item as the attribute "sign_in", which a search reads also while the value is
// sealed by the app lock or its collection is locked, and kept when that sign-in is stored again
// (sealed, sealed under a new passcode, plain), by whichever copy of the program. It tells whose
// the sign-in is: a copy replaces or removes only one whose identity it knows. Empty: an item
// an earlier version saved, or the app lock's key.
struct SavedItem {
  std::string value;
  std::string id;
};
// A new sign-in's identity.
std::string NewSignInId();

// What a scheduled job does to the keyring. The exit waits for changes only: a read's answer is
// of no use once the program ends, and a keyring that never answers one must not hold the exit.
enum class KeyringJob { kRead, kChange };

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // ---- Blocking calls, run by Schedule's jobs ----
  // The item saved under the target; `saved` is replaced only when found. Where the target holds
  // more than one (another copy's change half made), the one made last.
  virtual Lookup Read(std::string_view target, SavedItem& saved) = 0;
  // Every item saved under the target, the one made last first; `saved` is replaced unless the
  // store could not be asked or a value could not be read (kUnreachable). By default as a store
  // that holds one item a target: what Read finds.
  virtual Lookup ReadAll(std::string_view target, std::vector<SavedItem>& saved);
  // Saves the value (any bytes) under the target with the given user name and no identity,
  // replacing what was saved under that target; false when the store did not take it.
  virtual bool Write(std::string_view target, std::string_view user, std::string_view value) = 0;
  // Removes what is saved under the target; true when nothing is left under it (a target with
  // nothing saved included), false when the store could not be asked.
  virtual bool Delete(std::string_view target) = 0;
  // Saves the item (its value, with its identity, which it must have) under the target with the
  // user name. Where `over_any`, whatever else was saved there goes (a sign-in made now);
  // otherwise it stays only where nothing else is saved there, and kLeft says another item stood.
  virtual Replaced Add(std::string_view target, std::string_view user, const SavedItem& item,
                       bool over_any) = 0;
  // Replaces the value of `match` alone, the item saved under the target with its identity (one
  // without an identity, an earlier version's: that holds its value, and takes `id`); kLeft
  // where no such item is there.
  virtual Replaced Replace(std::string_view target, const SavedItem& match,
                           std::string_view value, std::string_view id) = 0;
  // Removes `match` alone, found as Replace finds it: kDone once no such item is there and none
  // else either, kLeft where another item stands there.
  virtual Replaced Remove(std::string_view target, const SavedItem& match) = 0;
  // The targets of every item saved with the user name, found by the items' attributes (readable
  // also where their values are locked); `targets` is replaced unless the store could not be
  // asked (kUnreachable). kAbsent: there is none.
  virtual Lookup Search(std::string_view user, std::vector<std::string>& targets) = 0;

  // Runs a job of the calls above away from the UI thread, one job after another in the order
  // given, whatever their kind.
  virtual void Schedule(std::function<void()> job, KeyringJob kind) = 0;
  // Waits up to `seconds` for the changes scheduled so far, queued (behind a read, too) or
  // running; true when none is left. Reads are not waited for.
  virtual bool WaitIdle(double seconds) = 0;
};

// The Secret Service through libsecret: items of the schema "com.velmora.Desktop.Credential"
// with the attributes "target", "user" and, for a sign-in, "sign_in", in the default
// (persistent) collection. Where no
// Secret Service answers, nothing is saved anywhere; the log says why, once per run. Jobs run on
// a thread of the store's own, started when work arrives and ended when none is left.
class SecretServiceStore final : public CredentialStore {
 public:
  SecretServiceStore();
  Lookup Read(std::string_view target, SavedItem& saved) override;
  Lookup ReadAll(std::string_view target, std::vector<SavedItem>& saved) override;
  bool Write(std::string_view target, std::string_view user, std::string_view value) override;
  bool Delete(std::string_view target) override;
  Replaced Add(std::string_view target, std::string_view user, const SavedItem& item,
               bool over_any) override;
  Replaced Replace(std::string_view target, const SavedItem& match, std::string_view value,
                   std::string_view id) override;
  Replaced Remove(std::string_view target, const SavedItem& match) override;
  Lookup Search(std::string_view user, std::vector<std::string>& targets) override;
  void Schedule(std::function<void()> job, KeyringJob kind) override;
  bool WaitIdle(double seconds) override;

 private:
  struct Queue;
  std::shared_ptr<Queue> queue_;
};

// Values in memory for the run. `fail` makes every write fail, as a store that refuses would;
// `unreachable` answers as a keyring that cannot be asked (reads learn nothing, writes and
// deletes fail); `locked` as one whose collection stays locked (no value can be read, written or
// removed). `answers` says when a job runs: at once (on the calling thread, its answer
// dispatched at the next poll), late (held until Release, or until the exit waits for a change
// among them), or never.
class MemoryCredentialStore final : public CredentialStore {
 public:
  enum class Answers { kAtOnce, kLate, kNever };

  Lookup Read(std::string_view target, SavedItem& saved) override;
  bool Write(std::string_view target, std::string_view user, std::string_view value) override;
  bool Delete(std::string_view target) override;
  Replaced Add(std::string_view target, std::string_view user, const SavedItem& item,
               bool over_any) override;
  Replaced Replace(std::string_view target, const SavedItem& match, std::string_view value,
                   std::string_view id) override;
  Replaced Remove(std::string_view target, const SavedItem& match) override;
  Lookup Search(std::string_view user, std::vector<std::string>& targets) override;
  void Schedule(std::function<void()> job, KeyringJob kind) override;
  bool WaitIdle(double seconds) override;
  // Runs the held jobs in their order.
  void Release();
  size_t Held() const { return held_.size(); }

  // One item a target: the keyring's own state once a change has ended.
  struct Entry {
    std::string user;
    std::string value;
    std::string id = {};  // the sign-in's identity; empty: none (an earlier version's item)
  };
  std::map<std::string, Entry, std::less<>> entries;
  bool fail = false;
  // Writes are kept but answered as failed, as by a keyring whose answer timed out while it
  // went on with the write.
  bool writes_time_out = false;
  int fail_deletes = 0;
  bool unreachable = false;
  bool locked = false;
  Answers answers = Answers::kAtOnce;
  int reads = 0;

 private:
  struct HeldJob {
    std::function<void()> run;
    KeyringJob kind = KeyringJob::kChange;
  };
  bool HoldsChange() const;
  // A change of an item may be made: not where writes fail or the keyring cannot be asked.
  bool Writable() const { return !fail && !unreachable && !locked; }
  std::vector<HeldJob> held_;
};

// The installed store: the Secret Service one unless another was installed. Installing null
// restores it. UI thread.
CredentialStore& GetCredentialStore();
void InstallCredentialStore(CredentialStore* store);

// ---- Asynchronous use, from the UI thread; every `done` runs on the UI thread ----
// What wakes the UI thread when an answer arrives (called on the store's worker, so it must not
// call the functions here). Once this returns, the wake it replaced has ended and never runs
// again.
void SetCredentialWake(std::function<void()> wake);
// Runs the answers that have arrived.
void DispatchCredentialAnswers();
// The exit: waits up to `seconds` for the writes and deletes still queued or running in the
// store (not for reads); true when none is left.
bool WaitForCredentialStore(double seconds);

void ReadKeyring(std::string target, std::function<void(Lookup, std::string& value)> done);
// `done` gets whether the keyring holds the value afterwards: a write answered as failed that it
// kept all the same (its answer timed out while it went on) counts as taken.
void WriteKeyring(std::string target, std::string user, std::string value,
                  std::function<void(bool)> done);

// "VelmoraDesktop:" followed by the key (the API client's normalised base URL).
std::string CredentialTarget(std::string_view key);

// A sign-in saved anew for one server, with the user name "session" and an identity of its own,
// through the installed store: it replaces whatever was saved there.
void SaveCredential(std::string_view key, std::string value, std::function<void(bool)> done = {});
// `found` only when a value exists and is not empty; `saved` holds it and its identity.
void LoadCredential(std::string_view key, std::function<void(bool found, SavedItem& saved)> done);
// Removes whatever is saved for the server; tries twice; false when the store could not remove
// it.
void DeleteCredential(std::string_view key, std::function<void(bool)> done = {});

// Saves `value` (the sign-in's value and identity) for one server, or removes what is saved
// there where `value` is none, only while `still` accepts what the keyring holds for it then
// (null where it holds none), decided on the store's worker after every call made before: another
// copy of the program may have saved another sign-in since this one looked. A save asks about
// the item made last there, a removal about each item there (two stand while another copy's
// save is half made), and every one accepted goes. The change is made on the item accepted
// alone, found by its identity (one an earlier version saved, by its value): an item put there
// meanwhile stays. What is saved there takes the place of an item accepted and keeps its identity
// (one without takes `value`'s); where none was accepted, a sign-in without an identity is not
// saved (kFailed), since nothing would keep it from replacing another copy's. A null `still`
// replaces or removes whatever is saved. `done` gets what became of it and the identity of the
// item changed (empty where none was).
void ReplaceCredentialIf(std::string_view key, std::function<bool(const SavedItem*)> still,
                         std::optional<SavedItem> value,
                         std::function<void(Replaced, const std::string& id)> done = {});

// One saved sign-in as the keyring holds it: its key (the server) and what reading it found.
struct SavedSignIn {
  std::string key;
  Lookup read = Lookup::kAbsent;
  std::string value;
  std::string id;
};
// Every saved sign-in the keyring holds at this moment, whichever server and whichever copy of
// the program saved it, each read: `done` gets them (their values wiped after it returns), or
// kUnreachable when the keyring could not be searched.
void ReadSavedSignIns(std::function<void(Lookup searched, std::vector<SavedSignIn>& found)> done);
