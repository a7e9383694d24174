// The Access Keys tab against devservice's demo data: integrations, policies, issued keys and bans
// as a person changes them, with the service's refusals, failures and limited rights.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "odd_record_steps.h"
#include "row_menu_steps.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::AppHarness;

constexpr const char* kBase = "/api/applications/1";

class AccessKeysTabTest : public ::testing::Test {
 protected:
  ~AccessKeysTabTest() override { h.Stop(); }

  // Signs in, opens Nebula Launcher and its Access Keys tab, and waits for the integrations.
  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    h.ui.ClickInRow("Nebula Launcher", "Manage");
    ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard && h.app->dashboard->loaded; }));
    h.ui.Frame();
    h.ui.Click("Access Keys");
    ASSERT_TRUE(h.WaitForText("Nebula website")) << h.ui.DescribeFrame();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // The program's requests of one method to a path below the application.
  json::Value Requests(const std::string& suffix, const char* method) {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(std::string(kBase) + suffix);
    for (size_t i = 0; i < all.Size(); ++i) {
      const json::Value& r = all.At(i);
      if (r.Get("method").AsString() == method &&
          r.Get("headers").Get("user-agent").AsString() == "VelmoraDesktop/1.0") {
        out.Push(r);
      }
    }
    return out;
  }
  bool WaitForRequests(const std::string& suffix, size_t n, const char* method,
                       double real_seconds = testwait::kHangGuardSeconds) {
    return h.ui.WaitUntil([&] { return Requests(suffix, method).Size() >= n; }, real_seconds);
  }

  // The last drawing of text (the bans list comes after the events that name the same
  // fingerprint); null when it is not drawn.
  const uitest::DrawnText* LastText(const std::string& text) {
    const uitest::DrawnText* found = nullptr;
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.text == text) found = &t;
    }
    return found;
  }
  // The occurrence of the item labelled label on the band of the screen where row_text is
  // drawn; -1 when there is none.
  int InRow(const std::string& row_text, const char* label) {
    const uitest::DrawnText* anchor = LastText(row_text);
    if (anchor == nullptr) return -1;
    const float y = anchor->rect.y + anchor->rect.h / 2;
    const int n = static_cast<int>(h.ui.FindAll(label).size());
    for (int i = 0; i < n; ++i) {
      const Rect r = h.ui.RectOf(label, i);
      if (y >= r.y && y <= r.y + r.h) return i;
    }
    return -1;
  }
  // Clicks label on the row that shows row_text, first rolling the content until it is in view.
  void ClickInRow(const std::string& row_text, const char* label) {
    const int nth = InRow(row_text, label);
    ASSERT_GE(nth, 0) << "no \"" << label << "\" in the row of " << row_text;
    Reach(label, nth);
    h.ui.Click(label, nth);
  }
  // Rolls the content until the item is in view and rests the pointer on it. Toasts stack over
  // the bottom right of the content: the item waits until they have gone.
  void Reach(const char* label, int nth = -1) {
    if (!h.ui.Toasts().empty()) h.ui.Wait(4.5);
    ASSERT_TRUE(h.ui.Toasts().empty());
    h.ui.ScrollIntoView(label, nth);
    h.ui.Hover(label, nth);
    h.ui.Frame();
  }
  void TypeInto(const char* label, const char* text) {
    if (h.ui.HasItem(label)) Reach(label);
    h.ui.TypeInto(label, text);
  }

  // Whether text is drawn on the band of the screen where row_text is.
  bool RowShows(const std::string& row_text, const std::string& text) {
    const uitest::DrawnText* anchor = LastText(row_text);
    if (anchor == nullptr) return false;
    const float y = anchor->rect.y + anchor->rect.h / 2;
    for (const uitest::DrawnText* t : h.ui.TextsContaining(text)) {
      if (t->text == text && y >= t->rect.y - 8 && y <= t->rect.y + t->rect.h + 8) return true;
    }
    return false;
  }

  // The identifier of the listed integration whose hostname is given, as text.
  std::string IntegrationId(const std::string& hostname) {
    const json::Value list = OwnerGet("/access-key-integrations").Get("integrations");
    for (const json::Value& i : list.array) {
      if (i.Get("hostname").AsString() == hostname) return i.Get("id").ToString();
    }
    ADD_FAILURE() << "no integration " << hostname;
    return "";
  }

  // The identifier of the policy named name among the listed ones, as text; empty when none.
  static std::string PolicyId(const json::Value& policies, const std::string& name) {
    for (const json::Value& p : policies.array) {
      if (p.Get("name").AsString() == name) return p.Get("id").ToString();
    }
    return "";
  }

  // What the service answers the owner.
  json::Value OwnerGet(const std::string& suffix) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", std::string(kBase) + suffix, {}, token_);
    EXPECT_EQ(reply.status, 200) << suffix;
    return reply.body;
  }

  void Fault(const std::string& suffix, const char* method, int status, const char* message) {
    json::Value rule = json::Value::Object();
    rule.Set("path", std::string(kBase) + suffix);
    rule.Set("method", method);
    rule.Set("action", "status");
    rule.Set("status", status);
    json::Value body = json::Value::Object();
    body.Set("success", false);
    if (message) body.Set("message", message);
    rule.Set("body", body.Dump());
    h.service.AddFault(rule.Dump());
  }

  void Grant(const char* permissions) {
    h.service.Control("POST", "collaborators",
                      std::string(R"({"app_id": 1, "username": "bob", "role": "support", )") +
                          R"("permissions": )" + permissions + "}");
  }

  AppHarness h;
  std::string token_;
};

