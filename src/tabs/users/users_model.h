// What the users tab reads from and sends to the service, as plain functions: the page answer,
// a customer's ban state and hardware binding, the row menu a user with given rights is offered,
// the request paths, and the bodies of the editor, the grant add row and the ban dialog.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/json.h"

namespace users {

inline constexpr int kPageSize = 50;

// One page answer. A failed call is a failure even when its body carries a list.
struct CustomerPage {
  bool ok = false;
  std::string error;  // when not ok
  json::Value rows;   // "customer_accounts" when an array, else "customers"
  int64_t total = 0;  // "total", else "customers_count", else the number of rows
  int page_count = 1;
};
CustomerPage ReadCustomerPage(const ApiResult& result);
int PageCountOf(int64_t total);

// "/customers/" + the identifier as one path segment + suffix.
std::string CustomerPath(std::string_view id, std::string_view suffix = {});

bool IsBanned(const json::Value& customer);
bool IsHardBanned(const json::Value& customer);
// The first non-empty of "username" and the identifier.
std::string DisplayName(const json::Value& customer);

// The rights the row menu and the dialogs ask about.
struct CustomerRights {
  bool edit_profile = false;  // can_edit_user_profile
  bool ban = false;           // can_ban_users
  bool unban_hard = false;    // owner or can_unban_hard_banned_keys
  bool reset_hwid = false;    // reset_hwids
  bool delete_users = false;  // can_delete_users
};

enum class MenuAction { kDetails, kEdit, kNote, kCopy, kUnban, kNone, kBan, kResetHwid, kDelete };
struct MenuItem {
  std::string label;
  uint32_t glyph = 0;
  MenuAction action = MenuAction::kNone;
  bool enabled = true;
  bool danger = false;
  bool separator_before = false;
};
std::vector<MenuItem> RowMenu(const json::Value& customer, const CustomerRights& rights);

// The hardware binding, from "hwid" as a string or as an object.
struct HwidView {
  std::string current;
  const json::Value* bound_at = nullptr;  // shown when not null
  int64_t resets = 0;                     // shown when above 0
};
HwidView ReadHwid(const json::Value& customer);

// The parsed JSON of the text, else the text as a string (also for an empty text).
json::Value ParseVariableValue(const std::string& text);
// The editable text of a variable value: a string as itself, null as empty, else compact JSON.
std::string VariableText(const json::Value& value);
// What a variable is saved as: the original when the text is the one it was shown as; a string
// stays a string; anything else is parsed.
json::Value SavedVariableValue(const json::Value& original, const std::string& shown,
                               const std::string& text);

// The grants of a record: "subscription_grants", else the legacy "subscription_types" names
// (none where that list holds an item of another kind: it is not read, see FormOf).
// A grant is a record, sent back as it came; one of another kind is not read either.
json::Value GrantsOf(const json::Value& customer);
// A grant from the add row, or Null with *error set.
json::Value NewGrant(const std::string& name, const std::string& unit, int64_t value,
                     const std::string& assigned_by, std::string* error);
// "Lifetime", the expiry date, or the duration.
std::string GrantExpiry(const json::Value& grant);

// The editor's form as the user left it.
struct EditForm {
  std::string username, email, role, password;
  bool email_verified = true;
  json::Value grants;
  json::Value variables;
  std::map<std::string, std::string> texts;  // edited text by variable name
  std::map<std::string, std::string> shown;  // the text each was first shown as
  json::Value record;  // the customer edited, as read (FormOf)
};
struct EditRights {
  bool role = false, subscriptions = false, variables = false, verification = false;
};
// The PATCH of the editor, over the parts the rights reach. For a form read from a customer, only
// what the user changed from what the editor showed of `record` (tabkit::SaveBody): the grants
// whole where one was added or removed, the variables whole where one was ticked, unticked or
// its text changed.
json::Value EditBody(const EditForm& form, const EditRights& rights);
// The editor's form filled from a customer record, with the parts of it that were read
// (tabkit::MemberReader): a part whose member holds a value its reading does not understand, or
// a list with an item of another kind, would show and be sent as a default. The username and the
// email are sent only when not empty, so one not read (read as empty) is not sent either.
EditForm FormOf(const json::Value& customer, EditRights* read);
// Of the rights held, those over what the record carries and was read. A record read without a
// right lacks what it covers, and a later grant does not read it again: the editor neither shows
// nor sends that part (sent, its empty list would clear the customer's grants or variables). A
// list of the record that is no list is not carried either, and a part not read is not sent.
EditRights OverCarried(const json::Value& customer, const EditRights& held);

// The note editor's PATCH: the note trimmed where the user changed it from `shown`, the note the
// editor opened with (tabkit::SaveBody); an empty note goes as empty text.
json::Value NoteBody(const std::string& note, const std::string& shown);

json::Value BanBody(const std::string& note);

}  // namespace users
