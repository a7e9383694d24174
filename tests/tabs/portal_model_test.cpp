// The Portal tab's pure helpers: settings read and saved, OAuth providers with their save body and
// callback URLs, the Discord save body, mapping checks and bodies, and the sync texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/portal/portal_model.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// Only a JSON false turns tickets off; a value that is missing, null or understood is read, and
// anything else keeps the default and leaves the member unread.
TEST(PortalSettings, TicketsDefaultOnAndTheOtherSwitchesReadLeniently) {
  const struct {
    const char* settings;
    bool tickets;
    bool login;
    bool membership;
    // The last two cases show "0" is understood while "no" is not.
    bool read;  // false: a value the reading does not understand, which the save would replace
  } cases[] = {
      {"{}", true, false, false, true},
      {"null", true, false, false, true},
      {R"({"tickets_enabled": null})", true, false, false, true},
      {R"({"tickets_enabled": "false"})", true, false, false, false},  // only a JSON false is off
      {R"({"tickets_enabled": 0})", true, false, false, false},
      {R"({"tickets_enabled": false, "require_login": "true", "require_membership": 1})", false,
       true, true, true},
      {R"({"require_login": "no", "require_membership": "0"})", true, false, false, false},
      {R"({"require_membership": "0"})", true, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    const json::Value record = Parse(c.settings);
    // The reader tracks which members were taken, so AllRead tells whether a save would keep every
    // value it received.
    tabkit::MemberReader in(record);
    const portal::PortalSettings s = portal::ReadPortalSettings(in);
    EXPECT_EQ(s.tickets_enabled, c.tickets);
    EXPECT_EQ(s.require_login, c.login);
    EXPECT_EQ(s.require_membership, c.membership);
    EXPECT_EQ(in.AllRead(), c.read);
  }
}

// Links sit in table order: discord 0, twitter 1, youtube 2, twitch 3, github 4, website 5.
TEST(PortalSettings, LinksAreReadByKeyAndSentTrimmedInTableOrder) {
  const json::Value record =
      Parse(R"({"github_link": "https://github.com/x", "discord_link": 42, "website_link": null})");
  tabkit::MemberReader in(record);
  const portal::PortalSettings read = portal::ReadPortalSettings(in);
  EXPECT_EQ(read.links[4], "https://github.com/x");
  // A null link counts as read and reads as empty.
  EXPECT_EQ(read.links[5], "") << "a link never set reads as empty";
  EXPECT_EQ(in.Unread(), std::vector<std::string>{"discord_link"})
      << "a link that is not text is not read: an empty one would be saved over it";

  portal::PortalSettings s;
  s.require_membership = true;
  s.links[1] = "  https://twitter.com/nebula \t";
  // The body holds the three switches and then every link in table order, each trimmed, with an
  // empty string for a link never set.
  EXPECT_EQ(portal::PortalSettingsBody(s).Dump(),
            R"({"tickets_enabled":true,"require_login":false,"require_membership":true,)"
            R"("discord_link":"","twitter_link":"https://twitter.com/nebula","youtube_link":"",)"
            R"("twitch_link":"","github_link":"","website_link":""})");
  // Trimming happens only in the body; the settings keep the typed text.
  EXPECT_EQ(s.links[1], "  https://twitter.com/nebula \t") << "the field keeps what was typed";
}

// Entries with an empty name are dropped, so four entries give three providers; only a name
// matching a built-in one exactly gets its console URL and help.
TEST(PortalOAuth, ServerProvidersTakeTheBuiltInHelpByName) {
  const json::Value answer = Parse(
      R"({"providers": [{"name": "github", "display_name": ""}, {"name": ""}, {"name": "gitlab",
          "display_name": "GitLab"}, {"name": "Google"}]})");
  tabkit::MemberReader in(answer);
  const std::vector<portal::OAuthProvider> listed = portal::ReadProviders(in);
  EXPECT_TRUE(in.AllRead());
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].display_name, "github") << "an empty display name shows the name";
  EXPECT_FALSE(listed[0].console_url.empty());
  EXPECT_FALSE(listed[0].setup_help.empty());
  EXPECT_EQ(listed[1].display_name, "GitLab");
  EXPECT_EQ(listed[1].console_url, "");
  EXPECT_EQ(listed[1].client_id_example, "");
  EXPECT_EQ(listed[2].setup_help, "") << "names match exactly, case included";
  // The third list holds a bare string, which is skipped and leaves the member unread; only that
  // case has AllRead false.
  for (const char* none : {R"({"providers": []})", "{}", R"({"providers": ["github"]})"}) {
    SCOPED_TRACE(none);
    const json::Value other = Parse(none);
    tabkit::MemberReader read(other);
    EXPECT_TRUE(portal::ReadProviders(read).empty());
    EXPECT_EQ(read.AllRead(), std::string_view(none).find("github") == std::string_view::npos)
        << "a provider that is no record is not read";
  }

  // No stored secret: the example, or "Enter client secret" when there is none; a stored secret
  // always shows the stored placeholder.
  EXPECT_EQ(portal::SecretPlaceholder(false, ""), "Enter client secret");
  EXPECT_EQ(portal::SecretPlaceholder(false, "GOCSPX-..."), "GOCSPX-...");
  EXPECT_EQ(portal::SecretPlaceholder(true, "GOCSPX-..."), portal::kStoredSecretPlaceholder);
}

