/*
 * Tests the encrypted backup format from both sides: EncryptBackup seals plaintext into compact
 * JSON, DecryptBackup opens it, and IsEncryptedBackup looks for the format marker near the start.
 * The JSON holds a marker, a version, a cipher name, PBKDF2 settings with a salt, an iv, and
 * base64 data that is the ciphertext followed by the tag. SealForTest builds such files by hand
 * with a small iteration count, so the table cases stay quick. Each table case edits a copy of one
 * good file, writes it out, and checks the message DecryptBackup reports and that the output is
 * left untouched. The interop fixture runs a Python reference script in a child process, using
 * files in a temporary directory, to check each side opens what the other writes.
 */
#include "core/backup_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "core/crypto.h"
#include "core/failing_random.h"
#include "core/files.h"
#include "core/json.h"
#include "core/temp_dir.h"
#include "support/child_process.h"

namespace {

// These are the three messages DecryptBackup reports: the format is not recognised, a field is out
// of range or unreadable, or the key failed the tag check.
constexpr char kNotABackup[] = "This isn't an encrypted Velmora backup.";
constexpr char kDamaged[] = "The encrypted backup is damaged.";
constexpr char kWrongPassphrase[] = "Wrong passphrase, or the file was modified.";

// The sample mixes multibyte UTF-8, escaped quotes and a slash, so both the round trip and the
// interop cases cover JSON escaping inside the sealed text.
const std::string kBackupText =
    "{\"app\":{\"name\":\"Grüße — テスト\",\"id\":42},\"keys\":[\"AAAA-BBBB\",\"CCCC-DDDD\"],"
    "\"note\":\"slash / plus + \\\"quoted\\\"\"}";

// Marks the test failed when the field is not valid base64, so a size check that follows reports a
// wrong field rather than passing silently.
std::string Decoded(const json::Value& v) {
  std::string out;
  EXPECT_TRUE(Base64Decode(v.AsString(), out)) << v.AsString();
  return out;
}

TEST(EncryptBackup, WritesTheCompactLayoutAndOpensAgain) {
  // Runs twice: once with the empty plaintext, whose data is only the 16-byte tag, and once with
  // the sample.
  for (const std::string& plain : {std::string(), kBackupText}) {
    SCOPED_TRACE("plaintext of " + std::to_string(plain.size()) + " bytes");
    std::string file;
    ASSERT_TRUE(EncryptBackup(plain, "correct horse", file));
    EXPECT_TRUE(IsEncryptedBackup(file));
    EXPECT_TRUE(file.starts_with(
        "{\"format\":\"velmora-backup-encrypted\",\"version\":1,\"cipher\":\"AES-256-GCM\","
        "\"kdf\":{\"name\":\"PBKDF2-SHA256\",\"iterations\":600000,\"salt\":\""))
        << file;
    EXPECT_EQ(file.find_first_of(" \n"), std::string::npos);
    EXPECT_EQ(file.find("\\/"), std::string::npos);  // base64 slashes are written as they are

    const json::Value doc = json::Parse(file);
    // The writer puts six members in a fixed order, with iv fifth and data sixth. The expected
    // sizes are a 16-byte salt and a 12-byte nonce. The data is the plaintext plus 16 bytes, so
    // empty plaintext gives 16 bytes and the sample gives its length plus 16.
    ASSERT_EQ(doc.Size(), 6u);
    EXPECT_EQ(doc.members[4].first, "iv");
    EXPECT_EQ(doc.members[5].first, "data");
    EXPECT_EQ(Decoded(doc.Get("kdf").Get("salt")).size(), 16u);
    EXPECT_EQ(Decoded(doc.Get("iv")).size(), 12u);
    EXPECT_EQ(Decoded(doc.Get("data")).size(), plain.size() + 16);  // ciphertext, then the tag

    // These sentinels show that success overwrites the output and never touches the error string.
    std::string opened = "stale";
    std::string error = "untouched";
    ASSERT_TRUE(DecryptBackup(file, "correct horse", opened, error));
    EXPECT_EQ(opened, plain);
    EXPECT_EQ(error, "untouched");
  }
}

TEST(EncryptBackup, UsesAFreshSaltAndNonceEachTime) {
  std::string a, b;
  ASSERT_TRUE(EncryptBackup("same", "pass", a));
  ASSERT_TRUE(EncryptBackup("same", "pass", b));
  const json::Value da = json::Parse(a), db = json::Parse(b);
  EXPECT_NE(da.Get("kdf").Get("salt").AsString(), db.Get("kdf").Get("salt").AsString());
  EXPECT_NE(da.Get("iv").AsString(), db.Get("iv").AsString());
}

// While failing is in scope, EncryptBackup must report failure and leave out as it was, rather
// than write a file without fresh random salt or nonce.
TEST(EncryptBackup, FailsWhenTheRandomGeneratorFails) {
  FailingGenerator failing;
  std::string out = "untouched";
  EXPECT_FALSE(EncryptBackup("backup", "pass", out));
  EXPECT_EQ(out, "untouched");
}

// A file sealed the way the writer does it, but with a chosen iteration count, so that the cases
// below stay quick.
json::Value SealForTest(const std::string& plain, const std::string& passphrase, int iterations) {
  // Fixed salt and nonce bytes do no harm here, because the reader takes both from the file.
  // AesGcm with true seals, and its ciphertext and tag are joined as data + tag, as the writer
  // does.
  std::string salt(16, 's'), nonce(12, 'n'), key, data = plain, tag;
  EXPECT_TRUE(Pbkdf2Sha256(passphrase, salt, static_cast<uint32_t>(iterations), 32, key));
  EXPECT_TRUE(AesGcm(true, key, nonce, data, tag));
  json::Value file = json::Value::Object();
  file.Set("format", kBackupMarker);
  file.Set("version", 1);
  file.Set("cipher", "AES-256-GCM");
  json::Value& kdf = file.Set("kdf", json::Value::Object());
  kdf.Set("name", "PBKDF2-SHA256");
  kdf.Set("iterations", iterations);
  kdf.Set("salt", Base64Encode(salt));
  file.Set("iv", Base64Encode(nonce));
  file.Set("data", Base64Encode(data + tag));
  return file;
}

// Flips the lowest bit of the byte index_from_end places before the end, then encodes again. For
// the 23-byte data of a 7-byte plaintext, index 0 hits the tag's last byte and index 20 hits byte
// 2 of the ciphertext.
std::string Flipped(const json::Value& base64, size_t index_from_end) {
  std::string bytes = Decoded(base64);
  bytes[bytes.size() - 1 - index_from_end] ^= 0x01;
  return Base64Encode(bytes);
}

TEST(DecryptBackup, ReportsEachFailureWithItsMessage) {
  // 100000 iterations is the lowest count accepted: 99999 reports damage. 100001 is accepted but
  // derives another key, so it fails the tag check instead.
  const json::Value good = SealForTest("{\"k\":1}", "pass", 100000);
  struct Case {
    const char* name;
    std::function<void(json::Value&)> edit;  // null: the text below replaces the file
    std::string text;
    const char* error;
    const char* passphrase = "pass";
  };
  const Case cases[] = {
      {"not JSON", nullptr, "velmora-backup-encrypted", kNotABackup},
      {"empty text", nullptr, "", kNotABackup},
      {"array root", nullptr, "[\"velmora-backup-encrypted\"]", kNotABackup},
      {"other format", [](json::Value& f) { f.Set("format", "velmora-backup"); }, "", kNotABackup},
      {"version 2", [](json::Value& f) { f.Set("version", 2); }, "", kNotABackup},
      {"no version", [](json::Value& f) { f.Remove("version"); }, "", kNotABackup},
      {"other key derivation",
       [](json::Value& f) { f["kdf"].Set("name", "scrypt"); }, "", kNotABackup},
      {"iterations below the range",
       [](json::Value& f) { f["kdf"].Set("iterations", 99999); }, "", kDamaged},
      {"iterations above the range",
       [](json::Value& f) { f["kdf"].Set("iterations", 10000001); }, "", kDamaged},
      {"no iterations", [](json::Value& f) { f["kdf"].Remove("iterations"); }, "", kDamaged},
      {"salt not base64", [](json::Value& f) { f["kdf"].Set("salt", "c2Fsd!=="); }, "", kDamaged},
      {"nonce not base64", [](json::Value& f) { f.Set("iv", "bm9uY2U"); }, "", kDamaged},
      {"data shorter than a tag",
       [](json::Value& f) { f.Set("data", Base64Encode(std::string(15, 'x'))); }, "", kDamaged},
      {"data not a string", [](json::Value& f) { f.Set("data", 5); }, "", kDamaged},
      {"another in-range iteration count",
       [](json::Value& f) { f["kdf"].Set("iterations", 100001); }, "", kWrongPassphrase},
      {"flipped ciphertext byte",
       [](json::Value& f) { f.Set("data", Flipped(f.Get("data"), 20)); }, "", kWrongPassphrase},
      {"flipped tag byte",
       [](json::Value& f) { f.Set("data", Flipped(f.Get("data"), 0)); }, "", kWrongPassphrase},
      {"flipped nonce byte",
       [](json::Value& f) { f.Set("iv", Flipped(f.Get("iv"), 3)); }, "", kWrongPassphrase},
      {"16-byte nonce",
       [](json::Value& f) { f.Set("iv", Base64Encode(std::string(16, 'n'))); }, "",
       kWrongPassphrase},
      {"other passphrase", [](json::Value&) {}, "", kWrongPassphrase, "Pass"},
  };
  // Every edit works on a fresh copy of good, so the cases don't build on each other. The fixed
  // text is used only where edit is null.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    if (c.edit) {
      json::Value file = good;
      c.edit(file);
      text = file.Dump();
    }
    std::string plain = "untouched";
    std::string error;
    // A rejected file must never leave partial plaintext in the output.
    EXPECT_FALSE(DecryptBackup(text, c.passphrase, plain, error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(plain, "untouched");
  }
}

// The lowest iteration count, empty plaintext, a cipher field that is never checked, and
// hand-indented JSON must all open.
TEST(DecryptBackup, AcceptsWhatTheFormatAllows) {
  struct Case {
    const char* name;
    json::Value file;
    std::string plain;
    bool pretty = false;
  };
  json::Value other_cipher = SealForTest("x", "pass", 100000);
  other_cipher.Set("cipher", "ChaCha20");
  const Case cases[] = {
      {"lowest iteration count", SealForTest("{\"k\":1}", "pass", 100000), "{\"k\":1}"},
      {"tag alone decrypts to nothing", SealForTest("", "pass", 100000), ""},
      {"cipher is informational", other_cipher, "x"},
      {"indented by hand", SealForTest("y", "pass", 100000), "y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string plain, error;
    ASSERT_TRUE(DecryptBackup(c.file.Dump(c.pretty), "pass", plain, error)) << error;
    EXPECT_EQ(plain, c.plain);
  }
}

// The marker is 24 bytes, so 376 leading spaces end it exactly at byte 400 and 377 spaces end it
// at byte 401. Its 23-byte prefix alone is not enough.
TEST(IsEncryptedBackup, LooksForTheMarkerInTheFirst400Bytes) {
  const std::string marker = kBackupMarker;
  const std::pair<std::string, bool> cases[] = {
      {marker, true},
      {std::string(376, ' ') + marker + "tail", true},   // ends at byte 400
      {std::string(377, ' ') + marker + "tail", false},  // ends one byte too late
      {marker.substr(0, 23), false},
      {"", false},
      {"{\"format\":\"velmora-backup\"}", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(IsEncryptedBackup(text), expected) << text.size() << " bytes";
  }
}

// The format as an independent implementation reads and writes it.
class BackupInterop : public ::testing::Test {
 protected:
  // A missing interpreter fails the test rather than skipping it. The passphrase goes through a
  // file, so its non-ASCII letters and spaces reach the script unchanged.
  void SetUp() override {
    if (access("/usr/bin/python3", X_OK) != 0) FAIL() << "/usr/bin/python3 is missing";
    ASSERT_TRUE(WriteFileAtomic(dir / "passphrase", "pässwörd with spaces"));
  }

  // The reference's exit code; -1 when a signal ended it or it did not end in time.
  int RunReference(const char* mode, const std::string& in, const std::string& out) {
    // The script takes its arguments in this order: mode, passphrase file, input path, output
    // path.
    ChildProcess reference({"/usr/bin/python3", VD_SOURCE_DIR "/tests/core/backup_file_reference.py",
                            mode, dir / "passphrase", in, out});
    const std::optional<int> code = reference.WaitForExit(testwait::kHeavyStepGuardSeconds);
    EXPECT_TRUE(code.has_value()) << "the reference did not " << mode << " within "
                                  << testwait::kHeavyStepGuardSeconds << " s";
    return code.value_or(-1);
  }

  TempDir dir;
};

// The reference must decrypt our file with the passphrase from the file SetUp wrote.
TEST_F(BackupInterop, OurFileOpensInTheReference) {
  std::string file;
  ASSERT_TRUE(EncryptBackup(kBackupText, "pässwörd with spaces", file));
  ASSERT_TRUE(WriteFileAtomic(dir / "ours.json", file));
  ASSERT_EQ(RunReference("decrypt", dir / "ours.json", dir / "plain"), 0);
  std::string plain;
  ASSERT_TRUE(ReadFileAll(dir / "plain", plain));
  EXPECT_EQ(plain, kBackupText);
}

TEST_F(BackupInterop, TheReferenceFileOpensInOurs) {
  ASSERT_TRUE(WriteFileAtomic(dir / "plain", kBackupText));
  ASSERT_EQ(RunReference("encrypt", dir / "plain", dir / "theirs.json"), 0);
  std::string file;
  ASSERT_TRUE(ReadFileAll(dir / "theirs.json", file));
  EXPECT_TRUE(IsEncryptedBackup(file));
  std::string plain, error;
  ASSERT_TRUE(DecryptBackup(file, "pässwörd with spaces", plain, error)) << error;
  EXPECT_EQ(plain, kBackupText);
  // Changing one letter of the passphrase must give the wrong-passphrase message, not the
  // damaged-file one.
  EXPECT_FALSE(DecryptBackup(file, "passwörd with spaces", plain, error));
  EXPECT_EQ(error, kWrongPassphrase);
}

}  // namespace
