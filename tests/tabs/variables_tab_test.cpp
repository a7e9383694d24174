// The Variables tab against devservice's demo data: global variables and user variable
// definitions (add, edit, rename, delete, failures) and a collaborator's rights; data variables
// and their items are in variables_items_test.cpp.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "variables_fixture.h"
#include "core/json.h"
#include "core/text.h"
#include "row_menu_steps.h"
#include "ui/context_internal.h"

namespace {

using vartest::kApp;

class VariablesTabTest : public vartest::VariablesFixture {
 protected:
  void Open(const std::string& login = "demo") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Variables");
    ASSERT_TRUE(h.WaitForText("Global variables, user variable definitions and data variables"))
        << h.ui.DescribeFrame();
    h.service.ClearJournal();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // What the owner's application data now holds.
  json::Value Data() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return h.service.Api("GET", std::string(kApp) + "/manage", "", token_).body.Get("data");
  }
  json::Value Find(const char* list, const std::string& name) {
    const json::Value rows = Data().Get(list);
    for (size_t i = 0; i < rows.Size(); ++i) {
      if (rows.At(i).Get("name").AsString() == name) return rows.At(i);
    }
    return json::Value();
  }
  void Post(const std::string& suffix, const std::string& body) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    ASSERT_EQ(h.service.Api("POST", std::string(kApp) + suffix, body, token_).status, 200) << body;
  }
  // Refreshes the tab and waits for text.
  void Refresh(const std::string& text) {
    h.ui.ScrollIntoView("refresh");
    h.ui.Click("refresh");
    ASSERT_TRUE(h.WaitForText(text)) << h.ui.DescribeFrame();
  }

  // A text drawn in a dialog (above the tab's own texts).
  bool DialogShows(std::string_view text) {
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.layer >= 2 && t.text == text) return true;
    }
    return false;
  }

  void Fail(const std::string& suffix, const char* method, int times = 1) {
    h.service.AddFault(R"({"path": ")" + std::string(kApp) + suffix + R"(", "method": ")" +
                       method + R"(", "action": "status", "status": 500, "times": )" +
                       std::to_string(times) + "}");
  }

  void Grant(const std::string& user, const std::string& permissions) {
    h.service.Control("POST", "collaborators",
                      R"({"app_id": 1, "username": ")" + user +
                          R"(", "role": "support", "permissions": )" + permissions + "}");
  }
};

// ---- Global variables and definitions ----

TEST_F(VariablesTabTest, GlobalsShowValuesAsTextAndSaveThemBackAsText) {
  Post("/variables", R"({"name": "count", "value": 5})");
  Post("/variables", R"({"name": "legacy", "value": "x", "require_auth": true})");
  Open();
  EXPECT_TRUE(h.ui.HasText("latest_version"));
  EXPECT_TRUE(h.ui.HasText(R"({"beta_ui":true,"telemetry":false})"));
  EXPECT_TRUE(h.ui.HasText("Shown by the launcher's update check")) << "the note under the name";
  EXPECT_TRUE(h.ui.HasText("Subs"));
  EXPECT_TRUE(h.ui.HasText("moderator")) << "the roles beside the badge";
  EXPECT_TRUE(h.ui.HasText("Portal"));

  // A row without an access type but with require_auth is an "Auth" row.
  ASSERT_FALSE(Find("variables", "legacy").Has("access_type"));
  ClickInRow("legacy", "menu");
  h.ui.Click("Edit");
  ASSERT_TRUE(h.WaitForText("Edit global variable"));
  EXPECT_TRUE(DialogShows("Authenticated users"));
  h.ui.Click("Cancel");

  // The number 5 is shown, edited and saved back as the text "5".
  ClickInRow("count", "menu");
  h.ui.Click("Edit");
  ASSERT_TRUE(h.WaitForText("Edit global variable"));
  EXPECT_TRUE(DialogShows("5"));
  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable updated"));
  const json::Value patch = Requests("/variables/count", "PATCH");
  ASSERT_EQ(patch.Size(), 1u);
  EXPECT_EQ(Sent(patch.At(0)).Get("value").kind, json::Kind::String);
  EXPECT_EQ(Sent(patch.At(0)).Get("value").AsString(), "5");
  EXPECT_EQ(Find("variables", "count").Get("value").Dump(), R"("5")");
}

