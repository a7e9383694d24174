#include "core/json_number.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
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

// The bit pattern of a double from its biased exponent and fraction field.
double FromFields(uint64_t biased_exponent, uint64_t fraction) {
  return std::bit_cast<double>((biased_exponent << 52) | (fraction & ((uint64_t{1} << 52) - 1)));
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

TEST(JsonNumber, EdgeValuesAsWritten) {
  constexpr double kTwoPow53 = 9007199254740992.0;
  const std::pair<double, const char*> cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-1.0, "-1"},
      {kTwoPow53 - 1, "9007199254740991"},       // the largest integer written as one
      {-(kTwoPow53 - 1), "-9007199254740991"},
      {kTwoPow53, "9007199254740992"},           // from here on the shortest text, fixed
      {kTwoPow53 + 2, "9007199254740994"},
      {1e16, "1e+16"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345683968"},  // fixed: every digit, exact
      {4503599627370495.5, "4503599627370495.5"},  // the last halves below 2^52
      {-4503599627370495.5, "-4503599627370495.5"},
      {0.5, "0.5"},
      {0.1, "0.1"},
      {0.3, "0.3"},
      {1.0 / 3, "0.3333333333333333"},
      {2.0 / 3, "0.6666666666666666"},
      {100.0 / 3, "33.333333333333336"},
      {0.9999999999999999, "0.9999999999999999"},  // the double below 1
      {1.0000000000000002, "1.0000000000000002"},  // and above
      {-523.4567890123456, "-523.4567890123456"},
      {1e-3, "0.001"},
      {1e-4, "1e-04"},
      {1.5e-4, "0.00015"},   // a tie between the two forms goes to fixed notation
      {1.25e-5, "1.25e-05"},
      {1.2345e-5, "1.2345e-05"},
      {1.2345678901234568e-10, "1.2345678901234568e-10"},
      {-1e-100, "-1e-100"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {-std::numeric_limits<double>::min(), "-2.2250738585072014e-308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {FromFields(0, ~uint64_t{0}), "2.225073858507201e-308"},  // the largest denormal
      {FromFields(0, 3), "1.5e-323"},
      {std::ldexp(1.0, -1000), "9.332636185032189e-302"},  // a power of two: uneven interval
      {std::ldexp(1.0, 60), "1152921504606846976"},
  };
  for (const auto& [value, text] : cases) {
    EXPECT_EQ(Format(value), text) << std::hexfloat << value;
    EXPECT_EQ(Reference(value), text) << std::hexfloat << value;
    EXPECT_EQ(std::strtod(text, nullptr), value == 0 ? 0.0 : value) << text;
  }
}

// Around every power of ten the digit count and the choice between the two notations change:
// integers 10^n - 1, 10^n and 10^n + 1, and decimals of one to seventeen digits at every decimal
// exponent, with their neighbouring doubles.
TEST(JsonNumber, DigitCountsAndNotationsAroundPowersOfTen) {
  for (int64_t power = 1; power <= 1000000000000000; power *= 10) {
    for (const int64_t whole : {power - 1, power, power + 1}) {
      for (const double value : {static_cast<double>(whole), -static_cast<double>(whole)}) {
        ASSERT_EQ(Format(value), Reference(value));
        ASSERT_EQ(Format(value), std::to_string(static_cast<int64_t>(value)));
      }
    }
  }
  std::mt19937_64 random(5);
  for (int digits = 1; digits <= 17; ++digits) {
    for (int exponent = -330; exponent <= 310; ++exponent) {
      std::string text = "1";
      for (int i = 1; i < digits; ++i) text.push_back(static_cast<char>('0' + random() % 10));
      if (digits > 1) text.back() = '7';  // no trailing zero
      text += "e" + std::to_string(exponent);
      const double value = std::strtod(text.c_str(), nullptr);
      for (const double near : {value, std::nextafter(value, 0.0), std::nextafter(value, 1e308)}) {
        if (!std::isfinite(near)) continue;
        ASSERT_EQ(Format(near), Reference(near)) << text << std::hexfloat << " " << near;
        ASSERT_EQ(Format(-near), Reference(-near)) << text;
      }
    }
  }
}

// Every binary exponent, with the smallest, largest and random fractions: this covers each
// entry of the writer's table of powers and the uneven intervals of the powers of two.
TEST(JsonNumber, EveryBinadeMatchesTheStandardLibrary) {
  std::mt19937_64 random(9);
  for (uint64_t exponent = 0; exponent < 2047; ++exponent) {
    for (const uint64_t fraction : {uint64_t{0}, uint64_t{1}, ~uint64_t{0}}) {
      const double value = FromFields(exponent, fraction);
      ASSERT_EQ(Format(value), Reference(value)) << std::hexfloat << value;
    }
    for (int i = 0; i < 40; ++i) {
      const double value = FromFields(exponent, random());
      ASSERT_EQ(Format(value), Reference(value)) << std::hexfloat << value;
      ASSERT_EQ(Format(-value), Reference(-value)) << std::hexfloat << value;
    }
  }
  // Denormals of every width.
  for (int bits = 1; bits <= 52; ++bits) {
    for (int i = 0; i < 50; ++i) {
      const double value = FromFields(0, random() >> (64 - bits));
      ASSERT_EQ(Format(value), Reference(value)) << std::hexfloat << value;
    }
  }
}

// Decimals of one to three places, where the writer takes a shortcut, at every magnitude, their
// neighbouring doubles (one ulp off, where a decimal no longer reads back), and arbitrary bit
// patterns.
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