TEST_F(AccessKeysTabTest, DeletingTheSecondSiteLeavesOneWhichEveryNewPolicyUses) {
  Open("demo");
  const std::string beta = IntegrationId("beta.nebula.example.com");
  const std::string site = IntegrationId("nebula.example.com");
  EXPECT_TRUE(h.ui.HasText("https://beta.nebula.example.com  \xC2\xB7  Turnstile off"));
  EXPECT_TRUE(h.ui.HasText("https://nebula.example.com  \xC2\xB7  Turnstile on"));
  // A nameless site is titled by its hostname, in the list and in the question.
  ClickInRow("beta.nebula.example.com", "Delete");
  ASSERT_TRUE(h.ui.HasText("Delete beta.nebula.example.com?")) << h.ui.DescribeFrame();
  h.ui.Click("Confirm");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("beta.nebula.example.com"); }));
  EXPECT_EQ(Requests("/access-key-integrations/" + beta, "DELETE").Size(), 1u);
  EXPECT_EQ(OwnerGet("/access-key-integrations").Get("integrations").Size(), 1u);

  h.ui.Click("Policies");
  ASSERT_TRUE(h.WaitForText("Website access"));
  EXPECT_FALSE(h.ui.HasItem("##integration")) << "one site: no choice to make";
  TypeInto("Name", "Downloads");
  TypeInto("Slug", "downloads");
  Reach("Save policy");
  h.ui.Click("Save policy");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Access key policy saved"); }));
  const json::Value sent = Requests("/access-key-policies", "POST").At(0).Get("body");
  EXPECT_EQ(sent.Get("integration_id").AsString(), site);
  EXPECT_EQ(sent.Get("ttl_seconds").AsInt(), 14400);
  EXPECT_EQ(sent.Get("subscription_ids").Dump(), "[]");
  ASSERT_TRUE(h.WaitForText("Downloads"));
  EXPECT_EQ(h.ui.FieldText("Name"), "") << "a saved form starts again empty";
}

TEST_F(AccessKeysTabTest, ASavedIntegrationKeepsItsSecretOnTheServiceAndAFailedSaveKeepsTheForm) {
  Open("demo");
  TypeInto("Name", "Shop");
  TypeInto("Hostname", "shop.example.com");
  TypeInto("Origin", "https://shop.example.com");
  TypeInto("Turnstile site key", "0xSITE");
  TypeInto("Turnstile secret", "0xSECRET");
  Fault("/access-key-integrations", "POST", 500, "Integrations are read-only right now");
  h.ui.Click("Save integration");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Integrations are read-only right now"); }));
  EXPECT_EQ(h.ui.FieldText("Name"), "Shop");
  EXPECT_EQ(h.ui.FieldText("Origin"), "https://shop.example.com");
  h.service.ClearFaults();
  h.ui.Click("Save integration");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Site integration saved"); }));
  ASSERT_TRUE(h.WaitForText("https://shop.example.com  \xC2\xB7  Turnstile on"));
  EXPECT_EQ(h.ui.FieldText("Name"), "");

  // Editing fills the form without the secret; a blank secret keeps the one held.
  ClickInRow("https://shop.example.com  \xC2\xB7  Turnstile on", "Edit");
  ASSERT_TRUE(h.ui.HasText("Edit site integration"));
  EXPECT_EQ(h.ui.FieldText("Hostname"), "shop.example.com");
  EXPECT_EQ(h.ui.FieldText("Turnstile secret"), "");
  TypeInto("Name", "Shop 2");
  h.ui.Click("Save integration");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Site integration saved"); }));
  ASSERT_TRUE(h.WaitForText("Add site integration"));
  // The service took the add and the edit (the refused save never reached it).
  const json::Value posts = Requests("/access-key-integrations", "POST");
  ASSERT_EQ(posts.Size(), 2u);
  const json::Value edit = posts.At(1).Get("body");
  EXPECT_EQ(edit.Get("id").kind, json::Kind::String);
  EXPECT_EQ(edit.Get("turnstile_secret").AsString(), "");
  ASSERT_TRUE(h.WaitForText("Shop 2"));
  EXPECT_TRUE(h.ui.HasText("https://shop.example.com  \xC2\xB7  Turnstile on"));
}