TEST_F(VariablesTabTest, GlobalAddedRenamedAndDeleted) {
  Post("/variables", R"({"name": "a b", "value": "1"})");
  Open();
  h.ui.Click("Add##global");
  ASSERT_TRUE(h.WaitForText("Add global variable"));
  h.ui.TypeInto("Name", "   ");
  h.ui.Click("Save");
  EXPECT_TRUE(h.ui.HasToast("Variable name is required"));
  EXPECT_EQ(Requests("/variables", "POST").Size(), 0u);

  h.ui.TypeInto("Name", " greeting ");
  h.ui.TypeInto("Value", "  hello  ");
  h.ui.TypeInto("Note (optional)", "For the splash");
  h.ui.Click("##access");
  h.ui.Click("Specific roles");
  h.ui.Click("reseller");
  h.ui.Click("Allow portal access");
  // A refused save keeps the dialog and what was typed; a double click sends once.
  Fail("/variables", "POST");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Injected failure."));
  EXPECT_TRUE(h.ui.HasText("Add global variable"));
  EXPECT_TRUE(DialogShows(" greeting "));
  h.service.AddFault(R"({"path": "/api/applications/1/variables", "method": "POST",
                         "action": "hold", "seconds": 60})");
  h.service.ClearJournal();
  const Rect save = h.ui.RectOf("Save");
  h.ui.ClickNoSettle("Save");
  h.ui.ClickAt(Vec2{save.x + save.w / 2, save.y + save.h / 2});
  h.WaitForService([&] { return !Requests("/variables", "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("Variable added"));
  ASSERT_TRUE(h.WaitForText("greeting"));
  EXPECT_FALSE(h.ui.HasText("Add global variable"));
  const json::Value posts = Requests("/variables", "POST");
  ASSERT_EQ(posts.Size(), 1u);
  EXPECT_EQ(Sent(posts.At(0)).Dump(),
            R"({"name":"greeting","value":"hello","note":"For the splash","access_type":"roles",)"
            R"("allowed_roles":["reseller"],"allowed_subscriptions":[],"portal_access":true})");

  // A new name goes in the body; the path names the variable as it was, encoded.
  ClickInRow("a b", "menu");
  h.ui.Click("Edit");
  h.ui.TypeInto("Name", "c");
  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable updated"));
  const json::Value renamed = h.service.Journal("/api/applications/1/variables/a%20b");
  ASSERT_EQ(renamed.Size(), 1u);
  EXPECT_EQ(Sent(renamed.At(0)).Get("name").AsString(), "c");
  ASSERT_TRUE(h.WaitForText("c"));
  EXPECT_FALSE(h.ui.HasText("a b"));

  ClickInRow("greeting", "menu");
  h.ui.Click("Delete");
  ASSERT_TRUE(h.WaitForText("Delete \"greeting\"?"));
  h.ui.Click("Delete");
  ASSERT_TRUE(WaitForToast("Variable deleted"));
  const json::Value deleted = Requests("/variables/greeting", "DELETE");
  ASSERT_EQ(deleted.Size(), 1u);
  EXPECT_EQ(Sent(deleted.At(0)).Dump(), "{}");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("greeting"); }));
  EXPECT_TRUE(Find("variables", "greeting").kind == json::Kind::Null);
}

TEST_F(VariablesTabTest, PublicAccessStillSendsTheTickedLists) {
  Open();
  ClickInRow("download_url", "menu");
  h.ui.Click("Edit");
  ASSERT_TRUE(h.WaitForText("Edit global variable"));
  h.ui.Click("##access");
  h.ui.Click("Public");
  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable updated"));
  const json::Value body = Sent(Requests("/variables/download_url", "PATCH").At(0));
  EXPECT_EQ(body.Get("access_type").AsString(), "public");
  EXPECT_EQ(body.Get("allowed_subscriptions").Dump(), R"(["pro"])");
}

