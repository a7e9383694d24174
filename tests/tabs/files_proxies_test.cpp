// What the Files tab reads from a proxy of the application data and the body it sends back.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/json.h"
#include "tabs/files/file_proxies.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

// ProxyList finds the list either as file_proxies itself or as its entries member, but only when
// that is an array; a bare object, a string, entries holding an object, or no file_proxies at all
// gives a null pointer.
TEST(FileProxies, ListShapes) {
  const struct {
    const char* data;
    // A count of -1 expects the null pointer; any other count is the Size of the list that comes
    // back, e.g. {"entries": [{"id": 1}]} gives 1.
    int count;  // -1: no list
  } cases[] = {
      {R"({"file_proxies": [{"id": 1}, {"id": 2}]})", 2},
      {R"({"file_proxies": {"entries": [{"id": 1}]}})", 1},
      {R"({"file_proxies": {"entries": {"id": 1}}})", -1},
      {R"({"file_proxies": {"id": 1}})", -1},
      {R"({"file_proxies": "x"})", -1},
      {R"({})", -1},
  };
  for (const auto& c : cases) {
    const json::Value data = Parse(c.data);
    const json::Value* list = files::ProxyList(data);
    if (c.count < 0) {
      EXPECT_EQ(list, nullptr) << c.data;
    } else {
      // ASSERT rather than EXPECT, so a null list ends the test before Size is read through it.
      ASSERT_NE(list, nullptr) << c.data;
      EXPECT_EQ(static_cast<int>(list->Size()), c.count) << c.data;
    }
  }
}

// The key is the id as text, or the hash when the id is empty ("" gives "a/b c"), and its path
// percent-encodes it ("/" to %2F, space to %20). Access: require_auth false gives Public even with
// roles; the string "false" is not false, so its roles are listed, ahead of its subscriptions; no
// roles or subscriptions gives Auth.
TEST(FileProxies, KeyAccessAndPath) {
  const struct {
    const char* row;
    const char* key;
    const char* path;
    const char* word;
    const char* text;
  } cases[] = {
      {R"({"id": 12, "hash": "ab"})", "12", "/file-proxies/12", "Auth", "Logged-in users only"},
      {R"({"id": "", "hash": "a/b c"})", "a/b c", "/file-proxies/a%2Fb%20c", "Auth",
       "Logged-in users only"},
      {R"({"require_auth": false, "allowed_roles": ["admin"]})", "", "/file-proxies/", "Public",
       "Anyone can access"},
      {R"({"require_auth": "false", "allowed_roles": ["admin", "reseller"],
           "allowed_subscriptions": ["pro"]})",
       "", "/file-proxies/", "Roles", "Roles: admin, reseller"},
      {R"({"require_auth": true, "allowed_subscriptions": ["pro", "basic"]})", "",
       "/file-proxies/", "Subs", "Subs: pro, basic"},
  };
  for (const auto& c : cases) {
    const json::Value row = Parse(c.row);
    EXPECT_EQ(files::ProxyKey(row), c.key) << c.row;
    // The path is built from the key the row yields, so a wrong key shows up in both checks.
    EXPECT_EQ(files::ProxyPath(files::ProxyKey(row)), c.path) << c.row;
    const files::Access access = files::DescribeAccess(row);
    EXPECT_EQ(access.word, c.word) << c.row;
    EXPECT_EQ(access.text, c.text) << c.row;
  }
}

// A decrypt_key in the row is never copied into the form; its presence only sets has_decrypt_key.
// The role 5 comes out as "5", and the empty decrypt_cipher as "gcm".
TEST(FileProxies, FormFromRowNeverHoldsAStoredKey) {
  const files::ProxyForm f = files::FormFromRow(Parse(
      R"({"id": 3, "url": "https://x", "notes": "n", "decrypt_and_send": true,
          "decrypt_cipher": "", "encrypt_cipher": "xor", "decrypt_key": "old-secret",
          "has_encrypt_key": true, "allowed_roles": ["member", 5]})"));
  EXPECT_EQ(f.editing_id, "3");
  EXPECT_FALSE(f.is_public) << "no require_auth means sign-in is required";
  EXPECT_TRUE(f.decrypt_and_send);
  EXPECT_EQ(f.decrypt_cipher, "gcm") << "an empty cipher counts as gcm";
  EXPECT_EQ(f.encrypt_cipher, "xor");
  EXPECT_TRUE(f.decrypt_key.empty());
  EXPECT_TRUE(f.has_decrypt_key) << "an older answer that still sends the key marks it set";
  EXPECT_TRUE(f.has_encrypt_key);
  EXPECT_EQ(f.allowed_roles, (std::vector<std::string>{"member", "5"}));
}

