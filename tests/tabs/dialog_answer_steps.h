// A dialog that waits for its request's answer must close only on that answer. The user sends it
// for one record, leaves the dialog while the answer is held back, and opens the same dialog for
// a second record; then the first answer arrives. The second dialog stays, free to send.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "app_harness.h"

namespace tabtest {

struct DialogAnswerCase {
  std::string title;   // the dialog's title
  std::string send;    // the button that sends its request
  std::string method;  // of that request
  std::string path;    // of that request for the first record
  std::string done;    // the success toast of its answer
};

// open(0) and open(1) open the dialog for the first and the second record.
inline void CheckALateAnswerLeavesTheNextDialog(apptest::AppHarness& h, const DialogAnswerCase& c,
                                                const std::function<void(int)>& open) {
  SCOPED_TRACE(c.title);
  open(0);
  ASSERT_TRUE(h.ui.WaitForText(c.title));
  h.service.AddFault(R"({"path": ")" + c.path + R"(", "method": ")" + c.method +
                     R"(", "action": "hold", "seconds": 60})");
  h.service.ClearJournal();
  h.ui.Click(c.send);
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(c.path).Size() >= 1; }));
  h.ui.Click("Cancel");
  ASSERT_FALSE(h.ui.HasText(c.title));
  open(1);
  ASSERT_TRUE(h.ui.WaitForText(c.title));
  EXPECT_TRUE(h.ui.IsEnabled(c.send)) << "nothing of the second record's is out";
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast(c.done); }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasText(c.title)) << "the first record's answer closed the second's dialog";
  EXPECT_TRUE(h.ui.IsEnabled(c.send));
  h.ui.Click("Cancel");
  ASSERT_FALSE(h.ui.HasText(c.title));
}

}  // namespace tabtest
