// The export of keys and users, driven end to end: the header's button and menu as the keys and
// users tabs show them, the scope the service grants, the download, the save and what the user
// is told when any of it fails. Stand-in tabs draw exactly the header those tabs draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_harness.h"
#include "core/files.h"
#include "core/json.h"
#include "core/log.h"
#include "core/text.h"
#include "net/fixture_server.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "ui/context.h"
#include "ui/layout.h"

namespace {

using apptest::AppHarness;

template <bool kKeys>
class ExportHeaderTab final : public Tab {
 public:
  using Tab::Tab;
  void Draw() override {
    // The button's width comes from the owner, so the header leaves room for whatever button the
    // scope allows.
    DrawTabHeader(kKeys ? "Licence keys" : "Customers", "", owner().ExportButtonWidth(kKeys));
    owner().DrawExportMenu(kKeys);
    ui::EndRow();
  }
  // Matches the factory signature that SetTabFactoryForTesting takes.
  static std::unique_ptr<Tab> Make(DashboardScreen& owner) {
    return std::make_unique<ExportHeaderTab<kKeys>>(owner);
  }
};

std::string ReadAll(const std::string& path) {
  // The result of ReadFileAll is not checked. The caller gets whatever it put into bytes.
  std::string bytes;
  ReadFileAll(path, bytes);
  return bytes;
}

class DashboardExport : public ::testing::Test {
 protected:
  // The factories take effect for tabs made later, when Open clicks a tab. The log goes to a file
  // so that the failure test can search it for the token.
  DashboardExport() {
    SetTabFactoryForTesting(TabId::Keys, &ExportHeaderTab<true>::Make);
    SetTabFactoryForTesting(TabId::Users, &ExportHeaderTab<false>::Make);
    LogOpenFile(AppHarness::DataPath("app.log"));
  }
  ~DashboardExport() override {
    h.Stop();
    SetTabFactoryForTesting(TabId::Keys, nullptr);
    SetTabFactoryForTesting(TabId::Users, nullptr);
  }

  // Signs in, opens the application and its Keys (or Users) tab, and waits for the scope.
  void Open(const char* login, const char* application, const char* tab = "Keys") {
    // Every test login has the password "<login>-password".
    ASSERT_TRUE(h.SignIn(login, std::string(login) + "-password"));
    OpenDashboard(application);
    h.ui.Click(tab);
    // Waits for every request, the export scope included, to finish. The following frame then
    // draws the header with the scope applied.
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
    h.ui.Frame();
  }
  // Opens the application's dashboard as the home screen's card does, once the list is there.
  void OpenDashboard(std::string_view name) {
    // Points into the application list until the search succeeds. A copy of the record is what
    // gets passed to OpenDashboard.
    const json::Value* record = nullptr;
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      const json::Value& list = h.app->Applications();
      // The loop stops at the first application with that name.
      for (size_t i = 0; i < list.Size() && !record; ++i) {
        if (list.At(i).Get("name").AsString() == name) record = &list.At(i);
      }
      return record != nullptr;
    }));
    h.app->OpenDashboard(json::Value(*record));
    // Both the dashboard's existence and its loaded flag are needed before a tab can be clicked.
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard && h.app->dashboard->loaded; }));
  }
  // The frame's texts in order, lines of a wrapped text joined by a space, contain text.
  bool Shows(std::string_view text) {
    std::string all;
    // A space after each drawn text lets a sentence wrapped over two lines still match.
    for (const auto& drawn : h.ui.Texts()) all += drawn.text + " ";
    return all.find(text) != std::string::npos;
  }
  void WaitForToastKind(int kind) {
    // Any toast of the given kind ends the wait. On a timeout the frame's description is printed.
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      for (const auto& toast : h.ui.Toasts()) {
        if (toast.kind == kind) return true;
      }
      return false;
    })) << h.ui.DescribeFrame();
  }
  std::string Save(const char* menu_item) {
    const std::string path = AppHarness::DataPath("export.out");
    // Queues the path that the next save dialog will answer with. The same file is reused by every
    // Save in a test.
    h.files.answers.push_back(path);
    h.ui.Click("Export");
    h.ui.Click(menu_item);
    return path;
  }

  AppHarness h;
};

