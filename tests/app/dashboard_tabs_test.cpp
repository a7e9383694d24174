// The dashboard driving its tabs: when they are created, opened, told of new application data,
// refreshed and drawn, and which rows the navigation offers. Probe tabs stand in the registry for
// tabs this build does not hold yet; they record what the dashboard asked of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "ui/text_style.h"

namespace {

using apptest::AppHarness;

std::vector<std::string> g_calls;

template <int kId>
class ProbeTab final : public Tab {
 public:
  explicit ProbeTab(DashboardScreen& owner) : Tab(owner) { Note("create"); }
  ~ProbeTab() override { Note("destroy"); }
  void Draw() override { ui::Text("probe " + std::to_string(kId)); }
  void OnOpen() override { Note("open"); }
  void OnAppDataLoaded() override { Note("data"); }
  static std::unique_ptr<Tab> Make(DashboardScreen& owner) {
    return std::make_unique<ProbeTab<kId>>(owner);
  }

 private:
  static void Note(const char* what) { g_calls.push_back(std::to_string(kId) + " " + what); }
};

// Probes for Overview, Users and Keys for the length of a test; Subscriptions is taken out of the
// build to show that a tab the build does not hold gets no row.
class DashboardTabs : public ::testing::Test {
 protected:
  DashboardTabs() {
    g_calls.clear();
    SetTabFactoryForTesting(TabId::Overview, &ProbeTab<TabId::Overview>::Make);
    SetTabFactoryForTesting(TabId::Users, &ProbeTab<TabId::Users>::Make);
    SetTabFactoryForTesting(TabId::Keys, &ProbeTab<TabId::Keys>::Make);
    RemoveTabForTesting(TabId::Subscriptions);
  }
  ~DashboardTabs() override {
    h.Stop();
    for (int id : {TabId::Overview, TabId::Users, TabId::Keys, TabId::Subscriptions}) {
      SetTabFactoryForTesting(id, nullptr);
    }
  }

  void Open(const char* login, const char* password) {
    ASSERT_TRUE(h.SignIn(login, password));
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    h.ui.Click("Nebula Launcher");
    ASSERT_TRUE(h.WaitForText("probe 0"));
  }
  size_t ManageLoads() { return h.service.Journal("/api/applications/1/manage").Size(); }
  void PressF5(int times) {
    h.ui.PressNoSettle(ui::Key::F5, times);
  }

  AppHarness h;
};

TEST_F(DashboardTabs, TheFirstLoadCreatesAndOpensOnlyTheOverview) {
  Open("demo", "demo-password");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"0 create", "0 open"}));
  EXPECT_TRUE(h.ui.HasItem("Overview"));
  EXPECT_TRUE(h.ui.HasItem("Users"));
  EXPECT_TRUE(h.ui.HasItem("Keys"));
  EXPECT_FALSE(h.ui.HasItem("Subscriptions")) << "no row for a tab this build does not hold";
  EXPECT_EQ(h.app->dashboard->SubscriptionNames().size(), 4u) << "the application's four types";
  EXPECT_EQ(h.app->dashboard->OwnerUserId(), h.app->session.user.Get("id").ToString());
}

TEST_F(DashboardTabs, ATabOpensOnceAndF5RefreshesItWithOneReload) {
  Open("demo", "demo-password");
  g_calls.clear();
  h.ui.Click("Keys");
  EXPECT_TRUE(h.ui.HasText("probe 2"));
  h.ui.Click("Overview");
  h.ui.Click("Keys");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"2 create", "2 open"})) << "opened once";

  g_calls.clear();
  const size_t loads = ManageLoads();
  PressF5(2);  // two presses in one frame
  EXPECT_EQ(g_calls, (std::vector<std::string>{"2 open"})) << "one refresh, through OnOpen";
  ASSERT_TRUE(h.ui.WaitUntil([&] { return g_calls.size() == 3; }));
  EXPECT_EQ(ManageLoads(), loads + 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"2 open", "0 data", "2 data"}))
      << "every created tab hears of the new data, in identifier order";

  g_calls.clear();
  h.ui.Click("Users");
  EXPECT_EQ(g_calls, (std::vector<std::string>{"1 create", "1 open"}))
      << "a tab created later never hears of earlier loads";
}

TEST_F(DashboardTabs, AReloadThatWithdrawsTheCurrentTabGoesBackToTheOverview) {
  Open("bob", "bob-password");  // may see Users, not Keys
  EXPECT_FALSE(h.ui.HasItem("Keys"));
  h.ui.Click("Users");
  ASSERT_EQ(h.app->dashboard->current_tab, TabId::Users);
  h.service.Control("POST", "collaborators",
                    R"({"app_id": 1, "username": "bob", "role": "support", "permissions": {}})");
  g_calls.clear();
  PressF5(1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard->current_tab == TabId::Overview; }));
  EXPECT_EQ(std::count(g_calls.begin(), g_calls.end(), "0 open"), 0)
      << "the overview was opened at the first load already";
  EXPECT_FALSE(h.ui.HasItem("Users"));
}

TEST_F(DashboardTabs, LeavingTheDashboardDestroysItsTabs) {
  Open("demo", "demo-password");
  h.ui.Click("Keys");
  g_calls.clear();
  h.ui.Click("##appswitch");
  h.ui.Click("All applications");
  std::sort(g_calls.begin(), g_calls.end());
  EXPECT_EQ(g_calls, (std::vector<std::string>{"0 destroy", "2 destroy"}));
  EXPECT_EQ(h.app->dashboard, nullptr);
}

