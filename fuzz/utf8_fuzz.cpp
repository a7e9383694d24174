// The UTF-8 decoders on any bytes. Checked against an independent validator: well-formed text
// survives both round trips unchanged; anything decodes without a crash, the UTF-16 result is
// always well-formed, and its length is what Utf16Length predicts; the text decodes to its own
// decoding (Utf8DecodesTo) and to no other.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/text.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "utf8_fuzz: %s\n", what);
  std::abort();
}

// Well-formed UTF-8 by the table of well-formed byte sequences of the Unicode standard.
bool IsWellFormed(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char b = s[i];
    auto in = [&](size_t k, unsigned char lo, unsigned char hi) {
      return i + k < n && s[i + k] >= lo && s[i + k] <= hi;
    };
    size_t len = 0;
    if (b <= 0x7F) {
      len = 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
      len = in(1, 0x80, 0xBF) ? 2 : 0;
    } else if (b == 0xE0) {
      len = in(1, 0xA0, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      len = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xED) {
      len = in(1, 0x80, 0x9F) && in(2, 0x80, 0xBF) ? 3 : 0;
    } else if (b == 0xF0) {
      len = in(1, 0x90, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    } else if (b >= 0xF1 && b <= 0xF3) {
      len = in(1, 0x80, 0xBF) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    } else if (b == 0xF4) {
      len = in(1, 0x80, 0x8F) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
    }
    if (len == 0) return false;
    i += len;
  }
  return true;
}

bool IsWellFormedUtf16(std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xDC00 && u <= 0xDFFF) return false;
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 == text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool well_formed = IsWellFormed(text);

  const std::u32string wide32 = Utf8ToUtf32(text);
  Check(wide32.size() <= text.size(), "more code points than bytes");
  std::u32string reused = U"left over";
  Utf8ToUtf32(text, reused);
  Check(reused == wide32, "decoding into a buffer differs");
  Check(Utf8DecodesTo(text, wide32), "the text does not decode to its own decoding");
  if (!wide32.empty()) {
    std::u32string other = wide32;
    other[size % other.size()] ^= 1;
    Check(!Utf8DecodesTo(text, other), "another text matched");
  }
  if (well_formed) Check(Utf32ToUtf8(wide32) == text, "UTF-32 round trip changed the text");

  const std::u16string wide16 = Utf8ToWide(text);
  Check(IsWellFormedUtf16(wide16), "UTF-16 result is malformed");
  Check(wide16.size() == Utf16Length(text), "Utf16Length disagrees");
  const std::string back = WideToUtf8(wide16);
  Check(IsWellFormed(back), "UTF-8 from UTF-16 is malformed");
  if (well_formed) Check(back == text, "UTF-16 round trip changed the text");
  return 0;
}
