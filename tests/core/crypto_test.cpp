/*
 * Checks the AES-256-GCM, PBKDF2-SHA256, SHA-256, base64, random-byte, wipe and constant-time
 * comparison routines against fixed vectors and against inputs built to fail. Hex and ToHex
 * convert between the vectors' hex text and raw bytes, so each result is compared as lowercase
 * hex. Many failure cases fill the output with a marker value first. The test then checks whether
 * a refused call kept that value, cleared it, or padded it.
 */
#include "core/crypto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/failing_random.h"

namespace {

// Reads two digits at a time with base-16 stoi, so "cafe" gives the bytes 0xca 0xfe. The loop
// needs i + 1 < size, so an odd trailing digit is dropped and empty text gives no bytes. Every
// vector holds only hex digits, which stoi needs.
std::string Hex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  }
  return out;
}

// Reading each byte as unsigned char keeps bytes above 0x7f from sign-extending, so 0xfb becomes
// "fb" and not a negative index. The high nibble comes first, matching the vectors' lowercase
// text.
std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// The published AES-256 GCM test vectors (McGrew and Viega, test cases 13 to 16), the ones
// NIST's validation suite starts from.
struct GcmVector {
  // Every field but name is hex text that Hex decodes. An empty plaintext or aad decodes to zero
  // bytes.
  const char* name;
  const char* key;
  const char* nonce;
  const char* plaintext;
  const char* aad;
  const char* ciphertext;
  const char* tag;
};

// The key, plaintext and ciphertext of case 15 are shared with the refusal test, which alters them
// one input at a time.
constexpr const char* kKey15 = "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308";
constexpr const char* kPlain15 =
    "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449"
    "a6b525b16aedf5aa0de657ba637b391aafd255";
constexpr const char* kCipher15 =
    "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056"
    "828838c5f61e6393ba7a0abcc9f662898015ad";

