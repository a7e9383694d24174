/*
 * Turns the service's export scope into the state of the header's Export button, the menu's
 * sentence and the disabled tooltip, and builds the download's query, suggested file name, save
 * filters and failure text. ParseExportScope's result is what the button, the description and the
 * tooltip read. ExportFailure is the only function that looks at the finished download itself.
 */
#include "screens/dashboard/dashboard_export.h"

#include "core/text.h"

ExportScope ParseExportScope(const json::Value& body) {
  ExportScope scope;
  scope.keys = body.Get("keys").AsBool(false);
  scope.users = body.Get("users").AsBool(false);
  scope.all = body.Get("all").AsBool(false);
  scope.key_prefixes = body.Get("key_prefixes").AsStringList();
  scope.reason = body.Get("reason").AsString();
  return scope;
}

ExportButton ExportButtonFor(const ExportScope& scope, bool keys, bool is_owner,
                             const json::Value& permissions) {
  // A scope that allows this kind wins over everything, the owner included. Otherwise the owner
  // gets no button at all, and only a non-owner whose right is the JSON true sees it greyed out.
  if (keys ? scope.keys : scope.users) return ExportButton::kEnabled;
  const json::Value& right = permissions.Get(keys ? "can_export_keys" : "can_export_users");
  if (!is_owner && right.kind == json::Kind::Bool && right.boolean) return ExportButton::kDisabled;
  return ExportButton::kHidden;
}

std::string_view ExportWhat(bool keys) { return keys ? "keys" : "users"; }

std::string ExportDescription(const ExportScope& scope, bool keys) {
  // Without all, the prefixes are joined with ", ", so {"A-", "B-"} reads "Exports keys starting
  // with A-, B-.".
  if (scope.all) return "Exports all " + std::string(ExportWhat(keys)) + ".";
  const std::string prefixes = JoinStrings(scope.key_prefixes, ", ");
  if (keys) return "Exports keys starting with " + prefixes + ".";
  return "Exports users who redeemed a key starting with " + prefixes + ".";
}

std::string ExportDisabledTooltip(const ExportScope& scope) {
  if (!scope.reason.empty()) return scope.reason;
  return "Export needs a key prefix on your collaborator account.";
}

QueryPairs ExportQuery(bool csv, std::string_view session_token) {
  return {{"format", csv ? "csv" : "json"}, {"session_token", std::string(session_token)}};
}

std::string ExportFileName(std::string_view app_name, bool keys, bool csv) {
  std::string name;
  // Hidden controls go first, then each remaining byte below 0x20, DEL and both slashes. Bytes of
  // 0x80 and above pass, so UTF-8 names stay whole: "a/b" gives "ab-keys.csv".
  for (const char c : WithoutHiddenControls(app_name)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || byte == '/' || byte == '\\') continue;
    name += c;
  }
  return name + "-" + std::string(ExportWhat(keys)) + (csv ? ".csv" : ".json");
}

std::vector<FileFilter> ExportFilters(bool csv) {
  if (csv) return {{"CSV files", "*.csv"}, {"All files", "*.*"}};
  return {{"JSON files", "*.json"}, {"All files", "*.*"}};
}

std::string ExportFailure(const HttpResponse& response) {
  // The status alone cannot tell a whole body from one cut short or stopped at the size cap.
  if (response.status == 200) {
    return response.error.empty() ? "" : "Export failed: " + response.error;
  }
  // A non-200 answer's JSON message wins. A body with no message falls to the status, and a status
  // of 0 falls to the transport's error.
  std::string message = json::Parse(response.body).Get("message").AsString();
  if (!message.empty()) return message;
  if (response.status != 0) return StrFormat("Export failed (HTTP %d).", response.status);
  return "Export failed: " + response.error;
}
