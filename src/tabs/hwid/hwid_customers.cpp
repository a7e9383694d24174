/*
 * Reads one customer record's fields for the HWID table, each through a chain of fallbacks, gives
 * the table order as indices into the list, and builds the path and body of a single reset.
 * BindingOf picks the object that the binding readers (BindingStatus, ResetCount, NeedsForce) are
 * given, while CustomerName and ResetPath read the record itself.
 */
#include "tabs/hwid/hwid_customers.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace hwid {

const json::Value& BindingOf(const json::Value& customer) {
  const json::Value& state = customer.Get("state");
  // A missing or non-object "state" falls back to the record, so both layouts feed the same
  // readers.
  return state.kind == json::Kind::Object ? state : customer;
}

std::string CustomerName(const json::Value& customer) {
  const std::string& username = customer.Get("username").AsString();
  if (!username.empty()) return username;
  const std::string& email = customer.Get("email").AsString();
  if (!email.empty()) return email;
  // Reached only when both texts are empty, e.g. id 42 with no username or e-mail gives "Customer
  // #42".
  return "Customer #" + customer.Get("id").ToString();
}

std::string BindingStatus(const json::Value& binding) {
  const std::string& status = binding.Get("status").AsString();
  if (!status.empty()) return status;
  return binding.Get("enabled").AsBool(false) ? "eligible" : "disabled";
}

int64_t ResetCount(const json::Value& binding) {
  const json::Value* count = binding.Find("reset_count");
  // A reset_count that is present but null counts as absent, so manual_reset_count is read; any
  // other reset_count wins, even one that reads as 0.
  if (count && count->kind != json::Kind::Null) return count->AsInt(0);
  return binding.Get("manual_reset_count").AsInt(0);
}

bool NeedsForce(const json::Value& binding) {
  // A missing can_reset counts as false, so a bound HWID without it asks for force.
  return !binding.Get("current").AsString().empty() && !binding.Get("can_reset").AsBool(false);
}

std::vector<size_t> SortCustomers(const json::Value& list) {
  if (list.kind != json::Kind::Array) return {};
  std::vector<std::pair<std::string, size_t>> keyed;
  keyed.reserve(list.array.size());
  for (size_t i = 0; i < list.array.size(); ++i) {
    const json::Value& c = list.array[i];
    const std::string& username = c.Get("username").AsString();
    // With no username the e-mail is the key; with neither the key is empty and sorts first.
    keyed.emplace_back(ToLower(username.empty() ? c.Get("email").AsString() : username), i);
  }
  // The sort is stable, so two customers with the same key keep their list order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<size_t> order;
  order.reserve(keyed.size());
  for (const auto& [key, i] : keyed) order.push_back(i);
  return order;
}

std::string ResetPath(const json::Value& customer) {
  // The id is encoded so that any slash in it stays inside one path segment.
  return "/customers/" + UrlEncode(customer.Get("id").ToString()) + "/hwid/reset";
}

json::Value ResetBody(bool force) {
  json::Value body = json::Value::Object();
  // Without force the body is an empty object.
  if (force) body.Set("force", true);
  return body;
}

}  // namespace hwid
