// The Users tab against devservice's demo data: the customers table with its search and paging,
// the row menu by rights, the note, the editor and the moderation dialogs, with failures.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "dialog_answer_steps.h"
#include "odd_record_steps.h"
#include "rights_steps.h"
#include "row_menu_steps.h"
#include "search_answer_steps.h"
#include "ui/context.h"
#include "ui/time_format.h"
#include "ui/widget_probe.h"

namespace {

using apptest::AppHarness;

constexpr const char* kCustomerList = "/api/applications/1/customers";

class UsersTabTest : public ::testing::Test {
 protected:
  ~UsersTabTest() override { h.Stop(); }

  // Signs in and opens Nebula Launcher's Users tab with its first page loaded.
  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Users");
    first_ = Owner("GET", std::string(kCustomerList) + "?page=1&limit=50")
                 .Get("customer_accounts")
                 .At(0);
    ASSERT_TRUE(h.WaitForText(first_.Get("username").AsString())) << h.ui.DescribeFrame();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  json::Value Owner(const char* method, const std::string& path, const std::string& body = {}) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api(method, path, body, token_);
    EXPECT_EQ(reply.status, 200) << path;
    return reply.body;
  }

  // The customer as the service now holds it.
  json::Value Held(const std::string& username) {
    return Owner("GET", std::string(kCustomerList) + "?search=" + UrlEncode(username))
        .Get("customer_accounts")
        .At(0);
  }

  void OpenMenuItem(const std::string& username, const char* item) {
    h.ui.ClickInRow(username, "menu");
    h.ui.Click(item);
  }

  // The row of the customer shows this text (a badge, a cell).
  bool RowShows(const std::string& username, std::string_view text) {
    const uitest::DrawnText* anchor = h.ui.FindText(username);
    if (!anchor) return false;
    const float y = anchor->rect.y + anchor->rect.h / 2;
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.text == text && t.rect.y <= y && y <= t.rect.y + t.rect.h) return true;
    }
    return false;
  }

  bool WaitForRequests(const std::string& path, size_t n) {
    return h.ui.WaitUntil([&] { return h.service.Journal(path).Size() >= n; });
  }

  AppHarness h;
  json::Value first_;
  std::string token_;
};

TEST_F(UsersTabTest, FirstPageSearchAndPaging) {
  Open("demo");
  const int64_t total = Owner("GET", kCustomerList).Get("total").AsInt();
  EXPECT_TRUE(h.ui.HasText(FormatThousands(total) + " total"));
  const int pages = static_cast<int>((total + 49) / 50);
  EXPECT_FALSE(h.ui.TextsContaining(StrFormat("Page 1 of %d", pages)).empty());

  h.service.ClearJournal();
  h.ui.Click("Next");
  ASSERT_TRUE(WaitForRequests(kCustomerList, 1));
  EXPECT_EQ(h.service.Journal(kCustomerList).At(0).Get("query").Get("page").AsString(), "2");
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return !h.ui.TextsContaining(StrFormat("Page 2 of %d", pages)).empty(); }));

  // The search waits for a quiet moment, then asks once for page 1 with the trimmed text.
  const json::Value target = Owner("GET", std::string(kCustomerList) + "?page=3").Get(
      "customer_accounts").At(4);
  const std::string name = target.Get("username").AsString();
  h.service.ClearJournal();
  h.ui.TypeInto("##search", "  " + name.substr(0, name.size() - 1) + " ");
  h.ui.Wait(0.5);
  ASSERT_TRUE(WaitForRequests(kCustomerList, 1));
  ASSERT_TRUE(h.WaitForText(name));
  const json::Value journal = h.service.Journal(kCustomerList);
  ASSERT_EQ(journal.Size(), 1u);
  EXPECT_EQ(journal.At(0).Get("query").Get("search").AsString(), name.substr(0, name.size() - 1));
  EXPECT_EQ(journal.At(0).Get("query").Get("page").AsString(), "1");

  h.service.ClearJournal();
  h.ui.TypeInto("##search", "   ");
  h.ui.Wait(0.5);
  ASSERT_TRUE(WaitForRequests(kCustomerList, 1));
  EXPECT_FALSE(h.service.Journal(kCustomerList).At(0).Get("query").Has("search"));
}

