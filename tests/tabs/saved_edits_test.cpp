// A save changes at the service what the user changed, and never puts back values older than what
// the service holds. One table over every editor opened from a list row, run against devservice,
// a test a row, in three kinds of rows over the same editors:
//   - another client changes the record after the list was read; the user edits another field
//     and saves: the other client's value stays (the editors whose request changes only the
//     members it carries);
//   - a save, then the same record opened again while the list's read again after the save is
//     held back: the editor shows the first edit, another field is edited and saved, and both
//     edits stand at the service (every editor; one with a single field saves again as it shows);
//   - the service holds a text with spaces and a line end at its edges; the user takes them off
//     and saves: "updated" is said, and the service holds the trimmed text.
// Beside the table, over the same editors: a read sent before a save that answers after it does
// not put the older values back, and a save whose read again fails says so.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "editor_steps.h"
#include "platform/input.h"
#include "support/named_by_what.h"
#include "ui/context_internal.h"
#include "ui/theme.h"

namespace saved_edits {

constexpr const char* kNebula = "/api/applications/1";
constexpr const char* kSetup = "https://downloads.example.com/nebula-launcher/setup.exe";

// ---- The editors opened from a list row ----

struct Editor {
  const char* what;
  // A person's way to it from the dashboard: the tab and the steps to the list; in the record's
  // row the control, then the menu's item; where the control opens a dialog of the record's parts
  // (a data variable's items), the part's row and its control; the editor's title.
  const char* tab;
  std::vector<const char*> steps = {};
  const char* control = "";
  const char* item = "";
  const char* part = "";
  const char* part_control = "";
  const char* title = "";
  // The save button and its toast.
  const char* save = "";
  const char* toast = "";
  // The record as the owner reads it: the read below the application whose answer holds the list
  // `list` (under "data" where the answer has it, in "entries" where the list has them); the
  // member whose text the record's row shows; where the first record is picked, the first that
  // fits; a member held as JSON text, read as its document so that it compares member by member.
  const char* read = "";
  const char* list = "";
  const char* row = "";
  bool (*fits)(const json::Value& record) = nullptr;
  const char* document = "";
  // False where the save's answer replaces the row and nothing is read again.
  bool read_again = true;
  // For an editor whose request changes only the members it carries: another client's request
  // path for the record, below the application, before the record's member `key`, and what that
  // request carries besides the record's members (the chat's message limit); the member that
  // names the record at devservice's "stored" control.
  const char* path = "";
  const char* key = "id";
  const char* beside = "{}";
  const char* stored_as = "record";
};

bool HasNote(const json::Value& customer) { return !customer.Get("note").AsString().empty(); }
bool Unredeemed(const json::Value& key) { return key.Get("redeemed_by").kind == json::Kind::Null; }

const Editor kProxy = {.what = "file proxy",
                       .tab = "Files",
                       .control = "Edit",
                       .title = "Edit file proxy",
                       .save = "Save",
                       .toast = "File proxy updated",
                       .read = "/manage",
                       .list = "file_proxies",
                       .row = "url",
                       .path = "/file-proxies/"};
const Editor kGlobal = {.what = "global variable",
                        .tab = "Variables",
                        .control = "menu",
                        .item = "Edit",
                        .title = "Edit global variable",
                        .save = "Save",
                        .toast = "Variable updated",
                        .read = "/manage",
                        .list = "variables",
                        .row = "name",
                        .path = "/variables/",
                        .key = "name"};
const Editor kDefinition = {.what = "user variable definition",
                            .tab = "Variables",
                            .control = "menu",
                            .item = "Edit",
                            .title = "Edit user variable definition",
                            .save = "Save",
                            .toast = "Variable updated",
                            .read = "/manage",
                            .list = "user_variable_definitions",
                            .row = "name",
                            .path = "/user-variable-definitions/",
                            .key = "name"};
const Editor kDataVariable = {.what = "data variable",
                              .tab = "Variables",
                              .control = "Edit",
                              .title = "Edit data variable",
                              .save = "Save",
                              .toast = "Data variable updated",
                              .read = "/manage",
                              .list = "data_variables",
                              .row = "name",
                              .document = "value",
                              .path = "/data-variables/"};
// The first item of the products data variable; its save's answer carries the data variable.
const Editor kItem = {.what = "item",
                      .tab = "Variables",
                      .control = "Items (8)",
                      .part = "#1  Starter Pack",
                      .part_control = "edit",
                      .title = "Edit item #1",
                      .save = "Save changes",
                      .toast = "Item updated!",
                      .read = "/manage",
                      .list = "data_variables",
                      .row = "name",
                      .document = "value",
                      .read_again = false};
const Editor kPattern = {.what = "chat pattern",
                         .tab = "Chat",
                         .steps = {"Filters (4)"},
                         .control = "menu",
                         .item = "Edit",
                         .title = "Edit blocked pattern",
                         .save = "Save",
                         .toast = "Chat filter saved",
                         .read = "/chat",
                         .list = "blocked_patterns",
                         .row = "pattern",
                         .read_again = false,
                         .path = "/chat/filters/",
                         .beside = R"({"limit": 50})"};
const Editor kCustomer = {.what = "customer",
                          .tab = "Users",
                          .control = "menu",
                          .item = "Edit user",
                          .title = "Edit user",
                          .save = "Save changes",
                          .toast = "User updated",
                          .read = "/customers?page=1&limit=50",
                          .list = "customer_accounts",
                          .row = "username",
                          .path = "/customers/",
                          .stored_as = "customer"};
const Editor kCustomerNote = {.what = "customer note",
                              .tab = "Users",
                              .control = "menu",
                              .item = "Edit note",
                              .title = "User note",
                              .save = "Save",
                              .toast = "Note updated",
                              .read = "/customers?page=1&limit=50",
                              .list = "customer_accounts",
                              .row = "username",
                              .fits = HasNote,
                              .path = "/customers/",
                              .stored_as = "customer"};
const Editor kKey = {.what = "key",
                     .tab = "Keys",
                     .control = "menu",
                     .item = "Edit key",
                     .title = "Upgrade only",
                     .save = "Save",
                     .toast = "Key updated",
                     .read = "/keys?page=1&limit=25",
                     .list = "keys",
                     .row = "key",
                     .fits = Unredeemed};
const Editor kKeyNote = {.what = "key note",
                         .tab = "Keys",
                         .control = "menu",
                         .item = "Edit note",
                         .title = "Key note",
                         .save = "Save",
                         .toast = "Note updated",
                         .read = "/keys?page=1&limit=25",
                         .list = "keys",
                         .row = "key",
                         .fits = Unredeemed};
const Editor kIntegration = {.what = "site integration",
                             .tab = "Access Keys",
                             .control = "Edit",
                             .title = "Edit site integration",
                             .save = "Save integration",
                             .toast = "Site integration saved",
                             .read = "/access-key-integrations",
                             .list = "integrations",
                             .row = "name"};
const Editor kPolicy = {.what = "key policy",
                        .tab = "Access Keys",
                        .steps = {"Policies"},
                        .control = "Edit",
                        .title = "Edit key policy",
                        .save = "Save policy",
                        .toast = "Access key policy saved",
                        .read = "/access-key-policies",
                        .list = "policies",
                        .row = "name"};
// Opened on alice, whom its title names.
const Editor kCollaborator = {.what = "collaborator",
                              .tab = "Collaborators",
                              .control = "menu",
                              .item = "Edit permissions",
                              .title = "Edit permissions \xE2\x80\x94 alice",
                              .save = "Save permissions",
                              .toast = "Permissions updated",
                              .read = "/collaborators",
                              .list = "collaborators",
                              .row = "username"};
const Editor kSubscription = {.what = "subscription type",
                              .tab = "Subscriptions",
                              .control = "menu",
                              .item = "Edit",
                              .title = "Edit subscription type",
                              .save = "Save",
                              .toast = "Subscription updated",
                              .read = "/manage",
                              .list = "subscriptions",
                              .row = "name"};

// The list's read at the service, the path without its query.
std::string ListRead(const Editor& e) {
  const std::string read = e.read;
  return kNebula + read.substr(0, read.find('?'));
}

// One change made in the editor: text typed into a field (in the row that shows `row`, where one
// is given), or (text null) a click on the check box labelled `field`, after which it is `ticked`.
struct Edit {
  const char* field = "";
  const char* text = nullptr;
  bool ticked = false;
  int occurrence = -1;  // which of several check boxes of that label
  const char* row = "";
};

// A record of the service as the owner reads it, and the steps of a person in the program.
class SavedEdits : public ::testing::Test, public tabtest::EditorSteps {
 public:
  ~SavedEdits() override { h.Stop(); }

