/*
 * Turns key records and list answers into the texts the Keys tab shows (status, redeemer, ban
 * note, duration, expiry), page counts and report counts, and reads pasted key text and builds
 * export file names. The functions share no state, so the table, the row menu and the dialogs can
 * call them in any order. StatusLabel, RedeemerName and BanNote build on IsBanned and IsRedeemed,
 * so a record gets the same reading wherever it is shown.
 */
#include "tabs/keys/key_records.h"

#include <unordered_set>

#include "core/text.h"
#include "ui/composites.h"
#include "ui/time_format.h"

namespace keys {

namespace {
constexpr const char* kEmDash = "\xE2\x80\x94";
// Matches the "limit" of 25 the tab sends with each list request, so the page count derived from a
// total agrees with how the service pages.
constexpr int64_t kPageSize = 25;
// Token bounds in bytes for CountPastedKeys. A token shorter than 4 or longer than 128 counts
// neither as unique nor as a duplicate.
constexpr size_t kKeyMin = 4;
constexpr size_t kKeyMax = 128;

// A comma or semicolon separates keys as well as whitespace, so "AAAA, BBBB;CCCC" yields three
// tokens.
bool IsSeparator(char c) {
  return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ',' || c == ';';
}
}  // namespace

std::string KeyText(const json::Value& key) {
  if (key.kind == json::Kind::String) return key.AsString();
  // "key" is tried first. ToString lets a numeric "id" still serve as the key text.
  return FirstNonEmpty({key.Get("key").AsString(), key.Get("id").ToString()});
}

bool IsBanned(const json::Value& key) {
  return key.Get("hard_banned").AsBool() || key.Get("banned").AsBool() ||
         key.Get("moderation").Get("banned").AsBool();
}

bool IsRedeemed(const json::Value& key) {
  const json::Value& by = key.Get("redeemed_by");
  // A null member and any value whose text is empty mean unredeemed. A numeric 0 prints as "0", so
  // it counts as redeemed.
  return by.kind != json::Kind::Null && !by.ToString().empty();
}

std::string StatusLabel(const json::Value& key) {
  // Hard ban is tested first because IsBanned is also true for a hard-banned key and would
  // otherwise label it "banned".
  if (key.Get("hard_banned").AsBool()) return "hard-banned";
  if (IsBanned(key)) return "banned";
  if (key.Get("is_expired").AsBool()) return "expired";
  if (IsRedeemed(key)) return "redeemed";
  return "active";
}

std::string RedeemerName(const json::Value& key) {
  std::string name = FirstNonEmpty({key.Get("redeemed_by_username").AsString(),
                                    key.Get("redeemed_by_display").AsString()});
  // "User" is used only for a redeemed key with no name, so an unredeemed key yields empty and
  // callers show their placeholder.
  if (name.empty() && IsRedeemed(key)) name = "User";
  return name;
}

std::string BanNote(const json::Value& key) {
  if (!IsBanned(key)) return {};
  return FirstNonEmpty(
      {key.Get("ban_note").AsString(), key.Get("moderation").Get("ban_note").AsString()});
}

std::string DurationText(const json::Value& key) {
  const std::string& unit = key.Get("grant_duration_unit").AsString();
  if (unit == "lifetime") return "Lifetime";
  const int64_t value = key.Get("grant_duration_value").AsInt();
  // A non-lifetime unit with a value of 0, or with no value, has no duration to show.
  if (value == 0) return kEmDash;
  // With value 7 and no unit this gives "7 days". With value 3 and unit "hours" it gives "3
  // hours".
  return StrFormat("%lld %s", static_cast<long long>(value), unit.empty() ? "days" : unit.c_str());
}

std::string ExpiresCell(const json::Value& key) {
  const json::Value& at = key.Get("expires_at");
  // A null, a number or an empty string all read as no expiry.
  if (at.kind != json::Kind::String || at.AsString().empty()) return "Never";
  return FormatTime(at, false);
}

int64_t UnitSeconds(std::string_view unit) {
  static constexpr std::pair<std::string_view, int64_t> kUnits[] = {
      {"minutes", 60},     {"hours", 3600},     {"days", 86400}, {"weeks", 604800},
      {"months", 2592000}, {"years", 31536000},
  };
  // The match is exact and case-sensitive, so "Days" falls through to 1.
  for (const auto& [name, seconds] : kUnits) {
    if (name == unit) return seconds;
  }
  return 1;
}

int64_t PageCount(const json::Value& body, int64_t total) {
  // Ceiling division: a total of 51 gives (51 + 24) / 25 = 3 pages. A total of 0 or below gives 1.
  const int64_t fallback = total > 0 ? (total + kPageSize - 1) / kPageSize : 1;
  const int64_t pages = body.Get("pages").AsInt(fallback);
  // A "pages" of 0 or below from the service becomes 1, so the pager has a page to show.
  return pages < 1 ? 1 : pages;
}

int64_t JsonCount(const json::Value& value, std::string_view member) {
  const json::Value& m = value.Get(member);
  // Scalars, nulls and absent members count as 0, so callers can add counts from report members of
  // any shape.
  if (m.kind == json::Kind::Array || m.kind == json::Kind::Object) {
    return static_cast<int64_t>(m.Size());
  }
  return 0;
}

PasteCount CountPastedKeys(std::string_view text) {
  PasteCount count;
  std::unordered_set<std::string> seen;
  size_t i = 0;
  // Each pass skips separators and then takes one token. Text ending in separators leaves a final
  // token of length 0, which the length check drops.
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    const size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    const size_t length = i - start;
    if (length < kKeyMin || length > kKeyMax) continue;
    // Upper-casing makes "abcd" and "ABCD" the same key, and a failed insert marks a repeat. "AAAA
    // aaaa BBBB" gives unique 2 and duplicates 1.
    if (!seen.insert(ToUpper(text.substr(start, length))).second) ++count.duplicates;
  }
  count.unique = static_cast<int64_t>(seen.size());
  return count;
}

std::string KeysFileName(std::string_view app_name, std::string_view date_text) {
  // An empty app name falls back to "keys", so the name still has a stem before the date.
  std::string name = app_name.empty() ? std::string("keys") : std::string(app_name);
  name += "-";
  name += date_text;
  std::string out;
  for (const char c : WithoutHiddenControls(name)) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes and DEL are dropped outright rather than turned into hyphens.
    if (u < 0x20 || u == 0x7F) continue;
    // Each of these becomes '-', so an app named "My/App" gives "My-App-<date>.txt".
    const bool reserved = c == ',' || c == '/' || c == '\\' || c == ':' || c == '*' ||
                          c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
    out += reserved ? '-' : c;
  }
  // A name made only of dots would name a folder.
  if (out.find_first_not_of('.') == std::string::npos) out = "keys";
  return out + ".txt";
}

const char* Plural(int64_t n) { return n == 1 ? "" : "s"; }

}  // namespace keys
