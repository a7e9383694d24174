// The API Responses tab against devservice: the list in each answer shape, filtering, editing and
// saving as a whole, resets, the responses file out and back in, failures and a collaborator's
// rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/files.h"
#include "core/json.h"
#include "core/text.h"

namespace {

using apptest::AppHarness;

constexpr const char* kPath = "/api/applications/1/application-api/responses";
constexpr size_t kCatalogueSize = 12;  // devservice's response keys

class ResponsesTabTest : public ::testing::Test {
 protected:
  ~ResponsesTabTest() override { h.Stop(); }

  void Open(const std::string& login = "demo") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("API Responses");
    ASSERT_TRUE(h.WaitForText("Messages your client API returns to users")) << h.ui.DescribeFrame();
    ASSERT_TRUE(h.WaitForQuiet());
  }

  std::string Token() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return token_;
  }
  // Saves messages as another client would, behind the tab's back.
  void Store(const std::string& responses_json) {
    const svc::Reply r =
        h.service.Api("POST", kPath, R"({"responses": )" + responses_json + "}", Token());
    ASSERT_EQ(r.status, 200) << r.body.Dump();
  }
  // The messages devservice now holds, by key.
  std::string Stored(const std::string& key) {
    const svc::Reply r = h.service.Api("GET", std::string(kPath) + "?view=items", "", Token());
    const json::Value& items = r.body.Get("responses").Get("items");
    for (size_t i = 0; i < items.Size(); ++i) {
      if (items.At(i).Get("key").AsString() == key) return items.At(i).Get("message").AsString();
    }
    ADD_FAILURE() << "no response " << key;
    return {};
  }
  std::string Default(const std::string& key) {
    const svc::Reply r = h.service.Api("GET", std::string(kPath) + "?view=items", "", Token());
    const json::Value& items = r.body.Get("responses").Get("items");
    for (size_t i = 0; i < items.Size(); ++i) {
      if (items.At(i).Get("key").AsString() == key) {
        return items.At(i).Get("default_message").AsString();
      }
    }
    return {};
  }

  // The program's own requests (not the test's calls behind its back) with this method.
  json::Value Sent(const char* method) {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(kPath);
    for (size_t i = 0; i < all.Size(); ++i) {
      const json::Value& r = all.At(i);
      if (r.Get("method").AsString() == method &&
          r.Get("headers").Get("user-agent").AsString().starts_with("VelmoraDesktop/")) {
        out.Push(r);
      }
    }
    return out;
  }
  json::Value Saves() {
    json::Value out = json::Value::FromStringList({});
    const json::Value posts = Sent("POST");
    for (size_t i = 0; i < posts.Size(); ++i) out.Push(posts.At(i).Get("body"));
    return out;
  }

  void Fail(const char* method, const char* message) {
    h.service.AddFault(std::string(R"({"path": ")") + kPath + R"(", "method": ")" + method +
                       R"(", "action": "status", "status": 500, "body": "{\"success\": false,)"
                       R"( \"message\": \")" + message + R"(\"}"})");
  }

  // One row on screen: the filter narrowed to its key (once a reload in flight has ended).
  void Only(const std::string& key) {
    h.ui.TypeInto("##search", key);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("##v").size() == 1u; }))
        << h.ui.DescribeFrame();
  }

  bool WaitForToast(std::string_view text) {
    return h.ui.WaitUntil([&] { return h.ui.HasToast(text); });
  }

  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = AppHarness::DataPath(name);
    EXPECT_TRUE(WriteFileAtomic(path, bytes));
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::string out;
    EXPECT_TRUE(ReadFileAll(path, out)) << path;
    return out;
  }

  AppHarness h;
  std::string token_;
};

