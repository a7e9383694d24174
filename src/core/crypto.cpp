/*
 * Implements the helpers declared in crypto.h on top of OpenSSL's EVP interface. AesGcm and
 * AesGcmSealToBase64 both get a keyed context from StartGcm. AesGcm passes it to RunGcm, which
 * feeds the input in chunks and sets or reads the tag around the final step. The sealing function
 * instead base64-encodes each ciphertext piece with Base64Append as soon as it is produced.
 * Results are built in separate strings and only moved into the caller's arguments on success, and
 * SecureWipe clears whatever is dropped.
 */
#include "core/crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace {

// Lets the unique_ptr free the context on every early return in StartGcm, RunGcm and
// AesGcmSealToBase64.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char* Bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// OpenSSL takes most lengths as int, so any size passed as one must be at most INT_MAX.
bool FitsInt(size_t n) { return n <= static_cast<size_t>(INT_MAX); }

// A GCM context keyed for one pass, with `aad` already taken in; null on failure.
CipherCtx StartGcm(bool encrypt, std::string_view key, std::string_view nonce,
                   std::string_view aad) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return nullptr;
  // The first init picks only the cipher and the direction (1 encrypts, 0 decrypts). The nonce
  // length must be set before key and nonce are given, and the second init passes -1 to keep the
  // direction.
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1) {
    return nullptr;
  }
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()),
                          nullptr) != 1 ||
      EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, Bytes(key), Bytes(nonce), -1) != 1) {
    return nullptr;
  }
  int len = 0;
  // Additional data goes in through an update call with a null output buffer. It is skipped when
  // empty.
  if (!aad.empty() &&
      EVP_CipherUpdate(ctx.get(), nullptr, &len, Bytes(aad), static_cast<int>(aad.size())) != 1) {
    return nullptr;
  }
  return ctx;
}

// Runs one GCM pass into `out`, which must already be as long as `in`. For decryption the tag is
// set before the final step, which is where OpenSSL verifies it.
bool RunGcm(bool encrypt, std::string_view key, std::string_view nonce, std::string_view aad,
            std::string_view in, std::string& out, std::string& tag) {
  const CipherCtx ctx = StartGcm(encrypt, key, nonce, aad);
  if (!ctx) return false;
  int len = 0;
  // Large inputs go through in chunks: the length argument of the update call is an int.
  size_t done = 0;
  while (done < in.size()) {
    // 2^30 fits an int. For example, a 3 GiB input passes as three chunks of 2^30 bytes.
    const size_t chunk = std::min<size_t>(in.size() - done, size_t{1} << 30);
    if (EVP_CipherUpdate(ctx.get(), Bytes(out) + done, &len, Bytes(in) + done,
                         static_cast<int>(chunk)) != 1) {
      return false;
    }
    // Advances by the count OpenSSL reports; GCM writes as many bytes as it reads.
    done += static_cast<size_t>(len);
  }
  if (!encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize,
                                      tag.data()) != 1) {
    return false;
  }
  // GCM is a stream mode: the final step writes nothing, it only finishes (and verifies).
  if (EVP_CipherFinal_ex(ctx.get(), Bytes(out) + done, &len) != 1) return false;
  if (encrypt &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tag.data()) != 1) {
    return false;
  }
  return true;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

bool AesGcm(bool encrypt, std::string_view key, std::string_view nonce, std::string& data,
            std::string& tag, std::string_view aad) {
  // Resized before any check, so the tag is 16 bytes even when the call fails.
  tag.resize(kGcmTagSize, '\0');
  // The data length is not checked here because RunGcm chunks it; aad goes in one call, so it must
  // fit an int.
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize || !FitsInt(aad.size())) {
    return false;
  }
  std::string out(data.size(), '\0');
  // A copy, so the caller's tag stays unchanged when the pass fails.
  std::string new_tag = tag;
  if (!RunGcm(encrypt, key, nonce, aad, data, out, new_tag)) {
    // After a failed decryption this may hold plaintext whose tag did not verify.
    SecureWipe(out);
    return false;
  }
  SecureWipe(data);
  data = std::move(out);
  tag = std::move(new_tag);
  return true;
}

bool Pbkdf2Sha256(std::string_view passphrase, std::string_view salt, uint32_t iterations,
                  size_t key_size, std::string& key) {
  SecureWipe(key);
  // The iteration count is passed as an int, hence the upper bound; zero is refused outright.
  if (iterations == 0 || iterations > static_cast<uint32_t>(INT_MAX) || key_size == 0 ||
      !FitsInt(key_size) || !FitsInt(passphrase.size()) || !FitsInt(salt.size())) {
    return false;
  }
  key.assign(key_size, '\0');
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), static_cast<int>(passphrase.size()), Bytes(salt),
                        static_cast<int>(salt.size()), static_cast<int>(iterations),
                        EVP_sha256(), static_cast<int>(key_size), Bytes(key)) != 1) {
    SecureWipe(key);
    return false;
  }
  return true;
}

std::string Sha256(std::string_view data) {
  std::string digest(kSha256Size, '\0');
  unsigned int size = 0;
  // EVP_Digest takes a size_t length, so no chunking is needed here.
  if (EVP_Digest(data.data(), data.size(), Bytes(digest), &size, EVP_sha256(), nullptr) != 1 ||
      size != kSha256Size) {
    return {};
  }
  return digest;
}

