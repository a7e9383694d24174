// The Keys tab against devservice's demo data, as a person uses it: the table with its search,
// filter and failures; generating, importing, notes and moderation, with what the service then
// holds; and what a collaborator with fewer rights is offered.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "dialog_answer_steps.h"
#include "odd_record_steps.h"
#include "rights_steps.h"
#include "search_answer_steps.h"
#include "screens/dashboard/dashboard_screen.h"
#include "support/sdl_events.h"
#include "ui/context.h"

namespace {

using apptest::AppHarness;

constexpr const char* kKeys = "/api/applications/1/keys";

class KeysTabTest : public ::testing::Test {
 protected:
  ~KeysTabTest() override { h.Stop(); }

  // Signs in, opens Nebula Launcher and its Keys tab, and waits for the first page.
  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    OpenNebula();
    h.ui.Click("Keys");
    ASSERT_TRUE(WaitForRequests(kKeys, 1));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Loading keys..."); }))
        << h.ui.DescribeFrame();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // The program's requests of one method to the path (the test's own checks left out).
  void OpenNebula() {
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    h.ui.ClickInRow("Nebula Launcher", "Manage");
    ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard && h.app->dashboard->loaded; }));
    h.ui.Frame();
  }

  json::Value Requests(const std::string& path, const char* method = "GET") {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(path);
    for (size_t i = 0; i < all.Size(); ++i) {
      const json::Value& r = all.At(i);
      if (r.Get("method").AsString() == method &&
          r.Get("headers").Get("user-agent").AsString() == "VelmoraDesktop/1.0") {
        out.Push(r);
      }
    }
    return out;
  }
  bool WaitForRequests(const std::string& path, size_t n, const char* method = "GET",
                       double real_seconds = testwait::kHangGuardSeconds) {
    return h.ui.WaitUntil([&] { return Requests(path, method).Size() >= n; }, real_seconds);
  }

  // What the service answers the owner.
  json::Value OwnerGet(const std::string& path) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", path, {}, token_);
    EXPECT_EQ(reply.status, 200) << path;
    return reply.body;
  }
  json::Value FirstKey(const std::string& query) {
    return OwnerGet(std::string(kKeys) + "?limit=100&" + query).Get("keys").At(0);
  }

  void Fault(const std::string& path, const char* method, int status, const json::Value& body) {
    json::Value rule = json::Value::Object();
    rule.Set("path", path);
    if (method) rule.Set("method", method);
    rule.Set("action", "status");
    rule.Set("status", status);
    rule.Set("body", body.Dump());
    h.service.AddFault(rule.Dump());
  }

  void OpenMenu(const std::string& key_text) {
    h.ui.ClickInRow(key_text, "menu");
    ASSERT_TRUE(h.ui.HasItem("Copy key")) << h.ui.DescribeFrame();
  }

  // ---- the key editor's rights ----
  static constexpr const char* kUpgradeOnly =
      R"({"can_view_keys": true, "can_edit_key_upgrade": true})";
  static constexpr const char* kBoth =
      R"({"can_view_keys": true, "can_edit_key_upgrade": true, "can_edit_key_subscriptions": true})";

  // What the owner makes bob's rights in the application.
  void GiveBob(const char* permissions) { tabtest::SetRights(h, "bob", permissions); }

  // When the owner gives bob the subscriptions right as well: never, after the Keys list was read
  // and before the editor opens (the application data reloaded elsewhere), or while it is open.
  enum class Granted { kNever, kBeforeTheEditorOpens, kWhileItIsOpen };

  // Signs bob in and opens the editor of an unredeemed key of the first page that has
  // subscriptions and no upgrade rule; gives the key as the owner reads it.
  json::Value EditAKeyAsBob(Granted granted = Granted::kNever) {
    Open("bob");
    if (granted == Granted::kBeforeTheEditorOpens) {
      GiveBob(kBoth);
      tabtest::ReloadRightsElsewhere(h, "can_edit_key_subscriptions", "Keys", kKeys);
    }
    json::Value key;
    const json::Value page = OwnerGet(std::string(kKeys) + "?page=1&limit=25").Get("keys");
    for (size_t i = 0; i < page.Size() && key.kind == json::Kind::Null; ++i) {
      if (page.At(i).Get("redeemed_by").ToString().empty() &&
          page.At(i).Get("subscription_types").Size() > 0 &&
          !page.At(i).Get("upgrade_only").AsBool()) {
        key = page.At(i);
      }
    }
    EXPECT_EQ(key.kind, json::Kind::Object);
    OpenMenu(key.Get("key").AsString());
    h.ui.Click("Edit key");
    EXPECT_TRUE(h.ui.WaitForText("Upgrade only")) << h.ui.DescribeFrame();
    return key;
  }

  // F5 while the editor is open, until the dashboard holds the application data reloaded with
  // bob's new rights.
  void ReloadUntilBobHas(const char* right, bool held) {
    h.ui.PressNoSettle(ui::Key::F5);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard->HasPermission(right) == held; }));
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_TRUE(h.ui.HasText("Edit key")) << "the reload closed the editor";
  }

  json::Value SentEdits(const json::Value& key) {
    return Requests(std::string(kKeys) + "/" + key.Get("id").ToString(), "PUT");
  }

  std::string ShownToasts() {
    std::string shown;
    for (const uitest::ShownToast& t : h.ui.Toasts()) shown += t.text + "\n";
    return shown;
  }

  void SaveUpgradeOnlyAsBob(Granted granted);

  AppHarness h;
  std::string token_;
};