TEST_F(ResponsesTabTest, EveryAnswerShapeListsTheMessages) {
  const struct {
    const char* shape;
    bool descriptions;  // the object shape carries only key and text
  } shapes[] = {{"items", true}, {"array", true}, {"object", false}};
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.shape);
    h.Stop();
    h.service.Reset();
    token_.clear();
    h.Start();
    ASSERT_EQ(h.service.Control("POST", "api-responses-shape",
                                std::string(R"({"shape": ")") + s.shape + R"("})")
                  .status,
              200);
    Store(R"({"key_used": "That key is taken."})");
    Open();
    EXPECT_EQ(Sent("GET").At(0).Get("query").Get("view").AsString(), "items");
    Only("key_used");
    // The array shape leaves "message" empty and sends the text under "value".
    EXPECT_EQ(h.ui.FieldText("##v"), "That key is taken.");
    EXPECT_EQ(h.ui.HasText("A licence key already redeemed"), s.descriptions);
    Only("register_success");
    EXPECT_EQ(h.ui.FieldText("##v"), "") << "an empty default shows the placeholder only";
  }
}

TEST_F(ResponsesTabTest, FilterEditAndSaveSendsEveryRowAndAFailureKeepsTheEdit) {
  Open();

  // Case is ignored; key, message and description are searched.
  const struct {
    const char* filter;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  } filters[] = {
      {"KEY_", {"key_used", "key_invalid", "key_expired"}, {"account_banned", "rate_limited"}},
      {"slow down", {"rate_limited"}, {"key_used"}},
      {"ANOTHER MACHINE", {"hwid_mismatch"}, {"key_used"}},
  };
  for (const auto& f : filters) {
    h.ui.TypeInto("##search", f.filter);
    for (const std::string& key : f.shown) EXPECT_TRUE(h.ui.HasText(key)) << f.filter << key;
    for (const std::string& key : f.hidden) EXPECT_FALSE(h.ui.HasText(key)) << f.filter << key;
  }

  Only("key_used");
  h.ui.TypeInto("##v", "Someone already used this key.");
  h.ui.TypeInto("##search", "");
  EXPECT_FALSE(h.ui.HasText("No custom API responses configured"));

  Fail("POST", "Messages are locked");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Messages are locked"));
  EXPECT_TRUE(h.ui.IsEnabled("Save")) << "free again after the failure";
  Only("key_used");
  EXPECT_EQ(h.ui.FieldText("##v"), "Someone already used this key.") << "the edit survives";
  EXPECT_EQ(Stored("key_used"), Default("key_used"));

  h.service.ClearJournal();
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("API responses saved"));
  ASSERT_EQ(Saves().Size(), 1u);
  const json::Value sent = Saves().At(0).Get("responses");
  EXPECT_EQ(sent.Size(), kCatalogueSize) << "unchanged and empty rows are sent too";
  EXPECT_EQ(sent.Get("key_used").AsString(), "Someone already used this key.");
  EXPECT_EQ(sent.Get("register_success").kind, json::Kind::String);
  EXPECT_EQ(Stored("key_used"), "Someone already used this key.");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Sent("GET").Size() == 1; }))
      << "a save loads the list again";

  // A row's reset is local until the next save.
  Only("key_used");
  h.ui.Click("reset");
  EXPECT_EQ(h.ui.FieldText("##v"), Default("key_used"));
  h.ui.Wait(0.3);
  EXPECT_EQ(Saves().Size(), 1u) << "nothing sent by a row's reset";
}

TEST_F(ResponsesTabTest, AnImpatientSecondSaveSendsOneRequest) {
  Open();
  h.service.AddFault(std::string(R"({"path": ")") + kPath +
                     R"(", "method": "POST", "action": "hold", "seconds": 60})");
  h.ui.ClickNoSettle("Save");
  h.ui.Frame();
  EXPECT_FALSE(h.ui.IsEnabled("Saving..."));
  EXPECT_FALSE(h.ui.IsEnabled("Reset all")) << "no other save starts while one runs";
  EXPECT_FALSE(h.ui.IsEnabled("Import"));
  h.ui.PressMouse();
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return Saves().Size() >= 1; });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("API responses saved"));
  h.ui.Wait(0.8);
  EXPECT_EQ(Saves().Size(), 1u);
}

