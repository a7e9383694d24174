// The Files tab against devservice's demo data: the proxies of the application data, the editor
// with its access and security sections, stored keys that never come back, deletion, failures
// and a collaborator's rights.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"

namespace {

using apptest::AppHarness;

constexpr const char* kProxies = "/api/applications/1/file-proxies";
constexpr const char* kManage = "/api/applications/1/manage";

class FilesTabTest : public ::testing::Test {
 protected:
  ~FilesTabTest() override { h.Stop(); }

  void Open(const std::string& login) {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Files");
    ASSERT_TRUE(h.WaitForText("Proxied downloads served through the API with access control"))
        << h.ui.DescribeFrame();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  void Grant(const std::string& user, const std::string& permissions) {
    h.service.Control("POST", "collaborators",
                      R"({"app_id": 1, "username": ")" + user +
                          R"(", "role": "support", "permissions": )" + permissions + "}");
  }

  // The program started again over fresh demo data: sessions signed in before are gone.
  void Restart() {
    h.Stop();
    h.service.Reset();
    token_.clear();
    h.Start();
  }

  // The proxies as the owner's application data now lists them.
  json::Value Proxies() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", kManage, "", token_);
    EXPECT_EQ(reply.status, 200) << "the owner's view of the proxies";
    return reply.body.Get("data").Get("file_proxies");
  }
  json::Value ProxyWithUrl(const std::string& url) {
    const json::Value list = Proxies();
    for (size_t i = 0; i < list.Size(); ++i) {
      if (list.At(i).Get("url").AsString() == url) return list.At(i);
    }
    return json::Value();
  }

  json::Value Requests(const std::string& path, const char* method) {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(path);
    for (size_t i = 0; i < all.Size(); ++i) {
      if (all.At(i).Get("method").AsString() == method) out.Push(all.At(i));
    }
    return out;
  }

  void Fail(const std::string& path, const char* method, const char* message) {
    h.service.AddFault(R"({"path": ")" + path + R"(", "method": ")" + method +
                       R"(", "action": "status", "status": 500, "body": "{\"success\": false,)"
                       R"( \"message\": \")" + message + R"(\"}"})");
  }

  AppHarness h;
  std::string token_;
};

TEST_F(FilesTabTest, AddWithEncryptionThenEditWithoutRetypingKeepsTheKey) {
  Open("demo");
  const std::string seeded = Proxies().At(0).Get("url").AsString();
  EXPECT_TRUE(h.ui.HasText(seeded));

  h.ui.Click("Add file");
  ASSERT_TRUE(h.ui.WaitForText("Add file proxy"));
  EXPECT_TRUE(h.ui.HasItem("Allowed roles (none = any logged-in user)") ||
              h.ui.HasText("Allowed roles (none = any logged-in user)"))
      << "a new proxy starts not public";
  h.ui.TypeInto("File URL", "  https://cdn.example.com/game.pak  ");
  h.ui.TypeInto("Notes (optional)", "Main pack");
  h.ui.Click("admin");
  h.ui.Click("Encrypt before sending");
  h.ui.TypeInto("##ek", "  s3cret-key  ");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy added"); }));
  ASSERT_TRUE(h.WaitForText("https://cdn.example.com/game.pak")) << "listed after the reload";
  EXPECT_FALSE(h.ui.HasText("Add file proxy"));

  const json::Value sent = Requests(kProxies, "POST").At(0).Get("body");
  EXPECT_TRUE(sent.Get("require_auth").AsBool());
  EXPECT_EQ(sent.Get("encrypt_key").AsString(), "s3cret-key");
  EXPECT_EQ(sent.Get("decrypt_key").kind, json::Kind::Null);
  EXPECT_EQ(sent.Get("allowed_roles").Dump(), R"(["admin"])");
  const json::Value added = ProxyWithUrl("https://cdn.example.com/game.pak");
  EXPECT_TRUE(added.Get("encrypt_and_send").AsBool());
  EXPECT_TRUE(added.Get("has_encrypt_key").AsBool());
  EXPECT_FALSE(added.Has("encrypt_key")) << "the key never travels back";
  EXPECT_TRUE(h.ui.HasText("Roles: admin"));
  EXPECT_TRUE(h.ui.HasText("Encrypts"));

  h.service.ClearJournal();
  h.ui.ClickInRow("https://cdn.example.com/game.pak", "Edit");
  ASSERT_TRUE(h.ui.WaitForText("Edit file proxy"));
  EXPECT_EQ(h.ui.FieldText("##ek"), "") << "the stored key is not shown";
  h.ui.TypeInto("Notes (optional)", "Main pack v2");
  // The other key of the pair goes to its own member.
  h.ui.Click("Decrypt before sending (file is stored encrypted)");
  h.ui.TypeInto("##dk", "d3crypt");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy updated"); }));
  const json::Value patch = Requests(std::string(kProxies) + "/" + added.Get("id").ToString(),
                                     "PATCH");
  ASSERT_EQ(patch.Size(), 1u);
  EXPECT_FALSE(patch.At(0).Get("body").Has("encrypt_key")) << "an empty field keeps the key";
  EXPECT_EQ(patch.At(0).Get("body").Get("decrypt_key").AsString(), "d3crypt");
  const json::Value edited = ProxyWithUrl("https://cdn.example.com/game.pak");
  EXPECT_EQ(edited.Get("notes").AsString(), "Main pack v2");
  EXPECT_TRUE(edited.Get("has_encrypt_key").AsBool()) << "the key survived the edit";
  EXPECT_TRUE(edited.Get("has_decrypt_key").AsBool());
}

