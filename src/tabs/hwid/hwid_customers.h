// The customers' hardware-ID bindings as the application data lists them: each record holds its
// binding either in a "state" object or in its own members. Readers for the table's cells, its
// order, and the request that resets one customer's binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"

namespace hwid {

// The record's "state" when that is an object, else the record itself.
const json::Value& BindingOf(const json::Value& customer);

// The first non-empty of "username", "email" and "Customer #" + id.
std::string CustomerName(const json::Value& customer);
// The binding's "status", else "eligible" or "disabled" by its "enabled".
std::string BindingStatus(const json::Value& binding);
// "reset_count", else "manual_reset_count", else 0.
int64_t ResetCount(const json::Value& binding);
// A bound HWID the service will not reset without "force".
bool NeedsForce(const json::Value& binding);

// The indices of the list's elements in table order: by lower-cased username (else e-mail),
// those with neither first. Empty when the list is no array.
std::vector<size_t> SortCustomers(const json::Value& list);

// "/customers/<id as one path segment>/hwid/reset" and its body ({} or {"force": true}).
std::string ResetPath(const json::Value& customer);
json::Value ResetBody(bool force);

}  // namespace hwid
