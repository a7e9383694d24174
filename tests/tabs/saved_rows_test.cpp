// After a save, the row an editor opens on holds what was saved until a read again replaces it.
// Every editor opened from a list row saves one field; the read again that follows the save is
// held back at devservice; the same record is opened again (it shows the first edit), another
// field is edited and saved; devservice then holds both edits. An editor with one field only is
// opened again and saved as it shows. Beside the table: a read sent before a save that answers
// after it does not put the older values back, and what else reads the rows (the cards' summary,
// the counters) follows the save.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "editor_steps.h"
#include "core/json.h"
#include "core/text.h"
#include "named_by_what.h"
#include "open_steps.h"
#include "platform/input.h"
#include "screens/tab_kit/saved_row.h"
#include "ui/context_internal.h"
#include "ui/theme.h"

namespace saved_rows {

constexpr const char* kNebula = "/api/applications/1";
const std::string kManage = std::string(kNebula) + "/manage";

// One change made in the editor: text typed into a field, or (text null) a click on the check
// box labelled `field`, after which it is `ticked`.
struct Edit {
  const char* field;
  const char* text;
  bool ticked = false;
  int occurrence = -1;  // which of several check boxes of that label
};

class RowsFixture;

struct RowCase {
  const char* what;
  const char* tab;
  std::vector<const char*> steps;
  const char* row;      // the text of the record's row (empty: the record the case picks)
  const char* control;  // clicked in that row
  const char* item;     // then the menu's item (empty: none)
  const char* title;    // the editor's title
  const char* button;
  const char* toast;
  // The read again that follows the save, held back; empty where the save's answer replaces the
  // row and nothing is read again.
  std::string held;
  Edit first;
  Edit second;  // field empty: the editor has no other field, and saves again as it opens
  // The record at devservice, and the members (dotted paths) both edits leave there, as JSON.
  std::function<json::Value(RowsFixture&)> record;
  std::vector<std::pair<std::string, std::string>> stored;
  // Where the rows are a dialog of their own: the row and control that open it.
  const char* via_row = "";
  const char* via = "";
};

void PrintTo(const RowCase& c, std::ostream* out) { *out << c.what; }

class RowsFixture : public ::testing::Test, public tabtest::EditorSteps {
 public:
  ~RowsFixture() override { h.Stop(); }

  // Whether the check box labelled `label` shows its tick: its box filled in the accent colour.
  bool Ticked(const char* label, int occurrence) {
    const ui::RecordedItem* item = h.ui.Find(label, occurrence);
    if (!item) return false;
    const Rect box = {item->rect.x, item->rect.y + 2, 18, 18};
    const Color accent = ui::GetTheme().primary;
    for (const uitest::DrawnShape& s : h.ui.Shapes(item->layer)) {
      const bool at_box = std::fabs(s.rect.x - box.x) < 0.5f && std::fabs(s.rect.y - box.y) < 0.5f;
      if (at_box && s.border == 0 && std::fabs(s.color.r - accent.r) < 0.01f &&
          std::fabs(s.color.g - accent.g) < 0.01f && std::fabs(s.color.b - accent.b) < 0.01f) {
        return true;
      }
    }
    return false;
  }

  // The editor of the case's record, opened from its row.
  void OpenEditor(const RowCase& c) {
    const std::string row = *c.row ? c.row : picked;
    if (*c.via && !h.ui.HasText(row)) {
      InRow(c.via_row, c.via);
      if (HasFatalFailure()) return;
    }
    InRow(row, c.control);
    if (HasFatalFailure()) return;
    if (*c.item) h.ui.Click(c.item);
    ASSERT_TRUE(h.WaitForText(c.title)) << h.ui.DescribeFrame();
  }
  void Make(const Edit& e) {
    if (e.text) {
      h.ui.TypeInto(e.field, e.text);
      return;
    }
    h.ui.ScrollIntoView(e.field, e.occurrence);
    h.ui.Click(e.field, e.occurrence);
    ASSERT_EQ(Ticked(e.field, e.occurrence), e.ticked) << e.field << h.ui.DescribeFrame();
  }
  // What the editor shows of the change.
  void Shows(const Edit& e) {
    if (e.text) {
      EXPECT_EQ(h.ui.FieldText(e.field), e.text) << "the editor opened on the values saved before";
    } else {
      h.ui.ScrollIntoView(e.field, e.occurrence);
      EXPECT_EQ(Ticked(e.field, e.occurrence), e.ticked)
          << e.field << ": the editor opened on the values saved before" << h.ui.DescribeFrame();
    }
  }
  void Save(const RowCase& c) {
    h.ui.ClearToastsShown();
    h.Press(c.button);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(c.toast) >= 1; }))
        << "no \"" << c.toast << "\"" << h.ui.DescribeFrame();
  }

};

