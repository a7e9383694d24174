/*
 * Lays names out as badges in rows 26 high, and starts a new row when the next badge would pass
 * the width measured at the start.
 */
#include "screens/tab_kit/badge_rows.h"

#include "ui/display.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace tabkit {

void DrawBadgeRows(const std::vector<std::string>& names) {
  const ui::Theme& t = ui::GetTheme();
  const float available = ui::AvailableWidth();
  float used = 0;
  ui::BeginRow(26);
  for (const std::string& name : names) {
    const float w = ui::CalcBadgeWidth(name);
    // A row breaks only once it holds a badge, so a badge wider than the whole row still gets a
    // row to itself. Each badge adds its width plus one spacing: with spacing 8, badges 60 and 70
    // wide use 146.
    if (used > 0 && used + w > available) {
      ui::EndRow();
      ui::BeginRow(26);
      used = 0;
    }
    ui::Badge(name, t.text, t.hover_overlay);
    used += w + t.spacing;
  }
  ui::EndRow();
}

}  // namespace tabkit
