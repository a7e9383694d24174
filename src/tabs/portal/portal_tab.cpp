/*
 * Runs the dashboard tab for an application's customer portal, with three sections: portal access
 * and footer links, OAuth sign-in providers, and Discord role sync. PortalTab builds on
 * forum::FrameTab. The frame picks a section and calls LoadSectionData and DrawSection, and each
 * section's draw method edits public members in place. Each load goes through owner().GetApi() and
 * lands in a callback. A RecordRead per section tracks whether its form holds the service's
 * values, and Save buttons are enabled only when it does. Discord sync state is shared between
 * SyncAll, PollSync and SetSyncState, and DrawDiscord calls PollSync every frame. MakeTab,
 * ShowPortalSection and OpenPortalDialog are the only entry points outside this file.
 */
#include "tabs/portal/portal_tab.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/forum/forum_frame.h"
#include "tabs/forum/forum_model.h"
#include "tabs/portal/portal_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

// [SECTION] frame: forum::FrameTab (tabs/forum/forum_frame.h) draws the header, section bar and
//           confirmation and calls LoadSectionData and DrawSection
// [SECTION] settings: LoadSettings, SaveSettings, DrawSettings
// [SECTION] oauth: LoadOAuth, SaveOAuth, DrawOAuth -> a card per provider
// [SECTION] discord: LoadDiscord, SaveDiscord, DeleteDiscord, LoadRoles, DrawDiscord -> server card
// [SECTION] mappings and sync: AddMapping, RemoveMapping, SyncAll, PollSync, SetSyncState,
//           DrawMappings

namespace {

// How long most toasts stay up; the longer role-sync and empty-roles messages pass 6 seconds
// directly.
constexpr double kToastSeconds = 4;
// Minimum gap between sync-status polls. If last_sync_poll is 10.0, PollSync sends nothing until
// ui::Now() reaches 13.0.
constexpr double kPollSeconds = 3.0;
// Ten minutes, used only for the sync-all request, because its success answer carries the finished
// sync's summary rather than returning at once.
constexpr int kSyncTimeoutMs = 600000;
// Icon codes passed to the button and icon calls below, each named for the control that uses it.
constexpr uint32_t kRefreshGlyph = 0xE72C;
constexpr uint32_t kSaveGlyph = 0xE74E;
constexpr uint32_t kCopyGlyph = 0xE8C8;
constexpr uint32_t kCheckGlyph = 0xE73E;
constexpr uint32_t kDisconnectGlyph = 0xE71B;
constexpr uint32_t kSyncGlyph = 0xE895;
constexpr uint32_t kAddGlyph = 0xE710;
constexpr uint32_t kDeleteGlyph = 0xE74D;

// Parallel lists: condition_type holds an entry of kLogicIds and MappingBody sends it, while the
// Logic combo shows the label at the same index.
const std::vector<std::string> kLogicIds = {"all", "any"};
const std::vector<std::string> kLogicLabels = {"All (AND)", "Any (OR)"};

// All three sections' state lives in public members read and written by the draw methods; requests
// change it only in their callbacks.
class PortalTab final : public forum::FrameTab {
 public:
  // Opens on the portal settings section. The built-in providers seed oauth_providers so that
  // LoadOAuth has a list to fall back on when an answer names no providers.
  explicit PortalTab(DashboardScreen& owner)
      : FrameTab(owner, true, forum::kPortalSettings),
        oauth_providers(portal::BuiltInProviders()) {}

  // An unrecognised name maps to -1 and is passed to CanView like any other id. The section is
  // switched and loaded only when CanView allows it; otherwise the current section stays and false
  // is returned.
  bool ShowSection(std::string_view name) {
    const int id = name == "settings" ? forum::kPortalSettings
                   : name == "oauth"  ? forum::kOAuth
                   : name == "discord" ? forum::kDiscord
                                       : -1;
    if (!CanView(id)) return false;
    section = id;
    LoadSection(id, false);
    return true;
  }

  // "disconnect" opens the confirmation whether or not a connection exists. "remove-mapping"
  // targets the first listed mapping and is refused while the list is empty.
  bool OpenDialog(std::string_view name) {
    if (name == "disconnect") {
      AskDisconnect();
      return true;
    }
    if (name == "remove-mapping" && discord_mappings.Size() > 0) {
      AskRemoveMapping(discord_mappings.At(0));
      return true;
    }
    return false;
  }

 private:
  // ---- [SECTION] frame ----

  void LoadSectionData(int id) override {
    // The Discord section also needs the subscription names for its mapping form, so both requests
    // go out together.
    switch (id) {
      case forum::kPortalSettings: LoadSettings(); break;
      case forum::kOAuth: LoadOAuth(); break;
      case forum::kDiscord:
        LoadDiscord();
        LoadSubscriptionTypes();
        break;
      default: break;
    }
  }

  // Any id other than the two named ones draws the Discord section.
  void DrawSection(int id) override {
    switch (id) {
      case forum::kPortalSettings: DrawSettings(); break;
      case forum::kOAuth: DrawOAuth(); break;
      default: DrawDiscord(); break;
    }
  }

  // ---- [SECTION] settings ----

