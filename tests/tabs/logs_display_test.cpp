// The App Logs and Audit Logs tabs and an entry's detail in the real window under Xvfb against
// devservice's demo data, in both themes: screenshots/tab_audit_logs_*, tab_app_logs_* and
// log_detail_* in the build folder.
#include <gtest/gtest.h>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/logs/logs_tab.h"

namespace {

TEST(LogsDisplay, BothLogsAndAnEntrysDetailInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    int tab;
    bool detail;
    bool json;
  } shots[] = {
      {"tab_audit_logs", TabId::AuditLogs, false, false},
      {"tab_app_logs", TabId::AppLogs, false, false},
      {"log_detail", TabId::AuditLogs, true, false},
      {"log_detail_json", TabId::AppLogs, true, true},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = s.tab;
    if (s.detail) {
      const int tab = s.tab;
      const bool json = s.json;
      shot.prepare = [tab, json](App& app) {
        Tab* logs = app.dashboard->GetTab(tab);
        ASSERT_NE(logs, nullptr);
        EXPECT_TRUE(OpenLogEntryDetail(*logs, 0, json));
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    apptest::ExpectDashboardShown(pixels.dark, false, s.detail);
    apptest::ExpectDashboardShown(pixels.light, true, s.detail);
  }
}

}  // namespace
