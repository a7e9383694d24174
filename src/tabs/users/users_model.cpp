/*
 * Plain functions between the service's customer JSON and the users tab: reading a page answer,
 * working out ban and hardware state, building the row menu from rights, and building request
 * paths and bodies. The editor runs FormOf to turn a record into a form and note which parts
 * tabkit::MemberReader understood. OverCarried then narrows the held rights to what was read and
 * carried, and EditBody builds the PATCH. EditBody calls FormOf on the record again, so
 * tabkit::SaveBody can compare each part against what the editor first showed. Grants and
 * variables are always sent as whole lists.
 */
#include "tabs/users/users_model.h"

#include <map>
#include <tuple>

#include "core/text.h"
#include "screens/tab_kit/patch_body.h"
#include "screens/tab_kit/record_read.h"
#include "ui/composites.h"
#include "ui/time_format.h"

namespace users {

// Ceiling division with at least one page. For example, 101 customers give (101 + 49) / 50 = 3
// pages, and 0 customers give 0, which becomes 1.
int PageCountOf(int64_t total) {
  const int64_t pages = (total + kPageSize - 1) / kPageSize;
  return pages < 2 ? 1 : static_cast<int>(pages);
}

CustomerPage ReadCustomerPage(const ApiResult& result) {
  CustomerPage page;
  // A failed call returns with ok false and no rows, whatever its body holds.
  if (!result.ok) {
    page.error = result.ErrorOr("Failed to load users");
    return page;
  }
  page.ok = true;
  const json::Value& body = result.data;
  const json::Value& accounts = body.Get("customer_accounts");
  // "customer_accounts" is used only when it is an array; otherwise "customers" is taken as it is.
  page.rows = accounts.kind == json::Kind::Array ? accounts : body.Get("customers");
  const json::Value& total = body.Get("total");
  const json::Value& count = body.Get("customers_count");
  // The first numeric one of "total" and "customers_count" wins. Without either, the count of this
  // page's rows stands in, which gives a single page.
  page.total = total.kind == json::Kind::Number ? total.AsInt()
               : count.kind == json::Kind::Number
                   ? count.AsInt()
                   : static_cast<int64_t>(page.rows.Size());
  page.page_count = PageCountOf(page.total);
  return page;
}

std::string CustomerPath(std::string_view id, std::string_view suffix) {
  // The identifier is URL-encoded so it stays one path segment. The suffix, such as "/ban", is
  // appended unencoded.
  std::string path = "/customers/" + UrlEncode(id);
  path += suffix;
  return path;
}

// A missing flag reads as false.
bool IsHardBanned(const json::Value& c) { return c.Get("hard_banned").AsBool(false); }
// A hard ban counts as a ban. So do the top-level flag and the flag under "moderation".
bool IsBanned(const json::Value& c) {
  return IsHardBanned(c) || c.Get("banned").AsBool(false) ||
         c.Get("moderation").Get("banned").AsBool(false);
}

std::string DisplayName(const json::Value& c) {
  return FirstNonEmpty({c.Get("username").AsString(), c.Get("id").ToString()});
}

// "View details" and "Copy username" are always offered, while editing and the note need
// edit_profile. Under the ban right, exactly one ban entry appears. It is "Unban (hard)" with
// unban_hard, else a disabled "Hard banned" entry that does nothing. For a plain ban it is
// "Unban", and otherwise "Ban". "Delete" comes last, with its danger and separator flags set.
std::vector<MenuItem> RowMenu(const json::Value& c, const CustomerRights& r) {
  std::vector<MenuItem> items;
  items.push_back({"View details", 0xE890, MenuAction::kDetails});
  if (r.edit_profile) {
    items.push_back({"Edit user", 0xE70F, MenuAction::kEdit});
    items.push_back({c.Get("note").AsString().empty() ? "Add note" : "Edit note", 0xE8A5,
                     MenuAction::kNote});
  }
  items.push_back({"Copy username", 0xE8C8, MenuAction::kCopy});
  if (r.ban) {
    if (IsHardBanned(c)) {
      if (r.unban_hard) {
        items.push_back({"Unban (hard)", 0xE785, MenuAction::kUnban});
      } else {
        items.push_back({"Hard banned", 0xE72E, MenuAction::kNone, false});
      }
    } else if (IsBanned(c)) {
      items.push_back({"Unban", 0xE73E, MenuAction::kUnban});
    } else {
      items.push_back({"Ban", 0xE733, MenuAction::kBan});
    }
  }
  if (r.reset_hwid) items.push_back({"Reset HWID", 0xE928, MenuAction::kResetHwid});
  if (r.delete_users) items.push_back({"Delete", 0xE74D, MenuAction::kDelete, true, true, true});
  return items;
}

HwidView ReadHwid(const json::Value& c) {
  HwidView view;
  const json::Value& hwid = c.Get("hwid");
  // When "hwid" is not an object it is read as a string: no bind date and zero resets.
  if (hwid.kind != json::Kind::Object) {
    view.current = hwid.AsString();
    return view;
  }
  view.current = hwid.Get("current").AsString();
  const json::Value& bound = hwid.Get("last_bound_at");
  // bound_at points into the customer record, so the view is usable only while that record lives.
  if (bound.kind != json::Kind::Null) view.bound_at = &bound;
  const json::Value* resets = hwid.Find("reset_count");
  // "reset_count" wins whenever the member exists; only without it is "manual_reset_count" read.
  view.resets = resets ? resets->AsInt() : hwid.Get("manual_reset_count").AsInt();
  return view;
}

json::Value ParseVariableValue(const std::string& text) {
  // An empty text stays an empty string instead of becoming a parse error.
  if (text.empty()) return json::Value(text);
  std::string error;
  json::Value parsed = json::Parse(text, &error);
  // Text that does not parse is kept as a string. For example, "hello" is saved as "hello", while
  // "42" becomes the number 42.
  if (!error.empty()) return json::Value(text);
  return parsed;
}

std::string VariableText(const json::Value& value) {
  if (value.kind == json::Kind::String) return value.string;
  if (value.kind == json::Kind::Null) return {};
  return value.Dump();
}

json::Value SavedVariableValue(const json::Value& original, const std::string& shown,
                               const std::string& text) {
  // Text left as it was first shown keeps the original value exactly, not a re-parse of its text.
  // A string original stays a string even when the new text is "42". For any other kind, the text
  // is parsed, so 5 edited to "6" becomes the number 6.
  if (text == shown) return original;
  if (original.kind == json::Kind::String) return json::Value(text);
  return ParseVariableValue(text);
}

namespace {

// The grants as they are sent back: the record's grants as they came (each a record), else a
// grant for each of the older list's names; read through `in`.
json::Value ReadGrants(const json::Value& c, tabkit::MemberReader& in) {
  // The grants are read through the reader so FormOf can tell whether they were understood. A
  // present "subscription_grants" that is not an array falls through to the legacy names.
  if (c.Find("subscription_grants") != nullptr) {
    in.Records("subscription_grants");
    const json::Value& grants = c.Get("subscription_grants");
    if (grants.kind == json::Kind::Array) return grants;
  }
  json::Value legacy;
  legacy.kind = json::Kind::Array;
  // Each legacy name becomes a record with "name" and the "legacy" source, so the list sent back
  // has one shape.
  for (const std::string& name : in.Names("subscription_types")) {
    json::Value grant = json::Value::Object();
    grant.Set("name", name);
    grant.Set("source", "legacy");
    legacy.Push(std::move(grant));
  }
  return legacy;
}

}  // namespace

// The reader's read state is thrown away; only the grants are returned.
json::Value GrantsOf(const json::Value& c) {
  tabkit::MemberReader in(c);
  return ReadGrants(c, in);
}

// A lifetime grant carries a null "expires_at" and ignores the value. Any other unit needs a value
// of at least 1. Hours count 3600 seconds and minutes 60; any other unit counts as days of 86400
// seconds, so 3 days gives 259200. The error pointer must be non-null, because a value below 1
// writes to it and returns Null.
json::Value NewGrant(const std::string& name, const std::string& unit, int64_t value,
                     const std::string& assigned_by, std::string* error) {
  json::Value grant = json::Value::Object();
  grant.Set("name", name);
  grant.Set("source", "manual");
  grant.Set("assigned_by", assigned_by);
  grant.Set("duration_type", unit);
  if (unit == "lifetime") {
    grant.Set("expires_at", json::Value());
    return grant;
  }
  if (value < 1) {
    *error = "Enter a duration value";
    return {};
  }
  const int64_t unit_seconds = unit == "hours" ? 3600 : unit == "minutes" ? 60 : 86400;
  grant.Set("duration_seconds", value * unit_seconds);
  grant.Set("duration_value", value);
  return grant;
}

// A non-null, non-empty expiry is shown as a date. Otherwise the stored duration is used, and one
// below 1 second (or missing) reads "Lifetime".
std::string GrantExpiry(const json::Value& grant) {
  const json::Value& expires = grant.Get("expires_at");
  if (expires.kind != json::Kind::Null && !expires.ToString().empty()) {
    return FormatTime(expires, true);
  }
  const int64_t seconds = grant.Get("duration_seconds").AsInt();
  return seconds < 1 ? "Lifetime" : FormatDuration(seconds, true);
}

// A form with an object record is an edit. Its at-open form is rebuilt from that record, so every
// comparison is against what the editor showed. A new user has no record: the comparison is
// against an empty form, and SaveBody is built for creation.
json::Value EditBody(const EditForm& form, const EditRights& rights) {
  const bool editing = form.record.kind == json::Kind::Object;
  EditRights read;
  const EditForm at_open = editing ? FormOf(form.record, &read) : EditForm{};
  tabkit::SaveBody body(editing);
  const std::string username = Trim(form.username);
  const std::string email = Trim(form.email);
  // The username and email are checked and sent trimmed, and only when non-empty, so clearing
  // either field never sends an empty value.
  if (!username.empty()) body.Set("username", form.username, at_open.username, username);
  if (!email.empty()) body.Set("email", form.email, at_open.email, email);
  if (rights.role) body.Set("role", form.role, at_open.role, form.role);
  // FormOf never fills a password, so any typed password differs from the at-open one and is sent.
  if (!form.password.empty()) body.Set("password", form.password, at_open.password, form.password);
  // Sent back, each grant is made anew at the service.
  if (rights.subscriptions) {
    // The grants are compared by their JSON text, so any add or remove sends the whole edited
    // list.
    body.Set("subscription_grants", form.grants.Dump(), at_open.grants.Dump(), form.grants);
  }
  if (rights.variables) {
    // Each text as the user left it, against the one it was first shown as.
    std::map<std::string, std::string> texts = form.shown;
    for (const auto& [name, text] : form.texts) texts[name] = text;
    json::Value variables = form.variables;
    // Only entries with an edited text get a new value. An entry is matched by "name", else "key".
    for (json::Value& entry : variables.array) {
      const std::string name =
          FirstNonEmpty({entry.Get("name").AsString(), entry.Get("key").AsString()});
      const auto text = form.texts.find(name);
      if (text == form.texts.end()) continue;
      const auto first = form.shown.find(name);
      // Without a recorded shown text, the edited text serves as its own baseline, and
      // SavedVariableValue then keeps the original value.
      const std::string& shown_text = first == form.shown.end() ? text->second : first->second;
      entry.Set("value", SavedVariableValue(entry.Get("value"), shown_text, text->second));
    }
    // The comparison covers both the list (for ticks and unticks) and the texts (for edits). A
    // change in either sends the whole list.
    body.Set("user_variables", std::make_tuple(form.variables.Dump(), texts),
             std::make_tuple(at_open.variables.Dump(), form.shown), std::move(variables));
  }
  if (rights.verification) {
    body.Set("email_verified", form.email_verified, at_open.email_verified, form.email_verified);
  }
  return body.Take();
}

// Each member is read through the reader so unexpected kinds are noticed. The role defaults to
// "member", and verification defaults to true when not read.
EditForm FormOf(const json::Value& c, EditRights* read) {
  tabkit::MemberReader in(c);
  EditForm form;
  form.username = in.Text("username");
  form.email = in.Text("email");
  form.role = FirstNonEmpty({in.Text("role"), "member"});
  form.email_verified = in.Switch("email_verified", true);
  // The grants count as read when reading them left no new unread members.
  const size_t unread = in.Unread().size();
  form.grants = ReadGrants(c, in);
  read->subscriptions = in.Unread().size() == unread;
  const json::Value& variables = c.Get("variables");
  if (variables.kind == json::Kind::Array) {
    form.variables = variables;
  } else {
    // A variables member that is not an array becomes an empty list, so later pushes work.
    form.variables.kind = json::Kind::Array;
  }
  read->role = in.Read("role");
  // The variables are always marked read here; OverCarried limits them to records whose member is
  // an array.
  read->variables = true;
  read->verification = in.Read("email_verified");
  // The record is kept so EditBody can rebuild the at-open form from it.
  form.record = c;
  return form;
}

// A right survives only if it is held, its member was read, and the record carries it. Role and
// verification need the member present. Subscriptions need the grants list, or without it the
// legacy types, to be an array, and variables need an array. For example, a held role right over a
// record with no "role" yields false, so the role is neither shown nor sent.
EditRights OverCarried(const json::Value& c, const EditRights& held) {
  const auto is_list = [&c](std::string_view member) {
    return c.Get(member).kind == json::Kind::Array;
  };
  EditRights read;
  FormOf(c, &read);
  EditRights carried;
  carried.role = held.role && c.Has("role") && read.role;
  carried.subscriptions = held.subscriptions && read.subscriptions &&
                          (c.Has("subscription_grants") ? is_list("subscription_grants")
                                                        : is_list("subscription_types"));
  carried.variables = held.variables && is_list("variables");
  carried.verification = held.verification && c.Has("email_verified") && read.verification;
  return carried;
}

// The body is always built as an edit: the note is compared against the text the dialog opened
// with, and it is sent trimmed.
json::Value NoteBody(const std::string& note, const std::string& shown) {
  tabkit::SaveBody body(true);
  body.Set("note", note, shown, Trim(note));
  return body.Take();
}

// "banned" is always true. The note goes only when something is left after trimming.
json::Value BanBody(const std::string& note) {
  json::Value body = json::Value::Object();
  body.Set("banned", true);
  const std::string trimmed = Trim(note);
  if (!trimmed.empty()) body.Set("note", trimmed);
  return body;
}

}  // namespace users
