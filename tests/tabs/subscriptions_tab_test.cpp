// The Subscriptions tab against devservice's demo data, as a person uses it: the list with its row
// menu, adding, the rename -> tag -> public id chain with its stop and retry, the delete after a
// usage check, failures, and what a collaborator with fewer rights is offered.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <functional>
#include <ostream>
#include <utility>
#include <vector>
#include <string>
#include <string_view>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "odd_record_steps.h"
#include "row_menu_steps.h"
#include "screens/dashboard/dashboard_screen.h"
#include "ui/context.h"
#include "ui/context_internal.h"

namespace {

using apptest::AppHarness;

constexpr const char* kSubs = "/api/applications/1/subscriptions";
constexpr const char* kSettings = "/api/applications/1/app-api-settings";
constexpr const char* kConditional = "/api/apps/1/subscriptions/assign/conditional";

class SubscriptionsTabTest : public ::testing::Test {
 protected:
  // End dates are shown and typed in local time: UTC here, so that the texts are fixed.
  SubscriptionsTabTest() {
    const char* tz = getenv("TZ");
    if (tz != nullptr) old_tz_ = tz;
    had_tz_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  ~SubscriptionsTabTest() override {
    h.Stop();
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    h.ui.ClickInRow("Nebula Launcher", "Manage");
    ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard && h.app->dashboard->loaded; }));
    h.ui.Frame();
    // The sidebar's row, drawn first: the overview has a quick action of the same name.
    h.ui.Click("Subscriptions", 0);
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      return !h.ui.TextsContaining(" subscription type(s)").empty();
    })) << h.ui.DescribeFrame();
  }

  json::Value Owner(const char* method, const std::string& path) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return h.service.Api(method, path, {}, token_).body;
  }
  // The type of that name as the application data lists it; Null when there is none.
  json::Value TypeOf(const std::string& name) {
    const json::Value types =
        Owner("GET", "/api/applications/1/manage").Get("data").Get("subscriptions");
    for (const json::Value& t : types.array) {
      if (t.Get("name").AsString() == name) return t;
    }
    return json::Value();
  }
  // The id of the type of that name, as text.
  std::string IdOf(const std::string& name) { return TypeOf(name).Get("id").ToString(); }
  // What the program sent in a journalled request, without the session token it always adds.
  static std::string BodyOf(const json::Value& request) {
    json::Value body = request.Get("body");
    body.Remove("session_token");
    return body.Dump();
  }
  // The program's requests of one method to the path.
  json::Value Sent(const std::string& path, const char* method) {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(path);
    for (size_t i = 0; i < all.Size(); ++i) {
      if (all.At(i).Get("method").AsString() == method) out.Push(all.At(i));
    }
    return out;
  }
  void Fail(const std::string& path, const char* method, int status) {
    h.service.AddFault(StrFormat(R"({"path": "%s", "method": "%s", "action": "status", "status": %d})",
                                 path.c_str(), method, status));
  }
  void MenuItem(const std::string& row, const char* item) {
    h.ui.ClickInRow(row, "menu");
    ASSERT_TRUE(h.ui.HasItem(item)) << h.ui.DescribeFrame();
    h.ui.Click(item);
  }
  bool Grant(const char* permissions) {
    return h.service
               .Control("POST", "collaborators",
                        std::string(R"({"app_id": 1, "username": "bob", "role": "support", )") +
                            R"("permissions": )" + permissions + "}")
               .status == 200;
  }

  // Waits for an answer to show, then draws one frame more: a dialog whose content grew with the
  // answer is placed anew from its measured height in the frame after.
  bool Until(const std::function<bool()>& done) {
    const bool ok = h.ui.WaitUntil(done);
    h.ui.Frame();
    return ok;
  }
  bool ToastStarting(std::string_view prefix) {
    for (const uitest::ShownToast& toast : h.ui.Toasts()) {
      if (toast.text.starts_with(prefix)) return true;
    }
    return false;
  }
  json::Value Usage(const std::string& name) {
    return Owner("GET", std::string(kSubs) + "/" + IdOf(name) + "/usage").Get("usage");
  }
  // The occurrence of the item labelled label that is drawn in the tab's content, right of the
  // sidebar (the sidebar has rows called "Keys" and "Users" too).
  int InContent(const std::string& label, int nth = 0) {
    const auto all = h.ui.FindAll(label);
    for (size_t i = 0; i < all.size(); ++i) {
      if (all[i]->rect.x > 240 && nth-- == 0) return static_cast<int>(i);
    }
    ADD_FAILURE() << "no \"" << label << "\" in the content";
    return 0;
  }
  void ClickInContent(const std::string& label, int nth = 0) {
    h.ui.ScrollIntoView(label, InContent(label, nth));
    h.ui.Click(label, InContent(label, nth));
  }

  AppHarness h;
  std::string token_;
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST_F(SubscriptionsTabTest, TheListAndItsMenuFollowTheRights) {
  Open("demo");
  EXPECT_TRUE(h.ui.HasText("4 subscription type(s)")) << h.ui.DescribeFrame();
  for (const char* name : {"basic", "pro", "lifetime", "beta"}) EXPECT_TRUE(h.ui.HasText(name));
  EXPECT_TRUE(h.ui.HasItem("Add subscription"));
  h.ui.ClickInRow("pro", "menu");
  for (const char* item : {"Copy hash", "Edit", "Delete"}) EXPECT_TRUE(h.ui.HasItem(item)) << item;
  h.ui.Click("Copy hash");
  const std::string hash = TypeOf("pro").Get("hash").AsString();
  ASSERT_EQ(hash.size(), 16u);
  EXPECT_EQ(ui::ReadClipboardText(), hash);
  EXPECT_TRUE(h.ui.HasText(hash)) << "the Hash column";
  EXPECT_TRUE(h.ui.HasText("pro_plan")) << "the Public ID column";
  EXPECT_TRUE(h.ui.HasText("PRO")) << "the Tag column";
  h.Stop();

  h.service.Reset();
  h.Start();
  ASSERT_TRUE(Grant(R"({"can_view_subscription_types": true})"));
  Open("bob");
  EXPECT_TRUE(h.ui.HasText("4 subscription type(s)"));
  EXPECT_FALSE(h.ui.HasItem("Add subscription"));
  EXPECT_FALSE(h.ui.HasText("Subscription management")) << "no right to the bulk operations";
  EXPECT_FALSE(h.ui.HasText("Subscription bonus rules")) << "the owner's alone";
  EXPECT_EQ(h.service.Journal(kSettings).Size(), 0u) << "not even asked for";
  h.ui.ClickInRow("pro", "menu");
  EXPECT_TRUE(h.ui.HasItem("Copy hash"));
  EXPECT_FALSE(h.ui.HasItem("Edit"));
  EXPECT_FALSE(h.ui.HasItem("Delete"));
}