TEST_F(KeysTabTest, FirstPageShowsTheNewestKeysAndTheTotal) {
  Open("demo");
  const json::Value page = OwnerGet(std::string(kKeys) + "?page=1&limit=25");
  EXPECT_TRUE(h.ui.HasText(FormatThousands(page.Get("total").AsInt()) + " total"));
  const json::Value& keys = page.Get("keys");
  ASSERT_EQ(keys.Size(), 25u);
  for (size_t i = 0; i < 12; ++i) {  // the rows in view
    EXPECT_TRUE(h.ui.HasText(keys.At(i).Get("key").AsString())) << i;
  }
  const json::Value sent = Requests(kKeys).At(0).Get("query");
  EXPECT_EQ(sent.Get("page").AsString(), "1");
  EXPECT_EQ(sent.Get("limit").AsString(), "25");
  EXPECT_FALSE(sent.Has("search"));
  EXPECT_FALSE(sent.Has("filter"));
}

// Notches turned over the key table and over the "Key operations" card above it in one burst,
// as a stalled window gets them, with quick moves between: each notch scrolls what was under the
// pointer when it was turned, the table or the page around it, in either order.
TEST_F(KeysTabTest, NotchesOfOneBurstScrollTheTableOrThePageWhereEachWasTurned) {
  Open("demo");
  const json::Value keys = OwnerGet(std::string(kKeys) + "?page=1&limit=25").Get("keys");
  const std::string row5 = keys.At(5).Get("key").AsString();
  const std::string row8 = keys.At(8).Get("key").AsString();  // in view before and after
  const auto y_of = [&](const std::string& text) {
    const uitest::DrawnText* drawn = h.ui.FindText(text);
    EXPECT_NE(drawn, nullptr) << text << "\n" << h.ui.DescribeFrame();
    return drawn ? drawn->rect.y : 0.0f;
  };
  const auto centre = [](Rect r) { return Vec2{r.x + r.w / 2, r.y + r.h / 2}; };
  const Vec2 table = centre(h.ui.FindText(row5)->rect);
  const Vec2 card = centre(h.ui.FindText("Key operations")->rect);
  const auto notches_at = [](std::vector<SDL_Event>& e, Vec2 p, int n) {
    sdltest::AppendNotchesAt(e, static_cast<int>(p.x), static_cast<int>(p.y), n);
  };
  // How far the page scrolls at all: at this size, less than a notch.
  const float heading_top = y_of("Key operations");
  h.ui.MoveTo(card);
  h.ui.Wheel(-40);
  h.ui.Settle();
  const float page_end = heading_top - y_of("Key operations");
  for (const bool table_first : {true, false}) {
    SCOPED_TRACE(table_first ? "3 over the table, then 2 over the card"
                             : "2 over the card, then 3 over the table");
    h.ui.MoveTo(table);
    h.ui.Wheel(40);
    h.ui.MoveTo(card);
    h.ui.Wheel(40);
    h.ui.Settle();
    const float heading_before = y_of("Key operations"), row_before = y_of(row8);
    std::vector<SDL_Event> e;
    if (table_first) notches_at(e, table, 3);
    notches_at(e, card, 2);
    if (!table_first) notches_at(e, table, 3);
    h.ui.Deliver(e);
    h.ui.Settle();
    const float page = heading_before - y_of("Key operations");
    EXPECT_NEAR(page, std::min(2 * 90.0f, page_end), 0.5f) << "the page";
    EXPECT_NEAR(row_before - y_of(row8) - page, 3 * 90.0f, 0.5f) << "the table";
  }
}

TEST_F(KeysTabTest, SearchWaitsForAPauseAndSendsTheTrimmedText) {
  Open("demo");
  const std::string wanted = FirstKey("filter=unassigned").Get("key").AsString();
  h.ui.TypeInto("##search", "  " + wanted + "  ");
  h.ui.Wait(0.2);
  EXPECT_EQ(Requests(kKeys).Size(), 1u) << "no request before the pause";
  h.ui.Wait(0.2);
  ASSERT_TRUE(WaitForRequests(kKeys, 2));
  EXPECT_EQ(Requests(kKeys).At(1).Get("query").Get("search").AsString(), wanted);
  ASSERT_TRUE(h.ui.WaitForText("1 total"));
  EXPECT_TRUE(h.ui.HasText(wanted));

  h.ui.TypeInto("##search", "   ");
  h.ui.Wait(0.4);
  ASSERT_TRUE(WaitForRequests(kKeys, 3));
  EXPECT_FALSE(Requests(kKeys).At(2).Get("query").Has("search"));
  EXPECT_EQ(Requests(kKeys).Size(), 3u) << "one request per pause";
}

TEST_F(KeysTabTest, FilterLoadsPageOneWithItsValue) {
  Open("demo");
  h.ui.Click("Assigned");
  ASSERT_TRUE(WaitForRequests(kKeys, 2));
  const json::Value sent = Requests(kKeys).At(1).Get("query");
  EXPECT_EQ(sent.Get("filter").AsString(), "assigned");
  EXPECT_EQ(sent.Get("page").AsString(), "1");
  const int64_t assigned = OwnerGet(std::string(kKeys) + "?filter=assigned").Get("total").AsInt();
  EXPECT_TRUE(h.ui.WaitForText(FormatThousands(assigned) + " total"));
  EXPECT_TRUE(h.ui.HasText("Redeemed"));
  EXPECT_FALSE(h.ui.HasText("Active")) << "no unredeemed key among assigned ones";
}

TEST_F(KeysTabTest, AFailedPageIsShownAsAFailureEvenWhenItsBodyHoldsKeys) {
  Open("demo");
  const std::string shown = FirstKey("page=1").Get("key").AsString();
  json::Value body = json::Value::Object();
  body.Set("success", false);
  body.Set("message", "Key store offline");
  json::Value& list = body.Set("keys", json::Value::FromStringList({"INJECTED-KEY-1"}));
  (void)list;
  ASSERT_TRUE(h.WaitForQuiet());  // the fault must meet the refresh, not a load of the opening
  Fault(kKeys, "GET", 500, body);
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitForText("Key store offline")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("INJECTED-KEY-1"));
  EXPECT_TRUE(h.ui.HasText(shown)) << "the rows of before stay";
  for (const auto& toast : h.ui.Toasts()) {
    EXPECT_NE(toast.kind, 3) << "no error toast for a page: " << toast.text;
  }

  h.service.AddFault(R"({"path": "/api/applications/1/keys", "action": "broken_body"})");
  h.ui.Click("Retry");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Key store offline") && h.ui.HasText("Retry"); }))
      << "a broken body is a failure too" << h.ui.DescribeFrame();
  h.ui.Click("Retry");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Retry"); }));
  EXPECT_TRUE(h.ui.HasText(shown));
}

