/*
 * Shows the collaborators of the application as a table and lets a user with edit rights add,
 * re-permission or remove them. Load fetches the list into collaborators_ through list_, and Draw
 * renders the header, the table and two modals every frame. OpenEditor fills form_ and opens the
 * editor, whose Save posts a new collaborator or puts changed permissions, then reloads the list.
 * Row removal goes through a confirm modal that remembers the chosen row's key and name.
 * MakeCollaboratorsTab and OpenCollaboratorEditor are the only entry points outside this file.
 */
#include "tabs/collaborators/collaborators_tab.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/saved_row.h"
#include "tabs/collaborators/collaborator_model.h"
#include "tabs/collaborators/permission_catalogue.h"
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
#include "ui/toast.h"

// [SECTION] list: Load; Draw -> header, table with row menu; removal
// [SECTION] editor: OpenEditor -> DrawEditor (tokens, hash, groups) -> Save

namespace {

// How long every toast raised here stays up, in seconds.
constexpr double kToastSeconds = 4;
// Shared by the width calculation in DrawHeader and the button itself, so the space reserved
// matches the button drawn.
constexpr uint32_t kAddGlyph = 0xE8FA;
// Width of each token input and of its column heading, so the headings centre over the inputs.
constexpr float kTokenCell = 100;

// Empty when there is no App instance; DrawBody compares it against rows to find the signed-in
// user's own entry.
std::string SignedInUserId() {
  App* app = App::Instance();
  return app ? app->session.user.Get("id").ToString() : std::string();
}

class CollaboratorsTab final : public Tab {
 public:
  explicit CollaboratorsTab(DashboardScreen& owner) : Tab(owner) {}

  // Reads the list again each time the tab is opened, not only the first time.
  void OnOpen() override { Load(); }

  // Both modals are drawn every frame after the list; editor_open_ and confirm_remove_open_ decide
  // whether they show.
  void Draw() override {
    DrawHeader();
    DrawBody();
    DrawEditor();
    DrawRemoval();
  }

  // ---- [SECTION] list ----

  void Load() {
    // list_ is told a read is under way before the request goes out, so DrawBody can show the
    // loading state.
    list_.Sent();
    owner().GetApi().Get(owner().AppPath("/collaborators"), QueryPairs{},
                         [this](const ApiResult& result) {
                           const json::Value& list = result.data.Get("collaborators");
                           // When Take rejects the answer, collaborators_ keeps the list from the
                           // previous successful read.
                           if (!list_.Take(result, list, "Failed to load collaborators")) return;
                           collaborators_ = list;
                         },
                         Alive(), ListLoad());
  }

  // Bounds-checked: any index at or past the end gives null rather than a row.
  const json::Value* Row(size_t row) const {
    return row < collaborators_.Size() ? &collaborators_.At(row) : nullptr;
  }

  // ---- [SECTION] editor ----

  void OpenEditor(const json::Value* row) {
    // A null row yields a blank add form. When no form can be built from the row, an error toast
    // shows, the editor stays closed and form_ keeps its previous contents.
    std::optional<collab::EditorForm> form = collab::FormFor(row, owner().SubscriptionNames());
    if (!form) {
      ui::ShowToast(kUnexpectedAnswer, ui::kToastError, kToastSeconds);
      return;
    }
    // The whole form is replaced, so values from an earlier edit never carry into the next one.
    form_ = std::move(*form);
    editor_open_ = true;
  }

 private:
  // Gates the Add button, the row menu and so every path into the editor and into removal.
  bool CanEdit() const { return owner().HasPermission("can_edit_collaborators"); }

  void DrawHeader() {
    const ui::Theme& t = ui::GetTheme();
    const bool can_edit = CanEdit();
    // Space kept at the right of the header row: 30 for the refresh icon button, plus the Add
    // button and one spacing gap when the user may edit.
    float actions = 30;
    if (can_edit) actions += ui::CalcButtonWidth("Add collaborator", kAddGlyph) + t.spacing;
    // Until the list has answered there is nothing to count yet.
    DrawListHeader("Collaborators",
                   list_.answered() ? StrFormat("%zu collaborator(s)", collaborators_.Size()) : "",
                   actions);
    // Refresh reloads the owner's data as well as this list.
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      owner().ReloadManage({});
      Load();
    }
    if (can_edit &&
        ui::Button("Add collaborator", ui::ButtonVariant::Primary, kAddGlyph, 0, true)) {
      OpenEditor(nullptr);
    }
    ui::EndRow();
    ui::Spacing(4);
  }

