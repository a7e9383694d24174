// The Portal tab's sections and confirmations in the real window under Xvfb against devservice's
// demo data, in both themes: screenshots/tab_portal_* in the build folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/portal/portal_tab.h"

namespace {

TEST(PortalDisplay, TheSectionsAndConfirmationsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  // A collaborator who may only look at the Discord section sees the mapping table at once.
  service.Control("POST", "collaborators",
                  R"({"app_id": 1, "username": "bob", "role": "support", "permissions":)"
                  R"( {"can_view_discord_roles": true}})");
  const struct {
    const char* name;
    const char* section;
    const char* dialog;
    const char* login;
  } shots[] = {
      {"tab_portal", "settings", nullptr, "demo"},
      {"tab_portal_oauth", "oauth", nullptr, "demo"},
      {"tab_portal_discord", "discord", nullptr, "demo"},
      {"tab_portal_discord_viewer", "discord", nullptr, "bob"},
      {"tab_portal_disconnect", "discord", "disconnect", "demo"},
      {"tab_portal_remove_mapping", "discord", "remove-mapping", "demo"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Portal;
    shot.login = s.login;
    shot.password = std::string(s.login) + "-password";
    shot.application = "Nebula Launcher";
    const char* section = s.section;
    const char* dialog = s.dialog;
    // The confirmations need the section's data: opened once it has arrived, then given a few
    // frames to settle; each theme's run starts over.
    auto frames_open = std::make_shared<int>(-1);
    shot.prepare = [section, frames_open](App& app) {
      *frames_open = -1;
      Tab* tab = app.dashboard->GetTab(TabId::Portal);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(portal::ShowPortalSection(*tab, section)) << section;
    };
    if (dialog) {
      shot.ready = [dialog, frames_open](App& app) {
        if (*frames_open < 0) {
          Tab* tab = app.dashboard->GetTab(TabId::Portal);
          EXPECT_TRUE(tab && portal::OpenPortalDialog(*tab, dialog)) << dialog;
          *frames_open = 0;
        }
        return ++*frames_open > 3;
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    apptest::ExpectDashboardShown(pixels.dark, false, s.dialog != nullptr);
    apptest::ExpectDashboardShown(pixels.light, true, s.dialog != nullptr);
  }
}

}  // namespace
