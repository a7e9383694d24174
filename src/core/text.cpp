/*
 * Converts text between UTF-8, UTF-16 and UTF-32 and provides small ASCII-only string and
 * formatting helpers. Two decoders pass each code point to a callback, so callers can collect,
 * count or compare without an extra buffer. DecodeStrict rejects overlong forms, surrogates and
 * out-of-range values, and it feeds the UTF-16 functions. DecodeLenient keeps whatever the bit
 * patterns give, reports each code point's byte offset and can stop early, and it feeds the UTF-32
 * functions. AppendUtf8 encodes back for both directions, and nothing here keeps state between
 * calls.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

// Every malformed sequence, in either decoder, becomes this code point.
constexpr uint32_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Space plus the five controls from tab to carriage return (0x09 to 0x0D).
bool IsAsciiSpace(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
// Adding 32 maps 'A'-'Z' to 'a'-'z'; every other byte, UTF-8 bytes included, is returned
// unchanged.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Decodes well-formed UTF-8 as the operating systems' converters do: overlong forms, surrogates,
// values above U+10FFFF and cut-off sequences are malformed, and each maximal malformed
// subpart (a lead byte with the continuation bytes that could still have followed it) becomes one
// U+FFFD. `emit` receives Unicode scalar values only.
template <typename Emit>
void DecodeStrict(std::string_view text, Emit emit) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char lead = s[i];
    if (lead < 0x80) {
      emit(lead);
      ++i;
      continue;
    }
    // The length the lead byte announces and the range its first continuation byte must be in,
    // which is what rules out overlong forms, surrogates and values past U+10FFFF.
    size_t len = 0;
    // Continuation bytes are normally 0x80-0xBF. Only the first one's range is narrowed below; for
    // example, after E0 it must be A0 or above, so the overlong E0 80 80 fails at its second byte.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only lead overlong two-byte forms, and F5-FF and bare continuation bytes
    // lead nothing, so all of them leave len at 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
      len = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      len = 3;
      if (lead == 0xE0) low = 0xA0;
      // ED A0 and above would encode the surrogates U+D800-U+DFFF.
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      len = 4;
      if (lead == 0xF0) low = 0x90;
      // F4 90 and above would exceed U+10FFFF.
      if (lead == 0xF4) high = 0x8F;
    }
    if (len == 0) {
      emit(kReplacement);
      ++i;
      continue;
    }
    // Keeps the lead's payload bits: 0xFF >> 3 = 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    uint32_t cp = lead & (0xFF >> (len + 1));
    size_t k = 1;
    for (; k < len && i + k < n; ++k) {
      const unsigned char c = s[i + k];
      // An out-of-range byte ends the maximal subpart without being consumed, so it is read again
      // as a lead byte.
      if (c < low || c > high) break;
      cp = (cp << 6) | (c & 0x3F);
      low = 0x80;
      high = 0xBF;
    }
    // E2 82 41 stops with k = 2: one U+FFFD covers E2 82, i advances by 2, and 41 then decodes as
    // 'A'.
    if (k == len) {
      emit(cp);
    } else {
      emit(kReplacement);
    }
    i += k;
  }
}

}  // namespace

// U+20AC, for example, takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | ((cp >> 18) & 0x07)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Utf32ToUtf8(std::u32string_view text) {
  std::string out;
  // One byte per code point is the least any of them takes.
  out.reserve(text.size());
  for (char32_t cp : text) AppendUtf8(out, static_cast<uint32_t>(cp));
  return out;
}

namespace {

// The lenient decoding of Utf8ToUtf32; `emit` receives each code point with the offset of the
// byte it starts at. Decoding stops before the first code point that would start at or after
// `stop`; the one before it may read past `stop`, as far as its sequence reaches.
template <typename Emit>
void DecodeLenient(std::string_view text, Emit emit, size_t stop = std::string_view::npos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0;
  // The stop limit is checked only where a code point would start, so a sequence begun before it
  // is read on past it.
  while (i < n && i < stop) {
    const unsigned char lead = s[i];
    size_t len;
    uint32_t cp;
    if (lead < 0x80) {
      emit(lead, i);
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      len = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      len = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      len = 4, cp = lead & 0x07;
    } else {
      emit(kReplacement, i);
      ++i;
      continue;
    }
    // A byte that cannot continue the sequence gives U+FFFD and is read again as a lead byte. A
    // sequence cut off by the end of the text gives one U+FFFD for the bytes that are left, which
    // are then all continuation bytes, so nothing decodable after it is lost.
    size_t k = 1;
    // Any 10xxxxxx byte continues, with no range check on the first one.
    while (k < len && i + k < n && IsContinuation(s[i + k])) {
      cp = (cp << 6) | (s[i + k] & 0x3F);
      ++k;
    }
    if (k == len) {
      emit(cp, i);
      i += len;
    } else if (i + k == n) {
      emit(kReplacement, i);
      break;
    } else {
      // Only the lead byte is skipped, so the continuation bytes read so far each become a U+FFFD
      // of their own: E4 83 FE gives three.
      emit(kReplacement, i);
      ++i;
    }
  }
}

}  // namespace

void Utf8ToUtf32(std::string_view text, std::u32string& out) {
  out.clear();
  // A code point never takes less than one byte, so this is enough.
  out.reserve(text.size());
  DecodeLenient(text, [&out](uint32_t cp, size_t) { out.push_back(cp); });
}

void Utf8ToUtf32(std::string_view text, std::u32string& out, std::vector<size_t>& starts) {
  out.clear();
  out.reserve(text.size());
  starts.clear();
  // One extra slot for the closing offset.
  starts.reserve(text.size() + 1);
  DecodeLenient(text, [&](uint32_t cp, size_t at) {
    out.push_back(cp);
    starts.push_back(at);
  });
  // With the text's size last, starts[k + 1] - starts[k] gives the byte length of code point k,
  // the last one included.
  starts.push_back(text.size());
}

void Utf8ToUtf32Until(std::string_view text, size_t end, std::u32string& out) {
  out.clear();
  out.reserve(std::min(end, text.size()));
  DecodeLenient(text, [&out](uint32_t cp, size_t) { out.push_back(cp); }, end);
}

bool Utf8DecodesTo(std::string_view text, std::u32string_view decoded) {
  size_t at = 0;
  bool same = true;
  DecodeLenient(text, [&](uint32_t cp, size_t) {
    // Counting goes on after a mismatch so that at ends as the full decoded length, and decoded is
    // indexed only while at is in range.
    same = same && at < decoded.size() && decoded[at] == cp;
    ++at;
  });
  // A text that decodes to a prefix or an extension of decoded fails the length test.
  return same && at == decoded.size();
}

std::u32string Utf8ToUtf32(std::string_view text) {
  std::u32string out;
  Utf8ToUtf32(text, out);
  return out;
}

std::u16string Utf8ToWide(std::string_view text) {
  std::u16string out;
  if (text.empty()) return out;
  out.reserve(text.size());
  DecodeStrict(text, [&out](uint32_t cp) {
    // U+1F600 minus 0x10000 is 0xF600, giving D800 + 0x3D = D83D and DC00 + 0x200 = DE00. Strict
    // decoding emits no surrogates, so the other branch never writes a lone one.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  });
  return out;
}

std::string WideToUtf8(std::u16string_view text) {
  std::string out;
  if (text.empty()) return out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t u = text[i];
    // A high surrogate is combined only when a low one follows it: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = kReplacement;
    }
    AppendUtf8(out, u);
  }
  return out;
}

size_t Utf16Length(std::string_view text) {
  size_t units = 0;
  // Strict decoding is used so that the count matches Utf8ToWide: each malformed subpart counts as
  // one unit.
  DecodeStrict(text, [&units](uint32_t cp) { units += cp >= 0x10000 ? 2 : 1; });
  return units;
}

CharClass CharClassAt(std::u32string_view text, size_t i) {
  const char32_t cp = text[i];
  const bool apostrophe = cp == U'\'' || cp == U'\u2019';
  // The first and last characters lack a neighbour on one side, so an apostrophe there keeps its
  // own class.
  if (apostrophe && i > 0 && i + 1 < text.size() && CharClassOf(text[i - 1]) == CharClass::Word &&
      CharClassOf(text[i + 1]) == CharClass::Word) {
    return CharClass::Word;
  }
  return CharClassOf(cp);
}

std::string StrFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  // A va_list used by one vsnprintf cannot be used again, so the measuring pass works on a copy.
  va_copy(copy, args);
  const int count = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  // A negative count (failure) and a zero count both leave the result empty.
  if (count > 0) {
    // The extra byte holds the terminating NUL that vsnprintf writes; the resize after it drops
    // that byte.
    out.resize(static_cast<size_t>(count) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<size_t>(count));
  }
  va_end(args);
  return out;
}

std::string_view TrimView(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && IsAsciiSpace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && IsAsciiSpace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

std::vector<std::string> SplitString(std::string_view text, char separator, bool skip_empty) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // Pieces are trimmed before the empty test: "a, ,b" gives a, b with skip_empty set and a, "",
    // b without it. An empty text gives one empty piece unless skip_empty is set.
    std::string piece = Trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
    if (!piece.empty() || !skip_empty) parts.push_back(std::move(piece));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out.append(separator);
    out.append(parts[i]);
  }
  return out;
}

std::string ToLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiLower(c);
  return out;
}

std::string ToUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiUpper(c);
  return out;
}

bool ContainsNoCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (needle.size() > haystack.size()) return false;
  for (size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    size_t k = 0;
    while (k < needle.size() && AsciiLower(haystack[i + k]) == AsciiLower(needle[k])) ++k;
    if (k == needle.size()) return true;
  }
  return false;
}

namespace {

// The length of the hidden control character at the start of `rest` (see
// WithoutHiddenControls), or 0.
size_t HiddenControlLength(std::string_view rest) {
  const auto byte = [&rest](size_t i) { return static_cast<unsigned char>(rest[i]); };
  // C2 80 to C2 9F are the UTF-8 forms of U+0080-U+009F.
  if (rest.size() >= 2 && byte(0) == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F) return 2;
  if (rest.size() >= 2 && byte(0) == 0xD8 && byte(1) == 0x9C) return 2;  // U+061C
  // Each remaining mark is a three-byte sequence starting with E2.
  if (rest.size() < 3 || byte(0) != 0xE2) return 0;
  if (byte(1) == 0x80 && (byte(2) == 0x8E || byte(2) == 0x8F)) return 3;  // U+200E, U+200F
  if (byte(1) == 0x80 && byte(2) >= 0xAA && byte(2) <= 0xAE) return 3;    // U+202A-U+202E
  if (byte(1) == 0x81 && byte(2) >= 0xA6 && byte(2) <= 0xA9) return 3;    // U+2066-U+2069
  return 0;
}

}  // namespace

std::string WithoutHiddenControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    // A matched mark is skipped whole; anything else is copied one byte at a time, so invalid
    // UTF-8 is kept as it is.
    if (const size_t hidden = HiddenControlLength(text.substr(i))) {
      i += hidden;
      continue;
    }
    out.push_back(text[i++]);
  }
  return out;
}

std::string UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Three bytes for each input byte is the most the output can take.
  out.reserve(text.size() * 3);
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      // The high nibble comes first, then the low one: a space (0x20) gives "%20" and the byte
      // 0xC3 gives "%C3".
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

std::string FormatThousands(int64_t value) {
  // The magnitude as unsigned, so that the most negative value has one too.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  const std::string digits = std::to_string(magnitude);
  std::string out;
  if (value < 0) out.push_back('-');
  for (size_t i = 0; i < digits.size(); ++i) {
    // A comma goes before digit i when the digits left from i are a multiple of three: for the
    // seven digits of 1234567 that is before i = 1 and i = 4, giving 1,234,567.
    if (i && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::string FormatDuration(int64_t seconds, bool lifetime_when_zero) {
  if (seconds <= 0) return lifetime_when_zero ? "Lifetime" : "0s";
  const long long days = seconds / 86400;
  const long long hours = (seconds % 86400) / 3600;
  const long long minutes = (seconds % 3600) / 60;
  const long long secs = seconds % 60;
  // Years are shown only for whole multiples of 365 days with no hours or minutes: 31536000 gives
  // "1y", but 31539600 gives "365d 1h".
  if (days >= 365 && days % 365 == 0 && hours == 0 && minutes == 0) return StrFormat("%lldy", days / 365);
  // At most two units are shown, and the smaller ones are dropped: 90061 (1d 1h 1m 1s) gives "1d
  // 1h".
  if (days >= 1) return hours ? StrFormat("%lldd %lldh", days, hours) : StrFormat("%lldd", days);
  if (hours) return minutes ? StrFormat("%lldh %lldm", hours, minutes) : StrFormat("%lldh", hours);
  if (minutes) return secs ? StrFormat("%lldm %llds", minutes, secs) : StrFormat("%lldm", minutes);
  return StrFormat("%llds", secs);
}
