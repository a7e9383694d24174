#include "core/json_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace {

std::string Format(double value) {
  char buffer[json::kNumberChars];
  return std::string(buffer, json::FormatNumber(buffer, value));
}

// What the writer must produce: integers below 2^53 in magnitude as integers, everything else as
// the standard library's shortest round-trip text.
std::string Reference(double value) {
  char buffer[64];
  if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) {
    return std::string(buffer, std::to_chars(buffer, buffer + 64, static_cast<int64_t>(value)).ptr);
  }
  return std::string(buffer, std::to_chars(buffer, buffer + 64, value).ptr);
}

TEST(JsonNumber, ShortDecimalsTakeTheFewestPlaces) {
  const std::pair<double, const char*> cases[] = {
      {523.45, "523.45"},
      {-0.5, "-0.5"},
      {0.001, "0.001"},
      {0.125, "0.125"},
      {0.1 + 0.2, "0.30000000000000004"},  // not a short decimal: the general way
      {628146678687.45, "628146678687.45"},  // near the top of the range, no trailing zero
      {999999999999.999, "999999999999.999"},
      {1e12 + 0.5, "1000000000000.5"},       // past the range, same text the general way
      {0.0009, "9e-04"},                     // below the range: exponent form is shorter
      {0.00012, "0.00012"},                  // a tie goes to fixed notation
      {-0.0, "0"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Format(value), text) << text;
}

// The short-decimal path must agree with the standard library's shortest text everywhere: on
// decimals of one to three places at every magnitude, on their neighbouring doubles (one ulp off,
// where a decimal no longer reads back), and on arbitrary bit patterns.
TEST(JsonNumber, MatchesTheStandardLibrary) {
  auto check = [](double value) {
    if (!std::isfinite(value)) return;
    ASSERT_EQ(Format(value), Reference(value)) << std::hexfloat << value;
  };
  std::mt19937_64 random(42);
  const double steps[] = {1, 10, 100, 1000};
  for (int i = 0; i < 200000; ++i) {
    const double magnitude = std::pow(10.0, static_cast<double>(random() % 13));
    const double whole = std::floor(static_cast<double>(random() % 1000000) / 1e6 * magnitude);
    const double step = steps[random() % 4];
    const double value = (whole * step + static_cast<double>(random() % 1000)) / step;
    check(value);
    check(-value);
    check(std::nextafter(value, 0.0));
    check(std::nextafter(value, INFINITY));
    check(std::bit_cast<double>(random()));
  }
}

}  // namespace
