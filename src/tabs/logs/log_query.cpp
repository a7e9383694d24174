/*
 * Answers the Logs tab's questions about a log that is already loaded: which segment labels the
 * event filter shows and which value each one keeps, what text a search looks through, whether an
 * entry passes the filter and the search, how many pages there are, and which labelled rows an
 * entry's detail shows. The label and value arrays run in parallel, so the segment index picks
 * both. LogEntryMatches checks the filter value first and builds the search text only when a
 * non-blank search is left. That text goes into the caller's scratch buffer. No state is shared
 * apart from the two label vectors built once.
 */
#include "tabs/logs/log_query.h"

#include <algorithm>
#include <array>

#include "core/text.h"
#include "tabs/logs/log_events.h"
#include "ui/composites.h"
#include "ui/time_format.h"

namespace {

// Index i here pairs with kAppEvents[i], so both arrays must keep the same length and order; index
// 0's empty value stands for no filter.
constexpr std::array<const char*, 6> kAppLabels = {"All", "Registered", "Redeemed", "Upgraded",
                                                   "Banned (API)", "Self-banned"};
constexpr std::array<const char*, 6> kAppEvents = {"", "account_created", "key_redeemed",
                                                   "key_upgraded", "user_banned_api",
                                                   "user_self_banned"};
// Parallel to kAuditActions in the same way as the app arrays above.
constexpr std::array<const char*, 4> kAuditLabels = {"All", "Create", "Update", "Delete"};
constexpr std::array<const char*, 4> kAuditActions = {"", "create", "update", "delete"};

const json::Value& Detail(const json::Value& entry, std::string_view key) {
  return entry.Get("details").Get(key);
}

// The string elements of an array, joined.
std::string JoinedStrings(const json::Value& list, std::string_view separator) {
  // Elements that are not strings are skipped without adding a separator, so ["a", 3, "b"] with ",
  // " gives "a, b"; the separator goes in only once out is non-empty.
  std::string out;
  for (size_t i = 0; i < list.Size(); ++i) {
    const json::Value& item = list.At(i);
    if (item.kind != json::Kind::String) continue;
    if (!out.empty()) out.append(separator);
    out.append(item.string);
  }
  return out;
}

// ASCII space plus tab through carriage return, checked without any locale.
bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Appends a scalar's text; a string without a temporary.
void AppendScalar(std::string& out, const json::Value& value) {
  // Null, array and object values append nothing, so the field still takes its place in the search
  // text but stays empty.
  if (value.kind == json::Kind::String) {
    out.append(value.string);
  } else if (value.kind == json::Kind::Number || value.kind == json::Kind::Bool) {
    out.append(value.ToString());
  }
}

}  // namespace

// Both vectors are built on the first call and live until exit, so the returned reference stays
// valid.
const std::vector<std::string>& LogFilterLabels(bool app) {
  static const std::vector<std::string> app_labels(kAppLabels.begin(), kAppLabels.end());
  static const std::vector<std::string> audit_labels(kAuditLabels.begin(), kAuditLabels.end());
  return app ? app_labels : audit_labels;
}

// For example, an app index of 2 gives "key_redeemed", while 0, a negative index or 6 gives the
// empty view that means no filter.
std::string_view LogFilterValue(bool app, int index) {
  if (index <= 0) return {};
  const size_t i = static_cast<size_t>(index);
  if (app) return i < kAppEvents.size() ? kAppEvents[i] : "";
  return i < kAuditActions.size() ? kAuditActions[i] : "";
}

void LogSearchText(const json::Value& entry, bool app, std::string& out) {
  // clear() keeps the buffer's capacity, so reusing one string across entries avoids new
  // allocations.
  out.clear();
  // Every field takes its place, empty or not.
  size_t fields = 0;
  // A space goes before every field but the first, even an empty one. An app entry holding only
  // event_type "x" therefore gives "x" followed by six spaces.
  const auto field = [&out, &fields](const json::Value& value) {
    if (fields++ > 0) out.push_back(' ');
    AppendScalar(out, value);
  };
  if (app) {
    field(entry.Get("event_type"));
    for (const char* key : {"customer_id", "username", "email", "ip", "reason", "source"}) {
      field(Detail(entry, key));
    }
    // This space always separates the types from "source", even when there are no types.
    out.push_back(' ');  // before the subscription types, the last field
    const json::Value& types = Detail(entry, "subscription_types");
    bool first = true;
    // Non-string types are skipped, and first is tracked on its own so that a skipped element
    // leaves no extra space.
    for (size_t i = 0; i < types.Size(); ++i) {
      if (types.At(i).kind != json::Kind::String) continue;
      if (!first) out.push_back(' ');
      out.append(types.At(i).string);
      first = false;
    }
  } else {
    // Five top-level fields, then four from "details": nine fields and always eight separating
    // spaces.
    for (const char* key : {"action", "resource_type", "resource_id", "user", "username"}) {
      field(entry.Get(key));
    }
    for (const char* key : {"customer_name", "collaborator_name", "ip", "operation"}) {
      field(Detail(entry, key));
    }
  }
}

