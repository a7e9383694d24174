// Cryptographic helpers: authenticated encryption, key derivation, hashing, random bytes, base64
// and the wiping of secrets. Byte sequences travel in std::string. Every function is stateless and
// safe on any thread; failures come back as false or an empty string, never as an exception.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr size_t kAesKeySize = 32;
inline constexpr size_t kGcmNonceSize = 12;
inline constexpr size_t kGcmTagSize = 16;
inline constexpr size_t kSha256Size = 32;

// AES-256-GCM in place. `tag` is first cut or zero-filled to 16 bytes; encrypting writes it,
// decrypting checks it. On success the old contents of `data` are wiped and replaced by the
// result. On failure (a key that is not 32 bytes, a nonce that is not 12 bytes, a tag that does
// not verify) `data` keeps its contents and nothing of the partial output survives.
// `aad` is authenticated with the data but not encrypted.
[[nodiscard]] bool AesGcm(bool encrypt, std::string_view key, std::string_view nonce,
                          std::string& data, std::string& tag, std::string_view aad = {});

// AES-256-GCM sealing of `plain` that appends the base64 of the ciphertext followed by its tag to
// `out`, a piece at a time: no copy of a large input is made. On failure `out` is as it was.
[[nodiscard]] bool AesGcmSealToBase64(std::string_view key, std::string_view nonce,
                                      std::string_view plain, std::string& out);

// PBKDF2 with HMAC-SHA-256. On success `key` holds `key_size` bytes; on failure it is wiped.
[[nodiscard]] bool Pbkdf2Sha256(std::string_view passphrase, std::string_view salt,
                                uint32_t iterations, size_t key_size, std::string& key);

// The 32-byte digest, or the empty string when hashing fails.
std::string Sha256(std::string_view data);

// `count` bytes from the system's cryptographic generator. False when the generator fails, and
// then `out` is left as it was.
[[nodiscard]] bool RandomBytes(size_t count, std::string& out);

// RFC 4648 base64 with the standard alphabet and "=" padding, on one line.
std::string Base64Encode(std::string_view bytes);

// Strict decoding: the text must be whole four-character groups of the standard alphabet, padded
// with "=" only at the end and with the unused bits of the last group zero. White space, missing
// padding and the URL-safe alphabet are refused. The empty text decodes to no bytes. On failure
// `out` is left as it was.
[[nodiscard]] bool Base64Decode(std::string_view text, std::string& out);

// Overwrites every byte with zero in a way the compiler may not drop, then empties the string
// (its storage is kept).
void SecureWipe(std::string& secret);
void SecureWipe(std::u32string& secret);
// SecureWipe, then frees the storage as well: for a large secret (a whole backup) that must not
// stay resident once it is done with.
void SecureRelease(std::string& secret);

// Frees what the cryptography library keeps for the calling thread. A detached worker calls it
// before it reports that it ended: the library would otherwise free it only as the thread exits,
// which may come after the process has begun to end.
void ReleaseThreadCryptoState();

// Compares two secrets in time that depends only on their lengths.
bool ConstantTimeEqual(std::string_view a, std::string_view b);
