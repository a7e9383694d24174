// The Portal tab against devservice's demo data: portal settings with their links, OAuth
// providers whose secrets never come back, the Discord connection, role mappings and a sync
// watched to its single completion toast; failures and a collaborator's rights.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::AppHarness;

constexpr const char* kSettings = "/api/admin/applications/1/1/portal-settings";
constexpr const char* kOAuth = "/api/applications/1/1/oauth-config";
constexpr const char* kDiscord = "/api/applications/1/discord-config";
constexpr const char* kRoles = "/api/applications/1/discord-roles";
constexpr const char* kMappings = "/api/applications/1/discord-role-mappings";
constexpr const char* kSync = "/api/applications/1/discord-sync-all";

class PortalTabTest : public ::testing::Test {
 protected:
  ~PortalTabTest() override { h.Stop(); }

  void Open(const std::string& login, const char* app = "Nebula Launcher") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication(app));
    h.ui.Click("Portal");
    ASSERT_TRUE(h.WaitForText("Customer portal access, social links, social login and Discord "
                              "role sync"))
        << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // The entry of the section bar, right of the navigation that may carry the same word.
  void Section(const std::string& name) {
    const uitest::DrawnText* best = nullptr;
    for (const uitest::DrawnText* text : h.ui.TextsContaining(name)) {
      if (text->text == name && (!best || text->rect.x > best->rect.x)) best = text;
    }
    ASSERT_NE(best, nullptr) << name << h.ui.DescribeFrame();
    h.ui.ClickAt(Vec2{best->rect.x + best->rect.w / 2, best->rect.y + best->rect.h / 2});
    ASSERT_TRUE(h.WaitForQuiet());
  }

  void Grant(const std::string& user, const std::string& permissions) {
    h.service.Control("POST", "collaborators",
                      R"({"app_id": 1, "username": ")" + user +
                          R"(", "role": "support", "permissions": )" + permissions + "}");
  }

  void Restart() {
    h.Stop();
    h.service.Reset();
    h.Start();
  }

  json::Value Requests(const std::string& path, const char* method) {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(path);
    for (size_t i = 0; i < all.Size(); ++i) {
      if (all.At(i).Get("method").AsString() == method) out.Push(all.At(i));
    }
    return out;
  }

  json::Value OwnerGet(const char* path) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return h.service.Api("GET", path, "", token_).body;
  }

  // Toasts sit over the bottom right, where the save buttons and the last rows are.
  void NoToasts() { ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.Toasts().empty(); })); }

  // Warnings and errors shown since the start, also those gone after the waits.
  int Problems() {
    int n = 0;
    for (const auto& toast : h.ui.ToastsShown()) n += toast.kind >= 2 ? 1 : 0;
    return n;
  }

  void TypeAt(const std::string& label, int occurrence, const std::string& text) {
    h.ui.ScrollIntoView(label, occurrence);
    h.ui.Click(label, occurrence);
    h.ui.Type(text);
  }

  // Opens the Discord section while another client's sync of `seconds` runs, and joins it with
  // "Sync all roles"; the returned thread holds that client's request until the sync ends (and
  // is joined when it goes, however the test ends). The service's clock is held, so the sync
  // is still running when it is joined; it ends `seconds` after ReleaseClock.
  std::jthread JoinASyncStartedElsewhere(double seconds) {
    h.service.Control("POST", "portal", StrFormat(R"({"sync_seconds": %g})", seconds));
    Open("demo");
    Section("Discord");
    const std::string token = h.service.SignIn("demo", "demo-password");
    h.service.HoldClock();
    std::jthread elsewhere([this, token] { h.service.Api("POST", kSync, "{}", token); });
    EXPECT_TRUE(h.ui.WaitUntil([&] {
      return OwnerGet(kDiscord).Get("sync_in_progress").AsBool();
    }));
    h.ui.Click("Sync all roles");
    EXPECT_TRUE(h.ui.WaitUntil(
        [&] { return h.ui.HasToast("A sync is already running, please wait..."); }));
    return elsewhere;
  }

  AppHarness h;
  std::string token_;
};

