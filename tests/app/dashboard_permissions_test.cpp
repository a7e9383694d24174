// The rights a dashboard reads from the service: coarse grants expanded into fine flags, the owner
// rule, and which tabs each user is offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_harness.h"
#include "screens/dashboard/dashboard_permissions.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::AppHarness;

// Builds the rights the way the dashboard holds them after a load. The flags are parsed and
// expanded by Normalise, and only then is the owner bit set. Tests that go through this helper
// therefore see coarse grants already turned into fine flags.
DashboardPermissions Rights(const char* flags_json, bool owner = false) {
  DashboardPermissions rights;
  rights.flags = json::Parse(flags_json);
  DashboardPermissions::Normalise(rights.flags);
  rights.is_owner = owner;
  return rights;
}

// Probes ids -1 through 19, one past each end of the 0..18 range the owner is offered, so an
// out-of-range id that IsTabVisible accepted would show up here. The loop runs upward, so the
// result is in ascending id order, the order the expected lists use.
std::vector<int> VisibleTabs(const DashboardPermissions& rights) {
  std::vector<int> tabs;
  for (int tab = -1; tab <= 19; ++tab) {
    if (rights.IsTabVisible(tab)) tabs.push_back(tab);
  }
  return tabs;
}

TEST(DashboardPermissions, CoarseGrantsExpandUnlessTheServiceSentAFineFlag) {
  struct Case {
    const char* name;
    const char* flags;
    const char* key;
    const char* expect;  // the member after expansion, as JSON; "null" when absent
  };
  // The second case shows that one explicit fine flag, even false, stops its whole rule:
  // can_view_hwid also stays absent, not only the flag that was sent.
  const Case cases[] = {
      {"manage_hwid grants both flags", R"({"manage_hwid": true})", "can_edit_hwid", "true"},
      {"an explicit false blocks the rule", R"({"manage_hwid": true, "can_edit_hwid": false})",
       "can_view_hwid", "null"},
      {"the source is read leniently", R"({"manage_subscriptions": "1"})",
       "can_view_subscription_types", "true"},
      {"one source opens two rules", R"({"manage_subscriptions": 1})",
       "can_edit_user_subscriptions", "true"},
      {"manage_variables opens the definitions too", R"({"manage_variables": true})",
       "can_edit_user_var_defs", "true"},
      {"manage_managers opens collaborators", R"({"manage_managers": true})",
       "can_view_collaborators", "true"},
      {"a false source grants nothing", R"({"manage_chat": false})", "can_view_chat", "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value flags = json::Parse(c.flags);
    DashboardPermissions::Normalise(flags);
    // Comparing the dumped text rather than a bool tells JSON true apart from "true" or 1. An
    // expansion that wrote the source's own lenient value would therefore fail.
    EXPECT_EQ(flags.Get(c.key).Dump(false), c.expect);
  }
}

// Each coarse grant alone, and the fine flags it must open: no more, no fewer.
TEST(DashboardPermissions, EachCoarseGrantOpensExactlyItsFineFlags) {
  const struct {
    const char* source;
    std::vector<std::string> opens;
  } grants[] = {
      {"manage_subscriptions",
       {"can_edit_subscription_types", "can_edit_user_subscriptions",
        "can_view_subscription_types", "can_view_user_subscriptions"}},
      {"manage_user_subscriptions", {"can_edit_user_subscriptions", "can_view_user_subscriptions"}},
      {"manage_subscription_types", {"can_edit_subscription_types", "can_view_subscription_types"}},
      {"manage_variables",
       {"can_edit_user_var_defs", "can_edit_variables", "can_view_user_var_defs",
        "can_view_variables"}},
      {"manage_data_variables", {"can_edit_data_variables", "can_view_data_variables"}},
      {"manage_blacklist", {"can_edit_blacklist", "can_view_blacklist"}},
      {"manage_hwid", {"can_edit_hwid", "can_view_hwid"}},
      {"manage_file_proxies", {"can_edit_file_proxies", "can_view_file_proxies"}},
      {"manage_chat", {"can_edit_chat", "can_view_chat"}},
      {"manage_responses", {"can_edit_responses", "can_view_responses"}},
      {"manage_managers", {"can_edit_collaborators", "can_view_collaborators"}},
  };
  for (const auto& grant : grants) {
    SCOPED_TRACE(grant.source);
    // Starts from an object holding only the source, so every other member present after Normalise
    // was added by that one grant.
    json::Value flags = json::Value::Object();
    flags.Set(grant.source, true);
    DashboardPermissions::Normalise(flags);
    std::vector<std::string> opened;
    for (const auto& [key, value] : flags.members) {
      if (key == grant.source) continue;
      // Each opened flag must be JSON true, since Has accepts nothing else.
      EXPECT_EQ(value.Dump(false), "true") << key;
      opened.push_back(key);
    }
    // The sorted keys are compared with opens as written, so each expected list must stay in
    // alphabetical order.
    std::sort(opened.begin(), opened.end());
    EXPECT_EQ(opened, grant.opens);
  }
}

TEST(DashboardPermissions, OnlyTheJsonTrueGrantsAndTheOwnerPassesEveryTest) {
  // Fine flags are read strictly: the string "true" and the number 1 grant nothing. Coarse sources
  // are read leniently in the expansion test above.
  EXPECT_FALSE(Rights(R"({"can_view_keys": "true"})").Has("can_view_keys"));
  EXPECT_FALSE(Rights(R"({"can_view_keys": 1})").Has("can_view_keys"));
  EXPECT_TRUE(Rights(R"({"can_view_keys": true})").Has("can_view_keys"));
  // The owner passes Has even for a flag name the service never sends.
  EXPECT_TRUE(Rights("{}", true).Has("anything"));
  EXPECT_FALSE(Rights("{}", true).HasAny({})) << "an empty list is false, also for the owner";
  EXPECT_TRUE(Rights(R"({"can_edit_chat": true})").HasAny({"can_view_chat", "can_edit_chat"}));
  EXPECT_FALSE(DashboardPermissions{}.Has("can_view_keys")) << "nothing before the first load";
}

TEST(DashboardPermissions, TheTabsEachUserIsOffered) {
  struct Case {
    const char* name;
    const char* flags;
    bool owner;
    std::vector<int> tabs;
  };
  // The "reset-all" case shows a tab can open through a flag other than its coarse grant: tab 7
  // opens without manage_hwid. In the "forum, portal, logs and stats" case, five flags together
  // open tabs 11 to 15.
  const Case cases[] = {
      {"owner with no flags: all 19", "{}", true,
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
      {"nothing granted: Overview", "{}", false, {0}},
      {"manage_hwid opens HWID", R"({"manage_hwid": true})", false, {0, 7}},
      {"an explicit false keeps HWID shut", R"({"manage_hwid": true, "can_edit_hwid": false})",
       false, {0}},
      {"reset-all alone opens HWID", R"({"can_reset_all_hwids": true})", false, {0, 7}},
      {"text is no grant", R"({"can_view_keys": "true"})", false, {0}},
      {"forum, portal, logs and stats",
       R"({"can_edit_badges": true, "can_view_oauth": true, "manage_audit_logs": true,)"
       R"( "can_view_app_logs": true, "view_stats": true})",
       false, {0, 11, 12, 13, 14, 15}},
      {"settings by the self-ban flag", R"({"can_edit_selfban_blacklist": true})", false, {0, 17}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rights runs Normalise, so coarse grants such as manage_hwid reach IsTabVisible exactly as
    // they would after a real load.
    EXPECT_EQ(VisibleTabs(Rights(c.flags, c.owner)), c.tabs);
  }
}

TEST(DashboardPermissions, ACollaboratorGetsWhatTheServiceStoredForThem) {
  struct Case {
    const char* login;
    const char* password;
    std::vector<int> tabs;
  };
  // The expected tabs follow from what the service stores for each login: bob holds two grants,
  // and demo is offered the full 0..18 range.
  const Case cases[] = {
      {"bob", "bob-password", {0, 1, 7}},  // can_view_users and manage_hwid
      {"demo", "demo-password",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    // Each case gets its own harness, so the session signed in for one login cannot leak into the
    // next.
    AppHarness h;
    ASSERT_TRUE(h.SignIn(c.login, c.password));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    // The rights are read from the live dashboard, so this checks the loaded rights against the
    // same visibility rule as the cases above.
    EXPECT_EQ(VisibleTabs(h.app->dashboard->rights), c.tabs);
  }
}

}  // namespace
