// The application's blacklist as the application data carries it: either {"entries": [...]} or
// the bare list (the older shape); each entry's value as "ip" or "value". Readers for the tab's
// header and rows, and the requests that add and delete an entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace blacklist {

const std::vector<std::string>& EntryTypes();       // "ip", "username", "domain"
const std::vector<std::string>& EntryTypeLabels();  // "IP address", "Username", "Domain"

// The blacklist value's "entries" when that is an array, else the value itself.
const json::Value& EntriesOf(const json::Value& blacklist);
// Elements of an array, else 0.
size_t CountEntries(const json::Value& entries);
// "1 entry", "0 entries", "12 entries".
std::string CountText(size_t count);

// The shown value: the first non-empty of "ip", "value" and "id".
std::string EntryValue(const json::Value& entry);
// "type", or "ip" when it has none.
std::string EntryType(const json::Value& entry);
// What identifies the entry to the service: the first non-empty of "id", "ip" and "value".
std::string EntryKey(const json::Value& entry);
// "created_at", else "added_at".
const json::Value& EntryAddedAt(const json::Value& entry);

// The value field's hint for the chosen type.
std::string_view ValuePlaceholder(std::string_view type);

// {"ip": trimmed value, "type": type}; Null when the trimmed value is empty (nothing to send).
json::Value AddBody(std::string_view value, std::string_view type);
// "/blacklist/" + the key as one path segment.
std::string EntryPath(std::string_view key);

}  // namespace blacklist