TEST_F(DashboardExport, TheOwnerSavesEveryKeyAsCsvAndEveryUserAsJson) {
  Open("demo", "Nebula Launcher");
  h.ui.Click("Export");
  EXPECT_TRUE(Shows("Exports all keys."));
  EXPECT_TRUE(h.ui.HasItem("Export as JSON"));
  // Escape closes the open menu, so its items are gone.
  h.ui.Press(ui::Key::Escape);
  EXPECT_FALSE(h.ui.HasItem("Export as JSON"));

  const std::string path = Save("Export as CSV");
  EXPECT_TRUE(h.ui.HasToast("Exporting keys..."));
  ASSERT_TRUE(h.ui.WaitForText("Exported keys.")) << h.ui.DescribeFrame();
  EXPECT_EQ(h.files.suggested_names, (std::vector<std::string>{"Nebula Launcher-keys.csv"}));
  ASSERT_EQ(h.files.last_filters.size(), 2u);
  EXPECT_EQ(h.files.last_filters[0].description, "CSV files");
  const std::vector<std::string> lines = SplitString(ReadAll(path), '\n', false);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("id,key,status,", 0), 0u) << lines[0];
  // The split keeps the empty piece after the final newline, so 422 is 1 header plus 420 keys plus
  // 1.
  EXPECT_EQ(lines.size(), 420u + 2) << "a header, 420 keys and the final line break";

  // The service's journal shows exactly one request, carrying the format and the session token in
  // its query.
  const json::Value journal = h.service.Journal("/api/applications/1/export/keys");
  ASSERT_EQ(journal.Size(), 1u);
  EXPECT_EQ(journal.At(0).Get("query").Get("format").AsString(), "csv");
  EXPECT_EQ(journal.At(0).Get("query").Get("session_token").AsString(), h.app->session.token);

  h.ui.Click("Users");
  h.ui.Frame();
  Save("Export as JSON");
  ASSERT_TRUE(h.ui.WaitForText("Exported users."));
  EXPECT_EQ(h.files.suggested_names.back(), "Nebula Launcher-users.json");
  // The second Save wrote over the same export.out, so path now holds the users' JSON.
  const json::Value saved = json::Parse(ReadAll(path));
  EXPECT_EQ(saved.Get("type").AsString(), "application-users");
  EXPECT_EQ(saved.Get("users").Size(), 320u);
}

TEST_F(DashboardExport, ACollaboratorSeesWhatItsPrefixesCover) {
  // Gives alice both export rights and two prefixes, so her scope lists prefixes instead of "all".
  h.service.Control("POST", "collaborators",
                    R"({"app_id": 1, "username": "alice", "role": "manager", "permissions":
                        {"can_view_keys": true, "can_view_users": true, "can_export_keys": true,
                         "can_export_users": true, "key_prefixes": ["AB", "CD"]}})");
  Open("alice", "Nebula Launcher");
  h.ui.Click("Export");
  EXPECT_TRUE(Shows("Exports keys starting with AB, CD.")) << h.ui.DescribeFrame();
  h.ui.Click("Users");
  h.ui.Frame();
  h.ui.Click("Export");
  EXPECT_TRUE(Shows("Exports users who redeemed a key starting with AB, CD."))
      << h.ui.DescribeFrame();
}

TEST_F(DashboardExport, WithoutAScopeTheRightShowsADisabledButtonWithTheReason) {
  Open("demo", "Quartz Toolkit");  // may export keys, has no key prefix
  ASSERT_EQ(h.app->dashboard->app_name, "Quartz Toolkit");
  ASSERT_TRUE(h.ui.HasItem("Export"));
  EXPECT_FALSE(h.ui.IsEnabled("Export"));
  h.ui.Hover("Export");
  // Waits past the hover delay so the tooltip appears.
  h.ui.Wait(0.6);
  EXPECT_EQ(h.ui.Tooltip(),
            "Exports need a key prefix on your collaborator account. Ask the application owner "
            "to set one.");
  // A disabled button opens no menu.
  h.ui.Click("Export");
  EXPECT_FALSE(h.ui.HasItem("Export as CSV"));

  // A scope without a reason: the program's own words.
  json::Value fault = json::Parse(R"({"action": "status", "status": 200,
      "body": "{\"success\": true, \"keys\": false, \"reason\": \"\"}"})");
  // AppPath builds the scope's path for this dashboard's application, so the fault matches its
  // next scope request.
  fault.Set("path", h.app->dashboard->AppPath("/export/scope"));
  h.service.AddFault(fault.Dump(false));
  // F5 reloads the dashboard. PressNoSettle returns at once, and the explicit wait below covers
  // the reload's requests.
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  // Moving the pointer away and back again makes the tooltip show the reloaded scope's text.
  h.ui.Leave();
  h.ui.Hover("Export");
  h.ui.Wait(0.6);
  EXPECT_EQ(h.ui.Tooltip(), "Export needs a key prefix on your collaborator account.");
}