TEST_F(SubscriptionsTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Open("demo");
  const json::Value types =
      Owner("GET", "/api/applications/1/manage").Get("data").Get("subscriptions");
  ASSERT_GE(types.Size(), 3u);
  const tabtest::RowMenuCase c{types.At(0).Get("name").AsString(),
                               types.At(1).Get("name").AsString(), "Copy hash",
                               "/api/applications/1/manage"};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
    Owner("DELETE", "/api/applications/1/subscriptions/" + types.At(0).Get("id").ToString());
    EXPECT_EQ(TypeOf(c.above).kind, json::Kind::Null);
  });
}

TEST_F(SubscriptionsTabTest, AddingRefusesAnEmptyNameAndSendsOnlyWhatWasTyped) {
  Open("demo");
  h.ui.Click("Add subscription");
  h.ui.TypeInto("Name", "   ");
  h.ui.Click("Save");
  EXPECT_TRUE(h.ui.HasToast("Subscription name is required"));
  EXPECT_EQ(Sent(kSubs, "POST").Size(), 0u);

  // Held back for a moment so that the second click lands while the first is in flight.
  h.service.AddFault(std::string(R"({"path": ")") + kSubs +
                     R"(", "method": "POST", "action": "hold", "seconds": 60})");
  h.ui.TypeInto("Name", " Gold ");
  const Rect save = h.ui.RectOf("Save");
  h.ui.ClickNoSettle("Save");
  h.ui.ClickAt(Vec2{save.x + save.w / 2, save.y + save.h / 2});
  h.WaitForService([&] { return !Sent(kSubs, "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Subscription created"); }));
  ASSERT_EQ(Sent(kSubs, "POST").Size(), 1u) << "a double click sends once";
  const json::Value body = Sent(kSubs, "POST").At(0).Get("body");
  EXPECT_EQ(body.Get("name").AsString(), "Gold");
  EXPECT_FALSE(body.Has("tag"));
  EXPECT_FALSE(body.Has("public_id"));
  ASSERT_TRUE(h.ui.WaitForText("5 subscription type(s)"));
  EXPECT_FALSE(h.ui.HasText("Add subscription type")) << "the dialog closed";
  EXPECT_FALSE(IdOf("Gold").empty());
}

