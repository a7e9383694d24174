// The storage side of the app lock: lock.dat (the lock's settings and failure counters, sealed to
// this user on this machine), the passcode's key derivation, and the sealed form of the saved
// session token. Stateless free functions; everything runs on the UI thread except DeriveKeys.
//
//   lock.dat = base64( nonce | AES-256-GCM(compact JSON) | tag ), additional data: the
//              description and the entropy text; the key: a random per-user key from the keyring
//              (a 0600 file in the data folder where no keyring answers) hashed with
//              /etc/machine-id, so a copy does not open for another user or on another machine.
//   token   = "VDLK1:" base64( nonce | AES-256-GCM(token) | tag ) under the passcode's key.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/credential_store.h"

namespace applock {

inline constexpr char kSealPrefix[] = "VDLK1:";
inline constexpr int32_t kDefaultIterations = 600000;
inline constexpr int32_t kMinIterations = 100000;
// Above this the file is taken as damaged: a derivation would freeze unlocking for minutes.
inline constexpr int32_t kMaxIterations = 10000000;
inline constexpr int32_t kMaxFailures = 10;
inline constexpr size_t kSaltSize = 16;
inline constexpr size_t kKeySize = 32;

struct Config {
  bool enabled = false;
  std::string salt;
  std::string verifier;
  int32_t iterations = kDefaultIterations;
  int32_t idle_minutes = 5;
  bool lock_on_minimize = false;
  bool lock_on_system_lock = true;
  int32_t failed = 0;
  int64_t lockout_until = 0;

  bool operator==(const Config&) const = default;
};

struct Keys {
  std::string verifier;
  std::string key;
  bool ok = false;
};

// The data folder followed by "/lock.dat".
std::string LockFilePath();
enum class Written { kSaved, kUnchanged, kHeld, kFailed };
// Whether anything stands at lock.dat's path, readable or not.
bool LockFileExists();
// What tells this version of lock.dat from any other without opening it (the stamp LoadConfig
// gives); empty when there is none.
std::string LockFileStamp();

// The compact JSON of a Config, and its strict reading (the checks of a damaged file included).
std::string ConfigToJson(const Config& config);
bool ConfigFromJson(std::string_view text, Config& config);

// The per-user keys that seal lock.dat, raw (empty where there is none): the one kept in the
// keyring and the one in lock.key, the fallback where no keyring answers.
struct UserKeys {
  UserKeys() = default;
  UserKeys(const UserKeys&) = delete;
  UserKeys& operator=(const UserKeys&) = delete;
  ~UserKeys();
  bool Any() const { return !keyring.empty() || !file.empty(); }

  bool asked = false;  // the keyring has answered
  Lookup keyring_answer = Lookup::kAbsent;
  std::string keyring;
  std::string file;
};

// Asks the keyring for its key (asynchronously) and reads lock.key; `done` runs on the UI thread
// once both are in `keys`.
void ReadUserKeys(std::shared_ptr<UserKeys> keys, std::function<void()> done);
// Makes a key when there is none. The keyring keeps it only when it answered that it holds none:
// one that did not answer may hold the key of an existing lock.dat, which is never replaced.
// Otherwise, or when the keyring refuses it, lock.key does. `done` (UI thread, possibly before
// this returns) gets whether a key is now there.
void MakeUserKey(std::shared_ptr<UserKeys> keys, std::function<void(bool)> done);

// entropy: the settings' lock_entropy text, bound into the seal. Opening tries the keyring's
// key, then lock.key's; sealing uses the keyring's where there is one, and fails without a key.
// stamp: tells one written version of lock.dat from any other (every save seals with a fresh
// nonce); empty when no file could be read, or none was written.
bool LoadConfig(Config& config, std::string_view entropy, const UserKeys& keys,
                std::string* stamp = nullptr);
bool SaveConfig(const Config& config, std::string_view entropy, const UserKeys& keys,
                std::string* stamp = nullptr);

// lock.dat as it was read: the defaults when it did not load.
struct LockFileState {
  Config config;
  bool loaded = false;
  std::string stamp;
};

// Runs `change` on lock.dat as it is now and writes the Config it returns (none: nothing to
// write; the lock off: no lock, so the file is removed), under an exclusive lock of the file, so
// that two running copies of the program change it one after the other and each change lands on
// the other's. Another process that holds the lock is waited for only up to `patience_seconds`
// (the window never waits): `change` then runs on a plain read (the file is only ever replaced
// whole) and nothing is written (kHeld). Where the lock file cannot be made at all, no other copy
// can hold it either, and the file is changed without it. `now` gets lock.dat as it is after the
// call: what was written, or what was read.
Written UpdateLockFile(std::string_view entropy, const UserKeys& keys,
                       const std::function<std::optional<Config>(const LockFileState&)>& change,
                       LockFileState* now = nullptr, double patience_seconds = 0);

Keys DeriveKeys(std::string_view passcode, const std::string& salt, int32_t iterations);
bool ConstantTimeEquals(const std::string& a, const std::string& b);
bool HasSealPrefix(std::string_view text);
std::string SealTokenWithKey(const std::string& key, const std::string& token);
bool OpenToken(const std::string& key, std::string_view sealed, std::string& token);

// Which saved sign-in a change may replace or remove: this copy's own. What the keyring holds
// then is a sign-in whose identity is one of `ids` (one this copy wrote or read: another copy
// that stores it again, sealed under its passcode's key or plain, keeps its identity), or is one
// of `values` (a value this copy wrote or read), or holds one of `tokens` (this copy's session's)
// plain or sealed under one of `keys` (the passcode's keys this copy holds now). Nothing is
// allowed too where `or_none`; anything where `any` (a sign-in made now replaces whatever was
// saved before). Another running copy may have saved a later sign-in since, of this account too:
// it has an identity of its own, and stays.
struct SignInBasis {
  SignInBasis() = default;
  SignInBasis(const SignInBasis&) = delete;
  SignInBasis& operator=(const SignInBasis&) = delete;
  ~SignInBasis();
  bool Holds(const SavedItem* saved) const;

  std::vector<std::string> ids;
  std::vector<std::string> values;
  std::vector<std::string> tokens;
  std::vector<std::string> keys;
  bool or_none = false;
  bool any = false;
};
// The one way the program saves (`value`: the sign-in's value and identity) or removes (none)
// the saved sign-in of `server`: only while the keyring holds what `basis` allows, and on that
// item alone. `done` gets what became of it, and the identity of the item changed.
void ChangeSavedSignIn(const std::string& server, std::shared_ptr<const SignInBasis> basis,
                       std::optional<SavedItem> value,
                       std::function<void(Replaced, const std::string& id)> done = {});

// Lockout seconds after the n-th wrong passcode in a row: 0 below 5, then 30 doubling.
int64_t LockoutSeconds(int failed);
// "Wrong passcode." and, from the 3rd on, the attempts left before the sign-out.
std::string WrongPasscodeText(int failed);
// The passcode rules; empty when the passcode may be used.
std::string ValidatePasscode(std::string_view passcode, std::string_view confirm);

}  // namespace applock