// Case 16 repeats case 15's key and nonce with a shorter plaintext and some associated data. Its
// ciphertext must therefore equal case 15's, cut to the same length.
const GcmVector kGcmVectors[] = {
    {"case 13: empty plaintext", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"case 14: one zero block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "00000000000000000000000000000000", "",
     "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
    {"case 15: four blocks", kKey15, "cafebabefacedbaddecaf888", kPlain15, "", kCipher15,
     "b094dac5d93471bdec1a502270e3cc6c"},
    {"case 16: partial block with associated data", kKey15, "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e24"
     "49a6b525b16aedf5aa0de657ba637b39",
     "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b10"
     "56828838c5f61e6393ba7a0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

// Encryption works in place and overwrites the tag. Seeding the tag with "stale" shows that the
// tag is replaced, not appended to. Decryption then takes the same buffer and the tag just
// produced, with the same aad.
TEST(AesGcm, MatchesPublishedVectorsBothWays) {
  for (const GcmVector& v : kGcmVectors) {
    SCOPED_TRACE(v.name);
    std::string data = Hex(v.plaintext);
    std::string tag = "stale";
    ASSERT_TRUE(AesGcm(true, Hex(v.key), Hex(v.nonce), data, tag, Hex(v.aad)));
    EXPECT_EQ(ToHex(data), v.ciphertext);
    EXPECT_EQ(ToHex(tag), v.tag);

    ASSERT_TRUE(AesGcm(false, Hex(v.key), Hex(v.nonce), data, tag, Hex(v.aad)));
    EXPECT_EQ(ToHex(data), v.plaintext);
  }
}

// Each case breaks one input and keeps the rest valid. For every case, data must come back byte
// for byte and the tag must hold kGcmTagSize bytes, even when it started empty.
TEST(AesGcm, RefusesWithoutTouchingTheData) {
  const std::string key = Hex(kKey15);
  const std::string nonce = Hex("cafebabefacedbaddecaf888");
  const std::string good_cipher = Hex(kCipher15);
  const std::string good_tag = Hex("b094dac5d93471bdec1a502270e3cc6c");

  struct Case {
    const char* name;
    bool encrypt;
    std::string key;
    std::string nonce;
    std::string data;
    std::string tag;
    std::string aad;
  };
  // One bit is flipped in ciphertext byte 7, and the top bit in the last tag byte. Authentication
  // must catch either change.
  std::string flipped_cipher = good_cipher;
  flipped_cipher[7] ^= 0x01;
  std::string flipped_tag = good_tag;
  flipped_tag[15] ^= 0x80;
  const Case cases[] = {
      {"16-byte key", true, key.substr(0, 16), nonce, "hello", "", ""},
      {"33-byte key", true, key + "x", nonce, "hello", "", ""},
      {"empty key", false, "", nonce, good_cipher, good_tag, ""},
      {"11-byte nonce", true, key, nonce.substr(0, 11), "hello", "", ""},
      {"16-byte nonce", false, key, nonce + "0000", good_cipher, good_tag, ""},
      {"flipped ciphertext bit", false, key, nonce, flipped_cipher, good_tag, ""},
      {"flipped tag bit", false, key, nonce, good_cipher, flipped_tag, ""},
      {"tag cut short", false, key, nonce, good_cipher, good_tag.substr(0, 12), ""},
      {"associated data not used at encryption", false, key, nonce, good_cipher, good_tag, "x"},
      {"other nonce", false, key, Hex("cafebabefacedbaddecaf889"), good_cipher, good_tag, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string data = c.data;
    std::string tag = c.tag;
    EXPECT_FALSE(AesGcm(c.encrypt, c.key, c.nonce, data, tag, c.aad));
    EXPECT_EQ(data, c.data);
    EXPECT_EQ(tag.size(), kGcmTagSize);
  }
}

// A key of 32 bytes and a nonce of 12 are the sizes that the refusal cases show are accepted.
TEST(AesGcm, TagIsCutOrZeroFilledToSixteenBytesFirst) {
  const std::string key(32, 'k');
  const std::string nonce(12, 'n');
  std::string data = "secret";
  std::string tag;
  ASSERT_TRUE(AesGcm(true, key, nonce, data, tag));
  const std::string cipher = data;

  // A tag that arrives with extra bytes after the real 16 still verifies: only 16 are read.
  std::string long_tag = tag + "trailing";
  ASSERT_TRUE(AesGcm(false, key, nonce, data, long_tag));
  EXPECT_EQ(data, "secret");
  // The long tag is trimmed in place, so after a successful decrypt it equals the 16-byte tag from
  // encryption.
  EXPECT_EQ(long_tag, tag);

  std::string short_tag = tag.substr(0, 4);
  std::string again = cipher;
  EXPECT_FALSE(AesGcm(false, key, nonce, again, short_tag));
  // A 4-byte tag is padded in place with 12 zero bytes to reach 16, and decryption is still
  // refused.
  EXPECT_EQ(short_tag, tag.substr(0, 4) + std::string(12, '\0'));
}

TEST(AesGcm, RoundTripsLargeDataAndDistinctNoncesGiveDistinctCiphertext) {
  const std::string key(32, '\x42');
  // The length of 3 MiB plus 5 bytes is not a multiple of 16, so a final partial block is covered.
  // The i * 31 pattern keeps the plaintext from being a run of one byte.
  std::string plain(3 * 1024 * 1024 + 5, '\0');
  for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i * 31);
  std::string a = plain, b = plain, tag_a, tag_b;
  ASSERT_TRUE(AesGcm(true, key, std::string(12, '\1'), a, tag_a));
  ASSERT_TRUE(AesGcm(true, key, std::string(12, '\2'), b, tag_b));
  EXPECT_EQ(a.size(), plain.size());
  // The same key and plaintext under nonces of all 1s and all 2s must give different ciphertext.
  EXPECT_NE(a, b);
  EXPECT_NE(a, plain);
  ASSERT_TRUE(AesGcm(false, key, std::string(12, '\1'), a, tag_a));
  EXPECT_EQ(a, plain);
}

// Sealing a piece at a time into base64 gives the text of sealing the whole, whatever the length
// (pieces are 48 KiB: lengths around them and around the base64 groups), appended after what the
// text held; a bad key or nonce leaves the text as it was.
TEST(AesGcmSealToBase64, GivesTheBase64OfTheWholeCiphertextAndTag) {
  const std::string key(32, '\x42');
  const std::string nonce(12, '\x07');
  // 3 << 14 is 49152 bytes, 48 KiB. This is a multiple of 3, so each full piece encodes to whole
  // base64 groups without padding.
  constexpr size_t kPiece = 3 << 14;
  for (const size_t size : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, kPiece - 1, kPiece,
                            kPiece + 1, kPiece + 2, 3 * kPiece + 5}) {
    SCOPED_TRACE(size);
    std::string plain(size, '\0');
    for (size_t i = 0; i < size; ++i) plain[i] = static_cast<char>(i * 31 + 7);
    std::string whole = plain, tag;
    ASSERT_TRUE(AesGcm(true, key, nonce, whole, tag));
    // The text starts with a prefix, so the check proves the base64 is appended after what was
    // there, not written over it.
    std::string text = "{\"data\":\"";
    ASSERT_TRUE(AesGcmSealToBase64(key, nonce, plain, text));
    // The expected text is the base64 of ciphertext then tag, encoded in one call. Because the
    // tag's 16 bytes are included, size 0 still gives 16 encoded bytes.
    EXPECT_EQ(text, "{\"data\":\"" + Base64Encode(whole + tag));
  }
  // One pair has a short key and the other a short nonce. Each must fail before anything is
  // appended.
  for (const auto& [bad_key, bad_nonce] : {std::pair<std::string, std::string>{"short", nonce},
                                           {key, "short"}}) {
    std::string text = "kept";
    EXPECT_FALSE(AesGcmSealToBase64(bad_key, bad_nonce, "plain", text));
    EXPECT_EQ(text, "kept");
  }
}

struct Pbkdf2Vector {
  std::string passphrase;
  std::string salt;
  uint32_t iterations;
  // Hex of the expected derived key. Half its length is the output length requested.
  const char* key;
};

TEST(Pbkdf2Sha256, MatchesPublishedVectors) {
  // RFC 7914 section 11, then the RFC 6070 inputs with SHA-256.
  const Pbkdf2Vector vectors[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b3"
       "9d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b"
       "51c9b3176a272bdebba1d078478f62b397f33c8d"},
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096,
       "c5e478d59288c841aa530db6845c4c8d962893a001ce4e11a4963873aa98134a"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
       "89b69d0516f829893c696226650a8687"},
  };
  for (const Pbkdf2Vector& v : vectors) {
    SCOPED_TRACE(v.passphrase + " / " + std::to_string(v.iterations));
    std::string key = "old";
    // strlen / 2 turns 64 hex digits into a 32-byte request. The "old" seed shows the output is
    // replaced, not appended to. The last vector builds its passphrase and salt with explicit
    // lengths so the embedded NUL bytes are kept.
    ASSERT_TRUE(Pbkdf2Sha256(v.passphrase, v.salt, v.iterations, strlen(v.key) / 2, key));
    EXPECT_EQ(ToHex(key), v.key);
  }
}

