// The restore wizard against devservice: choosing and opening a backup file, the upload that only
// a 202 starts, the checks between steps, conflicts resolved one by one or for all, the run
// followed to its report (and devservice's data checked against it), failures on the way, and
// which ways out delete the service's job.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/backup_file.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "net/fixture_server.h"
#include "tabs/backup/backup_jobs.h"
#include "ui/toast.h"

namespace {

using apptest::AppHarness;

constexpr const char* kPass = "correct horse battery";

class RestoreWizardTest : public ::testing::Test {
 protected:
  ~RestoreWizardTest() override {
    h.Stop();
    for (const std::string& f : files_) std::remove(f.c_str());
  }

  void SetUp() override {
    ASSERT_EQ(h.service.Control("POST", "backup", R"({"job_seconds": 1.5})").status, 200);
  }

  std::string Token() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return token_;
  }
  int64_t AppId(const std::string& name) {
    const json::Value apps =
        h.service.Api("GET", "/api/applications", "", Token()).body.Get("applications");
    for (size_t i = 0; i < apps.Size(); ++i) {
      if (apps.At(i).Get("name").AsString() == name) return apps.At(i).Get("id").AsInt();
    }
    ADD_FAILURE() << "no application " << name;
    return 0;
  }
  std::string AppPath(const std::string& name, const std::string& suffix = "") {
    return "/api/applications/" + std::to_string(AppId(name)) + suffix;
  }

  // A backup of an application as its Backup tab downloads it.
  std::string BackupText(const std::string& app, const char* sections = "users,keys,config") {
    const svc::Reply r = h.service.Api(
        "GET", AppPath(app, "/backup?sections=") + sections + "&session_token=" + Token(), "",
        Token());
    EXPECT_EQ(r.status, 200);
    return r.body.Dump();
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = AppHarness::DataPath(name);
    EXPECT_TRUE(WriteFileAtomic(path, bytes));
    files_.push_back(path);
    return path;
  }

  void Open(const std::string& app) {
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    ASSERT_TRUE(h.OpenApplication(app));
    h.ui.Click("Backup & restore");
    ASSERT_TRUE(h.WaitForText("Restore from a backup")) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Click("Restore from backup...");
    ASSERT_TRUE(h.WaitForText("1. File")) << h.ui.DescribeFrame();
  }
  void Choose(const std::string& path) {
    h.files.answers.push_back(path);
    h.ui.Click("Choose file...");
  }
  // Step 1 reached: the service has read the backup.
  bool WaitForStep(const char* chip, double seconds = testwait::kHangGuardSeconds) {
    return h.ui.WaitUntil([&] {
      for (const uitest::DrawnText& t : h.ui.Texts()) {
        if (t.text == chip && t.slot == 1) return true;  // the current step is in medium weight
      }
      return false;
    }, seconds);
  }
  bool WaitForToast(std::string_view text, double seconds = testwait::kHangGuardSeconds) {
    return h.ui.WaitUntil([&] { return h.ui.HasToast(text); }, seconds);
  }
  // The footer's main button shows its label (not "Working...") and may be pressed.
  bool Free(std::string_view label) {
    return !h.ui.FindAll(label).empty() && h.ui.IsEnabled(label);
  }
  // The longer steps outgrow the window: items are scrolled into view before a click.
  void Press(std::string_view label, int occurrence = -1) { h.Press(label, occurrence); }
  void Next() { Press("Next"); }

