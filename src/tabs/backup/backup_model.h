// Pure helpers of the Backup tab: the section table and its query text, file names, and the texts
// of the automatic-backup card and the rollback outcome.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace backup {

struct Section {
  const char* key;
  const char* label;
  const char* description;
};
inline constexpr int kSectionCount = 5;
extern const Section kSections[kSectionCount];

// The keys of the ticked sections in table order, joined with ","; empty when none is ticked.
std::string SectionList(const bool (&ticked)[kSectionCount]);

// The error text of the backup choices, or empty when they may be sent. The passphrase fields
// count only when encrypting.
std::string ValidateChoices(std::string_view sections, bool encrypt, std::string_view passphrase,
                            std::string_view confirm);

// A name the save dialog may suggest: path separators, reserved and control characters become
// "-" or go; a name of dots only becomes `fallback`.
std::string SafeFileName(std::string_view name, std::string_view fallback);
// "<app>-backup-<date>.json" (".encrypted.json" when sealed); "app" stands in for no name.
std::string BackupFileName(std::string_view app_name, std::string_view date, bool encrypted);
// "<app>-pre-restore-<date>.json".
std::string SnapshotFileName(std::string_view app_name, std::string_view date);

// A backup's ISO 8601 creation time as "YYYY-MM-DD HH:MM UTC"; "an unknown date" when empty;
// anything else unchanged.
std::string FormatBackupDate(std::string_view text);
// A JSON timestamp in local time as "%Y-%m-%d %H:%M"; the raw text when it cannot be read.
std::string FormatSnapshotTime(const json::Value& value);
// Today's local date, "%Y-%m-%d".
std::string TodayLocalDate();

// "1.0 MB" from 1048576 bytes up, else whole kilobytes ("1024 KB").
std::string SizeText(int64_t bytes);
// The first line of one automatic backup's row.
std::string SnapshotTitle(const json::Value& snapshot);
// The title, the size and the expiry, separated by " · ".
std::string SnapshotDetail(const json::Value& snapshot);

// Whether a failed poll of a server job is worth another try: no answer, the service failing, or
// too many requests. Any other status is the service's final word.
bool MayPassLater(int status);

// The error text of a failed backup download: the server's message, else the status, else the
// transport's error text.
std::string DownloadError(int status, std::string_view body, std::string_view transport_error);

}  // namespace backup
