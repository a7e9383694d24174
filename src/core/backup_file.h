// The encrypted backup file: an application backup as the service delivered it, sealed with a
// passphrase. One compact JSON object:
//   {"format":"velmora-backup-encrypted","version":1,"cipher":"AES-256-GCM",
//    "kdf":{"name":"PBKDF2-SHA256","iterations":600000,"salt":<base64 of 16 bytes>},
//    "iv":<base64 of 12 bytes>,"data":<base64 of ciphertext then 16-byte tag>}
// The key is PBKDF2-HMAC-SHA-256 of the passphrase, so both operations take a noticeable fraction
// of a second: run them off the UI thread. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

inline constexpr char kBackupMarker[] = "velmora-backup-encrypted";
inline constexpr int kBackupIterations = 600000;

// True when the marker occurs within the first 400 bytes of the text.
bool IsEncryptedBackup(std::string_view text);

// Seals the plaintext under the passphrase; on success `out` holds the file text. On failure
// (the random generator or the cipher failed) returns false with `out` untouched.
bool EncryptBackup(std::string_view plaintext, std::string_view passphrase, std::string& out);

// Opens a file text. On success `plaintext` holds the backup; on failure `error` holds one of:
// "This isn't an encrypted Velmora backup.", "The encrypted backup is damaged.",
// "Could not derive the key.", "Wrong passphrase, or the file was modified."
bool DecryptBackup(std::string_view file_text, std::string_view passphrase,
                   std::string& plaintext, std::string& error);