TEST_F(KeysTabTest, GenerateFindBanAndReplace) {
  Open("demo");
  const int64_t page_total = OwnerGet(kKeys).Get("total").AsInt();
  h.ui.Click("Generate");
  ASSERT_TRUE(h.ui.WaitForText("Generate keys"));
  EXPECT_EQ(h.ui.FieldText("Key pattern"), "****-****-****-****");
  h.ui.TypeInto("##count", "5");
  h.ui.Click("Generate");
  ASSERT_TRUE(h.ui.WaitForText("5 key(s) generated")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasToast("Generated 5 keys"));
  const json::Value sent = Requests(kKeys, "POST").At(0).Get("body");
  EXPECT_EQ(sent.Get("key_count").AsInt(), 5);
  EXPECT_EQ(sent.Get("duration_type").AsString(), "lifetime");

  const json::Value newest = OwnerGet(std::string(kKeys) + "?limit=5").Get("keys");
  const std::string hash = newest.At(0).Get("generation_hash").AsString();
  ASSERT_FALSE(hash.empty());
  EXPECT_TRUE(h.ui.HasText(hash));
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(newest.At(i).Get("generation_hash").AsString(), hash);
  const std::string key = newest.At(2).Get("key").AsString();

  h.ui.Frame();  // the dialog takes its new height in the frame after the switch
  h.ui.Click("Done");
  EXPECT_FALSE(h.ui.HasText("Generate keys"));
  ASSERT_TRUE(h.ui.WaitForText(FormatThousands(page_total + 5) + " total"));
  h.ui.TypeInto("##search", key.substr(5));
  h.ui.Wait(0.4);
  ASSERT_TRUE(h.ui.WaitForText("1 total")) << h.ui.DescribeFrame();
  OpenMenu(key);
  h.ui.Click("Ban & replace");
  // The wrapped message: the first line names no user, and nothing further on does.
  ASSERT_TRUE(h.ui.WaitForText("Note (optional)"));
  EXPECT_FALSE(h.ui.TextsContaining("This will hard-ban the key").empty())
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.TextsContaining("its user").empty());
  h.ui.TypeInto("Note (optional)", "  leaked  ");
  h.ui.Click("Ban & replace");
  ASSERT_TRUE(h.ui.WaitForText("Replacement key generated"));
  EXPECT_TRUE(h.ui.HasToast("Key hard-banned & replacement generated"));

  const json::Value banned = FirstKey("search=" + UrlEncode(key));
  const std::string replacement = banned.Get("replaced_by_key").AsString();
  ASSERT_FALSE(replacement.empty());
  EXPECT_TRUE(banned.Get("hard_banned").AsBool());
  EXPECT_EQ(banned.Get("ban_note").AsString(), "leaked");
  EXPECT_TRUE(h.ui.HasText(replacement));
  EXPECT_EQ(FirstKey("search=" + UrlEncode(replacement)).Get("key").AsString(), replacement);
  h.ui.Click("Copy");
  EXPECT_EQ(ui::ReadClipboardText(), replacement);
  EXPECT_FALSE(h.ui.HasText("Replacement key generated"));
}

TEST_F(KeysTabTest, AnImpatientSecondClickSendsOneRequest) {
  Open("demo");
  h.ui.Click("Generate");
  h.service.AddFault(R"({"path": "/api/applications/1/keys", "method": "POST",
                         "action": "hold", "seconds": 60, "times": null})");
  h.ui.ClickNoSettle("Generate");
  h.ui.Frame();  // the button now reads "Generating..."; the pointer rests on it
  h.ui.PressMouse();  // the same spot again, before the answer
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return !Requests(kKeys, "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitForText("1 key(s) generated")) << h.ui.DescribeFrame();
  EXPECT_FALSE(WaitForRequests(kKeys, 2, "POST", 1.5)) << "a second generate was sent";
}

TEST_F(KeysTabTest, AnImpatientSecondSaveOfANoteSendsOneRequest) {
  Open("demo");
  const json::Value key = FirstKey("page=1");
  const std::string path = std::string(kKeys) + "/" + key.Get("id").ToString() + "/notes";
  OpenMenu(key.Get("key").AsString());
  h.ui.Click("Edit note");
  h.ui.TypeInto("##note", "once");
  // Every save of the note waits, so that a second one would be on its way with the first.
  h.service.AddFault(R"({"path": ")" + path + R"(", "action": "hold", "seconds": 60, "times": null})");
  h.ui.ClickNoSettle("Save");
  h.ui.Frame();  // the button now reads "Saving..."; the pointer rests on it
  h.ui.PressMouse();
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return !Requests(path, "PUT").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Note updated"); }));
  EXPECT_FALSE(WaitForRequests(path, 2, "PUT", 1.5)) << "a second save was sent";
}

