// What the Settings tab reads from the API settings answer, what it sends, and the toast of each
// maintenance answer.
#include <gtest/gtest.h>

#include <string>

#include "core/json.h"
#include "tabs/settings/settings_model.h"
#include "ui/toast.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// Verification is on unless it is the JSON false; the other two switches read as json's AsBool
// does. A value neither reading understands (verification as 0 or "false", a switch as "on") is
// not read: the form would otherwise send its default back.
TEST(SettingsModel, OnlyTheJsonFalseTurnsVerificationOffAndAnyOtherValueIsNotRead) {
  const struct {
    const char* settings;
    bool verification, encryption, selfban;
    bool read;
  } cases[] = {
      {R"({})", true, false, false, true},
      {R"({"require_email_verification":null})", true, false, false, true},
      {R"({"require_email_verification":false})", false, false, false, true},
      {R"({"require_email_verification":0})", true, false, false, false},
      {R"({"require_email_verification":"false"})", true, false, false, false},
      {R"({"require_encryption":true,"blacklist_ip_on_selfban":true})", true, true, true, true},
      {R"({"require_encryption":1,"blacklist_ip_on_selfban":"true"})", true, true, true, true},
      {R"({"blacklist_ip_on_selfban":"on"})", true, false, false, false},
  };
  for (const auto& c : cases) {
    const json::Value settings = Parse(c.settings);
    tabkit::MemberReader in(settings);
    const appsettings::ApiSwitches s = appsettings::ReadApiSwitches(in);
    EXPECT_EQ(s.require_email_verification, c.verification) << c.settings;
    EXPECT_EQ(s.require_encryption, c.encryption) << c.settings;
    EXPECT_EQ(s.blacklist_ip_on_selfban, c.selfban) << c.settings;
    EXPECT_EQ(in.AllRead(), c.read) << c.settings;
  }
  appsettings::ApiSwitches s;
  s.require_email_verification = false;
  s.blacklist_ip_on_selfban = true;
  EXPECT_EQ(appsettings::ApiSwitchesBody(s).Dump(),
            R"({"settings":{"require_email_verification":false,"require_encryption":false,)"
            R"("blacklist_ip_on_selfban":true}})");
}

TEST(SettingsModel, MaintenanceToasts) {
  const struct {
    int row;
    const char* answer;
    const char* message;
    const char* text;
    int kind;
  } cases[] = {
      {0, R"({"refreshed_count":3,"orphaned_oauth_links_removed":0})", "x",
       "Successfully cleaned up 3 orphaned key(s)", ui::kToastSuccess},
      {0, R"({"refreshed_count":0,"orphaned_oauth_links_removed":2})", "",
       "Successfully cleaned up 2 orphaned OAuth link(s)", ui::kToastSuccess},
      {0, R"({"refreshed_count":1,"orphaned_oauth_links_removed":4})", "",
       "Successfully cleaned up 1 orphaned key(s) and 4 orphaned OAuth link(s)", ui::kToastSuccess},
      {0, R"({"refreshed_count":0,"orphaned_oauth_links_removed":0})", "Cleaned",
       "No orphaned data found", ui::kToastInfo},
      {0, R"({})", "", "No orphaned data found", ui::kToastInfo},
      {1, R"({"updated_count":2})", "Upgraded 2 guest user(s) to member",
       "Upgraded 2 guest user(s) to member", ui::kToastSuccess},
      {1, R"({})", "", "Done", ui::kToastSuccess},
      {2, R"({})", "", "Done", ui::kToastSuccess},
  };
  for (const auto& c : cases) {
    const appsettings::Toast toast = appsettings::MaintenanceToast(c.row, Parse(c.answer), c.message);
    EXPECT_EQ(toast.text, c.text) << c.row << " " << c.answer;
    EXPECT_EQ(toast.kind, c.kind) << c.row << " " << c.answer;
  }
}

}  // namespace