TEST(Pbkdf2Sha256, RefusesZeroIterationsOrLength) {
  std::string key = "previous";
  EXPECT_FALSE(Pbkdf2Sha256("p", "s", 0, 32, key));
  // Unlike AesGcm's untouched data, a refused derivation leaves the output empty.
  EXPECT_TRUE(key.empty());
  EXPECT_FALSE(Pbkdf2Sha256("p", "s", 1, 0, key));
  EXPECT_TRUE(key.empty());
}

TEST(Sha256, MatchesFips180Examples) {
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [input, digest] : cases) {
    EXPECT_EQ(ToHex(Sha256(input)), digest) << "input of " << input.size() << " bytes";
  }
}

TEST(Base64, EncodesRfc4648ExamplesOnOneLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(Base64Encode(plain), encoded);
    // The "stale" seed shows that decoding replaces the output.
    std::string decoded = "stale";
    EXPECT_TRUE(Base64Decode(encoded, decoded)) << encoded;
    EXPECT_EQ(decoded, plain);
  }
  std::string all;
  for (int i = 0; i < 256 * 40; ++i) all += static_cast<char>(i);
  const std::string text = Base64Encode(all);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
  // Four characters per started group of three bytes: 10240 bytes gives (10242 / 3) * 4 = 13656
  // characters.
  EXPECT_EQ(text.size(), (all.size() + 2) / 3 * 4);
  std::string back;
  ASSERT_TRUE(Base64Decode(text, back));
  EXPECT_EQ(back, all);
  // 0xfb 0xff encode to "+/8", and one pad makes up the group.
  EXPECT_EQ(Base64Encode("\xfb\xff"), "+/8=");  // the two characters outside letters and digits
}

