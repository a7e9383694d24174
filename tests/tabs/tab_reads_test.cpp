// What a tab reads for itself (a form's values, a panel, a list without pages) ends with the tab,
// and its repeat (F5) replaces the copy still out: every answer trickles in over two minutes,
// never slow enough for a timeout to end it, and leaving the dashboard frees the workers at once,
// so the next screen's requests go out. A list or a record of the wrong shape is a failed read,
// and never saved over.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "open_steps.h"
#include "platform/input.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/access_keys/access_key_model.h"
#include "tabs/collaborators/collaborator_model.h"
#include "tabs/files/file_proxies.h"
#include "tabs/keys/key_payloads.h"
#include "tabs/subscriptions/bonus_rules.h"
#include "tabs/users/users_model.h"
#include "tabs/variables/variables_model.h"

namespace {

using apptest::AppHarness;

// Requests devservice received of one path, or of every path below one ending with "*".
size_t Sent(AppHarness& h, const std::string& path) {
  const bool below = path.ends_with('*');
  const std::string_view stem = std::string_view(path).substr(0, path.size() - (below ? 1 : 0));
  const json::Value all = h.service.Journal();
  size_t n = 0;
  for (size_t i = 0; i < all.Size(); ++i) {
    const std::string& p = all.At(i).Get("path").AsString();
    n += (below ? p.starts_with(stem) : p == stem) ? 1 : 0;
  }
  return n;
}

void Trickle(AppHarness& h, const std::string& path) {
  h.service.AddFault(R"({"method": "GET", "path": ")" + path +
                     R"(", "action": "trickle", "times": null, "seconds": 120})");
}

TEST(TabReads, LeavingTheDashboardEndsWhatItsTabsStillRead) {
  AppHarness h;
  const auto sent = [&](const std::string& path) { return Sent(h, path); };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const struct {
    const char* tab;  // the sidebar's row
    const char* path;
  } reads[] = {
      {"Overview", "/api/applications/1/audit-logs"},
      {"Access Keys", "/api/applications/1/access-key-policies"},
      {"Settings", "/api/applications/1/app-api-settings"},
      {"HWID", "/api/applications/1/hwid-settings"},
      {"Forum", "/api/admin/applications/*"},  // its banner
      {"Chat", "/api/applications/1/chat"},
      {"Backup & restore", "/api/applications/1/restore/snapshots"},
  };
  for (const auto& r : reads) {
    SCOPED_TRACE(r.tab);
    const std::string path = r.path;
    Trickle(h, path);
    const size_t before = sent(path);
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click(r.tab);  // the overview is open already
    ASSERT_TRUE(h.WaitForService([&] { return sent(path) > before; })) << h.ui.DescribeFrame();

    ASSERT_TRUE(h.LeaveForHome());
    EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
    h.service.ClearFaults();
  }
}

// F5 on a tab whose read is still out: at most one copy of each read is out. A repeat replaces
// the copy still out (each press's read reaches the service at once, never behind the copies
// before it), or is not sent while the copy out runs; either way one worker stays held, and a
// click on Keys loads its list at once. Four copies left out would hold all four workers.
struct RepeatedRead {
  const char* tab;  // the sidebar's row
  const char* path;
  bool skipped_while_out;  // the repeat waits for the copy out instead of replacing it
};

void PrintTo(const RepeatedRead& r, std::ostream* out) { *out << r.tab << " " << r.path; }

class TabRepeats : public ::testing::TestWithParam<RepeatedRead> {};

TEST_P(TabRepeats, F5ReplacesTheReadStillOut) {
  const RepeatedRead& r = GetParam();
  constexpr size_t kPresses = 4;  // as many as the workers
  const std::string path = r.path;
  const std::string keys = "/api/applications/1/keys";
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  Trickle(h, path);
  const size_t before = Sent(h, path);
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.ui.Click(r.tab, 0);  // the sidebar's row; the overview is open already
  ASSERT_TRUE(h.WaitForService([&] { return Sent(h, path) == before + 1; }))
      << h.ui.DescribeFrame();

  for (size_t press = 1; press <= kPresses; ++press) {
    h.ui.PressNoSettle(ui::Key::F5);
    if (r.skipped_while_out) continue;
    ASSERT_TRUE(h.WaitForService([&] { return Sent(h, path) == before + 1 + press; }))
        << "press " << press << "'s read waits behind the copies still out: "
        << Sent(h, path) - before << " arrived";
  }
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 1; }))
      << h.http->Outstanding() << " requests out: copies of the read are left beside the last";
  const size_t lists = Sent(h, keys);
  h.ui.Click("Keys", 0);
  EXPECT_TRUE(h.WaitForService([&] { return Sent(h, keys) > lists; }))
      << "the Keys list waits behind the copies still out";
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests out: the tab left reads";
  if (r.skipped_while_out) {
    EXPECT_EQ(Sent(h, path), before + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Tabs, TabRepeats,
    ::testing::Values(
        RepeatedRead{"Overview", "/api/applications/1/audit-logs", false},
        RepeatedRead{"HWID", "/api/applications/1/hwid-settings", true},
        RepeatedRead{"Access Keys", "/api/applications/1/access-key-policies", false},
        RepeatedRead{"Access Keys", "/api/applications/1/access-keys", false},  // issued keys
        RepeatedRead{"Settings", "/api/applications/1/app-api-settings", false},
        RepeatedRead{"Subscriptions", "/api/applications/1/app-api-settings", false},  // bonus
        RepeatedRead{"Chat", "/api/applications/1/chat", false},
        RepeatedRead{"Forum", "/api/admin/applications/1/1/banner", false},
        RepeatedRead{"Portal", "/api/admin/applications/1/1/portal-settings", false},
        RepeatedRead{"Backup & restore", "/api/applications/1/restore/snapshots", false}),
    [](const ::testing::TestParamInfo<RepeatedRead>& param) {
      std::string name;
      for (const char* c = param.param.tab; *c; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      const std::string_view path = param.param.path;
      std::string read(path.substr(path.rfind('/') + 1));
      std::erase_if(read, [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); });
      return name + "_" + read;
    });

using tabtest::OpenTheList;

// A list that has not answered claims nothing: while its first read is out its tab shows that it
// loads, never the list's empty text, and a first read that failed says so and offers Retry, never
// an empty list. Each case opens the application afresh, so that the read is its tab's first.
TEST(TabReads, NoListIsCalledEmptyBeforeItsFirstReadHasAnswered) {
  const struct {
    const char* tab;                 // the sidebar's row
    std::vector<const char*> steps;  // then clicked in order: a control, else a drawn text
    const char* path;
    const char* empty;     // what the list says when it is empty
    const char* answered;  // a part of a text shown once the demo data's list is in
  } cases[] = {
      {"Users", {}, "/api/applications/1/customers", "No results", "320 total"},
      {"Collaborators", {}, "/api/applications/1/collaborators", "No collaborators",
       "2 collaborator(s)"},
      {"Statistics", {}, "/api/applications/1/customers", "No member sign-ups recorded yet.",
       " total across "},
      {"Statistics", {"##metric", "Keys redeemed"}, "/api/applications/1/stats/key-redemptions",
       "No keys redeemed yet.", " total across "},
      {"Portal", {"Discord"}, "/api/applications/1/discord-config", "No mappings configured",
       "MODERATOR"},
  };
  const auto shows = [](AppHarness& h, const char* part) {
    return !h.ui.TextsContaining(part).empty();
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  for (const bool held : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(held ? "held: " : "failed: ") + c.tab + " " + c.path);
      ASSERT_TRUE(h.OpenWithReadKeptBack("Nebula Launcher", c.path, held, "The list is resting",
                                         [&] { OpenTheList(h, c.tab, c.steps); }));
      h.ui.Settle();
      EXPECT_FALSE(h.ui.HasText(c.empty)) << "\"" << c.empty << "\" before the list answered";
      EXPECT_FALSE(shows(h, c.answered));
      if (held) {
        EXPECT_TRUE(shows(h, "Loading ")) << h.ui.DescribeFrame();
      } else {
        EXPECT_TRUE(h.ui.HasText("The list is resting")) << h.ui.DescribeFrame();
      }

      ASSERT_TRUE(h.LetKeptReadAnswer(held)) << h.ui.DescribeFrame();
      EXPECT_TRUE(h.ui.WaitUntil([&] { return shows(h, c.answered); })) << h.ui.DescribeFrame();
      EXPECT_FALSE(h.ui.HasItem("Retry"));
      ASSERT_TRUE(h.LeaveForHome());
    }
  }
}

