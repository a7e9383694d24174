#include "screens/tab.h"

#include <array>

#include "tabs/keys/keys_tab.h"
#include "tabs/logs/logs_tab.h"
#include "tabs/overview/overview_tab.h"
#include "tabs/users/users_tab.h"

namespace {

// The factories of the tabs this build holds, by identifier.
constexpr std::array<TabFactory, kTabCount> BuiltFactories() {
  std::array<TabFactory, kTabCount> f{};
  f[TabId::Overview] = &MakeOverviewTab;
  f[TabId::Keys] = &MakeKeysTab;
  f[TabId::Users] = &MakeUsersTab;
  f[TabId::AuditLogs] = &MakeAuditLogsTab;
  f[TabId::AppLogs] = &MakeAppLogsTab;
  return f;
}
constexpr std::array<TabFactory, kTabCount> kBuiltFactories = BuiltFactories();

std::array<TabFactory, kTabCount> g_test_factories = {};
std::array<bool, kTabCount> g_removed_for_testing = {};

}  // namespace

TabFactory GetTabFactory(int id) {
  if (id < 0 || id >= kTabCount) return nullptr;
  const size_t i = static_cast<size_t>(id);
  if (g_removed_for_testing[i]) return nullptr;
  return g_test_factories[i] ? g_test_factories[i] : kBuiltFactories[i];
}

void SetTabFactoryForTesting(int id, TabFactory factory) {
  if (id < 0 || id >= kTabCount) return;
  g_test_factories[static_cast<size_t>(id)] = factory;
  g_removed_for_testing[static_cast<size_t>(id)] = false;
}

void RemoveTabForTesting(int id) {
  if (id >= 0 && id < kTabCount) g_removed_for_testing[static_cast<size_t>(id)] = true;
}
