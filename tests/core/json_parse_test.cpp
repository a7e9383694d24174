#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/json_prefault.h"

namespace {

using json::Kind;
using json::Value;

std::string Nested(int levels, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += open;
  text += inner;
  for (int i = 0; i < levels; ++i) text += close;
  return text;
}

TEST(JsonParse, ErrorsNameTheirOffset) {
  struct Case {
    std::string input;
    std::string error;
  };
  const Case cases[] = {
      {"", "unexpected end at offset 0"},
      {"  ", "unexpected end at offset 2"},
      {"\xEF\xBB\xBF", "unexpected end at offset 3"},
      {"\xEF\xBB" "x", "unexpected character at offset 0"},  // not a whole byte-order mark
      {"\xEF\xBB\xBF" "[1,]", "unexpected character at offset 6"},
      {"[", "unexpected end at offset 1"},
      {"[1,]", "unexpected character at offset 3"},
      {"[1 2]", "expected ',' or ']' at offset 3"},
      {"[1", "expected ',' or ']' at offset 2"},
      {"[truex]", "expected ',' or ']' at offset 5"},
      {"{", "expected key at offset 1"},
      {"{1:2}", "expected key at offset 1"},
      {R"({"a":1,})", "expected key at offset 7"},
      {R"({"a":1, })", "expected key at offset 8"},
      {R"({"a" 1})", "expected ':' at offset 5"},
      {R"({"a")", "expected ':' at offset 4"},
      {R"({"a":)", "unexpected end at offset 5"},
      {R"({"a":1 "b":2})", "expected ',' or '}' at offset 7"},
      {R"({"a":1)", "expected ',' or '}' at offset 6"},
      {"@", "unexpected character at offset 0"},
      {"+1", "unexpected character at offset 0"},
      {".5", "unexpected character at offset 0"},
      {"[1,+1]", "unexpected character at offset 3"},
      {"nul", "invalid literal at offset 0"},
      {"[tru]", "invalid literal at offset 1"},
      {"fals", "invalid literal at offset 0"},
      {"True", "unexpected character at offset 0"},
      {"1 2", "trailing data at offset 2"},
      {"truex", "trailing data at offset 4"},
      {"{} \n x", "trailing data at offset 5"},
      {"-", "bad number at offset 1"},
      {"-inf", "bad number at offset 1"},
      {"--1", "bad number at offset 3"},
      {"1.2.3", "bad number at offset 5"},
      {"1-2", "bad number at offset 3"},
      {"1e", "bad number at offset 2"},
      {"[1e+]", "bad number at offset 4"},
      {"-.", "bad number at offset 2"},
      {"1.e", "bad number at offset 3"},
      {"\"abc", "unterminated string at offset 4"},
      {"\"abc\\\"", "unterminated string at offset 6"},
      {"\"ab\\", "bad escape at offset 4"},
      {"\"\\x\"", "bad escape at offset 3"},
      {"\"\\U0041\"", "bad escape at offset 3"},
      {"\"\\u12\"", "bad \\u escape at offset 3"},
      {"\"\\u12G4\"", "bad hex digit at offset 6"},
      {"\"\\uD83D\\u12\"", "bad \\u escape at offset 9"},
      {"\"\\uD83D\\uZZZZ\"", "bad hex digit at offset 10"},
      {R"({"k\q":1})", "bad escape at offset 5"},
      {Nested(513, "[", "", "]"), "nesting too deep at offset 512"},
      {Nested(513, R"({"a":)", "{}", "}"), "nesting too deep at offset 2560"},
      {Nested(512, R"({"a":)", " 1", "}"), "nesting too deep at offset 2560"},  // before the space
  };
  for (const Case& c : cases) {
    std::string error = "stale";
    const Value value = json::Parse(c.input, &error);
    EXPECT_EQ(error, c.error) << "input: " << c.input.substr(0, 40);
    EXPECT_EQ(value.kind, Kind::Null) << "input: " << c.input.substr(0, 40);
  }
}

TEST(JsonParse, AcceptsWhatTheGrammarAllows) {
  struct Case {
    std::string input;
    std::string dump;
  };
  const Case cases[] = {
      {"  7  ", "7"},
      {"\xEF\xBB\xBF[1]", "[1]"},
      {" \t\r\n{ \"a\" : [ true , false , null ] , \"b\" : { } }\n",
       R"({"a":[true,false,null],"b":{}})"},
      {"[]", "[]"},
      {"[ ]", "[]"},
      {"{ }", "{}"},
      {"007", "7"},
      {"1.", "1"},
      {"-.5", "-0.5"},
      {"-0", "0"},
      {"1E2", "100"},
      {"1e+2", "100"},
      {"25e-1", "2.5"},
      {"1e400", "1e400"},  // beyond a double: the text is kept
      {"-1e400", "-1e400"},
      {"1e-400", "1e-400"},
      {"\"\"", "\"\""},
      {"null", "null"},
      {R"({"a":1,"a":2})", R"({"a":1,"a":2})"},
      {Nested(512, "[", "", "]"), Nested(512, "[", "", "]")},
      {Nested(511, "[", "1", "]"), Nested(511, "[", "1", "]")},
      {Nested(511, R"({"a":)", "{}", "}"), Nested(511, R"({"a":)", "{}", "}")},
  };
  for (const Case& c : cases) {
    std::string error = "stale";
    const Value value = json::Parse(c.input, &error);
    EXPECT_EQ(error, "") << "input: " << c.input.substr(0, 40);
    EXPECT_EQ(value.Dump(), c.dump) << "input: " << c.input.substr(0, 40);
  }
  EXPECT_EQ(json::Parse("1e400").kind, Kind::Number);
  EXPECT_TRUE(std::signbit(json::Parse("-0").number));
  EXPECT_EQ(json::Parse("[1]", nullptr).Size(), 1u);  // no error pointer
}

TEST(JsonParse, StringsDecodeEscapesAndKeepRawBytes) {
  struct Case {
    std::string input;
    std::string bytes;
  };
  const Case cases[] = {
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\ud83d\u0041")", "\xED\xA0\xBD" "A"},
      {R"("\ud83d")", "\xED\xA0\xBD"},  // lone high surrogate stands for itself
      {R"("\ude00")", "\xED\xB8\x80"},  // so does a lone low one
      {R"("\ud83d\ud83d\ude00")", "\xED\xA0\xBD\xF0\x9F\x98\x80"},
      {R"("\ud83dx\ude00")", "\xED\xA0\xBDx\xED\xB8\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\u00e9\u00E9\u20AC")", "\xC3\xA9\xC3\xA9\xE2\x82\xAC"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {"\"raw \x01\t\xff\xfe\"", "raw \x01\t\xff\xfe"},  // copied unchanged, not validated
      // Long runs, escapes on both sides of the 16-byte blocks the scanner reads.
      {R"("0123456789abcdefghij\nXYZ0123456789abcdef\"")",
       "0123456789abcdefghij\nXYZ0123456789abcdef\""},
      {"\"" + std::string(100, 'x') + "\\\\" + std::string(15, 'y') + "\"",
       std::string(100, 'x') + "\\" + std::string(15, 'y')},
  };
  for (const Case& c : cases) {
    std::string error;
    const Value value = json::Parse(c.input, &error);
    EXPECT_EQ(error, "") << c.input;
    EXPECT_EQ(value.kind, Kind::String) << c.input;
    EXPECT_EQ(value.string, c.bytes) << c.input;
  }
  // Keys decode the same way.
  const Value object = json::Parse(R"({"k\u00e9y\n":1})");
  EXPECT_TRUE(object.Has("k\xC3\xA9y\n"));
}

