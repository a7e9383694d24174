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
#include "core/json.h"
#include "core/text.h"
#include "odd_record_steps.h"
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

// The value at a dotted path, as JSON text; "left out" where there is none.
std::string Shown(const json::Value& record, const std::string& path) {
  const json::Value* at = &record;
  for (const std::string& step : SplitString(path, '.', false)) {
    at = at->kind == json::Kind::Array
             ? (std::stoul(step) < at->Size() ? &at->At(std::stoul(step)) : nullptr)
             : at->Find(step);
    if (!at) return "left out";
  }
  return at->Dump();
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

class UnchangedSaves : public ::testing::TestWithParam<SaveCase> {
 public:
  ~UnchangedSaves() override {
    h.Stop();
    for (const std::string& f : files_) std::remove(f.c_str());
  }

  // What the service answers the owner.
  json::Value Owner(const std::string& path) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", path, {}, token_);
    EXPECT_EQ(reply.status, 200) << path << " " << reply.body.Dump();
    return reply.body;
  }
  // The first element of a list whose member holds the text.
  static json::Value Where(const json::Value& list, const char* member, const std::string& text) {
    for (const json::Value& item : list.array) {
      if (item.Get(member).ToString() == text) return item;
    }
    ADD_FAILURE() << "no " << member << " " << text << " in " << list.Dump();
    return json::Value();
  }
  // A record of the application data, by its member.
  json::Value DataRecord(const char* list, const char* member, const std::string& text) {
    const json::Value answer = Owner(std::string(kNebula) + "/manage");
    const json::Value& rows = answer.Get("data").Get(list);
    return Where(rows.Get("entries").kind == json::Kind::Array ? rows.Get("entries") : rows,
                 member, text);
  }
  // A data variable with its document read, so that it compares member by member.
  json::Value DataVariable(const std::string& name) {
    json::Value row = DataRecord("data_variables", "name", name);
    row.Set("value", json::Parse(row.Get("value").AsString()));
    return row;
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

  // The sidebar's row, then each step: a control, else the section bar's entry (the drawn text
  // furthest right: the navigation may carry the same word).
  void Go(const char* tab, const std::vector<const char*>& steps = {}) {
    h.ui.Click(tab, 0);
    for (const char* step : steps) {
      ASSERT_TRUE(h.WaitForQuiet());
      if (h.ui.HasItem(step)) {
        h.ui.Click(step);
        continue;
      }
      const uitest::DrawnText* entry = nullptr;
      for (const uitest::DrawnText* t : h.ui.TextsContaining(step)) {
        if (t->text == step && (!entry || t->rect.x > entry->rect.x)) entry = t;
      }
      ASSERT_NE(entry, nullptr) << step << h.ui.DescribeFrame();
      h.ui.ClickAt(Vec2{entry->rect.x + entry->rect.w / 2, entry->rect.y + entry->rect.h / 2});
    }
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
  }
  // Clicks label in the row that shows row_text, rolled into view clear of the toasts.
  void InRow(const std::string& row_text, const char* label) {
    ASSERT_TRUE(h.WaitForText(row_text)) << h.ui.DescribeFrame();
    const ui::RecordedItem* item = h.ui.FindInRow(row_text, label);
    ASSERT_NE(item, nullptr) << "no " << label << " in the row of " << row_text
                             << h.ui.DescribeFrame();
    const std::vector<const ui::RecordedItem*> all = h.ui.FindAll(label);
    int nth = 0;
    while (nth < static_cast<int>(all.size()) && all[static_cast<size_t>(nth)] != item) ++nth;
    h.DismissToasts();
    h.ui.ScrollIntoView(label, nth);
    h.ui.Wait(0.5);
    h.ui.ClickInRow(row_text, label);
  }
  // Presses the save button and waits for its toast and the reads that follow.
  void Save(const char* button, const char* toast) {
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.ClearToastsShown();
    h.Press(button);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(toast) >= 1; }))
        << "no \"" << toast << "\"" << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
  }
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path =
        ::testing::TempDir() + "vd_saves_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }

  AppHarness h;
  std::string picked;  // which record of a list the case edits
  std::string token_;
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
    seen += "\n  " + path + ": " + Shown(before, path) + " -> " + Shown(after, path);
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

