// What the Variables tab reads and sends, as plain functions: the access rules of a variable, the
// request bodies of the three kinds, a data variable's document, items and schema, the schema
// editor's rules and the fields guessed from sample items, the item form's loading and building,
// and the items file.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "screens/tab_kit/record_read.h"

namespace variables {

// ---- Access ----

// "public", "authenticated", "roles", "subscriptions" and the labels the access choice shows.
const std::vector<std::string>& VariableAccessIds();
const std::vector<std::string>& VariableAccessLabels();

// The row's "access_type"; without one "authenticated" when "require_auth" is true, else "public".
std::string AccessTypeOf(const json::Value& row);
// The short badge word: "Public", "Auth", "Roles", "Subs".
std::string AccessLabel(std::string_view access_type);
// The sentence under a data variable: "Anyone can access", "Roles: a, b", ...
std::string AccessSentence(const json::Value& row);

// A value as the tab shows and edits it: a String as it is, Null as "", anything else as its
// compact JSON.
std::string ScalarText(const json::Value& value);
// A definition's default: "default_value" unless it is absent or Null, then "value".
const json::Value& DefaultValueOf(const json::Value& definition);

// ---- Global variables and definitions ----

// "/variables" or "/user-variable-definitions" by kind ('g' or 'u'), with "/" and the encoded
// name when one is being edited.
std::string VarPath(char kind, std::string_view editing_name);
// The delete path of a kind: 'g' global, 'd' data variable, any other a definition.
std::string DeletePath(char kind, std::string_view key);

// Who may read a variable, as its editor shows and sends it. A member the row holds in a form its
// reading does not understand (a list with an item that is no name, an access type that is no
// text, a switch answered "yes") was not read: the editor neither shows nor sends it, since what
// it would send is the default put in its place. One left out, or null, is its default. The type
// stands for "access_type" and, on a row without one, "require_auth".
struct Access {
  std::string type = "public";
  std::vector<std::string> roles, subscriptions;
  bool portal = false;
  bool type_read = true, roles_read = true, subscriptions_read = true, portal_read = true;
};
// The access of a row; null for a new variable.
Access AccessOf(const json::Value* row);
Access AccessOf(tabkit::MemberReader& row);

// The variable dialog's contents, for a global variable ('g') or a definition ('u', whose value
// is its default).
struct GlobalVarDraft {
  std::string name, value, note;
  // As the access members: not read, neither shown nor sent. A name not read is not edited.
  bool name_read = true, note_read = true;
  Access access;
  json::Value record;  // the variable edited, as read; Null for a new one
};
// The dialog opened on a row (Null for a new variable): the value as text (ScalarText).
GlobalVarDraft VarDraftOf(char kind, const json::Value& row);
// The body of an add or edit, with the value as trimmed text. An edit carries only what the user
// changed from what the editor showed of `record` (tabkit::SaveBody): a value held as JSON (an
// object, a number, false) and left alone keeps its kind at the service.
json::Value GlobalVarBody(const GlobalVarDraft& draft);
json::Value UserVarBody(const GlobalVarDraft& draft);

// ---- Data variables ----

// The first non-empty of the row's "id" (as text) and "name".
std::string DataKey(const json::Value& row);
// The document: a String parsed (Null when it is not JSON), any other value as it is.
json::Value DataValue(const json::Value& row);
// The row's "schema" when it is an Object, else Null.
const json::Value& SchemaOf(const json::Value& row);
bool IsSingleObject(const json::Value& row);
// The first non-empty of the schema's "arrayKey" and "items".
std::string ArrayKeyOf(const json::Value& row);
// The items: the document when it is an Array, the array under the array key of an Object, else
// an empty Array.
json::Value DataItems(const json::Value& row);
// The schema's "itemSchema"."fields" (Null when there are none).
const json::Value& ItemFieldsOf(const json::Value& row);
// The row's "value" as text: a String as it is, anything else as compact JSON.
std::string ValueText(const json::Value& row);
// The value text's first 120 bytes (never half a character) and "..." when it is longer.
std::string PreviewText(std::string_view value_text);
// "1023 B", "1.0 KB", "1.0 MB".
std::string SizeText(size_t bytes);

// ---- Schema editor ----

struct SchemaField {
  std::string name;
  std::string type = "string";
  bool required = false;
  json::Value fields;  // the nested fields of an "object" field; Null otherwise
  bool operator==(const SchemaField& other) const;
};

// "string" ... "textarea" and their labels: the types the editor offers.
const std::vector<std::string>& FieldTypeIds();
const std::vector<std::string>& FieldTypeLabels();

// A letter, then letters, digits and underscores.
bool IsValidName(std::string_view name);

// The schema editor's contents as a row's "schema" holds them. Not read where the schema, its
// item schema or a field is no record, the fields are no list, or a member of the schema or of
// a field holds a value its reading does not understand: the editor then neither shows nor sends
// the schema, since what it would send drops or changes what it could not read.
struct SchemaDraft {
  bool read = true;
  bool single_object = false;
  std::string array_key = "items";
  std::vector<SchemaField> fields;
};
SchemaDraft SchemaDraftOf(const json::Value& row);
// The error of row index, or "".
std::string FieldNameError(const std::vector<SchemaField>& fields, size_t index);
// The "schema" a save sends; Null when no row has a name.
json::Value SchemaJson(const std::vector<SchemaField>& fields, bool single_object,
                       std::string_view array_key);
// Fields guessed from the first 50 items that are Objects, in order of first appearance.
std::vector<SchemaField> InferFields(const json::Value& items);

struct DataVarDraft {
  std::string name, array_key = "items", import_json;
  Access access;
  bool adding = true;
  // The schema editor's rows, as SchemaJson sends them.
  std::vector<SchemaField> fields;
  bool single_object = false;
  bool name_read = true, schema_read = true;  // not read: neither shown nor sent
  json::Value record;  // the data variable edited, as read; Null while adding
};
// The dialog opened on a row (Null while adding), its schema as SchemaDraftOf reads it.
DataVarDraft DataVarDraftOf(const json::Value& row);
// The body of an add or edit: the initial value only while adding, the role or subscription list
// only for its access type, and no member that was not read. An edit carries only what the user
// changed from what the editor showed of `record` (tabkit::SaveBody): the schema whole where a
// row, the array key or its kind changed.
json::Value DataVarBody(const DataVarDraft& draft);

// ---- Items ----

// The first field's member, else the first Bool, Number or non-empty String member, else the
// item's own text, else "Item N".
std::string ItemLabel(const json::Value& item, const json::Value& fields, size_t index);

// Text and checkbox values of the item form by field path ("address.city").
struct ItemFormValues {
  std::map<std::string, std::string> text;
  std::map<std::string, bool> flags;
};
// Fills the form's values from an item (null for a new one). False where the item was not read:
// with fields, an item that is no record, a "boolean" field whose value the switch reading does
// not understand, or an "object" field that is no record. The save replaces the item whole, so
// the form is not offered for it.
bool LoadItemValues(const json::Value& fields, const json::Value& item, const std::string& prefix,
                    ItemFormValues* values);
// Builds the item from the form; false with the message to show at the first field that is
// required and empty or is a changed number field holding something other than a number. `held`
// is the item edited (Null for a new one, built whole): what the user left of it goes back exactly
// as it holds it, members the schema does not list included, so a list shown as text in a text
// field or a record under an object field without fields is not rewritten.
bool BuildItemFromValues(const json::Value& fields, const std::string& prefix,
                         const ItemFormValues& values, const json::Value& held, json::Value* out,
                         std::string* error);
// A number field's text: empty gives the empty String, a decimal number its Number; false for
// anything else ("12abc", "abc", "0x10", "inf").
bool ParseNumberField(std::string_view text, json::Value* out);
// What the raw editor of a new item starts with: braces around a line of two spaces.
std::string NewItemRawJson();
// A "url" field named "bannerurl", "banner_url" or "bannerUrl".
bool IsBannerField(const json::Value& field);
// base_url + path when the service's answer is a catalogue image path, else "".
std::string BannerUrl(std::string_view base_url, std::string_view path);

// ---- Items file ----

inline constexpr size_t kBannerMaxBytes = 4194304;
inline constexpr size_t kImportMaxBytes = 1073741824;

// The data variable's name without path separators and control characters, then "-items.json".
std::string ItemsFileName(std::string_view name);

struct ImportedItems {
  bool ok = false;
  std::string error;  // what to show when not ok
  json::Value items;
  std::string array_key;
};
// The items of an import: an Array, or the "items", "data" or first Array member of an Object.
ImportedItems ReadItemsFile(std::string_view content);
// The compact document a new data variable gets from imported items: {array_key: items}.
std::string ImportedValueJson(const ImportedItems& imported);

}  // namespace variables
