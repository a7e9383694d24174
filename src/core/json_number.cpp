#include "core/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace json {
namespace {

// Amounts, prices and percentages have one to three decimals, and the general shortest-text
// search spends most of its time proving that. The decimal m / 10^k (k up to 3) is the shortest
// text of x when it reads back to x, which the division checks exactly (both operands are exact,
// and IEEE division rounds as strtod does), and when no decimal with fewer places reads back.
// Below 10^12, m stays under 2^50, so the rounding interval of x is narrower than a step of
// 10^-k: at most one k-place decimal reads back, the nearest, which is m. Fixed notation is then
// never longer than the exponent form. Values outside that range, or with more places, go the
// general way.
bool FormatShortDecimal(char*& out, double number) {
  static constexpr double kScale[] = {10, 100, 1000};
  static constexpr uint64_t kWholeScale[] = {10, 100, 1000};
  const double magnitude = std::fabs(number);
  if (!(magnitude >= 1e-3 && magnitude < 1e12)) return false;
  for (int places = 1; places <= 3; ++places) {
    const double scaled = magnitude * kScale[places - 1];
    const auto m = static_cast<uint64_t>(scaled + 0.5);
    // Most values are nowhere near a whole number of steps: skip the division for them. A value
    // that reads back lies within half an ulp of m steps, and the product adds half an ulp more.
    if (std::fabs(scaled - static_cast<double>(m)) > scaled * 0x1p-50) continue;
    if (static_cast<double>(m) / kScale[places - 1] != magnitude) continue;
    if (number < 0) *out++ = '-';
    out = std::to_chars(out, out + 16, m / kWholeScale[places - 1]).ptr;
    *out++ = '.';
    uint64_t fraction = m % kWholeScale[places - 1];
    for (int i = places - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + fraction % 10);
      fraction /= 10;
    }
    out += places;
    return true;
  }
  return false;
}

}  // namespace

char* FormatNumber(char* out, double number) {
  constexpr double kTwoPow53 = 9007199254740992.0;
  if (std::fabs(number) < kTwoPow53) {
    const auto whole = static_cast<int64_t>(number);  // an exact test, without a call to floor
    if (static_cast<double>(whole) == number) {
      return std::to_chars(out, out + kNumberChars, whole).ptr;
    }
  }
  if (FormatShortDecimal(out, number)) return out;
  return std::to_chars(out, out + kNumberChars, number).ptr;
}

double StrtodC(const char* text, char** end) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text, end, c_locale);
}

}  // namespace json