  // The record the editor edits as the service holds it now: at the first read the first of its
  // list whose `row` member holds `shows` (Trim), or the first that fits the editor where `shows`
  // is empty; the one of the same id after.
  json::Value Record(const Editor& e, const std::string& shows) {
    const json::Value answer = Owner(std::string(kNebula) + e.read);
    const json::Value& in = answer.Get("data").kind == json::Kind::Object ? answer.Get("data")
                                                                           : answer;
    const json::Value& list = in.Get(e.list).Get("entries").kind == json::Kind::Array
                                  ? in.Get(e.list).Get("entries")
                                  : in.Get(e.list);
    std::string& id = ids_[&e];
    for (const json::Value& r : list.array) {
      const bool chosen = !id.empty()     ? r.Get("id").ToString() == id
                          : shows.empty() ? !e.fits || e.fits(r)
                                          : Trim(r.Get(e.row).AsString()) == shows;
      if (!chosen) continue;
      id = r.Get("id").ToString();
      json::Value record = r;
      if (*e.document) record.Set(e.document, json::Parse(r.Get(e.document).AsString()));
      return record;
    }
    ADD_FAILURE() << e.what << " " << shows << " (id " << id << ") not in " << list.Dump();
    return {};
  }
  // Another client's change of the record: its members in `members` (JSON text).
  void ChangeElsewhere(const Editor& e, const json::Value& record, const std::string& members) {
    json::Value body = json::Parse(e.beside);
    for (const json::Value::Member& m : json::Parse(members).members) body.Set(m.first, m.second);
    const std::string path =
        std::string(kNebula) + e.path + UrlEncode(record.Get(e.key).ToString());
    const svc::Reply reply = h.service.Api("PATCH", path, body.Dump(), Token());
    ASSERT_EQ(reply.status, 200) << path << " " << body.Dump() << " " << reply.body.Dump();
  }