TEST_F(SubscriptionsTabTest, AnEditStoppedAtTheTagKeepsTheDialogAndRetriesWithoutTheRename) {
  Open("demo");
  const std::string pro = IdOf("pro");
  const std::string path = std::string(kSubs) + "/" + pro;
  MenuItem("pro", "Edit");
  ASSERT_TRUE(h.ui.HasText("Edit subscription type"));
  EXPECT_EQ(h.ui.FieldText("Name"), "pro");
  h.ui.TypeInto("Name", "Pro Plus");
  h.ui.TypeInto("Tag (optional)", "  VIP ");
  Fail(path + "/tag", "POST", 500);
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Edit subscription type")) << "the dialog stays";
  EXPECT_EQ(h.ui.FieldText("Name"), "Pro Plus");
  EXPECT_EQ(h.ui.FieldText("Tag (optional)"), "  VIP ");
  EXPECT_EQ(Sent(path + "/public-id", "POST").Size(), 0u) << "the chain stopped";
  // The rename has landed: the keys and customers of the type now carry the new name.
  const json::Value usage = Owner("GET", path + "/usage").Get("usage");
  EXPECT_GT(usage.Get("users").AsInt(), 0);
  EXPECT_GT(usage.Get("keys").AsInt(), 0);
  EXPECT_EQ(Owner("GET", std::string(kSubs) + "/" + pro + "/usage").Get("usage").Get("keys").AsInt(),
            usage.Get("keys").AsInt());

  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Subscription updated"); }));
  EXPECT_EQ(Sent(path + "/rename", "POST").Size(), 1u) << "the retry skips the rename";
  // The failed tag step was answered by the fault and never reached the journal.
  ASSERT_EQ(Sent(path + "/tag", "POST").Size(), 1u);
  EXPECT_EQ(Sent(path + "/tag", "POST").At(0).Get("body").Get("tag").AsString(), "VIP");
  const json::Value pid = Sent(path + "/public-id", "POST");
  ASSERT_EQ(pid.Size(), 1u);
  EXPECT_EQ(pid.At(0).Get("body").Get("public_id").AsString(), "pro_plan");
  EXPECT_FALSE(h.ui.HasText("Edit subscription type"));
  ASSERT_TRUE(h.ui.WaitForText("Pro Plus"));
}

TEST_F(SubscriptionsTabTest, DeleteMovesUsersAndKeysAfterSayingWhatHappens) {
  Open("demo");
  const std::string beta = IdOf("beta"), basic = IdOf("basic");
  const std::string path = std::string(kSubs) + "/" + beta;
  const json::Value usage = Owner("GET", path + "/usage").Get("usage");
  MenuItem("beta", "Delete");
  ASSERT_TRUE(Until([&] { return !h.ui.TextsContaining("Used by").empty(); }))
      << h.ui.DescribeFrame();
  h.ui.Click("Delete");
  EXPECT_TRUE(h.ui.HasToast("Choose at least one subscription to move them to"));
  h.ui.Click("basic", -1);  // the target's check box, the last "basic" drawn
  h.ui.Click("Delete");
  const auto question = h.ui.TextsContaining("Are you sure you want to delete");
  ASSERT_FALSE(question.empty()) << h.ui.DescribeFrame();
  EXPECT_NE(h.ui.DescribeFrame().find("will be moved to basic."), std::string::npos)
      << h.ui.DescribeFrame();
  h.ui.Click("Delete", -1);  // the confirmation's button
  ASSERT_TRUE(h.ui.WaitUntil([&] { return ToastStarting("Subscription deleted, updated "); }));
  const json::Value sent = Sent(path, "DELETE");
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(sent.At(0).Get("body").Get("action").AsString(), "move");
  EXPECT_EQ(sent.At(0).Get("body").Get("targets").Dump(), "[\"" + basic + "\"]");
  EXPECT_TRUE(IdOf("beta").empty());
  EXPECT_GE(Owner("GET", std::string(kSubs) + "/" + basic + "/usage").Get("usage").Get("users")
                .AsInt(),
            usage.Get("users").AsInt());
  ASSERT_TRUE(h.ui.WaitForText("3 subscription type(s)"));
}

TEST_F(SubscriptionsTabTest, AFailedCheckStillAllowsRemovingAndAFailedDeleteKeepsTheDialog) {
  Open("demo");
  const std::string path = std::string(kSubs) + "/" + IdOf("lifetime");
  Fail(path + "/usage", "GET", 500);
  MenuItem("lifetime", "Delete");
  ASSERT_TRUE(Until([&] {
    return !h.ui.TextsContaining("Couldn't check what uses this subscription").empty();
  })) << h.ui.DescribeFrame();
  h.ui.Click("Remove it from everyone");
  h.ui.Frame();  // the dialog shrinks without the move targets
  h.ui.Click("Delete");
  // Nothing but the question and the warning (wrapped over two lines).
  EXPECT_TRUE(h.ui.HasText("Are you sure you want to delete \"lifetime\"? This can't be"))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("undone."));
  Fail(path, "DELETE", 500);
  h.ui.Click("Delete", -1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText("Delete \"lifetime\"")) << "the dialog stays for another try";
  EXPECT_TRUE(h.ui.IsEnabled("Delete", -1));
  EXPECT_FALSE(IdOf("lifetime").empty());
  h.ui.Click("Delete", -1);
  h.ui.Frame();  // the confirmation is placed from its measured height
  h.ui.Click("Delete", -1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return ToastStarting("Subscription deleted, updated "); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(IdOf("lifetime").empty());
  const json::Value sent = Sent(path, "DELETE");
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(sent.At(0).Get("body").Get("action").AsString(), "remove");
  EXPECT_EQ(sent.At(0).Get("body").Get("targets").Dump(), "[]");
}