TEST(PortalOAuth, SaveBodyHoldsOnlyProvidersInUseWithTrimmedValues) {
  // Five built-in providers; the configs hold one entry for each, named in the answer or not.
  const std::vector<portal::OAuthProvider>& providers = portal::BuiltInProviders();
  ASSERT_EQ(providers.size(), 5u);
  const json::Value config =
      Parse(R"({"google": {"enabled": "true", "client_id": "g-id", "has_secret": true},
            "twitch": {"enabled": false}})");
  tabkit::MemberReader in(config);
  portal::OAuthConfigs configs = portal::ReadOAuthConfigs(in, providers);
  EXPECT_TRUE(in.AllRead());
  // The text "true" counts as on.
  EXPECT_TRUE(configs["google"].enabled);
  EXPECT_TRUE(configs["google"].has_secret);
  EXPECT_FALSE(configs["discord"].has_secret) << "a provider the config does not name";
  EXPECT_EQ(configs.size(), 5u);

  // With no configs the body is an empty object.
  EXPECT_EQ(portal::OAuthSaveBody(providers, {}).Dump(), "{}");
  configs["google"].enabled = false;  // switched off with its ID still there
  configs["github"].client_id = "  gh-id  ";
  configs["github"].client_secret = "   ";
  configs["twitch"].client_secret = " s3cret ";
  // A provider goes in once it has a client id or a secret, enabled or not; values are trimmed and
  // a blank secret becomes "". Google, github, twitch come out in the providers' order, not
  // alphabetically.
  EXPECT_EQ(portal::OAuthSaveBody(providers, configs).Dump(),
            R"({"google":{"enabled":false,"client_id":"g-id","client_secret":""},)"
            R"("github":{"enabled":false,"client_id":"gh-id","client_secret":""},)"
            R"("twitch":{"enabled":false,"client_id":"","client_secret":"s3cret"}})");
}

// With a portal key the path is /api/portal/v1/<key>/auth/oauth/<provider>/callback, else
// /api/oauth/customer/<owner>/<app>/<provider>/callback; the domain loses spaces and trailing
// slashes, a blank one falls back to the second argument, and the key is percent-encoded.
TEST(PortalOAuth, CallbackUrls) {
  const struct {
    const char* domain;
    const char* portal_key;
    const char* owner;
    const char* want;
  } cases[] = {
      {"https://api.example.com/", "pk_1", "7",
       "https://api.example.com/api/portal/v1/pk_1/auth/oauth/github/callback"},
      {"  https://api.example.com//  ", "", "7",
       "https://api.example.com/api/oauth/customer/7/a1/github/callback"},
      {"", "", "7", "http://127.0.0.1:5000/api/oauth/customer/7/a1/github/callback"},
      {"   ", "pk 2/x", "7",
       "http://127.0.0.1:5000/api/portal/v1/pk%202%2Fx/auth/oauth/github/callback"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.domain);
    EXPECT_EQ(portal::CallbackUrl(c.domain, "http://127.0.0.1:5000", c.portal_key, c.owner, "a1",
                                  "github"),
              c.want);
  }
  EXPECT_EQ(portal::OAuthConfigPath("42", "a1"), "/api/applications/42/a1/oauth-config");
}

