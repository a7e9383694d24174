// The Forum tab against devservice's demo data: the banner loaded, saved trimmed and reset; staff
// roles listed in order, given from a search and taken back after a question; the sequenced
// search; what a collaborator with fewer rights is offered; loading only what is asked for; and
// failures.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_harness.h"
#include "core/api.h"
#include "core/json.h"
#include "platform/input.h"
#include "platform/services.h"
#include "row_menu_steps.h"
#include "screens/tab.h"
#include "tabs/forum/forum_tab.h"
#include "tabs/portal/portal_tab.h"

namespace {

using apptest::AppHarness;

// Nebula Launcher (1), owned by demo (user 1).
constexpr const char* kAdmin = "/api/admin/applications/1/1";

// Each test drives the real app through the harness h against the service; the destructor stops
// the harness however the test ends.
class ForumTabTest : public ::testing::Test {
 protected:
  ~ForumTabTest() override { h.Stop(); }

  // The password is always the login followed by "-password". The call returns once the text
  // passed in loaded is on screen and no request is still out.
  void Open(const std::string& login, const char* loaded) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Forum");
    ASSERT_TRUE(h.WaitForText(loaded)) << h.ui.DescribeFrame();
    // A fault added next meets the request the test means, not one of the opening's still out.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  // Registers bob as a collaborator on application 1 with the given permissions object, spliced
  // into the request body as raw JSON.
  void Grant(const std::string& permissions) {
    ASSERT_EQ(h.service.Control("POST", "collaborators",
                                R"({"app_id": 1, "username": "bob", "permissions": )" +
                                    permissions + "}").status, 200);
  }

  // The requests the program made to the admin path with this suffix.
  json::Value Sent(const std::string& suffix, const char* method) {
    // The list starts empty rather than null, so Size() is 0 when nothing matched.
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(std::string(kAdmin) + suffix);
    for (size_t i = 0; i < all.Size(); ++i) {
      // The user agent keeps only the program's own requests, so the test's direct Api calls, such
      // as StoredBanner, are not counted.
      if (all.At(i).Get("method").AsString() == method &&
          all.At(i).Get("headers").Get("user-agent").AsString() == "VelmoraDesktop/1.0") {
        out.Push(all.At(i));
      }
    }
    return out;
  }

  // Clicks a control once no toast covers the lower right of the window, where they pile up.
  void Press(std::string_view label) {
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.Toasts().empty(); }));
    h.ui.ScrollIntoView(label);
    h.ui.Click(label);
  }

  // Signs in as demo once and reuses the token, then reads the banner from the service directly
  // rather than through the window.
  json::Value StoredBanner() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return h.service.Api("GET", std::string(kAdmin) + "/banner", {}, token_).body.Get("banner");
  }

  AppHarness h;
  std::string token_;
};

// The title is typed with spaces: the preview and the field keep them, but the saved body is
// trimmed. Reset clears the fields to their placeholders without sending anything, and saving
// afterwards stores an all-empty banner.
TEST_F(ForumTabTest, TheBannerIsShownSavedTrimmedAndReset) {
  Open("demo", "Nebula Community");
  EXPECT_TRUE(h.ui.HasText("https://cdn.example.com/nebula/banner.png")) << "the image row";
  EXPECT_EQ(h.ui.FieldText("Subtitle"), "Tips, launch profiles and release news");
  h.ui.TypeInto("Title", "  Launch news  ");
  h.ui.TypeInto("Image URL", "");
  h.ui.Frame();
  EXPECT_TRUE(h.ui.HasText("  Launch news  ")) << "the preview follows the field";
  EXPECT_FALSE(h.ui.HasText("https://cdn.example.com/nebula/banner.png")) << "no image row";
  h.ui.Click("Save banner");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Banner settings saved"); }));
  // At(0) is the first and only save so far.
  const json::Value body = Sent("/banner", "POST").At(0).Get("body");
  EXPECT_EQ(body.Get("title").AsString(), "Launch news");
  EXPECT_EQ(body.Get("subtitle").AsString(), "Tips, launch profiles and release news");
  ASSERT_TRUE(body.Has("image_url"));
  EXPECT_EQ(body.Get("image_url").AsString(), "");
  EXPECT_EQ(h.ui.FieldText("Title"), "  Launch news  ") << "the field keeps what was typed";

  h.ui.Click("Reset");
  EXPECT_TRUE(h.ui.HasText("Banner Title"));
  EXPECT_TRUE(h.ui.HasText("Banner Subtitle"));
  EXPECT_EQ(Sent("/banner", "POST").Size(), 1u) << "Reset alone sends nothing";
  h.ui.Click("Save banner");
  // The second POST is counted in the journal because no toast text confirms it here.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Sent("/banner", "POST").Size() == 2; }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(StoredBanner().Dump(), R"({"title":"","subtitle":"","image_url":""})");
}

