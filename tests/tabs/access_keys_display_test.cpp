// The Access Keys tab's four sections, a policy in its editor and the shared confirmation in the
// real window under Xvfb against devservice's demo data, in both themes:
// screenshots/tab_access_keys_* in the build folder.
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/access_keys/access_keys_tab.h"

namespace {

using apptest::Brightness;

// Rows of the content area (right of the sidebar, below the header) where something is drawn
// apart from the background: a section that never filled shows almost none.
int InkedRows(const platform::Capture& pixels) {
  const int background = Brightness(pixels, 1340, 140);
  int rows = 0;
  for (int y = 140; y < 820; y += 4) {
    for (int x = 300; x < 1320; x += 3) {
      if (std::abs(Brightness(pixels, x, y) - background) > 40) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(AccessKeysDisplay, TheSectionsAPolicyEditorAndTheConfirmationInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    const char* view;
    bool dimmed;
  } shots[] = {
      {"tab_access_keys", "integrations", false},
      {"tab_access_keys_policies", "policies", false},
      {"tab_access_keys_issued", "issued", false},
      {"tab_access_keys_activity", "activity", false},
      {"tab_access_keys_policy_editor", "policy_edit", false},
      {"tab_access_keys_confirm", "confirm", true},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::AccessKeys;
    const char* view = s.view;
    shot.prepare = [view](App& app) {
      Tab* tab = app.dashboard->GetTab(TabId::AccessKeys);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(OpenAccessKeysView(*tab, view)) << view;
    };
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      ASSERT_FALSE(p.rgba.empty()) << "the access keys never arrived";
      EXPECT_EQ(p.width, 1360);
      // The sidebar is drawn in the theme; the confirmation's overlay darkens it.
      const int sidebar = Brightness(p, 120, 400);
      if (!light) {
        EXPECT_LT(sidebar, 80);
      } else if (s.dimmed) {
        EXPECT_LT(sidebar, 170) << "under the confirmation's overlay";
      } else {
        EXPECT_GT(sidebar, 170);
      }
      if (!s.dimmed) {
        EXPECT_GT(InkedRows(p), 30) << "the section stayed empty";
      }
    }
  }
}

}  // namespace
