#include "screens/dashboard/dashboard_screen.h"

#include "app/app.h"
#include "core/text.h"
#include "screens/account_menu.h"
#include "ui/app_shell.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/popup.h"

namespace {

constexpr uint32_t kIconApps = 0xE71D;
constexpr float kContentMaxWidth = 1200;

}  // namespace

DashboardScreen::DashboardScreen(const json::Value& application)
    : app(application),
      app_id(application.Get("id").ToString()),
      app_name(application.Get("name").AsString()) {
  ReloadManage();
}

DashboardScreen::~DashboardScreen() { alive_.reset(); }

std::string DashboardScreen::AppPath(std::string_view suffix) const {
  return "/api/applications/" + UrlEncode(app_id) + std::string(suffix);
}

void DashboardScreen::ReloadManage() {
  App::Instance()->api.Get(
      AppPath("/manage"), {},
      [this](const ApiResult& result) {
        if (result.ok) {
          app_data = result.data.Get("application");
          json::Value permissions = result.data.Get("permissions");
          if (permissions.kind != json::Kind::Object) permissions = json::Value::Object();
          NormalisePermissions(permissions);
          rights.flags = std::move(permissions);
          rights.is_owner = result.data.Get("user_role").Get("is_owner").AsBool(false);
          error_.clear();
        } else {
          error_ = result.ErrorOr("Could not load the application.");
        }
      },
      alive_);
}

void DashboardScreen::Draw() {
  App* application = App::Instance();
  const std::vector<NavEntry> nav;  // the tabs' rows arrive with the tabs
  const AccountMenu menu = MakeAccountMenu();
  const json::Value* switch_to = nullptr;
  bool go_home = false;
  const std::string role = app.Get("is_owner").AsBool(true) ? "Owner" : "Collaborator";
  DrawAppShell(
      nav, -1, app_name, role, [&menu](Rect footer) { DrawAccountMenu(footer, menu); },
      [&] {
        const json::Value& list = application->Applications();
        for (size_t i = 0; i < list.Size(); ++i) {
          const json::Value& other = list.At(i);
          ui::PushIdInt(static_cast<int64_t>(i));
          const bool current = other.Get("id").ToString() == app_id;
          if (DrawAppSwitcherItem("##switch", other.Get("name").AsString(),
                                  other.Get("is_owner").AsBool(true) ? "Owner" : "Collaborator",
                                  other.Get("image_url").AsString(), current)) {
            switch_to = &other;
          }
          ui::PopId();
        }
        ui::Divider();
        if (ui::MenuItem("All applications", kIconApps, false, true)) go_home = true;
      },
      app.Get("image_url").AsString());

  BeginContentArea("##dashboard", kContentMaxWidth);
  DrawOverview();
  EndContentArea();

  // Leaving replaces this dashboard: the last thing it does in a frame.
  if (switch_to) {
    const json::Value chosen = *switch_to;
    application->OpenDashboard(chosen);
  } else if (go_home) {
    application->GoHome();
  }
}

void DashboardScreen::DrawOverview() {
  DrawPageTitle(app_name, "Application overview");
  if (!error_.empty() && app_data.kind == json::Kind::Null) {
    bool retry = false;
    DrawErrorCard(error_, &retry);
    if (retry) ReloadManage();
    return;
  }
  if (app_data.kind == json::Kind::Null) {
    DrawSkeletonCards("Loading application...", kSkeletonDashboard);
    return;
  }
  ui::BeginCard("##summary", 0, -1);
  DrawKeyValue("Application ID", app_id, true, true);
  DrawKeyValue("Status", app_data.Get("status").AsString(), false, false);
  DrawKeyValue("Owner", app_data.Get("owner_username").AsString(), false, false);
  DrawKeyValue("Keys", app_data.Get("keys_count").ToString(), false, false);
  DrawKeyValue("Users", app_data.Get("customers_count").ToString(), false, false);
  ui::EndCard();
}
