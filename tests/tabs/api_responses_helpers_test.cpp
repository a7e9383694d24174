// The API Responses tab's pure part: the three answer shapes, the filter, the save body, and the
// responses file written by Export and read by Import.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/api_responses/api_responses.h"
#include "support/json/json_text.h"

namespace {

using responses::ResponseRow;

using jsontest::Parse;

// A message not read is marked "!".
std::string Describe(const std::vector<ResponseRow>& rows) {
  std::string out;
  for (const ResponseRow& r : rows) {
    out += r.key + "|" + r.description + "|" + r.default_message + "|" + r.message +
           (r.message_read ? "" : "!") + ";";
  }
  return out;
}

// An answer with no list in any of the three shapes has no rows at all, which is not "none".
TEST(ApiResponsesHelpers, ReadRowsInEveryShape) {
  const struct {
    const char* what;
    const char* data;
    const char* rows;
  } cases[] = {
      {"items", R"({"responses": {"items": [{"key": "a", "description": "d",
                   "default_message": "x", "message": "m"}]}})",
       "a|d|x|m;"},
      {"array with the older value", R"({"responses": [{"key": "a", "message": "", "value": "v"},
                                         {"key": "b", "message": "m", "value": "v"}]})",
       "a|||v;b|||m;"},
      // Each message of the older object answer is read as the items answer reads one: null is
      // no message, and a message of another kind is not read.
      {"object, a message of another kind not read",
       R"({"responses": {"a": "t", "b": {"n": 1}, "c": 2, "d": null, "e": ["t"]}})",
       "a|||t;b|||!;c|||!;d|||;e|||!;"},
      {"an empty list", R"({"responses": {"items": []}})", ""},
      // An object holding "items" is the items answer: its items must be a list, never rows
      // named after its members.
      {"items a text", R"({"responses": {"items": "x", "total": 12}})", "no list"},
      {"items a number", R"({"responses": {"items": 7, "total": 12}})", "no list"},
      {"items null", R"({"responses": {"items": null, "total": 12}})", "no list"},
      {"items an object", R"({"responses": {"items": {"a": "t"}, "total": 12}})", "no list"},
      {"items alone, an object", R"({"responses": {"items": {"a": "t"}}})", "no list"},
      // Just outside: key/text pairs, one response keyed "items".
      {"pairs with a response keyed items",
       R"({"responses": {"items": "Items listed.", "expired": "Expired."}})",
       "items|||Items listed.;expired|||Expired.;"},
      {"an empty object", R"({"responses": {}})", ""},
      {"left out", R"({"other": []})", "no list"},
      {"a text", R"({"responses": "x"})", "no list"},
      {"a number", R"({"responses": 7})", "no list"},
      {"null", R"({"responses": null})", "no list"},
  };
  for (const auto& c : cases) {
    const std::optional<std::vector<ResponseRow>> rows = responses::ReadRows(Parse(c.data));
    EXPECT_EQ(rows ? Describe(*rows) : "no list", c.rows) << c.what;
  }
}

TEST(ApiResponsesHelpers, CollectFilterAndCustomised) {
  const std::vector<ResponseRow> rows = {
      {"key_used", "Redeemed twice", "Used.", "Used."},
      {"key_invalid", "", "Not valid.", "  Not valid.  "},
      {"Banned", "", "Banned.", ""},
      {"key_used", "", "", " Taken "},
  };
  EXPECT_EQ(responses::CollectResponses(rows).Dump(),
            R"({"key_used":" Taken ","key_invalid":"  Not valid.  ","Banned":""})")
      << "every row, unchanged and empty ones too; a repeated key keeps its place";
  EXPECT_EQ(responses::CollectDefaults(rows).Dump(),
            R"({"key_used":"","key_invalid":"Not valid.","Banned":"Banned."})");
  EXPECT_EQ(responses::CustomisedResponses(rows).Dump(), R"({"key_used":"Taken"})")
      << "spaces alone do not make a message custom; exported text is trimmed";

  const struct {
    const char* filter;
    std::vector<bool> match;
  } filters[] = {
      {"", {true, true, true, true}},
      {"KEY_", {true, true, false, true}},
      {"banned", {false, false, true, false}},
      {"twice", {true, false, false, false}},
      {"TAKEN", {false, false, false, true}},
  };
  for (const auto& f : filters) {
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(responses::RowMatches(rows[i], f.filter), f.match[i]) << f.filter << " " << i;
    }
  }
}

