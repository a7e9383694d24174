// json::Parse: a recursive-descent parser over bytes.
//
// Parse -> Parser::Run -> ParseValue -> ParseString | ParseArray | ParseObject | ParseNumber |
// ParseLiteral, containers recursing into ParseValue. The first error is recorded with its byte
// offset and every level then returns false.
//
// Speed matters (API answers of several megabytes are parsed while the user waits):
// - the cursor lives in locals inside the loops, where stores through char pointers would
//   otherwise force it back to memory at every byte;
// - strings are copied in runs found 16 bytes at a time;
// - numbers are read in one pass that both checks the grammar and builds the mantissa, with an
//   exact fast path before the library conversion;
// - elements are parsed in place, and each container reserves as many slots as its previous
//   sibling at the same depth had: the rows of a list share their shape, so they are allocated
//   once at their final size without moving anything;
// - a large document is built in memory the system has yet to map, where touching each page
//   costs a fault; it is faulted in a stretch at a time instead (Prefault);
// - a long list grows to the size the rest of the text suggests, not by doubling (MakeRoom).
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/json.h"
#include "core/json_number.h"
#include "core/json_prefault.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace json {
namespace {

constexpr int kMaxDepth = 512;

bool IsSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
bool IsDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }
bool IsNumberByte(char c) {
  return IsDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The first quote or backslash in [p, end), or end.
const char* FindQuoteOrBackslash(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  for (; end - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const int mask = _mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, quote), _mm_cmpeq_epi8(chunk, backslash)));
    if (mask) return p + __builtin_ctz(static_cast<unsigned>(mask));
  }
#endif
  while (p != end && *p != '"' && *p != '\\') ++p;
  return p;
}

// The library conversion, for what the fast path cannot do exactly. from_chars is locale-free and
// correctly rounded; out of range (1e400, 1e-400) it reports an error where strtod gives an
// infinity or zero, so strtod in the C locale decides those.
double ConvertWithLibrary(const char* begin, const char* end) {
  double value = 0;
  const auto result = std::from_chars(begin, end, value);
  if (result.ec == std::errc() && result.ptr == end) return value;
  const std::string copy(begin, end);  // strtod needs the terminator
  return StrtodC(copy.c_str(), nullptr);
}

// While a large document is parsed, the allocator hands out memory the system has yet to map:
// the heap's end, grown about 128 KB past each request, free blocks whose pages were given back
// (malloc_trim), and blocks of their own for long lists. Rather than a fault per page as the
// values are written, each stretch is faulted in at once (json_prefault.h). Allocations that
// follow one another land next to one another, so when a block lands in the heap outside the
// stretch looked at last, the heap from there on is faulted in where it is missing. That is the
// heap's own memory: no contents change, and at worst a few free pages are mapped early.
// Where the document is built in the main heap, the heap grows in large steps meanwhile and the
// stretches about to be filled are mapped in huge pages, a fault per 2 MB.
class Prefault {
 public:
  // Documents below this size fit in the heap's existing slack, or fault too few pages to matter.
  static constexpr size_t kMinText = kPrefaultMinBytes;

  explicit Prefault(size_t text_size)
      : active_(VD_JSON_PREFAULT && text_size >= kMinText && PrefaultSupported()) {}
  ~Prefault() {
    if (large_growth_) EndLargeHeapGrowth();
  }
  Prefault(const Prefault&) = delete;
  Prefault& operator=(const Prefault&) = delete;

  bool Active() const { return active_ && PrefaultSupported(); }

  // After the parser allocated [begin, end): when it lies in the heap outside the stretch looked
  // at last, looks at the heap from begin on and faults it in if any of it is missing. A heap
  // found all in memory (a warm one) is looked at in ever longer stretches, so that it costs a
  // few system calls per parse. Cheap otherwise: the current break is read from the C library
  // without a system call.
  void Placed([[maybe_unused]] const void* begin, [[maybe_unused]] const void* end) {
#if VD_JSON_PREFAULT
    if (!active_) return;
    const auto from = reinterpret_cast<uintptr_t>(begin);
    const auto to = reinterpret_cast<uintptr_t>(end);
    if (from >= stretch_begin_ && to <= stretch_end_) return;
    const auto heap_end = reinterpret_cast<uintptr_t>(sbrk(0));
    if (from >= heap_end) return;  // a block of its own, or another thread's arena
    if (!large_growth_) {
      BeginLargeHeapGrowth();
      large_growth_ = true;
    }
    const uintptr_t until = std::min(heap_end, std::max(to, from + stretch_));
    const auto* const until_pointer = reinterpret_cast<const void*>(until);
    if (PagesResident(begin, until_pointer)) {
      stretch_ = std::min(2 * stretch_, kLongestStretch);
    } else {
      PreferHugePages(begin, reinterpret_cast<const void*>(heap_end));
      PrefaultPages(begin, until_pointer);
      stretch_ = kStretch;
    }
    stretch_begin_ = from;
    stretch_end_ = until;
#endif
  }

