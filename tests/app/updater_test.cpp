// The updater: the manifest's rules and signature, the download's checks, the swap of the running
// program in a temporary folder with a failure at each step, and a whole update against
// devservice that relaunches a small program with "--updated".
#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "app/update_dialog.h"
#include "app/updater.h"
#include "app/updater_manifest.h"
#include "app_harness.h"
#include "core/crypto.h"
#include "core/files.h"
#include "core/http_client.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/services.h"
#include "support/child_process.h"

namespace {

using updater::SwapStep;

// ---- Signing, as the service does ----

struct KeyFree {
  // Deleter for the key holder below: a unique_ptr would otherwise call delete, while an EVP_PKEY
  // must be released with EVP_PKEY_free.
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// Each call makes a fresh P-256 key pair, so each test signs with a key of its own; if generation
// fails the holder is null.
Key NewKey() { return Key(EVP_EC_gen("P-256")); }

// X then Y in hexadecimal, as the updater takes its key.
std::string PublicHex(EVP_PKEY* key) {
  // The public key comes out as an uncompressed point: one prefix byte, then 32 bytes of X and 32
  // of Y, 65 in all.
  unsigned char point[65];
  size_t length = 0;
  if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, point, sizeof point,
                                      &length) != 1 || length != 65) {
    // Any other length yields an empty string, which callers catch by asserting 128 digits.
    return {};
  }
  // Dropping the prefix byte leaves 64 bytes, so the result is 128 hexadecimal digits.
  return updater::HexEncode(std::string(reinterpret_cast<char*>(point) + 1, 64));
}

// r then s, 128 hexadecimal digits.
std::string Sign(EVP_PKEY* key, const std::string& message) {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  // OpenSSL returns a DER-encoded ECDSA signature, at most 72 bytes for P-256, so 80 bytes hold
  // it; der_length goes in as the room and comes back as the size written.
  unsigned char der[80];
  size_t der_length = sizeof der;
  const bool signed_ok =
      EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, key) == 1 &&
      EVP_DigestSign(md, der, &der_length, reinterpret_cast<const unsigned char*>(message.data()),
                     message.size()) == 1;
  EVP_MD_CTX_free(md);
  // An empty signature is rejected by verification, so a failed signing shows up as a refused
  // manifest.
  if (!signed_ok) return {};
  const unsigned char* cursor = der;
  // Parses the DER sequence back into its two integers r and s.
  ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der_length));
  unsigned char raw[64];
  // Each integer is left-padded to 32 bytes, so an r of 31 bytes gets one leading zero and s still
  // starts at byte 32; the result is always 64 bytes.
  BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw, 32);
  BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw + 32, 32);
  ECDSA_SIG_free(sig);
  return updater::HexEncode(std::string(reinterpret_cast<char*>(raw), 64));
}

bool WritePem(EVP_PKEY* key, const std::string& path) {
  FILE* out = fopen(path.c_str(), "w");
  if (!out) return false;
  // Written without a cipher or passphrase, so the service can load the key from the path given in
  // Publish and sign releases with it.
  const bool written = PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  fclose(out);
  return written;
}

// ---- Files ----

std::string ReadAll(const std::string& path) {
  std::string text;
  // An unreadable file reads as "<missing>", which differs from both test programs, so a missing
  // file fails the content checks instead of matching.
  return ReadFileAll(path, text) ? text : std::string("<missing>");
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat does not follow links, so a leftover ".new" or ".old" counts as present even when it is
  // a dangling symbolic link.
  return lstat(path.c_str(), &info) == 0;
}

bool IsExecutable(const std::string& path) {
  struct stat info {};
  // All three execute bits must be set: 0755 passes, 0700 does not.
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0111) == 0111;
}

