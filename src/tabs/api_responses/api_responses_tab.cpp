// Load -> rows;  Draw: header -> filter -> rows -> confirmations;  Save -> Load.
// Export writes the customised messages; Import reads a file and saves after confirmation.
#include "tabs/api_responses/api_responses_tab.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/api_responses/api_responses.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/file_dialog.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

// The size cap handed to the file chooser when it reads an import: 1073741824 bytes, which is 1
// GiB.
constexpr uint64_t kImportCap = 1073741824;

// Built on the first call and returned by reference, so the export and the import dialogs share
// one list: JSON files first, then all files.
const std::vector<FileFilter>& JsonFilters() {
  static const std::vector<FileFilter> filters = {{"JSON files", "*.json"}, {"All files", "*.*"}};
  return filters;
}

// Holds the rows of the last successful load. The inputs edit each row's message in place, and
// Save sends the edited rows, their defaults or an imported set before reloading. `saving` lets
// only one save run at a time, and `responses_read` follows the state of the list read.
class ResponsesTab final : public Tab {
 public:
  explicit ResponsesTab(DashboardScreen& owner) : Tab(owner) {}

  // Refuses every name until rows have loaded. "resetall" only raises the modal's flag, which
  // DrawConfirmations shows; "import" runs the file chooser at once.
  bool OpenDialog(std::string_view dialog) {
    if (rows.empty()) return false;
    if (dialog == "resetall") {
      confirm_reset_all_open = true;
    } else if (dialog == "import") {
      Import();
    } else {
      return false;
    }
    return true;
  }

  // Each opening of the tab asks the service for the list again.
  void OnOpen() override { Load(); }

  void Draw() override {
    // Asked every frame, so a change of permission shows on the next draw. Without it the inputs
    // are read-only and only Reload and Export are offered.
    const bool can_edit = owner().HasPermission("can_edit_responses");
    DrawHeader(can_edit);
    ui::TextInputOptions search;
    search.placeholder = "Filter responses...";
    search.width = 360;
    search.icon = 0xE721;
    // The filter string is edited in place and applied by DrawBody in the same frame.
    ui::TextInput("##search", filter, search);
    ui::Spacing(4);
    DrawBody(can_edit);
    DrawConfirmations();
  }

 private:
  void Load() {
    // While `loading` is set, DrawBody shows skeleton cards instead of any rows held. The query
    // asks for the items view of the list.
    loading = true;
    responses_read.Sent();
    owner().GetApi().Get(
        owner().AppPath("/application-api/responses"), QueryPairs{{"view", "items"}},
        [this](const ApiResult& r) {
          loading = false;
          // A failure is one, whatever its body carries, and so is an answer without a list.
          // The rows are saved whole: those held before are not offered for saving until a
          // read succeeds (another client may have changed the messages since).
          std::optional<std::vector<responses::ResponseRow>> listed = responses::ReadRows(r.data);
          // `responses_read.Take` is given the answer and whether ReadRows found a list; when it
          // returns false the callback stops and the rows stay as they were.
          if (!responses_read.Take(tabkit::ListAnswerError(r, listed.has_value(),
                                                           "Failed to load API responses"))) {
            return;
          }
          // Moved out of the optional. Any edits not yet saved are replaced by the service's
          // messages.
          rows = std::move(*listed);
        },
        Alive(), ListLoad());
  }

  // One save at a time, from whichever button: two in flight could land in either order.
  void Save(json::Value body_responses, std::string success_text) {
    // A second save asked for while one is in flight is dropped without a word, whatever its body.
    if (saving) return;
    saving = true;
    // The request body is one object whose "responses" member is the given set of messages.
    json::Value body = json::Value::Object();
    body.Set("responses", std::move(body_responses));
    owner().GetApi().Post(
        owner().AppPath("/application-api/responses"), std::move(body),
        [this, success_text](const ApiResult& r) {
          saving = false;
          r.Toast(success_text, "Failed to save responses");
          // Only a successful save reloads, so the rows then show what the service kept; after a
          // failure the local edits stay for another try.
          if (r.ok) Load();
        },
        Alive());
  }

