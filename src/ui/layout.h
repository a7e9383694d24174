// Where widgets go. The layout is a stack of frames; the top frame places items one under the
// other, a row places them left to right (each centred vertically), columns split a frame into
// side-by-side frames, and a card is a bordered panel whose height is measured from its content
// and used from the next frame on.
//
//   BeginRow -> NextItemRect... -> EndRow
//   BeginColumns -> ... NextColumn ... -> EndColumns
//   BeginCard -> ... -> EndCard
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace ui {

// A height that stands for "unbounded": scroll areas and auto-height cards give their content
// frames this high; AvailableHeight then reports a huge value.
inline constexpr float kUnboundedHeight = 10000000.0f;

struct LayoutFrame {
  Rect area;  // items fill its width
  float cursor_y = 0;
  float indent = 0;  // added to area.x outside rows and at the start of rows
  float content_max_x = 0, content_max_y = 0;
  bool row_open = false;
  float row_y = 0, row_h = 0;
  float row_next_x = 0;
  int32_t column_count = 0;
  int32_t column_index = 0;
  float column_gap = 0;
  float columns_top = 0;
  float columns_bottom = 0;
  std::vector<float> col_x, col_w;
};

// ---- Frames ----
void PushLayout(Rect area);
// Never pops the root frame. With grow, the parent's content bottom takes in the child's.
void PopLayout(bool grow);
LayoutFrame* CurrentLayout();
Rect CurrentRect();
float AvailableWidth();
float AvailableHeight();
// Adds dx to the indent and returns the new indent; callers pair +d and -d.
float Indent(float dx);
// Moves the cursor down by gap, or by the theme's spacing when gap is negative.
void Spacing(float gap);

// The next item's rectangle; w of 0 or below means the remaining width minus |w|.
Rect NextItemRect(float w, float h);

// ---- Rows ----
// h of 0 or below means the theme's control height.
void BeginRow(float h);
void EndRow();
// Moves the row's next x right so that an item of width w ends at the right edge; returns w.
float AlignRight(float w);

// ---- Columns ----
// gap below 0 means 1.6 x spacing; weights (count of them) may be null for equal widths.
void BeginColumns(int32_t count, float gap, const float* weights);
void NextColumn();
void EndColumns();

// ---- Cards ----
// height of 0 or below sizes the card from its content; padding below 0 means the theme's.
void BeginCard(std::string_view label, float height, float padding);
void EndCard();

}  // namespace ui
