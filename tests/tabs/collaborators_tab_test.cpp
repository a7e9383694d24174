// The Collaborators tab against devservice's demo data: the list and its summaries, adding by the
// permission hash, editing, removing, failures, and what a collaborator with fewer rights is
// offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "odd_record_steps.h"
#include "row_menu_steps.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "ui/context_internal.h"

namespace {

using apptest::AppHarness;

constexpr const char* kCollaborators = "/api/applications/1/collaborators";

class CollaboratorsTabTest : public ::testing::Test {
 protected:
  ~CollaboratorsTabTest() override { h.Stop(); }

  // Signs in and opens Nebula Launcher's Collaborators tab with its list loaded.
  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Collaborators");
    ASSERT_TRUE(h.WaitForText("bob")) << h.ui.DescribeFrame();
    h.ui.Settle();  // the table takes its measured height in the frames after the data
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // The collaborator as the service holds it; Null when there is none.
  json::Value Held(const std::string& username) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", kCollaborators, {}, token_);
    EXPECT_EQ(reply.status, 200);
    const json::Value& list = reply.body.Get("collaborators");
    for (size_t i = 0; i < list.Size(); ++i) {
      if (list.At(i).Get("username").AsString() == username) return list.At(i);
    }
    return json::Value();
  }

  void Grant(const std::string& username, const std::string& permissions) {
    const svc::Reply reply = h.service.Control(
        "POST", "collaborators",
        R"({"app_id": 1, "username": ")" + username + R"(", "permissions": )" + permissions + "}");
    ASSERT_EQ(reply.status, 200);
  }

  json::Value Requests(const char* method) {
    json::Value out;
    const json::Value all = h.service.Journal();
    for (size_t i = 0; i < all.Size(); ++i) {
      const json::Value& r = all.At(i);
      if (r.Get("method").AsString() == method &&
          r.Get("path").AsString().starts_with(kCollaborators)) {
        out.Push(r);
      }
    }
    return out;
  }

  // Opens the editor from the collaborator's row menu, with the journal and the toasts shown
  // cleared: what they hold next is the editor's.
  void EditPermissionsOf(const char* username) {
    h.service.ClearJournal();
    h.ui.ClearToastsShown();
    h.ui.ClickInRow(username, "menu");
    h.ui.Click("Edit permissions");
  }

  // The editor's footer sits below its long list of permissions.
  void ClickFooter(const char* label, int occurrence = -1) {
    ScrollTo(label, occurrence);
    h.ui.Click(label, occurrence);
  }

  // Scrolls the editor until the item shows, and rests the pointer on it. Toasts stack over the
  // window's lower right corner, where the editor's footer lies: they are let go first.
  void ScrollTo(const char* label, int occurrence = -1) {
    h.ui.Wait(4.5);
    h.ui.ScrollIntoView(label, occurrence);
    h.ui.Hover(label, occurrence);
    h.ui.Frame();
  }

  void ScrollToTop() {
    h.ui.MoveTo(680, 430);
    h.ui.Wheel(40);
    h.ui.Wait(1);
  }

  bool WaitForRequests(const char* method, size_t n, double seconds = testwait::kHangGuardSeconds) {
    return h.ui.WaitUntil([&] { return Requests(method).Size() >= n; }, seconds);
  }

  AppHarness h;
  std::string token_;
};

TEST_F(CollaboratorsTabTest, ListsEachCollaboratorWithASummary) {
  Open("demo");
  EXPECT_TRUE(h.ui.HasText("2 collaborator(s)"));
  // bob holds a legacy key: shown raw, followed by what it expands to.
  EXPECT_TRUE(h.ui.HasText("View Users, Reset HWIDs, manage_hwid +2 more")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("[NEBU] View Keys, Generate Keys, View Users +6 more"));
  EXPECT_TRUE(h.ui.HasText("Support"));
  EXPECT_TRUE(h.ui.HasItem("Add collaborator"));
  EXPECT_NE(h.ui.FindInRow("alice", "menu"), nullptr) << "the owner may change everyone";
  EXPECT_NE(h.ui.FindInRow("bob", "menu"), nullptr);
}

