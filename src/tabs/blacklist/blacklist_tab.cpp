/*
 * Draws the Blacklist tab: a header with the count and a refresh button, an add card for users who
 * may edit, the entries table and a removal confirmation. Rows come only from the dashboard's
 * application data. The table changes only after a successful add or delete calls ReloadManage.
 * adding_ and deleting_ allow one request of each kind at a time. pending_delete_ carries the
 * chosen entry's key from a row menu, or from OpenBlacklistDialog, to the modal.
 */
#include "tabs/blacklist/blacklist_tab.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/blacklist/blacklist_entries.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"

namespace {

class BlacklistTab final : public Tab {
 public:
  explicit BlacklistTab(DashboardScreen& owner) : Tab(owner) {}

  void Draw() override {
    DashboardScreen& d = owner();
    // Checked on every frame, so the add card and the row menus follow the current permission.
    const bool can_edit = d.HasPermission("can_edit_blacklist");
    const json::Value& entries = Entries();
    DrawTabHeader("Blacklist", blacklist::CountText(blacklist::CountEntries(entries)), 30);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      d.ReloadManage({});
    }
    ui::EndRow();
    ui::Spacing(4);
    if (can_edit) DrawAddCard();
    d.DrawReloadError();
    // A missing or non-array blacklist shows the same empty state as an empty list.
    if (entries.kind == json::Kind::Array && !entries.array.empty()) {
      DrawTable(entries, can_edit);
    } else {
      ui::EmptyState(0xE733, "No blacklist entries", "");
    }
    // Drawn on every frame outside the table, so a confirmation opened by OpenBlacklistDialog
    // shows without any row menu.
    DrawDeleteConfirmation();
  }

  // Asks to remove the entry at row, as its menu's "Delete" does; false when there is none.
  bool AskDelete(size_t row) {
    const json::Value& entries = Entries();
    if (entries.kind != json::Kind::Array || row >= entries.array.size()) return false;
    // Key and value are copied now, so the modal still names and removes this entry if a reload
    // shifts the rows before the user confirms.
    pending_delete_ = blacklist::EntryKey(entries.array[row]);
    pending_delete_value_ = blacklist::EntryValue(entries.array[row]);
    delete_open_ = true;
    return true;
  }

 private:
  const json::Value& Entries() const {
    return blacklist::EntriesOf(owner().Data().Get("blacklist"));
  }

  void DrawAddCard() {
    ui::BeginCard("add", 0, -1);
    ui::Heading("Add entry");
    ui::Spacing(6);
    ui::BeginRow(0);
    ui::ComboString("##type", entry_type_, blacklist::EntryTypes(), &blacklist::EntryTypeLabels(),
                    160);
    ui::TextInputOptions options;
    options.width = 360;
    options.monospace = true;
    // The hint follows the chosen type: choosing "domain" shows "e.g. example.com".
    options.placeholder = blacklist::ValuePlaceholder(entry_type_);
    ui::TextInput("##value", entry_value_, options);
    const bool submitted = ui::TextInputSubmitted();
    // Pressing Enter in the field also adds, and the final !adding_ stops Enter from sending a
    // second add while the first is still out.
    if ((ui::Button(adding_ ? "Adding..." : "Add", ui::ButtonVariant::Primary, 0xE710, 0,
                    !adding_) ||
         submitted) &&
        !adding_) {
      Add();
    }
    ui::EndRow();
    ui::EndCard();
    ui::Spacing(8);
  }

  // A blank value sends nothing; the typed value stays until the service has taken it.
  void Add() {
    json::Value body = blacklist::AddBody(entry_value_, entry_type_);
    // A blank value returns before adding_ is set, so the button never sticks on "Adding...".
    if (body.kind == json::Kind::Null) return;
    adding_ = true;
    owner().GetApi().Post(
        owner().AppPath("/blacklist"), std::move(body),
        [this](const ApiResult& result) {
          // The flag clears on failure too, but the typed text is kept so the user can retry.
          adding_ = false;
          result.Toast("Blacklist entry added", "Failed to add entry");
          if (!result.ok) return;
          entry_value_.clear();
          owner().ReloadManage({});
        },
        Alive());
  }

  void DrawTable(const json::Value& entries, bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    static const std::vector<ui::TableColumn> kColumns = {
        {"Value", -3}, {"Type", 120}, {"Added", 170}, {"", 56}};
    const int32_t count = static_cast<int32_t>(entries.array.size());
    // Five rows give 5*44+40 = 260, capped at the viewport height less 320; two rows give 128,
    // which max raises to 200.
    const float fit = std::min(static_cast<float>(count) * 44 + 40, ui::GetViewportSize().y - 320);
    ui::BeginTable("bl", kColumns, count, std::max(200.0f, fit), 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& entry = entries.array[static_cast<size_t>(i)];
      // Rows are keyed by EntryKey rather than by their position.
      ui::TableRowKey(blacklist::EntryKey(entry));
      const std::string value = blacklist::EntryValue(entry);
      ui::TableNextColumn();
      ui::TableCellCopyable("val", value, t.text, kFontMono);
      ui::TableNextColumn();
      ui::TableCell(blacklist::EntryType(entry), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell(FormatTime(blacklist::EntryAddedAt(entry), true), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      // Users who may not edit get an empty last column, with no menu.
      if (!can_edit) continue;
      if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rowmenu");
      }
      if (ui::BeginPopup("rowmenu", 180, 340)) {
        if (ui::MenuItem("Copy", 0xE8C8, false, true)) ui::CopyToClipboard(value, "Copied");
        ui::Separator();
        // One removal at a time: a second confirmation while one is on its way would be lost.
        if (ui::MenuItem("Delete", 0xE74D, true, !deleting_)) AskDelete(static_cast<size_t>(i));
        ui::EndPopup();
      }
    }
    ui::EndTable();
  }

  void DrawDeleteConfirmation() {
    // Only a result of 1 from the modal goes on to send the removal.
    if (ui::ConfirmModal("del", &delete_open_, "Remove entry",
                         "Remove \"" + pending_delete_value_ + "\" from the blacklist?",
                         "Remove", true, "") != 1 ||
        deleting_) {
      return;
    }
    deleting_ = true;
    owner().GetApi().Delete(
        owner().AppPath(blacklist::EntryPath(pending_delete_)), QueryPairs{},
        [this](const ApiResult& result) {
          deleting_ = false;
          result.Toast("Entry removed", "Failed to remove entry");
          // The list reloads only on success; a failure leaves it as it was.
          if (result.ok) owner().ReloadManage({});
        },
        Alive());
  }

  std::string entry_type_ = "ip";
  std::string entry_value_;
  std::string pending_delete_;
  std::string pending_delete_value_;  // what the confirmation names
  bool delete_open_ = false;
  bool adding_ = false;
  bool deleting_ = false;
};

}  // namespace

std::unique_ptr<Tab> MakeBlacklistTab(DashboardScreen& owner) {
  return std::make_unique<BlacklistTab>(owner);
}

// False when the tab is not a BlacklistTab, when the dialog is not "delete", or when AskDelete
// finds no such row.
bool OpenBlacklistDialog(Tab& tab, std::string_view dialog, size_t row) {
  auto* blacklist_tab = dynamic_cast<BlacklistTab*>(&tab);
  return blacklist_tab && dialog == "delete" && blacklist_tab->AskDelete(row);
}
