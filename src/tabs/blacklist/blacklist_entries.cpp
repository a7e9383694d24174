/*
 * Reads blacklist entries from whichever JSON shape the application data holds, and builds the
 * pieces of the add and delete requests. Each reader falls back from field to field, so an entry
 * that lacks one still yields a value, a key and a type. The blacklist tab uses these for its
 * header count, its rows, its add card and its removal confirmation.
 */
#include "tabs/blacklist/blacklist_entries.h"

#include <utility>

#include "core/text.h"

namespace blacklist {

const std::vector<std::string>& EntryTypes() {
  // Kept in the same order as EntryTypeLabels, since the add card's combo is given both lists.
  static const std::vector<std::string> types = {"ip", "username", "domain"};
  return types;
}

const std::vector<std::string>& EntryTypeLabels() {
  static const std::vector<std::string> labels = {"IP address", "Username", "Domain"};
  return labels;
}

const json::Value& EntriesOf(const json::Value& blacklist) {
  const json::Value& entries = blacklist.Get("entries");
  // Any other value comes back unchanged, so the bare list of the older shape passes straight
  // through.
  return entries.kind == json::Kind::Array ? entries : blacklist;
}

size_t CountEntries(const json::Value& entries) {
  return entries.kind == json::Kind::Array ? entries.array.size() : 0;
}

std::string CountText(size_t count) {
  return StrFormat("%zu entr%s", count, count == 1 ? "y" : "ies");
}

std::string EntryValue(const json::Value& entry) {
  const std::string& ip = entry.Get("ip").AsString();
  if (!ip.empty()) return ip;
  const std::string& value = entry.Get("value").AsString();
  if (!value.empty()) return value;
  return entry.Get("id").ToString();
}

std::string EntryType(const json::Value& entry) {
  const std::string& type = entry.Get("type").AsString();
  return type.empty() ? "ip" : type;
}

std::string EntryKey(const json::Value& entry) {
  std::string id = entry.Get("id").ToString();
  if (!id.empty()) return id;
  const std::string& ip = entry.Get("ip").AsString();
  return ip.empty() ? entry.Get("value").AsString() : ip;
}

const json::Value& EntryAddedAt(const json::Value& entry) {
  const json::Value& created = entry.Get("created_at");
  // Only a Null created_at falls back, so a created_at that is present but empty still wins over
  // added_at.
  return created.kind != json::Kind::Null ? created : entry.Get("added_at");
}

std::string_view ValuePlaceholder(std::string_view type) {
  if (type == "ip") return "e.g. 203.0.113.42";
  if (type == "domain") return "e.g. example.com";
  return "username";
}

json::Value AddBody(std::string_view value, std::string_view type) {
  std::string trimmed = Trim(value);
  if (trimmed.empty()) return {};
  json::Value body = json::Value::Object();
  // The value goes under "ip" whatever the type, so a username goes out as {"ip": "someuser",
  // "type": "username"}.
  body.Set("ip", std::move(trimmed));
  body.Set("type", type);
  return body;
}

std::string EntryPath(std::string_view key) { return "/blacklist/" + UrlEncode(key); }

}  // namespace blacklist