  void LoadSettings() {
    // Settings are read from the admin application path, not owner().AppPath like the Discord
    // calls.
    owner().GetApi().Get(forum::AdminAppPath(owner(), "/portal-settings"), QueryPairs{},
                         [this](const ApiResult& result) {
                           // The record may be absent or of another kind. RecordAnswerError weighs
                           // the result, the record and the reader's notes on members it could not
                           // read.
                           const json::Value& record = result.data.Get("settings");
                           tabkit::MemberReader in(record);
                           portal::PortalSettings read = portal::ReadPortalSettings(in);
                           const std::string error = tabkit::RecordAnswerError(
                               result, record, in, "Failed to load portal settings");
                           // Settings never saved (404) are the defaults; after any other failure
                           // the defaults shown are not the service's, and are not saved over them.
                           const bool never_saved = result.status == 404;
                           // After an error the defaults are shown rather than a partial read, so
                           // a half-understood record is never presented as the service's.
                           settings = error.empty() ? std::move(read) : portal::PortalSettings{};
                           // On a 404, Take receives no message, so the defaults count as held and
                           // Save is allowed. Any other failure's message goes to Take, and it is
                           // toasted when Take returns false.
                           if (!settings_read.Take(never_saved ? std::string() : error)) {
                             ui::ShowToast(error, ui::kToastError, kToastSeconds);
                           }
                         },
                         Alive(), Fetch("portal-settings"));
  }

  // settings_saving stops a second save while one is open. The callback clears it whether or not
  // the save succeeded, and nothing is reloaded afterwards.
  void SaveSettings() {
    if (settings_saving) return;
    settings_saving = true;
    owner().GetApi().Post(forum::AdminAppPath(owner(), "/portal-settings"),
                          portal::PortalSettingsBody(settings),
                          [this](const ApiResult& result) {
                            settings_saving = false;
                            result.Toast("Portal settings saved",
                                         "Failed to save portal settings");
                          },
                          Alive());
  }

  void DrawSettings();

  // ---- [SECTION] oauth ----

  std::string OAuthPath() const {
    return portal::OAuthConfigPath(owner().OwnerUserId(), owner().app_id);
  }

  std::string CallbackUrl(const portal::OAuthProvider& provider) const {
    // The portal key is taken as text from the application record. When it is empty,
    // portal::CallbackUrl builds the owner and application form instead.
    return portal::CallbackUrl(api_domain, owner().GetApi().base_url,
                               owner().app.Get("portal_key").ToString(), owner().OwnerUserId(),
                               owner().app_id, provider.name);
  }

  void LoadOAuth() {
    // Seeded from the server address only while empty, so a domain typed into the preview field
    // survives reloads.
    if (api_domain.empty()) api_domain = owner().GetApi().base_url;
    owner().GetApi().Get(OAuthPath(), QueryPairs{},
                         [this](const ApiResult& result) {
                           // The configuration is saved over the service's. Providers left
                           // out are the built-in ones; any other shape is no list of them.
                           tabkit::MemberReader in(result.data);
                           // When the answer lists no providers, the current list stands in, which
                           // is the built-ins on the first load.
                           std::vector<portal::OAuthProvider> listed = portal::ReadProviders(in);
                           if (listed.empty()) listed = oauth_providers;
                           // Config entries are read against the list just read, so their keys
                           // match the cards that will be drawn.
                           tabkit::MemberReader config = in.Record("config");
                           portal::OAuthConfigs read = portal::ReadOAuthConfigs(config, listed);
                           // The error is judged on the "config" member, so a missing or misshapen
                           // config fails the whole load.
                           const std::string error = tabkit::RecordAnswerError(
                               result, result.data.Get("config"), in,
                               "Failed to load OAuth settings");
                           // On failure neither the providers nor the config are touched, so edits
                           // and typed secrets stay on screen.
                           if (!oauth_read.Take(error)) {
                             ui::ShowToast(error, ui::kToastError, kToastSeconds);
                             return;
                           }
                           // Both are replaced together; a success also empties every typed
                           // secret, because ReadOAuthConfigs starts them empty.
                           oauth_providers = std::move(listed);
                           oauth_config = std::move(read);
                         },
                         Alive(), Fetch("oauth"));
  }

  // Sent with PUT. After success the section reloads, so "secret set" reflects what the service
  // now stores and typed secrets are cleared.
  void SaveOAuth() {
    if (oauth_saving) return;
    oauth_saving = true;
    owner().GetApi().Put(OAuthPath(), portal::OAuthSaveBody(oauth_providers, oauth_config),
                         [this](const ApiResult& result) {
                           oauth_saving = false;
                           result.Toast("OAuth settings saved", "Failed to save OAuth settings");
                           if (result.ok) LoadOAuth();
                         },
                         Alive());
  }

  void DrawOAuth();
  void DrawProvider(const portal::OAuthProvider& provider, bool editable);

  // ---- [SECTION] discord ----

  void LoadDiscord() {
    discord_read.Sent();
    owner().GetApi().Get(owner().AppPath("/discord-config"), QueryPairs{},
                         [this](const ApiResult& result) {
                           // The load counts only when "mappings" is an array and "config" is a
                           // record whose members were all read.
                           const json::Value& listed = result.data.Get("mappings");
                           const json::Value& config = result.data.Get("config");
                           tabkit::MemberReader in(config);
                           portal::DiscordConfig read = portal::ReadDiscordConfig(in);
                           // The connection is saved over the service's.
                           const std::string error = tabkit::ListAnswerError(
                               result,
                               listed.kind == json::Kind::Array && tabkit::IsRecord(config) &&
                                   in.AllRead(),
                               "Failed to load Discord settings");
                           if (!discord_read.Take(error)) {
                             ui::ShowToast(error, ui::kToastError, kToastSeconds);
                             return;
                           }
                           // The typed token is cleared because its save now shows as
                           // has_bot_token.
                           discord = std::move(read);
                           bot_token.clear();
                           // Stored as the raw JSON array; the table reads discord_role_id,
                           // discord_role_name and condition_type from each element.
                           discord_mappings = listed;
                           // Picks up a sync already running, whether started here or elsewhere,
                           // so the spinner shows and polling starts.
                           SetSyncState(result.data.Get("sync_in_progress").AsBool(false),
                                        result.data.Get("sync_progress"));
                           // Roles load silently, and only when a guild and stored token exist and
                           // no roles are held. SaveDiscord and DeleteDiscord empty discord_roles
                           // so a later load fetches them again.
                           if (!discord.guild_id.empty() && discord.has_bot_token &&
                               discord_roles.Empty()) {
                             LoadRoles(false);
                           }
                         },
                         Alive(), Fetch("discord"));
  }