TEST_F(UsersTabTest, AFailedPageKeepsTheRowsAndShowsTheError) {
  Open("demo");
  const std::string name = first_.Get("username").AsString();
  struct Case {
    const char* fault;
    const char* shown;
  } cases[] = {
      {R"({"path": "/api/applications/1/customers", "action": "status", "status": 500})",
       "Injected failure."},
      // A failure that happens to carry the list is still a failure.
      {R"({"path": "/api/applications/1/customers", "action": "status", "status": 500,
           "body": "{\"success\":false,\"message\":\"Database busy\",\"customer_accounts\":[]}"})",
       "Database busy"},
      {R"({"path": "/api/applications/1/customers", "action": "broken_body"})",
       nullptr},
  };
  for (const Case& c : cases) {
    h.service.AddFault(c.fault);
    h.ui.Click("refresh");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Retry"); })) << c.fault
                                                                       << h.ui.DescribeFrame();
    if (c.shown) {
      EXPECT_TRUE(h.ui.HasText(c.shown)) << c.fault;
    }
    EXPECT_TRUE(h.ui.HasText(name)) << "rows kept: " << c.fault;
    h.ui.Click("Retry");
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_FALSE(h.ui.HasText("Retry")) << c.fault;
  }
}

TEST_F(UsersTabTest, TheOlderAnswerShapeIsRead) {
  Open("demo");
  h.service.AddFault(
      R"({"path": "/api/applications/1/customers", "action": "broken_body", "status": 200,
          "body": "{\"success\":true,\"customers\":[{\"id\":9001,\"username\":\"\"}],\"customers_count\":120}"})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForText("120 total"));
  EXPECT_TRUE(h.ui.HasText("9001")) << "an empty username shows the id";
  EXPECT_FALSE(h.ui.TextsContaining("Page 1 of 3").empty());
}

TEST_F(UsersTabTest, NoteIsSavedAndAFailureKeepsTheText) {
  Open("demo");
  const std::string name = first_.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + first_.Get("id").ToString();
  OpenMenuItem(name, first_.Get("note").AsString().empty() ? "Add note" : "Edit note");
  h.service.AddFault("{\"path\": \"" + path + "\", \"action\": \"status\", \"status\": 500}");
  h.ui.TypeInto("##note", "  Called about a refund  ");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText("User note")) << "the dialog stays open";
  EXPECT_FALSE(h.ui.TextsContaining("Called about a refund").empty());
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Note updated"); }));
  EXPECT_FALSE(h.ui.HasText("User note"));
  EXPECT_EQ(Held(name).Get("note").AsString(), "Called about a refund");
}