// A form is drawn only once its first read has answered: before that it would show its empty
// defaults as if the service held none (a test that waits for them goes on too early), and what
// the user typed into it would be overwritten when the answer lands. A read again (F5) leaves
// the form as it was while it is out.
TEST(TabReads, NoFormIsShownBeforeItsFirstReadHasAnswered) {
  const struct {
    const char* tab;  // the sidebar's row
    std::vector<const char*> steps;
    const char* path;
    const char* field;  // one of the form's fields
    const char* value;  // a part of what it holds once the demo data's record is in
  } cases[] = {
      {"Forum", {}, "/api/admin/applications/1/1/banner", "Title", "Nebula Community"},
      {"Portal", {}, "/api/admin/applications/1/1/portal-settings", "YouTube",
       "https://www.youtube.com/@nebulalauncher"},
      {"Portal", {"OAuth"}, "/api/applications/1/1/oauth-config", "Client ID",
       "-nebula.apps.googleusercontent.com"},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " " + c.path);
    const std::string field = std::string("##field_") + c.field;
    ASSERT_TRUE(h.OpenWithReadKeptBack("Nebula Launcher", c.path, true, "",
                                       [&] { OpenTheList(h, c.tab, c.steps); }));
    h.ui.Settle();
    EXPECT_FALSE(h.ui.HasItem(field)) << "the form is drawn before its read answered";
    EXPECT_FALSE(h.ui.TextsContaining("Loading ").empty()) << h.ui.DescribeFrame();

    ASSERT_TRUE(h.LetKeptReadAnswer(true));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem(field); })) << h.ui.DescribeFrame();
    const auto holds_value = [&] {
      return h.ui.FieldText(c.field).find(c.value) != std::string::npos;
    };
    EXPECT_TRUE(holds_value()) << h.ui.FieldText(c.field);

    h.service.HoldRead(c.path);
    const size_t before = Sent(h, c.path);
    h.ui.PressNoSettle(ui::Key::F5);
    ASSERT_TRUE(h.WaitForService([&] { return Sent(h, c.path) > before; }));
    h.ui.Settle();
    EXPECT_TRUE(holds_value()) << "a read again hid what the form showed" << h.ui.DescribeFrame();
    h.service.ClearFaults();
    ASSERT_TRUE(h.ReleaseHeld());
    ASSERT_TRUE(h.LeaveForHome());
  }
}

// A successful answer whose list is no list (text, an object, a number, null) is a failure: the
// list says so with Retry, never that it is empty, and a read again that gets such an answer
// keeps the rows shown before. A list saved whole (the badges, the API responses), or one that
// comes with a form's record (Discord's mappings), goes with the form: the read again takes the
// failure path of a first read.
// What F5 that gets a list of the wrong shape leaves on screen.
enum class Again {
  kKept,         // the failure, above the rows shown before
  kFailurePath,  // the failure alone, as after a first read
  kNotChecked,   // (Statistics reads its series afresh)
};

