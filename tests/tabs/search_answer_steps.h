// Two searches of a list on their way: the newer replaces the older's request (the list's request
// slot aborts it), so the older's answer never comes and the rows follow the newest search.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"

namespace tabtest {

// path is the list's GET; older and newer are texts that each search finds alone.
inline void CheckAnOlderSearchAnsweringLastIsDropped(apptest::AppHarness& h,
                                                     const std::string& path,
                                                     const std::string& older,
                                                     const std::string& newer) {
  ASSERT_TRUE(h.WaitForQuiet());
  h.service.AddFault(R"({"path": ")" + path + R"(", "method": "GET", "action": "hold", "seconds": 60})");
  h.service.ClearJournal();
  h.ui.TypeInto("##search", older);
  h.ui.Wait(0.5);
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(path).Size() >= 1; }));
  h.ui.TypeInto("##search", newer);
  h.ui.Wait(0.5);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(newer) && !h.ui.HasText(older); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }))
      << "the older search is still out: the newer one did not replace it";
  h.ReleaseHeld();
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText(newer)) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText(older)) << "the rows of the older search came back";
}

}  // namespace tabtest
