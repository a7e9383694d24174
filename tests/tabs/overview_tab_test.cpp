// The Overview tab against devservice's demo data: the counters, the quick actions each user is
// offered, and the two activity panels with their rights, failures and refreshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "tabs/logs/log_events.h"
#include "ui/text_style.h"
#include "ui/time_format.h"

namespace {

using apptest::AppHarness;

// Stands in for a tab this build does not hold yet, so that the quick actions have somewhere to go.
template <int kId>
class StandInTab final : public Tab {
 public:
  explicit StandInTab(DashboardScreen& owner) : Tab(owner) {}
  void Draw() override { ui::Text("stand-in " + std::to_string(kId)); }
  // Matches the factory signature that SetTabFactoryForTesting takes, one instantiation per tab
  // id.
  static std::unique_ptr<Tab> Make(DashboardScreen& owner) {
    return std::make_unique<StandInTab<kId>>(owner);
  }
};

// The same six ids InstallStandIns covers; the destructor and the per-case resets loop over this
// list, so the two must name the same tabs.
constexpr int kStandIns[] = {TabId::Users, TabId::Keys, TabId::Subscriptions, TabId::Variables,
                             TabId::AuditLogs, TabId::AppLogs};
// Both log paths are used as journal keys and as fault paths, so they must match the app's reads
// exactly.
constexpr const char* kAudit = "/api/applications/1/audit-logs";
constexpr const char* kAppLog = "/api/applications/1/app-logs";

class OverviewTabTest : public ::testing::Test {
 protected:
  // The harness is stopped before the factories are cleared, so no running dashboard builds a tab
  // while its factory is being reset to nullptr.
  ~OverviewTabTest() override {
    h.Stop();
    for (int id : kStandIns) SetTabFactoryForTesting(id, nullptr);
  }

  // Called before the dashboard is opened, as every caller here does, so the quick actions and log
  // buttons have a tab to land in.
  void InstallStandIns() {
    SetTabFactoryForTesting(TabId::Users, &StandInTab<TabId::Users>::Make);
    SetTabFactoryForTesting(TabId::Keys, &StandInTab<TabId::Keys>::Make);
    SetTabFactoryForTesting(TabId::Subscriptions, &StandInTab<TabId::Subscriptions>::Make);
    SetTabFactoryForTesting(TabId::Variables, &StandInTab<TabId::Variables>::Make);
    SetTabFactoryForTesting(TabId::AuditLogs, &StandInTab<TabId::AuditLogs>::Make);
    SetTabFactoryForTesting(TabId::AppLogs, &StandInTab<TabId::AppLogs>::Make);
  }