TEST_F(PortalTabTest, SettingsLoadAndSaveTrimmedLinksWhileTheFieldsKeepTheirSpaces) {
  Open("demo");
  EXPECT_TRUE(h.ui.HasText("Portal access & social"));
  EXPECT_EQ(h.ui.FieldText("YouTube"), "https://www.youtube.com/@nebulalauncher");
  EXPECT_EQ(h.ui.FieldText("Twitter"), "");

  h.ui.TypeInto("Twitter", "  https://twitter.com/nebula  ");
  h.ui.Click("##login");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Portal settings saved"); }));
  const json::Value sent = Requests(kSettings, "POST").At(0).Get("body");
  EXPECT_EQ(sent.Get("twitter_link").AsString(), "https://twitter.com/nebula");
  EXPECT_TRUE(sent.Get("require_login").AsBool());
  EXPECT_TRUE(sent.Get("tickets_enabled").AsBool());
  EXPECT_EQ(h.ui.FieldText("Twitter"), "  https://twitter.com/nebula  ");
  const json::Value stored = OwnerGet(kSettings).Get("settings");
  EXPECT_EQ(stored.Get("twitter_link").AsString(), "https://twitter.com/nebula");
  EXPECT_TRUE(stored.Get("require_login").AsBool());

  // Reset is local: leaving the section sends nothing.
  h.service.ClearJournal();
  h.ui.Click("Reset");
  EXPECT_EQ(h.ui.FieldText("YouTube"), "");
  Section("OAuth");
  EXPECT_EQ(Requests(kSettings, "POST").Size(), 0u);
}

// Settings the service never saved (Pixel Forge's answer 404) read as the defaults: they are
// offered for saving, and the first save lands.
TEST_F(PortalTabTest, NeverSavedSettingsOpenWithSaveOfferedAndTheFirstSaveLands) {
  Open("demo", "Pixel Forge");
  h.ui.ScrollIntoView("Save");
  ASSERT_TRUE(h.ui.IsEnabled("Save")) << h.ui.DescribeFrame();
  h.ui.TypeInto("GitHub", "https://github.com/pixel-forge");
  NoToasts();
  h.ui.ScrollIntoView("Save");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Portal settings saved"); }))
      << h.ui.DescribeFrame();
  EXPECT_EQ(OwnerGet("/api/admin/applications/1/2/portal-settings")
                .Get("settings")
                .Get("github_link")
                .AsString(),
            "https://github.com/pixel-forge");
}

TEST_F(PortalTabTest, NeverSavedSettingsAreSilentDefaultsAndAServerErrorIsShown) {
  Open("demo", "Pixel Forge");
  EXPECT_EQ(Problems(), 0) << "a 404 is silent";
  EXPECT_EQ(h.ui.FieldText("GitHub"), "");
  h.ui.ScrollIntoView("Save");
  EXPECT_TRUE(h.ui.IsEnabled("Save")) << "the defaults of settings never saved are offered";

  h.service.AddFault(R"({"path": "/api/admin/applications/1/2/portal-settings", "method": "GET",)"
                     R"( "action": "status", "status": 500, "body": "{\"success\": false,)"
                     R"( \"message\": \"Database unavailable\"}"})");
  h.ui.TypeInto("GitHub", "https://github.com/typed");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Database unavailable"); }));
  EXPECT_EQ(h.ui.FieldText("GitHub"), "") << "the defaults after a failed load";
  h.ui.ScrollIntoView("Save");
  EXPECT_FALSE(h.ui.IsEnabled("Save")) << "defaults shown for a failed load are not saved";
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForQuiet());

  h.service.AddFault(R"({"path": "/api/admin/applications/1/2/portal-settings", "method": "POST",)"
                     R"( "action": "status", "status": 500, "body": "{\"success\": false,)"
                     R"( \"message\": \"Storage is full\"}"})");
  h.ui.TypeInto("GitHub", "https://github.com/again");
  NoToasts();
  h.ui.ScrollIntoView("Save");
  ASSERT_TRUE(h.ui.IsEnabled("Save")) << "read again, the settings are offered for saving";
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Storage is full"); }));
  EXPECT_EQ(h.ui.FieldText("GitHub"), "https://github.com/again");
}

