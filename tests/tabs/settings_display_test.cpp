// The Settings and Statistics tabs in the real window under Xvfb against devservice's demo data,
// in both themes: screenshots/tab_settings_* and tab_statistics_*.
#include <gtest/gtest.h>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::Brightness;

TEST(OperationsDisplay, SettingsAndStatisticsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  // Each run starts from the reset service, so both tabs are captured from the same data whatever
  // earlier tests changed.
  service.Reset();
  const struct {
    const char* name;
    int tab;
  } shots[] = {
      {"tab_settings", TabId::Settings},
      {"tab_statistics", TabId::Statistics},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = s.tab;
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      // An empty pixel buffer is how a capture that gave up waiting comes back, so the size and
      // brightness checks are skipped for it.
      ASSERT_FALSE(p.rgba.empty()) << "the tab never settled";
      EXPECT_EQ(p.width, 1360);
      // The same spot is sampled in both themes: above 170 in light and below 80 in dark, a gap
      // wide enough that neither theme passes for the other.
      const int sidebar = Brightness(p, 120, 400);
      if (light) {
        EXPECT_GT(sidebar, 170);
      } else {
        EXPECT_LT(sidebar, 80);
      }
    }
  }
}

}  // namespace