  // Signs in and opens Nebula Launcher (application 1) on its Overview.
  void Open(const std::string& login) {
    // The demo logins all use the password convention login + "-password".
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    h.ui.Click("Nebula Launcher");
    ASSERT_TRUE(h.WaitForText("Recent activity"));
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // What the service answers the owner.
  json::Value OwnerGet(const std::string& path) {
    // The owner's token is fetched once and reused; the long-job test clears it after resetting
    // the service so a fresh one is taken.
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    // Asks the service directly, not through the app, so every expectation comes from the
    // service's own data rather than from what the tab drew.
    const svc::Reply reply = h.service.Api("GET", path, {}, token_);
    EXPECT_EQ(reply.status, 200) << path;
    return reply.body;
  }

  // The texts of one panel (left: audit, right: app log) put together line by line: the pieces
  // of a sentence with copyable words share their line.
  std::vector<std::string> PanelLines(bool right) const {
    // The right panel's heading marks both the column split and the top edge: texts below it and
    // at or right of its x belong to the app-log panel, the rest to the audit panel.
    const float split = h.ui.FindText("Recent app activity")->rect.x;
    const float top = h.ui.FindText("Recent app activity")->rect.y;
    std::vector<const uitest::DrawnText*> texts;
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.rect.y > top && (t.rect.x >= split) == right) texts.push_back(&t);
    }
    // Sorting by y, then x, puts the pieces of one line next to each other from left to right.
    std::sort(texts.begin(), texts.end(), [](auto* a, auto* b) {
      return a->rect.y != b->rect.y ? a->rect.y < b->rect.y : a->rect.x < b->rect.x;
    });
    std::vector<std::string> out;
    float y = -1;
    for (const uitest::DrawnText* t : texts) {
      // A new line starts whenever y changes; pieces must share exactly the same y. For example,
      // "Created variable " at (10, 120) and "day3" at (140, 120) join as "Created variable day3".
      if (out.empty() || t->rect.y != y) out.emplace_back();
      out.back() += t->text;
      y = t->rect.y;
    }
    return out;
  }
  // Matches a whole joined line exactly, not a substring.
  bool PanelShows(bool right, const std::string& line) const {
    const std::vector<std::string> lines = PanelLines(right);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  AppHarness h;
  std::string token_;
};

TEST_F(OverviewTabTest, CountersAreTheApplicationsOwn) {
  Open("demo");
  const json::Value data = OwnerGet("/api/applications/1/manage?paginated=true").Get("data");
  const int64_t keys = data.Get("keys_count").AsInt();
  const int64_t redeemed = data.Get("keys_redeemed_count").AsInt();
  // With more keys than redemptions and at least one redemption, "Unused keys" is a positive
  // number distinct from both totals.
  ASSERT_GT(keys, redeemed);
  ASSERT_GT(redeemed, 0);
  EXPECT_TRUE(h.ui.HasText("Overview"));
  EXPECT_TRUE(h.ui.HasText("Nebula Launcher"));
  for (const auto& [label, value] : std::vector<std::pair<const char*, int64_t>>{
           {"Total keys", keys},
           {"Total users", data.Get("customers_count").AsInt()},
           {"Unused keys", keys - redeemed},
           {"Active subscriptions", data.Get("active_subscriptions_count").AsInt()}}) {
    ASSERT_TRUE(h.ui.HasText(label)) << label;
    // Only checks that the formatted figure is drawn somewhere, not that it sits beside its label.
    EXPECT_TRUE(h.ui.HasText(FormatThousands(value))) << label << " " << value;
  }
}

TEST_F(OverviewTabTest, MoreRedeemedThanKeysShowsNoUnusedKeys) {
  Open("demo");
  // The service's counters are its own; what the tab must not do is show a negative number.
  h.app->dashboard->manage["data"].Set("keys_count", 3);
  h.app->dashboard->manage["data"].Set("keys_redeemed_count", 7);
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText("0"));
  EXPECT_FALSE(h.ui.HasText("-4"));
  EXPECT_TRUE(h.ui.HasText("3")) << "total keys";
}

TEST_F(OverviewTabTest, PanelsShowTheFiveNewestEntriesOfEachLog) {
  Open("demo");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
  // Exactly one read of each log during the opening.
  EXPECT_EQ(h.service.Journal(kAudit).Size(), 1u);
  EXPECT_EQ(h.service.Journal(kAppLog).Size(), 1u);
  const json::Value audit = OwnerGet(kAudit).Get("logs");
  const json::Value app = OwnerGet(kAppLog).Get("logs");
  // More than five entries in each log, so the cut after five is observable.
  ASSERT_GT(audit.Size(), 5u);
  ASSERT_GT(app.Size(), 5u);
  // Pointers into the logs, newest first.
  const std::vector<const json::Value*> audit_newest = SortByTimeDesc(audit, "timestamp");
  const std::vector<const json::Value*> app_newest = SortByTimeDesc(app, "timestamp");
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_TRUE(PanelShows(false, DescribeAuditEvent(*audit_newest[i])))
        << DescribeAuditEvent(*audit_newest[i]);
    EXPECT_TRUE(PanelShows(true, DescribeAppEvent(*app_newest[i], nullptr)))
        << DescribeAppEvent(*app_newest[i], nullptr);
  }
  // Rows are 44 high: five of them, and the sixth newest entry is not among them.
  size_t audit_rows = 0;
  // Every audit row's time line ends with " by " and the user, so counting those lines counts
  // rows.
  for (const std::string& line : PanelLines(false)) {
    if (line.find(" by demo") != std::string::npos) ++audit_rows;
  }
  EXPECT_EQ(audit_rows, 5u) << "each audit row names who did it";
  const std::string sixth = DescribeAuditEvent(*audit_newest[5]);
  bool sixth_repeats = false;
  for (size_t i = 0; i < 5; ++i) sixth_repeats |= DescribeAuditEvent(*audit_newest[i]) == sixth;
  // When the sixth entry describes the same as one of the first five, its absence cannot be
  // checked, so the check is skipped.
  if (!sixth_repeats) {
    EXPECT_FALSE(PanelShows(false, sixth));
  }
}

