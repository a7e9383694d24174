#include "screens/tab.h"

#include <array>

#include "tabs/overview/overview_tab.h"

namespace {

// The factories of the tabs this build holds, by identifier.
constexpr std::array<TabFactory, kTabCount> BuiltFactories() {
  std::array<TabFactory, kTabCount> f{};
  f[TabId::Overview] = &MakeOverviewTab;
  return f;
}
constexpr std::array<TabFactory, kTabCount> kBuiltFactories = BuiltFactories();

std::array<TabFactory, kTabCount> g_test_factories = {};

}  // namespace

TabFactory GetTabFactory(int id) {
  if (id < 0 || id >= kTabCount) return nullptr;
  const size_t i = static_cast<size_t>(id);
  return g_test_factories[i] ? g_test_factories[i] : kBuiltFactories[i];
}

void SetTabFactoryForTesting(int id, TabFactory factory) {
  if (id >= 0 && id < kTabCount) g_test_factories[static_cast<size_t>(id)] = factory;
}
