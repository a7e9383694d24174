// json::Parse on any bytes: it must not crash, errors must name an offset inside the input, and
// whatever parses must survive a write and a second parse unchanged, in both layouts. A text that
// is one number must be accepted exactly when strtod reads all of it, to the same double. The
// first eight bytes, taken as a double, must be written as std::to_chars writes its shortest text
// (integers below 2^53 as integers) and read back to the same double.
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/json.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "json_fuzz: %s\n", what);
  std::abort();
}

// "<what> at offset <n>" or "trailing data at offset <n>", with n within the input.
void CheckError(const std::string& error, size_t size) {
  const size_t at = error.rfind(" at offset ");
  Check(at != std::string::npos && at > 0, "error without an offset");
  const std::string digits = error.substr(at + 11);
  Check(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos,
        "offset is not a number");
  Check(std::strtoull(digits.c_str(), nullptr, 10) <= size, "offset past the end");
}

void CheckRoundTrip(const json::Value& value) {
  for (const bool pretty : {false, true}) {
    const std::string text = value.Dump(pretty);
    std::string error;
    const json::Value again = json::Parse(text, &error);
    Check(error.empty(), "written text does not parse");
    Check(again.Dump(pretty) == text, "second write differs");
  }
}

bool IsNumberText(std::string_view text) {
  if (text.empty() || (text[0] != '-' && (text[0] < '0' || text[0] > '9'))) return false;
  return text.find_first_not_of("0123456789.eE+-") == std::string_view::npos;
}

void CheckNumber(std::string_view text, const json::Value& value, const std::string& error) {
  const std::string copy(text);
  char* end = nullptr;
  const double expected = std::strtod(copy.c_str(), &end);
  const bool strtod_reads_all = end == copy.c_str() + copy.size();
  Check(strtod_reads_all == error.empty(), "number accepted differently from strtod");
  if (!strtod_reads_all) return;
  Check(value.kind == json::Kind::Number, "number parsed to another kind");
  Check(std::memcmp(&expected, &value.number, sizeof expected) == 0, "number differs from strtod");
}

void CheckNumberText(const uint8_t* data) {
  uint64_t bits;
  std::memcpy(&bits, data, sizeof bits);
  const double number = std::bit_cast<double>(bits);
  if (!std::isfinite(number)) return;
  char buffer[64];
  const bool integral = number == std::floor(number) && std::fabs(number) < 9007199254740992.0;
  const char* end = integral
                        ? std::to_chars(buffer, buffer + 64, static_cast<int64_t>(number)).ptr
                        : std::to_chars(buffer, buffer + 64, number).ptr;
  const std::string text = json::Value(number).Dump();
  Check(text == std::string(buffer, static_cast<size_t>(end - buffer)),
        "number text differs from std::to_chars");
  std::string error;
  const json::Value back = json::Parse(text, &error);
  Check(error.empty() && back.number == number, "number text does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error = "stale";
  const json::Value value = json::Parse(text, &error);
  if (error.empty()) {
    CheckRoundTrip(value);
  } else {
    Check(value.kind == json::Kind::Null && value.Size() == 0, "failed parse gave a value");
    CheckError(error, size);
  }
  if (IsNumberText(text)) CheckNumber(text, value, error);
  if (size >= 8) CheckNumberText(data);
  return 0;
}
