// The data table and the pager.
#include "ui/table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "ui/button.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/scroll.h"
#include "ui_driver.h"

namespace {

using uitest::UiDriver;

// In the 612-wide frame the columns span 600. Key keeps 120, and the remaining 480 is split 2:1
// between the negative widths of Note and Uses (320 and 160). The sort test treats the third flag
// as sortable, and the alignment test treats the fourth as right-aligned.
const std::vector<ui::TableColumn> kColumns = {
    {"Key", 120, false, false},
    {"Note", -2, true, false},
    {"Uses", -1, true, true},
};

// A table of `rows` generated rows in a 612-wide frame.
struct TableScreen {
  int32_t rows = 3;
  // A height of 0 is the automatic height; the height cases show how it follows the row count or
  // the space left.
  float height = 0;
  float frame_height = 600;
  // When true, the table is drawn inside a scroll area, which is the "unbounded" situation in the
  // height cases.
  bool in_scroll_area = false;
  std::vector<int32_t> visited;
  std::vector<Rect> cells;  // cell frames of the first visited row
  Rect box_frame;
  // Stays −1 unless some row reports a click.
  int32_t clicked_row = -1;
  std::function<void(int32_t row)> cell_body;  // replaces the default cells when set

  // The calls nest and must close in reverse order: layout, optional scroll area, table.
  // TableNextRow hands out, through `row`, only the rows it decides to draw, and each cell starts
  // with a TableNextColumn that returns false once the columns run out.
  void Draw() {
    ui::PushLayout(Rect{0, 0, 612, frame_height});
    if (in_scroll_area) ui::BeginScrollArea("page", Rect{0, 0, 612, frame_height}, false);
    box_frame = ui::CurrentRect();
    visited.clear();
    cells.clear();
    ui::BeginTable("keys", kColumns, rows, height, 0);
    int32_t row = 0;
    while (ui::TableNextRow(&row)) {
      visited.push_back(row);
      // The click is checked while the row is current, before its cells are drawn.
      if (ui::TableRowClicked()) clicked_row = row;
      if (cell_body) {
        cell_body(row);
        continue;
      }
      const std::string n = std::to_string(row);
      const std::string texts[] = {"KEY-" + n, "note " + n, n};
      for (const std::string& text : texts) {
        if (!ui::TableNextColumn()) break;
        // Only the first row handed out records its cell frames, so `cells` ends up with at most
        // three entries.
        if (visited.size() == 1) cells.push_back(ui::CurrentRect());
        ui::TableCellText(text);
      }
    }
    ui::EndTable();
    if (in_scroll_area) ui::EndScrollArea();
    ui::PopLayout(false);
  }
};

// The table's box: the first shape of the frame, its surface fill.
Rect Box(const UiDriver& ui) {
  // Relies on the table's surface fill being the first shape drawn on layer 0.
  const std::vector<uitest::DrawnShape> shapes = ui.Shapes(0);
  return shapes.empty() ? Rect{} : shapes[0].rect;
}

TEST(Table, AnEmptyTableShowsItsHeaderAndNoResults) {
  UiDriver ui;
  TableScreen table;
  table.rows = 0;
  ui.Show([&] { table.Draw(); });
  EXPECT_TRUE(table.visited.empty());
  for (const char* title : {"Key", "Note", "Uses"}) EXPECT_TRUE(ui.HasText(title)) << title;
  const uitest::DrawnText* empty = ui.FindText("No results");
  ASSERT_NE(empty, nullptr);
  EXPECT_NEAR(empty->rect.x + empty->rect.w / 2, 306, 0.6) << "centred in the body";
  EXPECT_FLOAT_EQ(empty->rect.x, std::round(empty->rect.x));
}

TEST(Table, HeightFollowsTheRowsOrTheSpaceLeft) {
  struct Case {
    const char* name;
    bool in_scroll_area;
    float frame_height;
    int32_t rows;
    float expected;
  };
  const Case cases[] = {
      {"unbounded, 3 rows", true, 600, 3, 3 * 42 + 41},
      {"unbounded, 100 rows: capped", true, 600, 100, 640},
      {"unbounded, no rows: one row's room", true, 600, 0, 42 + 41},
      {"bounded: the space left", false, 400, 3, 400},
      {"bounded with 90 left: at least 160", false, 90, 3, 160},
  };
  UiDriver ui;
  for (const Case& c : cases) {
    TableScreen table;
    table.in_scroll_area = c.in_scroll_area;
    table.frame_height = c.frame_height;
    table.rows = c.rows;
    ui.Show([&] { table.Draw(); });
    EXPECT_FLOAT_EQ(Box(ui).h, c.expected) << c.name;
  }
}

// The body's scroll area, as registered in the last frame under the table's scope.
uint64_t BodyScrollId() {
  // The body's scroll id is computed under the table's "keys" scope; PushId and PopId must stay
  // paired, or later ids would change.
  ui::PushId("keys");
  const uint64_t id = ui::GetId("##tbody");
  ui::PopId();
  return id;
}

TEST(Table, AnAutomaticHeightWhoseRowsAllFitNeitherScrollsNorShowsAScrollbar) {
  // Fourteen rows need 14 · 42 + 41 = 629, which is still under the 640 cap, so even the largest
  // case fits without scrolling.
  for (const int32_t rows : {1, 3, 14}) {
    SCOPED_TRACE(rows);
    UiDriver ui;
    TableScreen table;
    table.in_scroll_area = true;
    table.frame_height = 900;  // the page itself never scrolls
    table.rows = rows;
    ui.Show([&] { table.Draw(); });
    const float first_row_y = ui.FindText("KEY-0")->rect.y;
    EXPECT_EQ(ui.FindById(BodyScrollId() ^ 0x5C011BA5), nullptr) << "no scrollbar";
    // (300, 60) lies over the body's first row, since the rows start at y 36.
    ui.MoveTo(300, 60);
    ui.Wheel(-1);
    ui.Settle();
    EXPECT_FLOAT_EQ(ui::ScrollStateOf(BodyScrollId()).offset, 0);
    ASSERT_NE(ui.FindText("KEY-0"), nullptr);
    EXPECT_FLOAT_EQ(ui.FindText("KEY-0")->rect.y, first_row_y) << "the rows stay where they were";
    EXPECT_NE(ui.FindText("KEY-" + std::to_string(rows - 1)), nullptr) << "the last row drawn";
  }
}

TEST(Table, ColumnsShareTheWidthLeftByFixedOnes) {
  UiDriver ui;
  TableScreen table;
  ui.Show([&] { table.Draw(); });
  ASSERT_EQ(table.cells.size(), 3u);
  // Widths 120, 320 and 160 from x 0, 120 and 440; cells are inset 14 and 20 narrower.
  const float xs[] = {15, 135, 455};
  const float ws[] = {100, 300, 140};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(table.cells[i].x, xs[i]) << i;
    EXPECT_FLOAT_EQ(table.cells[i].w, ws[i]) << i;
  }
  const uitest::DrawnText* uses = ui.FindText("Uses");
  ASSERT_NE(uses, nullptr);
  // The right-aligned title ends 14 before the column's right edge at 600.
  EXPECT_NEAR(uses->rect.x + uses->rect.w, 440 + 160 - 14, 1e-3) << "right-aligned title";
  const uitest::DrawnText* count = ui.FindText("2");
  ASSERT_NE(count, nullptr);
  EXPECT_NEAR(count->rect.x + count->rect.w, 455 + 140, 1e-3) << "right-aligned cell";
}