void WriteFile(const std::string& path, const std::string& bytes, mode_t mode) {
  // The mode is set after writing, so it does not depend on the process umask.
  ASSERT_TRUE(WriteFileAtomic(path, bytes));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

// A program that notes how it was started beside itself.
const std::string kOldProgram = "#!/bin/sh\necho old > \"$0.ran\"\n";
// Records "new" and its arguments, so a run with "--updated" would leave "new --updated" in its
// note.
const std::string kNewProgram = "#!/bin/sh\necho \"new $*\" > \"$0.ran\"\n";

// What every failed update must leave: the old program, runnable, and nothing beside it.
void ExpectOldProgramInPlace(const std::string& exe) {
  // Compares the contents, so a half-written or replaced file fails even though the path still
  // exists.
  EXPECT_EQ(ReadAll(exe), kOldProgram);
  EXPECT_TRUE(IsExecutable(exe));
  // Neither the staged new file nor the kept old one may remain after a failure.
  EXPECT_FALSE(Exists(exe + ".new"));
  EXPECT_FALSE(Exists(exe + ".old"));
}

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp rewrites the XXXXXX in place, hence a writable array; on failure the path stays
    // empty.
    char pattern[] = "/tmp/vd-updater-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~TempFolder() {
    std::error_code ignored;
    // The error_code overload keeps the destructor from throwing, and remove_all deletes links
    // themselves rather than what they point to.
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

// ---- The manifest ----

struct ManifestFields {
  // The defaults form a manifest that passes every rule; each case below changes one field of it.
  std::string version = "1.0.6";
  std::string file = "VelmoraDesktop-1.0.6";
  std::string sha256 = std::string(64, 'a');
  // Held as a JSON value so that a case can give the size as a number or as text.
  json::Value size = json::Value(1000);
  std::string notes = "Faster start-up";
};

json::Value SignedManifest(EVP_PKEY* key, const ManifestFields& f) {
  json::Value data;
  data.Set("version", f.version);
  data.Set("file", f.file);
  data.Set("sha256", f.sha256);
  data.Set("size", f.size);
  data.Set("notes", f.notes);
  // Only version, file, size and digest are signed; the notes are not part of the message, which
  // is why they can change without breaking the signature.
  data.Set("signature", Sign(key, updater::SignedMessage(f.version, f.file, f.size.AsInt(),
                                                         f.sha256)));
  return data;
}

TEST(UpdaterManifest, RulesOfASignedManifest) {
  const Key key = NewKey();
  const std::string public_hex = PublicHex(key.get());
  // 128 digits shows that PublicHex got a full 65-byte point rather than its empty failure result.
  ASSERT_EQ(public_hex.size(), 128u);
  // The pairs bracket each limit: file names of 5 to 100 bytes, sizes from 1 to 62914560 (60 ×
  // 1024 × 1024), three numeric version parts that each fit in an int with text allowed after
  // them, and a 64-digit digest in either letter case.
  const struct {
    const char* name;
    void (*change)(ManifestFields&);
    bool valid;
  } cases[] = {
      {"as published", [](ManifestFields&) {}, true},
      {"text after the version", [](ManifestFields& f) { f.version = "1.0.6-beta"; }, true},
      {"two numbers", [](ManifestFields& f) { f.version = "1.1"; }, false},
      {"signed number", [](ManifestFields& f) { f.version = "-1.0.6"; }, false},
      {"letters", [](ManifestFields& f) { f.version = "a.b.c"; }, false},
      {"number past int", [](ManifestFields& f) { f.version = "1.0.99999999999"; }, false},
      {"file of 4 bytes", [](ManifestFields& f) { f.file = "abcd"; }, false},
      {"file of 5 bytes", [](ManifestFields& f) { f.file = "abcde"; }, true},
      {"file with ..", [](ManifestFields& f) { f.file = "up..date"; }, false},
      {"file with a folder", [](ManifestFields& f) { f.file = "dir/app"; }, false},
      {"file with a space", [](ManifestFields& f) { f.file = "app-1.0.6 "; }, false},
      {"file of 100 bytes", [](ManifestFields& f) { f.file = std::string(100, 'a'); }, true},
      {"file of 101 bytes", [](ManifestFields& f) { f.file = std::string(101, 'a'); }, false},
      {"file with every allowed kind", [](ManifestFields& f) { f.file = "App-1.0.6_x86.64"; },
       true},
      {"size 0", [](ManifestFields& f) { f.size = json::Value(0); }, false},
      {"size -1", [](ManifestFields& f) { f.size = json::Value(-1); }, false},
      {"size 60 MiB", [](ManifestFields& f) { f.size = json::Value(62914560); }, true},
      {"size 60 MiB + 1", [](ManifestFields& f) { f.size = json::Value(62914561); }, false},
      {"size as text", [](ManifestFields& f) { f.size = json::Value("1000"); }, true},
      {"upper-case digest", [](ManifestFields& f) { f.sha256 = std::string(64, 'A'); }, true},
      {"digest of 63", [](ManifestFields& f) { f.sha256 = std::string(63, 'a'); }, false},
  };
  // Each case is re-signed after its change, so a rejection comes from the field's rule and never
  // from a signature mismatch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ManifestFields fields;
    c.change(fields);
    const std::optional<updater::Manifest> read =
        updater::ReadManifest(SignedManifest(key.get(), fields), public_hex);
    ASSERT_EQ(read.has_value(), c.valid);
    if (read) {
      // The digest is stored in lower case: 64 'A's read back as 64 'a's.
      EXPECT_EQ(read->sha256, ToLower(fields.sha256));
    }
  }
}

