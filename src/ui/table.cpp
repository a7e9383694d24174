// The data table and the pager.
//
//   BeginTable -> (layout, header, body scroll area, visible range)
//     -> TableNextRow (row scope, hover, rule) -> TableNextColumn (cell frame + row) -> cells
//   -> EndTable (full scroll range, body closed)
//
// Sections: header | body and rows | cells | pager
#include "ui/table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/button.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_style.h"
#include "ui/toast.h"

namespace ui {
namespace {

// Header strip height, shared by the header background, the rule under it, the body's top edge and
// the height that ChooseHeight derives.
constexpr float kHeaderHeight = 36;
constexpr float kDefaultRowHeight = 42;
// Width held back from the flexible columns so that they stop short of the body's scrollbar.
constexpr float kScrollbarRoom = 12;
// A cell's content starts this far in from its column's left edge. Its width loses kCellPadTotal,
// which leaves 6 on the right.
constexpr float kCellPadLeft = 14;
constexpr float kCellPadTotal = 20;
constexpr uint32_t kChevronUp = 0xE70E;
constexpr uint32_t kChevronDown = 0xE70D;

TableState& Table() { return Ctx().table; }

// Fixed columns take their width. The rest share what remains by weight. Example: box.w 500 with
// widths 100, 0 and -2 gives fixed 100, weights 3 and free 500 - 12 - 100 = 388, so the columns
// are 100, about 129.3 and about 258.7 wide. They are laid out from box.x.
void LayOutColumns(TableState& tb, Rect box) {
  float fixed = 0, weights = 0;
  for (const TableColumn& col : tb.columns) {
    if (col.width > 0) {
      fixed += col.width;
    } else {
      weights += col.width == 0 ? 1 : -col.width;
    }
  }
  // When the fixed columns overrun the box, free is 0 and every flexible column gets width 0.
  const float free = std::max(0.0f, box.w - kScrollbarRoom - fixed);
  float x = box.x;
  // Cleared on each call because BeginTable lays the columns out again every frame.
  tb.column_x.clear();
  tb.column_w.clear();
  for (const TableColumn& col : tb.columns) {
    const float weight = col.width == 0 ? 1 : -col.width;
    // The divisor is never below 1. With no flexible columns this avoids dividing by 0. A total
    // weight under 1 (say one column of -0.5) leaves part of the free width unused.
    const float w = col.width > 0 ? col.width : weight * free / std::max(weights, 1.0f);
    tb.column_x.push_back(x);
    tb.column_w.push_back(w);
    x += w;
  }
}

// The text as it fits max_width and its width; only a text that is cut costs an allocation.
struct FittedText {
  std::string_view shown;
  float width = 0;
  bool cut = false;
  std::string storage;
};

// shown may view storage, so the FittedText must outlive every use of shown. A text that already
// fits returns with cut false and no ellipsizing.
void FitText(std::string_view text, int32_t slot, float size, float max_width, FittedText* out) {
  TextEngine* te = Ctx().text;
  out->shown = OneLine(text, out->storage);
  out->width = te->MeasureText(out->shown, slot, size);
  out->cut = false;
  if (out->width <= max_width) return;
  out->storage = te->EllipsizeText(out->shown, slot, size, max_width);
  out->shown = out->storage;
  // Measured again, since the ellipsized text need not be exactly max_width wide.
  out->width = te->MeasureText(out->shown, slot, size);
  out->cut = true;
}

// ---- [SECTION] Header ----

void DrawHeaderCell(TableState& tb, size_t i, Rect box, TableSort& sort, float title_lh) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  const TableColumn& col = tb.columns[i];
  const Rect cell{tb.column_x[i], box.y, tb.column_w[i], kHeaderHeight};
  Color colour = t.text_muted;
  // A click on a different column sorts by it ascending. A second click on the sorted column flips
  // its direction. The state lives in the TableSort passed in, so it lasts across frames.
  if (col.sortable) {
    // The column index keeps each column's "sort" id distinct under the label scope pushed in
    // BeginTable.
    PushIdInt(static_cast<int64_t>(i));
    bool hovered = false;
    const bool clicked = ItemBehavior(GetId("sort"), cell, &hovered, nullptr, false);
    PopId();
    const int32_t index = static_cast<int32_t>(i);
    if (clicked && sort.column == index) {
      sort.ascending = !sort.ascending;
    } else if (clicked) {
      sort.column = index;
      sort.ascending = true;
    }
    if (hovered) {
      SetCursor(platform::kCursorHand);
      colour = t.text;
    }
  }

