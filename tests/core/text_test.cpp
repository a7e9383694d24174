/*
 * Table-driven checks pin down the text helpers: decoding UTF-8 into UTF-32 and UTF-16, encoding
 * back, sorting characters into word, space and separator classes, and the helpers that format,
 * split, trim, change case, URL-encode and display numbers and durations. Most tests loop over an
 * array of input and expected output, and stream the input into the failure message so a failing
 * case can be told apart. The UTF-32 decoder is held to lenient rules and the UTF-16 conversion to
 * strict ones. One test checks that Utf8DecodesTo gives the same answer as comparing a full
 * decode.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <climits>
#include <tuple>
#include <utility>

namespace {

TEST(Utf8ToUtf32, DecodesAndReplacesMalformedInput) {
  struct Case {
    std::string in;
    std::u32string out;
  };
  // In these cases a sequence broken by a wrong byte costs one U+FFFD for its lead, and decoding
  // restarts at the byte after that lead, so E2 82 41 gives two replacements before A. A sequence
  // cut off by the end of input gives a single U+FFFD however many bytes it had.
  const Case cases[] = {
      {"", U""},
      {"A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"A\u00E9\u20AC\U0001F600"},
      {"\xE2\x82", U"\uFFFD"},                 // three-byte lead cut off by the end
      {"\xE2\x41\x42", U"\uFFFD" U"AB"},       // lead followed by a non-continuation byte
      {"\x80", U"\uFFFD"},                     // lone continuation byte
      {"\xF8x", U"\uFFFD" U"x"},               // byte that can never lead
      {"\xE2\x82\x41", U"\uFFFD\uFFFD" U"A"},  // offending byte read again as a lead
      {"a\xE2\x41", U"a\uFFFD" U"A"},          // cut-off sequence keeps the valid byte after it
      {"\xF0\x9F\x98", U"\uFFFD"},
      {"\xED\xA0\xBD", std::u32string(1, char32_t(0xD83D))},  // surrogates pass through as decoded
  };
  // Each case also runs through the output overload into a buffer that already holds longer text,
  // so that overload must replace the whole contents rather than append or leave a tail behind.
  std::u32string reused = U"longer text left over from an earlier call";
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToUtf32(c.in), c.out) << "input: " << c.in;
    Utf8ToUtf32(c.in, reused);
    EXPECT_EQ(reused, c.out) << "into a reused buffer: " << c.in;
  }
}

// The UTF-16 conversion is strict, as the operating systems' converters are: what the lenient
// UTF-32 decoder keeps (overlong forms, encoded surrogates, values past U+10FFFF) is malformed
// here, one U+FFFD per maximal malformed subpart.
TEST(Utf8DecodesTo, AgreesWithTheDecoding) {
  // Each tuple holds text, a candidate decoding and whether they match. Utf8DecodesTo must agree
  // with equality on the full lenient decode, so an overlong C0 AF matches '/' and a truncated E4
  // 83 matches one U+FFFD. A bad byte matches only U+FFFD and never some other character such as
  // '?'.
  const std::tuple<std::string_view, std::u32string_view, bool> cases[] = {
      {"", U"", true},
      {"ab\xC3\xA9", U"ab\u00E9", true},
      {"ab\xFF", U"ab\uFFFD", true},
      {"\xC0\xAF", U"/", true},  // an overlong form decodes to what it encodes
      {"\xE4\x83", U"\uFFFD", true},
      {"ab", U"abc", false},
      {"abc", U"ab", false},
      {"a\xFF", U"a?", false},
      {"", U"a", false},
  };
  for (const auto& [text, decoded, same] : cases) {
    EXPECT_EQ(Utf8DecodesTo(text, decoded), same) << text;
    EXPECT_EQ(Utf8ToUtf32(text) == decoded, same) << text;
  }
}

TEST(Utf8ToWide, ReplacesEachMaximalMalformedSubpart) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // A run that could still begin a valid sequence collapses into one U+FFFD, as F0 9F 98 does
  // before x. A lead that rules out its next byte (C0, E0 80, ED A0, F0 8F, F4 90, F5) leaves
  // every byte to be replaced on its own, so those cases give as many U+FFFD as bytes.
  const Case cases[] = {
      {"A\xC3\xA9\xEF\xBF\xBF", u"A\u00E9\uFFFF"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {"\xC0\x80", u"\uFFFD\uFFFD"},                 // overlong NUL: C0 never leads
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},         // overlong "/"
      {"\xF0\x8F\xBF\xBF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong U+FFFF
      {"\xED\xA0\xBD", u"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xF5\x80", u"\uFFFD\uFFFD"},
      {"\xE2\x82\x41", u"\uFFFD" u"A"},                // E2 82 is one subpart
      {"\xF0\x9F\x98", u"\uFFFD"},                    // cut off by the end
      {"\xF0\x9F\x98" "x", u"\uFFFD" u"x"},
      {"\x80\xBF", u"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Utf8ToWide(c.in), c.out) << "input: " << c.in;
    // Utf16Length must count code units under the same replacement rules: one per U+FFFD and two
    // for a character above U+FFFF.
    EXPECT_EQ(Utf16Length(c.in), c.out.size()) << "input: " << c.in;
  }
}

// The sample mixes ASCII with two-, three- and four-byte UTF-8 characters, so both round trips
// cover every encoded length.
TEST(Utf8, RoundTripsThroughUtf32AndUtf16) {
  const std::string text = "Grüße, 世界 \U0001F600!";
  EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(text)), text);
  EXPECT_EQ(WideToUtf8(Utf8ToWide(text)), text);
  EXPECT_EQ(Utf8ToWide(text).size(), Utf16Length(text));
  EXPECT_EQ(Utf16Length("\U0001F600"), 2u);
  EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD83D))), "\xEF\xBF\xBD");  // unpaired surrogate
  EXPECT_TRUE(Utf8ToWide("").empty());
}

TEST(AppendUtf8, EncodesByLengthClass) {
  // A surrogate value is encoded like any other three-byte value, so D83D becomes ED A0 BD. These
  // are the bytes the lenient decoder maps back to D83D and the strict UTF-16 conversion rejects.
  // Code point zero appends a real NUL byte.
  const std::pair<uint32_t, std::string> cases[] = {
      {0x41, "A"}, {0x7FF, "\xDF\xBF"}, {0xFFFF, "\xEF\xBF\xBF"}, {0xD83D, "\xED\xA0\xBD"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"}, {0, std::string(1, '\0')}};
  for (const auto& [cp, bytes] : cases) {
    std::string out;
    AppendUtf8(out, cp);
    EXPECT_EQ(out, bytes) << std::hex << cp;
  }
}

// Letters, marks and digits of every script are word characters; punctuation, symbols and
// spaces of every script separate words, the underscore joins them.
TEST(CharClassOf, TellsWordsSpacesAndSeparatorsOfEveryScript) {
  using enum CharClass;
  // The table also fixes edge cases. Controls 0x00, 0x7F and 0x80 are separators, but 0x85 and the
  // no-break spaces count as spaces. 0x200D, 0x00AD and 0x203F count as word characters, while
  // 0x1F600 and U+FFFD are separators. Private use, 0x10FFFF and even 0x110000, past the Unicode
  // range, count as words.
  const std::pair<char32_t, CharClass> cases[] = {
      {U'a', Word},          {U'Z', Word},         {U'0', Word},          {U'_', Word},
      {U'-', Separator},     {U',', Separator},    {U'@', Separator},     {U'~', Separator},
      {U' ', Space},         {U'\t', Space},       {U'\n', Space},        {0x00, Separator},
      {0x7F, Separator},     {0x80, Separator},    {0x85, Space},         {0xA0, Space},
      {0xE9, Word},          {0x0301, Word},       {0x0436, Word},        {0x05D0, Word},
      {0x0664, Word},        {0x0E01, Word},       {0x0E31, Word},        {0x4E2D, Word},
      {0x2014, Separator},   {0x201C, Separator},  {0x201D, Separator},   {0x2022, Separator},
      {0x00AB, Separator},   {0x00BF, Separator},  {0x20AC, Separator},   {0x3001, Separator},
      {0x2009, Space},       {0x202F, Space},      {0x2028, Space},       {0x2029, Space},
      {0x3000, Space},       {0x203F, Word},       {0x200D, Word},        {0x00AD, Word},
      {0x1F600, Separator},  {0xFFFD, Separator},  {0x1D7CE, Word},       {0xE000, Word},
      {0x10FFFF, Word},      {0x110000, Word},
  };
  for (const auto& [cp, cls] : cases) {
    EXPECT_EQ(CharClassOf(cp), cls) << std::hex << static_cast<uint32_t>(cp);
  }
}

// An apostrophe joins the word characters on both sides of it; at an edge, beside a space, a
// separator or another apostrophe it separates as any punctuation does.
TEST(CharClassAt, AnApostropheBetweenWordCharactersIsPartOfTheWord) {
  using enum CharClass;
  // Here at is an index into the UTF-32 text, so in l’été index 1 is the U+2019 between l and é.
  // Only ' and U+2019 can join: U+2018 and the backtick stay separators even between letters. The
  // don't-at-0 case checks that an ordinary letter keeps its own class.
  const struct {
    std::u32string text;
    size_t at;
    CharClass cls;
  } cases[] = {
      {U"don't", 3, Word},           {U"don\u2019t", 3, Word},   {U"l\u2019\u00E9t\u00E9", 1, Word},
      {U"90's", 2, Word},            {U"'quoted", 0, Separator}, {U"dogs'", 4, Separator},
      {U"dogs' toys", 4, Separator}, {U"a ' b", 2, Separator},   {U"a''b", 1, Separator},
      {U"a''b", 2, Separator},       {U"a.'b", 2, Separator},    {U"a\u2018b", 1, Separator},
      {U"a`b", 1, Separator},        {U"don't", 0, Word},        {U"a b", 1, Space},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharClassAt(c.text, c.at), c.cls) << Utf32ToUtf8(c.text) << " at " << c.at;
  }
}

TEST(StrFormat, FormatsWithoutLengthLimit) {
  EXPECT_EQ(StrFormat("%s-%d", "a", 7), "a-7");
  EXPECT_EQ(StrFormat("%s", ""), "");
  // A 10000-character argument makes the result outgrow any small fixed buffer, and the whole text
  // must still come back.
  const std::string big(10000, 'x');
  EXPECT_EQ(StrFormat("%s!", big.c_str()), big + "!");
}

TEST(SplitString, TrimsAndOptionallyDropsEmptyPieces) {
  using V = std::vector<std::string>;
  // An empty input gives one empty piece unless empty pieces are dropped. A trailing delimiter
  // gives a final empty piece, and pieces are trimmed of surrounding spaces.
  EXPECT_EQ(SplitString("", ',', false), V{""});
  EXPECT_EQ(SplitString("", ',', true), V{});
  EXPECT_EQ(SplitString("a, b,,c,", ',', false), (V{"a", "b", "", "c", ""}));
  EXPECT_EQ(SplitString("a, b,,c,", ',', true), (V{"a", "b", "c"}));
  EXPECT_EQ(SplitString(" a , b ", ',', true), (V{"a", "b"}));
}

TEST(TextHelpers, TrimJoinCase) {
  // All six ASCII whitespace characters are stripped. The case functions leave the bytes of
  // multibyte UTF-8 characters as they were.
  EXPECT_EQ(Trim(" \t\r\n\v\f"), "");
  EXPECT_EQ(Trim("  a b \n"), "a b");
  EXPECT_EQ(JoinStrings({}, ", "), "");
  EXPECT_EQ(JoinStrings({"a", "b", "c"}, ", "), "a, b, c");
  EXPECT_EQ(ToLower("AbC-\xC3\x89"), "abc-\xC3\x89");  // only ASCII changes
  EXPECT_EQ(ToUpper("abc-\xC3\xA9"), "ABC-\xC3\xA9");
}

TEST(ContainsNoCase, MatchesAsciiCaseInsensitively) {
  // An empty needle matches any haystack, even an empty one, and a needle longer than the haystack
  // never matches.
  EXPECT_TRUE(ContainsNoCase("anything", ""));
  EXPECT_TRUE(ContainsNoCase("", ""));
  EXPECT_FALSE(ContainsNoCase("abc", "abcd"));
  EXPECT_TRUE(ContainsNoCase("Key-ABC", "abc"));
  EXPECT_FALSE(ContainsNoCase("Key-AB", "abc"));
}

TEST(UrlEncode, PercentEncodesAllButUnreserved) {
  // Only letters, digits and - . _ ~ stay as they are. Every other byte, including each byte of a
  // multibyte character and '%' itself, becomes %XX with uppercase hex digits.
  EXPECT_EQ(UrlEncode("a b&c=d/\xC3\xA9"), "a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(UrlEncode("-._~AZaz09"), "-._~AZaz09");
  EXPECT_EQ(UrlEncode("+?#%"), "%2B%3F%23%25");
}

TEST(FormatThousands, GroupsDigits) {
  // The magnitude of LLONG_MIN is one more than LLONG_MAX, so it has no positive int64_t
  // counterpart. This case checks that the sign and all 19 digits still come out grouped.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"}, {-1234, "-1,234"},
      {-999, "-999"}, {LLONG_MIN, "-9,223,372,036,854,775,808"}, {LLONG_MAX, "9,223,372,036,854,775,807"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(FormatThousands(value), text) << value;
}

TEST(FormatDuration, ChoosesTheFirstMatchingForm) {
  struct Case {
    int64_t seconds;
    bool lifetime;
    const char* text;
  };
  // With lifetime set, zero and negative durations read Lifetime; otherwise they read 0s. Years
  // are used only for whole multiples of 365 days: 31536060 is 365 days and one minute, so it
  // falls to the day form. The form shows the next smaller unit only when it is nonzero, so the
  // leftover minute is dropped and the result is 365d, and 3605 gives 1h.
  const Case cases[] = {
      {0, true, "Lifetime"},       {0, false, "0s"},
      {-5, false, "0s"},           {-5, true, "Lifetime"},
      {63072000, false, "2y"},     {31536000, false, "1y"},
      {31536060, false, "365d"},   {90000, false, "1d 1h"},
      {400 * 86400 + 5 * 3600, false, "400d 5h"},
      {86460, false, "1d"},        {5400, false, "1h 30m"},
      {3605, false, "1h"},         {90, false, "1m 30s"},
      {120, false, "2m"},          {45, false, "45s"},
      {59, false, "59s"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDuration(c.seconds, c.lifetime), c.text) << c.seconds;
}

}  // namespace
