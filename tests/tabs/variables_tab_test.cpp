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

  // The number 5 is shown and edited as the text "5". Left alone it stays the number 5; edited,
  // it is saved as text.
  ClickInRow("count", "menu");
  h.ui.Click("Edit");
  ASSERT_TRUE(h.WaitForText("Edit global variable"));
  EXPECT_TRUE(DialogShows("5"));
  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable updated"));
  const json::Value left = Requests("/variables/count", "PATCH");
  ASSERT_EQ(left.Size(), 1u);
  EXPECT_FALSE(Sent(left.At(0)).Has("value")) << Sent(left.At(0)).Dump();
  EXPECT_EQ(Find("variables", "count").Get("value").Dump(), "5");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Edit global variable"); }));
  ClickInRow("count", "menu");
  h.ui.Click("Edit");
  ASSERT_TRUE(h.WaitForText("Edit global variable"));
  h.ui.TypeInto("Value", "6");
  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Variable updated"));
  const json::Value edited = Requests("/variables/count", "PATCH");
  ASSERT_EQ(edited.Size(), 1u);
  EXPECT_EQ(Sent(edited.At(0)).Get("value").Dump(), R"("6")");
  EXPECT_EQ(Find("variables", "count").Get("value").Dump(), R"("6")");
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

// The lists are hidden while public, not cleared: the service keeps them for a later change back.
TEST_F(VariablesTabTest, PublicAccessKeepsTheTickedLists) {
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
  EXPECT_EQ(body.Dump(), R"({"access_type":"public"})");
  EXPECT_EQ(Find("variables", "download_url").Get("allowed_subscriptions").Dump(), R"(["pro"])");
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
  EXPECT_EQ(Sent(patch.At(0)).Dump(), R"({"default_value":"y"})") << "the name cannot change";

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

// Each editor of the tab shows and sends back only what it read. A member whose value its reading
// does not understand, or a list with an item of another kind, was not read. The global and data
// variable editors save only what they send, so they leave it out and the service keeps it; an
// item's save replaces the item whole, and a variable's name addresses it, so those editors are
// not offered for such a record: they say so and send nothing. Just outside: a member left out or
// null reads as its default, and a value the reading understands (a switch given as "true", a role
// as a number) as it is; each is saved so.
TEST_F(VariablesTabTest, AMemberAnEditorCouldNotReadIsLeftAsTheServiceHoldsIt) {
  Post("/variables", R"({"name": "probe_var", "value": "x"})");
  Post("/user-variable-definitions", R"({"name": "probe_def", "default_value": "x"})");
  Post("/data-variables", R"({"name": "probe_data"})");
  Open();
  const std::string data_path = "/data-variables/" + Find("data_variables", "probe_data").Get("id").ToString();
  // Every member away from its default, so that a default sent would show.
  const auto hold = [&] {
    const auto patch = [&](const std::string& suffix, const std::string& body) {
      const svc::Reply r = h.service.Api("PATCH", std::string(kApp) + suffix, body, token_);
      ASSERT_EQ(r.status, 200) << suffix << " " << r.body.Dump();
    };
    patch("/variables/probe_var",
          R"({"value": "probe-var-value", "note": "Kept note", "access_type": "roles",
              "allowed_roles": ["reseller"], "allowed_subscriptions": ["pro"],
              "portal_access": true})");
    patch("/user-variable-definitions/probe_def", R"({"default_value": "probe-def-value"})");
    json::Value data = json::Parse(
        R"({"access_type": "subscriptions", "allowed_subscriptions": ["pro", "lifetime"],
            "portal_access": true,
            "schema": {"type": "array", "arrayKey": "entries", "itemSchema": {"fields": [
                {"name": "title", "type": "string", "required": false},
                {"name": "live", "type": "boolean", "required": true},
                {"name": "size", "type": "object", "required": false,
                 "fields": [{"name": "w", "type": "number", "required": false}]}]}}})");
    data.Set("value", R"({"entries":[{"title":"Hat","live":true,"size":{"w":2}}]})");
    patch(data_path, data.Dump());
  };
  // Sets (or with null removes) the value at a dotted path, through records and lists.
  const auto place = [](json::Value& root, const std::string& path, const char* value) {
    json::Value* owner = &root;
    const std::vector<std::string> steps = SplitString(path, '.', false);
    for (size_t i = 0; i + 1 < steps.size(); ++i) {
      owner = owner->kind == json::Kind::Array ? &owner->array[std::stoul(steps[i])]
                                               : &(*owner)[steps[i]];
    }
    if (owner->kind == json::Kind::Array) {
      owner->array[std::stoul(steps.back())] = json::Parse(value);
    } else if (value) {
      owner->Set(steps.back(), json::Parse(value));
    } else {
      owner->Remove(steps.back());
    }
  };
  const auto at = [](const json::Value& root, const std::string& path) -> const json::Value* {
    const json::Value* v = &root;
    for (const std::string& step : SplitString(path, '.', false)) {
      v = v->kind == json::Kind::Array ? (std::stoul(step) < v->Size() ? &v->At(std::stoul(step))
                                                                        : nullptr)
                                       : v->Find(step);
      if (!v) return nullptr;
    }
    return v;
  };
  const struct {
    char editor;           // 'g' global, 'u' definition, 'd' data variable, 'i' its first item
    const char* member;    // dotted, below the record (for 'i': "item" is the item itself)
    const char* answered;  // JSON shown to the program there; null: left out
    const char* without;   // a member of the record also left out
    const char* sent;      // dotted, below the save's body
    // JSON; null: not sent (not read, or not given as the editor sends it back: an edit sends
    // no default or rewritten value in its place) and unchanged at the service, or no save
    // offered
    const char* sent_as;
  } rows[] = {
      {'g', "allowed_roles", R"([{"name": "reseller"}])", nullptr, "allowed_roles", nullptr},
      {'g', "allowed_subscriptions", R"([{"name": "pro"}])", nullptr, "allowed_subscriptions",
       nullptr},
      {'g', "note", "7", nullptr, "note", nullptr},
      {'g', "access_type", "7", nullptr, "access_type", nullptr},
      // An older record reads its access from require_auth alone.
      {'g', "require_auth", R"("yes")", "access_type", "access_type", nullptr},
      {'g', "portal_access", R"("yes")", nullptr, "portal_access", nullptr},
      {'g', "name", "7", nullptr, "name", nullptr},
      {'u', "name", "7", nullptr, "name", nullptr},
      {'d', "allowed_subscriptions", R"([{"name": "pro"}, {"name": "lifetime"}])", nullptr,
       "allowed_subscriptions", nullptr},
      {'d', "access_type", R"(["subscriptions"])", nullptr, "access_type", nullptr},
      {'d', "portal_access", R"("yes")", nullptr, "portal_access", nullptr},
      {'d', "name", "7", nullptr, "name", nullptr},
      {'d', "schema.arrayKey", "7", nullptr, "schema", nullptr},
      {'d', "schema.itemSchema.fields.0", R"(["title"])", nullptr, "schema", nullptr},
      {'d', "schema.itemSchema.fields.0.name", "7", nullptr, "schema", nullptr},
      {'d', "schema.itemSchema.fields.1.type", "7", nullptr, "schema", nullptr},
      {'d', "schema.itemSchema.fields.1.required", R"("yes")", nullptr, "schema", nullptr},
      {'i', "item.live", R"("yes")", nullptr, "item.live", nullptr},
      {'i', "item.size", R"("big")", nullptr, "item.size", nullptr},
      {'i', "item", R"("Hat")", nullptr, "item", nullptr},
      {'g', "portal_access", R"("true")", nullptr, "portal_access", nullptr},
      {'g', "allowed_roles", R"(["reseller", 7])", nullptr, "allowed_roles", nullptr},
      {'g', "note", "null", nullptr, "note", nullptr},
      {'g', "access_type", nullptr, nullptr, "access_type", nullptr},
      {'d', "schema.itemSchema.fields.1.required", "1", nullptr, "schema", nullptr},
      {'d', "portal_access", nullptr, nullptr, "portal_access", nullptr},
      // Read and left by the user: not sent either, since an edit carries only what the user
      // changed.
      {'g', "portal_access", "false", nullptr, "portal_access", nullptr},
      {'g', "note", R"("Shown note")", nullptr, "note", nullptr},
      {'d', "portal_access", "false", nullptr, "portal_access", nullptr},
      // Just outside: an item save replaces the item whole, so it goes back as it was shown.
      {'i', "item.live", "1", nullptr, "item.live", "1"},
      {'i', "item.size", "null", nullptr, "item.size", "null"},
  };
  const std::string manage = std::string(kApp) + "/manage";
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(1, row.editor) + " " + row.member + " " +
                 (row.answered ? row.answered : "left out"));
    hold();
    const char* list = row.editor == 'g'   ? "variables"
                       : row.editor == 'u' ? "user_variable_definitions"
                                           : "data_variables";
    const char* name = row.editor == 'g' ? "probe_var" : row.editor == 'u' ? "probe_def" : "probe_data";
    const json::Value before = Find(list, name);
    json::Value body = h.service.Api("GET", manage + "?paginated=true", "", token_).body;
    for (json::Value& record : body["data"][list].array) {
      if (record.Get("name").AsString() != name) continue;
      if (row.without) record.Remove(row.without);
      if (row.editor == 'i') {
        json::Value document = json::Parse(record.Get("value").AsString());
        json::Value holder = json::Value::Object();
        holder.Set("item", document.Get("entries").At(0));
        place(holder, row.member, row.answered);
        document["entries"].array[0] = holder.Get("item");
        record.Set("value", document.Dump());
      } else {
        place(record, row.member, row.answered);
      }
    }
    h.service.AnswerNext("GET", manage, body);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.service.ClearJournal();
    h.ui.ClearToastsShown();
    DismissToasts();
    const char* save = "Save";
    const char* saved = "Variable updated";
    if (row.editor == 'g' || row.editor == 'u') {
      h.ui.ScrollIntoView("refresh");  // the tables are at the top
      ClickInRow(row.editor == 'g' ? "probe-var-value" : "probe-def-value", "menu");
      h.ui.Click("Edit");
    } else {
      // The last card is the variable added last.
      const size_t cards = h.ui.FindAll(row.editor == 'd' ? "Edit" : "Items (1)").size();
      ASSERT_GE(cards, 1u) << h.ui.DescribeFrame();
      h.Press(row.editor == 'd' ? "Edit" : "Items (1)", static_cast<int>(cards) - 1);
      if (row.editor == 'd') {
        saved = "Data variable updated";
      } else {
        ASSERT_TRUE(h.WaitForText("1 item(s)  \xC2\xB7  array key: entries")) << h.ui.DescribeFrame();
        h.ui.Click("edit");
        save = "Save changes";
        saved = "Item updated!";
      }
    }
    const bool offered = h.ui.HasItem(save);
    if (offered) {
      DismissToasts();
      h.ui.Click(save);
      h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(saved) >= 1; });
    }
    ASSERT_TRUE(h.WaitForQuiet());
    json::Value saves = json::Value::FromStringList({});
    const json::Value journal = h.service.Journal();
    for (size_t i = 0; i < journal.Size(); ++i) {
      const std::string method = journal.At(i).Get("method").AsString();
      if (method == "PATCH" || method == "POST") saves.Push(journal.At(i));
    }
    const bool whole = row.editor == 'i' || (row.editor != 'd' && std::string(row.member) == "name");
    if (row.sent_as || !whole) {
      EXPECT_GE(h.ui.ToastsShownWith(saved), 1) << h.ui.DescribeFrame();
      ASSERT_EQ(saves.Size(), 1u) << saves.Dump();
      const json::Value sent = Sent(saves.At(0));
      const json::Value* value = at(sent, row.sent);
      if (row.sent_as) {
        ASSERT_NE(value, nullptr) << sent.Dump();
        EXPECT_EQ(value->Dump(), json::Parse(row.sent_as).Dump());
      } else {
        EXPECT_EQ(value, nullptr) << "sent what was never read: " << sent.Dump();
      }
    } else {
      EXPECT_GE(h.ui.ToastsShownWith("Unexpected response from server."), 1);
      EXPECT_EQ(saves.Size(), 0u) << "saved over a record never read: " << saves.Dump();
    }
    if (!row.sent_as) {
      EXPECT_EQ(Find(list, name).Dump(), before.Dump()) << "the service's record changed";
    }
    for (const char* close : {"Cancel", "Close"}) {
      if (h.ui.HasItem(close)) h.ui.Click(close);
    }
    h.ui.Press(ui::Key::Escape);
  }
}

}  // namespace