TEST_F(KeysTabTest, TheEditorKeepsATypeTheApplicationNoLongerDefines) {
  // A key made when "retired" and "gone" were still types of the application: it grants the one
  // and is an upgrade for holders of the other.
  const std::string token = h.service.SignIn("demo", "demo-password");
  const svc::Reply made = h.service.Api(
      "POST", kKeys,
      R"({"duration_type": "lifetime", "subscription_types": ["pro", "retired"], "key_count": 1,
          "upgrade_only": true, "upgrade_required_subscriptions": ["gone"]})",
      token);
  ASSERT_EQ(made.status, 200);
  const std::string id = made.body.Get("keys").At(0).Get("id").ToString();
  const std::string text = made.body.Get("keys").At(0).Get("key").AsString();
  const std::string path = std::string(kKeys) + "/" + id;
  const auto held_types = [&] {
    return FirstKey("search=" + UrlEncode(text)).Get("subscription_types").Dump();
  };
  Open("demo");

  // Saved untouched: the record's names go back as they are.
  OpenMenu(text);
  h.ui.Click("Edit key");
  ASSERT_TRUE(h.ui.WaitForText("Edit key")) << h.ui.DescribeFrame();
  // Each list offers the names its own field holds: the granted one above "Upgrade only", the
  // required one below it.
  const float upgrade_y = h.ui.RectOf("Upgrade only").y;
  const auto offered = h.ui.FindAll("retired  (no longer defined)");
  ASSERT_EQ(offered.size(), 1u) << h.ui.DescribeFrame();
  EXPECT_LT(offered[0]->rect.y, upgrade_y);
  const auto required = h.ui.FindAll("gone  (no longer defined)");
  ASSERT_EQ(required.size(), 1u) << h.ui.DescribeFrame();
  EXPECT_GT(required[0]->rect.y, upgrade_y);
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Key updated"); }));
  const json::Value sent = Requests(path, "PUT").At(0).Get("body");
  EXPECT_EQ(sent.Get("subscription_types").Dump(), R"(["pro","retired"])");
  EXPECT_EQ(sent.Get("upgrade_required_subscriptions").Dump(), R"(["gone"])");
  EXPECT_EQ(held_types(), R"(["pro","retired"])");

  // It was shown ticked: one click takes it off the key.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasItem("Save"); }));
  OpenMenu(text);
  h.ui.Click("Edit key");
  h.ui.Click("retired  (no longer defined)");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForRequests(path, 2, "PUT"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return held_types() == R"(["pro"])"; })) << held_types();
}

TEST_F(KeysTabTest, AFailedGenerateKeepsTheFormAndSaysWhy) {
  Open("demo");
  h.ui.Click("Generate");
  h.ui.TypeInto("Key pattern", "AB-**");
  h.ui.Click("Generate");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("The pattern needs at least 4 * and no spaces."); }))
      << h.ui.DescribeFrame();
  EXPECT_EQ(h.ui.FieldText("Key pattern"), "AB-**");
  EXPECT_TRUE(h.ui.IsEnabled("Generate"));
}

TEST_F(KeysTabTest, TheNoteDialogKeepsWhatWasTypedWhenSavingFails) {
  Open("demo");
  const json::Value key = FirstKey("page=1");
  const std::string text = key.Get("key").AsString();
  const std::string path = std::string(kKeys) + "/" + key.Get("id").ToString() + "/notes";
  OpenMenu(text);
  h.ui.Click("Edit note");
  ASSERT_TRUE(h.ui.WaitForText("Key note"));
  h.ui.TypeInto("##note", "  resold on forum  ");
  json::Value failure = json::Value::Object();
  failure.Set("success", false);
  failure.Set("message", "Notes are read-only right now");
  Fault(path, "PUT", 503, failure);
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Notes are read-only right now"); }));
  EXPECT_TRUE(h.ui.HasText("Key note")) << "the dialog stays";
  h.ui.Click("Save");  // what was typed is still there to send
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Note updated"); }));
  EXPECT_FALSE(h.ui.HasText("Key note"));
  EXPECT_EQ(FirstKey("search=" + UrlEncode(text)).Get("notes").AsString(), "resold on forum");
}

