// The reads of a tab the user has left never keep the shown tab, the dashboard or a change the
// user asks for waiting, and the shown tab's own reads never take every worker: each read here
// trickles in over two minutes, never slow enough for a timeout to end it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/updater.h"
#include "app_harness.h"
#include "core/files.h"
#include "core/json.h"
#include "platform/image_cache.h"
#include "platform/input.h"
#include "screens/home/home_screen.h"

namespace hidden_reads {

using apptest::AppHarness;

const std::vector<std::string> kAccessKeyReads = {
    "/api/applications/1/access-key-integrations", "/api/applications/1/access-key-policies",
    "/api/applications/1/access-keys", "/api/applications/1/access-key-activity",
    "/api/applications/1/access-key-bans"};
const std::string kKeysList = "/api/applications/1/keys";

// Requests of the method that devservice received of one of the paths.
size_t Arrived(AppHarness& h, const std::vector<std::string>& paths,
               const std::string& method = "GET") {
  const json::Value all = h.service.Journal();
  size_t n = 0;
  for (size_t i = 0; i < all.Size(); ++i) {
    const json::Value& r = all.At(i);
    if (r.Get("method").AsString() != method) continue;
    for (const std::string& path : paths) n += r.Get("path").AsString() == path ? 1 : 0;
  }
  return n;
}

void TrickleEach(AppHarness& h, const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                       R"(", "action": "trickle", "times": null, "seconds": 120})");
  }
}

// Tabs opened in turn, each with its reads still trickling in, then Keys: its list reaches the
// service at once, and once it has answered nothing is out (the tabs left hold no worker).
TEST(WorkerSharing, TheShownTabsListGoesOutWhileTheTabsLeftStillRead) {
  struct Step {
    const char* tab;  // the sidebar's row; the overview is open with the dashboard
    std::vector<std::string> reads;
    size_t arrive;  // of them at the service before the next step: never all four workers
  };
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"access keys", {{"Access Keys", kAccessKeyReads, 3}}},
      {"overview and statistics",
       {{"Overview", {"/api/applications/1/audit-logs", "/api/applications/1/app-logs"}, 2},
        {"Statistics",
         {"/api/applications/1/customers", "/api/applications/1/stats/key-redemptions"},
         2}}},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) TrickleEach(h, step.reads);
    std::vector<size_t> before;
    for (const Step& step : c.steps) before.push_back(Arrived(h, step.reads));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (std::string(step.tab) != "Overview") h.ui.Click(step.tab, 0);
      ASSERT_TRUE(h.WaitForService(
          [&] { return Arrived(h, step.reads) >= before[i] + step.arrive; }))
          << step.tab << ": " << Arrived(h, step.reads) - before[i] << " reads arrived";
    }
    const size_t lists = Arrived(h, {kKeysList});
    h.ui.Click("Keys", 0);
    EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, {kKeysList}) > lists; }))
        << "the Keys list waits behind the reads of the tabs left";
    EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out on Keys";
    ASSERT_TRUE(h.LeaveForHome());
    h.service.ClearFaults();
  }
}

// A tab left while its reads were out keeps what it showed, and asks for those reads again
// when the user comes back to it.
TEST(WorkerSharing, ATabShownAgainKeepsWhatItShowedAndAsksAgainForWhatWasCut) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Access Keys", 0);
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Click("Policies");
  ASSERT_TRUE(h.WaitForText("Website access")) << h.ui.DescribeFrame();

  TrickleEach(h, kAccessKeyReads);
  const size_t before = Arrived(h, kAccessKeyReads);
  h.ui.PressNoSettle(ui::Key::F5);
  ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, kAccessKeyReads) >= before + 3; }));
  h.ui.Click("Keys", 0);
  ASSERT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out on Keys";

  const size_t left = Arrived(h, kAccessKeyReads);
  h.ui.Click("Access Keys", 0);
  EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, kAccessKeyReads) >= left + 3; }))
      << "the reads cut when the tab was left are not asked again";
  h.ui.Frame();
  EXPECT_FALSE(h.ui.TextsContaining("Website access").empty()) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Loading policies..."));
  h.service.ClearFaults();
}