// Every number must come out bit for bit as strtod reads it: the fast path may not round
// differently from the library.
TEST(JsonParse, NumbersMatchStrtod) {
  const char* fixed[] = {
      "0", "-0", "1", "0.1", "0.3", "-2.5", "123.456e-5", "1e22", "1e23", "9007199254740992",
      "9007199254740993", "9007199254740995", "123456789012345678", "12345678901234567890123",
      "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324", "2.4703282292062327e-324",
      "2.2250738585072014e-308", "2.2250738585072011e-308", "0.000000000000000000000000001",
      "7.2057594037927933e16", "1448997445238699", "3.0e-0", "1e000000000000000000000001",
      "0.1000000000000000055511151231257827", "100000000000000000000000000000000000000.0",
      "8.98846567431158e307", "-1e-22", "2e-22", "00000000000000000000000000000001",
  };
  for (const char* text : fixed) {
    std::string error;
    const Value value = json::Parse(text, &error);
    ASSERT_EQ(error, "") << text;
    const double expected = std::strtod(text, nullptr);
    EXPECT_EQ(std::memcmp(&value.number, &expected, sizeof expected), 0)
        << text << ": " << value.number << " vs " << expected;
  }

  // Decimal texts of every length and scale, as servers write them.
  std::mt19937_64 random(20240611);
  char text[64];
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 20);
    const int point = static_cast<int>(random() % (digits + 1));
    int length = 0;
    if (random() & 1) text[length++] = '-';
    for (int d = 0; d < digits; ++d) {
      if (d == point && d > 0) text[length++] = '.';
      text[length++] = static_cast<char>('0' + random() % 10);
    }
    if (random() % 3 == 0) {
      length += std::snprintf(text + length, sizeof text - length, "e%d",
                              static_cast<int>(random() % 80) - 40);
    }
    text[length] = '\0';
    const double expected = std::strtod(text, nullptr);
    const Value value = json::Parse(text);
    ASSERT_EQ(value.kind, Kind::Number) << text;
    ASSERT_EQ(std::memcmp(&value.number, &expected, sizeof expected), 0)
        << text << ": " << value.number << " vs " << expected;
  }
}

