/*
 * Tests for json::Value: how its constructors, lookups, mutators, conversions, copies and moves
 * behave, mostly against values built by json::Parse and checked through Dump. Lookups that miss
 * are compared by address with the one shared null that Value::Null returns, and AsString misses
 * with the shared empty string. Conversions fall back to the caller's value only for kinds or
 * texts they cannot read; a number out of range gives 0 instead. Integers too large for a double
 * keep their digits from parsing through ToString, Dump, copies, string lists and the URL that
 * Api::BuildUrl builds from them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <limits>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"

namespace {

using json::Kind;
using json::Value;

// Non-finite inputs for the AsInt, AsBool and ToString cases below.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(JsonValue, ConstructorsGiveTheirKind) {
  // Long enough that the string's bytes live on the heap, so moving it hands them over; the check
  // after the loop expects the source to be empty.
  const std::string moved_from = "long enough to leave the small-string buffer";
  std::string source = moved_from;
  // A null C string builds an empty String value, not Null, as its case's dump "\"\"" shows.
  const char* null_text = nullptr;
  struct Case {
    Value value;
    Kind kind;
    std::string dump;
  };
  const Case cases[] = {
      {Value(), Kind::Null, "null"},
      {Value(true), Kind::Bool, "true"},
      {Value(42), Kind::Number, "42"},
      {Value(int64_t{-9007199254740991}), Kind::Number, "-9007199254740991"},
      {Value(size_t{7}), Kind::Number, "7"},
      {Value(0.25), Kind::Number, "0.25"},
      {Value("text"), Kind::String, "\"text\""},
      {Value(null_text), Kind::String, "\"\""},
      {Value(std::move(source)), Kind::String, "\"" + moved_from + "\""},
      {Value(std::string_view("view")), Kind::String, "\"view\""},
      {Value::Object(), Kind::Object, "{}"},
      {Value::FromStringList({"a", "b"}), Kind::Array, "[\"a\",\"b\"]"},
      {Value::FromStringList({}), Kind::Array, "[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.kind, c.kind) << c.dump;
    EXPECT_EQ(c.value.Dump(), c.dump);
  }
  // The rvalue constructor took the string's contents instead of copying them.
  EXPECT_TRUE(source.empty());
}

// Every miss returns a reference to one shared Null object, so comparing addresses shows that
// nothing was created and no exception was thrown.
TEST(JsonValue, LookupsThatMissGiveTheSharedNull) {
  const Value object = json::Parse(R"({"a":1,"b":[10,20]})");
  const Value array = json::Parse("[1,2]");
  const Value text("abc");
  const Value null;
  const Value* const shared = &Value::Null();
  EXPECT_EQ(shared->kind, Kind::Null);
  // Get misses on every kind that is not an object: array, string and null.
  EXPECT_EQ(&array.Get("a"), shared);
  EXPECT_EQ(&text.Get("a"), shared);
  EXPECT_EQ(&null.Get("a"), shared);
  EXPECT_EQ(&object.Get("missing"), shared);
  EXPECT_EQ(&object.Get("A"), shared);  // keys are case-sensitive
  // At misses on an object: only arrays are indexed.
  EXPECT_EQ(&object.At(0), shared);
  EXPECT_EQ(&array.At(2), shared);  // index equal to the element count
  // The largest possible index misses just as the first index past the end does.
  EXPECT_EQ(&array.At(SIZE_MAX), shared);
  EXPECT_EQ(array.Find("a"), nullptr);
  EXPECT_FALSE(object.Has("c"));

  EXPECT_EQ(object.Get("a").AsInt(), 1);
  EXPECT_EQ(object.Get("b").At(1).AsInt(), 20);
  // Find returns a pointer to the same stored member that Get returns.
  EXPECT_EQ(object.Find("b"), &object.Get("b"));
  EXPECT_TRUE(object.Has("b"));
  // Chained lookups through misses stay safe.
  EXPECT_EQ(&object.Get("missing").Get("deeper").At(3), shared);
}

// Size counts only array elements and object members, so every scalar, even the non-empty string
// "abc", has size 0 and counts as empty.
TEST(JsonValue, SizeAndEmptyCountOnlyContainers) {
  struct Case {
    Value value;
    size_t size;
    bool empty;
  };
  const Case cases[] = {
      {Value("abc"), 0, true},           {Value(0), 0, true},
      {Value(), 0, true},                {Value(true), 0, true},
      {json::Parse("[]"), 0, true},      {json::Parse("[1,2]"), 2, false},
      {json::Parse("{}"), 0, true},      {json::Parse(R"({"a":1})"), 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.Size(), c.size) << c.value.Dump();
    EXPECT_EQ(c.value.Empty(), c.empty) << c.value.Dump();
  }
}

TEST(JsonValue, MutatorsReshapeTheValue) {
  Value text("abc");
  // operator[] alone turns the string into an object and inserts the key with a null value.
  text["k"];
  EXPECT_EQ(text.Dump(), R"({"k":null})");
  EXPECT_TRUE(text.string.empty());  // previous content discarded

  Value object = json::Parse(R"({"a":1})");
  object.Push(5);
  // Push turns an object into an array and drops its members.
  EXPECT_EQ(object.Dump(), "[5]");
  EXPECT_TRUE(object.members.empty());

  Value number(3);
  // Set stores 1 under "x" and returns that stored number; Push then turns the number itself into
  // the array ["first"].
  number.Set("x", 1).Push("first");  // Set returns the stored value
  EXPECT_EQ(number.Dump(), R"({"x":["first"]})");

  Value built;
  built["name"] = "key-1";
  built["level"] = 2;
  built["name"] = "key-2";  // the existing member, not a second one
  built.Set("level", 3);
  built.Set("notes", Value());
  built.Push(1).Push(2);  // Push returns the new element
  // Worked trace: built first becomes an object with name, level and notes; Push(1) turns it into
  // the array [1], dropping those members; Push(2) is applied to the returned element 1, which
  // becomes [2], so the dump is [[2]].
  EXPECT_EQ(built.Dump(), "[[2]]");

  Value ordered;
  for (const char* key : {"c", "a", "b", "d"}) ordered[key] = key;
  ordered.Remove("a");
  ordered.Remove("missing");
  // Members keep their insertion order, Remove keeps the order of the rest, and removing an absent
  // key does nothing.
  EXPECT_EQ(ordered.Dump(), R"({"c":"c","b":"b","d":"d"})");
}

// With duplicate keys, Get, operator[], Set and Remove each act on the first match only, and the
// later duplicate stays.
TEST(JsonValue, DuplicateKeysFirstMatchWins) {
  Value value = json::Parse(R"({"a":1,"a":2})");
  EXPECT_EQ(value.Get("a").AsInt(), 1);
  EXPECT_EQ(value["a"].AsInt(), 1);
  value.Set("a", 3);
  EXPECT_EQ(value.Dump(), R"({"a":3,"a":2})");
  value.Remove("a");
  EXPECT_EQ(value.Dump(), R"({"a":2})");
}

TEST(JsonValue, AsIntRoundsHalfAwayFromZero) {
  struct Case {
    Value value;
    int64_t fallback;
    int64_t expected;
  };
  // A number that a 64-bit integer cannot hold (2^63, 1e300, infinity, NaN, a parsed 1e400) gives
  // 0 rather than the fallback. The fallback is used only for null, containers and strings that do
  // not read in full. Strings may have leading whitespace, an exponent or a hex prefix ("0x1A"
  // gives 26), but no trailing bytes, and an embedded NUL counts as one.
  const Case cases[] = {
      {Value(2.5), 0, 3},
      {Value(-2.5), 0, -3},
      {Value(2.4999), 0, 2},
      {Value(-9223372036854775808.0), 0, INT64_MIN},
      {Value(9223372036854775808.0), 0, 0},  // out of range
      {Value(1e300), 0, 0},
      {Value(kInf), 5, 0},
      {Value(kNaN), 5, 0},
      {json::Parse("1e400"), 5, 0},
      {Value(true), 0, 1},
      {Value(false), 9, 0},
      {Value(" 12"), -1, 12},
      {Value("\t\n12"), -1, 12},
      {Value("1e3"), -1, 1000},
      {Value("0x1A"), -1, 26},
      {Value("-2.5"), 0, -3},
      {Value("inf"), 5, 0},
      {Value("12abc"), -1, -1},
      {Value("12 "), -1, -1},
      {Value(""), -1, -1},
      {Value(std::string("12\0", 3)), -1, -1},
      {Value(), 30000, 30000},
      {Value::Object(), -7, -7},
      {Value(), int64_t{1} << 53, int64_t{1} << 53},
      {Value(), -(int64_t{1} << 53), -(int64_t{1} << 53)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.AsInt(c.fallback), c.expected) << c.value.Dump() << " / " << c.fallback;
  }
}

TEST(JsonValue, AsDoubleAndAsBoolConvertByKind) {
  struct DoubleCase {
    Value value;
    double fallback;
    double expected;
  };
  // Strings are read with leading whitespace and hex allowed; a partial read ("1.5x"), an empty
  // string or a container gives the fallback.
  const DoubleCase doubles[] = {
      {Value(1.25), 0, 1.25},  {Value(true), 7, 1},     {Value(false), 7, 0},
      {Value(" -1.5"), 7, -1.5}, {Value("0x10"), 7, 16}, {Value("1.5x"), 7, 7},
      {Value(""), 7, 7},        {Value(), 7, 7},         {json::Parse("[1]"), 7, 7},
  };
  for (const DoubleCase& c : doubles) {
    EXPECT_EQ(c.value.AsDouble(c.fallback), c.expected) << c.value.Dump();
  }
  // The text "nan" reads as NaN instead of falling back.
  EXPECT_TRUE(std::isnan(Value("nan").AsDouble(7)));

  struct BoolCase {
    Value value;
    bool when_fallback_false;
    bool when_fallback_true;
  };
  // Any nonzero number, NaN included, is true. The strings "true" and "1" are true, while "false",
  // "0" and the empty string are false. Other strings, such as "yes" or "TRUE", as well as null
  // and containers, give the fallback.
  const BoolCase bools[] = {
      {Value(true), true, true},     {Value(false), false, false},
      {Value(0), false, false},      {Value(-0.5), true, true},
      {Value(kNaN), true, true},     {Value("true"), true, true},
      {Value("1"), true, true},      {Value("false"), false, false},
      {Value("0"), false, false},    {Value(""), false, false},
      {Value("yes"), false, true},   {Value("TRUE"), false, true},
      {Value(), false, true},        {json::Parse("[]"), false, true},
      {Value::Object(), false, true},
  };
  for (const BoolCase& c : bools) {
    EXPECT_EQ(c.value.AsBool(false), c.when_fallback_false) << c.value.Dump();
    EXPECT_EQ(c.value.AsBool(true), c.when_fallback_true) << c.value.Dump();
  }
}

TEST(JsonValue, ToStringWritesScalars) {
  struct Case {
    Value value;
    const char* text;
  };
  // Integers up to 1e15 print all their digits while 1e16 switches to exponent form; 0.0001 prints
  // as 1e-04. Other doubles print the shortest text that reads back the same (0.1, 1/3),
  // non-finite numbers print null, strings print their raw bytes, and null and containers print
  // nothing.
  const Case cases[] = {
      {Value(1e15), "1000000000000000"},
      {Value(9007199254740992.0), "9007199254740992"},  // 2^53 takes the shortest-text path
      {Value(-9007199254740991.0), "-9007199254740991"},
      {Value(1.5e20), "1.5e+20"},
      {Value(1e16), "1e+16"},
      {Value(3.0), "3"},
      {Value(-0.0), "0"},
      {Value(0.5), "0.5"},
      {Value(0.001), "0.001"},
      {Value(0.0001), "1e-04"},
      {Value(-1.25), "-1.25"},
      {Value(0.1), "0.1"},
      {Value(1.0 / 3), "0.3333333333333333"},
      {Value(5e-324), "5e-324"},
      {Value(kNaN), "null"},
      {Value(-kInf), "null"},
      {Value(true), "true"},
      {Value(false), "false"},
      {Value("as is \x01"), "as is \x01"},
      {Value(), ""},
      {json::Parse("[1]"), ""},
      {Value::Object(), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.value.ToString(), c.text);
}

TEST(JsonValue, AsStringAndAsStringList) {
  const Value list = json::Parse(R"([1, "a", null, true, [2], {"k":1}, 2.5])");
  // Only numbers, strings and booleans become list items; null, arrays and objects in the list are
  // skipped.
  EXPECT_EQ(list.AsStringList(), (std::vector<std::string>{"1", "a", "true", "2.5"}));
  EXPECT_TRUE(Value("a").AsStringList().empty());
  EXPECT_TRUE(json::Parse(R"({"a":"b"})").AsStringList().empty());

  EXPECT_EQ(Value("text").AsString(), "text");
  EXPECT_EQ(Value(12).AsString(), "");  // numbers are not converted
  // For non-strings AsString returns a reference to one shared empty string, so the two addresses
  // match.
  EXPECT_EQ(&Value(12).AsString(), &Value().AsString());  // the shared empty string
}

TEST(JsonValue, CopiesAreDeep) {
  Value original = json::Parse(R"({"list":[1,{"k":"v"}],"s":"text"})");
  Value copy = original;
  // Changing a nested member of the copy must leave the original untouched, which shows the copy
  // is deep.
  copy["list"].array[1]["k"] = "changed";
  copy["s"].string += "!";
  EXPECT_EQ(original.Dump(), R"({"list":[1,{"k":"v"}],"s":"text"})");
  EXPECT_EQ(copy.Dump(), R"({"list":[1,{"k":"changed"}],"s":"text!"})");

  Value& alias = copy;
  copy = alias;  // self-assignment
  EXPECT_EQ(copy.Dump(), R"({"list":[1,{"k":"changed"}],"s":"text!"})");
}

// A moved-from value keeps kind, boolean and number; string, array and members go.
void ExpectMovedFrom(const Value& source, const Value& original) {
  // The kind is kept, so a moved-from array still reports Kind::Array while holding no elements.
  EXPECT_EQ(source.kind, original.kind);
  EXPECT_EQ(source.boolean, original.boolean);
  EXPECT_EQ(source.number, original.number);
  EXPECT_TRUE(source.string.empty());
  EXPECT_TRUE(source.array.empty());
  EXPECT_TRUE(source.members.empty());
}

TEST(JsonValue, MoveTakesContainersAndKeepsScalars) {
  const Value cases[] = {Value(std::string(40, 's')), json::Parse("[1,2,3]"),
                         json::Parse(R"({"a":1})"), Value(2.5), Value(true)};
  for (const Value& original : cases) {
    SCOPED_TRACE(original.Dump());
    Value constructed_from = original;
    const Value constructed(std::move(constructed_from));
    EXPECT_EQ(constructed.Dump(), original.Dump());
    ExpectMovedFrom(constructed_from, original);

    Value assigned_from = original;
    // The target first holds a heap string, so the move assignment must replace existing content.
    Value assigned("old content, long enough to live on the heap");
    assigned = std::move(assigned_from);
    EXPECT_EQ(assigned.Dump(), original.Dump());
    ExpectMovedFrom(assigned_from, original);
  }
}

// Replacing a value by a part of itself is the usual way to unwrap an answer's "data"; the part
// must be taken out before the old content is released (ASan would catch a use after free).
TEST(JsonValue, AssignmentFromAPartOfItself) {
  Value answer = json::Parse(R"({"success":true,"data":{"keys":["k1","k2"],"total":2}})");
  // Get returns a reference into answer itself, so the part must be taken out before answer's old
  // content is released.
  answer = answer.Get("data");
  EXPECT_EQ(answer.Dump(), R"({"keys":["k1","k2"],"total":2})");
  // The same holds when moving out of a member of the value being assigned to.
  answer = std::move(answer["keys"]);
  EXPECT_EQ(answer.Dump(), R"(["k1","k2"])");
  answer = answer.array[1];
  EXPECT_EQ(answer.Dump(), R"("k2")");

  Value self = json::Parse("[1,2]");
  Value& same = self;
  // A self-move leaves the content in place.
  self = std::move(same);  // self-move
  EXPECT_EQ(self.Dump(), "[1,2]");
}

}  // namespace

// Ids beyond 2^53 do not fit a double: an application listed as 123456789012345678 must be asked
// for as that, not as the nearest double. Such integers keep their digits from the parse to
// ToString, Dump and the paths built from them.
TEST(JsonValue, IntegersBeyondADoubleKeepTheirDigits) {
  struct Case {
    const char* text;     // as the service sends it
    const char* digits;   // as read back
    int64_t as_int;       // 0 where the value leaves the 64-bit range
  };
  // Digits survive past 2^53, where doubles skip integers; as_int becomes 0 once the value leaves
  // the int64 range (2^63 and beyond); leading zeros are dropped from the kept digits.
  const Case cases[] = {
      {"9007199254740991", "9007199254740991", 9007199254740991},  // 2^53 - 1
      {"9007199254740992", "9007199254740992", int64_t{1} << 53},
      {"9007199254740993", "9007199254740993", (int64_t{1} << 53) + 1},
      {"-9007199254740993", "-9007199254740993", -(int64_t{1} << 53) - 1},
      {"123456789012345678", "123456789012345678", 123456789012345678},
      {"9223372036854775807", "9223372036854775807", INT64_MAX},  // 2^63 - 1
      {"9223372036854775808", "9223372036854775808", 0},           // 2^63
      {"-9223372036854775808", "-9223372036854775808", INT64_MIN},
      {"-9223372036854775809", "-9223372036854775809", 0},
      {"18446744073709551615", "18446744073709551615", 0},  // 2^64 - 1
      {"18446744073709551616", "18446744073709551616", 0},  // 2^64
      {"123456789012345678901234567890", "123456789012345678901234567890", 0},
      {"000123456789012345678", "123456789012345678", 123456789012345678},
  };
  Api api;
  api.SetBaseUrl("https://service.test");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string list = std::string(R"({"applications":[{"id":)") + c.text + "}]}";
    const Value parsed = json::Parse(list);
    const Value& id = parsed.Get("applications").At(0).Get("id");
    ASSERT_EQ(id.kind, Kind::Number);
    // The number field still holds the nearest double, while the digits are kept beside it for
    // writing.
    EXPECT_EQ(id.number, std::strtod(c.digits, nullptr));
    EXPECT_EQ(id.ToString(), c.digits);
    EXPECT_EQ(id.AsInt(-1), c.as_int);
    const std::string dumped = std::string(R"({"applications":[{"id":)") + c.digits + "}]}";
    EXPECT_EQ(parsed.Dump(), dumped);
    EXPECT_EQ(json::Parse(parsed.Dump(true)).Dump(), dumped);
    // The id reaches the request path as its exact digits, not as a rounded double.
    EXPECT_EQ(api.BuildUrl("/api/applications/" + UrlEncode(id.ToString()) + "/manage", {}),
              std::string("https://service.test/api/applications/") + c.digits + "/manage");

    // Copies keep the digits; a list of such ids reads back as text.
    Value copy;
    // Copy assignment into an existing value carries the digits as well.
    copy = id;
    EXPECT_EQ(copy.ToString(), c.digits);
    const Value ids = json::Parse(std::string("[") + c.text + "," + c.text + "]");
    EXPECT_EQ(ids.AsStringList(), (std::vector<std::string>{c.digits, c.digits}));
    EXPECT_EQ(ids.Dump(), std::string("[") + c.digits + "," + c.digits + "]");
  }
}

// Integers built in the program keep their digits the same way; a number changed afterwards
// (through the public field) is written as the new double, not as stale digits.
TEST(JsonValue, LargeIntegersMadeInTheProgramKeepTheirDigits) {
  struct Case {
    Value value;
    const char* digits;
  };
  // Values built from 64-bit integers keep their exact digits, even beyond INT64_MAX as with
  // UINT64_MAX.
  const Case cases[] = {
      {Value(int64_t{123456789012345678}), "123456789012345678"},
      {Value(INT64_MAX), "9223372036854775807"},
      {Value(INT64_MIN), "-9223372036854775808"},
      {Value(UINT64_MAX), "18446744073709551615"},
      {Value(uint64_t{1} << 63), "9223372036854775808"},
      {Value(int64_t{1} << 53), "9007199254740992"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.ToString(), c.digits);
    EXPECT_EQ(c.value.Dump(), c.digits);
    Value body;
    body.Set("app_id", c.value);
    EXPECT_EQ(body.Dump(), std::string(R"({"app_id":)") + c.digits + "}");
  }
  Value changed = json::Parse("123456789012345678");
  changed.number = 2.5;
  EXPECT_EQ(changed.ToString(), "2.5");
  EXPECT_EQ(changed.Dump(), "2.5");
  // Once the number field changes, the stored digits are no longer used: ToString and Dump write
  // 2.5, and AsInt rounds it half away from zero to 3.
  EXPECT_EQ(changed.AsInt(), 3);
}