TEST(PortalDiscord, ConfigReadAndSaveBody) {
  const json::Value config =
      Parse(R"({"guild_id": 1234567890123, "guild_name": "Nebula", "has_bot_token": true,
            "sync_on_link": null, "sync_on_subscription_change": false})");
  tabkit::MemberReader in(config);
  const portal::DiscordConfig c = portal::ReadDiscordConfig(in);
  EXPECT_TRUE(in.AllRead());
  // A numeric guild id becomes its integer text.
  EXPECT_EQ(c.guild_id, "1234567890123") << "a numeric guild id as its integer text";
  EXPECT_TRUE(c.has_bot_token);
  EXPECT_TRUE(c.sync_on_link) << "a switch never set reads as on";
  EXPECT_FALSE(c.sync_on_subscription_change);
  // A switch missing from the config reads as on, like a null one.
  EXPECT_TRUE(c.remove_roles_on_expire);

  portal::DiscordConfig edit = c;
  edit.guild_id = " 1234 ";
  // The guild id is trimmed; a blank token field leaves bot_token out, while a filled one is sent
  // trimmed.
  EXPECT_EQ(portal::DiscordSaveBody(edit, "  \t").Dump(),
            R"({"guild_id":"1234","sync_on_link":true,"sync_on_subscription_change":false,)"
            R"("remove_roles_on_expire":true})")
      << "a blank token field sends no token";
  EXPECT_EQ(portal::DiscordSaveBody(edit, " tok.en ").Get("bot_token").AsString(), "tok.en");
}

// The condition check comes first, so a Discord role without conditions still gets "Select at
// least one condition"; one subscription condition and a role id pass.
TEST(PortalMappings, ValidationOrderAndBody) {
  const std::vector<std::string> none;
  EXPECT_EQ(portal::MappingProblem(none, none, ""), "Select at least one condition");
  EXPECT_EQ(portal::MappingProblem(none, none, "55"), "Select at least one condition");
  EXPECT_EQ(portal::MappingProblem({"admin"}, none, ""), "Select a Discord role");
  EXPECT_EQ(portal::MappingProblem(none, {"Pro"}, "55"), "");

  // Roles come before subscriptions; the role name is taken at the id's position in the id list:
  // "55" is at index 1, giving "Pros".
  EXPECT_EQ(portal::MappingBody({"admin", "member"}, {"Pro"}, "any", "55", {"54", "55"},
                                {"Fans", "Pros"})
                .Dump(),
            R"({"conditions":[{"type":"role","name":"admin"},{"type":"role","name":"member"},)"
            R"({"type":"subscription","name":"Pro"}],"condition_type":"any",)"
            R"("discord_role_id":"55","discord_role_name":"Pros"})");
  // An id not in the list gives an empty role name.
  EXPECT_EQ(portal::MappingBody({"admin"}, {}, "all", "99", {"54"}, {"Fans"})
                .Get("discord_role_name")
                .AsString(),
            "");
}

// The conditions list wins when it has entries; subscription_name is used when the list is empty
// or absent; a condition without a type still gives its name.
TEST(PortalMappings, ConditionNamesIncludingTheOlderForm) {
  const struct {
    const char* mapping;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"conditions": [{"type": "role", "name": "admin"}, {"name": "Pro"}]})",
       {"admin", "Pro"}},
      {R"({"conditions": [], "subscription_name": "Pro"})", {"Pro"}},
      {R"({"subscription_name": "Pro"})", {"Pro"}},
      {R"({"conditions": [{"name": "vip"}], "subscription_name": "Pro"})", {"vip"}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mapping);
    EXPECT_EQ(portal::MappingConditionNames(Parse(c.mapping)), c.names);
  }
}

// Skipped and failed are added only when present and nonzero; a failed count given as text still
// counts.
TEST(PortalSync, SummaryAndStatusTexts) {
  EXPECT_EQ(portal::SyncSummary(Parse(R"({"synced": 40, "total": 42, "skipped": 2, "failed": 0})")),
            "Synced 40/42 users, 2 skipped");
  EXPECT_EQ(portal::SyncSummary(Parse(R"({"synced": 5, "total": 5})")), "Synced 5/5 users");
  EXPECT_EQ(portal::SyncSummary(Parse(R"({"synced": 1, "total": 4, "skipped": 1, "failed": "2"})")),
            "Synced 1/4 users, 1 skipped, 2 failed");
  // No progress, or a total of zero, gives the bare "Syncing..."; otherwise processed/total.
  EXPECT_EQ(portal::SyncStatus(Parse("null")), "Syncing...");
  EXPECT_EQ(portal::SyncStatus(Parse(R"({"processed": 3, "total": 0})")), "Syncing...");
  EXPECT_EQ(portal::SyncStatus(Parse(R"({"processed": 57, "total": 200})")), "Syncing 57/200...");
}

}  // namespace