TEST_F(UsersTabTest, EditorChangesRoleAndGrantAndSendsOnce) {
  Open("demo");
  const std::string name = first_.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + first_.Get("id").ToString();
  OpenMenuItem(name, "Edit user");
  ASSERT_TRUE(h.WaitForText("Edit user"));
  h.ui.Click("##role");
  h.ui.Click("vip");
  h.ui.Click("##addsub");
  h.ui.Click("pro");
  h.ui.Click("##durtype");
  h.ui.Click("hours");
  h.ui.Click("Add");
  EXPECT_TRUE(h.ui.HasToast("Enter a duration value"));
  h.ui.TypeInto("##durval", "2");
  h.ui.Click("Add");
  ASSERT_TRUE(h.ui.HasText("2h") || !h.ui.TextsContaining("manual").empty())
      << h.ui.DescribeFrame();

  // A save refused by the service keeps every input; a double click sends one request.
  h.service.AddFault(R"({"path": ")" + path + R"(", "method": "PATCH", "action": "hold",
                         "seconds": 60})");
  h.service.ClearJournal();
  const Rect save = h.ui.RectOf("Save changes");
  h.ui.ClickNoSettle("Save changes");
  h.ui.ClickAt(Vec2{save.x + save.w / 2, save.y + save.h / 2});
  h.WaitForService([&] { return !h.service.Journal(path).Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User updated"); }));
  EXPECT_EQ(h.service.Journal(path).Size(), 1u);
  const json::Value body = h.service.Journal(path).At(0).Get("body");
  EXPECT_EQ(body.Get("role").AsString(), "vip");
  const json::Value held = Held(name);
  EXPECT_EQ(held.Get("role").AsString(), "vip");
  bool has_pro = false;
  for (const json::Value& g : held.Get("subscription_grants").array) {
    has_pro = has_pro || g.Get("name").AsString() == "pro";
  }
  EXPECT_TRUE(has_pro) << held.Dump();
}

TEST_F(UsersTabTest, EditorFailureKeepsTheDialogAndInput) {
  Open("demo");
  const std::string name = first_.Get("username").AsString();
  OpenMenuItem(name, "Edit user");
  h.ui.TypeInto("Email", "not-an-address");
  h.ui.Click("Save changes");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Enter a valid email address."); }));
  EXPECT_TRUE(h.ui.HasText("Edit user"));
  EXPECT_FALSE(h.ui.TextsContaining("not-an-address").empty());
  EXPECT_TRUE(h.ui.IsEnabled("Save changes"));
  EXPECT_EQ(Held(name).Get("email").AsString(), first_.Get("email").AsString());
}

TEST_F(UsersTabTest, BanAndUnbanReportTheKeysAndTheServiceHoldsIt) {
  Open("demo");
  // A customer with a redeemed key, not banned.
  json::Value target;
  const json::Value page = Owner("GET", kCustomerList).Get("customer_accounts");
  for (size_t i = 0; i < 8 && target.kind == json::Kind::Null; ++i) {
    const json::Value& c = page.At(i);
    if (!c.Get("banned").AsBool() && c.Get("keys").Size() > 0) target = c;
  }
  ASSERT_EQ(target.kind, json::Kind::Object);
  const std::string name = target.Get("username").AsString();
  const std::string keys = StrFormat("%zu key(s) also banned", target.Get("keys").Size());
  const std::string ban_path =
      std::string(kCustomerList) + "/" + target.Get("id").ToString() + "/ban";
  h.service.AddFault(R"({"path": ")" + ban_path + R"(", "method": "POST", "action": "status",
                         "status": 500})");
  OpenMenuItem(name, "Ban");
  EXPECT_FALSE(h.ui.TextsContaining("ban \"" + name + "\"?").empty()) << "the dialog names whom";
  h.ui.TypeInto("Note (optional)", "  Chargeback ");
  h.ui.Click("Ban user");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_FALSE(Held(name).Get("banned").AsBool());
  h.ui.Click("Ban user");  // again, as it stands: the dialog and its note were kept
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User banned"); }));
  EXPECT_TRUE(h.ui.HasToast(keys));
  const json::Value held = Held(name);
  EXPECT_TRUE(held.Get("banned").AsBool());
  EXPECT_EQ(held.Get("ban_note").AsString(), "Chargeback");

  // The menu offers "Unban" once the page has been read again.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return RowShows(name, "Banned"); })) << h.ui.DescribeFrame();
  OpenMenuItem(name, "Unban");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User unbanned"); }));
  EXPECT_FALSE(Held(name).Get("banned").AsBool());
}

// Two searches on their way: the rows follow the newest one, whichever answers last.
TEST_F(UsersTabTest, AnOlderSearchThatAnswersLastDoesNotReplaceTheNewerOne) {
  Open("demo");
  const json::Value page = Owner("GET", kCustomerList).Get("customer_accounts");
  tabtest::CheckAnOlderSearchAnsweringLastIsDropped(h, kCustomerList,
                                                    page.At(3).Get("username").AsString(),
                                                    page.At(7).Get("username").AsString());
}

TEST_F(UsersTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnotherUser) {
  Open("demo");
  const json::Value page = Owner("GET", std::string(kCustomerList) + "?page=1&limit=50")
                               .Get("customer_accounts");
  const tabtest::RowMenuCase c{page.At(0).Get("username").AsString(),
                               page.At(1).Get("username").AsString(), "View details",
                               kCustomerList};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
    Owner("DELETE", std::string(kCustomerList) + "/" + page.At(0).Get("id").ToString() +
                        "?cascade_keys=false");
  });
}