TEST_F(SubscriptionsTabTest, ASessionExpiredDuringTheCheckSignsOut) {
  Open("demo");
  h.service.AddFault(std::string(R"({"path": ")") + kSubs +
                     R"(*", "action": "status", "status": 401})");
  MenuItem("pro", "Delete");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

TEST_F(SubscriptionsTabTest, OnlyTheAnswerForTheTypeBeingDeletedCounts) {
  ASSERT_EQ(h.service.Api("POST", kSubs, R"({"name": "Unused"})",
                          h.service.SignIn("demo", "demo-password")).status, 200);
  Open("demo");
  // The check of "pro" is held back until after the dialog has moved on to "Unused".
  const std::string pro_usage = std::string(kSubs) + "/" + IdOf("pro") + "/usage";
  h.service.AddFault(StrFormat(R"({"path": "%s", "action": "hold", "seconds": 60})",
                               pro_usage.c_str()));
  MenuItem("pro", "Delete");
  EXPECT_TRUE(h.ui.HasText("Checking what uses it..."));
  EXPECT_FALSE(h.ui.IsEnabled("Delete", -1)) << "nothing to decide yet";
  // The check of "pro" is at the service before the dialog moves on: the next check then ends a
  // read that is out, not one still queued here.
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(pro_usage).Size() >= 1; }));
  h.ui.Click("Cancel");
  MenuItem("Unused", "Delete");
  ASSERT_TRUE(Until([&] { return h.ui.HasText("Nothing uses this subscription. It will be deleted."); }));
  // Whatever became of the held answer, it is let go while "Unused" is being decided.
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  h.ui.Settle();
  EXPECT_EQ(h.service.Journal(std::string(kSubs) + "/" + IdOf("pro") + "/usage").Size(), 1u);
  EXPECT_TRUE(h.ui.HasText("Nothing uses this subscription. It will be deleted."))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.TextsContaining("Used by").empty());
  EXPECT_FALSE(h.ui.HasItem("Remove it from everyone##del"));
  h.ui.Click("Delete", -1);
  h.ui.Frame();
  h.ui.Click("Delete", -1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Subscription deleted"); }));
  EXPECT_TRUE(IdOf("Unused").empty());
  EXPECT_FALSE(IdOf("pro").empty());
}

TEST_F(SubscriptionsTabTest, AConditionalAssignmentChangesWhatTheServiceCounts) {
  // The users' two days count from the service's clock: held, the same run again gives each
  // user the very expiry they already have.
  h.service.HoldClock();
  Open("demo");
  const json::Value before = Usage("beta");
  ClickInContent("##op");
  h.ui.Click("Assign where subscription matches");
  ClickInContent("Run");
  EXPECT_TRUE(h.ui.HasText("Select at least one match subscription")) << h.ui.DescribeFrame();
  ClickInContent("lifetime", 0);  // the match list comes first
  ClickInContent("Run");
  EXPECT_TRUE(h.ui.HasText("Select at least one subscription"));
  ClickInContent("beta", 1);  // then the list of what to assign
  ClickInContent("##unit");
  h.ui.Click("Days");
  h.ui.TypeInto("##amt", "2");
  ClickInContent("Keys");
  EXPECT_EQ(h.service.Journal(kConditional).Size(), 0u) << "nothing sent while refused";
  ClickInContent("Run");
  ASSERT_TRUE(h.ui.HasText("Assign where subscription matches?")) << h.ui.DescribeFrame();
  h.ui.Click("Run", -1);  // the confirmation's button
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Updated ").empty(); }))
      << h.ui.DescribeFrame();
  const json::Value sent = h.service.Journal(kConditional);
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(BodyOf(sent.At(0)),
            R"({"targets":{"users":true,"keys":true},"match":{"subscriptions":["lifetime"]},)"
            R"("assign":{"subscriptions":["beta"],"minutes":2880}})");
  long long users = 0, keys = 0;
  const std::string line = h.ui.TextsContaining("Updated ").front()->text;
  ASSERT_EQ(sscanf(line.c_str(), "Updated %lld user(s), %lld key(s)", &users, &keys), 2) << line;
  EXPECT_TRUE(h.ui.HasToast(line));
  const json::Value after = Usage("beta");
  EXPECT_EQ(after.Get("users").AsInt(), before.Get("users").AsInt() + users);
  EXPECT_EQ(after.Get("keys").AsInt(), before.Get("keys").AsInt() + keys);

  // Everyone reached already has what was assigned, so the same again changes nothing and
  // says so.
  ClickInContent("Run");
  h.ui.Click("Run", -1);
  ASSERT_TRUE(h.ui.WaitForText("No matching users or keys.")) << h.ui.DescribeFrame();
  const json::Value again = h.service.Journal(kConditional);
  ASSERT_EQ(again.Size(), 2u);
  EXPECT_EQ(BodyOf(again.At(1)), BodyOf(again.At(0)));
}