TEST_F(FilesTabTest, AStoredKeyCanBeRemovedAsABlankFieldWouldBeforeItWasMasked) {
  Open("demo");
  h.ui.Click("Add file");
  h.ui.TypeInto("File URL", "https://cdn.example.com/keyed.pak");
  h.ui.Click("Decrypt before sending (file is stored encrypted)");
  h.ui.TypeInto("##dk", "old-key");
  h.ui.Click("Encrypt before sending");
  h.ui.TypeInto("##ek", "kept-key");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy added"); }));
  ASSERT_TRUE(h.WaitForText("https://cdn.example.com/keyed.pak"));
  const std::string path = std::string(kProxies) + "/" +
                           ProxyWithUrl("https://cdn.example.com/keyed.pak").Get("id").ToString();

  h.ui.ClickInRow("https://cdn.example.com/keyed.pak", "Edit");
  ASSERT_TRUE(h.ui.WaitForText("Edit file proxy"));
  h.ui.Click("##dkclear");
  EXPECT_FALSE(h.ui.HasItem("##dkclear")) << "nothing stored to remove any more";
  EXPECT_TRUE(h.ui.HasItem("##ekclear")) << "the other key is still stored";
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy updated"); }));
  const json::Value patch = Requests(path, "PATCH");
  ASSERT_EQ(patch.Size(), 1u);
  EXPECT_EQ(patch.At(0).Get("body").Get("decrypt_key").kind, json::Kind::Null);
  EXPECT_FALSE(patch.At(0).Get("body").Has("encrypt_key"));
  const json::Value held = ProxyWithUrl("https://cdn.example.com/keyed.pak");
  EXPECT_FALSE(held.Get("has_decrypt_key").AsBool()) << "removed";
  EXPECT_TRUE(held.Get("has_encrypt_key").AsBool()) << "kept";
}

TEST_F(FilesTabTest, BlankUrlIsRefusedAndAFailedSaveKeepsTheDialog) {
  Open("demo");
  h.ui.Click("Add file");
  h.ui.TypeInto("File URL", "   ");
  h.ui.Click("Save");
  EXPECT_TRUE(h.ui.HasToast("URL is required"));
  EXPECT_TRUE(h.ui.HasText("Add file proxy"));
  EXPECT_EQ(Requests(kProxies, "POST").Size(), 0u);

  h.ui.TypeInto("File URL", "https://cdn.example.com/x.zip");
  Fail(kProxies, "POST", "Storage is full");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Storage is full"); }));
  EXPECT_TRUE(h.ui.HasText("Add file proxy")) << "the dialog stays";
  EXPECT_TRUE(ProxyWithUrl("https://cdn.example.com/x.zip").kind == json::Kind::Null);

  h.service.AddFault(R"({"path": "/api/applications/1/file-proxies", "action": "broken_body"})");
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Unexpected response from server."); }))
      << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Add file proxy"));

  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy added"); }));
  EXPECT_EQ(ProxyWithUrl("https://cdn.example.com/x.zip").Get("url").AsString(),
            "https://cdn.example.com/x.zip")
      << "what was typed survived both failures";
}

