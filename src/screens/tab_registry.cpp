/*
 * Maps each tab identifier to the factory that builds its tab. A constant table is fixed at
 * compile time, and two mutable per-slot tables let tests swap in a factory or hide a tab.
 * GetTabFactory consults them in the order removed, then override, then built.
 */
#include "screens/tab.h"

#include <array>

#include "tabs/access_keys/access_keys_tab.h"
#include "tabs/api_responses/api_responses_tab.h"
#include "tabs/backup/backup_tab.h"
#include "tabs/blacklist/blacklist_tab.h"
#include "tabs/chat/chat_tab.h"
#include "tabs/collaborators/collaborators_tab.h"
#include "tabs/files/files_tab.h"
#include "tabs/forum/forum_tab.h"
#include "tabs/hwid/hwid_tab.h"
#include "tabs/keys/keys_tab.h"
#include "tabs/logs/logs_tab.h"
#include "tabs/overview/overview_tab.h"
#include "tabs/portal/portal_tab.h"
#include "tabs/settings/settings_tab.h"
#include "tabs/statistics/stats_tab.h"
#include "tabs/subscriptions/subscriptions_tab.h"
#include "tabs/users/users_tab.h"
#include "tabs/variables/variables_tab.h"

namespace {

// The factories of the tabs this build holds, by identifier.
constexpr std::array<TabFactory, kTabCount> BuiltFactories() {
  // Value-initialised, so a slot not assigned below stays null and GetTabFactory returns null for
  // it.
  std::array<TabFactory, kTabCount> f{};
  f[TabId::Overview] = &MakeOverviewTab;
  f[TabId::Keys] = &MakeKeysTab;
  f[TabId::Users] = &MakeUsersTab;
  f[TabId::Subscriptions] = &MakeSubscriptionsTab;
  f[TabId::AuditLogs] = &MakeAuditLogsTab;
  f[TabId::AppLogs] = &MakeAppLogsTab;
  f[TabId::AccessKeys] = &MakeAccessKeysTab;
  f[TabId::Collaborators] = &MakeCollaboratorsTab;
  f[TabId::Settings] = &MakeSettingsTab;
  f[TabId::Statistics] = &MakeStatsTab;
  f[TabId::Hwid] = &MakeHwidTab;
  f[TabId::Blacklist] = &MakeBlacklistTab;
  f[TabId::Chat] = &MakeChatTab;
  f[TabId::Files] = &MakeFilesTab;
  f[TabId::ApiResponses] = &MakeResponsesTab;
  f[TabId::Variables] = &MakeVariablesTab;
  f[TabId::Backup] = &MakeBackupTab;
  f[TabId::Forum] = &MakeForumTab;
  f[TabId::Portal] = &portal::MakeTab;
  return f;
}
// Evaluated as a constant expression, so the table is complete before any code runs and depends on
// no start-up order.
constexpr std::array<TabFactory, kTabCount> kBuiltFactories = BuiltFactories();

std::array<TabFactory, kTabCount> g_test_factories = {};
std::array<bool, kTabCount> g_removed_for_testing = {};

}  // namespace

TabFactory GetTabFactory(int id) {
  // Identifiers outside 0..kTabCount-1, negative ones included, yield null rather than indexing
  // past the arrays.
  if (id < 0 || id >= kTabCount) return nullptr;
  const size_t i = static_cast<size_t>(id);
  // Removal outranks an override: a removed tab has no factory even when one was set for it.
  if (g_removed_for_testing[i]) return nullptr;
  return g_test_factories[i] ? g_test_factories[i] : kBuiltFactories[i];
}

void SetTabFactoryForTesting(int id, TabFactory factory) {
  if (id < 0 || id >= kTabCount) return;
  g_test_factories[static_cast<size_t>(id)] = factory;
  // Setting a factory also undoes an earlier removal of that slot. Setting null brings back the
  // built factory, because GetTabFactory falls back on it when the override is null.
  g_removed_for_testing[static_cast<size_t>(id)] = false;
}

void RemoveTabForTesting(int id) {
  // An out-of-range identifier is silently ignored.
  if (id >= 0 && id < kTabCount) g_removed_for_testing[static_cast<size_t>(id)] = true;
}