TEST_F(SubscriptionsTabTest, AFailedBulkRunKeepsTheFormForAnotherTry) {
  Open("demo");
  ClickInContent("basic", 0);
  h.service.AddFault(R"({"path": "/api/apps/1/subscriptions/assign/all", "action": "status",
                        "status": 500})");
  ClickInContent("Run");
  h.ui.Click("Run", -1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText("Injected failure.")) << "also on the result line";
  ClickInContent("Run");
  h.ui.Click("Run", -1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Updated ").empty(); }));
  // The failed run was answered by the fault and never reached the journal.
  const json::Value sent = h.service.Journal("/api/apps/1/subscriptions/assign/all");
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(BodyOf(sent.At(0)),
            R"({"targets":{"users":true,"keys":false},"subscriptions":["basic"],"minutes":null})");
}

TEST_F(SubscriptionsTabTest, BonusRulesLoadBeforeTheyCanBeAddedTo) {
  h.service.AddFault(std::string(R"({"path": ")") + kSettings +
                     R"(", "method": "GET", "action": "hold", "seconds": 60})");
  Open("demo");
  h.ui.ScrollIntoView("Add rule");
  EXPECT_TRUE(h.ui.HasText("Loading bonus rules..."));
  EXPECT_FALSE(h.ui.IsEnabled("Add rule")) << "a rule added now would vanish when the list comes";
  h.WaitForService([&] { return !Sent(kSettings, "GET").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitForText("Beta for Pro users")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.IsEnabled("Add rule"));
  h.ui.ScrollIntoView("Add rule");
  h.ui.Click("Add rule");
  h.ui.Frame();  // the content grew by a card
  EXPECT_EQ(h.ui.FindAll("##name").size(), 2u);
  h.ui.ScrollIntoView("Remove", 0);
  // Out from under the welcome toast in the corner, which takes the clicks there.
  h.ui.MoveTo(800, 400);
  h.ui.Wheel(-3);
  h.ui.Click("Remove", 0);
  EXPECT_EQ(h.ui.FindAll("##name").size(), 1u);
  EXPECT_FALSE(h.ui.HasText("Beta for Pro users")) << "the first rule went, the new one stayed";
  h.ui.ScrollIntoView("Save bonus rules");
  h.ui.Click("Save bonus rules");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Bonus rules saved"); }));
  const json::Value rules =
      Owner("GET", kSettings).Get("settings").Get("subscription_bonus_rules");
  ASSERT_EQ(rules.Size(), 1u);
  EXPECT_EQ(rules.At(0).Get("name").AsString(), "");
  EXPECT_FALSE(rules.At(0).Get("id").AsString().empty()) << "the service gave it an id";
}

// The rules are saved whole: rules that are no list are a failure, never "No bonus rules yet."
// with a Save that would put an empty list over them. Settings never saved carry no rules, which
// is none.
TEST_F(SubscriptionsTabTest, BonusRulesThatAreNoListAreAFailureAndNotOfferedForSaving) {
  json::Value wrong = json::Value::Object();
  wrong.Set("success", true);
  wrong["settings"].Set("subscription_bonus_rules", "not a list");
  h.service.AnswerNext("GET", kSettings, wrong);
  Open("demo");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Unexpected response from server."); }))
      << h.ui.DescribeFrame();
  h.ui.ScrollIntoView("Add rule");
  EXPECT_FALSE(h.ui.HasText("No bonus rules yet.")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasItem("Save bonus rules"));
  EXPECT_FALSE(h.ui.IsEnabled("Add rule"));

  h.ui.ScrollIntoView("refresh");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitForText("Beta for Pro users")) << h.ui.DescribeFrame();

  json::Value never_saved = json::Value::Object();
  never_saved.Set("success", true);
  never_saved.Set("settings", json::Value::Object());
  h.service.AnswerNext("GET", kSettings, never_saved);
  h.ui.ScrollIntoView("refresh");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Beta for Pro users"); }));
  h.ui.ScrollIntoView("Add rule");
  EXPECT_TRUE(h.ui.HasText("No bonus rules yet.")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasItem("Save bonus rules"));
}

