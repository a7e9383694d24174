/*
 * Validates the update manifest. It parses versions, limits the download file name, rebuilds the
 * signed text from the manifest's fields and checks its ECDSA P-256 / SHA-256 signature through
 * OpenSSL. ReadManifest ties these together and returns a Manifest only when every field passes
 * and the signature matches the public key. The key and the signature arrive as hexadecimal raw
 * bytes (X then Y, r then s). The helpers convert them into the forms OpenSSL takes: an
 * uncompressed point and a DER signature.
 */
#include "app/updater_manifest.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "core/text.h"

namespace updater {
namespace {

constexpr size_t kMaxFileName = 100;
constexpr size_t kMinFileName = 5;

// Accepts either letter case and returns -1 for any other character.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One decimal number at `pos`, moved past it; nothing without a digit or past INT_MAX.
std::optional<int> ReadNumber(std::string_view text, size_t& pos) {
  const size_t start = pos;
  int64_t value = 0;
  // Checked after each digit, so the int64 never overflows. Leading zeros are accepted: "007"
  // reads as 7.
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    if (value > 0x7fffffff) return std::nullopt;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return static_cast<int>(value);
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// xy must be 64 bytes, which VerifySignature checks; the 0x04 prefix marks an uncompressed point.
// Returns null when OpenSSL rejects the point.
Pkey ImportPublicKey(const std::string& xy) {
  std::string point = "\x04" + xy;  // uncompressed point
  char group[] = "prime256v1";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
      OSSL_PARAM_construct_end()};
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
  EVP_PKEY* key = nullptr;
  if (ctx && EVP_PKEY_fromdata_init(ctx) > 0) {
    if (EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params) <= 0) key = nullptr;
  }
  EVP_PKEY_CTX_free(ctx);
  return Pkey(key);
}

// r || s as the DER ECDSA-Sig-Value that OpenSSL verifies; empty on failure.
std::string RawToDer(const std::string& raw) {
  // Each half is 32 bytes, so raw must hold 64; VerifySignature checks that first.
  ECDSA_SIG* sig = ECDSA_SIG_new();
  if (!sig) return {};
  const auto* bytes = reinterpret_cast<const unsigned char*>(raw.data());
  BIGNUM* r = BN_bin2bn(bytes, 32, nullptr);
  BIGNUM* s = BN_bin2bn(bytes + 32, 32, nullptr);
  std::string der;
  if (r && s && ECDSA_SIG_set0(sig, r, s) == 1) {
    // ECDSA_SIG_set0 owns r and s on success. Nulling them makes the BN_free calls below free them
    // only when set0 failed.
    r = s = nullptr;  // owned by sig now
    unsigned char* out = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &out);
    if (length > 0) der.assign(reinterpret_cast<char*>(out), static_cast<size_t>(length));
    OPENSSL_free(out);
  }
  BN_free(r);
  BN_free(s);
  ECDSA_SIG_free(sig);
  return der;
}

}  // namespace

// "1.0.5" gives {1, 0, 5}; "1.0" and "1..5" give nothing.
std::optional<Version> ParseVersion(std::string_view text) {
  size_t pos = 0;
  Version v;
  int* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != '.') return std::nullopt;
      ++pos;
    }
    const std::optional<int> number = ReadNumber(text, pos);
    if (!number) return std::nullopt;
    *parts[i] = *number;
  }
  return v;
}

bool IsValidFileName(std::string_view file) {
  // No slash and no "..": the name is appended to the download path, so it cannot climb out of it.
  // For example, "app-1.0.6" passes.
  if (file.size() < kMinFileName || file.size() > kMaxFileName) return false;
  if (file.find("..") != std::string_view::npos) return false;
  for (const char c : file) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '.' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<Manifest> ReadManifest(const json::Value& data, std::string_view public_key_hex) {
  Manifest m;
  m.version = data.Get("version").AsString();
  m.file = data.Get("file").AsString();
  m.sha256 = ToLower(data.Get("sha256").AsString());
  m.size = data.Get("size").AsInt(0);
  m.signature = data.Get("signature").AsString();
  // All fields are read first, then each is checked, and the signature last.
  if (!ParseVersion(m.version)) return std::nullopt;
  if (!IsValidFileName(m.file)) return std::nullopt;
  // 64 hexadecimal characters is the length of a SHA-256 digest.
  if (m.sha256.size() != 64) return std::nullopt;
  if (m.size < 1 || m.size > kMaxUpdateBytes) return std::nullopt;
  const std::string message = SignedMessage(m.version, m.file, m.size, m.sha256);
  if (!VerifySignature(message, m.signature, public_key_hex)) return std::nullopt;
  // The notes are read only after the signature passes, and they are not part of the signed
  // message.
  m.notes = data.Get("notes").AsString();
  return m;
}

std::string SignedMessage(std::string_view version, std::string_view file, int64_t size,
                          std::string_view sha256) {
  // For version 1.0.6, file app.bin and size 123, the message is the prefix, then
  // "1.0.6\napp.bin\n123\n", then the lower-case digest.
  std::string message(kSignedPrefix);
  message.append(version).append("\n").append(file).append("\n");
  message.append(std::to_string(size)).append("\n").append(ToLower(sha256));
  return message;
}

bool VerifySignature(std::string_view message, std::string_view signature_hex,
                     std::string_view public_key_hex) {
  const std::optional<std::string> key_bytes = HexDecode(public_key_hex);
  // 64 bytes are 128 hex characters: X then Y, 32 bytes each.
  if (!key_bytes || key_bytes->size() != 64) return false;
  const std::optional<std::string> raw = HexDecode(signature_hex);
  if (!raw || raw->size() != 64) return false;
  const Pkey key = ImportPublicKey(*key_bytes);
  const std::string der = RawToDer(*raw);
  if (!key || der.empty()) return false;
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  bool verified = false;
  // EVP_DigestVerify hashes the message with SHA-256 itself and returns 1 only for a valid
  // signature.
  if (md && EVP_DigestVerifyInit(md, nullptr, EVP_sha256(), nullptr, key.get()) == 1) {
    verified = EVP_DigestVerify(md, reinterpret_cast<const unsigned char*>(der.data()),
                                der.size(), reinterpret_cast<const unsigned char*>(message.data()),
                                message.size()) == 1;
  }
  EVP_MD_CTX_free(md);
  return verified;
}

std::optional<std::string> HexDecode(std::string_view hex) {
  // An odd length cannot make whole bytes. "0aFF" gives the bytes 0x0a and 0xff.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]);
    const int lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

std::string HexEncode(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // Each byte becomes two lower-case digits, high nibble first: 0xAB gives "ab".
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace updater
