// The one JSON document type of the program: API bodies, settings, the lock file, backup
// envelopes and update manifests are all held in json::Value.
//
// A Value is a plain value with deep-copy semantics. Its accessors take a default and never fail,
// so code reading loosely typed server data never checks shapes first. Objects keep insertion
// order and are searched linearly (payloads are small); keys compare as exact bytes and the first
// match wins. Strings are bytes: UTF-8 is neither validated nor normalised. A surrogate that a
// "\u" escape left unpaired is held as its three bytes (no UTF-8) and written as its escape.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace json {

enum class Kind : int { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct Value {
  using Member = std::pair<std::string, Value>;

  // Only the field of the value's kind is meaningful; the others stay empty, with one exception:
  // a Number that is an integer beyond 2^53 in magnitude (an id, say) keeps its decimal digits in
  // `string`, since the double alone would change them, and one read beyond a double's range
  // (1e400, 1e-400) keeps its text there, which the double would turn into null or 0. ToString,
  // AsInt and Dump use that text while it still reads back to `number`.
  Kind kind = Kind::Null;
  bool boolean = false;
  double number = 0;  // integers travel as doubles too; AsInt rounds them back
  std::string string;
  std::vector<Value> array;
  std::vector<Member> members;  // may hold duplicate keys, as parsed

  // User-provided, so that value-initialisation (emplace_back()) sets the fields rather than
  // zeroing the whole object first.
  Value() noexcept {}
  Value(bool b) : kind(Kind::Bool), boolean(b) {}
  Value(double d) : kind(Kind::Number), number(d) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Value(T i) : kind(Kind::Number), number(static_cast<double>(i)) {
    if constexpr (sizeof(T) >= sizeof(int64_t)) {
      constexpr T kLimit = T{1} << 53;  // larger integers may not survive the double
      if constexpr (std::is_signed_v<T>) {
        if (i > kLimit || i < -kLimit) KeepDigits(static_cast<int64_t>(i));
      } else {
        if (i > kLimit) KeepDigits(static_cast<uint64_t>(i));
      }
    }
  }
  Value(const char* s) : kind(Kind::String), string(s ? s : "") {}
  Value(std::string s) : kind(Kind::String), string(std::move(s)) {}
  Value(std::string_view s) : kind(Kind::String), string(s) {}

  Value(const Value&) = default;
  Value& operator=(const Value& other);
  // A move takes string, array and members and leaves them empty; the source keeps its kind,
  // boolean and number.
  Value(Value&& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value() = default;

  // The shared Null that missed lookups return; created on first use, never modified.
  static const Value& Null();
  static Value Object();
  static Value FromStringList(const std::vector<std::string>& items);

  // Lookups. The first member with the key; the shared Null (or nullptr) when this is no Object
  // or has no such member.
  const Value& Get(std::string_view key) const;
  const Value* Find(std::string_view key) const;
  bool Has(std::string_view key) const { return Find(key) != nullptr; }
  // An element of an Array; the shared Null for any other kind or an index out of range.
  const Value& At(size_t index) const;
  // Elements of an Array or members of an Object; 0 for every other kind.
  size_t Size() const;
  // False only for an Array with elements or an Object with members.
  bool Empty() const { return Size() == 0; }

  // Conversions. Text converts to a number only when strtod (C locale) reads all of it.
  const std::string& AsString() const;  // the text of a String, else a shared empty string
  int64_t AsInt(int64_t fallback = 0) const;  // rounded half away from zero; NaN, inf, overflow: 0
  double AsDouble(double fallback = 0) const;
  bool AsBool(bool fallback = false) const;  // also "true"/"1" and "false"/"0"/"" as text
  std::string ToString() const;              // a scalar as text; "" for Null, Array, Object
  // ToString of each Bool, Number and String element of an Array; other elements are skipped.
  std::vector<std::string> AsStringList() const;

  // Mutators. operator[] and Set first turn a non-Object into an empty Object, Push a non-Array
  // into an empty Array; neither adds a second member under a key that exists.
  Value& operator[](std::string_view key);
  Value& Set(std::string_view key, Value value);
  Value& Push(Value value);
  void Remove(std::string_view key);  // the first member with the key, keeping the order

  // Compact text when `pretty` is false; else indented by two spaces, no trailing newline.
  std::string Dump(bool pretty = false) const;

 private:
  void KeepDigits(int64_t i);
  void KeepDigits(uint64_t i);
  // The kept digits of a Number, or null when it has none (or `number` was changed since).
  const std::string* Digits() const;
  void BecomeObject();
};

// Parses UTF-8 JSON text (a leading byte-order mark is skipped). On failure returns Null and, when
// `error` is given, stores "<what> at offset <n>" (n counts input bytes); on success empties it.
// Nesting is limited to 512 levels.
Value Parse(std::string_view text, std::string* error = nullptr);

}  // namespace json