  // Faults in [begin, end), memory the parser owns.
  void Populate(const void* begin, const void* end) {
    if (active_) PrefaultPages(begin, end);
  }

 private:
  static constexpr uintptr_t kStretch = uintptr_t{256} << 10;
  static constexpr uintptr_t kLongestStretch = uintptr_t{4} << 20;  // kResidentCheckPages pages
  const bool active_;
  bool large_growth_ = false;  // this parse holds the heap's large growth step
  uintptr_t stretch_ = kStretch;  // bytes looked at from the next block outside the last stretch
  uintptr_t stretch_begin_ = 0;  // the stretch of heap looked at last
  uintptr_t stretch_end_ = 0;
};

class Parser {
 public:
  explicit Parser(std::string_view input)
      : begin_(input.data()), end_(input.data() + input.size()), cur_(begin_),
        prefault_(input.size()) {}

  Value Run(std::string* error_out) {
    if (end_ - begin_ > 2 && std::memcmp(begin_, "\xEF\xBB\xBF", 3) == 0) cur_ += 3;
    Value value;
    bool ok = ParseValue(value);
    if (ok) {
      SkipSpace();
      if (cur_ != end_) {
        error_ = StrFormat("trailing data at offset %zu", Offset());
        ok = false;
      }
    }
    if (error_out) *error_out = ok ? std::string() : error_;
    return ok ? std::move(value) : Value();
  }

 private:
  size_t Offset() const { return static_cast<size_t>(cur_ - begin_); }

  bool Fail(const char* what) {
    if (error_.empty()) error_ = StrFormat("%s at offset %zu", what, Offset());
    return false;
  }

  void SkipSpace() {
    const char* p = cur_;
    while (p != end_ && IsSpace(*p)) ++p;
    cur_ = p;
  }

