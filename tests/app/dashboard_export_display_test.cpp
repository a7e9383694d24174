// The export menu open in a tab header, in the real window under Xvfb against devservice's demo
// data, in both themes: screenshots/dashboard_export_dark.png and _light.png.
#include <gtest/gtest.h>

#include <memory>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab.h"
#include "ui/layout.h"
#include "ui/popup.h"

namespace {

bool g_open_menu = false;

// The header the keys tab draws; opens the menu once when asked, as a click on "Export" would.
class ExportHeaderTab final : public Tab {
 public:
  using Tab::Tab;
  void Draw() override {
    DrawTabHeader("Licence keys", "Every key of the application", owner().ExportButtonWidth(true));
    owner().DrawExportMenu(true);
    if (g_open_menu) ui::OpenPopup("export");
    g_open_menu = false;
    ui::EndRow();
  }
  static std::unique_ptr<Tab> Make(DashboardScreen& owner) {
    return std::make_unique<ExportHeaderTab>(owner);
  }
};

using apptest::Brightness;

TEST(DashboardExportDisplay, TheOpenMenuInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  SetTabFactoryForTesting(TabId::Keys, &ExportHeaderTab::Make);
  apptest::Shot shot;
  shot.name = "dashboard_export";
  shot.tab = TabId::Keys;
  shot.prepare = [](App&) { g_open_menu = true; };
  shot.ready = [](App&) { return !g_open_menu; };
  const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
  SetTabFactoryForTesting(TabId::Keys, nullptr);

  ASSERT_FALSE(pixels.dark.rgba.empty());
  ASSERT_FALSE(pixels.light.rgba.empty());
  EXPECT_LT(Brightness(pixels.dark, 120, 400), 80);
  EXPECT_GT(Brightness(pixels.light, 120, 400), 170);
}

}  // namespace
