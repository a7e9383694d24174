// The Blacklist tab against devservice's demo data: entries added (trimmed, once, by Enter or the
// button), copied and removed; failures that keep what was typed; the older shapes of the list
// and keys that need encoding; and what collaborators with fewer rights are offered.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "row_menu_steps.h"
#include "ui/context.h"

namespace {

using apptest::AppHarness;

constexpr const char* kBlacklist = "/api/applications/1/blacklist";
constexpr const char* kManage = "/api/applications/1/manage";

class BlacklistTabTest : public ::testing::Test {
 protected:
  ~BlacklistTabTest() override { h.Stop(); }

  // Signs in and opens Nebula Launcher's Blacklist tab.
  void Open(const std::string& login = "demo") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Blacklist");
    ASSERT_TRUE(h.WaitForText(Subtitle())) << h.ui.DescribeFrame();
    h.ui.Settle();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // The entries as the service now lists them to the owner.
  json::Value Entries() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", kManage, {}, token_);
    EXPECT_EQ(reply.status, 200);
    return reply.body.Get("data").Get("blacklist").Get("entries");
  }

  std::string Subtitle() {
    const size_t n = Entries().Size();
    return StrFormat("%zu entr%s", n, n == 1 ? "y" : "ies");
  }

  // The id of the listed entry with this value; empty when there is none.
  std::string IdOf(const std::string& value) {
    const json::Value entries = Entries();
    for (const json::Value& e : entries.array) {
      if (e.Get("ip").AsString() == value || e.Get("value").AsString() == value) {
        return e.Get("id").ToString();
      }
    }
    return {};
  }

  // The row of the value shows this text in another cell.
  bool RowShows(const std::string& value, std::string_view text) {
    const uitest::DrawnText* anchor = h.ui.FindText(value);
    if (!anchor) return false;
    const float y = anchor->rect.y + anchor->rect.h / 2;
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.text == text && t.rect.y <= y && y <= t.rect.y + t.rect.h) return true;
    }
    return false;
  }

  // Scrolls the table to its last rows, where new entries are listed.
  void ScrollToEnd() {
    const uitest::DrawnText* header = h.ui.FindText("Added");
    if (!header) return;
    h.ui.MoveTo(header->rect.x, header->rect.y + 120);
    h.ui.Wheel(-20);
  }

  // The next load of the application data answers the owner's data with this blacklist.
  void AnswerManageWith(const std::string& blacklist) {
    std::string error;
    json::Value data = json::Value::Object();
    data.Set("blacklist", json::Parse(blacklist, &error));
    ASSERT_TRUE(error.empty()) << error;
    json::Value role = json::Value::Object();
    role.Set("is_owner", true);
    json::Value answer = json::Value::Object();
    answer.Set("success", true);
    answer.Set("user_role", std::move(role));
    answer.Set("data", std::move(data));
    json::Value fault = json::Value::Object();
    fault.Set("path", kManage);
    fault.Set("action", "broken_body");
    fault.Set("status", 200);
    fault.Set("body", answer.Dump());
    h.service.AddFault(fault.Dump());
  }

  // Opens the menu of the value's row and chooses an item, once no toast covers the row's end.
  void ChooseFromMenu(const std::string& value, const char* item) {
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.Toasts().empty(); }));
    h.ui.ClickInRow(value, "menu");
    h.ui.Click(item);
  }

  AppHarness h;
  std::string token_;
};

