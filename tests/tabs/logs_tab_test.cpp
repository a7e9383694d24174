// The App Logs and Audit Logs tabs: the pure filter, search, paging and detail helpers as tables,
// then the tabs themselves against devservice: pages, filter and search, the entry detail, rights,
// failures and answers that arrive late.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/services.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "tabs/logs/log_query.h"
#include "ui/time_format.h"

namespace {

using apptest::AppHarness;

// ---- [SECTION] Helpers ----

TEST(LogQuery, FilterSegmentsKeepOnlyTheirEvent) {
  const struct {
    bool app;
    int index;
    const char* entry;
    bool kept;
  } cases[] = {
      {true, 0, R"({"event_type": "anything"})", true},
      {true, 3, R"({"event_type": "key_upgraded"})", true},  // "Upgraded"
      {true, 3, R"({"event_type": "key_redeemed"})", false},
      {true, 5, R"({"event_type": "user_self_banned"})", true},
      {true, 1, R"({"action": "account_created"})", false},  // app entries filter by event_type
      {false, 3, R"({"action": "delete"})", true},            // "Delete"
      {false, 3, R"({"action": "create"})", false},
      {false, 1, R"({"event_type": "create"})", false},       // audit entries by action
      {false, 2, R"({"action": "Update"})", false},           // exact, case and all
  };
  std::string scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " at " + std::to_string(c.index));
    EXPECT_EQ(LogEntryMatches(json::Parse(c.entry), c.app, c.index, "", scratch), c.kept);
  }
  EXPECT_EQ(LogFilterLabels(true).size(), 6u);
  EXPECT_EQ(LogFilterLabels(true)[3], "Upgraded");
  EXPECT_EQ(LogFilterLabels(false).size(), 4u);
  EXPECT_EQ(LogFilterLabels(false)[3], "Delete");
}

TEST(LogQuery, SearchLooksThroughTheEntrysOwnTextsOnly) {
  const char* app_entry =
      R"({"event_type": "key_redeemed", "details": {"customer_id": 4217, "username": "Zoe",
          "email": "zoe@example.com", "ip": "10.1.2.3", "reason": "", "source": "loader",
          "subscription_types": ["basic", 93, "pro"], "key": "NEBU-SECRET", "note": "hidden"}})";
  const char* audit_entry =
      R"({"action": "create", "resource_type": "key", "resource_id": 98, "user": "",
          "username": "demo", "details": {"customer_name": "Milo Frost", "ip": "192.168.0.9",
          "operation": "generate", "note": "not searched"}})";
  const struct {
    bool app;
    const char* search;
    bool found;
  } cases[] = {
      {true, "zoe", true},            // details username, any case
      {true, "ZOE@EXAMPLE", true},    // email
      {true, "4217", true},           // a numeric customer id as text
      {true, "  loader  ", true},     // surrounding spaces do not count
      {true, "   ", true},            // nor does a search of spaces only
      {true, "basic pro", true},      // subscription types joined by spaces
      {true, "93", false},            // ... strings only
      {true, "redeemed 4217", true},  // one text, fields joined by single spaces
      {true, "NEBU-SECRET", false},   // the key is shown in the detail, not searched
      {true, "hidden", false},
      {false, "key 98", true},        // resource type, resource id as text
      {false, "milo frost", true},
      {false, "192.168", true},
      {false, "GENERATE", true},
      {false, "demo", true},
      {false, "not searched", false},
      {false, "create  key", false},  // one space between fields
  };
  std::string scratch;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.app ? "app: " : "audit: ") + c.search);
    const json::Value entry = json::Parse(c.app ? app_entry : audit_entry);
    ASSERT_EQ(entry.kind, json::Kind::Object);
    EXPECT_EQ(LogEntryMatches(entry, c.app, 0, c.search, scratch), c.found);
  }
  // The filter still applies to a search that finds the entry.
  EXPECT_FALSE(LogEntryMatches(json::Parse(app_entry), true, 1, "zoe", scratch));
}

TEST(LogQuery, PagesHoldTwentyFiveRows) {
  for (const auto& [matches, pages] :
       std::vector<std::pair<size_t, int>>{{0, 1}, {1, 1}, {25, 1}, {26, 2}, {50, 2}, {51, 3}}) {
    EXPECT_EQ(LogPageCount(matches), pages) << matches;
  }
}

using Rows = std::vector<std::pair<std::string, std::string>>;

Rows DetailRows(const char* entry, bool app) {
  Rows out;
  for (const LogDetailRow& row : LogDetailRows(json::Parse(entry), app)) {
    out.emplace_back(row.label, row.value);
  }
  return out;
}