TEST_F(SubscriptionsTabTest, SavingBonusRulesKeepsWhatTheEditorDoesNotShow) {
  token_ = h.service.SignIn("demo", "demo-password");
  const std::string pro = IdOf("pro"), beta = IdOf("beta");
  // An answer with a member this editor knows nothing of, and its end as epoch milliseconds.
  const std::string answer = StrFormat(
      R"({"success": true, "settings": {"subscription_bonus_rules": [{"id": "rule_x", )"
      R"("name": "Weekend", "enabled": false, "match": "all", "if_subscriptions": ["%s"], )"
      R"("grant_subscriptions": ["%s"], "ends_at": 1798757940000, "priority": 7}]}})",
      pro.c_str(), beta.c_str());
  json::Value fault = json::Value::Object();
  fault.Set("path", kSettings);
  fault.Set("method", "GET");
  fault.Set("action", "status");
  fault.Set("status", 200);
  fault.Set("body", answer);
  h.service.AddFault(fault.Dump());
  Open("demo");
  ASSERT_TRUE(h.ui.WaitForText("2026-12-31 22:59")) << h.ui.DescribeFrame();
  h.ui.ScrollIntoView("##ends");

  // A date that does not exist is refused, not rolled into the next month.
  h.ui.TypeInto("##ends", "2027-02-30 08:30");
  h.ui.ScrollIntoView("Save bonus rules");
  h.ui.Click("Save bonus rules");
  EXPECT_TRUE(h.ui.HasToast("End date 2027-02-30 08:30 does not exist"));
  EXPECT_EQ(Sent(kSettings, "POST").Size(), 0u);

  // The time after a "T" is kept, not dropped.
  h.ui.ScrollIntoView("##ends");
  h.ui.TypeInto("##ends", "2027-01-31T08:30");
  h.ui.ScrollIntoView("Save bonus rules");
  h.ui.Click("Save bonus rules");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Bonus rules saved"); }));
  const json::Value sent = Sent(kSettings, "POST");
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(BodyOf(sent.At(0)),
            StrFormat(R"({"settings":{"subscription_bonus_rules":[{"id":"rule_x","name":"Weekend",)"
                      R"("enabled":false,"match":"all","if_subscriptions":["%s"],)"
                      R"("grant_subscriptions":["%s"],"ends_at":"2027-01-31T08:30:00.000Z",)"
                      R"("priority":7}]}})",
                      pro.c_str(), beta.c_str()));
  const json::Value stored = Owner("GET", kSettings).Get("settings").Get("subscription_bonus_rules");
  ASSERT_EQ(stored.Size(), 1u);
  EXPECT_EQ(stored.At(0).Get("priority").AsInt(), 7);
  EXPECT_EQ(stored.At(0).Get("ends_at").AsString(), "2027-01-31T08:30:00.000Z");
}

TEST_F(SubscriptionsTabTest, TheOlderListOfBareNamesStillWorks) {
  ASSERT_EQ(h.service.Control("POST", "subscriptions-shape", R"({"shape": "names"})").status, 200);
  Open("demo");
  EXPECT_TRUE(h.ui.HasText("4 subscription type(s)")) << h.ui.DescribeFrame();
  for (const char* name : {"basic", "pro", "lifetime", "beta"}) EXPECT_TRUE(h.ui.HasText(name));
  MenuItem("beta", "Delete");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Used by").empty(); }))
      << h.ui.DescribeFrame();
  EXPECT_EQ(h.service.Journal(std::string(kSubs) + "/beta/usage").Size(), 1u)
      << "named by its name when the list has no ids";
}

// The older list of bare names carries no tag and no public ID: a rename leaves them as the service
// holds them instead of sending them empty, and a tag typed into the empty field is still sent, to
// the type under its new name.
TEST_F(SubscriptionsTabTest, AnEditOfABareNameSendsOnlyWhatWasTypedOfWhatItNeverRead) {
  const json::Value before = TypeOf("pro");
  ASSERT_FALSE(before.Get("public_id").ToString().empty()) << before.Dump();
  ASSERT_EQ(h.service.Control("POST", "subscriptions-shape", R"({"shape": "names"})").status, 200);
  Open("demo");
  MenuItem("pro", "Edit");
  ASSERT_TRUE(h.ui.HasText("Edit subscription type"));
  h.ui.TypeInto("Name", "Pro Plus");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Subscription updated"); }))
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Edit subscription type"));
  for (const char* step : {"/pro/tag", "/pro/public-id", "/Pro%20Plus/tag",
                           "/Pro%20Plus/public-id"}) {
    EXPECT_EQ(Sent(std::string(kSubs) + step, "POST").Size(), 0u) << step;
  }

  ASSERT_TRUE(h.WaitForQuiet());
  h.DismissToasts();
  MenuItem("Pro Plus", "Edit");
  h.ui.TypeInto("Name", "Pro Max");
  h.ui.TypeInto("Tag (optional)", " VIP ");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Subscription updated"); }))
      << h.ui.DescribeFrame();
  const json::Value tags = Sent(std::string(kSubs) + "/Pro%20Max/tag", "POST");
  ASSERT_EQ(tags.Size(), 1u);
  EXPECT_EQ(tags.At(0).Get("body").Get("tag").AsString(), "VIP");
  EXPECT_EQ(Sent(std::string(kSubs) + "/Pro%20Max/public-id", "POST").Size(), 0u);

  ASSERT_EQ(h.service.Control("POST", "subscriptions-shape", R"({"shape": "records"})").status,
            200);
  const json::Value after = TypeOf("Pro Max");
  EXPECT_EQ(after.Get("public_id").Dump(), before.Get("public_id").Dump());
  EXPECT_EQ(after.Get("tag").AsString(), "VIP");
}