TEST(UpdaterManifest, AChangeToASignedFieldBreaksTheSignatureButNotesAreFree) {
  const Key key = NewKey();
  const std::string public_hex = PublicHex(key.get());
  // Signed once; each case below changes one field afterwards without signing again.
  const json::Value signed_data = SignedManifest(key.get(), ManifestFields{});
  const struct {
    const char* field;
    json::Value value;
    bool valid;
  } cases[] = {
      {"notes", json::Value("Now with <a href='x'>a link</a>"), true},
      {"version", json::Value("1.0.7"), false},
      {"file", json::Value("velmoradesktop-1.0.6"), false},  // the letter case is signed
      {"size", json::Value(1001), false},
      {"sha256", json::Value(std::string(63, 'a') + "b"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    json::Value data = signed_data;
    // Set replaces the field in a copy of the signed data; only the notes lie outside the signed
    // message, and the file case differs from the signed name in letter case alone.
    data.Set(c.field, c.value);
    EXPECT_EQ(updater::ReadManifest(data, public_hex).has_value(), c.valid);
  }
}

TEST(UpdaterSignature, Vectors) {
  const Key key = NewKey();
  const Key other = NewKey();
  // The message is a header line, then version, file, size and digest each on their own line, with
  // no newline after the digest.
  const std::string message = updater::SignedMessage("1.0.6", "app-1.0.6", 42, std::string(64, 'f'));
  // The header line with its newline takes the first 25 characters.
  ASSERT_EQ(message.substr(0, 25), "VelmoraDesktop-Update-v1\n");
  ASSERT_EQ(message.substr(25), "1.0.6\napp-1.0.6\n42\n" + std::string(64, 'f'));
  const std::string good = Sign(key.get(), message);
  ASSERT_EQ(good.size(), 128u);
  // Replaces one hex digit with '0', or with '1' if it already was '0', so the result always
  // differs from the original.
  auto flip = [](std::string hex, size_t digit) {
    hex[digit] = hex[digit] == '0' ? '1' : '0';
    return hex;
  };
  // Digits 0 to 63 hold r and 64 to 127 hold s, so digit 5 lands in r and digit 100 in s; lengths
  // of 126, 127 and 130 and a non-hex last digit are all refused, while upper-case hex is
  // accepted.
  const struct {
    const char* name;
    std::string signature;
    std::string key;
    bool valid;
  } cases[] = {
      {"valid", good, PublicHex(key.get()), true},
      {"valid, upper-case", ToUpper(good), PublicHex(key.get()), true},
      {"wrong key", good, PublicHex(other.get()), false},
      {"bit flipped in r", flip(good, 5), PublicHex(key.get()), false},
      {"bit flipped in s", flip(good, 100), PublicHex(key.get()), false},
      {"127 digits", good.substr(0, 127), PublicHex(key.get()), false},
      {"130 digits", good + "00", PublicHex(key.get()), false},
      {"126 digits", good.substr(0, 126), PublicHex(key.get()), false},
      {"not hexadecimal", good.substr(0, 127) + "g", PublicHex(key.get()), false},
      {"empty", "", PublicHex(key.get()), false},
      {"key off the curve", good, std::string(128, '1'), false},
      {"short key", good, PublicHex(key.get()).substr(0, 126), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(updater::VerifySignature(message, c.signature, c.key), c.valid);
  }
  // One extra byte in the message breaks a signature that is otherwise valid.
  EXPECT_FALSE(updater::VerifySignature(message + "x", good, PublicHex(key.get())));
}

TEST(UpdaterSignature, TheBuiltInKeyIsAPointOnTheCurve) {
  // Its private half is the service's; a key that does not import would refuse every update.
  const std::optional<std::string> xy = updater::HexDecode(updater::kPublicKeyHex);
  // The built-in key must decode to exactly X and Y, 32 bytes each.
  ASSERT_TRUE(xy && xy->size() == 64);
  EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
  EC_POINT* point = EC_POINT_new(group);
  // The 0x04 prefix makes the uncompressed encoding that EC_POINT_oct2point parses.
  const std::string encoded = "\x04" + *xy;
  EXPECT_EQ(EC_POINT_oct2point(group, point, reinterpret_cast<const unsigned char*>(encoded.data()),
                               encoded.size(), nullptr),
            1);
  // Parsing alone is not enough: the point must also lie on the curve for a verification with it
  // to succeed.
  EXPECT_EQ(EC_POINT_is_on_curve(group, point, nullptr), 1);
  EC_POINT_free(point);
  EC_GROUP_free(group);
}

// ---- The swap, in a temporary folder ----

TEST(UpdaterSwap, AFailureAtEachStepLeavesTheOldProgramInPlace) {
  // Every step before the relaunch; the relaunch step is covered through the Updater further down.
  for (const SwapStep failing : {SwapStep::Create, SwapStep::Write, SwapStep::Flush,
                                 SwapStep::KeepOld, SwapStep::Replace, SwapStep::SyncFolder}) {
    // SCOPED_TRACE prints the step as its enum number.
    SCOPED_TRACE(static_cast<int>(failing));
    TempFolder folder;
    const std::string exe = folder.path + "/app";
    WriteFile(exe, kOldProgram, 0755);
    const updater::SwapResult result = updater::SwapExecutable(
        exe, kNewProgram, [failing](SwapStep step) { return step == failing ? EIO : 0; });
    EXPECT_FALSE(result.ok);
    // The result names the step that failed and carries the errno it failed with.
    EXPECT_EQ(result.step, failing);
    EXPECT_EQ(result.error, EIO);
    ExpectOldProgramInPlace(exe);
  }
}

TEST(UpdaterSwap, TheNewProgramTakesThePlaceWithItsModeAndTheOldIsKept) {
  TempFolder folder;
  const std::string exe = folder.path + "/app";
  WriteFile(exe, kOldProgram, 0755);
  // A ".new" planted as a link must be replaced, never written through.
  const std::string victim = folder.path + "/victim";
  WriteFile(victim, "precious", 0644);
  ASSERT_EQ(symlink(victim.c_str(), (exe + ".new").c_str()), 0);
  // With umask 077 a file created with a default mode would lose its group and other bits; the
  // swap must still produce 0755.
  const mode_t previous_umask = umask(077);
  const updater::SwapResult result = updater::SwapExecutable(exe, kNewProgram);
  // Restored straight away so that nothing after this call runs under 077.
  umask(previous_umask);
  ASSERT_TRUE(result.ok);
  EXPECT_EQ(ReadAll(exe), kNewProgram);
  EXPECT_TRUE(IsExecutable(exe)) << "mode 0755 whatever the umask";
  // The previous program is kept beside the new one as ".old".
  EXPECT_EQ(ReadAll(exe + ".old"), kOldProgram);
  EXPECT_FALSE(Exists(exe + ".new"));
  EXPECT_EQ(ReadAll(victim), "precious");

  // Moves ".old" back over the program, so afterwards only the old program is left.
  ASSERT_TRUE(updater::RestoreOld(exe));
  EXPECT_EQ(ReadAll(exe), kOldProgram);
  EXPECT_FALSE(Exists(exe + ".old"));
}

TEST(UpdaterSwap, TheUpdatedFlagIsAnArgumentNotTheProgramName) {
  // The first element is the program's name and is never taken as the flag, so {"--updated"} alone
  // is false; the match is exact, so "--updated=no" is false as well.
  EXPECT_TRUE(updater::HasUpdatedFlag({"/opt/app", "--updated"}));
  EXPECT_TRUE(updater::HasUpdatedFlag({"/opt/app", "-x", "--updated"}));
  EXPECT_FALSE(updater::HasUpdatedFlag({"--updated"}));
  EXPECT_FALSE(updater::HasUpdatedFlag({"/opt/app", "--updated=no"}));
  // The process's own command line holds at least its program name.
  EXPECT_FALSE(updater::CommandLine().empty());
}

// ---- The updater against devservice ----

class UpdaterTest : public ::testing::Test {
 protected:
  UpdaterTest() : service(svc::DevService::Shared()), api(http) {
    // All the tests in this binary share one data folder, so the settings file is removed to start
    // each test from default settings.
    apptest::AppHarness::DataPath("");  // the data folder every test of the binary shares
    std::filesystem::remove(SettingsPath());
    // The service is only reset when it runs; tests that need it assert Running themselves.
    if (service.Running()) service.Reset();
    http.Init(2, ui.WakeCallback());
    api.SetBaseUrl(service.Url());
    // Finished HTTP answers are handed out just before each frame, so the updater's callbacks run
    // on the UI driver's thread between frames.
    ui.SetPreFrame([this] { http.DispatchCompleted(); });
    // The headless services record the URLs asked to be opened instead of opening them.
    platform::InstallServices(&services);
    exe = folder.path + "/velmora-desktop";
    // The program that the updater swaps lives in the temporary folder, never in the build tree.
    WriteFile(exe, kOldProgram, 0755);
    pem = folder.path + "/release-key.pem";
    // Publish hands this PEM path to the service, so releases are signed by the key whose public
    // half Make gives the updater.
    EXPECT_TRUE(WritePem(key.get(), pem));
  }
  ~UpdaterTest() override {
    // The screen and pre-frame hooks are cleared first, so no frame draws or dispatches into the
    // updater while it and the HTTP client are torn down.
    ui.SetScreen({});
    ui.SetPreFrame({});
    updater.reset();
    http.Shutdown();
    platform::InstallServices(nullptr);
  }

  Updater& Make(UpdaterOptions options = {}) {
    // The test key is always set, whatever the options carried, so every updater verifies against
    // releases signed in Publish.
    options.public_key_hex = PublicHex(key.get());
    if (options.exe_path.empty()) options.exe_path = exe;
    if (options.args.empty()) options.args = {"velmora-desktop"};
    // Closing the window only counts, and that count is how the tests see an install reach its
    // end.
    options.close_window = [this] { ++windows_closed; };
    // Replaces any earlier updater; the dialog drawn on screen always shows the current one.
    updater = std::make_unique<Updater>(api, http, settings, std::move(options));
    ui.Show([this] { DrawUpdateDialog(*updater); });
    return *updater;
  }

  // An updater on the test's clock, read from `now` (milliseconds), which the test moves.
  Updater& MakeOnClock(const uint64_t& now) {
    UpdaterOptions options;
    // now is captured by reference, so the test moves the updater's clock just by changing its
    // variable.
    options.now_ms = [&now] { return now; };
    return Make(options);
  }

  // Publishes `bytes` as version 1.0.6 (or the overrides), signed by the test key.
  void Publish(const std::string& bytes, json::Value overrides = json::Value()) {
    json::Value release;
    release.Set("version", "1.0.6");
    release.Set("file", "velmora-desktop-1.0.6");
    release.Set("content_base64", Base64Encode(bytes));
    release.Set("notes", "Faster start-up.");
    release.Set("signing_key", pem);
    // Overrides replace the defaults by name after they are set; an empty Value has no members and
    // changes nothing.
    for (const auto& [name, value] : overrides.members) release.Set(name, value);
    ASSERT_EQ(service.Control("POST", "update", release.Dump()).status, 200);
  }

  bool CheckSettles(bool manual) {
    updater->Check(manual);
    // Returns false when the wait ends before the state has left kChecking.
    return ui.WaitUntil([this] { return updater->state != Updater::kChecking; });
  }

  bool InstallSettles() {
    // A successful install stays in kInstalling until the process ends, so the count of window
    // closes is what ends the wait on success.
    return ui.WaitUntil([this] { return updater->state != Updater::kInstalling || windows_closed; });
  }

  // Members are constructed in this order, so http exists before api is built from it in the
  // initializer list.
  svc::DevService& service;
  uitest::UiDriver ui;
  HttpClient http;
  Api api;
  Settings settings;
  platform::HeadlessServices services;
  TempFolder folder;
  Key key = NewKey();
  std::string exe, pem;
  int windows_closed = 0;
  // Declared last, so it is destroyed first, though the destructor already resets it before
  // shutting down HTTP.
  std::unique_ptr<Updater> updater;
};

TEST_F(UpdaterTest, WhatACheckFinds) {
  ASSERT_TRUE(service.Running());
  const struct {
    const char* name;
    const char* version;      // published; null: nothing published
    const char* signature;    // replaces the real one when set
    bool manual;
    Updater::State state;
    const char* toast;        // null: none
    bool dialog;
  } cases[] = {
      {"nothing published, manual", nullptr, nullptr, true, Updater::kIdle,
       "No newer version is available.", false},
      {"nothing published, automatic", nullptr, nullptr, false, Updater::kIdle, nullptr, false},
      {"newer, automatic", "1.0.6", nullptr, false, Updater::kAvailable, nullptr, true},
      {"1.0.10 is newer than 1.0.5", "1.0.10", nullptr, false, Updater::kAvailable, nullptr, true},
      {"the same, manual", "1.0.5", nullptr, true, Updater::kUpToDate,
       "You're on the latest version (1.0.5).", false},
      {"older, automatic", "0.9.9", nullptr, false, Updater::kUpToDate, nullptr, false},
      {"badly signed, manual", "1.0.6", "00", true, Updater::kFailed,
       "The update information from the server is invalid or not signed.", false},
      {"badly signed, automatic", "1.0.6", "00", false, Updater::kFailed, nullptr, false},
  };
  // The running version is 1.0.5: a manual check always reports its outcome in a toast, an
  // automatic one stays silent, and "1.0.10" counts as newer, so version parts compare as numbers
  // rather than as text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.Reset();
    ui.ResetToolkit();
    // A null version publishes nothing, so the service has no release to report.
    if (c.version) {
      json::Value overrides;
      overrides.Set("version", c.version);
      // "00" becomes 128 zeros: the right length for a signature, yet it does not verify.
      if (c.signature) overrides.Set("signature", std::string(128, c.signature[0]));
      Publish("new build", overrides);
    }
    Updater& u = Make();
    ASSERT_TRUE(CheckSettles(c.manual));
    EXPECT_EQ(u.state, c.state);
    EXPECT_EQ(u.show_banner, c.dialog);
    EXPECT_EQ(ui.Toasts().size(), c.toast ? 1u : 0u) << ui.DescribeFrame();
    if (c.toast) {
      EXPECT_TRUE(ui.HasToast(c.toast));
    }
    if (c.dialog) {
      EXPECT_TRUE(ui.HasText("Version " + std::string(c.version) + " is available. You have 1.0.5."));
    }
  }
  const json::Value requests = service.Journal("/api/desktop/latest");
  ASSERT_GT(requests.Size(), 0u);
  // Only the first request is inspected; it must carry no authorization header.
  EXPECT_FALSE(requests.At(0).Get("headers").Has("authorization")) << "the check is anonymous";
}

TEST_F(UpdaterTest, ASkippedVersionIsOfferedOnlyWhenAskedFor) {
  Publish(kNewProgram, json::Parse(R"({"notes": "Details: https://example.com/notes"})"));
  // With 1.0.6 skipped, an automatic check still reaches kAvailable but raises no dialog, while a
  // manual check raises it.
  settings.Change(&Settings::Values::skipped_version, "1.0.6");
  Updater& u = Make();
  ASSERT_TRUE(CheckSettles(false));
  EXPECT_EQ(u.state, Updater::kAvailable);
  EXPECT_FALSE(u.show_banner);
  ASSERT_TRUE(CheckSettles(true));
  EXPECT_TRUE(u.show_banner);
  // The notes are not signed: a link in them is text, and clicking it opens nothing.
  const std::vector<const uitest::DrawnText*> link = ui.TextsContaining("https://example.com");
  ASSERT_EQ(link.size(), 1u);
  // Clicks inside the link's drawn text, 20 units in and 6 down from its corner.
  ui.ClickAt({link[0]->rect.x + 20, link[0]->rect.y + 6});
  EXPECT_TRUE(services.opened_urls.empty());
  EXPECT_TRUE(u.show_banner);

  ui.Click("Skip this version");
  EXPECT_FALSE(u.show_banner);
  // A fresh Settings read from disk proves the skip was saved, not only changed in memory.
  Settings saved;
  saved.Load();
  EXPECT_EQ(saved.skipped_version, "1.0.6");
}

TEST_F(UpdaterTest, ADownloadThatDoesNotMatchTheManifestWritesNothing) {
  // Same length, one byte different, so only the digest can tell it apart from the published
  // program.
  const std::string one_byte_changed = "#!/bin/sh\necho \"new $*\" > \"$0.rAn\"\n";
  ASSERT_EQ(one_byte_changed.size(), kNewProgram.size());
  const struct {
    const char* name;
    json::Value overrides;
    bool withdraw;  // the release is gone when the download starts
    const char* error;
  } cases[] = {
      {"one byte changed", json::Parse(R"({"sha256": ")" + updater::HexEncode(Sha256(one_byte_changed)) + R"("})"),
       false, "The downloaded update failed verification and was discarded."},
      {"one byte longer than signed",
       json::Parse(R"({"size": )" + std::to_string(kNewProgram.size() + 1) + "}"), false,
       "The downloaded update failed verification and was discarded."},
      {"gone", json::Value(), true, "Download failed (HTTP 404)."},
      {"connection reset", json::Value(), false, "Download failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.Reset();
    ui.ResetToolkit();
    Publish(kNewProgram, c.overrides);
    Updater& u = Make();
    ASSERT_TRUE(CheckSettles(true));
    ASSERT_EQ(u.state, Updater::kAvailable);
    if (c.withdraw) {
      ASSERT_EQ(service.Control("DELETE", "update").status, 200);
    }
    // The case is recognised by its name, because it needs a fault at the service rather than an
    // override.
    const bool reset = std::string(c.name) == "connection reset";
    if (reset) {
      // The transport retries a reused connection that dies once: every attempt must fail.
      service.AddFault(R"({"path": "/download/desktop/*", "action": "reset", "times": null})");
    }
    ui.Click("Update now");
    ASSERT_TRUE(InstallSettles());
    // The state goes back to kAvailable rather than kFailed, so "Update now" can be pressed again.
    EXPECT_EQ(u.state, Updater::kAvailable) << "the update can be tried again";
    EXPECT_TRUE(u.error.starts_with(c.error)) << u.error;
    if (reset) {
      // After the fixed prefix the message carries the transport's own reason, so it must be
      // longer than the prefix.
      EXPECT_GT(u.error.size(), std::string(c.error).size()) << "the transport's reason";
    }
    EXPECT_TRUE(ui.HasToast(u.error));
    EXPECT_EQ(windows_closed, 0);
    // No check passed, so the program and its folder are as they were before the download.
    ExpectOldProgramInPlace(exe);
  }
}

TEST_F(UpdaterTest, EachSwapFailureIsReportedAndTheOldProgramStays) {
  // For KeepOld, Replace, SyncFolder and Relaunch the injected EIO appears as its number, 5; Write
  // and Flush report no number.
  const struct {
    SwapStep step;
    Updater::State state;
    const char* error;
  } cases[] = {
      {SwapStep::Write, Updater::kFailed, "Could not save the update."},
      {SwapStep::Flush, Updater::kFailed, "Could not save the update."},
      {SwapStep::KeepOld, Updater::kFailed, "Could not replace the running app (error 5)."},
      {SwapStep::Replace, Updater::kFailed, "Could not install the update (error 5)."},
      {SwapStep::SyncFolder, Updater::kFailed, "Could not install the update (error 5)."},
      {SwapStep::Relaunch, Updater::kFailed, "Could not start the updated app (error 5)."},
  };
  // Published once; each case builds a new updater through Make, which replaces the previous one.
  Publish(kNewProgram);
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    ui.ResetToolkit();
    UpdaterOptions options;
    options.swap_fault = [&c](SwapStep step) { return step == c.step ? EIO : 0; };
    Updater& u = Make(options);
    ASSERT_TRUE(CheckSettles(true));
    ui.Click("Update now");
    ASSERT_TRUE(InstallSettles());
    EXPECT_EQ(u.state, c.state);
    EXPECT_EQ(u.error, c.error);
    EXPECT_TRUE(ui.HasToast(c.error));
    EXPECT_EQ(windows_closed, 0);
    ExpectOldProgramInPlace(exe);
  }
}

TEST_F(UpdaterTest, AnUnwritableFolderOpensTheDownloadPageOfAWebServerOnly) {
  const struct {
    const char* base_url;
    bool opened;
  } cases[] = {{"http://127.0.0.1:9", true}, {"file:///etc", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base_url);
    ui.ResetToolkit();
    services.opened_urls.clear();
    UpdaterOptions options;
    // Nothing can be written under /proc, so the swap cannot even start.
    options.exe_path = "/proc/velmora-desktop";  // a folder nobody may write
    Updater& u = Make(options);
    // Set after Make, so the download page is built from this base rather than the service's.
    api.base_url = c.base_url;
    EXPECT_FALSE(u.InstallFile(kNewProgram));
    // One frame lets the toast queued by InstallFile be drawn.
    ui.Frame();
    EXPECT_TRUE(ui.HasToast("This folder isn't writable, so the update can't be installed "
                            "automatically. Opening the download page."));
    ASSERT_EQ(services.opened_urls.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_EQ(services.opened_urls[0], "http://127.0.0.1:9/download/desktop");
    }
  }
}

TEST_F(UpdaterTest, TheSettingsCardChecksOnDemandAndOffersTheUpdate) {
  Updater& u = Make();
  ui.Show([this] {
    DrawUpdateSettingsCard(*updater);
    DrawUpdateDialog(*updater);
  });
  // The check is held at the service, so that the button is seen while it runs.
  const size_t checks = service.Journal("/api/desktop/latest").Size();
  service.AddFault(R"({"path": "/api/desktop/latest", "action": "hold", "seconds": 60})");
  ui.Click("Check for updates");
  // While the check runs, the button reads "Checking..." and is disabled.
  EXPECT_FALSE(ui.IsEnabled("Checking..."));
  // Nothing wakes the driver when the request reaches the service: the journal is read again
  // every 20 ms (for a minute at most) until it is there.
  const auto arrived = [&] { return service.Journal("/api/desktop/latest").Size() > checks; };
  // 3000 waits of 0.02 seconds each make the one-minute limit.
  for (int i = 0; i < 3000 && !arrived(); ++i) ui.WaitUntil([] { return false; }, 0.02);
  ASSERT_TRUE(arrived());
  // Lets the held request answer, so the check can settle.
  service.ReleaseHeld();
  ASSERT_TRUE(ui.WaitUntil([&] { return u.state != Updater::kChecking; }));
  EXPECT_TRUE(ui.HasToast("No newer version is available.")) << "a manual check tells";

  // A signature of 128 zeros fails verification, so the card shows the failure message.
  Publish(kNewProgram, json::Parse(R"({"signature": ")" + std::string(128, '0') + R"("})"));
  ui.Click("Check for updates");
  ASSERT_TRUE(ui.WaitUntil([&] { return u.state != Updater::kChecking; }));
  const uitest::DrawnText* failure =
      ui.FindText("The update information from the server is invalid or not signed.");
  ASSERT_NE(failure, nullptr) << ui.DescribeFrame();

  Publish(kNewProgram);
  settings.Change(&Settings::Values::skipped_version, "1.0.6");
  // An automatic check never opens the dialog for a skipped version, so the card's install button
  // is the way in.
  u.Check(false);  // automatic: the skipped version is not shown
  ASSERT_TRUE(ui.WaitUntil([&] { return u.state != Updater::kChecking; }));
  ASSERT_FALSE(u.show_banner);
  // The card still offers the skipped version, and clicking it opens the dialog.
  ui.Click("Install 1.0.6");
  EXPECT_TRUE(u.show_banner);
  EXPECT_TRUE(ui.HasText("Update available"));

  // Closing the dialog first leaves the switch behind it free to be clicked.
  ui.Click("Later");
  ui.Click("##autoupdate");
  EXPECT_FALSE(settings.auto_update);
  Settings saved;
  saved.Load();
  EXPECT_FALSE(saved.auto_update) << "the switch saves at once";
}

TEST_F(UpdaterTest, AWholeUpdateRelaunchesTheNewProgramWhichCleansUpAfterIt) {
  // The built relaunch probe is published as the release, so the swapped-in program is a real
  // executable that reports how it was started.
  const std::string release = ReadAll(VD_RELAUNCH_PROBE);
  ASSERT_NE(release, "<missing>");
  Publish(release);
  Updater& u = Make();
  ASSERT_TRUE(CheckSettles(true));
  EXPECT_TRUE(ui.HasText("Faster start-up."));
  ui.Click("Update now");
  ASSERT_TRUE(InstallSettles());
  // Adopting pid 0 leaves a process that was never started, which the Started check below reports.
  ChildProcess relaunched = ChildProcess::Adopt(u.relaunched_pid);  // 0: none started
  ASSERT_EQ(windows_closed, 1) << u.error;
  // The updater stays in kInstalling after starting the new program.
  EXPECT_EQ(u.state, Updater::kInstalling) << "until this process ends";
  ASSERT_TRUE(relaunched.Started());
  EXPECT_EQ(relaunched.WaitForExit(), 0);
  // The probe writes its note beside the program's path, so this note comes from the swapped-in
  // program.
  EXPECT_EQ(ReadAll(exe + ".ran"), "relaunched with --updated\n");
  EXPECT_EQ(ReadAll(exe), release);
  // The probe's start-up clean-up removed the ".old" that the swap left behind.
  EXPECT_FALSE(Exists(exe + ".old")) << "the new program removes the old one when it starts";
}

TEST_F(UpdaterTest, TheDialogCannotBeDismissedWhileTheDownloadRuns) {
  Publish(kNewProgram);
  // The download hangs for 30 seconds, so the whole test runs while it is still in progress.
  service.AddFault(R"({"path": "/download/desktop/*", "action": "hang", "seconds": 30})");
  Updater& u = Make();
  ASSERT_TRUE(CheckSettles(true));
  ui.Click("Update now");
  ASSERT_EQ(u.state, Updater::kInstalling);
  // Escape would otherwise dismiss the dialog; during the download it must stay open.
  ui.Press(ui::Key::Escape);
  ui.Frame();
  EXPECT_TRUE(u.show_banner);
  EXPECT_TRUE(ui.HasText("Downloading and verifying..."));
  EXPECT_FALSE(ui.IsEnabled("Updating..."));
  EXPECT_FALSE(ui.IsEnabled("Later"));
  EXPECT_FALSE(ui.IsEnabled("Skip this version"));
  EXPECT_EQ(u.state, Updater::kInstalling);
}

TEST_F(UpdaterTest, StartupCleansUpGreetsAfterAnUpdateAndChecksWhenAllowed) {
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool auto_update;
    bool greeted;
  } cases[] = {
      {"after an update", {"velmora-desktop", "--updated"}, true, true},
      {"a plain start without checks", {"velmora-desktop"}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.ResetToolkit();
    service.ClearJournal();
    // Leftovers of an earlier swap are planted before each start, so the clean-up is checked in
    // both cases.
    WriteFile(exe + ".old", kOldProgram, 0755);
    WriteFile(exe + ".new", kNewProgram, 0755);
    settings.Change(&Settings::Values::auto_update, c.auto_update);
    UpdaterOptions options;
    options.args = c.args;
    Updater& u = Make(options);
    u.Startup();
    // Checking from the start; the answer may already be in by the end of the next frame.
    EXPECT_EQ(u.state, c.auto_update ? Updater::kChecking : Updater::kIdle);
    ui.Frame();
    // One frame after Startup both leftovers are gone, whether or not the start followed an
    // update.
    EXPECT_FALSE(Exists(exe + ".old"));
    EXPECT_FALSE(Exists(exe + ".new"));
    // The greeting names the running version and appears only when the program was started with
    // "--updated".
    EXPECT_EQ(ui.HasToast("Updated to version 1.0.5."), c.greeted);
    ASSERT_TRUE(ui.WaitUntil([&] { return u.state != Updater::kChecking; }));
    // The journal was cleared at the start of the case, so the count is this start's own check, if
    // any.
    EXPECT_EQ(service.Journal("/api/desktop/latest").Size(), c.auto_update ? 1u : 0u);
  }
}

TEST_F(UpdaterTest, TheTimerRetriesTheCleanUpFiveTimesAndChecksAfterSixHours) {
  // An arbitrary starting point for the test clock, in milliseconds.
  uint64_t now = 50'000'000;
  Updater& u = MakeOnClock(now);
  ASSERT_TRUE(CheckSettles(false));  // nothing published: back to Idle
  ASSERT_EQ(u.state, Updater::kIdle);
  std::vector<bool> removed;
  // The clock does not move here; each tick finds a fresh ".old", and only the first five ticks
  // remove it, so the clean-up is tried at most five times.
  for (int tick = 0; tick < 6; ++tick) {
    WriteFile(exe + ".old", kOldProgram, 0755);
    u.Tick();
    removed.push_back(!Exists(exe + ".old"));
  }
  EXPECT_EQ(removed, (std::vector<bool>{true, true, true, true, true, false}));
  // Only the check made at creation has reached the service.
  EXPECT_EQ(service.Journal("/api/desktop/latest").Size(), 1u) << "no check within six hours";

  // Six hours is 21,600,000 ms; one millisecond short of that after the last check, a tick does
  // not check.
  now += 21599999;
  u.Tick();
  EXPECT_EQ(u.state, Updater::kIdle);
  // At exactly six hours the tick starts a check.
  now += 1;
  u.Tick();
  EXPECT_EQ(u.state, Updater::kChecking);
  ASSERT_TRUE(ui.WaitUntil([&] { return u.state != Updater::kChecking; }));
  EXPECT_EQ(service.Journal("/api/desktop/latest").Size(), 2u);

  // Even 100,000,000 ms later a tick starts nothing once automatic checks are off.
  settings.Change(&Settings::Values::auto_update, false);
  now += 100'000'000;
  u.Tick();
  EXPECT_EQ(u.state, Updater::kIdle) << "no automatic checks when they are off";
}

// What another running copy chose since this one started counts when the timer comes round or a
// check finds a version: automatic checks turned off there check nothing here, and a version
// skipped there is not offered here either.
TEST_F(UpdaterTest, WhatTheOtherCopyChoseCountsHere) {
  uint64_t now = 50'000'000;
  Updater& u = MakeOnClock(now);
  ASSERT_TRUE(CheckSettles(false));  // nothing published: back to Idle
  // Loads the settings from disk, changes them and saves them, as another running copy of the
  // program would.
  const auto other_copy = [](const std::function<void(Settings&)>& change) {
    Settings other;
    other.Load();
    change(other);
    ASSERT_TRUE(other.Save());
  };
  other_copy([](Settings& other) { other.Change(&Settings::Values::auto_update, false); });
  // Far past six hours, so only the setting saved by the other copy keeps this tick from checking.
  now += 100'000'000;
  u.Tick();
  EXPECT_EQ(u.state, Updater::kIdle) << "checked with automatic checks turned off";
  EXPECT_EQ(service.Journal("/api/desktop/latest").Size(), 1u);

  Publish(kNewProgram);
  // The skip is saved on disk only, never changed in this updater's own settings, so the check
  // must reread the settings.
  other_copy([](Settings& other) { other.Change(&Settings::Values::skipped_version, "1.0.6"); });
  ASSERT_TRUE(CheckSettles(false));
  EXPECT_EQ(u.state, Updater::kAvailable);
  EXPECT_FALSE(u.show_banner) << "a version skipped in the other copy was offered";
}

// ---- A failed check and the timer ----

// A check that found an answer it cannot trust is tried again when the six hours come round,
// and then finds the release.
TEST_F(UpdaterTest, ACheckThatFailedIsTriedAgainWhenTheTimerComesRound) {
  uint64_t now = 50'000'000;
  Updater& u = MakeOnClock(now);
  // A signature of 128 zeros makes the automatic check end in kFailed.
  Publish(kNewProgram, json::Parse(R"({"signature": ")" + std::string(128, '0') + R"("})"));
  ASSERT_TRUE(CheckSettles(false));
  ASSERT_EQ(u.state, Updater::kFailed);

  Publish(kNewProgram);
  // Exactly six hours later the timer retries from kFailed, this time against a correctly signed
  // release.
  now += 21600000;
  u.Tick();
  ASSERT_TRUE(ui.WaitUntil([&] { return u.state != Updater::kChecking; }));
  EXPECT_EQ(service.Journal("/api/desktop/latest").Size(), 2u);
  EXPECT_EQ(u.state, Updater::kAvailable);
}

}  // namespace
