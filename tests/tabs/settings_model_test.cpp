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

TEST(SettingsModel, OnlyTheJsonFalseTurnsVerificationOff) {
  const struct {
    const char* answer;
    bool verification, encryption, selfban;
  } cases[] = {
      {R"({"settings":{}})", true, false, false},
      {R"({})", true, false, false},
      {R"({"settings":{"require_email_verification":0}})", true, false, false},
      {R"({"settings":{"require_email_verification":"false"}})", true, false, false},
      {R"({"settings":{"require_email_verification":null}})", true, false, false},
      {R"({"settings":{"require_email_verification":false}})", false, false, false},
      {R"({"settings":{"require_encryption":true,"blacklist_ip_on_selfban":true}})", true, true,
       true},
  };
  for (const auto& c : cases) {
    const appsettings::ApiSwitches s = appsettings::ReadApiSwitches(Parse(c.answer));
    EXPECT_EQ(s.require_email_verification, c.verification) << c.answer;
    EXPECT_EQ(s.require_encryption, c.encryption) << c.answer;
    EXPECT_EQ(s.blacklist_ip_on_selfban, c.selfban) << c.answer;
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