TEST(LogQuery, DetailRowsShowWhatTheEntryHolds) {
  const std::string when = FormatTime(json::Value("2025-02-03T10:00:00.000Z"), true);
  const std::string dash = "\xE2\x80\x94";
  const struct {
    const char* name;
    bool app;
    const char* entry;
    Rows rows;
  } cases[] = {
      {"app, every field",
       true,
       R"({"event_type": "account_created", "timestamp": "2025-02-03T10:00:00.000Z",
           "details": {"username": "zoe", "customer_id": 42, "email": "z@x.io", "ip": "10.0.0.1",
                       "key": "NEBU-1", "key_id": 7, "subscription_types": ["basic", "pro"],
                       "reason": "r", "source": "api", "had_key": true}})",
       {{"Event", "Registered"}, {"Timestamp", when}, {"Username", "zoe"}, {"Customer ID", "42"},
        {"Email", "z@x.io"}, {"IP", "10.0.0.1"}, {"Key", "NEBU-1"}, {"Key ID", "7"},
        {"Subscriptions", "basic, pro"}, {"Reason", "r"}, {"Source", "api"}, {"Had key", "Yes"}}},
      {"app, had key false is still said; absent fields are left out",
       true,
       R"({"event_type": "odd_event", "details": {"had_key": false, "email": ""}})",
       {{"Event", "odd_event"}, {"Timestamp", dash}, {"Had key", "No"}}},
      {"audit, every field",
       false,
       R"({"action": "update", "resource_type": "customer", "resource_id": 42, "user": "",
           "username": "demo", "timestamp": "2025-02-03T10:00:00.000Z",
           "details": {"operation": "ban", "customer_name": "zoe", "collaborator_name": "bob",
                       "ip": "10.0.0.7", "count": 3, "note": "chargeback",
                       "changes": {"status": 1, "expires_at": 2}}})",
       {{"Action", "update"}, {"Resource", "customer"}, {"Resource ID", "42"}, {"User", "demo"},
        {"Timestamp", when}, {"Operation", "ban"}, {"Customer", "zoe"}, {"Collaborator", "bob"},
        {"IP", "10.0.0.7"}, {"Count", "3"}, {"Note", "chargeback"},
        {"Changes", "status, expires_at"}}},
      {"audit, count 0 and changes that are no object are not shown; user before username",
       false,
       R"({"action": "delete", "user": "alice", "username": "demo",
           "details": {"count": 0, "changes": ["status"]}})",
       {{"Action", "delete"}, {"User", "alice"}, {"Timestamp", dash}}},
      {"audit, a count in text that is no number",
       false, R"({"details": {"count": "many"}})", {{"Timestamp", dash}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetailRows(c.entry, c.app), c.rows);
  }
}

// ---- [SECTION] The tabs against devservice ----

constexpr const char* kAuditLogPath = "/api/applications/1/audit-logs";
constexpr const char* kAppLogPath = "/api/applications/1/app-logs";

// Dated variable creations, day01 to day<creates> of January, and one deletion without a time,
// sent first: newest first, the undated one comes last.
json::Value PagedAuditLog(int creates) {
  json::Value body = json::Value::Object();
  body.Set("success", true);
  json::Value& logs = body.Set("logs", json::Value());
  logs.Push(json::Parse(
      R"({"action": "delete", "resource_type": "variable", "resource_id": "undated"})"));
  for (int i = 0; i < creates; ++i) {
    const int day = (i * 7) % creates + 1;  // every day once, out of order: 7 is prime to the counts used
    json::Value& entry = logs.Push(json::Value::Object());
    entry.Set("action", "create");
    entry.Set("resource_type", "variable");
    entry.Set("resource_id", StrFormat("day%02d", day));
    entry.Set("username", "demo");
    entry.Set("timestamp", StrFormat("2025-01-%02dT12:00:00.000Z", day));
  }
  return body;
}

class LogsTabTest : public ::testing::Test {
 protected:
  ~LogsTabTest() override { h.Stop(); }

  // Signs in and opens Nebula Launcher on its Overview, its own requests answered.
  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    // The cards take their measured heights from the frame after the first: the name is
    // clicked where it settles.
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    h.ui.Frame();
    h.ui.Frame();
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // The next answer of the path is this body.
  void Serve(const char* path, const json::Value& body) {
    json::Value rule = json::Value::Object();
    rule.Set("path", path);
    rule.Set("action", "status");
    rule.Set("status", 200);
    rule.Set("body", body.Dump());
    h.service.AddFault(rule.Dump());
  }

