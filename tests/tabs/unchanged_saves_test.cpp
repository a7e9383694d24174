// A save changes at the service only what the user changed. Every editor and form that saves is
// opened on devservice's demo data and saved with nothing changed (or with the one field a case
// names changed); the record it saves is read from devservice before and after, and compared
// member by member. Beside them, the records that once lost something: a disabled chat pattern, a
// pattern's notes cleared, a global variable held as a JSON object, a default held as JSON false,
// and an item imported with a list, a record and a member its guessed schema does not list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app_harness.h"
#include "editor_steps.h"
#include "core/json.h"
#include "core/text.h"
#include "odd_record_steps.h"
#include "open_steps.h"
#include "tabs/collaborators/permission_catalogue.h"
#include "ui/context_internal.h"

namespace {

using apptest::AppHarness;

constexpr const char* kNebula = "/api/applications/1";

class UnchangedSaves;

struct SaveCase {
  const char* what;
  // The record the editor saves, as devservice holds it now; it may choose which one first.
  std::function<json::Value(UnchangedSaves&)> record;
  // From the application's dashboard: opens the editor, changes what the case changes, saves,
  // and waits for the save's toast.
  std::function<void(UnchangedSaves&)> save;
  // The members (dotted paths in the record) the save changes; none for a save of nothing.
  std::vector<std::string> changed;
  // Run before the record is first read: makes the record the case is about.
  std::function<void(UnchangedSaves&)> setup = {};
  // For an editor that saves its record whole: the record as the editor reads it, which its save
  // writes out in full (a member left out as its default).
  std::function<void(json::Value&)> as_read = {};
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.what; }

// Members the service keeps for itself: when a record was saved, and how often.
const std::set<std::string> kKeptAside = {"updated_at", "updated_by", "version"};

// The dotted paths at which two records differ, members kept aside left out.
void Differences(const json::Value& before, const json::Value& after, const std::string& path,
                 std::vector<std::string>* out) {
  const auto below = [&](const std::string& step) { return path.empty() ? step : path + "." + step; };
  if (before.kind == json::Kind::Object && after.kind == json::Kind::Object) {
    for (const json::Value::Member& m : before.members) {
      if (kKeptAside.count(m.first)) continue;
      const json::Value* other = after.Find(m.first);
      if (!other) {
        out->push_back(below(m.first));
      } else {
        Differences(m.second, *other, below(m.first), out);
      }
    }
    for (const json::Value::Member& m : after.members) {
      if (!kKeptAside.count(m.first) && !before.Find(m.first)) out->push_back(below(m.first));
    }
    return;
  }
  if (before.kind == json::Kind::Array && after.kind == json::Kind::Array &&
      before.Size() == after.Size()) {
    for (size_t i = 0; i < before.Size(); ++i) {
      Differences(before.At(i), after.At(i), below(std::to_string(i)), out);
    }
    return;
  }
  if (before.Dump() != after.Dump()) out->push_back(path.empty() ? "(the record)" : path);
}

// Drops the members that hold false, 0 or nothing: read as left out.
void DropEmpty(json::Value& value) {
  std::vector<std::string> empty;
  for (json::Value::Member& m : value.members) {
    if (m.second.kind == json::Kind::Object) DropEmpty(m.second);
    const bool none = (m.second.kind == json::Kind::Bool && !m.second.boolean) ||
                      (m.second.kind == json::Kind::Number && m.second.number == 0) ||
                      (m.second.kind == json::Kind::Object && m.second.members.empty()) ||
                      (m.second.kind == json::Kind::Array && m.second.array.empty());
    if (none) empty.push_back(m.first);
  }
  for (const std::string& member : empty) value.Remove(member);
}

// A collaborator's set as the editor reads it: the coarse keys as the rights they stand for, and
// a right not granted, a count of 0 or no prefixes as left out.
void PermissionsAsRead(json::Value& collaborator) {
  json::Value& set = collaborator["permissions"];
  NormalisePermissions(set);
  DropEmpty(set);
}

class UnchangedSaves : public ::testing::TestWithParam<SaveCase>, public tabtest::EditorSteps {
 public:
  ~UnchangedSaves() override {
    h.Stop();
    for (const std::string& f : files_) std::remove(f.c_str());
  }