TEST_F(CollaboratorsTabTest, AddingByHashGivesExactlyTheTabsItAllows) {
  ASSERT_EQ(h.service.Control("POST", "users",
                              R"({"username": "carol", "email": "carol@example.org",
                                  "password": "carol-password"})").status, 200);
  Open("demo");
  h.ui.Click("Add collaborator");
  ASSERT_TRUE(h.ui.WaitForText("Existing account username or email"));
  h.ui.TypeInto("Username or email", "  carol@example.org ");
  h.ui.TypeInto("Key prefixes (optional, comma separated)", "neb, ,x1");
  // Bits 0 (View Keys), 30 and 31 (the HWID pair) and 47 (only own keys).
  h.ui.TypeInto("##hash", "c0 000001");
  h.ui.Click("Apply hash");
  EXPECT_TRUE(h.ui.HasToast("Invalid hash format"));
  h.ui.TypeInto("##hash", "8000C0000001");
  h.ui.Click("Apply hash");
  EXPECT_TRUE(h.ui.HasToast("Applied 4 permissions from hash")) << h.ui.DescribeFrame();
  ClickFooter("Add collaborator", 1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Collaborator added"); }))
      << h.ui.DescribeFrame();
  ASSERT_TRUE(h.WaitForText("carol"));
  EXPECT_FALSE(h.ui.HasText("Existing account username or email")) << "the editor closed";

  const json::Value sent = Requests("POST").At(0).Get("body");
  EXPECT_EQ(sent.Get("identifier").AsString(), "carol@example.org");
  const json::Value held = Held("carol").Get("permissions");
  EXPECT_TRUE(held.Get("can_view_keys").AsBool());
  EXPECT_TRUE(held.Get("can_edit_hwid").AsBool());
  EXPECT_TRUE(held.Get("manage_hwid").AsBool());
  EXPECT_TRUE(held.Get("only_own_keys").AsBool());
  EXPECT_FALSE(held.Get("can_view_users").AsBool());
  EXPECT_EQ(held.Get("key_prefixes").Dump(), R"(["NEB","X1"])");

  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");
  ASSERT_TRUE(h.SignIn("carol", "carol-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  const DashboardScreen& d = *h.app->dashboard;
  for (int tab = 0; tab < kTabCount; ++tab) {
    const bool expected = tab == TabId::Overview || tab == TabId::Keys || tab == TabId::Hwid;
    EXPECT_EQ(d.IsTabVisible(tab), expected) << "tab " << tab;
  }
}

TEST_F(CollaboratorsTabTest, EditingSendsTheWholeSetAndASecondClickSendsOnce) {
  Open("demo");
  const std::string id = Held("bob").Get("id").ToString();
  h.ui.ClickInRow("bob", "menu");
  h.ui.Click("Edit permissions");
  ASSERT_TRUE(h.ui.WaitForText("Edit permissions \xE2\x80\x94 bob"));
  h.ui.Click("Clear");
  ScrollTo("View Chat");
  h.ui.Click("View Chat");
  h.ui.Click("Edit Chat");
  ScrollTo("##upgrade", 1);
  h.ui.TypeIntoRow("pro", "##upgrade", "4");
  h.ui.TypeIntoRow("basic", "##normal", "7");
  ScrollTo("Copy hash");
  h.ui.Click("Copy hash");
  EXPECT_TRUE(h.ui.HasToast("Permission hash copied: 3000000000"));
  h.service.AddFault(R"({"path": ")" + std::string(kCollaborators) + "/" + id +
                     R"(", "action": "hold", "seconds": 60, "times": null})");
  ScrollTo("Save permissions");
  h.ui.ClickNoSettle("Save permissions");
  h.ui.Frame();  // the button now reads "Saving..."; the pointer rests on it
  h.ui.PressMouse();
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return !Requests("PUT").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Permissions updated"); }));
  EXPECT_FALSE(WaitForRequests("PUT", 2, 1.5)) << "a second save was sent";
  const json::Value held = Held("bob").Get("permissions");
  EXPECT_EQ(held.Get("subscription_tokens").Get("basic").AsInt(), 7);
  EXPECT_EQ(held.Get("subscription_tokens").Get("pro").AsInt(), 0);
  EXPECT_EQ(held.Get("upgrade_tokens").Get("pro").AsInt(), 4);
  EXPECT_EQ(held.Get("upgrade_tokens").Get("basic").AsInt(), 0);
  EXPECT_TRUE(held.Get("can_edit_chat").AsBool());
  EXPECT_TRUE(held.Get("manage_chat").AsBool());
  EXPECT_FALSE(held.Get("can_view_users").AsBool());
  EXPECT_FALSE(held.Get("can_view_hwid").AsBool()) << "the explicit false beats manage_hwid";
  ASSERT_TRUE(h.ui.WaitForText("Edit Chat, View Chat, manage_chat"));
}

TEST_F(CollaboratorsTabTest, AFailedSaveKeepsTheEditorAndWhatWasTyped) {
  Open("demo");
  h.ui.Click("Add collaborator");
  ClickFooter("Add collaborator", 1);
  EXPECT_TRUE(h.ui.HasToast("Username or email is required"));
  EXPECT_TRUE(Requests("POST").Empty()) << "nothing sent without a name";

  ScrollToTop();  // the footer's click left the editor scrolled down
  h.ui.TypeInto("Username or email", "nobody-here");
  h.ui.TypeInto("Key prefixes (optional, comma separated)", "AB");
  ClickFooter("Add collaborator", 1);
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return h.ui.HasToast("No account with that username or email."); }));
  EXPECT_TRUE(h.ui.HasText("Existing account username or email") || h.ui.HasItem("Cancel"))
      << "the editor stays open";

  // Sent again as it stands: nothing typed was lost.
  ClickFooter("Add collaborator", 1);
  ASSERT_TRUE(WaitForRequests("POST", 2));
  const json::Value again = Requests("POST").At(1).Get("body");
  EXPECT_EQ(again.Get("identifier").AsString(), "nobody-here");
  EXPECT_EQ(again.Get("permissions").Get("key_prefixes").Dump(), R"(["AB"])");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("Add collaborator").size() == 2; }))
      << "the footer's button is back once the answer is in";

  // An unreadable answer is no success either.
  h.service.AddFault(R"({"path": ")" + std::string(kCollaborators) +
                     R"(", "method": "POST", "action": "broken_body"})");
  ClickFooter("Add collaborator", 1);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Unexpected response from server."); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.IsEnabled("Add collaborator", 1));
  EXPECT_FALSE(h.ui.HasToast("Collaborator added"));
  EXPECT_TRUE(h.ui.HasItem("Cancel")) << "the editor stays open";
}