  FittedText title;
  // The title gets the column width less 30, room for the padding and the sort chevron.
  FitText(col.title, 1, t.font_size_small, tb.column_w[i] - 30, &title);
  // A right-aligned title ends 14 from the cell's right edge, matching the 14 of left padding.
  const float x = col.right_aligned ? cell.x + cell.w - 14 - title.width : cell.x + 14;
  const float y = cell.y + (kHeaderHeight - title_lh) * 0.5f;
  c.text->DrawText(c.renderer, Vec2{x, y}, title.shown, 1, t.font_size_small, colour);
  if (col.sortable && sort.column == static_cast<int32_t>(i)) {
    c.text->DrawIconGlyph(c.renderer, Rect{x + title.width + 4, cell.y, 14, kHeaderHeight},
                          sort.ascending ? kChevronUp : kChevronDown, 8, t.text);
  }
}

// A positive height is used as given. An available height above 100000 is treated as unbounded:
// the box fits its rows, capped at 640. Example: 5 rows of 42 give 210 + 36 + 1 + 4 = 251. Zero
// rows still get one row of room for the empty message. Otherwise the box fills what is left, at
// least 160.
float ChooseHeight(float height, int32_t row_count, float row_height) {
  if (height > 0) return height;
  const float avail = AvailableHeight();
  if (avail > 100000) {
    // The body (the box less the header and the bottom border) holds every row and the scroll
    // area's end room, so rows that all fit never scroll.
    return std::min(640.0f, static_cast<float>(std::max(row_count, 1)) * row_height +
                                kHeaderHeight + 1 + kScrollEndRoom);
  }
  return std::max(avail, 160.0f);
}

// ---- [SECTION] Body and rows ----

LayoutFrame& BodyFrame() { return Ctx().layout_stack.at(Table().body_frame); }

// EndRow comes before PopLayout because TableNextColumn began the row inside the cell's pushed
// layout.
void CloseCell(TableState& tb) {
  if (!tb.cell_open) return;
  EndRow();
  PopLayout(false);
  tb.cell_open = false;
}

// Widgets in the cells stay in the row's identifier scope until the row ends.
void CloseRow(TableState& tb) {
  // The key scope was pushed after the row-index scope, so it is popped first to keep the id stack
  // balanced.
  CloseCell(tb);
  if (tb.row_key_pushed) {
    PopId();
    tb.row_key_pushed = false;
  }
  if (!tb.row_id_pushed) return;
  PopId();
  tb.row_id_pushed = false;
}

// Only visible rows are laid out, so the content bound is set as if every row had been. The scroll
// range then covers them all. max keeps any further bound the cells reached.
void ExtendBodyToAllRows(const TableState& tb) {
  LayoutFrame& body = BodyFrame();
  body.content_max_y = std::max(body.content_max_y,
                                body.area.y + static_cast<float>(tb.row_count) * tb.row_height);
}

}  // namespace