TEST_F(BlacklistTabTest, AnEntryIsAddedOnceCopiedAndRemoved) {
  Open();
  const size_t before = Entries().Size();

  // Blanks only: nothing is sent, by the button or by Enter.
  h.service.ClearJournal();
  h.ui.TypeInto("##value", "   ");
  h.ui.Click("Add");
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.service.Journal(kBlacklist).Size(), 0u);

  // A domain, typed with blanks around it and sent by a double click while the service is slow.
  h.ui.Click("##type");
  h.ui.Click("Domain");
  h.ui.TypeInto("##value", "  Spam.Example.com ");
  h.service.AddFault(R"({"path": "/api/applications/1/blacklist", "method": "POST",
                         "action": "hold", "seconds": 60})");
  const Rect add = h.ui.RectOf("Add");
  h.ui.ClickNoSettle("Add");
  h.ui.ClickAt(Vec2{add.x + add.w / 2, add.y + add.h / 2});
  h.WaitForService([&] { return h.service.Journal(kBlacklist).Size() >= 1; });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Blacklist entry added"); }));
  ASSERT_EQ(h.service.Journal(kBlacklist).Size(), 1u) << "a double click adds once";
  EXPECT_EQ(h.service.Journal(kBlacklist).At(0).Get("body").Get("ip").AsString(),
            "Spam.Example.com");
  EXPECT_EQ(h.service.Journal(kBlacklist).At(0).Get("body").Get("type").AsString(), "domain");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    ScrollToEnd();
    return h.ui.HasText("spam.example.com");
  })) << "shown once the data is reloaded";
  EXPECT_EQ(h.ui.FieldText("##value"), "");
  EXPECT_EQ(Entries().Size(), before + 1);
  EXPECT_TRUE(h.ui.HasText(Subtitle()));
  EXPECT_TRUE(RowShows("spam.example.com", "domain"));

  // An address by Enter; the type stays as chosen until changed.
  h.ui.Click("##type");
  h.ui.Click("IP address");
  h.ui.TypeInto("##value", "203.0.113.250");
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    ScrollToEnd();
    return RowShows("203.0.113.250", "ip");
  })) << "added at the end of the list";
  EXPECT_EQ(Entries().Size(), before + 2);

  ChooseFromMenu("spam.example.com", "Copy");
  EXPECT_TRUE(h.ui.HasToast("Copied"));
  EXPECT_EQ(ui::ReadClipboardText(), "spam.example.com");

  const std::string id = IdOf("spam.example.com");
  ASSERT_FALSE(id.empty());
  h.service.ClearJournal();
  ChooseFromMenu("spam.example.com", "Delete");
  ASSERT_TRUE(h.WaitForText("Remove \"spam.example.com\" from the blacklist?"))
      << "the confirmation names the entry" << h.ui.DescribeFrame();
  h.ui.Click("Remove");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Entry removed"); }));
  EXPECT_EQ(h.service.Journal(std::string(kBlacklist) + "/" + id).Size(), 1u);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("spam.example.com"); }));
  EXPECT_TRUE(IdOf("spam.example.com").empty());
  EXPECT_TRUE(h.ui.HasText("203.0.113.250"));
}

TEST_F(BlacklistTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Open();
  const json::Value entries = Entries();
  ASSERT_GE(entries.Size(), 3u);
  const auto value = [&](size_t i) {
    const json::Value& e = entries.At(i);
    return e.Has("ip") ? e.Get("ip").AsString() : e.Get("value").AsString();
  };
  const tabtest::RowMenuCase c{value(0), value(1), "Copy", kManage};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
    const std::string path = std::string(kBlacklist) + "/" + entries.At(0).Get("id").ToString();
    EXPECT_EQ(h.service.Api("DELETE", path, {}, token_).status, 200);
  });
}

