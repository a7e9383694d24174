// The Backup tab's pure helpers: the sections and their query, the checks before a download, file
// names from service text, the dates and sizes of the automatic-backup card and the error texts.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "core/api.h"
#include "core/json.h"
#include "screens/dashboard/dashboard_export.h"
#include "tabs/api_responses/api_responses.h"
#include "tabs/backup/backup_model.h"
#include "tabs/keys/key_records.h"
#include "tabs/variables/variables_model.h"

namespace {

using namespace backup;

// SectionList joins the ticked sections with commas in the table's fixed order, not the order of
// ticking. Nothing ticked gives an empty string, and ticks at 1 and 3 give "keys,forum".
TEST(BackupModel, SectionListAndItsQueryFollowTheTableOrder) {
  const struct {
    bool ticked[kSectionCount];
    const char* list;
  } cases[] = {
      {{true, true, true, true, true}, "users,keys,config,forum,logs"},
      {{false, true, false, true, false}, "keys,forum"},
      {{false, false, false, false, true}, "logs"},
      {{false, false, false, false, false}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SectionList(c.ticked), c.list);

  // The list is checked as it reaches a URL: BuildUrl keeps the pairs in the order given and
  // percent-encodes the comma as %2C and the token's space as %20.
  Api api;
  api.SetBaseUrl("https://auth.example.com");
  const bool ticked[kSectionCount] = {false, true, false, true, false};
  EXPECT_EQ(api.BuildUrl("/api/applications/1/backup",
                         QueryPairs{{"sections", SectionList(ticked)}, {"session_token", "t k"}}),
            "https://auth.example.com/api/applications/1/backup?sections=keys%2Cforum"
            "&session_token=t%20k");
}

// ValidateChoices returns the text of the first rule broken, or an empty string when the choices
// pass.
TEST(BackupModel, ChoicesAreCheckedBeforeAnythingIsSent) {
  const struct {
    const char* sections;
    bool encrypt;
    const char* pass;
    const char* confirm;
    const char* error;
  } cases[] = {
      {"", false, "", "", "Choose at least one thing to back up"},
      {"", true, "long enough", "long enough", "Choose at least one thing to back up"},
      {"keys", false, "x", "y", ""},  // unticked: the fields are not looked at
      {"keys", true, "1234567", "1234567", "The passphrase needs at least 8 characters"},
      {"keys", true, "12345678", "12345678", ""},
      {"keys", true, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", ""},
      {"keys", true, "12345678", "12345679", "The passphrases don't match"},
  };
  // The rules are checked in order. Empty sections win over a good passphrase, length comes before
  // matching, and nothing is checked with encryption off. The four two-byte sequences make eight
  // bytes and pass, so the 8-character minimum is met by bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pass);
    EXPECT_EQ(ValidateChoices(c.sections, c.encrypt, c.pass, c.confirm), c.error);
  }
}

TEST(BackupModel, FileNamesFromServiceTextCannotLeaveTheFolder) {
  // Names take the shape "<name>-backup-<date>", with ".encrypted.json" for sealed files and
  // ".json" otherwise.
  EXPECT_EQ(BackupFileName("Shop", "2024-05-01", true), "Shop-backup-2024-05-01.encrypted.json");
  EXPECT_EQ(BackupFileName("Shop", "2024-05-01", false), "Shop-backup-2024-05-01.json");
  // An empty application name falls back to "app".
  EXPECT_EQ(BackupFileName("", "2024-05-01", false), "app-backup-2024-05-01.json");
  // Slashes become dashes, so a name built of ".." parts stays one plain file name inside the
  // chosen folder.
  EXPECT_EQ(BackupFileName("../../etc/x", "2024-05-01", false),
            "..-..-etc-x-backup-2024-05-01.json");
  // A backslash and a colon become dashes, while the newline and 0x7F are dropped outright,
  // leaving "a-b-cd".
  EXPECT_EQ(BackupFileName("a\\b:c\n\x7F" "d", "2024-05-01", false),
            "a-b-cd-backup-2024-05-01.json");
  // Snapshot names use "-pre-restore-" in place of "-backup-" and are cleaned and defaulted the
  // same way.
  EXPECT_EQ(SnapshotFileName("Shop/1", "2024-05-01"), "Shop-1-pre-restore-2024-05-01.json");
  EXPECT_EQ(SnapshotFileName("", "2024-05-01"), "app-pre-restore-2024-05-01.json");
  // SafeFileName returns the fallback when cleaning leaves nothing usable, as with ".." alone or a
  // name made only of control bytes.
  EXPECT_EQ(SafeFileName("..", "x.json"), "x.json");
  EXPECT_EQ(SafeFileName("\x01\x02", "x.json"), "x.json");
}

// FormatBackupDate rewrites only a complete "T...Z" stamp, dropping its seconds and adding " UTC".
// Other shapes, even a stamp cut short, pass through unchanged, and an empty date reads "an
// unknown date".
TEST(BackupModel, DatesAndSizes) {
  const struct {
    const char* in;
    const char* out;
  } dates[] = {
      {"", "an unknown date"},
      {"2024-05-01T13:45:12Z", "2024-05-01 13:45 UTC"},
      {"2024-05-01", "2024-05-01"},
      {"2024-05-01 13:45:00", "2024-05-01 13:45:00"},
      {"2024-05-01T13:4", "2024-05-01T13:4"},
  };
  for (const auto& d : dates) EXPECT_EQ(FormatBackupDate(d.in), d.out) << d.in;

  const struct {
    int64_t bytes;
    const char* text;
  } sizes[] = {{0, "0 KB"},           {1536, "2 KB"},         {1048575, "1024 KB"},
               {1048576, "1.0 MB"},   {5452595, "5.2 MB"},    {2147483648LL, "2048.0 MB"}};
  // Below 1048576 bytes sizes are whole, rounded kilobytes: 1536/1024 = 1.5 gives 2 KB, and
  // 1048575 gives 1024 KB yet stays in KB. From there they are megabytes to one decimal:
  // 5452595/1048576 ≈ 5.2. The 2 GiB row needs 64-bit input.
  for (const auto& s : sizes) EXPECT_EQ(SizeText(s.bytes), s.text) << s.bytes;

  // A value that is not a time is shown as its own text, and a null one as nothing.
  EXPECT_EQ(FormatSnapshotTime(json::Value("not a time")), "not a time");
  EXPECT_EQ(FormatSnapshotTime(json::Value::Null()), "");
  // Ten characters is the length of a YYYY-MM-DD date.
  EXPECT_EQ(TodayLocalDate().size(), 10u);
  // Seconds and milliseconds name the same minute.
  EXPECT_EQ(FormatSnapshotTime(json::Value(1714571100)),
            FormatSnapshotTime(json::Value(1714571100000.0)));
  // Only the length is fixed, sixteen characters, so the check does not depend on how the instant
  // is rendered locally.
  EXPECT_EQ(FormatSnapshotTime(json::Value(1714571100)).size(), 16u);
}

// The title uses restored_from.app_name, or "a backup" when it is missing or empty, and
// rolled_back_to for a rollback. The third row has no kind yet gets the restore wording.
TEST(BackupModel, SnapshotTitlesAndDetailLines) {
  const struct {
    const char* json;
    const char* title;
    const char* detail_end;
  } cases[] = {
      {R"({"kind": "restore", "restored_from": {"app_name": "Shop"}, "size": 1048576})",
       "Taken before restoring \"Shop\" backup", " \xC2\xB7 1.0 MB \xC2\xB7 kept until "},
      {R"({"kind": "restore", "restored_from": {}, "size": 1048575,
           "expires_at": "someday"})",
       "Taken before restoring a backup", " \xC2\xB7 1024 KB \xC2\xB7 kept until someday"},
      {R"({"restored_from": {"app_name": ""}})", "Taken before restoring a backup",
       " \xC2\xB7 0 KB \xC2\xB7 kept until "},
      {R"({"kind": "rollback", "rolled_back_to": "soon"})", "Taken before rolling back to soon",
       " \xC2\xB7 0 KB \xC2\xB7 kept until "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const json::Value s = json::Parse(c.json);
    EXPECT_EQ(SnapshotTitle(s), c.title);
    // Each detail line begins with the title, then adds the size from SizeText and the expiry text
    // as given. A missing expires_at leaves nothing after "kept until ".
    EXPECT_EQ(SnapshotDetail(s), std::string(c.title) + c.detail_end);
  }
}

TEST(BackupModel, DownloadErrorsNameTheirCause) {
  const struct {
    int status;
    const char* body;
    const char* transport;
    const char* text;
  } cases[] = {
      {403, R"({"success": false, "message": "Only the owner."})", "", "Only the owner."},
      {500, "<html>oops</html>", "", "Backup failed (HTTP 500)."},
      {502, R"({"success": false})", "", "Backup failed (HTTP 502)."},
      {0, "", "Response too large.", "Backup failed: Response too large."},
  };
  // A JSON message from the service is used as it stands. HTML or a body without a message falls
  // back to the HTTP status, and status 0 names the transport error instead.
  for (const auto& c : cases) EXPECT_EQ(DownloadError(c.status, c.body, c.transport), c.text);
}

// Every name the save dialog suggests from service text: control characters of both sets and
// the bidirectional marks and overrides, which can make "backup<U+202E>nosj.exe" read as
// "backupexe.json", never reach it.
TEST(SuggestedFileNames, HoldNoHiddenControlCharacters) {
  struct Builder {
    const char* name;
    std::function<std::string(std::string_view)> build;
  };
  // One builder per file-name helper across several tabs, so every hostile input runs through each
  // of them.
  const Builder builders[] = {
      {"backup", [](std::string_view s) { return backup::BackupFileName(s, "2026-01-02", false); }},
      {"safe name", [](std::string_view s) { return backup::SafeFileName(s, "fallback"); }},
      {"keys", [](std::string_view s) { return keys::KeysFileName(s, "2026-01-02"); }},
      {"dashboard export", [](std::string_view s) { return ExportFileName(s, true, true); }},
      {"api responses", [](std::string_view s) { return responses::ExportFileName(s); }},
      {"variables items", [](std::string_view s) { return variables::ItemsFileName(s); }},
  };
  struct Case {
    const char* text;
    const char* hidden;  // the bytes that must not appear in the name
  };
  // Each case places one hidden sequence between ordinary letters. For the paired embedding and
  // isolate cases, only the opening mark is checked.
  const Case cases[] = {
      {"backup\xE2\x80\xAEnosj.exe", "\xE2\x80\xAE"},  // U+202E right-to-left override
      {"a\xE2\x80\xAD" "b", "\xE2\x80\xAD"},              // U+202D left-to-right override
      {"a\xE2\x80\xAAz\xE2\x80\xAC" "b", "\xE2\x80\xAA"}, // U+202A embedding
      {"a\xE2\x81\xA7z\xE2\x81\xA9" "b", "\xE2\x81\xA7"}, // U+2067 isolate
      {"a\xE2\x80\x8F" "b", "\xE2\x80\x8F"},           // U+200F right-to-left mark
      {"a\xD8\x9C" "b", "\xD8\x9C"},                   // U+061C Arabic letter mark
      {"a\xC2\x80" "b", "\xC2\x80"},                   // U+0080
      {"a\xC2\x85" "b", "\xC2\x85"},                   // U+0085 next line
      {"a\xC2\x9F" "b", "\xC2\x9F"},                   // U+009F
      {"a\x01" "b", "\x01"},
  };
  for (const Builder& b : builders) {
    for (const Case& c : cases) {
      const std::string name = b.build(c.text);
      EXPECT_EQ(name.find(c.hidden), std::string::npos) << b.name << ": " << name;
      // An 'a', the letter that opens each case's text, must still be somewhere in every result.
      EXPECT_NE(name.find('a'), std::string::npos) << b.name << ": " << name;
    }
    // Letters beyond the controls stay: U+00A0 (C2 A0) and "é" (C3 A9), U+2019 (E2 80 99).
    const std::string kept = b.build("caf\xC3\xA9\xC2\xA0it\xE2\x80\x99s");
    // The lead bytes C2 and E2 that begin some hidden marks also begin these kept characters. The
    // filter must therefore judge whole sequences, not single lead bytes.
    EXPECT_NE(kept.find("caf\xC3\xA9\xC2\xA0it\xE2\x80\x99s"), std::string::npos) << b.name;
  }
}

}  // namespace