// The first GET answers 404, which shows an empty banner without a toast; the refresh answers 500,
// which toasts and blocks saving. The last part fails the POST and checks that the field and the
// stored banner survive.
TEST_F(ForumTabTest, LoadFailuresAndAFailedSave) {
  // A banner never saved is no error; any other failure says so.
  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/banner", "method": "GET",
                         "action": "status", "status": 404, "times": 1})");
  Open("demo", "Banner Title");
  // Settle lets any toast from the load appear before they are counted.
  h.ui.Settle();
  EXPECT_EQ(h.ui.ToastsShownWith("Injected failure."), 0) << "a banner never saved is no error";
  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/banner", "method": "GET",
                         "action": "status", "status": 500, "times": 1})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }))
      << h.ui.DescribeFrame();
  // The emptied banner of a failed load is not saved over the one the service holds.
  EXPECT_FALSE(h.ui.IsEnabled("Save banner"));
  // A click on the disabled button must send nothing, which the stored title then confirms.
  h.ui.Click("Save banner");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(StoredBanner().Get("title").AsString(), "Nebula Community");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForText("Nebula Community"));

  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/banner", "method": "POST",
                         "action": "status", "status": 500})");
  // Waiting for the earlier failure toast to go keeps the later HasToast from matching the old
  // one.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.Toasts().empty(); }));
  h.ui.TypeInto("Title", "Kept");
  ASSERT_EQ(h.ui.FieldText("Title"), "Kept") << h.ui.DescribeFrame();
  h.ui.Click("Save banner");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_EQ(h.ui.FieldText("Title"), "Kept");
  EXPECT_EQ(StoredBanner().Get("title").AsString(), "Nebula Community");
}

// A banner the service never saved reads as the empty one: it is offered for saving, and its first
// save lands.
TEST_F(ForumTabTest, ABannerNeverSavedOpensWithSaveOfferedAndItsFirstSaveLands) {
  // The 404 makes the opening load read as a banner never saved.
  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/banner", "method": "GET",
                         "action": "status", "status": 404, "times": 1})");
  Open("demo", "Banner Title");
  ASSERT_TRUE(h.ui.IsEnabled("Save banner")) << h.ui.DescribeFrame();
  h.ui.TypeInto("Title", "First banner");
  h.ui.Click("Save banner");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Banner settings saved"); }))
      << h.ui.DescribeFrame();
  EXPECT_EQ(StoredBanner().Get("title").AsString(), "First banner");
}

