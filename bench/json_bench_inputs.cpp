/*
 * Generates the benchmark's JSON texts from fixed seeds, so each call with the same size gives the
 * same bytes. Small helpers append numbers with std::to_chars and draw random text and timestamps
 * from one std::mt19937_64 passed by reference, so the order of draws fixes every later byte. Each
 * generator grows its output one record at a time until it reaches the requested size, then closes
 * its enclosing brackets.
 */
#include "json_bench_inputs.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <random>

namespace bench {
namespace {

// With no format given, std::to_chars writes the shortest text that reads back to the same double;
// 32 characters hold the longest such form, and ptr marks its end.
void AppendDouble(std::string& out, double value) {
  char buffer[32];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// An int64_t needs at most 20 characters with its sign, so 24 always suffice.
void AppendInt(std::string& out, int64_t value) {
  char buffer[24];
  out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Each character is alphabet[random() % count]; count excludes the terminator, so a 32-letter
// alphabet gives indices 0 to 31.
std::string RandomText(std::mt19937_64& random, const char* alphabet, size_t length) {
  const size_t count = std::char_traits<char>::length(alphabet);
  std::string text;
  for (size_t i = 0; i < length; ++i) text.push_back(alphabet[random() % count]);
  return text;
}

// Days stop at 28, so every month gives a real date; the formatted text is 20 characters, well
// inside the buffer.
std::string IsoDate(std::mt19937_64& random) {
  char date[32];
  std::snprintf(date, sizeof date, "2024-%02d-%02dT%02d:%02d:%02dZ",
                static_cast<int>(1 + random() % 12), static_cast<int>(1 + random() % 28),
                static_cast<int>(random() % 24), static_cast<int>(random() % 60),
                static_cast<int>(random() % 60));
  return date;
}

// These are written already JSON-escaped and pasted between quotes unchanged: a doubled backslash
// in the C source becomes one backslash in the output, which a parser reads as an escape.
const char* const kNotes[] = {
    "",
    "Reseller order #4411",
    "Customer asked for a \\\"lifetime\\\" upgrade",
    "Line one\\nLine two",
    "Cliente de Espa\xC3\xB1" "a, pagado con tarjeta",
    "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE9\xA1\xA7\xE5\xAE\xA2 (Japan)",
    "Refunded \\u2014 keep for audit",
    "path C:\\\\Users\\\\demo\\\\app.exe",
};

}  // namespace

std::string LicenceKeyAnswer(size_t approximate_bytes) {
  std::mt19937_64 random(7);
  std::string out = R"({"success":true,"message":"OK","data":{"page":1,"keys":[)";
  static const char kKeyAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  // The size is checked before each key, so the answer overshoots approximate_bytes by up to one
  // key plus the closing text.
  for (int64_t id = 1; out.size() < approximate_bytes; ++id) {
    if (id > 1) out.push_back(',');
    out += R"({"id":)";
    AppendInt(out, 100000 + id);
    out += R"(,"key":"VELM-)" + RandomText(random, kKeyAlphabet, 5) + "-" +
           RandomText(random, kKeyAlphabet, 5) + "-" + RandomText(random, kKeyAlphabet, 5) + "\"";
    out += R"(,"note":")";
    out += kNotes[random() % (sizeof kNotes / sizeof kNotes[0])];
    out += R"(","created_at":")" + IsoDate(random) + "\"";
    out += R"(,"expires_at":)";
    AppendInt(out, 1700000000000 + static_cast<int64_t>(random() % 100000000000));
    out += R"(,"duration":)";
    AppendInt(out, static_cast<int64_t>(86400 * (1 + random() % 365)));
    out += R"(,"level":)";
    AppendInt(out, static_cast<int64_t>(1 + random() % 5));
    out += random() % 3 ? R"(,"used":true)" : R"(,"used":false)";
    out += random() % 20 ? R"(,"banned":false)" : R"(,"banned":true)";
    out += R"(,"price":)";
    // Cents drawn from 0 to 9999 become prices such as 1234 → 12.34.
    AppendDouble(out, static_cast<double>(random() % 10000) / 100);
    if (random() % 2) {
      out += R"(,"hwid":")" + RandomText(random, "0123456789abcdef", 40) + "\"";
      out += R"(,"used_by":"user_)" + RandomText(random, "abcdefghijklmnopqrstuvwxyz", 8) + "\"";
    } else {
      out += R"(,"hwid":null,"used_by":null)";
    }
    out += R"(,"tags":["imported","batch-)";
    AppendInt(out, static_cast<int64_t>(random() % 50));
    out += R"("]})";
  }
  out += R"(],"total":123456,"per_page":25000}})";
  return out;
}

std::string NestedDocuments(size_t approximate_bytes) {
  constexpr int kDepth = 500;
  std::string out = "[";
  for (int document = 0; out.size() < approximate_bytes; ++document) {
    if (document) out.push_back(',');
    // Levels 1 to 499 open 250 objects (odd) and 249 arrays (even) around a null; with the outer
    // array, each document is 500 deep. The closing loop walks the same levels backwards, so level
    // 499 closes first.
    for (int level = 1; level < kDepth; ++level) {
      if (level % 2) {
        out += R"({"level":)";
        AppendInt(out, level);
        out += R"(,"name":"node","child":)";
      } else {
        out += "[true,";
      }
    }
    out += "null";
    for (int level = kDepth - 1; level >= 1; --level) out.push_back(level % 2 ? '}' : ']');
  }
  out += "]";
  return out;
}

std::string NumberArrays(size_t approximate_bytes) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
  std::string out = "[";
  for (int row = 0; out.size() < approximate_bytes; ++row) {
    if (row) out.push_back(',');
    out.push_back('[');
    // Sixteen columns cycle through four kinds by column % 4; column 5, for example, is an integer
    // from -1,000,000 to 999,999.
    for (int column = 0; column < 16; ++column) {
      if (column) out.push_back(',');
      switch (column % 4) {
        case 0: AppendDouble(out, coordinate(random)); break;
        case 1: AppendInt(out, static_cast<int64_t>(random() % 2000000) - 1000000); break;
        case 2: AppendDouble(out, static_cast<double>(random() % 100000) / 100); break;
        default: AppendDouble(out, coordinate(random) * 1e-12); break;
      }
    }
    out.push_back(']');
  }
  out += "]";
  return out;
}

}  // namespace bench
