// Text conventions of the whole program: strings are UTF-8 bytes, UTF-16 appears only where a
// limit is counted in UTF-16 units, and UTF-32 only inside the text engine and the text input.
// Case mapping and trimming touch ASCII only; bytes from 0x80 up pass through unchanged. Only
// CharClassOf knows the classes of every code point. Every function is stateless and safe on any
// thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Appends the UTF-8 form of a code point: 1 byte below 0x80, 2 up to 0x7FF, 3 up to 0xFFFF,
// 4 above. Nothing is validated, so surrogates encode by the same rule.
void AppendUtf8(std::string& out, uint32_t cp);

std::string Utf32ToUtf8(std::u32string_view text);

// Never fails. A byte that cannot lead a character, or a lead byte whose sequence breaks off
// before a byte that cannot continue it, becomes U+FFFD and decoding goes on at the next byte; a
// sequence cut off by the end of the text becomes one U+FFFD. Overlong forms, surrogates and
// values past U+10FFFF are kept as decoded.
std::u32string Utf8ToUtf32(std::string_view text);
// The same into a caller's buffer, which keeps its capacity: hot text paths decode without
// allocating.
void Utf8ToUtf32(std::string_view text, std::u32string& out);
// The same, with the offset of the byte each code point starts at, and the text's size last.
void Utf8ToUtf32(std::string_view text, std::u32string& out, std::vector<size_t>& starts);
// The code points of the text that start before byte `end`, each decoded as in the whole text: a
// sequence that starts before `end` is read on past it. A slice of a decoded text that begins
// where a code point began thus gives that text's own code points, also where the slice's end
// falls inside a malformed sequence (E4 83 | FE gives two U+FFFD, where E4 83 alone gives one).
void Utf8ToUtf32Until(std::string_view text, size_t end, std::u32string& out);

// Whether Utf8ToUtf32(text) gives decoded, with no copy made of either (a password, say).
bool Utf8DecodesTo(std::string_view text, std::u32string_view decoded);

// UTF-16 conversions, strict as the operating systems' converters: malformed UTF-8 (overlong
// forms and encoded surrogates included) becomes U+FFFD, one per maximal malformed subpart, and
// so does an unpaired surrogate in UTF-16.
std::u16string Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::u16string_view text);

// Number of UTF-16 code units the UTF-8 text takes (as Utf8ToWide(text).size()).
size_t Utf16Length(std::string_view text);

// What a character is to word-wise editing (a double click, Ctrl+arrow, Ctrl+Backspace): part of
// a word (letters, marks, digits and numbers of every script, connector punctuation such as the
// underscore, format characters, private use and unassigned code points), a space (Unicode's
// space, line and paragraph separators, white-space controls) or another separator (punctuation,
// symbols, other controls).
enum class CharClass : uint8_t { Word, Space, Separator };
CharClass CharClassOf(char32_t cp);
// The class of text[i] in its text, the one word-wise editing goes by: an apostrophe (U+0027 or
// U+2019) between two word characters is part of the word ("don't", "l’été"); every other
// character is of its own class.
CharClass CharClassAt(std::u32string_view text, size_t i);

// printf-style formatting with no length limit; the empty string when formatting fails.
std::string StrFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

std::string Trim(std::string_view text);
// The text without its leading and trailing ASCII white space, as a view of it.
std::string_view TrimView(std::string_view text);

// Cuts at every separator and trims each piece; pieces empty after trimming are dropped when
// skip_empty is set.
std::vector<std::string> SplitString(std::string_view text, char separator, bool skip_empty);

std::string JoinStrings(const std::vector<std::string>& parts, std::string_view separator);

std::string ToLower(std::string_view text);
std::string ToUpper(std::string_view text);

// ASCII case-insensitive substring test; an empty needle is always found.
bool ContainsNoCase(std::string_view haystack, std::string_view needle);

// The text without the characters that hide in a file name: C1 controls (U+0080-U+009F) and the
// bidirectional marks, embeddings, overrides and isolates (U+061C, U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), which can make "backup<U+202E>nosj.exe" read as another
// extension. Other bytes, invalid UTF-8 included, are kept.
std::string WithoutHiddenControls(std::string_view text);

// Percent-encodes everything but ASCII letters, digits and "-._~" (space becomes "%20").
std::string UrlEncode(std::string_view text);

// 1234567 -> "1,234,567".
std::string FormatThousands(int64_t value);

// A short duration: "2y", "1d 1h", "1h 30m", "1m 30s", "45s"; zero or less gives "Lifetime" when
// lifetime_when_zero is set, else "0s".
std::string FormatDuration(int64_t seconds, bool lifetime_when_zero);