TEST_F(CollaboratorsTabTest, RemovalAsksFirstAndFailuresKeepTheRow) {
  Open("demo");
  h.service.AddFault(R"({"path": ")" + std::string(kCollaborators) +
                     R"(/*", "method": "DELETE", "action": "status", "status": 500})");
  h.ui.ClickInRow("bob", "menu");
  h.ui.Click("Remove");
  ASSERT_TRUE(h.ui.WaitForText("Remove \"bob\" from this application?"));
  h.ui.Click("Remove");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText("bob"));
  EXPECT_FALSE(Held("bob").Get("id").ToString().empty());

  h.ui.ClickInRow("bob", "menu");
  h.ui.Click("Remove");
  h.ui.Click("Remove");  // the confirmation's button; the menu has closed
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Collaborator removed"); }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("bob"); }));
  EXPECT_TRUE(h.ui.HasText("1 collaborator(s)"));
  EXPECT_EQ(Held("bob").kind, json::Kind::Null);
}

TEST_F(CollaboratorsTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Grant("frozen", "{}");  // a third row, to move into the second one
  Open("demo");
  ASSERT_TRUE(h.WaitForText("frozen"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  const json::Value list = h.service.Api("GET", kCollaborators, {}, token).body.Get("collaborators");
  ASSERT_EQ(list.Size(), 3u);
  const tabtest::RowMenuCase c{list.At(0).Get("username").AsString(),
                               list.At(1).Get("username").AsString(), "Edit permissions",
                               kCollaborators};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
    const std::string path = std::string(kCollaborators) + "/" + list.At(0).Get("id").ToString();
    EXPECT_EQ(h.service.Api("DELETE", path, {}, token).status, 200);
  });
}