TEST_F(AccessKeysTabTest, APolicyEditedElsewhereKeepsItsOddLifetimeAndRefusesABadCooldown) {
  Open("demo");
  h.ui.Click("Policies");
  ASSERT_TRUE(h.WaitForText("Trial download"));
  EXPECT_TRUE(h.ui.HasText("issuance_paused")) << "the status as the service sent it";
  ClickInRow("Trial download", "Edit");
  ASSERT_TRUE(h.ui.HasText("Edit key policy")) << h.ui.DescribeFrame();
  TypeInto("##cooldown", "");
  Reach("Save policy");
  h.ui.Click("Save policy");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return h.ui.HasToast("Request cooldown must be a whole number of seconds");
  }));
  EXPECT_EQ(Requests("/access-key-policies", "POST").Size(), 0u);
  TypeInto("##cooldown", "45");
  TypeInto("Name", "Trial downloads");
  Reach("Save policy");
  h.ui.Click("Save policy");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Access key policy saved"); }));
  const json::Value sent = Requests("/access-key-policies", "POST").At(0).Get("body");
  EXPECT_EQ(sent.Get("ttl_seconds").AsInt(), 3600);
  EXPECT_EQ(sent.Get("cooldown_seconds").AsInt(), 45);
  EXPECT_EQ(sent.Get("usage_mode").AsString(), "single");
  EXPECT_EQ(sent.Get("status").AsString(), "issuance_paused");
}

TEST_F(AccessKeysTabTest, RevokingAKeyIsAtOnceAndBanningItsIpAsksFirst) {
  Open("demo");
  h.ui.Click("Issued keys");
  // A key in the visible rows that is live and carries both fingerprints.
  const json::Value items = OwnerGet("/access-keys?limit=200").Get("items");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(items.At(0).Get("fingerprint").AsString()); }));
  const json::Value* target = nullptr;
  for (const json::Value& k : items.array) {
    if (k.Get("revoked_at").kind == json::Kind::Null &&
        !k.Get("hwid_fingerprint").AsString().empty() &&
        h.ui.HasText(k.Get("fingerprint").AsString())) {
      target = &k;
      break;
    }
  }
  ASSERT_NE(target, nullptr);
  const std::string fp = target->Get("fingerprint").AsString();
  ClickInRow(fp, "menu");
  ASSERT_TRUE(h.ui.HasItem("Ban HWID"));
  h.ui.Click("Revoke");
  ASSERT_TRUE(WaitForRequests("/access-keys/revoke", 1, "POST"));
  EXPECT_EQ(Requests("/access-keys/revoke", "POST").At(0).Get("body").Get("fingerprint").AsString(),
            fp);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return RowShows(fp, "Revoked"); })) << h.ui.DescribeFrame();

  ClickInRow(fp, "menu");
  h.ui.Click("Ban IP");
  // The question names the key; the dialog wraps it over lines.
  ASSERT_TRUE(h.ui.HasText("Ban IP")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.TextsContaining("Ban the IP associated with key").empty());
  EXPECT_FALSE(h.ui.TextsContaining(fp).empty());
  EXPECT_EQ(Requests("/access-key-bans", "POST").Size(), 0u) << "nothing before the answer";
  h.ui.Click("Confirm");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("IP banned"); }));
  const json::Value bans = OwnerGet("/access-key-bans").Get("bans");
  bool found = false;
  for (const json::Value& b : bans.array) {
    found |= b.Get("fingerprint").AsString() == target->Get("ip_fingerprint").AsString();
  }
  EXPECT_TRUE(found) << bans.Dump();
}

