/*
 * Turns subscription type records from the service into table cell texts, builds the JSON bodies
 * for create and delete requests, and renders usage counts and delete-dialog sentences as English.
 * The functions are pure: each reads only its arguments and the fixed table of usage kinds below.
 * FormatUsageCounts produces the phrase list that UsageSentence, DeleteConfirmSentence and
 * DeletedToast join with ", ", so the order of phrases follows the table and not the order of
 * members in the answer.
 */
#include "tabs/subscriptions/subscription_payloads.h"

#include "core/text.h"

namespace subs {

namespace {

// Placeholder text for cells whose value is empty.
constexpr const char* kEmDash = "\xE2\x80\x94";

struct UsageKind {
  const char* key;
  const char* singular;
  const char* plural;
};

// The order of this table is the order of the phrases; a count member whose key is not listed here
// is never shown.
constexpr UsageKind kSubscriptionUsageKinds[] = {
    {"users", "user", "users"},
    {"keys", "key", "keys"},
    {"variables", "variable", "variables"},
    {"files", "file", "files"},
    {"discord_mappings", "Discord role mapping", "Discord role mappings"},
    {"collaborators", "collaborator token pool", "collaborator token pools"},
    {"bonus_rules", "bonus rule", "bonus rules"},
    {"access_key_policies", "access key policy", "access key policies"},
    {"access_keys", "access key", "access keys"},
};

}  // namespace

std::string TypeName(const json::Value& type) {
  // A bare string element is taken as the name itself; any other element gives its "name" member
  // as a string.
  return type.kind == json::Kind::String ? type.AsString() : type.Get("name").AsString();
}

std::string TypeKey(const json::Value& type) {
  // ToString turns a numeric id into text, so {"id":7} keys as "7"; with no id, {"name":"Gold"}
  // keys as "Gold".
  std::string key = type.Get("id").ToString();
  return key.empty() ? TypeName(type) : key;
}

std::string HashCell(const json::Value& type) {
  if (!type.Get("hash").AsString().empty()) return type.Get("hash").AsString();
  const std::string id = type.Get("id").ToString();
  return id.empty() ? kEmDash : id;
}

std::string CellOrDash(const json::Value& type, const char* member) {
  const std::string text = type.Get(member).ToString();
  return text.empty() ? kEmDash : text;
}

json::Value CreateBody(const std::string& name, const std::string& tag,
                       const std::string& public_id) {
  json::Value body = json::Value::Object();
  body.Set("name", Trim(name));
  // The name is always set, even when empty; tag and public_id are left out when blank after
  // trimming, so "  " adds nothing.
  if (!Trim(tag).empty()) body.Set("tag", Trim(tag));
  if (!Trim(public_id).empty()) body.Set("public_id", Trim(public_id));
  return body;
}

json::Value DeleteBody(const std::string& action, const std::vector<std::string>& targets) {
  json::Value body = json::Value::Object();
  body.Set("action", action);
  // For any action but "move" the targets go out as an empty list, so picks made under "move" do
  // not travel with "remove".
  body.Set("targets", json::Value::FromStringList(action == "move" ? targets
                                                                   : std::vector<std::string>{}));
  return body;
}

std::vector<std::string> FormatUsageCounts(const json::Value& counts) {
  std::vector<std::string> parts;
  for (const UsageKind& kind : kSubscriptionUsageKinds) {
    // A missing or non-positive count is skipped, and n == 1 picks the singular:
    // {"users":3,"keys":1} gives "3 users", then "1 key".
    const int64_t n = counts.Get(kind.key).AsInt();
    if (n > 0) {
      parts.push_back(StrFormat("%lld %s", static_cast<long long>(n),
                                n == 1 ? kind.singular : kind.plural));
    }
  }
  return parts;
}

std::string UsageSentence(const std::vector<std::string>& parts) {
  if (parts.empty()) return "Nothing uses this subscription. It will be deleted.";
  return "Used by " + JoinStrings(parts, ", ") + ". What should happen to them?";
}

std::string DeleteConfirmSentence(const std::string& name, const std::string& action,
                                  const std::vector<std::string>& usage_parts,
                                  const std::vector<std::string>& target_names) {
  std::string text = "Are you sure you want to delete \"" + name + "\"?";
  if (!usage_parts.empty()) {
    if (action == "move") {
      text += " Its " + JoinStrings(usage_parts, ", ") + " will be moved to " +
              JoinStrings(target_names, ", ") + ".";
    } else {
      text += " It will be removed from " + JoinStrings(usage_parts, ", ") + ".";
    }
  }
  return text + " This can't be undone.";
}

std::vector<std::string> NamesOfIds(const json::Value& types,
                                    const std::vector<std::string>& ids) {
  std::vector<std::string> names;
  for (const std::string& id : ids) {
    // Each id is scanned against every type, so names come out in the order of ids; an id matching
    // no type adds nothing, and two types sharing a key each add a name.
    for (size_t i = 0; i < types.Size(); ++i) {
      if (TypeKey(types.At(i)) == id) names.push_back(TypeName(types.At(i)));
    }
  }
  return names;
}

std::string DeletedToast(const json::Value& updated) {
  const std::vector<std::string> parts = FormatUsageCounts(updated);
  if (parts.empty()) return "Subscription deleted";
  return "Subscription deleted, updated " + JoinStrings(parts, ", ");
}

}  // namespace subs
