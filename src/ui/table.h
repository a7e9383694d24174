// The data table: a bordered box with a header strip and a scrolling body of fixed-height rows.
// The caller owns the rows; the table hands back only the visible ones, so a table of thousands
// of rows costs only what is on screen. The pager is a row of "Previous" and "Next" buttons.
//
//   BeginTable -> while TableNextRow(&i): [TableRowKey]
//                 [TableNextColumn -> a cell widget]... -> EndTable
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace ui {

struct TableColumn {
  std::string title;
  // Above 0 a fixed width in DIPs; 0 or below a flexible column of weight -width (0 weighs 1).
  float width = 0;
  bool sortable = false;
  bool right_aligned = false;
};

// height of 0 or below sizes the box from the rows or the space left; row_height of 0 or below
// means 42. Always true.
bool BeginTable(std::string_view label, const std::vector<TableColumn>& columns,
                int32_t row_count, float height, float row_height);
// Writes the next visible row's index and returns true; false after the last visible row.
bool TableNextRow(int32_t* row);
// Ties what the current row draws after it (its cells, its menu) to the caller's record, named by
// a key that stays with the record: a popup opened in the row closes once the row holds another
// record, say after a reload shifted the rows. Called right after TableNextRow, before the cells.
void TableRowKey(std::string_view key);
// Opens the next cell of the current row; false when the row has no further column.
bool TableNextColumn();
// The current row was clicked anywhere in this frame.
bool TableRowClicked();
void EndTable();
// The sorted column of the open table (-1 for none) and its direction.
int32_t TableSortColumn();
bool TableSortAscending();

// Cells. A cut text shows its full text as a tooltip while hovered.
void TableCell(std::string_view text, Color colour, int32_t slot);
void TableCellText(std::string_view text);
void TableCellMono(std::string_view text, Color colour);
// A cell whose text copies itself to the clipboard on a click.
void TableCellCopyable(std::string_view label, std::string_view text, Color colour, int32_t slot);
// before + a clickable value + after on one line; true when the value is clicked.
bool TableCellLink(std::string_view label, std::string_view before, std::string_view value,
                   std::string_view after, Color colour, std::string_view tooltip);

// Pages are numbered from 1; a negative total leaves the total out of the caption. True when it
// changed *page.
bool Pager(std::string_view label, int32_t* page, int32_t page_count, int64_t total);

}  // namespace ui
