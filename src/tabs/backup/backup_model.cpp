/*
 * Pure text helpers for the Backup tab. They hold the section table, join the ticked keys, check
 * the download choices, and build file names that are safe to suggest. They also turn timestamps,
 * sizes and snapshot records into display texts and errors. Nothing here keeps state; LocalTime is
 * the one step shared by both local date texts.
 */
#include "tabs/backup/backup_model.h"

#include <ctime>

#include "core/text.h"
#include "ui/time_format.h"

namespace backup {

// The table order is the order of the tab's checkboxes and of SectionList's output. `key` is what
// is sent to the service, while label and description are shown.
const Section kSections[kSectionCount] = {
    {"users", "Users",
     "Accounts with bans, HWIDs, variables, subscriptions and password hashes (users keep their "
     "passwords)."},
    {"keys", "License keys",
     "Every key with notes, subscriptions, durations, redemption and ban state."},
    {"config", "App configuration",
     "Subscription types, variables, API responses, blacklist, files, settings, Discord and "
     "access keys."},
    {"forum", "Forum & community",
     "Categories, threads, replies, polls, reactions, reports and support tickets."},
    {"logs", "Logs & audit trail", "For your records only: logs are never restored."},
};

// For example, ticks {true, false, true, false, false} give "users,config".
std::string SectionList(const bool (&ticked)[kSectionCount]) {
  std::string out;
  for (int i = 0; i < kSectionCount; ++i) {
    if (!ticked[i]) continue;
    if (!out.empty()) out += ',';
    out += kSections[i].key;
  }
  return out;
}

std::string ValidateChoices(std::string_view sections, bool encrypt, std::string_view passphrase,
                            std::string_view confirm) {
  // An empty list fails first, whatever the encryption fields hold. The tab passes "-" when only
  // the passphrase rules are to be checked.
  if (sections.empty()) return "Choose at least one thing to back up";
  if (!encrypt) return {};
  // `size()` counts bytes, so a passphrase of multibyte characters can pass with fewer than 8
  // characters.
  if (passphrase.size() < 8) return "The passphrase needs at least 8 characters";
  if (passphrase != confirm) return "The passphrases don't match";
  return {};
}

std::string SafeFileName(std::string_view name, std::string_view fallback) {
  std::string out;
  // WithoutHiddenControls runs first; the loop then drops ASCII control characters and DEL, and
  // replaces the nine reserved characters with "-".
  for (const char c : WithoutHiddenControls(name)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) continue;
    const bool reserved = c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
                          c == '"' || c == '<' || c == '>' || c == '|';
    out += reserved ? '-' : c;
  }
  // Also catches an empty result: "", "." and "..." all become the fallback.
  if (out.find_first_not_of('.') == std::string::npos) return std::string(fallback);
  return out;
}

namespace {
std::string AppPart(std::string_view app_name) {
  return app_name.empty() ? std::string("app") : std::string(app_name);
}
}  // namespace

std::string BackupFileName(std::string_view app_name, std::string_view date, bool encrypted) {
  // The whole name, extension included, passes through SafeFileName, so an app named "a/b" gives
  // "a-b-backup-<date>.json".
  return SafeFileName(AppPart(app_name) + "-backup-" + std::string(date) +
                          (encrypted ? ".encrypted.json" : ".json"),
                      "backup.json");
}

std::string SnapshotFileName(std::string_view app_name, std::string_view date) {
  return SafeFileName(AppPart(app_name) + "-pre-restore-" + std::string(date) + ".json",
                      "pre-restore.json");
}

std::string FormatBackupDate(std::string_view text) {
  if (text.empty()) return "an unknown date";
  // Needs at least 16 characters with 'T' at index 10. It keeps characters 0 to 9 and 11 to 15, so
  // "YYYY-MM-DDTHH:MM:SSZ" becomes "YYYY-MM-DD HH:MM UTC".
  if (text.size() >= 16 && text[10] == 'T') {
    return std::string(text.substr(0, 10)) + " " + std::string(text.substr(11, 5)) + " UTC";
  }
  return std::string(text);
}

namespace {
// "%Y-%m-%d", with " %H:%M" when asked.
std::string LocalTime(time_t t, bool with_time) {
  struct tm local {};
  // When localtime_r fails, the text is empty.
  if (!localtime_r(&t, &local)) return {};
  // `tm_year` counts from 1900 and `tm_mon` from 0, hence the two corrections.
  std::string out = StrFormat("%04d-%02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                              local.tm_mday);
  if (with_time) out += StrFormat(" %02d:%02d", local.tm_hour, local.tm_min);
  return out;
}
}  // namespace

std::string FormatSnapshotTime(const json::Value& value) {
  const int64_t epoch = JsonTimeToEpoch(value);
  // An epoch of 0 counts as unreadable, so the raw string is shown instead.
  if (epoch == 0) return value.AsString();
  return LocalTime(static_cast<time_t>(epoch), true);
}

std::string TodayLocalDate() { return LocalTime(std::time(nullptr), false); }

std::string SizeText(int64_t bytes) {
  const double n = static_cast<double>(bytes);
  // From 1048576 bytes up the size is given in megabytes with one decimal; below that, in whole
  // kilobytes, so 3000 bytes read "3 KB".
  if (bytes >= 1048576) return StrFormat("%.1f MB", n / 1048576.0);
  return StrFormat("%.0f KB", n / 1024.0);
}

std::string SnapshotTitle(const json::Value& snapshot) {
  // Only kind "rollback" names the time rolled back to; every other kind reads as taken before a
  // restore.
  if (snapshot.Get("kind").AsString() == "rollback") {
    return "Taken before rolling back to " + FormatSnapshotTime(snapshot.Get("rolled_back_to"));
  }
  const std::string name = snapshot.Get("restored_from").Get("app_name").AsString();
  // Without an app name the title reads "Taken before restoring a backup".
  return "Taken before restoring " + (name.empty() ? std::string("a") : "\"" + name + "\"") +
         " backup";
}

std::string SnapshotDetail(const json::Value& snapshot) {
  return SnapshotTitle(snapshot) + " \u00B7 " + SizeText(snapshot.Get("size").AsInt()) +
         " \u00B7 kept until " + FormatSnapshotTime(snapshot.Get("expires_at"));
}

// Status 0 means no HTTP answer arrived.
bool MayPassLater(int status) { return status == 0 || status >= 500 || status == 429; }

std::string DownloadError(int status, std::string_view body, std::string_view transport_error) {
  // The body is parsed as JSON. A body that is not JSON, or has no "message", falls through to the
  // status and then to the transport's text.
  const std::string message = json::Parse(body).Get("message").AsString();
  if (!message.empty()) return message;
  if (status != 0) return StrFormat("Backup failed (HTTP %d).", status);
  return "Backup failed: " + std::string(transport_error);
}

}  // namespace backup
