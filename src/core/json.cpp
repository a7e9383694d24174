// json::Value: lookups, conversions, mutators and the writer. The parser is in json_parse.cpp.
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/json_number.h"
#include "core/json_prefault.h"

namespace json {
namespace {

constexpr double kTwoPow63 = 9223372036854775808.0;

// Rounds half away from zero; what llround leaves undefined (NaN, infinities, values outside
// the 64-bit range) gives 0.
int64_t RoundToInt(double number) {
  if (!(number >= -kTwoPow63 && number < kTwoPow63)) return 0;
  return std::llround(number);
}

// Text qualifies as a number only when strtod, in the C locale, reads all of it.
bool ParseNumberText(const std::string& text, double& number) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double parsed = StrtodC(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return false;
  number = parsed;
  return true;
}

// The first byte of a surrogate's three (ED A0..BF 80..BF), which are no UTF-8, and of the
// characters U+D000 to U+D7FF.
constexpr unsigned char kSurrogateLead = 0xED;

// Control bytes, quote and backslash, which a JSON string must escape, and the byte that may begin
// a surrogate.
bool NeedsEscape(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == '"' || byte == '\\' || byte == kSurrogateLead;
}

#if defined(__SSE2__)
// A bit for each of 16 bytes that NeedsEscape.
inline int EscapeMask(__m128i chunk) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(chunk, _mm_set1_epi8(0x1F)), chunk);
  const __m128i quote_or_backslash = _mm_or_si128(_mm_cmpeq_epi8(chunk, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(chunk, _mm_set1_epi8('\\')));
  const __m128i surrogate_lead =
      _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kSurrogateLead)));
  return _mm_movemask_epi8(
      _mm_or_si128(control, _mm_or_si128(quote_or_backslash, surrogate_lead)));
}
#endif

// The code point of the three bytes at p when they encode a surrogate, else 0.
uint32_t SurrogateAt(const char* p, const char* end) {
  if (end - p < 3) return 0;
  const auto lead = static_cast<unsigned char>(p[0]);
  const auto second = static_cast<unsigned char>(p[1]);
  const auto third = static_cast<unsigned char>(p[2]);
  if (lead != kSurrogateLead || second < 0xA0 || second > 0xBF || (third & 0xC0) != 0x80) return 0;
  return 0xD000u | ((second & 0x3Fu) << 6) | (third & 0x3Fu);
}

// Copies bytes from p to w up to the first one NeedsEscape or the end. Sixteen bytes are stored
// at a time before they are checked, so w must have 16 bytes of room past what it receives. A
// last piece shorter than 16 bytes is checked as the last 16 bytes of the text when this call
// has copied the ones before it, rewriting them with themselves.
void CopyUntilEscape(const char*& p, const char* end, char*& w) {
#if defined(__SSE2__)
  const char* const start = p;
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), chunk);
    const int mask = EscapeMask(chunk);
    if (mask) {
      const int plain = __builtin_ctz(static_cast<unsigned>(mask));
      p += plain;
      w += plain;
      return;
    }
    p += 16;
    w += 16;
  }
  if (p != end && end - start >= 16) {
    const int rest = static_cast<int>(end - p);
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w - (16 - rest)), chunk);
    const int mask = EscapeMask(chunk) >> (16 - rest);
    const int plain = mask ? __builtin_ctz(static_cast<unsigned>(mask)) : rest;
    p += plain;
    w += plain;
    return;
  }
#endif
  while (p != end && !NeedsEscape(*p)) *w++ = *p++;
}

constexpr char kHex[] = "0123456789abcdef";

char ShortEscape(unsigned char c) {
  switch (c) {
    case '"': return '"';
    case '\\': return '\\';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    default: return 0;
  }
}

// A number at `at` (room for kNumberChars bytes); infinities and NaN, which JSON cannot write,
// as null. Returns the end.
[[gnu::always_inline]] inline char* PutNumber(char* at, double number) {
  if (std::isfinite(number)) [[likely]] return FormatNumber(at, number);
  std::memcpy(at, "null", 4);
  return at + 4;
}

template <typename Integer>
std::string IntegerText(Integer i) {
  char text[24];
  return std::string(text, std::to_chars(text, text + sizeof text, i).ptr);
}

