// The pure parts of the dashboard's export of keys and users: what the service says may be
// exported, what the header offers, the download's query and the name the file is saved under, and
// how a finished download reads as a failure. The dashboard (dashboard_screen.cpp) draws the menu,
// sends the request and saves the file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/http_client.h"
#include "core/json.h"
#include "ui/file_dialog.h"

// What this user may export, as the service answered GET ".../export/scope"; nothing until then.
struct ExportScope {
  bool keys = false;
  bool users = false;
  bool all = false;  // everything; otherwise only what falls under key_prefixes
  std::vector<std::string> key_prefixes;
  std::string reason;  // why exporting is not possible
};

ExportScope ParseExportScope(const json::Value& body);

// The export button of a tab header: none, greyed out with the reason as its tooltip (a
// collaborator who holds the right but whose scope allows nothing), or a working menu.
enum class ExportButton { kHidden, kDisabled, kEnabled };
ExportButton ExportButtonFor(const ExportScope& scope, bool keys, bool is_owner,
                             const json::Value& permissions);

// "keys" or "users".
std::string_view ExportWhat(bool keys);
// The sentence at the top of the open menu.
std::string ExportDescription(const ExportScope& scope, bool keys);
// The disabled button's tooltip.
std::string ExportDisabledTooltip(const ExportScope& scope);

// The download's query: the format, then the session token the service takes in the query.
QueryPairs ExportQuery(bool csv, std::string_view session_token);
// app_name-keys.csv and the like, with path separators and control characters taken out of the
// application's name so that the suggestion is one plain file name.
std::string ExportFileName(std::string_view app_name, bool keys, bool csv);
std::vector<FileFilter> ExportFilters(bool csv);

// Empty when the download is whole and may be saved; else the error toast's text: the server's
// message, else the status, else the transport's error. A 200 whose transfer failed (cut short, or
// stopped at the size cap) is a failure too.
std::string ExportFailure(const HttpResponse& response);
