// Number text of the JSON writer and json::Value::ToString: integral values below 2^53 in
// magnitude as integers, every other finite double in the shortest text that reads back to it,
// laid out exactly as std::to_chars does (fixed or exponent notation, whichever is shorter,
// fixed on a tie), only faster. And the reading rule every number text is held to: strtod.
#pragma once

#include <cstddef>

namespace json {

// The longest text FormatNumber writes ("-2.2250738585072014e-308" is 24 bytes).
inline constexpr size_t kNumberChars = 32;

// Writes the text of a finite number at out (room for kNumberChars bytes) and returns its end.
char* FormatNumber(char* out, double number);

// strtod in the C locale, whatever locale the process runs in.
double StrtodC(const char* text, char** end);

}  // namespace json