class SavedRows : public RowsFixture, public ::testing::WithParamInterface<RowCase> {};

TEST_P(SavedRows, ARecordOpenedAgainBeforeItsListIsReadAgainKeepsWhatWasSaved) {
  const RowCase& c = GetParam();
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  const json::Value before = c.record(*this);
  tabtest::OpenTheList(h, c.tab, c.steps);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Settle();
  OpenEditor(c);
  if (HasFatalFailure()) return;
  Make(c.first);
  if (HasFatalFailure()) return;
  const size_t reads = c.held.empty() ? 0 : h.service.Journal(c.held).Size();
  if (!c.held.empty()) h.service.HoldRead(c.held);
  Save(c);
  if (HasFatalFailure()) return;
  if (c.held.empty()) {
    ASSERT_TRUE(h.WaitForQuiet());
  } else {
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(c.held).Size() > reads; }))
        << "the list was not read again after the save";
  }

  OpenEditor(c);
  if (HasFatalFailure()) return;
  Shows(c.first);
  if (*c.second.field) {
    Make(c.second);
    if (HasFatalFailure()) return;
  }
  Save(c);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());

  const json::Value after = c.record(*this);
  for (const auto& [path, value] : c.stored) {
    EXPECT_EQ(tabtest::ValueAt(after, path), value)
        << path << " was " << tabtest::ValueAt(before, path);
  }
}

std::function<json::Value(RowsFixture&)> DataRecord(const char* list, const char* member,
                                                  std::string text) {
  return [=](RowsFixture& f) { return f.DataRecord(list, member, text); };
}
std::function<json::Value(RowsFixture&)> Listed(std::string path, const char* list,
                                              const char* member, std::string text) {
  return [=](RowsFixture& f) {
    return RowsFixture::Where(f.Owner(std::string(kNebula) + path).Get(list), member, text);
  };
}
std::function<json::Value(RowsFixture&)> DataVariable(std::string name) {
  return [name](RowsFixture& f) { return f.DataVariable(name); };
}
// The first customer of the first page (with a note), chosen at the first read.
std::function<json::Value(RowsFixture&)> Customer(bool with_note) {
  return [with_note](RowsFixture& f) { return f.PickedCustomer(with_note); };
}
// The first unredeemed key of the first page, chosen at the first read.
json::Value UnredeemedKey(RowsFixture& f) {
  if (f.picked.empty()) {
    const json::Value page = f.Owner(std::string(kNebula) + "/keys?page=1&limit=25");
    for (const json::Value& k : page.Get("keys").array) {
      if (f.picked.empty() && k.Get("redeemed_by").kind == json::Kind::Null) {
        f.picked = k.Get("key").AsString();
      }
    }
  }
  return f.Owner(std::string(kNebula) + "/keys?limit=100&search=" + UrlEncode(f.picked))
      .Get("keys")
      .At(0);
}

const std::string kCustomers = std::string(kNebula) + "/customers";
const std::string kKeys = std::string(kNebula) + "/keys";