// Serves the audit log as the body given, whatever the service holds.
void ServeAuditLog(AppHarness& h, const json::Value& body) {
  // A fault rule for the audit path: answer status 200 with this body; the body goes in as dumped
  // text.
  json::Value rule = json::Value::Object();
  rule.Set("path", kAudit);
  rule.Set("action", "status");
  rule.Set("status", 200);
  rule.Set("body", body.Dump());
  h.service.AddFault(rule.Dump());
}

TEST_F(OverviewTabTest, OnlyTheFiveNewestRowsShowWhateverTheOrderReceived) {
  // Three entries is fewer than the panel's five, twelve is more.
  for (const int count : {3, 12}) {
    SCOPED_TRACE(count);
    json::Value body = json::Value::Object();
    body.Set("success", true);
    json::Value& logs = body.Set("logs", json::Value());
    for (int i = 0; i < count; ++i) {
      // For 12 the days come 1, 8, 3, 10, 5, ...; because 7 shares no factor with 3 or 12, each
      // day 1..count appears exactly once.
      const int day = (i * 7) % count + 1;  // every day once, out of order
      json::Value& entry = logs.Push(json::Value::Object());
      entry.Set("action", "create");
      entry.Set("resource_type", "variable");
      entry.Set("resource_id", "day" + std::to_string(day));
      entry.Set("username", "demo");
      entry.Set("timestamp", StrFormat("2025-01-%02dT12:00:00.000Z", day));
    }
    // The fault is added before Open so that the opening read is the one it answers.
    ServeAuditLog(h, body);
    Open("demo");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
    EXPECT_TRUE(PanelShows(false, "Create")) << "the action as a label";
    // Only the newest min(count, 5) days show: for 12, days 8 to 12; for 3, all of them, since
    // every day is above 0.
    const int shown = std::min(count, 5);
    for (int day = 1; day <= count; ++day) {
      EXPECT_EQ(PanelShows(false, "Created variable day" + std::to_string(day)),
                day > count - shown)
          << "day " << day;
    }
    // Each case gets a reset service and a restarted harness, so the fault and the opened
    // dashboard do not carry into the next count.
    h.Stop();
    h.service.Reset();
    h.Start();
  }
}

TEST_F(OverviewTabTest, AnEntryWithoutActionOrUserShowsDashes) {
  // The entry has no action and no username, and its resource id is a number.
  ServeAuditLog(h, json::Parse(
                       R"({"success": true, "logs": [{"resource_type": "backup", "resource_id": 4,)"
                       R"( "timestamp": "2025-03-05T14:07:00.000Z"}]})"));
  Open("demo");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
  const std::string dash = "\xE2\x80\x94";
  EXPECT_TRUE(PanelShows(false, dash)) << "the label";
  // With no action the description line begins with the space before the resource type; the
  // numeric id shows as its digits.
  EXPECT_TRUE(PanelShows(false, " backup 4"));
  // The missing user is shown as the dash after " by ".
  EXPECT_TRUE(PanelShows(false, FormatTime(json::Value("2025-03-05T14:07:00.000Z"), true) +
                                    " by " + dash));
}