// Whether [p, end) is a number as JSON writes one: "-"? ("0" | [1-9] digits) ("." digits)?
// (("e" | "E") ("+" | "-")? digits)?.
bool IsJsonNumber(const char* p, const char* end) {
  const auto digits = [&] {
    const char* const first = p;
    while (p != end && *p >= '0' && *p <= '9') ++p;
    return p != first;
  };
  if (p != end && *p == '-') ++p;
  if (p != end && *p == '0') {
    ++p;
  } else if (!digits()) {
    return false;
  }
  if (p != end && *p == '.' && (++p, !digits())) return false;
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (!digits()) return false;
  }
  return p == end;
}

// Whether `text` is a JSON number that reads back to `number`: the text a Number keeps stands for
// it only while nobody has changed the number since.
bool KeptTextMatches(const std::string& text, double number) {
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  if (!IsJsonNumber(begin, end)) return false;
  double parsed = 0;
  const auto result = std::from_chars(begin, end, parsed);
  if (result.ec == std::errc::result_out_of_range) {
    parsed = StrtodC(text.c_str(), nullptr);  // an infinity or zero, as the parser read it
  } else if (result.ec != std::errc() || result.ptr != end) {
    return false;
  }
  return parsed == number;
}

// A guess at the length of the written text from a bounded sample (long lists are judged by
// their first elements). Reserving it up front spares the writer the copies and page faults of
// growing its buffer step by step; a wrong guess costs only address space, and never more than
// kMaxGuess of it.
class SizeGuess {
 public:
  explicit SizeGuess(bool pretty) : pretty_(pretty) {}

  // With a sixteenth more, so that a sample a little shorter than the rest does not cost a move
  // of the whole text near its end.
  size_t Of(const Value& value) {
    const size_t guess = Of(value, 0);
    return std::min(guess + guess / 16, kMaxGuess);
  }

 private:
  static constexpr size_t kMaxGuess = size_t{64} << 20;
  static constexpr size_t kSample = 4;

  size_t Of(const Value& value, int depth) {
    if (--budget_ < 0) return 16;
    switch (value.kind) {
      case Kind::Null: return 4;
      case Kind::Bool: return 5;
      case Kind::Number: {  // numbers vary from "0" to 24 bytes: the sample is written
        if (!value.string.empty()) return value.string.size();
        char text[kNumberChars];
        return static_cast<size_t>(PutNumber(text, value.number) - text);
      }
      case Kind::String: return value.string.size() + 2;
      case Kind::Array:
        return OfList(value.array.size(), depth,
                      [&](size_t i) { return Of(value.array[i], depth + 1); });
      case Kind::Object:
        return OfList(value.members.size(), depth, [&](size_t i) {
          const Value::Member& member = value.members[i];
          return member.first.size() + 4 + Of(member.second, depth + 1);
        });
    }
    return 0;
  }

  template <typename ElementSize>
  size_t OfList(size_t count, int depth, ElementSize element_size) {
    if (count == 0) return 2;
    const size_t sampled = std::min(count, kSample);
    size_t total = 0;
    for (size_t i = 0; i < sampled; ++i) total += element_size(i);
    const size_t line_break = pretty_ ? 1 + 2 * static_cast<size_t>(depth + 1) : 0;
    return 2 + std::min((total / sampled + 1 + line_break) * count, kMaxGuess);
  }

  int budget_ = 256;  // values looked at
  const bool pretty_;
};

// Writes into a buffer it grows itself, so that each token costs one capacity check instead of
// one per byte.
class Writer {
 public:
  Writer(bool pretty, size_t expected) : pretty_(pretty) {
    out_.reserve(expected);
    pos_ = end_ = out_.data();
  }

  std::string Finish() {
    const size_t used = Used();
    out_.resize(used);
    if (out_.capacity() > 2 * used + 4096) out_.shrink_to_fit();  // the guess was far off
    return std::move(out_);
  }

  void Write(const Value& value, int depth) {
    switch (value.kind) {
      case Kind::Null: Put("null", 4); return;
      case Kind::Bool:
        if (value.boolean) {
          Put("true", 4);
        } else {
          Put("false", 5);
        }
        return;
      case Kind::Number: WriteNumber(value); return;
      case Kind::String: WriteString(value.string); return;
      case Kind::Array: WriteArray(value.array, depth); return;
      case Kind::Object: WriteObject(value.members, depth); return;
    }
  }

 private:
  size_t Used() const { return static_cast<size_t>(pos_ - out_.data()); }

  // A pointer where n bytes may be written.
  [[gnu::always_inline]] char* Room(size_t n) {
    if (static_cast<size_t>(end_ - pos_) < n) Grow(n);
    return pos_;
  }

