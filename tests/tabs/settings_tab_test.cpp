// The Settings tab against devservice's demo data: the API switches loaded and saved, what a
// collaborator with fewer rights is offered, the owner's maintenance actions side by side, and
// failures.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "core/json.h"

namespace {

using apptest::AppHarness;

constexpr const char* kApiSettings = "/api/applications/1/app-api-settings";
constexpr const char* kOrphans = "/api/applications/1/keys/refresh-orphaned";
constexpr const char* kRefreshRoles = "/api/applications/1/refresh-user-roles";

class SettingsTabTest : public ::testing::Test {
 protected:
  // In the destructor, Stop also runs when an ASSERT has returned early from the test body.
  ~SettingsTabTest() override { h.Stop(); }

  // The password is always the login with "-password" appended, as the service's accounts are set
  // up. Waiting for the loaded text proves the settings answer arrived and was drawn. By default
  // this is the verification switch, which every caller here can see.
  void Open(const std::string& login, const char* loaded = "Require email verification") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Settings");
    ASSERT_TRUE(h.WaitForText(loaded)) << h.ui.DescribeFrame();
    h.ui.Settle();  // the cards take their measured heights in the frames after the data
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // Reads what the service stored, bypassing the UI, with the owner's token. The token is fetched
  // on first use and reused for the rest of the test, whoever is signed in to the app.
  json::Value Stored() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", kApiSettings, {}, token_);
    EXPECT_EQ(reply.status, 200);
    return reply.body.Get("settings");
  }

  // The permissions text is spliced in as raw JSON, so it must be a complete JSON object.
  void Grant(const std::string& permissions) {
    ASSERT_EQ(h.service.Control("POST", "collaborators",
                                R"({"app_id": 1, "username": "bob", "permissions": )" +
                                    permissions + "}").status, 200);
  }

  // Counts the journal entries of path that used method; each bool match adds 0 or 1, so a journal
  // of GET, POST, POST gives 2 for "POST".
  size_t Sent(const char* method, const char* path) {
    size_t n = 0;
    const json::Value all = h.service.Journal(path);
    for (size_t i = 0; i < all.Size(); ++i) n += all.At(i).Get("method").AsString() == method;
    return n;
  }

  AppHarness h;
  std::string token_;
};

TEST_F(SettingsTabTest, TheOwnerChangesTheSwitchesAndSavesOnce) {
  Open("demo");
  EXPECT_TRUE(h.ui.HasText("Require encryption"));
  EXPECT_TRUE(h.ui.HasText("Blacklist IP on self-ban"));
  EXPECT_TRUE(h.ui.HasText("Maintenance"));
  h.ui.Click("Require email verification");
  h.ui.Click("Blacklist IP on self-ban");
  // The held save stays out, so the busy button can be seen and clicked again before any answer.
  h.service.AddFault(R"({"path": "/api/applications/1/app-api-settings", "method": "POST",
                         "action": "hold", "seconds": 60})");
  h.ui.ClickNoSettle("Save API settings");
  h.ui.Frame();
  EXPECT_FALSE(h.ui.IsEnabled("Saving...")) << "busy while the save runs";
  // A press and release at the pointer is a second click on the busy button; the single POST
  // counted below shows it sent nothing.
  h.ui.PressMouse();
  h.ui.ReleaseMouse();
  // Release only after the held POST has reached the service, or the release could come before
  // there is anything to let through.
  h.WaitForService([&] { return Sent("POST", kApiSettings) >= 1; });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("App API settings saved"); }));
  EXPECT_EQ(Sent("POST", kApiSettings), 1u);
  const json::Value stored = Stored();
  // The default true makes a missing member fail the check, since verification counts as on when
  // it is absent.
  EXPECT_FALSE(stored.Get("require_email_verification").AsBool(true));
  EXPECT_TRUE(stored.Get("blacklist_ip_on_selfban").AsBool());
  EXPECT_FALSE(stored.Get("require_encryption").AsBool());
  // A switches save must not wipe the bonus rules stored beside the switches in the same settings.
  EXPECT_TRUE(stored.Get("subscription_bonus_rules").Size() > 0) << "the rules stay";
}

