// A row's menu belongs to the record it was opened on. The user opens it while a reload is on its
// way, and the reload's answer no longer holds the record of the row above: the rows move up. The
// menu closes instead of turning into the menu of the record that moved into its row.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app_harness.h"
#include "ui/context.h"

namespace tabtest {

struct RowMenuCase {
  std::string above;   // a text of the row that goes
  std::string row;     // a text of the row just below it, whose menu is opened
  std::string item;    // an entry of that menu
  std::string reload;  // the path of the GET that reads the rows again
};

// change() takes the record of `above` out of what the service lists; reload() has the tab read
// its rows again (F5 when empty), without `above`. A record must follow `row`, to move into its
// row.
inline void CheckARowMenuClosesWhenItsRowMoves(apptest::AppHarness& h, const RowMenuCase& c,
                                               const std::function<void()>& change,
                                               const std::function<void()>& reload = {}) {
  SCOPED_TRACE(c.row);
  ASSERT_TRUE(h.WaitForQuiet());
  h.DismissToasts();
  change();
  h.service.AddFault(R"({"path": ")" + c.reload + R"(", "method": "GET", "action": "hold",
                         "seconds": 60})");
  const size_t sent = h.service.Journal(c.reload).Size();
  if (reload) {
    reload();
  } else {
    h.ui.PressNoSettle(ui::Key::F5);
  }
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(c.reload).Size() > sent; }));
  // The page may show the entry elsewhere too: the menu's own is the one more once it opens.
  const size_t elsewhere = h.ui.FindAll(c.item).size();
  h.ui.ClickInRow(c.row, "menu");
  ASSERT_EQ(h.ui.FindAll(c.item).size(), elsewhere + 1) << h.ui.DescribeFrame();
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText(c.above); })) << h.ui.DescribeFrame();
  h.ui.Frame();
  EXPECT_EQ(h.ui.FindAll(c.item).size(), elsewhere)
      << "the menu opened for " << c.row << " now belongs to the record in its row";
  EXPECT_TRUE(h.ui.HasText(c.row));
}

}  // namespace tabtest