TEST_F(OverviewTabTest, QuickActionsFollowTheUsersRightsAndTheTabsThisBuildHolds) {
  const struct {
    const char* login;
    bool stand_ins;
    std::vector<const char*> shown;
    std::vector<const char*> hidden;
  } cases[] = {
      {"demo", true, {"Generate keys", "View users", "Manage variables", "Subscriptions"}, {}},
      // alice: keys with generation, users, variables; no subscription types
      {"alice", true, {"Generate keys", "View users", "Manage variables"}, {"Subscriptions"}},
      // bob: users only
      {"bob", true, {"View users"}, {"Generate keys", "Manage variables", "Subscriptions"}},
      // no button leads into a tab this build does not hold
      {"demo", false, {}, {"Generate keys", "View users", "Manage variables", "Subscriptions"}},
  };
  for (const auto& c : cases) {
    // The trace names the login and whether the other tabs were removed, since "demo" appears in
    // two cases.
    SCOPED_TRACE(std::string(c.login) + (c.stand_ins ? "" : " without the other tabs"));
    if (c.stand_ins) {
      InstallStandIns();
    } else {
      // Removing the tabs, rather than standing them in, leaves the quick actions nowhere to go,
      // so every button must be hidden.
      for (int id : kStandIns) RemoveTabForTesting(id);
    }
    Open(c.login);
    for (const char* label : c.shown) EXPECT_TRUE(h.ui.HasItem(label)) << label;
    for (const char* label : c.hidden) EXPECT_FALSE(h.ui.HasItem(label)) << label;
    // The heading is drawn only when at least one action is.
    EXPECT_EQ(h.ui.HasText("Quick actions"), !c.shown.empty()) << "no heading over no actions";
    h.Stop();
    h.service.Reset();
    for (int id : kStandIns) SetTabFactoryForTesting(id, nullptr);
    h.Start();
  }
}

TEST_F(OverviewTabTest, GenerateKeysHandsTheKeysTabItsAction) {
  InstallStandIns();
  // Bob is granted viewing of keys and users but no generation right.
  h.service.Control("POST", "collaborators",
                    R"({"app_id": 1, "username": "bob", "role": "support",)"
                    R"( "permissions": {"can_view_keys": true, "can_view_users": true}})");
  Open("bob");
  EXPECT_TRUE(h.ui.HasItem("View users"));
  EXPECT_FALSE(h.ui.HasItem("Generate keys")) << "bob sees Keys but may not generate";

  h.Stop();
  h.service.Reset();
  InstallStandIns();
  h.Start();
  Open("alice");
  h.ui.Click("Generate keys");
  // The click switches to the Keys tab and leaves "generate-keys" as the pending action for that
  // tab to take up.
  EXPECT_EQ(h.app->dashboard->current_tab, TabId::Keys);
  EXPECT_EQ(h.app->dashboard->pending_action, "generate-keys");
  EXPECT_TRUE(h.ui.HasText("stand-in 2"));
  // The quick actions live on the Overview, so the test returns there before the next button.
  h.ui.Click("Overview");
  h.ui.Click("View users");
  EXPECT_EQ(h.app->dashboard->current_tab, TabId::Users);
}

TEST_F(OverviewTabTest, EachPanelLeadsIntoItsWholeLog) {
  InstallStandIns();
  Open("demo");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
  for (const auto& [button, tab] : {std::pair{"View all activity", int{TabId::AuditLogs}},
                                    std::pair{"View all app logs", int{TabId::AppLogs}}}) {
    // The previous round's click left the dashboard on another tab, so each round first returns to
    // the Overview.
    h.ui.Click("Overview");
    h.ui.Click(button);
    EXPECT_EQ(h.app->dashboard->current_tab, tab) << button;
  }
}

TEST_F(OverviewTabTest, WithoutTheRightAPanelSaysSoAndAsksNothing) {
  Open("bob");
  // Bob lacks both log rights: each panel shows the caption, and neither log is read.
  EXPECT_EQ(h.ui.TextsContaining("Activity access required").size(), 2u) << "both panels";
  EXPECT_EQ(h.service.Journal(kAudit).Size(), 0u);
  EXPECT_EQ(h.service.Journal(kAppLog).Size(), 0u);
}

TEST_F(OverviewTabTest, ARightGainedLaterLoadsItsPanelWithTheNewData) {
  Open("bob");
  // The new grant adds recent activity but no app-log right, so only the audit panel may load.
  h.service.Control("POST", "collaborators",
                    R"({"app_id": 1, "username": "bob", "role": "support",)"
                    R"( "permissions": {"can_view_users": true, "view_recent_activity": true}})");
  // The key press is sent without settling, so the waits below watch the new rights arrive and
  // then the audit read go out.
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.service.Journal(kAudit).Size() == 1; }))
      << "the panel asks once the new rights have arrived";
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
  const json::Value audit = OwnerGet(kAudit).Get("logs");
  EXPECT_TRUE(PanelShows(false, DescribeAuditEvent(*SortByTimeDesc(audit, "timestamp")[0])));
  // The app-log panel alone keeps its caption, and its log is still never read.
  EXPECT_EQ(h.ui.TextsContaining("Activity access required").size(), 1u) << "the app log";
  EXPECT_EQ(h.service.Journal(kAppLog).Size(), 0u);
}

