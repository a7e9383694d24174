// The Variables tab and its dialogs in the real window under Xvfb against devservice's demo data,
// in both themes: screenshots/tab_variables_* in the build folder.
#include <gtest/gtest.h>

#include <string>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/variables/variables_tab.h"

namespace {

using apptest::Brightness;

// How many of the sampled points of a band differ from its first: text and widgets, not an
// empty pane.
int Variety(const platform::Capture& pixels, int x0, int x1, int y) {
  const int first = Brightness(pixels, x0, y);
  int differ = 0;
  for (int x = x0; x < x1; x += 4) differ += Brightness(pixels, x, y) != first;
  return differ;
}

TEST(VariablesDisplay, TheTabAndEachDialogInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    const char* dialog;
    const char* key;
  } shots[] = {
      {"tab_variables", nullptr, ""},
      {"tab_variables_global_editor", "edit-global", "download_url"},
      {"tab_variables_user_editor", "add-user", ""},
      {"tab_variables_data_editor", "edit-data", "products"},
      {"tab_variables_items", "items", "products"},
      {"tab_variables_item_form", "edit-item", "products"},
      {"tab_variables_raw_item_form", "add-item", "faq"},
      {"tab_variables_delete", "delete-data", "faq"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Variables;
    if (s.dialog) {
      const std::string dialog = s.dialog, key = s.key;
      shot.prepare = [dialog, key](App& app) {
        Tab* tab = app.dashboard->GetTab(TabId::Variables);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(OpenVariablesDialog(*tab, dialog, key));
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      ASSERT_FALSE(p.rgba.empty()) << "the application data never arrived";
      EXPECT_EQ(p.width, 1360);
      const int sidebar = Brightness(p, 120, 400);
      if (!light) {
        EXPECT_LT(sidebar, 80);
      } else if (s.dialog) {
        EXPECT_LT(sidebar, 170) << "under the dialog's overlay";
      } else {
        EXPECT_GT(sidebar, 170);
      }
      // The content holds the tables and cards (or the dialog over them), never an empty pane.
      EXPECT_GT(Variety(p, 300, 1300, 200) + Variety(p, 300, 1300, 420), 10);
    }
  }
}

}  // namespace
