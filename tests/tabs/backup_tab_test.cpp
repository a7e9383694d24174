// The Backup tab against devservice: choosing sections and downloading, plain and sealed, the
// error chain, saves that are cancelled or fail, the automatic backups card, and rollbacks
// followed through failing polls to their real outcome.
#include <gtest/gtest.h>

#include <string>

#include "app_harness.h"
#include "core/backup_file.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"
#include "net/fixture_server.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"
#include "screens/tab.h"
#include "tabs/backup/backup_model.h"
#include "tabs/backup/backup_tab.h"

namespace {

using apptest::AppHarness;

constexpr const char* kBackupPath = "/api/applications/1/backup";
constexpr const char* kPass = "tr0ub4dor&3";
// Any automatic backup's download.
constexpr const char* kSnapshotPaths = "/api/applications/1/restore/*";
constexpr const char* kCutShort = "Backup failed: The connection to the server was reset.";
constexpr const char* kNoSnapshot = "The pre-restore backup isn't available";

class BackupTabTest : public ::testing::Test {
 protected:
  ~BackupTabTest() override { h.Stop(); }

  void SetUp() override {
    ASSERT_EQ(h.service.Control("POST", "backup", R"({"job_seconds": 1.5})").status, 200);
  }

  void Open() {
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Backup & restore");
    ASSERT_TRUE(h.WaitForText("Download a backup")) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
  }

  std::string Token() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return token_;
  }

