// How a test reaches a list or a form of the dashboard, as a person would: the tab's row in the
// sidebar, then the controls and section bar entries that lead to it.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "app_harness.h"

namespace tabtest {

// Clicks the tab's row in the sidebar, then each step once it is drawn: a control, else a section
// bar's entry (the drawn text furthest right: the navigation may carry the same word).
inline void OpenTheList(apptest::AppHarness& h, const char* tab,
                        const std::vector<const char*>& steps) {
  h.ui.Click(tab, 0);
  for (const char* step : steps) {
    const uitest::DrawnText* entry = nullptr;
    const auto drawn = [&] {
      if (h.ui.HasItem(step)) return true;
      for (const uitest::DrawnText* t : h.ui.TextsContaining(step)) {
        if (t->text == step && (!entry || t->rect.x > entry->rect.x)) entry = t;
      }
      return entry != nullptr;
    };
    ASSERT_TRUE(h.ui.WaitUntil(drawn)) << step << h.ui.DescribeFrame();
    if (!entry) {
      h.ui.Click(step);
      continue;
    }
    h.ui.ClickAt(Vec2{entry->rect.x + entry->rect.w / 2, entry->rect.y + entry->rect.h / 2});
  }
}

}  // namespace tabtest
