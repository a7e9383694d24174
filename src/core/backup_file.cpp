#include "core/backup_file.h"

#include "core/crypto.h"
#include "core/json.h"

namespace {

constexpr size_t kMarkerWindow = 400;
constexpr size_t kSaltSize = 16;
constexpr int64_t kMinIterations = 100000;
constexpr int64_t kMaxIterations = 10000000;

constexpr char kNotABackup[] = "This isn't an encrypted Velmora backup.";
constexpr char kDamaged[] = "The encrypted backup is damaged.";
constexpr char kNoKey[] = "Could not derive the key.";
constexpr char kWrongPassphrase[] = "Wrong passphrase, or the file was modified.";

}  // namespace

bool IsEncryptedBackup(std::string_view text) {
  return text.substr(0, kMarkerWindow).find(kBackupMarker) != std::string_view::npos;
}

bool EncryptBackup(std::string_view plaintext, std::string_view passphrase, std::string& out) {
  std::string salt, nonce;
  if (!RandomBytes(kSaltSize, salt) || !RandomBytes(kGcmNonceSize, nonce)) return false;
  std::string key;
  if (!Pbkdf2Sha256(passphrase, salt, kBackupIterations, kAesKeySize, key)) return false;

  json::Value kdf = json::Value::Object();
  kdf.Set("name", "PBKDF2-SHA256");
  kdf.Set("iterations", kBackupIterations);
  kdf.Set("salt", Base64Encode(salt));
  json::Value file = json::Value::Object();
  file.Set("format", kBackupMarker);
  file.Set("version", 1);
  file.Set("cipher", "AES-256-GCM");
  file.Set("kdf", std::move(kdf));
  file.Set("iv", Base64Encode(nonce));
  file.Set("data", "");
  // The data comes last: it is sealed straight into the text between its quotes, so that a backup
  // of 1 GiB takes the file's text beside it and no more.
  std::string text = file.Dump(false);
  text.resize(text.size() - 2);  // "}
  text.reserve(text.size() + (plaintext.size() + kGcmTagSize + 2) / 3 * 4 + 2);
  const bool sealed = AesGcmSealToBase64(key, nonce, plaintext, text);
  SecureWipe(key);
  if (!sealed) return false;
  text += "\"}";
  out = std::move(text);
  return true;
}

bool DecryptBackup(std::string_view file_text, std::string_view passphrase,
                   std::string& plaintext, std::string& error) {
  json::Value file = json::Parse(file_text);
  const json::Value& kdf = file.Get("kdf");
  if (file.Get("format").AsString() != kBackupMarker || file.Get("version").AsInt(0) != 1 ||
      kdf.Get("name").AsString() != "PBKDF2-SHA256") {
    error = kNotABackup;
    return false;
  }
  const int64_t iterations = kdf.Get("iterations").AsInt(0);
  std::string salt, nonce, data;
  if (iterations < kMinIterations || iterations > kMaxIterations ||
      !Base64Decode(kdf.Get("salt").AsString(), salt) ||
      !Base64Decode(file.Get("iv").AsString(), nonce) ||
      !Base64Decode(file.Get("data").AsString(), data) || data.size() < kGcmTagSize) {
    error = kDamaged;
    return false;
  }
  // The parsed text goes before the data is opened: a backup of 1 GiB would otherwise be held
  // four times over (the file, its parse, the data and the opened copy).
  file = json::Value();
  std::string tag = data.substr(data.size() - kGcmTagSize);
  data.resize(data.size() - kGcmTagSize);

  std::string key;
  if (!Pbkdf2Sha256(passphrase, salt, static_cast<uint32_t>(iterations), kAesKeySize, key)) {
    error = kNoKey;
    return false;
  }
  const bool opened = AesGcm(false, key, nonce, data, tag);
  SecureWipe(key);
  if (!opened) {
    error = kWrongPassphrase;
    return false;
  }
  plaintext = std::move(data);
  return true;
}
