// The Blacklist tab's pure helpers: both shapes of the list, the count, each entry's value, type,
// key and time, the add body and the delete path.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "tabs/blacklist/blacklist_entries.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// The list may be bare, an object holding entries, or neither; only a real array counts, so an
// entries object or null yields zero.
TEST(BlacklistEntries, BothShapesAndTheCount) {
  const struct {
    const char* blacklist;
    bool array;
    size_t count;
    const char* subtitle;
  } cases[] = {
      {R"({"entries": [{"ip": "1.2.3.4"}]})", true, 1, "1 entry"},
      {R"([{"ip": "1.2.3.4"}, {"value": "x"}])", true, 2, "2 entries"},
      {R"({"entries": []})", true, 0, "0 entries"},
      // No list: nothing to count (the dashboard takes no such application data).
      {R"({"entries": {"a": 1}, "b": 2, "c": 3})", false, 0, "0 entries"},
      {R"(null)", false, 0, "0 entries"},
  };
  for (const auto& c : cases) {
    const json::Value list = Parse(c.blacklist);
    const json::Value& entries = blacklist::EntriesOf(list);
    // Streaming the source text names the failing case in the message.
    EXPECT_EQ(entries.kind == json::Kind::Array, c.array) << c.blacklist;
    EXPECT_EQ(blacklist::CountEntries(entries), c.count) << c.blacklist;
    // CountText pluralizes on the number: 1 gives "1 entry", while 0 and 2 give "entries".
    EXPECT_EQ(blacklist::CountText(blacklist::CountEntries(entries)), c.subtitle) << c.blacklist;
  }
}

// Traced from the cases: the value is a non-empty ip, else value, else the id as text ("9"). The
// type falls back to "ip" when missing or empty. The key is the id when present, else the value.
// The time is created_at, or added_at when created_at is null.
TEST(BlacklistEntries, EntryReaders) {
  const struct {
    const char* entry;
    const char* value;
    const char* type;
    const char* key;
    const char* added;
  } cases[] = {
      {R"({"id": 7, "ip": "1.2.3.4", "type": "ip", "created_at": "c"})", "1.2.3.4", "ip", "7",
       "c"},
      {R"({"id": 8, "value": "spam.example", "type": "domain", "created_at": null,
           "added_at": "a"})",
       "spam.example", "domain", "8", "a"},
      {R"({"ip": "", "value": "griefer", "type": ""})", "griefer", "ip", "griefer", ""},
      {R"({"ip": "5.6.7.8"})", "5.6.7.8", "ip", "5.6.7.8", ""},
      {R"({"id": 9})", "9", "ip", "9", ""},
  };
  for (const auto& c : cases) {
    const json::Value entry = Parse(c.entry);
    EXPECT_EQ(blacklist::EntryValue(entry), c.value) << c.entry;
    EXPECT_EQ(blacklist::EntryType(entry), c.type) << c.entry;
    EXPECT_EQ(blacklist::EntryKey(entry), c.key) << c.entry;
    // A missing time reads back as an empty string through AsString.
    EXPECT_EQ(blacklist::EntryAddedAt(entry).AsString(), c.added) << c.entry;
  }
}

// AddBody trims spaces and tabs and puts the value under "ip" whatever the type. Blank input
// yields Null, so nothing is sent.
TEST(BlacklistEntries, AddBodyAndDeletePath) {
  const struct {
    const char* value;
    const char* type;
    const char* wire;  // null: nothing to send
  } cases[] = {
      {"  203.0.113.9 \t", "ip", R"({"ip":"203.0.113.9","type":"ip"})"},
      {"spam.example", "domain", R"({"ip":"spam.example","type":"domain"})"},
      {" griefer ", "username", R"({"ip":"griefer","type":"username"})"},
      {"   ", "ip", nullptr},
      {"", "domain", nullptr},
  };
  for (const auto& c : cases) {
    const json::Value body = blacklist::AddBody(c.value, c.type);
    if (c.wire) {
      // Dump writes "ip" before "type" with no spaces, so the wire text must match exactly.
      EXPECT_EQ(body.Dump(), c.wire) << c.value;
    } else {
      EXPECT_EQ(body.kind, json::Kind::Null) << c.value;
    }
  }
  // EntryPath percent-encodes the key: ':' becomes %3A, '/' %2F and space %20, while '~' stays as
  // it is.
  EXPECT_EQ(blacklist::EntryPath("12"), "/blacklist/12");
  EXPECT_EQ(blacklist::EntryPath("2001:db8::1"), "/blacklist/2001%3Adb8%3A%3A1");
  EXPECT_EQ(blacklist::EntryPath("a/b c~"), "/blacklist/a%2Fb%20c~");
}

}  // namespace