  // The program's requests below an application's restore paths, with their method.
  std::vector<std::pair<std::string, std::string>> RestoreRequests(const std::string& app) {
    const std::string prefix = AppPath(app, "/restore/");
    std::vector<std::pair<std::string, std::string>> out;
    const json::Value all = h.service.Journal();
    for (size_t i = 0; i < all.Size(); ++i) {
      const std::string& path = all.At(i).Get("path").AsString();
      if (path.rfind(prefix, 0) == 0 &&
          all.At(i).Get("headers").Get("user-agent").AsString().starts_with("VelmoraDesktop/")) {
        out.emplace_back(all.At(i).Get("method").AsString(), path.substr(prefix.size()));
      }
    }
    return out;
  }
  // Requests of one method about a job (not the upload or the automatic backups) whose path ends
  // with suffix.
  int Count(const std::string& app, const std::string& method, const std::string& suffix) {
    int n = 0;
    for (const auto& [m, p] : RestoreRequests(app)) {
      if (p.starts_with("snapshots") || p == "upload") continue;
      n += m == method && p.size() >= suffix.size() &&
                   p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0
               ? 1
               : 0;
    }
    return n;
  }
  json::Value LastBody(const std::string& app, const std::string& suffix) {
    const json::Value all = h.service.Journal();
    json::Value last;
    for (size_t i = 0; i < all.Size(); ++i) {
      const std::string& path = all.At(i).Get("path").AsString();
      if (path.rfind(AppPath(app, "/restore/"), 0) == 0 && path.ends_with(suffix)) {
        last = all.At(i).Get("body");
      }
    }
    return last;
  }

  // From the open wizard's file step to the conflicts step, with a plain backup of `from`.
  void ToConflicts(const std::string& from) {
    UploadBackupOf(from);
    Next();
    ASSERT_TRUE(WaitForStep("3. Match up")) << h.ui.DescribeFrame();
    Next();
    ASSERT_TRUE(WaitForStep("4. Conflicts")) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
  }
  // Every kind of clash handled one way through its "Apply to all".
  void ApplyToAll(const char* choice) {
    for (size_t k = 0; k < h.ui.FindAll("##all").size(); ++k) {
      Press("##all", static_cast<int>(k));
      h.ui.Click(choice);
    }
  }

  // From the open wizard to the review of a plain backup of Nebula Launcher, every clash kept as
  // it is, with "Import now" free.
  void ToReviewKeepingClashes() {
    ToConflicts("Nebula Launcher");
    ApplyToAll("Keep existing (skip)");
    Next();
    ASSERT_TRUE(WaitForStep("5. Dates & devices")) << h.ui.DescribeFrame();
    Press("Review");
    ASSERT_TRUE(WaitForStep("6. Review")) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.ui.WaitUntil([&] { return Free("Import now"); })) << h.ui.DescribeFrame();
  }
  // Uploads a plain backup of `from` into the open wizard and waits for step 2.
  void UploadBackupOf(const std::string& from) {
    Choose(WriteFile("restore-" + from + ".json", BackupText(from)));
    ASSERT_TRUE(h.ui.IsEnabled("Upload & check"));
    Press("Upload & check");
    ASSERT_TRUE(WaitForStep("2. What to import")) << h.ui.DescribeFrame();
  }

  AppHarness h;
  std::string token_;
  std::vector<std::string> files_;
};

