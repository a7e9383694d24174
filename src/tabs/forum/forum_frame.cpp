/*
 * The frame shared by the Forum and Portal tabs: the constructor fixes which group of the section
 * table the tab shows and the section it starts on. OnOpen and Draw keep `section` on a section
 * the user may view, and Draw lays out the header, a tab bar of viewable sections, the subclass's
 * DrawSection and finally the pending confirmation. Every load goes through LoadSection, which
 * keeps one loaded flag per section and calls the subclass's LoadSectionData. Ask stores a single
 * pending confirmation that DrawConfirmation consumes.
 */
#include "tabs/forum/forum_frame.h"

#include <cstdint>
#include <utility>

#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/text_style.h"
#include "ui/theme.h"

namespace forum {

namespace {

constexpr uint32_t kOpenGlyph = 0xE8A7;
constexpr uint32_t kRefreshGlyph = 0xE72C;
constexpr uint32_t kNoAccessGlyph = 0xE72E;

}  // namespace

FrameTab::FrameTab(DashboardScreen& owner, bool portal, int first)
    : Tab(owner), section(first), portal_(portal) {}

// Falls back to the first viewable section when the starting one is not viewable, and loads the
// section again on every open.
void FrameTab::OnOpen() {
  if (!CanView(section)) {
    const std::vector<int> viewable = Viewable();
    if (!viewable.empty()) section = viewable.front();
  }
  LoadSection(section, true);
}

// A section counts as viewable with either its view or its edit permission.
std::vector<int> FrameTab::Viewable() const {
  return ViewableSections(portal_, [this](const Section& s) {
    return owner().HasAnyPermission({s.view_permission, s.edit_permission});
  });
}

bool FrameTab::CanView(int id) const {
  if (id < 0 || id >= kSectionCount) return false;
  const Section& s = kSections[static_cast<size_t>(id)];
  return s.group == (portal_ ? 1 : 0) &&
         owner().HasAnyPermission({s.view_permission, s.edit_permission});
}

// Editing needs the edit permission alone; unlike CanView, this does not check the group.
bool FrameTab::CanEdit(int id) const {
  return id >= 0 && id < kSectionCount &&
         owner().HasPermission(kSections[static_cast<size_t>(id)].edit_permission);
}

void FrameTab::LoadSection(int id, bool force) {
  if (id < 0 || id >= kSectionCount) return;
  bool& flag = loaded_[static_cast<size_t>(id)];
  if (!force && flag) return;
  // The flag is set before the load starts, so later unforced calls skip the section even while
  // its first load is still running.
  flag = true;
  LoadSectionData(id);
}

void FrameTab::Ask(std::string title, std::string message, std::string confirm_label,
                   std::function<void()> on_confirm, bool danger) {
  ask_title_ = std::move(title);
  ask_message_ = std::move(message);
  ask_confirm_label_ = std::move(confirm_label);
  ask_on_confirm_ = std::move(on_confirm);
  ask_danger_ = danger;
  ask_open_ = true;
}

void FrameTab::DrawConfirmation() {
  if (ui::ConfirmModal("ask", &ask_open_, ask_title_, ask_message_, ask_confirm_label_,
                       ask_danger_, {}) == 1 &&
      ask_on_confirm_) {
    // The callback is moved out and cleared before it runs. It therefore runs at most once, and it
    // may itself call Ask to set up a new confirmation.
    std::function<void()> action = std::move(ask_on_confirm_);
    ask_on_confirm_ = nullptr;
    action();
  }
}

void FrameTab::OpenForum() {
  ui::OpenInBrowser(ForumUrl(owner().GetApi().base_url, owner().OwnerUserId(), owner().app_name));
}

void FrameTab::Draw() {
  const ui::Theme& t = ui::GetTheme();
  DrawTabHeader(portal_ ? "Portal" : "Forum",
                portal_ ? "Customer portal access, social links, social login and Discord role sync"
                        : "Community forum banner, roles and badges",
                ui::CalcButtonWidth("Open forum", kOpenGlyph) + 30 + t.spacing);
  if (ui::Button("Open forum", ui::ButtonVariant::Secondary, kOpenGlyph, 0, true)) OpenForum();
  if (ui::IconButton("refresh", kRefreshGlyph, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
    // Refresh reloads the dashboard data and forces the current section to load again.
    owner().ReloadManage({});
    LoadSection(section, true);
  }
  ui::EndRow();
  ui::Spacing(4);

  const std::vector<int> viewable = Viewable();
  if (viewable.empty()) {
    ui::EmptyState(kNoAccessGlyph, "No access",
                   portal_ ? "You don't have permission to view any portal settings."
                           : "You don't have permission to view any forum settings.");
    // With no viewable section the tab stops here, so neither sections nor the confirmation are
    // drawn.
    return;
  }
  std::vector<std::string> labels;
  int index = 0;
  for (size_t i = 0; i < viewable.size(); ++i) {
    labels.emplace_back(kSections[static_cast<size_t>(viewable[i])].label);
    // index stays 0 when the current section is no longer viewable, so the assignment after the
    // bar moves section to the first viewable one.
    if (viewable[i] == section) index = static_cast<int>(i);
  }
  if (ui::TabBar("sections", labels, index)) {
    section = viewable[static_cast<size_t>(index)];
    LoadSection(section, false);
  }
  section = viewable[static_cast<size_t>(index)];
  ui::Spacing(8);

  DrawSection(section);
  DrawConfirmation();
}

void ToggleRow(std::string_view id, std::string_view title, std::string_view description,
               bool* value, bool editable) {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginRow(44);
  const Rect area = ui::NextItemRect(-60, 44);
  ui::TextCut(Vec2{area.x, area.y + 3}, title, area.w, kFontMedium, t.font_size, t.text);
  ui::TextCut(Vec2{area.x, area.y + 23}, description, area.w, kFontRegular, t.font_size_small,
              t.text_faint);
  ui::AlignRight(44);
  bool copy = *value;
  // The switch works on a copy, so a click on a read-only row changes only the copy.
  if (ui::Switch("##" + std::string(id), copy) && editable) *value = copy;
  ui::EndRow();
}

}  // namespace forum