// ---- What the editors send back of a record they could not read ----

// The bonus rules are saved whole. A member of a rule whose value the reading does not understand
// (it would read as a default), or a list with an item of another kind (it would read without
// that item: the rule would lose its condition), means the rules were not read: the tab says so
// and offers no save, and the service keeps its own. The program is shown the odd answer while
// the service holds its real rules. Just outside: an end the reading does understand (epoch
// seconds), ids as numbers, a switch left out, and a list null (never set: none), read and save.
// "%P" and "%B" stand for the ids of "pro" and "beta", "%E" for the rules' end in epoch seconds.
struct BonusRuleCase {
  const char* what;
  const char* changes;   // members set over the rule the program is shown (JSON object)
  std::vector<const char*> left_out;  // members removed from it
  bool read;
  bool kept;  // a save leaves the service's rules as they were (a default may differ)
  const char* held = nullptr;  // members set over the rule the service holds (JSON object)
};

void PrintTo(const BonusRuleCase& c, std::ostream* out) { *out << c.what; }

const BonusRuleCase kBonusRuleCases[] = {
    {"a condition of another kind", R"({"if_subscriptions": [{"id": "%P"}]})", {}, false,
     true},
    {"a grant of another kind", R"({"grant_subscriptions": [{"id": "%B"}]})", {}, false,
     true},
    {"the switch as no", R"({"enabled": "no"})", {}, false, true},
    {"the match as a number", R"({"match": 7})", {}, false, true},
    {"the name as a number", R"({"name": 7})", {}, false, true},
    {"the end in words", R"({"ends_at": "soon"})", {}, false, true},
    {"the id of another kind", R"({"id": {"n": 1}})", {}, false, true},
    // Just outside.
    {"the end in epoch seconds", R"({"ends_at": %E})", {}, true, true},
    {"ids as numbers", R"({"if_subscriptions": [%P]})", {}, true, true},
    {"the switch left out", "{}", {"enabled"}, true, false},
    {"the condition null", R"({"if_subscriptions": null})", {}, true, true,
     R"({"if_subscriptions": []})"},
    {"the grant null", R"({"grant_subscriptions": null})", {}, true, true,
     R"({"grant_subscriptions": []})"},
};

class BonusRuleReads : public SubscriptionsTabTest,
                       public ::testing::WithParamInterface<BonusRuleCase> {};