TEST(Table, OnlyTheVisibleRowsAreHandedOut) {
  UiDriver ui;
  TableScreen table;
  table.rows = 10000;
  table.height = 337;  // a body of 300
  ui.Show([&] { table.Draw(); });
  EXPECT_EQ(table.visited.front(), 0);
  // The first frame shows rows 0 through 8.
  EXPECT_EQ(table.visited.back(), 8) << "ceil(300 / 42) + 1 rows";

  ui::PushId("keys");
  ui::ScrollState& s = ui::ScrollStateOf(ui::GetId("##tbody"));
  ui::PopId();
  // The range covers all 10000 rows: 420000 plus the area's 4 of padding.
  EXPECT_FLOAT_EQ(s.content_height, 10000 * 42 + 4) << "the range covers every row";
  // State is written directly between frames. With offset 100, the first visible row is floor(100
  // / 42) = 2 and the end row is ceil(400 / 42) + 1 = 11, exclusive.
  s.target = s.offset = 100;
  ui.Frame();
  ASSERT_FALSE(table.visited.empty());
  EXPECT_EQ(table.visited.front(), 2);
  EXPECT_EQ(table.visited.back(), 10) << "end row 11";
  // With offset 100, the row y is 36 − 100 + 84 = 20.
  EXPECT_FLOAT_EQ(table.cells[0].y, 36 - 100 + 2 * 42) << "rows move with the body";

  table.rows = 5;
  // The offset stays at 100 while the row count drops to 5, so the range the table hands out must
  // be held at the row count.
  ui.Frame();
  EXPECT_EQ(table.visited.back(), 4) << "never past the last row";
}

TEST(Table, AWheelOverTheBodyScrollsIt) {
  UiDriver ui;
  TableScreen table;
  table.rows = 100;
  table.height = 337;
  ui.Show([&] { table.Draw(); });
  ui.MoveTo(300, 200);
  ui.Wheel(-1);
  ui.Frame();
  // One notch is 90 DIPs, and floor(90 / 42) = 2.
  EXPECT_EQ(table.visited.front(), 2) << "90 DIPs down: row 2 is the first one in view";
}