TEST_F(FilesTabTest, AnImpatientSecondSaveSendsOneRequest) {
  Open("demo");
  h.ui.Click("Add file");
  h.ui.TypeInto("File URL", "https://cdn.example.com/once.zip");
  // Every save is held back, so that a second one would be on its way with the first.
  h.service.AddFault(R"({"path": "/api/applications/1/file-proxies", "method": "POST",)"
                     R"( "action": "hold", "seconds": 60, "times": null})");
  h.ui.ClickNoSettle("Save");
  h.ui.Frame();  // the button now reads "Saving..."
  EXPECT_FALSE(h.ui.IsEnabled("Saving..."));
  h.ui.PressMouse();
  h.ui.ReleaseMouse();
  h.WaitForService([&] { return !Requests(kProxies, "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy added"); }));
  h.ui.Wait(1.0);
  EXPECT_EQ(Requests(kProxies, "POST").Size(), 1u) << "a second save was sent";
}

TEST_F(FilesTabTest, DeleteAsksThenRemovesAndAFailureSaysSo) {
  Open("demo");
  const json::Value first = Proxies().At(0);
  const std::string url = first.Get("url").AsString();
  const std::string path = std::string(kProxies) + "/" + first.Get("id").ToString();

  Fail(path, "DELETE", "Proxy is locked");
  h.ui.ClickInRow(url, "del");
  ASSERT_TRUE(h.ui.WaitForText("Delete this file proxy?"));
  h.ui.Click("Delete");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("Proxy is locked"); }));
  EXPECT_TRUE(h.ui.HasText(url));

  h.ui.ClickInRow(url, "del");
  h.ui.Click("Delete");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy deleted"); }));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText(url); }));
  EXPECT_TRUE(ProxyWithUrl(url).kind == json::Kind::Null);
}

TEST_F(FilesTabTest, ASessionThatEndsMidFlowReturnsToSignIn) {
  Open("demo");
  h.ui.Click("Add file");
  h.ui.TypeInto("File URL", "https://cdn.example.com/late.zip");
  h.service.Control("POST", "sessions/expire", R"({"username": "demo"})");
  h.ui.Click("Save");
  ASSERT_TRUE(h.WaitForScreen(App::kAuth));
}

TEST_F(FilesTabTest, CollaboratorsSeeWhatTheirRightsAllow) {
  const struct {
    const char* permissions;
    bool edit;
    bool security_shown;
    bool security_sent;
  } cases[] = {
      {R"({"can_view_file_proxies": true})", false, false, false},
      {R"({"can_edit_file_proxies": true})", true, false, false},
      {R"({"can_edit_file_proxies": true, "can_view_file_security": true})", true, true, false},
      {R"({"can_edit_file_proxies": true, "can_edit_file_security": true})", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.permissions);
    Restart();
    Grant("bob", c.permissions);
    Open("bob");
    h.service.ClearJournal();
    EXPECT_EQ(h.ui.HasItem("Add file"), c.edit);
    EXPECT_EQ(h.ui.HasItem("Edit"), c.edit);
    EXPECT_TRUE(h.ui.HasItem("Copy URL"));
    if (!c.edit) continue;
    h.ui.Click("Edit", 0);
    ASSERT_TRUE(h.ui.WaitForText("Edit file proxy"));
    EXPECT_EQ(h.ui.HasText("Security"), c.security_shown);
    EXPECT_EQ(h.ui.HasText("You can view but not change these settings."),
              c.security_shown && !c.security_sent);
    if (c.security_shown) {
      // The first demo proxy decrypts with a stored key.
      EXPECT_EQ(h.ui.FieldText("##dk"), "") << "a stored key is never shown";
      EXPECT_TRUE(h.ui.HasText("Set \xE2\x80\x94 leave empty to keep"));
      EXPECT_EQ(h.ui.HasItem("##dc"), c.security_sent) << "a viewer gets no cipher selector";
    }
    if (c.security_shown) {
      h.ui.Click("Encrypted route only");
      h.ui.Frame();
    }
    const std::string path = kProxies + std::string("/") + Proxies().At(0).Get("id").ToString();
    h.ui.Click("Save");
    ASSERT_TRUE(h.ui.WaitUntil([&] { return Requests(path, "PATCH").Size() == 1; }));
    ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Edit file proxy"); }))
        << h.ui.DescribeFrame();
    const json::Value body = Requests(path, "PATCH").At(0).Get("body");
    EXPECT_EQ(body.Has("encrypted_route_only"), c.security_sent) << body.Dump();
    EXPECT_EQ(Proxies().At(0).Get("encrypted_route_only").AsBool(), c.security_sent);
  }
}

