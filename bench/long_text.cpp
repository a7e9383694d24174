/*
 * Builds first, filler words, a space, then last: one paragraph of at least 400,000 characters, or
 * 3,000 numbered lines padded to 200,000.
 */
#include "long_text.h"

#include "core/text.h"

std::string LongText(std::string_view first, std::string_view last, bool many_lines) {
  std::string text(first);
  if (many_lines) {
    for (int i = 0; i < 3000; ++i) {
      text += StrFormat("\nline %d: lorem ipsum dolor sit amet consectetur adipiscing", i);
    }
    while (text.size() < 200000) text += " elit";
  } else {
    while (text.size() < 400000) text += " lorem ipsum dolor sit amet consectetur";
  }
  text += ' ';
  text += last;
  return text;
}
