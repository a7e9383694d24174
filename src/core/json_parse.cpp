// json::Parse: a recursive-descent parser over bytes.
//
// Parse -> ParseValue -> ParseString | ParseArray | ParseObject | ParseNumber | ParseLiteral,
// containers recursing into ParseValue. The first error is recorded with its byte offset and
// every level then returns false.
//
// Speed matters (API answers of several megabytes are parsed on the UI thread): strings are
// copied in runs found 16 bytes at a time, numbers take an exact fast path before the library
// conversion, and container elements gather on a shared stack so that each container is
// allocated once at its final size.
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "core/json.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {
namespace {

constexpr int kMaxDepth = 512;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNumberByte(char c) {
  return IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The offset of the first quote or backslash at or after `pos`, or `length`.
size_t FindQuoteOrBackslash(const char* text, size_t pos, size_t length) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; pos + 16 <= length; pos += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    if (mask) return pos + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
#endif
  while (pos < length && text[pos] != '"' && text[pos] != '\\') ++pos;
  return pos;
}

// The library conversion, for what the fast path cannot do exactly. from_chars is locale-free and
// correctly rounded; out of range (1e400, 1e-400) it reports an error where strtod gives an
// infinity or zero, so strtod in the C locale decides those.
double ConvertWithLibrary(const char* begin, const char* end) {
  double value = 0;
  const auto result = std::from_chars(begin, end, value);
  if (result.ec == std::errc() && result.ptr == end) return value;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  const std::string copy(begin, end);  // strtod needs the terminator
  return strtod_l(copy.c_str(), nullptr, c_locale);
}

// Converts a number run (its bytes are digits, ".", "e", "E", "+", "-"), accepting exactly what
// strtod would read in full: "-"? (digits ("." digits?)? | "." digits) (("e"|"E") ("+"|"-")?
// digits)?. Leading zeros, "1." and "-.5" are therefore numbers.
bool ConvertNumber(const char* begin, const char* end, double& out) {
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const char* p = begin;
  const bool negative = *p == '-';
  if (negative) ++p;

  uint64_t mantissa = 0;
  int significant = 0;  // digits in the mantissa, leading zeros not counted
  int scale = 0;        // power of ten the mantissa is to be multiplied by
  bool exact = true;    // false once digits no longer fit the mantissa
  bool any_digit = false;
  auto take_digit = [&](char c, bool fraction) {
    any_digit = true;
    if (mantissa == 0 && c == '0') {
      if (fraction) --scale;
      return;
    }
    if (significant < 19) {
      mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
      ++significant;
      if (fraction) --scale;
    } else {
      exact = false;
    }
  };
  for (; p != end && IsDigit(*p); ++p) take_digit(*p, false);
  if (p != end && *p == '.') {
    for (++p; p != end && IsDigit(*p); ++p) take_digit(*p, true);
  }
  if (!any_digit) return false;

  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    const bool negative_exponent = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end || !IsDigit(*p)) return false;
    int exponent = 0;
    for (; p != end && IsDigit(*p); ++p) {
      if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
    }
    scale += negative_exponent ? -exponent : exponent;
  }
  if (p != end) return false;

  // Clinger's fast path: both operands are exact doubles, so one IEEE operation rounds correctly.
  if (exact && mantissa <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
    double value = static_cast<double>(mantissa);
    value = scale >= 0 ? value * kPow10[scale] : value / kPow10[-scale];
    out = negative ? -value : value;
    return true;
  }
  if (mantissa == 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  out = ConvertWithLibrary(begin, end);
  return true;
}

class Parser {
 public:
  explicit Parser(std::string_view input) : text(input.data()), length(input.size()) {}

  Value Run(std::string* error_out) {
    if (length > 2 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) pos = 3;
    Value value;
    bool ok = ParseValue(value);
    if (ok) {
      SkipSpace();
      if (pos != length) {
        error = StrFormat("trailing data at offset %zu", pos);
        ok = false;
      }
    }
    if (error_out) *error_out = ok ? std::string() : error;
    return ok ? std::move(value) : Value();
  }

 private:
  bool Fail(const char* what) {
    if (error.empty()) error = StrFormat("%s at offset %zu", what, pos);
    return false;
  }

  void SkipSpace() {
    while (pos < length && IsSpace(text[pos])) ++pos;
  }

  bool ParseValue(Value& out) {
    // Checked before white space is skipped, so the error names where the refused value begins.
    if (++depth > kMaxDepth) return Fail("nesting too deep");
    SkipSpace();
    if (pos == length) return Fail("unexpected end");
    bool ok;
    switch (text[pos]) {
      case '"':
        out.kind = Kind::String;
        ok = ParseString(out.string);
        break;
      case '[': ok = ParseArray(out); break;
      case '{': ok = ParseObject(out); break;
      case 't':
      case 'f':
      case 'n': ok = ParseLiteral(out); break;
      case '-':
      case '0': case '1': case '2': case '3': case '4':
      case '5': case '6': case '7': case '8': case '9': ok = ParseNumber(out); break;
      default: return Fail("unexpected character");
    }
    --depth;
    return ok;
  }