  void DrawHeader(bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    // The width reserved at the right of the header. It is the Export button plus the 30-pixel
    // reload icon and one gap, and with edit rights three more buttons and three more gaps,
    // matching the buttons drawn below.
    float actions = ui::CalcButtonWidth("Export", 0xE896) + 30 + t.spacing;
    if (can_edit) {
      actions += ui::CalcButtonWidth("Import", 0xE898) + ui::CalcButtonWidth("Reset all", 0xE7A7) +
                 ui::CalcButtonWidth("Save", 0xE74E) + 3 * t.spacing;
    }
    DrawTabHeader("API Responses", "Messages your client API returns to users", actions);
    if (ui::IconButton("refresh", 0xE72C, "Reload", ui::kIconDefaultColour, 30)) {
      // Reload refreshes the dashboard's manage data as well as this list.
      owner().ReloadManage({});
      Load();
    }
    // Export stays enabled; with nothing customised it only shows an error toast.
    if (ui::Button("Export", ui::ButtonVariant::Secondary, 0xE896, 0, true)) Export();
    if (can_edit) {
      // Every change ends in a save, so none starts while one runs.
      if (ui::Button("Import", ui::ButtonVariant::Secondary, 0xE898, 0, !saving)) Import();
      // The messages go back whole: only those of the last read, once it has succeeded. Reset
      // all too: without a list read it would send none and say they were saved.
      const bool savable = !saving && responses_read.held();
      if (ui::Button("Reset all", ui::ButtonVariant::Secondary, 0xE7A7, 0, savable)) {
        // Only opens the confirmation; the save itself is started in DrawConfirmations.
        confirm_reset_all_open = true;
      }
      if (ui::Button(saving ? "Saving...##save" : "Save##save", ui::ButtonVariant::Primary, 0xE74E,
                     0, savable)) {
        // CollectResponses leaves out rows whose key or message was not read, so the service keeps
        // those messages.
        Save(responses::CollectResponses(rows), "API responses saved");
      }
    }
    ui::EndRow();
    ui::Spacing(4);
  }

  void DrawBody(bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    // A load in flight hides the whole list, including rows held from an earlier read.
    if (loading) {
      DrawSkeletonCards("Loading API responses...", kSkeletonList);
      return;
    }
    bool retry = false;
    // When `retry` comes back true, a new load is started on this frame.
    const bool ready = responses_read.Ready("Loading API responses...", &retry);
    if (retry) Load();
    if (!ready) return;
    // A successful read with no rows shows the empty state, and OpenDialog then refuses both
    // dialogs.
    if (rows.empty()) {
      ui::EmptyState(0xE8BD, "No custom API responses configured", "");
      return;
    }
    // The index runs over the whole list, not the filtered rows, so a row's pushed id stays the
    // same while the filter changes.
    for (size_t i = 0; i < rows.size(); ++i) {
      responses::ResponseRow& row = rows[i];
      if (!responses::RowMatches(row, filter)) continue;
      ui::PushIdInt(static_cast<int64_t>(i));
      ui::BeginRow(18);
      // The key is measured in the monospace font one point smaller, plus one pixel, and gets that
      // width. The description, when present, takes the rest of the row and is cut to fit.
      const Rect key_rect = ui::NextItemRect(
          ui::GetTextSystem()->MeasureText(row.key, kFontMono, t.font_size - 1) + 1, 18);
      ui::TextCut(Vec2{key_rect.x, key_rect.y}, row.key, key_rect.w, kFontMono, t.font_size - 1,
                  t.text);
      if (!row.description.empty()) {
        const Rect d = ui::NextItemRect(0, 18);
        ui::TextCut(Vec2{d.x, d.y + 2}, row.description, d.w, kFontRegular, t.font_size_small,
                    t.text_faint);
      }
      ui::EndRow();
      // A message that was not read is neither shown nor saved: the service keeps it.
      if (!row.key_read || !row.message_read) {
        ui::Spacing(6);
        ui::PopId();
        continue;
      }
      ui::BeginRow(t.control_height);
      ui::TextInputOptions options;
      // The default message shows as the placeholder while the message is empty.
      options.placeholder = row.default_message;
      options.read_only = !can_edit;
      // With edit rights the input leaves room at its right for the 30-pixel reset icon and one
      // gap.
      options.width = can_edit ? -(30 + t.spacing) : 0;
      ui::TextInput("##v", row.message, options);
      if (can_edit && ui::IconButton("reset", 0xE7A7, "Reset to default", ui::kIconDefaultColour,
                                     30)) {
        // Changes only the local message; nothing is sent until Save.
        row.message = row.default_message;
      }
      ui::EndRow();
      ui::Spacing(6);
      ui::PopId();
    }
  }

