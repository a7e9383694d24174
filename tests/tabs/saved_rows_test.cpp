// What a save leaves in the rows, beside the editors' table of it (saved_edits_test.cpp): a read
// again of the application data that fails is said above the rows kept; the bonus rules, saved
// whole from a form of their own, do not take a read sent before their save; and how the row a
// save leaves is made.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "core/json.h"
#include "editor_steps.h"
#include "open_steps.h"
#include "platform/input.h"
#include "screens/tab_kit/saved_row.h"

namespace saved_rows {

constexpr const char* kNebula = "/api/applications/1";
const std::string kManage = std::string(kNebula) + "/manage";

class RowsFixture : public ::testing::Test, public tabtest::EditorSteps {
 public:
  ~RowsFixture() override { h.Stop(); }
};

// A read again of the application data that fails says so above the rows of every tab that shows
// them, with a Retry; the rows kept stay shown. Read again, the failure goes.
TEST_F(RowsFixture, AFailedReadAgainOfTheApplicationDataIsSaidAboveTheRowsKept) {
  const struct {
    const char* tab;
    const char* row;
  } tabs[] = {
      {"Files", "https://downloads.example.com/nebula-launcher/setup.exe"},
      {"Variables", "download_url"},
      {"Subscriptions", "lifetime"},
      {"Blacklist", "198.51.100.191"},
      {"HWID", "ava_hart769"},
  };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.tab);
    tabtest::OpenTheList(h, t.tab, {});
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_TRUE(h.WaitForText(t.row)) << h.ui.DescribeFrame();
    h.service.FailRead(kManage, "Application data is offline");
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForText("Application data is offline")) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(t.row)) << "the rows kept stay shown";
    h.Press("Retry");
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_FALSE(h.ui.HasText("Application data is offline")) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(t.row));
  }
}

// The bonus rules are saved whole from the form: a read of them sent before the save (F5's) that
// answers after it is not taken, or the next save would write the older rules back.
TEST_F(RowsFixture, BonusRulesReadBeforeTheirSaveAreNotTakenAfterIt) {
  const std::string settings = std::string(kNebula) + "/app-api-settings";
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  tabtest::OpenTheList(h, "Subscriptions", {});
  ASSERT_TRUE(h.WaitForQuiet());
  ASSERT_EQ(h.ui.FieldText("##name"), "Beta for Pro users") << h.ui.DescribeFrame();
  const size_t reads = h.service.Journal(settings).Size();
  h.service.HoldRead(settings);
  h.ui.Press(ui::Key::F5);
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(settings).Size() > reads; }));
  h.ui.ScrollIntoView("##name");
  h.ui.Wait(0.5);
  h.ui.TypeInto("##name", "Beta for every Pro user");
  ASSERT_EQ(h.ui.FieldText("##name"), "Beta for every Pro user") << h.ui.DescribeFrame();
  h.ui.ClearToastsShown();
  h.Press("Save bonus rules");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("Bonus rules saved") >= 1; }));
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.ui.FieldText("##name"), "Beta for every Pro user");
  EXPECT_EQ(Owner(settings).Get("settings").Get("subscription_bonus_rules").At(0).Get("name").Dump(),
            R"("Beta for every Pro user")");
}

// The row a save leaves: the record its answer carries over the row, else what was sent over it,
// without what the row never carries; a row that is no record, or none picked, is left as it is.
TEST(SavedRow, TheAnswersRecordElseWhatWasSentPutOverTheRow) {
  const json::Value row = json::Parse(R"({"id": 9, "notes": "old", "url": "u", "count": 4})");
  const struct {
    const char* what;
    const char* sent;
    const char* answered;
    const char* row;
  } cases[] = {
      {"the answer's record", R"({"notes": "sent"})", R"({"id": 9, "notes": "stored"})",
       R"({"id":9,"notes":"stored","url":"u","count":4})"},
      {"what was sent, without a secret", R"({"notes": "sent", "decrypt_key": "k"})", "null",
       R"({"id":9,"notes":"sent","url":"u","count":4})"},
      {"an answer that is no record", R"({"url": "v"})", R"({})",
       R"({"id":9,"notes":"old","url":"v","count":4})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tabkit::SavedRow(row, json::Parse(c.sent), json::Parse(c.answered), {"decrypt_key"})
                  .Dump(),
              c.row);
  }
  json::Value list = json::Parse(R"([{"id": 1, "notes": "a"}, {"id": 2, "notes": "b"}])");
  const auto second = [](const json::Value& r) { return r.Get("id").ToString() == "2"; };
  EXPECT_TRUE(tabkit::HoldSaved(&list, second, json::Parse(R"({"notes": "c"})"), json::Value()));
  EXPECT_EQ(list.Dump(), R"([{"id":1,"notes":"a"},{"id":2,"notes":"c"}])");
  const auto none = [](const json::Value& r) { return r.Get("id").ToString() == "3"; };
  EXPECT_FALSE(tabkit::HoldSaved(&list, none, json::Parse(R"({"notes": "d"})"), json::Value()));
  EXPECT_EQ(tabkit::SavedRow(json::Value("pro"), json::Parse(R"({"name": "max"})"), json::Value())
                .Dump(),
            R"("pro")");
}

}  // namespace saved_rows
