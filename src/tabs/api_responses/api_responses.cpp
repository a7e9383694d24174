/*
 * Converts between the server's API-response data, the rows the tab edits, and JSON export and
 * import files. ReadRows accepts either a list of items or an older object of key/message pairs
 * and turns each entry into a ResponseRow. CollectResponses and CollectDefaults turn the rows back
 * into key/text objects. CustomisedResponses keeps only the messages that differ from their
 * defaults, and BuildExport wraps those with the app id and a UTC timestamp. ReadImport parses an
 * uploaded file into pending pairs and counts how many of them match listed rows.
 */
#include "tabs/api_responses/api_responses.h"

#include "core/text.h"
#include "screens/tab_kit/record_read.h"

namespace responses {

namespace {

ResponseRow RowFromItem(const json::Value& item) {
  ResponseRow row;
  tabkit::MemberReader in(item);
  row.key = in.Text("key");
  row.description = in.Text("description");
  row.default_message = in.Text("default_message");
  row.message = in.Text("message");
  // The older answer's text, read only where there is no message.
  if (row.message.empty()) row.message = in.Text("value");
  // The read flags only count for object items, so a non-object list entry still becomes a row but
  // is left out of both collected objects.
  const bool record = item.kind == json::Kind::Object;
  row.key_read = record && in.Read("key");
  row.message_read = record && in.Read("message") && in.Read("value");
  return row;
}

json::Value Collect(const std::vector<ResponseRow>& rows, bool defaults) {
  json::Value out = json::Value::Object();
  for (const ResponseRow& row : rows) {
    // A row whose key was not read is never collected. Defaults need only the key, while messages
    // also need message_read.
    if (!row.key_read || (!defaults && !row.message_read)) continue;
    out.Set(row.key, defaults ? row.default_message : row.message);
  }
  return out;
}

// Key/text pairs only: a response may be keyed "items".
bool AllTexts(const json::Value& object) {
  for (const auto& [key, value] : object.members) {
    if (value.kind != json::Kind::String) return false;
  }
  return true;
}

}  // namespace

std::optional<std::vector<ResponseRow>> ReadRows(const json::Value& data) {
  const json::Value* list = &data.Get("responses");
  // An array under "items" selects the list form. Otherwise the object is still taken as older
  // pairs when every member is text, so a pair keyed "items" is kept.
  if (const json::Value* items = list->Find("items")) {
    if (items->kind == json::Kind::Array) {
      list = items;
    } else if (!AllTexts(*list)) {
      return std::nullopt;  // the items answer, whose items are no list
    }
  }
  std::vector<ResponseRow> rows;
  if (list->kind == json::Kind::Array) {
    for (const json::Value& item : list->array) rows.push_back(RowFromItem(item));
  } else if (list->kind == json::Kind::Object) {
    // The older answer's pairs, each read as the item it stands for.
    for (const auto& [key, value] : list->members) {
      json::Value item = json::Value::Object();
      item.Set("key", key);
      item.Set("message", value);
      rows.push_back(RowFromItem(item));
    }
  } else {
    return std::nullopt;
  }
  return rows;
}

json::Value CollectResponses(const std::vector<ResponseRow>& rows) { return Collect(rows, false); }
json::Value CollectDefaults(const std::vector<ResponseRow>& rows) { return Collect(rows, true); }

bool RowMatches(const ResponseRow& row, std::string_view filter) {
  return filter.empty() || ContainsNoCase(row.key, filter) || ContainsNoCase(row.message, filter) ||
         ContainsNoCase(row.description, filter);
}

json::Value CustomisedResponses(const std::vector<ResponseRow>& rows) {
  json::Value out = json::Value::Object();
  for (const ResponseRow& row : rows) {
    // Both sides are trimmed before comparing, so a message " Hi " with default "Hi" is skipped,
    // and the trimmed text is what gets stored.
    const std::string message = Trim(row.message);
    if (!message.empty() && message != Trim(row.default_message)) out.Set(row.key, message);
  }
  return out;
}

std::string FormatUtc(std::time_t when) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[32];
  // The 32-byte buffer holds the 20-character result; a time of 0 gives "1970-01-01T00:00:00Z".
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

json::Value BuildExport(const json::Value& customised, std::string_view app_id, std::time_t now) {
  json::Value file = json::Value::Object();
  file.Set("type", "application-api-responses");
  file.Set("app_id", app_id);
  file.Set("exported_at", FormatUtc(now));
  file.Set("responses", customised);
  return file;
}

std::string ExportFileName(std::string_view app_id) {
  std::string safe;
  for (char c : WithoutHiddenControls(app_id)) {
    const auto u = static_cast<unsigned char>(c);
    // Slashes and control bytes are dropped, so an app id "a/b" gives "api-responses-ab.json".
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
    safe += c;
  }
  return "api-responses-" + safe + ".json";
}

ImportRead ReadImport(std::string_view text, const std::vector<ResponseRow>& rows) {
  ImportRead read;
  std::string error;
  const json::Value root = json::Parse(text, &error);
  if (!error.empty()) {
    read.error = "Invalid JSON file";
    return read;
  }
  const json::Value& inner = root.Get("responses");
  // A file written by BuildExport has its pairs under "responses"; any other object is read as the
  // pairs themselves.
  const json::Value& source = inner.kind == json::Kind::Object ? inner : root;
  if (source.kind != json::Kind::Object) {
    read.error = "JSON must be an object of response key/value pairs";
    return read;
  }
  read.pending = json::Value::Object();
  for (const auto& [key, value] : source.members) {
    if (value.kind != json::Kind::String) continue;
    read.pending.Set(key, value.string);
    for (const ResponseRow& row : rows) {
      // Every row with this key is counted, so duplicate row keys raise the count more than once,
      // and keys without a row still stay pending.
      if (row.key == key) ++read.matching;
    }
  }
  // The empty pending object is still returned alongside the error.
  if (read.pending.Empty()) read.error = "No valid responses found in file";
  return read;
}

}  // namespace responses