  void DrawBody() {
    bool retry = false;
    // Not ready while the read is pending or has failed; retry comes back true when the user asks
    // to try again, which sends a fresh Load.
    const bool ready = list_.Ready("Loading collaborators...", &retry);
    if (retry) Load();
    if (!ready) return;
    if (collaborators_.Empty()) {
      ui::EmptyState(0xE716, "No collaborators", "");
      return;
    }
    const ui::Theme& t = ui::GetTheme();
    // Built once and reused on every frame.
    static const std::vector<ui::TableColumn> kColumns = {
        {"User", -2}, {"Permissions", -4}, {"Role", 110}, {"", 56}};
    const int32_t count = static_cast<int32_t>(collaborators_.Size());
    // 44 per row plus 40, capped at 520: 5 rows give 260, while 12 rows would give 568 and so stop
    // at 520.
    const float height = std::min(static_cast<float>(count) * 44 + 40, 520.0f);
    const bool can_edit = CanEdit();
    const bool is_owner = owner().rights.is_owner;
    const std::string user_id = SignedInUserId();
    ui::BeginTable("collabs", kColumns, count, height, 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& row = collaborators_.At(static_cast<size_t>(i));
      ui::TableRowKey(collab::RowKey(row));
      ui::TableNextColumn();
      ui::TableCellCopyable("name", collab::DisplayName(row), t.text, kFontMedium);
      ui::TableNextColumn();
      ui::TableCell(collab::PermissionSummary(row), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      DrawStatusBadge(collab::RoleOf(row));
      ui::TableNextColumn();
      // Without edit rights the actions column stays empty for every row.
      if (!can_edit) continue;
      const bool self = collab::IsSelfRow(row, is_owner, user_id);
      if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rowmenu");
      }
      if (ui::BeginPopup("rowmenu", 190, 200)) {
        // Copies: the row lives in the list a reload replaces.
        if (ui::MenuItem("Edit permissions", 0xE8D7, false, true)) {
          const json::Value copy = row;
          OpenEditor(&copy);
        }
        // One's own entry may be edited but not removed.
        if (!self) {
          ui::Separator();
          if (ui::MenuItem("Remove", 0xE74D, true, true)) {
            // Key and name are copied out, because the row may be gone by the time the confirm
            // modal is answered.
            remove_id_ = collab::RowKey(row);
            remove_name_ = collab::DisplayName(row);
            confirm_remove_open_ = true;
          }
        }
        ui::EndPopup();
      }
    }
    ui::EndTable();
  }

  void DrawRemoval() {
    // Only an answer of 1 sends the delete; any other value leaves everything as it was.
    const int answer = ui::ConfirmModal(
        "del", &confirm_remove_open_, "Remove collaborator",
        "Remove \"" + remove_name_ + "\" from this application?", "Remove", true, "");
    if (answer != 1) return;
    owner().GetApi().Delete(owner().AppPath("/collaborators/" + UrlEncode(remove_id_)),
                            QueryPairs{},
                            [this](const ApiResult& result) {
                              result.Toast("Collaborator removed", "Failed to remove collaborator");
                              // The list is read again only when the delete succeeded.
                              if (result.ok) Load();
                            },
                            Alive());
  }

  // ---- [SECTION] editor ----

