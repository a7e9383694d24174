// An edit changes at the service what the user changed and nothing else, whatever the editor's
// copy of the record says. A table over every editor opened from a list row whose request changes
// only the members it carries, run against devservice, a test a row:
//   - another client changes the record after the list was read; the user edits another field
//     and saves: the other client's value stays;
//   - the service holds a text with spaces and a line end at its edges; the user takes them off
//     and saves: "updated" is said, and the service holds the trimmed text.
// Each kind of row is a list of steps over an `Editor` (the way to it from the dashboard, its
// save), so that another kind of row can take the same editors.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "open_steps.h"
#include "support/named_by_what.h"
#include "ui/context_internal.h"

namespace saved_edits {

using apptest::AppHarness;

constexpr const char* kNebula = "/api/applications/1";

class EditorSteps;
using Step = std::function<void(EditorSteps&)>;

// An editor opened from a list row.
struct Editor {
  const char* what;
  // The list the record is read from, below the application: "/manage" (the application data,
  // whose list `list` is) or another path whose answer holds `list`.
  const char* read;
  const char* list;
  // The member that names the record at devservice's "stored" control: "record" (a list row's
  // data) or "customer".
  const char* stored_as;
  // Another client's request path for the record, below the application, before the record's
  // key; and what that request carries besides the record's members (the chat's message limit).
  const char* path;
  const char* key;
  const char* beside = "{}";
  // A person's way to the editor: the tab and the steps to the list; the member whose text the
  // record's row shows, the control in that row and the menu's item; the editor's title.
  const char* tab = "";
  std::vector<const char*> steps = {};
  const char* row = "";
  const char* control = "";
  const char* item = "";
  const char* title = "";
  // The save button and its toast.
  const char* save = "";
  const char* toast = "";
  // A member the record the editor opens on holds (not empty), where it is chosen as the first.
  const char* having = "";
};

const Editor kProxy = {"file proxy", "/manage", "file_proxies", "record", "/file-proxies/", "id",
                       "{}", "Files", {}, "url", "Edit", "", "Edit file proxy", "Save",
                       "File proxy updated"};
const Editor kGlobal = {"global variable", "/manage", "variables", "record", "/variables/",
                        "name", "{}", "Variables", {}, "name", "menu", "Edit",
                        "Edit global variable", "Save", "Variable updated"};
const Editor kDefinition = {"user variable definition", "/manage", "user_variable_definitions",
                            "record", "/user-variable-definitions/", "name", "{}", "Variables",
                            {}, "name", "menu", "Edit", "Edit user variable definition", "Save",
                            "Variable updated"};
const Editor kDataVariable = {"data variable", "/manage", "data_variables", "record",
                              "/data-variables/", "id", "{}", "Variables", {}, "name", "Edit", "",
                              "Edit data variable", "Save", "Data variable updated"};
const Editor kPattern = {"chat pattern", "/chat", "blocked_patterns", "record", "/chat/filters/",
                         "id", R"({"limit": 50})", "Chat", {"Filters (4)"}, "pattern", "menu",
                         "Edit", "Edit blocked pattern", "Save", "Chat filter saved"};
const Editor kCustomer = {"customer", "/customers?page=1&limit=50", "customer_accounts",
                          "customer", "/customers/", "id", "{}", "Users", {}, "username", "menu",
                          "Edit user", "Edit user", "Save changes", "User updated"};
const Editor kCustomerNote = {"customer note", "/customers?page=1&limit=50", "customer_accounts",
                              "customer", "/customers/", "id", "{}", "Users", {}, "username",
                              "menu", "Edit note", "User note", "Save", "Note updated",
                              "note"};

// The value at a dotted path of a record (a step into a list is an index); Null where none is.
json::Value At(const json::Value& record, const std::string& path) {
  const json::Value* at = &record;
  for (const std::string& step : SplitString(path, '.', false)) {
    at = at->kind == json::Kind::Array ? &at->At(std::stoul(step)) : &at->Get(step);
  }
  return *at;
}

// Sets the value at a dotted path of a record, every step of which is there.
void SetAt(json::Value& record, const std::string& path, json::Value value) {
  json::Value* at = &record;
  for (const std::string& step : SplitString(path, '.', false)) {
    at = at->kind == json::Kind::Array ? &at->array.at(std::stoul(step)) : &(*at)[step];
  }
  *at = std::move(value);
}

// A record of the service as the owner reads it, and the steps of a person in the program.
class EditorSteps {
 public:
  virtual ~EditorSteps() { h.Stop(); }

