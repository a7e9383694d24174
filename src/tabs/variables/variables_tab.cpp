// [SECTION] frame: Draw -> header -> DrawGlobals, DrawUserVars, DrawDataVars -> modals -> delete
// [SECTION] global variables and definitions: OpenVarForm -> DrawVarModal -> SaveVar
// [SECTION] data variables: cards; OpenDataVarForm -> DrawDataVarModal -> SaveDataVar; DetectSchema
// [SECTION] items: OpenItems -> DrawItemsModal -> ItemsCall; OpenItemForm -> DrawItemForm -> SaveItem
// [SECTION] files: ExportItems, ImportItems, UploadBanner
//
// Rows come from the dashboard's application data; every change reloads it, except the items
// requests, whose answer carries the updated data variable and replaces the tab's copy at once.
#include "tabs/variables/variables_tab.h"

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/crypto.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/tab_kit/record_read.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/variables/variables_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/file_dialog.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/scroll.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

using variables::SchemaField;

// How long error and confirmation toasts stay up; the success toasts of item requests use 2
// seconds instead.
constexpr double kToastSeconds = 4;
// The height of one item card. DrawItemList adds the theme spacing to get the pitch and uses it to
// skip cards out of view, so it has to match the height passed to BeginCard in DrawItemCard.
constexpr float kItemCardHeight = 46;
constexpr uint32_t kGlyphAdd = 0xE710;
constexpr uint32_t kGlyphEdit = 0xE70F;
constexpr uint32_t kGlyphMenu = 0xE712;
constexpr uint32_t kGlyphCopy = 0xE8C8;
constexpr uint32_t kGlyphDelete = 0xE74D;
constexpr uint32_t kGlyphUp = 0xE70E;
constexpr uint32_t kGlyphDetect = 0xE9D9;
constexpr uint32_t kGlyphOpenFile = 0xE898;

// The roles offered by the access editor of the global-variable dialog. Data variables get a
// different list from DataRoleOptions, so the two are not interchangeable.
const std::vector<std::string>& GlobalRoleOptions() {
  static const std::vector<std::string> roles = {"user", "reseller", "admin"};
  return roles;
}

const std::vector<std::string>& DataRoleOptions() {
  static const std::vector<std::string> roles = {"member", "reseller", "admin"};
  return roles;
}

// Used by both the export save dialog and the import open dialog, so an exported file shows up
// under the same filter when it is imported back.
const std::vector<FileFilter>& ItemFileFilters() {
  static const std::vector<FileFilter> filters = {{"JSON files", "*.json"}, {"All files", "*.*"}};
  return filters;
}

// What a data-variable card shows, worked out once per load of the data rather than per frame.
struct CardSummary {
  // The row's DataKey. It addresses the card's ID scope, the items dialog, schema detection and
  // deletion, so it must match what FindDataVar compares.
  std::string key;
  std::string preview;
  std::string size_text;
  std::string access_type;
  std::string access_sentence;
  // The count of DataItems. It is 0 when the document is neither an Array nor an Object holding
  // one under the array key.
  size_t item_count = 0;
  // This is false for a single-object variable, and also for one that has no items and no schema.
  // A variable with a schema and zero items still gets "Items (0)", so its first item can be
  // added.
  bool show_items = false;
  bool has_schema = false;
};

// The tab keeps all of its dialog state in the fields at the bottom. Opening a dialog means
// filling those fields and setting its open flag, and the modal calls in Draw show it on each
// frame after that.
class VariablesTab final : public Tab {
 public:
  explicit VariablesTab(DashboardScreen& owner) : Tab(owner) {}

  // The data was replaced: the cards and the items list read it again.
  void OnAppDataLoaded() override { DataChanged(); }