  void DrawEditor() {
    // An empty editing_id marks the add form; the same test picks the title, the footer label and
    // the request in Save.
    const bool adding = form_.editing_id.empty();
    const std::string title = adding ? std::string("Add collaborator")
                                     : "Edit permissions \xE2\x80\x94 " + form_.editing_name;
    if (!ui::BeginModal("collab", title, &editor_open_, 820)) return;
    // The identifier field exists only when adding; an existing collaborator's account cannot be
    // changed here.
    if (adding) {
      ui::TextInputOptions options;
      options.placeholder = "Existing account username or email";
      options.autofocus = true;
      ui::TextField("Username or email", form_.identifier, options);
    }
    ui::TextInputOptions prefixes;
    prefixes.placeholder = "e.g. RES1, RES2";
    prefixes.monospace = true;
    ui::TextField("Key prefixes (optional, comma separated)", form_.key_prefixes_text, prefixes);
    ui::Spacing(4);
    ui::BeginRow(26);
    ui::Checkbox("Unlimited tokens", form_.unlimited_tokens);
    ui::Checkbox("Only own keys", form_.only_own_keys);
    ui::Checkbox("Only own users", form_.only_own_users);
    ui::EndRow();
    // Hiding the token table does not clear the counts already entered in form_.
    if (!form_.unlimited_tokens) DrawTokens();
    DrawHashRow();
    DrawGroups();

    ui::BeginModalFooter();
    // While a save is in flight the button shows Saving... and is disabled.
    const char* save = saving_ ? "Saving..." : adding ? "Add collaborator" : "Save permissions";
    if (ui::ModalFooterButton(save, ui::ButtonVariant::Primary, !saving_)) Save();
    // Cancel only closes the modal; form_ stays as it is until the next OpenEditor replaces it.
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) editor_open_ = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawTokens() {
    const ui::Theme& t = ui::GetTheme();
    TextEngine* text = ui::GetTextSystem();
    ui::Spacing(6);
    ui::Heading("Key tokens per subscription");
    std::vector<std::string> names = owner().SubscriptionNames();
    // A sorted copy, so rows keep the same order whatever order SubscriptionNames returns.
    std::sort(names.begin(), names.end());
    if (names.empty()) {
      ui::Caption("No subscription types configured yet.");
      return;
    }
    // Room for the two token cells with one gap between them; the name column gets the rest less
    // one more gap.
    const float right = 2 * kTokenCell + t.spacing;
    ui::BeginRow(20);
    Rect cell = ui::NextItemRect(ui::AvailableWidth() - (right + t.spacing), 20);
    text->DrawText(ui::GetRenderer(), Vec2{cell.x, cell.y}, "Subscription", kFontMedium,
                   t.font_size_small, t.text_faint);
    ui::AlignRight(right);
    for (const char* heading : {"Normal", "Upgrade"}) {
      cell = ui::NextItemRect(kTokenCell, 20);
      const float w = text->MeasureText(heading, kFontMedium, t.font_size_small);
      // Centres each heading in its cell: a 40-wide heading in a 100-wide cell starts 30 in.
      text->DrawText(ui::GetRenderer(), Vec2{cell.x + (cell.w - w) / 2, cell.y}, heading,
                     kFontMedium, t.font_size_small, t.text_faint);
    }
    ui::EndRow();
    for (const std::string& name : names) {
      // Each subscription name scopes its own ids, so every row's ##normal and ##upgrade inputs
      // stay distinct.
      ui::PushId(name);
      ui::BeginRow(t.control_height);
      const float name_width = ui::AvailableWidth() - (right + t.spacing);
      cell = ui::NextItemRect(name_width, t.control_height);
      // The name is shortened with an ellipsis to fit name_width, so it never runs into the token
      // inputs.
      text->DrawText(ui::GetRenderer(), Vec2{cell.x, cell.y + 8},
                     text->EllipsizeText(name, kFontRegular, t.font_size, name_width),
                     kFontRegular, t.font_size, t.text_muted);
      ui::AlignRight(right);
      ui::InputInt("##normal", form_.normal_tokens[name], kTokenCell);
      ui::InputInt("##upgrade", form_.upgrade_tokens[name], kTokenCell);
      ui::EndRow();
      ui::PopId();
    }
    ui::Caption("Normal tokens are spent on regular keys, upgrade tokens on upgrade-only keys.");
  }

  void DrawHashRow() {
    ui::Spacing(6);
    ui::Heading("Permissions");
    ui::BeginRow(0);
    ui::TextInputOptions options;
    options.placeholder = "Permission hash";
    options.width = 300;
    options.monospace = true;
    ui::TextInput("##hash", form_.hash_text, options);
    if (ui::Button("Apply hash", ui::ButtonVariant::Secondary, 0, 0, true)) ApplyHash();
    if (ui::Button("Copy hash", ui::ButtonVariant::Secondary, 0xE8C8, 0, true)) {
      // Encoded from the current form, so the copied text matches the boxes as they stand; it is
      // also written back into the hash field.
      form_.hash_text = EncodePermissionHash(collab::CollectEditorPermissions(form_));
      ui::CopyToClipboard(form_.hash_text, "Permission hash copied: " + form_.hash_text);
    }
    if (ui::Button("Select all", ui::ButtonVariant::Ghost, 0, 0, true)) SetAll(true);
    if (ui::Button("Clear", ui::ButtonVariant::Ghost, 0, 0, true)) SetAll(false);
    ui::EndRow();
  }

