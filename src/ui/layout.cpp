// Layout frames, rows, columns and cards.
//
// Sections: frames | items | rows | columns | cards
#include "ui/layout.h"

#include <algorithm>
#include <cmath>

#include "platform/renderer.h"
#include "ui/context_internal.h"

namespace ui {

// ---- [SECTION] Frames ----

LayoutFrame& LayoutStack::Push(Rect area) {
  // Slots past size_ are reused instead of freed, so the vector grows only when every slot is in
  // use. Every field is reset below because a reused slot still holds the values of its last
  // frame.
  if (size_ == frames_.size()) frames_.emplace_back();
  LayoutFrame& f = frames_[size_++];
  f.area = area;
  f.cursor_y = area.y;
  f.indent = 0;
  // Both extents start at the area's top-left corner, so a frame with no items measures zero
  // content.
  f.content_max_x = area.x;
  f.content_max_y = area.y;
  f.row_open = false;
  f.row_y = f.row_h = f.row_next_x = 0;
  f.column_count = f.column_index = 0;
  f.column_gap = f.columns_top = f.columns_bottom = 0;
  f.col_x.clear();
  f.col_w.clear();
  return f;
}

void PushLayout(Rect area) { Ctx().layout_stack.Push(area); }

void PopLayout(bool grow) {
  LayoutStack& stack = Ctx().layout_stack;
  // The bottom frame is the root and is never popped. With fewer than two frames this does
  // nothing.
  if (stack.size() < 2) return;
  // This is read before Pop, because after Pop top() names the parent.
  const float child_bottom = stack.top().content_max_y;
  stack.Pop();
  if (grow) {
    LayoutFrame& parent = stack.top();
    parent.content_max_y = std::max(parent.content_max_y, child_bottom);
  }
}

LayoutFrame* CurrentLayout() {
  LayoutStack& stack = Ctx().layout_stack;
  return stack.empty() ? nullptr : &stack.top();
}

Rect CurrentRect() {
  const LayoutFrame* f = CurrentLayout();
  return f ? f->area : Rect{};
}

float AvailableWidth() {
  const LayoutFrame* f = CurrentLayout();
  if (!f) return 0;
  // Inside a row the room left runs from the next item's x to the right edge. The indent is
  // already included in row_next_x. Example: area x=10, w=200, row_next_x=150 gives 60.
  if (f->row_open) return std::max(0.0f, f->area.x + f->area.w - f->row_next_x);
  return std::max(0.0f, f->area.w - f->indent);
}

float AvailableHeight() {
  const LayoutFrame* f = CurrentLayout();
  if (!f) return 0;
  return std::max(0.0f, f->area.y + f->area.h - f->cursor_y);
}

float Indent(float dx) {
  LayoutFrame* f = CurrentLayout();
  if (!f) return 0;
  f->indent += dx;
  return f->indent;
}

void Spacing(float gap) {
  LayoutFrame* f = CurrentLayout();
  if (!f) return;
  // Raising content_max_y too makes trailing spacing count when a card, scroll area or modal
  // measures its content.
  f->cursor_y += gap < 0 ? GetTheme().spacing : gap;
  f->content_max_y = std::max(f->content_max_y, f->cursor_y);
}

// ---- [SECTION] Items ----

Rect NextItemRect(float w, float h) {
  LayoutFrame* f = CurrentLayout();
  if (!f) return Rect{0, 0, std::max(w, 0.0f), h};
  const float spacing = GetTheme().spacing;
  const float right = f->area.x + f->area.w;
  float x = 0, y = 0;
  if (f->row_open) {
    x = f->row_next_x;
    // With x=100, right=300 and w=-20, the width is 300-100-20=180. It is clamped at 0 when the
    // margin exceeds the room left.
    if (w <= 0) w = std::max(0.0f, right - x + w);
    f->row_next_x = x + w + spacing;
    // Row items never move the cursor, only row_next_x. For example, with row_h=32 and h=20 the
    // item starts 6 below row_y.
    y = f->row_y + (f->row_h - h) * 0.5f;
  } else {
    x = f->area.x + f->indent;
    y = f->cursor_y;
    if (w <= 0) w = std::max(0.0f, right - x + w);
    // A negative h still advances the cursor by spacing alone.
    f->cursor_y = y + std::max(h, 0.0f) + spacing;
  }
  // The extents take in every item, in rows too; the enclosing card, scroll area and modal read
  // them to measure content.
  f->content_max_x = std::max(f->content_max_x, x + w);
  f->content_max_y = std::max(f->content_max_y, y + h);
  return Rect{x, y, w, h};
}

// ---- [SECTION] Rows ----

void BeginRow(float h) {
  LayoutFrame* f = CurrentLayout();
  if (!f) return;
  f->row_open = true;
  f->row_y = f->cursor_y;
  f->row_h = h > 0 ? h : GetTheme().control_height;
  // The first item of a row starts at the indent.
  f->row_next_x = f->area.x + f->indent;
}

void EndRow() {
  LayoutFrame* f = CurrentLayout();
  // EndRow without an open row is ignored.
  if (!f || !f->row_open) return;
  f->row_open = false;
  // The cursor moves by row_h alone; the heights of the row's items do not change it.
  f->cursor_y = f->row_y + f->row_h + GetTheme().spacing;
  f->content_max_y = std::max(f->content_max_y, f->row_y + f->row_h);
}

float AlignRight(float w) {
  LayoutFrame* f = CurrentLayout();
  if (!f) return w;
  // The max keeps row_next_x from moving left over items already placed. It only matters inside an
  // open row.
  f->row_next_x = std::max(f->row_next_x, f->area.x + f->area.w - w);
  return w;
}

// ---- [SECTION] Columns ----

namespace {

// The frame of column index of the column set open in parent.
Rect ColumnArea(const LayoutFrame& parent, int32_t index) {
  // A column runs from the top of the column set down to the parent frame's bottom.
  return Rect{parent.col_x[static_cast<size_t>(index)], parent.columns_top,
              parent.col_w[static_cast<size_t>(index)],
              parent.area.y + parent.area.h - parent.columns_top};
}

}  // namespace

void BeginColumns(int32_t count, float gap, const float* weights) {
  LayoutFrame* f = CurrentLayout();
  if (!f) return;
  if (gap < 0) gap = GetTheme().spacing * 1.6f;
  // A count below 1 still makes one column.
  const int32_t n = std::max(count, 1);
  f->column_gap = gap;
  f->columns_top = f->columns_bottom = f->cursor_y;
  f->column_count = n;
  f->column_index = 0;
  f->col_x.resize(static_cast<size_t>(n));
  f->col_w.resize(static_cast<size_t>(n));
  // The gaps use count, not n, so a count of 0 or below subtracts no gap. Example: w=600, indent
  // 0, count 3, gap 16 gives 568.
  const float total = f->area.w - f->indent - static_cast<float>(std::max(count - 1, 0)) * gap;
  float sum = 0;
  // weights must hold at least n values when it is not null.
  for (int32_t k = 0; weights && k < n; ++k) sum += weights[k];
  // Weights that add up to nothing would divide by zero: the columns are then equal.
  if (sum <= 0) weights = nullptr;
  float x = f->area.x + f->indent;
  for (int32_t k = 0; k < n; ++k) {
    const size_t i = static_cast<size_t>(k);
    f->col_x[i] = x;
    // Example: with a total of 568, weights {1,2,1} give 142, 284 and 142, and no weights give
    // 189.33 each.
    f->col_w[i] = weights ? total * weights[k] / sum : total / static_cast<float>(n);
    x += f->col_w[i] + gap;
  }
  // The push may move the stack's storage: read the parent's values before it.
  const Rect first = ColumnArea(*f, 0);
  // The first column becomes the top frame, so the caller's items land in it until NextColumn.
  PushLayout(first);
}

namespace {

// Pops the open column's frame into its parent and returns the parent.
LayoutFrame& CloseColumn() {
  LayoutStack& stack = Ctx().layout_stack;
  // Both extents are read before Pop, while top() is still the column's frame.
  const float bottom = stack.top().content_max_y;
  const float right = stack.top().content_max_x;
  stack.Pop();
  LayoutFrame& parent = stack.top();
  // columns_bottom tracks the tallest column seen so far.
  parent.columns_bottom = std::max(parent.columns_bottom, bottom);
  parent.content_max_x = std::max(parent.content_max_x, right);
  return parent;
}

}  // namespace

void NextColumn() {
  LayoutStack& stack = Ctx().layout_stack;
  // This only acts when the frame under the top has an open column set.
  if (stack.size() < 2 || stack.at(stack.size() - 2).column_count <= 0) return;
  LayoutFrame& parent = CloseColumn();
  // The index is clamped, so calls past the last column reopen the last column's area.
  parent.column_index = std::min(parent.column_index + 1, parent.column_count - 1);
  const Rect next = ColumnArea(parent, parent.column_index);
  PushLayout(next);
}

void EndColumns() {
  if (Ctx().layout_stack.size() < 2) return;
  LayoutFrame& parent = CloseColumn();
  const float bottom = parent.columns_bottom;
  // Setting column_count to 0 closes the set, so later NextColumn calls do nothing. The cursor
  // then moves below the tallest column.
  parent.column_count = 0;
  parent.cursor_y = bottom + GetTheme().spacing;
  parent.content_max_y = std::max(parent.content_max_y, bottom);
}

// ---- [SECTION] Cards ----

void BeginCard(std::string_view label, float height, float padding) {
  Context& c = Ctx();
  const Theme& t = c.theme;
  const uint64_t id = GetId(label);
  const float p = padding < 0 ? t.padding : padding;
  // On a card's first frame, with no stored measurement, the height is the padding plus 24.
  float h = 2 * p + 24;
  if (height > 0) {
    h = height;
  } else if (auto it = c.card_heights.find(id); it != c.card_heights.end()) {
    h = it->second;
  }
  // A width of 0 gives the card all the remaining width.
  const Rect r = NextItemRect(0, h);

  const float fade = AnimateProgress(id ^ 0xCA4D, 0.25f, 0);
  // No fade is pushed while an enclosing scroll area is fading in. EndCard pops alpha only when
  // faded is true.
  const bool faded = fade < 1 && !AnyScrollAreaFading();
  if (faded) c.renderer->PushAlpha(fade);

  c.renderer->FillRoundRect(r, t.surface, t.radius);
  c.renderer->StrokeRoundRect(r, t.border, t.radius, 1);

  Rect inner{r.x + p, r.y + p, r.w - 2 * p, r.h - 2 * p};
  // An auto-height card gives its content an unbounded frame, so AvailableHeight inside it reports
  // a huge value.
  if (height <= 0) inner.h = kUnboundedHeight;
  PushLayout(inner);
  c.card_stack.push_back(CardScope{id, r, p, height <= 0, faded});
}

void EndCard() {
  Context& c = Ctx();
  if (c.card_stack.empty()) return;
  const CardScope scope = c.card_stack.back();
  c.card_stack.pop_back();
  const LayoutFrame& inner = c.layout_stack.top();
  // Example: inner top 110, content bottom 190, padding 12 gives 80+24=104.
  const float measured = inner.content_max_y - inner.area.y + 2 * scope.padding;
  // The parent is not grown here, because NextItemRect already counted the card's rectangle.
  PopLayout(false);
  if (scope.faded) c.renderer->PopAlpha();
  if (!scope.auto_height) return;
  auto it = c.card_heights.find(scope.id);
  const float stored = it == c.card_heights.end() ? 0.0f : it->second;
  // Differences up to half a pixel are ignored, so rounding noise does not trigger endless
  // redraws.
  if (std::fabs(measured - stored) <= 0.5f) return;
  // The new height takes effect in the next frame, which the redraw asks for.
  c.card_heights[scope.id] = measured;
  RequestRedraw();
}

}  // namespace ui
