/*
 * Turns the bulk subscription form into a request. The operation index picks one of eight paths,
 * ValidateOperation returns the first problem in a fixed order, OperationBody builds the JSON for
 * that path, and OperationResultText sums up the answer. The predicates below split the eight into
 * four kinds, each with an assign and a remove entry four apart. OperationBody checks only the
 * range, so the form is meant to pass ValidateOperation before its body is built.
 */
#include "tabs/subscriptions/subscription_ops.h"

#include "core/text.h"

namespace subs {

namespace {

// Indexed by operation; the order must match SubscriptionOperationNames and the predicates below.
constexpr const char* kOperationPaths[] = {
    "/subscriptions/assign/all",    "/subscriptions/assign/conditional",
    "/subscriptions/assign/by-key-pattern", "/subscriptions/assign/by-hash",
    "/subscriptions/remove/all",    "/subscriptions/remove/conditional",
    "/subscriptions/remove/by-key-pattern", "/subscriptions/remove/by-hash",
};

bool InRange(int operation) { return operation >= 0 && operation < 8; }
bool Conditional(int operation) { return operation == 1 || operation == 5; }
bool ByPattern(int operation) { return operation == 2 || operation == 6; }
bool ByHash(int operation) { return operation == 3 || operation == 7; }

// Any unit but days or hours counts as minutes.
int64_t MinutesPerUnit(const std::string& unit) {
  if (unit == "days") return 1440;
  if (unit == "hours") return 60;
  return 1;
}

// A lifetime grant sends null minutes; 3 days gives 3 * 1440 = 4320.
json::Value Minutes(const BulkForm& form) {
  if (form.duration_unit == "lifetime") return json::Value();
  return json::Value(form.duration_amount * MinutesPerUnit(form.duration_unit));
}

json::Value Names(const std::vector<std::string>& names) {
  return json::Value::FromStringList(names);
}

}  // namespace

const std::vector<std::string>& SubscriptionOperationNames() {
  static const std::vector<std::string> names = {
      "Bulk assign to everyone",   "Assign where subscription matches", "Assign by key pattern",
      "Assign by generation hash", "Bulk remove from everyone",
      "Remove where subscription matches", "Remove by key pattern", "Remove by generation hash",
  };
  return names;
}

bool IsAssign(int operation) { return operation >= 0 && operation < 4; }

std::string OperationPath(int operation) {
  return InRange(operation) ? kOperationPaths[operation] : "";
}

std::string ValidateOperation(const BulkForm& form) {
  const int op = form.operation;
  // The checks run in a fixed order and only the first failing one is reported.
  if (Conditional(op) && form.match_subscriptions.empty()) {
    return "Select at least one match subscription";
  }
  if (form.op_subscriptions.empty()) {
    return IsAssign(op) ? "Select at least one subscription"
                        : "Select at least one subscription to remove";
  }
  if (ByPattern(op) && Trim(form.pattern_value).empty()) return "Enter a pattern value";
  if (ByHash(op) && Trim(form.generation_hash).empty()) return "Enter a generation hash";
  if (!form.target_users && !form.target_keys) return "Select at least one target";
  // An amount past a hundred years would overflow into a nonsense grant: refused, not wrapped.
  if (IsAssign(op) && form.duration_unit != "lifetime" &&
      (form.duration_amount < 0 ||
       form.duration_amount > kMaxGrantMinutes / MinutesPerUnit(form.duration_unit))) {
    return "Invalid duration";
  }
  return "";
}

json::Value OperationBody(const BulkForm& form) {
  const int op = form.operation;
  if (!InRange(op)) return json::Value();
  json::Value body = json::Value::Object();
  json::Value targets = json::Value::Object();
  targets.Set("users", form.target_users);
  targets.Set("keys", form.target_keys);
  body.Set("targets", targets);
  // Conditional operations nest the subscriptions, and for assign the minutes, under an "assign"
  // or "remove" object next to "match"; the other kinds put them at the top level.
  if (Conditional(op)) {
    json::Value match = json::Value::Object();
    match.Set("subscriptions", Names(form.match_subscriptions));
    body.Set("match", match);
    json::Value inner = json::Value::Object();
    inner.Set("subscriptions", Names(form.op_subscriptions));
    if (IsAssign(op)) inner.Set("minutes", Minutes(form));
    body.Set(IsAssign(op) ? "assign" : "remove", inner);
    return body;
  }
  body.Set("subscriptions", Names(form.op_subscriptions));
  // Remove operations send no minutes at all.
  if (IsAssign(op)) body.Set("minutes", Minutes(form));
  if (ByPattern(op)) {
    json::Value pattern = json::Value::Object();
    pattern.Set("type", form.pattern_type);
    pattern.Set("value", Trim(form.pattern_value));
    body.Set("pattern", pattern);
  }
  // Pattern and hash values are sent trimmed, as ValidateOperation checked them.
  if (ByHash(op)) body.Set("generation_hash", Trim(form.generation_hash));
  return body;
}

std::string OperationResultText(const json::Value& data, const std::string& message) {
  std::vector<std::string> parts;
  const int64_t users = data.Get("users_updated").AsInt();
  const int64_t keys = data.Get("keys_updated").AsInt();
  if (users != 0) parts.push_back(StrFormat("%lld user(s)", static_cast<long long>(users)));
  if (keys != 0) parts.push_back(StrFormat("%lld key(s)", static_cast<long long>(keys)));
  // With nothing updated the service's message is preferred; users 3 and keys 0 give "Updated 3
  // user(s)".
  if (parts.empty()) return message.empty() ? "No items were updated." : message;
  return "Updated " + JoinStrings(parts, ", ");
}

}  // namespace subs