// The user leaves a dialog while its request is out and opens it for another customer: the first
// answer must not close (or free) the second customer's dialog.
TEST_F(UsersTabTest, ADialogClosesOnlyOnTheAnswerToItsOwnRequest) {
  Open("demo");
  std::vector<json::Value> pair;  // not banned, in view
  const json::Value page = Owner("GET", kCustomerList).Get("customer_accounts");
  for (size_t i = 0; i < 8 && pair.size() < 2; ++i) {
    const json::Value& c = page.At(i);
    if (!c.Get("banned").AsBool() && !c.Get("hard_banned").AsBool()) pair.push_back(c);
  }
  ASSERT_EQ(pair.size(), 2u);
  const std::string a = pair[0].Get("username").AsString();
  const std::string b = pair[1].Get("username").AsString();
  const std::string a_path = std::string(kCustomerList) + "/" + pair[0].Get("id").ToString();
  const std::string note_item[] = {
      pair[0].Get("note").AsString().empty() ? "Add note" : "Edit note",
      pair[1].Get("note").AsString().empty() ? "Add note" : "Edit note"};
  const struct {
    std::string item[2];
    tabtest::DialogAnswerCase dialog;
  } cases[] = {
      {{note_item[0], note_item[1]}, {"User note", "Save", "PATCH", a_path, "Note updated"}},
      {{"Edit user", "Edit user"},
       {"Edit user", "Save changes", "PATCH", a_path, "User updated"}},
      {{"Ban", "Ban"}, {"Ban user", "Ban user", "POST", a_path + "/ban", "User banned"}},  // last
  };
  for (const auto& c : cases) {
    tabtest::CheckALateAnswerLeavesTheNextDialog(
        h, c.dialog, [&](int n) { OpenMenuItem(n == 0 ? a : b, c.item[n].c_str()); });
  }
}

TEST_F(UsersTabTest, ResetAndDeleteSendWhatWasChosen) {
  Open("demo");
  const std::string name = first_.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + first_.Get("id").ToString();
  h.service.ClearJournal();
  for (const char* choice : {"Reset", "Force reset"}) {
    SCOPED_TRACE(choice);
    const size_t sent = h.service.Journal(path + "/hwid/reset").Size();
    OpenMenuItem(name, "Reset HWID");
    h.ui.Click(choice);
    ASSERT_TRUE(WaitForRequests(path + "/hwid/reset", sent + 1));
    const json::Value body = h.service.Journal(path + "/hwid/reset").At(sent).Get("body");
    EXPECT_EQ(body.Get("force").AsBool(false), std::string_view(choice) == "Force reset");
  }

  h.service.AddFault(R"({"path": ")" + path + R"(", "method": "DELETE", "action": "status",
                         "status": 500})");
  OpenMenuItem(name, "Delete");
  EXPECT_FALSE(h.ui.TextsContaining(name + "\"?").empty());
  h.ui.Click("Keep keys");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText(name));

  // Each choice sends its own answer to what becomes of the keys, and the row goes.
  const json::Value second = Owner("GET", std::string(kCustomerList) + "?page=1&limit=50")
                                 .Get("customer_accounts")
                                 .At(1);
  const struct {
    std::string name;
    std::string path;
    const char* choice;
    const char* toast;
    const char* cascade;
  } choices[] = {
      {name, path, "Keep keys", "User deleted, keys detached", "false"},
      {second.Get("username").AsString(),
       std::string(kCustomerList) + "/" + second.Get("id").ToString(), "Delete keys too",
       "User and keys deleted", "true"},
  };
  for (const auto& c : choices) {
    SCOPED_TRACE(c.choice);
    h.DismissToasts();
    OpenMenuItem(c.name, "Delete");
    h.ui.Click(c.choice);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(c.toast); }));
    const json::Value journal = h.service.Journal(c.path);
    ASSERT_FALSE(journal.Empty());
    EXPECT_EQ(journal.At(journal.Size() - 1).Get("query").Get("cascade_keys").AsString(),
              c.cascade);
    EXPECT_EQ(Owner("GET", std::string(kCustomerList) + "?search=" + c.name).Get("total").AsInt(),
              0);
    EXPECT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText(c.name); })) << "the row stayed";
  }
}

TEST_F(UsersTabTest, ASessionExpiredMidFlowSignsOut) {
  Open("demo");
  h.service.AddFault(R"({"path": "/api/applications/1/customers*", "action": "status",
                         "status": 401, "body": "{\"success\":false,\"message\":\"Session expired\",\"error_code\":\"SESSION_EXPIRED\"}"})");
  OpenMenuItem(first_.Get("username").AsString(), "Reset HWID");
  h.ui.Click("Reset");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

