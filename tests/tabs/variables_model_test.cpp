// The Variables tab's pure part: access rules and values as shown, request bodies and paths, a
// data variable's items and schema, the schema editor's rules and field inference, the item
// form's loading and building, and the items file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/variables/variables_model.h"
#include "support/json/json_text.h"

namespace {

using namespace variables;

using jsontest::Parse;

// Describe turns a field list into one string so a whole list can be compared at once. Each field
// becomes name:type, then "!" when required, then "+" when its nested fields member is anything
// but null, then ";". For example, a required number "a" with no nested list reads "a:number!;".
std::string Describe(const std::vector<SchemaField>& fields) {
  std::string out;
  for (const SchemaField& f : fields) {
    out += f.name + ":" + f.type + (f.required ? "!" : "") +
           (f.fields.kind == json::Kind::Null ? "" : "+") + ";";
  }
  return out;
}

// Only name and type are set here. The expected dumps show required going out as false, and
// Describe shows no "+", so the nested fields member is left null.
SchemaField Field(const char* name, const char* type = "string") {
  SchemaField f;
  f.name = name;
  f.type = type;
  return f;
}

// Each row is run through the access type, its short label and its sentence. An absent access_type
// with require_auth true reads as authenticated, and an empty one with require_auth false reads as
// public. The last case keeps an unknown type as given, while its label and sentence take the
// subscription wording.
TEST(VariablesAccess, TypeLabelSentenceAndShownValue) {
  const struct {
    const char* row;
    const char* type;
    const char* label;
    const char* sentence;
  } cases[] = {
      {R"({"access_type": "public"})", "public", "Public", "Anyone can access"},
      {R"({"require_auth": true})", "authenticated", "Auth", "Logged-in users only"},
      {R"({"access_type": "", "require_auth": false})", "public", "Public", "Anyone can access"},
      {R"({"access_type": "roles", "require_auth": false})", "roles", "Roles", "Role-restricted"},
      {R"({"access_type": "roles", "allowed_roles": ["admin", "vip"]})", "roles", "Roles",
       "Roles: admin, vip"},
      {R"({"access_type": "subscriptions"})", "subscriptions", "Subs", "Subscription-restricted"},
      {R"({"access_type": "subscriptions", "allowed_subscriptions": ["pro"]})", "subscriptions",
       "Subs", "Subs: pro"},
      {R"({"access_type": "someday"})", "someday", "Subs", "Subscription-restricted"},
  };
  // Each expectation is followed by the row's text, so a failing case names itself in the output.
  for (const auto& c : cases) {
    const json::Value row = Parse(c.row);
    EXPECT_EQ(AccessTypeOf(row), c.type) << c.row;
    EXPECT_EQ(AccessLabel(AccessTypeOf(row)), c.label) << c.row;
    EXPECT_EQ(AccessSentence(row), c.sentence) << c.row;
  }
  // The id and label lists are read side by side, so their sizes must match. Index 1 carries the
  // long label "Authenticated users", unlike the short "Auth".
  ASSERT_EQ(VariableAccessIds().size(), VariableAccessLabels().size());
  EXPECT_EQ(VariableAccessLabels()[1], "Authenticated users");

  const struct {
    const char* value;
    const char* shown;
  } values[] = {{"5", "5"}, {R"("5")", "5"}, {"null", ""}, {"true", "true"},
                {R"({"a": 1})", R"({"a":1})"}, {"[1, \"x\"]", R"([1,"x"])"}, {"2.5", "2.5"}};
  // A quoted string shows without its quotes and null shows as empty. Objects and arrays show as
  // compact JSON, so spaces after commas and colons are dropped.
  for (const auto& v : values) EXPECT_EQ(ScalarText(Parse(v.value)), v.shown) << v.value;

  // The value member stands in when default_value is null or absent, but an object default_value
  // wins over value and is shown as compact JSON.
  EXPECT_EQ(ScalarText(DefaultValueOf(Parse(R"({"default_value": null, "value": "x"})"))), "x");
  EXPECT_EQ(ScalarText(DefaultValueOf(Parse(R"({"value": "x"})"))), "x");
  EXPECT_EQ(ScalarText(DefaultValueOf(Parse(R"({"default_value": {"a": 1}, "value": "x"})"))),
            R"({"a":1})");
}

// An empty name gives the collection path. A name is percent-encoded, so a space becomes %20 and a
// slash becomes %2F instead of adding a path segment. DeletePath also serves the 'd' kind, where
// the key is appended the same way.
TEST(VariablesRequests, PathsAndBodiesOfGlobalsAndDefinitions) {
  EXPECT_EQ(VarPath('g', ""), "/variables");
  EXPECT_EQ(VarPath('g', "a b"), "/variables/a%20b");
  EXPECT_EQ(VarPath('u', ""), "/user-variable-definitions");
  EXPECT_EQ(VarPath('u', "x/y"), "/user-variable-definitions/x%2Fy");
  EXPECT_EQ(DeletePath('g', "motd"), "/variables/motd");
  EXPECT_EQ(DeletePath('d', "7"), "/data-variables/7");
  EXPECT_EQ(DeletePath('u', "a b"), "/user-variable-definitions/a%20b");

  // The value always goes as trimmed text, and both lists whatever the access type.
  GlobalVarDraft draft;
  // Name, value and note each lose spaces at both ends, and the value also loses its trailing line
  // end.
  draft.name = " c ";
  draft.value = " 5 \n";
  draft.note = "  n ";
  // access.type is never set, yet the body says public. Both lists still go out whatever the type.
  draft.access.roles = {"admin"};
  draft.access.subscriptions = {"pro"};
  // Bodies are compared as dumped text, so the member order name, value, note, access_type, lists,
  // portal_access is part of what is expected.
  EXPECT_EQ(GlobalVarBody(draft).Dump(),
            R"({"name":"c","value":"5","note":"n","access_type":"public",)"
            R"("allowed_roles":["admin"],"allowed_subscriptions":["pro"],"portal_access":false})");
  // A definition body carries only name and default_value. The object typed as the value goes out
  // as trimmed text, so it appears as an escaped string and not as a JSON object.
  GlobalVarDraft definition;
  definition.name = " theme ";
  definition.value = R"( {"a":1} )";
  EXPECT_EQ(UserVarBody(definition).Dump(), R"({"name":"theme","default_value":"{\"a\":1}"})");
}

// An edit sends what the user changed, as a new variable's body has it, and nothing else: a
// member the user left stays as the service holds it, whatever the editor's copy of the variable
// says (a value held as JSON keeps its kind, a member the row left out stays left out). A text
// counts as changed as the user left it, before it is trimmed: edge spaces taken off go out as
// the trimmed text. Just outside: a text typed over with what it showed is left.
TEST(VariablesRequests, AnEditSendsWhatTheUserChanged) {
  // whole holds every member a global body sends, so a case built on it shows what goes out when
  // the editor's copy is complete.
  const char* whole = R"({"name": "v", "value": "2.4.1", "note": "n", "access_type": "roles",
                          "allowed_roles": ["admin"], "allowed_subscriptions": [],
                          "portal_access": true})";
  // The arrayKey and the field name carry edge spaces here. They appear trimmed only in cases
  // where the schema is sent at all.
  const char* items = R"({"id": 4, "name": "cfg", "access_type": "public", "require_auth": false,
                          "schema": {"type": "array", "arrayKey": " items\n", "itemSchema": {
                              "fields": [{"name": " a ", "type": "string", "required": false}]}}})";
  const struct {
    const char* what;
    char kind;           // 'g' global, 'u' definition, 'd' data variable
    const char* row;     // JSON
    // Both drafts are passed so one callable type fits every kind. Each case edits only the draft
    // its kind sends.
    std::function<void(GlobalVarDraft&, DataVarDraft&)> edit;
    const char* body;
  } cases[] = {
      {"nothing changed", 'g', whole, [](GlobalVarDraft&, DataVarDraft&) {}, "{}"},
      {"the note changed where the copy holds the value and the access", 'g', whole,
       [](GlobalVarDraft& g, DataVarDraft&) { g.note = " m "; }, R"({"note":"m"})"},
      {"an object value, its note changed", 'g',
       R"({"name": "flags", "value": {"beta": true}, "access_type": "roles",
           "allowed_roles": ["moderator"]})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.note = " Rollout "; }, R"({"note":"Rollout"})"},
      {"a number value changed", 'g', R"({"name": "count", "value": 5, "note": ""})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.value = "6 "; }, R"({"value":"6"})"},
      {"access widened where the lists were left out", 'g',
       R"({"name": "motd", "value": "hi", "require_auth": true})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.access.type = "public"; },
       R"({"access_type":"public"})"},
      {"a list ticked where none was held", 'g', R"({"name": "motd", "value": "hi"})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.access.roles = {"admin"}; },
       R"({"allowed_roles":["admin"]})"},
      {"a text value with a line end, renamed", 'g', R"({"name": "a b", "value": "x\n"})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.name = "c"; }, R"({"name":"c"})"},
      {"edge spaces taken off", 'g', R"({"name": " v", "value": "2.4.1\n", "note": " n "})",
       [](GlobalVarDraft& g, DataVarDraft&) {
         g.name = "v";
         g.value = "2.4.1";
         g.note = "n";
       },
       R"({"name":"v","value":"2.4.1","note":"n"})"},
      {"a default held as false", 'u', R"({"name": "newsletter", "default_value": false})",
       [](GlobalVarDraft&, DataVarDraft&) {}, "{}"},
      {"a default held in the older member", 'u',
       R"({"name": "lang", "default_value": null, "value": "en"})",
       [](GlobalVarDraft&, DataVarDraft&) {}, "{}"},
      {"a default changed", 'u', R"({"name": "max", "default_value": 2})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.value = "3"; }, R"({"default_value":"3"})"},
      {"a default's edge spaces taken off", 'u', R"({"name": "theme", "default_value": " dark"})",
       [](GlobalVarDraft& g, DataVarDraft&) { g.value = "dark"; }, R"({"default_value":"dark"})"},
      {"members left out", 'd', R"({"id": 4, "name": "cfg", "access_type": "authenticated"})",
       [](GlobalVarDraft&, DataVarDraft&) {}, "{}"},
      {"a schema held with what the editor does not send", 'd',
       R"({"id": 4, "name": "cfg", "access_type": "public", "require_auth": false,
           "portal_access": false,
           "schema": {"type": "array", "itemSchema": {"fields": [
               {"name": "a", "type": "string", "required": false, "hint": "kept"}]}}})",
       [](GlobalVarDraft&, DataVarDraft& d) { d.access.portal = true; },
       R"({"portal_access":true})"},
      {"a schema field added", 'd', items,
       [](GlobalVarDraft&, DataVarDraft& d) { d.fields.push_back(Field("b")); },
       R"({"schema":{"type":"array","arrayKey":"items","itemSchema":{"fields":[)"
       R"({"name":"a","type":"string","required":false},)"
       R"({"name":"b","type":"string","required":false}]}}})"},
      {"the array key's edge spaces taken off", 'd', items,
       [](GlobalVarDraft&, DataVarDraft& d) { d.array_key = "items"; },
       R"({"schema":{"type":"array","arrayKey":"items","itemSchema":{"fields":[)"
       R"({"name":"a","type":"string","required":false}]}}})"},
      // Just outside: typed over with what it showed.
      {"a text typed again as it was", 'g', whole,
       [](GlobalVarDraft& g, DataVarDraft&) {
         g.value = "2.4.1";
         g.note = "n";
       },
       "{}"},
  };
  // Each case builds both drafts from the same row, though only the one matching its kind is
  // edited and sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json::Value row = Parse(c.row);
    // The kind is passed because a definition's text comes from default_value, or from value when
    // that is null, as the 'u' cases show.
    GlobalVarDraft global = VarDraftOf(c.kind, row);
    DataVarDraft data = DataVarDraftOf(row);
    c.edit(global, data);
    // 'g' and 'u' share one draft type but go through different body builders. Every other kind
    // goes through the data variable builder.
    const json::Value body = c.kind == 'g'   ? GlobalVarBody(global)
                             : c.kind == 'u' ? UserVarBody(global)
                                             : DataVarBody(data);
    EXPECT_EQ(body.Dump(), c.body);
  }
}