// On Access Keys: a site integration typed and saved.
void SaveAnIntegration(AppHarness& h) {
  h.ui.TypeInto("Name", "Shop");
  h.ui.TypeInto("Hostname", "shop.example.com");
  h.ui.TypeInto("Origin", "https://shop.example.com");
  h.ui.Click("Save integration");
}

// The shown tab's own reads leave a worker free: a save goes out while five of them trickle.
TEST(WorkerSharing, ASaveGoesOutWhileTheShownTabsReadsTrickle) {
  const std::vector<std::string> saves = {"/api/applications/1/access-key-integrations"};
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  TrickleEach(h, kAccessKeyReads);
  const size_t before = Arrived(h, kAccessKeyReads);
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Access Keys", 0);
  ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, kAccessKeyReads) >= before + 3; }));
  SaveAnIntegration(h);
  EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, saves, "POST") == 1; }))
      << "the save waits behind the tab's reads";
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Site integration saved"); }));
  h.service.ClearFaults();
}

void HoldEach(AppHarness& h, const std::vector<std::string>& paths,
              const std::string& method = "GET") {
  for (const std::string& path : paths) {
    h.service.AddFault(R"({"method": ")" + method + R"(", "path": ")" + path +
                       R"(", "action": "hold", "times": null, "seconds": 120})");
  }
}

const std::vector<std::string> kPictures = {"/media/apps/nebula-launcher.png",
                                            "/media/avatars/demo.png"};
const std::string kAccountPicture = "/api/profile/picture";
const std::string kExportScope = "/api/applications/1/export/scope";
const std::vector<std::string> kExports = {"/api/applications/1/export/keys",
                                           "/api/applications/1/export/users"};
const std::string kBackup = "/api/applications/1/backup";

// Exports run on after their tab is left, and a large application's export is built before its
// first byte: three of them held by the service, with the sidebar's picture and the footer's
// avatar held too, and the next tab's list still goes out at once.
TEST(WorkerSharing, ATabsListGoesOutWhileExportsAndPicturesAreHeld) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForQuiet());  // the account's picture is known: the footer shows it
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForQuiet());  // the export's scope is in: the menu is offered
  HoldEach(h, kExports);
  HoldEach(h, kPictures);
  h.ui.Click("Keys", 0);
  for (const char* format : {"Export as CSV", "Export as JSON"}) {
    h.ui.Click("Export");
    h.ui.Click(format);
  }
  h.ui.Click("Users", 0);
  h.ui.Click("Export");
  h.ui.Click("Export as CSV");
  // The pictures are asked for again, as when they come into view once more.
  const size_t pictures = Arrived(h, kPictures);
  GetImageCache().Clear();
  ASSERT_TRUE(h.WaitForService([&] {
    return Arrived(h, kExports) >= 1 && Arrived(h, kPictures) > pictures;
  })) << Arrived(h, kExports) << " exports, " << Arrived(h, kPictures) - pictures << " pictures";
  ASSERT_EQ(GetImageCache().TransfersOut(), 2u);
  // The Users list may still be on its way.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 5; }))
      << h.http->Outstanding() << " requests out, not the three exports and two pictures";

  const std::string list = "/api/applications/1/collaborators";
  h.ui.Click("Collaborators", 0);
  EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, {list}) == 1; }))
      << "the list waits behind " << Arrived(h, kExports) << " exports and "
      << Arrived(h, kPictures) << " pictures";
  EXPECT_EQ(GetImageCache().TransfersOut(), 2u) << "the list went out only once pictures ended";
  EXPECT_TRUE(h.ui.WaitForText("2 collaborator(s)")) << h.ui.DescribeFrame();
  ASSERT_TRUE(h.LeaveForHome());
  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
}