  // Makes room past pos_ a step at a time. std::string can only be written up to its size, and
  // growing the size fills the new part with zeros first: in steps that stay in the cache, the
  // writes that follow find their lines there rather than in memory. The reserved block is
  // faulted in ahead in larger stretches, doubling, so that a long text costs a few system calls
  // instead of a fault a page. A guess that fell short moves the text to a block twice as large.
  [[gnu::noinline]] void Grow(size_t n) {
    constexpr size_t kStep = size_t{64} << 10;
    const size_t used = Used();
    if (used + n > out_.capacity()) {
      out_.reserve(std::max(2 * out_.capacity(), used + n + 4096));
      prefaulted_ = out_.size();
    }
    const size_t size = std::min(out_.capacity(), std::max(used + n, out_.size() + kStep));
    if (size > prefaulted_) {
      const size_t until = std::min(out_.capacity(), std::max(size, 2 * prefaulted_));
      if (until - prefaulted_ >= kPrefaultMinBytes) {
        PrefaultPages(out_.data() + prefaulted_, out_.data() + until);
      }
      prefaulted_ = until;
    }
    out_.resize(size);
    pos_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  [[gnu::always_inline]] void Put(char c) {
    *Room(1) = c;
    ++pos_;
  }

  [[gnu::always_inline]] void Put(const char* text, size_t n) {
    std::memcpy(Room(n), text, n);
    pos_ += n;
  }

  // A list of objects or lists is written at the pace their contents arrive from memory, each
  // being a separate allocation the hardware cannot foresee. Asking for the next element's
  // contents (a line per 128 bytes, the neighbouring line comes along) while this one is written
  // hides most of that wait. Other elements have nothing to ask for: reading their empty
  // containers would only pull in a line that is not needed. The loop has no bound known at
  // compile time on purpose: GCC drops bounded loops of nothing but prefetches.
  static void PrefetchContents(const Value& next) {
    const char* contents;
    size_t bytes;
    if (next.kind == Kind::Object) {
      contents = reinterpret_cast<const char*>(next.members.data());
      bytes = next.members.size() * sizeof(Value::Member);
    } else if (next.kind == Kind::Array) {
      // The hardware follows a long list once it is under way.
      contents = reinterpret_cast<const char*>(next.array.data());
      bytes = std::min(next.array.size() * sizeof(Value), size_t{1024});
    } else {
      return;
    }
    for (size_t offset = 0; offset < bytes; offset += 128) __builtin_prefetch(contents + offset);
  }

  void WriteArray(const std::vector<Value>& array, int depth) {
    if (array.empty()) {
      Put("[]", 2);
      return;
    }
    Put('[');
    for (size_t i = 0; i < array.size(); ++i) {
      if (i + 1 < array.size()) PrefetchContents(array[i + 1]);
      if (!pretty_ && array[i].kind == Kind::Number &&
          array[i].string.empty()) {  // the bulk of long lists of numbers
        char* at = Room(1 + kNumberChars);
        *at = ',';
        pos_ = PutNumber(at + (i != 0), array[i].number);
        continue;
      }
      if (i) Put(',');
      LineBreak(depth + 1);
      Write(array[i], depth + 1);
    }
    LineBreak(depth);
    Put(']');
  }

  void WriteObject(const std::vector<Value::Member>& members, int depth) {
    if (members.empty()) {
      Put("{}", 2);
      return;
    }
    Put('{');
    for (size_t i = 0; i < members.size(); ++i) {
      if (i) Put(',');
      LineBreak(depth + 1);
      WriteString(members[i].first);
      if (pretty_) {
        Put(": ", 2);
      } else {
        Put(':');
      }
      Write(members[i].second, depth + 1);
    }
    LineBreak(depth);
    Put('}');
  }

  [[gnu::always_inline]] void WriteNumber(const Value& value) {
    if (value.string.empty()) [[likely]] {
      pos_ = PutNumber(Room(kNumberChars), value.number);
      return;
    }
    WriteKeptDigits(value);
  }

  // An integer beyond a double's precision, or a number beyond its range, is written as the text
  // it keeps.
  [[gnu::noinline]] void WriteKeptDigits(const Value& value) {
    if (KeptTextMatches(value.string, value.number)) {
      Put(value.string.data(), value.string.size());
    } else {
      pos_ = PutNumber(Room(kNumberChars), value.number);
    }
  }

  void LineBreak(int depth) {
    if (!pretty_) return;
    const size_t indent = static_cast<size_t>(depth) * 2;
    char* at = Room(indent + 1);
    at[0] = '\n';
    std::memset(at + 1, ' ', indent);
    pos_ = at + indent + 1;
  }

  // Control bytes, the quote, the backslash and surrogates are escaped; everything else, UTF-8
  // included, is copied as it is.
  void WriteString(const std::string& text) {
    constexpr size_t kSlack = 16 + 2;  // CopyUntilEscape's overrun and the quotes
#if defined(__SSE2__)
    // Keys and short values are checked and copied in one piece. A std::string's buffer holds
    // capacity() + 1 bytes (the terminator), so with a capacity of 15 or more a 16-byte load
    // stays inside it; the bytes past the text are masked off.
    if (text.size() < 16 && text.capacity() >= 15) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
      if ((EscapeMask(chunk) & ((1 << text.size()) - 1)) == 0) {
        char* w = Room(kSlack);
        *w = '"';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w + 1), chunk);
        w[1 + text.size()] = '"';
        pos_ = w + text.size() + 2;
        return;
      }
    }