// A security right taken away while the editor is open does not drop what was changed under it:
// the edit goes as made, the service refuses it, and the editor stays open with it, so that it
// saves once the right is back.
TEST_F(FilesTabTest, ASecurityRightTakenAwayWhileTheEditorIsOpenKeepsTheEdit) {
  const char* kBoth = R"({"can_edit_file_proxies": true, "can_edit_file_security": true})";
  Grant("bob", kBoth);
  Open("bob");
  const std::string path = kProxies + std::string("/") + Proxies().At(0).Get("id").ToString();
  ASSERT_FALSE(Proxies().At(0).Get("encrypted_route_only").AsBool());
  h.ui.Click("Edit", 0);
  ASSERT_TRUE(h.ui.WaitForText("Edit file proxy"));
  h.ui.Click("Encrypted route only");
  const auto reload_until = [&](bool held) {
    h.ui.PressNoSettle(ui::Key::F5);
    ASSERT_TRUE(h.ui.WaitUntil(
        [&] { return h.app->dashboard->HasPermission("can_edit_file_security") == held; }));
    ASSERT_TRUE(h.WaitForQuiet());
    ASSERT_TRUE(h.ui.HasText("Edit file proxy")) << "the reload closed the editor";
  };
  Grant("bob", R"({"can_edit_file_proxies": true})");
  reload_until(false);
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Requests(path, "PATCH").Size() == 1; }));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_FALSE(h.ui.HasToast("File proxy updated")) << "the security change was dropped";
  EXPECT_TRUE(h.ui.HasText("Edit file proxy"));
  EXPECT_TRUE(Requests(path, "PATCH").At(0).Get("body").Get("encrypted_route_only").AsBool());
  EXPECT_FALSE(Proxies().At(0).Get("encrypted_route_only").AsBool());

  h.DismissToasts();
  Grant("bob", kBoth);
  reload_until(true);
  h.ui.Click("Save");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasToast("File proxy updated"); }));
  EXPECT_TRUE(Proxies().At(0).Get("encrypted_route_only").AsBool());
}