// Bob holds only the banner view right: no save or reset, no other section buttons, and a field
// that ignores typing. Sent looks only under the owner's path /1/1, so one GET there shows the
// owner's ids name the path.
TEST_F(ForumTabTest, ACollaboratorSeesWhatTheirRightsAllowUnderTheOwnersPath) {
  Grant(R"({"can_view_banner": true})");
  Open("bob", "Nebula Community");
  EXPECT_FALSE(h.ui.HasItem("Save banner"));
  EXPECT_FALSE(h.ui.HasItem("Reset"));
  EXPECT_FALSE(h.ui.HasItem("Roles"));
  EXPECT_FALSE(h.ui.HasItem("Badges"));
  h.ui.TypeInto("Title", "x");
  EXPECT_EQ(h.ui.FieldText("Title"), "Nebula Community") << "read-only";
  EXPECT_EQ(Sent("/banner", "GET").Size(), 1u) << "the owner's id names the path, not bob's";
  h.ui.Click("Open forum");
  ASSERT_EQ(h.ui.Services().opened_urls.size(), 1u);
  EXPECT_TRUE(h.ui.Services().opened_urls[0].ends_with("/customers/1/Nebula%20Launcher"))
      << h.ui.Services().opened_urls[0];
  // Signing out lets Open sign bob in again under the next grant.
  h.ui.Click("##usermenu");
  h.ui.Click("Sign out");

  // Only the roles' view right: the list without the promote card or the row menus.
  Grant(R"({"can_view_forum_roles": true})");
  // A staff name is waited for because Roles is the only section these rights show; the missing
  // Banner button shows the banner right no longer applies.
  Open("bob", "hana_reed715");
  EXPECT_FALSE(h.ui.HasItem("Banner"));
  EXPECT_FALSE(h.ui.HasText("Find a user to promote"));
  EXPECT_FALSE(h.ui.HasItem("menu"));
}

// The address is recorded whether or not the browser opens; the toast naming it appears only when
// opening fails.
TEST_F(ForumTabTest, OpenForumSaysSoAndNamesTheAddressWhenNoBrowserStarts) {
  Open("demo", "Nebula Community");
  const std::string url = h.service.Url() + "/customers/1/Nebula%20Launcher";
  const std::string said = "Could not open a browser. Open this address yourself: " + url;
  for (const bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    h.ui.Services().open_fails = fails;
    // Cleared on each pass, so the equality check sees only this click's address.
    h.ui.Services().opened_urls.clear();
    h.ui.Click("Open forum");
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Frame();
    ASSERT_EQ(h.ui.Services().opened_urls, std::vector<std::string>{url});
    EXPECT_EQ(h.ui.HasToast(said), fails) << h.ui.DescribeFrame();
  }
}

TEST_F(ForumTabTest, StaffAreListedInOrderPromotedFromASearchAndRemovedAfterAsking) {
  Open("demo", "Nebula Community");
  h.ui.Click("Roles");
  ASSERT_TRUE(h.WaitForText("hana_reed715")) << h.ui.DescribeFrame();
  h.ui.Settle();
  // Admins first, then moderators, each by name.
  EXPECT_LT(h.ui.FindText("kai_hart352")->rect.y, h.ui.FindText("cara_reed105")->rect.y);
  EXPECT_LT(h.ui.FindText("hana_reed715")->rect.y, h.ui.FindText("kai_hart352")->rect.y);
  EXPECT_LT(h.ui.FindText("cara_reed105")->rect.y, h.ui.FindText("yuri_brook259")->rect.y);

  // "omar_q" is long enough to search. MEMBER is the role tag shown on the result row.
  h.ui.TypeInto("##rsearch", "omar_q");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("omar_quill711"); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("MEMBER"));
  // Picking a role closes the results and clears the field before the service answers.
  h.ui.ClickInRow("omar_quill711", "Moderator");
  EXPECT_FALSE(h.ui.HasText("MEMBER")) << "the results close at once";
  EXPECT_EQ(h.ui.FieldText("##rsearch"), "");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("omar_quill711 is now Moderator"); }));
  ASSERT_TRUE(h.WaitForText("omar_quill711")) << "the list is reloaded";
  // Two GETs were made: the opening load and the reload after the promotion.
  EXPECT_EQ(Sent("/users-with-roles", "GET").Size(), 2u);

  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.Toasts().empty(); }));
  h.ui.ClickInRow("omar_quill711", "menu");
  // The menu disables the role the user already holds.
  EXPECT_FALSE(h.ui.IsEnabled("Moderator")) << "the role held now";
  // The first click opens the question, and the second picks the question's button, which has the
  // same label.
  h.ui.Click("Remove role");
  ASSERT_FALSE(h.ui.TextsContaining("Remove the special role from omar_quill711?").empty())
      << h.ui.DescribeFrame();
  h.ui.Click("Remove role");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Removed role from omar_quill711"); }));
  // Both role changes went to the same user path: the promotion sent moderator, and the removal
  // sent member.
  const json::Value posts = Sent("/users/1/role", "POST");
  ASSERT_EQ(posts.Size(), 2u);
  EXPECT_EQ(posts.At(0).Get("body").Get("role").AsString(), "moderator");
  EXPECT_EQ(posts.At(1).Get("body").Get("role").AsString(), "member");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("omar_quill711"); }));
}

