// What the Keys tab reads from a key record and a page answer, and the texts it derives from
// them: plain functions of JSON values, shared by the table, the row menu and the dialogs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.h"

namespace keys {

// The key text: a bare string record is the key itself; otherwise "key", else "id".
std::string KeyText(const json::Value& key);
bool IsBanned(const json::Value& key);
// "redeemed_by" holds a value whose text is not empty (a number 0 counts).
bool IsRedeemed(const json::Value& key);
// "hard-banned", "banned", "expired", "redeemed" or "active", in that precedence.
std::string StatusLabel(const json::Value& key);
// Who redeemed it: the user name, else the display name, else "User" for a redeemed key.
std::string RedeemerName(const json::Value& key);
// The ban note of a banned key, from the record or its moderation; empty otherwise.
std::string BanNote(const json::Value& key);
// "Lifetime", "—" for no duration, else "7 days" (a missing unit reads as days).
std::string DurationText(const json::Value& key);
// The table's Expires cell: the date, or "Never" when the record has none.
std::string ExpiresCell(const json::Value& key);

// Seconds in one duration unit; 1 for a word it does not know (case counts).
int64_t UnitSeconds(std::string_view unit);

// The page count of a list answer: its "pages", else from the total at 25 a page; at least 1.
int64_t PageCount(const json::Value& body, int64_t total);

// Elements of an array member, members of an object member, else 0.
int64_t JsonCount(const json::Value& value, std::string_view member);

struct PasteCount {
  int64_t unique = 0;
  int64_t duplicates = 0;
};
// Keys in pasted text: tokens between tabs, line ends, spaces, "," and ";" that are 4 to 128
// bytes long, compared without ASCII case.
PasteCount CountPastedKeys(std::string_view text);

// The suggested name of a saved key list: "<app>-<date>.txt" with every path separator,
// character a file name may not hold, and control character made harmless.
std::string KeysFileName(std::string_view app_name, std::string_view date_text);

// "s" unless n is exactly 1.
const char* Plural(int64_t n);

}  // namespace keys
