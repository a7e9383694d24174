// The export's pure rules: the scope as the service words it, which button a header shows, the
// menu's sentence, the download's URL, the suggested file name and the failure texts.
#include "screens/dashboard/dashboard_export.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"

namespace {

// Each case pairs a service body with the scope it must give. Flags count as true for true, 1,
// "true" and "1" and as false for 0, "yes" and "false". Prefixes keep strings, numbers and
// booleans as text and drop null, objects and arrays. A prefix field that is not an array, a
// reason that is not a string, or a body of plain null all leave the defaults.
TEST(ExportScope, ReadsLenientFlagsAndPrefixesAsText) {
  const struct {
    const char* body;
    bool keys, users, all;
    std::vector<std::string> prefixes;
    const char* reason;
  } cases[] = {
      {R"({"keys": true, "users": false, "all": true, "key_prefixes": [], "reason": ""})", true,
       false, true, {}, ""},
      {R"({"keys": 1, "users": "true", "all": "1"})", true, true, true, {}, ""},
      {R"({"keys": 0, "users": "yes", "all": "false"})", false, false, false, {}, ""},
      {R"({"key_prefixes": ["AB", 12, true, null, {"x": 1}, ["CD"]], "reason": "Ask."})", false,
       false, false, {"AB", "12", "true"}, "Ask."},
      {R"({"key_prefixes": "AB", "reason": 5})", false, false, false, {}, ""},
      {"null", false, false, false, {}, ""},
  };
  for (const auto& c : cases) {
    // Names the failing body, since one test runs every case.
    SCOPED_TRACE(c.body);
    const ExportScope scope = ParseExportScope(json::Parse(c.body));
    EXPECT_EQ(scope.keys, c.keys);
    EXPECT_EQ(scope.users, c.users);
    EXPECT_EQ(scope.all, c.all);
    EXPECT_EQ(scope.key_prefixes, c.prefixes);
    EXPECT_EQ(scope.reason, c.reason);
  }
}

// The scope flag for the shown kind enables the button. Without it, only a collaborator whose
// permission for that same kind is the JSON Bool true sees it disabled. An owner with that right
// still sees nothing.
TEST(ExportButtonFor, TheScopeEnablesAndOnlyACollaboratorsTrueRightShowsItDisabled) {
  ExportScope keys_only;
  keys_only.keys = true;
  // Default-built scope: it grants neither kind in these cases, so only the permissions can
  // decide.
  const ExportScope none;
  const struct {
    const char* name;
    // A reference is enough: keys_only and none outlive the loop.
    const ExportScope& scope;
    bool keys, is_owner;
    const char* permissions;
    ExportButton expected;
  } cases[] = {
      {"scope allows keys", keys_only, true, false, "{}", ExportButton::kEnabled},
      {"scope allows keys, not users", keys_only, false, false, "{}", ExportButton::kHidden},
      {"collaborator with the right", none, true, false, R"({"can_export_keys": true})",
       ExportButton::kDisabled},
      {"users right for the users button", none, false, false, R"({"can_export_users": true})",
       ExportButton::kDisabled},
      {"the other kind's right does not count", none, false, false,
       R"({"can_export_keys": true})", ExportButton::kHidden},
      {"a right that is not the Bool true", none, true, false, R"({"can_export_keys": "true"})",
       ExportButton::kHidden},
      {"the owner whose scope failed sees nothing", none, true, true,
       R"({"can_export_keys": true})", ExportButton::kHidden},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportButtonFor(c.scope, c.keys, c.is_owner, json::Parse(c.permissions)), c.expected)
        << c.name;
  }
}

// Prefixes are joined with ", " into one sentence per kind. The tooltip falls back to the
// program's own text unless the scope carries a reason.
TEST(ExportTexts, DescriptionAndDisabledTooltip) {
  ExportScope scope;
  scope.key_prefixes = {"AB", "CD"};
  EXPECT_EQ(ExportDescription(scope, true), "Exports keys starting with AB, CD.");
  EXPECT_EQ(ExportDescription(scope, false),
            "Exports users who redeemed a key starting with AB, CD.");
  // The prefixes are still set here, so this shows that "all" wins over them.
  scope.all = true;
  EXPECT_EQ(ExportDescription(scope, true), "Exports all keys.");
  EXPECT_EQ(ExportDescription(scope, false), "Exports all users.");

  // With "all" set and an empty reason the fallback still shows, so the tooltip looks only at the
  // reason.
  EXPECT_EQ(ExportDisabledTooltip(scope),
            "Export needs a key prefix on your collaborator account.");
  scope.reason = "Ask the owner.";
  EXPECT_EQ(ExportDisabledTooltip(scope), "Ask the owner.");
}