  // The text of the first unredeemed key of the list's first page with a subscription type (and
  // a note): one the key editors open on.
  std::string UnredeemedKey(bool with_note) {
    const json::Value page = Owner(std::string(kNebula) + "/keys?page=1&limit=25");
    for (const json::Value& k : page.Get("keys").array) {
      if (k.Get("redeemed_by").kind == json::Kind::Null && k.Get("subscription_types").Size() > 0 &&
          (!with_note || !k.Get("notes").AsString().empty())) {
        return k.Get("key").AsString();
      }
    }
    ADD_FAILURE() << "no such key on the first page: " << page.Dump();
    return {};
  }
  json::Value Pattern(const std::string& text) {
    return Where(Owner(std::string(kNebula) + "/chat").Get("blocked_patterns"), "pattern", text);
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path =
        ::testing::TempDir() + "vd_saves_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }

  std::vector<std::string> files_;
};

TEST_P(UnchangedSaves, TheServiceHoldsWhatItHeldButForWhatTheUserChanged) {
  const SaveCase& c = GetParam();
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  if (c.setup) {
    c.setup(*this);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(h.WaitForQuiet());
  }
  json::Value before = c.record(*this);
  ASSERT_EQ(before.kind, json::Kind::Object) << before.Dump();
  c.save(*this);
  if (HasFatalFailure()) return;
  json::Value after = c.record(*this);
  if (c.as_read) {
    c.as_read(before);
    c.as_read(after);
  }
  std::vector<std::string> changed;
  Differences(before, after, "", &changed);
  std::string seen;
  for (const std::string& path : changed) {
    seen += "\n  " + path + ": " + tabtest::ValueAt(before, path) + " -> " + tabtest::ValueAt(after, path);
  }
  EXPECT_EQ(JoinStrings(changed, ", "), JoinStrings(c.changed, ", ")) << seen;
}

// Fifty items with a list, a record and a member every item has, and a fifty-first with a member
// the others lack: what the import guesses its schema from stops at the fiftieth.
std::string ItemsToImport() {
  json::Value items = json::Value::FromStringList({});
  for (int n = 1; n <= 51; ++n) {
    json::Value item = json::Value::Object();
    item.Set("title", "Item " + std::to_string(n));
    for (const json::Value::Member& m :
         json::Parse(R"({"tags": ["new", "sale"], "meta": {"color": "red", "sizes": [1, 2]},
                         "stock": 3})")
             .members) {
      item.Set(m.first, m.second);
    }
    if (n == 51) item.Set("extra", "kept as it is");
    items.Push(std::move(item));
  }
  return items.Dump();
}

// The record at a path of the service, or its member.
std::function<json::Value(UnchangedSaves&)> Answer(std::string path, const char* member = "") {
  return [path, member](UnchangedSaves& f) {
    const json::Value answer = f.Owner(path);
    return *member ? answer.Get(member) : answer;
  };
}
std::function<json::Value(UnchangedSaves&)> DataRecord(const char* list, const char* member,
                                                        std::string text) {
  return [=](UnchangedSaves& f) { return f.DataRecord(list, member, text); };
}
std::function<json::Value(UnchangedSaves&)> DataVariable(std::string name) {
  return [name](UnchangedSaves& f) { return f.DataVariable(name); };
}
std::function<json::Value(UnchangedSaves&)> Pattern(std::string text) {
  return [text](UnchangedSaves& f) { return f.Pattern(text); };
}
// An unredeemed key of the first page (with a note), chosen at the first read.
std::function<json::Value(UnchangedSaves&)> Key(bool with_note) {
  return [with_note](UnchangedSaves& f) {
    if (f.picked.empty()) f.picked = f.UnredeemedKey(with_note);
    return f.Owner(std::string(kNebula) + "/keys?limit=100&search=" + UrlEncode(f.picked))
        .Get("keys")
        .At(0);
  };
}
// The first customer of the first page (with a note), chosen at the first read.
std::function<json::Value(UnchangedSaves&)> Customer(bool with_note) {
  return [with_note](UnchangedSaves& f) { return f.PickedCustomer(with_note); };
}

// A person's way to a save: the tab and the steps to the editor; in the row of `row` (the record
// the case chose when empty) the control `control`, then the menu's `item`; the editor's title;
// the text typed into `field`; the save button and its toast. What is empty is not done.
struct Steps {
  const char* tab;
  std::vector<const char*> steps;
  const char* row;
  const char* control;
  const char* item;
  const char* title;
  const char* button;
  const char* toast;
  const char* field = "";
  const char* typed = "";
};

std::function<void(UnchangedSaves&)> Through(Steps s) {
  return [s](UnchangedSaves& f) {
    if (*s.tab) f.Go(s.tab, s.steps);
    if (*s.control) {
      f.InRow(*s.row ? s.row : f.picked, s.control);
      if (::testing::Test::HasFatalFailure()) return;
    }
    if (*s.item) f.h.ui.Click(s.item);
    if (*s.title) {
      ASSERT_TRUE(f.h.WaitForText(s.title)) << f.h.ui.DescribeFrame();
    }
    if (*s.field) f.h.ui.TypeInto(s.field, s.typed);
    f.Save(s.button, s.toast);
  };
}

const SaveCase kCases[] = {
    {"key", Key(false),
     Through({"Keys", {}, "", "menu", "Edit key", "Upgrade only", "Save", "Key updated"}), {}},
    {"key note", Key(true),
     Through({"Keys", {}, "", "menu", "Edit note", "Key note", "Save", "Note updated"}), {}},
    {"customer", Customer(false),
     Through({"Users", {}, "", "menu", "Edit user", "Edit user", "Save changes", "User updated"}),
     {}},
    {"customer note", Customer(true),
     Through({"Users", {}, "", "menu", "Edit note", "", "Save", "Note updated"}), {}},
    {"customer note held with edge spaces", Customer(true),
     Through({"Users", {}, "", "menu", "Edit note", "", "Save", "Note updated"}), {},
     [](UnchangedSaves& f) { f.Store("customer", Customer(false)(f), "note", " Called back\n"); }},
    {"site integration",
     [](UnchangedSaves& f) {
       return tabtest::EditorSteps::Where(
           f.Owner(std::string(kNebula) + "/access-key-integrations").Get("integrations"),
           "hostname", "nebula.example.com");
     },
     Through({"Access Keys", {}, "Nebula website", "Edit", "", "Edit site integration",
              "Save integration", "Site integration saved"}),
     {}},
    {"key policy",
     [](UnchangedSaves& f) {
       return tabtest::EditorSteps::Where(
           f.Owner(std::string(kNebula) + "/access-key-policies").Get("policies"), "name",
           "Trial download");
     },
     Through({"Access Keys", {"Policies"}, "Trial download", "Edit", "", "Edit key policy",
              "Save policy", "Access key policy saved"}),
     {}},
    {"collaborator",
     [](UnchangedSaves& f) {
       return tabtest::EditorSteps::Where(
           f.Owner(std::string(kNebula) + "/collaborators").Get("collaborators"), "username",
           "alice");
     },
     Through({"Collaborators", {}, "alice", "menu", "Edit permissions",
              "Edit permissions \xE2\x80\x94 alice", "Save permissions", "Permissions updated"}),
     {}, {}, PermissionsAsRead},
    {"collaborator with a legacy right",
     [](UnchangedSaves& f) {
       return tabtest::EditorSteps::Where(
           f.Owner(std::string(kNebula) + "/collaborators").Get("collaborators"), "username",
           "bob");
     },
     Through({"Collaborators", {}, "bob", "menu", "Edit permissions",
              "Edit permissions \xE2\x80\x94 bob", "Save permissions", "Permissions updated"}),
     {}, {}, PermissionsAsRead},
    {"bonus rules", Answer(std::string(kNebula) + "/app-api-settings", "settings"),
     Through({"Subscriptions", {}, "", "", "", "", "Save bonus rules", "Bonus rules saved"}), {}},
    {"subscription type", DataRecord("subscriptions", "name", "pro"),
     Through({"Subscriptions", {}, "pro", "menu", "Edit", "Edit subscription type", "Save",
              "Subscription updated"}),
     {}},
    {"file proxy",
     DataRecord("file_proxies", "url", "https://downloads.example.com/nebula-launcher/setup.exe"),
     Through({"Files", {}, "https://downloads.example.com/nebula-launcher/setup.exe", "Edit", "",
              "Edit file proxy", "Save", "File proxy updated"}),
     {}},
    {"file proxy with members left out",
     DataRecord("file_proxies", "url", "https://downloads.example.com/nebula-launcher/notes.pdf"),
     Through({"Files", {}, "https://downloads.example.com/nebula-launcher/notes.pdf", "Edit", "",
              "Edit file proxy", "Save", "File proxy updated"}),
     {}},
    {"global variable", DataRecord("variables", "name", "download_url"),
     Through({"Variables", {}, "download_url", "menu", "Edit", "Edit global variable", "Save",
              "Variable updated"}),
     {}},
    {"global variable held as an object, its note changed",
     DataRecord("variables", "name", "feature_flags"),
     Through({"Variables", {}, "feature_flags", "menu", "Edit", "Edit global variable", "Save",
              "Variable updated", "Note (optional)", "Switches the launcher reads at start"}),
     {"note"}},
    {"user variable whose default is false",
     DataRecord("user_variable_definitions", "name", "newsletter"),
     Through({"Variables", {}, "newsletter", "menu", "Edit", "Edit user variable definition",
              "Save", "Variable updated"}),
     {}},
    {"user variable whose default is a number",
     DataRecord("user_variable_definitions", "name", "max_devices"),
     Through({"Variables", {}, "max_devices", "menu", "Edit", "Edit user variable definition",
              "Save", "Variable updated"}),
     {}},
    {"data variable", DataVariable("products"),
     Through({"Variables", {}, "products", "Edit", "", "Edit data variable", "Save",
              "Data variable updated"}),
     {}},
    {"data variable holding one object", DataVariable("launcher_settings"),
     Through({"Variables", {}, "launcher_settings", "Edit", "", "Edit data variable", "Save",
              "Data variable updated"}),
     {}},
    {"item", DataVariable("products"),
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("products", "Items (8)");
       ASSERT_TRUE(f.h.WaitForText("Manage items: products"));
       Through({"", {}, "#1  Starter Pack", "edit", "", "Edit item #1", "Save changes",
                "Item updated!"})(f);
     },
     {}},
    {"item imported with a list, a record and a member its schema does not list",
     DataVariable("imported"),
     [](UnchangedSaves& f) {
       f.InRow("imported", "Items (51)");
       ASSERT_TRUE(f.h.WaitForText("Manage items: imported"));
       f.h.ui.TypeInto("##isearch", "kept as it is");
       Through({"", {}, "#51  Item 51", "edit", "", "Edit item #51", "Save changes",
                "Item updated!"})(f);
     },
     {},
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.h.Press("Add##data");
       ASSERT_TRUE(f.h.WaitForText("Add data variable"));
       f.h.ui.TypeInto("Name", "imported");
       f.h.files.answers.push_back(f.WriteFile("imported.json", ItemsToImport()));
       f.h.ui.Click("Import items from file...");
       ASSERT_TRUE(f.h.WaitForText("Loaded 51 item(s) under \"items\" with 4 detected field(s)"))
           << f.h.ui.DescribeFrame();
       f.Save("Save", "Data variable created");
     }},
    {"API responses",
     [](UnchangedSaves& f) {
       json::Value out = json::Value::Object();
       const json::Value answer =
           f.Owner(std::string(kNebula) + "/application-api/responses?view=items");
       for (const json::Value& r : answer.Get("responses").Get("items").array) {
         out.Set(r.Get("key").AsString(), r);
       }
       return out;
     },
     Through({"API Responses", {}, "", "", "", "", "Save", "API responses saved"}), {}},
    {"chat pattern", Pattern("bad\\s*word"),
     Through({"Chat", {"Filters (4)"}, "Common insult", "menu", "Edit", "Edit blocked pattern",
              "Save", "Chat filter saved"}),
     {}},
    {"disabled chat pattern, its notes changed", Pattern("(cheap|free)\\s+keys?"),
     Through({"Chat", {"Filters (4)"}, "Key resellers", "menu", "Edit", "Edit blocked pattern",
              "Save", "Chat filter saved", "Notes (optional)", "Key resellers, paused"}),
     {"notes"}},
    {"chat pattern, its notes cleared", Pattern("discord\\.gg/\\w+"),
     Through({"Chat", {"Filters (4)"}, "Invite links", "menu", "Edit", "Edit blocked pattern",
              "Save", "Chat filter saved", "Notes (optional)", ""}),
     {"notes"}},
    {"HWID settings", Answer(std::string(kNebula) + "/hwid-settings", "settings"),
     Through({"HWID", {}, "", "", "", "", "Save settings", "HWID settings saved"}), {}},
    {"Portal settings", Answer("/api/admin/applications/1/1/portal-settings", "settings"),
     Through({"Portal", {}, "", "", "", "", "Save", "Portal settings saved"}), {}},
    {"OAuth", Answer("/api/applications/1/1/oauth-config"),
     Through({"Portal", {"OAuth"}, "", "", "", "", "Save OAuth", "OAuth settings saved"}), {}},
    {"Discord", Answer(std::string(kNebula) + "/discord-config", "config"),
     Through({"Portal", {"Discord"}, "", "", "", "", "Save", "Discord settings saved"}), {}},
    {"API settings", Answer(std::string(kNebula) + "/app-api-settings", "settings"),
     Through({"Settings", {}, "", "", "", "", "Save API settings", "App API settings saved"}),
     {}},
    {"banner", Answer("/api/admin/applications/1/1/banner", "banner"),
     Through({"Forum", {}, "", "", "", "", "Save banner", "Banner settings saved"}), {}},
    {"badges", Answer(std::string(kNebula) + "/badges"),
     Through({"Forum", {"Badges"}, "", "", "", "", "Save all", "Badge definitions saved"}), {}},
};

INSTANTIATE_TEST_SUITE_P(Editors, UnchangedSaves, ::testing::ValuesIn(kCases),
                         tabtest::NamedByWhat());

}  // namespace
