// The Files tab and its dialogs in the real window under Xvfb against devservice's demo data, in
// both themes: screenshots/tab_files_* in the build folder.
#include <gtest/gtest.h>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/files/files_tab.h"

namespace {

TEST(FilesDisplay, TheTabAndItsDialogsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    const char* dialog;
  } shots[] = {
      {"tab_files", nullptr},
      {"tab_files_add", "add"},
      {"tab_files_edit", "edit"},  // the seeded proxy with a stored decryption key
      {"tab_files_delete", "delete"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Files;
    if (s.dialog) {
      const char* dialog = s.dialog;
      shot.prepare = [dialog](App& app) {
        Tab* files = app.dashboard->GetTab(TabId::Files);
        ASSERT_NE(files, nullptr);
        EXPECT_TRUE(OpenFilesDialog(*files, dialog)) << dialog;
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    apptest::ExpectDashboardShown(pixels.dark, false, s.dialog != nullptr);
    apptest::ExpectDashboardShown(pixels.light, true, s.dialog != nullptr);
  }
}

// A read again of the application data that failed, said above the proxies kept.
TEST(FilesDisplay, AFailedReadAgainAboveTheRowsKept) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  apptest::Shot shot;
  shot.name = "tab_files_read_failed";
  shot.tab = TabId::Files;
  shot.prepare = [&service](App& app) {
    service.FailRead("/api/applications/1/manage", "Application data is offline");
    app.dashboard->ReloadManage({});
  };
  shot.ready = [](App& app) { return !app.dashboard->reload_error.empty(); };
  const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
  apptest::ExpectDashboardShown(pixels.dark, false, false);
  apptest::ExpectDashboardShown(pixels.light, true, false);
}

}  // namespace