TEST_F(AccessKeysTabTest, TheKeysFollowThePolicyFilterAndAPolicyIsRevokedThenDeleted) {
  Open("demo");
  const json::Value listed = OwnerGet("/access-key-policies").Get("policies");
  const std::string trial = PolicyId(listed, "Trial download");
  ASSERT_FALSE(trial.empty());
  // The newest key of the trial and the newest of another policy.
  std::string inside, outside;
  const json::Value keys = OwnerGet("/access-keys?limit=200").Get("items");
  for (const json::Value& k : keys.array) {
    std::string& slot = k.Get("policy_id").ToString() == trial ? inside : outside;
    if (slot.empty()) slot = k.Get("fingerprint").AsString();
  }
  h.ui.Click("Issued keys");
  ASSERT_TRUE(h.WaitForText(outside));
  // The filter offers the policies once their list is in, which may answer after the keys.
  ASSERT_TRUE(h.WaitForQuiet());
  const json::Value all = Requests("/access-keys", "GET").At(0).Get("query");
  EXPECT_EQ(all.Get("limit").AsString(), "200");
  EXPECT_FALSE(all.Has("policy_id")) << "all policies: no filter sent";

  h.ui.Click("##ipol");
  h.ui.Click("Trial download");
  ASSERT_TRUE(WaitForRequests("/access-keys", 2, "GET"));
  const json::Value filtered = Requests("/access-keys", "GET").At(1).Get("query");
  EXPECT_EQ(filtered.Get("limit").AsString(), "200");
  EXPECT_EQ(filtered.Get("policy_id").AsString(), trial);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(inside) && !h.ui.HasText(outside); }))
      << "only the trial's keys are listed";

  // Revoking every key of the policy asks first, then reloads the filtered list.
  h.ui.Click("Policies");
  ClickInRow("Trial download", "Revoke keys");
  ASSERT_TRUE(h.ui.HasText("Revoke every active key for Trial download?"));
  EXPECT_EQ(Requests("/access-keys/revoke", "POST").Size(), 0u);
  h.ui.Click("Confirm");
  ASSERT_TRUE(WaitForRequests("/access-keys", 3, "GET"));
  const json::Value revoke = Requests("/access-keys/revoke", "POST").At(0).Get("body");
  EXPECT_EQ(revoke.Get("policy_id").kind, json::Kind::String);
  EXPECT_EQ(revoke.Get("policy_id").AsString(), trial);
  EXPECT_EQ(revoke.Get("reason").AsString(), "policy_revoke_all");
  EXPECT_EQ(Requests("/access-keys", "GET").At(2).Get("query").Get("policy_id").AsString(), trial);

  // A refused delete keeps the list; a second try removes the policy.
  Fault("/access-key-policies/" + trial, "DELETE", 409, "Policy is busy");
  ClickInRow("Trial download", "Delete");
  ASSERT_TRUE(h.ui.HasText("Delete Trial download and revoke every key issued by it?"));
  h.ui.Click("Confirm");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Policy is busy"); }));
  EXPECT_TRUE(h.ui.HasText("Trial download"));
  ClickInRow("Trial download", "Delete");
  h.ui.Click("Confirm");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Policy deleted and its keys revoked"); }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Trial download"); }));
  EXPECT_EQ(OwnerGet("/access-key-policies").Get("policies").Size(), listed.Size() - 1);
}

// The list follows the filter chosen last: the read for an earlier choice still out is ended by
// the later one, so its answer never lands and the rows never disagree with the filter shown.
TEST_F(AccessKeysTabTest, AnEarlierFilterThatAnswersLastDoesNotReplaceTheList) {
  Open("demo");
  const std::string trial =
      PolicyId(OwnerGet("/access-key-policies").Get("policies"), "Trial download");
  ASSERT_FALSE(trial.empty());
  std::string outside;  // the newest key of another policy
  const json::Value keys = OwnerGet("/access-keys?limit=200").Get("items");
  for (const json::Value& k : keys.array) {
    if (outside.empty() && k.Get("policy_id").ToString() != trial) {
      outside = k.Get("fingerprint").AsString();
    }
  }
  h.ui.Click("Issued keys");
  ASSERT_TRUE(h.WaitForText(outside));
  ASSERT_TRUE(h.WaitForQuiet());
  // The trial's keys drip in a piece every 10 s, which the client's timeout never cuts off: an
  // answer that would arrive after every other.
  h.service.AddFault(std::string(R"({"path": ")") + kBase +
                     R"(/access-keys", "method": "GET", "action": "trickle", "seconds": 200})");
  h.ui.Click("##ipol");
  h.ui.Click("Trial download");
  ASSERT_TRUE(h.WaitForService([&] { return Requests("/access-keys", "GET").Size() >= 2; }));
  h.ui.Click("##ipol");
  h.ui.Click("All policies");
  ASSERT_TRUE(WaitForRequests("/access-keys", 3, "GET"));
  EXPECT_TRUE(h.WaitForQuiet()) << "the read for the earlier filter is still out";
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText("All policies"));
  EXPECT_TRUE(h.ui.HasText(outside)) << "the trial's keys replaced the list of all policies";
}

