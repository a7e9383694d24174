// Dialogs that save, refused by the service: each keeps its dialog open with what the user typed
// in it, and its button free for another try. The dialogs of the other tabs have this case beside
// their own tests; these are the ones that had none.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_harness.h"
#include "core/json.h"
#include "tabs/chat/chat_model.h"

namespace {

using apptest::AppHarness;

constexpr char kRefusal[] = "Refused by the service for this test";

class RefusedDialogsTest : public ::testing::Test {
 protected:
  ~RefusedDialogsTest() override { h.Stop(); }

  json::Value OwnerGet(const std::string& path) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return h.service.Api("GET", path, {}, token_).body;
  }

  // The first record of the list whose test holds.
  static json::Value FirstWhere(const json::Value& list,
                                const std::function<bool(const json::Value&)>& ok) {
    for (const json::Value& item : list.array) {
      if (ok(item)) return item;
    }
    return json::Value();
  }

  // Drawn in the dialog, over the tab (whose texts lie under the dialog's fields).
  bool DialogShows(const std::string& text) const {
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.layer >= 2 && t.text == text) return true;
    }
    return false;
  }

  AppHarness h;
  std::string token_;
};

struct RefusedDialog {
  const char* tab;     // the navigation row of its tab
  std::function<void(AppHarness&)> open;
  std::string title;   // drawn while the dialog is open
  const char* field;   // what the user types into; null for a dialog of choices only
  const char* typed;
  const char* send;    // the button that saves
  const char* method;  // of the save, refused by a rule on this path
  const char* path;
};

TEST_F(RefusedDialogsTest, ARefusedSaveKeepsTheDialogWhatWasTypedAndAFreeButton) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  const json::Value free_key =
      FirstWhere(OwnerGet("/api/applications/1/keys?page=1&limit=25").Get("keys"),
                 [](const json::Value& k) {
                   return !k.Get("banned").AsBool() && !k.Get("hard_banned").AsBool();
                 });
  ASSERT_EQ(free_key.kind, json::Kind::Object);
  const json::Value global =
      FirstWhere(OwnerGet("/api/applications/1/chat").Get("rooms"),
                 [](const json::Value& r) { return r.Get("id").ToString() == "global"; });
  const json::Value talker =
      FirstWhere(global.Get("participants"),
                 [](const json::Value& p) { return !p.Get("muted").AsBool() && p.Has("key"); });
  ASSERT_EQ(talker.kind, json::Kind::Object);

  const RefusedDialog cases[] = {
      {"Keys",
       [&](AppHarness& a) {
         a.ui.ClickInRow(free_key.Get("key").AsString(), "menu");
         a.ui.Click("Ban");
       },
       "Ban key", "Note (optional)", " resold ", "Ban", "POST", "/api/applications/1/keys/*"},
      {"Keys",
       [&](AppHarness& a) {
         a.ui.ClickInRow(free_key.Get("key").AsString(), "menu");
         a.ui.Click("Edit key");
       },
       "Edit key", nullptr, nullptr, "Save", "PUT", "/api/applications/1/keys/*"},
      {"Subscriptions", [](AppHarness& a) { a.ui.Click("Add subscription"); },
       "Add subscription type", "Name", " Gold ", "Save", "POST",
       "/api/applications/1/subscriptions"},
      {"Variables", [](AppHarness& a) { a.ui.Click("Add##data"); },
       "Add data variable", "Name", "deals", "Save", "POST",
       "/api/applications/1/data-variables"},
      {"Chat",
       [&](AppHarness& a) {
         a.ui.TypeInto("##psearch", talker.Get("key").AsString());
         ASSERT_TRUE(a.ui.WaitUntil([&] { return a.ui.FindAll("menu").size() == 1; }));
         a.ui.Click("menu");
         a.ui.Click("Mute");
       },
       "Mute \"" + chat::ParticipantName(talker) + "\"", "Reason (optional)", " spam ", "Mute",
       "POST", "/api/applications/1/chat/*"},
      {"Chat",
       [](AppHarness& a) {
         a.ui.Click("Filters (4)");
         a.ui.Click("Add blocked pattern");
       },
       "Add blocked pattern", "Pattern (regular expression)", " free\\s+nitro ", "Save", "POST",
       "/api/applications/1/chat/*"},
  };
  for (const RefusedDialog& c : cases) {
    SCOPED_TRACE(c.title);
    h.ui.Click(c.tab);
    ASSERT_TRUE(h.WaitForQuiet());
    c.open(h);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return DialogShows(c.title); })) << h.ui.DescribeFrame();
    if (c.field) h.ui.TypeInto(c.field, c.typed);
    json::Value refusal = json::Value::Object();
    refusal.Set("success", false);
    refusal.Set("message", kRefusal);
    json::Value rule = json::Value::Object();
    rule.Set("path", c.path);
    rule.Set("method", c.method);
    rule.Set("action", "status");
    rule.Set("status", 400);
    rule.Set("body", refusal.Dump());
    h.service.AddFault(rule.Dump());
    h.ui.Click(c.send);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(kRefusal); })) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_TRUE(DialogShows(c.title)) << "the dialog closed on a refusal";
    if (DialogShows(c.title)) {
      EXPECT_TRUE(!c.typed || DialogShows(c.typed)) << "what was typed is gone";
      EXPECT_TRUE(h.ui.IsEnabled(c.send)) << "free for another try";
      h.ui.Click("Cancel");
    }
    h.ui.Press(ui::Key::Escape);  // a row menu left open when the dialog has gone
    h.service.ClearFaults();
  }
}

}  // namespace