TEST(TabReads, AListOfTheWrongShapeIsAFailureThatKeepsWhatWasShown) {
  const struct {
    const char* tab;                 // the sidebar's row
    std::vector<const char*> steps;  // then clicked in order: a control, else a drawn text
    const char* path;
    const char* member;  // of the answer: the list the screen reads
    const char* wrong;   // what the answer carries there instead (JSON)
    std::vector<const char*> empty;  // what the list says when it is empty
    const char* answered;            // a part of a text shown once the demo data's list is in
    Again again;  // what F5 that gets such an answer leaves
  } cases[] = {
      {"Access Keys", {}, "/api/applications/1/access-key-integrations", "integrations",
       R"("not a list")", {"No integrations yet"}, "Nebula website", Again::kKept},
      {"Access Keys", {"Policies"}, "/api/applications/1/access-key-policies", "policies",
       R"("not a list")", {"No policies configured yet"}, "Website access", Again::kKept},
      {"Access Keys", {"Issued keys"}, "/api/applications/1/access-keys", "items",
       R"("not a list")", {"No issued keys"}, "IP / HWID", Again::kKept},
      {"Access Keys", {"Activity & bans"}, "/api/applications/1/access-key-activity", "events",
       R"("not a list")", {"No activity yet.", "No recent activity."}, "issued total",
       Again::kKept},
      {"Access Keys", {"Activity & bans"}, "/api/applications/1/access-key-bans", "bans",
       R"("not a list")", {"No active bans."}, "Scripted key requests", Again::kKept},
      {"Users", {}, "/api/applications/1/customers", "customers", R"("not a list")",
       {"No results", "0 total"}, "320 total", Again::kKept},
      {"Collaborators", {}, "/api/applications/1/collaborators", "collaborators",
       R"("not a list")", {"No collaborators", "0 collaborator(s)"}, "2 collaborator(s)",
       Again::kKept},
      {"Statistics", {}, "/api/applications/1/customers", "customers", R"("not a list")",
       {"No member sign-ups recorded yet."}, " total across ", Again::kNotChecked},
      {"Statistics", {"##metric", "Keys redeemed"}, "/api/applications/1/stats/key-redemptions",
       "redemption_dates", R"("not a list")", {"No keys redeemed yet."}, " total across ",
       Again::kNotChecked},
      {"Portal", {"Discord"}, "/api/applications/1/discord-config", "mappings",
       R"("not a list")", {"No mappings configured"}, "MODERATOR", Again::kFailurePath},
      // Its total comes from the application data: "420 total" over "No keys found" before.
      {"Keys", {}, "/api/applications/1/keys", "keys", R"({"NEBU-0000": {"key": "NEBU-0000"}})",
       {"No keys found"}, "Redeemed by", Again::kKept},
      {"Audit Logs", {}, "/api/applications/1/audit-logs", "logs", "7", {"No audit logs found"},
       " total", Again::kKept},
      {"App Logs", {}, "/api/applications/1/app-logs", "logs", "null", {"No app logs found"},
       " total", Again::kKept},
      {"Chat", {}, "/api/applications/1/chat", "rooms", R"("not a list")", {"No rooms"},
       "Total messages", Again::kKept},
      {"Forum", {"Roles"}, "/api/admin/applications/1/1/users-with-roles", "users",
       R"({"1": {"username": "ghost"}})", {"No users with special roles"}, "hana_reed715",
       Again::kKept},
      {"Forum", {"Badges"}, "/api/applications/1/badges", "badges", "7",
       {"No achievement badges defined", "No manual badges defined"}, "Bug Hunter",
       Again::kFailurePath},
      // An object is one of this list's shapes (key and text pairs); a number is none.
      {"API Responses", {}, "/api/applications/1/application-api/responses", "responses", "7",
       {"No custom API responses configured"}, "key_used", Again::kFailurePath},
      // The items answer's members are no rows: never one named "total".
      {"API Responses", {}, "/api/applications/1/application-api/responses", "responses",
       R"({"items": "not a list", "total": 12})", {"No custom API responses configured", "total"},
       "key_used", Again::kFailurePath},
      {"Backup & restore", {}, "/api/applications/1/restore/snapshots", "snapshots", "null",
       {"None yet. One is made each time you restore into this app."}, "kept until",
       Again::kKept},
  };
  const auto shows = [](AppHarness& h, const char* part) {
    return !h.ui.TextsContaining(part).empty();
  };
  const auto wrong_shape = [](AppHarness& h, const char* path, const char* member,
                              const char* wrong) {
    json::Value body = json::Value::Object();
    body.Set("success", true);
    body.Set(member, json::Parse(wrong));
    h.service.AnswerNext("GET", path, body);
  };
  const char* kUnexpected = "Unexpected response from server.";
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " " + c.path + " " + c.wrong);
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    ASSERT_TRUE(h.WaitForQuiet());
    wrong_shape(h, c.path, c.member, c.wrong);
    OpenTheList(h, c.tab, c.steps);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    for (const char* text : c.empty) {
      EXPECT_FALSE(h.ui.HasText(text))
          << "\"" << text << "\" of a list that is no list" << h.ui.DescribeFrame();
    }
    EXPECT_TRUE(h.ui.HasText(kUnexpected)) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.ui.HasItem("Retry"));
    // Scrolled into view, clear of the toasts that stack over it.
    h.Press("Retry");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return shows(h, c.answered); })) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasItem("Retry"));

    if (c.again != Again::kNotChecked) {
      ASSERT_TRUE(h.WaitForQuiet());
      wrong_shape(h, c.path, c.member, c.wrong);
      h.ui.Press(ui::Key::F5);
      ASSERT_TRUE(h.WaitForQuiet());
      h.ui.Settle();
      EXPECT_TRUE(h.ui.HasText(kUnexpected)) << "F5: " << h.ui.DescribeFrame();
      EXPECT_TRUE(h.ui.HasItem("Retry"));
      if (c.again == Again::kKept) {
        EXPECT_TRUE(shows(h, c.answered)) << "F5 lost the rows shown before";
      } else {
        EXPECT_FALSE(shows(h, c.answered)) << "F5 kept a form's rows it no longer holds";
      }
      for (const char* text : c.empty) EXPECT_FALSE(h.ui.HasText(text)) << "F5: " << text;
    }
    h.service.ClearFaults();
    ASSERT_TRUE(h.LeaveForHome());
  }
}

// A form of the demo application opened on the service's own answer with a part of it changed,
// and what its save then does at the service.
struct FormOnService {
  const char* tab;                 // the sidebar's row
  std::vector<const char*> steps;  // then clicked in order: a control, else a drawn text
  const char* path;                // of the form's read
  const char* save;                // the form's save button
  const char* method;              // of the save
  const char* saved;               // the save's toast

  static constexpr const char* kUnexpected = "Unexpected response from server.";

  size_t Saves(AppHarness& h) const {
    const json::Value all = h.service.Journal(path);
    size_t n = 0;
    for (size_t i = 0; i < all.Size(); ++i) n += all.At(i).Get("method").AsString() == method;
    return n;
  }

  // Opens the form on the service's answer.
  bool Open(AppHarness& h) const {
    if (!h.WaitForQuiet() || !h.OpenApplication("Nebula Launcher") || !h.WaitForQuiet()) {
      return false;
    }
    OpenTheList(h, tab, steps);
    if (!h.WaitForQuiet()) return false;
    h.ui.Settle();
    return true;
  }

  // Opens the form with its next read answered by the service's own answer after `change`.
  bool OpenWith(AppHarness& h, const std::string& token,
                const std::function<void(json::Value&)>& change) const {
    if (!h.WaitForQuiet() || !h.OpenApplication("Nebula Launcher") || !h.WaitForQuiet()) {
      return false;
    }
    json::Value body = h.service.Api("GET", path, {}, token).body;
    change(body);
    h.service.AnswerNext("GET", path, body);
    h.ui.ClearToastsShown();
    OpenTheList(h, tab, steps);
    if (!h.WaitForQuiet()) return false;
    h.ui.Settle();
    return true;
  }

  // The form opened on an answer it cannot read: it says so (a form in a toast, a list read in
  // its card), offers no save, and a click on its save sends nothing; the service keeps what it
  // held.
  void ExpectNoSave(AppHarness& h, const std::string& token,
                    const std::function<void(json::Value&)>& change) const {
    const size_t before = Saves(h);
    const std::string held = h.service.Api("GET", path, {}, token).body.Dump();
    ASSERT_TRUE(OpenWith(h, token, change));
    EXPECT_TRUE(h.ui.ToastsShownWith(kUnexpected) >= 1 ||
                !h.ui.TextsContaining(kUnexpected).empty())
        << h.ui.DescribeFrame();
    if (h.ui.HasItem(save)) {
      EXPECT_FALSE(h.ui.IsEnabled(save)) << "offered to save what was never read";
      h.Press(save);
      ASSERT_TRUE(h.WaitForQuiet());
    }
    EXPECT_EQ(Saves(h), before) << "saved over what was never read";
    EXPECT_EQ(h.service.Api("GET", path, {}, token).body.Dump(), held);
    h.service.ClearFaults();
    ASSERT_TRUE(h.LeaveForHome());
  }

  // The form opened on an answer it reads: no failure, and its save goes out.
  void ExpectSave(AppHarness& h, const std::string& token,
                  const std::function<void(json::Value&)>& change) const {
    const size_t before = Saves(h);
    ASSERT_TRUE(OpenWith(h, token, change));
    EXPECT_EQ(h.ui.ToastsShownWith(kUnexpected), 0);
    ASSERT_TRUE(h.ui.HasItem(save)) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.IsEnabled(save));
    h.Press(save);
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(saved) >= 1; }))
        << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(Saves(h), before + 1);
    ASSERT_TRUE(h.LeaveForHome());
  }
};

// Sets the value at `path` ("config.google.enabled", "providers.0") of `root` to `value` (JSON);
// a null `value` leaves the member out.
void SetAt(json::Value& root, std::string_view path, const char* value) {
  json::Value* at = &root;
  const std::vector<std::string> steps = SplitString(path, '.', false);
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    at = at->kind == json::Kind::Array ? &at->array[std::stoul(steps[i])] : &(*at)[steps[i]];
  }
  if (at->kind == json::Kind::Array) {
    at->array[std::stoul(steps.back())] = value ? json::Parse(value) : json::Value();
  } else if (value) {
    at->Set(steps.back(), json::Parse(value));
  } else {
    at->Remove(steps.back());
  }
}