// The application's picture, the footer's avatar and the export's scope, none of which the
// overview waits for, all held: the overview's panels go out.
TEST(WorkerSharing, TheOverviewsPanelsGoOutWhilePicturesAndTheExportScopeAreHeld) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, kPictures);
  HoldEach(h, {"/api/applications/1/export/scope"});
  const std::vector<std::string> panels = {"/api/applications/1/audit-logs",
                                           "/api/applications/1/app-logs"};
  const size_t pictures = Arrived(h, kPictures);
  GetImageCache().Clear();  // the home screen's pictures are in already
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, kPictures) >= pictures + 2; }));
  EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, panels) >= 1; }))
      << "the panels wait behind " << Arrived(h, kPictures) << " pictures and "
      << Arrived(h, {"/api/applications/1/export/scope"}) << " scope";
  EXPECT_EQ(GetImageCache().TransfersOut(), 2u) << "the panels went out only once pictures ended";
  ASSERT_TRUE(h.LeaveForHome());
  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
}

void ExportFrom(AppHarness& h, const char* tab, const char* format) {
  h.ui.Click(tab, 0);
  // Offered once the export's scope is in.
  ASSERT_TRUE(h.WaitForText("Export")) << "no export offered on " << tab;
  h.ui.Click("Export");
  h.ui.Click(format);
}

// What runs on after its screen, held by the service in each mix: exports and a backup the user
// started, the sidebar's and the footer's pictures, the account's picture read and the export's
// scope. Each goes out at once, none waits for another, and the next tab's list and a save still
// go out.
TEST(WorkerSharing, NoMixOfHeldDownloadsAndPicturesKeepsTheShownTabOrASaveWaiting) {
  const struct {
    const char* name;
    int exports;        // of Keys as CSV, Keys as JSON, Users as CSV, in turn
    bool backup;        // a backup download, from Backup & restore
    bool pictures;      // the pictures shown, asked for again
    bool account_read;  // the account's picture read, held from sign-in: the footer shows none
    bool scope;         // the export's scope, held from the dashboard's opening: no export offered
  } mixes[] = {
      {"three exports", 3, false, false, false, false},
      {"an export and a backup", 1, true, false, false, false},
      {"both pictures and the account's picture read", 0, false, true, true, false},
      {"the export scope, both pictures and a backup", 0, true, true, false, true},
      {"everything but the scope at once", 3, true, true, true, false},
  };
  const std::string list = "/api/applications/1/collaborators";
  const std::vector<std::string> saves = {"/api/applications/1/access-key-integrations"};
  for (const auto& mix : mixes) {
    SCOPED_TRACE(mix.name);
    AppHarness h;
    if (mix.account_read) HoldEach(h, {kAccountPicture});
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    if (mix.account_read) {
      ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, {kAccountPicture}) == 1; }));
    } else {
      ASSERT_TRUE(h.WaitForQuiet());
    }
    if (mix.scope) HoldEach(h, {kExportScope});
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    if (mix.scope) {
      ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, {kExportScope}) == 1; }));
    }
    HoldEach(h, kExports);
    HoldEach(h, {kBackup});
    const char* const exports[][2] = {
        {"Keys", "Export as CSV"}, {"Keys", "Export as JSON"}, {"Users", "Export as CSV"}};
    for (int i = 0; i < mix.exports; ++i) ExportFrom(h, exports[i][0], exports[i][1]);
    if (mix.backup) {
      h.ui.Click("Backup & restore", 0);
      h.ui.Click("Download backup");
    }
    const size_t pictures = Arrived(h, kPictures);
    const size_t shown = mix.pictures ? (mix.account_read ? 1 : 2) : 0;
    if (mix.pictures) {
      HoldEach(h, kPictures);
      GetImageCache().Clear();  // asked for again, as when they come into view once more
    }
    ASSERT_TRUE(h.WaitForService([&] {
      return Arrived(h, kExports) == static_cast<size_t>(mix.exports) &&
             Arrived(h, {kBackup}) == (mix.backup ? 1u : 0u) &&
             Arrived(h, kPictures) == pictures + shown;
    })) << Arrived(h, kExports) << " of " << mix.exports << " exports, "
        << Arrived(h, {kBackup}) << " backups and " << Arrived(h, kPictures) - pictures
        << " pictures went out: one waits for another";

    const size_t held = mix.exports + (mix.backup ? 1 : 0) + shown + (mix.account_read ? 1 : 0) +
                        (mix.scope ? 1 : 0);
    h.ui.Click("Collaborators", 0);
    EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, {list}) == 1; }))
        << "the list waits behind what runs on";
    EXPECT_GE(h.http->Outstanding(), held) << "the list went out only once what was held ended";
    EXPECT_TRUE(h.ui.WaitForText("2 collaborator(s)")) << h.ui.DescribeFrame();
    h.ui.Click("Access Keys", 0);
    SaveAnIntegration(h);
    EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, saves, "POST") == 1; }))
        << "the save waits behind what runs on";
    h.service.ClearFaults();
    ASSERT_TRUE(h.ReleaseHeld());
  }
}

