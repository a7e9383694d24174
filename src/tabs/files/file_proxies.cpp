/*
 * Turns file-proxy rows from the service into editor forms and forms back into save bodies.
 * FormFromRow reads each member through a MemberReader, records which ones it could not read in
 * unread and keeps the row itself. BuildProxyBody rebuilds the form as first shown from that kept
 * row and passes each read member, with its edited and its shown value, to a SaveBody; cipher and
 * key members are added only when the caller may edit security. Stored keys are reported through
 * has_*_key flags, and the typed key text stands apart from them.
 */
#include "tabs/files/file_proxies.h"

#include <tuple>

#include "core/text.h"
#include "screens/tab_kit/patch_body.h"
#include "screens/tab_kit/record_read.h"

namespace files {

// Index-aligned with both label lists: the same index picks a cipher id and its decrypt and
// encrypt labels.
const std::vector<std::string> kFileCipherIds = {"gcm", "cbc", "xor"};
const std::vector<std::string> kFileDecryptModeLabels = {
    "AES-256-GCM (IV prepended, tag appended)", "AES-256-CBC (IV prepended, PKCS7)",
    "XOR (simple, key as plain text)"};
const std::vector<std::string> kFileEncryptModeLabels = {
    "AES-256-GCM (tag appended, key/iv in response)", "AES-256-CBC (PKCS7, key/iv in response)",
    "XOR (simple, key as plain text)"};

namespace {

// A cipher as the row holds it; an empty one counts as "gcm".
std::string CipherOf(tabkit::MemberReader& in, const char* key) {
  const std::string cipher = in.Text(key);
  return cipher.empty() ? "gcm" : cipher;
}

// A key is set when the service says so, or (older answers) still sends it. Where the flag was
// not read, whether a key is stored is not known: the body's key member, which stands for the
// pair, was not read either.
bool KeySet(tabkit::MemberReader& in, const char* flag, const char* key,
            std::vector<std::string>* unread) {
  // A missing flag counts as false here; a key text that is present still marks the key as set.
  const bool set = in.TrueOrFalse(flag, false);
  const bool sent = !in.Text(key).empty();
  if (!in.Read(flag)) unread->push_back(key);
  return set || sent;
}

}  // namespace

// Accepts either an object with an entries array or a bare array; anything else gives null.
const json::Value* ProxyList(const json::Value& data) {
  const json::Value& list = data.Get("file_proxies");
  const json::Value& entries = list.Get("entries");
  if (entries.kind == json::Kind::Array) return &entries;
  return list.kind == json::Kind::Array ? &list : nullptr;
}

// Rows without an id are keyed by their hash instead.
std::string ProxyKey(const json::Value& row) {
  std::string id = row.Get("id").ToString();
  return id.empty() ? row.Get("hash").AsString() : id;
}

bool RequiresAuth(const json::Value& row) {
  const json::Value& v = row.Get("require_auth");
  // Only an explicit false makes a proxy public; a missing or non-bool value means auth is
  // required.
  return v.kind != json::Kind::Bool || v.boolean;
}

Access DescribeAccess(const json::Value& row) {
  const std::vector<std::string> roles = row.Get("allowed_roles").AsStringList();
  const std::vector<std::string> subs = row.Get("allowed_subscriptions").AsStringList();
  // Public wins even when roles or subscriptions are listed; roles are checked before
  // subscriptions.
  if (!RequiresAuth(row)) return {"Public", "Anyone can access"};
  if (!roles.empty()) return {"Roles", "Roles: " + JoinStrings(roles, ", ")};
  if (!subs.empty()) return {"Subs", "Subs: " + JoinStrings(subs, ", ")};
  return {"Auth", "Logged-in users only"};
}

bool ProxyForm::Read(std::string_view member) const {
  for (const std::string& m : unread) {
    // A member counts as read unless FormFromRow listed it as unread.
    if (m == member) return false;
  }
  return true;
}

ProxyForm FormFromRow(const json::Value& row) {
  ProxyForm f;
  tabkit::MemberReader in(row);
  f.editing_id = ProxyKey(row);
  f.url = in.Text("url");
  f.notes = in.Text("notes");
  // A row lacking require_auth defaults to requiring it, so the form shows not public.
  f.is_public = !in.TrueOrFalse("require_auth", true);
  f.allowed_roles = in.Names("allowed_roles");
  f.allowed_subscriptions = in.Names("allowed_subscriptions");
  f.encrypted_route_only = in.TrueOrFalse("encrypted_route_only", false);
  f.decrypt_and_send = in.TrueOrFalse("decrypt_and_send", false);
  f.encrypt_and_send = in.TrueOrFalse("encrypt_and_send", false);
  f.decrypt_cipher = CipherOf(in, "decrypt_cipher");
  f.encrypt_cipher = CipherOf(in, "encrypt_cipher");
  std::vector<std::string> keys_unread;
  f.has_decrypt_key = KeySet(in, "has_decrypt_key", "decrypt_key", &keys_unread);
  f.has_encrypt_key = KeySet(in, "has_encrypt_key", "encrypt_key", &keys_unread);
  f.unread = in.Unread();
  // Key members whose flag could not be read join the reader's own unread list, so BuildProxyBody
  // leaves them out.
  f.unread.insert(f.unread.end(), keys_unread.begin(), keys_unread.end());
  // Kept so BuildProxyBody can rebuild the form as it was first shown.
  f.record = row;
  return f;
}

json::Value BuildProxyBody(const ProxyForm& form, bool can_edit_security) {
  const bool editing = !form.editing_id.empty();
  // An add form is compared against a blank form; an edit against the row it came from.
  const ProxyForm shown = editing ? FormFromRow(form.record) : ProxyForm{};
  tabkit::SaveBody body(editing);
  // Each member only where it was read, from its field as the user left it and as shown.
  const auto set = [&](const char* name, auto ProxyForm::*field, json::Value value) {
    if (form.Read(name)) body.Set(name, form.*field, shown.*field, std::move(value));
  };
  set("url", &ProxyForm::url, Trim(form.url));
  set("notes", &ProxyForm::notes, Trim(form.notes));
  set("require_auth", &ProxyForm::is_public, !form.is_public);
  set("allowed_roles", &ProxyForm::allowed_roles,
      json::Value::FromStringList(form.allowed_roles));
  set("allowed_subscriptions", &ProxyForm::allowed_subscriptions,
      json::Value::FromStringList(form.allowed_subscriptions));
  // Without security rights the body ends with the access members; the encryption members are
  // never sent.
  if (!can_edit_security) return body.Take();
  // A key's member stands for the key typed and whether one is stored.
  const auto key = [&](const char* name, std::string ProxyForm::*typed, bool ProxyForm::*stored) {
    if (!form.Read(name)) return;
    const std::string trimmed = Trim(form.*typed);
    // A blank field with a key already stored sends nothing for that key; a blank field with none
    // stored sends null, and typed text sends the trimmed key.
    if (!trimmed.empty() || !(form.*stored)) {
      body.Set(name, std::tie(form.*typed, form.*stored), std::tie(shown.*typed, shown.*stored),
               trimmed.empty() ? json::Value() : json::Value(trimmed));
    }
  };
  set("encrypted_route_only", &ProxyForm::encrypted_route_only, form.encrypted_route_only);
  set("decrypt_and_send", &ProxyForm::decrypt_and_send, form.decrypt_and_send);
  set("decrypt_cipher", &ProxyForm::decrypt_cipher, form.decrypt_cipher);
  key("decrypt_key", &ProxyForm::decrypt_key, &ProxyForm::has_decrypt_key);
  set("encrypt_and_send", &ProxyForm::encrypt_and_send, form.encrypt_and_send);
  set("encrypt_cipher", &ProxyForm::encrypt_cipher, form.encrypt_cipher);
  key("encrypt_key", &ProxyForm::encrypt_key, &ProxyForm::has_encrypt_key);
  return body.Take();
}

std::string ProxyPath(const std::string& key) { return "/file-proxies/" + UrlEncode(key); }

}  // namespace files