// There is one TableState per context, so each call resets it. A table must end before the next
// one begins.
bool BeginTable(std::string_view label, const std::vector<TableColumn>& columns,
                int32_t row_count, float height, float row_height) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  TableState& tb = c.table;
  tb.id = GetId(label);
  tb.columns = columns;
  tb.row_height = row_height > 0 ? row_height : kDefaultRowHeight;
  tb.header_height = kHeaderHeight;
  tb.row_count = std::max(row_count, 0);
  // -1 marks that no row and no cell are open yet.
  tb.row = tb.column = -1;
  tb.first_row = tb.end_row = 0;
  tb.row_hovered = tb.row_clicked = tb.row_id_pushed = tb.row_key_pushed = tb.cell_open = false;

  const Rect box = NextItemRect(0, ChooseHeight(height, tb.row_count, tb.row_height));
  c.renderer->FillRoundRect(box, t.surface, t.radius);
  c.renderer->StrokeRoundRect(box, t.border, t.radius, 1);
  LayOutColumns(tb, box);

  c.renderer->FillRoundRect(Rect{box.x + 1, box.y + 1, box.w - 2, kHeaderHeight - 1}, t.field_bg,
                            t.radius);
  c.renderer->FillRoundRect(Rect{box.x, box.y + kHeaderHeight - 1, box.w, 1}, t.border, 0);

  // Sort state is keyed by the table id. operator[] creates a default entry the first time a table
  // is drawn.
  TableSort& sort = c.table_sorts[tb.id];
  // Popped in EndTable. The header's sort ids and the body's scroll area live under this scope.
  PushId(label);
  const float title_lh = c.text->LineHeight(1, t.font_size_small);
  for (size_t i = 0; i < tb.columns.size(); ++i) DrawHeaderCell(tb, i, box, sort, title_lh);

  // The body sits under the header, inset by 1 from the border on the sides and the bottom.
  tb.body = Rect{box.x + 1, box.y + kHeaderHeight, box.w - 2, box.h - kHeaderHeight - 1};
  BeginScrollArea("##tbody", tb.body, true);
  // BeginScrollArea pushed the body's layout frame. Its index is kept so that BodyFrame can reach
  // it while cells push frames of their own.
  tb.body_frame = c.layout_stack.size() - 1;
  const float s = ScrollStateOf(GetId("##tbody")).offset;
  // Visible range from the scroll offset. Example: row height 42, offset 100 and body height 300
  // give first 2 and end ceil(400 / 42) + 1 = 11, capped at row_count. The +1 covers a row cut by
  // the bottom edge.
  tb.first_row = std::max(0, static_cast<int32_t>(std::floor(s / tb.row_height)));
  tb.end_row = std::min(
      tb.row_count, static_cast<int32_t>(std::ceil((tb.body.h + s) / tb.row_height)) + 1);
  ExtendBodyToAllRows(tb);
  // Set one before first_row so that the first TableNextRow lands on it.
  tb.row = tb.first_row - 1;
  tb.open = true;

  if (tb.row_count == 0) {
    const char* kEmpty = "No results";
    const float w = c.text->MeasureText(kEmpty, 0, t.font_size);
    const float lh = c.text->LineHeight(0, t.font_size);
    // Centred horizontally and rounded to a whole pixel.
    const float x = RoundHalfAway(tb.body.x + (tb.body.w - w) * 0.5f);
    c.text->DrawText(c.renderer, Vec2{x, tb.body.y + 24 - 0.25f * lh}, kEmpty, 0, t.font_size,
                     t.text_faint);
  }
  return true;
}

bool TableNextRow(int32_t* row) {
  Context& c = Ctx();
  TableState& tb = c.table;
  if (!tb.open) return false;
  // The previous row's cell and id scopes close before the next row opens. When the rows run out
  // they are still closed.
  CloseRow(tb);
  const int32_t next = tb.row + 1;
  if (next >= tb.end_row) return false;
  tb.row = next;
  if (row) *row = next;
  const LayoutFrame& body = BodyFrame();
  // Placed at its index times the row height from the body frame's top, so the rows above
  // first_row keep their space.
  tb.row_rect = Rect{body.area.x, body.area.y + static_cast<float>(next) * tb.row_height,
                     body.area.w, tb.row_height};
  // Widgets in the row are scoped by the row index, or also by a key when TableRowKey follows.
  PushIdInt(next);
  tb.row_id_pushed = true;
  tb.column = -1;

  const uint64_t id = GetId("##row");
  bool hovered = false;
  tb.row_clicked = ItemBehavior(id, tb.row_rect, &hovered, nullptr, false);
  tb.row_hovered = hovered;
  const Theme& t = c.theme;
  // Hover fades in and out, and the fill is skipped while it is still nearly transparent.
  const float h = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 22);
  if (h > 0.01f) c.renderer->FillRoundRect(tb.row_rect, WithAlpha(t.surface_hover, h), 0);
  const Rect& r = tb.row_rect;
  c.renderer->FillRoundRect(Rect{r.x, r.y + r.h - 1, r.w, 1}, WithAlpha(t.border, 0.7f), 0);
  return true;
}