// What the editor shows of a proxy and sends back is only what it read. A member whose value its
// reading does not understand, or a list with an item of another kind, was not read: the editor
// neither shows nor sends it, so that a Save that changed nothing else leaves the proxy as the
// service holds it (the list as it was, the stored key kept); nor does a Save send what the user
// left, read or not. Just outside: a member read and changed by the user is sent as changed.
TEST_F(FilesTabTest, AMemberTheEditorCouldNotReadIsLeftAsTheServiceHoldsIt) {
  Open("demo");
  if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
  const std::string path = std::string(kProxies) + "/" + Proxies().At(0).Get("id").ToString();
  // Every member of the first proxy away from its default, so that a default sent would show.
  const auto hold = [&] {
    const svc::Reply r = h.service.Api(
        "PATCH", path,
        R"({"notes": "Kept note", "require_auth": false, "allowed_roles": ["member", "reseller"],
            "allowed_subscriptions": ["pro"], "encrypted_route_only": true,
            "decrypt_and_send": true, "decrypt_cipher": "cbc", "decrypt_key": "kept-d",
            "encrypt_and_send": true, "encrypt_cipher": "xor", "encrypt_key": "kept-e"})",
        token_);
    ASSERT_EQ(r.status, 200) << r.body.Dump();
  };
  const struct {
    const char* member;    // of the first proxy in the application data
    const char* answered;  // JSON shown to the program there; null: left out
    const char* sent;      // the member of the save that carries it
    // JSON; null: not sent (not read, or not changed: an edit sends no default in its place),
    // and unchanged at the service
    const char* sent_as;
    // What the user changes first: text typed into a field, else a control clicked.
    const char* field = nullptr;
    const char* typed = nullptr;
  } rows[] = {
      {"allowed_roles", R"([{"name": "member"}])", "allowed_roles", nullptr},
      {"allowed_subscriptions", R"([{"name": "pro"}])", "allowed_subscriptions", nullptr},
      {"url", "7", "url", nullptr},
      {"notes", "7", "notes", nullptr},
      {"require_auth", R"("false")", "require_auth", nullptr},
      {"encrypted_route_only", R"("yes")", "encrypted_route_only", nullptr},
      {"decrypt_and_send", "1", "decrypt_and_send", nullptr},
      {"encrypt_and_send", R"("true")", "encrypt_and_send", nullptr},
      {"decrypt_cipher", "7", "decrypt_cipher", nullptr},
      {"encrypt_cipher", R"(["xor"])", "encrypt_cipher", nullptr},
      // Whether a key is stored: a blank key field would otherwise send null and remove it.
      {"has_decrypt_key", R"("yes")", "decrypt_key", nullptr},
      {"has_encrypt_key", "1", "encrypt_key", nullptr},
      {"notes", "null", "notes", nullptr},
      {"encrypted_route_only", nullptr, "encrypted_route_only", nullptr},
      {"allowed_roles", nullptr, "allowed_roles", nullptr},
      {"allowed_roles", R"(["member", 7])", "allowed_roles", nullptr},
      {"notes", R"("Other note")", "notes", nullptr},
      {"allowed_roles", R"(["member"])", "allowed_roles", nullptr},
      // Just outside: read, and changed.
      {"notes", R"("Other note")", "notes", R"("Typed note")", "Notes (optional)", "Typed note"},
      {"require_auth", "false", "require_auth", "true", "Public (no login required)"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " " + (row.answered ? row.answered : "left out"));
    hold();
    const json::Value before = Proxies().At(0);
    json::Value body = h.service.Api("GET", std::string(kManage) + "?paginated=true", "", token_).body;
    json::Value& listed = body["data"]["file_proxies"];
    json::Value& proxy = (listed.kind == json::Kind::Array ? listed : listed["entries"]).array[0];
    if (row.answered) {
      proxy.Set(row.member, json::Parse(row.answered));
    } else {
      proxy.Remove(row.member);
    }
    h.service.AnswerNext("GET", kManage, body);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.service.ClearJournal();
    h.ui.ClearToastsShown();
    h.ui.Click("Edit", 0);
    ASSERT_TRUE(h.WaitForText("Edit file proxy"));
    if (row.typed) {
      h.ui.TypeInto(row.field, row.typed);
    } else if (row.field) {
      h.ui.Click(row.field);
    }
    h.ui.Click("Save");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("File proxy updated") >= 1; }))
        << h.ui.DescribeFrame();
    if (h.ui.HasText("Edit file proxy")) h.ui.Click("Cancel");
    ASSERT_TRUE(h.WaitForQuiet());
    const json::Value saves = Requests(path, "PATCH");
    ASSERT_EQ(saves.Size(), 1u);
    const json::Value& sent = saves.At(0).Get("body");
    if (row.sent_as) {
      EXPECT_EQ(sent.Get(row.sent).Dump(), json::Parse(row.sent_as).Dump()) << sent.Dump();
    } else {
      EXPECT_FALSE(sent.Has(row.sent)) << "sent what was never read: " << sent.Dump();
      EXPECT_EQ(Proxies().At(0).Dump(), before.Dump()) << "the service's proxy changed";
    }
  }
}

}  // namespace
