// What the Portal tab computes without drawing: the portal settings it reads and saves with the
// footer's social links, the OAuth sign-in providers with their save body and callback URLs, the
// Discord connection it reads and saves, the role-mapping body with its checks, and the texts of
// a role sync.
#pragma once

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "screens/tab_kit/record_read.h"

namespace portal {

// ---- portal access and social links ----

struct SocialLink {
  const char* key;  // member of the settings object
  const char* label;
  const char* placeholder;
};
inline constexpr size_t kSocialLinkCount = 6;
extern const std::array<SocialLink, kSocialLinkCount> kSocialLinks;

struct PortalSettings {
  bool tickets_enabled = true;
  bool require_login = false;
  bool require_membership = false;
  std::array<std::string, kSocialLinkCount> links;  // in kSocialLinks order
};

// The "settings" member of a load: tickets on unless the service says false as a JSON bool, the
// two requirements read leniently, each link the member's text. Any other value of a member is
// not read (noted in `settings`).
PortalSettings ReadPortalSettings(tabkit::MemberReader& settings);
// The three switches, then the links in table order, each trimmed.
json::Value PortalSettingsBody(const PortalSettings& settings);

// ---- OAuth sign-in providers ----

struct OAuthProvider {
  std::string name;  // the key on the wire and in the callback URL
  std::string display_name;
  std::string client_id_example;
  std::string client_secret_example;
  std::string console_url;
  std::string setup_help;
};
// Google, Discord, GitHub, X and Twitch, in that order.
const std::vector<OAuthProvider>& BuiltInProviders();

struct OAuthProviderConfig {
  bool enabled = false;
  bool has_secret = false;     // the service holds a secret; it never sends it
  std::string client_id;
  std::string client_secret;   // typed since the last load
};
using OAuthConfigs = std::map<std::string, OAuthProviderConfig>;

// The answer's "providers" in its order, each with the built-in examples and help of the same
// name; elements without a name are skipped, and one that is no record is not read. Empty when
// the answer names none.
std::vector<OAuthProvider> ReadProviders(tabkit::MemberReader& answer);
// One entry per provider from the answer's "config"; typed secrets start empty. A provider's
// entry that is no record, or a switch or client ID of another kind, is not read.
OAuthConfigs ReadOAuthConfigs(tabkit::MemberReader& config,
                              const std::vector<OAuthProvider>& providers);
// A member per provider that is on, has an ID or has a typed secret: {"enabled", "client_id",
// "client_secret"}, texts trimmed; an empty secret keeps the stored one.
json::Value OAuthSaveBody(const std::vector<OAuthProvider>& providers, const OAuthConfigs& configs);

// The address a provider redirects to after sign-in: under the portal key when the application
// has one, else under the owner and application. The domain is the typed one, else the server's,
// without trailing slashes; the identifiers go in as path segments.
std::string CallbackUrl(std::string_view api_domain, std::string_view base_url,
                        std::string_view portal_key, std::string_view owner_user_id,
                        std::string_view app_id, std::string_view provider);
// "/api/applications/<owner>/<app>/oauth-config".
std::string OAuthConfigPath(std::string_view owner_user_id, std::string_view app_id);

// What an empty field of a stored secret shows (the OAuth secret and the bot token).
extern const char* const kStoredSecretPlaceholder;
// What an empty secret field shows.
std::string SecretPlaceholder(bool has_secret, std::string_view example);

// ---- Discord integration ----

struct DiscordConfig {
  std::string guild_id;
  std::string guild_name;
  bool has_bot_token = false;
  bool sync_on_link = true;
  bool sync_on_subscription_change = true;
  bool remove_roles_on_expire = true;
};
// The "config" member of a load; a switch left out reads as on, one that is no JSON bool is not
// read, nor is a guild that is no text or number.
DiscordConfig ReadDiscordConfig(tabkit::MemberReader& config);
// The guild trimmed and the three switches; "bot_token" only when one was typed, trimmed.
json::Value DiscordSaveBody(const DiscordConfig& config, std::string_view bot_token);

// ---- role mappings and sync ----

// The warning that stops a new mapping ("" when it may be sent): conditions come first.
std::string MappingProblem(const std::vector<std::string>& roles,
                           const std::vector<std::string>& subscriptions,
                           std::string_view role_id);
// {"conditions": roles then subscriptions, "condition_type", "discord_role_id",
// "discord_role_name": the name at the position of role_id in role_ids, else ""}.
json::Value MappingBody(const std::vector<std::string>& roles,
                        const std::vector<std::string>& subscriptions,
                        std::string_view condition_type, std::string_view role_id,
                        const std::vector<std::string>& role_ids,
                        const std::vector<std::string>& role_names);
// The names a mapping's badges show: its conditions, or the older single subscription.
std::vector<std::string> MappingConditionNames(const json::Value& mapping);
// "Synced 40/42 users, 2 skipped, 1 failed" from a sync's answer.
std::string SyncSummary(const json::Value& data);
// "Syncing 57/200..." while the total is known, else "Syncing...".
std::string SyncStatus(const json::Value& progress);

}  // namespace portal