// Issued keys are never removed: a policy filter chosen while the menu is open drops the keys
// before the row's, which all belong to the newest key's policy.
TEST_F(AccessKeysTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Open("demo");
  const json::Value keys = OwnerGet("/access-keys?limit=200").Get("items");
  size_t row = 1;
  while (row < keys.Size() &&
         keys.At(row).Get("policy_id").ToString() == keys.At(0).Get("policy_id").ToString()) {
    ++row;
  }
  ASSERT_LT(row, keys.Size());
  const std::string policy = keys.At(row).Get("policy_id").ToString();
  std::string policy_name;
  const json::Value policies = OwnerGet("/access-key-policies").Get("policies");
  for (const json::Value& p : policies.array) {
    if (p.Get("id").ToString() == policy) policy_name = p.Get("name").AsString();
  }
  ASSERT_FALSE(policy_name.empty());
  h.ui.Click("Issued keys");
  ASSERT_TRUE(h.WaitForText(keys.At(row).Get("fingerprint").AsString()));
  ASSERT_TRUE(h.WaitForQuiet());  // the filter offers the policies once their list is in
  const tabtest::RowMenuCase c{keys.At(0).Get("fingerprint").AsString(),
                               keys.At(row).Get("fingerprint").AsString(), "Copy fingerprint",
                               std::string(kBase) + "/access-keys"};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(
      h, c, [] {},
      [&] {
        h.ui.Click("##ipol");
        h.ui.Click(policy_name);
      });
}

TEST_F(AccessKeysTabTest, ABanIsCheckedSentOnceAndRemovedAfterConfirmation) {
  Open("demo");
  h.ui.Click("Activity & bans");
  ASSERT_TRUE(h.WaitForText("Scripted key requests"));
  ASSERT_TRUE(h.WaitForText("issued total")) << "statistics named with spaces";
  // Five statistics: four tiles in a row, the fifth under the first.
  const uitest::DrawnText* first = h.ui.FindText("issued total");
  const uitest::DrawnText* fourth = h.ui.FindText("validations");
  const uitest::DrawnText* fifth = h.ui.FindText("active bans");
  ASSERT_TRUE(fourth && fifth);
  EXPECT_EQ(fourth->rect.y, first->rect.y);
  EXPECT_EQ(fifth->rect.x, first->rect.x);
  EXPECT_GT(fifth->rect.y, first->rect.y + 80);
  EXPECT_FALSE(h.ui.IsEnabled("Create ban"));
  TypeInto("##bval", "   ");
  EXPECT_FALSE(h.ui.IsEnabled("Create ban")) << "spaces are no value";
  TypeInto("##bval", "  198.51.100.7  ");
  TypeInto("##bexp", "2031-13-01 10:00");
  Reach("Create ban");
  h.ui.Click("Create ban");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Expiry is not a real date and time"); })) << h.ui.DescribeFrame();
  EXPECT_EQ(Requests("/access-key-bans", "POST").Size(), 0u);

  TypeInto("##breason", "Scraper");
  TypeInto("##bexp", "");
  h.service.AddFault(std::string(R"({"path": ")") + kBase +
                     R"(/access-key-bans", "method": "POST", "action": "hold", "seconds": 60})");
  Reach("Create ban");
  h.ui.ClickNoSettle("Create ban");
  h.ui.Frame();
  h.ui.PressMouse();  // again, before the answer
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return !Requests("/access-key-bans", "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Ban created and matching keys revoked"); }));
  EXPECT_FALSE(WaitForRequests("/access-key-bans", 2, "POST", 1.5)) << "a second ban was sent";
  const json::Value body = Requests("/access-key-bans", "POST").At(0).Get("body");
  EXPECT_EQ(body.Get("value").AsString(), "198.51.100.7");
  EXPECT_EQ(body.Get("expires_at").kind, json::Kind::Null);
  EXPECT_EQ(h.ui.FieldText("##bval"), "");
  EXPECT_EQ(h.ui.FieldText("##breason"), "Scraper") << "reason kept for the next ban";
  // The form keeps the reason: the new ban's row is found by its fingerprint.
  std::string made;
  const json::Value held = OwnerGet("/access-key-bans").Get("bans");
  for (const json::Value& b : held.array) {
    if (b.Get("reason").AsString() == "Scraper") made = b.Get("fingerprint").AsString();
  }
  ASSERT_FALSE(made.empty());
  Reach("Create ban");
  h.ui.Wheel(-10);  // down to the end of the list, with the pointer on the form
  ASSERT_TRUE(h.WaitForText(made));

  ClickInRow(made, "Remove");
  h.ui.Click("Cancel");
  ClickInRow("Scripted key requests", "Remove");
  h.ui.Click("Confirm");  // only the newest question's action runs
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Ban removed"); }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Scripted key requests"); }));
  EXPECT_TRUE(h.ui.HasText(made));
  EXPECT_EQ(OwnerGet("/access-key-bans").Get("bans").Size(), 2u);  // the other seeded one stays
}

