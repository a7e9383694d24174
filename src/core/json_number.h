// Number text as the program writes and reads it. Written: integral values below 2^53 in
// magnitude as integers (so -0 is "0"), every other finite double in the shortest text that
// reads back to it, in fixed or exponent notation, whichever is shorter (fixed on a tie).
// Read: whatever strtod in the C locale reads.
#pragma once

#include <cstddef>

namespace json {

// The room FormatNumber needs: the longest text ("-2.2250738585072014e-308" is 24 bytes), and
// the slack of its wide stores.
inline constexpr size_t kNumberChars = 48;

// Writes the text of a finite number at out (room for kNumberChars bytes, which may all be
// overwritten) and returns its end.
char* FormatNumber(char* out, double number);

// strtod in the C locale, whatever locale the process runs in.
double StrtodC(const char* text, char** end);

}  // namespace json