TEST_F(ResponsesTabTest, ResetAllAsksThenSavesTheDefaults) {
  Store(R"({"key_used": "Taken.", "rate_limited": "Easy there."})");
  Open();
  h.ui.Click("Reset all");
  ASSERT_TRUE(h.WaitForText("Reset all API response messages to their defaults?"));
  h.ui.Click("Cancel");
  h.ui.Wait(0.3);
  EXPECT_EQ(Saves().Size(), 0u);

  Fail("POST", "Try later");
  h.ui.Click("Reset all");
  h.ui.Click("Reset");
  ASSERT_TRUE(WaitForToast("Try later"));
  Only("key_used");
  EXPECT_EQ(h.ui.FieldText("##v"), "Taken.") << "a failed reset leaves the messages shown";

  h.ui.TypeInto("##search", "");
  h.ui.Click("Reset all");
  h.ui.Click("Reset");
  ASSERT_TRUE(WaitForToast("API responses saved"));
  const json::Value sent = Saves().At(Saves().Size() - 1).Get("responses");
  EXPECT_EQ(sent.Size(), kCatalogueSize);
  EXPECT_EQ(sent.Get("key_used").AsString(), Default("key_used"));
  EXPECT_EQ(Stored("key_used"), Default("key_used"));
  EXPECT_EQ(Stored("rate_limited"), Default("rate_limited"));
  ASSERT_TRUE(h.WaitForQuiet());
  Only("key_used");
  EXPECT_EQ(h.ui.FieldText("##v"), Default("key_used")) << "the list loaded again";
}

TEST_F(ResponsesTabTest, ExportWritesTheCustomisedMessagesAndImportBringsThemBack) {
  Open();
  h.ui.Click("Export");
  EXPECT_TRUE(h.ui.HasToast("No custom responses to export"));
  EXPECT_EQ(h.files.dialogs_shown, 0);

  // One real change, and one that differs from its default only by spaces.
  Store(R"({"key_used": "  Taken.  ", "rate_limited": "Easy there."})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForQuiet());
  Only("key_expired");
  h.ui.TypeInto("##v", Default("key_expired") + "  ");
  Only("key_invalid");
  h.ui.TypeInto("##v", "  Not valid at all.  ");
  h.ui.TypeInto("##search", "");

  const std::string path = WriteFile("responses.json", "");
  h.files.answers.push_back(path);
  h.ui.Click("Export");
  ASSERT_TRUE(WaitForToast("Exported custom API responses"));
  ASSERT_EQ(h.files.suggested_names.size(), 1u);
  EXPECT_EQ(h.files.suggested_names[0], "api-responses-1.json");
  ASSERT_FALSE(h.files.last_filters.empty());
  EXPECT_EQ(h.files.last_filters[0].patterns, "*.json");
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.rfind("{\n  \"type\": \"application-api-responses\",\n  \"app_id\": \"1\",\n", 0),
            0u)
      << text;
  const json::Value file = json::Parse(text);
  EXPECT_EQ(file.Get("responses").Dump(),
            R"({"key_invalid":"Not valid at all.","key_used":"Taken.","rate_limited":"Easy there."})")
      << "only customised messages, trimmed, in the list's order";
  const std::string at = file.Get("exported_at").AsString();
  ASSERT_EQ(at.size(), 20u) << at;
  EXPECT_EQ(at[10], 'T');
  EXPECT_EQ(at.back(), 'Z');

  // Back to the defaults, then the file brought in again, with a key this application lacks.
  Store(R"({"key_used": "", "rate_limited": ""})");
  json::Value other = file;
  other.Set("app_id", "99");
  json::Value responses = file.Get("responses");
  responses.Set("not_here", "Unknown");
  responses.Set("count", 5);
  other.Set("responses", responses);
  h.files.answers.push_back(WriteFile("other.json", other.Dump(true)));
  h.service.ClearJournal();
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForQuiet());
  h.ui.Click("Import");
  ASSERT_TRUE(h.WaitForText("Import 3 matching response(s) from this file and save?"))
      << h.ui.DescribeFrame();
  EXPECT_EQ(Saves().Size(), 0u) << "nothing is sent before the confirmation";
  h.ui.Click("Import");
  ASSERT_TRUE(WaitForToast("Imported API responses (3 applied)"));
  ASSERT_EQ(Saves().Size(), 1u);
  EXPECT_EQ(Saves().At(0).Get("responses").Dump(),
            R"({"key_invalid":"Not valid at all.","key_used":"Taken.","rate_limited":"Easy there.",)"
            R"("not_here":"Unknown"})")
      << "string members only; keys not listed here are sent too";
  EXPECT_EQ(Stored("key_invalid"), "Not valid at all.");
  EXPECT_EQ(Stored("rate_limited"), "Easy there.");
}

