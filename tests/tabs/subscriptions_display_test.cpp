// The Subscriptions tab in the real window under Xvfb against devservice's demo data, in both
// themes: the list, the bulk-operation form, the bonus rules and each dialog, written as
// screenshots/tab_subscriptions_* in the build folder.
#include <SDL.h>
#include <gtest/gtest.h>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/subscriptions/subscriptions_tab.h"

namespace {

// Rolls the wheel over the content area, as a person scrolling down the tab.
void ScrollContent(float notches) {
  SDL_Event move{};
  move.type = SDL_MOUSEMOTION;
  move.motion.x = 1320;
  move.motion.y = 600;
  SDL_PushEvent(&move);
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.y = static_cast<Sint32>(-notches);
  wheel.wheel.preciseY = -notches;
  wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
  SDL_PushEvent(&wheel);
}

TEST(SubscriptionsDisplay, TheTabItsFormsAndDialogsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  const struct {
    const char* name;
    const char* dialog;  // a dialog or form state opened through the tab's seam
    float scroll;        // wheel notches down the content
    bool dimmed;
  } shots[] = {
      {"tab_subscriptions", nullptr, 0, false},
      {"tab_subscriptions_operations", "ops", 4, false},
      {"tab_subscriptions_bonus_rules", nullptr, 60, false},
      {"tab_subscriptions_add", "add", 0, true},
      {"tab_subscriptions_edit", "edit", 0, true},
      {"tab_subscriptions_delete", "delete", 0, true},
      {"tab_subscriptions_runop", "runop", 0, true},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Subscriptions;
    const char* dialog = s.dialog;
    const float scroll = s.scroll;
    if (dialog != nullptr || scroll > 0) {
      shot.prepare = [dialog, scroll](App& app) {
        Tab* tab = app.dashboard->GetTab(TabId::Subscriptions);
        ASSERT_NE(tab, nullptr);
        if (dialog != nullptr) {
          EXPECT_TRUE(OpenSubscriptionsDialog(*tab, dialog)) << dialog;
        }
        if (scroll > 0) ScrollContent(scroll);
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    apptest::ExpectDashboardShown(pixels.dark, false, s.dimmed);
    apptest::ExpectDashboardShown(pixels.light, true, s.dimmed);
  }
}

}  // namespace