// A section whose record could not be read is not saved: it shows defaults or what an earlier read
// left, and a save would write them over what the service holds. Read again, it saves.
// A failed read, or one whose provider list is no list, leaves nothing of the service's to save.
// A provider list left out is none: the built-in providers stand in.
TEST_F(PortalTabTest, ASectionWhoseRecordCouldNotBeReadIsNotSaved) {
  const struct {
    const char* section;  // empty: the first, shown on opening
    const char* path;
    const char* save;
    const char* method;
    const char* answer;  // of the read, with status 200; null: a failure (500)
    const char* toast;
  } cases[] = {
      {"", kSettings, "Save", "POST", nullptr, "Injected failure."},
      {"OAuth", kOAuth, "Save OAuth", "PUT", nullptr, "Injected failure."},
      {"Discord", kDiscord, "Save", "POST", nullptr, "Injected failure."},
      {"OAuth", kOAuth, "Save OAuth", "PUT", R"({"success": true, "providers": "github",
                                                  "config": {}})",
       "Unexpected response from server."},
      {"OAuth", kOAuth, "Save OAuth", "PUT", R"({"success": true, "providers": {"github": {}},
                                                  "config": {}})",
       "Unexpected response from server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + (c.answer ? c.answer : "500"));
    Restart();
    if (c.answer) {
      h.service.AnswerNext("GET", c.path, json::Parse(c.answer));
    } else {
      h.service.AddFault(std::string(R"({"path": ")") + c.path +
                         R"(", "method": "GET", "action": "status", "status": 500, "times": 1})");
    }
    Open("demo");
    if (*c.section) Section(c.section);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(c.toast); }))
        << h.ui.DescribeFrame();
    NoToasts();
    h.ui.ScrollIntoView(c.save);
    EXPECT_FALSE(h.ui.IsEnabled(c.save));
    h.ui.Click(c.save);
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(Requests(c.path, c.method).Size(), 0u) << "saved what was never read";

    h.ui.ScrollIntoView("refresh");
    h.ui.Click("refresh");
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.ScrollIntoView(c.save);
    EXPECT_TRUE(h.ui.IsEnabled(c.save)) << "read again, it saves";
  }
}

TEST_F(PortalTabTest, AnImpatientSecondSaveSendsOneRequest) {
  Open("demo");
  // Every save is held back, so that a second one would be on its way with the first.
  h.service.AddFault(std::string(R"({"path": ")") + kSettings +
                     R"(", "method": "POST", "action": "hold", "seconds": 60, "times": null})");
  NoToasts();
  h.ui.ClickNoSettle("Save");
  h.ui.Frame();  // the button now reads "Saving..."
  EXPECT_FALSE(h.ui.IsEnabled("Saving..."));
  h.ui.PressMouse();
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return !Requests(kSettings, "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Portal settings saved"); }));
  h.ui.Wait(1.0);
  EXPECT_EQ(Requests(kSettings, "POST").Size(), 1u) << "a second save was sent";
}