TEST_F(ResponsesTabTest, UnusableImportFilesSayWhy) {
  Open();
  const struct {
    const char* name;
    const char* content;  // null: the dialog is cancelled
    const char* toast;    // empty: nothing shown
  } cases[] = {
      {"cancelled", nullptr, ""},
      {"garbage.json", "{\"key_used\": ", "Invalid JSON file"},
      {"list.json", "[\"key_used\"]", "JSON must be an object of response key/value pairs"},
      {"numbers.json", R"({"key_used": 1, "rate_limited": true, "x": [], "y": {}})",
       "No valid responses found in file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.ui.Wait(5);  // the toasts before have gone
    if (c.content) {
      h.files.answers.push_back(WriteFile(c.name, c.content));
    } else {
      h.files.answers.push_back(std::nullopt);
    }
    h.ui.Click("Import");
    if (*c.toast) {
      EXPECT_TRUE(h.ui.HasToast(c.toast));
    } else {
      EXPECT_TRUE(h.ui.Toasts().empty());
    }
    EXPECT_FALSE(h.ui.HasText("Import responses"));
  }
  EXPECT_EQ(Saves().Size(), 0u);
}

TEST_F(ResponsesTabTest, AFailedLoadOffersRetry) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  Fail("GET", "Responses are offline");
  h.ui.Click("API Responses");
  ASSERT_TRUE(h.WaitForText("Responses are offline")) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasItem("##v"));
  h.ui.Click("Retry");
  ASSERT_TRUE(h.WaitForText("key_used"));
  EXPECT_EQ(h.ui.FindAll("##v").size(), kCatalogueSize);
}

// Reset all sends the messages whole, as Save does: it is offered only once the list was read.
// Without a list it would send none and say the messages were saved. Just outside: once the
// read answers, it is offered.
TEST_F(ResponsesTabTest, ResetAllIsOfferedOnlyOnceTheListWasRead) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "the first read still out" : "a failed first read");
    ASSERT_TRUE(h.OpenWithReadKeptBack("Nebula Launcher", kPath, held, "Responses are offline",
                                       [&] { h.ui.Click("API Responses"); }));
    h.ui.Settle();
    EXPECT_FALSE(h.ui.IsEnabled("Reset all"));
    h.ui.Click("Reset all");
    EXPECT_FALSE(h.ui.HasText("Reset all API response messages to their defaults?"));
    EXPECT_EQ(Saves().Size(), 0u);
    ASSERT_TRUE(h.LetKeptReadAnswer(held));
    ASSERT_TRUE(h.WaitForText("key_used"));
    ASSERT_TRUE(h.WaitForQuiet());
    EXPECT_TRUE(h.ui.IsEnabled("Reset all"));
    ASSERT_TRUE(h.LeaveForHome());
  }
}