bool RandomBytes(size_t count, std::string& out) {
  std::string bytes(count, '\0');
  size_t done = 0;
  while (done < count) {
    // Same 2^30 cap as RunGcm. A count of zero skips the loop and sets `out` to the empty string.
    const size_t chunk = std::min<size_t>(count - done, size_t{1} << 30);
    if (RAND_bytes(Bytes(bytes) + done, static_cast<int>(chunk)) != 1) {
      SecureWipe(bytes);
      return false;
    }
    done += chunk;
  }
  out = std::move(bytes);
  return true;
}

namespace {

// Appends the base64 of `bytes` to `out`; pieces whose lengths are multiples of 3 join into the
// base64 of the whole.
void Base64Append(std::string_view bytes, std::string& out) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Four characters per started group of three bytes. For example, 5 bytes give (5+2)/3*4 = 8
  // characters.
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
  const unsigned char* in = Bytes(bytes);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes form 24 bits, which are then read as four 6-bit alphabet indices, high bits
    // first.
    const uint32_t v = (uint32_t{in[i]} << 16) | (uint32_t{in[i + 1]} << 8) | in[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest == 0) return;
  // For one leftover byte 0x4D, v is 0x4D0000, giving indices 19 and 16 and so "TQ==".
  const uint32_t v = (uint32_t{in[i]} << 16) | (rest == 2 ? uint32_t{in[i + 1]} << 8 : 0);
  out += kAlphabet[v >> 18];
  out += kAlphabet[(v >> 12) & 63];
  out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
  out += '=';
}

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  Base64Append(bytes, out);
  return out;
}

bool AesGcmSealToBase64(std::string_view key, std::string_view nonce, std::string_view plain,
                        std::string& out) {
  if (key.size() != kAesKeySize || nonce.size() != kGcmNonceSize) return false;
  const CipherCtx ctx = StartGcm(true, key, nonce, {});
  if (!ctx) return false;
  const size_t start = out.size();
  // Reserves room for the ciphertext plus the 16-byte tag.
  out.reserve(start + (plain.size() + kGcmTagSize + 2) / 3 * 4);
  // A multiple of 3 bytes, so that each piece's base64 carries on from the last one's.
  constexpr size_t kPiece = 3 << 14;
  // Spare room after a full piece so the tag can follow the last ciphertext in the same buffer.
  std::string piece(kPiece + kGcmTagSize, '\0');
  bool sealed = true;
  size_t done = 0;
  int len = 0;
  // A do-while, so an empty input still finalizes once and appends the 16-byte tag as 24
  // characters.
  do {
    const size_t n = std::min(plain.size() - done, kPiece);
    if (EVP_CipherUpdate(ctx.get(), Bytes(piece), &len, Bytes(plain) + done,
                         static_cast<int>(n)) != 1) {
      sealed = false;
      break;
    }
    done += n;
    size_t piece_size = static_cast<size_t>(len);
    // The last piece carries the tag, so that the padding comes only at the very end.
    if (done == plain.size()) {
      // GCM's final step writes nothing, so the tag is read straight into the buffer at
      // piece_size.
      sealed = EVP_CipherFinal_ex(ctx.get(), Bytes(piece) + piece_size, &len) == 1 &&
               EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize,
                                   Bytes(piece) + piece_size) == 1;
      piece_size += kGcmTagSize;
    }
    if (sealed) Base64Append(std::string_view(piece).substr(0, piece_size), out);
  } while (sealed && done < plain.size());
  // Drops anything appended before the failure, so `out` is back to its original length.
  if (!sealed) out.resize(start);
  return sealed;
}

bool Base64Decode(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return false;
  size_t padding = 0;
  // Only a trailing "=" counts as padding. An "=" anywhere else reaches Base64Value and fails with
  // -1.
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const size_t pad_here = last ? padding : 0;
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = 0;
      // Padded positions add zero bits, keeping each decoded byte in the same place as in a full
      // group.
      if (k < 4 - pad_here) {
        d = Base64Value(static_cast<unsigned char>(text[i + k]));
        if (d < 0) return false;
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    // Bits that the padding leaves unused must be zero, so each byte string has one encoding.
    if ((pad_here == 1 && (v & 0xFF) != 0) || (pad_here == 2 && (v & 0xFFFF) != 0)) return false;
    // For "TQ==", v is 0x4D0000, so one byte, 0x4D, is kept.
    bytes += static_cast<char>(v >> 16);
    if (pad_here < 2) bytes += static_cast<char>((v >> 8) & 0xFF);
    if (pad_here < 1) bytes += static_cast<char>(v & 0xFF);
  }
  out = std::move(bytes);
  return true;
}

void SecureWipe(std::string& secret) {
  // OPENSSL_cleanse is a wipe the compiler may not remove as a dead store.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

void SecureWipe(std::u32string& secret) {
  // The length is in characters, so it is scaled to bytes.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size() * sizeof(char32_t));
  secret.clear();
}

void SecureRelease(std::string& secret) {
  SecureWipe(secret);
  // Swapping with a new empty string hands the old buffer to that temporary, which frees it.
  std::string().swap(secret);
}

void ReleaseThreadCryptoState() { OPENSSL_thread_stop(); }

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // CRYPTO_memcmp's running time does not depend on where the bytes differ. Only the length
  // comparison above can end early.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