// The details dialog keeps its width; a value too long for its row is cut there, and a click
// on a copyable one still copies it whole.
TEST_F(UsersTabTest, TheDetailsCopyACutValueWhole) {
  Open("demo");
  // One with a binding and a login: the longest values the dialog shows.
  json::Value target;
  const json::Value page = Owner("GET", kCustomerList);
  for (const json::Value& c : page.Get("customer_accounts").array) {
    if (!c.Get("hwid").Get("current").AsString().empty() &&
        c.Get("last_login").kind != json::Kind::Null) {
      target = c;
      break;
    }
  }
  ASSERT_EQ(target.kind, json::Kind::Object);
  const std::string name = target.Get("username").AsString();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(name); }));
  OpenMenuItem(name, "View details");
  ASSERT_TRUE(h.WaitForText("User details"));
  const std::optional<Rect> panel = widgettest::ModalPanel(h.ui, 2);
  ASSERT_TRUE(panel);
  EXPECT_FLOAT_EQ(panel->w, 620);
  for (const std::string& value :
       {target.Get("email").AsString(), target.Get("hwid").Get("current").AsString()}) {
    const std::vector<const uitest::DrawnText*> shown = h.ui.TextsContaining(value.substr(0, 8));
    ASSERT_FALSE(shown.empty()) << value << h.ui.DescribeFrame();
    const Rect r = shown.back()->rect;
    h.ui.ClickAt(Vec2{r.x + r.w / 2, r.y + r.h / 2});
    EXPECT_EQ(ui::ReadClipboardText(), value);
  }
}

// A collaborator of Nebula Launcher is offered only what its rights allow, and the service refuses
// the rest when asked directly with the collaborator's own session.
struct CollaboratorCase {
  const char* login;
  std::vector<const char*> offered;
  std::vector<const char*> withheld;
  bool may_reset_hwid;
};

void PrintTo(const CollaboratorCase& c, std::ostream* os) { *os << c.login; }

class UsersCollaboratorTest : public UsersTabTest,
                              public ::testing::WithParamInterface<CollaboratorCase> {};

TEST_P(UsersCollaboratorTest, SeesOnlyWhatItsRightsAllow) {
  const CollaboratorCase& c = GetParam();
  Open(c.login);
  const std::string name = first_.Get("username").AsString();
  h.ui.ClickInRow(name, "menu");
  for (const char* label : c.offered) EXPECT_TRUE(h.ui.HasItem(label)) << label;
  for (const char* label : c.withheld) {
    EXPECT_FALSE(h.ui.HasItem(label) || h.ui.HasText(label)) << label;
  }

  // The details, without the way into the editor.
  h.ui.Click("View details");
  ASSERT_TRUE(h.WaitForText("User details"));
  EXPECT_FALSE(h.ui.HasItem("Edit"));
  h.ui.Click("Close");

  const std::string token = h.service.SignIn(c.login, std::string(c.login) + "-password");
  const std::string path = std::string(kCustomerList) + "/" + first_.Get("id").ToString();
  const struct {
    const char* method;
    std::string path;
    const char* body;
  } refused[] = {
      {"PATCH", path, R"({"note": "from a collaborator"})"},
      {"PATCH", path, R"({"role": "admin"})"},
      {"POST", path + "/ban", R"({"banned": true})"},
      {"DELETE", path + "?cascade_keys=false", ""},
      {"GET", path + "/codes", ""},
  };
  for (const auto& r : refused) {
    EXPECT_EQ(h.service.Api(r.method, r.path, r.body, token).status, 403) << r.method << r.path;
  }
  const int reset = h.service.Api("POST", path + "/hwid/reset", R"({"force": true})", token).status;
  if (c.may_reset_hwid) {
    EXPECT_NE(reset, 403);
  } else {
    EXPECT_EQ(reset, 403);
  }
  const json::Value held = Held(name);
  EXPECT_EQ(held.Get("note").AsString(), first_.Get("note").AsString());
  EXPECT_EQ(held.Get("role").AsString(), first_.Get("role").AsString());
  EXPECT_FALSE(held.Get("banned").AsBool());
}

