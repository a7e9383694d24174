// The Forum tab's sections and its question in the real window under Xvfb against devservice's
// demo data, in both themes: screenshots/tab_forum_* in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/forum/forum_tab.h"

namespace {

using apptest::Brightness;

// Each shot is captured in the dark and the light theme and checked in both: the sidebar sample
// must be dark in the dark theme, and bright in the light theme unless a dialog's overlay dims it.
TEST(ForumDisplay, TheSectionsAndTheQuestionInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  // Reset puts the demo data back, so the screenshots do not depend on what earlier tests changed.
  service.Reset();
  // Each row gives the screenshot name, the section index passed to ShowForumSection and the
  // dialog to open over it, where an empty string means none.
  const struct {
    const char* name;
    int section;
    const char* dialog;
  } shots[] = {
      {"tab_forum", 0, ""},
      {"tab_forum_roles", 1, ""},
      {"tab_forum_removerole", 1, "removerole"},
      {"tab_forum_badges", 3, ""},
      {"tab_forum_award", 3, "award"},
      {"tab_forum_recalculate", 3, "recalculate"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Forum;
    const int section = s.section;
    const char* dialog = s.dialog;
    // prepare opens the section with no dialog. ready asks for it again with the dialog, and the
    // result of that call is what ready reports to CaptureBothThemes.
    shot.prepare = [section](App& app) {
      Tab* tab = app.dashboard->GetTab(TabId::Forum);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(ShowForumSection(*tab, section, ""));
    };
    shot.ready = [section, dialog](App& app) {
      return ShowForumSection(*app.dashboard->GetTab(TabId::Forum), section, dialog);
    };
    // The award card is part of the section; the others are dialogs over it.
    const bool dimmed = *dialog != '\0' && std::string_view(dialog) != "award";
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      ASSERT_FALSE(p.rgba.empty()) << "the forum never arrived";
      EXPECT_EQ(p.width, 1360);
      // The sidebar sample is taken at 120, 400. Dark must stay below 80; light must be above 170
      // unless dimmed, and below 170 if dimmed.
      const int sidebar = Brightness(p, 120, 400);
      if (!light) {
        EXPECT_LT(sidebar, 80);
      } else if (dimmed) {
        EXPECT_LT(sidebar, 170) << "under the dialog's overlay";
      } else {
        EXPECT_GT(sidebar, 170);
      }
      if (!dimmed) {
        // More than 8 distinct brightness levels in this region shows that content was drawn. The
        // min keeps the right bound inside a capture narrower than 1341 pixels. Dimmed shots skip
        // this check.
        EXPECT_GT(apptest::BrightnessLevels(p, 300, std::min(1340, p.width - 1), 220, 600), 8);
      }
    }
  }
}

}  // namespace