  bool ParseValue(Value& out) {
    // Checked before white space is skipped, so the error names where the refused value begins.
    if (++depth_ > kMaxDepth) return Fail("nesting too deep");
    SkipSpace();
    if (cur_ == end_) return Fail("unexpected end");
    bool ok;
    switch (*cur_) {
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
    --depth_;
    return ok;
  }

  // The byte after the literal is left to the caller: "truex" is true, then a stray "x".
  bool ParseLiteral(Value& out) {
    const size_t left = static_cast<size_t>(end_ - cur_);
    if (left >= 4 && std::memcmp(cur_, "true", 4) == 0) {
      out.kind = Kind::Bool;
      out.boolean = true;
      cur_ += 4;
    } else if (left >= 5 && std::memcmp(cur_, "false", 5) == 0) {
      out.kind = Kind::Bool;
      cur_ += 5;
    } else if (left >= 4 && std::memcmp(cur_, "null", 4) == 0) {
      cur_ += 4;
    } else {
      return Fail("invalid literal");
    }
    return true;
  }

  // The number is the run of bytes from digits, ".", "e", "E", "+" and "-" after an optional
  // "-", and must be read by strtod in full: "-"? (digits ("." digits?)? | "." digits)
  // (("e"|"E") ("+"|"-")? digits)?. Leading zeros, "1." and "-.5" are therefore numbers, and
  // "1.2.3", "1-2" and "-inf" are not.
  bool ParseNumber(Value& out) {
    const char* const start = cur_;
    const char* p = start;
    const bool negative = *p == '-';
    if (negative) ++p;

    // The mantissa holds up to 19 significant digits; with more the fast path is off.
    uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;  // the power of ten the mantissa is to be multiplied by
    bool exact = true;
    bool any_digit = false;
    for (; p != end_ && IsDigit(*p); ++p) {
      any_digit = true;
      if (significant < 19) {
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        significant += mantissa != 0;
      } else {
        exact = false;
      }
    }
    const char* const digits_end = p;
    if (p != end_ && *p == '.') {
      for (++p; p != end_ && IsDigit(*p); ++p) {
        any_digit = true;
        if (significant < 19) {
          mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
          significant += mantissa != 0;
          --scale;
        } else {
          exact = false;
        }
      }
    }
    bool valid = any_digit;
    bool integral = p == digits_end;
    if (valid && p != end_ && (*p == 'e' || *p == 'E')) {
      integral = false;
      ++p;
      const bool negative_exponent = p != end_ && *p == '-';
      if (p != end_ && (*p == '+' || *p == '-')) ++p;
      valid = p != end_ && IsDigit(*p);
      int exponent = 0;
      for (; p != end_ && IsDigit(*p); ++p) {
        if (exponent < 100000) exponent = exponent * 10 + (*p - '0');
      }
      scale += negative_exponent ? -exponent : exponent;
    }
    if (!valid || (p != end_ && IsNumberByte(*p))) {
      while (p != end_ && IsNumberByte(*p)) ++p;
      cur_ = p;
      return Fail("bad number");
    }
    cur_ = p;
    out.kind = Kind::Number;
    out.number = ToDouble(start, p, negative, mantissa, scale, exact);
    if (integral && (!exact || mantissa > kExactInteger)) [[unlikely]] {
      KeepDigits(out.string, start, digits_end, negative);
    } else if (!std::isfinite(out.number) || (out.number == 0 && mantissa != 0)) [[unlikely]] {
      out.string.assign(start, p);  // beyond a double's range, which would write it as null or 0
    }
    return true;
  }

  // Integers up to 2^53 in magnitude are exact as doubles; larger ones (ids) keep their digits
  // beside the double, without leading zeros.
  static constexpr uint64_t kExactInteger = uint64_t{1} << 53;
  static void KeepDigits(std::string& out, const char* start, const char* end, bool negative) {
    const char* first = start + negative;
    while (end - first > 1 && *first == '0') ++first;
    if (negative) out.push_back('-');
    out.append(first, end);
  }

  static double ToDouble(const char* begin, const char* end, bool negative, uint64_t mantissa,
                         int scale, bool exact) {
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (exact && mantissa == 0) return negative ? -0.0 : 0.0;
    // Clinger's fast path: both operands are exact doubles, so one IEEE operation rounds
    // correctly.
    if (exact && mantissa <= (uint64_t{1} << 53) && scale >= -22 && scale <= 22) {
      double value = static_cast<double>(mantissa);
      value = scale >= 0 ? value * kPow10[scale] : value / kPow10[-scale];
      return negative ? -value : value;
    }
    return ConvertWithLibrary(begin, end);
  }

  bool ParseString(std::string& out) {
    const char* p = cur_ + 1;  // past the opening quote
    while (true) {
      const char* stop = FindQuoteOrBackslash(p, end_);
      if (stop == end_) {
        cur_ = end_;
        return Fail("unterminated string");
      }
      out.append(p, stop);
      p = stop + 1;
      if (*stop == '"') {
        cur_ = p;
        return true;
      }
      if (p == end_) {
        cur_ = p;
        return Fail("bad escape");
      }
      const char escape = *p++;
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
          cur_ = p;
          if (!ParseCodePoint(out)) return false;
          p = cur_;
          break;
        default:
          cur_ = p;
          return Fail("bad escape");
      }
    }
  }

