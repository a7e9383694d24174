// The HWID tab against devservice's demo data: the policy loaded, edited and saved (and what a
// save refuses), one customer's reset and the reset of all, the older flat records, failures,
// and what collaborators with fewer rights are offered.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "ui/context_internal.h"

namespace {

using apptest::AppHarness;

constexpr const char* kSettings = "/api/applications/1/hwid-settings";
constexpr const char* kResetAll = "/api/applications/1/hwid/reset-all";
constexpr const char* kManage = "/api/applications/1/manage";

class HwidTabTest : public ::testing::Test {
 protected:
  ~HwidTabTest() override { h.Stop(); }

  // Signs in and opens Nebula Launcher's HWID tab; waits for the text that shows it has loaded.
  void Open(const std::string& login, const char* loaded = "Customers") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("HWID");
    ASSERT_TRUE(h.WaitForText(loaded)) << h.ui.DescribeFrame();
    // The policy card takes its new height in the next frames: rows are found where they stay.
    h.ui.Settle();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  json::Value Owner(const char* method, const std::string& path, const std::string& body = {}) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api(method, path, body, token_);
    EXPECT_EQ(reply.status, 200) << path;
    return reply.body;
  }

  json::Value Stored() { return Owner("GET", kSettings).Get("settings"); }

  // The customers as the service now lists them to the owner (held by value: a loop over a
  // member of a temporary would outlive it).
  json::Value Customers() {
    return Owner("GET", kManage).Get("data").Get("hwid").Get("customers");
  }

  // A customer with a binding the service resets without force, whose row the table shows.
  json::Value VisibleBoundCustomer() {
    const json::Value customers = Customers();
    for (const json::Value& c : customers.array) {
      const json::Value& st = c.Get("state");
      const std::string& name = c.Get("username").AsString();
      if (!st.Get("current").AsString().empty() && st.Get("can_reset").AsBool(false) &&
          h.ui.HasText(name)) {
        return c;
      }
    }
    return {};
  }

  bool CustomerBound(const std::string& id) {
    const json::Value customers = Customers();
    for (const json::Value& c : customers.array) {
      if (c.Get("id").ToString() == id) return !c.Get("state").Get("current").AsString().empty();
    }
    ADD_FAILURE() << "no customer " << id;
    return false;
  }

  AppHarness h;
  std::string token_;
};

TEST_F(HwidTabTest, ThePolicyIsShownEditedAndSavedOnce) {
  Open("demo", "Save settings");
  // The demo policy: a cooldown of one day and a reset every 30 days.
  EXPECT_EQ(h.ui.FieldText("##cdv"), "1");
  EXPECT_EQ(h.ui.FieldText("##aiv"), "30");
  EXPECT_FALSE(h.ui.TextsContaining("by demo@velmora.dev").empty()) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.TextsContaining("Manual cooldown 1d").empty());
  EXPECT_FALSE(h.ui.TextsContaining("Auto reset every 30d").empty());

  h.ui.TypeInto("##cdv", "1.5");
  h.ui.Click("##cdu");
  h.ui.Click("hours");
  h.ui.TypeInto("##aiv", "2");
  h.ui.Click("##aiu");
  h.ui.Click("weeks");
  h.ui.Click("Enable HWID lock");

  h.service.AddFault(
      R"({"path": "/api/applications/1/hwid-settings", "method": "POST", "action": "hold",
          "seconds": 60})");
  h.service.ClearJournal();
  const Rect save = h.ui.RectOf("Save settings");
  h.ui.ClickNoSettle("Save settings");
  h.ui.ClickAt(Vec2{save.x + save.w / 2, save.y + save.h / 2});
  h.WaitForService([&] { return h.service.Journal(kSettings).Size() >= 1; });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("HWID settings saved"); }));
  ASSERT_EQ(h.service.Journal(kSettings).Size(), 1u) << "a double click saves once";
  EXPECT_EQ(h.service.Journal(kSettings).At(0).Get("body").Get("settings").Dump(),
            R"({"enabled":false,"manual_reset_cooldown_seconds":5400,"auto_reset_enabled":true,)"
            R"("auto_reset_interval_seconds":1209600})");
  const json::Value stored = Stored();
  EXPECT_FALSE(stored.Get("enabled").AsBool(true));
  EXPECT_EQ(stored.Get("manual_reset_cooldown_seconds").AsInt(), 5400);
  EXPECT_EQ(stored.Get("auto_reset_interval_seconds").AsInt(), 1209600);
  // The answer's policy is shown in the largest whole unit.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FieldText("##cdv") == "90"; }));
  EXPECT_FALSE(h.ui.TextsContaining("Manual cooldown 90m").empty());
  EXPECT_FALSE(h.ui.TextsContaining("Auto reset every 2w").empty());
}