  // announce is true from the Refresh roles button, which toasts errors and the role count. It is
  // false from LoadDiscord, where failures pass quietly. On error the roles already held are kept.
  void LoadRoles(bool announce) {
    roles_loading = true;
    owner().GetApi().Get(
        owner().AppPath("/discord-roles"), QueryPairs{},
        [this, announce](const ApiResult& result) {
          roles_loading = false;
          const json::Value& roles = result.data.Get("roles");
          const std::string error =
              tabkit::ListAnswerError(result, roles, "Failed to load Discord roles");
          if (!error.empty()) {
            if (announce) ui::ShowToast(error, ui::kToastError, kToastSeconds);
            return;
          }
          discord_roles = roles;
          if (!announce) return;
          // An empty but well-formed list is kept as the roles and explained with a longer
          // warning.
          if (discord_roles.Empty()) {
            ui::ShowToast(
                "No assignable roles found. Make sure the bot's role is above the target roles.",
                ui::kToastWarning, 6);
          } else {
            ui::ShowToast("Loaded " + std::to_string(discord_roles.Size()) + " roles from Discord",
                          ui::kToastSuccess, kToastSeconds);
          }
        },
        Alive(), Fetch("discord-roles"));
  }

  // On success the held roles are dropped before reloading. LoadDiscord then fetches them again
  // for the possibly new guild or token.
  void SaveDiscord() {
    if (discord_saving) return;
    discord_saving = true;
    owner().GetApi().Post(owner().AppPath("/discord-config"),
                          portal::DiscordSaveBody(discord, bot_token),
                          [this](const ApiResult& result) {
                            discord_saving = false;
                            result.Toast("Discord settings saved",
                                         "Failed to save Discord settings");
                            if (!result.ok) return;
                            discord_roles = json::Value();
                            LoadDiscord();
                          },
                          Alive());
  }

  // Shares discord_saving with SaveDiscord, so neither starts while the other is open. On success
  // the connection is cleared locally instead of reloaded, and the three sync switches keep their
  // values.
  void DeleteDiscord() {
    if (discord_saving) return;
    discord_saving = true;
    owner().GetApi().Delete(owner().AppPath("/discord-config"), QueryPairs{},
                            [this](const ApiResult& result) {
                              discord_saving = false;
                              result.Toast("Discord integration removed",
                                           "Failed to remove Discord integration");
                              if (!result.ok) return;
                              discord.guild_id.clear();
                              discord.guild_name.clear();
                              discord.has_bot_token = false;
                              bot_token.clear();
                              // Set to an empty list rather than null, so the table says "No
                              // mappings configured" and the Disconnect button's connected check
                              // sees no mappings.
                              discord_mappings = json::Value::FromStringList({});
                              discord_roles = json::Value();
                              // The chosen role belonged to the removed guild, so it is cleared
                              // with the roles.
                              mapping_role_id.clear();
                            },
                            Alive());
  }

  void AskDisconnect() {
    Ask("Remove Discord integration",
        "This permanently removes the Discord integration for this application. All role "
        "mappings will be deleted.",
        "Remove integration", [this] { DeleteDiscord(); }, true);
  }

  void DrawDiscord();
  void DrawServerCard(bool editable);

  // ---- [SECTION] mappings and sync ----

  // Until the answer, the names the application data gave stand in (as they do when it fails):
  // the mapping form never says there are none while they are being read.
  void LoadSubscriptionTypes() {
    // Until the answer arrives, the application's own names fill the list, but only when it is
    // empty.
    if (subscription_names.empty()) subscription_names = owner().SubscriptionNames();
    owner().GetApi().Get(owner().AppsPath("/subscription-types"), QueryPairs{},
                         [this](const ApiResult& result) {
                           // The list is rebuilt from scratch. When the request fails the loop
                           // does not run, and the fallback below refills it. Types whose name is
                           // empty are skipped: [{"name":"Pro"},{"name":""}] gives ["Pro"].
                           subscription_names.clear();
                           const json::Value& types = result.data.Get("types");
                           for (size_t i = 0; result.ok && i < types.Size(); ++i) {
                             std::string name = types.At(i).Get("name").ToString();
                             if (!name.empty()) subscription_names.push_back(std::move(name));
                           }
                           if (subscription_names.empty()) {
                             subscription_names = owner().SubscriptionNames();
                           }
                         },
                         Alive(), Fetch("subscription-types"));
  }

  // role_ids and role_names are the parallel lists built from discord_roles this frame.
  // MappingBody uses them to put the chosen role's name beside its ID.
  void AddMapping(const std::vector<std::string>& role_ids,
                  const std::vector<std::string>& role_names) {
    if (mapping_adding) return;
    // A warning from MappingProblem stops the request before anything is sent.
    const std::string problem =
        portal::MappingProblem(selected_roles, selected_subscriptions, mapping_role_id);
    if (!problem.empty()) {
      ui::ShowToast(problem, ui::kToastWarning, kToastSeconds);
      return;
    }
    mapping_adding = true;
    owner().GetApi().Post(owner().AppPath("/discord-role-mappings"),
                          portal::MappingBody(selected_roles, selected_subscriptions,
                                              condition_type, mapping_role_id, role_ids,
                                              role_names),
                          [this](const ApiResult& result) {
                            mapping_adding = false;
                            result.Toast("Role mapping added", "Failed to add role mapping");
                            // Only a success resets the form, with Logic back to "all", and
                            // reloads the mappings. A failure leaves the selections to retry.
                            if (!result.ok) return;
                            selected_roles.clear();
                            selected_subscriptions.clear();
                            mapping_role_id.clear();
                            condition_type = "all";
                            LoadDiscord();
                          },
                          Alive());
  }