TEST_F(KeysTabTest, ASessionThatEndsMidFlowReturnsToSignIn) {
  Open("demo");
  h.ui.Click("Generate");
  h.service.Control("POST", "sessions/expire", R"({"username": "demo"})");
  h.ui.Click("Generate");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

TEST_F(KeysTabTest, ImportChecksFirstAndImportsOnConfirmation) {
  Open("demo");
  const std::string existing = FirstKey("page=1").Get("key").AsString();
  h.ui.Click("Generate");
  h.ui.Click("Paste keys");
  h.ui.TypeInto("##paste", "NEBU-IMP1-AAAA\nnebu-imp1-aaaa\nNEBU-IMP2-BBBB, " + existing);
  EXPECT_TRUE(h.ui.HasText("3 unique keys \xC2\xB7 1 duplicate in paste")) << h.ui.DescribeFrame();
  h.ui.Click("Check & import");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Import 2 new keys"); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasToast("1 key will be skipped \xE2\x80\x94 review, then click Import"));
  EXPECT_TRUE(h.ui.HasText("1 already exist \xE2\x80\x94 skipped"));
  EXPECT_TRUE(Requests(kKeys, "POST").At(0).Get("body").Get("dry_run").AsBool());

  // An edit drops the check.
  h.ui.TypeInto("##paste", "NEBU-IMP1-AAAA\nNEBU-IMP2-BBBB, " + existing + " ");
  EXPECT_TRUE(h.ui.HasItem("Check & import"));
  EXPECT_FALSE(h.ui.HasText("1 already exist \xE2\x80\x94 skipped"));
  h.ui.Click("Check & import");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Import 2 new keys"); }));
  h.ui.ScrollIntoView("Import 2 new keys");
  h.ui.Click("Import 2 new keys");
  ASSERT_TRUE(h.ui.WaitForText("2 key(s) imported")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasToast("Imported 2 keys"));
  const json::Value posts = Requests(kKeys, "POST");
  ASSERT_EQ(posts.Size(), 3u);
  EXPECT_FALSE(posts.At(2).Get("body").Has("dry_run")) << "the confirmed import";
  EXPECT_EQ(FirstKey("search=NEBU-IMP2-BBBB").Get("key").AsString(), "NEBU-IMP2-BBBB");
}

TEST_F(KeysTabTest, ACleanCheckImportsAtOnce) {
  Open("demo");
  h.ui.Click("Generate");
  h.ui.Click("Paste keys");
  h.ui.TypeInto("##paste", "NEBU-CLEAN-0001\nNEBU-CLEAN-0002");
  h.ui.Click("Check & import");
  ASSERT_TRUE(h.ui.WaitForText("2 key(s) imported")) << h.ui.DescribeFrame();
  const json::Value posts = Requests(kKeys, "POST");
  ASSERT_EQ(posts.Size(), 2u);
  EXPECT_TRUE(posts.At(0).Get("body").Get("dry_run").AsBool());
  EXPECT_FALSE(posts.At(1).Get("body").Get("dry_run").AsBool(true));
  EXPECT_TRUE(posts.At(1).Get("body").Has("dry_run"));
}

TEST_F(KeysTabTest, BanUnbanDeleteAndDeleteByHashChangeTheService) {
  Open("demo");
  const json::Value key = FirstKey("filter=assigned");
  const std::string text = key.Get("key").AsString();
  h.ui.TypeInto("##search", text.substr(5));
  h.ui.Wait(0.4);
  ASSERT_TRUE(h.ui.WaitForText("1 total"));
  OpenMenu(text);
  h.ui.Click("Ban");
  ASSERT_TRUE(h.ui.WaitForText("Ban the key \"" + text + "\" and its associated user?"))
      << h.ui.DescribeFrame();
  h.ui.Click("Ban");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User also banned"); }));
  EXPECT_TRUE(h.ui.HasToast("Key banned"));
  const json::Value ban = Requests(std::string(kKeys) + "/" + key.Get("id").ToString() + "/ban",
                                   "POST");
  ASSERT_EQ(ban.Size(), 1u);
  EXPECT_TRUE(ban.At(0).Get("body").Get("banned").AsBool());
  EXPECT_FALSE(ban.At(0).Get("body").Has("note"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Banned"); }));

  OpenMenu(text);
  h.ui.Click("Unban");
  h.ui.Click("Unban");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("User also unbanned"); }));
  EXPECT_FALSE(FirstKey("search=" + UrlEncode(text)).Get("banned").AsBool());

  const std::string key_path = std::string(kKeys) + "/" + key.Get("id").ToString();
  // The unban's reload changes the menu's items: it is let in first.
  ASSERT_TRUE(h.WaitForQuiet());
  h.DismissToasts();
  OpenMenu(text);
  h.ui.Click("Delete");
  // The question names the key it deletes (wrapped over two lines).
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return !h.ui.TextsContaining("Delete the key \"" + text + "\"?").empty(); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(Requests(key_path, "DELETE").Empty()) << "nothing before the confirmation";
  h.ui.Click("Delete");  // the confirmation's button; the menu has closed
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Key deleted"); }));
  EXPECT_EQ(OwnerGet(std::string(kKeys) + "?search=" + UrlEncode(text)).Get("total").AsInt(), 0);
  ASSERT_TRUE(h.ui.WaitForText("0 total")) << "the page was not reloaded";

  const std::string hash = key.Get("generation_hash").AsString();
  const int64_t batch =
      OwnerGet(std::string(kKeys) + "?search=" + hash + "&filter=unassigned").Get("total").AsInt();
  ASSERT_GT(batch, 0);
  EXPECT_FALSE(h.ui.IsEnabled("Delete by hash"));
  h.ui.TypeInto("##hash", "  " + hash + " ");
  h.ui.Click("Only unredeemed");
  h.ui.Click("Delete by hash");
  ASSERT_TRUE(h.ui.WaitForText("Delete all keys with hash \"" + hash + "\"? (only unredeemed)"));
  h.ui.Click("Delete");
  const std::string toast = StrFormat("Deleted %lld key%s", static_cast<long long>(batch),
                                      batch == 1 ? "" : "s");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(toast); })) << toast;
  EXPECT_EQ(h.ui.FieldText("##hash"), "");
  EXPECT_FALSE(h.ui.IsEnabled("Delete by hash"));
  EXPECT_EQ(OwnerGet(std::string(kKeys) + "?search=" + hash + "&filter=unassigned")
                .Get("total")
                .AsInt(),
            0);
}

// F5 while the application data is held back replaces the reload still out instead of holding
// another worker beside it: the list's own refresh of each press still reaches the service and is
// shown, and once the held answer comes the dashboard takes it. The reloads that are to be
// replaced are answered a piece every 10 s, which the client's 30-second timeout never cuts off:
// a worker they hold is freed only by their replacement, never by the time the waits take.
TEST_F(KeysTabTest, F5WhileTheApplicationDataIsHeldHoldsOneWorker) {
  const std::string manage = "/api/applications/1/manage";
  Open("demo");
  ASSERT_TRUE(h.WaitForQuiet());
  const int64_t before = OwnerGet(kKeys).Get("total").AsInt();
  ASSERT_EQ(h.service.Api("POST", kKeys, R"({"duration_type": "lifetime", "key_count": 5})",
                          h.service.SignIn("demo", "demo-password"))
                .status,
            200);
  constexpr size_t kPresses = 6;  // more than the 4 workers
  h.service.AddFault(StrFormat(
      R"({"path": "/api/applications/1/manage", "method": "GET", "action": "trickle", "times": %zu, "seconds": 200})",
      kPresses - 1));
  h.service.AddFault(
      R"({"path": "/api/applications/1/manage", "method": "GET", "action": "hold", "times": null, "seconds": 200})");
  const size_t manages = Requests(manage).Size();
  const size_t lists = Requests(kKeys).Size();
  for (size_t i = 1; i <= kPresses; ++i) {
    h.ui.PressNoSettle(ui::Key::F5);
    // Each press's reload and list refresh reach the service: none waits behind held reloads.
    ASSERT_TRUE(h.WaitForService([&] {
      return Requests(manage).Size() == manages + i && Requests(kKeys).Size() == lists + i;
    })) << "press " << i << ": " << Requests(manage).Size() - manages << " reloads and "
        << Requests(kKeys).Size() - lists << " list loads arrived";
  }
  EXPECT_TRUE(h.ui.WaitForText(FormatThousands(before + 5) + " total")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 1; }))
      << h.http->Outstanding() << " requests out: the replaced reloads still hold workers";

  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return h.app->dashboard->Data().Get("keys_count").AsInt() == before + 5; }))
      << "the held answer was not taken";
  EXPECT_EQ(Requests(manage).Size(), manages + kPresses) << "one reload per press";
  h.ui.Click("Overview");
  EXPECT_TRUE(h.ui.HasText(FormatThousands(before + 5))) << h.ui.DescribeFrame();
}

