// The bulk assign and remove form of the subscriptions tab as plain data: the eight operations,
// their validation, the body each sends and the line that reports the answer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace subs {

// Indices 0-3 assign, 4-7 remove; i + 4 mirrors i.
struct BulkForm {
  int operation = 0;
  std::vector<std::string> op_subscriptions;     // names, in the order ticked
  std::vector<std::string> match_subscriptions;  // names (operations 1 and 5)
  std::string pattern_type = "contains";         // "contains", "starts" or "ends"
  std::string pattern_value;
  std::string generation_hash;
  std::string duration_unit = "lifetime";  // "lifetime", "days", "hours" or "minutes"
  int64_t duration_amount = 0;
  bool target_users = true;
  bool target_keys = false;
};

// The longest grant the form sends: a hundred years.
inline constexpr int64_t kMaxGrantMinutes = int64_t{100} * 366 * 1440;

const std::vector<std::string>& SubscriptionOperationNames();
bool IsAssign(int operation);
// The path under the application's second route; empty outside 0-7.
std::string OperationPath(int operation);
// The first problem of the form, or empty when it may run.
std::string ValidateOperation(const BulkForm& form);
// The request body; Null outside 0-7.
json::Value OperationBody(const BulkForm& form);
// "Updated 3 user(s), 2 key(s)", else the service's message, else "No items were updated.".
std::string OperationResultText(const json::Value& data, const std::string& message);

}  // namespace subs