INSTANTIATE_TEST_SUITE_P(
    UsersSeededRights, UsersCollaboratorTest,
    ::testing::Values(
        // can_view_users, reset_hwids, manage_hwid
        CollaboratorCase{"bob",
                         {"View details", "Copy username", "Reset HWID"},
                         {"Edit user", "Add note", "Edit note", "Ban", "Unban", "Delete"},
                         true},
        // can_view_users among rights over keys and variables
        CollaboratorCase{"alice",
                         {"View details", "Copy username"},
                         {"Edit user", "Add note", "Edit note", "Ban", "Unban", "Reset HWID",
                          "Delete"},
                         false}),
    [](const ::testing::TestParamInfo<CollaboratorCase>& param) {
      return std::string(param.param.login);
    });

// A collaborator who may edit the profile and only view the role and the grants gets those as
// read-only text, no verification or variables sections, and a save that sends only the profile.
TEST_F(UsersTabTest, TheEditorShowsACollaboratorOnlyItsSections) {
  const svc::Reply granted = h.service.Control(
      "POST", "collaborators",
      R"({"app_id": 1, "username": "alice", "role": "support", "permissions": {
            "can_view_users": true, "can_edit_user_profile": true, "can_view_user_role": true,
            "can_view_user_subscriptions": true}})");
  ASSERT_EQ(granted.status, 200);
  Open("alice");
  const std::string name = first_.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + first_.Get("id").ToString();
  OpenMenuItem(name, "Edit user");
  ASSERT_TRUE(h.WaitForText("Edit user"));
  EXPECT_TRUE(h.ui.HasText("Role"));
  EXPECT_FALSE(h.ui.HasItem("##role")) << "the role is shown, not offered";
  EXPECT_TRUE(h.ui.HasText(first_.Get("role").AsString()));
  EXPECT_TRUE(h.ui.HasText("Subscriptions"));
  EXPECT_FALSE(h.ui.HasItem("##addsub"));
  EXPECT_FALSE(h.ui.HasItem("rm"));
  for (const char* hidden : {"Email verification", "Active codes", "User variables"}) {
    EXPECT_FALSE(h.ui.HasText(hidden)) << hidden;
  }

  h.service.ClearJournal();
  h.ui.TypeInto("Email", "alice-edited@example.com");
  h.ui.Click("Save changes");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User updated"); }));
  const json::Value body = h.service.Journal(path).At(0).Get("body");
  for (const char* field : {"role", "subscription_grants", "user_variables", "email_verified"}) {
    EXPECT_FALSE(body.Has(field)) << field << " in " << body.Dump();
  }
  EXPECT_EQ(Held(name).Get("email").AsString(), "alice-edited@example.com");

  const std::string token = h.service.SignIn("alice", "alice-password");
  EXPECT_EQ(h.service.Api("PATCH", path, R"({"role": "admin"})", token).status, 403);
  EXPECT_EQ(h.service.Api("PATCH", path, R"({"subscription_grants": []})", token).status, 403);
  EXPECT_EQ(Held(name).Get("role").AsString(), first_.Get("role").AsString());
}

// Records read without the subscriptions and variables rights carry neither: once the rights come
// by a reload of the application data, an editor opened on such a record changes the profile and
// leaves the customer's grants and variables as they are, instead of sending them empty.
TEST_F(UsersTabTest, RightsGrantedAfterTheListWasReadSendNothingTheRecordLacks) {
  tabtest::SetRights(h, "alice", R"({"can_view_users": true, "can_edit_user_profile": true})");
  Open("alice");
  const json::Value page = Owner("GET", std::string(kCustomerList) + "?page=1&limit=50");
  json::Value c;
  for (const json::Value& row : page.Get("customer_accounts").array) {
    if (c.kind == json::Kind::Null && !row.Get("subscription_grants").Empty() &&
        !row.Get("variables").Empty()) {
      c = row;
    }
  }
  ASSERT_EQ(c.kind, json::Kind::Object) << "no customer of the first page has grants and variables";
  tabtest::SetRights(h, "alice",
                     R"({"can_view_users": true, "can_edit_user_profile": true,
                         "can_edit_user_role": true, "can_edit_user_subscriptions": true,
                         "can_edit_user_variables": true, "can_edit_user_verification": true})");
  tabtest::ReloadRightsElsewhere(h, "can_edit_user_variables", "Users", kCustomerList);
  const std::string name = c.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + c.Get("id").ToString();
  OpenMenuItem(name, "Edit user");
  ASSERT_TRUE(h.WaitForText("Edit user"));
  h.service.ClearJournal();
  h.ui.TypeInto("Email", "edited@example.com");
  h.ui.Click("Save changes");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User updated"); }));
  const json::Value body = h.service.Journal(path).At(0).Get("body");
  EXPECT_FALSE(body.Has("subscription_grants")) << body.Dump();
  EXPECT_FALSE(body.Has("user_variables")) << body.Dump();
  const json::Value held = Held(name);
  EXPECT_EQ(held.Get("email").AsString(), "edited@example.com");
  EXPECT_EQ(held.Get("subscription_grants").Dump(), c.Get("subscription_grants").Dump());
  EXPECT_EQ(held.Get("variables").Dump(), c.Get("variables").Dump());
}

