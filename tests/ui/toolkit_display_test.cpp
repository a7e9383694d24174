// The toolkit core in the real window, in both themes: a card, columns, a table with its pager, a
// chart, an open menu, toasts of every kind and a tooltip. Writes toolkit_dark.png and
// toolkit_light.png into the build folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display_capture.h"
#include "platform/display_capture.h"
#include "ui/button.h"
#include "ui/chart.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/scroll.h"
#include "ui/table.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

// Holds the state that carries across the captured frames: the pager's current page, a frame
// counter for actions done only in the first frame, and the chart's data.
struct Showcase {
  int32_t page = 2;
  int frame = 0;
  std::vector<double> values;
  std::vector<std::string> labels;

  // Builds 14 values with labels "Mar 1" to "Mar 14".
  Showcase() {
    const double series[] = {12, 40, 35, 80, 64, 120, 96, 150, 130, 170, 160, 210, 190, 240};
    for (size_t i = 0; i < std::size(series); ++i) {
      values.push_back(series[i]);
      labels.push_back("Mar " + std::to_string(i + 1));
    }
  }

  void Draw() {
    // The counter is incremented first, so the first draw sees frame 1. CaptureTheme relies on it
    // still being 0 before that draw.
    ++frame;
    const Vec2 vp = ui::GetViewportSize();
    // The scroll area is inset 32 on the left and right and 24 on the top and bottom.
    ui::BeginScrollArea("page", Rect{32, 24, vp.x - 64, vp.y - 48}, true);
    ui::TextStyled("Licence keys", ui::GetTheme().text, 3, ui::GetTheme().font_size_large);
    ui::BeginColumns(2, -1, nullptr);
    ui::BeginCard("summary", 0, -1);
    ui::Heading("Summary");
    ui::TextMuted("Keys issued this month, by day.");
    ui::BeginRow(0);
    if (ui::Button("Actions", ui::ButtonVariant::Secondary, 0, 0, true)) {
    }
    // OpenPopup is called only in the first frame, so the open menu appears in the capture without
    // any clicks.
    if (frame == 1) ui::OpenPopup("actions");
    if (ui::BeginPopup("actions", 180, 300)) {
      ui::MenuItem("Copy key", 0xE8C8, false, true);
      ui::MenuItem("Export", 0xEDE1, false, false);
      ui::Separator();
      ui::MenuItem("Delete", 0xE74D, true, true);
      ui::EndPopup();
    }
    ui::EndRow();
    ui::EndCard();
    ui::NextColumn();
    ui::LineChart("issued", values, labels, 220);
    ui::EndColumns();

    const std::vector<ui::TableColumn> columns = {
        {"Key", 220, true, false}, {"Note", -2, false, false}, {"Uses", -1, true, true}};
    ui::BeginTable("keys", columns, 200, 300, 0);
    int32_t row = 0;
    while (ui::TableNextRow(&row)) {
      ui::TableNextColumn();
      ui::TableCellMono("VD-" + std::to_string(100000 + row * 7919), ui::GetTheme().text);
      ui::TableNextColumn();
      // Every third row gets a note too long for its column.
      ui::TableCellText(row % 3 == 0 ? "Issued to the reseller account for the spring campaign "
                                       "with a long note that does not fit"
                                     : "Trial");
      ui::TableNextColumn();
      ui::TableCellText(std::to_string(row * 13 % 97));
    }
    ui::EndTable();
    ui::Pager("pages", &page, 8, 1984);
    ui::EndScrollArea();

    // Shows one toast of each kind, each with 60 s, and only in the first frame, so they are not
    // renewed on later frames.
    if (frame == 1) {
      ui::ShowToast("Key copied to the clipboard", ui::kToastSuccess, 60);
      ui::ShowToast("The server answered slowly", ui::kToastWarning, 60);
      ui::ShowToast("Could not delete the key: it is in use by 3 sessions of this application",
                    ui::kToastError, 60);
      ui::ShowToast("Backups run every night", ui::kToastInfo, 60);
    }
    // A tooltip as if the mouse had rested on the chart's title area.
    ui::Ctx().tooltip_text = "Issued keys per day";
    ui::Ctx().tooltip_anchor = Rect{700, 90, 120, 20};
    // Setting the hover change a second in the past puts it beyond the roughly 0.5 s rest after
    // which the tooltip tests see a tooltip.
    ui::Ctx().hot_changed_at = ui::Now() - 1;
  }
};

// Captures 5 frames, setting the theme before the first draw, and writes the PNG. It then checks
// pixels against theme colours. The colours are 0..1 floats scaled to 0..255, and each channel may
// differ by at most 2.
void CaptureTheme(const ui::Theme& theme, const std::string& name) {
  Showcase showcase;
  uitest::CaptureOptions options;
  options.frames = 5;
  const platform::Capture shot = uitest::CaptureScreen(options, [&] {
    if (showcase.frame == 0) ui::SetTheme(theme);
    showcase.Draw();
  });
  ASSERT_GT(shot.width, 0) << "the window could not be opened";
  const std::string path = display::WritePng(shot, name);
  SCOPED_TRACE(path);

  auto near = [](display::Pixel p, Color c) {
    return std::abs(p.r - c.r * 255) < 3 && std::abs(p.g - c.g * 255) < 3 &&
           std::abs(p.b - c.b * 255) < 3;
  };
  EXPECT_TRUE(near(display::At(shot, 8, 400), theme.background)) << "window background";
  EXPECT_TRUE(near(display::At(shot, 40, 200), theme.surface)) << "inside the card";
  // The table's header strip, somewhere down the middle of the window.
  bool header = false;
  // Scans column 600 from y 300 to 699 and stops at the first pixel matching the field background.
  for (int y = 300; y < 700 && !header; ++y) {
    header = near(display::At(shot, 600, y), theme.field_bg);
  }
  EXPECT_TRUE(header);
}

TEST(ToolkitDisplay, DarkTheme) { CaptureTheme(ui::MakeDarkTheme(), "toolkit_dark.png"); }
TEST(ToolkitDisplay, LightTheme) { CaptureTheme(ui::MakeLightTheme(), "toolkit_light.png"); }

}  // namespace