TEST_F(PortalTabTest, OAuthSavesOnlyProvidersInUseAndSecretsNeverComeBack) {
  Open("demo");
  Section("OAuth");
  ASSERT_TRUE(h.WaitForText("OAuth providers"));
  EXPECT_EQ(h.ui.TextsContaining("secret set").size(), 1u) << "Google's secret is stored";
  EXPECT_EQ(h.ui.FieldText("Client secret"), "");
  EXPECT_FALSE(h.ui.TextsContaining("/api/portal/v1/").empty()) << "callback under the portal key";

  // GitHub is the third card; its switch and fields may lie under the sign-in's toast.
  NoToasts();
  TypeAt("##field_Client ID", 2, "  Iv1.abc  ");
  TypeAt("##field_Client secret", 2, " gh-secret ");
  h.ui.ScrollIntoView("##on", 2);
  h.ui.Click("##on", 2);
  h.service.ClearJournal();
  NoToasts();
  h.ui.ScrollIntoView("Save OAuth");
  h.ui.Click("Save OAuth");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("OAuth settings saved"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  const json::Value body = Requests(kOAuth, "PUT").At(0).Get("body");
  EXPECT_EQ(body.Get("github").Dump(),
            R"({"enabled":true,"client_id":"Iv1.abc","client_secret":"gh-secret"})");
  EXPECT_EQ(body.Get("google").Get("client_secret").AsString(), "")
      << "a blank secret keeps the stored one";
  EXPECT_FALSE(body.Has("twitch")) << "off, no ID, no secret";
  EXPECT_EQ(Requests(kOAuth, "GET").Size(), 1u) << "reloaded after the save";
  EXPECT_EQ(h.ui.TextsContaining("secret set").size(), 2u);
  const json::Value config = OwnerGet(kOAuth).Get("config");
  EXPECT_TRUE(config.Get("github").Get("has_secret").AsBool());
  EXPECT_TRUE(config.Get("google").Get("has_secret").AsBool());

  // Enabling without a secret is refused by the service, and what was typed stays.
  h.service.ClearJournal();
  TypeAt("##field_Client ID", 4, "twitch-id");
  h.ui.ScrollIntoView("##on", 4);
  h.ui.Click("##on", 4);
  NoToasts();
  h.ui.ScrollIntoView("Save OAuth");
  h.ui.Click("Save OAuth");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return h.ui.HasToast("Twitch needs a client ID and a client secret to be enabled.");
  }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Requests(kOAuth, "GET").Size(), 0u) << "no reload after a failed save";
  EXPECT_FALSE(h.ui.TextsContaining("twitch-id").empty()) << "what was typed stays";
}

TEST_F(PortalTabTest, TheWholeCallbackUrlIsShownOverAsManyLinesAsItNeeds) {
  Open("demo");
  Section("OAuth");
  ASSERT_TRUE(h.WaitForText("OAuth providers"));
  const std::string domain =
      "https://licensing-and-customer-accounts.portal.example-velmora-hosting-provider.com";
  h.ui.TypeInto("API domain", domain);
  const std::string url = domain + "/api/portal/v1/" +
                          h.app->dashboard->app.Get("portal_key").ToString() +
                          "/auth/oauth/google/callback";
  h.ui.ScrollIntoView("copycb", 0);
  h.ui.Frame();

  // The lines drawn under Google's caption, as long together as the address.
  const std::vector<uitest::DrawnText>& texts = h.ui.Texts();
  size_t i = 0;
  while (i < texts.size() && texts[i].text != "Redirect / callback URL") ++i;
  ASSERT_LT(i, texts.size()) << h.ui.DescribeFrame();
  std::string shown;
  std::vector<Rect> lines;
  for (++i; i < texts.size() && shown.size() < url.size(); ++i) {
    shown += texts[i].text;
    lines.push_back(texts[i].rect);
  }
  EXPECT_EQ(shown, url) << "the whole address, nothing cut";
  EXPECT_GT(lines.size(), 1u) << "wrapped";
  for (size_t k = 1; k < lines.size(); ++k) {
    EXPECT_GT(lines[k].y, lines[k - 1].y) << "line " << k << " below the one before";
    EXPECT_EQ(lines[k].x, lines[0].x);
  }
}