  // Opens a log tab from the sidebar and waits for its table, empty state or error.
  void OpenTab(const char* title) {
    h.ui.Click(title, 0);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading logs..."); }))
        << h.ui.DescribeFrame();
  }

  // The variable rows drawn, top to bottom ("day25", ..., "undated").
  std::vector<std::string> DrawnVariables() const {
    std::vector<const uitest::DrawnText*> texts;
    for (const uitest::DrawnText* t : h.ui.TextsContaining(" variable ")) texts.push_back(t);
    std::sort(texts.begin(), texts.end(),
              [](const auto* a, const auto* b) { return a->rect.y < b->rect.y; });
    std::vector<std::string> out;
    for (const uitest::DrawnText* t : texts) out.push_back(t->text.substr(t->text.rfind(' ') + 1));
    return out;
  }

  // The variable rows of the page, top to bottom: the table hands out only the rows in view, so
  // it is scrolled through and back.
  std::vector<std::string> ShownVariables() {
    std::vector<std::string> seen = DrawnVariables();
    const uitest::DrawnText* header = h.ui.FindText("Description");
    if (seen.empty() || header == nullptr) return seen;
    h.ui.MoveTo(header->rect.x + 20, header->rect.y + 120);
    for (int i = 0; i < 30; ++i) {
      h.ui.Wheel(-1);
      for (const std::string& v : DrawnVariables()) {
        if (std::find(seen.begin(), seen.end(), v) == seen.end()) seen.push_back(v);
      }
    }
    h.ui.Wheel(60);
    return seen;
  }

  // The variables of January's days, newest first.
  static std::vector<std::string> Days(int newest, int oldest) {
    std::vector<std::string> out;
    for (int day = newest; day >= oldest; --day) out.push_back(StrFormat("day%02d", day));
    return out;
  }

  AppHarness h;
};

TEST_F(LogsTabTest, PagesShowTwentyFiveEntriesNewestFirstAndTheUndatedLast) {
  Open("demo");
  Serve(kAuditLogPath, PagedAuditLog(25));
  OpenTab("Audit Logs");
  EXPECT_TRUE(h.ui.HasText("Changes made from the dashboard"));
  EXPECT_EQ(ShownVariables(), Days(25, 1));
  EXPECT_TRUE(h.ui.HasText("Page 1 of 2  \xC2\xB7  26 total")) << h.ui.DescribeFrame();

  h.ui.Click("Next");
  EXPECT_EQ(ShownVariables(), std::vector<std::string>{"undated"});
  EXPECT_TRUE(h.ui.HasText("delete"));
  EXPECT_TRUE(h.ui.HasText("\xE2\x80\x94")) << "the undated entry's time and user";
  EXPECT_EQ(h.service.Journal(kAuditLogPath).Size(), 1u) << "the overview's; the tab's answer was served";
}

TEST_F(LogsTabTest, FilterAndSearchNarrowTheLogAndGoBackToTheFirstPage) {
  Open("demo");
  Serve(kAuditLogPath, PagedAuditLog(30));
  OpenTab("Audit Logs");
  const std::vector<std::string> last_page = {"day05", "day04", "day03", "day02", "day01",
                                              "undated"};
  const struct {
    int segment;  // of All, Create, Update, Delete
    const char* search;
    std::vector<std::string> shown;
    const char* caption;
  } cases[] = {
      {3, "", {"undated"}, "Page 1 of 1  \xC2\xB7  1 total"},
      {1, "", Days(30, 6), "Page 1 of 2  \xC2\xB7  30 total"},
      {0, "day1", Days(19, 10), "Page 1 of 1  \xC2\xB7  10 total"},
      {0, "  DAY2  ", Days(29, 20), "Page 1 of 1  \xC2\xB7  10 total"},
      {0, "   ", Days(30, 6), "Page 1 of 2  \xC2\xB7  31 total"},
      {2, "", {}, nullptr},
  };
  const char* segments[] = {"All", "Create", "Update", "Delete"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(segments[c.segment]) + " / '" + c.search + "'");
    // From the last page, so that each change is seen to go back to the first.
    h.ui.Click("All");
    h.ui.TypeInto("##search", "");
    h.ui.Click("Next");
    ASSERT_EQ(ShownVariables(), last_page);
    h.ui.Click(segments[c.segment]);
    if (*c.search) h.ui.TypeInto("##search", c.search);
    EXPECT_EQ(ShownVariables(), c.shown);
    if (c.caption) {
      EXPECT_TRUE(h.ui.HasText(c.caption)) << h.ui.DescribeFrame();
    } else {
      EXPECT_TRUE(h.ui.HasText("No audit logs found"));
      EXPECT_FALSE(h.ui.HasItem("Next")) << "no pager without rows";
    }
  }
}

