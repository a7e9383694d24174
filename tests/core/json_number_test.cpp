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

TEST(JsonNumber, KnownTexts) {
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {3.0, "3"},
      {-9007199254740991.0, "-9007199254740991"},
      {9007199254740992.0, "9007199254740992"},
      {36028797018963968.0, "36028797018963968"},  // whole: the exact value, not 3602879701896397e1
      {1e15, "1000000000000000"},
      {1e16, "1e+16"},
      {1.5e20, "1.5e+20"},
      {1e23, "1e+23"},
      {5e22, "5e+22"},
      {0.1, "0.1"},
      {0.5, "0.5"},
      {0.001, "0.001"},
      {0.0001, "1e-04"},
      {123.456, "123.456"},
      {-2.5, "-2.5"},
      {1.0 / 3, "0.3333333333333333"},
      {5e-324, "5e-324"},
      {8e-323, "8e-323"},  // subnormal with a one-digit shortest text
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(Format(value), text) << text;
}

// The fast shortest-digit search must agree with the standard library everywhere: at every power
// of two and its neighbours (where the rounding interval is lopsided), across the subnormals, on
// whole numbers past 2^53, on short decimals, and on random bit patterns.
TEST(JsonNumber, MatchesTheStandardLibrary) {
  auto check = [](double value) {
    if (!std::isfinite(value)) return;
    ASSERT_EQ(Format(value), Reference(value)) << std::hexfloat << value;
  };
  for (int e = -1076; e < 1024; ++e) {
    const double power = std::ldexp(1.0, e);
    check(power);
    check(-power);
    check(std::nextafter(power, 0.0));
    check(std::nextafter(power, INFINITY));
  }
  for (int64_t i = 1; i < 20000; ++i) {
    check(static_cast<double>(i) / 100);
    check(static_cast<double>(i) * 1e-7);
    check(static_cast<double>(i) * 1e17);
    check(static_cast<double>(i) * 1e21);
    check(std::bit_cast<double>(static_cast<uint64_t>(i)));  // subnormals
  }
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> everyday(-1e6, 1e6);
  for (int i = 0; i < 300000; ++i) {
    check(std::bit_cast<double>(random()));
    check(everyday(random));
  }
}

}  // namespace