TEST_F(HwidTabTest, ASaveThatIsRefusedOrFailsKeepsWhatWasTyped) {
  Open("demo", "Save settings");
  const json::Value before = Stored();
  h.service.ClearJournal();
  const struct {
    const char* cooldown;
    const char* interval;
    const char* toast;
  } refused[] = {
      // The field takes only digits, signs and points: what it lets through that is no number
      // of zero or more is refused, never sent as 0.
      {"1.2.3", "30", "Manual reset cooldown must be a number of zero or more"},
      {"-", "30", "Manual reset cooldown must be a number of zero or more"},
      {"", "30", "Manual reset cooldown must be a number of zero or more"},
      {"-4", "30", "Manual reset cooldown must be a number of zero or more"},
      {"2", "0", "Auto-reset interval must be greater than zero"},
      {"2", "-.", "Auto-reset interval must be greater than zero"},
  };
  for (const auto& c : refused) {
    h.ui.TypeInto("##cdv", c.cooldown);
    h.ui.TypeInto("##aiv", c.interval);
    h.ui.Click("Save settings");
    EXPECT_TRUE(h.ui.HasToast(c.toast)) << c.cooldown << h.ui.DescribeFrame();
    EXPECT_EQ(h.ui.FieldText("##cdv"), c.cooldown);
    EXPECT_TRUE(h.ui.IsEnabled("Save settings"));
  }
  EXPECT_EQ(h.service.Journal(kSettings).Size(), 0u) << "nothing refused is sent";

  // The service refuses an interval under an hour (0.02 days); then a 500: the form keeps the
  // typed values.
  h.ui.TypeInto("##cdv", "3");
  h.ui.TypeInto("##aiv", "0.02");
  h.ui.Click("Save settings");
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return h.ui.HasToast("The automatic reset interval must be at least one hour."); }));
  h.service.AddFault(R"({"path": "/api/applications/1/hwid-settings", "method": "POST",
                         "action": "status", "status": 500})");
  h.ui.TypeInto("##aiv", "12");
  h.ui.Click("Save settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_EQ(h.ui.FieldText("##cdv"), "3");
  EXPECT_EQ(h.ui.FieldText("##aiv"), "12");
  EXPECT_TRUE(h.ui.IsEnabled("Save settings"));
  EXPECT_EQ(Stored().Dump(), before.Dump());
}

TEST_F(HwidTabTest, AFailedLoadKeepsTheSkeletonUntilARefreshSucceeds) {
  const struct {
    const char* fault;
    const char* toast;
  } cases[] = {
      {R"({"path": "/api/applications/1/hwid-settings", "action": "status", "status": 500})",
       "Injected failure."},
      // A failure that carries a policy is still a failure.
      {R"({"path": "/api/applications/1/hwid-settings", "action": "status", "status": 500,
           "body": "{\"success\":false,\"message\":\"Database busy\",\"settings\":{\"enabled\":true}}"})",
       "Database busy"},
      {R"({"path": "/api/applications/1/hwid-settings", "action": "broken_body"})", nullptr},
  };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  bool first = true;
  for (const auto& c : cases) {
    h.service.AddFault(c.fault);
    const size_t toasts = h.ui.ToastsShown().size();
    if (first) {
      h.ui.Click("HWID");
      first = false;
    } else {
      h.ui.Click("refresh");
    }
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShown().size() > toasts; })) << c.fault;
    if (c.toast) {
      EXPECT_TRUE(h.ui.HasToast(c.toast)) << c.fault;
    }
    EXPECT_TRUE(h.ui.HasText("Loading HWID settings...")) << c.fault;
    EXPECT_FALSE(h.ui.HasItem("Save settings")) << c.fault;
  }
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForText("Save settings"));
  EXPECT_EQ(h.ui.FieldText("##cdv"), "1");
}

