// The restore wizard's steps in the real window under Xvfb, each with what devservice answered for
// a backup of Nebula Launcher restored into Pixel Forge, in both themes:
// screenshots/restore_step<N>_* and screenshots/restore_report_* in the build folder.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/app.h"
#include "devservice_fixture.h"
#include "platform/display_capture.h"
#include "screen_capture.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/backup/backup_tab.h"
#include "tabs/backup/restore_model.h"

namespace {

// Polls a job until it leaves the busy states; its last answer.
json::Value WaitForJob(svc::DevService& service, const std::string& path,
                       const std::string& token) {
  json::Value job;
  for (int i = 0; i < 200; ++i) {
    job = service.Api("GET", path, "", token).body.Get("job");
    const std::string& status = job.Get("status").AsString();
    if (status != "uploading" && status != "reading" && status != "running") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return job;
}

TEST(RestoreDisplay, EveryStepAndTheReportInBothThemes) {
  svc::DevService& service = svc::DevService::Shared();
  ASSERT_TRUE(service.Running());
  service.Reset();
  ASSERT_EQ(service.Control("POST", "backup", R"({"job_seconds": 0.3})").status, 200);
  const std::string token = service.SignIn("demo", "demo-password");
  const json::Value apps =
      service.Api("GET", "/api/applications", "", token).body.Get("applications");
  std::string source;
  std::string target;
  for (size_t i = 0; i < apps.Size(); ++i) {
    const std::string id = apps.At(i).Get("id").ToString();
    if (apps.At(i).Get("name").AsString() == "Nebula Launcher") source = "/api/applications/" + id;
    if (apps.At(i).Get("name").AsString() == "Pixel Forge") target = "/api/applications/" + id;
  }
  ASSERT_FALSE(source.empty());
  ASSERT_FALSE(target.empty());

  // The service's answers along one restore.
  const std::string backup =
      service.Api("GET", source + "/backup?sections=users,keys,config,forum&session_token=" + token,
                  "", token)
          .body.Dump();
  const svc::Reply upload =
      service.Api("POST", target + "/restore/upload?session_token=" + token, backup, token);
  ASSERT_EQ(upload.status, 202);
  const std::string job_id = upload.body.Get("job_id").AsString();
  const std::string job_path = target + "/restore/" + job_id;
  const json::Value ready = WaitForJob(service, job_path, token);
  ASSERT_EQ(ready.Get("status").AsString(), "ready");
  const json::Value summary = ready.Get("summary");
  const json::Value options = backup::BuildRestoreOptions(backup::DefaultMappings(summary));
  const json::Value check =
      service.Api("POST", job_path + "/check", R"({"options": )" + options.Dump() + "}", token)
          .body.Get("check");
  ASSERT_GT(check.Get("conflict_counts").Get("users").AsInt(), 0) << check.Dump();
  // The run resolves every clash for all, so that the report has something in each line.
  backup::RestoreOptions chosen = backup::DefaultMappings(summary);
  chosen.conflict_defaults = {{"users", "rename"}, {"keys", "overwrite"}, {"config", "overwrite"}};
  for (auto& [part, on] : chosen.include_config) on = true;
  chosen.include_forum = true;
  const std::string run_body = R"({"options": )" + backup::BuildRestoreOptions(chosen).Dump() + "}";
  const json::Value review =
      service.Api("POST", job_path + "/check", run_body, token).body.Get("check");
  ASSERT_TRUE(review.Get("ready").AsBool()) << review.Dump();
  ASSERT_EQ(service.Api("POST", job_path + "/run", run_body, token).status, 202);
  const json::Value done = WaitForJob(service, job_path, token);
  ASSERT_EQ(done.Get("status").AsString(), "done") << done.Dump();

  json::Value running_progress = json::Value::Object();
  running_progress.Set("phase", "users");
  running_progress.Set("percent", 40);
  json::Value reading_progress = json::Value::Object();
  reading_progress.Set("phase", "reading");
  reading_progress.Set("percent", 64);

  const struct {
    const char* name;
    int step;
    const json::Value* check;
    const json::Value* progress;
    const char* file;
  } shots[] = {
      {"restore_step0_file", 0, nullptr, nullptr,
       "Nebula Launcher-backup-2026-12-13.encrypted.json"},
      {"restore_step0_reading", 0, nullptr, &reading_progress, ""},
      {"restore_step1_import", 1, nullptr, nullptr, ""},
      {"restore_step2_match", 2, nullptr, nullptr, ""},
      {"restore_step3_conflicts", 3, &check, nullptr, ""},
      {"restore_step4_dates", 4, &check, nullptr, ""},
      {"restore_step5_review", 5, &review, nullptr, ""},
      {"restore_step6_running", 6, &review, &running_progress, ""},
      {"restore_report", 7, &review, nullptr, ""},
  };
  for (const auto& s : shots) {
    SCOPED_TRACE(s.name);
    RestoreStepState state;
    state.step = s.step;
    state.job_id = job_id;
    state.summary = summary;
    if (s.check) state.check = *s.check;
    if (s.progress) state.progress = *s.progress;
    state.report = done.Get("report");
    state.file_name = s.file;
    state.sealed = true;
    apptest::Shot shot;
    shot.name = s.name;
    shot.tab = TabId::Backup;
    shot.application = "Pixel Forge";
    shot.prepare = [state](App& app) {
      Tab* tab = app.dashboard->GetTab(TabId::Backup);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(ShowRestoreStepForTesting(*tab, state));
    };
    const apptest::ThemedCaptures pixels = apptest::CaptureBothThemes(shot, service);
    apptest::ExpectDashboardShown(pixels.dark, false, false);
    apptest::ExpectDashboardShown(pixels.light, true, false);
    // The card below the header holds the step, not an empty pane.
    EXPECT_GT(apptest::BrightnessLevels(pixels.dark, 300, 1340, 200, 420), 8);
  }
}

}  // namespace
