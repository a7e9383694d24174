// What the Collaborators tab reads from a collaborator record and what its editor sends: the row's
// summary, names and self test, the editor's form filled from a record, and the request body.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/collaborators/permission_catalogue.h"

namespace collab {

// A record's "permissions" when it is an Object (else empty), with the legacy keys expanded.
json::Value NormalisedPermissions(const json::Value& row);
// "key_prefixes", else the older single "key_prefix" when it is non-empty.
std::vector<std::string> KeyPrefixes(const json::Value& permissions);
// The labels of the granted keys, first three, " +N more", after "[prefixes] "; "None" when
// nothing is granted and no prefix is set.
std::string PermissionSummary(const json::Value& row);

// The text that names the collaborator in a request path: "id", else "username".
std::string RowKey(const json::Value& row);
// "username", else "identifier", else the row key.
std::string DisplayName(const json::Value& row);
// "role", else "manager".
std::string RoleOf(const json::Value& row);
// The signed-in collaborator's own record; an owner has none.
bool IsSelfRow(const json::Value& row, bool is_owner, const std::string& user_id);

struct EditorForm {
  std::string editing_id;  // empty while adding
  std::string editing_name;
  std::string identifier;
  std::string key_prefixes_text;
  std::string hash_text;
  PermissionMap permissions;  // exactly the grouped keys
  bool unlimited_tokens = false;
  bool only_own_keys = false;
  bool only_own_users = false;
  std::map<std::string, int64_t> normal_tokens;
  std::map<std::string, int64_t> upgrade_tokens;
};

// The form for a record, or an empty one for adding (row null or naming nobody). None for a
// record the form could not read whole: the save replaces the set whole, and would send the
// default put in place of each member not read. Not read: a permission set, key prefixes or
// token counts of another shape than they are read as, key prefixes with an item that is no
// name, and a switch (a coarse grant too), a count or the older single prefix whose value the
// reading does not understand. Each may be left out, or null: its default (none, or empty).
std::optional<EditorForm> FormFor(const json::Value* row,
                                  const std::vector<std::string>& subscriptions);

// Upper-cased, trimmed, non-empty pieces of a comma-separated text, in typed order.
std::vector<std::string> ParsePrefixes(const std::string& text);
// The granted keys with the three token options: what the permission hash carries.
PermissionMap CollectEditorPermissions(const EditorForm& form);
// The "permissions" Object sent on save, legacy flags included.
json::Value BuildPermissionSet(const EditorForm& form);
// {"permissions": ...} and, while adding, the trimmed "identifier".
json::Value BuildSaveBody(const EditorForm& form);
// Decodes a hash into the form: the token options and the grouped keys it numbers. Returns the
// number of true decoded keys, or nothing (the form untouched) for a malformed hash.
std::optional<int> ApplyHashToForm(const std::string& hash, EditorForm& form);

}  // namespace collab