TEST_F(AccessKeysTabTest, AFailedLoadShowsTheCardAndRetryBringsTheSectionsBack) {
  Fault("/access-key-policies", "GET", 500, "Policies are resting");
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
  h.ui.ClickInRow("Nebula Launcher", "Manage");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard && h.app->dashboard->loaded; }));
  h.ui.Frame();
  h.ui.Click("Access Keys");
  ASSERT_TRUE(h.WaitForText("Policies are resting")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Nebula website"));
  EXPECT_TRUE(h.ui.HasItem("refresh"));
  h.service.ClearFaults();
  h.ui.Click("Retry");
  ASSERT_TRUE(h.WaitForText("Nebula website"));
  ASSERT_TRUE(h.WaitForQuiet());  // the retry's other loads are in, so the fault meets the reload
  // The issued keys fail on their own: their message stands in for the table until a reload.
  Fault("/access-keys", "GET", 500, "Keys are resting");
  h.ui.Click("Issued keys");
  h.ui.Click("reloadissued");
  ASSERT_TRUE(h.WaitForText("Keys are resting"));
  EXPECT_TRUE(h.ui.HasItem("##ipol"));
  h.service.ClearFaults();
  h.ui.Click("reloadissued");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Keys are resting"); }));
  EXPECT_TRUE(h.ui.HasText("IP / HWID"));
}

// Each section's list before its read has answered: while the read is out the section says it
// loads, and after a failed read it says so with Retry; neither says that the list is empty. Then
// the rows. Each case opens the application afresh, so that the read is the tab's first.
TEST_F(AccessKeysTabTest, ASectionSaysNothingOfItsListBeforeItsReadHasAnswered) {
  const struct {
    const char* section;
    const char* read;                // below the application
    std::vector<const char*> empty;  // what the section says of an empty list
    const char* loading;
    const char* answered;  // a text of the demo data's rows
  } cases[] = {
      {"Integrations", "/access-key-integrations", {"No integrations yet"},
       "Loading integrations...", "Nebula website"},
      {"Policies", "/access-key-policies", {"No policies configured yet"}, "Loading policies...",
       "Website access"},
      {"Issued keys", "/access-keys", {"No issued keys"}, "Loading issued keys...", "IP / HWID"},
      {"Activity & bans", "/access-key-activity", {"No activity yet.", "No recent activity."},
       "Loading activity...", "issued total"},
      {"Activity & bans", "/access-key-bans", {"No active bans."}, "Loading bans...",
       "Scripted key requests"},
  };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  for (const bool held : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(held ? "held: " : "failed: ") + c.section + " " + c.read);
      ASSERT_TRUE(h.OpenWithReadKeptBack("Nebula Launcher", std::string(kBase) + c.read, held,
                                         "The list is resting", [&] {
                                           h.ui.Click("Access Keys");
                                           h.ui.Click(c.section);
                                         }));
      h.ui.Settle();
      for (const char* text : c.empty) {
        EXPECT_FALSE(h.ui.HasText(text)) << "\"" << text << "\" before the list answered";
      }
      const char* shown = held ? c.loading : "The list is resting";
      EXPECT_TRUE(h.ui.HasText(shown)) << h.ui.DescribeFrame();

      ASSERT_TRUE(h.LetKeptReadAnswer(held)) << h.ui.DescribeFrame();
      EXPECT_TRUE(h.WaitForText(c.answered)) << h.ui.DescribeFrame();
      EXPECT_FALSE(h.ui.HasText(shown));
      ASSERT_TRUE(h.LeaveForHome());
    }
  }
}