  // The next start of the program, with quick jobs, on this tab; then the polls of jobs fail as
  // the rest of the rule says ("times", "status", "body").
  void ReopenWithFailingPolls(const std::string& rule) {
    h.Stop();
    h.service.Reset();
    token_.clear();
    ASSERT_EQ(h.service.Control("POST", "backup", R"({"job_seconds": 0.5})").status, 200);
    h.Start();
    Open();
    h.service.AddFault(R"({"path": "/api/applications/1/restore/*", "method": "GET",)"
                       R"( "action": "status", )" + rule + "}");
  }

  // The program's own downloads of the backup.
  json::Value Downloads() { return h.service.Journal(kBackupPath); }

  bool WaitForToast(std::string_view text, double seconds = testwait::kHangGuardSeconds) {
    return h.ui.WaitUntil([&] { return h.ui.HasToast(text); }, seconds);
  }

  void Encrypt(const std::string& pass, const std::string& confirm) {
    if (!h.ui.HasText("Confirm passphrase")) h.ui.Click("##encrypt");
    h.ui.TypeInto("Passphrase", pass);
    h.ui.TypeInto("Confirm passphrase", confirm);
  }

  std::string SavePath(const std::string& name) {
    const std::string path = AppHarness::DataPath(name);
    std::remove(path.c_str());
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::string out;
    EXPECT_TRUE(ReadFileAll(path, out, size_t{1} << 30)) << path;
    return out;
  }

  // The backup's content, but for its creation time (which follows the clock), as JSON text.
  static std::string Content(const json::Value& backup) {
    json::Value copy = backup;
    copy.Set("created_at", "");
    return copy.Dump(false);
  }
  // The whole backup as the service sends it to another client.
  std::string DirectBackup() {
    return Content(h.service
                       .Api("GET", std::string(kBackupPath) +
                                       "?sections=users,keys,config,forum,logs",
                            "", Token())
                       .body);
  }

  AppHarness h;
  std::string token_;
};

TEST_F(BackupTabTest, ChosenSectionsTravelInTheQueryAndThePlainFileIsSavedAsSent) {
  Open();
  EXPECT_EQ(h.ui.FindAll("##sec").size(), 5u);
  for (const int i : {0, 2, 4}) h.ui.Click("##sec", i);
  const std::string path = SavePath("plain.json");
  h.files.answers.push_back(path);
  h.ui.Click("Download backup");
  ASSERT_TRUE(WaitForToast("Backup saved")) << h.ui.DescribeFrame();

  const json::Value sent = Downloads();
  ASSERT_EQ(sent.Size(), 1u);
  EXPECT_EQ(sent.At(0).Get("query").Get("sections").AsString(), "keys,forum");
  EXPECT_FALSE(sent.At(0).Get("query").Get("session_token").AsString().empty());
  EXPECT_FALSE(sent.At(0).Get("headers").Has("authorization"));
  ASSERT_EQ(h.files.suggested_names.size(), 1u);
  EXPECT_EQ(h.files.suggested_names[0],
            "Nebula Launcher-backup-" + backup::TodayLocalDate() + ".json");
  EXPECT_EQ(h.files.last_filters.at(0).description, "Backup files (*.json)");
  const json::Value saved = json::Parse(ReadFile(path));
  EXPECT_EQ(saved.Get("sections").AsStringList(), (std::vector<std::string>{"keys", "forum"}));
  EXPECT_GT(saved.Get("keys").Size(), 100u);

  // Nothing ticked: refused before anything is sent.
  for (const int i : {1, 3}) h.ui.Click("##sec", i);
  h.ui.Click("Download backup");
  EXPECT_TRUE(h.ui.HasToast("Choose at least one thing to back up"));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Downloads().Size(), 1u);
}

// Past the 64 MiB the client takes of an ordinary answer: a backup is saved whole.
TEST_F(BackupTabTest, ABackupLargerThanAnOrdinaryAnswerIsSavedWhole) {
  ASSERT_EQ(h.service.Control("POST", "backup", R"({"padding_mb": {"1": 66}})").status, 200);
  Open();
  const std::string path = SavePath("large.json");
  h.files.answers.push_back(path);
  h.ui.Click("Download backup");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Backup saved"); },
      testwait::kHeavyStepGuardSeconds))
      << h.ui.DescribeFrame();
  EXPECT_GT(ReadFile(path).size(), size_t{66} << 20);
}

TEST_F(BackupTabTest, FailedDownloadsSayWhyAndTheButtonComesBack) {
  Open();
  const struct {
    const char* fault;
    const char* toast;
  } cases[] = {
      {R"("action": "status", "status": 403, "body": "{\"success\": false, \"message\": \"Only the application owner can do this.\"}")",
       "Only the application owner can do this."},
      {R"("action": "status", "status": 500, "body": "<html>down</html>", "content_type": "text/html")",
       "Backup failed (HTTP 500)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    h.service.AddFault(std::string(R"({"path": ")") + kBackupPath + R"(", )" + c.fault + "}");
    h.ui.Click("Download backup");
    ASSERT_TRUE(WaitForToast(c.toast)) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.IsEnabled("Download backup"));
    EXPECT_FALSE(h.ui.HasText("Preparing backup..."));
  }
  EXPECT_EQ(h.files.dialogs_shown, 0);

  // A double click downloads once.
  h.service.AddFault(std::string(R"({"path": ")") + kBackupPath +
                     R"(", "action": "hold", "seconds": 60})");
  ASSERT_TRUE(h.WaitForQuiet());
  const size_t before = Downloads().Size();
  h.ui.DoubleClick("Download backup");
  h.WaitForService([&] { return Downloads().Size() > before; });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("The backup was not saved.")) << h.ui.DescribeFrame();
  EXPECT_EQ(Downloads().Size(), before + 1);
  EXPECT_EQ(h.files.dialogs_shown, 1);
}

// The save dialog is modal inside the frame of the click, and the user may take longer over it
// than the toast lives: "Backup saved" is still shown its whole time after the dialog.
TEST_F(BackupTabTest, BackupSavedIsSeenAfterASlowSaveDialog) {
  Open();
  h.ui.Click("Download backup");  // no answer: the dialog is cancelled and the backup held
  ASSERT_TRUE(WaitForToast("The backup was not saved.")) << h.ui.DescribeFrame();
  h.DismissToasts();
  const std::string path = SavePath("slow.json");
  h.files.answers.push_back(path);
  h.files.while_open = [this] { h.ui.PassTime(10); };
  h.ui.Click("Save backup");
  h.files.while_open = nullptr;
  EXPECT_TRUE(h.ui.HasText("Backup saved")) << h.ui.DescribeFrame();
  h.ui.Wait(3.5);
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText("Backup saved")) << "3.5 s after the dialog closed";
  EXPECT_FALSE(ReadFile(path).empty());
}

// A transfer that did not end cleanly is no backup, whatever its status said: nothing is offered
// for saving, the user is told, and nothing says "Backup saved".
TEST_F(BackupTabTest, ADownloadCutShortIsNeverABackup) {
  Open();
  const struct {
    const char* name;
    bool encrypt;
    const char* path;
    const char* toast;
  } cases[] = {
      {"plain", false, kBackupPath, kCutShort},
      {"encrypted", true, kBackupPath, kCutShort},
      {"an automatic backup", false, kSnapshotPaths, kNoSnapshot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.encrypt) Encrypt(kPass, kPass);
    h.service.AddFault(std::string(R"({"method": "GET", "path": ")") + c.path +
                       R"(", "action": "truncate"})");
    h.ui.ClearToastsShown();
    h.Press(c.path == kBackupPath ? "Download backup" : "Download", 0);
    ASSERT_TRUE(WaitForToast(c.toast)) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Frame();
    EXPECT_EQ(h.ui.ToastsShownWith("Backup saved"), 0);
    EXPECT_EQ(h.files.dialogs_shown, 0);
    EXPECT_TRUE(h.ui.TextsContaining("not saved yet").empty()) << "nothing is held either";
    EXPECT_TRUE(h.ui.IsEnabled("Download backup"));
    h.DismissToasts();
  }
}

// Downloads carry the session token: a redirect to another server is not followed, and what that
// server would send is never saved as this application's backup.
TEST_F(BackupTabTest, ARedirectToAnotherServerIsNotFollowed) {
  testnet::FixtureServer elsewhere([](const testnet::Request&, testnet::Connection& conn) {
    conn.Respond(200, R"({"format": "velmora-backup", "from": "elsewhere"})");
  });
  Open();
  const struct {
    int status;
    const char* path;
    std::string toast;
  } cases[] = {
      {307, kBackupPath, "Backup failed (HTTP 307)."},
      {302, kBackupPath, "Backup failed (HTTP 302)."},
      {302, kSnapshotPaths, kNoSnapshot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    h.service.AddFault(StrFormat(R"({"method": "GET", "path": "%s", "action": "status",
                                     "status": %d, "body": "", "content_type": "text/plain",
                                     "headers": {"Location": "%s"}})",
                                 c.path, c.status, elsewhere.Url("/backup").c_str()));
    h.Press(c.path == kBackupPath ? "Download backup" : "Download", 0);
    ASSERT_TRUE(WaitForToast(c.toast)) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasToast("Backup saved"));
    h.DismissToasts();
  }
  EXPECT_EQ(elsewhere.requests(), 0);
  EXPECT_EQ(h.files.dialogs_shown, 0);
}

TEST_F(BackupTabTest, SealedBackupOfALargeAppOpensWithThePassphrase) {
  ASSERT_EQ(h.service.Control("POST", "backup", R"({"padding_mb": {"1": 24}})").status, 200);
  Open();
  Encrypt("1234567", "1234567");
  h.ui.Click("Download backup");
  EXPECT_TRUE(h.ui.HasToast("The passphrase needs at least 8 characters"));
  Encrypt(kPass, "something else");
  h.ui.Click("Download backup");
  EXPECT_TRUE(h.ui.HasToast("The passphrases don't match"));
  Encrypt(kPass, kPass);
  // The first dialog fails to write: the sealed file and the passphrases stay for another try.
  h.files.answers.push_back(AppHarness::DataPath("no-such-folder/x.json"));
  h.ui.Click("Download backup");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Save backup"); },
      testwait::kHeavyStepGuardSeconds))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasToast("Could not write the backup file. Choose another place to save it."));
  EXPECT_FALSE(h.ui.FieldText("Passphrase").empty());
  EXPECT_EQ(Downloads().Size(), 1u);

  const std::string path = SavePath("sealed.json");
  h.files.answers.push_back(path);
  h.ui.Click("Save backup");
  EXPECT_TRUE(h.ui.HasToast("Backup saved"));
  EXPECT_TRUE(h.ui.FieldText("Passphrase").empty());
  EXPECT_TRUE(h.ui.FieldText("Confirm passphrase").empty());
  EXPECT_TRUE(h.ui.HasItem("Download backup"));
  ASSERT_EQ(h.files.suggested_names.size(), 2u);
  EXPECT_EQ(h.files.suggested_names[1],
            "Nebula Launcher-backup-" + backup::TodayLocalDate() + ".encrypted.json");

  std::string plain, error;
  ASSERT_TRUE(DecryptBackup(ReadFile(path), kPass, plain, error)) << error;
  EXPECT_GE(plain.size(), size_t{24} << 20);
  const json::Value doc = json::Parse(plain);
  const svc::Reply direct =
      h.service.Api("GET", std::string(kBackupPath) + "?sections=users,keys,config,forum,logs",
                    "", Token());
  EXPECT_EQ(doc.Get("users").Size(), direct.body.Get("users").Size());
  EXPECT_EQ(doc.Get("keys").Size(), direct.body.Get("keys").Size());
  EXPECT_EQ(doc.Get("archive").Size(), direct.body.Get("archive").Size());
}

// A backup may be as large as 2 GiB: once it is saved or discarded the tab keeps no storage of
// it, and what was saved is the backup as the service sent it.
TEST_F(BackupTabTest, ABackupSavedOrDiscardedLeavesNoStorageBehind) {
  Open();
  Tab* tab = h.app->dashboard->GetTab(TabId::Backup);
  ASSERT_NE(tab, nullptr);
  const std::string cannot_write = AppHarness::DataPath("no-such-folder/x.json");
  const struct {
    const char* name;
    bool encrypt;
    bool first_dialog_writes;  // else it is cancelled (plain) or cannot write (sealed)
    bool then_save;            // a second try with "Save backup", else "Discard"
  } cases[] = {
      {"plain, saved at once", false, true, false},
      {"plain, saved at the second try", false, false, true},
      {"plain, discarded", false, false, false},
      {"sealed, saved at the second try", true, false, true},
      {"sealed, discarded", true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.encrypt) Encrypt(kPass, kPass);
    if (!c.encrypt && h.ui.HasText("Confirm passphrase")) h.ui.Click("##encrypt");
    const std::string path = SavePath("kept.json");
    if (c.first_dialog_writes) {
      h.files.answers.push_back(path);
    } else if (c.encrypt) {
      h.files.answers.push_back(cannot_write);
    } else {
      h.files.answers.push_back(std::nullopt);
    }
    h.ui.Click("Download backup");
    ASSERT_TRUE(h.ui.WaitUntil(
        [&] { return h.ui.HasToast("Backup saved") || h.ui.HasItem("Discard"); },
        testwait::kHeavyStepGuardSeconds))
        << h.ui.DescribeFrame();
    if (!c.first_dialog_writes) {
      EXPECT_GT(BackupStorageForTesting(*tab), 0u) << "held for another try";
      if (c.then_save) {
        h.files.answers.push_back(path);
        h.ui.Click("Save backup");
        EXPECT_TRUE(h.ui.HasToast("Backup saved"));
      } else {
        h.ui.Click("Discard");
      }
    }
    EXPECT_TRUE(h.ui.HasItem("Download backup"));
    EXPECT_EQ(BackupStorageForTesting(*tab), 0u);
    if (c.first_dialog_writes || c.then_save) {
      std::string saved = ReadFile(path);
      if (c.encrypt) {
        std::string plain, error;
        ASSERT_TRUE(DecryptBackup(saved, kPass, plain, error)) << error;
        saved = std::move(plain);
      }
      EXPECT_EQ(Content(json::Parse(saved)), DirectBackup());
    }
    h.DismissToasts();
  }
}

TEST_F(BackupTabTest, EncryptTickedDuringTheDownloadAsksForAValidPassphrase) {
  Open();
  h.service.AddFault(std::string(R"({"path": ")") + kBackupPath +
                     R"(", "action": "hold", "seconds": 60})");
  h.ui.Click("Download backup");
  h.ui.Click("##encrypt");
  h.WaitForService([&] { return Downloads().Size() >= 1; });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("The passphrase needs at least 8 characters")) << h.ui.DescribeFrame();
  EXPECT_EQ(h.files.dialogs_shown, 0) << "nothing is sealed with unchecked fields";
  ASSERT_TRUE(h.ui.HasItem("Encrypt and save"));
  Encrypt(kPass, kPass);
  const std::string path = SavePath("late.json");
  h.files.answers.push_back(path);
  h.ui.Click("Encrypt and save");
  ASSERT_TRUE(WaitForToast("Backup saved",
      testwait::kHeavyStepGuardSeconds)) << h.ui.DescribeFrame();
  EXPECT_TRUE(IsEncryptedBackup(ReadFile(path)));
  EXPECT_EQ(Downloads().Size(), 1u);

  // Unticked while running: saved plain; a cancelled dialog keeps it for another try.
  Encrypt(kPass, kPass);
  h.service.AddFault(std::string(R"({"path": ")") + kBackupPath +
                     R"(", "action": "hold", "seconds": 60})");
  h.ui.Click("Download backup");
  h.ui.Click("##encrypt");
  h.WaitForService([&] { return Downloads().Size() >= 2; });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("The backup was not saved.")) << h.ui.DescribeFrame();
  const std::string plain_path = SavePath("late-plain.json");
  h.files.answers.push_back(plain_path);
  h.ui.Click("Save backup");
  EXPECT_TRUE(h.ui.HasToast("Backup saved"));
  EXPECT_FALSE(IsEncryptedBackup(ReadFile(plain_path)));
  EXPECT_EQ(h.files.suggested_names.back(),
            "Nebula Launcher-backup-" + backup::TodayLocalDate() + ".json");
}

TEST_F(BackupTabTest, ClosingTheDashboardWhileSealingIsSafe) {
  ASSERT_EQ(h.service.Control("POST", "backup", R"({"padding_mb": {"1": 8}})").status, 200);
  Open();
  Encrypt(kPass, kPass);
  h.ui.Click("Download backup");
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    return !h.ui.TextsContaining("encrypting...").empty();
  })) << h.ui.DescribeFrame();
  h.app->GoHome();
  h.ui.Wait(0.1);
  // The sealing thread outlives the tab; give it time to end before the process does (under
  // the sanitizers it takes seconds, and a thread still in OpenSSL at exit crashes there).
  h.ui.WaitUntil([] { return false; }, 20);
  EXPECT_EQ(h.files.dialogs_shown, 0);
}

// A download holds a worker for as long as the service takes to answer (up to its 30-minute
// limit). Leaving its dashboard, for home or for another application, aborts it: downloads
// started and left again and again never hold every worker, a request of the home screen still
// goes out at once, and an answer released afterwards is never offered for saving.
TEST_F(BackupTabTest, LeavingTheDashboardAbortsItsDownloads) {
  const std::string snapshot =
      "/api/applications/1/restore/" +
      h.service.Api("GET", "/api/applications/1/restore/snapshots", "", Token())
          .body.Get("snapshots").At(0).Get("job_id").AsString() +
      "/snapshot";
  for (const std::string& path : {std::string(kBackupPath), snapshot}) {
    h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                       R"(", "action": "hold", "times": null, "seconds": 120})");
  }
  const auto sent = [&](const std::string& path) { return h.service.Journal(path).Size(); };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const struct {
    const char* button;  // the download's
    const char* path;
    const char* leave_for;  // an application in the switcher, or "All applications"
  } rounds[] = {  // as many downloads as the client has workers
      {"Download backup", kBackupPath, "All applications"},
      {"Download", snapshot.c_str(), "Pixel Forge"},
      {"Download backup", kBackupPath, "All applications"},
      {"Download", snapshot.c_str(), "All applications"},
  };
  // Through the dashboard's application switcher, as a person leaves.
  const auto leave_for = [&](std::string_view name) {
    h.ui.Click("##appswitch");
    if (name == "All applications") return h.ui.Click(name);
    const json::Value& apps = h.app->Applications();
    for (size_t i = 0; i < apps.Size(); ++i) {
      if (apps.At(i).Get("name").AsString() == name) return h.ui.Click("##app", static_cast<int>(i));
    }
    ADD_FAILURE() << name << " is not in the switcher";
  };
  size_t lists = 0;
  for (const auto& r : rounds) {
    SCOPED_TRACE(std::string(r.button) + ", then " + r.leave_for);
    if (h.app->screen == App::kHome) {
      // The list, reloaded as home is shown, is laid out anew before its names show again.
      ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->apps_loading; }));
      ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    } else {
      leave_for("Nebula Launcher");
      ASSERT_TRUE(h.ui.WaitUntil([&] {
        return h.app->dashboard && h.app->dashboard->app_id == "1" && h.app->dashboard->loaded;
      })) << h.ui.DescribeFrame();
    }
    h.ui.Click("Backup & restore");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Download"); }))
        << h.ui.DescribeFrame();
    const size_t before = sent(r.path);
    h.Press(r.button, 0);
    ASSERT_TRUE(h.WaitForService([&] { return sent(r.path) > before; }))
        << "the download never reached the service";
    lists = sent("/api/applications");
    leave_for(r.leave_for);
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      return h.app->screen == App::kHome || (h.app->dashboard && h.app->dashboard->app_id == "2");
    })) << h.ui.DescribeFrame();
  }
  // Home reloads its list when it is shown.
  ASSERT_TRUE(h.WaitForService([&] { return sent("/api/applications") > lists; }))
      << "the home screen's list waits behind the downloads of tabs that are gone";
  EXPECT_TRUE(h.WaitForQuiet(30)) << h.http->Outstanding() << " requests still out";

  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.files.dialogs_shown, 0);

  // Back in the application, a new download goes out and is saved.
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Backup & restore");
  ASSERT_TRUE(h.WaitForText("Download a backup")) << h.ui.DescribeFrame();
  const std::string path = SavePath("after-leaving.json");
  h.files.answers.push_back(path);
  h.ui.Click("Download backup");
  ASSERT_TRUE(WaitForToast("Backup saved")) << h.ui.DescribeFrame();
  EXPECT_EQ(h.files.dialogs_shown, 1);
  EXPECT_EQ(Content(json::Parse(ReadFile(path))), DirectBackup());
}

TEST_F(BackupTabTest, AutomaticBackupsAreListedWithTitlesSizesAndExpiry) {
  Open();
  ASSERT_TRUE(h.WaitForText("Automatic backups before restores"));
  const svc::Reply list =
      h.service.Api("GET", "/api/applications/1/restore/snapshots", "", Token());
  const json::Value& snaps = list.body.Get("snapshots");
  ASSERT_EQ(snaps.Size(), 3u);
  for (size_t i = 0; i < snaps.Size(); ++i) {
    EXPECT_TRUE(h.ui.HasText(backup::SnapshotDetail(snaps.At(i)))) << i << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(backup::FormatSnapshotTime(snaps.At(i).Get("taken_at"))));
  }
  EXPECT_TRUE(h.ui.HasText(
      "Taken before restoring \"Nebula Launcher (staging)\" backup \xC2\xB7 " +
      backup::SizeText(snaps.At(2).Get("size").AsInt()) + " \xC2\xB7 kept until " +
      backup::FormatSnapshotTime(snaps.At(2).Get("expires_at"))));
  EXPECT_EQ(h.ui.FindAll("Roll back").size(), 3u);

  // A snapshot download offers the copy under its own name.
  const std::string path = SavePath("pre.json");
  h.files.answers.push_back(path);
  h.Press("Download", 0);
  ASSERT_TRUE(WaitForToast("Backup saved"));
  EXPECT_EQ(h.files.suggested_names.back(),
            "Nebula Launcher-pre-restore-" + backup::TodayLocalDate() + ".json");
  EXPECT_EQ(json::Parse(ReadFile(path)).Get("format").AsString(), "velmora-backup");
}

// Rolls back to the oldest copy through the confirmation.
void RollBackOldest(AppHarness& h) {
  h.Press("Roll back", 2);
  ASSERT_TRUE(h.WaitForText("Roll back this app"));
  EXPECT_FALSE(h.ui.IsEnabled("Roll back", 3)) << "the typed word comes first";
  h.ui.TypeInto("##confirm_text", "ROLLBACK");
  h.ui.Click("Roll back", 3);
}

TEST_F(BackupTabTest, RollbackIsFollowedToItsReportAndListedAsACopy) {
  Open();
  const size_t keys_before =
      h.service.Api("GET", std::string(kBackupPath) + "?sections=keys", "", Token())
          .body.Get("keys").Size();
  RollBackOldest(h);
  ASSERT_TRUE(WaitForToast("Rolling back..."));
  EXPECT_EQ(h.ui.FindAll("Working...").size(), 3u);
  EXPECT_FALSE(h.ui.IsEnabled("Working...", 0));
  EXPECT_TRUE(h.ui.IsEnabled("Download", 0));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("Roll back").size() == 4u; }))
      << h.ui.DescribeFrame();
  const size_t keys_after =
      h.service.Api("GET", std::string(kBackupPath) + "?sections=keys", "", Token())
          .body.Get("keys").Size();
  EXPECT_LT(keys_after, keys_before);
  bool reported = false;
  for (const uitest::ShownToast& t : h.ui.ToastsShown()) {
    reported |= t.text.starts_with("Rolled back: ") &&
                t.text.find(StrFormat(" and %zu keys, as they were on ", keys_after)) !=
                    std::string::npos;
  }
  EXPECT_TRUE(reported);
}

TEST_F(BackupTabTest, FailingPollsAreRetriedAndThenReportedUnknown) {
  const struct {
    int failures;
    bool unknown;
  } cases[] = {{2, false}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failures);
    ASSERT_NO_FATAL_FAILURE(
        ReopenWithFailingPolls(StrFormat(R"("times": %d, "status": 503)", c.failures)));
    h.ui.ClearToastsShown();
    RollBackOldest(h);
    if (c.unknown) {
      ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Check again"); }))
          << h.ui.DescribeFrame();
      EXPECT_EQ(h.ui.ToastsShownWith("The rollback failed and nothing was changed"), 0);
      EXPECT_TRUE(h.ui.HasItem("Working...")) << "it may still be running";
      h.ui.Click("Check again");
    }
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("Roll back").size() == 4u; }))
        << h.ui.DescribeFrame();
    bool reported = false;
    for (const uitest::ShownToast& t : h.ui.ToastsShown()) {
      reported |= t.text.starts_with("Rolled back: ");
    }
    EXPECT_TRUE(reported);
    EXPECT_FALSE(h.ui.HasItem("Check again"));
  }
}

// A poll the service answers with "not found" or "forbidden" will not pass on a second try: the
// tracking ends at once with the service's word, and the buttons are free again.
TEST_F(BackupTabTest, ADefiniteRefusalOfThePollEndsTheTracking) {
  for (const int status : {404, 403}) {
    SCOPED_TRACE(status);
    ASSERT_NO_FATAL_FAILURE(ReopenWithFailingPolls(StrFormat(
        R"("times": null, "status": %d, "body": "{\"success\": false,)"
        R"( \"message\": \"Job not found.\"}")", status)));
    RollBackOldest(h);
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      return h.ui.HasItem("Check again") || h.ui.HasToast("Job not found.");
    }, 20)) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasToast("Job not found.")) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasItem("Check again"));
    EXPECT_TRUE(h.ui.FindAll("Working...").empty());
    ASSERT_FALSE(h.ui.FindAll("Roll back").empty());
    EXPECT_TRUE(h.ui.IsEnabled("Roll back", 0));
    h.service.ClearFaults();
  }
}

TEST_F(BackupTabTest, AFailedRollbackSaysSoAndARefusedOneFreesTheButtons) {
  ASSERT_EQ(h.service.Control("POST", "backup", R"({"fail_jobs": true})").status, 200);
  Open();
  RollBackOldest(h);
  ASSERT_TRUE(WaitForToast("The rollback failed and nothing was changed."))
      << h.ui.DescribeFrame();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("Roll back").size() == 4u; }));
  h.ui.Click("The rollback failed and nothing was changed.");  // the toast covers the rows
  h.service.AddFault(R"({"path": "/api/applications/1/restore/snapshots/*", "method": "POST",)"
                     R"( "action": "status", "status": 409, "body": "{\"success\": false,)"
                     R"( \"message\": \"Another restore or rollback is running for this app.\"}"})");
  h.Press("Roll back", 0);
  ASSERT_TRUE(h.WaitForText("Roll back this app")) << h.ui.DescribeFrame();
  h.ui.TypeInto("##confirm_text", "ROLLBACK");
  h.ui.Click("Roll back", 4);
  ASSERT_TRUE(WaitForToast("Another restore or rollback is running for this app."));
  EXPECT_TRUE(h.ui.IsEnabled("Roll back", 0));
}

}  // namespace