TEST_F(RestoreWizardTest, OnlyA202WithAJobStartsTheUploadAndTheFileIsSentAsIs) {
  Open("Pixel Forge");
  EXPECT_FALSE(h.ui.IsEnabled("Upload & check")) << "nothing chosen yet";
  const std::string text = BackupText("Nebula Launcher");
  Choose(WriteFile("plain.json", text));
  EXPECT_TRUE(h.ui.IsEnabled("Upload & check"));
  EXPECT_FALSE(h.ui.TextsContaining("plain.json (").empty()) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Passphrase"));

  const std::string upload = AppPath("Pixel Forge", "/restore/upload");
  const struct {
    const char* fault;
    const char* shown;
  } failures[] = {
      {R"("status": 200, "body": "{\"success\": true, \"job_id\": \"abc\"}")",
       "Upload failed (HTTP 200)."},
      {R"("status": 413, "body": "{\"success\": false, \"message\": \"That backup is too large.\"}")",
       "That backup is too large."},
      {R"("status": 502, "body": "<html>Bad gateway</html>", "content_type": "text/html")",
       "Upload failed (HTTP 502)."},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.shown);
    h.service.AddFault(R"({"path": ")" + upload + R"(", "action": "status", )" + f.fault + "}");
    Press("Upload & check");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(f.shown); })) << h.ui.DescribeFrame();
    EXPECT_TRUE(Free("Upload & check")) << "free for another try";
    EXPECT_TRUE(h.ui.HasText("Choose file..."));
  }
  EXPECT_EQ(Count("Pixel Forge", "GET", ""), 0) << "no job was followed";

  h.service.ClearJournal();
  h.service.HoldClock();  // the service reads the backup until the clock goes on
  Press("Upload & check");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.TextsContaining("Reading the backup...").empty(); }))
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Upload & check")) << "no footer while the service reads";
  ASSERT_TRUE(h.WaitForService([&] { return Count("Pixel Forge", "GET", "") >= 1; }));
  h.service.ReleaseClock();
  ASSERT_TRUE(WaitForStep("2. What to import")) << h.ui.DescribeFrame();

  const json::Value sent = h.service.Journal(upload);
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(sent.At(0).Get("method").AsString(), "POST");
  EXPECT_FALSE(sent.At(0).Get("query").Get("session_token").AsString().empty());
  EXPECT_FALSE(sent.At(0).Get("headers").Has("authorization"));
  EXPECT_EQ(sent.At(0).Get("headers").Get("content-type").AsString(), "application/json");
  EXPECT_EQ(sent.At(0).Get("body").Dump(), text) << "the file goes up as it is";
  EXPECT_GE(Count("Pixel Forge", "GET", ""), 2) << "followed from uploading to ready";
  EXPECT_FALSE(h.ui.TextsContaining("Nebula Launcher · backed up ").empty())
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.TextsContaining("another app").empty());
}

TEST_F(RestoreWizardTest, AnEncryptedBackupIsOpenedHereAndItsPassphraseNeverSent) {
  const std::string plain = BackupText("Nebula Launcher");
  std::string sealed;
  ASSERT_TRUE(EncryptBackup(plain, kPass, sealed));
  Open("Pixel Forge");
  Choose(WriteFile("sealed.json", sealed));
  ASSERT_TRUE(h.ui.HasText("Passphrase")) << h.ui.DescribeFrame();

  Press("Upload & check");
  EXPECT_TRUE(h.ui.HasText("Enter the passphrase for this backup."));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.service.Journal(AppPath("Pixel Forge", "/restore/upload")).Size(), 0u);

  h.ui.TypeInto("Passphrase", "not the passphrase");
  Press("Upload & check");
  // Opening derives the key from the passphrase: a heavy step under a sanitizer.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Free("Upload & check"); },
                             testwait::kHeavyStepGuardSeconds))
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Enter the passphrase for this backup."));
  EXPECT_EQ(h.service.Journal(AppPath("Pixel Forge", "/restore/upload")).Size(), 0u);
  EXPECT_EQ(h.ui.FieldText("Passphrase"), "") << "wiped once tried";

  h.ui.TypeInto("Passphrase", kPass);
  Press("Upload & check");
  ASSERT_TRUE(WaitForStep("2. What to import", testwait::kHeavyStepGuardSeconds))
      << h.ui.DescribeFrame();
  const json::Value sent = h.service.Journal(AppPath("Pixel Forge", "/restore/upload"));
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(sent.At(0).Get("body").Dump(), plain) << "the service receives the opened backup";
  EXPECT_EQ(h.service.Journal().Dump().find(kPass), std::string::npos);
}

// Enter in the passphrase field opens the backup as "Upload & check" does (as on the sign-in
// screen), and a wrong passphrase's refusal goes once the next passphrase is typed.
TEST_F(RestoreWizardTest, EnterInThePassphraseFieldOpensTheBackup) {
  std::string sealed;
  ASSERT_TRUE(EncryptBackup(BackupText("Nebula Launcher"), kPass, sealed));
  Open("Pixel Forge");
  Choose(WriteFile("sealed-enter.json", sealed));
  constexpr const char* kWrong = "Wrong passphrase, or the file was modified.";
  h.ui.TypeInto("Passphrase", "not the passphrase");
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(kWrong); })) << h.ui.DescribeFrame();
  EXPECT_EQ(h.service.Journal(AppPath("Pixel Forge", "/restore/upload")).Size(), 0u);

  h.ui.TypeInto("Passphrase", kPass);
  EXPECT_FALSE(h.ui.HasText(kWrong)) << "the refusal of the passphrase before stays";
  h.ui.Press(ui::Key::Enter);
  ASSERT_TRUE(WaitForStep("2. What to import")) << h.ui.DescribeFrame();
  EXPECT_EQ(h.service.Journal(AppPath("Pixel Forge", "/restore/upload")).Size(), 1u);
}

