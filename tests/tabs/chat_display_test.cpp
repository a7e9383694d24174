// The Chat tab's sections and dialogs in the real window under Xvfb against devservice's demo
// data, in both themes: screenshots/tab_chat_* in the build folder.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/chat/chat_tab.h"

namespace {

using apptest::Brightness;

TEST(ChatDisplay, TheSectionsAndDialogsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  // Reset is called once, before the loop, so all twelve shots below run in table order against
  // the same service state.
  service.Reset();
  // Each row gives a screenshot name, a section index and a dialog key. The indices 0 to 3 follow
  // the section order Rooms, Muted, Filters, Blocked roles. An empty key shows the section with no
  // dialog open.
  const struct {
    const char* name;
    int section;
    const char* dialog;
  } shots[] = {
      {"tab_chat", 0, ""},
      {"tab_chat_muted", 1, ""},
      {"tab_chat_filters", 2, ""},
      {"tab_chat_roles", 3, ""},
      {"tab_chat_newroom", 0, "newroom"},
      {"tab_chat_mute", 0, "mute"},
      {"tab_chat_filter", 2, "filter"},
      {"tab_chat_clear", 0, "clear"},
      {"tab_chat_delmsg", 0, "delmsg"},
      {"tab_chat_purge", 0, "purge"},
      {"tab_chat_delfilter", 2, "delfilter"},
      {"tab_chat_unblock", 3, "unblock"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Chat;
    const int section = s.section;
    const char* dialog = s.dialog;
    // The lambda captures section and dialog by value; dialog points at a string literal, so it
    // stays valid whenever CaptureBothThemes runs prepare.
    shot.prepare = [section, dialog](App& app) {
      Tab* tab = app.dashboard->GetTab(TabId::Chat);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(ShowChatSection(*tab, section, dialog)) << dialog;
    };
    // A shot is dimmed for any non-empty dialog key: "mute" dims the window, "" does not.
    const bool dimmed = *dialog != '\0';
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    for (const bool light : {false, true}) {
      const platform::Capture& p = light ? pixels.light : pixels.dark;
      ASSERT_FALSE(p.rgba.empty()) << "the chat never arrived";
      EXPECT_EQ(p.width, 1360);
      const int sidebar = Brightness(p, 120, 400);
      // The sidebar sample must read under 80 in the dark theme and over 170 in the light one,
      // unless a dialog's overlay darkens the light theme below 170.
      if (!light) {
        EXPECT_LT(sidebar, 80);
      } else if (dimmed) {
        EXPECT_LT(sidebar, 170) << "under the dialog's overlay";
      } else {
        EXPECT_GT(sidebar, 170);
      }
      // Shots with a dialog skip the body check, since their overlay covers the pane.
      if (!dimmed) {
        // The body below the section bar shows content, not an empty pane.
        EXPECT_GT(apptest::BrightnessLevels(p, 300, std::min(1340, p.width - 1), 220, 600), 8);
      }
    }
  }
}

}  // namespace