TEST_P(BonusRuleReads, AMemberTheTabCouldNotReadIsNeverSavedOver) {
  const BonusRuleCase& c = GetParam();
  const char* kUnexpected = "Unexpected response from server.";
  token_ = h.service.SignIn("demo", "demo-password");
  const std::string pro = IdOf("pro"), beta = IdOf("beta");
  struct tm end {};
  end.tm_year = 2027 - 1900;
  end.tm_mon = 0;
  end.tm_mday = 31;
  end.tm_hour = 8;
  end.tm_min = 30;
  std::string changes = c.changes;
  for (const auto& [mark, value] :
       {std::pair<std::string, std::string>{"%P", pro}, {"%B", beta},
        {"%E", std::to_string(static_cast<long long>(timegm(&end)))}}) {
    for (size_t at = changes.find(mark); at != std::string::npos; at = changes.find(mark)) {
      changes.replace(at, mark.size(), value);
    }
  }
  json::Value stored = json::Parse(
      StrFormat(R"({"settings": {"subscription_bonus_rules": [{"id": "rule_w", "name": "Weekend",)"
                R"( "enabled": false, "match": "all", "if_subscriptions": ["%s"],)"
                R"( "grant_subscriptions": ["%s"], "ends_at": "2027-01-31T08:30:00.000Z"}]}})",
                pro.c_str(), beta.c_str()));
  if (c.held) tabtest::Reshape(stored["settings"]["subscription_bonus_rules"].array.at(0), c.held);
  ASSERT_EQ(h.service.Api("POST", kSettings, stored.Dump(), token_).status, 200);
  const auto held = [&] {
    return Owner("GET", kSettings).Get("settings").Get("subscription_bonus_rules").Dump();
  };
  const std::string before = held();
  json::Value answer = Owner("GET", kSettings);
  json::Value& rule = answer["settings"]["subscription_bonus_rules"].array.at(0);
  tabtest::Reshape(rule, changes.c_str(), c.left_out);
  h.service.AnswerNext("GET", kSettings, answer);
  Open("demo");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Settle();
  h.ui.ScrollIntoView("Add rule");
  if (h.ui.HasItem("Save bonus rules")) {
    h.ui.ScrollIntoView("Save bonus rules");
    h.ui.Click("Save bonus rules");
    ASSERT_TRUE(h.WaitForQuiet());
  }
  const size_t saves = Sent(kSettings, "POST").Size() - 1;  // the test's own is the first
  if (c.read) {
    EXPECT_EQ(h.ui.ToastsShownWith(kUnexpected), 0);
    EXPECT_EQ(saves, 1u) << "not saved";
    EXPECT_EQ(h.ui.ToastsShownWith("Bonus rules saved"), 1);
  } else {
    EXPECT_GE(h.ui.ToastsShownWith(kUnexpected), 1) << "the tab did not say it could not read";
    EXPECT_EQ(saves, 0u) << "saved over what was never read";
  }
  if (c.kept) {
    EXPECT_EQ(held(), before) << "the rules at the service changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Members, BonusRuleReads, ::testing::ValuesIn(kBonusRuleCases),
                         tabtest::NamedByWhat());

// The type editor saves the tag and the public ID each on its own: one whose value the reading
// does not understand was not read, and is sent only when something is typed into it, as one the
// record never carried. The program is shown the odd type while the service keeps its real one.
// Just outside: a tag left out (the older list) is not sent either, and one read is sent back.
struct TypeMemberCase {
  const char* what;
  const char* changes;   // members set over the type the program is shown (JSON object)
  std::vector<const char*> left_out;  // members removed from it
  const char* step;      // the save's step that sends the member: "tag" or "public-id"
  bool read;
  bool sent;  // the step is sent
};

void PrintTo(const TypeMemberCase& c, std::ostream* out) { *out << c.what; }

const TypeMemberCase kTypeMemberCases[] = {
    {"a tag as a number", R"({"tag": 7})", {}, "tag", false, false},
    {"a public ID of another kind", R"({"public_id": {"id": "pro_plan"}})", {}, "public-id",
     false, false},
    // Just outside.
    {"the tag left out", "{}", {"tag"}, "tag", true, false},
    {"the tag as it is", "{}", {}, "tag", true, true},
};

class TypeEditorReads : public SubscriptionsTabTest,
                        public ::testing::WithParamInterface<TypeMemberCase> {};

TEST_P(TypeEditorReads, AMemberTheEditorCouldNotReadIsNeverSavedOver) {
  const TypeMemberCase& c = GetParam();
  const char* kUnexpected = "Unexpected response from server.";
  const std::string manage = "/api/applications/1/manage";
  const std::string id = IdOf("pro");
  const auto held = [&] {
    const json::Value type = TypeOf("pro");
    return type.Get("tag").Dump() + " " + type.Get("public_id").Dump();
  };
  const std::string before = held();
  ASSERT_EQ(before, R"("PRO" "pro_plan")");
  json::Value answer = Owner("GET", manage + "?paginated=true");
  for (json::Value& type : answer["data"]["subscriptions"].array) {
    if (type.Get("id").ToString() != id) continue;
    tabtest::Reshape(type, c.changes, c.left_out);
  }
  h.service.AnswerNext("GET", manage, answer);
  Open("demo");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.ClearToastsShown();
  MenuItem("pro", "Edit");
  ASSERT_TRUE(h.ui.HasText("Edit subscription type"));
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Subscription updated"); }))
      << h.ui.DescribeFrame();
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Sent(std::string(kSubs) + "/" + id + "/" + c.step, "POST").Size(), c.sent ? 1u : 0u);
  if (c.read) {
    EXPECT_EQ(h.ui.ToastsShownWith(kUnexpected), 0);
  } else {
    EXPECT_GE(h.ui.ToastsShownWith(kUnexpected), 1) << "the editor did not say it could not read";
  }
  EXPECT_EQ(held(), before) << "the type at the service changed";
}

INSTANTIATE_TEST_SUITE_P(Members, TypeEditorReads, ::testing::ValuesIn(kTypeMemberCases),
                         tabtest::NamedByWhat());

}  // namespace
