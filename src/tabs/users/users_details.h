// The body of the "User details" dialog: a read-only view of one customer record.
#pragma once

#include "core/json.h"

namespace users {

void DrawCustomerDetails(const json::Value& customer);

}  // namespace users