TEST_F(LogsTabTest, TheAppLogFiltersByEventAndNamesItsCustomers) {
  Open("demo");
  Serve(kAppLogPath, json::Parse(R"({"success": true, "logs": [
      {"event_type": "account_created", "timestamp": 1735700000, "details": {"username": "ava"}},
      {"event_type": "key_upgraded", "timestamp": 1735710000, "details": {"username": "cara"}},
      {"event_type": "key_redeemed", "timestamp": 1735720000, "details": {"customer_id": 77}},
      {"event_type": "key_upgraded", "timestamp": 1735730000, "details": {}},
      {"event_type": "user_banned_api", "timestamp": 1735740000,
       "details": {"username": "eli", "reason": "Chargeback"}}]})"));
  OpenTab("App Logs");
  EXPECT_TRUE(h.ui.HasText("Events from your client API (registrations, redemptions, bans)"));
  for (const char* text : {"Registered", "Key Upgraded", "Key Redeemed", "Banned (API)", "ava",
                           "77", "? upgraded via key", " banned via API: Chargeback"}) {
    EXPECT_TRUE(h.ui.HasText(text)) << text;
  }
  h.ui.Click("Upgraded");
  EXPECT_EQ(h.ui.TextsContaining("upgraded via key").size(), 2u);
  for (const char* gone : {"ava", "77", "eli", "Key Redeemed", " banned via API: Chargeback"}) {
    EXPECT_FALSE(h.ui.HasText(gone)) << gone;
  }
  EXPECT_TRUE(h.ui.HasText("cara")) << "a customer's name is its own link";

  h.ui.Click("cara");
  EXPECT_TRUE(h.ui.HasToast("Copied cara"));
  EXPECT_EQ(h.ui.Services().GetClipboardText(), "cara");
  EXPECT_FALSE(h.ui.HasText("App log entry")) << "the link copies; it does not open the entry";
}

TEST_F(LogsTabTest, TheDetailShowsTheEntryItsJsonAndSurvivesAReload) {
  Open("demo");
  Serve(kAuditLogPath, json::Parse(R"({"success": true, "logs": [
      {"action": "update", "resource_type": "customer", "resource_id": 42, "username": "demo",
       "timestamp": "2025-02-03T10:00:00.000Z",
       "details": {"customer_name": "zoe", "operation": "ban", "ip": "10.0.0.7", "count": 0,
                   "note": "chargeback"}},
      {"action": "create", "resource_type": "variable", "resource_id": "plain",
       "timestamp": "2025-02-01T10:00:00.000Z"}]})"));
  OpenTab("Audit Logs");
  EXPECT_TRUE(h.ui.HasText("Banned user ")) << "the name in the sentence is a link";
  EXPECT_TRUE(h.ui.HasText("Created variable plain")) << "a sentence without a name is plain";

  h.ui.Click("update");
  ASSERT_TRUE(h.ui.HasText("Audit log entry")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Banned user zoe"));
  for (const char* text : {"Resource ID", "42", "Operation", "ban", "IP", "10.0.0.7", "Note",
                           "chargeback", "Customer"}) {
    EXPECT_TRUE(h.ui.HasText(text)) << text;
  }
  EXPECT_FALSE(h.ui.HasText("Count")) << "a count of 0 is not shown";

  h.ui.Click("View JSON");
  const std::string json = h.ui.FieldText("##json");
  EXPECT_NE(json.find("\"customer_name\": \"zoe\""), std::string::npos) << json;
  EXPECT_TRUE(h.ui.HasItem("Hide JSON"));
  h.ui.Click("Copy JSON");
  EXPECT_TRUE(h.ui.HasToast("Copied"));
  EXPECT_EQ(json::Parse(h.ui.Services().GetClipboardText()).Dump(),
            json::Parse(json).Dump());

  // F5 reloads under the open dialog: hidden while the log loads, back with its own copy after,
  // though the log now holds other entries.
  const size_t audits = h.service.Journal(kAuditLogPath).Size();
  h.service.AddFault(std::string(R"({"path": ")") + kAuditLogPath +
                     R"(", "action": "hold", "seconds": 60})");
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Loading logs..."); }));
  EXPECT_FALSE(h.ui.HasText("Audit log entry"));
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(kAuditLogPath).Size() > audits; }));
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading logs..."); }));
  EXPECT_TRUE(h.ui.HasText("Audit log entry"));
  EXPECT_TRUE(h.ui.HasText("Banned user zoe"));
  EXPECT_TRUE(h.ui.HasText("chargeback"));
  EXPECT_FALSE(h.ui.TextsContaining(" total").empty()) << "the demo log behind it";
  EXPECT_EQ(h.service.Journal(kAuditLogPath).Size(), 2u) << "the overview's and the reload";

  h.ui.Click("Close");
  EXPECT_FALSE(h.ui.HasText("Audit log entry"));
}