  // The dashboard of the demo application.
  void SignedIn() {
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  }
  // Opens the editor from the row that shows `shows`; where the dialog of the record's parts is
  // still open (a save leaves it), from the part's row in it.
  void Open(const Editor& e, const std::string& shows) {
    if (!*e.part || !h.ui.HasText(e.part)) {
      InRow(shows, e.control);
      if (HasFatalFailure()) return;
      if (*e.item) h.ui.Click(e.item);
    }
    if (*e.part) {
      InRow(e.part, e.part_control);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(h.WaitForText(e.title)) << h.ui.DescribeFrame();
  }
  void Make(const Edit& e) {
    if (e.text) {
      if (*e.row) {
        h.ui.TypeIntoRow(e.row, e.field, e.text);
      } else {
        h.ui.TypeInto(e.field, e.text);
      }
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
  // Opens the editor from the row that shows `shows`, makes the change and saves.
  void EditAndSave(const Editor& e, const std::string& shows, const Edit& edit) {
    Open(e, shows);
    if (HasFatalFailure()) return;
    Make(edit);
    if (HasFatalFailure()) return;
    Save(e.save, e.toast);
  }

 private:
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

  std::map<const Editor*, std::string> ids_;  // each record's id, once read
};

// What a record's row shows of it.
std::string RowText(const Editor& e, const json::Value& record) {
  return Trim(record.Get(e.row).AsString());
}

// ---- Another client's change stays ----

struct ChangedElsewhere {
  const char* what;
  const Editor* editor;
  const char* shows;    // what the record's row shows; empty: the first record of the list
  const char* members;  // what the other client changes, after the list was read
  Edit edit;            // what the user changes in the editor
  const char* edited;   // the member the user changed and the value it then holds (JSON text)
  const char* value;
};

void PrintTo(const ChangedElsewhere& c, std::ostream* out) { *out << c.what; }

class AnotherClientsChange : public SavedEdits,
                             public ::testing::WithParamInterface<ChangedElsewhere> {};

TEST_P(AnotherClientsChange, StaysWhenTheUserSavesAnotherField) {
  const ChangedElsewhere& c = GetParam();
  const Editor& e = *c.editor;
  SignedIn();
  if (HasFatalFailure()) return;
  const json::Value first = Record(e, c.shows);
  ASSERT_EQ(first.kind, json::Kind::Object);
  const std::string shows = RowText(e, first);
  Go(e.tab, e.steps);
  if (HasFatalFailure()) return;
  ChangeElsewhere(e, first, c.members);
  if (HasFatalFailure()) return;
  EditAndSave(e, shows, c.edit);
  if (HasFatalFailure()) return;
  const json::Value after = Record(e, shows);
  for (const json::Value::Member& m : json::Parse(c.members).members) {
    EXPECT_EQ(tabtest::ValueAt(after, m.first), m.second.Dump())
        << "the other client's " << m.first << " was undone";
  }
  EXPECT_EQ(tabtest::ValueAt(after, c.edited), c.value) << "the user's edit did not land";
}

// The user variable definition's editor has one field the user can change (its default; the name
// is fixed), so it has no row here.
const ChangedElsewhere kChangedElsewhere[] = {
    {"file proxy", &kProxy, kSetup,
     R"({"url": "https://mirror.example.com/nebula-launcher/setup.exe"})",
     {"Notes (optional)", "Signed build"}, "notes", R"("Signed build")"},
    {"global variable", &kGlobal, "latest_version", R"({"value": "2.5.0"})",
     {"Note (optional)", "Read at start"}, "note", R"("Read at start")"},
    {"data variable", &kDataVariable, "products", R"({"portal_access": false})",
     {"##arraykey", "catalogue"}, "schema.arrayKey", R"("catalogue")"},
    {"chat pattern", &kPattern, "bad\\s*word", R"({"notes": "Slurs", "active": false})",
     {"Flags", "is"}, "flags", R"("is")"},
    {"customer", &kCustomer, "", R"({"email": "elsewhere@example.org"})",
     {"Username", "renamed_here"}, "username", R"("renamed_here")"},
    {"customer note", &kCustomerNote, "", R"({"email": "elsewhere@example.org"})",
     {"##note", "Asked for a refund"}, "note", R"("Asked for a refund")"},
};

INSTANTIATE_TEST_SUITE_P(Editors, AnotherClientsChange, ::testing::ValuesIn(kChangedElsewhere),
                         testparam::NamedByWhat());

// ---- A record opened again before its list is read again keeps what was saved ----

struct SavedTwice {
  const char* what;
  const Editor* editor;
  const char* shows;  // what the record's row shows; empty: the first record of the list
  Edit first;
  Edit second;  // field empty: the editor has no other field, and saves again as it opens
  // The members (dotted paths) both edits leave at the service, as JSON.
  std::vector<std::pair<std::string, std::string>> stored;
};

void PrintTo(const SavedTwice& c, std::ostream* out) { *out << c.what; }

class SavedRecordOpenedAgain : public SavedEdits,
                               public ::testing::WithParamInterface<SavedTwice> {};

TEST_P(SavedRecordOpenedAgain, BeforeItsListIsReadAgainKeepsWhatWasSaved) {
  const SavedTwice& c = GetParam();
  const Editor& e = *c.editor;
  SignedIn();
  if (HasFatalFailure()) return;
  const json::Value before = Record(e, c.shows);
  ASSERT_EQ(before.kind, json::Kind::Object);
  const std::string shows = RowText(e, before);
  Go(e.tab, e.steps);
  if (HasFatalFailure()) return;
  Open(e, shows);
  if (HasFatalFailure()) return;
  Make(c.first);
  if (HasFatalFailure()) return;
  const std::string held = e.read_again ? ListRead(e) : "";
  const size_t reads = held.empty() ? 0 : h.service.Journal(held).Size();
  if (!held.empty()) h.service.HoldRead(held);
  PressSave(e.save, e.toast);
  if (HasFatalFailure()) return;
  if (held.empty()) {
    ASSERT_TRUE(h.WaitForQuiet());
  } else {
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(held).Size() > reads; }))
        << "the list was not read again after the save";
  }

