// The home screen and the account pages against devservice, as a person uses them: the
// application cards with each role's rights, search, create, delete, key regeneration and the
// image; the account overview, the profile, linked providers, the password change, clean-up,
// signing out everywhere and deleting the account. Each test checks what devservice holds
// afterwards and what a failure (an injected 500, a broken body, a 401 mid-flow) leaves behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/api.h"
#include "core/json.h"
#include "platform/image_cache.h"
#include "platform/input.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/home/home_screen.h"
#include "screens/webview/webview.h"
#include "ui/theme.h"
#include "ui/toast.h"
#include "ui/widget_probe.h"

namespace {

using apptest::AppHarness;

// Signed in as login, with the application list shown.
bool SignInHome(AppHarness& h, std::string_view login = "demo",
                std::string_view password = "demo-password") {
  if (!h.SignIn(login, password)) return false;
  return h.ui.WaitUntil([&] { return h.app->home && h.app->home->apps_loaded; });
}

// Requests of one method to one path that devservice received.
size_t Sent(AppHarness& h, std::string_view method, std::string_view path) {
  const json::Value journal = h.service.Journal(path);
  size_t n = 0;
  for (size_t i = 0; i < journal.Size(); ++i) {
    if (journal.At(i).Get("method").AsString() == method) ++n;
  }
  return n;
}

// The body of the last request of this method to this path.
json::Value LastBody(AppHarness& h, std::string_view method, std::string_view path) {
  const json::Value journal = h.service.Journal(path);
  for (size_t i = journal.Size(); i-- > 0;) {
    if (journal.At(i).Get("method").AsString() == method) return journal.At(i).Get("body");
  }
  return json::Value();
}

// The application list as devservice now holds it for this account.
json::Value ServiceApps(AppHarness& h, std::string_view login, std::string_view password) {
  const std::string token = h.service.SignIn(login, password);
  return h.service.Api("GET", "/api/applications", {}, token).body.Get("applications");
}

const json::Value* FindApp(const json::Value& apps, std::string_view name) {
  for (size_t i = 0; i < apps.Size(); ++i) {
    if (apps.At(i).Get("name").AsString() == name) return &apps.At(i);
  }
  return nullptr;
}

bool WaitForToast(AppHarness& h, std::string_view text) {
  return h.ui.WaitUntil([&] { return h.ui.HasToast(text); });
}

int ToastKind(AppHarness& h, std::string_view text) {
  for (const auto& t : h.ui.Toasts()) {
    if (t.text == text) return t.kind;
  }
  return -1;
}

// Signed in, on the settings' Profile tab, with the picture and the linked accounts read.
bool OnProfile(AppHarness& h) {
  if (!SignInHome(h)) return false;
  h.ui.Click("Settings");
  return h.ui.WaitUntil([&] { return !h.app->home->picture_url_edit.empty(); }) &&
         h.ui.WaitUntil([&] { return h.ui.HasItem("Unlink"); }) && h.WaitForQuiet();
}

void Search(AppHarness& h, std::string_view text) { h.ui.TypeInto("##appsearch", text); }

// An impatient double click on label: the answer of method to path is held back until both
// clicks are in, so the second click lands while the first request is still in flight.
void DoubleClickWhileSending(AppHarness& h, std::string_view label, std::string_view method,
                             std::string_view path) {
  const size_t sent = Sent(h, method, path);
  h.service.AddFault(R"({"path": ")" + std::string(path) + R"(", "method": ")" +
                     std::string(method) + R"(", "action": "hold", "seconds": 60})");
  h.ui.ClickNoSettle(label);
  h.ui.ClickNoSettle(label);
  h.WaitForService([&] { return Sent(h, method, path) > sent; });
  h.ReleaseHeld();
}

// ---- Applications ----

TEST(HomeApplications, EachRoleIsOfferedExactlyItsRights) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  // demo owns Atlas CLI; on Orbit Sync it may not see keys, on Quartz Toolkit it may see and
  // regenerate them.
  const struct {
    const char* name;
    const char* role;
    bool keys, regenerate, owner;
  } cases[] = {
      {"Atlas CLI", "Owner", true, true, true},
      {"Orbit Sync", "Collaborator", false, false, false},
      {"Quartz Toolkit", "Collaborator", true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Search(h, c.name);
    ASSERT_TRUE(h.ui.HasText(c.name));
    EXPECT_TRUE(h.ui.HasText(c.role));
    EXPECT_EQ(h.ui.HasText("API Key"), c.keys);
    EXPECT_EQ(h.ui.HasText("Secret Key"), c.keys);
    EXPECT_EQ(h.ui.HasItem("image"), c.owner) << "only the owner changes the image";
    h.ui.Click("menu");
    EXPECT_TRUE(h.ui.HasItem("Copy application ID"));
    EXPECT_EQ(h.ui.HasItem("Regenerate admin key"), c.regenerate);
    EXPECT_EQ(h.ui.HasItem("Delete application"), c.owner);
    h.ui.Press(ui::Key::Escape);
  }
}

TEST(HomeApplications, SearchFindsNamesAndIdentifiersAndKeepsFilteringWhenTheBoxGoes) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  ASSERT_EQ(h.app->home->applications.Size(), 5u);
  const struct {
    const char* search;
    const char* shown;
    const char* hidden;
  } cases[] = {
      {"PIXEL", "Pixel Forge", "Nebula Launcher"},
      {"5", "Quartz Toolkit", "Orbit Sync"},  // by identifier
      {"", "Nebula Launcher", "Nothing"},  // the first card again; those below are out of view
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.search);
    Search(h, c.search);
    EXPECT_TRUE(h.ui.HasText(c.shown));
    EXPECT_FALSE(h.ui.HasText(c.hidden));
  }
  // Down to three applications: the box is gone but its text still filters.
  Search(h, "atlas");
  const std::string token = h.service.SignIn("demo", "demo-password");
  h.service.Api("DELETE", "/api/applications/1", {}, token);
  h.service.Api("DELETE", "/api/applications/2", {}, token);
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil(
      [&] { return h.app->home->applications.Size() == 3 && h.ui.HasText("Atlas CLI"); }));
  EXPECT_FALSE(h.ui.HasItem("##appsearch"));
  EXPECT_FALSE(h.ui.HasText("Orbit Sync"));
}

TEST(HomeApplications, ManageOrTheNameOpensTheDashboard) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  Search(h, "Pixel");
  h.ui.Click("Manage");
  ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
  EXPECT_EQ(h.app->dashboard->app_name, "Pixel Forge");
  h.app->GoHome();
  h.ui.Frame();
  EXPECT_EQ(h.app->home->app_search, "Pixel") << "the home screen kept its state";
}