TEST_F(AccessKeysTabTest, ASessionThatEndsMidFlowReturnsToSignIn) {
  Open("demo");
  TypeInto("Name", "Shop");
  h.service.Control("POST", "sessions/expire", R"({"username": "demo"})");
  h.ui.Click("Save integration");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

TEST_F(AccessKeysTabTest, AViewerSeesTheListsWithoutFormsOrActions) {
  Grant(R"({"can_view_access_keys": true})");
  Open("bob");
  EXPECT_FALSE(h.ui.HasText("Add site integration"));
  EXPECT_FALSE(h.ui.HasItem("Edit"));
  EXPECT_FALSE(h.ui.HasItem("Delete"));
  h.ui.Click("Policies");
  ASSERT_TRUE(h.WaitForText("Website access"));
  EXPECT_FALSE(h.ui.HasItem("Save policy"));
  EXPECT_FALSE(h.ui.HasItem("Revoke keys"));
  EXPECT_FALSE(h.ui.FindAll("copyurl").empty()) << "the Policy API line stays";
  h.ui.Click("Issued keys");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining(" / ").empty(); }));
  EXPECT_FALSE(h.ui.HasItem("menu"));
  h.ui.Click("Activity & bans");
  ASSERT_TRUE(h.WaitForText("Scripted key requests"));
  EXPECT_FALSE(h.ui.HasItem("Create ban"));
  EXPECT_FALSE(h.ui.HasItem("Remove"));
  EXPECT_TRUE(h.ui.HasItem("refresh"));
}

// ---- A refused policy ----

TEST_F(AccessKeysTabTest, ARefusedPolicySaveKeepsTheFormAsTyped) {
  Open("demo");
  h.ui.Click("Policies");
  ASSERT_TRUE(h.WaitForText("Trial download"));
  ClickInRow("Trial download", "Edit");
  ASSERT_TRUE(h.ui.HasText("Edit key policy")) << h.ui.DescribeFrame();
  TypeInto("Name", "Trial downloads");
  Fault("/access-key-policies", "POST", 409, "Policies are frozen");
  Reach("Save policy");
  h.ui.Click("Save policy");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Policies are frozen"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasText("Edit key policy")) << "the form went back to a new policy";
  EXPECT_EQ(h.ui.FieldText("Name"), "Trial downloads");
  EXPECT_TRUE(h.ui.IsEnabled("Save policy"));
}

// ---- What the editors send back of a record they could not read ----

// The site integration and key policy editors save the record whole. A member whose value their
// reading does not understand (it would read as a default), or a list with an item of another
// kind, means the record was not read: the editor says so, does not open for it, and nothing is
// sent over what the service holds. The program is shown the odd record while the service keeps
// its real one. Just outside: a value the reading does understand (an id or a number as its
// text), members an older service leaves out, and a list null (never set), read and save (a
// member left out or null reads as its default, a list as none).
struct AccessRecordCase {
  const char* what;
  bool policy;           // else the site integration
  const char* row;       // the row's title as the odd record shows it
  const char* changes;   // members set over the record the program is shown (JSON object)
  std::vector<const char*> left_out;  // members removed from it
  bool read;
  bool kept;  // a save leaves the service's record as it was (a default may differ)
  const char* held = nullptr;  // members set first over the record the service holds (JSON)
};

void PrintTo(const AccessRecordCase& c, std::ostream* out) { *out << c.what; }

const AccessRecordCase kAccessRecordCases[] = {
    {"Turnstile as no", false, "Nebula website", R"({"turnstile_enabled": "no"})", {}, false,
     true},
    {"a site key as a number", false, "Nebula website", R"({"turnstile_site_key": 7})", {}, false,
     true},
    {"a hostname as a number", false, "Nebula website", R"({"hostname": 7})", {}, false, true},
    {"a subscription of another kind", true, "Trial download",
     R"({"subscription_ids": [{"id": "1"}]})", {}, false, true},
    {"a status as a number", true, "Trial download", R"({"status": 7})", {}, false, true},
    {"a usage as a number", true, "Trial download", R"({"usage_mode": 7})", {}, false, true},
    {"a lifetime in words", true, "Trial download", R"({"ttl_seconds": "an hour"})", {}, false,
     true},
    {"a cooldown in words", true, "Trial download", R"({"cooldown_seconds": "soon"})", {}, false,
     true},
    {"a prefix as a number", true, "Trial download", R"({"prefix": 7})", {}, false, true},
    {"a name as a number", true, "trial-download", R"({"name": 7})", {}, false, true},
    {"an integration of another kind", true, "Trial download",
     R"({"integration_id": {"id": 1}})", {}, false, true},
    // Just outside.
    {"the integration id as its text", false, "Nebula website", "{}", {}, true, true},
    {"Turnstile left out", false, "Nebula website", "{}", {"turnstile_enabled"}, true, false},
    {"the lifetime as its text", true, "Trial download", R"({"ttl_seconds": "3600"})", {}, true,
     true},
    {"the refresh mode left out", true, "Trial download", "{}", {"refresh_mode"}, true, true},
    {"an older policy", true, "Trial download", "{}",
     {"subscription_ids", "ttl_seconds", "cooldown_seconds", "usage_mode", "refresh_mode",
      "status", "prefix"},
     true, false},
    {"the subscriptions null", true, "Trial download", R"({"subscription_ids": null})", {}, true,
     true, R"({"subscription_ids": []})"},
};