// A list of `count` elements, each `element(i)`, comma-separated and bracketed.
std::string List(int count, const std::function<std::string(int)>& element, char open = '[',
                 char close = ']') {
  std::string text(1, open);
  for (int i = 0; i < count; ++i) {
    if (i) text += ',';
    text += element(i);
  }
  return text + close;
}

// Long lists grow to a size guessed from the rest of the text, and large texts are faulted in
// ahead of the parser: whatever the guess (right, far too high, too low), every element must
// come out in order, and the text must read back as it was written.
TEST(JsonParse, LongListsInLargeTexts) {
  const auto number = [](int i) { return std::to_string(i); };
  const auto one = [](int) { return std::string("1"); };
  const std::string tail_padding(2 << 20, 'x');
  struct Case {
    const char* what;
    std::string text;
    size_t size;  // of the outermost value
  };
  const Case cases[] = {
      {"the list is the whole text", List(300000, number), 300000},
      {"a long text follows the list",
       R"({"list":)" + List(40000, one) + R"(,"pad":")" + tail_padding + "\"}", 2},
      {"later elements are longer than the first",
       List(60000,
            [](int i) { return i < 20000 ? std::string("1") : '"' + std::string(90, 'a') + '"'; }),
       60000},
      {"rows of long lists", List(40, [&](int) { return List(5000, number); }), 40},
      {"an object with many members",
       List(30000, [](int i) { return "\"k" + std::to_string(i) + "\":" + std::to_string(i); },
            '{', '}'),
       30000},
  };
  for (const Case& c : cases) {
    std::string error = "stale";
    const Value value = json::Parse(c.text, &error);
    ASSERT_EQ(error, "") << c.what;
    EXPECT_EQ(value.Size(), c.size) << c.what;
    EXPECT_TRUE(value.Dump() == c.text) << c.what;
  }
  const Value object = json::Parse(cases[4].text);
  EXPECT_EQ(object.Get("k29999").AsInt(), 29999);
  EXPECT_EQ(json::Parse(cases[0].text).At(299999).AsInt(), 299999);
  EXPECT_EQ(json::Parse(cases[1].text).Get("list").Size(), 40000u);

  // Errors inside and at the end of a long list still name their offset.
  std::string broken = List(100000, one);
  broken[150001] = 'x';
  std::string error;
  EXPECT_EQ(json::Parse(broken, &error).kind, Kind::Null);
  EXPECT_EQ(error, "unexpected character at offset 150001");
  std::string open = List(100000, one);
  open.pop_back();
  EXPECT_EQ(json::Parse(open, &error).kind, Kind::Null);
  EXPECT_EQ(error, "expected ',' or ']' at offset " + std::to_string(open.size()));
}