const RowCase kCases[] = {
    {"file proxy", "Files", {}, "https://downloads.example.com/nebula-launcher/setup.exe", "Edit",
     "", "Edit file proxy", "Save", "File proxy updated", kManage,
     {"Notes (optional)", "Checked by the first save"}, {"admin", nullptr, true},
     DataRecord("file_proxies", "url", "https://downloads.example.com/nebula-launcher/setup.exe"),
     {{"notes", R"("Checked by the first save")"},
      {"allowed_roles", R"(["member","reseller","admin"])"}}},
    {"global variable", "Variables", {}, "download_url", "menu", "Edit", "Edit global variable",
     "Save", "Variable updated", kManage,
     {"Value", "https://downloads.example.com/nebula-launcher/first"},
     {"Note (optional)", "Set by the second save"},
     DataRecord("variables", "name", "download_url"),
     {{"value", R"("https://downloads.example.com/nebula-launcher/first")"},
      {"note", R"("Set by the second save")"}}},
    {"user variable definition", "Variables", {}, "max_devices", "menu", "Edit",
     "Edit user variable definition", "Save", "Variable updated", kManage, {"Default value", "7"},
     {"", nullptr}, DataRecord("user_variable_definitions", "name", "max_devices"),
     {{"default_value", R"("7")"}}},
    {"data variable", "Variables", {}, "products", "Edit", "", "Edit data variable", "Save",
     "Data variable updated", kManage, {"Allow portal access", nullptr, false},
     {"Required", nullptr, true, 2}, DataVariable("products"),
     {{"portal_access", "false"}, {"schema.itemSchema.fields.2.required", "true"}}},
    {"item", "Variables", {}, "#1  Starter Pack", "edit", "", "Edit item #1",
     "Save changes", "Item updated!", "", {"sku  (string)", "STARTER-FIRST"},
     {"price *  (number)", "12.5"}, DataVariable("products"),
     {{"value.items.0.sku", R"("STARTER-FIRST")"}, {"value.items.0.price", "12.5"}},
     "products", "Items (8)"},
    {"chat pattern", "Chat", {"Filters (4)"}, "Common insult", "menu", "Edit",
     "Edit blocked pattern", "Save", "Chat filter saved", "", {"Flags", "im"},
     {"Notes (optional)", "Common insult, edited"},
     Listed("/chat", "blocked_patterns", "pattern", "bad\\s*word"),
     {{"flags", R"("im")"}, {"notes", R"("Common insult, edited")"}}},
    {"customer", "Users", {}, "", "menu", "Edit user", "Edit user", "Save changes", "User updated",
     kCustomers, {"Email verified", nullptr, false}, {"Email", "second.save@example.net"},
     Customer(false), {{"email_verified", "false"}, {"email", R"("second.save@example.net")"}}},
    {"customer note", "Users", {}, "", "menu", "Edit note", "User note", "Save", "Note updated",
     kCustomers, {"##note", "Noted by the first save"}, {"", nullptr}, Customer(true),
     {{"note", R"("Noted by the first save")"}}},
    {"key", "Keys", {}, "", "menu", "Edit key", "Upgrade only", "Save", "Key updated", kKeys,
     {"Upgrade only", nullptr, true}, {"pro", nullptr, true, 0}, UnredeemedKey,
     {{"upgrade_only", "true"}, {"subscription_types", R"(["beta","pro"])"}}},
    {"key note", "Keys", {}, "", "menu", "Edit note", "Key note", "Save", "Note updated", kKeys,
     {"##note", "Noted by the first save"}, {"", nullptr}, UnredeemedKey,
     {{"notes", R"("Noted by the first save")"}}},
    {"site integration", "Access Keys", {}, "Nebula website", "Edit", "", "Edit site integration",
     "Save integration", "Site integration saved", std::string(kNebula) + "/access-key-integrations",
     {"Origin", "https://www.nebula.example.com"}, {"Hostname", "www.nebula.example.com"},
     Listed("/access-key-integrations", "integrations", "name", "Nebula website"),
     {{"origin", R"("https://www.nebula.example.com")"},
      {"hostname", R"("www.nebula.example.com")"}}},
    {"key policy", "Access Keys", {"Policies"}, "Trial download", "Edit", "", "Edit key policy",
     "Save policy", "Access key policy saved", std::string(kNebula) + "/access-key-policies",
     {"Slug", "trial-download-two"}, {"Key prefix", "TD"},
     Listed("/access-key-policies", "policies", "name", "Trial download"),
     {{"slug", R"("trial-download-two")"}, {"prefix", R"("TD")"}}},
    {"collaborator", "Collaborators", {}, "alice", "menu", "Edit permissions",
     "Edit permissions \xE2\x80\x94 alice", "Save permissions", "Permissions updated",
     std::string(kNebula) + "/collaborators",
     {"Key prefixes (optional, comma separated)", "NEBU, ORB"}, {"Only own keys", nullptr, true},
     Listed("/collaborators", "collaborators", "username", "alice"),
     {{"permissions.key_prefixes", R"(["NEBU","ORB"])"}, {"permissions.only_own_keys", "true"}}},
    {"subscription type", "Subscriptions", {}, "pro", "menu", "Edit", "Edit subscription type",
     "Save", "Subscription updated", kManage, {"Tag (optional)", "PRO+"},
     {"Public ID (optional)", "pro_plan_two"}, DataRecord("subscriptions", "name", "pro"),
     {{"tag", R"("PRO+")"}, {"public_id", R"("pro_plan_two")"}}},
};

INSTANTIATE_TEST_SUITE_P(Editors, SavedRows, ::testing::ValuesIn(kCases),
                         testparam::NamedByWhat());

constexpr const char* kSetup = "https://downloads.example.com/nebula-launcher/setup.exe";

// A read again sent before a save, whose answer comes after the save's, holds the row as it was
// before: it is not taken. The application data's (the file proxy, read again by the dashboard
// after the save) and one whose save reads nothing again (an item, whose answer carries its data
// variable); a tab's own list (a key note, the page read again after the save).
TEST_F(RowsFixture, AReadSentBeforeASaveDoesNotPutTheOlderValuesBack) {
  const struct {
    const char* what;
    const char* tab;
    std::string read;  // the read held back from before the save on
    const char* row;
    const char* via;  // the control of the row that opens the rows' dialog, if any
    const char* control;
    const char* item;
    const char* title;
    Edit edit;
    const char* button;
    const char* toast;
  } cases[] = {
      {"file proxy", "Files", kManage, kSetup, "", "Edit", "", "Edit file proxy",
       {"Notes (optional)", "Noted while a read was out"}, "Save", "File proxy updated"},
      {"item", "Variables", kManage, "#1  Starter Pack", "Items (8)", "edit", "", "Edit item #1",
       {"sku  (string)", "SKU-WHILE-OUT"}, "Save changes", "Item updated!"},
      {"key note", "Keys", kKeys, "", "", "menu", "Edit note", "Key note",
       {"##note", "Noted while a read was out"}, "Save", "Note updated"},
  };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RowCase steps{c.what, c.tab, {}, c.row, c.control, c.item, c.title, c.button, c.toast, "",
                  c.edit, {"", nullptr}, {}, {}, *c.via ? "products" : "", c.via};
    if (std::string(c.tab) == "Keys") UnredeemedKey(*this);
    tabtest::OpenTheList(h, c.tab, {});
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
    const size_t reads = h.service.Journal(c.read).Size();
    h.service.HoldRead(c.read);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(c.read).Size() > reads; }));
    OpenEditor(steps);
    if (HasFatalFailure()) return;
    Make(c.edit);
    Save(steps);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(h.ReleaseHeld());
    ASSERT_TRUE(h.WaitForQuiet());
    OpenEditor(steps);
    if (HasFatalFailure()) return;
    Shows(c.edit);
    // The editor, and the items' dialog under it, close.
    h.ui.Press(ui::Key::Escape);
    h.ui.Press(ui::Key::Escape);
    h.ui.Settle();
  }
}