class AccessKeysEditorReads : public AccessKeysTabTest,
                              public ::testing::WithParamInterface<AccessRecordCase> {};

TEST_P(AccessKeysEditorReads, AMemberTheEditorsCouldNotReadIsNeverSavedOver) {
  const AccessRecordCase& c = GetParam();
  const char* kUnexpected = "Unexpected response from server.";
  const std::string suffix = c.policy ? "/access-key-policies" : "/access-key-integrations";
  const char* list = c.policy ? "policies" : "integrations";
  const std::string site = IntegrationId("nebula.example.com");
  // The site's Turnstile off at the service, so that reading it as on would change it.
  ASSERT_EQ(h.service
                .Api("POST", std::string(kBase) + "/access-key-integrations",
                     R"({"id": ")" + site + R"(", "name": "Nebula website",
                         "hostname": "nebula.example.com", "origin": "https://nebula.example.com",
                         "turnstile_enabled": false,
                         "turnstile_site_key": "0x4AAAAAAANebulaSite"})",
                     token_)
                .status,
            200);
  const std::string id =
      c.policy ? PolicyId(OwnerGet(suffix).Get("policies"), "Trial download") : site;
  // The trial's cooldown and prefix away from the defaults, so that reading a default for them
  // would change them.
  if (c.policy) {
    json::Value trial;
    const json::Value policies = OwnerGet(suffix);
    for (const json::Value& p : policies.Get("policies").array) {
      if (p.Get("id").ToString() == id) trial = p;
    }
    trial.Set("id", id);  // as the program sends them: as text
    trial.Set("integration_id", trial.Get("integration_id").ToString());
    trial.Set("cooldown_seconds", 45);
    trial.Set("prefix", "TR");
    if (c.held) tabtest::Reshape(trial, c.held);
    ASSERT_EQ(h.service.Api("POST", std::string(kBase) + suffix, trial.Dump(), token_).status, 200);
  }
  // The record as the service holds it, without the count of its saves.
  const auto held = [&] {
    const json::Value records = OwnerGet(suffix).Get(list);
    for (json::Value record : records.array) {
      if (record.Get("id").ToString() != id) continue;
      record.Remove("version");
      return record.Dump();
    }
    return std::string("none");
  };
  const std::string before = held();
  json::Value answer = OwnerGet(suffix);
  for (json::Value& record : answer[list].array) {
    if (record.Get("id").ToString() != id) continue;
    if (!c.policy) record.Set("id", id);  // as its text: read as it is
    tabtest::Reshape(record, c.changes, c.left_out);
  }
  h.service.AnswerNext("GET", std::string(kBase) + suffix, answer);
  Open("demo");
  h.ui.Click(c.policy ? "Policies" : "Integrations");
  ASSERT_TRUE(h.WaitForText(c.row)) << h.ui.DescribeFrame();
  h.DismissToasts();
  h.ui.ClearToastsShown();
  ClickInRow(c.row, "Edit");
  const char* save = c.policy ? "Save policy" : "Save integration";
  if (h.ui.HasText(c.policy ? "Edit key policy" : "Edit site integration")) {
    Reach(save);
    h.ui.Click(save);
    ASSERT_TRUE(h.WaitForQuiet());
  }
  const size_t saves = Requests(suffix, "POST").Size();
  if (c.read) {
    EXPECT_EQ(h.ui.ToastsShownWith(kUnexpected), 0);
    EXPECT_EQ(saves, 1u) << "not saved";
    EXPECT_EQ(
        h.ui.ToastsShownWith(c.policy ? "Access key policy saved" : "Site integration saved"), 1);
  } else {
    EXPECT_GE(h.ui.ToastsShownWith(kUnexpected), 1) << "the editor did not say it could not read";
    EXPECT_EQ(saves, 0u) << "saved over what was never read";
  }
  if (c.kept) {
    EXPECT_EQ(held(), before) << "the record at the service changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Members, AccessKeysEditorReads,
                         ::testing::ValuesIn(kAccessRecordCases), tabtest::NamedByWhat());

}  // namespace
