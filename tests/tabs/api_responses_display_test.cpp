// The API Responses tab and its confirmations in the real window under Xvfb against devservice's
// demo data, in both themes: screenshots/tab_api_responses_* in the build folder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "app/app.h"
#include "core/files.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/api_responses/api_responses_tab.h"
#include "ui/file_dialog.h"

namespace {

// Each of the three shots captures the API Responses tab in both themes; the last two first open a
// confirmation from the tab in their prepare step.
TEST(ResponsesDisplay, TheTabAndItsConfirmationsInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  // Reset first, so the captured list holds devservice's demo data plus only the two messages
  // saved below.
  service.Reset();
  // Two customised messages, so that the list shows edited and default texts side by side.
  const std::string token = service.SignIn("demo", "demo-password");
  ASSERT_EQ(service
                .Api("POST", "/api/applications/1/application-api/responses",
                     R"({"responses": {"key_used": "Someone already redeemed this key.",)"
                     R"( "rate_limited": "Easy there, try again in a minute."}})",
                     token)
                .status,
            200);
  // The process id in the name keeps runs in parallel from sharing one import file.
  const std::string import_file = ::testing::TempDir() + "vd_responses_import_" + std::to_string(getpid()) + ".json";
  ASSERT_TRUE(WriteFileAtomic(
      import_file, R"({"type": "application-api-responses", "app_id": "2", "responses": )"
                   R"({"key_used": "Taken.", "key_expired": "Expired.", "other": "x"}})"));
  ScriptedFileChooser chooser;
  // Installed before any capture, so the import dialog is answered by the scripted chooser and not
  // by a real one.
  InstallFileChooser(&chooser);

  const struct {
    const char* name;
    const char* dialog;
  } shots[] = {
      {"tab_api_responses", nullptr},
      {"tab_api_responses_resetall", "resetall"},
      {"tab_api_responses_import", "import"},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::ApiResponses;
    if (s.dialog) {
      const std::string dialog = s.dialog;
      // The dialog name is copied into the closure, while the chooser is taken by reference and
      // outlives every capture.
      shot.prepare = [dialog, &chooser, import_file](App& app) {
        Tab* tab = app.dashboard->GetTab(TabId::ApiResponses);
        ASSERT_NE(tab, nullptr);
        // Only the import confirmation asks for a file, so only it queues the path the chooser
        // returns.
        if (dialog == "import") chooser.answers.push_back(import_file);
        EXPECT_TRUE(OpenResponsesDialog(*tab, dialog)) << dialog;
      };
    }
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    // The last argument is true exactly for the shots that opened a confirmation.
    apptest::ExpectDashboardShown(pixels.dark, false, s.dialog != nullptr);
    apptest::ExpectDashboardShown(pixels.light, true, s.dialog != nullptr);
  }
  // The chooser is removed and the file deleted, so nothing is left for later tests.
  InstallFileChooser(nullptr);
  std::remove(import_file.c_str());
}

}  // namespace