// DataKey is the id when present and non-empty, otherwise the name. Items are read from the value,
// whether it is a JSON text or an object, under the schema's arrayKey. With no arrayKey they are
// read under "items", and a bare array counts as the list itself. A schema that is not an object
// is ignored, and type "object" marks a single object that has no items.
TEST(VariablesData, KeyDocumentItemsAndCard) {
  const struct {
    const char* row;
    const char* key;
    size_t items;
    const char* array_key;
    bool single;
  } cases[] = {
      {R"({"id": 12, "name": "products", "value": "{\"items\":[1,2]}"})", "12", 2, "items", false},
      {R"({"id": "", "name": "products", "value": "{\"items\":[]}"})", "products", 0, "items",
       false},
      {R"({"name": "n", "value": "[1,2,3]"})", "n", 3, "items", false},
      {R"({"name": "n", "value": {"list": [1]}, "schema": {"arrayKey": "list"}})", "n", 1, "list",
       false},
      {R"({"name": "n", "value": "{\"items\":[1]}", "schema": {"arrayKey": "list"}})", "n", 0,
       "list", false},
      {R"({"name": "n", "value": "{oops"})", "n", 0, "items", false},
      {R"({"name": "n", "value": "{\"items\":[1]}", "schema": "text"})", "n", 1, "items", false},
      {R"({"name": "n", "value": "{\"a\":1}", "schema": {"type": "object"}})", "n", 0, "items",
       true},
  };
  for (const auto& c : cases) {
    const json::Value row = Parse(c.row);
    EXPECT_EQ(DataKey(row), c.key) << c.row;
    EXPECT_EQ(DataItems(row).Size(), c.items) << c.row;
    // Even an unparsable value, or one with no list under the key, yields an empty array rather
    // than null, so callers can always take Size.
    EXPECT_EQ(DataItems(row).kind, json::Kind::Array) << c.row;
    EXPECT_EQ(ArrayKeyOf(row), c.array_key) << c.row;
    EXPECT_EQ(IsSingleObject(row), c.single) << c.row;
  }
  // An object value shows as compact JSON, and a string that does not parse shows as it is.
  EXPECT_EQ(ValueText(Parse(R"({"value": {"a": [1]}})")), R"({"a":[1]})");
  EXPECT_EQ(ValueText(Parse(R"({"value": "{oops"})")), "{oops");

  // Up to 120 bytes show whole. One byte more cuts the text to 120 bytes and appends "...".
  const std::string s120(120, 'x');
  EXPECT_EQ(PreviewText(s120), s120);
  EXPECT_EQ(PreviewText(s120 + "y"), s120 + "...");
  // A cut never leaves half a character: "é" takes bytes 120 and 121.
  EXPECT_EQ(PreviewText(std::string(119, 'x') + "\xC3\xA9z"), std::string(119, 'x') + "...");

  // Below 1024 the count shows as whole bytes. From 1024 it is divided to one decimal place in KB.
  // 1048575 bytes is 1023.999 KB, which rounds to "1024.0 KB", and MB starts only at 1048576.
  EXPECT_EQ(SizeText(0), "0 B");
  EXPECT_EQ(SizeText(1023), "1023 B");
  EXPECT_EQ(SizeText(1024), "1.0 KB");
  EXPECT_EQ(SizeText(1048575), "1024.0 KB");
  EXPECT_EQ(SizeText(1048576), "1.0 MB");
}

