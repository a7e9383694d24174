// Inputs of the JSON benchmark, generated from a fixed seed so every run and every library sees
// the same bytes.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

// A page of the licence-key list as the service answers it: thousands of keys with ids, key
// texts, notes (with escapes and non-ASCII text), ISO dates, epoch milliseconds, booleans,
// levels, prices, hardware ids and nulls.
std::string LicenceKeyAnswer(size_t approximate_bytes);

// Documents nested 500 levels deep (alternating objects and arrays), one after another in an
// array; each stays within the parser's 512-level limit.
std::string NestedDocuments(size_t approximate_bytes);

// Rows of numbers: shortest-form doubles, integers, prices with two decimals and exponents.
std::string NumberArrays(size_t approximate_bytes);

}  // namespace bench