#endif
    const char* p = text.data();
    const char* const end = p + text.size();
    char* w = Room(text.size() + kSlack);
    *w++ = '"';
    while (true) {
      CopyUntilEscape(p, end, w);
      if (p == end) break;
      pos_ = w;
      w = Room(static_cast<size_t>(end - p) + 6 + kSlack);  // the escape, then the rest
      if (static_cast<unsigned char>(*p) == kSurrogateLead) {
        w = PutSurrogate(p, end, w);
        continue;
      }
      const auto c = static_cast<unsigned char>(*p++);
      const char short_form = ShortEscape(c);
      *w++ = '\\';
      if (short_form) {
        *w++ = short_form;
      } else {
        const char code[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        std::memcpy(w, code, 5);
        w += 5;
      }
    }
    *w++ = '"';
    pos_ = w;
  }

  // At a surrogate's lead byte: a surrogate is written as its escape, UTF-8 cannot hold it; a high
  // one and a low one that follow each other as the character they make, since JSON reads their
  // two escapes as that character. Any other byte is copied: the lead of U+D000 to U+D7FF, or a
  // byte that was no UTF-8 when it was read either. Writes at most 6 bytes.
  static char* PutSurrogate(const char*& p, const char* end, char* w) {
    const uint32_t code = SurrogateAt(p, end);
    if (code == 0) {
      *w++ = *p++;
      return w;
    }
    const uint32_t low = code < 0xDC00 ? SurrogateAt(p + 3, end) : 0;
    if (low >= 0xDC00) {
      const uint32_t joined = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      const char character[4] = {static_cast<char>(0xF0 | (joined >> 18)),
                                  static_cast<char>(0x80 | ((joined >> 12) & 0x3F)),
                                  static_cast<char>(0x80 | ((joined >> 6) & 0x3F)),
                                  static_cast<char>(0x80 | (joined & 0x3F))};
      p += 6;
      return std::copy(character, character + 4, w);
    }
    const char escape[6] = {'\\', 'u', kHex[code >> 12], kHex[(code >> 8) & 0xF],
                            kHex[(code >> 4) & 0xF], kHex[code & 0xF]};
    p += 3;
    return std::copy(escape, escape + 6, w);
  }

  std::string out_;  // written up to pos_, the rest up to end_ is room
  char* pos_;
  char* end_;
  size_t prefaulted_ = 0;  // the bytes of out_'s block faulted in (or filled) so far
  const bool pretty_;
};

}  // namespace

// ---- construction ------------------------------------------------------------------------------

Value::Value(Value&& other) noexcept
    : kind(other.kind),
      boolean(other.boolean),
      number(other.number),
      string(std::move(other.string)),
      array(std::move(other.array)),
      members(std::move(other.members)) {
  other.string.clear();
}

// `other` may live inside this value (v = std::move(v.array[0])): its content is taken out
// before this value's old content, and with it `other`, is released.
Value& Value::operator=(Value&& other) noexcept {
  if (this == &other) return *this;
  Value taken(std::move(other));
  kind = taken.kind;
  boolean = taken.boolean;
  number = taken.number;
  string.swap(taken.string);
  array.swap(taken.array);
  members.swap(taken.members);
  return *this;
}

// Copied first for the same reason: v = v.Get("data") is a common way to unwrap an answer.
Value& Value::operator=(const Value& other) {
  if (this != &other) *this = Value(other);
  return *this;
}