// A delete shifts the rows up when its reload lands: a menu opened meanwhile on the next key
// must not turn into the menu of the key that moved into its row.
TEST_F(KeysTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnotherKey) {
  Open("demo");
  const json::Value page = OwnerGet(std::string(kKeys) + "?page=1&limit=25").Get("keys");
  const std::string first = page.At(0).Get("key").AsString();
  const std::string second = page.At(1).Get("key").AsString();
  OpenMenu(first);
  h.ui.Click("Delete");
  ASSERT_TRUE(h.ui.WaitForText("Delete key"));
  EXPECT_FALSE(h.ui.TextsContaining("Delete the key \"" + first + "\"?").empty())
      << "the confirmation names the key" << h.ui.DescribeFrame();
  ASSERT_TRUE(h.WaitForQuiet());
  h.service.AddFault(R"({"path": "/api/applications/1/keys", "method": "GET", "action": "hold",
                         "seconds": 60})");
  h.ui.Click("Delete");
  ASSERT_TRUE(h.WaitForService([&] { return Requests(kKeys).Size() >= 2; }));
  OpenMenu(second);
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText(first); })) << h.ui.DescribeFrame();
  h.ui.Frame();
  EXPECT_FALSE(h.ui.HasItem("Copy key")) << "the menu opened for " << second
                                         << " now belongs to the key in its row";
  EXPECT_TRUE(h.ui.HasText(second));
}

// Two searches on their way: the rows follow the newest one, whichever answers last.
TEST_F(KeysTabTest, AnOlderSearchThatAnswersLastDoesNotReplaceTheNewerOne) {
  Open("demo");
  const json::Value page = OwnerGet(std::string(kKeys) + "?page=1&limit=25").Get("keys");
  tabtest::CheckAnOlderSearchAnsweringLastIsDropped(h, kKeys, page.At(3).Get("key").AsString(),
                                                    page.At(7).Get("key").AsString());
}

// The user leaves a dialog while its request is out and opens it for another key: the first
// key's answer must not close (or free) the second key's dialog.
TEST_F(KeysTabTest, ADialogClosesOnlyOnTheAnswerToItsOwnRequest) {
  Open("demo");
  std::vector<json::Value> fresh;  // unredeemed, unbanned keys in view
  const json::Value page = OwnerGet(std::string(kKeys) + "?page=1&limit=25").Get("keys");
  for (size_t i = 0; i < 10 && fresh.size() < 2; ++i) {
    const json::Value& k = page.At(i);
    if (k.Get("redeemed_by").ToString().empty() && !k.Get("banned").AsBool() &&
        !k.Get("hard_banned").AsBool()) {
      fresh.push_back(k);
    }
  }
  ASSERT_EQ(fresh.size(), 2u);
  const std::string a = fresh[0].Get("key").AsString(), b = fresh[1].Get("key").AsString();
  const std::string a_path = std::string(kKeys) + "/" + fresh[0].Get("id").ToString();
  const struct {
    const char* item;
    tabtest::DialogAnswerCase dialog;
  } cases[] = {
      {"Edit note", {"Key note", "Save", "PUT", a_path + "/notes", "Note updated"}},
      {"Edit key", {"Edit key", "Save", "PUT", a_path, "Key updated"}},
      {"Ban", {"Ban key", "Ban", "POST", a_path + "/ban", "Key banned"}},  // last: it bans a
  };
  for (const auto& c : cases) {
    tabtest::CheckALateAnswerLeavesTheNextDialog(h, c.dialog, [&](int n) {
      OpenMenu(n == 0 ? a : b);
      h.ui.Click(c.item);
    });
  }
}

TEST_F(KeysTabTest, TheOverviewQuickActionOpensGenerationOnce) {
  Open("demo");
  h.app->dashboard->SelectTab(TabId::Overview);
  h.ui.Frame();
  h.ui.Click("Generate keys");
  ASSERT_TRUE(h.ui.WaitForText("Key pattern"));
  h.ui.Click("Cancel");
  h.ui.Frame();
  EXPECT_FALSE(h.ui.HasText("Key pattern"));
  EXPECT_TRUE(h.app->dashboard->pending_action.empty());
}

TEST_F(KeysTabTest, ALimitedCollaboratorIsOfferedOnlyWhatItMayDo) {
  Open("alice");
  EXPECT_FALSE(h.ui.HasText("Key operations"));
  const std::string text = Requests(kKeys).Size() ? FirstKey("page=1").Get("key").AsString() : "";
  OpenMenu(text);
  for (const char* offered : {"Copy key"}) EXPECT_TRUE(h.ui.HasItem(offered)) << offered;
  for (const char* hidden : {"Ban", "Ban & replace", "Unban", "Edit key", "Edit note", "Delete"}) {
    EXPECT_FALSE(h.ui.HasItem(hidden)) << hidden;
  }
  h.ui.Press(ui::Key::Escape);
  h.ui.Click("Generate");
  EXPECT_TRUE(h.ui.WaitForText(
      "Token-limited \xE2\x80\x94 available tokens shown per subscription"));
  EXPECT_TRUE(h.ui.HasText("basic  (0)"));
}

TEST_F(KeysTabTest, WithoutKeyRightsThereIsNoKeysTab) {
  ASSERT_TRUE(h.SignIn("bob", "bob-password"));
  OpenNebula();
  EXPECT_FALSE(h.ui.HasItem("Keys"));
}

// ---- The key editor without every right ----