  Open(e, shows);
  if (HasFatalFailure()) return;
  Shows(c.first);
  if (*c.second.field) {
    Make(c.second);
    if (HasFatalFailure()) return;
  }
  PressSave(e.save, e.toast);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());

  const json::Value after = Record(e, shows);
  for (const auto& [path, value] : c.stored) {
    EXPECT_EQ(tabtest::ValueAt(after, path), value)
        << path << " was " << tabtest::ValueAt(before, path);
  }
}

const SavedTwice kSavedTwice[] = {
    {"file proxy", &kProxy, kSetup, {"Notes (optional)", "Checked by the first save"},
     {"admin", nullptr, true},
     {{"notes", R"("Checked by the first save")"},
      {"allowed_roles", R"(["member","reseller","admin"])"}}},
    {"global variable", &kGlobal, "download_url",
     {"Value", "https://downloads.example.com/nebula-launcher/first"},
     {"Note (optional)", "Set by the second save"},
     {{"value", R"("https://downloads.example.com/nebula-launcher/first")"},
      {"note", R"("Set by the second save")"}}},
    {"user variable definition", &kDefinition, "max_devices", {"Default value", "7"}, {},
     {{"default_value", R"("7")"}}},
    {"data variable", &kDataVariable, "products", {"Allow portal access", nullptr, false},
     {"Required", nullptr, true, 2},
     {{"portal_access", "false"}, {"schema.itemSchema.fields.2.required", "true"}}},
    {"item", &kItem, "products", {"sku  (string)", "STARTER-FIRST"}, {"price *  (number)", "12.5"},
     {{"value.items.0.sku", R"("STARTER-FIRST")"}, {"value.items.0.price", "12.5"}}},
    {"chat pattern", &kPattern, "bad\\s*word", {"Flags", "im"},
     {"Notes (optional)", "Common insult, edited"},
     {{"flags", R"("im")"}, {"notes", R"("Common insult, edited")"}}},
    {"customer", &kCustomer, "", {"Email verified", nullptr, false},
     {"Email", "second.save@example.net"},
     {{"email_verified", "false"}, {"email", R"("second.save@example.net")"}}},
    {"customer note", &kCustomerNote, "", {"##note", "Noted by the first save"}, {},
     {{"note", R"("Noted by the first save")"}}},
    {"key", &kKey, "", {"Upgrade only", nullptr, true}, {"pro", nullptr, true, 0},
     {{"upgrade_only", "true"}, {"subscription_types", R"(["beta","pro"])"}}},
    {"key note", &kKeyNote, "", {"##note", "Noted by the first save"}, {},
     {{"notes", R"("Noted by the first save")"}}},
    {"site integration", &kIntegration, "Nebula website",
     {"Origin", "https://www.nebula.example.com"}, {"Hostname", "www.nebula.example.com"},
     {{"origin", R"("https://www.nebula.example.com")"},
      {"hostname", R"("www.nebula.example.com")"}}},
    {"key policy", &kPolicy, "Trial download", {"Slug", "trial-download-two"},
     {"Key prefix", "TD"}, {{"slug", R"("trial-download-two")"}, {"prefix", R"("TD")"}}},
    {"collaborator", &kCollaborator, "alice",
     {"Key prefixes (optional, comma separated)", "NEBU, ORB"}, {"Only own keys", nullptr, true},
     {{"permissions.key_prefixes", R"(["NEBU","ORB"])"}, {"permissions.only_own_keys", "true"}}},
    {"subscription type", &kSubscription, "pro", {"Tag (optional)", "PRO+"},
     {"Public ID (optional)", "pro_plan_two"},
     {{"tag", R"("PRO+")"}, {"public_id", R"("pro_plan_two")"}}},
};

INSTANTIATE_TEST_SUITE_P(Editors, SavedRecordOpenedAgain, ::testing::ValuesIn(kSavedTwice),
                         testparam::NamedByWhat());

// ---- Edge spaces taken off a text ----

struct EdgesOff {
  const char* what;
  const Editor* editor;
  const char* shows;   // what the record's row shows; empty: the first record of the list
  const char* member;  // the text's member (a dotted path)
  const char* held;    // the text as the service holds it
  Edit edit;           // the user takes the edges off
  const char* saved;   // the text the service then holds
  // Holds the text through another client's request (members as JSON text, "@" the text),
  // where the service keeps it as sent, rather than stored past the API's checks.
  const char* through_the_api = "";
};

void PrintTo(const EdgesOff& c, std::ostream* out) { *out << c.what; }

class EdgeSpacesTakenOff : public SavedEdits, public ::testing::WithParamInterface<EdgesOff> {};

TEST_P(EdgeSpacesTakenOff, SaveTheTrimmedText) {
  const EdgesOff& c = GetParam();
  const Editor& e = *c.editor;
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  const json::Value first = Record(e, c.shows);
  ASSERT_EQ(first.kind, json::Kind::Object);
  if (*c.through_the_api) {
    std::string members = c.through_the_api;
    members.replace(members.find("\"@\""), 3, json::Value(c.held).Dump());
    ChangeElsewhere(e, first, members);
  } else {
    Store(e.stored_as, first, c.member, c.held);
  }
  if (HasFatalFailure()) return;
  const json::Value held = Record(e, c.shows);
  ASSERT_EQ(tabtest::ValueAt(held, c.member), json::Value(c.held).Dump());
  const std::string shows = RowText(e, held);
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  Go(e.tab, e.steps);
  if (HasFatalFailure()) return;
  EditAndSave(e, shows, c.edit);
  if (HasFatalFailure()) return;
  EXPECT_EQ(tabtest::ValueAt(Record(e, shows), c.member), json::Value(c.saved).Dump())
      << "\"updated\" was said, and the service kept the text with its edges";
}

const EdgesOff kEdgesOff[] = {
    {"file proxy URL", &kProxy, kSetup, "url",
     "  https://downloads.example.com/nebula-launcher/setup.exe\n", {"File URL", kSetup}, kSetup},
    {"file proxy notes", &kProxy, kSetup, "notes", " Signed build \n",
     {"Notes (optional)", "Signed build"}, "Signed build"},
    {"global variable name", &kGlobal, "latest_version", "name", " latest_version\n",
     {"Name", "latest_version"}, "latest_version"},
    {"global variable value", &kGlobal, "latest_version", "value", "2.4.1 \n", {"Value", "2.4.1"},
     "2.4.1", R"({"value": "@"})"},
    {"global variable note", &kGlobal, "latest_version", "note", "  Read at start\n",
     {"Note (optional)", "Read at start"}, "Read at start"},
    {"user variable default", &kDefinition, "theme", "default_value", " dark\n",
     {"Default value", "dark"}, "dark", R"({"default_value": "@"})"},
    {"data variable array key", &kDataVariable, "products", "schema.arrayKey", " items \n",
     {"##arraykey", "items"}, "items"},
    {"data variable field name", &kDataVariable, "products", "schema.itemSchema.fields.0.name",
     " title\n", {.field = "##fname", .text = "title", .row = "title"}, "title"},
    {"chat pattern", &kPattern, "bad\\s*word", "pattern", " bad\\s*word\n",
     {"Pattern (regular expression)", "bad\\s*word"}, "bad\\s*word"},
    {"chat pattern flags", &kPattern, "bad\\s*word", "flags", "i \n", {"Flags", "i"}, "i"},
    {"chat pattern notes", &kPattern, "bad\\s*word", "notes", " Common insult\n",
     {"Notes (optional)", "Common insult"}, "Common insult"},
    {"customer username", &kCustomer, "", "username", " edge_user \n", {"Username", "edge_user"},
     "edge_user"},
    {"customer email", &kCustomer, "", "email", " edge@example.org\n",
     {"Email", "edge@example.org"}, "edge@example.org"},
    {"customer variable", &kCustomer, "", "variables.0.value", " light\n",
     {.field = "##val", .text = "light", .row = "theme"}, "light",
     R"({"user_variables": [{"name": "theme", "value": "@"}]})"},
    {"customer note", &kCustomerNote, "", "note", "  Asked for a refund \n",
     {"##note", "Asked for a refund"}, "Asked for a refund"},
};

INSTANTIATE_TEST_SUITE_P(Editors, EdgeSpacesTakenOff, ::testing::ValuesIn(kEdgesOff),
                         testparam::NamedByWhat());

// ---- Beside the table ----

// A read again sent before a save, whose answer comes after the save's, holds the row as it was
// before: it is not taken. The application data's (the file proxy, read again by the dashboard
// after the save) and one whose save reads nothing again (an item, whose answer carries its data
// variable); a tab's own list (a key note, the page read again after the save).
TEST_F(SavedEdits, AReadSentBeforeASaveDoesNotPutTheOlderValuesBack) {
  const struct {
    const Editor* editor;
    const char* shows;
    Edit edit;
  } cases[] = {
      {&kProxy, kSetup, {"Notes (optional)", "Noted while a read was out"}},
      {&kItem, "products", {"sku  (string)", "SKU-WHILE-OUT"}},
      {&kKeyNote, "", {"##note", "Noted while a read was out"}},
  };
  SignedIn();
  if (HasFatalFailure()) return;
  for (const auto& c : cases) {
    const Editor& e = *c.editor;
    SCOPED_TRACE(e.what);
    const json::Value record = Record(e, c.shows);
    ASSERT_EQ(record.kind, json::Kind::Object);
    const std::string shows = RowText(e, record);
    Go(e.tab, e.steps);
    if (HasFatalFailure()) return;
    // The list's read, held back from before the save on.
    const std::string read = ListRead(e);
    const size_t reads = h.service.Journal(read).Size();
    h.service.HoldRead(read);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForService([&] { return h.service.Journal(read).Size() > reads; }));
    Open(e, shows);
    if (HasFatalFailure()) return;
    Make(c.edit);
    PressSave(e.save, e.toast);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(h.ReleaseHeld());
    ASSERT_TRUE(h.WaitForQuiet());
    Open(e, shows);
    if (HasFatalFailure()) return;
    Shows(c.edit);
    // The editor, and the items' dialog under it, close.
    h.ui.Press(ui::Key::Escape);
    h.ui.Press(ui::Key::Escape);
    h.ui.Settle();
  }
}

// After a save whose read again fails: the failure is said, and the row shows what was saved.
TEST_F(SavedEdits, ASaveWhoseReadAgainFailsSaysSoAndTheRowKeepsWhatWasSaved) {
  SignedIn();
  if (HasFatalFailure()) return;
  Go(kProxy.tab);
  if (HasFatalFailure()) return;
  Open(kProxy, kSetup);
  if (HasFatalFailure()) return;
  Make({"Notes (optional)", "Saved before a failed read"});
  h.service.FailRead(ListRead(kProxy), "Application data is offline");
  PressSave(kProxy.save, kProxy.toast);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(h.WaitForText("Application data is offline")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Saved before a failed read")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasItem("Retry"));
}

}  // namespace saved_edits