TEST_F(HwidTabTest, OneCustomerIsResetAndThenAll) {
  Open("demo", "Save settings");
  const json::Value target = VisibleBoundCustomer();
  ASSERT_EQ(target.kind, json::Kind::Object) << h.ui.DescribeFrame();
  const std::string name = target.Get("username").AsString();
  const std::string id = target.Get("id").ToString();
  const std::string path = "/api/applications/1/customers/" + id + "/hwid/reset";
  h.service.ClearJournal();
  h.ui.ClickInRow(name, "Reset");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("HWID reset"); }));
  ASSERT_EQ(h.service.Journal(path).Size(), 1u) << h.service.Journal().Dump();
  EXPECT_EQ(h.service.Journal(path).At(0).Get("body").Has("force"), false);
  EXPECT_FALSE(CustomerBound(id));
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    const ui::RecordedItem* reset = h.ui.FindInRow(name, "Reset");
    return reset && !reset->enabled;
  })) << "once reloaded, the row has nothing left to reset";

  // A failed reset of all changes nothing and reloads nothing.
  const json::Value customers = Customers();
  int64_t bound = 0;
  for (const json::Value& c : customers.array) {
    bound += !c.Get("state").Get("current").AsString().empty();
  }
  ASSERT_GT(bound, 0);
  h.service.AddFault(R"({"path": "/api/applications/1/hwid/reset-all", "action": "status",
                         "status": 500})");
  h.service.ClearJournal();
  h.ui.Click("Reset all HWIDs");
  ASSERT_TRUE(h.WaitForText("This will reset hardware IDs for ALL users. Continue?"));
  h.ui.Click("Reset all");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.service.Journal(kManage).Size(), 0u);

  h.ui.Click("Reset all HWIDs");
  h.ui.Click("Reset all");
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return h.ui.HasToast(StrFormat("Reset %lld HWIDs", static_cast<long long>(bound))); }))
      << h.ui.DescribeFrame();
  // The injected failure is answered before the journal: only the second request is in it.
  EXPECT_EQ(h.service.Journal(kResetAll).Size(), 1u);
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    for (const ui::RecordedItem* reset : h.ui.FindAll("Reset")) {
      if (reset->enabled) return false;
    }
    return true;
  })) << "once reloaded, no row has a binding left";
  const json::Value after = Customers();
  for (const json::Value& c : after.array) {
    EXPECT_TRUE(c.Get("state").Get("current").AsString().empty()) << c.Dump();
  }
}

// The older records carry the binding in their own members; a binding the service will not reset
// without force offers "Force reset", and a record without a binding offers nothing to reset.
TEST_F(HwidTabTest, TheOlderFlatRecordsAndAForcedReset) {
  Open("demo", "Save settings");
  const json::Value target = VisibleBoundCustomer();
  ASSERT_EQ(target.kind, json::Kind::Object);
  const std::string id = target.Get("id").ToString();
  h.service.AddFault(std::string(R"({"path": "/api/applications/1/manage", "action": "broken_body",
      "status": 200, "body": "{\"success\":true,\"user_role\":{\"is_owner\":true},\"data\":{\"hwid\":{\"customers\":[)") +
      R"({\"id\":)" + id + R"(,\"username\":\"zed-flat\",\"current\":\"AAAA-BBBB\",\"can_reset\":false,\"enabled\":true,\"manual_reset_count\":4},)" +
      R"({\"id\":\"77\",\"current\":\"\",\"enabled\":false}]}}}"})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForText("zed-flat"));
  EXPECT_TRUE(h.ui.HasText("Customer #77"));
  EXPECT_LT(h.ui.FindText("Customer #77")->rect.y, h.ui.FindText("zed-flat")->rect.y)
      << "a customer without a name sorts first";
  EXPECT_TRUE(h.ui.HasText("AAAA-BBBB"));
  EXPECT_TRUE(h.ui.HasText("Eligible"));
  EXPECT_TRUE(h.ui.HasText("4"));
  EXPECT_FALSE(h.ui.FindInRow("Customer #77", "Reset")->enabled);
  h.service.ClearJournal();
  h.ui.ClickInRow("zed-flat", "Force reset");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("HWID reset"); }));
  const std::string path = "/api/applications/1/customers/" + id + "/hwid/reset";
  EXPECT_EQ(h.service.Journal(path).At(0).Get("body").Get("force").Dump(), "true");
  EXPECT_FALSE(CustomerBound(id));
}