// A right taken away while the editor is open does not drop what was changed under it: the edit
// goes as made, the service refuses it, and the editor stays open with it.
TEST_F(UsersTabTest, ARightTakenAwayWhileTheEditorIsOpenKeepsTheEdit) {
  tabtest::SetRights(h, "alice",
                     R"({"can_view_users": true, "can_edit_user_profile": true,
                         "can_edit_user_role": true})");
  Open("alice");
  const std::string name = first_.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + first_.Get("id").ToString();
  const std::string role = first_.Get("role").AsString() == "vip" ? "admin" : "vip";
  OpenMenuItem(name, "Edit user");
  ASSERT_TRUE(h.WaitForText("Edit user"));
  h.ui.Click("##role");
  h.ui.Click(role);
  tabtest::SetRights(h, "alice", R"({"can_view_users": true, "can_edit_user_profile": true})");
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->dashboard->HasPermission("can_edit_user_role"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  ASSERT_TRUE(h.ui.HasText("Save changes")) << "the reload closed the editor";
  h.service.ClearJournal();
  h.ui.Click("Save changes");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.service.Journal(path).Size() == 1; }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_FALSE(h.ui.HasToast("User updated")) << "the role change was dropped";
  EXPECT_TRUE(h.ui.HasText("Save changes")) << "the editor stays with the edit";
  EXPECT_EQ(h.service.Journal(path).At(0).Get("body").Get("role").AsString(), role);
  EXPECT_EQ(Held(name).Get("role").AsString(), first_.Get("role").AsString());
}

// ---- What the editors send back of a customer they could not read ----

// The customer editor saves the parts it read, and the note editor the note. A member whose value
// the reading does not understand (it would read as a default), or a list with an item of another
// kind (it would read without that item), was not read: the editor says so and leaves that part
// out of its save (the note editor, which has nothing else, does not open), and the service keeps
// its own. The program is shown the odd record while the service holds its real one. Just
// outside: a switch the reading does understand ("false", 0), a part left out, and the records
// an older service sends (its grants as bare names; only a name) read and save; what the user
// left of them goes nowhere, so a switch held as text and the bare names, which would go back as
// grants, stay as they are.
struct CustomerMemberCase {
  const char* what;
  const char* item;      // the row menu's item
  const char* changes;   // members set over the record the program is shown (JSON object)
  std::vector<const char*> left_out;  // members removed from it
  const char* member;    // never in a save that changed nothing
  bool read;
};

void PrintTo(const CustomerMemberCase& c, std::ostream* out) { *out << c.what; }

const CustomerMemberCase kCustomerMemberCases[] = {
    {"older grants with an item of another kind", "Edit user",
     R"({"subscription_types": [{"name": "pro"}]})", {"subscription_grants"},
     "subscription_grants", false},
    {"a grant of another kind", "Edit user", R"({"subscription_grants": ["pro"]})", {},
     "subscription_grants", false},
    {"a role as a number", "Edit user", R"({"role": 7})", {}, "role", false},
    {"verification as no", "Edit user", R"({"email_verified": "no"})", {}, "email_verified",
     false},
    {"a note as a number", "Add note", R"({"note": 7})", {}, "note", false},
    // Just outside.
    {"verification as false", "Edit user", R"({"email_verified": "false"})", {},
     "email_verified", true},
    {"verification as 0", "Edit user", R"({"email_verified": 0})", {}, "email_verified", true},
    {"the role left out", "Edit user", "{}", {"role"}, "role", true},
    {"older grants as bare names", "Edit user", R"({"subscription_types": ["pro"]})",
     {"subscription_grants"}, "subscription_grants", true},
    {"a record with only its name", "Edit user", "{}",
     {"email", "role", "email_verified", "note", "subscription_grants", "subscription_types",
      "variables"},
     "username", true},
};