  void ApplyHash() {
    // Gives the number of permissions the hash granted, or nothing when the text is not a valid
    // hash.
    const std::optional<int> granted = collab::ApplyHashToForm(form_.hash_text, form_);
    if (!granted) {
      ui::ShowToast("Invalid hash format", ui::kToastError, kToastSeconds);
      return;
    }
    ui::ShowToast(StrFormat("Applied %d permissions from hash", *granted), ui::kToastSuccess,
                  kToastSeconds);
  }

  void SetAll(bool granted) {
    // Touches only keys already present in form_.permissions; no new keys are added.
    for (auto& entry : form_.permissions) entry.second = granted;
  }

  void DrawGroups() {
    const ui::Theme& t = ui::GetTheme();
    for (const PermissionGroup& group : PermissionGroupCatalogue()) {
      ui::Spacing(4);
      ui::TextStyled(group.title, t.text_faint, kFontSemibold, t.font_size_small);
      // Labels are matched back to keys by text, so a label repeated within one group would set
      // both of its keys together.
      std::vector<std::string> labels;
      std::vector<std::string> selected;
      for (const PermissionEntry& entry : group.entries) {
        labels.push_back(entry.label);
        if (form_.permissions[entry.key]) selected.push_back(entry.label);
      }
      // When CheckboxList reports no change the group is left as it was; otherwise every key in
      // the group is rewritten from whether its label is in selected.
      if (!CheckboxList(group.title, labels, &selected, "None defined")) continue;
      for (const PermissionEntry& entry : group.entries) {
        form_.permissions[entry.key] =
            std::find(selected.begin(), selected.end(), entry.label) != selected.end();
      }
    }
  }

  // Busy while the request runs, so a second click cannot add or save twice.
  void Save() {
    if (saving_) return;
    const bool adding = form_.editing_id.empty();
    // Only adding needs an identifier; an edit is keyed by editing_id.
    if (adding && Trim(form_.identifier).empty()) {
      ui::ShowToast("Username or email is required", ui::kToastError, kToastSeconds);
      return;
    }
    saving_ = true;
    json::Value body = collab::BuildSaveBody(form_);
    // The id and the body are captured as copies because body is moved into the request and form_
    // may change before the answer arrives.
    auto done = [this, adding, id = form_.editing_id, sent = body](const ApiResult& result) {
      // Cleared before anything else, so a failed save re-enables the button.
      saving_ = false;
      if (adding) {
        result.Toast("Collaborator added", "Failed to add collaborator");
      } else {
        result.Toast("Permissions updated", "Failed to update permissions");
      }
      // On failure the editor stays open with everything the user entered.
      if (!result.ok) return;
      editor_open_ = false;
      // The row holds the set saved until the list is read again (Load), which ends a read sent
      // before the save.
      if (!adding) {
        tabkit::HoldSaved(
            &collaborators_, [&id](const json::Value& row) { return collab::RowKey(row) == id; },
            sent, result.data.Get("collaborator"));
      }
      Load();
    };
    if (adding) {
      // A new collaborator is posted to the list path; an edit is put to the path holding that
      // collaborator's URL-encoded key.
      owner().GetApi().Post(owner().AppPath("/collaborators"), std::move(body), std::move(done),
                            Alive());
    } else {
      owner().GetApi().Put(owner().AppPath("/collaborators/" + UrlEncode(form_.editing_id)),
                           std::move(body), std::move(done), Alive());
    }
  }

  // The collaborators array from the last successful read; empty until one arrives.
  json::Value collaborators_;
  tabkit::ListRead list_;
  bool editor_open_ = false;
  bool saving_ = false;
  bool confirm_remove_open_ = false;
  // Key and display name of the row awaiting removal, held for DrawRemoval.
  std::string remove_id_;
  std::string remove_name_;
  // The editor's working state; OpenEditor replaces it and Save builds the request body from it.
  collab::EditorForm form_;
};

}  // namespace

std::unique_ptr<Tab> MakeCollaboratorsTab(DashboardScreen& owner) {
  return std::make_unique<CollaboratorsTab>(owner);
}

// A null row opens the add form; an index past the end returns false without opening anything, as
// does a tab of another kind.
bool OpenCollaboratorEditor(Tab& tab, const size_t* row) {
  auto* collaborators = dynamic_cast<CollaboratorsTab*>(&tab);
  if (collaborators == nullptr) return false;
  const json::Value* record = row ? collaborators->Row(*row) : nullptr;
  if (row && record == nullptr) return false;
  collaborators->OpenEditor(record);
  return true;
}