// The helper opens hana_reed715's row menu; the lambda then demotes that user through the API, so
// the rows move while the menu is open and "Remove role" must not act on kai_hart352.
TEST_F(ForumTabTest, ARoleMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Open("demo", "Nebula Community");
  h.ui.Click("Roles");
  ASSERT_TRUE(h.WaitForText("hana_reed715")) << h.ui.DescribeFrame();
  h.ui.Settle();
  // The first two admins, listed first.
  const tabtest::RowMenuCase c{"hana_reed715", "kai_hart352", "Remove role",
                               std::string(kAdmin) + "/users-with-roles"};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
    const std::string token = h.service.SignIn("demo", "demo-password");
    const json::Value staff = h.service.Api("GET", c.reload, {}, token).body;
    std::string id;
    for (const json::Value& u : staff.Get("users").array) {
      // ToString gives the id as text whether the service sent a number or a string.
      if (u.Get("username").AsString() == c.above) id = u.Get("id").ToString();
    }
    ASSERT_FALSE(id.empty()) << staff.Dump();
    EXPECT_EQ(h.service.Api("POST", std::string(kAdmin) + "/users/" + id + "/role",
                            R"({"role": "member"})", token)
                  .status,
              200);
  });
}

TEST_F(ForumTabTest, AShortSearchClearsAtOnceAndAnOlderAnswerIsDropped) {
  Open("demo", "Nebula Community");
  h.ui.Click("Roles");
  ASSERT_TRUE(h.WaitForText("hana_reed715"));
  // Answered a piece every 10 s, which the client's timeout never cuts off: a search left out
  // holds its worker past every wait.
  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/search-users", "action": "trickle",
                         "seconds": 200, "times": 1})");
  // "om" is two characters, so one search goes out and is held by the trickle. Backspace leaves
  // "o", which must clear the results at once without a new request.
  h.ui.TypeInto("##rsearch", "om");
  ASSERT_TRUE(h.WaitForService([&] { return !Sent("/search-users", "GET").Empty(); }));
  h.ui.Press(ui::Key::Backspace);
  h.ui.Frame();
  EXPECT_EQ(h.ui.FieldText("##rsearch"), "o");
  // The wait only passes once the held "om" search no longer occupies a worker.
  EXPECT_TRUE(h.WaitForQuiet()) << "the search for \"om\" is still out: the shorter one ends it";
  h.ui.Settle();
  EXPECT_FALSE(h.ui.HasText("No users found"));
  EXPECT_FALSE(h.ui.HasText("omar_quill711")) << "the answer to \"om\" came too late";
  // The only search request is the one for "om".
  EXPECT_EQ(Sent("/search-users", "GET").Size(), 1u) << "no request under two characters";

  // A failed search says so, and claims no empty result.
  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/search-users", "action": "status",
                         "status": 500, "times": 1})");
  // Type appends to the "o" left in the field, making a two-character query that meets the 500
  // fault.
  h.ui.Type("x");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_FALSE(h.ui.HasText("No users found"));
}

// The badges of the user picked in the award card: while their read is out the card says it
// loads, and a read that failed says so with Retry; neither says the user holds no badges.
// Search results that are no list are a failed search, never "No users found".
TEST_F(ForumTabTest, ASearchAnsweredWithNoListIsAFailedSearch) {
  Open("demo", "Nebula Community");
  h.ui.Click("Roles");
  ASSERT_TRUE(h.WaitForText("hana_reed715"));
  // The users field holds an object keyed by name instead of a list, and AnswerNext serves it to
  // the next search only.
  json::Value wrong = json::Value::Object();
  wrong.Set("success", true);
  wrong.Set("users", json::Value::Object());
  wrong["users"].Set("omar_quill711", "member");
  h.service.AnswerNext("GET", std::string(kAdmin) + "/search-users", wrong);
  h.ui.TypeInto("##rsearch", "omar_q");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Unexpected response from server."); }))
      << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("No users found"));
  // The next search gets the service's real answer.
  h.ui.TypeInto("##rsearch", "omar_qu");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("omar_quill711"); }))
      << "the next search finds them";
}