// A form that saves its record back whole takes a record it could not read (left out, text, a
// number, null) for a failed read, as it takes a 500: it says so, and offers no save of the
// defaults it shows over what the service holds; a save clicked anyway sends nothing. Just
// outside: a record an older service sends without one of its members reads, and saves.
TEST(TabReads, ARecordOfTheWrongShapeIsAFailedReadNeverSavedOver) {
  const struct {
    FormOnService form;
    const char* record;    // the answer's member: the record the form reads and saves
    const char* optional;  // a member of the record an older service leaves out
  } forms[] = {
      {{"Forum", {}, "/api/admin/applications/1/1/banner", "Save banner", "POST",
        "Banner settings saved"},
       "banner", "image_url"},
      {{"Portal", {}, "/api/admin/applications/1/1/portal-settings", "Save", "POST",
        "Portal settings saved"},
       "settings", "twitch_link"},
      {{"Portal", {"OAuth"}, "/api/applications/1/1/oauth-config", "Save OAuth", "PUT",
        "OAuth settings saved"},
       "config", "twitch"},
      {{"Portal", {"Discord"}, "/api/applications/1/discord-config", "Save", "POST",
        "Discord settings saved"},
       "config", "remove_roles_on_expire"},
      {{"Settings", {}, "/api/applications/1/app-api-settings", "Save API settings", "POST",
        "App API settings saved"},
       "settings", "blacklist_ip_on_selfban"},
      {{"Subscriptions", {}, "/api/applications/1/app-api-settings", "Save bonus rules", "POST",
        "Bonus rules saved"},
       "settings", "subscription_bonus_rules"},
      {{"HWID", {}, "/api/applications/1/hwid-settings", "Save settings", "POST",
        "HWID settings saved"},
       "settings", "auto_reset_interval_seconds"},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  for (const auto& [form, record, optional] : forms) {
    for (const char* wrong : {static_cast<const char*>(nullptr), R"("not a record")", "7", "null"}) {
      SCOPED_TRACE(std::string(form.tab) + " " + form.path + " " + (wrong ? wrong : "left out"));
      form.ExpectNoSave(h, token, [&](json::Value& body) { SetAt(body, record, wrong); });
    }
    SCOPED_TRACE(std::string(form.tab) + " " + form.path + " without " + optional);
    form.ExpectSave(h, token, [&](json::Value& body) {
      SetAt(body, std::string(record) + "." + optional, nullptr);
    });
  }
}

// The same rule one level down: a form that saves its record whole shows and sends back each of
// its members only where its reading understands the value. A member that holds a value the
// reading would replace by its default, or a list with an item of another kind, means the record
// was not read: the form says so, offers no save, and the service keeps its value. Just outside:
// a member null (a value never set) reads as its default, and an empty record as all defaults;
// both still save.
TEST(TabReads, AMemberTheFormCannotReadIsAFailedReadNeverSavedOver) {
  const FormOnService banner{"Forum", {}, "/api/admin/applications/1/1/banner", "Save banner",
                             "POST", "Banner settings saved"};
  const FormOnService badges{"Forum", {"Badges"}, "/api/applications/1/badges", "Save all",
                             "POST", "Badge definitions saved"};
  const FormOnService portal{"Portal", {}, "/api/admin/applications/1/1/portal-settings", "Save",
                             "POST", "Portal settings saved"};
  const FormOnService oauth{"Portal", {"OAuth"}, "/api/applications/1/1/oauth-config",
                            "Save OAuth", "PUT", "OAuth settings saved"};
  const FormOnService discord{"Portal", {"Discord"}, "/api/applications/1/discord-config", "Save",
                              "POST", "Discord settings saved"};
  const FormOnService api{"Settings", {}, "/api/applications/1/app-api-settings",
                          "Save API settings", "POST", "App API settings saved"};
  const FormOnService hwid{"HWID", {}, "/api/applications/1/hwid-settings", "Save settings",
                           "POST", "HWID settings saved"};
  const struct {
    const FormOnService& form;
    const char* record;  // the answer's member the form reads and saves; "": the answer itself
    const char* member;  // in the record, by path
    std::vector<const char*> wrongs;  // values the reading does not understand
    bool outside;  // the cases just outside: the member null, the record {}
  } rows[] = {
      {banner, "banner", "title", {R"({"text": "Welcome"})", R"(["Welcome"])"}, true},
      {badges, "", "badge_system_enabled", {R"("false")", "0"}, false},
      {portal, "settings", "tickets_enabled", {R"("false")", "0"}, true},
      {portal, "settings", "require_login", {R"("yes")"}, true},
      {portal, "settings", "discord_link", {"7", R"({"url": "https://discord.gg/x"})"}, true},
      {oauth, "config", "google.enabled", {R"("yes")"}, true},
      {oauth, "config", "google.client_id", {R"({"id": "1"})"}, true},
      {oauth, "config", "google", {R"("on")"}, false},
      {oauth, "", "providers.0", {R"("google")"}, false},
      {discord, "config", "sync_on_link", {R"("false")", "0"}, true},
      {discord, "config", "guild_id", {R"(["123456789012345678"])"}, true},
      {api, "settings", "require_email_verification", {R"("false")", "0"}, true},
      {api, "settings", "blacklist_ip_on_selfban", {R"("on")"}, true},
      {hwid, "settings", "enabled", {R"("yes")"}, true},
      {hwid, "settings", "manual_reset_cooldown_seconds", {R"("an hour")", "[3600]"}, true},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  for (const auto& row : rows) {
    const std::string member =
        *row.record ? std::string(row.record) + "." + row.member : std::string(row.member);
    for (const char* wrong : row.wrongs) {
      SCOPED_TRACE(std::string(row.form.tab) + " " + row.form.path + " " + member + ": " + wrong);
      row.form.ExpectNoSave(h, token, [&](json::Value& body) { SetAt(body, member, wrong); });
    }
    if (!row.outside) continue;
    SCOPED_TRACE(std::string(row.form.tab) + " " + row.form.path + " just outside: " + member);
    row.form.ExpectSave(h, token, [&](json::Value& body) { SetAt(body, member, "null"); });
    row.form.ExpectSave(h, token, [&](json::Value& body) { SetAt(body, row.record, "{}"); });
  }
}

// The lists of the application data take the same rule: an answer with one that is no list is
// not taken. The dashboard's first load fails with Retry, and a reload (F5) that gets one keeps
// the rows shown, as after any failed reload. A list left out (the service leaves out what the
// user may not see) or empty is none, and says so.
TEST(TabReads, AnApplicationDataListOfTheWrongShapeIsAFailureThatKeepsWhatWasShown) {
  const struct {
    const char* tab;     // the sidebar's row
    const char* member;  // of the answer's "data"
    const char* wrong;   // what the answer carries there instead (JSON); null: left out
    bool fails;
    std::vector<const char*> empty;  // what the list says when it is empty
    const char* answered;            // a part of a text shown once the demo data's list is in
  } cases[] = {
      {"Subscriptions", "subscriptions", R"("not a list")", true,
       {"No subscription types defined", "0 subscription type(s)"}, "f5077105881c0724"},
      {"Variables", "variables", R"({"1": {"name": "ghost"}})", true, {"No global variables"},
       "latest_version"},
      {"Variables", "user_variable_definitions", "7", true, {"No user variable definitions"},
       "theme"},
      {"Variables", "data_variables", R"({"1": {"name": "ghost"}})", true, {"No data variables"},
       "changelog"},
      {"Files", "file_proxies", "null", true, {"No file proxies"},
       "https://downloads.example.com/nebula-launcher/setup.exe"},
      {"Files", "file_proxies", R"({"entries": "not a list"})", true, {"No file proxies"},
       "https://downloads.example.com/nebula-launcher/setup.exe"},
      {"HWID", "hwid", R"({"customers": {"1": {"username": "ghost"}}})", true,
       {"No customer HWID records yet"}, "Resets"},
      {"HWID", "hwid", "[]", true, {"No customer HWID records yet"}, "Resets"},
      {"Blacklist", "blacklist", R"({"entries": 7})", true,
       {"No blacklist entries", "0 entries"}, "12 entries"},
      {"Blacklist", "blacklist", R"("not a list")", true, {"No blacklist entries", "0 entries"},
       "12 entries"},
      // Just outside the rule: the older bare list, an empty one and one left out are lists.
      {"Blacklist", "blacklist", R"([{"id": 1, "ip": "203.0.113.9"}])", false, {},
       "203.0.113.9"},
      {"Blacklist", "blacklist", R"({"entries": []})", false, {}, "No blacklist entries"},
      {"Files", "file_proxies", nullptr, false, {}, "No file proxies"},
  };
  const auto shows = [](AppHarness& h, const char* part) {
    return !h.ui.TextsContaining(part).empty();
  };
  const char* kUnexpected = "Unexpected response from server.";
  const std::string manage = "/api/applications/1/manage";
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  const json::Value demo = h.service.Api("GET", manage + "?paginated=true", {}, token).body;
  ASSERT_EQ(demo.Get("data").Get("blacklist").Get("entries").Size(), 12u) << demo.Dump();
  const auto answer_with = [&](const auto& c) {
    json::Value body = demo;
    if (c.wrong) {
      body["data"].Set(c.member, json::Parse(c.wrong));
    } else {
      body["data"].Remove(c.member);
    }
    h.service.AnswerNext("GET", manage, body);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tab) + " " + c.member + " " + (c.wrong ? c.wrong : "left out"));
    ASSERT_TRUE(h.WaitForQuiet());
    answer_with(c);
    h.ui.Click("Nebula Launcher");
    ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    if (c.fails) {
      EXPECT_TRUE(h.ui.HasText(kUnexpected)) << h.ui.DescribeFrame();
      EXPECT_FALSE(h.app->dashboard->loaded);
      EXPECT_TRUE(h.ui.HasItem("Retry"));
      if (h.ui.HasItem("Retry")) h.ui.Click("Retry");
    }
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.app->dashboard->loaded; })) << h.ui.DescribeFrame();
    h.ui.Click(c.tab, 0);
    EXPECT_TRUE(h.ui.WaitUntil([&] { return shows(h, c.answered); })) << h.ui.DescribeFrame();
    EXPECT_FALSE(h.ui.HasText(kUnexpected));

    if (c.fails) {
      ASSERT_TRUE(h.WaitForQuiet());
      answer_with(c);
      h.ui.Press(ui::Key::F5);
      ASSERT_TRUE(h.WaitForQuiet());
      h.ui.Settle();
      EXPECT_TRUE(shows(h, c.answered)) << "F5 lost the rows shown before" << h.ui.DescribeFrame();
      for (const char* text : c.empty) EXPECT_FALSE(h.ui.HasText(text)) << "F5: " << text;
    }
    h.service.ClearFaults();
    ASSERT_TRUE(h.LeaveForHome());
  }
}