TEST(Table, RowsAreClickedAnywhereAndHighlightedWhenHovered) {
  UiDriver ui;
  TableScreen table;
  ui.Show([&] { table.Draw(); });
  ui.Click("note 1");
  EXPECT_EQ(table.clicked_row, 1);
  // Each row is registered as a "##row" item, and this picks the second one.
  const Rect row = ui.RectOf("##row", 1);
  EXPECT_FLOAT_EQ(row.y, 36 + 42);
  EXPECT_FLOAT_EQ(row.h, 42);
  bool highlighted = false;
  for (const uitest::DrawnShape& s : ui.Shapes(0)) {
    highlighted = highlighted || (s.rect.y == row.y && s.rect.h == 42 && s.rect.w == row.w);
  }
  EXPECT_TRUE(highlighted);
}

TEST(Table, WidgetsInARowBelongToThatRow) {
  UiDriver ui;
  TableScreen table;
  std::vector<int32_t> edited;
  table.cell_body = [&](int32_t row) {
    ui::TableNextColumn();
    ui::TableCellText("KEY-" + std::to_string(row));
    ui::TableNextColumn();
    if (ui::Button("Edit", ui::ButtonVariant::Ghost, 0, 0, true)) edited.push_back(row);
  };
  ui.Show([&] { table.Draw(); });
  ASSERT_EQ(ui.FindAll("Edit").size(), 3u);
  // The same "Edit" label yields a different id in each row, which is why the click below reaches
  // only row 2.
  EXPECT_NE(ui.FindAll("Edit")[0]->id, ui.FindAll("Edit")[1]->id);
  ui.Click("Edit", 2);
  EXPECT_EQ(edited, std::vector<int32_t>{2});
  EXPECT_EQ(table.clicked_row, -1) << "the button drawn over the row takes the click";
}

// A row menu belongs to the record it was opened for: rows that move under it close it, and a
// reload that leaves the record in its row keeps it open.
TEST(Table, ARowMenuFollowsItsRecordNotItsPosition) {
  UiDriver ui;
  TableScreen table;
  std::vector<std::string> records = {"A", "B", "C"};
  std::vector<std::string> deleted;
  table.cell_body = [&](int32_t row) {
    const std::string& record = records[static_cast<size_t>(row)];
    // Keys the row by its record rather than its position; the test expects a popup opened in the
    // row to follow this key.
    ui::TableRowKey(record);
    ui::TableNextColumn();
    ui::TableCellText("KEY-" + record);
    ui::TableNextColumn();
    if (ui::Button("menu", ui::ButtonVariant::Ghost, 0, 0, true)) ui::OpenPopup("rowmenu");
    if (ui::BeginPopup("rowmenu", 120, 200)) {
      if (ui::MenuItem("Delete##" + record, 0, true, true)) deleted.push_back(record);
      ui::EndPopup();
    }
  };
  ui.Show([&] { table.rows = static_cast<int32_t>(records.size()); table.Draw(); });
  ui.Click("menu", 1);
  ASSERT_TRUE(ui.HasItem("Delete##B"));

  records = {"A", "B", "C"};  // the same page again
  // Two frames pass so any change made during the first frame can show up in the second.
  ui.Frame();
  ui.Frame();
  EXPECT_TRUE(ui.HasItem("Delete##B")) << "the record is still in its row";

  // After the reload, C sits where B was, so a menu tied to the row position would now act on C.
  records = {"B", "C"};  // "A" went: every row moved up
  ui.Frame();
  ui.Frame();
  EXPECT_FALSE(ui.HasItem("Delete##C")) << "the menu of B must not act on C";
  EXPECT_FALSE(ui.HasItem("Delete##B"));
  EXPECT_TRUE(deleted.empty());
}

TEST(Table, ACutCellShowsItsFullTextAsTooltip) {
  UiDriver ui;
  TableScreen table;
  // Eighty characters do not fit the 300-wide Note cell, so the text is cut with an ellipsis.
  const std::string long_note(80, 'n');
  table.cell_body = [&](int32_t row) {
    ui::TableNextColumn();
    ui::TableCellText("short");
    ui::TableNextColumn();
    ui::TableCellText(row == 0 ? long_note : "fits");
  };
  ui.Show([&] { table.Draw(); });
  const std::vector<const uitest::DrawnText*> cut = ui.TextsContaining("\u2026");
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_LE(cut[0]->rect.w, 300);

  ui.MoveTo(Vec2{cut[0]->rect.x + 5, cut[0]->rect.y + 5});
  ui.Wait(0.5);
  EXPECT_EQ(ui::Ctx().tooltip_text, long_note);
  // The tooltip is expected on layer 15.
  EXPECT_FALSE(ui.Shapes(15).empty()) << "the tooltip is drawn";
  ui.MoveTo(Vec2{20, 36 + 42 + 20});  // the short cell of row 1
  ui.Wait(0.5);
  EXPECT_TRUE(ui::Ctx().tooltip_text.empty()) << "a text that fits has none";
}

