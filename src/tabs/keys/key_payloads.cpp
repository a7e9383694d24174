/*
 * Builds the request bodies, paths and confirmation texts for key operations. GrantPayload holds
 * the grant members that generating and importing keys share, and GenerateBody and ImportBody add
 * their own members on top. For editing, EditFromRecord reads a key record into a KeyEdit, noting
 * subscriptions that are not among the known names and whether each editable part was read
 * cleanly; EditableParts combines the held rights with what the record carries, and EditBody sends
 * only the parts those rights allow. The remaining helpers build ban and delete bodies with their
 * confirmation messages and the path to one key.
 */
#include "tabs/keys/key_payloads.h"

#include <algorithm>

#include "core/text.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/keys/key_records.h"
#include "ui/composites.h"

namespace keys {

namespace {
// Used when the typed pattern is blank.
constexpr const char* kDefaultPattern = "****-****-****-****";

bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A lifetime grant or a value of zero or less sends no duration members.
bool HasDuration(std::string_view unit, int64_t value) { return unit != "lifetime" && value > 0; }

// Adds to missing, once each, the names not among known.
void NoteMissing(const std::vector<std::string>& names, const std::vector<std::string>& known,
                 std::vector<std::string>* missing) {
  // Names keep the order in which they first appear, and each is added once.
  for (const std::string& n : names) {
    if (!Contains(known, n) && !Contains(*missing, n)) missing->push_back(n);
  }
}
}  // namespace

json::Value GrantPayload(const Grant& grant) {
  json::Value body = json::Value::Object();
  body.Set("duration_type", grant.unit);
  // append_mode is always sent as true.
  body.Set("append_mode", true);
  if (!grant.subscriptions.empty()) {
    body.Set("subscription_types", json::Value::FromStringList(grant.subscriptions));
  }
  if (HasDuration(grant.unit, grant.value)) {
    // The duration goes out both in seconds and as value with unit.
    body.Set("grant_duration_seconds", grant.value * UnitSeconds(grant.unit));
    body.Set("grant_duration_value", grant.value);
    body.Set("grant_duration_unit", grant.unit);
    body.Set("duration_value", grant.value);
  }
  if (grant.upgrade_only) {
    body.Set("upgrade_only", true);
    // The required list and its mode are sent only when upgrade_only is on and the list is not
    // empty; any non-zero require_all means "all".
    if (!grant.required.empty()) {
      body.Set("upgrade_required_subscriptions", json::Value::FromStringList(grant.required));
      body.Set("upgrade_requirement_mode", grant.require_all != 0 ? "all" : "any");
    }
  }
  const std::string notes = Trim(grant.notes);
  // Notes are trimmed and left out when blank.
  if (!notes.empty()) body.Set("notes", notes);
  return body;
}

json::Value GenerateBody(const Grant& grant, int64_t count, std::string_view pattern,
                         std::string_view key_case) {
  json::Value body = GrantPayload(grant);
  // A count below 2, including zero or a negative one, is sent as 1.
  body.Set("key_count", count < 2 ? 1 : count);
  const std::string trimmed = Trim(pattern);
  body.Set("key_pattern", trimmed.empty() ? std::string(kDefaultPattern) : trimmed);
  // key_case is passed through as given.
  body.Set("key_case", key_case);
  return body;
}

json::Value ImportBody(const Grant& grant, std::string_view text, bool dry_run) {
  json::Value body = GrantPayload(grant);
  body.Set("imported_keys", text);
  // dry_run is sent only when true.
  if (dry_run) body.Set("dry_run", true);
  return body;
}

KeyEdit EditFromRecord(const json::Value& key, const std::vector<std::string>& known) {
  KeyEdit edit;
  edit.id = key.Get("id").ToString();
  tabkit::MemberReader in(key);
  edit.subscriptions = in.Names("subscription_types");
  NoteMissing(edit.subscriptions, known, &edit.missing_subscriptions);
  // An empty or missing unit reads as "lifetime".
  edit.unit = FirstNonEmpty({in.Text("grant_duration_unit"), "lifetime"});
  edit.value = in.Whole("grant_duration_value", 0);
  // Taken before the upgrade members are read, so it reflects the subscription and duration
  // members only.
  edit.read.subscriptions = in.AllRead();
  edit.upgrade_only = in.Switch("upgrade_only", false);
  // Any mode other than "all" reads as 0, the "any" rule.
  edit.require_all = in.Text("upgrade_requirement_mode") == "all" ? 1 : 0;
  std::vector<std::string> required = in.Names("upgrade_required_subscriptions");
  const std::string single = in.Text("upgrade_required_subscription");
  // The single required-subscription member is used only when the list is empty.
  if (required.empty() && !single.empty()) required.push_back(single);
  edit.required = std::move(required);
  NoteMissing(edit.required, known, &edit.missing_required);
  for (const char* member : {"upgrade_only", "upgrade_requirement_mode",
                             "upgrade_required_subscriptions", "upgrade_required_subscription"}) {
    // Each member's Read is and-ed in, so one unread upgrade member clears the flag.
    edit.read.upgrade = edit.read.upgrade && in.Read(member);
  }
  return edit;
}

json::Value EditBody(const KeyEdit& edit, const KeyEditRights& rights) {
  json::Value body = json::Value::Object();
  if (rights.subscriptions) {
    body.Set("subscription_types", json::Value::FromStringList(edit.subscriptions));
    body.Set("grant_duration_unit", edit.unit);
    const bool duration = HasDuration(edit.unit, edit.value);
    // Without a duration both members are sent as explicit nulls rather than left out.
    body.Set("grant_duration_seconds",
             duration ? json::Value(edit.value * UnitSeconds(edit.unit)) : json::Value());
    body.Set("grant_duration_value", duration ? json::Value(edit.value) : json::Value());
  }
  // Without the upgrade right the body holds only the subscription part, or nothing.
  if (!rights.upgrade) return body;
  body.Set("upgrade_only", edit.upgrade_only);
  body.Set("upgrade_required_subscriptions",
           json::Value::FromStringList(edit.upgrade_only ? edit.required
                                                         : std::vector<std::string>{}));
  body.Set("upgrade_requirement_mode", edit.require_all != 0 ? "all" : "any");
  return body;
}

KeyEditRights EditableParts(const json::Value& key, const KeyEditRights& held) {
  // Read with an empty known list only for the read flags; the missing lists are not used here.
  const KeyEditRights read = EditFromRecord(key, {}).read;
  // Subscriptions are editable only with the right held, an array in the record and a clean read.
  return {held.subscriptions && key.Get("subscription_types").kind == json::Kind::Array &&
              read.subscriptions,
          held.upgrade && CarriesUpgradeRule(key) && read.upgrade};
}

bool CarriesUpgradeRule(const json::Value& key) {
  for (const char* member : {"upgrade_only", "upgrade_requirement_mode",
                             "upgrade_required_subscriptions", "upgrade_required_subscription"}) {
    // Any one of the four upgrade members being present counts.
    if (key.Has(member)) return true;
  }
  return false;
}

json::Value BanBody(bool replace, std::string_view note) {
  json::Value body = json::Value::Object();
  // A replacing ban leaves out "banned": true.
  if (!replace) body.Set("banned", true);
  const std::string trimmed = Trim(note);
  if (!trimmed.empty()) body.Set("note", trimmed);
  return body;
}

std::string BanMessage(bool replace, bool has_user, std::string_view key) {
  // The key text is quoted into the message as given.
  const std::string named = "key \"" + std::string(key) + "\"";
  if (replace) {
    return has_user ? "This will hard-ban the " + named +
                          " and its user, and generate a replacement. Hard-banned users and keys "
                          "cannot be unbanned without special permission. Continue?"
                    : "This will hard-ban the " + named +
                          " and generate a replacement. Hard-banned keys cannot be unbanned "
                          "without special permission. Continue?";
  }
  return has_user ? "Ban the " + named + " and its associated user?"
                  : "Ban the license " + named + "?";
}

std::string DeleteMessage(std::string_view key) {
  return "Delete the key \"" + std::string(key) + "\"? This cannot be undone.";
}

json::Value DeleteByHashBody(std::string_view hash, bool only_unredeemed) {
  json::Value body = json::Value::Object();
  // The hash is trimmed here and in its message, so both show the same value.
  body.Set("generation_hash", Trim(hash));
  body.Set("only_unredeemed", only_unredeemed);
  return body;
}

std::string DeleteByHashMessage(std::string_view hash, bool only_unredeemed) {
  return "Delete all keys with hash \"" + Trim(hash) + "\"?" +
         (only_unredeemed ? " (only unredeemed)" : "");
}

std::string KeyPath(std::string_view key_id, std::string_view suffix) {
  // "." and ".." are unreserved yet would be folded away as dot segments on the way.
  const std::string segment = key_id == "." ? "%2E" : key_id == ".." ? "%2E%2E" : UrlEncode(key_id);
  return "/keys/" + segment + std::string(suffix);
}

}  // namespace keys
