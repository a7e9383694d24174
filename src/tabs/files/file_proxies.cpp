#include "tabs/files/file_proxies.h"

#include "core/text.h"
#include "screens/tab_kit/list_read.h"

namespace files {

const std::vector<std::string> kFileCipherIds = {"gcm", "cbc", "xor"};
const std::vector<std::string> kFileDecryptModeLabels = {
    "AES-256-GCM (IV prepended, tag appended)", "AES-256-CBC (IV prepended, PKCS7)",
    "XOR (simple, key as plain text)"};
const std::vector<std::string> kFileEncryptModeLabels = {
    "AES-256-GCM (tag appended, key/iv in response)", "AES-256-CBC (PKCS7, key/iv in response)",
    "XOR (simple, key as plain text)"};

namespace {

std::string CipherOf(const json::Value& row, const char* key) {
  const std::string& cipher = row.Get(key).AsString();
  return cipher.empty() ? "gcm" : cipher;
}

bool Flag(const json::Value& row, const char* key) {
  const json::Value& v = row.Get(key);
  return v.kind == json::Kind::Bool && v.boolean;
}

// A key is set when the service says so, or (older answers) still sends it.
bool KeySet(const json::Value& row, const char* flag, const char* key) {
  return Flag(row, flag) || !row.Get(key).AsString().empty();
}

}  // namespace

const json::Value* ProxyList(const json::Value& data) {
  const json::Value& list = data.Get("file_proxies");
  const json::Value& entries = list.Get("entries");
  if (entries.kind == json::Kind::Array) return &entries;
  return list.kind == json::Kind::Array ? &list : nullptr;
}

std::string ProxyKey(const json::Value& row) {
  std::string id = row.Get("id").ToString();
  return id.empty() ? row.Get("hash").AsString() : id;
}

bool RequiresAuth(const json::Value& row) {
  const json::Value& v = row.Get("require_auth");
  return v.kind != json::Kind::Bool || v.boolean;
}

Access DescribeAccess(const json::Value& row) {
  const std::vector<std::string> roles = row.Get("allowed_roles").AsStringList();
  const std::vector<std::string> subs = row.Get("allowed_subscriptions").AsStringList();
  if (!RequiresAuth(row)) return {"Public", "Anyone can access"};
  if (!roles.empty()) return {"Roles", "Roles: " + JoinStrings(roles, ", ")};
  if (!subs.empty()) return {"Subs", "Subs: " + JoinStrings(subs, ", ")};
  return {"Auth", "Logged-in users only"};
}

ProxyForm FormFromRow(const json::Value& row) {
  ProxyForm f;
  f.editing_id = ProxyKey(row);
  f.url = row.Get("url").AsString();
  f.notes = row.Get("notes").AsString();
  f.is_public = !RequiresAuth(row);
  f.allowed_roles = row.Get("allowed_roles").AsStringList();
  f.allowed_subscriptions = row.Get("allowed_subscriptions").AsStringList();
  f.roles_read = tabkit::ListOrLeftOut(row, "allowed_roles");
  f.subscriptions_read = tabkit::ListOrLeftOut(row, "allowed_subscriptions");
  f.encrypted_route_only = Flag(row, "encrypted_route_only");
  f.decrypt_and_send = Flag(row, "decrypt_and_send");
  f.encrypt_and_send = Flag(row, "encrypt_and_send");
  f.decrypt_cipher = CipherOf(row, "decrypt_cipher");
  f.encrypt_cipher = CipherOf(row, "encrypt_cipher");
  f.has_decrypt_key = KeySet(row, "has_decrypt_key", "decrypt_key");
  f.has_encrypt_key = KeySet(row, "has_encrypt_key", "encrypt_key");
  return f;
}

json::Value BuildProxyBody(const ProxyForm& form, bool can_edit_security) {
  json::Value body = json::Value::Object();
  body.Set("url", Trim(form.url));
  body.Set("notes", Trim(form.notes));
  body.Set("require_auth", !form.is_public);
  if (form.roles_read) body.Set("allowed_roles", json::Value::FromStringList(form.allowed_roles));
  if (form.subscriptions_read) {
    body.Set("allowed_subscriptions", json::Value::FromStringList(form.allowed_subscriptions));
  }
  if (!can_edit_security) return body;
  const auto key = [&body](const char* name, const std::string& typed, bool stored) {
    const std::string trimmed = Trim(typed);
    if (!trimmed.empty()) {
      body.Set(name, trimmed);
    } else if (!stored) {
      body.Set(name, json::Value());
    }
  };
  body.Set("encrypted_route_only", form.encrypted_route_only);
  body.Set("decrypt_and_send", form.decrypt_and_send);
  body.Set("decrypt_cipher", form.decrypt_cipher);
  key("decrypt_key", form.decrypt_key, form.has_decrypt_key);
  body.Set("encrypt_and_send", form.encrypt_and_send);
  body.Set("encrypt_cipher", form.encrypt_cipher);
  key("encrypt_key", form.encrypt_key, form.has_encrypt_key);
  return body;
}

std::string ProxyPath(const std::string& key) { return "/file-proxies/" + UrlEncode(key); }

}  // namespace files