  void RemoveMapping(const std::string& role_id) {
    // The set's insert fails when a removal for this role ID is already open, so a second request
    // is not sent. The callback erases the ID whatever the outcome.
    if (!removing.insert(role_id).second) return;
    owner().GetApi().Delete(owner().AppPath("/discord-role-mappings"), {{"role_id", role_id}},
                            [this, role_id](const ApiResult& result) {
                              removing.erase(role_id);
                              result.Toast("Role mapping removed",
                                           "Failed to remove role mapping");
                              if (result.ok) LoadDiscord();
                            },
                            Alive());
  }

  void AskRemoveMapping(const json::Value& mapping) {
    // Mappings are removed by Discord role ID. The message names the role by its stored name, or
    // by the ID when no name was stored.
    const std::string role_id = mapping.Get("discord_role_id").ToString();
    const std::string shown =
        FirstNonEmpty({mapping.Get("discord_role_name").ToString(), role_id});
    Ask("Remove role mapping",
        "Stop giving the Discord role " + shown + " through this mapping? Roles already given "
        "stay until the next sync.",
        "Remove mapping", [this, role_id] { RemoveMapping(role_id); }, true);
  }

  // The spinner shows at once and old progress is dropped, so the status reads "Syncing..." until
  // a poll brings numbers.
  void SyncAll() {
    if (sync_request_open) return;
    sync_in_progress = true;
    sync_request_open = true;
    sync_progress = json::Value();
    CallOpts opts;
    opts.timeout_ms = kSyncTimeoutMs;
    owner().GetApi().Post(
        owner().AppPath("/discord-sync-all"), json::Value::Object(),
        [this](const ApiResult& result) {
          // Whatever the answer, the request is no longer open, which lets SetSyncState see the
          // real running state again.
          sync_request_open = false;
          if (result.ok) {
            sync_in_progress = false;
            ui::ShowToast(portal::SyncSummary(result.data), ui::kToastSuccess, 6);
            return;
          }
          // This exact message means another sync holds the service. The tab keeps showing a
          // running sync and switches to polling, with the first poll kPollSeconds from now.
          if (result.message == "A sync is already in progress") {
            ui::ShowToast("A sync is already running, please wait...", ui::kToastWarning,
                          kToastSeconds);
            sync_polling = true;
            last_sync_poll = ui::Now();
            return;
          }
          // Any other failure ends the shown sync and toasts the service's message or the
          // fallback.
          sync_in_progress = false;
          ui::ShowToast(result.ErrorOr("Failed to sync roles"), ui::kToastError, kToastSeconds);
        },
        Alive(), opts);
  }

  // Called each frame the Discord section is drawn, so polling happens only while it is on screen.
  // At most one poll is open at a time, and polls are spaced by kPollSeconds.
  void PollSync() {
    if (!sync_polling || poll_in_flight) return;
    if (ui::Now() - last_sync_poll < kPollSeconds) return;
    poll_in_flight = true;
    // Stamped before sending, so a failed poll, which is ignored, still waits the full gap before
    // the next try.
    last_sync_poll = ui::Now();
    owner().GetApi().Get(owner().AppPath("/discord-config"), QueryPairs{},
                         [this](const ApiResult& result) {
                           poll_in_flight = false;
                           if (!result.ok) return;
                           SetSyncState(result.data.Get("sync_in_progress").AsBool(false),
                                        result.data.Get("sync_progress"));
                         },
                         Alive(), Fetch("sync-poll"));
  }

  // Shared by full loads and polls, so either can start or stop polling.
  void SetSyncState(bool running, const json::Value& progress) {
    // An answer that overtook this tab's own sync request does not know of that sync yet: while
    // the request is open a sync runs, and the polls go on until the service shows it.
    running = running || sync_request_open;
    const bool was_running = sync_in_progress;
    sync_in_progress = running;
    sync_progress = progress;
    // While a sync runs, the next poll's gap is counted from this answer rather than from when the
    // request left.
    if (running) last_sync_poll = ui::Now();
    // While this tab's own request is open its summary reports the end, once.
    if (was_running && !running && sync_polling && !sync_request_open) {
      ui::ShowToast("Discord role sync completed", ui::kToastSuccess, kToastSeconds);
    }
    // Polling follows the merged state: an answer showing a running sync starts it, and one
    // showing none stops it.
    sync_polling = running;
  }

  void DrawMappings(bool editable);
  void DrawMappingForm(const std::vector<std::string>& role_ids,
                       const std::vector<std::string>& role_names);
  void DrawMappingTable(bool editable);

 public:
  portal::PortalSettings settings;
  // Whether each section holds what the service does: a save of what was never read (defaults,
  // before the first answer or after a failed one) would write it over the service's.
  // A form is drawn once its first read has answered: before, its defaults would pass for what
  // the service holds, and what was typed into them would be overwritten by the answer.
  tabkit::RecordRead settings_read;
  tabkit::RecordRead oauth_read;
  tabkit::RecordRead discord_read;  // its mappings are shown while it holds the connection
  bool settings_saving = false;

  // Order of the provider cards and the names that key oauth_config.
  std::vector<portal::OAuthProvider> oauth_providers;
  // Keyed by provider name. DrawProvider's operator[] adds a default entry for any listed provider
  // the answer left out.
  portal::OAuthConfigs oauth_config;
  // Only feeds the callback URL preview; no request carries it.
  std::string api_domain;
  bool oauth_saving = false;

