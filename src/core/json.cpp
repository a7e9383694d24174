// json::Value: lookups, conversions, mutators and the writer. The parser is in json_parse.cpp.
#include "core/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace json {
namespace {

constexpr double kTwoPow53 = 9007199254740992.0;
constexpr double kTwoPow63 = 9223372036854775808.0;

// Number text as the program writes it everywhere: integral values below 2^53 in magnitude as
// integers (so -0 is "0"), others in the shortest text that reads back to the same double.
void AppendNumber(std::string& out, double number) {
  char buffer[32];
  std::to_chars_result result;
  if (number == std::floor(number) && std::fabs(number) < kTwoPow53) {
    result = std::to_chars(buffer, buffer + sizeof buffer, static_cast<int64_t>(number));
  } else {
    result = std::to_chars(buffer, buffer + sizeof buffer, number);
  }
  out.append(buffer, result.ptr);
}

// Rounds half away from zero; what llround leaves undefined (NaN, infinities, values outside
// the 64-bit range) gives 0.
int64_t RoundToInt(double number) {
  if (!(number >= -kTwoPow63 && number < kTwoPow63)) return 0;
  return std::llround(number);
}

// Text qualifies as a number only when strtod, in the C locale, reads all of it.
bool ParseNumberText(const std::string& text, double& number) {
  if (text.empty()) return false;
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
  char* end = nullptr;
  const double parsed = strtod_l(text.c_str(), &end, c_locale);
  if (end != text.c_str() + text.size()) return false;
  number = parsed;
  return true;
}

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}

  void Write(const Value& value, int depth) {
    switch (value.kind) {
      case Kind::Null:
        out_.append("null");
        return;
      case Kind::Bool:
        out_.append(value.boolean ? "true" : "false");
        return;
      case Kind::Number:
        if (std::isfinite(value.number)) {
          AppendNumber(out_, value.number);
        } else {
          out_.append("null");
        }
        return;
      case Kind::String:
        WriteString(value.string);
        return;
      case Kind::Array:
        WriteArray(value.array, depth);
        return;
      case Kind::Object:
        WriteObject(value.members, depth);
        return;
    }
  }

 private:
  void WriteArray(const std::vector<Value>& array, int depth) {
    if (array.empty()) {
      out_.append("[]");
      return;
    }
    out_.push_back('[');
    for (size_t i = 0; i < array.size(); ++i) {
      if (i) out_.push_back(',');
      LineBreak(depth + 1);
      Write(array[i], depth + 1);
    }
    LineBreak(depth);
    out_.push_back(']');
  }

  void WriteObject(const std::vector<Value::Member>& members, int depth) {
    if (members.empty()) {
      out_.append("{}");
      return;
    }
    out_.push_back('{');
    for (size_t i = 0; i < members.size(); ++i) {
      if (i) out_.push_back(',');
      LineBreak(depth + 1);
      WriteString(members[i].first);
      out_.append(pretty_ ? ": " : ":");
      Write(members[i].second, depth + 1);
    }
    LineBreak(depth);
    out_.push_back('}');
  }

  void LineBreak(int depth) {
    if (!pretty_) return;
    out_.push_back('\n');
    out_.append(static_cast<size_t>(depth) * 2, ' ');
  }

  // Control bytes, the quote and the backslash are escaped; everything else, UTF-8 included, is
  // copied as it is.
  void WriteString(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out_.push_back('"');
    const char* run = text.data();
    const char* const end = text.data() + text.size();
    for (const char* p = run; p != end; ++p) {
      const auto c = static_cast<unsigned char>(*p);
      if (c >= 0x20 && c != '"' && c != '\\') continue;
      out_.append(run, p);
      run = p + 1;
      const char short_form = ShortEscape(c);
      if (short_form) {
        const char escape[2] = {'\\', short_form};
        out_.append(escape, 2);
      } else {
        const char escape[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(escape, 6);
      }
    }
    out_.append(run, end);
    out_.push_back('"');
  }

  static char ShortEscape(unsigned char c) {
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

  std::string& out_;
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
  std::string text;
  switch (kind) {
    case Kind::Bool: return boolean ? "true" : "false";
    case Kind::Number:
      if (!std::isfinite(number)) return "null";
      AppendNumber(text, number);
      return text;
    case Kind::String: return string;
    default: return text;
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
  std::string out;
  Writer(out, pretty).Write(*this, 0);
  return out;
}

}  // namespace json