TEST_F(BlacklistTabTest, FailuresKeepWhatWasTypedAndReloadNothing) {
  Open();
  const size_t before = Entries().Size();
  const struct {
    const char* fault;  // null: the service's own refusal
    const char* value;
    const char* toast;
  } cases[] = {
      {R"({"path": "/api/applications/1/blacklist", "method": "POST", "action": "status",
           "status": 500})",
       "198.51.100.99", "Injected failure."},
      // A failure that happens to carry an entry is still a failure.
      {R"({"path": "/api/applications/1/blacklist", "method": "POST", "action": "status",
           "status": 409, "body": "{\"success\":false,\"entry\":{\"id\":1}}"})",
       "198.51.100.98", "Request failed (409)."},
      {nullptr, "198.51.100.300", "Enter a valid IP address."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ASSERT_TRUE(h.WaitForQuiet());
    if (c.fault) h.service.AddFault(c.fault);
    h.service.ClearJournal();
    h.ui.TypeInto("##value", c.value);
    h.ui.Click("Add");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(c.toast); }));
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(h.ui.FieldText("##value"), c.value);
    EXPECT_TRUE(h.ui.IsEnabled("Add"));
    EXPECT_EQ(h.service.Journal(kManage).Size(), 0u);
  }
  EXPECT_EQ(Entries().Size(), before);

  // A failed removal leaves the row where it was.
  const std::string first = Entries().At(0).Get("ip").AsString();
  ASSERT_FALSE(first.empty());
  h.service.AddFault(R"({"path": "/api/applications/1/blacklist/*", "method": "DELETE",
                         "action": "status", "status": 500})");
  h.service.ClearJournal();
  ChooseFromMenu(first, "Delete");
  h.ui.Click("Remove");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.service.Journal(kManage).Size(), 0u);
  EXPECT_TRUE(h.ui.HasText(first));
  EXPECT_EQ(Entries().Size(), before);
}

// The older service lists the entries bare, keyed by their value; a list that is an object is
// counted but shows no rows.
TEST_F(BlacklistTabTest, TheOlderShapesAndKeysThatNeedEncoding) {
  Open();
  AnswerManageWith(R"([{"value": "grief/er:1", "type": "username", "added_at": 1700000000},
                       {"ip": "2001:db8::7"}])");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForText("grief/er:1"));
  h.ui.Settle();
  EXPECT_TRUE(h.ui.HasText("2 entries"));
  EXPECT_TRUE(RowShows("2001:db8::7", "ip")) << "an entry without a type is an IP";
  EXPECT_TRUE(RowShows("grief/er:1", "username"));

  h.service.ClearJournal();
  ChooseFromMenu("grief/er:1", "Delete");
  h.ui.Click("Remove");
  // The service has no such entry: its answer is shown, and nothing is reloaded.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Blacklist entry not found."); }));
  EXPECT_EQ(h.service.Journal(std::string(kBlacklist) + "/grief%2Fer%3A1").Size(), 1u)
      << h.service.Journal().Dump();

  // Entries that are no list make the answer no application data: the entries shown stay.
  AnswerManageWith(R"({"entries": {"a": 1}, "b": 2, "c": 3})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Settle();
  EXPECT_TRUE(h.ui.HasText("2 entries")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("grief/er:1"));
  EXPECT_FALSE(h.ui.HasText("No blacklist entries"));
}

struct RightsCase {
  const char* name;
  const char* permissions;
  bool edit;
};

void PrintTo(const RightsCase& c, std::ostream* os) { *os << c.name; }

class BlacklistRightsTest : public BlacklistTabTest,
                            public ::testing::WithParamInterface<RightsCase> {};

TEST_P(BlacklistRightsTest, ACollaboratorIsOfferedOnlyWhatItsRightsAllow) {
  const RightsCase& c = GetParam();
  const svc::Reply granted = h.service.Control(
      "POST", "collaborators",
      std::string(R"({"app_id": 1, "username": "bob", "role": "support", "permissions": )") +
          c.permissions + "}");
  ASSERT_EQ(granted.status, 200);
  Open("bob");
  const std::string first = Entries().At(0).Get("ip").AsString();
  EXPECT_TRUE(h.ui.HasText(first)) << "the list is shown";
  EXPECT_EQ(h.ui.HasText("Add entry"), c.edit);
  EXPECT_EQ(h.ui.HasItem("##value"), c.edit);
  EXPECT_EQ(h.ui.HasItem("menu"), c.edit);
  // What the tab does not offer, the service refuses anyway.
  const std::string bob = h.service.SignIn("bob", "bob-password");
  EXPECT_EQ(h.service.Api("POST", kBlacklist, R"({"ip": "192.0.2.77", "type": "ip"})", bob).status,
            c.edit ? 200 : 403);
}

INSTANTIATE_TEST_SUITE_P(
    BlacklistRights, BlacklistRightsTest,
    ::testing::Values(RightsCase{"view", R"({"can_view_blacklist": true})", false},
                      RightsCase{"manage", R"({"manage_blacklist": true})", true}),
    [](const ::testing::TestParamInfo<RightsCase>& param) {
      return std::string(param.param.name);
    });

}  // namespace