TEST_F(DashboardExport, TheOwnerWhoseScopeFailedSeesNoButton) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  // The fault is set before the dashboard opens, so its first scope request gets a 500.
  h.service.AddFault(R"({"path": "/api/applications/1/export/scope", "action": "status",
                         "status": 500})");
  OpenDashboard("Nebula Launcher");
  h.ui.Click("Keys");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText("Licence keys"));
  EXPECT_FALSE(h.ui.HasItem("Export"));
  // A failed scope request keeps the user on the dashboard.
  EXPECT_EQ(h.app->screen, App::kDashboard);
}

// Every failed download is an error toast for six seconds and nothing is saved, a 200 cut short
// included; the session token in the download's address never reaches the log.
TEST_F(DashboardExport, AFailedDownloadSavesNothingAndSaysWhy) {
  const struct {
    const char* name;
    const char* fault;
    const char* toast;  // exact, or the start when it ends with ": "
  } cases[] = {
      {"a JSON message", R"({"action": "status", "status": 403,
          "body": "{\"success\": false, \"message\": \"No export for you.\"}"})",
       "No export for you."},
      {"an HTML 502", R"({"action": "status", "status": 502, "content_type": "text/html",
          "body": "<html><body><h1>502 Bad Gateway</h1></body></html>"})",
       "Export failed (HTTP 502)."},
      {"a 401 does not end the session", R"({"action": "status", "status": 401,
          "body": "{\"success\": false, \"message\": \"Session expired.\"}"})",
       "Session expired."},
      {"no answer at all (curl retries a reset once)", R"({"action": "reset", "times": 2})",
       "Export failed: "},
      {"a 200 cut short", R"({"action": "truncate"})", "Export failed: "},
  };
  Open("demo", "Nebula Launcher");
  const std::string token = h.app->session.token;
  ASSERT_FALSE(token.empty());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json::Value fault = json::Parse(c.fault);
    fault.Set("path", "/api/applications/1/export/keys");
    h.service.AddFault(fault.Dump(false));
    // Remembers the dialog count, so each case checks only its own download.
    const int dialogs = h.files.dialogs_shown;
    h.ui.Click("Export");
    h.ui.Click("Export as CSV");
    WaitForToastKind(3);
    std::string shown;
    for (const auto& toast : h.ui.Toasts()) {
      if (toast.kind == 3) shown = toast.text;
    }
    const std::string expected = c.toast;
    // A trailing space marks a prefix. The transport's message after it is not fixed.
    if (expected.back() == ' ') {
      EXPECT_EQ(shown.rfind(expected, 0), 0u) << shown;
      EXPECT_GT(shown.size(), expected.size()) << "the transport's own words follow";
    } else {
      EXPECT_EQ(shown, expected);
    }
    EXPECT_EQ(h.files.dialogs_shown, dialogs) << "nothing offered for saving";
    EXPECT_EQ(h.app->screen, App::kDashboard);
    // Waits longer than the six seconds a toast stays, and the next case starts with the toast
    // gone.
    h.ui.Wait(6.5);
    EXPECT_FALSE(h.ui.HasToast(shown)) << "gone after six seconds";
  }
  const std::string log = ReadAll(AppHarness::DataPath("app.log"));
  EXPECT_NE(log.find("/export/keys"), std::string::npos) << "the failed transfers were logged";
  // The log mentions the path but never the token.
  EXPECT_EQ(log.find(token), std::string::npos) << log;
}