TEST_F(SettingsTabTest, ACollaboratorSeesWhatTheirRightsAllow) {
  Grant(R"({"can_view_email_verification": true})");
  Open("bob");
  EXPECT_FALSE(h.ui.HasText("Require encryption"));
  EXPECT_FALSE(h.ui.HasText("Blacklist IP on self-ban"));
  EXPECT_FALSE(h.ui.HasItem("Save API settings"));
  EXPECT_FALSE(h.ui.HasText("Maintenance")) << "the owner's alone";
  // Without an edit right, the click brings no save button and sends nothing.
  h.ui.Click("Require email verification");
  EXPECT_FALSE(h.ui.HasItem("Save API settings"));
  EXPECT_EQ(Sent("POST", kApiSettings), 0u);
  // Signs out so that Open can sign bob in again with the added right.
  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");

  // The self-ban right: that switch and a save that sends the others unchanged.
  Grant(R"({"can_edit_selfban_blacklist": true})");
  Open("bob");
  EXPECT_FALSE(h.ui.HasText("Require encryption"));
  h.ui.Click("Blacklist IP on self-ban");
  h.ui.Click("Save API settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("App API settings saved"); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(Stored().Get("blacklist_ip_on_selfban").AsBool());
  // Verification was not touched, so the save must send it as stored.
  EXPECT_TRUE(Stored().Get("require_email_verification").AsBool());
}

TEST_F(SettingsTabTest, MaintenanceRowsRunSideBySideAndEachOnlyOnce) {
  Open("demo");
  // Both rows are held so that two maintenance requests are out at once.
  h.service.AddFault(R"({"path": "/api/applications/1/keys/refresh-orphaned",
                         "action": "hold", "seconds": 60})");
  h.service.AddFault(R"({"path": "/api/applications/1/refresh-user-roles",
                         "action": "hold", "seconds": 60})");
  h.ui.Click("Refresh orphaned keys");
  h.ui.Frame();
  EXPECT_FALSE(h.ui.IsEnabled("Refresh orphaned keys"));
  // The second click on the busy row must not send a second request; the counts at the end check
  // this.
  h.ui.Click("Refresh orphaned keys");
  h.ui.Click("Refresh user roles");
  h.ui.Frame();
  EXPECT_FALSE(h.ui.IsEnabled("Refresh user roles"));
  // Only the clicked rows are busy; the untouched row stays usable.
  EXPECT_TRUE(h.ui.IsEnabled("Recalculate forum stats"));
  h.WaitForService([&] {
    return !h.service.Journal("/api/applications/1/keys/refresh-orphaned").Empty() &&
           !h.service.Journal("/api/applications/1/refresh-user-roles").Empty();
  });
  h.ReleaseHeld();
  // Row 1 shows the service's own message.
  const auto roles_toast = [&] {
    for (const auto& toast : h.ui.Toasts()) {
      if (toast.text == "No guest users needed an upgrade" ||
          toast.text.starts_with("Upgraded ")) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return h.ui.HasToast("No orphaned data found") && roles_toast();
  })) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.IsEnabled("Refresh orphaned keys"));
  EXPECT_EQ(Sent("POST", kOrphans), 1u);
  EXPECT_EQ(Sent("POST", kRefreshRoles), 1u);
}

TEST_F(SettingsTabTest, FailuresSaySoAndKeepWhatIsOnScreen) {
  Open("demo");
  // The failure body carries no message, so the toast falls back to the status code.
  h.service.AddFault(R"({"path": "/api/applications/1/refresh-user-roles", "action": "status",
                         "status": 500, "body": "{\"success\":false}"})");
  h.ui.Click("Refresh user roles");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Request failed (500)."); }));
  EXPECT_TRUE(h.ui.IsEnabled("Refresh user roles"));

  h.service.AddFault(R"({"path": "/api/applications/1/app-api-settings", "method": "POST",
                         "action": "status", "status": 500})");
  // The switch stays as clicked after the failed save, so the second save below sends it without
  // another click.
  h.ui.Click("Require encryption");
  h.ui.Click("Save API settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.IsEnabled("Save API settings"));
  // The failed save stored nothing.
  EXPECT_FALSE(Stored().Get("require_encryption").AsBool());
  h.ui.Click("Save API settings");  // again, the switch as it was left
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("App API settings saved"); }));
  EXPECT_TRUE(Stored().Get("require_encryption").AsBool()) << "the failure undid the switch";

  // This time the body has a message, and the toast shows it. The failed reload drops the loaded
  // form instead of keeping stale switches.
  h.service.AddFault(R"({"path": "/api/applications/1/app-api-settings", "method": "GET",
                         "action": "status", "status": 503,
                         "body": "{\"success\":false,\"message\":\"Settings store offline\"}"})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Settings store offline"); }));
  EXPECT_TRUE(h.ui.HasText("Loading settings..."));
  EXPECT_FALSE(h.ui.HasText("Require encryption"));
}

// ---- A switch without the right ----

// With the self-ban right only, the verification switch is shown and takes a click, but the save
// that the self-ban switch offers carries the verification as the service holds it.
TEST_F(SettingsTabTest, ASwitchWithoutTheRightIsNeitherChangedNorSent) {
  // Both rights: verification can be seen and clicked, but only the self-ban switch can be saved.
  Grant(R"({"can_view_email_verification": true, "can_edit_selfban_blacklist": true})");
  // The stored value before the session, to compare with what the save sends and what is kept.
  const bool verification = Stored().Get("require_email_verification").AsBool();
  Open("bob");
  h.ui.Click("Require email verification");
  h.ui.Click("Blacklist IP on self-ban");
  h.ui.Click("Save API settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("App API settings saved"); }))
      << h.ui.DescribeFrame();
  // Exactly one POST, so the last journal entry is the save under test.
  ASSERT_EQ(Sent("POST", kApiSettings), 1u);
  const json::Value posts = h.service.Journal(kApiSettings);
  const json::Value sent = posts.At(posts.Size() - 1).Get("body").Get("settings");
  // The default is the opposite of the expected value, so a missing member fails instead of
  // passing.
  EXPECT_EQ(sent.Get("require_email_verification").AsBool(!verification), verification);
  EXPECT_EQ(Stored().Get("require_email_verification").AsBool(), verification);
  EXPECT_TRUE(Stored().Get("blacklist_ip_on_selfban").AsBool());
}

}  // namespace