// Cards size themselves from what they held: a list is shown only once laid out, so a click on
// the second card the moment its name appears lands on that card.
TEST(HomeApplications, TheSecondCardOpensFromTheFirstFrameItIsShown) {
  const struct {
    const char* how;
    bool by_name;
  } cases[] = {{"by its name", true}, {"by Manage", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    AppHarness h;
    ASSERT_TRUE(h.SignIn("bob", "bob-password"));
    ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
    if (c.by_name) {
      h.ui.Click("Nebula Launcher");
    } else {
      h.ui.ClickInRow("Nebula Launcher", "Manage");
    }
    ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
    EXPECT_EQ(h.app->dashboard->app_name, "Nebula Launcher");
  }
}

TEST(HomeApplications, CreateTrimsTheNameSendsOnceAndAddsTheApplication) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Create application");
  h.ui.TypeInto("Application name", "   ");
  EXPECT_FALSE(h.ui.IsEnabled("Create")) << "a name of blanks cannot be created";
  h.ui.Press(ui::Key::Enter);
  EXPECT_EQ(Sent(h, "POST", "/api/applications"), 0u);

  h.ui.TypeInto("Application name", "  Comet  ");
  DoubleClickWhileSending(h, "Create", "POST", "/api/applications");
  ASSERT_TRUE(WaitForToast(h, "Application created successfully!"));
  EXPECT_EQ(Sent(h, "POST", "/api/applications"), 1u) << "a double click sends once";
  EXPECT_EQ(LastBody(h, "POST", "/api/applications").Get("app_name").AsString(), "Comet");
  EXPECT_FALSE(h.app->home->create_open);
  EXPECT_NE(FindApp(ServiceApps(h, "demo", "demo-password"), "Comet"), nullptr);
  EXPECT_TRUE(h.ui.WaitUntil([&] { return FindApp(h.app->home->applications, "Comet"); }));
}

TEST(HomeApplications, ARefusedOrFailedCreateKeepsTheDialogAndTheName) {
  const struct {
    const char* fault;  // empty: devservice's own refusal of a duplicate name
    const char* toast;
  } cases[] = {
      {"", "Failed to create application: You already have an application with this name."},
      {R"({"path": "/api/applications", "method": "POST", "action": "status", "status": 500,
           "body": "{\"success\": false, \"message\": \"Database offline\"}"})",
       "Failed to create application: Database offline"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    AppHarness h;
    ASSERT_TRUE(SignInHome(h));
    if (*c.fault) h.service.AddFault(c.fault);
    h.ui.Click("Create application");
    h.ui.TypeInto("Application name", "nebula launcher");
    h.ui.Click("Create");
    ASSERT_TRUE(WaitForToast(h, c.toast)) << h.ui.DescribeFrame();
    EXPECT_EQ(ToastKind(h, c.toast), ui::kToastError);
    EXPECT_TRUE(h.app->home->create_open);
    EXPECT_EQ(h.ui.FieldText("Application name"), "nebula launcher");
    EXPECT_TRUE(h.ui.IsEnabled("Create")) << "the user may try again";
  }
}

TEST(HomeApplications, DeleteNeedsTheExactNameAndRemovesTheApplication) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  Search(h, "Atlas");
  h.ui.Click("menu");
  h.ui.Click("Delete application");
  ASSERT_TRUE(h.app->home->delete_open);
  h.ui.TypeInto("##confirm_text", "atlas cli");
  EXPECT_FALSE(h.ui.IsEnabled("Delete application")) << "case counts";
  h.ui.TypeInto("##confirm_text", "Atlas CLI");
  ASSERT_TRUE(h.ui.IsEnabled("Delete application"));
  h.ui.Click("Delete application");
  ASSERT_TRUE(WaitForToast(h, "Application deleted."));
  EXPECT_EQ(FindApp(ServiceApps(h, "demo", "demo-password"), "Atlas CLI"), nullptr);
  EXPECT_TRUE(h.ui.WaitUntil([&] { return !FindApp(h.app->home->applications, "Atlas CLI"); }));
  EXPECT_EQ(Sent(h, "DELETE", "/api/applications/3"), 1u);
}

TEST(HomeApplications, IdentifiersFromTheServiceAreEncodedInPaths) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  HomeScreen& home = *h.app->home;
  home.delete_app_id = "3/../1";
  home.delete_app_name = "";
  home.delete_open = true;
  h.ui.Frame();
  h.ui.Click("Delete application");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Application not found."); }))
      << h.ui.DescribeFrame();
  EXPECT_EQ(Sent(h, "DELETE", "/api/applications/3%2F..%2F1"), 1u);
  const json::Value apps = ServiceApps(h, "demo", "demo-password");
  EXPECT_NE(FindApp(apps, "Atlas CLI"), nullptr);
  EXPECT_NE(FindApp(apps, "Nebula Launcher"), nullptr);
}

TEST(HomeApplications, RegeneratingAKeyNeedsTheWordAndStoresANewOne) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  Search(h, "Atlas");
  // Atlas CLI has no portal key yet: its field offers "Generate".
  h.ui.Click("regen", 1);  // the Portal Key's
  ASSERT_TRUE(h.ui.HasText("Regenerate Portal key"));
  h.ui.TypeInto("##confirm_text", "regenerate");
  EXPECT_FALSE(h.ui.IsEnabled("Regenerate"));
  h.ui.TypeInto("##confirm_text", "REGENERATE");
  h.ui.Click("Regenerate");
  ASSERT_TRUE(WaitForToast(h, "Portal key regenerated successfully"));
  EXPECT_EQ(Sent(h, "POST", "/api/applications/3/portal-key/regenerate"), 1u);
  const json::Value apps = ServiceApps(h, "demo", "demo-password");
  const json::Value* atlas = FindApp(apps, "Atlas CLI");
  ASSERT_NE(atlas, nullptr);
  EXPECT_FALSE(atlas->Get("portal_key").AsString().empty());
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasItem("Generate"); }))
      << "the list was reloaded with the new key";
}

