// The app lock's storage and rules as plain functions: the lockout schedule and its messages, the
// passcode rules, the idle choices, the lock file's reading (what counts as damage), its seal to
// this user and machine, the key derivation and the sealed session token.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "app/app_lock.h"
#include "app/lock_file.h"
#include "app_harness.h"
#include "core/credential_store.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/settings.h"

namespace {

using apptest::AppHarness;

const std::string kSalt16(16, 's');
const std::string kVerifier32(32, 'v');

// The expected rows trace one schedule: no lockout for the first four failures, then 30 seconds
// doubling with each further failure (failed 7 gives 30·2² = 120). The attempts left are 10 minus
// the failures (failed 7 leaves 3). They are shown from the third failure on, with the singular
// "attempt" at one.
TEST(LockRules, WrongPasscodeScheduleAndMessage) {
  struct Case {
    int failed;
    int64_t lockout;
    const char* text;
  };
  const Case cases[] = {
      {1, 0, "Wrong passcode."},
      {2, 0, "Wrong passcode."},
      {3, 0, "Wrong passcode. 7 attempts left before you are signed out."},
      {4, 0, "Wrong passcode. 6 attempts left before you are signed out."},
      {5, 30, "Wrong passcode. 5 attempts left before you are signed out."},
      {6, 60, "Wrong passcode. 4 attempts left before you are signed out."},
      {7, 120, "Wrong passcode. 3 attempts left before you are signed out."},
      {8, 240, "Wrong passcode. 2 attempts left before you are signed out."},
      {9, 480, "Wrong passcode. 1 attempt left before you are signed out."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failed);
    // Each failure count is checked against both functions, so the lockout and the message must
    // move together if the schedule changes.
    EXPECT_EQ(applock::LockoutSeconds(c.failed), c.lockout);
    EXPECT_EQ(applock::WrongPasscodeText(c.failed), c.text);
  }
}

TEST(LockRules, PasscodeRulesInTheirOrder) {
  // 64 Cyrillic letters: 64 code points, 128 bytes.
  std::string cyrillic;
  // The upper bound is met by 64 one-byte characters (the last accepted case) yet exceeded by this
  // 128-byte string, so the 64 limit is held against these bytes.
  for (int i = 0; i < 64; ++i) cyrillic += (i % 2) ? "\xD0\xB1" : "\xD0\xB0";
  struct Case {
    std::string passcode, confirm;
    const char* message;
  };
  // The order of the rows is the order of the checks. "abc"/"xyz" gets the length message, not the
  // mismatch one, so length is judged first. The repeated-character rule comes only after the two
  // entries match.
  const Case cases[] = {
      {"abc", "xyz", "Passcode must be at least 6 characters."},
      {"", "", "Passcode must be at least 6 characters."},
      {std::string(65, 'a') + "b", "", "Passcode must be at most 64 characters."},
      {cyrillic, cyrillic, "Passcode must be at most 64 characters."},
      {"abcdef", "abcdeg", "Passcodes do not match."},
      {"aaaaaa", "aaaaaa", "Pick a passcode that isn't one repeated character."},
      {"aaaaab", "aaaaab", ""},
      {std::string(63, 'x') + "y", std::string(63, 'x') + "y", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.passcode);
    EXPECT_EQ(applock::ValidatePasscode(c.passcode, c.confirm), c.message);
  }
}

TEST(LockRules, AStoredIdleValueShowsTheChoiceThatIsUsed) {
  // Each stored minute count maps to the largest listed choice not above it (7 gives 5, 29 gives
  // 15), and anything past the largest choice shows 60.
  const std::pair<int32_t, int32_t> cases[] = {{0, 0}, {1, 1}, {5, 5}, {7, 5},
                                               {29, 15}, {60, 60}, {1000, 60}};
  for (const auto& [stored, used] : cases) {
    SCOPED_TRACE(stored);
    const int index = applock::IdleChoiceIndex(stored);
    // IdleChoiceIndex returns an index, not minutes: looking it up in IdleChoiceMinutes proves the
    // index lands on the expected entry.
    EXPECT_EQ(applock::IdleChoiceMinutes[static_cast<size_t>(index)], used);
  }
}

// ---- The file's content ----

std::string Json(std::string_view members) {
  // A minimal enabled file with a 16-byte salt and a 32-byte verifier. `members` is pasted after
  // the verifier, so it must begin with a comma to stay valid JSON.
  return "{\"v\":1,\"enabled\":true,\"salt\":\"" + Base64Encode(kSalt16) + "\",\"verifier\":\"" +
         Base64Encode(kVerifier32) + "\"" + std::string(members) + "}";
}

TEST(LockConfig, WhatALockFileMayHold) {
  struct Case {
    const char* name;
    std::string json;
    bool accepted;
  };
  // The rows pin what is refused. The version must be 1, though the text "1" passes. An enabled
  // file needs exactly 16 salt bytes and 32 verifier bytes. A disabled one may hold a short salt,
  // but not one that fails base64. Iterations must be a whole number from 100000 to 10000000.
  // Failures run 0 to 9, and idle time and lockout may not be negative.
  const Case cases[] = {
      {"minimal enabled file", Json(""), true},
      {"version 2", "{\"v\":2,\"enabled\":false}", false},
      {"version as text", "{\"v\":\"1\",\"enabled\":false}", true},
      {"no version", "{\"enabled\":false}", false},
      {"not an object", "[1]", false},
      {"malformed", "{\"v\":1,", false},
      {"15-byte salt", "{\"v\":1,\"enabled\":true,\"salt\":\"" + Base64Encode(std::string(15, 's')) +
                           "\",\"verifier\":\"" + Base64Encode(kVerifier32) + "\"}",
       false},
      {"31-byte verifier", "{\"v\":1,\"enabled\":true,\"salt\":\"" + Base64Encode(kSalt16) +
                               "\",\"verifier\":\"" + Base64Encode(std::string(31, 'v')) + "\"}",
       false},
      {"33-byte verifier", "{\"v\":1,\"enabled\":true,\"salt\":\"" + Base64Encode(kSalt16) +
                               "\",\"verifier\":\"" + Base64Encode(std::string(33, 'v')) + "\"}",
       false},
      {"salt that is no base64", "{\"v\":1,\"enabled\":false,\"salt\":\"a\"}", false},
      {"disabled with a short salt", "{\"v\":1,\"enabled\":false,\"salt\":\"c2FsdA==\"}", true},
      {"99999 iterations", Json(",\"iterations\":99999"), false},
      {"100000 iterations", Json(",\"iterations\":100000"), true},
      {"10000000 iterations", Json(",\"iterations\":10000000"), true},
      {"10000001 iterations", Json(",\"iterations\":10000001"), false},
      {"iterations wider than 32 bits", Json(",\"iterations\":4294967296"), false},
      {"fractional iterations", Json(",\"iterations\":600000.5"), false},
      {"negative failure count", Json(",\"failed\":-1"), false},
      {"absurd failure count", Json(",\"failed\":42"), false},
      {"negative idle time", Json(",\"idle_minutes\":-5"), false},
      {"negative lockout", Json(",\"lockout_until\":-1"), false},
      {"failure count of 9", Json(",\"failed\":9"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    applock::Config config;
    // A value no file here sets: if a refused file still altered the output, the check below sees
    // it.
    config.idle_minutes = 77;
    EXPECT_EQ(applock::ConfigFromJson(c.json, config), c.accepted);
    if (!c.accepted) {
      EXPECT_EQ(config.idle_minutes, 77) << "a refused file changed the config";
    }
  }
}

TEST(LockConfig, MissingMembersTakeTheirDefaults) {
  applock::Config config;
  ASSERT_TRUE(applock::ConfigFromJson(Json(""), config));
  // Built from a default Config, so the equality proves every member the file leaves out keeps its
  // default. The lines after it pin those defaults' numbers.
  applock::Config expected;
  expected.enabled = true;
  expected.salt = kSalt16;
  expected.verifier = kVerifier32;
  EXPECT_EQ(config, expected);
  EXPECT_EQ(config.iterations, 600000);
  EXPECT_EQ(config.idle_minutes, 5);
  EXPECT_TRUE(config.lock_on_system_lock);
  EXPECT_FALSE(config.lock_on_minimize);
}

// ---- The sealed file ----

applock::Config EnabledConfig() {
  // Every member that can differ from the default is set, so a save and load that drop or reset
  // any one of them fails the equality.
  applock::Config config;
  config.enabled = true;
  config.salt = kSalt16;
  config.verifier = kVerifier32;
  config.failed = 3;
  config.lockout_until = 4102444800;  // 2100
  config.idle_minutes = 15;
  config.lock_on_minimize = true;
  return config;
}

// The keys a start of the program finds, the keyring's answer taken as the UI thread takes it.
std::shared_ptr<applock::UserKeys> KeysAtStart() {
  auto keys = std::make_shared<applock::UserKeys>();
  bool answered = false;
  // The keyring's answer is queued, not given at once. The callback runs only when
  // DispatchCredentialAnswers delivers it, as the UI thread would, so `answered` proves the read
  // finished before the keys are used.
  applock::ReadUserKeys(keys, [&] { answered = true; });
  DispatchCredentialAnswers();
  EXPECT_TRUE(answered);
  return keys;
}

bool MakeKey(const std::shared_ptr<applock::UserKeys>& keys) {
  bool made = false;
  // `made` stays false unless the callback runs and reports success.
  applock::MakeUserKey(keys, [&](bool ok) { made = ok; });
  DispatchCredentialAnswers();
  return made;
}

// Saved as the first lock of this user is: its key made first.
bool SaveFirst(const applock::Config& config) {
  const auto keys = KeysAtStart();
  // The && stops before SaveConfig when no key could be made, so a failed key never leads to a
  // save.
  return MakeKey(keys) && applock::SaveConfig(config, kDefaultLockEntropy, *keys);
}

bool LoadAtStart(applock::Config& config, std::string_view entropy = kDefaultLockEntropy) {
  // Each call reads the keys afresh, as a new start of the program does, instead of reusing keys
  // from an earlier step.
  return applock::LoadConfig(config, entropy, *KeysAtStart());
}

std::string FileBytes() {
  std::string bytes;
  EXPECT_TRUE(ReadFileAll(applock::LockFilePath(), bytes));
  return bytes;
}

TEST(LockFile, NoFileGivesTheDefaults) {
  AppHarness h(AppHarness::Options{.start = false});
  applock::Config config = EnabledConfig();
  // The config is preset to non-default values, so the equality below shows a missing file resets
  // it rather than leaving it as it was.
  EXPECT_FALSE(LoadAtStart(config));
  EXPECT_EQ(config, applock::Config{});
  // Empty UserKeys hold no key, and SaveConfig refuses to write rather than seal without one.
  EXPECT_FALSE(applock::SaveConfig(EnabledConfig(), kDefaultLockEntropy, applock::UserKeys{}))
      << "sealed without a key";
}

TEST(LockFile, ASavedConfigComesBackWholeAndIsNotReadableText) {
  AppHarness h(AppHarness::Options{.start = false});
  ASSERT_TRUE(SaveFirst(EnabledConfig()));
  const std::string bytes = FileBytes();
  std::string blob;
  // The whole file must decode as base64, and neither the file nor its decoded blob may contain
  // the JSON member names.
  EXPECT_TRUE(Base64Decode(bytes, blob)) << "one line of base64";
  EXPECT_EQ(bytes.find("enabled"), std::string::npos);
  EXPECT_EQ(blob.find("enabled"), std::string::npos) << "the JSON is stored in the clear";
  applock::Config loaded;
  ASSERT_TRUE(LoadAtStart(loaded));
  EXPECT_EQ(loaded, EnabledConfig());
}

TEST(LockFile, DamageOrAnotherOwnerGivesTheDefaultsAndKeepsTheFile) {
  struct Case {
    const char* name;
    std::function<void(AppHarness&)> damage;
    // Every case saves with the default entropy; only the last loads with another, so it tests the
    // entropy alone.
    std::string entropy = kDefaultLockEntropy;
  };
  const Case cases[] = {
      {"one character changed",
       [](AppHarness&) {
         std::string bytes = FileBytes();
         // Swaps one base64 character for a different one, so the blob still decodes but no longer
         // matches its seal.
         bytes[10] = bytes[10] == 'A' ? 'B' : 'A';
         ASSERT_TRUE(WriteFileAtomic(applock::LockFilePath(), bytes));
       }},
      {"no base64", [](AppHarness&) { ASSERT_TRUE(WriteFileAtomic(applock::LockFilePath(), "%%%")); }},
      {"cut short",
       [](AppHarness&) { ASSERT_TRUE(WriteFileAtomic(applock::LockFilePath(), "AAAA")); }},
      {"another user's key",
       [](AppHarness& h) {
         std::string other;
         ASSERT_TRUE(RandomBytes(32, other));
         // A random 32-byte key of the right size stands where this user's key was, so only its
         // value differs.
         auto& entry = h.credentials.entries[CredentialTarget("app-lock-key")];
         entry.value = Base64Encode(other);
       }},
      {"no key at all", [](AppHarness& h) { h.credentials.entries.clear(); }},
      {"another entropy text", [](AppHarness&) {}, "Velmora.Desktop.AppLock.2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness h(AppHarness::Options{.start = false});
    ASSERT_TRUE(SaveFirst(EnabledConfig()));
    c.damage(h);
    // Read after the damage, so the check below shows the failed load left the damaged file
    // exactly as it found it.
    const std::string before = FileBytes();
    applock::Config config = EnabledConfig();
    EXPECT_FALSE(LoadAtStart(config, c.entropy));
    EXPECT_EQ(config, applock::Config{});
    EXPECT_EQ(FileBytes(), before) << "the damaged file was changed";
  }
}

TEST(LockFile, WithoutAKeyringTheKeyIsAPrivateFile) {
  AppHarness h(AppHarness::Options{.start = false});
  // With the keyring failing, SaveFirst must still succeed by keeping the key in lock.key. The
  // mode check requires read and write for the owner only (0600).
  h.credentials.fail = true;
  ASSERT_TRUE(SaveFirst(EnabledConfig()));
  struct stat st{};
  ASSERT_EQ(stat((DataDir() + "/lock.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  applock::Config loaded;
  EXPECT_TRUE(LoadAtStart(loaded));
  EXPECT_EQ(loaded, EnabledConfig());
}

// The keyring holds the key, and does not answer at a start (it is back a moment later): the lock
// set again in that run must not replace the keyring's key, and opens at the next start.
TEST(LockFile, AKeyringThatDoesNotAnswerNeverCostsTheKey) {
  AppHarness h(AppHarness::Options{.start = false});
  ASSERT_TRUE(SaveFirst(EnabledConfig()));
  // The keyring's key, saved by the first start, against which the later steps are compared.
  const std::string key = h.credentials.entries.at(CredentialTarget("app-lock-key")).value;

  h.credentials.unreachable = true;
  const auto keys = KeysAtStart();
  h.credentials.unreachable = false;
  applock::Config loaded;
  // Keys read while the keyring did not answer cannot open the file.
  EXPECT_FALSE(applock::LoadConfig(loaded, kDefaultLockEntropy, *keys));
  // MakeKey then succeeds but must keep the keyring's existing value rather than make a new key,
  // or the file sealed under the old key would be lost.
  ASSERT_TRUE(MakeKey(keys));
  EXPECT_EQ(h.credentials.entries.at(CredentialTarget("app-lock-key")).value, key)
      << "the keyring's key was replaced";
  applock::Config changed = EnabledConfig();
  changed.failed = 7;
  ASSERT_TRUE(applock::SaveConfig(changed, kDefaultLockEntropy, *keys));

  // A fresh start, reading the keyring again, must open what the earlier start saved with the keys
  // it made.
  ASSERT_TRUE(LoadAtStart(loaded)) << "the next start, with the keyring answering";
  EXPECT_EQ(loaded, changed);
  // Saved again in that start, it still opens.
  ASSERT_TRUE(applock::SaveConfig(EnabledConfig(), kDefaultLockEntropy, *KeysAtStart()));
  ASSERT_TRUE(LoadAtStart(loaded));
  EXPECT_EQ(loaded, EnabledConfig());
}

TEST(LockFile, AnUpdateReadsWhatAnotherCopyWrote) {
  AppHarness h(AppHarness::Options{.start = false});
  ASSERT_TRUE(SaveFirst(EnabledConfig()));
  // Two program copies, each adding one failure to what is on disk.
  for (int i = 0; i < 2; ++i) {
    const auto keys = KeysAtStart();
    // UpdateLockFile hands the lambda what is on disk at that moment and writes the config it
    // returns. Each pass therefore builds on the previous pass's write: 3 failures, then 4, then
    // 5.
    const applock::Written written = applock::UpdateLockFile(
        kDefaultLockEntropy, *keys,
        [](const applock::LockFileState& disk) -> std::optional<applock::Config> {
          EXPECT_TRUE(disk.loaded);
          applock::Config counted = disk.config;
          ++counted.failed;
          return counted;
        });
    ASSERT_EQ(written, applock::Written::kSaved);
  }
  applock::Config loaded;
  ASSERT_TRUE(LoadAtStart(loaded));
  EXPECT_EQ(loaded.failed, 5);
}

// ---- Keys and the sealed token ----

TEST(LockKeys, DerivationIsRepeatableAndSeparatesVerifierFromKey) {
  const applock::Keys a = applock::DeriveKeys("passcode1", kSalt16, 1000);
  const applock::Keys again = applock::DeriveKeys("passcode1", kSalt16, 1000);
  const applock::Keys other = applock::DeriveKeys("passcode2", kSalt16, 1000);
  // Differs from `a` only in the salt, as `other` differs only in the passcode.
  const applock::Keys salted = applock::DeriveKeys("passcode1", std::string(16, 't'), 1000);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.verifier.size(), 32u);
  EXPECT_EQ(a.key.size(), 32u);
  EXPECT_EQ(a.verifier, again.verifier);
  EXPECT_EQ(a.key, again.key);
  EXPECT_NE(a.verifier, a.key);
  EXPECT_NE(a.verifier, other.verifier);
  EXPECT_NE(a.verifier, salted.verifier);
  // The verifier is the hash of the first half: the stored value never gives the key.
  std::string both;
  // 64 bytes derived at once: the verifier is SHA-256 of the first 32, and the key is the last 32
  // as they are.
  ASSERT_TRUE(Pbkdf2Sha256("passcode1", kSalt16, 1000, 64, both));
  EXPECT_EQ(a.verifier, Sha256(both.substr(0, 32)));
  EXPECT_EQ(a.key, both.substr(32));
  // Zero iterations gives a result with ok false instead of keys.
  EXPECT_FALSE(applock::DeriveKeys("passcode1", kSalt16, 0).ok);
}

TEST(LockKeys, ConstantTimeEquals) {
  // Two empty inputs compare unequal, and inputs of different lengths are unequal before any byte
  // is compared.
  EXPECT_FALSE(applock::ConstantTimeEquals("", ""));
  EXPECT_FALSE(applock::ConstantTimeEquals("abc", "abcd"));
  EXPECT_FALSE(applock::ConstantTimeEquals("abd", "abc"));
  EXPECT_TRUE(applock::ConstantTimeEquals("abc", "abc"));
}

TEST(LockToken, SealAndOpen) {
  const std::string key(32, 'k');
  const std::string token = "session-token-123";
  // The sealed text starts with a 6-character prefix, which the later steps strip with substr(6).
  const std::string sealed = applock::SealTokenWithKey(key, token);
  ASSERT_TRUE(applock::HasSealPrefix(sealed));
  // Sealing the same token twice must give different text.
  EXPECT_NE(applock::SealTokenWithKey(key, token), sealed) << "the nonce repeats";
  std::string opened = "untouched";
  ASSERT_TRUE(applock::OpenToken(key, sealed, opened));
  EXPECT_EQ(opened, token);

  const std::string empty_sealed = applock::SealTokenWithKey(key, "");
  std::string payload;
  ASSERT_TRUE(Base64Decode(std::string_view(empty_sealed).substr(6), payload));
  // A sealed empty token is 28 bytes, the least any sealed value can be, which is why the 27-byte
  // case below is refused.
  EXPECT_EQ(payload.size(), 28u);
  ASSERT_TRUE(applock::OpenToken(key, empty_sealed, opened));
  EXPECT_EQ(opened, "");

  // A key one byte short of 32 seals nothing and returns an empty string.
  EXPECT_EQ(applock::SealTokenWithKey(std::string(31, 'k'), token), "");
}

TEST(LockToken, WhatDoesNotOpenLeavesTheOutputAlone) {
  const std::string key(32, 'k');
  const std::string sealed = applock::SealTokenWithKey(key, "session-token-123");
  std::string altered = sealed;
  // Index 12 lies past the prefix, inside the base64 payload.
  altered[12] = altered[12] == 'A' ? 'B' : 'A';
  const std::pair<const char*, std::pair<std::string, std::string>> cases[] = {
      {"another passcode's key", {std::string(32, 'j'), sealed}},
      {"one character changed", {key, altered}},
      {"no prefix", {key, sealed.substr(6)}},
      {"bad base64", {key, "VDLK1:%%%%"}},
      {"too short", {key, "VDLK1:" + Base64Encode(std::string(27, 'x'))}},
      {"short key", {std::string(16, 'k'), sealed}},
  };
  for (const auto& [name, c] : cases) {
    SCOPED_TRACE(name);
    std::string out = "untouched";
    EXPECT_FALSE(applock::OpenToken(c.first, c.second, out));
    // Every refusal leaves `out` as it was, so a caller never sees a partly opened token.
    EXPECT_EQ(out, "untouched");
  }
  // The prefix counts only with its colon.
  EXPECT_FALSE(applock::HasSealPrefix("VDLK1"));
  EXPECT_TRUE(applock::HasSealPrefix("VDLK1:"));
  EXPECT_TRUE(applock::HasSealPrefix("VDLK1:x"));
}

// Whose a saved sign-in is, as a change of it decides: this copy's where its identity is one
// this copy wrote or read, in whatever form it is held (sealed under a key this copy never had
// too), or where what it holds is this copy's (a value it wrote or read, its session's token
// plain or opened by a key it holds). An identity of another sign-in holding another token is
// not, whatever this copy knows of the account; nor is an earlier version's item (no identity)
// it cannot open.
TEST(LockToken, ASavedSignInIsThisCopysByItsIdentityOrWhatItHolds) {
  const std::string key(applock::kKeySize, 'k');
  const std::string other_key(applock::kKeySize, 'o');
  const std::string mine = "this-copys-token";
  const std::string theirs = "the-other-copys-token";
  const std::string our_id = NewSignInId();
  const std::string their_id = NewSignInId();
  struct Case {
    const char* name;
    std::optional<SavedItem> saved;
    bool own;
  };
  // The expected results follow the rule in the comment above. A saved item whose identity is in
  // `ids` is owned even when its key is unknown. Another identity is owned only when its value is
  // a known value or token, either plain or opened by a held key. An empty identity that opens to
  // nothing known is not owned.
  const Case cases[] = {
      {"its identity, sealed under a key this copy never had",
       SavedItem{applock::SealTokenWithKey(other_key, mine), our_id}, true},
      {"another identity, sealed under a key this copy never had",
       SavedItem{applock::SealTokenWithKey(other_key, theirs), their_id}, false},
      {"another identity, opened by the key here to another token",
       SavedItem{applock::SealTokenWithKey(key, theirs), their_id}, false},
      {"another identity, opened by the key here to this copy's token",
       SavedItem{applock::SealTokenWithKey(key, mine), their_id}, true},
      {"another identity, this copy's token plain", SavedItem{mine, their_id}, true},
      {"another identity, another token plain", SavedItem{theirs, their_id}, false},
      {"an earlier version's item holding a value this copy read", SavedItem{"read-here", ""},
       true},
      {"an earlier version's item sealed under a key this copy never had",
       SavedItem{applock::SealTokenWithKey(other_key, mine), ""}, false},
      {"nothing saved, allowed", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    applock::SignInBasis basis;
    basis.ids = {our_id};
    basis.values = {"read-here"};
    basis.tokens = {mine};
    basis.keys = {key};
    // With or_none set, a null item (nothing saved) counts as owned, as the last case expects.
    basis.or_none = true;
    // A case without a saved item passes nullptr rather than a pointer to an empty SavedItem.
    EXPECT_EQ(basis.Holds(c.saved ? &*c.saved : nullptr), c.own);
  }
}

}  // namespace
