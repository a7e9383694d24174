// What the Keys tab reads from key records and page answers: statuses, redeemers, durations,
// page counts, the pasted-key count and the saved file's name.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "tabs/keys/key_records.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// StatusLabel's precedence is hard_banned, then banned (at the top level or under moderation),
// then is_expired, then a set redeemed_by. Otherwise the key is "active". A redeemed_by of 0
// counts as redeemed, while an empty string or null does not.
TEST(KeyRecords, StatusFollowsItsPrecedence) {
  const struct {
    const char* record;
    const char* status;
  } cases[] = {
      {R"({"hard_banned": true, "is_expired": true, "redeemed_by": 4})", "hard-banned"},
      {R"({"moderation": {"banned": true}, "is_expired": true})", "banned"},
      {R"({"banned": true})", "banned"},
      {R"({"is_expired": true, "redeemed_by": 7})", "expired"},
      {R"({"redeemed_by": 0})", "redeemed"},
      {R"({"redeemed_by": ""})", "active"},
      {R"({"redeemed_by": null})", "active"},
      {R"({})", "active"},
  };
  // Each record is parsed and its label compared, with the record text as the failure message.
  for (const auto& c : cases) EXPECT_EQ(keys::StatusLabel(Parse(c.record)), c.status) << c.record;
}

// A bare string record is its own key text, and an empty "key" falls back to the id, so 42 gives
// "42". For the redeemer, username wins over the display name, which wins over "User". An
// unredeemed key has an empty redeemer.
TEST(KeyRecords, KeyTextAndRedeemer) {
  const struct {
    const char* record;
    const char* text;
    const char* redeemer;
  } cases[] = {
      {R"("BARE-KEY-1")", "BARE-KEY-1", ""},
      {R"({"key": "", "id": 42})", "42", ""},
      {R"({"key": "K-1", "id": 1, "redeemed_by": 9})", "K-1", "User"},
      {R"({"key": "K-2", "redeemed_by": 9, "redeemed_by_display": "Ava"})", "K-2", "Ava"},
      {R"({"key": "K-3", "redeemed_by": 9, "redeemed_by_username": "ava",
           "redeemed_by_display": "Ava"})", "K-3", "ava"},
  };
  for (const auto& c : cases) {
    const json::Value record = Parse(c.record);
    EXPECT_EQ(keys::KeyText(record), c.text) << c.record;
    EXPECT_EQ(keys::RedeemerName(record), c.redeemer) << c.record;
  }
}

// The note is read under moderation when the key is banned. A note on an unbanned key is ignored.
TEST(KeyRecords, BanNoteOnlyForBannedKeys) {
  EXPECT_EQ(keys::BanNote(Parse(R"({"banned": true, "moderation": {"ban_note": "Chargeback"}})")),
            "Chargeback");
  EXPECT_EQ(keys::BanNote(Parse(R"({"banned": false, "ban_note": "stale"})")), "");
}

// An empty unit reads as days, so 7 gives "7 days". A value of 0 gives the dash text, and
// "lifetime" ignores its value. In ExpiresCell, null, an empty string and a bare number all show
// "Never". Only the date string is shown, as a date without a time of day.
TEST(KeyRecords, DurationAndExpiryTexts) {
  const struct {
    const char* record;
    const char* duration;
  } durations[] = {
      {R"({"grant_duration_unit": "days", "grant_duration_value": 7})", "7 days"},
      {R"({"grant_duration_unit": "", "grant_duration_value": 7})", "7 days"},
      {R"({"grant_duration_unit": "hours", "grant_duration_value": 0})", "\xE2\x80\x94"},
      {R"({"grant_duration_unit": "lifetime", "grant_duration_value": 30})", "Lifetime"},
  };
  for (const auto& c : durations) EXPECT_EQ(keys::DurationText(Parse(c.record)), c.duration);
  EXPECT_EQ(keys::ExpiresCell(Parse(R"({"expires_at": null})")), "Never");
  EXPECT_EQ(keys::ExpiresCell(Parse(R"({"expires_at": ""})")), "Never");
  EXPECT_EQ(keys::ExpiresCell(Parse(R"({"expires_at": 1800000000})")), "Never");
  const std::string dated = keys::ExpiresCell(Parse(R"({"expires_at": "2026-03-05T12:00:00.000Z"})"));
  EXPECT_NE(dated.find("2026"), std::string::npos) << dated;
  EXPECT_EQ(dated.find(':'), std::string::npos) << "no time of day: " << dated;
}