TEST_F(ResponsesTabTest, CollaboratorsSeeWhatTheirRightsAllow) {
  const struct {
    const char* permissions;
    bool edit;
  } cases[] = {
      {R"({"can_view_responses": true})", false},
      {R"({"manage_responses": true})", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    h.Stop();
    h.service.Reset();
    token_.clear();
    h.Start();
    h.service.Control("POST", "collaborators",
                      std::string(R"({"app_id": 1, "username": "bob", "role": "support",)") +
                          R"( "permissions": )" + c.permissions + "}");
    Open("bob");
    EXPECT_TRUE(h.ui.HasItem("Export"));
    for (const char* button : {"Import", "Reset all", "Save", "reset"}) {
      EXPECT_EQ(h.ui.HasItem(button), c.edit) << button;
    }
    Only("key_used");
    h.ui.TypeInto("##v", "Changed");
    EXPECT_EQ(h.ui.FieldText("##v"), c.edit ? "Changed" : Default("key_used"));
  }
}

// The list saves every row's message in one request, and the service keeps a message it is not
// sent. A message its reading does not understand, or an item of another kind, was not read: the
// save leaves that row out, so that the service keeps the message. Just outside: a message left
// out or null reads as none (the service's default), and an empty one beside the older "value"
// reads that; each is saved so. The older object answer {key: text} reads each message the same
// way. In every row the message the service held before the Save is the one it holds after.
TEST_F(ResponsesTabTest, ARowWhoseMessageWasNotReadIsLeftAsTheServiceHoldsIt) {
  Store(R"({"key_used": "That key is taken."})");
  Open();
  const struct {
    const char* answered;  // the key_used item of the items answer, as JSON
    bool object;           // the object answer {key: text} instead, key_used's text `answered`
    const char* sent_as;   // key_used in the save; null: not read, so not sent
    const char* held;      // the message the service holds; null: its default
  } rows[] = {
      {R"({"key": "key_used", "message": 7})", false, nullptr, "That key is taken."},
      {R"({"key": "key_used", "message": ["That key is taken."]})", false, nullptr,
       "That key is taken."},
      {R"({"key": "key_used", "message": "", "value": 7})", false, nullptr, "That key is taken."},
      {R"({"key": 7, "message": "That key is taken."})", false, nullptr, "That key is taken."},
      {R"("key_used")", false, nullptr, "That key is taken."},
      {"7", true, nullptr, "That key is taken."},
      {R"(["That key is taken."])", true, nullptr, "That key is taken."},
      {R"({"text": "That key is taken."})", true, nullptr, "That key is taken."},
      // Just outside: read, and saved as read.
      {R"({"key": "key_used", "message": null})", false, R"("")", nullptr},
      {R"({"key": "key_used"})", false, R"("")", nullptr},
      {R"({"key": "key_used", "message": "", "value": "Older text."})", false,
       R"("Older text.")", "Older text."},
      {"null", true, R"("")", nullptr},
      {R"("That key is taken.")", true, R"("That key is taken.")", "That key is taken."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.answered) + (row.object ? " (object answer)" : ""));
    // An empty message puts the default back.
    Store(std::string(R"({"key_used": ")") + (row.held ? row.held : "") + R"("})");
    const std::string held = Stored("key_used");
    ASSERT_EQ(held, row.held ? row.held : Default("key_used"));
    json::Value body =
        h.service.Api("GET", std::string(kPath) + "?view=items", "", Token()).body;
    json::Value& items = body["responses"]["items"];
    if (row.object) {
      json::Value texts = json::Value::Object();
      for (const json::Value& item : items.array) {
        texts.Set(item.Get("key").AsString(), item.Get("message"));
      }
      texts.Set("key_used", json::Parse(row.answered));
      body.Set("responses", texts);
    } else {
      for (json::Value& item : items.array) {
        if (item.Get("key").AsString() == "key_used") item = json::Parse(row.answered);
      }
    }
    h.service.AnswerNext("GET", kPath, body);
    h.ui.Click("refresh");
    ASSERT_TRUE(h.WaitForQuiet());
    h.service.ClearJournal();
    h.ui.ClearToastsShown();
    h.ui.Click("Save");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("API responses saved") >= 1; }));
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_EQ(Saves().Size(), 1u);
    const json::Value sent = Saves().At(0).Get("responses");
    if (row.sent_as) {
      EXPECT_EQ(sent.Get("key_used").Dump(), json::Parse(row.sent_as).Dump()) << sent.Dump();
    } else {
      EXPECT_FALSE(sent.Has("key_used")) << "sent what was never read: " << sent.Dump();
      EXPECT_FALSE(sent.Has("")) << "sent a row that names no response: " << sent.Dump();
    }
    EXPECT_EQ(Stored("key_used"), held) << "the service's message changed";
  }
}

}  // namespace
