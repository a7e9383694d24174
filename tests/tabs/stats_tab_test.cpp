// The Statistics tab against devservice: the counters, the customer list read 500 at a time to
// the end, a refresh in the middle of the paging, the redemption series, and failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/input.h"
#include "screens/dashboard/dashboard_screen.h"

namespace {

using apptest::AppHarness;

constexpr const char* kCustomers = "/api/applications/1/customers";
constexpr const char* kRedemptions = "/api/applications/1/stats/key-redemptions";

class StatsTabTest : public ::testing::Test {
 protected:
  ~StatsTabTest() override { h.Stop(); }

  void Open() {
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Statistics");
  }

  // Waits for the chart's caption and returns it.
  std::string Caption() {
    std::string found;
    h.ui.WaitUntil([&] {
      const auto texts = h.ui.TextsContaining(" total across ");
      if (texts.empty()) return false;
      found = texts.front()->text;
      return true;
    });
    return found;
  }

  // The page numbers the service was asked for, in order.
  std::string PagesAsked() {
    std::string pages;
    const json::Value all = h.service.Journal(kCustomers);
    for (size_t i = 0; i < all.Size(); ++i) {
      const json::Value& query = all.At(i).Get("query");
      EXPECT_EQ(query.Get("limit").AsString(), "500");
      pages += query.Get("page").AsString();
    }
    return pages;
  }

  void Choose(const char* combo, const char* item) {
    h.ui.Click(combo);
    h.ui.Click(item);
  }

  AppHarness h;
};

TEST_F(StatsTabTest, ReadsEveryCustomerPageAndChartsTheChosenSeries) {
  // 320 demo customers and 880 more: pages of 500, 500 and 200.
  ASSERT_EQ(h.service.Control("POST", "customers", R"({"app_id": 1, "count": 880})").status, 200);
  Open();
  EXPECT_TRUE(h.ui.HasText("Total keys"));
  const int64_t keys = h.app->dashboard->Data().Get("keys_count").AsInt(-1);
  EXPECT_TRUE(h.ui.HasText(FormatThousands(keys))) << "the keys counter of the application data";
  Choose("##metric", "New users (all)");
  EXPECT_TRUE(Caption().starts_with("1,200 total across ")) << Caption();
  EXPECT_EQ(PagesAsked(), "123");

  // Redemptions: as many points as the service lists.
  const std::string token = h.service.SignIn("demo", "demo-password");
  const size_t redeemed =
      h.service.Api("GET", kRedemptions, {}, token).body.Get("redemption_dates").Size();
  Choose("##metric", "Keys redeemed");
  EXPECT_TRUE(Caption().starts_with(FormatThousands(static_cast<int64_t>(redeemed)) +
                                    " total across "))
      << Caption();
  Choose("##interval", "Year by year");
  EXPECT_TRUE(Caption().ends_with("across 1 interval(s)") ||
              Caption().ends_with("across 2 interval(s)"))
      << "a year of history: " << Caption();
}

TEST_F(StatsTabTest, ARefreshWhilePagingStartsAgainFromTheFirstPage) {
  ASSERT_EQ(h.service.Control("POST", "customers", R"({"app_id": 1, "count": 880})").status, 200);
  // The first page answers late; the refresh's own first page answers at once.
  h.service.AddFault(R"({"path": "/api/applications/1/customers", "action": "hold",
                         "seconds": 60, "times": 1})");
  Open();
  // The hold takes the first page to arrive: the refresh's own first page is sent only once the
  // first one is held, or it could arrive first and be held in its place.
  ASSERT_TRUE(h.WaitForService([&] { return !h.service.Journal(kCustomers).Empty(); }));
  h.ui.Click("refresh");
  Choose("##metric", "New users (all)");
  EXPECT_TRUE(Caption().starts_with("1,200 total across ")) << "no page lost or counted twice";
  h.ReleaseHeld();  // the late first page arrives and is dropped
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  h.ui.Settle();
  std::string pages = PagesAsked();
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, "1123") << "the late page led nowhere";
  EXPECT_TRUE(Caption().starts_with("1,200 total across "));
}

// Every answer trickles in over two minutes, never slow enough for a timeout to end it. F5
// replaces the page still out instead of sending a second one beside it, and leaving the
// dashboard ends both lists' requests, so that the workers are free again at once.
TEST_F(StatsTabTest, F5ReplacesThePageStillOutAndLeavingEndsTheLists) {
  for (const char* path : {kCustomers, kRedemptions}) {
    h.service.AddFault(std::string(R"({"method": "GET", "path": ")") + path +
                       R"(", "action": "trickle", "times": null, "seconds": 120})");
  }
  const auto sent = [&](const char* path) { return h.service.Journal(path).Size(); };
  Open();
  ASSERT_TRUE(h.WaitForService([&] { return sent(kCustomers) == 1 && sent(kRedemptions) == 1; }));
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.WaitForService([&] { return sent(kCustomers) == 2 && sent(kRedemptions) == 2; }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 2; }))
      << h.http->Outstanding() << " requests out: the first page and redemptions are still out "
      << "beside the refresh's";

  ASSERT_TRUE(h.LeaveForHome());
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
  h.service.ClearFaults();
}

// A failed read says so, never that nothing was redeemed, and is asked again only on request.
TEST_F(StatsTabTest, AFailedReadSaysSoUntilAskedAgain) {
  h.service.AddFault(R"({"path": "/api/applications/1/stats/key-redemptions", "action": "status",
                         "status": 500})");
  Open();
  Choose("##metric", "Keys redeemed");
  ASSERT_TRUE(h.WaitForText("Injected failure.")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasItem("Retry"));
  EXPECT_FALSE(h.ui.HasText("No keys redeemed yet."));
  // The fault took one request: a second one would have brought the dates.
  h.ui.WaitUntil([] { return false; }, 1.0);
  EXPECT_TRUE(h.ui.HasText("Injected failure.")) << "not asked again until a refresh";
  h.ui.Click("refresh");
  EXPECT_TRUE(Caption().find(" total across ") != std::string::npos) << "a refresh asks again";
}

}  // namespace
