/*
 * Converts the variables API's JSON records into editor drafts and turns edited drafts back into
 * save bodies. It covers global variables, user-variable definitions and data variables, chosen by
 * a kind letter where 'g' means global. A data variable's value is a JSON document whose items sit
 * in an array, under a key named by its schema. Item forms flatten nested object fields into
 * dotted paths inside ItemFormValues, and an items file can be imported. Each draft keeps the
 * record it was read from. The matching Body function re-reads that record to rebuild what the
 * editor showed, and hands both the shown and the edited values to tabkit::SaveBody, so a draft
 * must come from its DraftOf function on the loaded record.
 */
#include "tabs/variables/variables_model.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <tuple>
#include <utility>

#include "core/json_number.h"
#include "core/text.h"
#include "screens/tab_kit/patch_body.h"
#include "ui/composites.h"

namespace variables {
namespace {

// A default value switched to Array kind; DataItems, SchemaJson and DataVarBody use it wherever an
// empty list is needed.
json::Value EmptyArray() {
  json::Value v;
  v.kind = json::Kind::Array;
  return v;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A decimal number as a person types it: sign, digits with an optional point, optional exponent.
bool IsDecimalText(std::string_view t) {
  // Digits before and after the point count together, so "5.", ".5" and "-.5" pass while "." and
  // "-" fail. An exponent needs at least one digit, so "1e" and "1e+" fail, and any trailing
  // character, a space included, fails because i must reach the end.
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t digits = 0;
  while (i < t.size() && IsAsciiDigit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && IsAsciiDigit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponent = 0;
    while (i < t.size() && IsAsciiDigit(t[i])) ++i, ++exponent;
    if (exponent == 0) return false;
  }
  return i == t.size();
}

// Used for error text, so a field price gives "\"price\" is required".
std::string Quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

}  // namespace

// ---- Access ----

const std::vector<std::string>& VariableAccessIds() {
  // Index for index, these ids match the labels in VariableAccessLabels.
  static const std::vector<std::string> ids = {"public", "authenticated", "roles",
                                               "subscriptions"};
  return ids;
}

const std::vector<std::string>& VariableAccessLabels() {
  static const std::vector<std::string> labels = {"Public", "Authenticated users",
                                                  "Specific roles", "Specific subscriptions"};
  return labels;
}

// An explicit access_type wins. Without one, a true require_auth means "authenticated", and a
// false or unreadable one (the default is false) means "public".
std::string AccessTypeOf(const json::Value& row) {
  const std::string& type = row.Get("access_type").AsString();
  if (!type.empty()) return type;
  return row.Get("require_auth").AsBool(false) ? "authenticated" : "public";
}

Access AccessOf(const json::Value* row) {
  // A null row yields a default-constructed Access.
  if (!row) return Access{};
  tabkit::MemberReader in(*row);
  return AccessOf(in);
}

Access AccessOf(tabkit::MemberReader& row) {
  Access access;
  // As AccessTypeOf reads it.
  access.type = row.Text("access_type");
  if (access.type.empty()) {
    access.type = row.Switch("require_auth", false) ? "authenticated" : "public";
  }
  // The type can come from either member, so it counts as read only when both were read; SetAccess
  // writes access_type only in that case.
  access.type_read = row.Read("access_type") && row.Read("require_auth");
  access.roles = row.Names("allowed_roles");
  access.roles_read = row.Read("allowed_roles");
  access.subscriptions = row.Names("allowed_subscriptions");
  access.subscriptions_read = row.Read("allowed_subscriptions");
  access.portal = row.Switch("portal_access", false);
  access.portal_read = row.Read("portal_access");
  return access;
}

// Any type other than the first three, an empty or unknown one included, shows as "Subs".
std::string AccessLabel(std::string_view access_type) {
  if (access_type == "public") return "Public";
  if (access_type == "authenticated") return "Auth";
  if (access_type == "roles") return "Roles";
  return "Subs";
}

// With allowed_roles ["admin","staff"], a roles row reads "Roles: admin, staff", and an empty list
// reads "Role-restricted". Every type other than public, authenticated and roles takes the
// subscription branch.
std::string AccessSentence(const json::Value& row) {
  const std::string type = AccessTypeOf(row);
  if (type == "public") return "Anyone can access";
  if (type == "authenticated") return "Logged-in users only";
  if (type == "roles") {
    const std::vector<std::string> roles = row.Get("allowed_roles").AsStringList();
    return roles.empty() ? "Role-restricted" : "Roles: " + JoinStrings(roles, ", ");
  }
  const std::vector<std::string> subs = row.Get("allowed_subscriptions").AsStringList();
  return subs.empty() ? "Subscription-restricted" : "Subs: " + JoinStrings(subs, ", ");
}

// Strings come back without quotes and null as empty text; numbers, booleans, arrays and objects
// come back as their Dump text.
std::string ScalarText(const json::Value& value) {
  if (value.kind == json::Kind::String) return value.string;
  if (value.kind == json::Kind::Null) return {};
  return value.Dump();
}

// A user-variable definition's default lives in default_value; the code falls back to value only
// when default_value is Null.
const json::Value& DefaultValueOf(const json::Value& definition) {
  const json::Value& value = definition.Get("default_value");
  return value.kind != json::Kind::Null ? value : definition.Get("value");
}

// ---- Global variables and definitions ----

std::string VarPath(char kind, std::string_view editing_name) {
  // An empty editing name gives the bare collection path, used when adding. Any letter other than
  // 'g' selects the definitions path.
  std::string path = kind == 'g' ? "/variables" : "/user-variable-definitions";
  if (!editing_name.empty()) path += "/" + UrlEncode(editing_name);
  return path;
}

// Unlike VarPath, 'd' gets its own prefix here, and every other letter besides 'g' and 'd' goes to
// the definitions path. The key is always appended, even when empty.
std::string DeletePath(char kind, std::string_view key) {
  const char* prefix = kind == 'g'   ? "/variables/"
                       : kind == 'd' ? "/data-variables/"
                                     : "/user-variable-definitions/";
  return prefix + UrlEncode(key);
}

GlobalVarDraft VarDraftOf(char kind, const json::Value& row) {
  GlobalVarDraft draft;
  tabkit::MemberReader in(row);
  draft.name = in.Text("name");
  draft.name_read = in.Read("name");
  // For 'u', the value is read from default_value with a fallback to value; the editor edits it as
  // text through ScalarText. The value has no read flag, so the Body functions always send it.
  draft.value = ScalarText(kind == 'u' ? DefaultValueOf(row) : row.Get("value"));
  draft.note = in.Text("note");
  draft.note_read = in.Read("note");
  draft.access = AccessOf(in);
  // The record is kept so that a Body function can rebuild the shown draft from it later.
  draft.record = row;
  return draft;
}

namespace {

// The access members of a save, each where it was read, from what the editor showed as `shown`.
void SetAccess(const Access& access, const Access& shown, tabkit::SaveBody& body) {
  // The type string is both the compared value and the value sent. Members not read at load time
  // are left out of the save entirely.
  if (access.type_read) body.Set("access_type", access.type, shown.type, access.type);
  if (access.roles_read) {
    body.Set("allowed_roles", access.roles, shown.roles,
             json::Value::FromStringList(access.roles));
  }
  if (access.subscriptions_read) {
    body.Set("allowed_subscriptions", access.subscriptions, shown.subscriptions,
             json::Value::FromStringList(access.subscriptions));
  }
  if (access.portal_read) body.Set("portal_access", access.portal, shown.portal, access.portal);
}

}  // namespace

json::Value GlobalVarBody(const GlobalVarDraft& draft) {
  // Editing is detected by the kept record being an Object. A new draft is compared against an
  // empty draft, while an edit is compared against the record re-read as a global variable.
  const bool editing = draft.record.kind == json::Kind::Object;
  const GlobalVarDraft shown = editing ? VarDraftOf('g', draft.record) : GlobalVarDraft{};
  tabkit::SaveBody body(editing);
  // The draft and shown values go in untrimmed for the comparison; only the value sent is trimmed.
  body.Set("name", draft.name, shown.name, Trim(draft.name));
  body.Set("value", draft.value, shown.value, Trim(draft.value));
  if (draft.note_read) body.Set("note", draft.note, shown.note, Trim(draft.note));
  SetAccess(draft.access, shown.access, body);
  return body.Take();
}

// Only name and default_value are sent; the draft's note and access play no part in a definition's
// save.
json::Value UserVarBody(const GlobalVarDraft& draft) {
  const bool editing = draft.record.kind == json::Kind::Object;
  const GlobalVarDraft shown = editing ? VarDraftOf('u', draft.record) : GlobalVarDraft{};
  tabkit::SaveBody body(editing);
  body.Set("name", draft.name, shown.name, Trim(draft.name));
  body.Set("default_value", draft.value, shown.value, Trim(draft.value));
  return body.Take();
}

// ---- Data variables ----

std::string DataKey(const json::Value& row) {
  // The id's text is preferred, and the name is used when that text is empty.
  return FirstNonEmpty({row.Get("id").ToString(), row.Get("name").AsString()});
}

// A value stored as a JSON string is parsed into a document; any other kind is returned as it is.
json::Value DataValue(const json::Value& row) {
  const json::Value& value = row.Get("value");
  if (value.kind != json::Kind::String) return value;
  return json::Parse(value.string);
}

// A non-Object schema reads as Null, so callers chain Get on the result without checking its kind
// first.
const json::Value& SchemaOf(const json::Value& row) {
  const json::Value& schema = row.Get("schema");
  return schema.kind == json::Kind::Object ? schema : json::Value::Null();
}

bool IsSingleObject(const json::Value& row) {
  return SchemaOf(row).Get("type").AsString() == "object";
}

// A missing or empty arrayKey falls back to "items".
std::string ArrayKeyOf(const json::Value& row) {
  return FirstNonEmpty({SchemaOf(row).Get("arrayKey").AsString(), "items"});
}

// A top-level array is the items list itself. In an object, the array under the schema's key is
// used, so {"items":[1,2]} with no schema gives [1,2]. Anything else gives an empty array.
json::Value DataItems(const json::Value& row) {
  json::Value document = DataValue(row);
  if (document.kind == json::Kind::Array) return document;
  if (document.kind == json::Kind::Object) {
    const json::Value& items = document.Get(ArrayKeyOf(row));
    if (items.kind == json::Kind::Array) return items;
  }
  return EmptyArray();
}

const json::Value& ItemFieldsOf(const json::Value& row) {
  const json::Value& fields = SchemaOf(row).Get("itemSchema").Get("fields");
  return fields.kind == json::Kind::Array ? fields : json::Value::Null();
}

// Unlike DataValue, a string value is returned raw, without parsing; other kinds are dumped.
std::string ValueText(const json::Value& row) {
  const json::Value& value = row.Get("value");
  return value.kind == json::Kind::String ? value.string : value.Dump();
}

// The limit is in bytes. If byte 120 is a UTF-8 continuation byte (10xxxxxx), the cut steps back
// to the character's lead byte. For example, a three-byte character on bytes 119 to 121 moves the
// cut to 119.
std::string PreviewText(std::string_view value_text) {
  constexpr size_t kPreview = 120;
  if (value_text.size() <= kPreview) return std::string(value_text);
  size_t cut = kPreview;
  // Back to the start of the character the cut would split.
  while (cut > 0 && (static_cast<unsigned char>(value_text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(value_text.substr(0, cut)) + "...";
}

// The thresholds are 1024 and 1024*1024, so 1023 gives "1023 B", 1536 gives "1.5 KB" and 2097152
// gives "2.0 MB".
std::string SizeText(size_t bytes) {
  if (bytes >= 1048576) return StrFormat("%.1f MB", static_cast<double>(bytes) / 1048576);
  if (bytes < 1024) return StrFormat("%zu B", bytes);
  return StrFormat("%.1f KB", static_cast<double>(bytes) / 1024);
}

// ---- Schema editor ----

const std::vector<std::string>& FieldTypeIds() {
  // Index for index, these ids match the labels in FieldTypeLabels.
  static const std::vector<std::string> ids = {"string", "number", "boolean",
                                               "date",   "url",    "textarea"};
  return ids;
}

const std::vector<std::string>& FieldTypeLabels() {
  static const std::vector<std::string> labels = {"String", "Number", "Boolean",
                                                  "Date",   "URL",    "Long text"};
  return labels;
}

// Only ASCII counts, and case is kept. "a_1" passes, while "_a", "1a" and the empty name fail.
bool IsValidName(std::string_view name) {
  if (name.empty() || !IsAsciiLetter(name[0])) return false;
  for (char c : name) {
    if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_') return false;
  }
  return true;
}

bool SchemaField::operator==(const SchemaField& other) const {
  // Nested fields are compared by their Dump text, so a reordering of the nested members counts as
  // a change.
  return name == other.name && type == other.type && required == other.required &&
         fields.Dump() == other.fields.Dump();
}

SchemaDraft SchemaDraftOf(const json::Value& row) {
  SchemaDraft draft;
  tabkit::MemberReader in(row);
  tabkit::MemberReader schema = in.Record("schema");
  // Any schema type other than "object" is treated as a list of items.
  draft.single_object = schema.Text("type") == "object";
  draft.array_key = FirstNonEmpty({schema.Text("arrayKey"), "items"});
  // The fields: a list of records, left out or null when there are none.
  const json::Value& fields = schema.Record("itemSchema").record().Get("fields");
  // Any other kind of fields member marks the schema as unread. DataVarBody then leaves the schema
  // out of the save.
  bool fields_read = fields.kind == json::Kind::Array || fields.kind == json::Kind::Null;
  for (const json::Value& f : fields.array) {
    tabkit::MemberReader field_in(f);
    SchemaField field;
    field.name = field_in.Text("name");
    // A field without a type is treated as "string".
    field.type = FirstNonEmpty({field_in.Text("type"), "string"});
    field.required = field_in.Switch("required", false);
    // The nested fields of an "object" field go back as they came; a list or none.
    field.fields = f.Get("fields");
    const bool nested_read = field.fields.kind == json::Kind::Array ||
                             field.fields.kind == json::Kind::Null;
    // One non-object field, an unread member or a nested fields member that is neither a list nor
    // null clears the flag for the whole schema.
    fields_read = fields_read && f.kind == json::Kind::Object && field_in.AllRead() && nested_read;
    draft.fields.push_back(std::move(field));
  }
  draft.read = in.AllRead() && fields_read;
  return draft;
}

// Blank names get no error, because SchemaJson drops them. Duplicates are found after trimming and
// ignoring case, and only the later one is reported: for "Price" then " price", index 1 gets
// "Duplicate field name" and index 0 gets nothing.
std::string FieldNameError(const std::vector<SchemaField>& fields, size_t index) {
  if (index >= fields.size()) return {};
  const std::string name = Trim(fields[index].name);
  if (name.empty()) return {};
  if (!IsValidName(name)) return "Letters, numbers & _ only; must start with a letter";
  const std::string lower = ToLower(name);
  for (size_t j = 0; j < index; ++j) {
    if (ToLower(Trim(fields[j].name)) == lower) return "Duplicate field name";
  }
  return {};
}

// Fields whose trimmed name is blank are skipped. When none remain, an empty Value comes back, and
// DataVarBody checks for its Null kind to leave the schema unsent. A single-object schema gets no
// arrayKey; a list schema gets the trimmed key or "items".
json::Value SchemaJson(const std::vector<SchemaField>& fields, bool single_object,
                       std::string_view array_key) {
  json::Value list = EmptyArray();
  for (const SchemaField& f : fields) {
    const std::string name = Trim(f.name);
    if (name.empty()) continue;
    json::Value field = json::Value::Object();
    field.Set("name", name);
    field.Set("type", f.type);
    field.Set("required", f.required);
    if (f.fields.kind == json::Kind::Array) field.Set("fields", f.fields);
    list.Push(std::move(field));
  }
  if (list.Empty()) return {};
  json::Value schema = json::Value::Object();
  schema.Set("type", single_object ? "object" : "array");
  if (!single_object) schema.Set("arrayKey", FirstNonEmpty({Trim(array_key), "items"}));
  json::Value item_schema = json::Value::Object();
  item_schema.Set("fields", std::move(list));
  schema.Set("itemSchema", std::move(item_schema));
  return schema;
}

std::vector<SchemaField> InferFields(const json::Value& items) {
  // Only the first 50 items are sampled, and non-object items are skipped. The first occurrence of
  // a name decides its type, and names keep the order in which they were first seen.
  constexpr size_t kSampled = 50;
  std::vector<SchemaField> fields;
  for (size_t i = 0; i < items.Size() && i < kSampled; ++i) {
    const json::Value& item = items.At(i);
    if (item.kind != json::Kind::Object) continue;
    for (const json::Value::Member& m : item.members) {
      bool known = false;
      for (const SchemaField& f : fields) known = known || f.name == m.first;
      if (known) continue;
      SchemaField field;
      field.name = m.first;
      switch (m.second.kind) {
        case json::Kind::Bool: field.type = "boolean"; break;
        case json::Kind::Number: field.type = "number"; break;
        case json::Kind::String: {
          const std::string lower = ToLower(m.second.string.substr(0, 8));
          const bool web = lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
          field.type = web ? "url" : "string";
          break;
        }
        // An inferred object field gets no nested fields list. Nulls and arrays fall to "string".
        case json::Kind::Object: field.type = "object"; break;
        default: field.type = "string"; break;
      }
      fields.push_back(std::move(field));
    }
  }
  return fields;
}

DataVarDraft DataVarDraftOf(const json::Value& row) {
  DataVarDraft draft;
  tabkit::MemberReader in(row);
  draft.name = in.Text("name");
  draft.name_read = in.Read("name");
  draft.access = AccessOf(in);
  // The schema is read a second time from the same row through SchemaDraftOf; its read flag
  // decides later whether a schema is sent.
  SchemaDraft schema = SchemaDraftOf(row);
  draft.schema_read = schema.read;
  draft.array_key = std::move(schema.array_key);
  draft.single_object = schema.single_object;
  draft.fields = std::move(schema.fields);
  // A row that is not an Object, such as Null for a new variable, marks the draft as adding.
  draft.adding = row.kind != json::Kind::Object;
  draft.record = row;
  return draft;
}

json::Value DataVarBody(const DataVarDraft& draft) {
  // Drafts being added are compared against an empty draft. Drafts being edited are compared
  // against the record re-read.
  const DataVarDraft shown = draft.adding ? DataVarDraft{} : DataVarDraftOf(draft.record);
  tabkit::SaveBody body(!draft.adding);
  if (draft.name_read) body.Set("name", draft.name, shown.name, Trim(draft.name));
  if (draft.access.type_read) {
    body.Set("access_type", draft.access.type, shown.access.type, draft.access.type);
  }
  if (draft.access.portal_read) {
    body.Set("portal_access", draft.access.portal, shown.access.portal, draft.access.portal);
  }
  // The value has no shown counterpart and goes through New, not Set. It is either the imported
  // JSON or a fresh document: an array key of "  " trims to empty and gives {"items":[]}.
  if (!draft.import_json.empty()) {
    body.New("value", draft.import_json);
  } else {
    json::Value empty = json::Value::Object();
    empty.Set(FirstNonEmpty({Trim(draft.array_key), "items"}), EmptyArray());
    body.New("value", empty.Dump());
  }
  // Only the list matching the chosen type is sent, so the roles of a draft switched to
  // subscriptions are not saved.
  if (draft.access.type == "roles" && draft.access.roles_read) {
    body.Set("allowed_roles", draft.access.roles, shown.access.roles,
             json::Value::FromStringList(draft.access.roles));
  } else if (draft.access.type == "subscriptions" && draft.access.subscriptions_read) {
    body.Set("allowed_subscriptions", draft.access.subscriptions, shown.access.subscriptions,
             json::Value::FromStringList(draft.access.subscriptions));
  }
  // require_auth is compared through the type and derived from it, so every type except "public"
  // sends true.
  if (draft.access.type_read) {
    body.Set("require_auth", draft.access.type, shown.access.type,
             draft.access.type != "public");
  }
  const json::Value schema = SchemaJson(draft.fields, draft.single_object, draft.array_key);
  if (draft.schema_read && schema.kind != json::Kind::Null) {
    // The three schema inputs are compared together as a tuple, using SchemaField::operator==.
    body.Set("schema", std::tie(draft.fields, draft.single_object, draft.array_key),
             std::tie(shown.fields, shown.single_object, shown.array_key), schema);
  }
  return body.Take();
}

// ---- Items ----

std::string ItemLabel(const json::Value& item, const json::Value& fields, size_t index) {
  // The first schema field's value is used when present and neither null nor empty text. Otherwise
  // the first boolean, number or non-empty string member is used, and a non-object item is shown
  // itself. With nothing usable the label is 1-based, so index 0 gives "Item 1".
  if (!fields.Empty()) {
    const json::Value& v = item.Get(fields.At(0).Get("name").AsString());
    const bool blank = v.kind == json::Kind::Null ||
                       (v.kind == json::Kind::String && v.string.empty());
    if (item.Find(fields.At(0).Get("name").AsString()) && !blank) return ScalarText(v);
  }
  if (item.kind == json::Kind::Object) {
    for (const json::Value::Member& m : item.members) {
      const json::Value& v = m.second;
      if (v.kind == json::Kind::Bool || v.kind == json::Kind::Number ||
          (v.kind == json::Kind::String && !v.string.empty())) {
        return ScalarText(v);
      }
    }
  } else if (item.kind != json::Kind::Null) {
    return ScalarText(item);
  }
  return StrFormat("Item %zu", index + 1);
}

namespace {

void LoadItemMembers(const json::Value& fields, tabkit::MemberReader& item,
                     const std::string& prefix, ItemFormValues* values) {
  // Nested object fields recurse with a dotted prefix, so a field size inside dims is stored at
  // "dims.size". Booleans go to flags with false as the default, and every other type goes to
  // text.
  for (const json::Value& field : fields.array) {
    const std::string& name = field.Get("name").AsString();
    const std::string path = prefix + name;
    const std::string& type = field.Get("type").AsString();
    if (type == "boolean") {
      values->flags[path] = item.Switch(name, false);
    } else if (type == "object") {
      tabkit::MemberReader inner = item.Record(name);
      LoadItemMembers(field.Get("fields"), inner, path + ".", values);
    } else {
      // Every value reads as text.
      values->text[path] = ScalarText(item.record().Get(name));
    }
  }
}

}  // namespace

bool LoadItemValues(const json::Value& fields, const json::Value& item, const std::string& prefix,
                    ItemFormValues* values) {
  tabkit::MemberReader in(item);
  LoadItemMembers(fields, in, prefix, values);
  // True only when the reader reports every member read and the item is an Object or Null; a
  // non-record item passes only when there are no fields.
  const bool record = item.kind == json::Kind::Object || item.kind == json::Kind::Null;
  return in.AllRead() && (record || fields.Empty());
}

bool ParseNumberField(std::string_view text, json::Value* out) {
  const std::string t = Trim(text);
  // Empty text stores an empty string value rather than a number, so a cleared field saves as "".
  if (t.empty()) {
    *out = json::Value("");
    return true;
  }
  if (!IsDecimalText(t)) return false;
  if (t.find_first_of(".eE") == std::string::npos) {
    // errno must be reset first, because strtoll sets it only on failure. Text such as
    // "9223372036854775808" overflows and is rejected.
    errno = 0;
    char* end = nullptr;
    const long long n = std::strtoll(t.c_str(), &end, 10);
    if (errno == ERANGE) return false;
    *out = json::Value(static_cast<double>(n));
    return true;
  }
  const double d = json::StrtodC(t.c_str(), nullptr);
  // A result that is not finite, as from "1e999", is rejected.
  if (!std::isfinite(d)) return false;
  *out = json::Value(d);
  return true;
}

namespace {

// A form value by path; a path never set reads as empty text or false.
std::string TextAt(const ItemFormValues& values, const std::string& path) {
  const auto it = values.text.find(path);
  return it != values.text.end() ? it->second : std::string();
}
bool FlagAt(const ItemFormValues& values, const std::string& path) {
  const auto it = values.flags.find(path);
  return it != values.flags.end() && it->second;
}

// Whether every field below prefix holds what the form showed for the item.
bool Untouched(const json::Value& fields, const std::string& prefix, const ItemFormValues& values,
               const ItemFormValues& shown) {
  // Recurses through object fields over the same dotted paths that LoadItemMembers writes.
  for (const json::Value& field : fields.array) {
    const std::string path = prefix + field.Get("name").AsString();
    const std::string& type = field.Get("type").AsString();
    const bool same = type == "boolean"  ? FlagAt(values, path) == FlagAt(shown, path)
                      : type == "object" ? Untouched(field.Get("fields"), path + ".", values, shown)
                                         : TextAt(values, path) == TextAt(shown, path);
    if (!same) return false;
  }
  return true;
}

// The members of one record of the item: `held` as it was (an Object while editing, else built
// whole), `shown` what the form showed for it.
bool BuildMembers(const json::Value& fields, const std::string& prefix,
                  const ItemFormValues& values, const ItemFormValues& shown,
                  const json::Value& held, json::Value* out, std::string* error) {
  const bool editing = held.kind == json::Kind::Object;
  *out = editing ? held : json::Value::Object();
  for (const json::Value& field : fields.array) {
    const std::string& name = field.Get("name").AsString();
    const std::string path = prefix + name;
    const std::string& type = field.Get("type").AsString();
    if (type == "boolean") {
      const bool on = FlagAt(values, path);
      if (!editing || on != FlagAt(shown, path)) out->Set(name, on);
      continue;
    }
    if (type == "object") {
      // Built even when left, so that a required field inside is still checked.
      json::Value sub;
      if (!BuildMembers(field.Get("fields"), path + ".", values, shown, held.Get(name), &sub,
                        error)) {
        return false;
      }
      if (!editing || !Untouched(field.Get("fields"), path + ".", values, shown)) {
        out->Set(name, std::move(sub));
      }
      continue;
    }
    const std::string text = TextAt(values, path);
    // The required check runs before the unchanged check, so an empty required field fails the
    // save even when the user never touched it.
    if (field.Get("required").AsBool(false) && Trim(text).empty()) {
      *error = Quoted(name) + " is required";
      return false;
    }
    // Unchanged text is skipped, so a stored number 3 shown as "3" keeps its number kind, and its
    // text is never parsed again.
    if (editing && text == TextAt(shown, path)) continue;
    if (type == "number") {
      json::Value number;
      if (!ParseNumberField(text, &number)) {
        *error = Quoted(name) + " must be a number";
        return false;
      }
      out->Set(name, std::move(number));
    } else {
      // Every type other than number, url and date included, is stored as text.
      out->Set(name, text);
    }
  }
  return true;
}

}  // namespace

bool BuildItemFromValues(const json::Value& fields, const std::string& prefix,
                         const ItemFormValues& values, const json::Value& held, json::Value* out,
                         std::string* error) {
  ItemFormValues shown;
  // The shown values are rebuilt from held with the same prefix, so values must have been loaded
  // with that prefix too. A Null held record builds a whole new item.
  LoadItemValues(fields, held, prefix, &shown);
  return BuildMembers(fields, prefix, values, shown, held, out, error);
}

// An empty object spread over three lines, with a blank line indented two spaces between the
// braces.
std::string NewItemRawJson() { return "{\n  \n}"; }

bool IsBannerField(const json::Value& field) {
  const std::string& name = field.Get("name").AsString();
  // The name must match one of the three spellings exactly, and the field type must be "url".
  return field.Get("type").AsString() == "url" &&
         (name == "bannerurl" || name == "banner_url" || name == "bannerUrl");
}

std::string BannerUrl(std::string_view base_url, std::string_view path) {
  constexpr std::string_view kFolder = "/api/catalog-images/";
  // Only paths that begin with the catalog-images folder are joined, with base_url prefixed as it
  // is and no slash added; every other path gives empty text.
  if (path.size() < kFolder.size() || path.substr(0, kFolder.size()) != kFolder) return {};
  return std::string(base_url) + std::string(path);
}

// ---- Items file ----

std::string ItemsFileName(std::string_view name) {
  // Hidden controls are removed first, then slashes, backslashes, bytes below 0x20 and DEL are
  // dropped, and the result is trimmed. "a/b" gives "ab-items.json", and a name left empty gives
  // "items.json".
  std::string clean;
  for (char c : WithoutHiddenControls(name)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) continue;
    clean.push_back(c);
  }
  clean = Trim(clean);
  return clean.empty() ? "items.json" : clean + "-items.json";
}

ImportedItems ReadItemsFile(std::string_view content) {
  ImportedItems out;
  std::string parse_error;
  json::Value doc = json::Parse(content, &parse_error);
  if (!parse_error.empty()) {
    out.error = "The selected file is not valid JSON";
    return out;
  }
  // A top-level array is taken whole under the key "items". In an object, "items" and then "data"
  // are preferred, and otherwise the first array-valued member in member order is used. Scalars
  // find no key and fail.
  if (doc.kind == json::Kind::Array) {
    out.items = std::move(doc);
    out.array_key = "items";
  } else if (doc.kind == json::Kind::Object) {
    for (const char* preferred : {"items", "data"}) {
      if (doc.Get(preferred).kind == json::Kind::Array) {
        out.items = doc.Get(preferred);
        out.array_key = preferred;
        break;
      }
    }
    if (out.array_key.empty()) {
      for (const json::Value::Member& m : doc.members) {
        if (m.second.kind != json::Kind::Array) continue;
        out.items = m.second;
        out.array_key = m.first;
        break;
      }
    }
  }
  if (out.array_key.empty()) {
    out.error = "No array of items found in the file";
    return out;
  }
  // ok is set only here, after an array was found; every early return leaves it false with an
  // error message.
  out.ok = true;
  return out;
}

std::string ImportedValueJson(const ImportedItems& imported) {
  // The items are wrapped under the found key, for example {"data":[...]}, in the object shape
  // DataItems reads when the schema's arrayKey names that key.
  json::Value document = json::Value::Object();
  document.Set(imported.array_key, imported.items);
  return document.Dump();
}

}  // namespace variables
