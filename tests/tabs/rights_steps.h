// A collaborator's rights change after a tab read its list: the owner grants a right, and the
// application data is read again elsewhere (F5 on the Overview, as the window's return or another
// tab's refresh would), while the tab's rows stay those read without the right. An editor opened
// on such a row must not send what the row never carried.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "app_harness.h"
#include "screens/dashboard/dashboard_screen.h"
#include "ui/context.h"

namespace tabtest {

// What the owner makes the collaborator's rights in the first application (a JSON object).
inline void SetRights(apptest::AppHarness& h, const std::string& login,
                      const std::string& permissions) {
  ASSERT_EQ(h.service.Control("POST", "collaborators",
                              R"({"app_id": 1, "username": ")" + login +
                                  R"(", "role": "support", "permissions": )" + permissions + "}")
                .status,
            200);
}

// The program's reads of a list (GETs of the path).
inline size_t ListReads(apptest::AppHarness& h, const std::string& path) {
  const json::Value all = h.service.Journal(path);
  size_t n = 0;
  for (size_t i = 0; i < all.Size(); ++i) {
    const json::Value& r = all.At(i);
    n += r.Get("method").AsString() == "GET" &&
         r.Get("headers").Get("user-agent").AsString() == "VelmoraDesktop/1.0";
  }
  return n;
}

// F5 on the Overview until the dashboard holds `right`, then back to `tab`; its list at
// `list_path` is not read again.
inline void ReloadRightsElsewhere(apptest::AppHarness& h, const char* right, const char* tab,
                                  const std::string& list_path) {
  const size_t reads = ListReads(h, list_path);
  h.ui.Click("Overview");
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard->HasPermission(right); }));
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Click(tab);
  ASSERT_TRUE(h.WaitForQuiet());
  ASSERT_EQ(ListReads(h, list_path), reads) << "the list was read again";
}

}  // namespace tabtest