  // The byte after the literal is left to the caller: "truex" is true, then a stray "x".
  bool ParseLiteral(Value& out) {
    const size_t left = length - pos;
    const char* at = text + pos;
    if (left >= 4 && std::memcmp(at, "true", 4) == 0) {
      out.kind = Kind::Bool;
      out.boolean = true;
      pos += 4;
    } else if (left >= 5 && std::memcmp(at, "false", 5) == 0) {
      out.kind = Kind::Bool;
      pos += 5;
    } else if (left >= 4 && std::memcmp(at, "null", 4) == 0) {
      pos += 4;
    } else {
      return Fail("invalid literal");
    }
    return true;
  }

  bool ParseNumber(Value& out) {
    const size_t start = pos;
    if (text[pos] == '-') ++pos;
    while (pos < length && IsNumberByte(text[pos])) ++pos;
    double number = 0;
    if (!ConvertNumber(text + start, text + pos, number)) return Fail("bad number");
    out.kind = Kind::Number;
    out.number = number;
    return true;
  }

  bool ParseString(std::string& out) {
    ++pos;  // the opening quote
    while (true) {
      const size_t run = pos;
      pos = FindQuoteOrBackslash(text, pos, length);
      if (pos == length) return Fail("unterminated string");
      out.append(text + run, pos - run);
      if (text[pos++] == '"') return true;
      if (pos == length) return Fail("bad escape");
      const char escape = text[pos++];
      switch (escape) {
        case '"':
        case '/':
        case '\\': out.push_back(escape); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u':
          if (!ParseCodePoint(out)) return false;
          break;
        default: return Fail("bad escape");
      }
    }
  }

  // After "\u": four hex digits, joined with a following "\u" low surrogate when this is a high
  // one. Unpaired surrogates stand for themselves; a high one followed by another escape becomes
  // U+FFFD.
  bool ParseCodePoint(std::string& out) {
    uint32_t code = 0;
    if (!ReadHex4(code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF && length - pos >= 6 && text[pos] == '\\' &&
        text[pos + 1] == 'u') {
      pos += 2;
      uint32_t low = 0;
      if (!ReadHex4(low)) return false;
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else {
        AppendUtf8(out, 0xFFFD);
        code = low;
      }
    }
    AppendUtf8(out, code);
    return true;
  }

  bool ReadHex4(uint32_t& code) {
    if (length - pos < 4) return Fail("bad \\u escape");
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(text[pos++]);
      if (digit < 0) return Fail("bad hex digit");
      code = (code << 4) | static_cast<uint32_t>(digit);
    }
    return true;
  }

  bool ParseArray(Value& out) {
    out.kind = Kind::Array;
    if (OpenContainer(']')) return true;
    const size_t base = elements_.size();
    for (Next next = Next::More; next == Next::More;) {
      Value element;
      if (!ParseValue(element)) return false;
      elements_.push_back(std::move(element));
      next = AfterElement(']', "expected ',' or ']'");
    }
    if (Failed()) return false;
    TakeFromStack(elements_, base, out.array);
    return true;
  }

  bool ParseObject(Value& out) {
    out.kind = Kind::Object;
    if (OpenContainer('}')) return true;
    const size_t base = members_.size();
    for (Next next = Next::More; next == Next::More;) {
      SkipSpace();
      if (pos == length || text[pos] != '"') return Fail("expected key");
      std::string key;
      if (!ParseString(key)) return false;
      SkipSpace();
      if (pos == length || text[pos] != ':') return Fail("expected ':'");
      ++pos;
      Value value;
      if (!ParseValue(value)) return false;
      members_.emplace_back(std::move(key), std::move(value));  // duplicates kept, as sent
      next = AfterElement('}', "expected ',' or '}'");
    }
    if (Failed()) return false;
    TakeFromStack(members_, base, out.members);
    return true;
  }

  // Skips the opening byte and white space; true when the container closes at once.
  bool OpenContainer(char close) {
    ++pos;
    SkipSpace();
    if (pos == length || text[pos] != close) return false;
    ++pos;
    return true;
  }

  enum class Next { More, Done, Failed };

  // After an element: a comma means another follows, the closing byte ends the container.
  Next AfterElement(char close, const char* expected) {
    SkipSpace();
    if (pos < length && text[pos] == ',') {
      ++pos;
      return Next::More;
    }
    if (pos < length && text[pos] == close) {
      ++pos;
      return Next::Done;
    }
    Fail(expected);
    return Next::Failed;
  }

  bool Failed() const { return !error.empty(); }

  // Moves the container's items off the shared stack into a vector of their exact size.
  template <typename T>
  static void TakeFromStack(std::vector<T>& stack, size_t base, std::vector<T>& into) {
    const auto first = stack.begin() + static_cast<std::ptrdiff_t>(base);
    into.assign(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
    stack.erase(first, stack.end());
  }

  const char* text;
  size_t length;
  size_t pos = 0;  // a skipped byte-order mark counts: offsets are input bytes
  std::string error;
  int depth = 0;  // value parses open
  // Elements and members of the containers being parsed, innermost last.
  std::vector<Value> elements_;
  std::vector<Value::Member> members_;
};

}  // namespace

Value Parse(std::string_view text, std::string* error) { return Parser(text).Run(error); }

}  // namespace json
