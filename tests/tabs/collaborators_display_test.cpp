// The Collaborators tab and its editor in the real window under Xvfb against devservice's demo
// data, in both themes: screenshots/tab_collaborators_* and collaborator_editor_*.
#include <gtest/gtest.h>

#include <cstddef>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/collaborators/collaborators_tab.h"

namespace {

using apptest::Brightness;

TEST(CollaboratorsDisplay, TheListAndTheEditorInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const size_t bob = 1;  // the demo list: alice, then bob
  const struct {
    const char* name;
    bool editor;
    const size_t* row;
  } shots[] = {
      {"tab_collaborators", false, nullptr},
      {"collaborator_editor", true, &bob},
      {"collaborator_editor_add", true, nullptr},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Collaborators;
    if (s.editor) {
      const size_t* row = s.row;
      shot.prepare = [row](App& app) {
        Tab* tab = app.dashboard->GetTab(TabId::Collaborators);
        ASSERT_NE(tab, nullptr);
        EXPECT_TRUE(OpenCollaboratorEditor(*tab, row));
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      ASSERT_FALSE(p.rgba.empty()) << "the collaborators never arrived";
      EXPECT_EQ(p.width, 1360);
      // The sidebar is drawn in the theme; the editor's overlay darkens it.
      const int sidebar = Brightness(p, 120, 400);
      if (!light) {
        EXPECT_LT(sidebar, 80);
      } else if (s.editor) {
        EXPECT_LT(sidebar, 170) << "under the editor's overlay";
      } else {
        EXPECT_GT(sidebar, 170);
      }
    }
  }
}

}  // namespace