TEST(Base64, DecoderRefusesMalformedText) {
  const char* const bad[] = {
      "Zg",          // padding missing
      "Zg=",         // group cut short
      "Zm9vY",       // length not a multiple of four
      "Zm9v\nYmFy",  // line break
      "Zm9v YmFy",   // space
      " Zm9v",       // leading space
      "Zm9v=",       // padding after a full group
      "Zg==Zg==",    // padding in the middle
      "Z===",        // three padding characters
      "====",        // padding only
      "Zh==",        // unused bits not zero
      "Zm9=",        // unused bits not zero, one padding character
      "Zm-_",        // URL-safe alphabet
      "Zm9*",        // character outside any alphabet
      "Zm9v\xc3\xa9=",
  };
  // Every refusal must leave the marker output unchanged.
  for (const char* text : bad) {
    std::string out = "untouched";
    EXPECT_FALSE(Base64Decode(text, out)) << "'" << text << "'";
    EXPECT_EQ(out, "untouched");
  }
  std::string out = "untouched";
  // The embedded NUL needs an explicit length, because the C-string array above would end the text
  // at it.
  EXPECT_FALSE(Base64Decode(std::string("Zm\0v", 4), out));
  EXPECT_EQ(out, "untouched");
}

TEST(RandomBytes, GivesTheCountAndDiffersBetweenCalls) {
  std::string a, b;
  ASSERT_TRUE(RandomBytes(32, a));
  ASSERT_TRUE(RandomBytes(32, b));
  EXPECT_EQ(a.size(), 32u);
  // Two 32-byte draws are expected to differ. Asking for zero bytes succeeds and clears the
  // output.
  EXPECT_NE(a, b);
  std::string none = "x";
  ASSERT_TRUE(RandomBytes(0, none));
  EXPECT_TRUE(none.empty());
}

TEST(RandomBytes, FailsWhenTheGeneratorFails) {
  // While this object exists, RandomBytes must return false and keep the output as it was.
  FailingGenerator failing;
  std::string out = "kept";
  EXPECT_FALSE(RandomBytes(16, out));
  EXPECT_EQ(out, "kept");
}

TEST(SecureWipe, ZeroesTheBytesAndEmptiesTheString) {
  std::string secret = "correct horse battery staple";
  const char* storage = secret.data();
  const size_t size = secret.size();
  SecureWipe(secret);
  EXPECT_TRUE(secret.empty());
  // Reading storage after the wipe depends on the buffer being kept. An empty string that released
  // its memory would make this read invalid.
  EXPECT_EQ(secret.data(), storage);  // the storage is kept, so the zeroed bytes are still there
  EXPECT_EQ(std::string(storage, size), std::string(size, '\0'));
}

TEST(ConstantTimeEqual, ComparesWholeContents) {
  EXPECT_TRUE(ConstantTimeEqual("", ""));
  EXPECT_TRUE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0b", 3)));
  EXPECT_FALSE(ConstantTimeEqual(std::string("a\0b", 3), std::string("a\0c", 3)));
  // A length mismatch counts as unequal even when one string is a prefix of the other. Embedded
  // NUL bytes are compared like any other byte.
  EXPECT_FALSE(ConstantTimeEqual("abc", "ab"));
  EXPECT_FALSE(ConstantTimeEqual("", "a"));
}

}  // namespace