bool TableNextColumn() {
  TableState& tb = Table();
  // row is below first_row only before the first TableNextRow, so no cell opens outside a row.
  if (!tb.open || tb.row < tb.first_row) return false;
  CloseCell(tb);
  if (tb.column + 1 >= static_cast<int32_t>(tb.columns.size())) return false;
  tb.column += 1;
  const size_t i = static_cast<size_t>(tb.column);
  // column_x is measured from box.x, and body.x - 1 is box.x, so the difference is the column's
  // offset inside the row. Example: column_x 100 with box.x 0 gives a cell at row x + 100 + 14, 20
  // narrower than the column.
  const Rect cell{tb.row_rect.x + (tb.column_x[i] - (tb.body.x - 1)) + kCellPadLeft,
                  tb.row_rect.y, tb.column_w[i] - kCellPadTotal, tb.row_height};
  PushLayout(cell);
  BeginRow(tb.row_height);
  tb.cell_open = true;
  return true;
}

void TableRowKey(std::string_view key) {
  TableState& tb = Table();
  // Honoured once per row, after TableNextRow and before any cell. Other calls are ignored.
  if (!tb.open || !tb.row_id_pushed || tb.row_key_pushed || tb.cell_open) return;
  PushId(key);
  tb.row_key_pushed = true;
}

bool TableRowClicked() { return Table().open && Table().row_clicked; }

void EndTable() {
  TableState& tb = Table();
  if (!tb.open) return;
  // Row ids are popped and the bound is extended before EndScrollArea measures the content. The
  // label scope from BeginTable is popped last.
  CloseRow(tb);
  ExtendBodyToAllRows(tb);
  EndScrollArea();
  PopId();
  tb.open = false;
}

int32_t TableSortColumn() {
  // Looks the id up with find, so no entry is created. It keeps working after EndTable for the
  // last table, because id is not cleared. With no entry the result is -1, ascending.
  auto it = Ctx().table_sorts.find(Table().id);
  return it == Ctx().table_sorts.end() ? -1 : it->second.column;
}

bool TableSortAscending() {
  auto it = Ctx().table_sorts.find(Table().id);
  return it == Ctx().table_sorts.end() || it->second.ascending;
}

// ---- [SECTION] Cells ----

namespace {

// False outside a cell, so text is left-aligned there.
bool CurrentColumnRightAligned() {
  const TableState& tb = Table();
  if (!tb.open || tb.column < 0) return false;
  return tb.columns[static_cast<size_t>(tb.column)].right_aligned;
}

}  // namespace

void TableCell(std::string_view text, Color colour, int32_t slot) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  // Slot 4 is drawn one size smaller, as in TableCellCopyable.
  const float size = slot == 4 ? t.font_size - 1 : t.font_size;
  FittedText fit;
  FitText(text, slot, size, AvailableWidth(), &fit);
  if (CurrentColumnRightAligned()) AlignRight(fit.width);
  const Rect r = NextItemRect(fit.width, c.text->LineHeight(slot, size));
  c.text->DrawText(c.renderer, Vec2{r.x, r.y}, fit.shown, slot, size, colour);
  // The tooltip shows the original text only when it was cut and the pointer is over it.
  const bool show_full = fit.cut && MouseInRect(r);
  SetLastItem(0, r, show_full);
  if (show_full) SetTooltip(text);
}

void TableCellText(std::string_view text) { TableCell(text, GetTheme().text, 0); }

void TableCellMono(std::string_view text, Color colour) { TableCell(text, colour, 4); }