// The dashboard's own first read of the application data ends with it too.
TEST(TabReads, LeavingADashboardStillLoadingEndsItsLoad) {
  AppHarness h;
  const std::string manage = "/api/applications/1/manage";
  h.service.AddFault(R"({"method": "GET", "path": ")" + manage +
                     R"(", "action": "trickle", "times": null, "seconds": 120})");
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.WaitForText("Nebula Launcher"));
  h.ui.Frame();
  h.ui.Frame();
  h.ui.Click("Nebula Launcher");
  ASSERT_TRUE(h.WaitForScreen(App::kDashboard));
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(manage).Size() == 1; }));
  ASSERT_FALSE(h.app->dashboard->loaded);
  ASSERT_TRUE(h.LeaveForHome()) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.WaitForQuiet()) << h.http->Outstanding() << " requests still out";
  h.service.ClearFaults();
}

// The body an editor sends for the record left as it was read; none when it offers no save.
using EditorSave = std::function<std::optional<json::Value>(const json::Value& record)>;

// The value at a dotted path ("permissions.key_prefixes", "rules.0.if_subscriptions"); null
// when there is none.
const json::Value* ValueAt(const json::Value& root, std::string_view path) {
  const json::Value* at = &root;
  for (const std::string& step : SplitString(path, '.', false)) {
    if (at->kind == json::Kind::Array) {
      const size_t index = std::stoul(step);
      if (index >= at->Size()) return nullptr;
      at = &at->At(index);
    } else {
      at = at->Find(step);
      if (!at) return nullptr;
    }
  }
  return at;
}

json::Value RecordWith(const char* record, std::string_view path, const char* value) {
  json::Value out = json::Parse(record);
  json::Value* at = &out;
  const std::vector<std::string> steps = SplitString(path, '.', false);
  for (size_t i = 0; i + 1 < steps.size(); ++i) {
    at = at->kind == json::Kind::Array ? &at->array[std::stoul(steps[i])] : &(*at)[steps[i]];
  }
  at->Set(steps.back(), json::Parse(value));
  return out;
}