TEST_F(OverviewTabTest, AFailedLogShowsItsCaptionAndTheOtherPanelStillLoads) {
  // A failure that carries a list all the same is still a failure, and so is a success whose
  // log is no list.
  const char* kFailedWithAList =
      R"("status": 500, "body": "{\"success\": false, \"message\": \"boom\",)"
      R"( \"logs\": [{\"action\": \"create\"}]}")";
  // A 200 whose logs member is a string, not a list.
  const char* kNoList = R"("status": 200, "body": "{\"success\": true, \"logs\": \"boom\"}")";
  const struct {
    const char* path;
    const char* caption;
    bool right;
    const char* answer;
  } cases[] = {
      {kAudit, "Failed to load activity", false, kFailedWithAList},
      {kAppLog, "Failed to load app activity", true, kFailedWithAList},
      {kAudit, "Failed to load activity", false, kNoList},
      {kAppLog, "Failed to load app activity", true, kNoList},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + c.answer);
    // Builds {"path": "<path>", "action": "status", <answer>} by string concatenation; the answer
    // strings supply status and body.
    h.service.AddFault(std::string(R"({"path": ")") + c.path + R"(", "action": "status", )" +
                       c.answer + "}");
    Open("demo");
    ASSERT_TRUE(h.ui.WaitForText(c.caption));
    EXPECT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
    EXPECT_FALSE(PanelShows(!c.right, "Failed to load activity"));
    // At least five lines: the other panel's rows loaded despite the failure beside it.
    EXPECT_GE(PanelLines(!c.right).size(), 5u) << "the other panel has its rows";
    // The service's message "boom" must not reach any toast.
    for (const auto& toast : h.ui.Toasts()) EXPECT_EQ(toast.text.find("boom"), std::string::npos);

    // The header's refresh asks again, and this time it answers.
    h.ui.Click("refresh");
    ASSERT_TRUE(h.ui.WaitUntil(
        [&] { return !h.ui.HasText(c.caption) && !h.ui.HasText("Loading activity..."); }));
    EXPECT_GE(PanelLines(c.right).size(), 5u);
    // The read answered by the fault leaves no journal entry, so the single entry is the refresh's
    // own read.
    EXPECT_EQ(h.service.Journal(c.path).Size(), 1u) << "journalled: the refresh, not the fault";
    h.Stop();
    h.service.Reset();
    h.Start();
  }
}

// A refresh while a log's read is held back replaces that read: the panel keeps its rows, and
// one copy of the read is out at a time.
TEST_F(OverviewTabTest, ARefreshWhileTheLogsAreOnTheirWayReplacesTheReadStillOut) {
  Open("demo");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading activity..."); }));
  // Holds the next two reads of the audit log for up to 60 seconds.
  h.service.AddFault(std::string(R"({"path": ")") + kAudit +
                     R"(", "action": "hold", "seconds": 60, "times": 2})");
  for (size_t press = 1; press <= 2; ++press) {
    h.ui.Click("refresh");
    // The opening read makes one entry and each press adds one: after the second press the journal
    // holds 3.
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(kAudit).Size() == 1 + press; }))
        << "refresh " << press << " sent no read of the audit log";
    // Only one request is out: the newer refresh replaced the held read rather than adding to it.
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 1; }))
        << h.http->Outstanding() << " requests out";
    EXPECT_FALSE(h.ui.HasText("Loading activity...")) << "the rows read before stay";
    EXPECT_GE(PanelLines(false).size(), 5u);
  }
  ASSERT_TRUE(h.ReleaseHeld());
  EXPECT_EQ(h.service.Journal(kAudit).Size(), 3u);
  EXPECT_GE(PanelLines(false).size(), 5u);
  // The manage record is read three times too: at the opening and on each refresh.
  EXPECT_EQ(h.service.Journal("/api/applications/1/manage").Size(), 3u);
}