class CustomerEditorReads : public UsersTabTest,
                            public ::testing::WithParamInterface<CustomerMemberCase> {
 protected:
  // What the editors change of the customer, as the service holds it (a grant's id is new with
  // each save of the grants).
  std::string HeldParts(const std::string& name) {
    const json::Value c = Held(name);
    json::Value out = json::Value::Object();
    for (const char* m : {"username", "email", "role", "email_verified", "note", "variables"}) {
      out.Set(m, c.Get(m));
    }
    json::Value grants = json::Value::FromStringList({});
    for (const json::Value& g : c.Get("subscription_grants").array) {
      json::Value grant = json::Value::Object();
      grant.Set("name", g.Get("name"));
      grant.Set("expires_at", g.Get("expires_at"));
      grants.Push(std::move(grant));
    }
    out.Set("subscription_grants", std::move(grants));
    return out.Dump();
  }
};

TEST_P(CustomerEditorReads, AMemberTheEditorsCouldNotReadIsNeverSavedOver) {
  const CustomerMemberCase& c = GetParam();
  const char* kUnexpected = "Unexpected response from server.";
  json::Value page = Owner("GET", std::string(kCustomerList) + "?page=1&limit=50");
  const json::Value customer = page.Get("customer_accounts").At(0);
  const std::string name = customer.Get("username").AsString();
  const std::string path = std::string(kCustomerList) + "/" + customer.Get("id").ToString();
  Owner("PATCH", path,
        R"({"role": "vip", "email_verified": false, "note": "Called about a refund",
            "subscription_grants": [{"name": "pro"}]})");
  const std::string before = HeldParts(name);
  ASSERT_NE(before.find("Called about a refund"), std::string::npos) << before;
  json::Value& shown = page["customer_accounts"].array.at(0);
  const json::Value now_held =
      Owner("GET", std::string(kCustomerList) + "?search=" + UrlEncode(name));
  for (const json::Value::Member& m : now_held.Get("customer_accounts").At(0).members) {
    shown.Set(m.first, m.second);
  }
  tabtest::Reshape(shown, c.changes, c.left_out);
  Open("demo");
  ASSERT_TRUE(tabtest::RefreshWith(h, kCustomerList, page));
  h.ui.ClearToastsShown();
  OpenMenuItem(name, c.item);
  if (h.ui.HasItem("Save changes")) {
    h.ui.Click("Save changes");
  } else if (h.ui.HasText("User note")) {
    h.ui.Click("Save");
  }
  ASSERT_TRUE(h.WaitForQuiet());
  std::vector<json::Value> sent;
  const json::Value all = h.service.Journal(path);
  for (size_t i = 0; i < all.Size(); ++i) {
    const json::Value& r = all.At(i);
    if (r.Get("method").AsString() == "PATCH" &&
        r.Get("headers").Get("user-agent").AsString() == "VelmoraDesktop/1.0") {
      sent.push_back(r.Get("body"));
    }
  }
  if (c.read) {
    EXPECT_EQ(h.ui.ToastsShownWith(kUnexpected), 0);
    ASSERT_EQ(sent.size(), 1u) << "not saved";
    EXPECT_FALSE(sent[0].Has(c.member)) << sent[0].Dump();
    EXPECT_EQ(h.ui.ToastsShownWith("User updated"), 1);
  } else {
    EXPECT_GE(h.ui.ToastsShownWith(kUnexpected), 1)
        << "the editor did not say it could not read the customer";
    for (const json::Value& body : sent) {
      EXPECT_FALSE(body.Has(c.member)) << "sent what was never read: " << body.Dump();
    }
  }
  EXPECT_EQ(HeldParts(name), before) << "the customer at the service changed";
}

INSTANTIATE_TEST_SUITE_P(Members, CustomerEditorReads,
                         ::testing::ValuesIn(kCustomerMemberCases), tabtest::NamedByWhat());

}  // namespace