// A tab that reloads the data after a change waits for the reload (to reopen what it edited): when
// a newer reload replaces its request, it still hears of the answer, once.
TEST_F(DashboardTabs, AReloadReplacedByANewerOneStillRunsItsCompletion) {
  Open("demo", "demo-password");
  ASSERT_TRUE(h.WaitForQuiet());
  const size_t loads = ManageLoads();
  h.service.AddFault(
      R"({"path": "/api/applications/1/manage", "action": "hold", "times": null, "seconds": 60})");
  int first = 0;
  int second = 0;
  h.app->dashboard->ReloadManage([&first] { ++first; });
  ASSERT_TRUE(h.WaitForService([&] { return ManageLoads() == loads + 1; }));
  h.app->dashboard->ReloadManage([&second] { ++second; });
  ASSERT_TRUE(h.WaitForService([&] { return ManageLoads() == loads + 2; }));
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 1; }))
      << "the replaced reload still holds a worker";
  EXPECT_EQ(first + second, 0);

  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(ManageLoads(), loads + 2);
}

TEST_F(DashboardTabs, AFailedFirstLoadOffersARetry) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
  h.service.AddFault(R"({"path": "/api/applications/1/manage", "action": "status", "status": 500})");
  h.ui.Click("Nebula Launcher");
  ASSERT_TRUE(h.ui.WaitForText("Retry"));
  EXPECT_TRUE(g_calls.empty());
  PressF5(1);
  EXPECT_TRUE(g_calls.empty()) << "F5 does nothing before the first load";
  h.ui.Click("Retry");
  ASSERT_TRUE(h.WaitForText("probe 0"));
  EXPECT_EQ(g_calls, (std::vector<std::string>{"0 create", "0 open"}));
}

// The lists of the application data as its tabs read them: each left out (the service leaves out
// what the user may not see) or a list, in the shapes its tab reads; anything else in its place
// makes the answer no application data.
TEST(DashboardHelpers, TheApplicationDataHoldsItsListsAsLists) {
  const struct {
    const char* answer;
    bool listed;
  } cases[] = {
      {R"({"data": {"keys_count": 3}})", true},
      {R"({"data": {"subscriptions": [], "variables": [{"name": "a"}],
           "user_variable_definitions": [], "data_variables": [], "file_proxies": [],
           "hwid": {"customers": []}, "blacklist": {"entries": []}}})",
       true},
      {R"({"data": {"file_proxies": {"entries": []}, "blacklist": []}})", true},
      {R"({"subscriptions": ["basic"], "keys_count": 3})", true},  // the older answer: the data
      {R"({"data": "x"})", false},
      {R"({"data": null})", false},
      {R"({"data": {"subscriptions": "basic"}})", false},
      {R"({"data": {"variables": {"1": {"name": "a"}}}})", false},
      {R"({"data": {"user_variable_definitions": 7}})", false},
      {R"({"data": {"data_variables": null}})", false},
      {R"({"data": {"file_proxies": {"entries": "x"}}})", false},
      {R"({"data": {"file_proxies": {}}})", false},
      {R"({"data": {"hwid": []}})", false},
      {R"({"data": {"hwid": {}}})", false},
      {R"({"data": {"hwid": {"customers": {"1": {}}}}})", false},
      {R"({"data": {"blacklist": "x"}})", false},
      {R"({"data": {"blacklist": {"entries": 7}}})", false},
      {R"({"subscriptions": {}})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AppDataListed(json::Parse(c.answer)), c.listed) << c.answer;
  }
}

TEST(DashboardHelpers, NewestFirstKeepsTheOrderOfEqualTimes) {
  const json::Value array = json::Parse(
      R"([{"t": "2024-01-02T00:00:00Z", "n": 1}, {"t": 1704067200, "n": 2},)"
      R"( {"t": 1704153600000, "n": 3}, {"t": "2024-01-03T00:00:00Z", "n": 4}])");
  std::vector<int64_t> order;
  for (const json::Value* item : SortByTimeDesc(array, "t")) order.push_back(item->Get("n").AsInt());
  EXPECT_EQ(order, (std::vector<int64_t>{4, 1, 3, 2})) << "equal times keep their order";
}

// The title rows of the tabs whose lists they count: while a list's first answer is on its way the
// row shows no figure (never "0 total"), and once it has answered the figure the answer brought.
TEST(DashboardHeaders, NoFigureUntilTheListHasAnswered) {
  const struct {
    const char* tab;        // the sidebar's row
    const char* path;       // the list's read
    const char* figure;     // a part of every text that gives the list's figure
    const char* answered;   // the figure with the demo data
  } cases[] = {
      {"Keys", "/api/applications/1/keys", " total", "420 total"},
      {"Users", "/api/applications/1/customers", " total", "320 total"},
      {"Collaborators", "/api/applications/1/collaborators", "collaborator(s)",
       "2 collaborator(s)"},
      {"Chat", "/api/applications/1/chat", "Total messages",
       "Total messages: 834  \xC2\xB7  Rooms: 5  \xC2\xB7  Participants: 72"},
      {"Chat", "/api/applications/1/chat", "Muted (", "Muted (3)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + ": " + c.answered);
    AppHarness h;
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    ASSERT_TRUE(h.WaitForQuiet());
    h.service.AddFault(std::string(R"({"method": "GET", "path": ")") + c.path +
                       R"(", "action": "hold", "seconds": 60})");
    h.ui.Click(c.tab);
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(c.path).Size() == 1; }));
    h.ui.Settle();
    for (const auto* text : h.ui.TextsContaining(c.figure)) {
      ADD_FAILURE() << "\"" << text->text << "\" shown while the list loads";
    }

    h.service.ClearFaults();
    ASSERT_TRUE(h.ReleaseHeld());
    EXPECT_TRUE(h.WaitForText(c.answered)) << h.ui.DescribeFrame();
  }
}

}  // namespace