  // What the service answers the owner.
  json::Value Owner(const std::string& path) {
    const svc::Reply reply = h.service.Api("GET", path, {}, Token());
    EXPECT_EQ(reply.status, 200) << path << " " << reply.body.Dump();
    return reply.body;
  }
  // The record the editor edits as the service holds it now: at the first read the first of its
  // list whose `row` member holds `shows` (Trim), or the first with what the editor needs where
  // `shows` is empty; the one of the same id after.
  json::Value Record(const Editor& e, const std::string& shows) {
    const json::Value answer = Owner(std::string(kNebula) + e.read);
    const json::Value& in = answer.Get("data").kind == json::Kind::Object ? answer.Get("data")
                                                                           : answer;
    const json::Value& list = in.Get(e.list).Get("entries").kind == json::Kind::Array
                                  ? in.Get(e.list).Get("entries")
                                  : in.Get(e.list);
    for (const json::Value& r : list.array) {
      const bool chosen = !id_.empty()  ? r.Get("id").ToString() == id_
                          : shows.empty() ? !*e.having || !r.Get(e.having).ToString().empty()
                                          : Trim(r.Get(e.row).AsString()) == shows;
      if (!chosen) continue;
      id_ = r.Get("id").ToString();
      return r;
    }
    ADD_FAILURE() << e.what << " " << shows << " (id " << id_ << ") not in " << list.Dump();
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
  // The record's member at `path` stored as `value`, past the API's checks.
  void Store(const Editor& e, const json::Value& record, const std::string& path,
             json::Value value) {
    const size_t dot = path.find('.');
    const std::string top = path.substr(0, dot);
    json::Value member = std::move(value);
    if (dot != std::string::npos) {
      json::Value whole = record.Get(top);
      SetAt(whole, path.substr(dot + 1), std::move(member));
      member = std::move(whole);
    }
    json::Value body = json::Value::Object();
    body.Set(e.stored_as, record.Get("id"));
    body["set"].Set(top, std::move(member));
    const svc::Reply reply = h.service.Control("POST", "stored", body.Dump());
    ASSERT_EQ(reply.status, 200) << body.Dump() << " " << reply.body.Dump();
  }

  // From the dashboard to the list the editor is opened from, with every read it makes answered.
  void ToTheList(const Editor& e) {
    tabtest::OpenTheList(h, e.tab, e.steps);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
  }
  // Opens the editor from the row that shows `shows`.
  void Open(const Editor& e, const std::string& shows) {
    InRowShowing(shows, e.control);
    if (::testing::Test::HasFatalFailure()) return;
    if (*e.item) h.ui.Click(e.item);
    ASSERT_TRUE(h.WaitForText(e.title)) << h.ui.DescribeFrame();
  }
  // Opens the editor from the row that shows `shows`, takes the user's steps in it and saves.
  void EditAndSave(const Editor& e, const std::string& shows, const Step& edit) {
    Open(e, shows);
    if (::testing::Test::HasFatalFailure()) return;
    edit(*this);
    Save(e);
  }
  // Presses the editor's save and waits for its toast and the reads that follow.
  void Save(const Editor& e) {
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.ClearToastsShown();
    h.Press(e.save);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(e.toast) >= 1; }))
        << "no \"" << e.toast << "\"" << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
  }

  AppHarness h;

 private:
  // Clicks `label` in the row of the first text drawn that holds `shows` (a text held with edge
  // spaces is drawn with them), rolled into view clear of the toasts.
  void InRowShowing(const std::string& shows, const char* label) {
    const uitest::DrawnText* anchor = nullptr;
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      const std::vector<const uitest::DrawnText*> found = h.ui.TextsContaining(shows);
      anchor = found.empty() ? nullptr : found.front();
      return anchor != nullptr;
    })) << "no row shows " << shows << h.ui.DescribeFrame();
    const float y = anchor->rect.y + anchor->rect.h / 2;
    const std::vector<const ui::RecordedItem*> all = h.ui.FindAll(label);
    int nth = -1;
    for (size_t i = 0; i < all.size() && nth < 0; ++i) {
      if (y >= all[i]->rect.y && y <= all[i]->rect.y + all[i]->rect.h) nth = static_cast<int>(i);
    }
    ASSERT_GE(nth, 0) << "no " << label << " in the row of " << shows << h.ui.DescribeFrame();
    h.Press(label, nth);
  }

  // The owner's session at the service, as another client of the same account holds it.
  const std::string& Token() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return token_;
  }

  std::string token_;
  std::string id_;  // the record's, once read
};

