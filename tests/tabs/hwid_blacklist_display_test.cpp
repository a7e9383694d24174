// The HWID and Blacklist tabs and their confirmations in the real window under Xvfb against
// devservice's demo data, in both themes: screenshots/tab_hwid_* and tab_blacklist_* in the build
// folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/blacklist/blacklist_tab.h"
#include "tabs/hwid/hwid_tab.h"

namespace {

using apptest::Brightness;

// Lines of the content pane, between the header and the window's foot, that show something
// against the card or table they lie on: text, fields, row separators. An empty pane shows none.
int BusyLines(const platform::Capture& pixels) {
  int busy = 0;
  for (int y = 140; y < pixels.height - 40; y += 4) {
    const int ground = Brightness(pixels, 290, y);
    for (int x = 298; x < 1280; x += 3) {
      if (std::abs(Brightness(pixels, x, y) - ground) > 24) {
        ++busy;
        break;
      }
    }
  }
  return busy;
}

void ExpectShown(const platform::Capture& pixels, bool light, bool dimmed) {
  ASSERT_FALSE(pixels.rgba.empty()) << "the tab never settled";
  EXPECT_EQ(pixels.width, 1360);
  // The sidebar is drawn in the theme; under a dialog the overlay darkens it.
  const int sidebar = Brightness(pixels, 120, 400);
  if (light && !dimmed) {
    EXPECT_GT(sidebar, 170);
  } else if (light) {
    EXPECT_LT(sidebar, 170) << "under the dialog's overlay";
  } else {
    EXPECT_LT(sidebar, 80);
  }
  // The policy and the customers, or the form and the entries, fill the pane.
  EXPECT_GT(BusyLines(pixels), 40) << "an empty pane";
}

TEST(HwidBlacklistDisplay, BothTabsAndTheirConfirmationsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    int tab;
    std::function<bool(Tab&)> open;  // null: the tab alone
  } shots[] = {
      {"tab_hwid", TabId::Hwid, nullptr},
      {"tab_hwid_reset_all", TabId::Hwid, [](Tab& t) { return OpenHwidDialog(t, "reset_all"); }},
      {"tab_blacklist", TabId::Blacklist, nullptr},
      {"tab_blacklist_delete", TabId::Blacklist,
       [](Tab& t) { return OpenBlacklistDialog(t, "delete", 0); }},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = s.tab;
    if (s.open) {
      const int tab = s.tab;
      const std::function<bool(Tab&)> open = s.open;
      shot.prepare = [tab, open](App& app) {
        Tab* t = app.dashboard->GetTab(tab);
        ASSERT_NE(t, nullptr);
        EXPECT_TRUE(open(*t));
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    ExpectShown(pixels.dark, false, s.open != nullptr);
    ExpectShown(pixels.light, true, s.open != nullptr);
  }
}

}  // namespace