// The same check runs twice. First the user's badge read is held by the service, and the card must
// say it is loading. Then the read fails with a message, and the card must show that message. In
// neither case may it claim the user holds no badges.
TEST_F(ForumTabTest, APickedUsersBadgesAreNotCalledNoneBeforeTheirReadAnswered) {
  Open("demo", "Nebula Community");
  h.ui.Click("Badges");
  ASSERT_TRUE(h.WaitForText("Early Adopter")) << h.ui.DescribeFrame();
  h.ui.Settle();
  const std::string stem = std::string(kAdmin) + "/users/";
  // This counts every GET under the user stem in the whole journal, so the held read can be seen
  // arriving even though it never answers.
  const auto user_reads = [&] {
    size_t n = 0;
    const json::Value all = h.service.Journal();
    for (const json::Value& r : all.array) {
      const bool read = r.Get("method").AsString() == "GET";
      n += read && r.Get("path").AsString().starts_with(stem) ? 1 : 0;
    }
    return n;
  };
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "failed");
    h.ui.TypeInto("##busearch", "omar_q");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("omar_quill711"); }));
    ASSERT_TRUE(h.WaitForQuiet());
    // The count is taken before the pick, so the wait below sees only the new read.
    const size_t before = user_reads();
    if (held) {
      h.service.HoldRead(stem + "*");
    } else {
      h.service.FailRead(stem + "*", "Badges are resting");
    }
    Press("omar_quill711");
    if (held) {
      // A held read never finishes, so the test waits for it to reach the service instead of
      // waiting for quiet.
      ASSERT_TRUE(h.WaitForService([&] { return user_reads() > before; }));
    } else {
      ASSERT_TRUE(h.WaitForQuiet());
    }
    h.ui.Settle();
    ASSERT_TRUE(h.ui.HasText("Selected: omar_quill711"));
    EXPECT_FALSE(h.ui.HasText("No badges")) << "before the user's badges have answered";
    const char* shown = held ? "Loading badges..." : "Badges are resting";
    EXPECT_TRUE(h.ui.HasText(shown)) << h.ui.DescribeFrame();

    // Clearing the fault and releasing the held read lets the real answer through. Retry appears
    // only after the failed read.
    h.service.ClearFaults();
    ASSERT_TRUE(h.ReleaseHeld());
    if (h.ui.HasItem("Retry")) {
      h.ui.ScrollIntoView("Retry");
      h.ui.Click("Retry");
    }
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("No badges"); }))
        << "the answer: omar holds none" << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasText(shown));
  }
}

// Banner is visited twice but loaded once. Refresh reloads only Roles, the section in view. A
// failed reload shows its error in the section itself, with Retry.
TEST_F(ForumTabTest, SectionsLoadOnceAndRefreshReloadsOnlyTheCurrentOne) {
  Open("demo", "Nebula Community");
  h.ui.Click("Roles");
  ASSERT_TRUE(h.WaitForText("hana_reed715"));
  h.ui.Click("Banner");
  h.ui.Click("Roles");
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Sent("/banner", "GET").Size(), 1u);
  EXPECT_EQ(Sent("/users-with-roles", "GET").Size(), 1u);
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Sent("/users-with-roles", "GET").Size() == 2; }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Sent("/banner", "GET").Size(), 1u);

  h.service.AddFault(R"({"path": "/api/admin/applications/1/1/users-with-roles",
                         "action": "status", "status": 500, "times": 1})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForText("Injected failure.")) << h.ui.DescribeFrame();
  h.ui.Click("Retry");
  ASSERT_TRUE(h.WaitForText("hana_reed715"));
}