// The upload of a decrypted backup follows no redirect to another server: the backup goes to the
// service or nowhere.
TEST_F(RestoreWizardTest, AnUploadIsNeverSentToAnotherServer) {
  testnet::FixtureServer elsewhere([](const testnet::Request&, testnet::Connection& conn) {
    conn.Respond(202, R"({"success": true, "job_id": "elsewhere"})");
  });
  std::string sealed;
  ASSERT_TRUE(EncryptBackup(BackupText("Nebula Launcher"), kPass, sealed));
  Open("Pixel Forge");
  Choose(WriteFile("sealed.json", sealed));
  h.service.AddFault(StrFormat(R"({"path": "%s", "action": "status", "status": 307, "body": "",
                                   "content_type": "text/plain", "headers": {"Location": "%s"}})",
                               AppPath("Pixel Forge", "/restore/upload").c_str(),
                               elsewhere.Url("/upload").c_str()));
  h.ui.TypeInto("Passphrase", kPass);
  Press("Upload & check");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Upload failed (HTTP 307)."); },
                             testwait::kHeavyStepGuardSeconds))
      << h.ui.DescribeFrame();
  EXPECT_EQ(elsewhere.requests(), 0);
  EXPECT_TRUE(Free("Upload & check"));
}

// A backup of up to 1 GB goes up while "Reading the backup..." shows, and a slow service holds a
// worker all along: leaving the dashboard ends the upload, so the next screen's requests go out
// at once.
TEST_F(RestoreWizardTest, LeavingTheDashboardEndsTheUpload) {
  Open("Pixel Forge");
  Choose(WriteFile("held.json", BackupText("Nebula Launcher")));
  const std::string upload = AppPath("Pixel Forge", "/restore/upload");
  h.service.AddFault(R"({"path": ")" + upload +
                     R"(", "action": "hold", "times": null, "seconds": 120})");
  const auto sent = [&](const std::string& path) { return h.service.Journal(path).Size(); };
  Press("Upload & check");
  ASSERT_TRUE(h.WaitForService([&] { return sent(upload) == 1; }));
  ASSERT_FALSE(h.ui.TextsContaining("Reading the backup...").empty()) << h.ui.DescribeFrame();

  ASSERT_TRUE(h.LeaveForHome());
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
  h.service.ClearFaults();
  EXPECT_TRUE(h.ReleaseHeld());
}

TEST_F(RestoreWizardTest, CancelDeletesTheJobOnlyOnceThereIsOne) {
  Open("Pixel Forge");
  Choose(WriteFile("cancel.json", BackupText("Nebula Launcher")));
  Press("Cancel");
  ASSERT_TRUE(h.WaitForText("Restore from backup..."));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Count("Pixel Forge", "DELETE", ""), 0);
  EXPECT_TRUE(h.ui.HasText("Download a backup")) << "the other cards are back";

  h.ui.Click("Restore from backup...");
  EXPECT_FALSE(h.ui.IsEnabled("Upload & check")) << "a new opening starts without the file";
  UploadBackupOf("Nebula Launcher");
  Press("Cancel");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Count("Pixel Forge", "DELETE", "") == 1; }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Count("Pixel Forge", "DELETE", ""), 1);
}