// What the user does in the editor: the text typed into a field (in the row that shows a text).
Step Typed(const char* field, const char* text) {
  return [=](EditorSteps& f) { f.h.ui.TypeInto(field, text); };
}
Step TypedInRow(const char* row, const char* field, const char* text) {
  return [=](EditorSteps& f) { f.h.ui.TypeIntoRow(row, field, text); };
}

// The dashboard of the demo application.
void SignedIn(EditorSteps& f) {
  ASSERT_TRUE(f.h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(f.h.OpenApplication("Nebula Launcher"));
}

// ---- Another client's change stays ----

struct ChangedElsewhere {
  const char* what;
  const Editor* editor;
  const char* shows;    // what the record's row shows; empty: the first record of the list
  const char* members;  // what the other client changes, after the list was read
  Step edit;            // what the user changes in the editor
  const char* edited;   // the member the user changed and the value it then holds (JSON text)
  const char* value;
};

void PrintTo(const ChangedElsewhere& c, std::ostream* out) { *out << c.what; }

class AnotherClientsChange : public EditorSteps,
                             public ::testing::TestWithParam<ChangedElsewhere> {};

TEST_P(AnotherClientsChange, StaysWhenTheUserSavesAnotherField) {
  const ChangedElsewhere& c = GetParam();
  const Editor& e = *c.editor;
  SignedIn(*this);
  if (HasFatalFailure()) return;
  const json::Value first = Record(e, c.shows);
  ASSERT_EQ(first.kind, json::Kind::Object);
  const std::string shows = Trim(first.Get(e.row).AsString());
  ToTheList(e);
  if (HasFatalFailure()) return;
  ChangeElsewhere(e, first, c.members);
  if (HasFatalFailure()) return;
  EditAndSave(e, shows, c.edit);
  if (HasFatalFailure()) return;
  const json::Value after = Record(e, shows);
  for (const json::Value::Member& m : json::Parse(c.members).members) {
    EXPECT_EQ(At(after, m.first).Dump(), m.second.Dump())
        << "the other client's " << m.first << " was undone";
  }
  EXPECT_EQ(At(after, c.edited).Dump(), c.value) << "the user's edit did not land";
}

// The user variable definition's editor has one field the user can change (its default; the name
// is fixed), so it has no row here.
const ChangedElsewhere kChangedElsewhere[] = {
    {"file proxy", &kProxy, "https://downloads.example.com/nebula-launcher/setup.exe",
     R"({"url": "https://mirror.example.com/nebula-launcher/setup.exe"})",
     Typed("Notes (optional)", "Signed build"), "notes", R"("Signed build")"},
    {"global variable", &kGlobal, "latest_version", R"({"value": "2.5.0"})",
     Typed("Note (optional)", "Read at start"), "note", R"("Read at start")"},
    {"data variable", &kDataVariable, "products", R"({"portal_access": false})",
     Typed("##arraykey", "catalogue"), "schema.arrayKey", R"("catalogue")"},
    {"chat pattern", &kPattern, "bad\\s*word", R"({"notes": "Slurs", "active": false})",
     Typed("Flags", "is"), "flags", R"("is")"},
    {"customer", &kCustomer, "", R"({"email": "elsewhere@example.org"})",
     Typed("Username", "renamed_here"), "username", R"("renamed_here")"},
    {"customer note", &kCustomerNote, "", R"({"email": "elsewhere@example.org"})",
     Typed("##note", "Asked for a refund"), "note", R"("Asked for a refund")"},
};

INSTANTIATE_TEST_SUITE_P(Editors, AnotherClientsChange, ::testing::ValuesIn(kChangedElsewhere),
                         testparam::NamedByWhat());

// ---- Edge spaces taken off a text ----

struct EdgesOff {
  const char* what;
  const Editor* editor;
  const char* shows;   // what the record's row shows; empty: the first record of the list
  const char* member;  // the text's member (a dotted path)
  const char* held;    // the text as the service holds it
  Step edit;           // the user takes the edges off
  const char* saved;   // the text the service then holds
  // Holds the text through another client's request (members as JSON text, "@" the text),
  // where the service keeps it as sent, rather than stored past the API's checks.
  const char* through_the_api = "";
};

void PrintTo(const EdgesOff& c, std::ostream* out) { *out << c.what; }

class EdgeSpacesTakenOff : public EditorSteps, public ::testing::TestWithParam<EdgesOff> {};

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
    Store(e, first, c.member, c.held);
  }
  if (HasFatalFailure()) return;
  const json::Value held = Record(e, c.shows);
  ASSERT_EQ(At(held, c.member).AsString(), c.held);
  const std::string shows = Trim(held.Get(e.row).AsString());
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  ToTheList(e);
  if (HasFatalFailure()) return;
  EditAndSave(e, shows, c.edit);
  if (HasFatalFailure()) return;
  EXPECT_EQ(At(Record(e, shows), c.member).Dump(), json::Value(c.saved).Dump())
      << "\"updated\" was said, and the service kept the text with its edges";
}

