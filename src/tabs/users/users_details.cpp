/*
 * Draws the read-only body of the user details dialog from one customer record. The first column
 * holds identity, role and dates; the second holds the hardware binding and the two IP addresses.
 * Below the columns come the note, a ban note for banned customers, the subscription badges, the
 * keys with a copy button each, and a count of variables. Every member is read through json::Value
 * getters, so a missing or empty member shows as kEmDash, "None" or a default instead of failing.
 */
#include "tabs/users/users_details.h"

#include <string>
#include <vector>

#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/tab_kit/badge_rows.h"
#include "tabs/users/users_model.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"

namespace users {
namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";

// Every date in the dialog goes through this one call, so they all share the same format.
std::string Time(const json::Value& value) { return FormatTime(value, true); }

// Each key shows its "key" text, else its identifier as text. An entry with neither is dropped.
// When nothing remains, "None" is shown instead of an empty block.
void DrawKeys(const json::Value& keys) {
  std::vector<std::string> texts;
  for (const json::Value& key : keys.array) {
    std::string text = FirstNonEmpty({key.Get("key").AsString(), key.Get("id").ToString()});
    if (!text.empty()) texts.push_back(std::move(text));
  }
  if (texts.empty()) {
    ui::Caption("None");
    return;
  }
  const ui::Theme& t = ui::GetTheme();
  for (size_t i = 0; i < texts.size(); ++i) {
    // The index scopes each row's "keytext" and "copykey" widgets, so the copy button of one row
    // copies only its own key.
    ui::PushIdInt(static_cast<int64_t>(i));
    ui::BeginRow(28);
    ui::TruncatedText("keytext", texts[i], t.text, kFontMono, t.font_size - 1);
    if (ui::IconButton("copykey", 0xE8C8, "Copy key", ui::kIconDefaultColour, 26)) {
      ui::CopyToClipboard(texts[i], "Key copied");
    }
    ui::EndRow();
    ui::PopId();
  }
}

}  // namespace

void DrawCustomerDetails(const json::Value& c) {
  const ui::Theme& t = ui::GetTheme();
  // ReadHwid accepts "hwid" either as a plain string or as an object, so both record shapes reach
  // the same fields below.
  const HwidView hwid = ReadHwid(c);
  ui::BeginColumns(2, -1, nullptr);
  const std::string& email = c.Get("email").AsString();
  const std::string& role = c.Get("role").AsString();
  DrawKeyValue("Username", DisplayName(c), false, true);
  // An empty or missing email shows kEmDash. An empty role shows as "member", the same default the
  // table uses.
  DrawKeyValue("Email", email.empty() ? kEmDash : email, false, true);
  DrawKeyValue("Role", role.empty() ? "member" : role, false, false);
  DrawKeyValue("Created", Time(c.Get("created_at")), false, false);
  DrawKeyValue("Last login", Time(c.Get("last_login")), false, false);
  ui::NextColumn();
  // The HWID line's last flag is set only when a value is bound, so "Not bound" gets different
  // treatment from a real identifier.
  DrawKeyValue("HWID", hwid.current.empty() ? "Not bound" : hwid.current, true,
               !hwid.current.empty());
  // The bind date appears only when the record carries a non-null one, and the reset count only
  // when it is above zero.
  if (hwid.bound_at) DrawKeyValue("HWID bound", Time(*hwid.bound_at), false, false);
  if (hwid.resets > 0) DrawKeyValue("HWID resets", std::to_string(hwid.resets), false, false);
  const std::string& signup_ip = c.Get("signup_ip").AsString();
  const std::string& last_ip = c.Get("last_login_ip").AsString();
  DrawKeyValue("Signup IP", signup_ip.empty() ? kEmDash : signup_ip, true, true);
  DrawKeyValue("Last IP", last_ip.empty() ? kEmDash : last_ip, true, true);
  ui::EndColumns();

  const std::string& note = c.Get("note").AsString();
  if (!note.empty()) {
    ui::FieldLabel("Note");
    ui::TextWrapped(note, t.text, 0, kFontRegular);
  }
  // The ban note is the top-level "ban_note", else the one under "moderation", else kEmDash. A
  // banned customer therefore always gets the line, even with no note.
  if (IsBanned(c)) {
    ui::FieldLabel("Ban note");
    ui::TextWrapped(FirstNonEmpty({c.Get("ban_note").AsString(),
                                   c.Get("moderation").Get("ban_note").AsString(), kEmDash}),
                    t.danger, 0, kFontRegular);
  }
  ui::FieldLabel("Subscriptions");
  const std::vector<std::string> names = c.Get("subscription_types").AsStringList();
  if (names.empty()) {
    ui::Caption("None");
  } else {
    tabkit::DrawBadgeRows(names);
  }
  ui::FieldLabel("Keys");
  DrawKeys(c.Get("keys"));
  const json::Value& variables = c.Get("variables");
  // Only a non-empty array or object is counted. A scalar, null or empty "variables" adds no line.
  if ((variables.kind == json::Kind::Array || variables.kind == json::Kind::Object) &&
      variables.Size() > 0) {
    DrawKeyValue("Variables", StrFormat("%zu variable(s)", variables.Size()), false, false);
  }
}

}  // namespace users