// The format comes first and the token second. The token is percent-encoded, so '+', '&' and '='
// become %2B, %26 and %3D and cannot split the query into extra fields.
TEST(ExportQuery, TheFormatThenTheTokenEncodedInTheUrl) {
  Api api;
  api.SetBaseUrl("http://127.0.0.1:9");
  EXPECT_EQ(api.BuildUrl("/api/applications/7/export/keys", ExportQuery(true, "t+k&n=1")),
            "http://127.0.0.1:9/api/applications/7/export/keys"
            "?format=csv&session_token=t%2Bk%26n%3D1");
  EXPECT_EQ(api.BuildUrl("/x", ExportQuery(false, "abc")),
            "http://127.0.0.1:9/x?format=json&session_token=abc");
}

// The name is the application's name, then "-keys" or "-users", then ".csv" or ".json". Slashes,
// backslashes, control characters and DEL are removed. Dots, colons, spaces and other UTF-8 stay.
// A name of only "/" leaves just the suffix.
TEST(ExportFileName, TheApplicationsNameWithoutSeparatorsOrControlCharacters) {
  const struct {
    const char* app_name;
    bool keys, csv;
    const char* expected;
  } cases[] = {
      {"Shop", false, false, "Shop-users.json"},
      {"Nebula Launcher", true, true, "Nebula Launcher-keys.csv"},
      {"../../.ssh/keys", true, true, ".....sshkeys-keys.csv"},
      {"C:\\Users\\me", true, false, "C:Usersme-keys.json"},
      {"Sh\nop\t\x1b\x7f", true, true, "Shop-keys.csv"},
      {"Caf\xC3\xA9 \xC2\xA9 A\xC2\x85Z", true, true, "Caf\xC3\xA9 \xC2\xA9 AZ-keys.csv"},
      {"/", false, true, "-users.csv"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExportFileName(c.app_name, c.keys, c.csv), c.expected) << c.app_name;
  }
  // The first filter matches the chosen format and the second accepts any file.
  EXPECT_EQ(ExportFilters(true)[0].patterns, "*.csv");
  EXPECT_EQ(ExportFilters(false)[0].description, "JSON files");
  EXPECT_EQ(ExportFilters(false)[1].patterns, "*.*");
}

// Precedence: an empty result for a 200 with no transport error, then a non-empty JSON "message",
// then the status, and when a transport error is set, its text, even on a 200. A 401 is treated
// like any other status.
TEST(ExportFailure, ServerMessageThenStatusThenTransportError) {
  const struct {
    const char* name;
    int status;
    const char* body;
    const char* error;
    const char* expected;
  } cases[] = {
      {"a whole download", 200, "id,key\r\n", "", ""},
      {"a JSON message", 403, R"({"success": false, "message": "No prefix."})", "", "No prefix."},
      {"a 401 is an ordinary failure", 401, R"({"message": "Session expired."})", "",
       "Session expired."},
      {"an empty message", 404, R"({"message": ""})", "", "Export failed (HTTP 404)."},
      {"an HTML 502", 502, "<html><body>Bad gateway</body></html>", "",
       "Export failed (HTTP 502)."},
      {"no answer", 0, "", "Could not connect to the server.",
       "Export failed: Could not connect to the server."},
      {"a 200 stopped at the size cap", 200, "id,key\r\nAB-1", "Response too large.",
       "Export failed: Response too large."},
      {"a 200 cut short", 200, "id,ke", "The connection closed early.",
       "Export failed: The connection closed early."},
  };
  for (const auto& c : cases) {
    // Only status, body and error are filled in; every other field keeps its default.
    HttpResponse response;
    response.status = c.status;
    response.body = c.body;
    response.error = c.error;
    EXPECT_EQ(ExportFailure(response), c.expected) << c.name;
  }
}

}  // namespace