  portal::DiscordConfig discord;
  // The typed token; DiscordSaveBody sends it only when non-empty, and each successful load clears
  // it.
  std::string bot_token;
  json::Value discord_mappings;
  // Array of role records with "id" and "name". It stays null until a roles load succeeds.
  json::Value discord_roles;
  bool roles_loading = false;
  bool discord_saving = false;

  // Whatever the service last reported, passed to SyncStatus; null shows the bare "Syncing...".
  json::Value sync_progress;
  std::vector<std::string> subscription_names;
  // Role keys in the order they were ticked. MappingBody sends roles first, then subscriptions.
  std::vector<std::string> selected_roles;
  std::vector<std::string> selected_subscriptions;
  // The chosen Discord role's ID, not its name.
  std::string mapping_role_id;
  std::string condition_type = "all";
  // sync_in_progress drives the spinner, sync_polling lets PollSync send, sync_request_open marks
  // this tab's POST as open, and poll_in_flight keeps polls to one at a time.
  bool sync_in_progress = false;
  bool sync_polling = false;
  bool sync_request_open = false;
  bool poll_in_flight = false;
  // ui::Now() time of the last poll sent or running-state answer.
  double last_sync_poll = 0;
  bool mapping_adding = false;
  // Role IDs whose removal request is open.
  std::set<std::string> removing;
};

// ---- [SECTION] settings ----

void PortalTab::DrawSettings() {
  const ui::Theme& t = ui::GetTheme();
  const bool editable = CanEdit(forum::kPortalSettings);
  DrawSectionTitle("Portal access & social",
                   "Who can browse the forum, and the social links in the portal footer");
  // Until the first answer the form is replaced by skeleton cards, so defaults never appear as the
  // service's values.
  if (!settings_read.answered()) {
    DrawSkeletonCards("Loading portal settings...", kSkeletonCards);
    return;
  }

  ui::BeginCard("ptoggles", 0, -1);
  forum::ToggleRow("tickets", "Support tickets", "Allow ticket creation in the portal",
            &settings.tickets_enabled, editable);
  ui::Divider();
  forum::ToggleRow("login", "Require login", "Must be logged in to browse forums",
            &settings.require_login, editable);
  ui::Divider();
  forum::ToggleRow("membership", "Require membership", "Must have an active license to browse",
            &settings.require_membership, editable);
  ui::EndCard();
  ui::Spacing(8);

  ui::BeginCard("plinks", 0, -1);
  ui::Heading("Social links");
  ui::TextInputOptions options;
  options.read_only = !editable;
  // Links go two to a row: six links give rows starting at 0, 2 and 4. The min covers an odd
  // count, where the last row holds one field.
  for (size_t row = 0; row < portal::kSocialLinkCount; row += 2) {
    ui::BeginColumns(2, t.spacing, nullptr);
    for (size_t i = row; i < std::min(row + 2, portal::kSocialLinkCount); ++i) {
      if (i != row) ui::NextColumn();
      options.placeholder = portal::kSocialLinks[i].placeholder;
      ui::TextField(portal::kSocialLinks[i].label, settings.links[i], options);
    }
    ui::EndColumns();
  }
  if (editable) {
    ui::Spacing(6);
    ui::BeginRow(t.button_height);
    const char* save_label = settings_saving ? "Saving..." : "Save";
    // Right-aligns a block as wide as both buttons plus one gap.
    ui::AlignRight(ui::CalcButtonWidth(save_label, kSaveGlyph) + ui::CalcButtonWidth("Reset", 0) +
                   t.spacing);
    // Reset only puts the defaults back on screen; nothing is sent until Save.
    if (ui::Button("Reset", ui::ButtonVariant::Ghost, 0, 0, true)) {
      settings = portal::PortalSettings{};
    }
    // Save also needs the settings to be held, which rules out a failed load's defaults.
    if (ui::Button(save_label, ui::ButtonVariant::Primary, kSaveGlyph, 0,
                   !settings_saving && settings_read.held())) {
      SaveSettings();
    }
    ui::EndRow();
  }
  ui::EndCard();
}

// ---- [SECTION] oauth ----

void PortalTab::DrawOAuth() {
  const ui::Theme& t = ui::GetTheme();
  const bool editable = CanEdit(forum::kOAuth);
  // The instructions and domain preview draw before the load answers; only the provider cards wait
  // for it.
  DrawSectionTitle("OAuth providers", "Let customers sign in to your portal with existing accounts");

  ui::BeginCard("oauthSetup", 0, -1);
  ui::Heading("How to enable social login");
  for (const char* line :
       {"1. Create an OAuth application using the developer console link in a provider card.",
        "2. Register that provider's full callback URL there. Match https, www, and the path "
        "exactly.",
        "3. Paste its Client ID and Client secret here, enable its switch, then click Save OAuth.",
        "4. Open your customer portal, sign out, and try the provider's sign-in button."}) {
    ui::TextWrappedMuted(line);
  }
  ui::Spacing(6);
  ui::TextWrappedMuted(
      "Client ID identifies the OAuth application. Client secret is its private credential. "
      "Leave the secret blank to keep a saved one; enter a value to replace it. Switch off and "
      "save to disable a provider. Reload discards unsaved edits.");
  ui::EndCard();
  ui::Spacing(6);

  ui::BeginCard("callbackDomain", 0, -1);
  ui::Heading("Public API domain for callback URLs");
  // No read_only is set, so even viewers can type a domain, since it only changes the preview.
  ui::TextInputOptions domain;
  domain.monospace = true;
  domain.placeholder = "https://api.example.com";
  ui::TextField("API domain", api_domain, domain);
  ui::TextWrappedMuted(
      "Use the public domain serving your Velmora API, matching the server's configured OAuth "
      "base URL. This field only previews URLs; it is not saved and does not change the server "
      "configuration. Copy the full URL from each provider card.");
  ui::EndCard();
  ui::Spacing(6);

  if (!oauth_read.answered()) {
    DrawSkeletonCards("Loading OAuth settings...", kSkeletonCards);
    return;
  }
  for (const portal::OAuthProvider& provider : oauth_providers) {
    ui::PushId(provider.name);
    DrawProvider(provider, editable);
    ui::Spacing(6);
    ui::PopId();
  }

  ui::Spacing(8);
  ui::BeginRow(t.button_height);
  const char* save_label = oauth_saving ? "Saving..." : "Save OAuth";
  float width = ui::CalcButtonWidth("Reload", kRefreshGlyph);
  // The block's width counts the Save button only when it is drawn.
  if (editable) width += ui::CalcButtonWidth(save_label, kSaveGlyph) + t.spacing;
  ui::AlignRight(width);
  // Reload is always available. A successful reload discards unsaved edits and typed secrets.
  if (ui::Button("Reload", ui::ButtonVariant::Ghost, kRefreshGlyph, 0, true)) LoadOAuth();
  if (editable &&
      ui::Button(save_label, ui::ButtonVariant::Primary, kSaveGlyph, 0,
                 !oauth_saving && oauth_read.held())) {
    SaveOAuth();
  }
  ui::EndRow();
}

void PortalTab::DrawProvider(const portal::OAuthProvider& provider, bool editable) {
  const ui::Theme& t = ui::GetTheme();
  // Looked up by name, adding an empty entry when the config has none for this provider.
  portal::OAuthProviderConfig& entry = oauth_config[provider.name];
  ui::BeginCard("prov", 0, 14);
  ui::BeginRow(30);
  const float name_w =
      ui::GetTextSystem()->MeasureText(provider.display_name, kFontSemibold, t.font_size) + 4;
  const Rect name = ui::NextItemRect(name_w, 30);
  ui::TextCut(Vec2{name.x, name.y + 6}, provider.display_name, name.w, kFontSemibold, t.font_size,
              t.text);
  if (entry.has_secret) ui::Badge("secret set", t.success, t.success_soft);
  ui::AlignRight(44);
  // The switch works on a copy that is written back only when editable. For viewers the switch
  // shows the stored value again on the next frame.
  bool on = entry.enabled;
  if (ui::Switch("##on", on) && editable) entry.enabled = on;
  ui::EndRow();

  ui::TextInputOptions options;
  options.read_only = !editable;
  ui::BeginColumns(2, t.spacing, nullptr);
  options.monospace = true;
  options.placeholder = provider.client_id_example;
  ui::TextField("Client ID", entry.client_id, options);
  ui::NextColumn();
  options.monospace = false;
  options.password = true;
  // Shows the stored-secret text when the service holds one, else the provider's example.
  const std::string secret_placeholder =
      portal::SecretPlaceholder(entry.has_secret, provider.client_secret_example);
  options.placeholder = secret_placeholder;
  ui::TextField("Client secret", entry.client_secret, options);
  ui::EndColumns();

  ui::Spacing(8);
  if (!provider.console_url.empty() && ui::Link("Open developer console")) {
    ui::OpenInBrowser(provider.console_url);
  }
  if (!provider.setup_help.empty()) ui::TextWrappedMuted(provider.setup_help);
  ui::Spacing(4);
  ui::Caption("Redirect / callback URL");
  const std::string url = CallbackUrl(provider);
  // Whole, over as many lines as it needs: it has to be registered character for character.
  TextEngine* te = ui::GetTextSystem();
  // The URL is wrapped to the width left after the copy button, never narrower than 40, so it is
  // shown whole rather than cut.
  const std::vector<std::string> lines =
      te->WrapText(url, kFontMono, t.font_size_small, std::max(ui::AvailableWidth() - 40, 40.0f));
  const float line_h = te->LineHeight(kFontMono, t.font_size_small);
  // Each line takes a line height plus 16 of padding, with at least 30: three lines of 14 give 58.
  const float height = std::max(30.0f, static_cast<float>(lines.size()) * line_h + 16);
  ui::BeginRow(height);
  const Rect area = ui::NextItemRect(-40, height);
  for (size_t i = 0; i < lines.size(); ++i) {
    te->DrawText(ui::GetRenderer(), {area.x, area.y + 8 + static_cast<float>(i) * line_h},
                 lines[i], kFontMono, t.font_size_small, t.text_muted);
  }
  ui::AlignRight(30);
  if (ui::IconButton("copycb", kCopyGlyph, "Copy callback URL", ui::kIconDefaultColour, 30)) {
    // Copies the unwrapped URL, not the drawn lines.
    ui::CopyToClipboard(url, "Callback URL copied");
  }
  ui::EndRow();
  ui::EndCard();
}

// ---- [SECTION] discord ----

void PortalTab::DrawDiscord() {
  const bool editable = CanEdit(forum::kDiscord);
  // Polling runs from the draw, so it stops whenever another section or tab is shown.
  PollSync();
  DrawSectionTitle("Discord role sync",
                   "Auto-assign Discord server roles from user roles and active subscriptions");
  DrawServerCard(editable);
  DrawMappings(editable);
}

void PortalTab::DrawServerCard(bool editable) {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginCard("dserver", 0, -1);
  ui::Heading("Server");
  // The connected line appears only when the service gave a guild name; a typed guild ID alone
  // does not show it.
  if (!discord.guild_name.empty()) {
    ui::BeginRow(26);
    const Rect area = ui::NextItemRect(ui::AvailableWidth(), 26);
    ui::DrawIcon(Rect{area.x, area.y + 5, 16, 16}, kCheckGlyph, t.success, 14);
    ui::TextCut(Vec2{area.x + 22, area.y + 5}, "Connected: " + discord.guild_name, area.w - 22,
                kFontRegular, t.font_size, t.success);
    ui::EndRow();
    ui::Spacing(2);
  }
  ui::TextInputOptions options;
  options.read_only = !editable;
  ui::BeginColumns(2, t.spacing, nullptr);
  options.monospace = true;
  options.numeric = true;
  options.placeholder = "123456789012345678";
  ui::TextField("Guild ID", discord.guild_id, options);
  ui::NextColumn();
  options.monospace = false;
  options.numeric = false;
  options.password = true;
  options.placeholder =
      discord.has_bot_token ? portal::kStoredSecretPlaceholder : "Enter your bot token";
  ui::TextField("Bot token", bot_token, options);
  ui::EndColumns();

  ui::Spacing(4);
  ui::BeginRow(28);
  // Same copy pattern as the OAuth switch: a viewer's click is not stored.
  const auto check = [editable](const char* label, bool* value) {
    bool copy = *value;
    if (ui::Checkbox(label, copy) && editable) *value = copy;
  };
  check("Sync on link", &discord.sync_on_link);
  ui::NextItemRect(2, 28);
  check("Sync on subscription change", &discord.sync_on_subscription_change);
  ui::NextItemRect(2, 28);
  check("Remove roles on expire", &discord.remove_roles_on_expire);
  ui::EndRow();

  if (editable) {
    ui::Spacing(6);
    ui::BeginRow(t.button_height);
    // Counts as connected when a guild name, stored token or any mapping exists, and only then is
    // Disconnect offered.
    const bool connected =
        !discord.guild_name.empty() || discord.has_bot_token || !discord_mappings.Empty();
    const char* save_label = discord_saving ? "Saving..." : "Save";
    float width = ui::CalcButtonWidth(save_label, kSaveGlyph);
    if (connected) width += ui::CalcButtonWidth("Disconnect", kDisconnectGlyph) + t.spacing;
    ui::AlignRight(width);
    if (connected && ui::Button("Disconnect", ui::ButtonVariant::DangerGhost, kDisconnectGlyph, 0,
                                !discord_saving)) {
      AskDisconnect();
    }
    // Save waits until the connection is held, so defaults from a failed read cannot overwrite it.
    if (ui::Button(save_label, ui::ButtonVariant::Primary, kSaveGlyph, 0,
                   !discord_saving && discord_read.held())) {
      SaveDiscord();
    }
    ui::EndRow();
  }
  ui::EndCard();
  ui::Spacing(8);
}

// ---- [SECTION] mappings and sync ----

void PortalTab::DrawMappings(bool editable) {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginCard("dmap", 0, -1);
  ui::BeginRow(34);
  // Room for the progress text only while a sync runs, so the buttons stay at the right edge.
  float reserved = ui::CalcButtonWidth("Refresh roles", kRefreshGlyph);
  if (editable) {
    reserved += t.spacing + (sync_in_progress ? 16 + t.spacing + 160
                                              : ui::CalcButtonWidth("Sync all roles", kSyncGlyph));
  }
  // The title gets the row minus the reserved block and one gap.
  const Rect title = ui::NextItemRect(-(reserved + t.spacing), 34);
  ui::TextCut(Vec2{title.x, title.y + 6}, "Role mappings", title.w, kFontSemibold,
              t.font_size_title, t.text);
  ui::AlignRight(reserved);
  // Viewers may refresh roles too; the button is disabled while a roles load is open.
  if (ui::Button("Refresh roles", ui::ButtonVariant::Ghost, kRefreshGlyph, 0, !roles_loading)) {
    LoadRoles(true);
  }
  if (editable) {
    if (sync_in_progress) {
      ui::Spinner(16);
      const std::string status = portal::SyncStatus(sync_progress);
      const Rect area = ui::NextItemRect(160, 34);
      ui::TextCut(Vec2{area.x, area.y + 9}, status, area.w, kFontRegular, t.font_size,
                  t.text_muted);
    } else if (ui::Button("Sync all roles", ui::ButtonVariant::Secondary, kSyncGlyph, 0, true)) {
      SyncAll();
    }
  }
  ui::EndRow();
  ui::Spacing(6);
  bool retry = false;
  // Ready draws the loading or failure state. When it reports a retry, the Discord load is sent
  // again, and the form and table draw only once it is ready.
  const bool ready = discord_read.Ready("Loading Discord settings...", &retry,
                                        kSkeletonCaptionOnly);
  if (retry) LoadDiscord();
  if (!ready) {
    ui::EndCard();
    return;
  }

  // Built each frame as parallel lists, so a role's name sits at the same index as its ID.
  std::vector<std::string> role_ids;
  std::vector<std::string> role_names;
  for (size_t i = 0; i < discord_roles.Size(); ++i) {
    role_ids.push_back(discord_roles.At(i).Get("id").ToString());
    role_names.push_back(discord_roles.At(i).Get("name").ToString());
  }
  if (editable) DrawMappingForm(role_ids, role_names);
  DrawMappingTable(editable);
  ui::EndCard();
}

void PortalTab::DrawMappingForm(const std::vector<std::string>& role_ids,
                                const std::vector<std::string>& role_names) {
  const ui::Theme& t = ui::GetTheme();
  ui::FieldLabel("Conditions");
  ui::BeginRow(26);
  const float roles_w =
      ui::GetTextSystem()->MeasureText("Roles", kFontRegular, t.font_size_small) + 8;
  const Rect roles_label = ui::NextItemRect(roles_w, 26);
  ui::TextCut(Vec2{roles_label.x, roles_label.y + 6}, "Roles", roles_w, kFontRegular,
              t.font_size_small, t.text_faint);
  // Role keys are walked from last to first, so the checkboxes appear in reverse table order.
  for (size_t k = forum::kRoleKeys.size(); k-- > 0;) {
    const std::string key = forum::kRoleKeys[k];
    const auto found = std::find(selected_roles.begin(), selected_roles.end(), key);
    bool ticked = found != selected_roles.end();
    if (ui::Checkbox(std::string(forum::kRoleLabels[k]) + "##cr", ticked)) {
      // Ticking appends the key and unticking removes every copy of it.
      if (ticked) {
        selected_roles.push_back(key);
      } else {
        selected_roles.erase(std::remove(selected_roles.begin(), selected_roles.end(), key),
                             selected_roles.end());
      }
    }
    ui::NextItemRect(2, 26);
  }
  ui::EndRow();
  ui::BeginRow(20);
  const Rect subs_label = ui::NextItemRect(ui::AvailableWidth(), 20);
  ui::TextCut(Vec2{subs_label.x, subs_label.y + 3}, "Subscriptions", subs_label.w, kFontRegular,
              t.font_size_small, t.text_faint);
  ui::EndRow();
  // Ticks subscription names into selected_subscriptions; with no names it shows the given
  // caption.
  CheckboxList("condsubs", subscription_names, &selected_subscriptions,
               "No subscriptions defined");

  ui::Spacing(6);
  ui::BeginColumns(3, t.spacing, nullptr);
  ui::FieldLabel("Discord role");
  if (!role_ids.empty()) {
    // The combo shows names but stores the ID in mapping_role_id.
    ui::ComboString("##drole", mapping_role_id, role_ids, &role_names, 0);
  } else {
    // Explains the missing roles: a load is open, a token is stored and roles can be fetched, or a
    // guild and token must be saved first.
    ui::Caption(roles_loading           ? "Loading roles..."
                : discord.has_bot_token ? "Click Refresh roles to load"
                                        : "Save a guild and bot token first");
  }
  ui::NextColumn();
  ui::FieldLabel("Logic");
  ui::ComboString("##logic", condition_type, kLogicIds, &kLogicLabels, 0);
  ui::NextColumn();
  ui::FieldLabel(" ");
  // Disabled while a post is open; AddMapping checks the same flag too.
  if (ui::Button(mapping_adding ? "Adding..." : "Add mapping", ui::ButtonVariant::Primary,
                 kAddGlyph, 0, !mapping_adding)) {
    AddMapping(role_ids, role_names);
  }
  ui::EndColumns();
  ui::Spacing(8);
}

void PortalTab::DrawMappingTable(bool editable) {
  const ui::Theme& t = ui::GetTheme();
  const size_t n = discord_mappings.Size();
  if (n == 0) {
    ui::Caption("No mappings configured");
    return;
  }
  // Each row takes 44 plus 42 for the header. The height is capped at the space left minus 300,
  // but never below room for three rows, which is 174. For example, ten mappings need 482; with
  // 600 available the table gets 300 and scrolls.
  const float rows = static_cast<float>(n) * 44 + 42;
  const float height = std::min(rows, std::max(ui::AvailableHeight() - 300, 3 * 44.0f + 42));
  ui::BeginTable("mappings", {{"Conditions", 0}, {"Logic", 70}, {"Discord role", 0}, {"", 48}},
                 static_cast<int32_t>(n), height, 0);
  int32_t row = 0;
  while (ui::TableNextRow(&row)) {
    const json::Value& m = discord_mappings.At(static_cast<size_t>(row));
    ui::TableNextColumn();
    float used = 0;
    const float room = ui::AvailableWidth();
    // Badges stop at the first one that would overflow the cell, each counted with its trailing
    // gap.
    for (const std::string& name : portal::MappingConditionNames(m)) {
      used += ui::CalcBadgeWidth(ToUpper(name)) + t.spacing;
      if (used > room) break;
      // A name that is not a role key is taken as a subscription and drawn in the warning colour.
      // Admin is drawn as danger, moderator as info, and other roles muted.
      const bool role =
          std::find(forum::kRoleKeys.begin(), forum::kRoleKeys.end(), name) != forum::kRoleKeys.end();
      const Color colour = !role              ? t.warning
                           : name == "admin"     ? t.danger
                           : name == "moderator" ? t.info
                                                 : t.text_muted;
      ui::Badge(ToUpper(name), colour, ui::WithAlpha(colour, 0.12f));
    }
    ui::TableNextColumn();
    // Only "any" shows OR; every other value, including a missing one, shows AND.
    ui::TableCell(m.Get("condition_type").ToString() == "any" ? "OR" : "AND", t.text_faint,
                  kFontRegular);
    ui::TableNextColumn();
    const std::string role_id = m.Get("discord_role_id").ToString();
    ui::TableCell(FirstNonEmpty({m.Get("discord_role_name").ToString(), role_id}), t.info,
                  kFontMedium);
    ui::TableNextColumn();
    if (editable) {
      // The row index keeps each row's delete button distinct.
      ui::PushIdInt(row);
      // A click is ignored while that role's removal is still open.
      if (ui::IconButton("del", kDeleteGlyph, "Remove mapping", t.danger, 30) &&
          removing.count(role_id) == 0) {
        AskRemoveMapping(m);
      }
      ui::PopId();
    }
  }
  ui::EndTable();
}

}  // namespace

namespace portal {

std::unique_ptr<Tab> MakeTab(DashboardScreen& owner) { return std::make_unique<PortalTab>(owner); }

bool ShowPortalSection(Tab& tab, std::string_view section) {
  // Returns false when the tab is not a PortalTab, as well as when the section is refused.
  auto* portal_tab = dynamic_cast<PortalTab*>(&tab);
  return portal_tab && portal_tab->ShowSection(section);
}

bool OpenPortalDialog(Tab& tab, std::string_view dialog) {
  auto* portal_tab = dynamic_cast<PortalTab*>(&tab);
  return portal_tab && portal_tab->OpenDialog(dialog);
}

}  // namespace portal
