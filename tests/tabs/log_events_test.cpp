/*
 * These tests check how single log entries, parsed from JSON, become words and colours. App-log
 * entries give a label and a sentence, and audit-log entries give a sentence. LogSubjectName gives
 * the name a sentence is built around, and the colour functions give the theme colour of an event
 * or action. Each test walks a table, parses every entry with json::Parse and streams the raw
 * entry into the failure message, so a failing row names itself. The colour test installs the
 * light theme first, because its expected colours are read from the current theme.
 */
#include "tabs/logs/log_events.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "ui/theme.h"

namespace {

// One app-log row: the raw JSON entry, the label DescribeAppEvent must write through its
// out-parameter and the sentence it must return.
struct AppCase {
  const char* entry;
  const char* label;
  const char* sentence;
};

TEST(LogEvents, AppEntriesReadAsLabelAndSentence) {
  // A customer_id that is absent, null or empty reads as "?". An empty username gives way to
  // customer_id, as "c7" shows. An event type outside the known set, including "Key_Redeemed"
  // which differs only in case, is echoed as both label and sentence. An empty object gives empty
  // strings for both.
  const AppCase cases[] = {
      {R"({"event_type": "account_created", "details": {"username": "ava", "had_key": true}})",
       "Registered", "ava registered with key"},
      {R"({"event_type": "account_created", "details": {"username": "ava", "had_key": false}})",
       "Registered", "ava registered"},
      {R"({"event_type": "key_redeemed", "details": {"customer_id": 42}})", "Key Redeemed",
       "42 redeemed a key"},
      {R"({"event_type": "key_redeemed", "details": {}})", "Key Redeemed", "? redeemed a key"},
      {R"({"event_type": "key_redeemed", "details": {"customer_id": null}})", "Key Redeemed",
       "? redeemed a key"},
      {R"({"event_type": "key_redeemed", "details": {"customer_id": ""}})", "Key Redeemed",
       "? redeemed a key"},
      {R"({"event_type": "key_upgraded", "details": {"username": "", "customer_id": "c7"}})",
       "Key Upgraded", "c7 upgraded via key"},
      {R"({"event_type": "user_banned_api", "details": {"username": "ben", "reason": "Chargeback"}})",
       "Banned (API)", "ben banned via API: Chargeback"},
      {R"({"event_type": "user_banned_api", "details": {"username": "ben", "reason": ""}})",
       "Banned (API)", "ben banned via API"},
      {R"({"event_type": "user_self_banned", "details": {"username": "cara", "note": "debugger"}})",
       "Self-Banned", "cara triggered self-ban: debugger"},
      {R"({"event_type": "user_self_banned", "details": {"username": "cara"}})", "Self-Banned",
       "cara triggered self-ban"},
      {R"({"event_type": "email_verification_setting_changed",)"
       R"( "details": {"require_email_verification": true, "changed_by": "alice"}})",
       "Email Verification", "Email verification enabled by alice"},
      {R"({"event_type": "email_verification_setting_changed", "details": {}})",
       "Email Verification", "Email verification disabled by owner"},
      {R"({"event_type": "Key_Redeemed", "details": {"username": "dan"}})", "Key_Redeemed",
       "Key_Redeemed"},
      {R"({"event_type": "webhook_sent"})", "webhook_sent", "webhook_sent"},
      {"{}", "", ""},
  };
  for (const AppCase& c : cases) {
    const json::Value entry = json::Parse(c.entry);
    // The label starts as "stale", so the "{}" case, which expects an empty label, proves
    // DescribeAppEvent overwrites it rather than leaving it alone.
    std::string label = "stale";
    EXPECT_EQ(DescribeAppEvent(entry, &label), c.sentence) << c.entry;
    EXPECT_EQ(label, c.label) << c.entry;
    // A null label pointer must yield the same sentence, so the label is optional and the sentence
    // never depends on it.
    EXPECT_EQ(DescribeAppEvent(entry, nullptr), c.sentence) << "no label asked: " << c.entry;
  }
}

// One audit-log row: the raw JSON entry and the whole sentence DescribeAuditEvent must return.
struct AuditCase {
  const char* entry;
  const char* sentence;
};

TEST(LogEvents, AuditEntriesReadAsSentences) {
  // A create of keys uses details.count only when it is positive: 1 is singular and 3 plural,
  // while 0, -2 or no count fall back to "Created key" plus resource_id, with a numeric id shown
  // as text. A blacklist entry without details.ip shows resource_id instead. An update counts
  // changes only when they form a non-empty object, so an array or {} gives the bare sentence.
  const AuditCase cases[] = {
      // creations
      {R"({"action": "create", "resource_type": "key", "details": {"count": 1}})",
       "Generated 1 license key"},
      {R"({"action": "create", "resource_type": "key", "details": {"count": 3}})",
       "Generated 3 license keys"},
      {R"({"action": "create", "resource_type": "key", "resource_id": "ab12", "details": {"count": 0}})",
       "Created key ab12"},
      {R"({"action": "create", "resource_type": "key", "resource_id": "ab12", "details": {}})",
       "Created key ab12"},
      {R"({"action": "create", "resource_type": "key", "resource_id": 9, "details": {"count": -2}})",
       "Created key 9"},
      {R"({"action": "create", "resource_type": "collaborator", "resource_id": 3,)"
       R"( "details": {"collaborator_name": "bob"}})",
       "Added collaborator bob"},
      {R"({"action": "create", "resource_type": "blacklist", "resource_id": 17,)"
       R"( "details": {"ip": "198.51.100.4"}})",
       "Added IP 198.51.100.4 to blacklist"},
      {R"({"action": "create", "resource_type": "blacklist", "resource_id": 17})",
       "Added IP 17 to blacklist"},
      {R"({"action": "create", "resource_type": "variable", "resource_id": "motd"})",
       "Created variable motd"},
      {R"({"action": "create"})", "Created item Unknown"},
      // updates
      {R"({"action": "update", "resource_type": "customer", "resource_id": 5,)"
       R"( "details": {"operation": "ban", "customer_name": "eli"}})",
       "Banned user eli"},
      {R"({"action": "update", "resource_type": "customer", "resource_id": 5,)"
       R"( "details": {"operation": "unban"}})",
       "Unbanned user 5"},
      {R"({"action": "update", "resource_type": "hwid", "details": {"operation": "reset",)"
       R"( "customer_name": "fay", "ip": "203.0.113.9"}})",
       "Reset HWID for fay"},
      {R"({"action": "update", "resource_type": "customer", "resource_id": 5,)"
       R"( "details": {"operation": "reset"}})",
       "Updated customer 5"},
      {R"({"action": "update", "resource_type": "hwid", "details": {"operation": "reset_all",)"
       R"( "reset_count": 12}})",
       "Reset all HWIDs (12)"},
      {R"({"action": "update", "resource_type": "collaborator", "details": {"operation":)"
       R"( "permissions_update", "collaborator_name": "alice"}})",
       "Updated permissions for alice"},
      {R"({"action": "update", "resource_type": "variable", "resource_id": "motd",)"
       R"( "details": {"changes": {"value": "hi"}}})",
       "Updated variable motd (1 field)"},
      {R"({"action": "update", "resource_type": "variable", "resource_id": "motd",)"
       R"( "details": {"changes": {"value": "hi", "access": "public"}}})",
       "Updated variable motd (2 fields)"},
      {R"({"action": "update", "resource_type": "variable", "resource_id": "motd",)"
       R"( "details": {"changes": {}}})",
       "Updated variable motd"},
      {R"({"action": "update", "resource_type": "variable", "resource_id": "motd",)"
       R"( "details": {"changes": ["value"]}})",
       "Updated variable motd"},
      // deletions
      {R"({"action": "delete", "resource_type": "collaborator", "details": {"collaborator_name": "bob"}})",
       "Removed collaborator bob"},
      {R"({"action": "delete", "resource_type": "blacklist", "resource_id": 17,)"
       R"( "details": {"ip": "198.51.100.4"}})",
       "Removed IP 198.51.100.4 from blacklist"},
      {R"({"action": "delete", "resource_type": "key", "resource_id": 88})", "Deleted key 88"},
      // bulk operations: every count but 1 takes the plural
      {R"({"action": "bulk", "resource_type": "key", "details": {"operation": "delete_all", "count": 0}})",
       "Deleted all 0 keys"},
      {R"({"action": "bulk", "resource_type": "key", "details": {"operation": "delete_all", "count": 1}})",
       "Deleted all 1 key"},
      {R"({"action": "bulk", "resource_type": "key", "details": {"operation": "generate", "count": 25}})",
       "Generated 25 keys"},
      {R"({"action": "bulk", "resource_type": "customer", "details": {"operation": "ban", "count": 4}})",
       "Bulk ban on 4 customers"},
      {R"({"action": "bulk", "resource_type": "customer", "details": {"count": 1}})",
       "Bulk operation on 1 customer"},
      // anything else, and the subject's order of preference
      {R"({"action": "restore", "resource_type": "backup", "resource_id": 2})", "restore backup 2"},
      {R"({"action": "login", "resource_type": "session", "resource_id": 2, "details":)"
       R"( {"ip": "192.0.2.1", "collaborator_name": "bob", "customer_name": ""}})",
       "login session bob"},
  };
  for (const AuditCase& c : cases) {
    EXPECT_EQ(DescribeAuditEvent(json::Parse(c.entry)), c.sentence) << c.entry;
  }
}

// app picks which rules LogSubjectName applies: app-log ones when true, audit-log ones when false.
TEST(LogEvents, SubjectNamesAreNamesOnly) {
  const struct {
    const char* entry;
    bool app;
    const char* name;
  } cases[] = {
      {R"({"details": {"username": "ava", "customer_id": 4}})", true, "ava"},
      {R"({"details": {"customer_id": 4}})", true, "4"},
      {R"({"details": {"customer_id": null}})", true, ""},
      {R"({"event_type": "key_redeemed"})", true, ""},
      {R"({"details": {"customer_name": "eli", "collaborator_name": "bob"}})", false, "eli"},
      {R"({"details": {"collaborator_name": "bob"}})", false, "bob"},
      {R"({"resource_id": 5, "details": {"ip": "192.0.2.1", "username": "ava"}})", false, ""},
  };
  // For app entries username beats customer_id, and a null id or no details gives "". For audit
  // entries customer_name beats collaborator_name. The last case shows that resource_id, ip and
  // username are never taken as an audit subject, so it yields "".
  for (const auto& c : cases) {
    EXPECT_EQ(LogSubjectName(json::Parse(c.entry), c.app), c.name) << c.entry;
  }
}

// Equality over all four channels, alpha included, so two colours that differ only in transparency
// count as different.
bool Same(Color a, Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

TEST(LogEvents, LabelsTakeTheThemeColourOfWhatHappened) {
  ui::SetTheme(ui::MakeLightTheme());
  const ui::Theme& t = ui::GetTheme();
  // These guards make the table meaningful: if the theme gave success and warning, or danger and
  // info, the same colour, a swapped mapping could still pass.
  ASSERT_FALSE(Same(t.success, t.warning));
  ASSERT_FALSE(Same(t.danger, t.info));
  // Each word is looked up in both maps. App event types are unknown to AuditActionColor and audit
  // actions are unknown to AppEventColor, so each falls back to info on the other side, as the
  // empty word does in both.
  const struct {
    const char* word;
    Color app;
    Color audit;
  } cases[] = {
      {"account_created", t.success, t.info}, {"key_redeemed", t.warning, t.info},
      {"key_upgraded", t.info, t.info},       {"user_banned_api", t.danger, t.info},
      {"user_self_banned", t.danger, t.info}, {"create", t.info, t.success},
      {"update", t.info, t.warning},          {"delete", t.info, t.danger},
      {"", t.info, t.info},
  };
  // AppEventColor and AuditActionColor are called after SetTheme, so they are expected to follow
  // the current theme rather than fixed colours.
  for (const auto& c : cases) {
    EXPECT_TRUE(Same(AppEventColor(c.word), c.app)) << c.word;
    EXPECT_TRUE(Same(AuditActionColor(c.word), c.audit)) << c.word;
  }
}

}  // namespace