TEST(Table, ClickingASortableHeaderSortsAndThenFlips) {
  UiDriver ui;
  int32_t column = -2;
  bool ascending = false;
  ui.Show([&] {
    ui::PushLayout(Rect{0, 0, 612, 600});
    ui::BeginTable("keys", kColumns, 3, 0, 0);
    column = ui::TableSortColumn();
    ascending = ui::TableSortAscending();
    ui::EndTable();
    ui::PopLayout(false);
  });
  // −1 means no column is sorted yet.
  EXPECT_EQ(column, -1);
  ui.Click("Note");
  EXPECT_EQ(column, 1);
  EXPECT_TRUE(ascending);
  ui.Click("Note");
  EXPECT_EQ(column, 1);
  EXPECT_FALSE(ascending) << "the same column again flips the direction";
  ui.Click("Uses");
  EXPECT_EQ(column, 2);
  EXPECT_TRUE(ascending);
  // Key's sortable flag is false, so clicking its header leaves the sort unchanged.
  ui.Click("Key");
  EXPECT_EQ(column, 2) << "a column that is not sortable";
}

TEST(Table, LinkAndCopyableCells) {
  UiDriver ui;
  TableScreen table;
  int links = 0;
  table.cell_body = [&](int32_t row) {
    ui::TableNextColumn();
    ui::TableCellCopyable("##copy", "KEY-" + std::to_string(row), ui::GetTheme().text, 4);
    ui::TableNextColumn();
    if (ui::TableCellLink("##user", "by ", "alice", " today", ui::GetTheme().text, "Open")) {
      ++links;
    }
  };
  ui.Show([&] { table.Draw(); });
  ui.Click("KEY-1");
  // Clicking a copyable cell puts its text on the driver's clipboard.
  EXPECT_EQ(ui.Services().clipboard, "KEY-1");
  // Only the middle "alice" part of a link cell acts as the link.
  ui.Click("alice");
  EXPECT_EQ(links, 1);
  EXPECT_TRUE(ui.HasText("by "));
  EXPECT_TRUE(ui.HasText(" today"));
}

// ---- Pager ----

struct PagerCase {
  const char* name;
  int32_t page;
  int32_t pages;
  // A total of −1 leaves the total out of the caption. With 0 pages the caption still reads "of
  // 1", and both buttons stay inactive.
  int64_t total;
  std::string caption;
  bool previous, next;
};

TEST(Pager, CaptionAndButtonsFollowThePage) {
  const PagerCase cases[] = {
      {"no pages", 1, 0, 0, "Page 1 of 1  \u00b7  0 total", false, false},
      {"no total", 1, 3, -1, "Page 1 of 3", false, true},
      {"middle", 2, 5, 12345, "Page 2 of 5  \u00b7  12,345 total", true, true},
      {"last", 5, 5, 1000000, "Page 5 of 5  \u00b7  1,000,000 total", true, false},
  };
  for (const PagerCase& c : cases) {
    UiDriver ui;
    int32_t page = c.page;
    bool changed = false;
    // Or-ing keeps a true return from any frame the Show or Click runs, not just the last one.
    ui.Show([&] { changed = ui::Pager("pager", &page, c.pages, c.total) || changed; });
    EXPECT_TRUE(ui.HasText(c.caption)) << c.name;
    ui.Click("Previous");
    EXPECT_EQ(page, c.previous ? c.page - 1 : c.page) << c.name;
    EXPECT_EQ(changed, c.previous) << c.name;
    // The page and flag are reset so the Next check starts from the case's own page.
    page = c.page;
    changed = false;
    ui.Click("Next");
    EXPECT_EQ(page, c.next ? c.page + 1 : c.page) << c.name;
    EXPECT_EQ(changed, c.next) << c.name;
  }
}

TEST(Pager, ButtonsSitAtTheRightEdge) {
  UiDriver ui({.viewport = {800, 600}});
  int32_t page = 2;
  ui.Show([&] { ui::Pager("pager", &page, 3, -1); });
  const Rect next = ui.RectOf("Next");
  const Rect previous = ui.RectOf("Previous");
  // Next ends at the 800-wide viewport's right edge, and Previous ends 10 DIPs to its left.
  EXPECT_FLOAT_EQ(next.x + next.w, 800);
  EXPECT_FLOAT_EQ(previous.x + previous.w + 10, next.x);
  EXPECT_FLOAT_EQ(next.y + next.h / 2, 16) << "centred in a 32-high row";
}

}  // namespace