// With the upgrade right alone, the records read carry no subscriptions: the editor offers none
// and no duration, sends none, and the key keeps its own. The subscriptions right granted by a
// reload of the application data, before the editor opens on a record read without it or while it
// is open, changes none of that: sending the subscriptions the record never carried would clear
// the key's.
void KeysTabTest::SaveUpgradeOnlyAsBob(Granted granted) {
  GiveBob(kUpgradeOnly);
  const json::Value key = EditAKeyAsBob(granted);
  if (granted == Granted::kWhileItIsOpen) {
    GiveBob(kBoth);
    ReloadUntilBobHas("can_edit_key_subscriptions", true);
  }
  EXPECT_FALSE(h.ui.HasText("Grant duration"));
  for (const std::string& name : h.app->dashboard->SubscriptionNames()) {
    EXPECT_FALSE(h.ui.HasItem(name)) << name << " offered without the right";
  }
  h.ui.Click("Upgrade only");
  h.ui.Click("Save");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasToast("Key updated")) << ShownToasts();
  const json::Value sent = SentEdits(key);
  ASSERT_EQ(sent.Size(), 1u);
  for (const char* unseen : {"subscription_types", "grant_duration_unit", "grant_duration_seconds",
                             "grant_duration_value"}) {
    EXPECT_FALSE(sent.At(0).Get("body").Has(unseen)) << unseen << " sent without the right";
  }
  const json::Value held = FirstKey("search=" + UrlEncode(key.Get("key").AsString()));
  EXPECT_TRUE(held.Get("upgrade_only").AsBool());
  EXPECT_EQ(held.Get("subscription_types").Dump(), key.Get("subscription_types").Dump());
  EXPECT_EQ(held.Get("grant_duration_unit").Dump(), key.Get("grant_duration_unit").Dump());
}

TEST_F(KeysTabTest, TheEditorChangesOnlyWhatItsRightAllows) {
  SaveUpgradeOnlyAsBob(Granted::kNever);
}

TEST_F(KeysTabTest, ARightGrantedBeforeTheEditorOpensOnARecordReadWithoutItSendsNothingMore) {
  SaveUpgradeOnlyAsBob(Granted::kBeforeTheEditorOpens);
}

TEST_F(KeysTabTest, ARightGrantedWhileTheEditorIsOpenSendsNothingMore) {
  SaveUpgradeOnlyAsBob(Granted::kWhileItIsOpen);
}

// A record read without the notes rights carries no note: once the right comes by a reload of the
// application data, "Edit note" waits for the list read with it, instead of opening empty and
// saving the empty note over the key's.
TEST_F(KeysTabTest, ANoteRightGrantedAfterTheListWasReadWaitsForTheNote) {
  const json::Value key = OwnerGet(std::string(kKeys) + "?page=1&limit=25").Get("keys").At(0);
  const std::string path = std::string(kKeys) + "/" + key.Get("id").ToString();
  ASSERT_EQ(h.service.Api("PUT", path + "/notes", R"({"notes": "Reseller batch"})", token_).status,
            200);
  GiveBob(R"({"can_view_keys": true})");
  Open("bob");
  GiveBob(R"({"can_view_keys": true, "can_edit_key_notes": true})");
  tabtest::ReloadRightsElsewhere(h, "can_edit_key_notes", "Keys", kKeys);
  const std::string text = key.Get("key").AsString();
  OpenMenu(text);
  EXPECT_FALSE(h.ui.HasItem("Edit note")) << "offered on a record read without its note";
  if (h.ui.HasItem("Edit note")) {
    h.ui.Click("Edit note");
    h.ui.Click("Save");
    ASSERT_TRUE(h.WaitForQuiet());
  }
  EXPECT_EQ(FirstKey("search=" + UrlEncode(text)).Get("notes").AsString(), "Reseller batch");

  h.ui.Press(ui::Key::Escape);
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForQuiet());
  OpenMenu(text);
  h.ui.Click("Edit note");
  ASSERT_TRUE(h.ui.WaitForText("Key note"));
  EXPECT_TRUE(h.ui.HasText("Reseller batch")) << "the note field holds the key's note";
}

// A right taken away while the editor is open does not drop what was changed under it: the edit
// goes as made, the service refuses it, and the editor stays open with it, so that it saves
// once the right is back.
TEST_F(KeysTabTest, ARightTakenAwayWhileTheEditorIsOpenKeepsTheEdit) {
  GiveBob(kBoth);
  const json::Value key = EditAKeyAsBob();
  const std::vector<std::string> had = key.Get("subscription_types").AsStringList();
  std::string added;
  for (const std::string& name : h.app->dashboard->SubscriptionNames()) {
    if (added.empty() && std::find(had.begin(), had.end(), name) == had.end()) added = name;
  }
  ASSERT_FALSE(added.empty());
  h.ui.Click(added);
  GiveBob(kUpgradeOnly);
  ReloadUntilBobHas("can_edit_key_subscriptions", false);
  h.ui.ClearToastsShown();
  h.ui.Click("Save");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.ui.ToastsShownWith("Key updated"), 0) << "the added subscription was dropped";
  EXPECT_TRUE(h.ui.HasToast("You do not have permission to do this.")) << ShownToasts();
  const json::Value sent = SentEdits(key);
  ASSERT_EQ(sent.Size(), 1u);
  const std::vector<std::string> sent_types =
      sent.At(0).Get("body").Get("subscription_types").AsStringList();
  EXPECT_NE(std::find(sent_types.begin(), sent_types.end(), added), sent_types.end());
  EXPECT_TRUE(h.ui.HasText("Edit key"));
  const std::string text = key.Get("key").AsString();
  EXPECT_EQ(FirstKey("search=" + UrlEncode(text)).Get("subscription_types").Dump(),
            key.Get("subscription_types").Dump());

  h.DismissToasts();
  GiveBob(kBoth);
  ReloadUntilBobHas("can_edit_key_subscriptions", true);
  h.ui.Click("Save");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasToast("Key updated")) << ShownToasts();
  const std::vector<std::string> held =
      FirstKey("search=" + UrlEncode(text)).Get("subscription_types").AsStringList();
  EXPECT_NE(std::find(held.begin(), held.end(), added), held.end());
}