// A valid name starts with an ASCII letter and goes on with ASCII letters, digits or underscores.
// A leading digit or underscore, a space, a hyphen or accented letters all fail.
TEST(VariablesSchema, FieldNamesAreCheckedInOrder) {
  EXPECT_TRUE(IsValidName("a"));
  EXPECT_TRUE(IsValidName("Price_2"));
  for (const char* bad : {"", "2nd", "_x", "a b", "a-b", "\xC3\xA9t\xC3\xA9"}) {
    EXPECT_FALSE(IsValidName(bad)) << bad;
  }
  // Each field is checked only against the fields before it. Names are trimmed and compared
  // without case, so " price " duplicates "Price" and "TITLE" duplicates "title". Blank names get
  // no message, and "2nd" gets the format message.
  const std::vector<SchemaField> fields = {Field("Price"), Field(" price "), Field("2nd"),
                                           Field("  "), Field("title"), Field("TITLE")};
  const char* expected[] = {"", "Duplicate field name",
                            "Letters, numbers & _ only; must start with a letter", "", "",
                            "Duplicate field name"};
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(FieldNameError(fields, i), expected[i]) << i;
  }
}

TEST(VariablesSchema, SchemaJsonAndTheSaveBody) {
  // An empty list, or one with only blank names, gives null, which means no schema.
  EXPECT_EQ(SchemaJson({}, false, "items").kind, json::Kind::Null);
  EXPECT_EQ(SchemaJson({Field("  ")}, false, "items").kind, json::Kind::Null);

  // The nested list is sent exactly as given. The dump shows city without a required member, so
  // nested fields are not normalised.
  SchemaField nested = Field("address", "object");
  nested.fields = Parse(R"([{"name": "city", "type": "string"}])");
  SchemaField required = Field(" price ", "number");
  required.required = true;
  // The blank-named field is dropped, the name and the array key are trimmed, and required true is
  // kept.
  EXPECT_EQ(SchemaJson({required, Field(""), nested}, false, " list ").Dump(),
            R"({"type":"array","arrayKey":"list","itemSchema":{"fields":[)"
            R"({"name":"price","type":"number","required":true},)"
            R"({"name":"address","type":"object","required":false,)"
            R"("fields":[{"name":"city","type":"string"}]}]}})");
  // In single-object mode the type is "object" and no arrayKey is sent.
  EXPECT_EQ(SchemaJson({Field("a")}, true, "list").Dump(),
            R"({"type":"object","itemSchema":{"fields":[{"name":"a","type":"string",)"
            R"("required":false}]}})");
  // An array key of only spaces falls back to "items".
  EXPECT_EQ(SchemaJson({Field("a")}, false, "  ").Get("arrayKey").AsString(), "items");

  // A draft with no id sends a full body. The value starts as an empty list under the trimmed
  // array key, sent as text. Unlike a global body, only the list matching the access type goes,
  // and require_auth is true for roles.
  DataVarDraft add;
  add.name = " deals ";
  add.array_key = " list ";
  add.access.type = "roles";
  add.access.roles = {"member"};
  add.access.subscriptions = {"pro"};
  add.fields = {Field("a")};
  EXPECT_EQ(DataVarBody(add).Dump(),
            R"({"name":"deals","access_type":"roles","portal_access":false,)"
            R"("value":"{\"list\":[]}","allowed_roles":["member"],"require_auth":true,)"
            R"("schema":{"type":"array","arrayKey":"list","itemSchema":{"fields":[)"
            R"({"name":"a","type":"string","required":false}]}}})");
  // With import_json set, that text becomes the value in place of the empty list. With the fields
  // cleared, no schema member is sent, and the subscriptions list replaces the roles list.
  add.import_json = R"({"rows":[1]})";
  add.access.type = "subscriptions";
  add.fields.clear();
  EXPECT_EQ(DataVarBody(add).Dump(),
            R"({"name":"deals","access_type":"subscriptions","portal_access":false,)"
            R"("value":"{\"rows\":[1]}","allowed_subscriptions":["pro"],"require_auth":true})");

  // A row with an id makes an edit draft, so only the changed access members go. require_auth goes
  // along with the new access_type, false for public.
  DataVarDraft edit = DataVarDraftOf(Parse(R"({"id": 3, "name": "deals",
                                               "access_type": "subscriptions",
                                               "allowed_subscriptions": ["pro"],
                                               "require_auth": true, "portal_access": false})"));
  edit.access.type = "public";
  edit.access.portal = true;
  EXPECT_EQ(DataVarBody(edit).Dump(),
            R"({"access_type":"public","portal_access":true,"require_auth":false})");
}

