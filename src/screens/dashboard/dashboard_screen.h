// The dashboard of one application: the app shell with the application in the sidebar's header
// (its switcher lists the other applications), the way back to all applications, and the
// application's data loaded from the service for the tabs.
//
//   DashboardScreen(app) -> GET /manage -> app_data -> Draw: shell -> header -> content
#pragma once

#include <memory>
#include <string>

#include "core/api.h"
#include "core/json.h"
#include "screens/dashboard/dashboard_permissions.h"

class DashboardScreen {
 public:
  explicit DashboardScreen(const json::Value& app);
  ~DashboardScreen();
  DashboardScreen(const DashboardScreen&) = delete;
  DashboardScreen& operator=(const DashboardScreen&) = delete;

  void Draw();
  // "/api/applications/" + the application's identifier (a path segment) + suffix.
  std::string AppPath(std::string_view suffix) const;

  // The signed-in user's rights here, from the last load of the application's data.
  static void NormalisePermissions(json::Value& permissions) {
    DashboardPermissions::Normalise(permissions);
  }
  bool HasPermission(std::string_view key) const { return rights.Has(key); }
  bool HasAnyPermission(std::initializer_list<std::string_view> keys) const {
    return rights.HasAny(keys);
  }
  bool IsTabVisible(int tab) const { return rights.IsTabVisible(tab); }

  json::Value app;       // as the home screen listed it
  std::string app_id;    // its "id" as text
  std::string app_name;  // its "name"
  json::Value app_data;  // the "application" object of the last /manage answer
  DashboardPermissions rights;

 private:
  void ReloadManage();
  void DrawOverview();

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::string error_;
};
