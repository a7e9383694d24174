// What the signed-in user may do in one application: the service's flags, with its coarse
// "manage_" grants expanded into the fine "can_view_"/"can_edit_" flags every element tests, the
// owner rule, and which dashboard tabs are offered.
#pragma once

#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/json.h"

struct DashboardPermissions {
  json::Value flags;  // an Object; Null before the first load (nothing granted)
  bool is_owner = false;

  // Sets the fine flags that a coarse grant implies, unless the service sent any of them itself
  // (an explicit false included).
  static void Normalise(json::Value& permissions);
  // The coarse grants Normalise expands, each once.
  static const std::vector<std::string_view>& CoarseGrants();

  // The owner may do everything; anyone else only what a flag that is the JSON true grants.
  bool Has(std::string_view key) const;
  // False for an empty list, also for the owner.
  bool HasAny(std::initializer_list<std::string_view> keys) const;
  // Whether the dashboard's navigation offers the tab (0 Overview ... 18 Backup & restore).
  bool IsTabVisible(int tab) const;
};