// The heap's mappings that still ask the kernel for huge pages ("hg" among their flags).
std::vector<std::string> HeapAskingForHugePages() {
  std::vector<std::string> found;
  std::ifstream smaps("/proc/self/smaps");
  std::string line, range;
  bool heap = false;
  while (std::getline(smaps, line)) {
    if (line.find("[heap]") != std::string::npos) {
      heap = true;
      range = line.substr(0, line.find(' '));
    } else if (line.rfind("VmFlags:", 0) == 0) {
      if (heap && (line + " ").find(" hg ") != std::string::npos) found.push_back(range);
      heap = false;
    } else if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) &&
               line.find('-') < line.find(' ')) {
      heap = false;  // another mapping's first line
    }
  }
  return found;
}

// A large parse in the main heap makes the heap grow in large steps while it runs, and may ask for
// huge pages where it fills it; whichever way each parse ends, and however they overlap, the
// default step must be back and no part of the heap left asking once none runs.
TEST(JsonParse, LargeParsesGiveTheHeapBackAsTheyFoundIt) {
  const auto row = [](int i) { return R"({"id":)" + std::to_string(i) + R"(,"name":"user"})"; };
  const std::string good = List(40000, row);
  std::string broken = good;
  broken[broken.size() / 2] = '#';
  const auto parse_both = [&] {
    std::string error;
    EXPECT_EQ(json::Parse(good, &error).Size(), 40000u);
    EXPECT_EQ(json::Parse(broken, &error).kind, Kind::Null);
    EXPECT_NE(error, "");
  };
  std::vector<std::thread> others;
  for (int i = 0; i < 3; ++i) others.emplace_back(parse_both);
  parse_both();
  for (std::thread& t : others) t.join();
#if VD_JSON_PREFAULT
  EXPECT_EQ(json::internal_large_growth.users, 0);
#endif
  EXPECT_EQ(HeapAskingForHugePages(), std::vector<std::string>());
}

TEST(JsonWrite, CompactAndPrettyLayout) {
  const Value array = json::Parse("[1,[2,3],{}]");
  EXPECT_EQ(array.Dump(), "[1,[2,3],{}]");
  EXPECT_EQ(array.Dump(true),
            "[\n"
            "  1,\n"
            "  [\n"
            "    2,\n"
            "    3\n"
            "  ],\n"
            "  {}\n"
            "]");

  const Value object = json::Parse(R"({"server_url":"https://x","remember_me":true,"n":{"a":[]}})");
  EXPECT_EQ(object.Dump(), R"({"server_url":"https://x","remember_me":true,"n":{"a":[]}})");
  EXPECT_EQ(object.Dump(true),
            "{\n"
            "  \"server_url\": \"https://x\",\n"
            "  \"remember_me\": true,\n"
            "  \"n\": {\n"
            "    \"a\": []\n"
            "  }\n"
            "}");
  EXPECT_EQ(Value(5).Dump(true), "5");
  EXPECT_EQ(Value::Object().Dump(true), "{}");
}

TEST(JsonWrite, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"\x01", R"("\u0001")"},
      {std::string(1, '\0'), R"("\u0000")"},
      {"\x1f", R"("\u001f")"},
      {"\xC3\xA9", "\"\xC3\xA9\""},  // UTF-8 is not escaped
      {"\x7f/\xff", "\"\x7f/\xff\""},
      {"\"\\", R"("\"\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"plain text", R"("plain text")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Value(c.text).Dump(), c.written);
    Value object;
    object[c.text] = 1;
    EXPECT_EQ(object.Dump(), "{" + c.written + ":1}");  // keys too
    EXPECT_EQ(json::Parse(c.written).string, c.text);
  }
}

