// The bodies and paths of the Keys tab's requests: one place builds each, so that what the
// service receives is tested as plain data.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace keys {

// The grant of the generate dialog, shared by random generation and import.
struct Grant {
  std::vector<std::string> subscriptions;
  std::string unit = "lifetime";
  int64_t value = 0;
  bool upgrade_only = false;
  int require_all = 0;
  std::vector<std::string> required;
  std::string notes;
};

// The grant's members in wire order. A chosen name stays chosen and is sent even when the
// application no longer defines it.
json::Value GrantPayload(const Grant& grant);
// The grant, then "key_count" (below 1 sent as 1), "key_pattern" (trimmed; blank sends the
// default pattern) and "key_case".
json::Value GenerateBody(const Grant& grant, int64_t count, std::string_view pattern,
                         std::string_view key_case);
// The grant, then "imported_keys" as typed, then "dry_run" true for the check.
json::Value ImportBody(const Grant& grant, std::string_view text, bool dry_run);

// What the editor may change: the subscriptions with the duration, and the upgrade rule. A
// collaborator's record may lack what it may not see; a part it may not change is not sent.
struct KeyEditRights {
  bool subscriptions = true;
  bool upgrade = true;
};

// The key editor's values; every member is sent so that the service can clear a duration (null)
// or a requirement list (empty).
struct KeyEdit {
  std::string id;
  std::vector<std::string> subscriptions;
  std::string unit = "lifetime";
  int64_t value = 0;
  bool upgrade_only = false;
  int require_all = 0;
  std::vector<std::string> required;
  // Names each list of the record carries that are not among the application's types: offered
  // ticked in that list, as the record holds them, so that a save that leaves them alone keeps
  // them on the key.
  std::vector<std::string> missing_subscriptions;
  std::vector<std::string> missing_required;
  // The parts whose every member was read (tabkit::MemberReader): a member of a part whose value
  // its reading does not understand, or a list of it with an item of another kind, would show and
  // be sent as a default, so the part is neither offered nor sent.
  KeyEditRights read;
};
// The editor filled from a key record; known are the application's type names.
KeyEdit EditFromRecord(const json::Value& key, const std::vector<std::string>& known);
json::Value EditBody(const KeyEdit& edit, const KeyEditRights& rights = {});
// The parts of a record the editor may change: those the rights held allow and the record
// carries, and whose members were read. A record read without a right lacks that part, and a
// reload of the rights does not read it again: offered, it would show empty, and sent, it would
// clear what the key holds. A part with a member not read (a list that is no list, or with an
// item of another kind; a value its reading does not understand) is not offered either.
KeyEditRights EditableParts(const json::Value& key, const KeyEditRights& held);
// Whether the record carries the upgrade rule (any of its members).
bool CarriesUpgradeRule(const json::Value& key);

// Ban ({"banned": true} unless replacing) with the trimmed note when there is one.
json::Value BanBody(bool replace, std::string_view note);
// The questions of the ban dialog and the delete confirmation, naming the key (its text).
std::string BanMessage(bool replace, bool has_user, std::string_view key);
std::string DeleteMessage(std::string_view key);
json::Value DeleteByHashBody(std::string_view hash, bool only_unredeemed);
std::string DeleteByHashMessage(std::string_view hash, bool only_unredeemed);

// "/keys/" + the key as one path segment + suffix.
std::string KeyPath(std::string_view key_id, std::string_view suffix);

}  // namespace keys