TEST_F(RestoreWizardTest, ChecksRefuseRealProblemsAndOpenConflicts) {
  Open("Pixel Forge");
  UploadBackupOf("Nebula Launcher");

  // A problem the service finds keeps the step; one about limits does not.
  const std::string checks = AppPath("Pixel Forge", "/restore/*");
  h.service.AddFault(R"({"path": ")" + checks + R"(", "method": "POST", "action": "status", )"
                     R"("status": 200, "body": "{\"success\": true, \"check\": {\"problems\": )"
                     R"([\"Limit reached: 10 more users than your plan allows\", )"
                     R"(\"Subscription \\\"Gold\\\" can't be mapped\"]}}"})");
  Next();
  ASSERT_TRUE(WaitForToast("Subscription \"Gold\" can't be mapped")) << h.ui.DescribeFrame();
  EXPECT_TRUE(WaitForStep("2. What to import", 1));
  h.service.AddFault(R"({"path": ")" + checks + R"(", "method": "POST", "action": "status", )"
                     R"("status": 500, "body": "{\"success\": false, \"message\": \"Checks are paused\"}"})");
  Next();
  ASSERT_TRUE(WaitForToast("Checks are paused")) << h.ui.DescribeFrame();
  EXPECT_TRUE(WaitForStep("2. What to import", 1));

  Next();
  ASSERT_TRUE(WaitForStep("3. Match up")) << h.ui.DescribeFrame();
  Next();
  ASSERT_TRUE(WaitForStep("4. Conflicts")) << h.ui.DescribeFrame();
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_FALSE(h.ui.TextsContaining("still need").empty()) << h.ui.DescribeFrame();

  Next();
  ASSERT_TRUE(WaitForToast("Some conflicts still need a choice")) << h.ui.DescribeFrame();
  EXPECT_TRUE(WaitForStep("4. Conflicts", 1));
  const json::Value sent = LastBody("Pixel Forge", "/check").Get("options").Get("conflicts");
  EXPECT_EQ(sent.Get("users").Dump(), R"({"default":null,"rows":{}})");
}

// A backup of one demo application into another: every kind of clash, each resolved its own way,
// then the run, its report, and the data devservice holds afterwards.
TEST_F(RestoreWizardTest, ABackupOfOneAppIntoAnotherEndsAsTheReportSays) {
  const auto total = [&](const char* what) {
    return h.service.Api("GET", AppPath("Pixel Forge", what) + "?page=1&limit=1", "", Token())
        .body.Get("total")
        .AsInt(-1);
  };
  const int64_t users_before = total("/customers");
  const int64_t keys_before = total("/keys");
  ASSERT_GT(users_before, 0);
  ASSERT_GT(keys_before, 0);

  Open("Pixel Forge");
  ToConflicts("Nebula Launcher");

  // Users one by one, each choice once; keys and configuration for all.
  ASSERT_GE(h.ui.FindAll("##row").size(), 4u) << h.ui.DescribeFrame();
  const char* const user_choices[] = {"Keep existing (skip)", "Import with a new name",
                                      "Replace existing", "Add subscriptions to existing"};
  for (int i = 0; i < 4; ++i) {
    Press("##row", i);
    h.ui.Click(user_choices[i]);
  }
  const size_t kinds = h.ui.FindAll("##all").size();
  ASSERT_GE(kinds, 2u);
  for (size_t k = 0; k < kinds; ++k) {
    Press("##all", static_cast<int>(k));
    h.ui.Click(k == 0 ? "Keep existing (skip)" : k == 1 ? "Replace existing" : "Use the backup's");
  }
  EXPECT_TRUE(h.ui.TextsContaining("still need").empty()) << h.ui.DescribeFrame();
  Next();
  ASSERT_TRUE(WaitForStep("5. Dates & devices")) << h.ui.DescribeFrame();
  Press("Review");
  ASSERT_TRUE(WaitForStep("6. Review")) << h.ui.DescribeFrame();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Free("Import now"); })) << h.ui.DescribeFrame();
  const auto texts = [&](std::string_view part) {
    std::vector<std::string> out;
    for (const uitest::DrawnText* t : h.ui.TextsContaining(part)) out.push_back(t->text);
    return out;
  };
  const std::vector<std::string> review = texts("Users: ");
  ASSERT_EQ(review.size(), 1u);
  EXPECT_FALSE(texts("Renamed: ").empty()) << h.ui.DescribeFrame();

  Press("Import now");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return h.ui.HasText("You can leave this page; the import keeps running on the server.");
  })) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Cancel")) << "a running import cannot be cancelled";
  ASSERT_TRUE(WaitForToast("Import finished")) << h.ui.DescribeFrame();
  EXPECT_EQ(texts("Users: "), review) << "the run did what the review said";
  EXPECT_FALSE(texts("Took ").empty());

  // The options of the run, and the service's own report against its data.
  const json::Value options = LastBody("Pixel Forge", "/run").Get("options");
  EXPECT_EQ(options.Get("conflicts").Get("keys").Get("default").AsString(), "overwrite");
  EXPECT_EQ(options.Get("conflicts").Get("users").Get("rows").Size(), 4u);
  std::string job;
  for (const auto& [method, path] : RestoreRequests("Pixel Forge")) {
    if (method == "POST" && path.ends_with("/run")) job = path.substr(0, path.size() - 4);
  }
  ASSERT_FALSE(job.empty());
  const json::Value report =
      h.service.Api("GET", AppPath("Pixel Forge", "/restore/" + job), "", Token())
          .body.Get("job")
          .Get("report")
          .Get("projected");
  const json::Value& users = report.Get("users");
  EXPECT_EQ(users.Get("renamed").AsInt(), 1);
  EXPECT_EQ(users.Get("overwrite").AsInt(), 1);
  EXPECT_EQ(users.Get("merge").AsInt(), 1);
  EXPECT_EQ(review[0], StrFormat("Users: %lld added (1 with a new name), 1 replaced, 1 merged",
                                 static_cast<long long>(users.Get("add").AsInt())));
  EXPECT_EQ(total("/customers"), users_before + users.Get("add").AsInt());
  EXPECT_GT(report.Get("keys").Get("overwrite").AsInt(), 0);
  EXPECT_EQ(total("/keys"), keys_before + report.Get("keys").Get("add").AsInt());

  h.service.ClearJournal();
  Press("Done");
  ASSERT_TRUE(h.WaitForText("Restore from backup..."));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Count("Pixel Forge", "DELETE", ""), 0) << "a finished job is kept";
  EXPECT_FALSE(texts("Taken before restoring \"Nebula Launcher\"").empty())
      << h.ui.DescribeFrame();
}