  void DrawConfirmations() {
    // Also checks `held()`, so a confirmation opened through OpenDialog sends defaults only after
    // a successful read.
    if (ui::ConfirmModal("resetall", &confirm_reset_all_open, "Reset all responses",
                         "Reset all API response messages to their defaults?", "Reset", true,
                         "") == 1 &&
        responses_read.held()) {
      // The rows change when the service has taken the defaults (the reload after the save).
      Save(responses::CollectDefaults(rows), "API responses saved");
    }
    // `import_count` and `pending_import` were set by Import when it raised this modal's flag.
    if (ui::ConfirmModal(
            "import", &confirm_import_open, "Import responses",
            StrFormat("Import %d matching response(s) from this file and save?", import_count),
            "Import", false, "") == 1) {
      // `pending_import` is copied into Save's parameter and stays set until the next Import
      // replaces it. The save is dropped when another one is running.
      Save(pending_import, StrFormat("Imported API responses (%d applied)", import_count));
    }
  }

  void Export() {
    // Only messages that differ from their defaults after trimming are written to the file.
    const json::Value customised = responses::CustomisedResponses(rows);
    if (customised.Empty()) {
      ui::ShowToast("No custom responses to export", ui::kToastError, 4);
      return;
    }
    const json::Value file =
        responses::BuildExport(customised, owner().app_id, std::time(nullptr));
    // The success toast appears only when SaveFileDialog returns true; otherwise nothing is shown.
    if (SaveFileDialog(responses::ExportFileName(owner().app_id), file.Dump(true),
                       JsonFilters())) {
      ui::ShowToast("Exported custom API responses", ui::kToastSuccess, 4);
    }
  }

  void Import() {
    std::string text;
    // When the chooser returns false, nothing is read and nothing is shown.
    if (!OpenFileDialog(text, JsonFilters(), nullptr, kImportCap)) return;
    // The file is checked against the loaded rows, and any error text is shown as ReadImport gives
    // it.
    responses::ImportRead read = responses::ReadImport(text, rows);
    if (!read.error.empty()) {
      ui::ShowToast(read.error, ui::kToastError, 4);
      return;
    }
    pending_import = std::move(read.pending);
    import_count = read.matching;
    // Nothing is sent until the user confirms in DrawConfirmations.
    confirm_import_open = true;
  }

  std::vector<responses::ResponseRow> rows;
  bool loading = false;
  bool saving = false;
  bool confirm_reset_all_open = false;
  bool confirm_import_open = false;
  tabkit::RecordRead responses_read;
  std::string filter;
  // The string members of the last accepted import file, sent as the save body.
  json::Value pending_import;
  // How many loaded rows the pending import names; shown in both the confirmation and the success
  // toast.
  int import_count = 0;
};

}  // namespace

std::unique_ptr<Tab> MakeResponsesTab(DashboardScreen& owner) {
  return std::make_unique<ResponsesTab>(owner);
}

bool OpenResponsesDialog(Tab& tab, std::string_view dialog) {
  // `dynamic_cast` gives null for any other kind of tab, so false covers both a different tab and
  // a refused name.
  auto* responses_tab = dynamic_cast<ResponsesTab*>(&tab);
  return responses_tab && responses_tab->OpenDialog(dialog);
}
