// What a tab reads for itself (a form's values, a panel, a list without pages) ends with the tab:
// every answer trickles in over two minutes, never slow enough for a timeout to end it, and
// leaving the dashboard frees the workers at once, so the next screen's requests go out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app_harness.h"
#include "core/json.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::AppHarness;

TEST(TabReads, LeavingTheDashboardEndsWhatItsTabsStillRead) {
  AppHarness h;
  // Requests of one path, or of every path below one ending with "*".
  const auto sent = [&](const std::string& path) {
    const bool below = path.ends_with('*');
    const std::string_view stem = std::string_view(path).substr(0, path.size() - (below ? 1 : 0));
    const json::Value all = h.service.Journal();
    size_t n = 0;
    for (size_t i = 0; i < all.Size(); ++i) {
      const std::string& p = all.At(i).Get("path").AsString();
      n += (below ? p.starts_with(stem) : p == stem) ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const struct {
    const char* tab;  // the sidebar's row
    const char* path;
  } reads[] = {
      {"Overview", "/api/applications/1/audit-logs"},
      {"Access Keys", "/api/applications/1/access-key-policies"},
      {"Settings", "/api/applications/1/app-api-settings"},
      {"HWID", "/api/applications/1/hwid-settings"},
      {"Forum", "/api/admin/applications/*"},  // its banner
      {"Chat", "/api/applications/1/chat"},
      {"Backup & restore", "/api/applications/1/restore/snapshots"},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.tab);
    const std::string path = r.path;
    h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                       R"(", "action": "trickle", "times": null, "seconds": 120})");
    const size_t before = sent(path);
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click(r.tab);  // the overview is open already
    ASSERT_TRUE(h.WaitForService([&] { return sent(path) > before; })) << h.ui.DescribeFrame();

    ASSERT_TRUE(h.LeaveForHome());
    EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
    h.service.ClearFaults();
  }
}

// The dashboard's own first read of the application data ends with it too.
TEST(TabReads, LeavingADashboardStillLoadingEndsItsLoad) {
  AppHarness h;
  const std::string manage = "/api/applications/1/manage";
  h.service.AddFault(R"({"method": "GET", "path": ")" + manage +
                     R"(", "action": "trickle", "times": null, "seconds": 120})");
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
  h.ui.Frame();
  h.ui.Frame();
  h.ui.Click("Nebula Launcher");
  ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(manage).Size() == 1; }));
  ASSERT_FALSE(h.app->dashboard->loaded);
  ASSERT_TRUE(h.LeaveForHome()) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
  h.service.ClearFaults();
}

}  // namespace