TEST_F(CollaboratorsTabTest, AFailedLoadKeepsTheListAndSaysSo) {
  Open("demo");
  const struct {
    const char* fault;
    const char* shown;  // on the error card above the list
  } cases[] = {
      {R"({"path": "/api/applications/1/collaborators", "action": "status", "status": 500})",
       "Injected failure."},
      {R"({"path": "/api/applications/1/collaborators", "action": "status", "status": 500,
           "body": "{\"success\":false}"})",
       "Request failed (500)."},
  };
  for (const auto& c : cases) {
    h.service.AddFault(c.fault);
    h.ui.Click("refresh");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(c.shown); })) << c.fault;
    EXPECT_TRUE(h.ui.HasItem("Retry")) << c.fault;
    EXPECT_TRUE(h.ui.HasText("alice")) << "the list stays: " << c.fault;
  }
  h.service.ClearFaults();
  h.ui.Click("Retry");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_FALSE(h.ui.HasItem("Retry"));
  EXPECT_TRUE(h.ui.HasText("alice"));
}

TEST_F(CollaboratorsTabTest, ASessionThatEndsMidFlowReturnsToSignIn) {
  Open("demo");
  h.ui.ClickInRow("bob", "menu");
  h.ui.Click("Edit permissions");
  h.service.Control("POST", "sessions/expire", R"({"username": "demo"})");
  ClickFooter("Save permissions");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

TEST_F(CollaboratorsTabTest, ACollaboratorIsOfferedOnlyWhatTheyMayDo) {
  // Looking only: no add button and no row menu.
  Grant("alice", R"({"can_view_collaborators": true})");
  Open("alice");
  EXPECT_FALSE(h.ui.HasItem("Add collaborator"));
  EXPECT_TRUE(h.ui.FindAll("menu").empty());
  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");

  // Changing: every row; their own may be edited but not removed.
  Grant("alice", R"({"can_edit_collaborators": true})");
  Open("alice");
  EXPECT_TRUE(h.ui.HasItem("Add collaborator"));
  h.ui.ClickInRow("bob", "menu");
  EXPECT_TRUE(h.ui.HasItem("Remove")) << "another's row";
  h.ui.Press(ui::Key::Escape);
  // alice's own row: the menu that is not bob's (her name shows in the header as well).
  const ui::RecordedItem* bobs = h.ui.FindInRow("bob", "menu");
  const std::vector<const ui::RecordedItem*> menus = h.ui.FindAll("menu");
  ASSERT_EQ(menus.size(), 2u) << "a menu on every row";
  const ui::RecordedItem* own = menus[0] == bobs ? menus[1] : menus[0];
  h.ui.ClickAt(Vec2{own->rect.x + own->rect.w / 2, own->rect.y + own->rect.h / 2});
  EXPECT_TRUE(h.ui.HasItem("Edit permissions")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasItem("Remove")) << "no removal of one's own entry";
  h.ui.Click("Edit permissions");
  ASSERT_TRUE(h.ui.WaitForText("Edit permissions \xE2\x80\x94 alice"));
  ScrollTo("View Chat");
  h.ui.Click("View Chat");
  ClickFooter("Save permissions");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Permissions updated"); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(Held("alice").Get("permissions").Get("can_view_chat").AsBool());
  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");

  // Without any collaborator right the tab is not offered, and the list is refused.
  Grant("alice", R"({"can_view_keys": true})");
  ASSERT_TRUE(h.SignIn("alice", "alice-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  EXPECT_FALSE(h.app->dashboard->IsTabVisible(TabId::Collaborators));
  EXPECT_FALSE(h.ui.HasItem("Collaborators"));
  const std::string alice = h.service.SignIn("alice", "alice-password");
  EXPECT_EQ(h.service.Api("GET", kCollaborators, {}, alice).status, 403);
}

// The editor replaces a collaborator's permission set whole, so it is offered only for a set it
// read whole: a switch, a count or a coarse grant whose value its reading does not understand,
// or key prefixes with an item of another kind, make the record one it did not read. It says so
// and sends nothing, and the service keeps the set: a collaborator limited to the NEBU keys stays
// limited. Just outside: a member left out or null reads as its default, an empty set as all
// defaults, and a value the reading understands (a switch given as 1, a count as "5") as it is;
// each is saved so.
TEST_F(CollaboratorsTabTest, ASetWithAMemberTheEditorCouldNotReadIsNeverSavedOver) {
  Open("demo");
  const auto hold = [&] {
    Grant("alice", R"({"can_view_keys": true, "can_generate_keys": true, "manage_variables": true,
                       "view_stats": true, "key_prefixes": ["NEBU"], "unlimited_tokens": true,
                       "subscription_tokens": {"pro": 3}, "upgrade_tokens": {"basic": 2}})");
  };
  // The value at a dotted path below a record; null when there is none.
  const auto at = [](const json::Value& record, const std::string& path) -> const json::Value* {
    const json::Value* v = &record;
    for (const std::string& step : SplitString(path, '.', false)) {
      v = v->Find(step);
      if (!v) return nullptr;
    }
    return v;
  };
  const struct {
    const char* member;    // below alice's "permissions"; empty: the set itself
    const char* answered;  // JSON shown to the program there; null: left out
    const char* sent;      // below the save's "permissions"
    const char* sent_as;   // JSON; null: not read, so the editor is not offered
  } rows[] = {
      {"key_prefixes", R"([{"name": "NEBU"}])", "key_prefixes", nullptr},
      {"can_view_keys", R"("yes")", "can_view_keys", nullptr},
      {"manage_variables", R"("yes")", "can_view_variables", nullptr},
      {"unlimited_tokens", R"("on")", "unlimited_tokens", nullptr},
      {"subscription_tokens.pro", R"("three")", "subscription_tokens.pro", nullptr},
      {"upgrade_tokens.basic", R"({"count": 2})", "upgrade_tokens.basic", nullptr},
      // Just outside: read, and saved as read.
      {"can_view_keys", "1", "can_view_keys", "true"},
      {"can_view_keys", R"("true")", "can_view_keys", "true"},
      {"subscription_tokens.pro", R"("5")", "subscription_tokens.pro", "5"},
      {"key_prefix", "null", "key_prefixes", R"(["NEBU"])"},
      {"unlimited_tokens", nullptr, "unlimited_tokens", "false"},
      {"", "{}", "can_view_keys", "false"},
  };
  const std::string token = h.service.SignIn("demo", "demo-password");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " " + (row.answered ? row.answered : "left out"));
    hold();
    const json::Value before = Held("alice");
    ASSERT_EQ(before.Get("permissions").Get("key_prefixes").Dump(), R"(["NEBU"])");
    json::Value body = h.service.Api("GET", kCollaborators, {}, token).body;
    for (json::Value& c : body["collaborators"].array) {
      if (c.Get("username").AsString() != "alice") continue;
      json::Value* owner = &c;
      std::string name = "permissions";
      const std::vector<std::string> steps =
          *row.member ? SplitString(row.member, '.', false) : std::vector<std::string>{};
      for (const std::string& step : steps) {
        owner = &(*owner)[name];
        name = step;
      }
      if (row.answered) {
        owner->Set(name, json::Parse(row.answered));
      } else {
        owner->Remove(name);
      }
    }
    ASSERT_TRUE(tabtest::RefreshWith(h, kCollaborators, body));
    EditPermissionsOf("alice");
    if (h.ui.HasItem("Save permissions")) {
      ClickFooter("Save permissions");
      EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("Permissions updated") >= 1; }))
          << h.ui.DescribeFrame();
    }
    ASSERT_TRUE(h.WaitForQuiet());
    const json::Value saves = Requests("PUT");
    if (row.sent_as) {
      ASSERT_EQ(saves.Size(), 1u) << "a set read whole is offered for saving";
      const json::Value* sent = at(saves.At(0).Get("body").Get("permissions"), row.sent);
      ASSERT_NE(sent, nullptr) << saves.At(0).Dump();
      EXPECT_EQ(sent->Dump(), json::Parse(row.sent_as).Dump());
    } else {
      EXPECT_GE(h.ui.ToastsShownWith("Unexpected response from server."), 1);
      EXPECT_EQ(saves.Size(), 0u) << "saved over a set never read: " << saves.Dump();
      EXPECT_EQ(Held("alice").Dump(), before.Dump()) << "the service's set changed";
    }
    if (h.ui.HasItem("Save permissions")) ClickFooter("Cancel");
  }
}

