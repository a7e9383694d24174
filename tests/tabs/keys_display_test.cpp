// The Keys tab and its main dialogs in the real window under Xvfb against devservice's demo
// data, in both themes: screenshots/tab_keys_* and tab_keys_<dialog>_* in the build folder.
#include <gtest/gtest.h>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/keys/keys_tab.h"

namespace {

TEST(KeysDisplay, TheTabAndItsDialogsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    const char* dialog;
  } shots[] = {
      {"tab_keys", nullptr},
      {"tab_keys_generate", "generate"},
      {"tab_keys_details", "details"},
      {"tab_keys_edit", "edit"},
      {"tab_keys_note", "note"},
      {"tab_keys_ban", "ban"},
      {"tab_keys_ban_replace", "ban_replace"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Keys;
    if (s.dialog) {
      const char* dialog = s.dialog;
      shot.prepare = [dialog](App& app) {
        Tab* keys = app.dashboard->GetTab(TabId::Keys);
        ASSERT_NE(keys, nullptr);
        EXPECT_TRUE(OpenKeysDialog(*keys, dialog)) << dialog;
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    apptest::ExpectDashboardShown(pixels.dark, false, s.dialog != nullptr);
    apptest::ExpectDashboardShown(pixels.light, true, s.dialog != nullptr);
  }
}

}  // namespace