// The editors that send a record's list back: a list the record holds as no list (text, a number)
// was not read, and what the editor would send for it is empty. An editor whose save changes
// only the members it sends (and the user's change among them: the user ticks one more entry in
// each list it shows) leaves such a list out of the save; one whose save replaces the record
// whole is not offered for that record. Just outside: the list null (never set) reads as one
// left out does, and the editor sends what it sends for the record without it; the record an
// older service sends without the list (or with its older single member) reads and saves, the
// list as none where the record left it out.
TEST(EditorReads, AListTheRecordHoldsAsNoListIsNeitherSentNorSavedOver) {
  const std::vector<std::string> kTypes = {"pro", "lifetime"};
  const EditorSave key = [&](const json::Value& record) -> std::optional<json::Value> {
    return keys::EditBody(keys::EditFromRecord(record, kTypes),
                          keys::EditableParts(record, {true, true}));
  };
  const EditorSave policy = [](const json::Value& record) -> std::optional<json::Value> {
    akeys::PolicyForm form;
    if (!akeys::FillPolicyForm(record, &form)) return std::nullopt;
    std::string error;
    return akeys::PolicyBody(form, json::Parse(R"([{"id": "i1"}])"), &error);
  };
  const EditorSave proxy = [](const json::Value& record) -> std::optional<json::Value> {
    files::ProxyForm form = files::FormFromRow(record);
    form.allowed_roles.push_back("extra");
    form.allowed_subscriptions.push_back("extra");
    return files::BuildProxyBody(form, true);
  };
  const auto tick = [](variables::Access& access) {
    access.roles.push_back("extra");
    access.subscriptions.push_back("extra");
  };
  const EditorSave global = [&](const json::Value& record) -> std::optional<json::Value> {
    variables::GlobalVarDraft draft = variables::VarDraftOf('g', record);
    tick(draft.access);
    return variables::GlobalVarBody(draft);
  };
  const EditorSave data = [&](const json::Value& record) -> std::optional<json::Value> {
    variables::DataVarDraft draft = variables::DataVarDraftOf(record);
    tick(draft.access);
    return variables::DataVarBody(draft);
  };
  const EditorSave collaborator = [&](const json::Value& record) -> std::optional<json::Value> {
    const std::optional<collab::EditorForm> form = collab::FormFor(&record, kTypes);
    if (!form) return std::nullopt;
    return collab::BuildSaveBody(*form);
  };
  const EditorSave customer = [](const json::Value& record) -> std::optional<json::Value> {
    users::EditForm form;
    form.grants = users::GrantsOf(record);
    return users::EditBody(form, users::OverCarried(record, {true, true, true, true}));
  };
  const EditorSave rules = [](const json::Value& settings) -> std::optional<json::Value> {
    if (!subs::HoldsBonusRules(settings)) return std::nullopt;
    json::Value body;
    std::string error;
    const json::Value& stored = settings.Get("subscription_bonus_rules");
    if (!subs::BonusRulesBody(subs::ParseBonusRules(stored), &body, &error)) return std::nullopt;
    return body;
  };
  const struct {
    const char* editor;
    const EditorSave& save;
    bool whole;          // the save replaces the record whole
    const char* record;  // JSON; the list goes in at `member`
    const char* member;
    const char* list;       // a list in its place
    const char* sent;       // where the save carries it
    const char* list_sent;  // what it carries there for that list
    const char* older;       // the record as an older service sends it
    const char* older_sent;  // what the save carries at `sent` then; null: nothing
  } editors[] = {
      // Subscriptions left out were not read (a collaborator without the right): not sent.
      {"key: subscriptions", key, false,
       R"({"id": 5, "grant_duration_unit": "days", "grant_duration_value": 7})",
       "subscription_types", R"(["pro"])", "subscription_types", R"(["pro"])", R"({"id": 5})",
       nullptr},
      {"key: upgrade requirement", key, false,
       R"({"id": 5, "upgrade_only": true, "upgrade_requirement_mode": "all"})",
       "upgrade_required_subscriptions", R"(["lifetime"])", "upgrade_required_subscriptions",
       R"(["lifetime"])",
       R"({"id": 5, "upgrade_only": true, "upgrade_required_subscription": "pro"})",
       R"(["pro"])"},
      {"key policy", policy, true,
       R"({"id": "p1", "name": "Web", "slug": "web", "integration_id": "i1",
           "ttl_seconds": 14400, "cooldown_seconds": 300, "prefix": "AK"})",
       "subscription_ids", R"(["3"])", "subscription_ids", R"(["3"])",
       R"({"id": "p1", "name": "Web", "slug": "web", "integration_id": "i1"})", "[]"},
      {"file proxy: roles", proxy, false, R"({"id": 9, "url": "https://cdn.example.com/a.zip"})",
       "allowed_roles", R"(["member"])", "allowed_roles", R"(["member", "extra"])",
       R"({"id": 9, "url": "https://cdn.example.com/a.zip"})", R"(["extra"])"},
      {"file proxy: subscriptions", proxy, false,
       R"({"id": 9, "url": "https://cdn.example.com/a.zip"})", "allowed_subscriptions",
       R"(["pro"])", "allowed_subscriptions", R"(["pro", "extra"])",
       R"({"id": 9, "url": "https://cdn.example.com/a.zip", "allowed_roles": ["vip"]})",
       R"(["extra"])"},
      {"global variable: roles", global, false,
       R"({"name": "motd", "value": "hi", "access_type": "roles"})", "allowed_roles",
       R"(["vip"])", "allowed_roles", R"(["vip", "extra"])",
       R"({"name": "motd", "value": "hi", "require_auth": true})", R"(["extra"])"},
      {"global variable: subscriptions", global, false,
       R"({"name": "motd", "value": "hi", "access_type": "subscriptions"})",
       "allowed_subscriptions", R"(["pro"])", "allowed_subscriptions", R"(["pro", "extra"])",
       R"({"name": "motd", "value": "hi", "access_type": "subscriptions"})", R"(["extra"])"},
      {"data variable: roles", data, false,
       R"({"id": 3, "name": "deals", "access_type": "roles"})", "allowed_roles", R"(["vip"])",
       "allowed_roles", R"(["vip", "extra"])",
       R"({"id": 3, "name": "deals", "access_type": "roles"})", R"(["extra"])"},
      {"data variable: subscriptions", data, false,
       R"({"id": 3, "name": "deals", "access_type": "subscriptions"})", "allowed_subscriptions",
       R"(["pro"])", "allowed_subscriptions", R"(["pro", "extra"])",
       R"({"id": 3, "name": "deals", "access_type": "subscriptions"})", R"(["extra"])"},
      {"collaborator: key prefixes", collaborator, true,
       R"({"id": 4, "username": "alice", "permissions": {"can_view_keys": true}})",
       "permissions.key_prefixes", R"(["ORB", "OSP"])", "permissions.key_prefixes",
       R"(["ORB", "OSP"])",
       R"({"id": 4, "username": "alice", "permissions": {"key_prefix": "ORB"}})", R"(["ORB"])"},
      {"collaborator: token counts", collaborator, true,
       R"({"id": 4, "username": "alice", "permissions": {"can_view_keys": true}})",
       "permissions.subscription_tokens", R"({"pro": 3})", "permissions.subscription_tokens.pro",
       "3", R"({"id": 4, "username": "alice", "permissions": {"can_view_keys": true}})", "0"},
      {"customer: grants", customer, false, R"({"id": 1, "username": "kai"})",
       "subscription_grants", R"([{"name": "pro"}])", "subscription_grants",
       R"([{"name": "pro"}])", R"({"id": 1, "username": "kai", "subscription_types": ["pro"]})",
       R"([{"name": "pro", "source": "legacy"}])"},
      {"bonus rule: conditions", rules, true,
       R"({"subscription_bonus_rules": [{"id": "r1", "grant_subscriptions": ["2"]}]})",
       "subscription_bonus_rules.0.if_subscriptions", R"(["1"])",
       "settings.subscription_bonus_rules.0.if_subscriptions", R"(["1"])",
       R"({"subscription_bonus_rules": [{"id": "r1", "grant_subscriptions": ["2"]}]})", "[]"},
  };
  for (const auto& e : editors) {
    SCOPED_TRACE(e.editor);
    {
      const std::optional<json::Value> body = e.save(RecordWith(e.record, e.member, e.list));
      ASSERT_TRUE(body.has_value()) << "a record read whole is offered for saving";
      const json::Value* sent = ValueAt(*body, e.sent);
      ASSERT_NE(sent, nullptr) << body->Dump();
      EXPECT_EQ(sent->Dump(), json::Parse(e.list_sent).Dump());
    }
    for (const char* wrong : {R"("pro")", "7"}) {
      SCOPED_TRACE(wrong);
      const std::optional<json::Value> body = e.save(RecordWith(e.record, e.member, wrong));
      if (e.whole) {
        EXPECT_FALSE(body.has_value()) << "offered to save over a list never read: "
                                       << body->Dump();
      } else {
        ASSERT_TRUE(body.has_value()) << "the rest of the record is still edited";
        EXPECT_EQ(ValueAt(*body, e.sent), nullptr) << "sent what was never read: "
                                                   << body->Dump();
      }
    }
    {
      const std::optional<json::Value> as_null = e.save(RecordWith(e.record, e.member, "null"));
      const std::optional<json::Value> left_out = e.save(json::Parse(e.record));
      ASSERT_TRUE(as_null.has_value()) << "a list never set (null) refused the editor";
      ASSERT_TRUE(left_out.has_value());
      EXPECT_EQ(as_null->Dump(), left_out->Dump());
    }
    const std::optional<json::Value> older = e.save(json::Parse(e.older));
    ASSERT_TRUE(older.has_value()) << "the older record is not offered for saving";
    const json::Value* sent = ValueAt(*older, e.sent);
    if (e.older_sent) {
      ASSERT_NE(sent, nullptr) << older->Dump();
      EXPECT_EQ(sent->Dump(), json::Parse(e.older_sent).Dump());
    } else {
      EXPECT_EQ(sent, nullptr) << older->Dump();
    }
  }
}

