// The update manifest's rules and its signature: pure functions the updater and its tests share.
// A manifest names the newest desktop build (version, file, size, SHA-256) and carries an ECDSA
// P-256 signature over those four fields; the release notes travel beside them, unsigned.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace updater {

// The text in front of the signed fields (25 bytes, the last a line feed); the service signs the
// same text.
inline constexpr std::string_view kSignedPrefix = "VelmoraDesktop-Update-v1\n";
// X then Y of the P-256 point whose private half signs the service's manifests, in hexadecimal.
inline constexpr std::string_view kPublicKeyHex =
    "95b6cdfe6f9298f44bfa19b8cd6d4077d56bcbaedace8e820489d7e6a9eddd0f"
    "b21a8b82d46ee858d764872ec897f06f3744ea9812a592c912329e84111d18bd";

inline constexpr int64_t kMaxUpdateBytes = 62914560;  // 60 MiB

struct Version {
  int major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
};

// Three non-negative decimal integers joined by dots; anything after the third is ignored.
std::optional<Version> ParseVersion(std::string_view text);

// 5 to 100 bytes of ASCII letters, digits, "-", "." and "_", without "..".
bool IsValidFileName(std::string_view file);

struct Manifest {
  std::string version;
  std::string file;
  std::string sha256;  // lower-cased
  int64_t size = 0;
  std::string notes;
  std::string signature;
};

// The manifest when every rule holds and the signature verifies with the public key; otherwise
// nothing: a manifest that breaks a rule is treated as one that is not signed.
std::optional<Manifest> ReadManifest(const json::Value& data, std::string_view public_key_hex);

// The prefix, then version, file, size and the lower-cased digest, one per line, without a final
// line feed.
std::string SignedMessage(std::string_view version, std::string_view file, int64_t size,
                          std::string_view sha256);

// True only when the 128-hex-digit signature (r then s) verifies over SHA-256 of the message
// with the 128-hex-digit public key (X then Y).
bool VerifySignature(std::string_view message, std::string_view signature_hex,
                     std::string_view public_key_hex);

// Bytes from hexadecimal of either case; nothing when the length is odd or a digit is bad.
std::optional<std::string> HexDecode(std::string_view hex);
// Two lower-case digits per byte.
std::string HexEncode(std::string_view bytes);

}  // namespace updater