// The account's picture read outlives the home screen (the dashboard's footer shows it), and it
// held a read's worker while the service kept it: with it, an export and the application's
// picture held (the footer's waits for that read), the next tab's list goes out.
TEST(WorkerSharing, TheAccountsPictureReadHeldFromSignInKeepsNoListWaiting) {
  AppHarness h;
  HoldEach(h, {kAccountPicture});
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, {kAccountPicture}) == 1; }));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  HoldEach(h, kExports);
  HoldEach(h, kPictures);
  ExportFrom(h, "Keys", "Export as CSV");
  const size_t pictures = Arrived(h, kPictures);
  GetImageCache().Clear();
  ASSERT_TRUE(h.WaitForService([&] {
    return Arrived(h, kExports) == 1 && Arrived(h, kPictures) == pictures + 1;
  })) << Arrived(h, kExports) << " exports, " << Arrived(h, kPictures) - pictures << " pictures";
  const std::string list = "/api/applications/1/collaborators";
  h.ui.Click("Collaborators", 0);
  EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, {list}) == 1; }))
      << "the list waits for the account's picture read";
  EXPECT_TRUE(h.app->home->picture_request.InFlight())
      << "the list went out only once the account's picture read had timed out";
  EXPECT_EQ(GetImageCache().TransfersOut(), 1u) << "the list went out only once the picture ended";
  EXPECT_TRUE(h.ui.WaitForText("2 collaborator(s)")) << h.ui.DescribeFrame();
  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
}

// A backup asked for while an export the service is still building is out goes out at once.
TEST(WorkerSharing, ABackupAskedForWhileAnExportIsHeldGoesOutAtOnce) {
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, kExports);
  ExportFrom(h, "Keys", "Export as CSV");
  ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, kExports) == 1; }));
  HoldEach(h, {kBackup});
  h.ui.Click("Backup & restore", 0);
  h.ui.Click("Download backup");
  EXPECT_TRUE(h.WaitForService([&] { return Arrived(h, {kBackup}) == 1; }))
      << "the backup waits behind the export";
  EXPECT_GE(h.http->Outstanding(), 2u) << "the backup went out only once the export ended";
  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
}

// [SECTION] Where each kind of request runs

const std::string kUpdateDownloads = "/download/desktop/*";
const std::string kRestoreUpload = "/api/applications/1/restore/upload";

// The first steps of each kind below, from the program's start: each leaves its kind sent, held
// at the service, with Nebula Launcher's dashboard shown.

void HoldTheAccountsPictureRead(AppHarness& h) {
  HoldEach(h, {kAccountPicture});
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
}

void HoldTheExportScope(AppHarness& h) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, {kExportScope});
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
}

void HoldThePictures(AppHarness& h) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, kPictures);
  h.service.ClearJournal();  // they were read once already
  GetImageCache().Clear();   // asked for again, as when they come into view once more
}

void HoldAnExport(AppHarness& h) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, kExports);
  ExportFrom(h, "Keys", "Export as CSV");
}

void HoldABackupDownload(AppHarness& h) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, {kBackup});
  h.ui.Click("Backup & restore", 0);
  h.ui.Click("Download backup");
}

// The update's dialog stays over the screen while its download runs, so this one starts with
// Access Keys shown and its reads answered. The program takes only a manifest signed with the
// release key, which no test holds: the updater is left as a check that found 1.0.6 leaves it.
void HoldTheUpdatesDownload(AppHarness& h) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Access Keys", 0);
  ASSERT_TRUE(h.WaitForQuiet());
  HoldEach(h, {kUpdateDownloads});
  Updater& updater = h.app->updater;
  updater.state = Updater::kAvailable;
  updater.version = "1.0.6";
  updater.file = "velmora-desktop-1.0.6";
  updater.show_banner = true;
  h.ui.Frame();
  ASSERT_TRUE(h.ui.WaitForText("Update now")) << h.ui.DescribeFrame();
  h.ui.Click("Update now");
}