void TableCellCopyable(std::string_view label, std::string_view text, Color colour,
                       int32_t slot) {
  Context& c = Ctx();
  const float size = slot == 4 ? c.theme.font_size - 1 : c.theme.font_size;
  const float avail = AvailableWidth();
  // The one-line copy is kept in a static buffer shared by every call. It is only measured here;
  // CopyableText gets the original text.
  static std::string storage;
  // The width is capped at the space left, which CopyableText also receives as its limit.
  const float w = std::min(c.text->MeasureText(OneLine(text, storage), slot, size), avail);
  if (CurrentColumnRightAligned()) AlignRight(w);
  const Rect r = NextItemRect(w, c.text->LineHeight(slot, size));
  CopyableText(label, Vec2{r.x, r.y}, text, slot, size, colour, avail, text);
}

bool TableCellLink(std::string_view label, std::string_view before, std::string_view value,
                   std::string_view after, Color colour, std::string_view tooltip) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  TextEngine* te = c.text;
  const Rect r = NextItemRect(AvailableWidth(), te->LineHeight(0, t.font_size));
  // pen moves across the before, value and after parts. Each part is fitted to the width still
  // left, and parts that start at or past the limit are skipped.
  float pen = r.x;
  const float limit = r.x + r.w;

  auto plain = [&](std::string_view part) {
    if (part.empty() || pen >= limit) return;
    FittedText fit;
    FitText(part, 0, t.font_size, limit - pen, &fit);
    te->DrawText(c.renderer, Vec2{pen, r.y}, fit.shown, 0, t.font_size, colour);
    pen += fit.width;
  };

  plain(before);
  bool clicked = false;
  if (!value.empty() && pen < limit) {
    FittedText fit;
    FitText(value, 1, t.font_size, limit - pen, &fit);
    const Rect link{pen, r.y, fit.width, r.h};
    const uint64_t id = GetId(label);
    bool hovered = false;
    clicked = ItemBehavior(id, link, &hovered, nullptr, false);
    if (hovered) SetCursor(platform::kCursorHand);
    const float k = AnimateTo(id, hovered ? 1.0f : 0.0f, 16);
    // A lone value takes the caller's colour. Between other text it takes the theme text colour so
    // that it stands apart. Both mix toward the hover colour as k rises.
    const Color base = before.empty() && after.empty() ? colour : t.text;
    te->DrawText(c.renderer, Vec2{pen, r.y}, fit.shown, 1, t.font_size,
                 MixColor(base, t.primary_hover, k));
    c.renderer->FillRoundRect(Rect{pen, r.y + r.h - 1, fit.width, 1},
                              WithAlpha(t.text_faint, 0.6f + 0.4f * k), 0);
    SetTooltip(tooltip);
    pen += fit.width;
  }
  plain(after);
  return clicked;
}

// ---- [SECTION] Pager ----

bool Pager(std::string_view label, int32_t* page, int32_t page_count, int64_t total) {
  const Theme& t = GetTheme();
  const int32_t before = *page;
  // At least one page, so a page_count of 0 shows "of 1".
  const int32_t pages = std::max(page_count, 1);
  PushId(label);
  BeginRow(32);

  char caption[96];
  int len = 0;
  if (total < 0) {
    len = std::snprintf(caption, sizeof caption, "Page %d of %d", *page, pages);
  } else {
    const std::string count = FormatThousands(total);
    len = std::snprintf(caption, sizeof caption, "Page %d of %d  \u00b7  %s total", *page, pages,
                        count.c_str());
  }
  // A negative snprintf result gives an empty caption.
  TextStyled(std::string_view(caption, static_cast<size_t>(std::max(len, 0))), t.text_muted, 0,
             t.font_size_small + 1);

  // Reserves the width of both buttons and the gap, so they end at the row's right edge.
  AlignRight(CalcButtonWidth("Previous", 0) + CalcButtonWidth("Next", 0) + t.spacing);
  // Previous works only above page 1 and Next only below the last page. *page is not clamped on
  // entry.
  if (Button("Previous", ButtonVariant::Secondary, 0, 0, *page > 1)) *page -= 1;
  if (Button("Next", ButtonVariant::Secondary, 0, 0, *page < pages)) *page += 1;

  EndRow();
  PopId();
  return *page != before;
}

}  // namespace ui