const SaveCase kCases[] = {
    {"key",
     [](UnchangedSaves& f) {
       const std::string keys = std::string(kNebula) + "/keys";
       if (f.picked.empty()) f.picked = f.UnredeemedKey(false);
       return f.Owner(keys + "?limit=100&search=" + UrlEncode(f.picked)).Get("keys").At(0);
     },
     [](UnchangedSaves& f) {
       f.Go("Keys");
       f.InRow(f.picked, "menu");
       f.h.ui.Click("Edit key");
       ASSERT_TRUE(f.h.WaitForText("Upgrade only")) << f.h.ui.DescribeFrame();
       f.Save("Save", "Key updated");
     },
     {}},
    {"key note",
     [](UnchangedSaves& f) {
       const std::string keys = std::string(kNebula) + "/keys";
       if (f.picked.empty()) f.picked = f.UnredeemedKey(true);
       return f.Owner(keys + "?limit=100&search=" + UrlEncode(f.picked)).Get("keys").At(0);
     },
     [](UnchangedSaves& f) {
       f.Go("Keys");
       f.InRow(f.picked, "menu");
       f.h.ui.Click("Edit note");
       ASSERT_TRUE(f.h.WaitForText("Key note")) << f.h.ui.DescribeFrame();
       f.Save("Save", "Note updated");
     },
     {}},
    {"customer",
     [](UnchangedSaves& f) {
       const std::string customers = std::string(kNebula) + "/customers";
       if (f.picked.empty()) {
         f.picked = f.Owner(customers + "?page=1&limit=50")
                        .Get("customer_accounts")
                        .At(0)
                        .Get("username")
                        .AsString();
       }
       return f.Owner(customers + "?search=" + UrlEncode(f.picked))
           .Get("customer_accounts")
           .At(0);
     },
     [](UnchangedSaves& f) {
       f.Go("Users");
       f.InRow(f.picked, "menu");
       f.h.ui.Click("Edit user");
       ASSERT_TRUE(f.h.WaitForText("Edit user")) << f.h.ui.DescribeFrame();
       f.Save("Save changes", "User updated");
     },
     {}},
    {"customer note",
     [](UnchangedSaves& f) {
       const std::string customers = std::string(kNebula) + "/customers";
       if (f.picked.empty()) {
         for (const json::Value& c :
              f.Owner(customers + "?page=1&limit=50").Get("customer_accounts").array) {
           if (f.picked.empty() && !c.Get("note").AsString().empty()) {
             f.picked = c.Get("username").AsString();
           }
         }
       }
       return f.Owner(customers + "?search=" + UrlEncode(f.picked))
           .Get("customer_accounts")
           .At(0);
     },
     [](UnchangedSaves& f) {
       f.Go("Users");
       f.InRow(f.picked, "menu");
       f.h.ui.Click("Edit note");
       f.Save("Save", "Note updated");
     },
     {}},
    {"site integration",
     [](UnchangedSaves& f) {
       return UnchangedSaves::Where(
           f.Owner(std::string(kNebula) + "/access-key-integrations").Get("integrations"),
           "hostname", "nebula.example.com");
     },
     [](UnchangedSaves& f) {
       f.Go("Access Keys");
       f.InRow("Nebula website", "Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit site integration")) << f.h.ui.DescribeFrame();
       f.Save("Save integration", "Site integration saved");
     },
     {}},
    {"key policy",
     [](UnchangedSaves& f) {
       return UnchangedSaves::Where(
           f.Owner(std::string(kNebula) + "/access-key-policies").Get("policies"), "name",
           "Trial download");
     },
     [](UnchangedSaves& f) {
       f.Go("Access Keys", {"Policies"});
       f.InRow("Trial download", "Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit key policy")) << f.h.ui.DescribeFrame();
       f.Save("Save policy", "Access key policy saved");
     },
     {}},
    {"collaborator",
     [](UnchangedSaves& f) {
       return UnchangedSaves::Where(
           f.Owner(std::string(kNebula) + "/collaborators").Get("collaborators"), "username",
           "alice");
     },
     [](UnchangedSaves& f) {
       f.Go("Collaborators");
       f.InRow("alice", "menu");
       f.h.ui.Click("Edit permissions");
       ASSERT_TRUE(f.h.WaitForText("Edit permissions \xE2\x80\x94 alice"));
       f.Save("Save permissions", "Permissions updated");
     },
     {},
     {},
     PermissionsAsRead},
    {"collaborator with a legacy right",
     [](UnchangedSaves& f) {
       return UnchangedSaves::Where(
           f.Owner(std::string(kNebula) + "/collaborators").Get("collaborators"), "username",
           "bob");
     },
     [](UnchangedSaves& f) {
       f.Go("Collaborators");
       f.InRow("bob", "menu");
       f.h.ui.Click("Edit permissions");
       ASSERT_TRUE(f.h.WaitForText("Edit permissions \xE2\x80\x94 bob"));
       f.Save("Save permissions", "Permissions updated");
     },
     {},
     {},
     PermissionsAsRead},
    {"bonus rules",
     [](UnchangedSaves& f) {
       return f.Owner(std::string(kNebula) + "/app-api-settings").Get("settings");
     },
     [](UnchangedSaves& f) {
       f.Go("Subscriptions");
       f.Save("Save bonus rules", "Bonus rules saved");
     },
     {}},
    {"subscription type",
     [](UnchangedSaves& f) { return f.DataRecord("subscriptions", "name", "pro"); },
     [](UnchangedSaves& f) {
       f.Go("Subscriptions");
       f.InRow("pro", "menu");
       f.h.ui.Click("Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit subscription type")) << f.h.ui.DescribeFrame();
       f.Save("Save", "Subscription updated");
     },
     {}},
    {"file proxy",
     [](UnchangedSaves& f) {
       return f.DataRecord("file_proxies", "url",
                           "https://downloads.example.com/nebula-launcher/setup.exe");
     },
     [](UnchangedSaves& f) {
       f.Go("Files");
       f.InRow("https://downloads.example.com/nebula-launcher/setup.exe", "Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit file proxy"));
       f.Save("Save", "File proxy updated");
     },
     {}},
    {"file proxy with members left out",
     [](UnchangedSaves& f) {
       return f.DataRecord("file_proxies", "url",
                           "https://downloads.example.com/nebula-launcher/notes.pdf");
     },
     [](UnchangedSaves& f) {
       f.Go("Files");
       f.InRow("https://downloads.example.com/nebula-launcher/notes.pdf", "Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit file proxy"));
       f.Save("Save", "File proxy updated");
     },
     {}},
    {"global variable",
     [](UnchangedSaves& f) { return f.DataRecord("variables", "name", "download_url"); },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("download_url", "menu");
       f.h.ui.Click("Edit");
       f.Save("Save", "Variable updated");
     },
     {}},
    {"global variable held as an object, its note changed",
     [](UnchangedSaves& f) { return f.DataRecord("variables", "name", "feature_flags"); },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("feature_flags", "menu");
       f.h.ui.Click("Edit");
       f.h.ui.TypeInto("Note (optional)", "Switches the launcher reads at start");
       f.Save("Save", "Variable updated");
     },
     {"note"}},
    {"user variable whose default is false",
     [](UnchangedSaves& f) {
       return f.DataRecord("user_variable_definitions", "name", "newsletter");
     },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("newsletter", "menu");
       f.h.ui.Click("Edit");
       f.Save("Save", "Variable updated");
     },
     {}},
    {"user variable whose default is a number",
     [](UnchangedSaves& f) {
       return f.DataRecord("user_variable_definitions", "name", "max_devices");
     },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("max_devices", "menu");
       f.h.ui.Click("Edit");
       f.Save("Save", "Variable updated");
     },
     {}},
    {"data variable",
     [](UnchangedSaves& f) { return f.DataVariable("products"); },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("products", "Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit data variable"));
       f.Save("Save", "Data variable updated");
     },
     {}},
    {"data variable holding one object",
     [](UnchangedSaves& f) { return f.DataVariable("launcher_settings"); },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("launcher_settings", "Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit data variable"));
       f.Save("Save", "Data variable updated");
     },
     {}},
    {"item",
     [](UnchangedSaves& f) { return f.DataVariable("products"); },
     [](UnchangedSaves& f) {
       f.Go("Variables");
       f.InRow("products", "Items (8)");
       ASSERT_TRUE(f.h.WaitForText("Manage items: products"));
       f.InRow("#1  Starter Pack", "edit");
       ASSERT_TRUE(f.h.WaitForText("Edit item #1"));
       f.Save("Save changes", "Item updated!");
     },
     {}},
    {"item imported with a list, a record and a member its schema does not list",
     [](UnchangedSaves& f) { return f.DataVariable("imported"); },
     [](UnchangedSaves& f) {
       f.InRow("imported", "Items (51)");
       ASSERT_TRUE(f.h.WaitForText("Manage items: imported"));
       f.h.ui.TypeInto("##isearch", "kept as it is");
       f.InRow("#51  Item 51", "edit");
       ASSERT_TRUE(f.h.WaitForText("Edit item #51"));
       f.Save("Save changes", "Item updated!");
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
     [](UnchangedSaves& f) {
       f.Go("API Responses");
       f.Save("Save", "API responses saved");
     },
     {}},
    {"chat pattern",
     [](UnchangedSaves& f) { return f.Pattern("bad\\s*word"); },
     [](UnchangedSaves& f) {
       f.Go("Chat", {"Filters (4)"});
       f.InRow("Common insult", "menu");
       f.h.ui.Click("Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit blocked pattern"));
       f.Save("Save", "Chat filter saved");
     },
     {}},
    {"disabled chat pattern, its notes changed",
     [](UnchangedSaves& f) { return f.Pattern("(cheap|free)\\s+keys?"); },
     [](UnchangedSaves& f) {
       f.Go("Chat", {"Filters (4)"});
       f.InRow("Key resellers", "menu");
       f.h.ui.Click("Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit blocked pattern"));
       f.h.ui.TypeInto("Notes (optional)", "Key resellers, paused");
       f.Save("Save", "Chat filter saved");
     },
     {"notes"}},
    {"chat pattern, its notes cleared",
     [](UnchangedSaves& f) { return f.Pattern("discord\\.gg/\\w+"); },
     [](UnchangedSaves& f) {
       f.Go("Chat", {"Filters (4)"});
       f.InRow("Invite links", "menu");
       f.h.ui.Click("Edit");
       ASSERT_TRUE(f.h.WaitForText("Edit blocked pattern"));
       f.h.ui.TypeInto("Notes (optional)", "");
       f.Save("Save", "Chat filter saved");
     },
     {"notes"}},
    {"HWID settings",
     [](UnchangedSaves& f) {
       return f.Owner(std::string(kNebula) + "/hwid-settings").Get("settings");
     },
     [](UnchangedSaves& f) {
       f.Go("HWID");
       f.Save("Save settings", "HWID settings saved");
     },
     {}},
    {"Portal settings",
     [](UnchangedSaves& f) {
       return f.Owner("/api/admin/applications/1/1/portal-settings").Get("settings");
     },
     [](UnchangedSaves& f) {
       f.Go("Portal");
       f.Save("Save", "Portal settings saved");
     },
     {}},
    {"OAuth",
     [](UnchangedSaves& f) { return f.Owner("/api/applications/1/1/oauth-config"); },
     [](UnchangedSaves& f) {
       f.Go("Portal", {"OAuth"});
       f.Save("Save OAuth", "OAuth settings saved");
     },
     {}},
    {"Discord",
     [](UnchangedSaves& f) {
       return f.Owner(std::string(kNebula) + "/discord-config").Get("config");
     },
     [](UnchangedSaves& f) {
       f.Go("Portal", {"Discord"});
       f.Save("Save", "Discord settings saved");
     },
     {}},
    {"API settings",
     [](UnchangedSaves& f) {
       return f.Owner(std::string(kNebula) + "/app-api-settings").Get("settings");
     },
     [](UnchangedSaves& f) {
       f.Go("Settings");
       f.Save("Save API settings", "App API settings saved");
     },
     {}},
    {"banner",
     [](UnchangedSaves& f) {
       return f.Owner("/api/admin/applications/1/1/banner").Get("banner");
     },
     [](UnchangedSaves& f) {
       f.Go("Forum");
       f.Save("Save banner", "Banner settings saved");
     },
     {}},
    {"badges",
     [](UnchangedSaves& f) { return f.Owner(std::string(kNebula) + "/badges"); },
     [](UnchangedSaves& f) {
       f.Go("Forum", {"Badges"});
       f.Save("Save all", "Badge definitions saved");
     },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Editors, UnchangedSaves, ::testing::ValuesIn(kCases),
                         tabtest::NamedByWhat());

}  // namespace