TEST_F(LogsTabTest, EachLogTabFollowsItsOwnRight) {
  const struct {
    const char* permissions;
    bool audit;
    bool app;
  } cases[] = {
      {R"({"can_view_users": true})", false, false},
      {R"({"manage_audit_logs": true})", true, false},
      {R"({"can_view_app_logs": true})", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    h.service.Control("POST", "collaborators",
                      std::string(R"({"app_id": 1, "username": "bob", "role": "support",)") +
                          R"( "permissions": )" + c.permissions + "}");
    ASSERT_NO_FATAL_FAILURE(Open("bob"));
    EXPECT_EQ(h.ui.HasItem("Audit Logs"), c.audit);
    EXPECT_EQ(h.ui.HasItem("App Logs"), c.app);
    for (const auto& [id, path, may] : {std::tuple{int{TabId::AuditLogs}, kAuditLogPath, c.audit},
                                        std::tuple{int{TabId::AppLogs}, kAppLogPath, c.app}}) {
      h.service.ClearJournal();
      h.app->dashboard->SelectTab(id);
      h.ui.Frame();
      EXPECT_EQ(h.app->dashboard->current_tab == id, may) << id;
      if (may) {
        ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading logs..."); }));
        EXPECT_FALSE(h.ui.TextsContaining(" total").empty()) << h.ui.DescribeFrame();
      }
      EXPECT_EQ(h.service.Journal(path).Size(), may ? 1u : 0u) << path;
    }
    h.Stop();
    h.service.Reset();
    h.Start();
  }
}

TEST_F(LogsTabTest, AFailedLoadShowsItsMessageAndRetries) {
  Open("demo");
  // A failure that carries a list all the same is still a failure.
  h.service.AddFault(std::string(R"({"path": ")") + kAppLogPath +
                     R"(", "action": "status", "status": 500, "body": "{\"success\": false,)"
                     R"( \"message\": \"Log store offline\", \"logs\": [{\"event_type\": )"
                     R"(\"key_redeemed\", \"details\": {\"username\": \"ghost\"}}]}"})");
  OpenTab("App Logs");
  EXPECT_TRUE(h.ui.HasText("Log store offline")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("ghost"));
  EXPECT_FALSE(h.ui.HasItem("Next"));
  for (const auto& toast : h.ui.Toasts()) {
    EXPECT_EQ(toast.text.find("Log store offline"), std::string::npos) << "the card says it";
  }

  h.ui.Click("Retry");
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return !h.ui.HasText("Loading logs...") && !h.ui.HasText("Log store offline"); }));
  EXPECT_FALSE(h.ui.TextsContaining(" total").empty()) << h.ui.DescribeFrame();
  EXPECT_EQ(h.service.Journal(kAppLogPath).Size(), 2u) << "the overview's and the retry";
}

TEST_F(LogsTabTest, AnAnswerAfterTheDashboardHasGoneIsDropped) {
  Open("demo");
  // The overview's own look at the audit log is counted before the held one.
  ASSERT_TRUE(h.WaitForQuiet());
  const size_t audits = h.service.Journal(kAuditLogPath).Size();
  h.service.AddFault(std::string(R"({"path": ")") + kAuditLogPath +
                     R"(", "action": "hold", "seconds": 60})");
  h.ui.Click("Audit Logs", 0);
  ASSERT_TRUE(h.ui.HasText("Loading logs..."));
  // Held at the service before the dashboard goes: the tab's going ends a request still on its
  // way there too, which would then never reach it.
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(kAuditLogPath).Size() > audits; }));
  h.ui.Click("##appswitch");
  h.ui.Click("All applications");
  ASSERT_EQ(h.app->dashboard, nullptr);
  h.ReleaseHeld();
  // The held answer comes and is delivered to no one; the home screen goes on.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  EXPECT_EQ(h.service.Journal(kAuditLogPath).Size(), audits + 1);
  EXPECT_EQ(h.app->screen, App::kHome);

  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Audit Logs", 0);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading logs..."); }));
  EXPECT_FALSE(h.ui.TextsContaining(" total").empty()) << h.ui.DescribeFrame();
}

}  // namespace
