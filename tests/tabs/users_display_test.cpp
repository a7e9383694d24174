// The Users tab and its dialogs in the real window under Xvfb against devservice's demo data, in
// both themes: screenshots/tab_users_* in the build folder.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/users/users_model.h"
#include "tabs/users/users_tab.h"

namespace {

using users::MenuAction;

using apptest::Brightness;

// The first customer of page 1 with everything the details and the editor show: a hardware
// binding, a grant, a variable and a note.
size_t RichRow(svc::DevService& service) {
  const std::string token = service.SignIn("demo", "demo-password");
  const svc::Reply reply =
      service.Api("GET", "/api/applications/1/customers?page=1&limit=50", {}, token);
  const json::Value& rows = reply.body.Get("customer_accounts");
  for (size_t i = 0; i < rows.Size(); ++i) {
    const json::Value& c = rows.At(i);
    if (!users::ReadHwid(c).current.empty() && c.Get("subscription_grants").Size() > 0 &&
        c.Get("variables").Size() > 0 && !c.Get("note").AsString().empty()) {
      return i;
    }
  }
  ADD_FAILURE() << "no customer on page 1 has a binding, a grant, a variable and a note";
  return 0;
}

TEST(UsersScreenshots, TheTableAndEachDialogInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const size_t row = RichRow(service);
  const struct {
    const char* name;
    bool dialog;
    MenuAction action;
  } shots[] = {
      {"tab_users", false, MenuAction::kNone},
      {"tab_users_details", true, MenuAction::kDetails},
      {"tab_users_editor", true, MenuAction::kEdit},
      {"tab_users_note", true, MenuAction::kNote},
      {"tab_users_ban", true, MenuAction::kBan},
      {"tab_users_reset", true, MenuAction::kResetHwid},
      {"tab_users_delete", true, MenuAction::kDelete},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Users;
    if (s.dialog) {
      const MenuAction action = s.action;
      shot.prepare = [row, action](App& app) {
        Tab* tab = app.dashboard->GetTab(TabId::Users);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(OpenUserDialog(*tab, row, action));
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      ASSERT_FALSE(p.rgba.empty()) << "the customers never arrived";
      EXPECT_EQ(p.width, 1360);
      // The sidebar is drawn in the theme; an open dialog's overlay darkens it.
      const int sidebar = Brightness(p, 120, 400);
      if (!light) {
        EXPECT_LT(sidebar, 80);
      } else if (s.dialog) {
        EXPECT_LT(sidebar, 170) << "under the dialog's overlay";
      } else {
        EXPECT_GT(sidebar, 170);
      }
    }
  }
}

}  // namespace