// Keys are gathered in first-seen order, and the first value seen decides the type, so "a" stays
// number though a later item holds true. A string starting with http or https in any case is a
// url. Null, arrays and other strings are string, and objects are object with no nested fields.
// Items that are not objects are skipped.
TEST(VariablesSchema, InferFieldsFromTheFirstFiftyObjects) {
  EXPECT_EQ(Describe(InferFields(Parse(
                R"([{"a": 1, "b": "HTTPS://x.example"}, {"a": true, "c": {"d": 1}},
                    {"e": null, "f": [1], "g": "plain", "h": "http://y"}, 5, "text"])"))),
            "a:number;b:url;c:object;e:string;f:string;g:string;h:url;");
  // Fifty items name only "early". The fifty-first item's key is left out because only the first
  // fifty objects are read.
  json::Value items;
  items.kind = json::Kind::Array;
  for (int i = 0; i < 50; ++i) items.Push(Parse(R"({"early": 1})"));
  items.Push(Parse(R"({"late": 1})"));
  EXPECT_EQ(Describe(InferFields(items)), "early:number;");
  // An object instead of an array gives no fields.
  EXPECT_TRUE(InferFields(Parse("{}")).empty());
}

// With a field list, the item's value for the first field is used when it is not empty. Otherwise
// the first member holding a non-empty scalar is used: null, empty strings, objects and arrays are
// passed over, and false still counts. If none is found, the label is "Item" with the index plus
// one, so index 2 gives "Item 3". Strings show as themselves and arrays as compact JSON.
TEST(VariablesItems, LabelOfAnItem) {
  const json::Value title_first = Parse(R"([{"name": "title", "type": "string"}])");
  const json::Value none;
  const struct {
    const char* item;
    // fields is a reference, so title_first and none are declared before the cases to outlive
    // them.
    const json::Value& fields;
    const char* label;
  } cases[] = {
      {R"({"id": 7, "title": "Hat"})", none, "7"},
      {R"({"id": 7, "title": "Hat"})", title_first, "Hat"},
      {R"({"id": 7, "title": ""})", title_first, "7"},
      {R"({"title": null, "note": "", "ok": false})", title_first, "false"},
      {R"({"a": {"b": 1}, "c": [1], "d": 2.5})", none, "2.5"},
      {R"({})", none, "Item 3"},
      {R"({"a": {"b": 1}})", none, "Item 3"},
      {R"("plain text")", none, "plain text"},
      {R"([1, 2])", none, "[1,2]"},
      {"null", none, "Item 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemLabel(Parse(c.item), c.fields, 2), c.label) << c.item;
}

// Text is trimmed before parsing, and blank text is accepted as the JSON string "". Signs, a
// leading dot and exponents are allowed, and the value is sent as a number, so "1e3" goes as 1000.
// Hex, inf, trailing letters, a lone dot, an unfinished exponent, two dots and a twenty-digit
// integer are refused.
TEST(VariablesItems, NumberFieldsTakeOnlyNumbers) {
  const struct {
    const char* text;
    bool ok;
    const char* sent;
  } cases[] = {
      {"2.50", true, "2.5"}, {" 12 ", true, "12"}, {"-3", true, "-3"}, {"+4", true, "4"},
      {".5", true, "0.5"},   {"1e3", true, "1000"}, {"", true, R"("")"}, {"  ", true, R"("")"},
      {"12abc", false, ""},  {"abc", false, ""},   {"0x10", false, ""}, {"inf", false, ""},
      {"1e", false, ""},     {".", false, ""},     {"1.2.3", false, ""},
      {"99999999999999999999", false, ""},
  };
  for (const auto& c : cases) {
    json::Value out;
    // out is checked only when parsing succeeds. Its contents after a refusal are not relied on.
    EXPECT_EQ(ParseNumberField(c.text, &out), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(out.Dump(), c.sent) << c.text;
    }
  }
}

// Nested object fields are keyed by dotted paths, such as "address.geo.lat", in the form's maps.
TEST(VariablesItems, FormLoadsAndBuildsNestedFields) {
  const json::Value fields = Parse(R"([
      {"name": "title", "type": "string", "required": true},
      {"name": "price", "type": "number", "required": true},
      {"name": "note", "type": "textarea"},
      {"name": "live", "type": "boolean"},
      {"name": "address", "type": "object", "fields": [
          {"name": "city", "type": "string"},
          {"name": "geo", "type": "object", "fields": [{"name": "lat", "type": "number"}]}]}])");
  ItemFormValues values;
  // Numbers load as their text and null loads as empty text. Booleans go into flags and not into
  // text. The empty prefix starts paths at the top level.
  LoadItemValues(fields, Parse(R"({"title": "Hat", "price": 5, "live": true, "note": null,
                                   "address": {"city": "Oslo", "geo": {"lat": 59.9}}})"),
                 "", &values);
  EXPECT_EQ(values.text["title"], "Hat");
  EXPECT_EQ(values.text["price"], "5");
  EXPECT_EQ(values.text["note"], "");
  EXPECT_EQ(values.text["address.city"], "Oslo");
  EXPECT_EQ(values.text["address.geo.lat"], "59.9");
  EXPECT_TRUE(values.flags["live"]);

  json::Value item;
  std::string error;
  // A number field's text is parsed, so "2.50" is sent as 2.5. A text field keeps its spaces,
  // unlike a number field.
  values.text["price"] = "2.50";
  values.text["note"] = "  two spaces kept  ";
  // A new item is built whole from the form.
  ASSERT_TRUE(BuildItemFromValues(fields, "", values, json::Value(), &item, &error)) << error;
  EXPECT_EQ(item.Dump(), R"({"title":"Hat","price":2.5,"note":"  two spaces kept  ","live":true,)"
                         R"("address":{"city":"Oslo","geo":{"lat":59.9}}})");

  // The first field that is required and blank, or not a number, stops the build.
  const struct {
    const char* path;
    const char* text;
    const char* error;
  } failures[] = {
      {"title", "  ", "\"title\" is required"},
      {"price", "", "\"price\" is required"},
      {"price", "12abc", "\"price\" must be a number"},
      {"address.geo.lat", "north", "\"lat\" must be a number"},
  };
  for (const auto& f : failures) {
    // Each failure starts from the good values and breaks one path, so the one expected message
    // must come from that path. The message quotes the leaf name, as "lat" shows, not the whole
    // path.
    ItemFormValues broken = values;
    broken.text[f.path] = f.text;
    // The error is cleared so a message left from an earlier build cannot satisfy the check.
    error.clear();
    EXPECT_FALSE(BuildItemFromValues(fields, "", broken, json::Value(), &item, &error)) << f.path;
    EXPECT_EQ(error, f.error) << f.path;
  }

  // Paths never set read as empty text and false.
  ItemFormValues empty;
  // Only the required fields are set. The unset number "lat" goes out as "", as blank number text
  // does.
  empty.text["title"] = "x";
  empty.text["price"] = "1";
  ASSERT_TRUE(BuildItemFromValues(fields, "", empty, json::Value(), &item, &error));
  EXPECT_EQ(item.Dump(), R"({"title":"x","price":1,"note":"","live":false,)"
                         R"("address":{"city":"","geo":{"lat":""}}})");

  // The raw template for a new item is an empty object with a blank line inside, and it parses to
  // {}.
  EXPECT_EQ(NewItemRawJson(), "{\n  \n}");
  EXPECT_EQ(Parse(NewItemRawJson()).Dump(), "{}");
}

// An edited item goes back exactly as it is held but for what the user changed, which is built
// as a new item's field is: a list shown as text in a text field, a record under an object field
// without fields, a member the schema does not list, a switch held as 1, a number field held as
// other text and a record left out all stay as they are. A record the user changed a field of
// keeps its other members.
TEST(VariablesItems, AnEditedItemGoesBackAsHeldButForWhatTheUserChanged) {
  // tags is held as a list, meta as an object with no fields listed, price as non-numeric text and
  // live as 1. spare is absent from the held item.
  const json::Value fields = Parse(R"([
      {"name": "title", "type": "string", "required": true},
      {"name": "tags", "type": "string"},
      {"name": "meta", "type": "object"},
      {"name": "price", "type": "number"},
      {"name": "live", "type": "boolean"},
      {"name": "size", "type": "object", "fields": [{"name": "w", "type": "number"},
                                                     {"name": "h", "type": "number"}]},
      {"name": "spare", "type": "object", "fields": [{"name": "x", "type": "string"}]}])");
  const json::Value held = Parse(
      R"({"title": "Hat", "tags": ["new", "sale"], "meta": {"color": "red"}, "price": "12abc",
          "live": 1, "size": {"w": 2, "h": 3, "unit": "cm"}, "extra": "kept"})");
  // kHeld is held as compact JSON, the output expected when nothing changes.
  const char* kHeld =
      R"({"title":"Hat","tags":["new","sale"],"meta":{"color":"red"},"price":"12abc","live":1,)"
      R"("size":{"w":2,"h":3,"unit":"cm"},"extra":"kept"})";
  const struct {
    const char* what;
    std::function<void(ItemFormValues&)> change;
    const char* item;
  } cases[] = {
      {"nothing", [](ItemFormValues&) {}, kHeld},
      {"the title", [](ItemFormValues& v) { v.text["title"] = "Cap "; },
       R"({"title":"Cap ","tags":["new","sale"],"meta":{"color":"red"},"price":"12abc","live":1,)"
       R"("size":{"w":2,"h":3,"unit":"cm"},"extra":"kept"})"},
      {"the list field", [](ItemFormValues& v) { v.text["tags"] = "new"; },
       R"({"title":"Hat","tags":"new","meta":{"color":"red"},"price":"12abc","live":1,)"
       R"("size":{"w":2,"h":3,"unit":"cm"},"extra":"kept"})"},
      {"the number field", [](ItemFormValues& v) { v.text["price"] = "4.50"; },
       R"({"title":"Hat","tags":["new","sale"],"meta":{"color":"red"},"price":4.5,"live":1,)"
       R"("size":{"w":2,"h":3,"unit":"cm"},"extra":"kept"})"},
      {"the switch", [](ItemFormValues& v) { v.flags["live"] = false; },
       R"({"title":"Hat","tags":["new","sale"],"meta":{"color":"red"},"price":"12abc",)"
       R"("live":false,"size":{"w":2,"h":3,"unit":"cm"},"extra":"kept"})"},
      {"a field of a record", [](ItemFormValues& v) { v.text["size.w"] = "5"; },
       R"({"title":"Hat","tags":["new","sale"],"meta":{"color":"red"},"price":"12abc","live":1,)"
       R"("size":{"w":5,"h":3,"unit":"cm"},"extra":"kept"})"},
      {"a record left out, filled in", [](ItemFormValues& v) { v.text["spare.x"] = "y"; },
       R"({"title":"Hat","tags":["new","sale"],"meta":{"color":"red"},"price":"12abc","live":1,)"
       R"("size":{"w":2,"h":3,"unit":"cm"},"extra":"kept","spare":{"x":"y"}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ItemFormValues values;
    // Loading must accept these held values: a list in a text field, the number 1 in a switch and
    // non-numeric text in a number field.
    ASSERT_TRUE(LoadItemValues(fields, held, "", &values));
    c.change(values);
    json::Value item;
    std::string error;
    // Passing held as the last argument keeps every member the user did not change, including
    // "unit" and "extra", which the schema does not list.
    ASSERT_TRUE(BuildItemFromValues(fields, "", values, held, &item, &error)) << error;
    EXPECT_EQ(item.Dump(), c.item);
  }

  // What the form checks it checks as for a new item: a required field emptied, a changed number.
  ItemFormValues values;
  ASSERT_TRUE(LoadItemValues(fields, held, "", &values));
  // "12abd" differs from the held "12abc", so it counts as a change and is checked. The unchanged
  // "12abc" passed in every case above.
  values.text["price"] = "12abd";
  json::Value item;
  std::string error;
  EXPECT_FALSE(BuildItemFromValues(fields, "", values, held, &item, &error));
  EXPECT_EQ(error, "\"price\" must be a number");
  // price is still "12abd", yet the title's message comes back, so fields are checked in schema
  // order and the first failure wins.
  values.text["title"] = " ";
  EXPECT_FALSE(BuildItemFromValues(fields, "", values, held, &item, &error));
  EXPECT_EQ(error, "\"title\" is required");
}