// A read again of the application data that fails says so above the rows of every tab that shows
// them, with a Retry; the rows kept stay shown. Read again, the failure goes.
TEST_F(RowsFixture, AFailedReadAgainOfTheApplicationDataIsSaidAboveTheRowsKept) {
  const struct {
    const char* tab;
    const char* row;
  } tabs[] = {
      {"Files", kSetup},
      {"Variables", "download_url"},
      {"Subscriptions", "lifetime"},
      {"Blacklist", "198.51.100.191"},
      {"HWID", "ava_hart769"},
  };
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  for (const auto& t : tabs) {
    SCOPED_TRACE(t.tab);
    tabtest::OpenTheList(h, t.tab, {});
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_TRUE(h.WaitForText(t.row)) << h.ui.DescribeFrame();
    h.service.FailRead(kManage, "Application data is offline");
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForText("Application data is offline")) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(t.row)) << "the rows kept stay shown";
    h.Press("Retry");
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_FALSE(h.ui.HasText("Application data is offline")) << h.ui.DescribeFrame();
    EXPECT_TRUE(h.ui.HasText(t.row));
  }
}

// After a save whose read again fails: the failure is said, and the row shows what was saved.
TEST_F(RowsFixture, ASaveWhoseReadAgainFailsSaysSoAndTheRowKeepsWhatWasSaved) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  tabtest::OpenTheList(h, "Files", {});
  ASSERT_TRUE(h.WaitForQuiet());
  const RowCase steps{"file proxy", "Files", {}, kSetup, "Edit", "", "Edit file proxy", "Save",
                      "File proxy updated", "", {"Notes (optional)", "Saved before a failed read"},
                      {"", nullptr}, {}, {}};
  OpenEditor(steps);
  if (HasFatalFailure()) return;
  Make(steps.first);
  h.service.FailRead(kManage, "Application data is offline");
  Save(steps);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(h.WaitForText("Application data is offline")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Saved before a failed read")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasItem("Retry"));
}