// The escaping a JSON string needs, a byte at a time.
std::string QuotedReference(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\b': quoted += "\\b"; break;
      case '\f': quoted += "\\f"; break;
      case '\n': quoted += "\\n"; break;
      case '\r': quoted += "\\r"; break;
      case '\t': quoted += "\\t"; break;
      default:
        if (byte < 0x20) {
          char code[8];
          std::snprintf(code, sizeof code, "\\u%04x", byte);
          quoted += code;
        } else {
          quoted += c;
        }
    }
  }
  return quoted + "\"";
}

// The writer checks texts sixteen bytes at a time, short ones in a single piece and the end of
// long ones as their last sixteen bytes: one or two bytes to escape at every position of texts of
// every length up to three pieces, as values and as keys.
TEST(JsonWrite, EscapesAtEveryPositionOfEveryLength) {
  const char specials[] = {'"', '\\', '\n', '\x01', '\x1f', '\0'};
  for (size_t length = 1; length <= 48; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const char special : specials) {
        std::string text(length, 'x');
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
        text[at] = special;
        for (const size_t second : {size_t{0}, length - 1, at / 2}) {
          std::string twice = text;
          twice[second] = '\t';
          for (const std::string& item : {text, twice}) {
            ASSERT_EQ(Value(item).Dump(), QuotedReference(item)) << length << " " << at;
            Value object;
            object[item] = 1;
            ASSERT_EQ(object.Dump(), "{" + QuotedReference(item) + ":1}") << length << " " << at;
          }
        }
      }
    }
  }
}

// A short text is read as the sixteen bytes of its buffer: what lies past its end there (a
// shortened text's old bytes, the terminator) is not part of it.
TEST(JsonWrite, BytesPastTheEndOfAShortTextAreNotWritten) {
  const std::string old_bytes = "\"\\\n\x01\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"\"";
  for (size_t length = 0; length < 16; ++length) {
    std::string in_place = "abcdefghijklmnop" + old_bytes;  // on the heap
    in_place.resize(length);
    std::string shortened = old_bytes;
    shortened.replace(0, length, std::string(length, 'k'));
    shortened.resize(length);
    std::string reserved;
    reserved.reserve(200);
    reserved.assign(length, 'r');
    for (const std::string* text : {&in_place, &shortened, &reserved}) {
      EXPECT_EQ(Value(*text).Dump(), "\"" + *text + "\"") << length;
      Value object;
      object[*text] = Value(*text);
      EXPECT_EQ(object.Dump(), "{\"" + *text + "\":\"" + *text + "\"}") << length;
    }
  }
}

// The writer reserves a guess made from the first elements of long lists; lists whose first
// elements mislead it either way must still come out whole, without keeping a far-off
// reservation.
TEST(JsonWrite, ListsThatMisleadTheSizeGuess) {
  const std::string big(100000, 'b');
  std::vector<std::string> big_last(4, "a");
  big_last.push_back(big);
  big_last.push_back(big);
  std::vector<std::string> big_first(1000, "a");
  big_first.front() = big;
  for (const auto& items : {big_last, big_first}) {
    std::string expected = "[";
    for (const std::string& item : items) expected += "\"" + item + "\",";
    expected.back() = ']';
    const std::string text = Value::FromStringList(items).Dump();
    EXPECT_EQ(text, expected);
    EXPECT_LT(text.capacity(), 2 * text.size() + 4096);
  }
}

// The guess measures numbers by writing the first ones: lists whose first numbers are short and
// the rest long (the text outgrows its reservation and moves), or the other way round, come out
// whole, compact and pretty, and as the numbers' own texts.
TEST(JsonWrite, ListsOfNumbersThatMisleadTheSizeGuess) {
  Value short_first;
  Value long_first;
  std::mt19937_64 random(3);
  for (int i = 0; i < 4; ++i) {
    short_first.Push(i);
    long_first.Push(-1.2345678901234567e-300 * (i + 1));
  }
  for (int i = 0; i < 20000; ++i) {
    short_first.Push(static_cast<double>(random()) * 1e-290);
    long_first.Push(static_cast<int>(random() % 10));
  }
  for (const Value* list : {&short_first, &long_first}) {
    std::string compact = "[";
    std::string pretty = "[";
    for (const Value& number : list->array) {
      compact += number.ToString() + ",";
      pretty += "\n  " + number.ToString() + ",";
    }
    compact.back() = ']';
    pretty.back() = '\n';
    pretty += "]";
    const std::string text = list->Dump();
    EXPECT_TRUE(text == compact);
    EXPECT_LT(text.capacity(), 2 * text.size() + 4096);
    EXPECT_TRUE(list->Dump(true) == pretty);
    EXPECT_TRUE(json::Parse(text).Dump() == text);
  }
}