  // Each frame draws the header, then the sections the user's permissions allow, then every modal.
  // Because the modals come after the sections, a button pressed in a section this frame already
  // has its dialog drawn in the same frame.
  void Draw() override {
    DashboardScreen& d = owner();
    DrawTabHeader("Variables", "Global variables, user variable definitions and data variables",
                  30);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // A reload is requested with no follow-up; OnAppDataLoaded marks the card and item caches
      // stale when the data arrives.
      d.ReloadManage({});
    }
    ui::EndRow();
    ui::Spacing(4);
    d.DrawReloadError();
    // A section appears with either the view or the edit permission. Each section checks the edit
    // permission again to decide on its Add button and row menus.
    if (d.HasAnyPermission({"can_view_variables", "can_edit_variables"})) DrawGlobals();
    if (d.HasAnyPermission({"can_view_user_var_defs", "can_edit_user_var_defs"})) DrawUserVars();
    if (d.HasAnyPermission({"can_view_data_variables", "can_edit_data_variables"})) {
      DrawDataVars();
    }
    DrawVarModal();
    DrawDataVarModal();
    DrawItemsModal();
    // The item form is drawn over the items dialog; only when that has gone does it stand alone.
    if (!items_open) DrawItemForm();
    // The confirmation is drawn last, so its modal comes after the others drawn in the same frame.
    DrawDeleteConfirmation();
  }

  // Opens a dialog by its text ID and the variable's key. It returns false for an unknown ID or
  // when no row matches, so the caller can tell the request went nowhere.
  bool OpenDialog(std::string_view dialog, std::string_view key) {
    if (dialog == "add-global" || dialog == "add-user") {
      OpenVarForm(dialog == "add-global" ? 'g' : 'u', nullptr);
      return true;
    }
    if (dialog == "add-data") {
      OpenDataVarForm(nullptr);
      return true;
    }
    if (dialog == "edit-global" || dialog == "edit-user") {
      const bool global = dialog == "edit-global";
      // Globals and definitions are matched by name only, and the first row with that name is
      // taken.
      const json::Value& rows = owner().Data().Get(global ? "variables" : "user_variable_definitions");
      for (const json::Value& row : rows.array) {
        if (row.Get("name").AsString() != key) continue;
        OpenVarForm(global ? 'g' : 'u', &row);
        return true;
      }
      return false;
    }
    // Data variables are matched by DataKey first, then by name. For example, a row with id 7
    // named "products" has the DataKey "7", so the key "products" misses FindDataVar but is found
    // by the name loop. The `!row` check keeps the first match.
    const json::Value* row = FindDataVar(key);
    for (const json::Value& r : owner().Data().Get("data_variables").array) {
      if (!row && r.Get("name").AsString() == key) row = &r;
    }
    if (!row) return false;
    const std::string data_key = variables::DataKey(*row);
    if (dialog == "edit-data") {
      OpenDataVarForm(row);
    } else if (dialog == "delete-data") {
      AskDelete('d', data_key);
    } else if (dialog == "items" || dialog == "add-item" || dialog == "edit-item") {
      OpenItems(data_key);
      if (dialog == "add-item") OpenItemForm(-1, json::Value(), variables::ItemFieldsOf(*row));
      if (dialog == "edit-item") {
        const json::Value items = variables::DataItems(*row);
        if (items.Empty()) return false;
        OpenItemForm(0, items.At(0), variables::ItemFieldsOf(*row));
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  // ---- [SECTION] frame ----

  void SectionHeader(std::string_view title, std::string_view subtitle, bool can_add,
                     std::string_view id_suffix, char kind) {
    // Draws a section's title row: the title, a faint subtitle when there is room, and an Add
    // button on the right when can_add is set. id_suffix keeps the three Add buttons' IDs apart.
    const ui::Theme& t = ui::GetTheme();
    // The Add button's width plus one spacing is taken off the title's width, the same way
    // DrawDataCard reserves room for its buttons.
    const float add_width = can_add ? ui::CalcButtonWidth("Add", kGlyphAdd) + t.spacing : 0;
    ui::BeginRow(36);
    const Rect r = ui::NextItemRect(-add_width, 36);
    const float title_width =
        ui::TextCut(Vec2{r.x, r.y + 2}, title, r.w, kFontSemibold, t.font_size_title, t.text);
    // The subtitle is drawn only when more than the 12 px gap is left after the measured title. It
    // starts 12 px to the right of the title and is cut to fit what remains.
    if (r.w > title_width + 12) {
      ui::TextCut(Vec2{r.x + title_width + 12, r.y + 7}, subtitle, r.w - title_width - 12,
                  kFontRegular, t.font_size_small, t.text_faint);
    }
    if (can_add) {
      ui::AlignRight(add_width - t.spacing);
      if (ui::Button("Add##" + std::string(id_suffix), ui::ButtonVariant::Secondary, kGlyphAdd, 0,
                     true)) {
        // 'd' opens the data-variable form; 'g' and 'u' open the shared variable form with that
        // kind.
        if (kind == 'd') {
          OpenDataVarForm(nullptr);
        } else {
          OpenVarForm(kind, nullptr);
        }
      }
    }
    ui::EndRow();
  }

  // A member of the access that was not read is neither shown nor sent: the service keeps it.
  void AccessEditor(variables::Access* access, const std::vector<std::string>& role_options) {
    // The role or subscription list shows only for its own access type, so switching the type to
    // "roles" brings up the checkboxes at once. The portal switch does not depend on the type.
    ui::FieldLabel("Access");
    if (access->type_read) {
      ui::ComboString("##access", access->type, variables::VariableAccessIds(),
                      &variables::VariableAccessLabels(), 280);
    }
    // A type of "roles" whose role list was not read shows no list at all, rather than an empty
    // one that would look editable.
    if (access->type == "roles" && access->roles_read) {
      ui::Spacing(4);
      CheckboxList("roles", role_options, &access->roles, "None defined");
    } else if (access->type == "subscriptions" && access->subscriptions_read) {
      ui::Spacing(4);
      CheckboxList("subs", owner().SubscriptionNames(), &access->subscriptions,
                   "No subscriptions defined");
    }
    ui::Spacing(6);
    if (access->portal_read) ui::Checkbox("Allow portal access", access->portal);
  }

  void AskDelete(char kind, std::string key) {
    // Only records what to delete; DrawDeleteConfirmation shows the question on the next frames.
    // The key is the name for 'g' and 'u' and the DataKey for 'd'.
    delete_kind = kind;
    delete_key = std::move(key);
    confirm_delete_open = true;
  }

  void DrawDeleteConfirmation() {
    // The message is rebuilt on every frame from delete_key, which keeps the key the last
    // AskDelete stored.
    const std::string message = "Delete \"" + delete_key + "\"?";
    // Only a result of 1 sends the delete. Any other result returns before a request is made.
    if (ui::ConfirmModal("delvar", &confirm_delete_open, "Delete variable", message, "Delete", true,
                         "") != 1) {
      return;
    }
    // DeletePath chooses the endpoint from delete_kind. The body is an empty object, and a success
    // reloads the data so the row disappears.
    owner().GetApi().Delete(owner().AppPath(variables::DeletePath(delete_kind, delete_key)),
                            json::Value::Object(),
                            [this](const ApiResult& result) {
                              result.Toast("Variable deleted", "Failed to delete variable");
                              if (result.ok) owner().ReloadManage({});
                            },
                            Alive());
  }

  // The row menu of the two tables: "Edit", "Copy value" (globals only) and "Delete".
  void DrawRowMenu(char kind, const json::Value& row) {
    // The menu opens the shared "rowmenu" popup for the row it is drawn in. "Copy value" exists
    // only for globals, since definitions hold a default rather than a value.
    if (ui::IconButton("menu", kGlyphMenu, "Actions", ui::kIconDefaultColour, 30)) {
      ui::OpenPopup("rowmenu");
    }
    if (!ui::BeginPopup("rowmenu", 180, 300)) return;
    if (ui::MenuItem("Edit", kGlyphEdit, false, true)) OpenVarForm(kind, &row);
    if (kind == 'g' && ui::MenuItem("Copy value", kGlyphCopy, false, true)) {
      // ScalarText copies a String as is, Null as empty text and anything else as compact JSON,
      // the same text the Value column shows.
      ui::CopyToClipboard(variables::ScalarText(row.Get("value")), "Value copied");
    }
    ui::Separator();
    if (ui::MenuItem("Delete", kGlyphDelete, true, true)) {
      AskDelete(kind, row.Get("name").AsString());
    }
    ui::EndPopup();
  }

  // ---- [SECTION] global variables and definitions ----

  void DrawGlobals() {
    // Draws the globals table with columns for name, value and access. The row menu is drawn only
    // for users who may edit.
    const ui::Theme& t = ui::GetTheme();
    const bool can_edit = owner().HasPermission("can_edit_variables");
    SectionHeader("Global variables", "Readable by your client app", can_edit, "global", 'g');
    const json::Value& rows = owner().Data().Get("variables");
    if (rows.Empty()) {
      ui::Caption("No global variables");
      ui::Spacing(12);
      return;
    }
    static const std::vector<ui::TableColumn> kColumns = {
        {"Name", -2}, {"Value", -3}, {"Access", -2}, {"", 56}};
    const int32_t count = static_cast<int32_t>(rows.Size());
    ui::BeginTable("globals", kColumns, count,
                   std::min(static_cast<float>(count) * 48 + 40 + ui::kScrollEndRoom, 420.0f), 48);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& row = rows.At(static_cast<size_t>(i));
      // Rows are keyed by the variable's name rather than by position.
      ui::TableRowKey(row.Get("name").AsString());
      ui::TableNextColumn();
      const Rect cell = ui::CurrentRect();
      const std::string& name = row.Get("name").AsString();
      const std::string& note = row.Get("note").AsString();
      // Without a note, the 18 px name is centred in the 48 px row: (48 - 18) / 2 = 15. With a
      // note, the name sits at 6 and the note at 26.
      const float name_y = note.empty() ? (48 - 18) / 2.0f : 6;
      ui::CopyableText("name", Vec2{cell.x, cell.y + name_y}, name, kFontMono, t.font_size - 1,
                       t.text, cell.w, {});
      if (!note.empty()) {
        ui::TextCut(Vec2{cell.x, cell.y + 26}, note, cell.w, kFontRegular, t.font_size_small,
                    t.text_faint);
      }
      ui::TableNextColumn();
      ui::TableCell(variables::ScalarText(row.Get("value")), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      DrawAccessCell(row);
      ui::TableNextColumn();
      if (can_edit) DrawRowMenu('g', row);
    }
    ui::EndTable();
    ui::Spacing(12);
  }

  void DrawAccessCell(const json::Value& row) {
    // The access cell shows the badge word, then the allowed role or subscription names joined by
    // ", ", then a Portal badge when portal access is on.
    const ui::Theme& t = ui::GetTheme();
    const std::string type = variables::AccessTypeOf(row);
    DrawStatusBadge(variables::AccessLabel(type));
    // A row without "portal_access" counts as no portal access.
    const bool portal = row.Get("portal_access").AsBool(false);
    std::vector<std::string> names;
    if (type == "roles") names = row.Get("allowed_roles").AsStringList();
    if (type == "subscriptions") names = row.Get("allowed_subscriptions").AsStringList();
    if (!names.empty()) {
      const std::string joined = JoinStrings(names, ", ");
      // Room is kept for the Portal badge when it follows, so the names are cut short rather than
      // pushing the badge out of the cell.
      const float reserve = portal ? ui::CalcBadgeWidth("Portal") + 2 * t.spacing : t.spacing;
      const float room = std::max(0.0f, ui::AvailableWidth() - reserve);
      const float w = std::min(
          ui::GetTextSystem()->MeasureText(joined, kFontRegular, t.font_size_small), room);
      const Rect r = ui::NextItemRect(w, 18);
      ui::TextCut(Vec2{r.x, r.y + 1}, joined, r.w, kFontRegular, t.font_size_small,
                  t.text_faint);
    }
    if (portal) ui::Badge("Portal", t.info, t.info_soft);
  }

  void DrawUserVars() {
    // Draws the definitions table. It has no access column, because definitions carry no access
    // settings in this tab.
    const ui::Theme& t = ui::GetTheme();
    const bool can_edit = owner().HasPermission("can_edit_user_var_defs");
    SectionHeader("User variables", "Per-user values with a default", can_edit, "user", 'u');
    const json::Value& rows = owner().Data().Get("user_variable_definitions");
    if (rows.Empty()) {
      ui::Caption("No user variable definitions");
      ui::Spacing(12);
      return;
    }
    static const std::vector<ui::TableColumn> kColumns = {
        {"Name", -2}, {"Default value", -3}, {"", 56}};
    const int32_t count = static_cast<int32_t>(rows.Size());
    ui::BeginTable("userdefs", kColumns, count,
                   std::min(static_cast<float>(count) * 44 + 40, 400.0f), 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& row = rows.At(static_cast<size_t>(i));
      ui::TableRowKey(row.Get("name").AsString());
      ui::TableNextColumn();
      ui::TableCellCopyable("name", row.Get("name").AsString(), t.text, kFontMono);
      ui::TableNextColumn();
      // DefaultValueOf shows "default_value", falling back to "value" when the default is absent
      // or Null.
      ui::TableCell(variables::ScalarText(variables::DefaultValueOf(row)), t.text_muted,
                    kFontRegular);
      ui::TableNextColumn();
      if (can_edit) DrawRowMenu('u', row);
    }
    ui::EndTable();
    ui::Spacing(12);
  }

  // A row whose name is no text is not offered: the name is what the save addresses.
  void OpenVarForm(char kind, const json::Value* row) {
    // A Null row gives the draft of a new variable.
    variables::GlobalVarDraft draft =
        variables::VarDraftOf(kind, row ? *row : json::Value::Null());
    if (!draft.name_read) {
      ui::ShowToast(kUnexpectedAnswer, ui::kToastError, kToastSeconds);
      return;
    }
    // var_editing_name is the name at the time the form opened, and it stays empty while adding.
    // The save builds its path from this name, so renaming a global still addresses the row under
    // its old name.
    var_kind = kind;
    var_editing_name = draft.name;
    var_name = std::move(draft.name);
    var_value = std::move(draft.value);
    var_note = std::move(draft.note);
    var_note_read = draft.note_read;
    var_access = std::move(draft.access);
    var_record = std::move(draft.record);
    var_form_open = true;
  }

  void DrawVarModal() {
    // An empty editing name means the dialog is adding a variable. Both the title and the save's
    // choice of Post or Patch depend on this.
    const bool editing = !var_editing_name.empty();
    const bool global = var_kind == 'g';
    const char* title = editing ? (global ? "Edit global variable" : "Edit user variable definition")
                                : (global ? "Add global variable" : "Add user variable definition");
    if (!ui::BeginModal("var", title, &var_form_open, 560)) return;
    ui::TextInputOptions name_options;
    name_options.placeholder = "variable_name";
    name_options.autofocus = true;
    name_options.monospace = true;
    // A definition's name cannot be changed once it exists, but a global's name stays editable.
    name_options.read_only = !global && editing;
    ui::TextField("Name", var_name, name_options);
    ui::TextInputOptions value_options;
    value_options.multiline = true;
    value_options.height = 90;
    value_options.monospace = true;
    ui::TextField(global ? "Value" : "Default value", var_value, value_options);
    if (global) {
      ui::TextInputOptions note_options;
      note_options.placeholder = "Internal description";
      // The note is offered only for globals, and only when it was read. One that was not read is
      // neither shown nor sent.
      if (var_note_read) ui::TextField("Note (optional)", var_note, note_options);
      // The access editor and the portal caption appear only for globals.
      AccessEditor(&var_access, GlobalRoleOptions());
      ui::Caption("Expose this variable through the Portal API (access control above still "
                  "applies).");
    }
    ui::BeginModalFooter();
    // The Save button is disabled while a save is in flight, and SaveVar also returns early in
    // that case, so a double click sends a single request.
    if (ui::ModalFooterButton(var_saving ? "Saving..." : "Save", ui::ButtonVariant::Primary,
                              !var_saving)) {
      SaveVar();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) var_form_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  // The list in the application data that holds rows of this kind. It names the list whose row
  // TakeSavedRow updates after an edit.
  static const char* VarList(char kind) {
    return kind == 'g' ? "variables" : "user_variable_definitions";
  }

  void SaveVar() {
    if (var_saving) return;
    // A name of only spaces is refused before a request is made.
    if (Trim(var_name).empty()) {
      ui::ShowToast("Variable name is required", ui::kToastError, kToastSeconds);
      return;
    }
    // The draft is rebuilt from the dialog's fields, including the record as it was read. The body
    // functions compare the draft against that record to send only the changes of an edit.
    variables::GlobalVarDraft draft;
    draft.name = var_name;
    draft.value = var_value;
    draft.note = var_note;
    draft.note_read = var_note_read;
    draft.access = var_access;
    draft.record = var_record;
    json::Value body =
        var_kind == 'g' ? variables::GlobalVarBody(draft) : variables::UserVarBody(draft);
    const bool editing = !var_editing_name.empty();
    const std::string path = owner().AppPath(variables::VarPath(var_kind, var_editing_name));
    // The callback captures the list, the old name and the sent body by value. Typing into the
    // dialog while the request is in flight then cannot change which row the answer is matched to.
    ApiCallback done = [this, editing, list = VarList(var_kind), name = var_editing_name,
                        sent = body](const ApiResult& result) {
      // var_saving is cleared whatever the result, so a failed save can be sent again; the form
      // stays open on failure.
      var_saving = false;
      result.Toast(editing ? "Variable updated" : "Variable added", "Failed to save variable");
      if (!result.ok) return;
      var_form_open = false;
      if (editing) {
        // On an edit, the row whose name equals the old name is handed to TakeSavedRow with the
        // body sent and the answer's "variable". A full reload follows in both cases.
        owner().TakeSavedRow(
            list, [&name](const json::Value& row) { return row.Get("name").AsString() == name; },
            sent, result.data.Get("variable"));
      }
      owner().ReloadManage({});
    };
    var_saving = true;
    if (editing) {
      owner().GetApi().Patch(path, std::move(body), std::move(done), Alive());
    } else {
      owner().GetApi().Post(path, std::move(body), std::move(done), Alive());
    }
  }

  // ---- [SECTION] data variables ----

  void DataChanged() {
    // Both caches are rebuilt lazily, on the next frame that draws the cards or the items dialog.
    cards_valid = false;
    items_valid = false;
  }

  // Returns a pointer into the owner's data. Callers look the row up again after a reload, as
  // DetectSchema's follow-up does, instead of keeping the pointer.
  const json::Value* FindDataVar(std::string_view key) const {
    for (const json::Value& row : owner().Data().Get("data_variables").array) {
      if (variables::DataKey(row) == key) return &row;
    }
    return nullptr;
  }

  void SummariseCards(const json::Value& rows) {
    // Works out every card's text once per load. Measuring the value text and counting the items
    // on every frame would repeat that work for each card.
    cards.clear();
    for (const json::Value& row : rows.array) {
      CardSummary s;
      s.key = variables::DataKey(row);
      const std::string value_text = variables::ValueText(row);
      s.preview = variables::PreviewText(value_text);
      s.size_text = variables::SizeText(value_text.size());
      s.access_type = variables::AccessTypeOf(row);
      s.access_sentence = variables::AccessSentence(row);
      // A schema counts only when it is an Object; SchemaOf gives Null for anything else.
      s.has_schema = variables::SchemaOf(row).kind == json::Kind::Object;
      s.item_count = variables::DataItems(row).Size();
      s.show_items = !variables::IsSingleObject(row) && !(s.item_count == 0 && !s.has_schema);
      cards.push_back(std::move(s));
    }
    cards_valid = true;
  }

  void DrawDataVars() {
    const bool can_edit = owner().HasPermission("can_edit_data_variables");
    SectionHeader("Data variables", "Structured JSON data (lists of items)", can_edit, "data", 'd');
    const json::Value& rows = owner().Data().Get("data_variables");
    // An empty list returns before the cache check, so cards may stay stale until rows come back;
    // they are then rebuilt because cards_valid is false or the size differs.
    if (rows.Empty()) {
      ui::Caption("No data variables");
      return;
    }
    // A size mismatch also triggers a rebuild, so a list that grew or shrank without DataChanged
    // cannot be indexed past the end of cards.
    if (!cards_valid || cards.size() != rows.Size()) SummariseCards(rows);
    for (size_t i = 0; i < rows.Size(); ++i) {
      // Scoped by the variable, not the position: a reload must not hand its menu to another.
      ui::PushId(cards[i].key);
      DrawDataCard(rows.At(i), cards[i], can_edit);
      ui::PopId();
    }
  }

  void DrawDataCard(const json::Value& row, const CardSummary& s, bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    const std::string items_label = StrFormat("Items (%zu)", s.item_count);
    // 30 px for the menu icon, plus the Items and Edit buttons with their spacing when they are
    // shown. The name is cut to whatever this leaves.
    float buttons = 30;
    if (s.show_items) buttons += ui::CalcButtonWidth(items_label, 0xEA37) + t.spacing;
    if (can_edit) buttons += ui::CalcButtonWidth("Edit", kGlyphEdit) + t.spacing;
    ui::BeginCard("dv", 0, -1);
    ui::BeginRow(30);
    const Rect name_rect = ui::NextItemRect(-(buttons + t.spacing), 30);
    ui::TextCut(Vec2{name_rect.x, name_rect.y + 4}, row.Get("name").AsString(), name_rect.w,
                kFontSemibold, t.font_size + 1, t.text);
    ui::AlignRight(buttons);
    if (s.show_items && ui::Button(items_label, ui::ButtonVariant::Secondary, 0xEA37, 0, true)) {
      OpenItems(s.key);
    }
    if (can_edit && ui::Button("Edit", ui::ButtonVariant::Secondary, kGlyphEdit, 0, true)) {
      OpenDataVarForm(&row);
    }
    if (ui::IconButton("menu", kGlyphMenu, "More", ui::kIconDefaultColour, 30)) {
      ui::OpenPopup("dvmenu");
    }
    if (ui::BeginPopup("dvmenu", 200, 300)) {
      // "Detect schema" is shown to everyone but enabled only with the edit permission. From the
      // card it does not reopen a form.
      if (ui::MenuItem("Detect schema", kGlyphDetect, false, can_edit)) DetectSchema(s.key, false);
      if (ui::MenuItem("Copy JSON", kGlyphCopy, false, true)) {
        ui::CopyToClipboard(variables::ValueText(row), "Value copied");
      }
      if (can_edit) {
        ui::Separator();
        if (ui::MenuItem("Delete", kGlyphDelete, true, true)) AskDelete('d', s.key);
      }
      ui::EndPopup();
    }
    ui::EndRow();

    const Rect preview = ui::NextItemRect(0, 16);
    ui::TextCut(Vec2{preview.x, preview.y}, s.preview, preview.w, kFontMono, t.font_size_small,
                t.text_faint);

    ui::BeginRow(26);
    ui::Badge(s.size_text, t.text_muted, t.surface_hover);
    DrawStatusBadge(variables::AccessLabel(s.access_type));
    if (s.has_schema) ui::Badge("Schema", t.info, t.info_soft);
    // The Portal badge is read from the row on each frame rather than from the summary, which
    // holds no portal flag.
    if (row.Get("portal_access").AsBool(false)) ui::Badge("Portal", t.info, t.info_soft);
    const Rect access = ui::NextItemRect(0, 16);
    ui::TextCut(Vec2{access.x, access.y}, s.access_sentence, access.w, kFontRegular,
                t.font_size_small, t.text_faint);
    ui::EndRow();
    ui::EndCard();
    ui::Spacing(6);
  }

  void OpenDataVarForm(const json::Value* row) {
    // A Null row gives the draft of a new variable, and an empty data_editing_key marks the dialog
    // as adding.
    const json::Value& r = row ? *row : json::Value::Null();
    data_editing_key = row ? variables::DataKey(r) : std::string();
    variables::DataVarDraft draft = variables::DataVarDraftOf(r);
    data_name = std::move(draft.name);
    data_name_read = draft.name_read;
    data_access = std::move(draft.access);
    data_record = std::move(draft.record);
    data_schema_read = draft.schema_read;
    data_single_object = draft.single_object;
    data_array_key = std::move(draft.array_key);
    schema_fields = std::move(draft.fields);
    // A file imported in an earlier opening of the dialog is cleared here, so its items are not
    // sent with a different variable.
    data_import_json.clear();
    data_import_status.clear();
    data_form_open = true;
  }

  void DrawDataVarModal() {
    const ui::Theme& t = ui::GetTheme();
    // The name is read-only when editing, because the save addresses the row by data_editing_key.
    const bool editing = !data_editing_key.empty();
    if (!ui::BeginModal("datavar", editing ? "Edit data variable" : "Add data variable",
                        &data_form_open, 720)) {
      return;
    }
    ui::TextInputOptions name_options;
    name_options.placeholder = "e.g. products";
    name_options.monospace = true;
    name_options.read_only = editing;
    name_options.autofocus = !editing;
    // A name or schema that was not read is neither shown nor sent: the service keeps it.
    if (data_name_read) ui::TextField("Name", data_name, name_options);
    AccessEditor(&data_access, DataRoleOptions());
    ui::Spacing(8);
    // Importing is offered only while adding, since the initial value is sent only then.
    if (!editing) {
      ui::BeginRow(34);
      if (ui::Button("Import items from file...", ui::ButtonVariant::Secondary, kGlyphOpenFile, 0,
                     true)) {
        ImportItems();
      }
      if (!data_import_status.empty()) {
        const Rect r = ui::NextItemRect(0, 18);
        ui::TextCut(Vec2{r.x, r.y}, data_import_status, r.w, kFontRegular,
                    t.font_size_small + 1, t.success);
      }
      ui::EndRow();
      ui::Spacing(6);
    }
    // The whole schema editor, including the array key, is hidden when the schema was not read.
    // The array key field appears only for list variables.
    if (data_schema_read) {
      ui::Heading(data_single_object ? "Schema (single object)" : "Item schema");
      if (!data_single_object) {
        ui::BeginRow(34);
        ui::TextStyled("Array key", t.text_muted, kFontRegular, 0);
        ui::TextInputOptions key_options;
        key_options.placeholder = "items";
        key_options.width = 200;
        key_options.monospace = true;
        ui::TextInput("##arraykey", data_array_key, key_options);
        ui::EndRow();
      }
      DrawSchemaRows();
    }
    ui::BeginModalFooter();
    if (ui::ModalFooterButton(data_saving ? "Saving..." : "Save", ui::ButtonVariant::Primary,
                              !data_saving)) {
      SaveDataVar();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) data_form_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawSchemaRows() {
    const ui::Theme& t = ui::GetTheme();
    // Each row edits a field's name, type and required flag in place. Removal and moving are
    // collected and applied after the loop, so the vector is not changed while it is being drawn.
    if (schema_fields.empty()) ui::Caption("No fields yet. Items will be edited as raw JSON.");
    // At most one change is applied per frame, and a removal takes precedence over a move in the
    // same frame.
    int remove = -1, move_up = -1;
    for (size_t i = 0; i < schema_fields.size(); ++i) {
      SchemaField& f = schema_fields[i];
      ui::PushIdInt(static_cast<int64_t>(i));
      ui::BeginRow(34);
      ui::TextInputOptions name_options;
      name_options.placeholder = "field name";
      name_options.width = 220;
      name_options.monospace = true;
      ui::TextInput("##fname", f.name, name_options);
      // An "object" field's type is shown as text, not a choice, so its nested fields cannot be
      // dropped by switching the type. The nested fields themselves are not edited here.
      if (f.type != "object") {
        ui::ComboString("##ftype", f.type, variables::FieldTypeIds(),
                        &variables::FieldTypeLabels(), 150);
      } else {
        // As wide as the type choice, so the rows' controls stay in columns.
        const Rect r = ui::NextItemRect(150, 20);
        ui::TextCut(Vec2{r.x, r.y + 1}, "Object (nested)", r.w, kFontRegular, t.font_size,
                    t.text_faint);
      }
      ui::Checkbox("Required", f.required);
      // Row 0 cannot move up. An empty slot of the same size keeps its remove button in line with
      // the others.
      if (i == 0) {
        ui::NextItemRect(26, 26);
      } else if (ui::IconButton("up", kGlyphUp, "Move up", ui::kIconDefaultColour, 26)) {
        move_up = static_cast<int>(i);
      }
      if (ui::IconButton("rm", 0xE711, "Remove field", ui::kIconDefaultColour, 26)) {
        remove = static_cast<int>(i);
      }
      // The caption marks the first field, the one ItemLabel uses first for each item's label.
      if (i == 0) ui::TextStyled("title", t.text_faint, kFontRegular, t.font_size_small);
      ui::EndRow();
      // The name error is worked out and shown on every frame, so it appears or disappears as the
      // user types.
      const std::string error = variables::FieldNameError(schema_fields, i);
      if (!error.empty()) ui::TextStyled(error, t.danger, kFontRegular, t.font_size_small);
      ui::PopId();
    }
    if (remove >= 0) {
      schema_fields.erase(schema_fields.begin() + remove);
    } else if (move_up > 0) {
      std::swap(schema_fields[static_cast<size_t>(move_up)],
                schema_fields[static_cast<size_t>(move_up - 1)]);
    }
    ui::BeginRow(34);
    if (ui::Button("Add field", ui::ButtonVariant::Ghost, kGlyphAdd, 0, true)) {
      schema_fields.push_back(SchemaField{});
    }
    // Detection is offered only for an existing variable, since it runs on the stored data by key.
    // It reopens the form through OpenDataVarForm, which replaces every field of the dialog,
    // including unsaved edits.
    if (!data_editing_key.empty() &&
        ui::Button("Detect from data", ui::ButtonVariant::Ghost, kGlyphDetect, 0, true)) {
      DetectSchema(data_editing_key, true);
    }
    ui::EndRow();
  }

  void SaveDataVar() {
    if (data_saving) return;
    // The name is required only when it was read. A name that was not read is not sent, so the
    // service keeps it.
    if (data_name_read && Trim(data_name).empty()) {
      ui::ShowToast("Variable name is required", ui::kToastError, kToastSeconds);
      return;
    }
    // Any field name with an error blocks the save, but only while the schema is shown. A schema
    // that was not read is not checked.
    for (size_t i = 0; data_schema_read && i < schema_fields.size(); ++i) {
      if (variables::FieldNameError(schema_fields, i).empty()) continue;
      ui::ShowToast("Fix the highlighted field names before saving", ui::kToastError,
                    kToastSeconds);
      return;
    }
    variables::DataVarDraft draft;
    draft.name = data_name;
    draft.name_read = data_name_read;
    draft.schema_read = data_schema_read;
    draft.access = data_access;
    draft.adding = data_editing_key.empty();
    draft.import_json = data_import_json;
    draft.array_key = data_array_key;
    draft.fields = schema_fields;
    draft.single_object = data_single_object;
    draft.record = data_record;
    const bool adding = draft.adding;
    json::Value body = variables::DataVarBody(draft);
    // The callback captures the editing key by value, so the answer updates the row the dialog
    // opened on.
    ApiCallback done = [this, adding, key = data_editing_key, sent = body](const ApiResult& result) {
      data_saving = false;
      result.Toast(adding ? "Data variable created" : "Data variable updated",
                   "Failed to save data variable");
      if (!result.ok) return;
      data_form_open = false;
      if (!adding) {
        owner().TakeSavedRow(
            "data_variables",
            [&key](const json::Value& row) { return variables::DataKey(row) == key; }, sent,
            result.data.Get("variable"));
      }
      owner().ReloadManage({});
    };
    data_saving = true;
    // Adding posts to /data-variables; an edit patches /data-variables/ followed by the
    // URL-encoded key.
    if (adding) {
      owner().GetApi().Post(owner().AppPath("/data-variables"), std::move(body), std::move(done),
                            Alive());
    } else {
      owner().GetApi().Patch(owner().AppPath("/data-variables/" + UrlEncode(data_editing_key)),
                             std::move(body), std::move(done), Alive());
    }
  }

  void DetectSchema(const std::string& key, bool reopen) {
    // Asks the service to detect a schema from the stored data, with an empty object as the body.
    // The reload has to finish before the form can show the new schema.
    owner().GetApi().Post(
        owner().AppPath("/data-variables/" + UrlEncode(key) + "/detect-schema"),
        json::Value::Object(),
        [this, key, reopen](const ApiResult& result) {
          result.Toast("Schema detected!", "Could not detect schema");
          if (!result.ok) return;
          owner().ReloadManage([this, key, reopen] {
            // The row is found again after the reload. A pointer taken before the reload could
            // point into data that has since been replaced.
            if (!reopen) return;
            if (const json::Value* row = FindDataVar(key)) OpenDataVarForm(row);
          });
        },
        Alive());
  }

  // ---- [SECTION] items ----

  void OpenItems(std::string key) {
    // A new items dialog starts with no search and no undo, and item_list is rebuilt from the
    // current row.
    items_key = std::move(key);
    items_search.clear();
    undo_item = json::Value();
    items_valid = false;
    items_open = true;
  }

  // The items of the open data variable, their JSON and labels, and which of them the search
  // shows: read again only when the data or the search changed.
  void RefreshItems(const json::Value& row, const json::Value& fields) {
    // The first part rebuilds the items, their compact JSON and their labels. It also marks the
    // filter stale, because its indexes point into the old list.
    if (!items_valid) {
      item_list = variables::DataItems(row);
      item_json.clear();
      item_labels.clear();
      for (size_t i = 0; i < item_list.Size(); ++i) {
        item_json.push_back(item_list.At(i).Dump());
        item_labels.push_back(
            StrFormat("#%zu  ", i + 1) + variables::ItemLabel(item_list.At(i), fields, i));
      }
      items_valid = true;
      visible_valid = false;
    }
    // The filter is a case-insensitive substring test against each item's compact JSON, so it
    // matches member names as well as values. For example, "red" matches {"color":"Red"} and also
    // a member named "shred".
    if (visible_valid && visible_search == items_search) return;
    visible_valid = true;
    visible_search = items_search;
    visible_items.clear();
    for (size_t i = 0; i < item_json.size(); ++i) {
      if (ContainsNoCase(item_json[i], items_search)) visible_items.push_back(i);
    }
  }

  void DrawItemsModal() {
    // The dialog closes when no data variable has the key any more, for example after a reload
    // that no longer holds it.
    const json::Value* row = items_open ? FindDataVar(items_key) : nullptr;
    if (items_open && !row) items_open = false;
    const std::string title =
        row ? "Manage items: " + row->Get("name").AsString() : std::string("Manage items");
    if (!ui::BeginModal("items", title, &items_open, 760)) return;
    const ui::Theme& t = ui::GetTheme();
    const bool can_edit = owner().HasPermission("can_edit_data_variables");
    const json::Value& fields = variables::ItemFieldsOf(*row);
    // The items are read from the current row on each frame, but RefreshItems rebuilds them only
    // when marked stale.
    RefreshItems(*row, fields);

    ui::BeginRow(34);
    ui::TextInputOptions search_options;
    search_options.placeholder = "Search items...";
    search_options.width = 300;
    search_options.icon = 0xE721;
    ui::TextInput("##isearch", items_search, search_options);
    ui::TextStyled(StrFormat("%zu item(s)  \xC2\xB7  array key: %s", item_list.Size(),
                             variables::ArrayKeyOf(*row).c_str()),
                   t.text_faint, kFontRegular, t.font_size_small + 1);
    ui::EndRow();

    // The undo row stays until another deletion, an Undo or a reopened dialog clears it. Undo is
    // disabled while any items request is in flight.
    if (undo_item.kind != json::Kind::Null) {
      ui::BeginRow(34);
      ui::TextStyled("Deleted \"" + undo_label + "\"", t.text_muted, kFontRegular, 0);
      if (ui::Button("Undo", ui::ButtonVariant::Plain, 0, 0, !items_busy)) Undo();
      ui::EndRow();
    }
    ui::Spacing(4);
    if (visible_items.empty()) {
      ui::Caption(item_list.Empty() ? "No items yet" : "No items match the search");
    } else {
      DrawItemList(fields, can_edit);
    }

    ui::BeginModalFooter();
    if (ui::ModalFooterButton("Close", ui::ButtonVariant::Secondary, true)) items_open = false;
    if (can_edit && ui::ModalFooterButton("Add item", ui::ButtonVariant::Primary, true)) {
      OpenItemForm(-1, json::Value(), fields);
    }
    if (ui::ModalFooterButton("Export", ui::ButtonVariant::Secondary, true)) ExportItems(*row);
    ui::EndModalFooter();
    // The item form is drawn inside the items modal, so it stacks over it. Draw skips its own call
    // while items_open is set.
    DrawItemForm();
    ui::EndModal();
  }

  void DrawItemList(const json::Value& fields, bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    const float pitch = kItemCardHeight + t.spacing;
    // The list is as tall as the visible cards plus the scroll end room, up to 420 px. A longer
    // list scrolls inside that height.
    const float height =
        std::min(static_cast<float>(visible_items.size()) * pitch + ui::kScrollEndRoom, 420.0f);
    const Rect area = ui::NextItemRect(0, height);
    ui::BeginScrollArea("##itemslist", area, true);
    for (const size_t idx : visible_items) {
      // Cards out of view only take their place.
      const float y = ui::CurrentLayout()->cursor_y;
      // A card entirely above or below the area only advances the cursor by one pitch. The scroll
      // height stays correct while only the cards in view are drawn.
      if (y + kItemCardHeight < area.y || y > area.y + area.h) {
        ui::Spacing(pitch);
        continue;
      }
      // The ID scope is the item's index in the full list, not its place among the search results.
      ui::PushIdInt(static_cast<int64_t>(idx));
      DrawItemCard(idx, fields, can_edit);
      ui::PopId();
    }
    ui::EndScrollArea();
  }

  void DrawItemCard(size_t idx, const json::Value& fields, bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    const json::Value& item = item_list.At(idx);
    ui::BeginCard("item", kItemCardHeight, 8);
    ui::BeginRow(30);
    // Editors get five 30 px slots (copy, edit, duplicate, up or its blank, delete) and four gaps.
    // Others get only the copy button.
    const float actions = can_edit ? 5 * 30 + 4 * t.spacing : 30;
    const Rect text = ui::NextItemRect(-(actions + t.spacing), 30);
    ui::TextCut(Vec2{text.x, text.y + 2}, item_labels[idx], text.w, kFontMedium, t.font_size,
                t.text);
    // The second line shows the item's compact JSON in a small, faint font, cut to the width of
    // the row.
    ui::TextCut(Vec2{text.x, text.y + 20}, item_json[idx], text.w, kFontMono,
                t.font_size_small - 1, t.text_faint);
    ui::AlignRight(actions);
    if (ui::IconButton("copy", kGlyphCopy, "Copy JSON", ui::kIconDefaultColour, 30)) {
      ui::CopyToClipboard(item.Dump(true), "Item copied");
    }
    if (can_edit) {
      if (ui::IconButton("edit", kGlyphEdit, "Edit", ui::kIconDefaultColour, 30)) {
        OpenItemForm(static_cast<int64_t>(idx), item, fields);
      }
      // While items_busy is non-zero, clicks on duplicate, move and delete are ignored but the
      // buttons are still drawn. Duplicating posts a copy of the item as a new item.
      if (ui::IconButton("dup", 0xE7C3, "Duplicate", ui::kIconDefaultColour, 30) && !items_busy) {
        json::Value body = json::Value::Object();
        body.Set("item", item);
        ItemsCall("POST", "/items", std::move(body), "Item duplicated!", {}, {});
      }
      // Moving is offered only without a search. With a search, the card shown above need not be
      // item idx - 1, which is the position the move targets.
      if (idx > 0 && items_search.empty()) {
        if (ui::IconButton("up", kGlyphUp, "Move up", ui::kIconDefaultColour, 30) && !items_busy) {
          ItemsCall("POST", "/reorder", ReorderBody(idx, idx - 1), "", {}, {});
        }
      } else {
        ui::NextItemRect(30, 30);
      }
      if (ui::IconButton("del", kGlyphDelete, "Delete", t.danger, 30) && !items_busy) {
        DeleteItem(idx, fields);
      }
    }
    ui::EndRow();
    ui::EndCard();
  }

  static json::Value ReorderBody(size_t from, size_t to) {
    // The service is asked to move the item at from_index to to_index.
    json::Value body = json::Value::Object();
    body.Set("from_index", from);
    body.Set("to_index", to);
    return body;
  }

  // Undo is offered once the service has deleted the item, never for a deletion that failed.
  void DeleteItem(size_t idx, const json::Value& fields) {
    // The item and its label are copied before the request, because the answer may replace
    // item_list. The request deletes by index, through /items/ followed by the index.
    json::Value item = item_list.At(idx);
    std::string label = variables::ItemLabel(item, fields, idx);
    ItemsCall("DELETE", "/items/" + std::to_string(idx), json::Value::Object(), "",
              [this, key = items_key, item = std::move(item), label = std::move(label), idx] {
                // The undo is recorded only if the same variable's items are still showing.
                // Otherwise it would offer to restore into another variable's list.
                if (!ShowingItemsOf(key)) return;
                undo_item = item;
                undo_index = static_cast<int64_t>(idx);
                undo_label = label;
              },
              {});
  }

  // The restored item comes back at the end, then moves to where it was, in the data variable it
  // was deleted from whichever one is open by then. A failed restore offers the undo again.
  void Undo() {
    // undo_item is cleared before the request, so the undo row disappears and the item cannot be
    // sent twice. The key is taken now, so the restore goes to the variable the item was deleted
    // from.
    json::Value body = json::Value::Object();
    body.Set("item", undo_item);
    const int64_t index = undo_index;
    json::Value item = std::move(undo_item);
    std::string label = undo_label;
    undo_item = json::Value();
    const std::string key = items_key;
    ItemsCallFor(
        key, "POST", "/items", std::move(body), "Item restored",
        [this, key, index] {
          const json::Value* row = FindDataVar(key);
          if (!row) return;
          // The restored item is appended. For example, after deleting index 2 of 5 items, 4
          // remain and the restore lands at 4 = last; since 2 < 4, a reorder moves it from 4 to 2.
          // A restored last item needs no move.
          const int64_t last = static_cast<int64_t>(variables::DataItems(*row).Size()) - 1;
          if (index < last) {
            ItemsCallFor(key, "POST", "/reorder",
                         ReorderBody(static_cast<size_t>(last), static_cast<size_t>(index)), "",
                         {}, {});
          }
        },
        [this, key, item = std::move(item), label = std::move(label), index] {
          // On failure the undo is offered again, but only if the same variable's items are still
          // showing.
          if (!ShowingItemsOf(key)) return;
          undo_item = item;
          undo_index = index;
          undo_label = label;
        });
  }

  // True while the items dialog is open on the given key. Callbacks use it to decide whether their
  // result still belongs on screen.
  bool ShowingItemsOf(const std::string& key) const { return items_open && items_key == key; }

  // An items request for the data variable whose items are open.
  void ItemsCall(const std::string& method, const std::string& suffix, json::Value body,
                 std::string success_text, std::function<void()> on_done,
                 std::function<void()> on_fail) {
    // Passes the open variable's key to ItemsCallFor at the time of the call. The request stays
    // tied to that variable even if another dialog opens before the answer arrives.
    ItemsCallFor(items_key, method, suffix, std::move(body), std::move(success_text),
                 std::move(on_done), std::move(on_fail));
  }

  void ItemsCallFor(const std::string& key, const std::string& method, const std::string& suffix,
                    json::Value body, std::string success_text, std::function<void()> on_done,
                    std::function<void()> on_fail) {
    // All items requests share the path /data-variables/ followed by the URL-encoded key and the
    // suffix, such as "/items/3" or "/reorder".
    const std::string path = owner().AppPath("/data-variables/" + UrlEncode(key) + suffix);
    ApiCallback handle = [this, key, success_text = std::move(success_text),
                          on_done = std::move(on_done),
                          on_fail = std::move(on_fail)](const ApiResult& result) {
      // The in-flight count is decremented before anything else, so a failure re-enables the item
      // buttons too.
      --items_busy;
      if (!result.ok) {
        result.Toast({}, "Request failed");
        if (on_fail) on_fail();
        return;
      }
      if (!success_text.empty()) ui::ShowToast(success_text, ui::kToastSuccess, 2);
      const json::Value& updated = result.data.Get("variable");
      // Without an updated "variable" in the answer, the whole data is reloaded and on_done runs
      // through ReloadManage's callback.
      if (updated.kind != json::Kind::Object) {
        owner().ReloadManage(on_done);
        return;
      }
      // When the answer carries the updated row, it replaces the tab's copy directly through
      // TakeSavedRow, with an empty object given as the sent body.
      owner().TakeSavedRow(
          "data_variables", [&key](const json::Value& row) { return variables::DataKey(row) == key; },
          json::Value::Object(), updated);
      // on_done runs after the new row is in place, so Undo's follow-up counts the items including
      // the restored one.
      if (on_done) on_done();
    };
    ++items_busy;
    Api& api = owner().GetApi();
    if (method == "POST") {
      api.Post(path, std::move(body), std::move(handle), Alive());
    } else if (method == "PATCH") {
      api.Patch(path, std::move(body), std::move(handle), Alive());
    } else {
      api.Delete(path, std::move(body), std::move(handle), Alive());
    }
  }

  // An item the form could not read is not offered: the save replaces the item whole.
  void OpenItemForm(int64_t index, const json::Value& item, const json::Value& fields) {
    variables::ItemFormValues values;
    // With fields, an item the form cannot read refuses to open. Without fields, the item is
    // edited as raw JSON.
    if (!variables::LoadItemValues(fields, item, "", &values)) {
      ui::ShowToast(kUnexpectedAnswer, ui::kToastError, kToastSeconds);
      return;
    }
    // The sequence number ties late answers to this opening of the form. A save or upload answer
    // for an earlier form cannot close or fill this one.
    ++item_form_seq;
    banner_uploading = false;
    item_saving = false;
    item_index = index;
    // The held item goes to BuildItemFromValues, so members the user left alone, including ones
    // the schema does not list, go back exactly as held.
    item_held = item;
    item_form_fields = fields;
    item_text_values = std::move(values.text);
    item_bool_values = std::move(values.flags);
    // An existing item starts as its pretty JSON, and a new one as NewItemRawJson's braces around
    // a line of two spaces.
    item_raw_json =
        item.kind != json::Kind::Null ? item.Dump(true) : variables::NewItemRawJson();
    item_form_open = true;
  }

  void DrawItemForm() {
    // The title numbers items from 1, so the item at index 4 is edited as "Edit item #5".
    const std::string title =
        item_index < 0 ? std::string("Add new item")
                       : StrFormat("Edit item #%lld", static_cast<long long>(item_index + 1));
    if (!ui::BeginModal("itemform", title, &item_form_open, 600)) return;
    // Whether an item is edited through the form or as raw JSON depends only on whether the schema
    // has fields.
    if (!item_form_fields.Empty()) {
      DrawFields(item_form_fields, "");
    } else {
      ui::Caption("This variable has no schema; edit the item as JSON.");
      ui::TextInputOptions raw_options;
      raw_options.multiline = true;
      raw_options.height = 260;
      raw_options.monospace = true;
      raw_options.autofocus = true;
      ui::TextInput("##raw", item_raw_json, raw_options);
    }
    ui::BeginModalFooter();
    const char* save = item_saving ? "Saving..." : item_index < 0 ? "Add item" : "Save changes";
    // Saving is disabled during a banner upload, so the item is not sent before the uploaded URL
    // is in its field. It is also disabled while a save is in flight.
    if (ui::ModalFooterButton(save, ui::ButtonVariant::Primary, !banner_uploading && !item_saving)) {
      SaveItem();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) item_form_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawFields(const json::Value& fields, const std::string& prefix) {
    // Builds each field's control under a dotted path, for example "address.city" for "city"
    // inside the object field "address". That path is the key into the value maps.
    for (const json::Value& field : fields.array) {
      const std::string& name = field.Get("name").AsString();
      const std::string& type = field.Get("type").AsString();
      const std::string path = prefix + name;
      ui::PushId(path);
      std::string label = name;
      if (field.Get("required").AsBool(false)) label += " *";
      label += "  (" + type + ")";
      if (type == "boolean") {
        ui::Spacing(4);
        // The checkbox label carries no required marker or type. The "##b" suffix keeps its ID
        // apart from other controls using the field's name.
        ui::Checkbox(name + "##b", item_bool_values[path]);
      } else if (type == "object") {
        ui::Spacing(4);
        ui::Heading(name);
        ui::Indent(16);
        // Nested fields recurse with the path and a dot as their prefix, indented 16 px, and the
        // indent is undone afterwards.
        DrawFields(field.Get("fields"), path + ".");
        ui::Indent(-16);
      } else if (type == "textarea") {
        ui::TextInputOptions options;
        options.multiline = true;
        options.height = 90;
        // operator[] creates an empty entry for a field with no loaded value, so the field starts
        // empty.
        ui::TextField(label, item_text_values[path], options);
      } else {
        ui::TextInputOptions options;
        if (type == "date") options.placeholder = "YYYY-MM-DD";
        if (type == "url") options.placeholder = "https://";
        options.monospace = type == "url";
        ui::TextField(label, item_text_values[path], options);
        // The upload button appears only under a "url" field named as a banner field. It is
        // disabled while an upload is running.
        if (variables::IsBannerField(field) &&
            ui::Button(banner_uploading ? "Uploading..." : "Upload banner",
                       ui::ButtonVariant::Secondary, kGlyphOpenFile, 0, !banner_uploading)) {
          UploadBanner(path);
        }
      }
      ui::PopId();
    }
  }

  bool BuildFormItem(json::Value* item) {
    if (!item_form_fields.Empty()) {
      // The value maps are copied into the form values, and the held item lets untouched members
      // keep their exact JSON.
      variables::ItemFormValues values{item_text_values, item_bool_values};
      std::string error;
      if (variables::BuildItemFromValues(item_form_fields, "", values, item_held, item, &error)) {
        return true;
      }
      // BuildItemFromValues supplies the message for the first required empty field, or for a
      // changed number field that is not a number.
      ui::ShowToast(error, ui::kToastError, kToastSeconds);
      return false;
    }
    std::string error;
    *item = json::Parse(item_raw_json, &error);
    if (error.empty()) return true;
    ui::ShowToast("Invalid JSON", ui::kToastError, kToastSeconds);
    return false;
  }

  // The form stays open until the service has taken the item, so a failure loses nothing.
  void SaveItem() {
    if (item_saving) return;
    json::Value item;
    if (!BuildFormItem(&item)) return;
    json::Value body = json::Value::Object();
    body.Set("item", std::move(item));
    // The close and fail closures compare against the sequence number at the time of saving. Once
    // the form has been reopened, a late answer neither closes it nor clears the new form's saving
    // state.
    const int64_t seq = item_form_seq;
    item_saving = true;
    auto close = [this, seq] {
      if (seq == item_form_seq) item_form_open = false;
    };
    auto fail = [this, seq] {
      if (seq == item_form_seq) item_saving = false;
    };
    // A negative index adds with POST /items; otherwise PATCH /items/ followed by the index
    // replaces that item.
    if (item_index < 0) {
      ItemsCall("POST", "/items", std::move(body), "Item added!", close, fail);
    } else {
      ItemsCall("PATCH", "/items/" + std::to_string(item_index), std::move(body), "Item updated!",
                close, fail);
    }
  }

  // ---- [SECTION] files ----

  void ExportItems(const json::Value& row) {
    // Exports the items as pretty JSON under ItemsFileName's name. The toast appears only when the
    // save dialog reports success.
    const json::Value items = variables::DataItems(row);
    if (!SaveFileDialog(variables::ItemsFileName(row.Get("name").AsString()), items.Dump(true),
                        ItemFileFilters())) {
      return;
    }
    ui::ShowToast(StrFormat("%zu item(s) exported", items.Size()), ui::kToastSuccess,
                  kToastSeconds);
  }

  void ImportItems() {
    std::string content;
    // A file larger than kImportMaxBytes is refused by the dialog.
    if (!OpenFileDialog(content, ItemFileFilters(), nullptr, variables::kImportMaxBytes)) return;
    const variables::ImportedItems imported = variables::ReadItemsFile(content);
    if (!imported.ok) {
      ui::ShowToast(imported.error, ui::kToastError, kToastSeconds);
      return;
    }
    // An import replaces the value to send, the array key and the list mode. It also replaces the
    // schema rows with fields inferred from the items, discarding any rows typed before.
    data_import_json = variables::ImportedValueJson(imported);
    data_array_key = imported.array_key;
    data_single_object = false;
    schema_fields = variables::InferFields(imported.items);
    data_import_status = StrFormat("Loaded %zu item(s) under \"%s\" with %zu detected field(s)",
                                   imported.items.Size(), imported.array_key.c_str(),
                                   schema_fields.size());
  }

  void UploadBanner(const std::string& path) {
    static const std::vector<FileFilter> kBannerFilters = {
        {"Banner images (*.png;*.jpg;*.jpeg)", "*.png;*.jpg;*.jpeg"}};
    std::string content, chosen;
    // A failure with a chosen path means the file could not be read within the 4 MiB limit. A
    // failure with no path is treated as a cancel and stays silent.
    if (!OpenFileDialog(content, kBannerFilters, &chosen, variables::kBannerMaxBytes)) {
      if (!chosen.empty()) {
        ui::ShowToast("Could not read banner; choose an image up to 4 MiB", ui::kToastError,
                      kToastSeconds);
      }
      return;
    }
    if (content.empty()) {
      ui::ShowToast("The selected image is empty", ui::kToastError, kToastSeconds);
      return;
    }
    // The form's sequence number is kept, so the answer fills only the form that asked for it.
    const int64_t seq = item_form_seq;
    banner_uploading = true;
    json::Value body = json::Value::Object();
    // The image bytes are sent Base64-encoded under "image_base64", to the open variable's
    // banner-images endpoint.
    body.Set("image_base64", Base64Encode(content));
    owner().GetApi().Post(
        owner().AppPath("/data-variables/" + UrlEncode(items_key) + "/banner-images"),
        std::move(body),
        [this, seq, path](const ApiResult& result) {
          // An answer arriving after the form closed or was reopened is ignored, and
          // banner_uploading is left for OpenItemForm to reset.
          if (!item_form_open || item_form_seq != seq) return;
          banner_uploading = false;
          if (!result.ok) {
            result.Toast({}, "Banner upload failed");
            return;
          }
          // BannerUrl gives an empty string unless the answered path is a catalogue image path, so
          // an unexpected answer is not put into the field.
          const std::string url = variables::BannerUrl(owner().GetApi().base_url,
                                                       result.data.Get("path").AsString());
          if (url.empty()) {
            ui::ShowToast("Server returned an invalid banner URL", ui::kToastError,
                          kToastSeconds);
            return;
          }
          // The URL goes only into the form's field. The item is unchanged at the service until
          // the user saves it.
          item_text_values[path] = url;
          ui::ShowToast("Banner uploaded; save the item to publish it", ui::kToastSuccess,
                        kToastSeconds);
        },
        Alive());
  }

  // The delete confirmation.
  bool confirm_delete_open = false;
  // The kind given to DeletePath: 'g', 'u' or 'd'.
  char delete_kind = 'g';
  std::string delete_key;
  // The global variable / definition dialog.
  bool var_form_open = false;
  bool var_saving = false;
  char var_kind = 'g';
  // The name the form was opened on, empty while adding. It builds the save path and matches the
  // saved row.
  std::string var_editing_name;
  std::string var_name;
  std::string var_value;
  std::string var_note;
  bool var_note_read = true;
  variables::Access var_access;
  json::Value var_record;  // the row edited; Null while adding
  // The data-variable dialog and its schema editor.
  bool data_form_open = false;
  bool data_single_object = false;
  bool data_saving = false;
  // The DataKey the form was opened on, empty while adding. It decides between Post and Patch and
  // names the path of an edit.
  std::string data_editing_key;
  std::string data_name;
  bool data_name_read = true;
  bool data_schema_read = true;
  variables::Access data_access;
  json::Value data_record;  // the row edited; Null while adding
  std::string data_array_key = "items";
  // The compact document from an import. DataVarBody sends it as the initial value only while
  // adding.
  std::string data_import_json;
  std::string data_import_status;
  std::vector<SchemaField> schema_fields;
  std::vector<CardSummary> cards;
  bool cards_valid = false;
  // The items dialog.
  bool items_open = false;
  std::string items_key;
  std::string items_search;
  // The last deleted item of the open variable, its label and its former index. A Null undo_item
  // means no undo is offered.
  std::string undo_label;
  json::Value undo_item;
  int64_t undo_index = 0;
  int items_busy = 0;  // items requests in flight
  // The open variable's items, as read by RefreshItems. item_json and item_labels hold one entry
  // per item in the same order.
  json::Value item_list;
  std::vector<std::string> item_json;
  std::vector<std::string> item_labels;
  // Indexes into item_list of the items the search matches, in list order. They are valid for the
  // search in visible_search.
  std::vector<size_t> visible_items;
  std::string visible_search;
  bool visible_valid = false;
  bool items_valid = false;
  // The item form.
  bool item_form_open = false;
  bool item_saving = false;
  bool banner_uploading = false;
  // Incremented on each opening of the item form. Save and upload answers compare against it.
  int64_t item_form_seq = 0;
  // The index of the edited item, or -1 for a new one. A new item is posted and an existing one is
  // patched by this index.
  int64_t item_index = -1;
  json::Value item_held;  // the item edited as it was; Null for a new one
  json::Value item_form_fields;
  std::map<std::string, std::string> item_text_values;
  std::map<std::string, bool> item_bool_values;
  std::string item_raw_json;
};

}  // namespace

// Creates the tab for a dashboard screen; the tab keeps that owner for its data, permissions and
// requests.
std::unique_ptr<Tab> MakeVariablesTab(DashboardScreen& owner) {
  return std::make_unique<VariablesTab>(owner);
}

bool OpenVariablesDialog(Tab& tab, std::string_view dialog, std::string_view key) {
  // A tab of another type casts to null, and the call then returns false without opening anything.
  auto* variables_tab = dynamic_cast<VariablesTab*>(&tab);
  return variables_tab && variables_tab->OpenDialog(dialog, key);
}