TEST_F(VariablesTabTest, DefinitionsAddEditWithAFixedNameAndDelete) {
  Post("/user-variable-definitions", R"({"name": "legacy_def", "default_value": null,
                                          "value": "x"})");
  Open();
  EXPECT_TRUE(h.ui.HasText("Per-user values with a default"));
  for (const char* shown : {"theme", "dark", "max_devices", "2", "newsletter", "false", "x"}) {
    EXPECT_TRUE(h.ui.HasText(shown)) << shown;
  }

  h.ui.Click("Add##user");
  ASSERT_TRUE(h.WaitForText("Add user variable definition"));
  EXPECT_FALSE(h.ui.HasText("Note (optional)"));
  EXPECT_FALSE(h.ui.HasText("Allow portal access"));
  h.ui.TypeInto("Name", "lang");
  h.ui.TypeInto("Default value", " en ");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable added"));
  EXPECT_EQ(Sent(Requests("/user-variable-definitions", "POST").At(0)).Dump(),
            R"({"name":"lang","default_value":"en"})");
  ASSERT_TRUE(h.WaitForText("lang"));

  ClickInRow("legacy_def", "menu");
  EXPECT_FALSE(h.ui.HasItem("Copy value")) << "definitions have no copy entry";
  h.ui.Click("Edit");
  ASSERT_TRUE(h.WaitForText("Edit user variable definition"));
  EXPECT_TRUE(DialogShows("x")) << "the older value member as the default";
  h.ui.TypeInto("Name", "renamed");
  h.ui.TypeInto("Default value", "y");
  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable updated"));
  const json::Value patch = Requests("/user-variable-definitions/legacy_def", "PATCH");
  ASSERT_EQ(patch.Size(), 1u);
  EXPECT_EQ(Sent(patch.At(0)).Dump(), R"({"name":"legacy_def","default_value":"y"})")
      << "the name cannot change";

  ClickInRow("lang", "menu");
  h.ui.Click("Delete");
  h.ui.Click("Delete");
  ASSERT_TRUE(WaitForToast("Variable deleted"));
  EXPECT_EQ(Requests("/user-variable-definitions/lang", "DELETE").Size(), 1u);
  EXPECT_EQ(Find("user_variable_definitions", "lang").kind, json::Kind::Null);
}

TEST_F(VariablesTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Open();
  const struct {
    const char* list;
    const char* path;
    const char* item;
  } tables[] = {
      {"variables", "/variables/", "Copy value"},
      {"user_variable_definitions", "/user-variable-definitions/", "Edit"},
  };
  for (const auto& table : tables) {
    const json::Value rows = Data().Get(table.list);
    ASSERT_GE(rows.Size(), 3u) << table.list;
    const std::string above = rows.At(0).Get("name").AsString();
    const tabtest::RowMenuCase c{above, rows.At(1).Get("name").AsString(), table.item,
                                 std::string(kApp) + "/manage"};
    tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
      EXPECT_EQ(h.service.Api("DELETE", std::string(kApp) + table.path + above, "", token_).status,
                200);
    });
  }
}

TEST_F(VariablesTabTest, ACollaboratorWhoMayOnlyLookIsOfferedNoChange) {
  Grant("bob", R"({"can_view_variables": true, "can_view_user_var_defs": true,
                   "can_view_data_variables": true})");
  Open("bob");
  ASSERT_TRUE(h.WaitForText("latest_version"));
  EXPECT_TRUE(h.ui.HasText("theme"));
  EXPECT_FALSE(h.ui.HasItem("Add##global"));
  EXPECT_FALSE(h.ui.HasItem("Add##user"));
  EXPECT_FALSE(h.ui.HasItem("Add##data"));
  EXPECT_FALSE(RowHas("latest_version", "menu"));
  EXPECT_FALSE(RowHas("theme", "menu"));
  h.ui.ScrollIntoView("Items (8)");
  EXPECT_TRUE(RowHas("products", "Items (8)"));
  EXPECT_FALSE(RowHas("products", "Edit"));
  ClickInRow("products", "menu");
  EXPECT_FALSE(h.ui.IsEnabled("Detect schema"));
  EXPECT_FALSE(h.ui.HasItem("Delete"));
  h.ui.Press(ui::Key::Escape);
  h.ui.Click("Items (8)");
  ASSERT_TRUE(h.WaitForText("Manage items: products"));
  EXPECT_FALSE(h.ui.HasItem("Add item"));
  EXPECT_FALSE(h.ui.HasItem("del"));
  EXPECT_TRUE(h.ui.HasItem("Export"));

  // Without the view rights the sections are not drawn at all.
  Grant("bob", R"({"can_view_variables": true})");
  h.ui.Press(ui::Key::Escape);
  Refresh("latest_version");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Per-user values with a default"); }));
  EXPECT_FALSE(h.ui.HasText("Structured JSON data (lists of items)"));
}

}  // namespace