// The forms that save their record whole and read it again (F5, their reload, the read after a
// save), and the API responses, whose messages are saved back whole. Another client changes the record at the service after the form's first read; the read
// again answers it with a member the form cannot read. The form takes the failure path of a first
// read: it says so, and offers no save until a read succeeds, so that what it still holds, older
// than the service's record, is never saved over the other client's change. Just outside: the next
// read again reads, and the save it offers goes out with the other client's change in it.
TEST(TabReads, AReadAgainTheFormCannotReadIsNeverSavedOver) {
  const char* kGoogle = "other-client.apps.googleusercontent.com";
  const struct {
    FormOnService form;
    const char* change;      // another client's save, sent to the form's path (JSON body)
    const char* member;      // of the form's read answer: what the change set
    std::string changed_to;  // its value then (JSON)
    const char* unread;      // the member of the read again's answer the form cannot read
    const char* unread_as;   // what that answer holds there (JSON)
  } rows[] = {
      {{"HWID", {}, "/api/applications/1/hwid-settings", "Save settings", "POST",
        "HWID settings saved"},
       R"({"settings": {"enabled": true, "manual_reset_cooldown_seconds": 5400,
                        "auto_reset_enabled": false, "auto_reset_interval_seconds": 0}})",
       "settings.manual_reset_cooldown_seconds", "5400", "settings.enabled", R"("yes")"},
      {{"Portal", {"OAuth"}, "/api/applications/1/1/oauth-config", "Save OAuth", "PUT",
        "OAuth settings saved"},
       R"({"google": {"enabled": true, "client_id": "other-client.apps.googleusercontent.com",
                      "client_secret": "other-secret"}})",
       "config.google.client_id", std::string("\"") + kGoogle + "\"", "config.google.enabled",
       R"("yes")"},
      {{"Portal", {"Discord"}, "/api/applications/1/discord-config", "Save", "POST",
        "Discord settings saved"},
       R"({"guild_id": "222222222222222222", "sync_on_link": false,
           "sync_on_subscription_change": true, "remove_roles_on_expire": true})",
       "config.guild_id", R"("222222222222222222")", "config.sync_on_link", R"("false")"},
      {{"Forum", {"Badges"}, "/api/applications/1/badges", "Save all", "POST",
        "Badge definitions saved"},
       R"({"badges": [{"id": "other_badge", "name": "Other client's badge", "type": "manual"}],
           "badge_system_enabled": true})",
       "badges.0.name", R"("Other client's badge")", "badge_system_enabled", R"("false")"},
      {{"Subscriptions", {}, "/api/applications/1/app-api-settings", "Save bonus rules", "POST",
        "Bonus rules saved"},
       R"({"settings": {"subscription_bonus_rules": [{"id": "rule_other",
           "name": "Other client's rule", "enabled": true, "match": "any", "if_subscriptions": [],
           "grant_subscriptions": [], "ends_at": null}]}})",
       "settings.subscription_bonus_rules.0.name", R"("Other client's rule")",
       "settings.subscription_bonus_rules.0.enabled", R"("no")"},
      {{"Settings", {}, "/api/applications/1/app-api-settings", "Save API settings", "POST",
        "App API settings saved"},
       R"({"settings": {"require_encryption": true}})", "settings.require_encryption", "true",
       "settings.require_email_verification", R"("false")"},
      {{"Portal", {}, "/api/admin/applications/1/1/portal-settings", "Save", "POST",
        "Portal settings saved"},
       R"({"tickets_enabled": true, "require_login": true, "require_membership": false,
           "discord_link": "https://discord.gg/other"})",
       "settings.discord_link", R"("https://discord.gg/other")", "settings.tickets_enabled", "0"},
      {{"Forum", {}, "/api/admin/applications/1/1/banner", "Save banner", "POST",
        "Banner settings saved"},
       R"({"title": "Other client's title", "subtitle": "", "image_url": ""})", "banner.title",
       R"("Other client's title")", "banner.subtitle", R"({"text": "Welcome"})"},
      // Every message is saved back: the list of them is the record.
      {{"API Responses", {}, "/api/applications/1/application-api/responses", "Save", "POST",
        "API responses saved"},
       R"({"responses": {"key_used": "Other client's text."}})", "responses.items.3.message",
       R"("Other client's text.")", "responses", "7"},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  const auto held = [&](const FormOnService& form) {
    return h.service.Api("GET", form.path, {}, token).body;
  };
  const auto value_at = [](const json::Value& body, const char* path) {
    const json::Value* v = ValueAt(body, path);
    return v ? v->Dump() : std::string("left out");
  };
  for (const auto& row : rows) {
    const FormOnService& form = row.form;
    SCOPED_TRACE(std::string(form.tab) + " " + form.path);
    ASSERT_TRUE(form.Open(h));
    ASSERT_TRUE(h.ui.HasItem(form.save)) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.ui.IsEnabled(form.save)) << "the first read offers no save";

    const svc::Reply changed = h.service.Api(form.method, form.path, row.change, token);
    ASSERT_EQ(changed.status, 200) << changed.body.Dump();
    const json::Value other = held(form);
    ASSERT_EQ(value_at(other, row.member), json::Parse(row.changed_to).Dump());
    json::Value odd = other;
    SetAt(odd, row.unread, row.unread_as);
    h.service.AnswerNext("GET", form.path, odd);
    const size_t saves = form.Saves(h);
    h.ui.ClearToastsShown();
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    EXPECT_TRUE(h.ui.ToastsShownWith(FormOnService::kUnexpected) >= 1 ||
                !h.ui.TextsContaining(FormOnService::kUnexpected).empty())
        << h.ui.DescribeFrame();
    // Checked once the click had its effect: a failed check ends the waits after it.
    const bool offered = h.ui.HasItem(form.save) && h.ui.IsEnabled(form.save);
    if (h.ui.HasItem(form.save)) {
      h.Press(form.save);
      ASSERT_TRUE(h.WaitForQuiet());
    }
    EXPECT_EQ(form.Saves(h), saves) << "saved over the other client's change";
    EXPECT_EQ(held(form).Dump(), other.Dump()) << "the other client's change was lost";
    EXPECT_FALSE(offered) << "offered to save what the read again could not read";

    // Just outside: a read again that reads offers the save, with the other client's change.
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    ASSERT_TRUE(h.ui.HasItem(form.save)) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.IsEnabled(form.save)) << "a read that succeeded offers no save";
    h.ui.ClearToastsShown();
    h.Press(form.save);
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(form.saved) >= 1; }))
        << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_EQ(form.Saves(h), saves + 1);
    EXPECT_EQ(value_at(held(form), row.member), json::Parse(row.changed_to).Dump())
        << "the save wrote an older record over the other client's change";
    h.service.ClearFaults();
    ASSERT_TRUE(h.LeaveForHome());
  }
}

