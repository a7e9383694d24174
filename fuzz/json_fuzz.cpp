// json::Parse on any bytes: it must not crash, errors must name an offset inside the input, and
// whatever parses must survive a write and a second parse unchanged, in both layouts, as UTF-8
// where it was read from UTF-8. A text that is one number must be accepted exactly when strtod
// reads all of it, to the same double. The first eight bytes, taken as a double, must be written
// as std::to_chars writes its shortest text (integers below 2^53 as integers) and read back to
// the same double.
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

// Whether the bytes are UTF-8 as other readers take it: no surrogates, no overlong forms, nothing
// past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    uint32_t code = lead;
    if (lead >= 0xF0) {
      length = 4;
      code = lead & 0x07u;
    } else if (lead >= 0xE0) {
      length = 3;
      code = lead & 0x0Fu;
    } else if (lead >= 0xC0) {
      length = 2;
      code = lead & 0x1Fu;
    } else if (lead >= 0x80) {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    constexpr uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

// Written back, the text parses to what it was read as and is written the same again; a text
// that was UTF-8 is written as UTF-8 (a surrogate an escape left unpaired is escaped again).
void CheckRoundTrip(const json::Value& value, bool utf8) {
  for (const bool pretty : {false, true}) {
    const std::string text = value.Dump(pretty);
    std::string error;
    const json::Value again = json::Parse(text, &error);
    Check(error.empty(), "written text does not parse");
    Check(again.Dump(pretty) == text, "second write differs");
    Check(!utf8 || IsUtf8(text), "UTF-8 written back as bytes that are no UTF-8");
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
    CheckRoundTrip(value, IsUtf8(text));
  } else {
    Check(value.kind == json::Kind::Null && value.Size() == 0, "failed parse gave a value");
    CheckError(error, size);
  }
  if (IsNumberText(text)) CheckNumber(text, value, error);
  if (size >= 8) CheckNumberText(data);
  return 0;
}