// ---- What the editors send back of a key they could not read ----

// The key editor and the note editor send back what they read of a key. A member whose value
// their reading does not understand (it would read as a default), or a list with an item of
// another kind (it would read without that item), was not read: the editor says so, leaves that
// part of the key out (the note editor, which has nothing else, does not open), and the service
// keeps its own. The program is shown the odd record while the service holds its real one. Just
// outside: a value the reading does understand (a switch as 1, a number as its text), and the
// record an older service sends (the one required type in its single member), read and save.
struct KeyMemberCase {
  const char* what;
  const char* editor;    // the row menu's item
  const char* changes;   // members set over the record the program is shown (JSON object)
  std::vector<const char*> left_out;  // members removed from it
  const char* member;  // the member the case is about: never sent when it was not read
  bool read;
};

void PrintTo(const KeyMemberCase& c, std::ostream* out) { *out << c.what; }

const KeyMemberCase kKeyMemberCases[] = {
    {"a granted type of another kind", "Edit key",
     R"({"subscription_types": [{"name": "pro"}, "basic"]})", {}, "subscription_types",
     false},
    {"a required type of another kind", "Edit key",
     R"({"upgrade_required_subscriptions": [{"name": "basic"}]})", {},
     "upgrade_required_subscriptions", false},
    {"the upgrade switch as yes", "Edit key", R"({"upgrade_only": "yes"})", {},
     "upgrade_only", false},
    {"the duration unit as a number", "Edit key", R"({"grant_duration_unit": 7})", {},
     "grant_duration_unit", false},
    {"the duration in words", "Edit key", R"({"grant_duration_value": "a week"})", {},
     "grant_duration_value", false},
    {"the requirement mode as a number", "Edit key", R"({"upgrade_requirement_mode": 7})",
     {}, "upgrade_requirement_mode", false},
    {"the single required type as a number", "Edit key",
     R"({"upgrade_required_subscriptions": [], "upgrade_required_subscription": 7})", {},
     "upgrade_required_subscriptions", false},
    {"the note as a number", "Edit note", R"({"notes": 7})", {}, "notes", false},
    // Just outside.
    {"the upgrade switch as 1", "Edit key", R"({"upgrade_only": 1})", {}, "upgrade_only",
     true},
    {"the duration as its text", "Edit key", R"({"grant_duration_value": "7"})", {},
     "grant_duration_value", true},
    {"the older single required type", "Edit key",
     R"({"upgrade_required_subscription": "basic"})", {"upgrade_required_subscriptions"},
     "upgrade_required_subscriptions", true},
};

class KeyEditorReads : public KeysTabTest, public ::testing::WithParamInterface<KeyMemberCase> {
 protected:
  // What the editors change of a key, as the service holds it.
  std::string Held(const std::string& text) {
    const json::Value key = FirstKey("search=" + UrlEncode(text));
    json::Value out = json::Value::Object();
    for (const char* m : {"subscription_types", "grant_duration_unit", "grant_duration_value",
                          "upgrade_only", "upgrade_requirement_mode",
                          "upgrade_required_subscriptions", "notes"}) {
      out.Set(m, key.Get(m));
    }
    return out.Dump();
  }
};

TEST_P(KeyEditorReads, AMemberTheEditorsCouldNotReadIsNeverSavedOver) {
  const KeyMemberCase& c = GetParam();
  const char* kUnexpected = "Unexpected response from server.";
  // A key of its own, the newest: the first row.
  const svc::Reply made = h.service.Api(
      "POST", kKeys,
      R"({"duration_type": "days", "grant_duration_value": 7, "key_count": 1,
          "subscription_types": ["pro", "basic"], "upgrade_only": true,
          "upgrade_requirement_mode": "all", "upgrade_required_subscriptions": ["basic"],
          "notes": "Reseller batch"})",
      h.service.SignIn("demo", "demo-password"));
  ASSERT_EQ(made.status, 200) << made.body.Dump();
  const std::string id = made.body.Get("keys").At(0).Get("id").ToString();
  const std::string text = made.body.Get("keys").At(0).Get("key").AsString();
  const std::string before = Held(text);
  json::Value page = OwnerGet(std::string(kKeys) + "?page=1&limit=25");
  json::Value& shown = page["keys"].array.at(0);
  ASSERT_EQ(shown.Get("id").ToString(), id);
  tabtest::Reshape(shown, c.changes, c.left_out);
  Open("demo");
  ASSERT_TRUE(tabtest::RefreshWith(h, kKeys, page));
  h.ui.ClearToastsShown();
  const std::string path = std::string(kKeys) + "/" + id +
                           (std::string_view(c.editor) == "Edit note" ? "/notes" : "");
  OpenMenu(text);
  h.ui.Click(c.editor);
  if (h.ui.HasItem("Save")) {
    h.ui.Click("Save");
    ASSERT_TRUE(h.WaitForQuiet());
  }
  const json::Value sent = Requests(path, "PUT");
  if (c.read) {
    EXPECT_EQ(h.ui.ToastsShownWith(kUnexpected), 0);
    ASSERT_EQ(sent.Size(), 1u) << "not saved";
    EXPECT_TRUE(sent.At(0).Get("body").Has(c.member)) << sent.At(0).Get("body").Dump();
    EXPECT_EQ(h.ui.ToastsShownWith("Key updated"), 1);
  } else {
    EXPECT_GE(h.ui.ToastsShownWith(kUnexpected), 1)
        << "the editor did not say it could not read the key";
    for (size_t i = 0; i < sent.Size(); ++i) {
      EXPECT_FALSE(sent.At(i).Get("body").Has(c.member))
          << "sent what was never read: " << sent.At(i).Get("body").Dump();
    }
  }
  EXPECT_EQ(Held(text), before) << "the key at the service changed";
}

INSTANTIATE_TEST_SUITE_P(Members, KeyEditorReads, ::testing::ValuesIn(kKeyMemberCases),
                         tabtest::NamedByWhat());

}  // namespace
