// The Backup tab and its rollback confirmation in the real window under Xvfb against devservice's
// demo data, in both themes: screenshots/tab_backup_* in the build folder.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/backup/backup_tab.h"

namespace {

// Each row is captured in both themes against the same demo data. The service is reset once before
// the loop, so every capture starts from that data rather than from what an earlier test left
// behind.
TEST(BackupDisplay, TheTabAndItsDialogsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  // Each row gives the screenshot's name and, if set, the dialog to open before the capture. It
  // also says whether a modal should dim the dashboard, which only the rollback row expects.
  const struct {
    const char* name;
    const char* dialog;
    bool dimmed;
  } shots[] = {
      {"tab_backup", nullptr, false},
      {"tab_backup_encrypt", "encrypt", false},
      {"tab_backup_rollback", "rollback", true},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Backup;
    shot.application = "Nebula Launcher";
    // Rows without a dialog leave prepare unset, so the tab is captured as it first appears.
    if (s.dialog) {
      // The lambda holds its own std::string copy of the dialog name, so it does not refer back
      // into the row.
      const std::string dialog = s.dialog;
      shot.prepare = [dialog](App& app) {
        Tab* tab = app.dashboard->GetTab(TabId::Backup);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(OpenBackupDialog(*tab, dialog)) << dialog;
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    // The second argument names the theme: false here for the dark pixels, true below for the
    // light ones.
    apptest::ExpectDashboardShown(pixels.dark, false, s.dimmed);
    apptest::ExpectDashboardShown(pixels.light, true, s.dimmed);
  }
}

}  // namespace