TEST_F(RestoreWizardTest, AnImportFollowedThroughFailedPollsAndAFailedImportBackToTheReview) {
  ASSERT_EQ(h.service.Control("POST", "backup", R"({"job_seconds": 4})").status, 200);
  Open("Pixel Forge");
  ToConflicts("Nebula Launcher");
  ApplyToAll("Keep existing (skip)");
  Next();
  ASSERT_TRUE(WaitForStep("5. Dates & devices")) << h.ui.DescribeFrame();

  // Only an empty duration means lifetime: words are refused before anything is sent.
  h.ui.Click("Give everyone a new duration");
  h.ui.TypeInto("New duration in days", "thirty");
  EXPECT_FALSE(h.ui.TextsContaining("whole number of days").empty()) << h.ui.DescribeFrame();
  const int checks = Count("Pixel Forge", "POST", "/check");
  Press("Review");
  ASSERT_TRUE(WaitForToast(
      "Enter the new duration as a whole number of days, or leave it empty for lifetime."));
  EXPECT_EQ(Count("Pixel Forge", "POST", "/check"), checks);
  h.ui.TypeInto("New duration in days", "45");
  Press("Review");
  ASSERT_TRUE(WaitForStep("6. Review")) << h.ui.DescribeFrame();
  EXPECT_EQ(LastBody("Pixel Forge", "/check").Get("options").Get("expiry").Dump(),
            R"({"mode":"new","new_days":45,"drop_expired_grants":false})");

  // Polls that fail while the import runs: the wizard says so and keeps following it.
  const std::string jobs = AppPath("Pixel Forge", "/restore/*");
  h.service.AddFault(R"({"path": ")" + jobs + R"(", "method": "GET", "action": "status", )"
                     R"("status": 503, "times": 2})");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Free("Import now"); }));
  Press("Import now");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return !h.ui.TextsContaining("The import may still be running").empty();
  })) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.FindAll("Import now").empty()) << "no second run while one may be running";
  ASSERT_TRUE(WaitForToast("Import finished")) << h.ui.DescribeFrame();
  EXPECT_EQ(Count("Pixel Forge", "POST", "/run"), 1);
  Press("Done");

  // A failed import goes back to the review, which shows the service's fresh check.
  ASSERT_EQ(h.service.Control("POST", "backup", R"({"fail_jobs": true, "job_seconds": 1})").status,
            200);
  h.ui.ScrollIntoView("Restore from backup...");
  h.ui.Click("Restore from backup...");
  ToConflicts("Nebula Launcher");
  ApplyToAll("Replace existing");  // everything is here now: skipping would import nothing
  Next();
  ASSERT_TRUE(WaitForStep("5. Dates & devices"));
  Press("Review");
  ASSERT_TRUE(WaitForStep("6. Review"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Free("Import now"); })) << h.ui.DescribeFrame();
  Press("Import now");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    for (const auto& t : h.ui.Toasts()) {
      if (t.kind == ui::kToastError) return true;
    }
    return false;
  }, 30)) << h.ui.DescribeFrame();
  ASSERT_TRUE(WaitForStep("6. Review")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Import finished"));
}