// A picked user's badges that are no list are a failure with Retry, never "No badges".
TEST_F(ForumTabTest, APickedUsersBadgesThatAreNoListAreAFailure) {
  Open("demo", "Nebula Community");
  h.ui.Click("Badges");
  ASSERT_TRUE(h.WaitForText("Early Adopter")) << h.ui.DescribeFrame();
  h.ui.Settle();
  h.ui.TypeInto("##busearch", "omar_q");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("omar_quill711"); }))
      << h.ui.DescribeFrame();
  ASSERT_TRUE(h.WaitForQuiet());
  // The read answers 200, but its badges field is a string instead of a list.
  h.service.AddFault(std::string(R"({"method": "GET", "path": ")") + kAdmin + "/users/*" +
                     R"(", "action": "status", "status": 200, "body": )"
                     R"("{\"success\": true, \"customer\": {\"badges\": \"none\"}}"})");
  Press("omar_quill711");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Settle();
  ASSERT_TRUE(h.ui.HasText("Selected: omar_quill711"));
  EXPECT_FALSE(h.ui.HasText("No badges")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText(kUnexpectedAnswer)) << h.ui.DescribeFrame();
  ASSERT_TRUE(h.ui.HasItem("Retry"));
  h.ui.ScrollIntoView("Retry");
  h.ui.Click("Retry");
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("No badges"); }))
      << "the answer: omar holds none" << h.ui.DescribeFrame();
}

TEST_F(ForumTabTest, ABadgeIsCreatedSavedAwardedRemovedAndRecalculated) {
  Open("demo", "Nebula Community");
  h.ui.Click("Badges");
  ASSERT_TRUE(h.WaitForText("Early Adopter")) << h.ui.DescribeFrame();
  h.ui.Settle();
  h.ui.ScrollIntoView("Add badge");
  h.ui.TypeInto("ID", "Top Poster");
  h.ui.TypeInto("Name", "Top");
  // Adding a badge shows the toast and empties the form.
  Press("Add badge");
  ASSERT_TRUE(h.ui.HasToast("Badge added. Click Save all to persist.")) << h.ui.DescribeFrame();
  EXPECT_EQ(h.ui.FieldText("ID"), "") << "the form starts again";
  // "top_poster" is the id already derived from "Top Poster", so this add is refused.
  h.ui.TypeInto("ID", "top_poster");
  h.ui.TypeInto("Name", "Again");
  Press("Add badge");
  EXPECT_TRUE(h.ui.HasToast("Badge ID already exists"));

  // Unsaved changes: a reload asks first, and a cancel keeps them.
  EXPECT_TRUE(h.ui.HasText("Unsaved changes \xE2\x80\x94 click Save all to persist"));
  // The load count is taken so the cancel can be shown to reload nothing.
  const size_t loads = h.service.Journal("/api/applications/1/badges").Size();
  Press("reload");
  ASSERT_TRUE(h.ui.HasText("Discard unsaved changes")) << h.ui.DescribeFrame();
  h.ui.Click("Cancel");
  EXPECT_EQ(h.service.Journal("/api/applications/1/badges").Size(), loads);
  EXPECT_TRUE(h.ui.HasText("Top"));

  // A refused save keeps the changes, still marked unsaved.
  h.service.AddFault(R"({"path": "/api/applications/1/badges", "method": "POST",
                         "action": "status", "status": 500})");
  Press("Save all");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText("Unsaved changes \xE2\x80\x94 click Save all to persist"));
  EXPECT_TRUE(h.ui.HasText("Top"));
  Press("Save all");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Badge definitions saved"); }));
  EXPECT_TRUE(h.ui.HasText("Automatic achievement badges and manual awards"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  const json::Value stored =
      h.service.Api("GET", "/api/applications/1/badges", {}, token).body.Get("badges");
  // The six earlier badges come first, with the new one last at index 6; index 5 keeps enabled
  // false, just as the service held it.
  ASSERT_EQ(stored.Size(), 7u);
  EXPECT_EQ(stored.At(6).Get("id").AsString(), "top_poster");
  EXPECT_FALSE(stored.At(5).Get("enabled").AsBool(true)) << "the others as they were";

  // Award it to a user found by name, then take it back.
  Press("Award");
  // Award with no user, and then with no badge, only toasts; the journal shows that no award
  // request was sent.
  EXPECT_TRUE(h.ui.HasToast("Select a user first"));
  h.ui.TypeInto("##busearch", "omar_q");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("omar_quill711"); }));
  Press("omar_quill711");
  EXPECT_EQ(h.ui.FieldText("##busearch"), "omar_quill711");
  EXPECT_TRUE(h.ui.HasText("Selected: omar_quill711"));
  Press("Award");
  EXPECT_TRUE(h.ui.HasToast("Select a badge"));
  EXPECT_EQ(h.service.Journal("/api/applications/1/customers/1/badges").Size(), 0u);
  // The badge is chosen in the ##awardbadge picker, where it is listed by name with its type.
  Press("##awardbadge");
  h.ui.ScrollIntoView("Top (manual)");
  h.ui.Click("Top (manual)");
  Press("Award");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Badge awarded to omar_quill711"); }));
  // rm is the remove button for the awarded badge in the user's list.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("rm"); })) << h.ui.DescribeFrame();
  Press("rm");
  ASSERT_FALSE(h.ui.TextsContaining("Remove \"Top\" from omar_quill711?").empty())
      << h.ui.DescribeFrame();
  h.ui.Click("Remove");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Badge removed"); }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("No badges"); }));

  // Press opens the question, and the click confirms it.
  Press("Recalculate");
  h.ui.Click("Recalculate");  // the question's button
  // The counts vary, so only the toast's start and end are matched.
  ASSERT_TRUE(h.ui.WaitUntil([&] {
    for (const auto& toast : h.ui.Toasts()) {
      if (toast.text.starts_with("Done: ") && toast.text.ends_with(" users")) return true;
    }
    return false;
  })) << h.ui.DescribeFrame();
  EXPECT_EQ(Sent("/recalculate-badges", "POST").Size(), 1u);
}

// A viewer of badges sees the lists but gets none of the editing controls. The ##system switch
// changes only what is shown and does not mark anything unsaved.
TEST_F(ForumTabTest, ABadgeViewerSeesTheListsButCannotChangeThem) {
  Grant(R"({"can_view_badges": true})");
  Open("bob", "Early Adopter");
  EXPECT_FALSE(h.ui.HasItem("Banner"));
  EXPECT_FALSE(h.ui.HasItem("Save all"));
  EXPECT_FALSE(h.ui.HasItem("Recalculate"));
  EXPECT_FALSE(h.ui.HasItem("del"));
  EXPECT_FALSE(h.ui.HasText("Award badge to user"));
  EXPECT_FALSE(h.ui.HasText("Create custom badge"));
  h.ui.Click("##system");
  EXPECT_TRUE(h.ui.HasText("Achievement badges")) << "the switch changes nothing";
  EXPECT_FALSE(h.ui.HasText("Unsaved changes \xE2\x80\x94 click Save all to persist"));
}

TEST_F(ForumTabTest, TheFrameWithNoSectionToShowSaysSoAndStillOpensTheForum) {
  // The dashboard offers the Portal tab only to those who may see one of its sections, so the
  // Portal tab goes in the Forum tab's place for bob, who may see the forum's badges only.
  SetTabFactoryForTesting(TabId::Forum, &portal::MakeTab);
  // The destructor puts the default factory back even when an ASSERT ends the test early, so later
  // tests get the real Forum tab.
  struct Restore {
    ~Restore() { SetTabFactoryForTesting(TabId::Forum, nullptr); }
  } restore;
  Grant(R"({"can_view_badges": true})");
  ASSERT_TRUE(h.SignIn("bob", "bob-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click("Forum");
  ASSERT_TRUE(h.WaitForText("No access")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("You don't have permission to view any portal settings."));
  EXPECT_TRUE(h.ui.HasText("Customer portal access, social links, social login and Discord role "
                           "sync"));
  // Since no section is viewable, there are no section tabs, yet Open forum still works.
  EXPECT_FALSE(h.ui.HasItem("tab"));
  h.ui.Click("Open forum");
  ASSERT_EQ(h.ui.Services().opened_urls.size(), 1u);
  EXPECT_TRUE(h.ui.Services().opened_urls[0].ends_with("/customers/1/Nebula%20Launcher"));
}

}  // namespace