// The bonus rules are saved whole from the form: a read of them sent before the save (F5's) that
// answers after it is not taken, or the next save would write the older rules back.
TEST_F(RowsFixture, BonusRulesReadBeforeTheirSaveAreNotTakenAfterIt) {
  const std::string settings = std::string(kNebula) + "/app-api-settings";
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  tabtest::OpenTheList(h, "Subscriptions", {});
  ASSERT_TRUE(h.WaitForQuiet());
  ASSERT_EQ(h.ui.FieldText("##name"), "Beta for Pro users") << h.ui.DescribeFrame();
  const size_t reads = h.service.Journal(settings).Size();
  h.service.HoldRead(settings);
  h.ui.Press(ui::Key::F5);
  ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(settings).Size() > reads; }));
  h.ui.ScrollIntoView("##name");
  h.ui.Wait(0.5);
  h.ui.TypeInto("##name", "Beta for every Pro user");
  ASSERT_EQ(h.ui.FieldText("##name"), "Beta for every Pro user") << h.ui.DescribeFrame();
  h.ui.ClearToastsShown();
  h.Press("Save bonus rules");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("Bonus rules saved") >= 1; }));
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(h.ui.FieldText("##name"), "Beta for every Pro user");
  EXPECT_EQ(Owner(settings).Get("settings").Get("subscription_bonus_rules").At(0).Get("name").Dump(),
            R"("Beta for every Pro user")");
}

// The row a save leaves: the record its answer carries over the row, else what was sent over it,
// without what the row never carries; a row that is no record, or none picked, is left as it is.
TEST(SavedRow, TheAnswersRecordElseWhatWasSentPutOverTheRow) {
  const json::Value row = json::Parse(R"({"id": 9, "notes": "old", "url": "u", "count": 4})");
  const struct {
    const char* what;
    const char* sent;
    const char* answered;
    const char* row;
  } cases[] = {
      {"the answer's record", R"({"notes": "sent"})", R"({"id": 9, "notes": "stored"})",
       R"({"id":9,"notes":"stored","url":"u","count":4})"},
      {"what was sent, without a secret", R"({"notes": "sent", "decrypt_key": "k"})", "null",
       R"({"id":9,"notes":"sent","url":"u","count":4})"},
      {"an answer that is no record", R"({"url": "v"})", R"({})",
       R"({"id":9,"notes":"old","url":"v","count":4})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tabkit::SavedRow(row, json::Parse(c.sent), json::Parse(c.answered), {"decrypt_key"})
                  .Dump(),
              c.row);
  }
  json::Value list = json::Parse(R"([{"id": 1, "notes": "a"}, {"id": 2, "notes": "b"}])");
  const auto second = [](const json::Value& r) { return r.Get("id").ToString() == "2"; };
  EXPECT_TRUE(tabkit::HoldSaved(&list, second, json::Parse(R"({"notes": "c"})"), json::Value()));
  EXPECT_EQ(list.Dump(), R"([{"id":1,"notes":"a"},{"id":2,"notes":"c"}])");
  const auto none = [](const json::Value& r) { return r.Get("id").ToString() == "3"; };
  EXPECT_FALSE(tabkit::HoldSaved(&list, none, json::Parse(R"({"notes": "d"})"), json::Value()));
  EXPECT_EQ(tabkit::SavedRow(json::Value("pro"), json::Parse(R"({"name": "max"})"), json::Value())
                .Dump(),
            R"("pro")");
}

}  // namespace saved_rows
