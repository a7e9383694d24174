// What the Files tab reads from a file proxy of the application data and what it sends back:
// the list's two stored shapes, a proxy's key and access summary, and the editor's body.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace files {

// The cipher ids both selectors offer, with the labels of each direction (entry i names id i).
extern const std::vector<std::string> kFileCipherIds;
extern const std::vector<std::string> kFileDecryptModeLabels;
extern const std::vector<std::string> kFileEncryptModeLabels;

// The proxies of the application data: a bare array, or an object's "entries" array; null for
// any other shape.
const json::Value* ProxyList(const json::Value& data);

// The first non-empty of "id" (as text) and "hash"; it addresses the proxy in paths.
std::string ProxyKey(const json::Value& row);
// Only an explicit false opens a proxy to everyone.
bool RequiresAuth(const json::Value& row);

struct Access {
  std::string word;  // "Public", "Roles", "Subs" or "Auth"
  std::string text;
};
Access DescribeAccess(const json::Value& row);

// The editor's contents.
struct ProxyForm {
  std::string editing_id;  // empty while adding
  std::string url, notes;
  bool is_public = false;
  bool encrypted_route_only = false, decrypt_and_send = false, encrypt_and_send = false;
  std::string decrypt_cipher = "gcm", encrypt_cipher = "gcm";
  // What the user typed; a stored key never comes back, only that one is set. The editor clears
  // has_*_key when the user removes the stored key.
  std::string decrypt_key, encrypt_key;
  bool has_decrypt_key = false, has_encrypt_key = false;
  std::vector<std::string> allowed_roles, allowed_subscriptions;
  // The body members whose value the row holds in a form its reading does not understand (a
  // switch answered "yes", a list with a record among its names): the editor neither shows nor
  // sends them, since what it would send is the default it put in their place. A member left out
  // or null is read as its default. "decrypt_key" / "encrypt_key" stand for whether a key is
  // stored: not read, a blank field would send null and remove it.
  std::vector<std::string> unread;
  bool Read(std::string_view member) const;
  json::Value record;  // the proxy edited, as read; Null for a new one
};
ProxyForm FormFromRow(const json::Value& row);

// The POST/PATCH body. Security members only with the right to edit them; a blank key keeps a
// stored one (the member is left out) and is null when none is stored. A member not read is left
// out (an edit keeps the proxy's). An edit carries only what the user changed from what the
// editor showed of `record` (tabkit::SaveBody).
json::Value BuildProxyBody(const ProxyForm& form, bool can_edit_security);

// The proxy's path below the application: "/file-proxies/" + encoded key.
std::string ProxyPath(const std::string& key);

}  // namespace files