TEST(VariablesFiles, BannerFieldsAndAnsweredPaths) {
  // The type must be url and the name exactly bannerUrl or banner_url. Case matters, and a string
  // type does not count.
  EXPECT_TRUE(IsBannerField(Parse(R"({"name": "bannerUrl", "type": "url"})")));
  EXPECT_TRUE(IsBannerField(Parse(R"({"name": "banner_url", "type": "url"})")));
  EXPECT_FALSE(IsBannerField(Parse(R"({"name": "BannerURL", "type": "url"})")));
  EXPECT_FALSE(IsBannerField(Parse(R"({"name": "bannerurl", "type": "string"})")));

  const std::string base = "https://auth.example.com";
  // Only a path under /api/catalog-images/ with something after the slash is joined to the base.
  // Any other path, a full URL or an empty string gives "".
  EXPECT_EQ(BannerUrl(base, "/api/catalog-images/a.png"),
            "https://auth.example.com/api/catalog-images/a.png");
  for (const char* bad : {"", "/api/catalog-image/a.png", "/media/a.png",
                          "https://evil.example/api/catalog-images/a.png", "/api/catalog-images"}) {
    EXPECT_EQ(BannerUrl(base, bad), "") << bad;
  }
}

TEST(VariablesFiles, ItemsFileNameAndImportShapes) {
  // Slashes, backslashes and control characters are dropped while dots stay. A name that is left
  // empty gives plain "items.json", with no leading hyphen.
  EXPECT_EQ(ItemsFileName("products"), "products-items.json");
  EXPECT_EQ(ItemsFileName("../etc/pass\\wd\x01\n"), "..etcpasswd-items.json");
  EXPECT_EQ(ItemsFileName("/"), "items.json");

  // A top-level array is taken under "items", and a leading byte-order mark is skipped. In an
  // object, "items" is taken before "data", and "data" before an earlier "other". Otherwise the
  // first array member is used, even an empty one, and nested arrays are not searched. A scalar
  // gives the no-array message, and empty or broken text gives the invalid JSON message.
  const struct {
    const char* content;
    const char* array_key;
    size_t items;
    const char* error;
  } cases[] = {
      {R"([{"a": 1}, {"a": 2}, {"a": 3}])", "items", 3, ""},
      {"\xEF\xBB\xBF[1]", "items", 1, ""},
      {R"({"meta": {"v": 1}, "rows": [1, 2]})", "rows", 2, ""},
      {R"({"data": [1], "items": [1, 2]})", "items", 2, ""},
      {R"({"other": [1], "data": [1, 2, 3]})", "data", 3, ""},
      {R"({"items": "no", "b": [], "c": [1]})", "b", 0, ""},
      {"5", "", 0, "No array of items found in the file"},
      {R"({"a": {"b": [1]}})", "", 0, "No array of items found in the file"},
      {"{oops", "", 0, "The selected file is not valid JSON"},
      {"", "", 0, "The selected file is not valid JSON"},
  };
  for (const auto& c : cases) {
    const ImportedItems imported = ReadItemsFile(c.content);
    // ok is expected exactly when the error is empty.
    EXPECT_EQ(imported.ok, std::string(c.error).empty()) << c.content;
    EXPECT_EQ(imported.error, c.error) << c.content;
    EXPECT_EQ(imported.array_key, c.array_key) << c.content;
    EXPECT_EQ(imported.items.Size(), c.items) << c.content;
  }
  // The imported items are wrapped again under their key and returned as compact JSON text.
  EXPECT_EQ(ImportedValueJson(ReadItemsFile(R"({"rows": [{"a": 1}]})")), R"({"rows":[{"a":1}]})");
}