// When the system gives no thread for the poll's timer, the running step says so and offers a
// way on: asking again at once, or closing the wizard while the import runs on.
TEST_F(RestoreWizardTest, ARefusedPollTimerWhileTheImportRunsLeavesAWayOut) {
  Open("Pixel Forge");
  ToReviewKeepingClashes();
  backup::RefuseThreadsForTesting(1);
  Press("Import now");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Check again"); }))
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.TextsContaining("Lost track of the restore").empty()) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.IsEnabled("Close"));
  EXPECT_TRUE(h.ui.FindAll("Import now").empty()) << "no second run while one may be running";
  EXPECT_EQ(Count("Pixel Forge", "POST", "/run"), 1);

  Press("Check again");
  ASSERT_TRUE(WaitForToast("Import finished")) << h.ui.DescribeFrame();
  EXPECT_EQ(Count("Pixel Forge", "POST", "/run"), 1);
  EXPECT_EQ(Count("Pixel Forge", "DELETE", ""), 0);
}

TEST_F(RestoreWizardTest, RestorePartsOpensTheWizardOnAnAutomaticBackup) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Backup & restore");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("Restore parts").size() == 3u; }))
      << h.ui.DescribeFrame();
  Press("Restore parts", 1);
  ASSERT_TRUE(h.WaitForText("Restore automatic backup")) << h.ui.DescribeFrame();
  h.ui.Click("Continue");
  ASSERT_TRUE(WaitForStep("2. What to import")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Download a backup")) << "only the wizard while it is open";
  int opened = 0;
  for (const auto& [method, path] : RestoreRequests("Nebula Launcher")) {
    opened += method == "POST" && path.starts_with("snapshots/") && path.ends_with("/restore");
  }
  EXPECT_EQ(opened, 1);
  EXPECT_FALSE(h.ui.TextsContaining("this app").empty()) << h.ui.DescribeFrame();
}

// ---- After the import ----

// The overview, drawn before the import, counts the keys it brought once it has ended.
TEST_F(RestoreWizardTest, WhenAnImportEndsTheOverviewCountsWhatItBrought) {
  const auto keys_held = [&] {
    return h.service.Api("GET", AppPath("Pixel Forge", "/manage?paginated=true"), "", Token())
        .body.Get("data")
        .Get("keys_count")
        .AsInt();
  };
  const int64_t before = keys_held();
  Open("Pixel Forge");
  ToReviewKeepingClashes();
  Press("Import now");
  ASSERT_TRUE(WaitForToast("Import finished")) << h.ui.DescribeFrame();
  const int64_t after = keys_held();
  ASSERT_GT(after, before);
  Press("Done");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Click("Overview");
  EXPECT_TRUE(h.ui.HasText(FormatThousands(after))) << h.ui.DescribeFrame();
}

}  // namespace
