/*
 * Turns collaborator records into what the Collaborators tab shows and edits, and turns the
 * editor's form back into a request body. Reading goes through NormalisedPermissions, so the row
 * summary and the form see the same expanded switches. FormFor reads a record twice: once as
 * stored, to check the shape of its set and token maps, and once expanded, to fill switches,
 * prefixes and per-subscription counts; it refuses any record not read whole. Saving runs the
 * other way: BuildSaveBody wraps BuildPermissionSet, which writes every switch, the parsed
 * prefixes and both token maps, then adds legacy flags.
 */
#include "tabs/collaborators/collaborator_model.h"

#include <algorithm>

#include "core/text.h"
#include "screens/tab_kit/record_read.h"
#include "ui/composites.h"

namespace collab {

namespace {

// Only this many granted labels are listed and the rest become a count; five granted labels give
// three names and " +2 more".
constexpr size_t kSummaryLabels = 3;

// The separator goes only between items: {"A","B"} with ", " gives "A, B", and an empty list gives
// "".
std::string Join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// The counts of one map by name, never below 0; a name only the other map holds (a subscription
// type that appeared while the editor was open) is sent with 0.
json::Value Counts(const std::map<std::string, int64_t>& counts,
                   const std::map<std::string, int64_t>& other) {
  std::map<std::string, int64_t> all = counts;
  // emplace never overwrites, so names already in counts keep their value: counts {basic:3} with
  // other {basic:1, pro:2} gives {basic:3, pro:0}.
  for (const auto& entry : other) all.emplace(entry.first, 0);
  json::Value out = json::Value::Object();
  for (const auto& [name, count] : all) out.Set(name, std::max<int64_t>(count, 0));
  return out;
}

}  // namespace

json::Value NormalisedPermissions(const json::Value& row) {
  const json::Value& stored = row.Get("permissions");
  // A set of another kind (null, text) becomes an empty Object before normalising, so callers
  // always get an Object.
  json::Value set = stored.kind == json::Kind::Object ? stored : json::Value::Object();
  NormalisePermissions(set);
  return set;
}

std::vector<std::string> KeyPrefixes(const json::Value& permissions) {
  std::vector<std::string> prefixes = permissions.Get("key_prefixes").AsStringList();
  const json::Value& single = permissions.Get("key_prefix");
  // The single prefix is only a fallback; once the list has any item, "key_prefix" is ignored.
  if (prefixes.empty() && single.kind == json::Kind::String && !single.string.empty()) {
    prefixes.push_back(single.string);
  }
  return prefixes;
}

std::string PermissionSummary(const json::Value& row) {
  const json::Value set = NormalisedPermissions(row);
  std::vector<std::string> labels;
  for (const json::Value::Member& member : set.members) {
    // Only Bool members that are true count, so prefix lists and token maps in the set never
    // become labels.
    if (member.second.kind == json::Kind::Bool && member.second.boolean) {
      labels.push_back(PermissionLabel(member.first));
    }
  }
  std::string summary;
  for (size_t i = 0; i < labels.size() && i < kSummaryLabels; ++i) {
    if (i > 0) summary += ", ";
    summary += labels[i];
  }
  if (labels.size() > kSummaryLabels) {
    summary += StrFormat(" +%zu more", labels.size() - kSummaryLabels);
  }
  const std::vector<std::string> prefixes = KeyPrefixes(set);
  // Prefixes go before the labels: prefixes {AB} with labels "Read" give "[AB] Read".
  if (!prefixes.empty()) summary = "[" + Join(prefixes, ", ") + "] " + summary;
  return summary.empty() ? "None" : summary;
}

std::string RowKey(const json::Value& row) {
  // ToString lets a numeric id serve as the key, with "username" used only when the id gives empty
  // text.
  return FirstNonEmpty({row.Get("id").ToString(), row.Get("username").AsString()});
}

std::string DisplayName(const json::Value& row) {
  return FirstNonEmpty(
      {row.Get("username").AsString(), row.Get("identifier").AsString(), RowKey(row)});
}

std::string RoleOf(const json::Value& row) {
  return FirstNonEmpty({row.Get("role").AsString(), "manager"});
}

bool IsSelfRow(const json::Value& row, bool is_owner, const std::string& user_id) {
  // An owner or an unknown user id never matches, so an empty user_id cannot match a row whose
  // user_id is also empty.
  if (is_owner || user_id.empty()) return false;
  return row.Get("user_id").ToString() == user_id;
}

std::optional<EditorForm> FormFor(const json::Value* row,
                                  const std::vector<std::string>& subscriptions) {
  const json::Value none = json::Value::Object();
  // A null row, or a row that is not an Object, reads as an empty record, which yields the adding
  // form.
  const json::Value& record = row && row->kind == json::Kind::Object ? *row : none;
  // The set and its counts are records, read as the record stored: one of another kind (text, a
  // number) is not read; one never set (null) is empty.
  tabkit::MemberReader stored(record);
  tabkit::MemberReader stored_set = stored.Record("permissions");
  stored_set.Record("subscription_tokens");
  stored_set.Record("upgrade_tokens");
  if (!stored.AllRead()) return std::nullopt;
  // The switches are read from the set with its coarse grants expanded, as the dashboard
  // expands them.
  json::Value expanded = record;
  // Only a set that is present is expanded; an absent one stays absent and reads as empty.
  if (record.Has("permissions")) expanded.Set("permissions", NormalisedPermissions(record));
  tabkit::MemberReader in(expanded);
  tabkit::MemberReader set = in.Record("permissions");
  EditorForm form;
  form.editing_id = RowKey(record);
  if (!form.editing_id.empty()) {
    form.editing_name = FirstNonEmpty({record.Get("username").AsString(), form.editing_id});
  }
  for (const PermissionGroup& group : PermissionGroupCatalogue()) {
    for (const PermissionEntry& entry : group.entries) {
      // Every catalogue key gets an entry, defaulting to false, which keeps the form's permissions
      // to exactly the grouped keys.
      form.permissions[entry.key] = set.Switch(entry.key, false);
    }
  }
  // A coarse grant reaches the form through the switches it grants; one not understood grants
  // nothing, and the save would drop it.
  for (const std::string_view coarse : CoarsePermissionKeys()) set.Switch(coarse, false);
  form.unlimited_tokens = set.Switch("unlimited_tokens", false);
  form.only_own_keys = set.Switch("only_own_keys", false);
  form.only_own_users = set.Switch("only_own_users", false);
  std::vector<std::string> prefixes = set.Names("key_prefixes");
  const std::string single = set.Text("key_prefix");
  if (prefixes.empty() && !single.empty()) prefixes.push_back(single);
  form.key_prefixes_text = Join(prefixes, ", ");
  tabkit::MemberReader normal = set.Record("subscription_tokens");
  tabkit::MemberReader upgrade = set.Record("upgrade_tokens");
  // Counts are kept only for the given subscription names; any other name in the stored maps is
  // not copied into the form.
  for (const std::string& name : subscriptions) {
    form.normal_tokens[name] = normal.Whole(name, 0);
    form.upgrade_tokens[name] = upgrade.Whole(name, 0);
  }
  // Any member that failed to read refuses the whole record, because saving the form would replace
  // the stored set with defaults.
  if (!in.AllRead()) return std::nullopt;
  return form;
}

std::vector<std::string> ParsePrefixes(const std::string& text) {
  std::vector<std::string> out;
  // Upper-casing happens before splitting: " ab, ,cd " gives {"AB","CD"}, with blank pieces
  // dropped after trimming.
  for (const std::string& piece : SplitString(ToUpper(text), ',', false)) {
    std::string trimmed = Trim(piece);
    if (!trimmed.empty()) out.push_back(std::move(trimmed));
  }
  return out;
}

PermissionMap CollectEditorPermissions(const EditorForm& form) {
  PermissionMap out = form.permissions;
  // The three token options overwrite any grouped key that has the same name.
  out["unlimited_tokens"] = form.unlimited_tokens;
  out["only_own_keys"] = form.only_own_keys;
  out["only_own_users"] = form.only_own_users;
  return out;
}

json::Value BuildPermissionSet(const EditorForm& form) {
  json::Value set = json::Value::Object();
  // False switches are sent as well, so the saved set states every key explicitly.
  for (const auto& [key, granted] : form.permissions) set.Set(key, granted);
  const std::vector<std::string> prefixes = ParsePrefixes(form.key_prefixes_text);
  if (!prefixes.empty()) set.Set("key_prefixes", json::Value::FromStringList(prefixes));
  set.Set("unlimited_tokens", form.unlimited_tokens);
  set.Set("only_own_keys", form.only_own_keys);
  set.Set("only_own_users", form.only_own_users);
  // Each map is padded with the other's names, so both maps carry the same subscriptions.
  set.Set("subscription_tokens", Counts(form.normal_tokens, form.upgrade_tokens));
  set.Set("upgrade_tokens", Counts(form.upgrade_tokens, form.normal_tokens));
  AddLegacyManageFlags(set);
  return set;
}

json::Value BuildSaveBody(const EditorForm& form) {
  json::Value body = json::Value::Object();
  body.Set("permissions", BuildPermissionSet(form));
  // The identifier is sent only while adding; an edited collaborator is named by its row key
  // instead.
  if (form.editing_id.empty()) body.Set("identifier", Trim(form.identifier));
  return body;
}

std::optional<int> ApplyHashToForm(const std::string& hash, EditorForm& form) {
  PermissionMap decoded;
  // The hash is decoded into a fresh map, so a malformed hash leaves the form unchanged.
  if (!ApplyPermissionHash(hash, decoded)) return std::nullopt;
  int granted = 0;
  for (const auto& [key, value] : decoded) {
    // The count includes every true decoded key, even a key the form does not hold, which is
    // otherwise skipped below.
    if (value) ++granted;
    if (key == "unlimited_tokens") {
      form.unlimited_tokens = value;
    } else if (key == "only_own_keys") {
      form.only_own_keys = value;
    } else if (key == "only_own_users") {
      form.only_own_users = value;
    } else if (auto it = form.permissions.find(key); it != form.permissions.end()) {
      it->second = value;
    }
  }
  return granted;
}

}  // namespace collab
