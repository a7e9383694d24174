/*
 * Keeps the app lock's settings in lock.dat, sealed with AES-GCM under a per-user random key that
 * lives in the keyring, or in a key file of the data folder when the keyring cannot take it,
 * hashed with the machine id before use. Every change of lock.dat goes through UpdateLockFile,
 * which reads, asks the caller for the next state and writes or removes under lock.dat.lck. A
 * passcode is stretched by DeriveKeys into a verifier kept in lock.dat and a key that seals
 * session tokens (SealTokenWithKey, OpenToken). SignInBasis and ChangeSavedSignIn replace a saved
 * sign-in only while it is still one this copy knows. The lockout schedule, the wrong-passcode
 * text and passcode rules close the file.
 */
#include "app/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"

namespace applock {
namespace {

constexpr char kDescription[] = "VelmoraDesktop app lock";
constexpr char kKeyTarget[] = "app-lock-key";
constexpr char kKeyFile[] = "/lock.key";
constexpr char kLockSuffix[] = ".lck";
constexpr char kUnreadable[] = "applock: lock.dat unreadable (different user/machine or modified)";
constexpr size_t kMinPasscode = 6;
constexpr size_t kMaxPasscode = 64;
// One week: 60 × 24 × 7 = 10080 minutes is the largest idle value lock.dat may hold.
constexpr int64_t kMaxIdleMinutes = 60 * 24 * 7;

std::string MachineId() {
  std::string id;
  // Without the file the id is empty and the key is hashed with nothing added. Trailing newlines
  // and spaces are trimmed so the same machine always gives the same hash.
  if (!ReadFileAll("/etc/machine-id", id, 4096)) return {};
  while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
  return id;
}

std::string KeyFilePath() { return DataDir() + kKeyFile; }

// A stored key's text; false when it is no key.
bool DecodeKey(std::string& text, std::string& raw) {
  std::string decoded;
  // Only a decoded value of exactly kKeySize bytes counts; the encoded text is wiped either way,
  // and `raw` is left as it was on failure.
  const bool ok = Base64Decode(text, decoded) && decoded.size() == kKeySize;
  SecureWipe(text);
  if (ok) raw = std::move(decoded);
  SecureWipe(decoded);
  return ok;
}

void ReadKeyFile(UserKeys& keys) {
  std::string text;
  if (ReadFileAll(KeyFilePath(), text, 1024)) DecodeKey(text, keys.file);
  SecureWipe(text);
}

void KeepInFile(const std::shared_ptr<UserKeys>& keys, std::string& fresh,
                const std::function<void(bool)>& done) {
  // Taken where the keyring answered anything but "absent", or refused the new key.
  Log("applock: no keyring; the lock file's key is kept in a file of the data folder");
  std::string encoded = Base64Encode(fresh);
  const bool kept = WriteFileAtomic(KeyFilePath(), encoded);
  SecureWipe(encoded);
  // The in-memory key is set only once the file holds it, so a failed write leaves no key that the
  // next start could not read back.
  if (kept) keys->file = fresh;
  SecureWipe(fresh);
  if (done) done(kept);
}

// The file's key: hashed with the machine, so that a copy does not open elsewhere.
std::string SealKey(const std::string& raw) {
  // A lock.dat and key copied to another machine hash to another key there, and the file does not
  // open.
  std::string bound = raw + MachineId();
  std::string key = Sha256(bound);
  SecureWipe(bound);
  return key;
}

std::string Aad(std::string_view entropy) {
  // The NUL separates the fixed text from the entropy, so a blob sealed with other entropy fails
  // authentication rather than opening.
  std::string aad = kDescription;
  aad.push_back('\0');
  aad.append(entropy);
  return aad;
}

bool Seal(std::string_view plain, std::string_view entropy, const UserKeys& keys,
          std::string& blob) {
  if (!keys.Any()) return false;
  // The keyring's key is preferred; the file's is used only when the keyring holds none.
  std::string key = SealKey(keys.keyring.empty() ? keys.file : keys.keyring);
  std::string nonce;
  if (key.size() != kKeySize || !RandomBytes(kGcmNonceSize, nonce)) {
    SecureWipe(key);
    return false;
  }
  std::string data(plain);
  std::string tag;
  const bool ok = AesGcm(true, key, nonce, data, tag, Aad(entropy));
  SecureWipe(key);
  if (!ok) {
    SecureWipe(data);
    return false;
  }
  // Layout: nonce, then ciphertext, then tag; Unseal splits the blob the same way.
  blob = nonce + data + tag;
  return true;
}

// Tries the keyring's key, then the file's: a file sealed while the keyring did not answer
// carries the file's key.
bool Unseal(std::string_view blob, std::string_view entropy, const UserKeys& keys,
            std::string& plain) {
  // Too short to hold a nonce and a tag: nothing to try.
  if (blob.size() < kGcmNonceSize + kGcmTagSize) return false;
  for (const std::string* raw : {&keys.keyring, &keys.file}) {
    if (raw->empty()) continue;
    std::string key = SealKey(*raw);
    // Copied afresh for each key, because a failed open may leave `data` changed.
    std::string data(blob.substr(kGcmNonceSize, blob.size() - kGcmNonceSize - kGcmTagSize));
    std::string tag(blob.substr(blob.size() - kGcmTagSize));
    const bool ok = key.size() == kKeySize &&
                    AesGcm(false, key, blob.substr(0, kGcmNonceSize), data, tag, Aad(entropy));
    SecureWipe(key);
    if (ok) {
      plain = std::move(data);
      return true;
    }
    SecureWipe(data);
  }
  return false;
}

// An integer member that must fit the field: a fraction, text that is no number or a value out
// of range marks the file as damaged.
bool ReadInt(const json::Value& root, std::string_view name, int64_t fallback, int64_t low,
             int64_t high, int64_t& out) {
  const json::Value* v = root.Find(name);
  if (!v) {
    out = fallback;
    return true;
  }
  if (v->kind != json::Kind::Number && v->kind != json::Kind::String) return false;
  // The minimum serves as the fallback for text that is no number, so a stored value equal to it
  // is refused too.
  const int64_t value = v->AsInt(std::numeric_limits<int64_t>::min());
  if (value == std::numeric_limits<int64_t>::min()) return false;
  // A fraction is refused: 2.5 converts to 2, and 2.0 differs from 2.5.
  if (v->kind == json::Kind::Number && static_cast<double>(value) != v->number) return false;
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool ReadBytes(const json::Value& root, std::string_view name, std::string& out) {
  return Base64Decode(root.Get(name).AsString(), out);
}

// lock.dat's lock (lock.dat.lck): every change of lock.dat is made under it.
class Guard : public FileLock {
 public:
  explicit Guard(double patience_seconds)
      : FileLock(LockFilePath() + kLockSuffix, patience_seconds) {}
};

bool RemoveUnderGuard() { return unlink(LockFilePath().c_str()) == 0 || errno == ENOENT; }

}  // namespace

UserKeys::~UserKeys() {
  SecureWipe(keyring);
  SecureWipe(file);
}

void ReadUserKeys(std::shared_ptr<UserKeys> keys, std::function<void()> done) {
  ReadKeyring(CredentialTarget(kKeyTarget),
              [keys, done = std::move(done)](Lookup answer, std::string& text) {
                keys->asked = true;
                keys->keyring_answer = answer;
                // The answer is kept even when the text does not decode, so MakeUserKey can tell a
                // key that is there from none.
                if (answer == Lookup::kFound) DecodeKey(text, keys->keyring);
                ReadKeyFile(*keys);
                if (done) done();
              });
}

void MakeUserKey(std::shared_ptr<UserKeys> keys, std::function<void(bool)> done) {
  if (keys->Any()) {
    if (done) done(true);
    return;
  }
  // A fresh key is made only after the keyring was asked, so an existing key is never replaced by
  // a new one.
  if (!keys->asked) {
    ReadUserKeys(keys, [keys, done] {
      if (keys->Any()) {
        if (done) done(true);
      } else {
        MakeUserKey(keys, done);
      }
    });
    return;
  }
  std::string fresh;
  if (!RandomBytes(kKeySize, fresh)) {
    if (done) done(false);
    return;
  }
  // Only a keyring that answered that no key is there is written to; any other answer keeps the
  // new key in the file and leaves the keyring's entry as it is.
  if (keys->keyring_answer != Lookup::kAbsent) {
    KeepInFile(keys, fresh, done);
    return;
  }
  WriteKeyring(CredentialTarget(kKeyTarget), "lock", Base64Encode(fresh),
               [keys, fresh, done](bool stored) mutable {
                 if (!stored) {
                   KeepInFile(keys, fresh, done);
                   return;
                 }
                 keys->keyring = fresh;
                 SecureWipe(fresh);
                 if (done) done(true);
               });
  SecureWipe(fresh);
}

std::string LockFilePath() { return DataDir() + "/lock.dat"; }

bool LockFileExists() {
  struct stat st{};
  // lstat: a symbolic link at the path counts as a file there.
  return lstat(LockFilePath().c_str(), &st) == 0;
}

std::string LockFileStamp() {
  std::string text;
  if (!ReadFileAll(LockFilePath(), text, 64 * 1024)) return {};
  // The hash of the file as stored; SaveConfig and LoadConfig record the same hash, so a differing
  // stamp means another copy replaced lock.dat. Empty when it cannot be read.
  return Sha256(text);
}

std::string ConfigToJson(const Config& c) {
  json::Value root = json::Value::Object();
  root.Set("v", 1);
  root.Set("enabled", c.enabled);
  root.Set("salt", Base64Encode(c.salt));
  root.Set("verifier", Base64Encode(c.verifier));
  root.Set("iterations", c.iterations);
  root.Set("idle_minutes", c.idle_minutes);
  root.Set("lock_on_minimize", c.lock_on_minimize);
  root.Set("lock_on_system_lock", c.lock_on_system_lock);
  root.Set("failed", c.failed);
  root.Set("lockout_until", c.lockout_until);
  return root.Dump(false);
}

bool ConfigFromJson(std::string_view text, Config& config) {
  const json::Value root = json::Parse(text);
  // Only version 1 is read; anything else counts as unreadable.
  if (root.kind != json::Kind::Object || root.Get("v").AsInt(0) != 1) return false;
  Config c;
  c.enabled = root.Get("enabled").AsBool(false);
  if (!ReadBytes(root, "salt", c.salt) || !ReadBytes(root, "verifier", c.verifier)) return false;
  int64_t iterations, idle, failed, lockout;
  // Missing members take the fallbacks: the default iterations, 5 idle minutes, no failures, no
  // lockout. A stored count at kMaxFailures or above is refused as damage.
  if (!ReadInt(root, "iterations", kDefaultIterations, 1, kMaxIterations, iterations) ||
      !ReadInt(root, "idle_minutes", 5, 0, kMaxIdleMinutes, idle) ||
      !ReadInt(root, "failed", 0, 0, kMaxFailures - 1, failed) ||
      !ReadInt(root, "lockout_until", 0, 0, std::numeric_limits<int64_t>::max() / 2, lockout)) {
    return false;
  }
  c.iterations = static_cast<int32_t>(iterations);
  c.idle_minutes = static_cast<int32_t>(idle);
  c.failed = static_cast<int32_t>(failed);
  c.lockout_until = lockout;
  c.lock_on_minimize = root.Get("lock_on_minimize").AsBool(false);
  c.lock_on_system_lock = root.Get("lock_on_system_lock").AsBool(true);
  // An enabled lock must carry a full salt, a key-sized verifier and at least kMinIterations; the
  // settings of a lock turned off need none.
  if (c.enabled && (c.salt.size() < kSaltSize || c.verifier.size() != kKeySize ||
                    c.iterations < kMinIterations)) {
    return false;
  }
  config = std::move(c);
  return true;
}

bool LoadConfig(Config& config, std::string_view entropy, const UserKeys& keys,
                std::string* stamp) {
  // Cleared first, so a failed read leaves the defaults and no stamp.
  config = Config{};
  if (stamp) stamp->clear();
  std::string text;
  if (!ReadFileAll(LockFilePath(), text, 64 * 1024)) return false;
  // Stamped before unsealing: a file that does not open still has a stamp, which the caller can
  // remember so as not to read it again until it changes.
  if (stamp) *stamp = Sha256(text);
  std::string blob;
  std::string plain;
  if (!Base64Decode(text, blob) || !Unseal(blob, entropy, keys, plain)) {
    // Without the keyring's answer the key that opens it may be the one missing: the caller
    // says that instead.
    if (keys.asked && keys.keyring_answer != Lookup::kUnreachable) Log("%s", kUnreadable);
    return false;
  }
  const bool ok = ConfigFromJson(plain, config);
  SecureWipe(plain);
  return ok;
}

bool SaveConfig(const Config& config, std::string_view entropy, const UserKeys& keys,
                std::string* stamp) {
  std::string text = ConfigToJson(config);
  std::string blob;
  const bool sealed = Seal(text, entropy, keys, blob);
  SecureWipe(text);
  if (!sealed) return false;
  const std::string file = Base64Encode(blob);
  if (!WriteFileAtomic(LockFilePath(), file)) return false;
  // Hashes the encoded text as written, the same text LockFileStamp hashes.
  if (stamp) *stamp = Sha256(file);
  return true;
}

Written UpdateLockFile(std::string_view entropy, const UserKeys& keys,
                       const std::function<std::optional<Config>(const LockFileState&)>& change,
                       LockFileState* now, double patience_seconds) {
  // Held across read, change and write, so no other process changes lock.dat between the read and
  // the write.
  const Guard guard(patience_seconds);
  LockFileState state;
  state.loaded = LoadConfig(state.config, entropy, keys, &state.stamp);
  // `change` sees the file as it is now and returns nothing to leave it alone, which gives
  // kUnchanged.
  const std::optional<Config> next = change(state);
  Written written = Written::kUnchanged;
  if (next && guard.HeldElsewhere()) {
    written = Written::kHeld;
  } else if (next && !next->enabled) {
    written = RemoveUnderGuard() ? Written::kSaved : Written::kFailed;
    if (written == Written::kSaved) state = LockFileState{};
  } else if (next) {
    written = SaveConfig(*next, entropy, keys, &state.stamp) ? Written::kSaved : Written::kFailed;
    if (written == Written::kSaved) {
      state.config = *next;
      state.loaded = true;
    }
  }
  if (now) *now = std::move(state);
  return written;
}

Keys DeriveKeys(std::string_view passcode, const std::string& salt, int32_t iterations) {
  Keys keys;
  // One PBKDF2 run gives 2 × kKeySize bytes: the first half is hashed into the verifier kept in
  // lock.dat, the second is the key sealing tokens, so the stored verifier does not hold the key
  // itself.
  std::string both;
  if (iterations < 1 ||
      !Pbkdf2Sha256(passcode, salt, static_cast<uint32_t>(iterations), 2 * kKeySize, both)) {
    Log("applock: PBKDF2 failed");
    return keys;
  }
  std::string first = both.substr(0, kKeySize);
  keys.verifier = Sha256(first);
  keys.key = both.substr(kKeySize);
  SecureWipe(first);
  SecureWipe(both);
  // ok is false where PBKDF2 failed or gave no output; callers must not use the keys then.
  keys.ok = !keys.verifier.empty();
  return keys;
}

bool ConstantTimeEquals(const std::string& a, const std::string& b) {
  // Two empty strings never match, so an empty verifier or token is never accepted.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char acc = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    // Every byte is visited whatever the first difference, so the time taken does not show where
    // it lies.
    acc |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return acc == 0;
}

bool HasSealPrefix(std::string_view text) { return text.starts_with(kSealPrefix); }

std::string SealTokenWithKey(const std::string& key, const std::string& token) {
  if (key.size() != kKeySize) return {};
  std::string nonce;
  if (!RandomBytes(kGcmNonceSize, nonce)) return {};
  std::string data = token;
  std::string tag;
  if (!AesGcm(true, key, nonce, data, tag)) {
    SecureWipe(data);
    return {};
  }
  // The prefix marks a sealed token, telling it from a plain one in the keyring.
  return kSealPrefix + Base64Encode(nonce + data + tag);
}

bool OpenToken(const std::string& key, std::string_view sealed, std::string& token) {
  // A plain token or a wrong-size key is refused before any decoding.
  if (key.size() != kKeySize || !HasSealPrefix(sealed)) return false;
  std::string raw;
  if (!Base64Decode(sealed.substr(sizeof(kSealPrefix) - 1), raw) ||
      raw.size() < kGcmNonceSize + kGcmTagSize) {
    return false;
  }
  std::string data = raw.substr(kGcmNonceSize, raw.size() - kGcmNonceSize - kGcmTagSize);
  std::string tag = raw.substr(raw.size() - kGcmTagSize);
  if (!AesGcm(false, key, std::string_view(raw).substr(0, kGcmNonceSize), data, tag)) {
    return false;
  }
  token = std::move(data);
  return true;
}

SignInBasis::~SignInBasis() {
  for (std::vector<std::string>* secrets : {&values, &tokens, &keys}) {
    for (std::string& secret : *secrets) SecureWipe(secret);
  }
}

bool SignInBasis::Holds(const SavedItem* saved) const {
  if (any) return true;
  // No saved sign-in, or an empty one, is held only where the basis allows none.
  if (!saved || saved->value.empty()) return or_none;
  if (!saved->id.empty() &&
      std::find(ids.begin(), ids.end(), saved->id) != ids.end()) {
    return true;
  }
  const auto one_of = [](const std::vector<std::string>& known, const std::string& text) {
    return std::any_of(known.begin(), known.end(), [&](const std::string& value) {
      return !value.empty() && ConstantTimeEquals(value, text);
    });
  };
  if (one_of(values, saved->value) || one_of(tokens, saved->value)) return true;
  for (const std::string& key : keys) {
    std::string token;
    if (!OpenToken(key, saved->value, token)) continue;
    // Opened: the token it holds decides.
    const bool own = one_of(tokens, token);
    SecureWipe(token);
    return own;
  }
  return false;
}

void ChangeSavedSignIn(const std::string& server, std::shared_ptr<const SignInBasis> basis,
                       std::optional<SavedItem> value,
                       std::function<void(Replaced, const std::string& id)> done) {
  std::function<bool(const SavedItem*)> still;
  // With `any` no condition is built: whatever is saved is replaced.
  if (!basis->any) still = [basis](const SavedItem* saved) { return basis->Holds(saved); };
  ReplaceCredentialIf(server, std::move(still), std::move(value), std::move(done));
}

int64_t LockoutSeconds(int failed) {
  if (failed < 5 || failed >= kMaxFailures) return 0;
  // Doubles from 30 s at the fifth failure: 5 → 30, 6 → 60, 7 → 120; none below five or at
  // kMaxFailures, where the user is signed out instead.
  return int64_t{30} << (failed - 5);
}

std::string WrongPasscodeText(int failed) {
  std::string text = "Wrong passcode.";
  const int left = kMaxFailures - failed;
  // The warning starts with seven attempts left: with 3 left it reads "Wrong passcode. 3 attempts
  // left before you are signed out."
  if (left <= 7 && left > 0) {
    text += StrFormat(" %d attempt%s left before you are signed out.", left,
                      left == 1 ? "" : "s");
  }
  return text;
}

std::string ValidatePasscode(std::string_view passcode, std::string_view confirm) {
  // Lengths count bytes, not characters.
  if (passcode.size() < kMinPasscode) {
    return StrFormat("Passcode must be at least %zu characters.", kMinPasscode);
  }
  if (passcode.size() > kMaxPasscode) {
    return StrFormat("Passcode must be at most %zu characters.", kMaxPasscode);
  }
  if (confirm != passcode) return "Passcodes do not match.";
  // Safe to index: the length was checked first. "aaaaaa" is refused here.
  if (passcode.find_first_not_of(passcode[0]) == std::string_view::npos) {
    return "Pick a passcode that isn't one repeated character.";
  }
  return {};
}

}  // namespace applock
