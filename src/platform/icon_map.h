// The icons of the interface are named by the private-use code points of the Windows icon font
// (U+E706 light theme, U+E8C8 copy, ...). Where the icon slot's font is Material Icons, each of
// them maps to the Material glyph of the same meaning through this one table.
#pragma once

#include <cstdint>
#include <span>

struct IconMapping {
  uint32_t windows;   // the code point the screens draw
  uint32_t material;  // the Material Icons code point shown for it
  const char* name;   // Material's name for the glyph
};

// Every icon of the table, sorted by the Windows code point.
std::span<const IconMapping> IconTable();

// The Material code point for a code point drawn in the icon slot: the table's entry; 0 (the
// font's missing glyph) for any other private-use code point, whose Material glyph would show an
// unrelated icon; other code points unchanged.
uint32_t MaterialIconFor(uint32_t codepoint);
