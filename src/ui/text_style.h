// The toolkit's text items: one-line styled text, word-wrapped paragraphs, and text that copies
// itself to the clipboard on a click (identifiers, keys and values all over the program). A
// copyable text whose value is empty, "-" or an em dash is a placeholder and never copies.
//
// Styles are a font slot (0 regular, 1 medium, 2 semibold, 3 bold, 4 monospace), a size in DIPs
// (0 or less for the theme's body size) and a colour.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace ui {

// The one-line places below show a multi-line value with each line break ("\r\n", "\n" or "\r")
// as this separator, so that its lines never run together.
inline constexpr std::string_view kLineBreakSeparator = " \xE2\x8F\x8E ";  // " ⏎ "
// The text as one line: itself when it holds no line break (no copy), else built in storage.
std::string_view OneLine(std::string_view text, std::string& storage);

// One line as a layout item as wide as the text.
void TextStyled(std::string_view text, Color colour, int slot, float size);
void Text(std::string_view text);       // body text
void TextMuted(std::string_view text);  // secondary text
void Caption(std::string_view text);    // small, faint
void Heading(std::string_view text);    // semibold, title size less 2
void TextMono(std::string_view text, Color colour);

// One line at a position (no layout item), cut with an ellipsis to max_width; returns the width
// drawn.
float TextCut(Vec2 position, std::string_view text, float max_width, int slot, float size,
              Color colour);

// A paragraph wrapped to the available width (never narrower than 40 DIPs).
void TextWrapped(std::string_view text, Color colour, float size, int slot);
void TextWrappedMuted(std::string_view text);

// Copyable text at a position (no layout item), shortened with an ellipsis to max_width; a click
// copies copy_value (the text itself when empty) and confirms with a toast. Returns the width
// drawn.
float CopyableText(std::string_view label, Vec2 position, std::string_view text, int slot,
                   float size, Color colour, float max_width, std::string_view copy_value);
// Copyable text as a layout item no wider than the available width.
float TruncatedText(std::string_view label, std::string_view text, Color colour, int slot,
                    float size);
// A one-line sentence in which every whole-word occurrence of a token is copyable.
float TextWithCopyableTokens(std::string_view label, Vec2 position, std::string_view text,
                             const std::vector<std::string>& tokens, int slot, float size,
                             Color colour, float max_width);

}  // namespace ui