void Value::KeepDigits(int64_t i) { string = IntegerText(i); }
void Value::KeepDigits(uint64_t i) { string = IntegerText(i); }

const std::string* Value::Digits() const {
  if (kind != Kind::Number || string.empty() || !KeptTextMatches(string, number)) return nullptr;
  return &string;
}

const Value& Value::Null() {
  static const Value null;
  return null;
}

Value Value::Object() {
  Value value;
  value.kind = Kind::Object;
  return value;
}

Value Value::FromStringList(const std::vector<std::string>& items) {
  Value value;
  value.kind = Kind::Array;
  value.array.reserve(items.size());
  for (const std::string& item : items) value.array.emplace_back(item);
  return value;
}

// ---- lookups -----------------------------------------------------------------------------------

const Value* Value::Find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (const Member& member : members) {
    if (member.first == key) return &member.second;
  }
  return nullptr;
}

const Value& Value::Get(std::string_view key) const {
  const Value* found = Find(key);
  return found ? *found : Null();
}

const Value& Value::At(size_t index) const {
  if (kind != Kind::Array || index >= array.size()) return Null();
  return array[index];
}

size_t Value::Size() const {
  if (kind == Kind::Array) return array.size();
  if (kind == Kind::Object) return members.size();
  return 0;
}

// ---- conversions -------------------------------------------------------------------------------

const std::string& Value::AsString() const {
  static const std::string empty;
  return kind == Kind::String ? string : empty;
}

int64_t Value::AsInt(int64_t fallback) const {
  if (const std::string* digits = Digits()) {
    int64_t exact = 0;
    const char* const end = digits->data() + digits->size();
    const auto result = std::from_chars(digits->data(), end, exact);
    // Beyond the 64-bit range, as for a double out of range.
    return result.ec == std::errc() && result.ptr == end ? exact : 0;
  }
  return RoundToInt(AsDouble(static_cast<double>(fallback)));
}

double Value::AsDouble(double fallback) const {
  double parsed = 0;
  switch (kind) {
    case Kind::Number: return number;
    case Kind::Bool: return boolean ? 1.0 : 0.0;
    case Kind::String: return ParseNumberText(string, parsed) ? parsed : fallback;
    default: return fallback;
  }
}

bool Value::AsBool(bool fallback) const {
  switch (kind) {
    case Kind::Bool: return boolean;
    case Kind::Number: return number != 0;  // a NaN counts as true
    case Kind::String:
      if (string == "true" || string == "1") return true;
      if (string == "false" || string == "0" || string.empty()) return false;
      return fallback;
    default: return fallback;
  }
}

std::string Value::ToString() const {
  switch (kind) {
    case Kind::Bool: return boolean ? "true" : "false";
    case Kind::Number: {
      if (const std::string* digits = Digits()) return *digits;
      if (!std::isfinite(number)) return "null";
      char buffer[kNumberChars];
      return std::string(buffer, FormatNumber(buffer, number));
    }
    case Kind::String: return string;
    default: return std::string();
  }
}

std::vector<std::string> Value::AsStringList() const {
  std::vector<std::string> items;
  if (kind != Kind::Array) return items;
  for (const Value& element : array) {
    if (element.kind == Kind::Bool || element.kind == Kind::Number ||
        element.kind == Kind::String) {
      items.push_back(element.ToString());
    }
  }
  return items;
}

// ---- mutators ----------------------------------------------------------------------------------

void Value::BecomeObject() {
  if (kind == Kind::Object) return;
  *this = Object();
}

Value& Value::operator[](std::string_view key) {
  BecomeObject();
  for (Member& member : members) {
    if (member.first == key) return member.second;
  }
  return members.emplace_back(std::string(key), Value()).second;
}

Value& Value::Set(std::string_view key, Value value) {
  Value& slot = (*this)[key];
  slot = std::move(value);
  return slot;
}

Value& Value::Push(Value value) {
  if (kind != Kind::Array) {
    *this = Value();
    kind = Kind::Array;
  }
  return array.emplace_back(std::move(value));
}

void Value::Remove(std::string_view key) {
  if (kind != Kind::Object) return;
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->first == key) {
      members.erase(it);
      return;
    }
  }
}

// ---- writer ------------------------------------------------------------------------------------

std::string Value::Dump(bool pretty) const {
  Writer writer(pretty, SizeGuess(pretty).Of(*this));
  writer.Write(*this, 0);
  return writer.Finish();
}

}  // namespace json