// The download's address carries the session token: a redirect to another server is not
// followed, and what that server would send is never saved as the export.
TEST_F(DashboardExport, ARedirectToAnotherServerIsNotFollowed) {
  // Any request reaching this server would be counted, and it would answer with data that is not
  // ours.
  testnet::FixtureServer elsewhere([](const testnet::Request&, testnet::Connection& conn) {
    conn.Respond(200, "id,key,status\n1,NOT-OURS,unused\n");
  });
  Open("demo", "Nebula Launcher");
  for (const int status : {307, 302}) {
    SCOPED_TRACE(status);
    h.service.AddFault(StrFormat(R"({"path": "/api/applications/1/export/keys", "action": "status",
                                     "status": %d, "body": "", "content_type": "text/plain",
                                     "headers": {"Location": "%s"}})",
                                 status, elsewhere.Url("/export.csv").c_str()));
    // A path is queued so that a save dialog, if one were offered, could write. It is cleared
    // after each case so no answer is left over.
    h.files.answers.push_back(AppHarness::DataPath("elsewhere.csv"));
    h.ui.Click("Export");
    h.ui.Click("Export as CSV");
    const std::string toast = StrFormat("Export failed (HTTP %d).", status);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(toast); })) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasToast("Exported keys."));
    h.files.answers.clear();
  }
  // Zero requests means neither redirect was followed. Zero dialogs means nothing was offered for
  // saving.
  EXPECT_EQ(elsewhere.requests(), 0);
  EXPECT_EQ(h.files.dialogs_shown, 0);
}

TEST_F(DashboardExport, ACancelledSaveSaysNothing) {
  Open("demo", "Nebula Launcher");
  h.ui.Click("Export");
  // With no queued answer the dialog returns as cancelled.
  h.ui.Click("Export as JSON");  // no answer queued: the user cancels
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.files.dialogs_shown == 1; }));
  h.ui.Frame();
  EXPECT_FALSE(h.ui.HasToast("Exported keys."));
  // The test fails for any toast of kind 3, naming its text.
  for (const auto& toast : h.ui.Toasts()) EXPECT_NE(toast.kind, 3) << toast.text;
}

// An export may take the service minutes: each goes out at once, beside the others, and leaving
// the dashboard ends them all, so that an answer that comes later saves nothing and no export
// ended with the dashboard reaches the service afterwards.
TEST_F(DashboardExport, LeavingTheDashboardEndsItsExports) {
  Open("demo", "Nebula Launcher");
  const std::string paths[] = {"/api/applications/1/export/keys",
                               "/api/applications/1/export/users"};
  for (const std::string& path : paths) {
    // Each export request is held at the service for up to 120 seconds, so all of them stay
    // outstanding.
    h.service.AddFault(R"({"path": ")" + path +
                       R"(", "action": "hold", "times": null, "seconds": 120})");
  }
  // Counts every request the service has received on either export path.
  const auto sent = [&] {
    return h.service.Journal(paths[0]).Size() + h.service.Journal(paths[1]).Size();
  };
  // Only one answer is queued. No held export should ever reach the save dialog.
  h.files.answers.push_back(AppHarness::DataPath("late.csv"));
  h.ui.Click("Export");
  h.ui.Click("Export as CSV");
  h.ui.Click("Export");
  h.ui.Click("Export as JSON");
  h.ui.Click("Users");
  h.ui.Frame();
  h.ui.Click("Export");
  h.ui.Click("Export as JSON");
  // All three exports must reach the service while they are held. An export waiting on another
  // would leave the count short.
  EXPECT_TRUE(h.WaitForService([&] { return sent() == 3; }))
      << sent() << " of 3 exports went out: one waits for another";
  EXPECT_EQ(h.http->Outstanding(), 3u) << "the exports are out";

  ASSERT_TRUE(h.LeaveForHome());
  // Leaving must end all three requests. A quiet client means none is still out.
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
  h.service.ClearFaults();
  // The faults are cleared and the held requests are released only after the dashboard is gone, so
  // any late answer finds no dashboard to save into.
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForQuiet());
  // Reopening the application sends no ended export again, so the count stays at three.
  EXPECT_EQ(sent(), 3u) << "an export ended with the dashboard was sent";
  EXPECT_EQ(h.files.dialogs_shown, 0);
  EXPECT_FALSE(h.ui.HasToast("Exported keys."));
  EXPECT_FALSE(h.ui.HasToast("Exported users."));
}

}  // namespace
