// The toolkit's one text editor: a single-line or multi-line field drawn and edited once per frame
// by the screen that owns the text. Only the field with the keyboard focus edits: its text lives
// in the toolkit's UTF-32 edit buffer with a caret and a selection, and every change is written
// back to the caller's UTF-8 string in the same frame. A password field's text is wiped from the
// buffer as soon as the field loses the focus or a frame ends without drawing it; any other text
// leaves it once a frame ends with its field neither drawn nor focused. Only the lines in view,
// and of them only the glyphs in view, are drawn.
//
//   TextField(label, value, options)  = FieldLabel + TextInput("##field_" + label)
//   TextInput: identity -> autofocus -> pointer -> load -> mouse -> typing -> keys -> write back
//              -> scroll -> draw
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ui {

struct TextInputOptions {
  std::string_view placeholder;  // shown in the faint colour while the text is empty
  bool password = false;         // drawn as bullets; copy and cut do nothing
  bool read_only = false;        // caret, selection and copy only
  bool multiline = false;        // Enter inserts a line break; Up and Down move between lines
  bool numeric = false;          // insertion keeps only 0-9, '-' and '.'
  bool autofocus = false;        // takes the focus the first time it is drawn in the run
  float width = 0;               // above 0: DIPs; 0 or less: the row's width less its magnitude
  float height = 0;              // multiline only; 0 or less: 4 lines and 16
  uint32_t icon = 0;             // icon-font code point at the left edge; 0 for none
  bool monospace = false;
  uint64_t max_length = 0;       // code points that insertion may bring the text to; 0: no limit
};

// Draws the field at the next item and edits value; true in a frame in which the text changed
// (value already holds it). The label is hashed, never shown.
bool TextInput(std::string_view label, std::string& value, const TextInputOptions& options);
// A small label (the label's display part) above TextInput.
bool TextField(std::string_view label, std::string& value, const TextInputOptions& options);
// The caption above a field; the field that follows starts 6 DIPs below it.
void FieldLabel(std::string_view text);
// A numeric field bound to an integer; a lone sign keeps the old value, an empty text gives 0.
bool InputInt(std::string_view label, int64_t& value, float width);

// True when Enter was pressed in this frame in the single-line field drawn last.
bool TextInputSubmitted();
// Gives the field of label (in the current scope) the focus from the next frame on.
void RequestFocus(std::string_view label);
void ClearFocus();

// Word moves: over spaces and separators, then over word characters (CharClassAt).
int PrevWordBoundary(std::u32string_view text, int pos);
int NextWordBoundary(std::u32string_view text, int pos);

}  // namespace ui