TEST(ApiResponsesHelpers, ExportFileIsUtcAndNamedSafely) {
  setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14: a local time would show another day
  tzset();
  const json::Value file = responses::BuildExport(Parse(R"({"a": "b"})"), "7", 1700000000);
  EXPECT_EQ(file.Dump(true),
            "{\n  \"type\": \"application-api-responses\",\n  \"app_id\": \"7\",\n"
            "  \"exported_at\": \"2023-11-14T22:13:20Z\",\n  \"responses\": {\n"
            "    \"a\": \"b\"\n  }\n}");
  unsetenv("TZ");
  tzset();
  EXPECT_EQ(responses::ExportFileName("12"), "api-responses-12.json");
  EXPECT_EQ(responses::ExportFileName("../a\\b\n\x7f"), "api-responses-..ab.json");
}

TEST(ApiResponsesHelpers, ReadImport) {
  const std::vector<ResponseRow> rows = {{"a", "", "", ""}, {"b", "", "", ""}};
  const struct {
    const char* what;
    std::string text;
    const char* error;
    const char* pending;
    int matching;
  } cases[] = {
      {"export file of another app", R"({"type": "application-api-responses", "app_id": "9",
         "responses": {"a": "x", "zzz": "y", "n": 5}})", "", R"({"a":"x","zzz":"y"})", 1},
      {"bare object with a BOM", "\xEF\xBB\xBF{\"a\": \"1\", \"b\": \"2\"}", "",
       R"({"a":"1","b":"2"})", 2},
      {"responses not an object: the root is read", R"({"responses": [1], "b": "t"})", "",
       R"({"b":"t"})", 1},
      {"not JSON", "{a:", "Invalid JSON file", "", 0},
      {"array root", "[1, 2]", "JSON must be an object of response key/value pairs", "", 0},
      {"no text values", R"({"a": 1, "b": true, "c": [], "d": {}})",
       "No valid responses found in file", "", 0},
  };
  for (const auto& c : cases) {
    const responses::ImportRead read = responses::ReadImport(c.text, rows);
    EXPECT_EQ(read.error, c.error) << c.what;
    if (*c.error) continue;
    EXPECT_EQ(read.pending.Dump(), c.pending) << c.what;
    EXPECT_EQ(read.matching, c.matching) << c.what;
  }
}

// A row whose message the reading does not understand, or an item that is no record, was not
// read: the save of the messages leaves it out, so the service keeps the message. Resetting all
// to the defaults sends no message read and needs only the key. Just outside: a message left out
// or null is empty, and an empty one beside the older "value" reads that. The older object answer
// reads each of its messages the same way.
TEST(ApiResponsesHelpers, ARowNotReadIsLeftOutOfTheSaveOfItsMessage) {
  const std::optional<std::vector<ResponseRow>> rows = responses::ReadRows(Parse(
      R"({"responses": {"items": [
           {"key": "a", "default_message": "A.", "message": 7},
           {"key": "b", "default_message": "B.", "message": "", "value": ["v"]},
           {"key": 3, "default_message": "C.", "message": "m"},
           "d",
           {"key": "e", "default_message": "E.", "message": null},
           {"key": "f", "default_message": "F."},
           {"key": "g", "default_message": "G.", "message": "", "value": "older"}]}})"));
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(responses::CollectResponses(*rows).Dump(), R"({"e":"","f":"","g":"older"})");
  EXPECT_EQ(responses::CollectDefaults(*rows).Dump(),
            R"({"a":"A.","b":"B.","e":"E.","f":"F.","g":"G."})");

  // The older object answer, each message read the same way.
  const std::optional<std::vector<ResponseRow>> pairs = responses::ReadRows(Parse(
      R"({"responses": {"a": 7, "b": ["v"], "c": {"text": "v"}, "e": null, "g": "older"}})"));
  ASSERT_TRUE(pairs.has_value());
  EXPECT_EQ(responses::CollectResponses(*pairs).Dump(), R"({"e":"","g":"older"})");
  EXPECT_EQ(responses::CollectDefaults(*pairs).Dump(),
            R"({"a":"","b":"","c":"","e":"","g":""})");
}

}  // namespace
