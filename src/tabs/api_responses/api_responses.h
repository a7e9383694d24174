// The API Responses tab's pure part: the three answer shapes of the responses list, the filter,
// the body of a save, and the responses file (export and import).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace responses {

struct ResponseRow {
  std::string key;
  std::string description;
  std::string default_message;
  std::string message;
  // An item that is no record, or holds its key or message in a form the reading does not
  // understand, was not read there: the row offers no field for its message and a save of the
  // messages leaves it out (the service keeps the message). Resetting all to the defaults, which
  // sends no message read, needs only the key. A member left out, or null, reads as empty.
  bool key_read = true, message_read = true;
};

// The rows of a load answer's data: "responses" as an array of rows, an object with an "items"
// array, or an object of key/text pairs, each pair's text read as an item's message is; none for
// anything else (the answer holds no list). An object holding "items" beside anything but text is
// the items answer, whose list that must be: never rows named after its members; one of texts
// alone is pairs, one of them keyed "items".
std::optional<std::vector<ResponseRow>> ReadRows(const json::Value& data);

// Every row's key mapped to its message, in order; a repeated key keeps its first place and the
// later text. A row whose key or message was not read is left out.
json::Value CollectResponses(const std::vector<ResponseRow>& rows);
// The same with every message replaced by its default: every row whose key was read.
json::Value CollectDefaults(const std::vector<ResponseRow>& rows);

// An empty filter matches every row; otherwise ASCII case is ignored in key, message and
// description.
bool RowMatches(const ResponseRow& row, std::string_view filter);

// The trimmed messages that differ from their trimmed defaults (an empty object when none).
json::Value CustomisedResponses(const std::vector<ResponseRow>& rows);
// "%Y-%m-%dT%H:%M:%SZ" in UTC.
std::string FormatUtc(std::time_t when);
// The export file's object.
json::Value BuildExport(const json::Value& customised, std::string_view app_id, std::time_t now);
// "api-responses-<id>.json", the id stripped of path separators and control characters.
std::string ExportFileName(std::string_view app_id);

struct ImportRead {
  std::string error;     // the toast when the file cannot be used; empty otherwise
  json::Value pending;   // the string members to save
  int matching = 0;      // how many loaded rows they name
};
ImportRead ReadImport(std::string_view text, const std::vector<ResponseRow>& rows);

}  // namespace responses
