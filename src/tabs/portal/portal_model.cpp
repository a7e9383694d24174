/*
 * Converts between the server's portal answers and the values the portal settings screen edits. It
 * covers the portal switches and social links, the OAuth providers with their per-provider
 * configuration, the Discord guild settings and role mappings, and the text shown for a role sync.
 * The Read functions take values from a tabkit::MemberReader, and the Body functions build JSON
 * objects to save, trimming the text fields. A stored OAuth secret or bot token is never read
 * back; only its has_ flag is. The built-in provider table supplies the extra fields for any
 * provider the server lists by a known name.
 */
#include "tabs/portal/portal_model.h"

#include <algorithm>
#include <cstdint>

#include "core/text.h"

namespace portal {

// links[i] in PortalSettings belongs to entry i here, and each entry's key is the member both read
// and written.
const std::array<SocialLink, kSocialLinkCount> kSocialLinks = {{
    {"discord_link", "Discord", "https://discord.gg/..."},
    {"twitter_link", "Twitter", "https://twitter.com/..."},
    {"youtube_link", "YouTube", "https://youtube.com/@..."},
    {"twitch_link", "Twitch", "https://twitch.tv/..."},
    {"github_link", "GitHub", "https://github.com/..."},
    {"website_link", "Website", "https://..."},
}};

PortalSettings ReadPortalSettings(tabkit::MemberReader& settings) {
  PortalSettings out;
  out.tickets_enabled = settings.TrueOrFalse("tickets_enabled", true);
  out.require_login = settings.Switch("require_login", false);
  out.require_membership = settings.Switch("require_membership", false);
  for (size_t i = 0; i < kSocialLinkCount; ++i) {
    // Each link is read under its entry's key into the slot with the same index.
    out.links[i] = settings.Text(kSocialLinks[i].key);
  }
  return out;
}

json::Value PortalSettingsBody(const PortalSettings& settings) {
  json::Value body = json::Value::Object();
  body.Set("tickets_enabled", settings.tickets_enabled);
  body.Set("require_login", settings.require_login);
  body.Set("require_membership", settings.require_membership);
  for (size_t i = 0; i < kSocialLinkCount; ++i) {
    // Links are trimmed on save; the three switches are sent as they are.
    body.Set(kSocialLinks[i].key, Trim(settings.links[i]));
  }
  return body;
}

const std::vector<OAuthProvider>& BuiltInProviders() {
  // Built once; ReadProviders matches these entries by name only.
  static const std::vector<OAuthProvider> providers = {
      {"google", "Google", "123456789012-abc123def456.apps.googleusercontent.com",
       "GOCSPX-...", "https://console.cloud.google.com/auth/clients",
       "Create a Web application OAuth client in Google Auth Platform. Add the URL below to "
       "Authorized redirect URIs. Configure consent and add test users if the app is in testing."},
      {"discord", "Discord", "123456789012345678...", "",
       "https://discord.com/developers/applications",
       "Select or create an application, then open OAuth2. Add the URL below under Redirects and "
       "save. Copy the OAuth2 Client ID and Client secret. The bot token is a different "
       "credential."},
      {"github", "GitHub", "Iv1.0123456789abcdef...", "", "https://github.com/settings/developers",
       "Create an OAuth App under Developer settings > OAuth Apps. Set Homepage URL to your portal "
       "and Authorization callback URL to the URL below. Generate a client secret."},
      {"twitter", "Twitter / X", "", "", "https://developer.x.com/en/portal/dashboard",
       "Enable OAuth 2.0 in your X application settings using a confidential web application "
       "client. Register the URL below and copy the OAuth 2.0 Client ID and Client secret."},
      {"twitch", "Twitch", "", "", "https://dev.twitch.tv/console/apps",
       "Register an application in the Twitch developer console. Add the URL below to OAuth "
       "Redirect URLs, then copy the Client ID and generate a client secret."},
  };
  return providers;
}

std::vector<OAuthProvider> ReadProviders(tabkit::MemberReader& answer) {
  std::vector<OAuthProvider> out;
  for (tabkit::MemberReader& p : answer.Records("providers")) {
    OAuthProvider row;
    row.name = p.ScalarText("name");
    // A provider record without a name is skipped.
    if (row.name.empty()) continue;
    for (const OAuthProvider& known : BuiltInProviders()) {
      // A known name replaces the whole row with the built-in entry; an unknown provider keeps
      // only its name.
      if (known.name == row.name) row = known;
    }
    const std::string shown = p.ScalarText("display_name");
    // The answer's display name always wins over the built-in one. For example, "twitch" without a
    // display_name shows as "twitch", not the table's "Twitch".
    row.display_name = shown.empty() ? row.name : shown;
    out.push_back(std::move(row));
  }
  return out;
}

OAuthConfigs ReadOAuthConfigs(tabkit::MemberReader& config,
                              const std::vector<OAuthProvider>& providers) {
  OAuthConfigs out;
  for (const OAuthProvider& p : providers) {
    // Every provider gets an entry in out, keyed by name, so a later provider with the same name
    // replaces an earlier one.
    tabkit::MemberReader c = config.Record(p.name);
    OAuthProviderConfig entry;
    entry.enabled = c.Switch("enabled", false);
    entry.client_id = c.ScalarText("client_id");
    // Only what the secret's field says; never sent back.
    entry.has_secret = c.record().Get("has_secret").AsBool(false);
    out[p.name] = std::move(entry);
  }
  return out;
}

json::Value OAuthSaveBody(const std::vector<OAuthProvider>& providers,
                          const OAuthConfigs& configs) {
  json::Value body = json::Value::Object();
  for (const OAuthProvider& p : providers) {
    const auto found = configs.find(p.name);
    const OAuthProviderConfig entry =
        found == configs.end() ? OAuthProviderConfig{} : found->second;
    const std::string id = Trim(entry.client_id);
    const std::string secret = Trim(entry.client_secret);
    // Only providers left entirely untouched are omitted; one that is disabled but has the id
    // "abc" is still sent.
    if (!entry.enabled && id.empty() && secret.empty()) continue;
    json::Value member = json::Value::Object();
    member.Set("enabled", entry.enabled);
    member.Set("client_id", id);
    // The secret member is always present, as an empty string when nothing was typed.
    member.Set("client_secret", secret);
    body.Set(p.name, std::move(member));
  }
  return body;
}

std::string CallbackUrl(std::string_view api_domain, std::string_view base_url,
                        std::string_view portal_key, std::string_view owner_user_id,
                        std::string_view app_id, std::string_view provider) {
  // An api_domain that is blank after trimming falls back to base_url, which is not trimmed. All
  // trailing slashes are then removed, so a domain ending in "//" loses both.
  std::string domain = Trim(api_domain);
  if (domain.empty()) domain = std::string(base_url);
  while (!domain.empty() && domain.back() == '/') domain.pop_back();
  // A portal key selects the portal route; without one the owner-and-application route is used.
  // Every path segment is URL-encoded.
  if (!portal_key.empty()) {
    return domain + "/api/portal/v1/" + UrlEncode(portal_key) + "/auth/oauth/" +
           UrlEncode(provider) + "/callback";
  }
  return domain + "/api/oauth/customer/" + UrlEncode(owner_user_id) + "/" + UrlEncode(app_id) +
         "/" + UrlEncode(provider) + "/callback";
}

std::string OAuthConfigPath(std::string_view owner_user_id, std::string_view app_id) {
  return "/api/applications/" + UrlEncode(owner_user_id) + "/" + UrlEncode(app_id) +
         "/oauth-config";
}

const char* const kStoredSecretPlaceholder =
    "\u2022\u2022\u2022\u2022\u2022\u2022  (set \u2014 leave blank to keep)";

std::string SecretPlaceholder(bool has_secret, std::string_view example) {
  // A stored secret takes precedence over the provider's example, and the example over the generic
  // prompt.
  if (has_secret) return kStoredSecretPlaceholder;
  if (!example.empty()) return std::string(example);
  return "Enter client secret";
}

DiscordConfig ReadDiscordConfig(tabkit::MemberReader& config) {
  DiscordConfig out;
  out.guild_id = config.ScalarText("guild_id");
  // Shown only, never sent back.
  out.guild_name = config.record().Get("guild_name").ToString();
  out.has_bot_token = config.record().Get("has_bot_token").AsBool(false);
  out.sync_on_link = config.TrueOrFalse("sync_on_link", true);
  out.sync_on_subscription_change = config.TrueOrFalse("sync_on_subscription_change", true);
  out.remove_roles_on_expire = config.TrueOrFalse("remove_roles_on_expire", true);
  return out;
}

json::Value DiscordSaveBody(const DiscordConfig& config, std::string_view bot_token) {
  json::Value body = json::Value::Object();
  body.Set("guild_id", Trim(config.guild_id));
  body.Set("sync_on_link", config.sync_on_link);
  body.Set("sync_on_subscription_change", config.sync_on_subscription_change);
  body.Set("remove_roles_on_expire", config.remove_roles_on_expire);
  const std::string token = Trim(bot_token);
  // A blank token field sends no bot_token member at all.
  if (!token.empty()) body.Set("bot_token", token);
  return body;
}

std::string MappingProblem(const std::vector<std::string>& roles,
                           const std::vector<std::string>& subscriptions,
                           std::string_view role_id) {
  // The conditions are checked before the role, so a form missing both reports the conditions; an
  // empty string means no problem.
  if (roles.empty() && subscriptions.empty()) return "Select at least one condition";
  if (role_id.empty()) return "Select a Discord role";
  return "";
}

json::Value MappingBody(const std::vector<std::string>& roles,
                        const std::vector<std::string>& subscriptions,
                        std::string_view condition_type, std::string_view role_id,
                        const std::vector<std::string>& role_ids,
                        const std::vector<std::string>& role_names) {
  // Starts as an empty list onto which the conditions are pushed: roles first, then subscriptions.
  json::Value conditions = json::Value::FromStringList({});
  const auto add = [&conditions](const char* type, const std::string& name) {
    json::Value c = json::Value::Object();
    c.Set("type", type);
    c.Set("name", name);
    conditions.Push(std::move(c));
  };
  for (const std::string& r : roles) add("role", r);
  for (const std::string& s : subscriptions) add("subscription", s);
  std::string role_name;
  const auto at = std::find(role_ids.begin(), role_ids.end(), role_id);
  const size_t index = static_cast<size_t>(at - role_ids.begin());
  // The name is found by position in the parallel role_ids and role_names lists. An id that is not
  // listed, or a names list that is too short, leaves the name empty.
  if (at != role_ids.end() && index < role_names.size()) role_name = role_names[index];
  json::Value body = json::Value::Object();
  body.Set("conditions", std::move(conditions));
  body.Set("condition_type", condition_type);
  body.Set("discord_role_id", role_id);
  body.Set("discord_role_name", role_name);
  return body;
}

std::vector<std::string> MappingConditionNames(const json::Value& mapping) {
  std::vector<std::string> names;
  const json::Value& conditions = mapping.Get("conditions");
  for (size_t i = 0; i < conditions.Size(); ++i) {
    names.push_back(conditions.At(i).Get("name").ToString());
  }
  // Without any conditions, a non-empty "subscription_name" becomes the only name.
  if (names.empty()) {
    std::string single = mapping.Get("subscription_name").ToString();
    if (!single.empty()) names.push_back(std::move(single));
  }
  return names;
}

std::string SyncSummary(const json::Value& data) {
  std::string text = "Synced " + data.Get("synced").ToString() + "/" +
                     data.Get("total").ToString() + " users";
  // Skipped and failed counts appear only when at least 1. Synced 8, total 10, skipped 2 and
  // failed 0 give "Synced 8/10 users, 2 skipped".
  if (data.Get("skipped").AsInt(0) >= 1) text += ", " + data.Get("skipped").ToString() + " skipped";
  if (data.Get("failed").AsInt(0) >= 1) text += ", " + data.Get("failed").ToString() + " failed";
  return text;
}

std::string SyncStatus(const json::Value& progress) {
  const int64_t total = progress.Get("total").AsInt(0);
  // A missing or zero total gives the generic text; processed 3 of total 10 gives "Syncing
  // 3/10...".
  if (total < 1) return "Syncing...";
  return "Syncing " + std::to_string(progress.Get("processed").AsInt(0)) + "/" +
         std::to_string(total) + "...";
}

}  // namespace portal