// A read again that fails (the service's failure, or no answer at all) takes the same path: the
// form's Save is withheld until a read succeeds, whatever held the answer back. Shown on HWID's
// policy, which another client changes between the two reads.
TEST(TabReads, AReadAgainThatFailsOffersNoSaveEither) {
  const FormOnService hwid{"HWID", {}, "/api/applications/1/hwid-settings", "Save settings",
                           "POST", "HWID settings saved"};
  const struct {
    const char* what;
    const char* fault;  // of the read again (devservice's rule, its path and method added)
  } failures[] = {
      {"the service's failure", R"("action": "status", "status": 500)"},
      // Every time: a transfer on a kept connection that is reset is sent again once.
      {"no answer", R"("action": "reset", "times": null)"},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  const auto policy = [](int cooldown) {
    return StrFormat(R"({"settings": {"enabled": true, "manual_reset_cooldown_seconds": %d,)"
                     R"( "auto_reset_enabled": false, "auto_reset_interval_seconds": 0}})",
                     cooldown);
  };
  int cooldown = 3600;
  for (const auto& failure : failures) {
    SCOPED_TRACE(failure.what);
    ASSERT_EQ(h.service.Api("POST", hwid.path, policy(cooldown += 3600), token).status, 200);
    ASSERT_TRUE(hwid.Open(h));
    ASSERT_TRUE(h.ui.HasItem(hwid.save)) << h.ui.DescribeFrame();

    ASSERT_EQ(h.service.Api("POST", hwid.path, policy(cooldown += 3600), token).status, 200);
    const std::string other = h.service.Api("GET", hwid.path, {}, token).body.Dump();
    h.service.AddFault(std::string(R"({"path": ")") + hwid.path + R"(", "method": "GET", )" +
                       failure.fault + "}");
    const size_t saves = hwid.Saves(h);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    const bool offered = h.ui.HasItem(hwid.save) && h.ui.IsEnabled(hwid.save);
    if (h.ui.HasItem(hwid.save)) {
      h.Press(hwid.save);
      ASSERT_TRUE(h.WaitForQuiet());
    }
    h.service.ClearFaults();
    EXPECT_EQ(hwid.Saves(h), saves) << "saved over the other client's change";
    EXPECT_EQ(h.service.Api("GET", hwid.path, {}, token).body.Dump(), other);
    EXPECT_FALSE(offered) << "offered to save after a read again that failed";
    ASSERT_TRUE(h.LeaveForHome());
  }
}

// The answer of a save that a form takes back as its record (HWID's policy, the bonus rules) is
// read as a read is: one holding a member the form cannot read is not taken, what was sent stays
// shown, and the next Save sends it again, never the default put in place of that member. The
// service's answer to the first Save is replaced by one with that member changed.
TEST(TabReads, ASaveAnswerTheFormCannotReadLeavesWhatWasSent) {
  const FormOnService hwid{"HWID", {}, "/api/applications/1/hwid-settings", "Save settings",
                           "POST", "HWID settings saved"};
  const FormOnService rules{"Subscriptions", {}, "/api/applications/1/app-api-settings",
                            "Save bonus rules", "POST", "Bonus rules saved"};
  // The policy away from every default, so that a default read in its place would change it.
  const char* policy =
      R"({"settings": {"enabled": true, "manual_reset_cooldown_seconds": 7200,
                       "auto_reset_enabled": true, "auto_reset_interval_seconds": 172800}})";
  const struct {
    const FormOnService& form;
    const char* held;       // saved first at the form's path; null: the demo's record
    const char* unread;     // the member of the save's answer the form cannot read
    const char* unread_as;  // what the answer holds there (JSON)
  } rows[] = {
      {hwid, policy, "settings.manual_reset_cooldown_seconds", R"("two hours")"},
      {hwid, policy, "settings.enabled", R"("yes")"},
      {hwid, policy, "settings.auto_reset_interval_seconds", "[172800]"},
      // The demo's rule gives beta to pro users.
      {rules, nullptr, "settings.subscription_bonus_rules.0.if_subscriptions", R"([{"id": 1}])"},
      {rules, nullptr, "settings.subscription_bonus_rules.0.name", "7"},
  };
  AppHarness h;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const std::string token = h.service.SignIn("demo", "demo-password");
  // The body of the program's last save.
  const auto last_save = [&](const FormOnService& form) {
    const json::Value all = h.service.Journal(form.path);
    json::Value body;
    for (size_t i = 0; i < all.Size(); ++i) {
      const json::Value& r = all.At(i);
      if (r.Get("method").AsString() == form.method &&
          r.Get("headers").Get("user-agent").AsString().starts_with("VelmoraDesktop/")) {
        body = r.Get("body");
      }
    }
    body.Remove("session_token");
    return body.Dump();
  };
  for (const auto& row : rows) {
    const FormOnService& form = row.form;
    SCOPED_TRACE(std::string(form.tab) + " " + form.path + " " + row.unread + ": " +
                 row.unread_as);
    if (row.held) {
      ASSERT_EQ(h.service.Api(form.method, form.path, row.held, token).status, 200);
    }
    ASSERT_TRUE(form.Open(h));
    // A save the service answers as it is: what the form sends for what it read.
    const auto save = [&] {
      h.ui.ClearToastsShown();
      h.Press(form.save);
      EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(form.saved) >= 1; }))
          << h.ui.DescribeFrame();
      return h.WaitForQuiet();
    };
    const size_t saves = form.Saves(h);
    ASSERT_TRUE(save());
    ASSERT_EQ(form.Saves(h), saves + 1);
    const std::string sent = last_save(form);
    // A save answered with the member the form cannot read (an answer put in place of the
    // service's is not in its journal).
    json::Value answer = h.service.Api("GET", form.path, {}, token).body;
    SetAt(answer, row.unread, row.unread_as);
    h.service.AnswerNext(form.method, form.path, answer);
    ASSERT_TRUE(save());
    ASSERT_EQ(form.Saves(h), saves + 1);
    ASSERT_TRUE(save());
    ASSERT_EQ(form.Saves(h), saves + 2);
    EXPECT_EQ(last_save(form), sent) << "the next save sent what the answer's member read as";
    h.service.ClearFaults();
    ASSERT_TRUE(h.LeaveForHome());
  }
}

}  // namespace

