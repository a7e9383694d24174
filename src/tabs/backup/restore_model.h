// Pure parts of the restore wizard: the steps, the user's choices and the "options" object built
// from them, the defaults derived from the service's summary of an uploaded backup, the rules that
// let the wizard move on after a check, and the texts of the review and of the final report.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace backup {

enum Step : int {
  kStepFile = 0,
  kStepWhatToImport = 1,
  kStepMatchUp = 2,
  kStepConflicts = 3,
  kStepDates = 4,
  kStepReview = 5,
  kStepRunning = 6,
  kStepFinished = 7,
};

// The chip titles of the steps up to the review, in order.
extern const char* const RestoreStepTitles[6];

// Roles an imported user may be given, in the order the drop-downs list them.
const std::vector<std::string>& BuiltInRoles();

// The choices of one restore; reset each time the wizard opens and again, with the defaults the
// summary suggests, once the service has read the backup. Maps order their members byte-wise,
// and that is the order of the members they produce.
struct RestoreOptions {
  bool include_users = true;
  bool include_keys = true;
  bool include_forum = false;
  std::map<std::string, bool> include_config;
  std::string keys_filter = "all";   // all | used | unused
  std::string users_filter = "all";  // all | with_keys
  std::string banned_mode = "keep";  // keep | skip | unban
  bool skip_expired_keys = false;
  bool skip_expired_users = false;
  std::string expiry_mode = "exact";  // exact | remaining | new
  std::string new_days;               // as typed; empty means lifetime
  bool drop_expired_grants = false;
  std::string hwid_mode = "keep";  // keep | reset
  // Mapping choices: "map:<name>", "multi" (subscriptions only), "create" or "drop"; empty: unset.
  std::map<std::string, std::string> subscription_choices;
  std::map<std::string, std::string> role_choices;
  std::map<std::string, std::string> variable_choices;
  std::map<std::string, std::vector<std::string>> multi_targets;
  // Per conflict kind ("users", "keys", "config"): the "Apply to all" choice, and the row choices
  // by row identifier. An empty choice follows "Apply to all".
  std::map<std::string, std::string> conflict_defaults;
  std::map<std::string, std::map<std::string, std::string>> conflict_choices;
};

// The mapping object of one choice map: {"<backup name>": {"action": ...}, ...}.
json::Value MappingToJson(const std::map<std::string, std::string>& choices,
                          const std::map<std::string, std::vector<std::string>>& multi_targets);

// The typed duration as sent: a Null value for lifetime (an empty field) or for a text that is not
// a duration, else the whole number of days it starts with (leading white space and a sign
// allowed, "30 days" is 30).
json::Value NewDaysValue(std::string_view text);
// Why the typed duration cannot be used in the "new" expiry mode, or empty when it can: only an
// empty field means lifetime, so a text without leading digits, or a number below 1, is refused.
std::string NewDaysError(std::string_view text);

// The "options" object sent with every check and with the run.
json::Value BuildRestoreOptions(const RestoreOptions& options);

// Each name of a JSON array in lower case, mapped to the name as written; a later name with the
// same lower-case form replaces an earlier one.
std::map<std::string, std::string> IndexTargetNames(const json::Value& names);

// The choices the service's summary suggests: same names matched, unknown roles as "member",
// users and keys included when the backup holds some, no configuration part, no forum.
RestoreOptions DefaultMappings(const json::Value& summary);

// The drop-down of one mapping row: "map:<target>" for each target, "multi" when several targets
// may be picked, "create" unless a target has the same name ignoring case, and "drop".
struct MappingEntries {
  std::vector<std::string> values;
  std::vector<std::string> labels;
};
MappingEntries MappingChoices(std::string_view name, const json::Value& targets, bool multi);

// A conflict row's identifier: a user by lower-case "username", a key by upper-case "key", a
// configuration item by "part:key". Kind is "users", "keys" or "config".
std::string ConflictRowId(std::string_view kind, const json::Value& row);
// The conflicts the user has not decided yet, summed over the three kinds: none for a kind with an
// "Apply to all" choice, else its count less its rows with a choice.
int64_t UnresolvedConflicts(const RestoreOptions& options, const json::Value& check);

// After a check, the error toast that keeps the wizard on its step, or empty when it may move on.
// Problems that begin with "Limit reached" or say "Nothing would be imported" never block; from
// the dates step on no problem blocks (the review lists them); on the conflicts step any
// unresolved conflict blocks.
std::string MoveRefusal(const json::Value& check, int step);

// "1 thread", "0 threads", "2 replies".
std::string FormatCount(int64_t n, std::string_view singular, std::string_view plural);

// One line of a report: body text, or a small faint caption.
struct ReportLine {
  std::string text;
  bool caption = false;
};
// The lines of a report for a counts object; `forum` gives the replaced forum's counts, and when
// Null the summary's "forum" does. The summary also names the configuration parts.
std::vector<ReportLine> RestoreReportLines(const json::Value& counts, const json::Value& forum,
                                           const json::Value& summary);
// "Took 12.3s", or "Took under a second" below one second.
std::string DurationText(double seconds);

// "Importing users" and the like for a job's phase; "Working" for one not known.
std::string PhaseLabel(std::string_view phase);

// The part of a path after its last slash or backslash (the whole path when there is none).
std::string FileNamePart(std::string_view path);

}  // namespace backup