bool LogEntryMatches(const json::Value& entry, bool app, int filter_index, std::string_view search,
                     std::string& scratch) {
  const std::string_view kept = LogFilterValue(app, filter_index);
  // An exact, case-sensitive comparison against the entry's event_type or action.
  if (!kept.empty() && entry.Get(app ? "event_type" : "action").AsString() != kept) return false;
  while (!search.empty() && IsBlank(search.front())) search.remove_prefix(1);
  while (!search.empty() && IsBlank(search.back())) search.remove_suffix(1);
  // After trimming, "  bob \n" searches for "bob", while a blank search matches every entry that
  // passed the filter without building any search text.
  if (search.empty()) return true;
  LogSearchText(entry, app, scratch);
  return ContainsNoCase(scratch, search);
}

int LogPageCount(size_t matches) {
  // A ceiling division with a floor of 1: 0 matches give 1 page, 25 give 1, 26 give 2.
  return std::max(1, static_cast<int>((matches + kLogPageRows - 1) / kLogPageRows));
}

std::vector<LogDetailRow> LogDetailRows(const json::Value& entry, bool app) {
  std::vector<LogDetailRow> rows;
  // Values that come out empty are dropped here, so absent fields add no row.
  const auto row = [&rows](const char* label, std::string value) {
    if (!value.empty()) rows.push_back({label, std::move(value)});
  };
  const json::Value& details = entry.Get("details");
  const auto text = [&details](const char* key) { return details.Get(key).AsString(); };
  if (app) {
    std::string label;
    DescribeAppEvent(entry, &label);
    row("Event", std::move(label));
    row("Timestamp", FormatTime(entry.Get("timestamp"), true));
    row("Username", text("username"));
    // ToString rather than AsString, as AppendScalar does for numbers, so an id that is a number
    // still shows.
    row("Customer ID", details.Get("customer_id").ToString());
    row("Email", text("email"));
    row("IP", text("ip"));
    row("Key", text("key"));
    row("Key ID", details.Get("key_id").ToString());
    row("Subscriptions", JoinedStrings(details.Get("subscription_types"), ", "));
    row("Reason", text("reason"));
    row("Source", text("source"));
    const json::Value& had_key = details.Get("had_key");
    // The row shows only when the member is present; a false value still gives "No", which is
    // non-empty and so kept.
    if (had_key.kind != json::Kind::Null) row("Had key", had_key.AsBool() ? "Yes" : "No");
    return rows;
  }
  row("Action", entry.Get("action").AsString());
  row("Resource", entry.Get("resource_type").AsString());
  row("Resource ID", entry.Get("resource_id").ToString());
  // "user" wins over "username"; when both are empty the row is dropped.
  row("User", FirstNonEmpty({entry.Get("user").AsString(), entry.Get("username").AsString()}));
  row("Timestamp", FormatTime(entry.Get("timestamp"), true));
  row("Operation", text("operation"));
  row("Customer", text("customer_name"));
  row("Collaborator", text("collaborator_name"));
  row("IP", text("ip"));
  // A count of 0 is treated as absent and shows no row.
  if (const int64_t count = details.Get("count").AsInt(); count != 0) {
    row("Count", std::to_string(count));
  }
  row("Note", text("note"));
  const json::Value& changes = details.Get("changes");
  // Only the changed members' names are listed, in member order, and their values are not shown;
  // an empty object gives an empty string, so no row.
  if (changes.kind == json::Kind::Object) {
    std::string names;
    for (const auto& [name, value] : changes.members) {
      if (!names.empty()) names += ", ";
      names += name;
    }
    row("Changes", std::move(names));
  }
  return rows;
}
