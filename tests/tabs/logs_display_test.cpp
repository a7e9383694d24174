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

int Brightness(const platform::Capture& pixels, int x, int y) {
  const display::Pixel p = display::At(pixels, x, y);
  return (p.r + p.g + p.b) / 3;
}

// The sidebar is drawn in the theme; with the detail open, the dim overlay darkens it.
void ExpectShown(const platform::Capture& pixels, bool light, bool dimmed) {
  ASSERT_FALSE(pixels.rgba.empty()) << "the log never arrived";
  EXPECT_EQ(pixels.width, 1360);
  const int sidebar = Brightness(pixels, 120, 400);
  if (light && !dimmed) {
    EXPECT_GT(sidebar, 170);
  } else if (light) {
    EXPECT_LT(sidebar, 170) << "under the modal's overlay";
  } else {
    EXPECT_LT(sidebar, 80);
  }
}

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
    ExpectShown(pixels.dark, false, s.detail);
    ExpectShown(pixels.light, true, s.detail);
  }
}

}  // namespace