TEST_F(HwidTabTest, ASessionExpiredMidFlowSignsOut) {
  Open("demo", "Save settings");
  h.service.AddFault(R"({"path": "/api/applications/1/hwid-settings", "action": "status",
                         "status": 401, "body": "{\"success\":false,\"message\":\"Session expired\",\"error_code\":\"SESSION_EXPIRED\"}"})");
  h.ui.Click("Save settings");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

struct RightsCase {
  const char* name;
  const char* permissions;
  const char* loaded;  // the text that shows the tab has arrived
  bool policy, edit, reset_all, reset;
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class HwidRightsTest : public HwidTabTest, public ::testing::WithParamInterface<RightsCase> {};

TEST_P(HwidRightsTest, ACollaboratorIsOfferedOnlyWhatItsRightsAllow) {
  const RightsCase& c = GetParam();
  const svc::Reply granted = h.service.Control(
      "POST", "collaborators",
      std::string(R"({"app_id": 1, "username": "bob", "role": "support", "permissions": )") +
          c.permissions + "}");
  ASSERT_EQ(granted.status, 200);
  Open("bob", c.loaded);
  EXPECT_EQ(h.ui.HasText("Policy"), c.policy);
  EXPECT_EQ(h.ui.HasItem("Save settings"), c.edit);
  EXPECT_EQ(h.ui.HasItem("##cdu"), c.edit);
  if (c.policy && !c.edit) {
    EXPECT_EQ(h.ui.FieldText("##cdv"), "1") << "shown read-only";
    EXPECT_TRUE(h.ui.HasText("days"));
  }
  EXPECT_EQ(h.ui.HasItem("Reset all HWIDs"), c.reset_all);
  EXPECT_TRUE(h.ui.HasText("HWID binding state per customer"));
  EXPECT_EQ(h.ui.HasItem("Reset") || h.ui.HasItem("Force reset"), c.reset);
  // What the tab does not offer, the service refuses anyway.
  const std::string bob = h.service.SignIn("bob", "bob-password");
  EXPECT_EQ(h.service.Api("POST", kResetAll, "{}", bob).status, c.reset_all ? 200 : 403);
  const char* policy = R"({"settings": {"enabled": true, "manual_reset_cooldown_seconds": 0,
      "auto_reset_enabled": false, "auto_reset_interval_seconds": 0}})";
  EXPECT_EQ(h.service.Api("POST", kSettings, policy, bob).status, c.edit ? 200 : 403);
}

INSTANTIATE_TEST_SUITE_P(
    HwidRights, HwidRightsTest,
    ::testing::Values(
        RightsCase{"view", R"({"can_view_hwid": true})", "HWID lock enabled", true, false, false,
                   false},
        RightsCase{"reset_all_only", R"({"can_reset_all_hwids": true})", "Customers", false,
                   false, true, false},
        RightsCase{"manage_and_reset", R"({"manage_hwid": true, "reset_hwids": true})",
                   "Save settings", true, true, false, true}),
    [](const ::testing::TestParamInfo<RightsCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