// The schema editor reads a row's schema whole or not at all: a schema, item schema or field
// that is no record, fields that are no list, or a member whose value its reading does not
// understand make it one the editor neither shows nor sends. The item form reads an item whole
// or is not offered. Just outside: null or left out is none, a switch given as "1" reads as on,
// and any value of a text field reads as its text.
TEST(VariablesSchema, ASchemaOrItemReadsWholeOrNotAtAll) {
  // In the first case, required "1" reads as true, a null type falls back to string, null nested
  // fields give no "+" and a nested list gives "+". No schema, a null schema or a null itemSchema
  // all read as a schema with no fields.
  const struct {
    const char* row;
    const char* fields;  // Describe() of the fields read; null: not read
  } schemas[] = {
      {R"({"schema": {"type": "array", "arrayKey": "rows", "itemSchema": {"fields": [
           {"name": "a", "type": "number", "required": "1", "fields": null},
           {"name": "b", "type": null, "fields": [{"name": "c"}]}]}}})",
       "a:number!;b:string+;"},
      {R"({})", ""},
      {R"({"schema": null})", ""},
      {R"({"schema": {"type": "object", "itemSchema": null}})", ""},
      {R"({"schema": "text"})", nullptr},
      {R"({"schema": {"type": 7}})", nullptr},
      {R"({"schema": {"arrayKey": ["rows"]}})", nullptr},
      {R"({"schema": {"itemSchema": 7}})", nullptr},
      {R"({"schema": {"itemSchema": {"fields": {"a": {"name": "a"}}}}})", nullptr},
      {R"({"schema": {"itemSchema": {"fields": ["a"]}}})", nullptr},
      {R"({"schema": {"itemSchema": {"fields": [{"name": 7}]}}})", nullptr},
      {R"({"schema": {"itemSchema": {"fields": [{"name": "a", "required": "yes"}]}}})", nullptr},
      {R"({"schema": {"itemSchema": {"fields": [{"name": "a", "fields": "x"}]}}})", nullptr},
  };
  for (const auto& c : schemas) {
    // When read is false the schema is one the editor neither shows nor sends, compared here
    // against a "not read" marker.
    const SchemaDraft draft = SchemaDraftOf(Parse(c.row));
    EXPECT_EQ(draft.read ? Describe(draft.fields) : "not read", c.fields ? c.fields : "not read")
        << c.row;
  }

  // These fields decide which item values are refused. A switch given "yes" or a list, an object
  // field given text, or an item that is a string or an array makes the form unavailable. Null is
  // read as an empty item.
  const json::Value fields = Parse(R"([{"name": "title", "type": "string"},
      {"name": "live", "type": "boolean"},
      {"name": "size", "type": "object", "fields": [{"name": "w", "type": "number"}]}])");
  const struct {
    const char* item;
    bool read;
  } items[] = {
      {R"({"live": "yes"})", false},
      {R"({"size": "big"})", false},
      {R"({"size": {"w": 2}, "live": [true]})", false},
      {R"("Hat")", false},
      {R"(["Hat"])", false},
      {"null", true},
      {"{}", true},
      {R"({"title": {"x": 1}, "live": "true", "size": null})", true},
  };
  for (const auto& c : items) {
    ItemFormValues values;
    EXPECT_EQ(LoadItemValues(fields, Parse(c.item), "", &values), c.read) << c.item;
  }
  ItemFormValues values;
  // With an empty field list, loading accepts any JSON, a plain string included.
  EXPECT_TRUE(LoadItemValues(Parse("[]"), Parse(R"("Hat")"), "", &values))
      << "without fields the item is edited as its JSON, whatever it is";
}

}  // namespace