// These forms carry no editing_id, so each body is whole. Url and notes go out trimmed, and
// security members appear only when the second argument is true. A blank key goes as null when
// nothing is stored, is left out when one is, and a typed key goes trimmed.
TEST(FileProxies, EditorBody) {
  files::ProxyForm fresh;
  fresh.url = "  https://cdn/x  ";
  fresh.notes = " note ";
  // Copied from fresh, so stored differs only in the two has-key flags and typed only in what
  // follows.
  files::ProxyForm stored = fresh;
  stored.has_decrypt_key = stored.has_encrypt_key = true;
  files::ProxyForm typed = stored;
  typed.decrypt_key = " new ";
  typed.is_public = true;
  typed.allowed_roles = {"admin"};
  typed.encrypt_cipher = "cbc";
  // The trimmed url and notes open every expected body, in the member order Dump writes.
  const std::string head = R"({"url":"https://cdn/x","notes":"note",)";
  const struct {
    const char* what;
    // A reference is enough: fresh, stored and typed live until the loop ends.
    const files::ProxyForm& form;
    bool security;
    std::string wire;
  } cases[] = {
      {"no security right: no security member", fresh, false,
       head + R"("require_auth":true,"allowed_roles":[],"allowed_subscriptions":[]})"},
      {"new proxy, blank keys are null", fresh, true,
       head + R"("require_auth":true,"allowed_roles":[],"allowed_subscriptions":[],)"
              R"("encrypted_route_only":false,"decrypt_and_send":false,"decrypt_cipher":"gcm",)"
              R"("decrypt_key":null,"encrypt_and_send":false,"encrypt_cipher":"gcm",)"
              R"("encrypt_key":null})"},
      {"stored keys, blank fields keep them", stored, true,
       head + R"("require_auth":true,"allowed_roles":[],"allowed_subscriptions":[],)"
              R"("encrypted_route_only":false,"decrypt_and_send":false,"decrypt_cipher":"gcm",)"
              R"("encrypt_and_send":false,"encrypt_cipher":"gcm"})"},
      {"public keeps its roles; a typed key replaces", typed, true,
       head + R"("require_auth":false,"allowed_roles":["admin"],"allowed_subscriptions":[],)"
              R"("encrypted_route_only":false,"decrypt_and_send":false,"decrypt_cipher":"gcm",)"
              R"("decrypt_key":"new","encrypt_and_send":false,"encrypt_cipher":"cbc"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::BuildProxyBody(c.form, c.security).Dump(), c.wire) << c.what;
  }
}

// An edit sends what the user changed and nothing else: a member the user left stays as the
// service holds it, whatever the editor's copy of the proxy says (it can be older than the
// service), and so does one the proxy was answered without (its roles, a cipher, a switch) or a
// key whose storage was not said. A field counts as changed as the user left it, before it is
// trimmed: edge spaces taken off go out as the trimmed text. Just outside: a field typed over
// with what it showed is left.
TEST(FileProxies, AnEditSendsWhatTheUserChanged) {
  // sparse holds few members, so most of the form comes from defaults; whole holds every member
  // away from nothing, so a default sent in its place would show.
  const char* sparse = R"({"id": 10, "url": "https://x", "require_auth": false,
                           "has_decrypt_key": false, "has_encrypt_key": true})";
  const char* whole = R"({"id": 10, "url": "https://x", "notes": "n", "require_auth": true,
                          "allowed_roles": ["member"], "allowed_subscriptions": [],
                          "encrypted_route_only": false, "decrypt_and_send": true,
                          "decrypt_cipher": "cbc", "has_decrypt_key": true,
                          "encrypt_and_send": false, "encrypt_cipher": "gcm",
                          "has_encrypt_key": false})";
  const struct {
    const char* what;
    const char* proxy;
    std::function<void(files::ProxyForm&)> change;
    const char* body;
  } cases[] = {
      {"nothing changed", sparse, [](files::ProxyForm&) {}, "{}"},
      {"nothing changed, every member held", whole, [](files::ProxyForm&) {}, "{}"},
      {"a role ticked, a key typed", sparse,
       [](files::ProxyForm& f) {
         f.allowed_roles = {"admin"};
         // The key field is typed with edge spaces; the body expects "k", trimmed.
         f.decrypt_key = " k ";
       },
       R"({"allowed_roles":["admin"],"decrypt_key":"k"})"},
      {"a role ticked where the copy holds notes and a cipher", whole,
       [](files::ProxyForm& f) { f.allowed_roles.push_back("admin"); },
       R"({"allowed_roles":["member","admin"]})"},
      {"signing in required again", sparse, [](files::ProxyForm& f) { f.is_public = false; },
       R"({"require_auth":true})"},
      {"the stored key removed", sparse, [](files::ProxyForm& f) { f.has_encrypt_key = false; },
       R"({"encrypt_key":null})"},
      {"whether a key is stored not said", R"({"id": 10, "url": "https://x"})",
       [](files::ProxyForm& f) { f.notes = "n"; }, R"({"notes":"n"})"},
      {"a cipher held empty", R"({"id": 10, "url": "https://x", "decrypt_cipher": ""})",
       [](files::ProxyForm& f) { f.decrypt_and_send = true; }, R"({"decrypt_and_send":true})"},
      {"edge spaces taken off", R"({"id": 10, "url": " https://x\n", "notes": "n "})",
       [](files::ProxyForm& f) {
         f.url = "https://x";
         f.notes = "n";
       },
       R"({"url":"https://x","notes":"n"})"},
      // Just outside: typed over with what it showed.
      {"a text typed again as it was", whole, [](files::ProxyForm& f) { f.notes = "n"; }, "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The form comes from the row, so BuildProxyBody has the values it read to compare the changed
    // form against; with no change the body is "{}".
    files::ProxyForm form = files::FormFromRow(Parse(c.proxy));
    c.change(form);
    // The security right is always given here, so a security member is left out only because it
    // was not changed.
    EXPECT_EQ(files::BuildProxyBody(form, true).Dump(), c.body);
  }
}

}  // namespace