// What a double or UTF-8 cannot hold is written back as it was read: a surrogate that a \u escape
// left alone is escaped again (its three bytes are no UTF-8), and a number beyond a double's range
// keeps its text. The text written reads back to the same value and is written the same again.
TEST(JsonWrite, WritesBackWhatIsNoCharacterOrNoDouble) {
  const std::string long_run(20, 'x');  // past the writer's 16-byte blocks
  const std::string in_long_run = "\"" + long_run + R"(\ud83d)" + long_run + "\"";
  struct Case {
    std::string read;
    std::string written;
  };
  const Case cases[] = {
      {R"("\ud83d")", R"("\ud83d")"},
      {R"("\ude00")", R"("\ude00")"},
      {R"("\ud800\u0041")", R"("\ud800A")"},
      {R"("\uDBFF\uDBFF\uDFFF")", "\"\\udbff\xF4\x8F\xBF\xBF\""},
      {in_long_run, in_long_run},
      {"\"" + long_run + R"(\udfff")", "\"" + long_run + R"(\udfff")"},
      // A surrogate pair read as two lone halves is the character they make.
      {"\"\\ud83d\xED\xB8\x80\"", "\"\xF0\x9F\x98\x80\""},
      // Characters whose UTF-8 begins with the same byte as a surrogate's stay as they are.
      {"\"\xED\x9F\xBF\xED\x80\x80\"", "\"\xED\x9F\xBF\xED\x80\x80\""},
      {"\"\xED\"", "\"\xED\""},
      {"\"\xED\xA0\"", "\"\xED\xA0\""},
      {"[1e400,-1e400,1e-400,-1E+400]", "[1e400,-1e400,1e-400,-1E+400]"},
      {R"({"far":1e400,"near":1.5e300})", R"({"far":1e400,"near":1.5e+300})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.read);
    std::string error;
    const Value read = json::Parse(c.read, &error);
    ASSERT_EQ(error, "");
    const std::string written = read.Dump();
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(json::Parse(written).Dump(), written);
    EXPECT_EQ(json::Parse(read.Dump(true)).Dump(), written);
    if (read.kind == Kind::String) {
      Value as_key;
      as_key[read.string] = 1;
      EXPECT_EQ(as_key.Dump(), "{" + c.written + ":1}");
    }
  }
  // A number changed since it was read is written as its new value.
  Value far = json::Parse("1e400");
  EXPECT_EQ(far.ToString(), "1e400");
  far.number = 2;
  EXPECT_EQ(far.Dump(), "2");
}

TEST(JsonWrite, NumbersAndRoundTrip) {
  Value numbers;
  for (double d : {0.0, -0.0, 3.0, 0.1, 1e16, 1.5e20, 0.0001, -1e-300,
                   std::numeric_limits<double>::infinity(), std::nan("")}) {
    numbers.Push(d);
  }
  EXPECT_EQ(numbers.Dump(), "[0,0,3,0.1,1e+16,1.5e+20,1e-04,-1e-300,null,null]");

  const std::string document =
      R"({"success":true,"keys":[{"id":1,"key":"ABCD-EFGH","note":"line\nbreak \u00e9",)"
      R"("expires":1.7e12,"used":false,"hwid":null,"tags":["a","b"]},{}],"total":-2.5})";
  const Value parsed = json::Parse(document);
  for (const bool pretty : {false, true}) {
    const std::string text = parsed.Dump(pretty);
    std::string error;
    EXPECT_EQ(json::Parse(text, &error).Dump(pretty), text);
    EXPECT_EQ(error, "");
  }
}

}  // namespace