// A permission set, its key prefixes or its token counts null (never set) read as none, as when
// left out: the editor opens on them and offers its save, and a Save with nothing changed leaves
// the collaborator with what it held (the same granted keys, prefixes and counts). The program is
// shown the null while the service holds the set without that member. Just outside are the rows
// of the test above: a value of another kind there is not read.
TEST_F(CollaboratorsTabTest, ASetOrItsListsNullReadAsNoneAndSaveWithNothingLost) {
  Open("demo");
  // What a set grants: its keys granted, its prefixes and its counts above 0.
  const auto grants = [](const json::Value& set) {
    std::vector<std::string> out;
    for (const json::Value::Member& m : set.members) {
      if (m.second.kind == json::Kind::Bool && m.second.boolean) out.push_back(m.first);
    }
    for (const std::string& prefix : set.Get("key_prefixes").AsStringList()) {
      out.push_back("prefix " + prefix);
    }
    for (const char* counts : {"subscription_tokens", "upgrade_tokens"}) {
      for (const json::Value::Member& m : set.Get(counts).members) {
        if (m.second.AsInt() > 0) out.push_back(std::string(counts) + " " + m.second.Dump());
      }
    }
    std::sort(out.begin(), out.end());
    return JoinStrings(out, ", ");
  };
  const struct {
    const char* member;  // below alice's "permissions", shown null; empty: the set itself
    const char* held;    // the set the service holds
  } rows[] = {
      {"", "{}"},
      {"key_prefixes", R"({"can_view_keys": true, "view_stats": true})"},
      {"subscription_tokens", R"({"can_view_keys": true, "upgrade_tokens": {"basic": 2}})"},
      {"upgrade_tokens", R"({"can_generate_keys": true, "subscription_tokens": {"pro": 3}})"},
  };
  const std::string token = h.service.SignIn("demo", "demo-password");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("permissions") + (*row.member ? "." : "") + row.member + ": null");
    Grant("alice", row.held);
    const std::string before = grants(Held("alice").Get("permissions"));
    json::Value body = h.service.Api("GET", kCollaborators, {}, token).body;
    for (json::Value& c : body["collaborators"].array) {
      if (c.Get("username").AsString() != "alice") continue;
      if (*row.member) {
        c["permissions"].Set(row.member, json::Value());
      } else {
        c.Set("permissions", json::Value());
      }
    }
    ASSERT_TRUE(tabtest::RefreshWith(h, kCollaborators, body));
    EditPermissionsOf("alice");
    EXPECT_EQ(h.ui.ToastsShownWith("Unexpected response from server."), 0);
    ASSERT_TRUE(h.ui.HasItem("Save permissions")) << "the editor did not open";
    ClickFooter("Save permissions");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("Permissions updated") >= 1; }))
        << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(Requests("PUT").Size(), 1u);
    EXPECT_EQ(grants(Held("alice").Get("permissions")), before) << "the save lost or added";
    if (h.ui.HasItem("Save permissions")) ClickFooter("Cancel");
  }
}

}  // namespace
