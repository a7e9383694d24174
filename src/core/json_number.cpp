#include "core/json_number.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <locale.h>

namespace json {

char* FormatNumber(char* out, double number) {
  constexpr double kTwoPow53 = 9007199254740992.0;
  if (std::fabs(number) < kTwoPow53) {
    const auto whole = static_cast<int64_t>(number);  // an exact test, without a call to floor
    if (static_cast<double>(whole) == number) {
      return std::to_chars(out, out + kNumberChars, whole).ptr;
    }
  }
  return std::to_chars(out, out + kNumberChars, number).ptr;
}

double StrtodC(const char* text, char** end) {
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  return strtod_l(text, end, c_locale);
}

}  // namespace json