TEST(HomeApplications, TheMenuRegeneratesTheAdminKeyOfASharedApplication) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const std::string before =
      FindApp(ServiceApps(h, "bob", "bob-password"), "Quartz Toolkit")->Get("api_key").AsString();
  Search(h, "Quartz");
  h.ui.Click("menu");
  h.ui.Click("Regenerate admin key");
  h.ui.TypeInto("##confirm_text", "REGENERATE");
  h.ui.Click("Regenerate");
  ASSERT_TRUE(WaitForToast(h, "Admin key regenerated successfully"));
  const std::string after =
      FindApp(ServiceApps(h, "bob", "bob-password"), "Quartz Toolkit")->Get("api_key").AsString();
  EXPECT_NE(after, before);
}

// A picture's address is set by its record's owner (another account, for a collaborator's
// application), and its server may drip it out for minutes: pictures never take the workers the
// program's own requests need. With every picture trickling in over two minutes, never slow
// enough for a timeout (demo's own and those of three applications: as many pictures as the
// client has workers), the application the user opens still loads at once.
TEST(HomeApplications, HeldPicturesLeaveTheProgramsRequestsFreeToGoOut) {
  AppHarness h;
  h.service.AddFault(
      R"({"method": "GET", "path": "/media/*", "action": "trickle", "times": null, "seconds": 120})");
  const auto pictures_asked = [&] {
    const json::Value all = h.service.Journal();
    size_t n = 0;
    for (size_t i = 0; i < all.Size(); ++i) {
      n += all.At(i).Get("path").AsString().starts_with("/media/") ? 1 : 0;
    }
    return n;
  };
  ASSERT_TRUE(SignInHome(h));
  ASSERT_TRUE(h.WaitForService([&] { return pictures_asked() >= 2; }));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher")) << "the dashboard waits behind the pictures";
  // The dashboard shows the application's picture and demo's: the other cards' are not fetched
  // any longer.
  h.ui.Frame();
  EXPECT_LE(GetImageCache().TransfersOut(), 2u);
  h.service.ClearFaults();
}

TEST(HomeApplications, TheImageDialogStaysOpenUntilTheServiceAccepts) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  Search(h, "Atlas");
  h.ui.Click("image");
  ASSERT_TRUE(h.app->home->image.open);
  h.ui.TypeInto("Image URL", "not a url");
  DoubleClickWhileSending(h, "Save", "POST", "/api/applications/image");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->image.busy; }));
  EXPECT_EQ(Sent(h, "POST", "/api/applications/image"), 1u);
  EXPECT_EQ(h.ui.Toasts().back().kind, ui::kToastError);
  EXPECT_TRUE(h.app->home->image.open) << "a refused address can be corrected";
  EXPECT_EQ(h.ui.FieldText("Image URL"), "not a url");

  h.ui.TypeInto("Image URL", " https://images.example.com/atlas.png ");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast(h, "Application image updated."));
  EXPECT_FALSE(h.app->home->image.open);
  const json::Value body = LastBody(h, "POST", "/api/applications/image");
  EXPECT_EQ(body.Get("application_id").kind, json::Kind::String);
  EXPECT_EQ(body.Get("application_id").AsString(), "3");
  EXPECT_EQ(FindApp(ServiceApps(h, "demo", "demo-password"), "Atlas CLI")
                ->Get("image_url").AsString(),
            "https://images.example.com/atlas.png");
}

// The user leaves the image dialog while its save is out and opens it for another application:
// the first answer must not close the second dialog, nor take what was typed into it.
TEST(HomeApplications, TheImageDialogClosesOnlyOnTheAnswerToItsOwnSave) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  Search(h, "Atlas");
  h.ui.Click("image");
  h.ui.TypeInto("Image URL", "https://images.example.com/atlas.png");
  h.service.AddFault(
      R"({"path": "/api/applications/image", "method": "POST", "action": "hold", "seconds": 60})");
  h.ui.Click("Save");
  ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "POST", "/api/applications/image") == 1; }));
  h.ui.Click("Cancel");
  ASSERT_FALSE(h.app->home->image.open);

  Search(h, "Pixel");
  h.ui.Click("image");
  ASSERT_TRUE(h.app->home->image.open);
  EXPECT_EQ(h.app->home->image_app_id, "2");
  EXPECT_TRUE(h.ui.IsEnabled("Save")) << "nothing of this opening is out";
  h.ui.TypeInto("Image URL", "https://images.example.com/pixel.png");
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast(h, "Application image updated."));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.app->home->image.open)
      << "the answer for Atlas CLI closed the dialog of Pixel Forge";
  EXPECT_EQ(h.ui.FieldText("Image URL"), "https://images.example.com/pixel.png");
  EXPECT_TRUE(h.ui.IsEnabled("Save"));

  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->image.open; }));
  EXPECT_EQ(FindApp(ServiceApps(h, "demo", "demo-password"), "Pixel Forge")
                ->Get("image_url").AsString(),
            "https://images.example.com/pixel.png");
}

TEST(HomeApplications, AFailedReloadKeepsTheListUnderAnErrorCard) {
  const struct {
    const char* fault;
    const char* card;
  } cases[] = {
      {R"({"path": "/api/applications", "method": "GET", "action": "status", "status": 500,
           "body": "{\"success\": false, \"message\": \"Storage unavailable\"}"})",
       "Storage unavailable"},
      {R"({"path": "/api/applications", "method": "GET", "action": "status", "status": 500,
           "body": "<html>oops</html>", "content_type": "text/html"})",
       ""},
      {R"({"path": "/api/applications", "method": "GET", "action": "broken_body"})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    AppHarness h;
    ASSERT_TRUE(SignInHome(h));
    h.service.AddFault(c.fault);
    h.ui.Click("refresh");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->apps_error.empty(); }));
    if (*c.card) {
      EXPECT_TRUE(h.ui.HasText(c.card));
    }
    EXPECT_TRUE(h.ui.HasText("Nebula Launcher")) << "the last good list stays";
    EXPECT_EQ(h.app->home->applications.Size(), 5u);
    h.ui.Click("Retry");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->apps_loading; }));
    EXPECT_TRUE(h.app->home->apps_error.empty());
  }
}

// A first load of the list that fails says so with Retry: the account may well have
// applications, so there is no "No applications yet".
TEST(HomeApplications, AFailedFirstLoadSaysSoAndNotThatThereAreNone) {
  AppHarness h(AppHarness::Options{.start = false});
  h.service.FailRead("/api/applications", "Storage unavailable");
  h.Start();
  ASSERT_TRUE(SignInHome(h));
  h.ui.Settle();
  EXPECT_TRUE(h.ui.HasText("Storage unavailable")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("No applications yet"));
  h.ui.Click("Retry");
  EXPECT_TRUE(h.WaitForText("Nebula Launcher"));
  EXPECT_FALSE(h.ui.HasText("Storage unavailable"));
}

TEST(HomeApplications, A401MidFlowEndsTheSession) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.service.AddFault(R"({"path": "/api/applications", "method": "POST", "action": "status",
                         "status": 401, "body": "{\"success\": false}"})");
  h.ui.Click("Create application");
  h.ui.TypeInto("Application name", "Comet");
  h.ui.Click("Create");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  EXPECT_EQ(h.app->home, nullptr);
}

TEST(HomeApplications, F5TwiceInOneFrameReloadsOnce) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const size_t lists = Sent(h, "GET", "/api/applications");
  const size_t users = Sent(h, "POST", "/api/validate-session");
  h.ui.PressNoSettle(ui::Key::F5, 2);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->apps_loading; }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Sent(h, "POST", "/api/validate-session") > users; }));
  EXPECT_EQ(Sent(h, "GET", "/api/applications"), lists + 1);
  EXPECT_EQ(Sent(h, "POST", "/api/validate-session"), users + 1);
}

// ---- Account overview and profile ----

TEST(HomeAccount, TheOverviewShowsTheUserAndPlaceholdersForMissingTimes) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Account");
  ASSERT_TRUE(h.ui.HasText("Days as member"));
  EXPECT_TRUE(h.ui.HasText("demo@velmora.dev"));
  EXPECT_TRUE(h.ui.HasText(h.app->session.user.Get("id").ToString()));
  EXPECT_FALSE(h.ui.HasText("Never"));

  h.app->session.user.Set("created_at", json::Value());
  h.app->session.user.Set("last_login", json::Value());
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText("\xE2\x80\x94")) << "member since: no date";
  EXPECT_TRUE(h.ui.HasText("Never"));
  EXPECT_TRUE(h.ui.HasText("0"));
}

TEST(HomeAccount, UsernameUpdateIsOfferedOnlyForAChangeAndSendsItTrimmed) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  EXPECT_FALSE(h.ui.IsEnabled("Update username"));
  h.ui.TypeInto("##username", "demo ");
  ASSERT_TRUE(h.ui.IsEnabled("Update username"));
  h.ui.Click("Update username");
  ASSERT_TRUE(WaitForToast(h, "That is already your username.")) << "the service's refusal";
  EXPECT_EQ(LastBody(h, "POST", "/api/profile/username").Get("username").AsString(), "demo");
  EXPECT_EQ(h.ui.FieldText("##username"), "demo ") << "the field keeps what was typed";

  h.ui.TypeInto("##username", "demo-renamed");
  DoubleClickWhileSending(h, "Update username", "POST", "/api/profile/username");
  ASSERT_TRUE(WaitForToast(h, "Username updated."));
  EXPECT_EQ(Sent(h, "POST", "/api/profile/username"), 2u) << "the second click found it busy";
  EXPECT_EQ(h.app->session.user.Get("username").AsString(), "demo-renamed");
  EXPECT_FALSE(h.ui.IsEnabled("Update username"));
  EXPECT_FALSE(h.service.SignIn("demo-renamed", "demo-password").empty());
}

TEST(HomeAccount, RemovingThePictureWaitsForTheService) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->picture_url_edit.empty(); }));
  const std::string picture = h.app->home->picture_url_edit;
  EXPECT_EQ(h.app->session.picture_url, picture);

  h.service.AddFault(R"({"path": "/api/profile/picture", "method": "POST", "action": "status",
                         "status": 500})");
  h.ui.Click("Remove");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->busy; }));
  EXPECT_EQ(h.ui.Toasts().back().kind, ui::kToastError);
  EXPECT_EQ(h.app->home->picture_url_edit, picture) << "a failed removal keeps the picture";
  EXPECT_EQ(h.app->session.picture_url, picture);

  h.ui.Click("Remove");
  ASSERT_TRUE(WaitForToast(h, "Profile picture removed."));
  EXPECT_TRUE(h.app->home->picture_url_edit.empty());
  EXPECT_TRUE(h.app->session.picture_url.empty());
  EXPECT_FALSE(h.ui.IsEnabled("Remove"));
  EXPECT_TRUE(h.ui.IsEnabled("Update picture")) << "an empty address may be sent";
  const std::string token = h.service.SignIn("demo", "demo-password");
  EXPECT_EQ(h.service.Api("GET", "/api/profile/picture", {}, token).body.Get("picture_url")
                .AsString(),
            "");
}

TEST(HomeAccount, LinkedAccountsOfferUnlinkAndTheProvidersStillToLink) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("github") && h.ui.HasText("Link more:"); }));
  EXPECT_TRUE(h.ui.HasItem("Google"));
  EXPECT_FALSE(h.ui.HasItem("GitHub")) << "already linked";
  EXPECT_FALSE(h.ui.HasItem("Discord")) << "disabled";

  h.ui.Click("Unlink");
  ASSERT_TRUE(h.ui.HasText("Remove the github sign-in from your account?"));
  h.ui.Click("Unlink", 1);
  ASSERT_TRUE(WaitForToast(h, "Account unlinked."));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("No accounts linked yet."); }));
  EXPECT_TRUE(h.ui.HasItem("GitHub"));
  EXPECT_EQ(LastBody(h, "POST", "/api/oauth/admin/unlink").Get("provider").AsString(), "github");
}

// While the account's links are being read, and after that read failed, the card claims no
// links and offers no provider (one may be linked already); the rows come with the answer.
TEST(HomeAccount, LinkedAccountsClaimNothingBeforeTheirStatusHasAnswered) {
  const char* status = "/api/oauth/admin/status";
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "failed");
    AppHarness h(AppHarness::Options{.start = false});
    if (held) {
      h.service.HoldRead(status);
    } else {
      h.service.FailRead(status, "Links are resting");
    }
    h.Start();
    ASSERT_TRUE(SignInHome(h));
    h.ui.Click("Settings");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->providers.empty(); }));
    // A failed answer is the fault's, and never reaches the journal.
    if (held) {
      ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "GET", status) == 1; }));
    } else {
      ASSERT_TRUE(h.WaitForQuiet());
    }
    h.ui.Settle();
    EXPECT_FALSE(h.ui.HasText("No accounts linked yet."));
    EXPECT_FALSE(h.ui.HasText("Link more:")) << h.ui.DescribeFrame();
    const char* shown = held ? "Loading linked accounts..." : "Links are resting";
    EXPECT_TRUE(h.ui.HasText(shown)) << h.ui.DescribeFrame();

    h.service.ClearFaults();
    ASSERT_TRUE(h.ReleaseHeld());
    if (h.ui.HasItem("Retry")) h.ui.Click("Retry");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("github"); })) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasItem("Google"));
    EXPECT_FALSE(h.ui.HasItem("GitHub")) << "linked already";
    EXPECT_FALSE(h.ui.HasText(shown));
  }
}

// A successful answer whose list is no list is a failure: the home screen's applications and the
// account's linked accounts say so with Retry, never that there are none (nor offer to link a
// provider already linked), and a read again that gets such an answer keeps what was shown.
TEST(HomeAccount, AListOfTheWrongShapeIsAFailureThatKeepsWhatWasShown) {
  const struct {
    const char* page;  // clicked in the navigation; null: the applications, shown first
    const char* path;
    const char* member;
    std::vector<const char*> empty;  // what the page says of an empty list
    const char* answered;            // shown once the demo data's list is in
    bool f5;                         // F5 reads the list again
  } cases[] = {
      {nullptr, "/api/applications", "applications", {"No applications yet"}, "Nebula Launcher",
       true},
      {"Settings", "/api/oauth/admin/status", "links", {"No accounts linked yet.", "Link more:"},
       "github", false},
  };
  const auto wrong_shape = [](AppHarness& h, const std::string& path, const std::string& member) {
    h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                       R"(", "action": "status", "status": 200, "body": "{\"success\": true, \")" +
                       member + R"(\": \"not a list\"}"})");
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    AppHarness h(AppHarness::Options{.start = false});
    wrong_shape(h, c.path, c.member);
    h.Start();
    ASSERT_TRUE(SignInHome(h));
    if (c.page) h.ui.Click(c.page);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    for (const char* text : c.empty) EXPECT_FALSE(h.ui.HasText(text)) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(kUnexpectedAnswer)) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.ui.HasItem("Retry"));
    h.ui.Click("Retry");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText(c.answered); })) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasItem("Retry"));
    if (!c.f5) continue;

    ASSERT_TRUE(h.WaitForQuiet());
    wrong_shape(h, c.path, c.member);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    EXPECT_TRUE(h.ui.HasItem("Retry")) << "F5: " << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(c.answered)) << "F5 lost what was shown";
    for (const char* text : c.empty) EXPECT_FALSE(h.ui.HasText(text)) << "F5: " << text;
  }
}

// The account page's reads still out when an application is opened end, and go out again when
// the home screen is back: they never keep the dashboard's tabs waiting for a worker.
TEST(HomeAccount, TheAccountsReadsStillOutNeverKeepAnApplicationsTabsWaiting) {
  const std::vector<std::string> reads = {"/api/oauth/admin/status",
                                          "/api/oauth/admin/providers"};
  const std::string panel = "/api/applications/1/audit-logs";
  const auto arrived = [&](AppHarness& h) {
    size_t n = 0;
    for (const std::string& path : reads) n += Sent(h, "GET", path);
    return n;
  };
  AppHarness h(AppHarness::Options{.start = false});
  for (const std::string& path : reads) {
    h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                       R"(", "action": "trickle", "times": null, "seconds": 120})");
  }
  h.Start();
  ASSERT_TRUE(SignInHome(h));
  // The sign-in page reads the providers too, before its sign-in goes out. Both of the home
  // screen's have reached the service before the application is opened: one still on its way then
  // is ended on the wire and may reach the service after the count below, passing for a read
  // asked again.
  ASSERT_TRUE(h.WaitForService([&] { return arrived(h) == reads.size() + 1; }))
      << arrived(h) << " of the sign-in page's and the account's reads arrived";
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  EXPECT_TRUE(h.WaitForService([&] { return Sent(h, "GET", panel) == 1; }))
      << "the overview's panels wait behind the account's reads";

  const size_t left = arrived(h);
  ASSERT_TRUE(h.LeaveForHome());
  EXPECT_TRUE(h.WaitForService([&] { return arrived(h) == left + reads.size(); }))
      << "the reads ended when the home screen was left are not asked again: "
      << arrived(h) - left << " arrived";
  h.service.ClearFaults();
}

// The account's picture is the dashboard's too (the footer's avatar): its read goes on when an
// application is opened before it answered, and the avatar is shown there once it has.
TEST(HomeAccount, ThePictureReadStillOutWhenAnApplicationIsOpenedReachesTheDashboardsFooter) {
  const std::string read = "/api/profile/picture";
  const std::string avatar = "/media/avatars/demo.png";
  AppHarness h(AppHarness::Options{.start = false});
  h.service.HoldRead(read);
  h.Start();
  ASSERT_TRUE(SignInHome(h));
  ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "GET", read) == 1; }));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  const size_t pictures = Sent(h, "GET", avatar);
  h.service.ClearFaults();
  ASSERT_TRUE(h.ReleaseHeld());
  EXPECT_TRUE(h.WaitForService([&] { return Sent(h, "GET", avatar) > pictures; }))
      << "the footer shows initials until the home screen is shown again";
  EXPECT_EQ(h.app->screen, App::kDashboard);
}

// After an unlink the picture is read again, and its answer lands on a field the user may be
// typing in: the field follows the service's address only while it still holds the address read
// before; an address typed and not saved stays. The avatar always shows the service's picture.
TEST(HomeAccount, APictureReadAgainNeverReplacesAnAddressBeingTyped) {
  const struct {
    const char* typed;  // typed while the read is out; null: the field is left alone
    const char* field;  // the field once the read has answered
  } cases[] = {
      {"https://example.com/typed.png", "https://example.com/typed.png"},
      {nullptr, "https://example.com/elsewhere.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed ? c.typed : "(nothing typed)");
    AppHarness h;
    ASSERT_TRUE(OnProfile(h));
    // The picture changed on the service since it was read (another device of the account).
    const std::string token = h.service.SignIn("demo", "demo-password");
    ASSERT_EQ(h.service.Api("POST", "/api/profile/picture",
                            R"({"picture_url": "https://example.com/elsewhere.png"})", token)
                  .status,
              200);
    h.service.HoldRead("/api/profile/picture");
    const size_t reads = Sent(h, "GET", "/api/profile/picture");
    h.ui.Click("Unlink");
    h.ui.Click("Unlink", 1);
    ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "GET", "/api/profile/picture") > reads; }));
    if (c.typed) h.ui.TypeInto("##picurl", c.typed);

    ASSERT_TRUE(h.ReleaseHeld());
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(h.ui.FieldText("##picurl"), c.field);
    EXPECT_EQ(h.app->session.picture_url, "https://example.com/elsewhere.png");
  }
}

// A picture read again whose answer holds no address (left out, a number, null, an object) is a
// failed read: the field and the avatar keep the address read before, where an emptied field
// would have "Update picture" send the removal of a picture never shown. Just outside: an empty
// address is no picture, and empties both.
TEST(HomeAccount, APictureAnswerWithoutAnAddressKeepsTheOneReadBefore) {
  const struct {
    const char* address;  // JSON of the answer's "picture_url"; null: left out
    bool read;
  } cases[] = {
      {nullptr, false}, {"7", false}, {"null", false}, {R"({"url": "x"})", false}, {R"("")", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address ? c.address : "left out");
    AppHarness h;
    ASSERT_TRUE(OnProfile(h));
    const std::string before = h.ui.FieldText("##picurl");
    json::Value answer = json::Value::Object();
    answer.Set("success", true);
    if (c.address) answer.Set("picture_url", json::Parse(c.address));
    h.service.AnswerNext("GET", "/api/profile/picture", answer);
    h.ui.Click("Unlink");  // an unlink reads the picture again
    h.ui.Click("Unlink", 1);
    ASSERT_TRUE(WaitForToast(h, "Account unlinked."));
    ASSERT_TRUE(h.WaitForQuiet());
    const std::string shown = c.read ? "" : before;
    EXPECT_EQ(h.ui.FieldText("##picurl"), shown);
    EXPECT_EQ(h.app->session.picture_url, shown);
  }
}

// The removal's answer lands on a field the user may have typed in since the click: the picture
// is removed, and the typed address stays for the next update.
TEST(HomeAccount, ARemovalAnsweredAfterTypingKeepsTheTypedAddress) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->picture_url_edit.empty(); }));
  h.service.AddFault(R"({"path": "/api/profile/picture", "method": "POST", "action": "hold",
                         "seconds": 60})");
  h.ui.Click("Remove");
  ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "POST", "/api/profile/picture") == 1; }));
  h.ui.TypeInto("##picurl", "https://example.com/next.png");
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(WaitForToast(h, "Profile picture removed."));
  EXPECT_EQ(h.ui.FieldText("##picurl"), "https://example.com/next.png");
  EXPECT_TRUE(h.app->session.picture_url.empty()) << "the avatar shows no picture";
}

TEST(HomeAccount, AClosedLinkingPopupReportsNothing) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Google"); }));
  const size_t toasts = h.ui.ToastsShown().size();
  const size_t status_loads = Sent(h, "GET", "/api/oauth/admin/status");
  h.ui.Click("Google");
  webview::ClosePopup();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !webview::IsOpen(); }));
  h.ui.Wait(0.5);
  EXPECT_EQ(h.ui.ToastsShown().size(), toasts);
  EXPECT_EQ(Sent(h, "GET", "/api/oauth/admin/status"), status_loads) << "no reload of the extras";
}

TEST(HomeAccount, AnAccountThatCannotUnlinkSeesRequired) {
  AppHarness h(AppHarness::Options{.start = false});
  h.service.AddFault(
      R"({"path": "/api/oauth/admin/status", "action": "status", "status": 200, "body": )"
      R"("{\"success\": true, \"can_unlink\": false, )"
      R"(\"links\": [{\"provider\": \"github\", \"provider_username\": \"octo\"}]}"})");
  h.Start();
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("octo"); }));
  EXPECT_TRUE(h.ui.HasText("Required"));
  EXPECT_FALSE(h.ui.HasItem("Unlink"));
  h.ui.Hover("Required");
  h.ui.Wait(1.5);
  EXPECT_EQ(h.ui.Tooltip(), "You must have a password or another linked account to unlink");
}

// ---- Security and account actions ----

void OpenSettingsTab(AppHarness& h, std::string_view tab) {
  h.ui.Click("Settings");
  h.ui.Click(tab);
}

void FillPasswords(AppHarness& h, std::string_view current, std::string_view fresh,
                   std::string_view confirm) {
  h.ui.TypeInto("Current password", current);
  h.ui.TypeInto("New password", fresh);
  h.ui.TypeInto("Confirm password", confirm);
}

// The card drawn around a title: the smallest surface-coloured fill that holds it.
Rect CardAround(const AppHarness& h, std::string_view title) {
  const uitest::DrawnText* text = h.ui.FindText(title);
  EXPECT_NE(text, nullptr) << title << h.ui.DescribeFrame();
  Rect card{};
  if (!text) return card;
  const Vec2 at = widgettest::Centre(text->rect);
  for (const uitest::DrawnShape& s : h.ui.Shapes(0)) {
    if (s.border == 0 && widgettest::SameColor(s.color, ui::GetTheme().surface) &&
        at.x >= s.rect.x && at.x <= s.rect.x + s.rect.w && at.y >= s.rect.y &&
        at.y <= s.rect.y + s.rect.h && (card.w == 0 || s.rect.w * s.rect.h < card.w * card.h)) {
      card = s.rect;
    }
  }
  EXPECT_GT(card.w, 0) << "no card around " << title;
  return card;
}

float GapBetween(Rect above, Rect below) { return below.y - (above.y + above.h); }

TEST(HomeSecurity, TheAppLockCardKeepsTheGapTheOtherCardsKeep) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  OpenSettingsTab(h, "Actions");
  h.ui.Wait(1);  // cards fade in
  const float between_actions = GapBetween(CardAround(h, "Sessions"), CardAround(h, "Danger zone"));
  h.ui.Click("Security");
  h.ui.Wait(1);
  const float before_lock = GapBetween(CardAround(h, "Change password"), CardAround(h, "App lock"));
  EXPECT_FLOAT_EQ(before_lock, between_actions);
  EXPECT_GT(before_lock, 4);
}

TEST(HomeSecurity, ALocalRefusalSendsNothing) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  OpenSettingsTab(h, "Security");
  FillPasswords(h, "demo-password", "abcde", "abcde");
  h.ui.Click("Update password");
  EXPECT_TRUE(h.ui.HasToast("New password must be at least 6 characters long."));
  FillPasswords(h, "demo-password", "abcdef", "abcdeg");
  h.ui.Click("Update password");
  EXPECT_TRUE(h.ui.HasToast("New passwords do not match."));
  EXPECT_EQ(Sent(h, "POST", "/api/profile/change-password"), 0u);
  EXPECT_FALSE(h.app->home->busy);
}

TEST(HomeSecurity, AChangeSignsOutTheOtherSessionsAndKeepsThisOne) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const std::string other = h.service.SignIn("demo", "demo-password");
  OpenSettingsTab(h, "Security");
  FillPasswords(h, "demo-password", "a-new-secret", "a-new-secret");
  DoubleClickWhileSending(h, "Update password", "POST", "/api/profile/change-password");
  ASSERT_TRUE(WaitForToast(h, "Password updated. Signed out from 1 other session."));
  EXPECT_EQ(Sent(h, "POST", "/api/profile/change-password"), 1u);
  EXPECT_TRUE(h.app->home->new_password.empty());
  EXPECT_TRUE(h.app->home->current_password.empty());
  EXPECT_EQ(h.service.Api("GET", "/api/applications", {}, other).status, 401);
  EXPECT_EQ(h.app->screen, App::kHome);
  EXPECT_FALSE(h.service.SignIn("demo", "a-new-secret").empty());
}

TEST(HomeSecurity, RefusedChangesKeepTheFormAndTheSession) {
  const struct {
    const char* fault;  // empty: a wrong current password, refused by devservice itself
    const char* toast;
    int kind;
  } cases[] = {
      {"", "Current password is incorrect.", ui::kToastError},
      {R"({"path": "/api/profile/change-password", "action": "status", "status": 429,
           "headers": {"Retry-After": "30"}, "body": )"
       R"("{\"success\": false, \"message\": \"Too many attempts. Please wait and try again.\"}"})",
       "Too many attempts. Please wait and try again.", ui::kToastInfo},
      {R"({"path": "/api/profile/change-password", "action": "broken_body", "status": 500})",
       "", ui::kToastError},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toast);
    AppHarness h;
    ASSERT_TRUE(SignInHome(h));
    if (*c.fault) h.service.AddFault(c.fault);
    OpenSettingsTab(h, "Security");
    FillPasswords(h, *c.fault ? "demo-password" : "wrong-password", "a-new-secret",
                  "a-new-secret");
    h.ui.Click("Update password");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->busy; }));
    ASSERT_FALSE(h.ui.Toasts().empty());
    if (*c.toast) {
      EXPECT_TRUE(h.ui.Toasts().back().text.starts_with(c.toast)) << h.ui.Toasts().back().text;
    }
    EXPECT_EQ(h.ui.Toasts().back().kind, c.kind);
    EXPECT_EQ(h.app->home->new_password, "a-new-secret");
    EXPECT_EQ(h.app->screen, App::kHome) << "a 401 here does not end the session";
  }
}

TEST(HomeActions, CleanupReportsWhatItRemovedAndSendsOncePerClick) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  OpenSettingsTab(h, "Actions");
  DoubleClickWhileSending(h, "Refresh", "POST", "/api/account/cleanup-databases");
  ASSERT_TRUE(WaitForToast(h, "Cleaned up 2 invalid database(s)"));
  EXPECT_EQ(Sent(h, "POST", "/api/account/cleanup-databases"), 1u);
  h.ui.Click("Refresh");
  EXPECT_TRUE(WaitForToast(h, "No invalid databases found"));

  h.service.AddFault(R"({"path": "/api/account/cleanup-databases", "action": "status",
                         "status": 500, "body": "{\"success\": false, \"message\": \"Disk busy\"}"})");
  h.ui.Click("Refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->busy; }));
  EXPECT_TRUE(WaitForToast(h, "Disk busy"));
  EXPECT_EQ(ToastKind(h, "Disk busy"), ui::kToastError);
}

TEST(HomeActions, LogoutAllEndsEverySession) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const std::string other = h.service.SignIn("demo", "demo-password");
  OpenSettingsTab(h, "Actions");
  h.ui.Click("Logout all devices");
  h.ui.Click("Logout all");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Sent(h, "POST", "/api/logout-all") == 1; }));
  EXPECT_TRUE(h.SavedCredential().empty());
  EXPECT_TRUE(h.ui.WaitUntil(
      [&] { return h.service.Api("GET", "/api/applications", {}, other).status == 401; }));
}

TEST(HomeActions, DeletingTheAccountNeedsItsWordsAndSignsThisDeviceOut) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h, "alice", "alice-password"));
  OpenSettingsTab(h, "Actions");

  h.service.AddFault(R"({"path": "/api/account/delete", "action": "status", "status": 500,
                         "body": "{\"success\": false, \"message\": \"Try later\"}"})");
  h.ui.Click("Delete account");
  ASSERT_TRUE(h.ui.HasText("Delete your account"));
  for (const char* typed : {"delete Alice", "delete  alice", "delete alice "}) {
    h.ui.TypeInto("##confirm_text", typed);
    EXPECT_FALSE(h.ui.IsEnabled("Delete account")) << typed;
  }
  h.ui.TypeInto("##confirm_text", "delete alice");
  h.ui.Click("Delete account");
  ASSERT_TRUE(WaitForToast(h, "Try later"));
  EXPECT_EQ(h.app->screen, App::kHome) << "a failed deletion keeps the user signed in";

  h.ui.Click("Delete account");
  h.ui.TypeInto("##confirm_text", "delete alice");
  h.ui.Click("Delete account");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
  EXPECT_TRUE(h.ui.HasToast("Account deleted successfully. Goodbye!"));
  EXPECT_EQ(LastBody(h, "DELETE", "/api/account/delete").Get("confirmation").AsString(), "delete alice");
  EXPECT_TRUE(h.SavedCredential().empty());
  const svc::Reply refused = h.service.Api(
      "POST", "/api/login", R"({"username_or_email": "alice", "password": "alice-password"})");
  EXPECT_EQ(refused.status, 401);
}

}  // namespace

namespace {

// Serves `apps` as the next answer to the application list, and reloads it with F5.
void ServeApplications(AppHarness& h, const json::Value& apps) {
  json::Value answer = json::Value::Object();
  answer.Set("success", true);
  answer.Set("applications", apps);
  json::Value rule = json::Value::Object();
  rule.Set("path", "/api/applications");
  rule.Set("method", "GET");
  rule.Set("action", "status");
  rule.Set("status", 200);
  rule.Set("body", answer.Dump());
  h.service.AddFault(rule.Dump());
  h.ui.PressNoSettle(ui::Key::F5);
}

// ---- A refused picture ----

// The service refuses the address: the field keeps it for a correction, and the avatar keeps the
// picture the service holds.
TEST(HomeAccount, ARefusedPictureKeepsTheTypedAddressAndTheAvatar) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  h.ui.Click("Settings");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->picture_url_edit.empty(); }));
  const std::string picture = h.app->session.picture_url;
  h.ui.TypeInto("##picurl", "ftp://example.com/me.png");
  h.ui.Click("Update picture");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->busy; }));
  ASSERT_FALSE(h.ui.Toasts().empty());
  EXPECT_EQ(h.ui.Toasts().back().kind, ui::kToastError);
  EXPECT_EQ(h.ui.FieldText("##picurl"), "ftp://example.com/me.png");
  EXPECT_EQ(h.app->session.picture_url, picture) << "the avatar shows a refused picture";
}

}  // namespace

// An id beyond a double's precision is asked for as the service sent it.
TEST(HomeApplications, ALargeIdentifierReachesTheServiceUnchanged) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  json::Value app = ServiceApps(h, "demo", "demo-password").At(0);
  app.Set("id", json::Parse("123456789012345678"));
  app.Set("name", "Large id");
  json::Value apps;
  apps.Push(app);
  ServeApplications(h, apps);
  ASSERT_TRUE(h.WaitForText("Large id"));
  h.ui.ClickInRow("Large id", "Manage");
  ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
  EXPECT_EQ(h.app->dashboard->app_id, "123456789012345678");
  h.WaitForService(
      [&] { return Sent(h, "GET", "/api/applications/123456789012345678/manage") > 0; });
  EXPECT_EQ(Sent(h, "GET", "/api/applications/123456789012345678/manage"), 1u);
  EXPECT_EQ(Sent(h, "GET", "/api/applications/123456789012345680/manage"), 0u);
}

// A long list draws only the cards in view: the frame's work follows the screen, not the list.
TEST(HomeApplications, ALongListDrawsOnlyTheCardsInView) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const json::Value model = ServiceApps(h, "demo", "demo-password").At(0);
  constexpr int kApps = 3000;
  json::Value apps;
  for (int i = 0; i < kApps; ++i) {
    json::Value app = model;
    app.Set("id", std::to_string(500000 + i));
    app.Set("name", "Bulk app " + std::to_string(i));
    apps.Push(std::move(app));
  }
  ServeApplications(h, apps);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->home->applications.Size() == kApps; },
                             testwait::kHeavyStepGuardSeconds));
  ASSERT_TRUE(h.WaitForText("Bulk app 0", testwait::kHeavyStepGuardSeconds));
  const size_t shown = h.ui.FindAll("Manage").size();
  EXPECT_GE(shown, 1u);
  EXPECT_LE(shown, 20u) << "cards drawn in one frame";

  // The end of the list is still there to scroll to, and search still finds any card.
  h.ui.Hover("Bulk app 0");
  for (int i = 0; i < 5 && !h.ui.FindText("Bulk app 2999"); ++i) {
    h.ui.Wheel(-100000);
    h.ui.Frame();
  }
  EXPECT_NE(h.ui.FindText("Bulk app 2999"), nullptr) << h.ui.DescribeFrame();
  EXPECT_LE(h.ui.FindAll("Manage").size(), 20u);
  h.ui.Wheel(100000);  // back up to the search box
  h.ui.Frame();
  Search(h, "app 1234");
  ASSERT_TRUE(h.WaitForText("Bulk app 1234", testwait::kHeavyStepGuardSeconds));
  h.ui.ClickInRow("Bulk app 1234", "Manage");
  ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
  EXPECT_EQ(h.app->dashboard->app_id, "501234");
}

// F5 while the list's answer is held back replaces the load still out rather than holding
// another worker beside it: the other request of F5 (the session check, which the next press's
// replaces in turn) still gets through, and once the answer comes the list is shown. The loads that are to be replaced are
// answered a piece every 10 s, which the client's 30-second timeout never cuts off: a worker they
// hold is freed only by their replacement, never by the time the waits take.
TEST(HomeApplications, F5WhileTheListIsHeldHoldsOneWorker) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const size_t users = Sent(h, "POST", "/api/validate-session");
  const size_t lists = Sent(h, "GET", "/api/applications");
  constexpr size_t kPresses = 6;  // more than the 4 workers
  h.service.AddFault(
      R"({"path": "/api/applications", "method": "GET", "action": "trickle", "seconds": 200, "times": )" +
      std::to_string(kPresses - 1) + "}");
  h.service.AddFault(
      R"({"path": "/api/applications", "method": "GET", "action": "hold", "times": null, "seconds": 200})");
  for (size_t i = 1; i <= kPresses; ++i) {
    h.ui.PressNoSettle(ui::Key::F5);
    // Each press's load reaches the service: none waits behind the loads it replaced.
    ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "GET", "/api/applications") == lists + i; }))
        << "press " << i << ": " << Sent(h, "GET", "/api/applications") - lists << " loads arrived";
  }
  EXPECT_TRUE(h.WaitForService([&] { return Sent(h, "POST", "/api/validate-session") > users; }))
      << "the session check never reached the service";
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 1; }))
      << h.http->Outstanding() << " requests out beside the held list";
  h.service.ClearFaults();
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.app->home->apps_loading; }));
  EXPECT_TRUE(h.app->home->apps_error.empty()) << h.app->home->apps_error;
  EXPECT_EQ(h.app->home->applications.Size(), 5u);
}

// F5 on the home screen checks the session too (and takes the account's details from the
// answer): the next press's check replaces the one still out, and signing out ends it. The checks
// trickle in over 200 s, past every wait: a check left out holds its worker until then.
TEST(HomeApplications, F5ReplacesTheSessionCheckStillOutAndSigningOutEndsIt) {
  AppHarness h;
  ASSERT_TRUE(SignInHome(h));
  const std::string check = "/api/validate-session";
  const size_t checks = Sent(h, "POST", check);
  constexpr size_t kPresses = 6;  // more than the 4 workers
  h.service.AddFault(
      R"({"path": "/api/validate-session", "method": "POST", "action": "trickle", "times": null, "seconds": 200})");
  for (size_t i = 1; i <= kPresses; ++i) {
    h.ui.PressNoSettle(ui::Key::F5);
    ASSERT_TRUE(h.WaitForService([&] { return Sent(h, "POST", check) == checks + i; }))
        << "press " << i << ": " << Sent(h, "POST", check) - checks << " checks arrived";
  }
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 1; }))
      << h.http->Outstanding() << " requests out: the checks replaced are still out";
  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");
  ASSERT_EQ(h.app->screen, App::kAuth);
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out after signing out";
}