// Only the seven exact lowercase words are known: months are 30 days, years are 365 days. Anything
// else, including "Days", "lifetime" and the empty string, gives 1.
TEST(KeyRecords, UnitSecondsKnowsSevenWordsExactly) {
  const struct {
    const char* unit;
    int64_t seconds;
  } cases[] = {{"minutes", 60},       {"hours", 3600},       {"days", 86400},
               {"weeks", 604800},     {"months", 2592000},   {"years", 31536000},
               {"Days", 1},           {"lifetime", 1},       {"", 1}};
  for (const auto& c : cases) EXPECT_EQ(keys::UnitSeconds(c.unit), c.seconds) << c.unit;
}

// A present "pages" member is used but raised to at least 1, so 0 with a total of 90 still gives
// 1. Without it, the count is the total divided by 25 rounded up, at least 1: 26 gives 2.
TEST(KeyRecords, PageCountFromPagesOrTotal) {
  const struct {
    const char* body;
    int64_t total;
    int64_t pages;
  } cases[] = {{"{}", 0, 1},           {"{}", 25, 1},  {"{}", 26, 2},
               {R"({"pages": 0})", 90, 1}, {R"({"pages": 7})", 26, 7}, {R"({"pages": -3})", 0, 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(keys::PageCount(Parse(c.body), c.total), c.pages) << c.body << " " << c.total;
  }
}

// JsonCount gives the size of an array or object member. A string member or a missing one counts
// 0.
TEST(KeyRecords, JsonCountCountsArraysAndObjects) {
  const json::Value report = Parse(R"({"new": ["A", "B"], "conflicts": {"x": 1, "y": 2, "z": 3},
                                       "invalid": "C"})");
  EXPECT_EQ(keys::JsonCount(report, "new"), 2);
  EXPECT_EQ(keys::JsonCount(report, "conflicts"), 3);
  EXPECT_EQ(keys::JsonCount(report, "invalid"), 0);
  EXPECT_EQ(keys::JsonCount(report, "missing"), 0);
}

// Keys are split on commas, semicolons, spaces, tabs and line breaks, and duplicates are matched
// without case: "AAAA" and "aaaa" are one key plus one duplicate. A key under four bytes, such as
// "ABC", or over 128 bytes is counted neither as unique nor as a duplicate. Length is measured in
// bytes, so two two-byte characters pass.
TEST(KeyRecords, CountPastedKeys) {
  const std::string k128(128, 'K');
  const std::string k129(129, 'L');
  const struct {
    std::string text;
    int64_t unique;
    int64_t duplicates;
  } cases[] = {
      {"AAAA\nbbbb\naaaa", 2, 1},
      {"ABC", 0, 0},
      {"ABC\nABC", 0, 0},
      {"KEY1,KEY2;KEY3 KEY4\tKEY5\r\nKEY6\r\n", 6, 0},
      {",,;;  \n\nKEY1,,KEY1", 1, 1},
      {k128 + "\n" + k129, 1, 0},
      {"\xC3\xA9\xC3\xA9", 1, 0},  // two two-byte characters: four bytes
      {"", 0, 0},
  };
  // The unique and duplicate counts are checked for each pasted text.
  for (const auto& c : cases) {
    const keys::PasteCount count = keys::CountPastedKeys(c.text);
    EXPECT_EQ(count.unique, c.unique) << c.text;
    EXPECT_EQ(count.duplicates, c.duplicates) << c.text;
  }
}

// The name is the app, a hyphen, the date and ".txt", with "keys" used when the app is empty.
// Slashes, backslashes, ":", "*", "?", "<", ">", "|", quotes and commas become "-", and tabs and
// newlines are dropped. Dots stay, so "../up" becomes "..-up".
TEST(KeyRecords, SavedFileNameHoldsNoPathOrControlCharacter) {
  const struct {
    const char* app;
    const char* date;
    const char* name;
  } cases[] = {
      {"Shop", "Dec 10, 2026", "Shop-Dec 10- 2026.txt"},
      {"", "Dec 10, 2026", "keys-Dec 10- 2026.txt"},
      {"../up\\a:b", "Jan 1, 2027", "..-up-a-b-Jan 1- 2027.txt"},
      {"Tab\tand\nnew*line?", "Jan 1, 2027", "Tabandnew-line--Jan 1- 2027.txt"},
      {"a<b>c|d\"e", "x", "a-b-c-d-e-x.txt"},
  };
  // Each case's app and date are compared with the expected file name, with the app text as the
  // failure message.
  for (const auto& c : cases) EXPECT_EQ(keys::KeysFileName(c.app, c.date), c.name) << c.app;
}

}  // namespace