// ---- After a long job ----

// The figure of the "Total keys" tile: the text drawn closest under its label.
std::string TotalKeysShown(const uitest::UiDriver& ui) {
  // Returns an empty string when the label is not drawn.
  const uitest::DrawnText* label = ui.FindText("Total keys");
  if (!label) return {};
  const uitest::DrawnText* below = nullptr;
  for (const uitest::DrawnText& t : ui.Texts()) {
    // Skips texts at or above the label and those more than 60 px to either side of it; the
    // nearest remaining text below is the figure.
    if (t.rect.y <= label->rect.y || std::abs(t.rect.x - label->rect.x) > 60) continue;
    if (!below || t.rect.y < below->rect.y) below = &t;
  }
  return below ? below->text : std::string();
}

// When an import of keys or a rollback ends, the counters drawn before it are read again.
TEST_F(OverviewTabTest, TheCountersShowWhatALongJobLeft) {
  const struct {
    const char* name;
    // Each job starts on the dashboard and returns once the job has ended.
    std::function<void(AppHarness&)> run;  // from the dashboard to the job's end
  } jobs[] = {
      {"an import of keys",
       [](AppHarness& a) {
         a.ui.Click("Keys");
         // The Keys tab's reads must finish before its controls are used.
         ASSERT_TRUE(a.WaitForQuiet());
         a.ui.Click("Generate");
         a.ui.Click("Paste keys");
         // Two keys, one per line, to match the "2 key(s) imported" report.
         a.ui.TypeInto("##paste", "NEBU-FRESH-0001\nNEBU-FRESH-0002");
         a.ui.Click("Check & import");
         ASSERT_TRUE(a.ui.WaitForText("2 key(s) imported")) << a.ui.DescribeFrame();
         a.ui.Frame();  // the dialog takes its new height in the frame after the switch
         a.ui.Click("Done");
       }},
      {"a rollback",
       [](AppHarness& a) {
         a.ui.Click("Backup & restore");
         ASSERT_TRUE(a.WaitForText("Download a backup"));
         ASSERT_TRUE(a.WaitForQuiet());
         a.Press("Roll back", 2);
         ASSERT_TRUE(a.WaitForText("Roll back this app"));
         // The rollback is confirmed only after the word is typed.
         a.ui.TypeInto("##confirm_text", "ROLLBACK");
         a.ui.Click("Roll back", 3);
         // The job's end is told by a toast starting "Rolled back: ".
         const auto reported = [&] {
           for (const uitest::ShownToast& t : a.ui.Toasts()) {
             if (t.text.starts_with("Rolled back: ")) return true;
           }
           return false;
         };
         ASSERT_TRUE(a.ui.WaitUntil(reported)) << a.ui.DescribeFrame();
       }},
  };
  // The service's own key count, read fresh each time.
  const auto keys_held = [&] {
    const json::Value data = OwnerGet("/api/applications/1/manage?paginated=true").Get("data");
    return data.Get("keys_count").AsInt();
  };
  for (const auto& job : jobs) {
    SCOPED_TRACE(job.name);
    // Every job starts from a reset service; the backup control is given a job length of half a
    // second, and the owner's token is fetched again.
    h.Stop();
    h.service.Reset();
    ASSERT_EQ(h.service.Control("POST", "backup", R"({"job_seconds": 0.5})").status, 200);
    token_.clear();
    h.Start();
    Open("demo");
    const int64_t before = keys_held();
    // Before the job, the tile must already agree with the service.
    ASSERT_EQ(TotalKeysShown(h.ui), FormatThousands(before)) << h.ui.DescribeFrame();
    job.run(h);
    const int64_t after = keys_held();
    // If the job left the count unchanged, the check below would prove nothing.
    ASSERT_NE(after, before) << "the job changed the keys";
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Click("Overview");
    // Back on the Overview, the tile must show the count the job left.
    EXPECT_EQ(TotalKeysShown(h.ui), FormatThousands(after));
  }
}

}  // namespace