TEST_F(PortalTabTest, DiscordConnectionRolesFetchedOnceAndDisconnectAsks) {
  Open("demo");
  Section("Discord");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Connected: ").empty(); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Requests(kRoles, "GET").Size(), 1u) << "roles fetched silently with a guild and token";
  EXPECT_EQ(Problems(), 0);
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Requests(kDiscord, "GET").Size(), 2u);
  EXPECT_EQ(Requests(kRoles, "GET").Size(), 1u) << "roles already there are not fetched again";
  h.ui.Click("Refresh roles");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Loaded 4 roles from Discord"); }));
  h.service.Control("POST", "portal", R"({"roles": []})");
  h.ui.Click("Refresh roles");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return h.ui.HasToast(
        "No assignable roles found. Make sure the bot's role is above the target roles.");
  }));
  EXPECT_TRUE(h.ui.HasText("Click Refresh roles to load"));
  EXPECT_EQ(h.ui.FieldText("Bot token"), "") << "a stored token is never shown";
  const json::Value mappings = OwnerGet(kDiscord).Get("mappings");
  std::string legacy;
  for (size_t i = 0; i < mappings.Size(); ++i) {
    if (mappings.At(i).Get("conditions").Empty()) {
      legacy = mappings.At(i).Get("subscription_name").AsString();
    }
  }
  ASSERT_FALSE(legacy.empty());
  EXPECT_TRUE(h.ui.HasText(ToUpper(legacy))) << "the older single-subscription mapping";

  h.service.ClearJournal();
  h.ui.TypeInto("Bot token", "  new.token  ");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Discord settings saved"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  const json::Value saved = Requests(kDiscord, "POST").At(0).Get("body");
  EXPECT_EQ(saved.Get("bot_token").AsString(), "new.token");
  EXPECT_EQ(Requests(kRoles, "GET").Size(), 1u) << "roles reloaded once after a save";
  EXPECT_EQ(h.ui.FieldText("Bot token"), "");

  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Requests(kDiscord, "POST").Size() == 1; }));
  EXPECT_FALSE(Requests(kDiscord, "POST").At(0).Get("body").Has("bot_token"))
      << "a blank token field sends none";
  ASSERT_TRUE(h.WaitForQuiet());

  h.ui.Click("Disconnect");
  ASSERT_TRUE(h.ui.WaitForText("Remove Discord integration"));
  h.ui.Click("Cancel");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Requests(kDiscord, "DELETE").Size(), 0u);
  h.ui.Click("Disconnect");
  h.ui.Click("Remove integration");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Discord integration removed"); }));
  EXPECT_TRUE(h.ui.HasText("No mappings configured"));
  EXPECT_FALSE(h.ui.HasItem("Disconnect"));
  EXPECT_FALSE(OwnerGet(kDiscord).Get("config").Get("has_bot_token").AsBool());
}

// Roles that are no list are a failed read: the roles fetched before stay, never "No assignable
// roles found". A provider list left out is none: the built-in providers stand in.
TEST_F(PortalTabTest, DiscordRolesThatAreNoListAreAFailureThatKeepsTheRolesShown) {
  Open("demo");
  Section("Discord");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Connected: ").empty(); }));
  h.ui.Click("Refresh roles");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Loaded 4 roles from Discord"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  json::Value wrong = json::Value::Object();
  wrong.Set("success", true);
  wrong.Set("roles", 4);
  h.service.AnswerNext("GET", kRoles, wrong);
  h.ui.ClearToastsShown();
  h.ui.Click("Refresh roles");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Unexpected response from server."); }))
      << h.ui.DescribeFrame();
  EXPECT_EQ(h.ui.ToastsShownWith(
                "No assignable roles found. Make sure the bot's role is above the target roles."),
            0);
  EXPECT_FALSE(h.ui.HasText("Click Refresh roles to load")) << "the four roles stay";

  json::Value left_out = json::Value::Object();
  left_out.Set("success", true);
  left_out.Set("config", json::Value::Object());
  h.service.AnswerNext("GET", kOAuth, left_out);
  Section("OAuth");
  ASSERT_TRUE(h.WaitForText("OAuth providers"));
  EXPECT_FALSE(h.ui.TextsContaining("Twitch").empty()) << h.ui.DescribeFrame();
  NoToasts();
  h.ui.ScrollIntoView("Save OAuth");
  EXPECT_TRUE(h.ui.IsEnabled("Save OAuth")) << "read, with the built-in providers";
}

