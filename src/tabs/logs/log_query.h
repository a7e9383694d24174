// What the Logs tab does with a whole log on the client: the event filter's segments, the search
// over an entry's texts, the 25-row pages and the labelled rows of an entry's detail. Pure
// functions of the entries; app tells an app-log entry from an audit-log entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

inline constexpr int kLogPageRows = 25;

// The filter's segment labels, "All" first.
const std::vector<std::string>& LogFilterLabels(bool app);
// The "event_type" (app) or "action" (audit) a segment keeps; empty for "All" and out of range.
std::string_view LogFilterValue(bool app, int index);

// The texts a search looks through, joined by single spaces, written over out (its capacity is
// kept, so a search over every entry allocates once).
void LogSearchText(const json::Value& entry, bool app, std::string& out);
// The filter segment holds and the search, trimmed, occurs in the search text regardless of ASCII
// case; scratch is the search text's buffer.
bool LogEntryMatches(const json::Value& entry, bool app, int filter_index, std::string_view search,
                     std::string& scratch);

// At least one page, 25 rows each.
int LogPageCount(size_t matches);

struct LogDetailRow {
  std::string label;
  std::string value;
};
// The entry's labelled values in the detail's order; rows without a value are left out.
std::vector<LogDetailRow> LogDetailRows(const json::Value& entry, bool app);