// Nebula Launcher's own backup, uploaded to it again: the upload is held before the service
// answers, so nothing is restored.
void HoldARestoresUpload(AppHarness& h) {
  const std::string token = h.service.SignIn("demo", "demo-password");
  const svc::Reply backup = h.service.Api(
      "GET", kBackup + "?sections=users,keys,config&session_token=" + token, "", token);
  ASSERT_EQ(backup.status, 200);
  const std::string file = AppHarness::DataPath("nebula-backup.json");
  ASSERT_TRUE(WriteFileAtomic(file, backup.body.Dump()));
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Backup & restore", 0);
  ASSERT_TRUE(h.WaitForText("Restore from a backup")) << h.ui.DescribeFrame();
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Click("Restore from backup...");
  h.files.answers.push_back(file);
  h.ui.Click("Choose file...");
  HoldEach(h, {kRestoreUpload}, "POST");
  h.Press("Upload & check");
}

// Each kind that runs on a worker of its own, held alone at the service, leaves the shown tab
// every read the pool gives a screen: all of its four workers but the one a change may need. Put
// back on the pool, the kind takes one of those three and the tab's third read waits, until the
// kind ends (a picture or a read the screen shows nothing of gives up after 30 s). The tab's reads
// trickle in, never slow enough for a timeout to end one and free its worker.
TEST(WorkerSharing, EachKindOnAWorkerOfItsOwnHeldAloneLeavesTheShownTabThreeReads) {
  const struct {
    const char* name;
    void (*hold)(AppHarness&);
    std::vector<std::string> paths;  // where it arrives at the service
    const char* method;
    size_t held;         // of its requests, all held
    bool behind_dialog;  // Access Keys is shown already, under a dialog: F5 asks for its reads
  } kinds[] = {
      {"the account's picture read", HoldTheAccountsPictureRead, {kAccountPicture}, "GET", 1,
       false},
      {"the export's scope", HoldTheExportScope, {kExportScope}, "GET", 1, false},
      {"the sidebar's and the footer's pictures", HoldThePictures, kPictures, "GET", 2, false},
      {"an export", HoldAnExport, kExports, "GET", 1, false},
      {"a backup download", HoldABackupDownload, {kBackup}, "GET", 1, false},
      {"the update's download", HoldTheUpdatesDownload,
       {"/download/desktop/velmora-desktop-1.0.6"}, "GET", 1, true},
      {"a restore's upload", HoldARestoresUpload, {kRestoreUpload}, "POST", 1, false},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    AppHarness h;
    kind.hold(h);
    if (::testing::Test::HasFatalFailure()) return;
    // Held alone: it has reached the service, and whatever else its steps asked for has answered.
    ASSERT_TRUE(h.WaitForService([&] {
      return Arrived(h, kind.paths, kind.method) == kind.held &&
             h.http->Outstanding() == kind.held;
    })) << Arrived(h, kind.paths, kind.method) << " of it held, " << h.http->Outstanding()
        << " requests out";

    TrickleEach(h, kAccessKeyReads);
    const size_t before = Arrived(h, kAccessKeyReads);
    if (kind.behind_dialog) {
      h.ui.PressNoSettle(ui::Key::F5);
    } else {
      h.ui.Click("Access Keys", 0);
    }
    ASSERT_TRUE(h.WaitForService([&] { return Arrived(h, kAccessKeyReads) >= before + 3; }))
        << "only " << Arrived(h, kAccessKeyReads) - before << " of the tab's reads went out beside "
        << kind.name;
    // It is still out beside them: the third read did not wait for it to end.
    EXPECT_TRUE(h.ui.WaitUntil([&] {
      return h.http->Outstanding() == kind.held + kAccessKeyReads.size();
    })) << h.http->Outstanding() << " requests out: the tab's third read went out once "
        << kind.name << " had ended";
    h.service.ClearFaults();
    h.service.EndHeld();
    // The waits of a failed test give up at once: the kinds after it would fail unseen.
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace hidden_reads