TEST_F(PortalTabTest, MappingsAreCheckedAddedAndRemovedAfterConfirmation) {
  Open("demo");
  Section("Discord");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.ScrollIntoView("Add mapping");
  h.ui.Click("Add mapping");
  EXPECT_TRUE(h.ui.HasToast("Select at least one condition"));
  h.ui.Click("Admin##cr");
  h.ui.Click("Member##cr");
  h.ui.Click("Add mapping");
  EXPECT_TRUE(h.ui.HasToast("Select a Discord role"));
  EXPECT_EQ(Requests(kMappings, "POST").Size(), 0u);

  h.ui.Click("##drole");
  h.ui.Click("Supporter");
  h.ui.Click("##logic");
  h.ui.Click("Any (OR)");
  h.ui.Click("Add mapping");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Role mapping added"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  json::Value added = Requests(kMappings, "POST").At(0).Get("body");
  added.Remove("session_token");
  EXPECT_EQ(added.Dump(),
            R"({"conditions":[{"type":"role","name":"admin"},{"type":"role","name":"member"}],)"
            R"("condition_type":"any","discord_role_id":"1180000000000000001",)"
            R"("discord_role_name":"Supporter"})");
  EXPECT_TRUE(h.ui.HasText("Supporter"));
  EXPECT_EQ(OwnerGet(kDiscord).Get("mappings").Size(), 4u);

  // The older mapping has no role name: its row shows the role's identifier.
  const std::string legacy = "1180000000000000003";
  ASSERT_TRUE(h.ui.HasText(legacy));
  NoToasts();
  h.ui.ScrollIntoView("del", 3);
  h.ui.ClickInRow(legacy, "del");
  ASSERT_TRUE(h.ui.WaitForText("Remove role mapping"));
  EXPECT_EQ(Requests(kMappings, "DELETE").Size(), 0u) << "nothing before the confirmation";
  h.ui.Click("Remove mapping");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Role mapping removed"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Requests(kMappings, "DELETE").At(0).Get("query").Get("role_id").AsString(), legacy);
  EXPECT_FALSE(h.ui.HasText(legacy));
}

TEST_F(PortalTabTest, OwnSyncShowsProgressAndEndsWithOneToast) {
  h.service.Control("POST", "portal", R"({"sync_seconds": 12})");
  Open("demo");
  Section("Discord");
  ASSERT_TRUE(h.WaitForQuiet());
  // The sync request reaches the service late, so that the reload below is answered first,
  // before the service knows of the sync.
  h.service.AddFault(std::string(R"({"path": ")") + kSync +
                     R"(", "method": "POST", "action": "delay", "seconds": 2})");
  h.ui.Click("Sync all roles");
  ASSERT_TRUE(h.ui.WaitForText("Syncing..."));
  // A reload while it runs picks up its progress and follows it.
  h.ui.Click("refresh");
  h.ui.Wait(1.0);  // the reload's answer is in; the sync request is still on its way
  EXPECT_FALSE(h.ui.TextsContaining("Syncing").empty()) << "still running: the request is open";
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Syncing ").empty() &&
                                          h.ui.TextsContaining("Syncing ")[0]->text != "Syncing...";
                                   }, 20));
  const auto summaries = [&] {
    int n = 0;
    for (const auto& toast : h.ui.ToastsShown()) n += toast.text.rfind("Synced ", 0) == 0 ? 1 : 0;
    return n;
  };
  ASSERT_TRUE(h.ui.WaitUntil([&] { return summaries() > 0; }));
  h.ui.Wait(3.5);  // the next poll sees the end as well
  EXPECT_EQ(summaries(), 1);
  EXPECT_EQ(h.ui.ToastsShownWith("Discord role sync completed"), 0) << "one toast per sync";
  EXPECT_TRUE(h.ui.HasItem("Sync all roles"));
  EXPECT_EQ(Requests(kSync, "POST").Size(), 1u);
}

TEST_F(PortalTabTest, ASyncStartedElsewhereIsFollowedToOneCompletionToast) {
  std::jthread elsewhere = JoinASyncStartedElsewhere(5);
  h.service.ReleaseClock();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Discord role sync completed"); }));
  h.ui.Click("refresh");  // a later load reporting no sync shows nothing more
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Wait(3.5);
  EXPECT_EQ(h.ui.ToastsShownWith("Discord role sync completed"), 1);
  elsewhere.join();
}