const EdgesOff kEdgesOff[] = {
    {"file proxy URL", &kProxy, "https://downloads.example.com/nebula-launcher/setup.exe", "url",
     "  https://downloads.example.com/nebula-launcher/setup.exe\n",
     Typed("File URL", "https://downloads.example.com/nebula-launcher/setup.exe"),
     "https://downloads.example.com/nebula-launcher/setup.exe"},
    {"file proxy notes", &kProxy, "https://downloads.example.com/nebula-launcher/setup.exe",
     "notes", " Signed build \n", Typed("Notes (optional)", "Signed build"), "Signed build"},
    {"global variable name", &kGlobal, "latest_version", "name", " latest_version\n",
     Typed("Name", "latest_version"), "latest_version"},
    {"global variable value", &kGlobal, "latest_version", "value", "2.4.1 \n",
     Typed("Value", "2.4.1"), "2.4.1", R"({"value": "@"})"},
    {"global variable note", &kGlobal, "latest_version", "note", "  Read at start\n",
     Typed("Note (optional)", "Read at start"), "Read at start"},
    {"user variable default", &kDefinition, "theme", "default_value", " dark\n",
     Typed("Default value", "dark"), "dark", R"({"default_value": "@"})"},
    {"data variable array key", &kDataVariable, "products", "schema.arrayKey", " items \n",
     Typed("##arraykey", "items"), "items"},
    {"data variable field name", &kDataVariable, "products", "schema.itemSchema.fields.0.name",
     " title\n", TypedInRow("title", "##fname", "title"), "title"},
    {"chat pattern", &kPattern, "bad\\s*word", "pattern", " bad\\s*word\n",
     Typed("Pattern (regular expression)", "bad\\s*word"), "bad\\s*word"},
    {"chat pattern flags", &kPattern, "bad\\s*word", "flags", "i \n", Typed("Flags", "i"), "i"},
    {"chat pattern notes", &kPattern, "bad\\s*word", "notes", " Common insult\n",
     Typed("Notes (optional)", "Common insult"), "Common insult"},
    {"customer username", &kCustomer, "", "username", " edge_user \n",
     Typed("Username", "edge_user"), "edge_user"},
    {"customer email", &kCustomer, "", "email", " edge@example.org\n",
     Typed("Email", "edge@example.org"), "edge@example.org"},
    {"customer variable", &kCustomer, "", "variables.0.value", " light\n",
     TypedInRow("theme", "##val", "light"), "light",
     R"({"user_variables": [{"name": "theme", "value": "@"}]})"},
    {"customer note", &kCustomerNote, "", "note", "  Asked for a refund \n",
     Typed("##note", "Asked for a refund"), "Asked for a refund"},
};

INSTANTIATE_TEST_SUITE_P(Editors, EdgeSpacesTakenOff, ::testing::ValuesIn(kEdgesOff),
                         testparam::NamedByWhat());

}  // namespace saved_edits