  // After "\u": four hex digits, joined with a following "\u" low surrogate when this is a high
  // one. An unpaired surrogate stands for itself, as three bytes the writer escapes again; an
  // escape after it that is no low surrogate is read on its own.
  bool ParseCodePoint(std::string& out) {
    uint32_t code = 0;
    if (!ReadHex4(code)) return false;
    if (code >= 0xD800 && code <= 0xDBFF && end_ - cur_ >= 6 && cur_[0] == '\\' &&
        cur_[1] == 'u') {
      const int32_t low = Hex4At(cur_ + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(low) - 0xDC00);
        cur_ += 6;
      }
    }
    AppendUtf8(out, code);
    return true;
  }

  // The four hex digits at p, or -1 where one is none.
  static int32_t Hex4At(const char* p) {
    int32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(p[i]);
      if (digit < 0) return -1;
      code = (code << 4) | digit;
    }
    return code;
  }

  bool ReadHex4(uint32_t& code) {
    if (end_ - cur_ < 4) return Fail("bad \\u escape");
    for (int i = 0; i < 4; ++i) {
      const int digit = HexValue(*cur_++);
      if (digit < 0) return Fail("bad hex digit");
      code = (code << 4) | static_cast<uint32_t>(digit);
    }
    return true;
  }

  bool ParseArray(Value& out) {
    const char* const start = cur_;
    out.kind = Kind::Array;
    if (OpenContainer(']')) return true;
    size_t& hint = array_hints_[depth_];
    out.array.reserve(hint);
    prefault_.Placed(out.array.data(), out.array.data() + out.array.capacity());
    Next next = Next::More;
    size_t ready = 0;
    while (next == Next::More) {
      MakeRoom(out.array, start, ready);
      if (!ParseValue(out.array.emplace_back())) return false;
      next = AfterElement(']', "expected ',' or ']'");
    }
    hint = out.array.size();
    return next == Next::Done;
  }

  bool ParseObject(Value& out) {
    const char* const start = cur_;
    out.kind = Kind::Object;
    if (OpenContainer('}')) return true;
    size_t& hint = object_hints_[depth_];
    out.members.reserve(hint);
    prefault_.Placed(out.members.data(), out.members.data() + out.members.capacity());
    Next next = Next::More;
    size_t ready = 0;
    while (next == Next::More) {
      SkipSpace();
      if (cur_ == end_ || *cur_ != '"') return Fail("expected key");
      MakeRoom(out.members, start, ready);
      Value::Member& member = out.members.emplace_back();  // duplicates kept, as sent
      if (!ParseString(member.first)) return false;
      SkipSpace();
      if (cur_ == end_ || *cur_ != ':') return Fail("expected ':'");
      ++cur_;
      if (!ParseValue(member.second)) return false;
      next = AfterElement('}', "expected ',' or '}'");
    }
    hint = out.members.size();
    return next == Next::Done;
  }

  // Room for the next element of a list that began at `start` in the text; `ready` is the size
  // below which there is nothing to do (0 at first). A long list grows here rather than in
  // emplace_back: to the count the rest of the text would hold at the pace of the elements so
  // far (such a list is usually most of an answer), within 1.25 to 8 times its size, so that it
  // moves once or twice instead of every time it would double and ends close to its final size.
  // Its new block is faulted in where the elements move to, then a step at a time ahead of
  // those parsed; capacity a guess overshoots is address space that is never touched.
  template <typename T>
  void MakeRoom(std::vector<T>& list, const char* start, size_t& ready) {
    constexpr size_t kLongList = size_t{256} << 10;  // bytes; shorter lists grow as usual
    constexpr size_t kStep = std::max<size_t>(1, (size_t{1} << 20) / sizeof(T));
    const size_t size = list.size();
    if (size < ready) return;
    if (list.capacity() * sizeof(T) < kLongList) {
      ready = size == list.capacity() ? size + 1 : list.capacity();
      return;
    }
    if (size == list.capacity()) {
      const size_t per_element = std::max<size_t>(1, static_cast<size_t>(cur_ - start) / size);
      const size_t guess = size + static_cast<size_t>(end_ - cur_) / per_element + 1;
      std::vector<T> bigger;
      bigger.reserve(std::min(std::max(guess, size + size / 4), 8 * size));
      prefault_.Populate(bigger.data(), bigger.data() + size);
      bigger.insert(bigger.end(), std::make_move_iterator(list.begin()),
                    std::make_move_iterator(list.end()));
      list.swap(bigger);
    }
    if (!prefault_.Active()) {
      ready = list.capacity();
      return;
    }
    ready = std::min(list.capacity(), size + kStep);
    prefault_.Populate(list.data() + size, list.data() + ready);
  }

  // Skips the opening byte and white space; true when the container closes at once.
  bool OpenContainer(char close) {
    ++cur_;
    SkipSpace();
    if (cur_ == end_ || *cur_ != close) return false;
    ++cur_;
    return true;
  }

  enum class Next { More, Done, Failed };

  // After an element: a comma means another follows, the closing byte ends the container.
  Next AfterElement(char close, const char* expected) {
    SkipSpace();
    if (cur_ != end_ && *cur_ == ',') {
      ++cur_;
      return Next::More;
    }
    if (cur_ != end_ && *cur_ == close) {
      ++cur_;
      return Next::Done;
    }
    Fail(expected);
    return Next::Failed;
  }

  const char* const begin_;
  const char* const end_;
  const char* cur_;  // offsets count from begin_, a skipped byte-order mark included
  Prefault prefault_;
  std::string error_;
  int depth_ = 0;  // value parses open
  // Element and member counts of the last array and object closed at each depth.
  size_t array_hints_[kMaxDepth + 1] = {};
  size_t object_hints_[kMaxDepth + 1] = {};
};

}  // namespace

Value Parse(std::string_view text, std::string* error) { return Parser(text).Run(error); }

}  // namespace json