TEST_F(PortalTabTest, CollaboratorsSeeWhatTheirRightsAllow) {
  const struct {
    const char* permissions;
    std::vector<const char*> sections;
    bool edit;
  } cases[] = {
      {R"({"can_view_portal": true})", {"Settings"}, false},
      {R"({"can_edit_portal": true, "can_view_discord_roles": true})", {"Settings", "Discord"},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    Restart();
    Grant("bob", c.permissions);
    Open("bob");
    EXPECT_EQ(h.ui.HasItem("OAuth"), false);
    EXPECT_EQ(h.ui.HasItem("Save"), c.edit);
    EXPECT_EQ(h.ui.HasItem("Reset"), c.edit);
    if (!c.edit) {
      h.ui.TypeInto("GitHub", "https://github.com/typed");
      EXPECT_EQ(h.ui.FieldText("GitHub"), "https://github.com/nebula-launcher") << "read-only";
      continue;
    }
    Section("Discord");
    EXPECT_FALSE(h.ui.HasItem("Sync all roles")) << "a viewer of Discord gets no sync";
    EXPECT_FALSE(h.ui.HasItem("Add mapping"));
    EXPECT_FALSE(h.ui.HasItem("del"));
    EXPECT_FALSE(h.ui.HasItem("Disconnect"));
    EXPECT_TRUE(h.ui.HasItem("Refresh roles"));
  }
}

// ---- A failed poll and the timer ----

// A poll of a running sync that fails is sent again when the next one is due, and the sync is
// still followed to its end.
TEST_F(PortalTabTest, AFailedPollOfARunningSyncIsSentAgainAtTheNextTurn) {
  std::jthread elsewhere = JoinASyncStartedElsewhere(8);
  h.service.ClearJournal();
  h.service.AddFault(std::string(R"({"path": ")") + kDiscord +
                     R"(", "method": "GET", "action": "status", "status": 500})");
  // The sync goes on only once a poll has failed while it runs.
  ASSERT_TRUE(h.WaitForService(
      [&] { return h.service.Control("GET", "faults").body.Get("faults").Size() == 0; }));
  h.service.ReleaseClock();
  const bool followed =
      h.ui.WaitUntil([&] { return h.ui.HasToast("Discord role sync completed"); });
  elsewhere.join();
  EXPECT_TRUE(followed) << "the polls stopped at the failed one";
  EXPECT_GE(Requests(kDiscord, "GET").Size(), 1u) << "a poll after the failed one";
}

// ---- Refused Discord changes ----

// A refused save of the Discord settings keeps the typed bot token, and a refused mapping keeps
// its choices: another click sends them as they were.
TEST_F(PortalTabTest, RefusedDiscordChangesKeepWhatWasTypedAndChosen) {
  Open("demo");
  Section("Discord");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Connected: ").empty(); }));
  ASSERT_TRUE(h.WaitForQuiet());
  const auto refuse = [&](const char* path) {
    h.service.AddFault(std::string(R"({"path": ")") + path +
                       R"(", "method": "POST", "action": "status", "status": 400, "body": )"
                       R"("{\"success\": false, \"message\": \"Discord said no\"}"})");
  };

  h.ui.TypeInto("Bot token", "new.token");
  const std::string typed = h.ui.FieldText("Bot token");
  ASSERT_FALSE(typed.empty());
  refuse(kDiscord);
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Discord said no"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.ui.FieldText("Bot token"), typed) << "the typed token was dropped";

  NoToasts();
  h.service.ClearJournal();
  h.ui.ScrollIntoView("Add mapping");
  h.ui.Click("Admin##cr");
  h.ui.Click("##drole");
  h.ui.Click("Supporter");
  refuse(kMappings);
  h.ui.Click("Add mapping");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Discord said no"); }));
  ASSERT_TRUE(h.WaitForQuiet());
  NoToasts();
  h.ui.Click("Add mapping");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Role mapping added"); }))
      << h.ui.DescribeFrame();
  const json::Value added = Requests(kMappings, "POST").At(0).Get("body");
  EXPECT_EQ(added.Get("conditions").Dump(), R"([{"type":"role","name":"admin"}])");
  EXPECT_EQ(added.Get("discord_role_name").AsString(), "Supporter");
}

}  // namespace
