// [SECTION] list: Load -> OnPage;  Draw: header -> search/filter -> key operations -> state ->
//           table (row menu) -> pager -> DrawModals
// [SECTION] generate and import: OpenGenerate -> DrawGenerate -> Generate | ImportKeys -> SendImport
// [SECTION] one key: details, note, editor
// [SECTION] moderation: ban, replacement, unban, delete, delete by hash
#include "tabs/keys/keys_tab.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/badge_rows.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/record_read.h"
#include "screens/tab_kit/requests.h"
#include "screens/tab_kit/saved_row.h"
#include "tabs/keys/key_payloads.h"
#include "tabs/keys/key_records.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/file_dialog.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/toast.h"

namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";
// Applied to the generate, check and import posts, which may create or compare many keys in one
// request.
constexpr int kGenerateTimeoutMs = 120000;
// Seconds without a search edit before the search reloads page 1. See DrawSearchRow.
constexpr double kSearchQuiet = 0.3;

// Indexed by the filter segment, so its order must match FilterLabels. Index 0 ("all") is never
// sent, because Load omits the filter for it.
constexpr const char* kKeyFilterValues[] = {"all", "assigned", "unassigned", "expiring"};

const std::vector<std::string>& FilterLabels() {
  static const std::vector<std::string> labels = {"All", "Assigned", "Unassigned", "Expiring"};
  return labels;
}
// Pairs by index with CaseLabels, as UnitValues does with UnitLabels. ComboString stores the value
// and shows the label.
const std::vector<std::string>& CaseValues() {
  static const std::vector<std::string> values = {"mixed", "uppercase", "lowercase"};
  return values;
}
const std::vector<std::string>& CaseLabels() {
  static const std::vector<std::string> labels = {"Mixed case", "UPPERCASE", "lowercase"};
  return labels;
}
// Index 0 is random generation and index 1 is paste import. gen_mode is compared against 1
// throughout.
const std::vector<std::string>& ModeLabels() {
  static const std::vector<std::string> labels = {"Random", "Paste keys"};
  return labels;
}
const std::vector<std::string>& UnitValues() {
  // "lifetime" hides the value field in DurationInput. Only these four units are offered by the
  // dialogs.
  static const std::vector<std::string> values = {"lifetime", "days", "hours", "minutes"};
  return values;
}
const std::vector<std::string>& UnitLabels() {
  static const std::vector<std::string> labels = {"Lifetime", "Days", "Hours", "Minutes"};
  return labels;
}
// Index 0 means any and index 1 means all, stored as require_all and echoed in
// DrawRequirementRow's caption.
const std::vector<std::string>& RequirementLabels() {
  static const std::vector<std::string> labels = {"Any", "All"};
  return labels;
}

// The application's types plus the names one list of the key holds that it no longer defines.
std::vector<std::string> WithMissing(std::vector<std::string> names,
                                     const std::vector<std::string>& missing) {
  // Missing names go after the types, so the types keep their order and the names a key holds
  // outside them come last, where the editor marks them.
  names.insert(names.end(), missing.begin(), missing.end());
  return names;
}

// Keys tab: holds one page of key records, the state of every dialog and the key operations card.
// It reaches the service only through the owner's API, passing Alive() with each request. Draw
// runs every frame, and requests answer through callbacks that update this state.
class KeysTab final : public Tab {
 public:
  explicit KeysTab(DashboardScreen& owner) : Tab(owner) {}

  // Opens a dialog by name from outside the tab (OpenKeysDialog). "generate" needs no row. The
  // others act on the first row of the loaded page that qualifies: any row for details and note,
  // an unredeemed one for edit, and a redeemed, unbanned one for ban and ban_replace. Returns
  // false for an unknown name or when no row on the page qualifies, for example "edit" on a page
  // of only redeemed keys.
  bool OpenDialog(std::string_view dialog) {
    if (dialog == "generate") {
      OpenGenerate();
      return true;
    }
    for (size_t i = 0; i < rows.Size(); ++i) {
      const json::Value& key = rows.At(i);
      const bool redeemed = keys::IsRedeemed(key);
      if (dialog == "details") {
        detail = key;
        detail_open = true;
      } else if (dialog == "edit" && !redeemed) {
        OpenModify(key);
      } else if (dialog == "note") {
        OpenNote(key);
      } else if ((dialog == "ban" || dialog == "ban_replace") && redeemed && !keys::IsBanned(key)) {
        OpenBan(key, dialog == "ban_replace");
      } else {
        // A row that does not qualify for the named dialog is skipped, and the search goes on to
        // the next row.
        continue;
      }
      return true;
    }
    return false;
  }

  // Each opening of the tab starts again from page 1 with the search and filter kept.
  void OnOpen() override { Load(1); }

  void Draw() override {
    DashboardScreen& d = owner();
    // A request from the dashboard to open Generate is cleared before the dialog opens, so later
    // frames do not reopen it after it is closed.
    if (d.pending_action == "generate-keys") {
      d.pending_action.clear();
      OpenGenerate();
    }
    DrawHeader();
    DrawSearchRow();
    // The delete-by-hash card is shown only to holders of the key operations right.
    if (d.HasPermission("can_manage_key_operations")) DrawKeyOperations();
    DrawList();
    // Each modal is drawn only while its open flag is set, after the list of this frame.
    DrawModals();
  }

 private:
  // [SECTION] list ------------------------------------------------------------------------------

  void Load(int new_page) {
    // Pages below 2, including 0 or a negative value, become 1.
    page = new_page < 2 ? 1 : new_page;
    loading = true;
    // Clearing the error lets DrawList drop the error card while the reload is out. The rows stay
    // as they were until an answer replaces them.
    error.clear();
    // The limit 25 matches keys::PageCount's page size, so a total without "pages" still gives the
    // right count.
    QueryPairs query = {{"page", std::to_string(page)}, {"limit", "25"}};
    const std::string trimmed = Trim(search);
    // A search of only spaces sends no search parameter.
    if (!trimmed.empty()) query.emplace_back("search", trimmed);
    // Filter 0 means all and is sent by leaving the parameter out.
    if (filter > 0) query.emplace_back("filter", kKeyFilterValues[filter]);
    // Through the list's slot: a newer search or page replaces the load still out, whose answer
    // then never arrives to replace what the user asked for last.
    owner().GetApi().Get(owner().AppPath("/keys"), std::move(query),
                         [this](const ApiResult& r) { OnPage(r); }, Alive(), ListLoad());
  }

  // A failure, whatever its body carries, and a list that is no list keep the rows shown.
  void OnPage(const ApiResult& r) {
    loading = false;
    const json::Value& list = r.data.Get("keys");
    // Gives an error text for a failed answer or a "keys" member that is no list, and empty
    // otherwise. On empty the rows are replaced.
    error = tabkit::ListAnswerError(r, list, "Failed to load keys");
    if (!error.empty()) return;
    rows = list;
    // Without "total" in the answer the dashboard's "keys_count" stands in, so the header and
    // pager still have a count.
    const int64_t answered = r.data.Get("total").AsInt(owner().Data().Get("keys_count").AsInt());
    total.Set(answered);
    // A total of 51 with no "pages" in the answer gives 3 pages.
    page_count = keys::PageCount(r.data, answered);
  }

  void DrawHeader() {
    DashboardScreen& d = owner();
    const ui::Theme& t = ui::GetTheme();
    const bool may_generate = d.HasPermission("can_generate_keys");
    // Width reserved on the header's right for the 30-wide refresh icon, the export button and,
    // when allowed, the Generate button with its spacing.
    float actions = d.ExportButtonWidth(true) + 30;
    if (may_generate) actions += ui::CalcButtonWidth("Generate", 0xE710) + t.spacing;
    DrawListHeader("Keys", total.Text(" total"), actions);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // Refresh reloads the dashboard's manage data as well as this list, staying on the same
      // page.
      d.ReloadManage({});
      Load(page);
    }
    d.DrawExportMenu(true);
    if (may_generate && ui::Button("Generate", ui::ButtonVariant::Primary, 0xE710, 0, true)) {
      OpenGenerate();
    }
    ui::EndRow();
    ui::Spacing(4);
  }

  void DrawSearchRow() {
    ui::BeginRow(ui::GetTheme().control_height);
    ui::TextInputOptions options;
    options.placeholder = "Search keys...";
    options.width = 360;
    options.icon = 0xE721;
    // Each edit only stamps the time, so the load waits for a pause in typing.
    if (ui::TextInput("##search", search, options)) search_edited_at = ui::Now();
    // A filter change loads page 1 at once, with no pause.
    if (ui::SegmentedControl("filter", FilterLabels(), filter, 380)) Load(1);
    ui::EndRow();
    // After 0.3 s without an edit the search loads page 1 once. Resetting the stamp to 0 keeps it
    // from firing again on the next frame.
    if (search_edited_at > 0 && ui::Now() - search_edited_at > kSearchQuiet) {
      search_edited_at = 0;
      Load(1);
    }
    // Asks for a frame when the pause ends, so the search fires even if no input arrives to cause
    // a redraw.
    if (search_edited_at > 0) ui::RequestRedrawIn(kSearchQuiet - (ui::Now() - search_edited_at));
    ui::Spacing(4);
  }

  void DrawList() {
    // The skeleton shows only when there are no rows yet. A reload over shown rows keeps showing
    // them.
    if (loading && rows.Empty()) {
      DrawSkeletonCards("Loading keys...", 1);
    } else if (!error.empty()) {
      bool retry = false;
      DrawErrorCard(error, &retry);
      // Retry loads the same page again.
      if (retry) Load(page);
    } else if (!loading && rows.Empty()) {
      ui::EmptyState(0xE8D7, "No keys found", "");
    }
    // The table still draws when there are rows, even under an error card, since OnPage keeps the
    // rows of a failed reload.
    if (rows.Empty()) return;
    DrawTable();
    // The pager writes the chosen page into page before returning true, and Load reads it from
    // there.
    if (ui::Pager("pager", &page, static_cast<int32_t>(page_count), total.OrNone())) {
      Load(page);
    }
  }

  void DrawTable() {
    const ui::Theme& t = ui::GetTheme();
    static const std::vector<ui::TableColumn> columns = {
        {"Key", -3, false, false},      {"Status", 120, false, false},
        {"Redeemed by", -2, false, false}, {"Expires", 150, false, false},
        {"", 56, false, false},
    };
    const float count = static_cast<float>(rows.Size());
    // Grows 44 per row plus 40, capped at the viewport height less 300, but not below 240 even on
    // a short viewport. 10 rows give 480.
    const float height =
        std::max(240.0f, std::min(count * 44 + 40, ui::GetViewportSize().y - 300));
    ui::BeginTable("keys", columns, static_cast<int32_t>(rows.Size()), height, 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& key = rows.At(static_cast<size_t>(i));
      const std::string text = keys::KeyText(key);
      ui::TableRowKey(text);
      ui::TableNextColumn();
      ui::TableCellCopyable("key", text, t.text, kFontMono);
      ui::TableNextColumn();
      DrawStatusBadge(keys::StatusLabel(key));
      ui::TableNextColumn();
      const std::string by = keys::RedeemerName(key);
      ui::TableCellCopyable("by", by.empty() ? kEmDash : by, t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell(keys::ExpiresCell(key), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rowmenu");
      }
      if (ui::BeginPopup("rowmenu", 220, 340)) {
        DrawRowMenu(key);
        ui::EndPopup();
      }
      // Clicking a row opens the same details dialog as OpenDialog("details").
      if (ui::TableRowClicked()) {
        detail = key;
        detail_open = true;
      }
    }
    ui::EndTable();
  }

  void DrawRowMenu(const json::Value& key) {
    DashboardScreen& d = owner();
    const std::string id = key.Get("id").ToString();
    const bool banned = keys::IsBanned(key);
    const bool hard = key.Get("hard_banned").AsBool();
    const bool redeemed = keys::IsRedeemed(key);
    const bool may_ban = d.HasPermission("can_ban_keys");
    if (ui::MenuItem("Copy key", 0xE8C8, false, true)) {
      ui::CopyToClipboard(keys::KeyText(key), "Key copied");
    }
    const std::string user = keys::RedeemerName(key);
    if (!user.empty() && ui::MenuItem("Copy user", 0xE77B, false, true)) {
      ui::CopyToClipboard(user, "Copied");
    }
    // For a hard-banned key, unban is open only to the owner or to holders of the hard-unban
    // right. Others see a disabled "Hard banned" item.
    if (may_ban && hard) {
      if (d.rights.is_owner || d.HasPermission("can_unban_hard_banned_keys")) {
        if (ui::MenuItem("Unban (hard)", 0xE785, false, true)) OpenUnban(id, true);
      } else {
        ui::MenuItem("Hard banned", 0xE72E, false, false);
      }
    } else if (may_ban && banned) {
      if (ui::MenuItem("Unban", 0xE785, false, true)) OpenUnban(id, false);
    } else if (may_ban && ui::MenuItem("Ban", 0xE733, false, true)) {
      OpenBan(key, false);
    }
    // Ban & replace needs only its own right, not can_ban_keys, and is hidden once the key is
    // banned.
    if (!banned && d.HasPermission("can_ban_replace_keys") &&
        ui::MenuItem("Ban & replace", 0xE895, false, true)) {
      OpenBan(key, true);
    }
    if (d.HasAnyPermission({"can_edit_key_subscriptions", "can_edit_key_upgrade"})) {
      // A redeemed key shows a disabled edit item, matching OpenDialog's refusal of "edit" for
      // such a key.
      if (redeemed) {
        ui::MenuItem("Edit key (redeemed)", 0xE70F, false, false);
      } else if (ui::MenuItem("Edit key", 0xE70F, false, true)) {
        OpenModify(key);
      }
    }
    // A record read without the notes rights carries no note to edit: the list read again shows it.
    if (d.HasPermission("can_edit_key_notes") && key.Has("notes") &&
        ui::MenuItem("Edit note", 0xE8A5, false, true)) {
      OpenNote(key);
    }
    if (d.HasPermission("can_delete_keys")) {
      ui::Separator();
      if (ui::MenuItem("Delete", 0xE74D, true, true)) {
        // The id for the request and the text for the question are taken now, so the confirmation
        // still names this key after a reload changes rows.
        delete_id = id;
        delete_key = keys::KeyText(key);
        delete_open = true;
      }
    }
  }

  void DrawModals() {
    if (detail_open) DrawDetails();
    if (generate_open) DrawGenerate();
    if (edit_dialog.open) DrawModify();
    if (note_dialog.open) DrawNote();
    if (ban_dialog.open) DrawBan();
    if (replacement_open) DrawReplacement();
    DrawConfirmations();
  }

  // A request's answer that changes the list: the toast, and the current page again.
  void AfterChange(const ApiResult& r, const char* success, const char* failure, bool counts) {
    r.Toast(success, failure);
    if (!r.ok) return;
    if (counts) owner().ReloadManage({});
    Load(page);
  }

  // [SECTION] generate and import ---------------------------------------------------------------

  void OpenGenerate() {
    // Each opening, including "Generate more", resets the form, the grant and any earlier result
    // or import check.
    gen_pattern = "****-****-****-****";
    gen_count = 1;
    gen_case = "mixed";
    grant = keys::Grant{};
    // A null result makes DrawGenerate show the form. An array shows the result view.
    generated = json::Value();
    generation_hash.clear();
    gen_mode = 0;
    paste_text.clear();
    paste_unique = paste_duplicates = 0;
    // With no text checked, the first import click runs a dry-run check.
    checked_text.reset();
    import_report = json::Value();
    generate_open = true;
  }

  // Token counts beside subscription names, for a collaborator whose tokens are limited.
  std::function<std::string(const std::string&)> TokenBadge(const char* member) {
    DashboardScreen& d = owner();
    if (d.rights.is_owner || d.rights.flags.Get("unlimited_tokens").AsBool()) return {};
    // The flags are read when each badge is drawn, so a reload of rights shows the latest counts.
    return [this, member](const std::string& name) {
      const int64_t n = owner().rights.flags.Get(member).Get(name).AsInt();
      return StrFormat("(%lld)", static_cast<long long>(n));
    };
  }

  void DurationInput(std::string* unit, int64_t* value) {
    ui::BeginRow(ui::GetTheme().control_height);
    ui::ComboString("##durtype", *unit, UnitValues(), &UnitLabels(), 160);
    if (*unit != "lifetime") ui::InputInt("##durval", *value, 120);
    ui::EndRow();
  }

  void DrawTokenNote() {
    DashboardScreen& d = owner();
    if (d.rights.is_owner) return;
    const ui::Theme& t = ui::GetTheme();
    if (d.rights.flags.Get("unlimited_tokens").AsBool()) {
      ui::TextStyled("Unlimited tokens", t.success, kFontRegular, t.font_size);
    } else {
      ui::TextStyled("Token-limited \xE2\x80\x94 available tokens shown per subscription", t.warning,
                     kFontRegular, t.font_size);
    }
    ui::Spacing(4);
  }

  void DrawGrantSection() {
    // The type names are read each frame, so types added by a dashboard reload appear while the
    // dialog is open.
    const std::vector<std::string> names = owner().SubscriptionNames();
    ui::FieldLabel("Subscriptions");
    CheckboxList("subs", names, &grant.subscriptions, "No subscription types defined",
                 TokenBadge("subscription_tokens"));
    ui::FieldLabel("Grant duration");
    DurationInput(&grant.unit, &grant.value);
    ui::Spacing(4);
    ui::Checkbox("Upgrade only (requires existing subscription)", grant.upgrade_only);
    // The required list shows only while upgrade-only is ticked. Its ticks stay in grant when the
    // box is unticked.
    if (grant.upgrade_only) {
      ui::Spacing(4);
      // "ALL" here and "all" in the editor only change the caption's wording.
      DrawRequirementRow("reqmode", &grant.require_all, "ALL");
      CheckboxList("reqsubs", names, &grant.required, "No subscription types defined",
                   TokenBadge("upgrade_tokens"));
    }
    ui::TextInputOptions notes;
    notes.placeholder = "Stored on every generated key";
    ui::TextField("Notes (optional)", grant.notes, notes);
  }

  static void DrawRequirementRow(const char* id, int* require_all, const char* all_word) {
    ui::BeginRow(ui::GetTheme().control_height);
    ui::SegmentedControl(id, RequirementLabels(), *require_all, 160);
    ui::Caption(*require_all == 1
                    ? StrFormat("Customer must have %s of these to redeem", all_word)
                    : std::string("Customer must have at least one of these to redeem"));
    ui::EndRow();
  }

  void DrawGenerate() {
    if (!ui::BeginModal("generate", "Generate keys", &generate_open, 680)) return;
    // The result view needs an array. OnGenerated may store a value of another kind, which keeps
    // the form shown.
    if (generated.kind == json::Kind::Array) {
      DrawGenerateResult();
    } else {
      DrawGenerateForm();
    }
    ui::EndModal();
  }

  void DrawGenerateForm() {
    DrawTokenNote();
    // Switching between Random and Paste discards a finished check, so the next import is checked
    // again.
    if (ui::SegmentedControl("genmode", ModeLabels(), gen_mode, 260)) {
      checked_text.reset();
      import_report = json::Value();
    }
    ui::Spacing(4);
    if (gen_mode == 1) {
      DrawPasteSection();
    } else {
      ui::BeginColumns(2, -1, nullptr);
      ui::TextInputOptions pattern;
      pattern.placeholder = "****-****-****-****";
      pattern.autofocus = true;
      pattern.monospace = true;
      ui::TextField("Key pattern", gen_pattern, pattern);
      ui::NextColumn();
      ui::FieldLabel("Count");
      // Any count may be typed. GenerateBody sends a count below 1 as 1.
      ui::InputInt("##count", gen_count, 0);
      ui::EndColumns();
      ui::BeginColumns(2, -1, nullptr);
      ui::FieldLabel("Case");
      ui::ComboString("##case", gen_case, CaseValues(), &CaseLabels(), 0);
      ui::NextColumn();
      ui::EndColumns();
    }
    DrawGrantSection();
    ui::BeginModalFooter();
    std::string label;
    if (busy) {
      label = gen_mode == 1 ? "Working..." : "Generating...";
    } else if (gen_mode == 1) {
      // After a check the button names the new keys it will import: 3 new keys give "Import 3 new
      // keys", and before a check it reads "Check & import".
      const int64_t n = keys::JsonCount(import_report, "new");
      label = checked_text ? StrFormat("Import %lld new key%s", static_cast<long long>(n),
                                       keys::Plural(n))
                           : "Check & import";
    } else {
      label = "Generate";
    }
    // The "##main" suffix keeps the button's id fixed while its label changes between busy,
    // checked and unchecked.
    if (ui::ModalFooterButton(label + "##main", ui::ButtonVariant::Primary, !busy)) Generate();
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) generate_open = false;
    ui::EndModalFooter();
  }

  void DrawGenerateResult() {
    const ui::Theme& t = ui::GetTheme();
    // An object import_report marks an import result. Generation leaves it null, as OpenGenerate
    // resets it.
    const bool imported = import_report.kind == json::Kind::Object;
    ui::TextStyled(StrFormat("%zu key(s) %s", generated.Size(), imported ? "imported" : "generated"),
                   t.success, kFontMedium, t.font_size);
    if (imported) DrawImportReport();
    if (!generation_hash.empty()) {
      ui::BeginRow(28);
      ui::TextStyled("Generation hash", t.text_faint, kFontRegular, t.font_size_small);
      ui::TextMono(generation_hash, t.text_muted);
      if (ui::IconButton("copyhash", 0xE8C8, "Copy hash", ui::kIconDefaultColour, 26)) {
        ui::CopyToClipboard(generation_hash, "Hash copied");
      }
      ui::EndRow();
    }
    ui::Spacing(4);
    // One text feeds the read-only box, Copy all and Save to file, so all three hold the same
    // keys.
    std::string texts = KeyTexts();
    ui::TextInputOptions list;
    list.read_only = true;
    list.multiline = true;
    list.height = 240;
    list.monospace = true;
    ui::TextInput("##generated", texts, list);
    ui::BeginModalFooter();
    if (ui::ModalFooterButton("Done", ui::ButtonVariant::Primary, true)) generate_open = false;
    if (ui::ModalFooterButton("Copy all", ui::ButtonVariant::Secondary, true)) {
      ui::CopyToClipboard(texts, "All keys copied to clipboard");
    }
    if (ui::ModalFooterButton("Save to file", ui::ButtonVariant::Secondary, true)) SaveKeys(texts);
    if (ui::ModalFooterButton("Generate more", ui::ButtonVariant::Secondary, true)) OpenGenerate();
    ui::EndModalFooter();
  }

  void SaveKeys(const std::string& texts) {
    // App "Demo" gives "Demo-<date text>.txt". KeysFileName replaces characters a file name cannot
    // hold.
    const std::string name =
        keys::KeysFileName(owner().app_name, FormatEpochTime(WallClockNow(), false));
    // The toast shows only when the dialog reports a save, so a cancelled dialog shows nothing.
    if (SaveFileDialog(name, texts, {{"Text files", "*.txt"}, {"All files", "*.*"}})) {
      ui::ShowToast("Keys exported", ui::kToastSuccess, 2);
    }
  }

  std::string KeyTexts() const {
    std::string out;
    for (size_t i = 0; i < generated.Size(); ++i) {
      // One key per line, with no trailing line end.
      if (i > 0) out += '\n';
      out += keys::KeyText(generated.At(i));
    }
    return out;
  }

  void Generate() {
    if (gen_mode == 1) {
      ImportKeys();
      return;
    }
    // The clamped count only feeds the toast when the answer lists no keys. The body gets
    // gen_count as typed and clamps it itself.
    const int64_t count = gen_count < 2 ? 1 : gen_count;
    busy = true;
    CallOpts opts;
    opts.timeout_ms = kGenerateTimeoutMs;
    owner().GetApi().Post(
        owner().AppPath("/keys"),
        keys::GenerateBody(grant, gen_count, gen_pattern, gen_case),
        [this, count](const ApiResult& r) { OnGenerated(r, count); }, Alive(), opts);
  }

  void OnGenerated(const ApiResult& r, int64_t count) {
    busy = false;
    if (!r.ok) {
      r.Toast("", "Failed to generate keys");
      return;
    }
    const json::Value& list = r.data.Get("keys");
    // "keys" is used when it is an array, else "generated_keys".
    generated = list.kind == json::Kind::Array ? list : r.data.Get("generated_keys");
    const int64_t n = generated.kind == json::Kind::Array || generated.kind == json::Kind::Object
                          ? static_cast<int64_t>(generated.Size())
                          : 0;
    // The first key's hash stands for the batch and is shown with a copy button.
    generation_hash = n > 0 ? generated.At(0).Get("generation_hash").AsString() : std::string();
    // With no keys in the answer, the toast reports the count asked for: 0 typed gives "Generated
    // 1 key".
    const int64_t shown = n > 0 ? n : count;
    ui::ShowToast(StrFormat("Generated %lld key%s", static_cast<long long>(shown), keys::Plural(shown)),
                  ui::kToastSuccess, 4);
    // Generation adds keys, so the dashboard counts reload and the list goes back to page 1.
    owner().ReloadManage({});
    Load(1);
  }

  void DrawPasteSection() {
    ui::FieldLabel("Keys to import (one per line)");
    ui::TextInputOptions paste;
    paste.placeholder = "Paste keys here \xE2\x80\x94 commas and spaces also work";
    paste.multiline = true;
    paste.autofocus = true;
    paste.height = 180;
    paste.monospace = true;
    // Counts are recomputed only when the text changes, not on every frame.
    if (ui::TextInput("##paste", paste_text, paste)) OnPasteChanged();
    if (paste_unique > 0) {
      std::string caption = StrFormat("%lld unique key%s", static_cast<long long>(paste_unique),
                                      keys::Plural(paste_unique));
      if (paste_duplicates > 0) {
        caption += StrFormat(" \xC2\xB7 %lld duplicate%s in paste",
                             static_cast<long long>(paste_duplicates),
                             keys::Plural(paste_duplicates));
      }
      ui::Caption(caption);
    } else {
      ui::Caption("Checked against existing keys (case-insensitive) before anything is saved");
    }
    if (import_report.kind == json::Kind::Object) {
      ui::Spacing(4);
      DrawImportReport();
    }
    ui::Spacing(4);
  }

  void OnPasteChanged() {
    const keys::PasteCount count = keys::CountPastedKeys(paste_text);
    paste_unique = count.unique;
    paste_duplicates = count.duplicates;
    // An edit after a check voids it, so the next click checks the new text instead of importing
    // it unchecked.
    if (checked_text && *checked_text != paste_text) {
      checked_text.reset();
      import_report = json::Value();
    }
  }

  void ImportKeys() {
    // paste_unique counts only tokens of 4 to 128 bytes, so a paste of short tokens alone is
    // refused here without a request.
    if (paste_unique == 0) {
      ui::ShowToast("Paste at least one key to import", ui::kToastError, 4);
      return;
    }
    // The text is unchanged since a check that found skipped keys, so this click is the user's
    // confirmation and imports for real.
    if (checked_text && *checked_text == paste_text) {
      SendImport(keys::ImportBody(grant, paste_text, false));
      return;
    }
    json::Value body = keys::ImportBody(grant, paste_text, true);
    busy = true;
    CallOpts opts;
    opts.timeout_ms = kGenerateTimeoutMs;
    // The body and the checked text are captured by value, so an edit while the check is out does
    // not change what is recorded as checked.
    owner().GetApi().Post(
        owner().AppPath("/keys"), body,
        [this, body, text = paste_text](const ApiResult& r) mutable { OnChecked(r, body, text); },
        Alive(), opts);
  }

  void OnChecked(const ApiResult& r, json::Value body, const std::string& text) {
    busy = false;
    // The report is kept even on failure, so DrawImportReport can show what the service returned.
    import_report = r.data.Get("import_report");
    if (!r.ok) {
      r.Toast("", "Failed to check keys");
      return;
    }
    const int64_t fresh = keys::JsonCount(import_report, "new");
    const int64_t skipped = keys::JsonCount(import_report, "invalid") +
                            keys::JsonCount(import_report, "prefix_mismatch") +
                            keys::JsonCount(import_report, "conflicts");
    // With no new keys nothing is imported and no text is recorded, so the next click checks
    // again.
    if (fresh == 0) {
      ui::ShowToast("No new keys to import \xE2\x80\x94 every key already exists or is invalid",
                    ui::kToastError, 4);
      return;
    }
    // Skipped keys need a second click. Recording the text lets ImportKeys send at once next time,
    // as long as the text is unchanged.
    if (skipped > 0) {
      checked_text = text;
      ui::ShowToast(StrFormat("%lld key%s will be skipped \xE2\x80\x94 review, then click Import",
                              static_cast<long long>(skipped), keys::Plural(skipped)),
                    ui::kToastWarning, 4);
      return;
    }
    // A check with nothing skipped imports at once: the same body, with dry_run turned off.
    body.Set("dry_run", false);
    SendImport(body);
  }

  void SendImport(const json::Value& body) {
    busy = true;
    CallOpts opts;
    opts.timeout_ms = kGenerateTimeoutMs;
    owner().GetApi().Post(
        owner().AppPath("/keys"), body, [this](const ApiResult& r) { OnImported(r); }, Alive(),
        opts);
  }

  void OnImported(const ApiResult& r) {
    busy = false;
    // Cleared in every case, so a retry after a failure checks the text again.
    checked_text.reset();
    import_report = r.data.Get("import_report");
    if (!r.ok) {
      r.Toast("", "Failed to import keys");
      return;
    }
    const json::Value& list = r.data.Get("keys");
    // An answer without a key array stores an empty array, so the result view still opens and
    // reads "0 key(s) imported".
    generated = list.kind == json::Kind::Array ? list : json::Value::FromStringList({});
    generation_hash =
        generated.Size() > 0 ? generated.At(0).Get("generation_hash").AsString() : std::string();
    const int64_t n = static_cast<int64_t>(generated.Size());
    ui::ShowToast(StrFormat("Imported %lld key%s", static_cast<long long>(n), keys::Plural(n)),
                  ui::kToastSuccess, 4);
    owner().ReloadManage({});
    Load(1);
  }

  void DrawImportReport() {
    if (import_report.kind != json::Kind::Object) return;
    const ui::Theme& t = ui::GetTheme();
    // The new-key line shows only in the form, before an import. The result view has its own
    // heading.
    if (generated.kind != json::Kind::Array) {
      const int64_t n = keys::JsonCount(import_report, "new");
      ui::TextStyled(StrFormat("%lld new key%s", static_cast<long long>(n), keys::Plural(n)),
                     t.success, kFontMedium, t.font_size);
    }
    struct Line {
      const char* member;
      const char* text;
      Color colour;
    };
    const Line lines[] = {
        {"conflicts", "already exist \xE2\x80\x94 skipped", t.danger},
        {"prefix_mismatch", "outside your key prefix \xE2\x80\x94 skipped", t.danger},
        {"invalid", "invalid (4-128 chars, no spaces) \xE2\x80\x94 skipped", t.warning},
        {"duplicates", "duplicated in paste \xE2\x80\x94 imported once", t.text_faint},
    };
    // Each category with members gets a count line and a read-only list. An object member is
    // counted but lists no text, since only arrays are joined.
    for (const Line& line : lines) {
      const int64_t n = keys::JsonCount(import_report, line.member);
      if (n == 0) continue;
      ui::Spacing(2);
      ui::TextStyled(StrFormat("%lld %s", static_cast<long long>(n), line.text), line.colour,
                     kFontRegular, t.font_size);
      const json::Value& list = import_report.Get(line.member);
      std::string text;
      size_t count = 0;
      if (list.kind == json::Kind::Array) {
        for (size_t i = 0; i < list.Size(); ++i) {
          if (i > 0) text += '\n';
          text += list.At(i).AsString();
        }
        count = list.Size();
      }
      ui::TextInputOptions box;
      box.read_only = true;
      box.multiline = true;
      box.monospace = true;
      // The box grows 22 per entry plus 12, up to 110: 3 entries give 78.
      box.height = std::min(110.0f, static_cast<float>(count) * 22 + 12);
      ui::TextInput(std::string("##rep_") + line.member, text, box);
    }
  }

  // [SECTION] one key ---------------------------------------------------------------------------

  void DrawDetails() {
    DashboardScreen& d = owner();
    const ui::Theme& t = ui::GetTheme();
    if (!ui::BeginModal("detail", "Key details", &detail_open, 620)) return;
    const std::string text = keys::KeyText(detail);
    ui::BeginRow(30);
    ui::TruncatedText("keytext", text, t.text, kFontMono, t.font_size - 1);
    if (ui::IconButton("copy", 0xE8C8, "Copy key", ui::kIconDefaultColour, 26)) {
      ui::CopyToClipboard(text, "Key copied");
    }
    DrawStatusBadge(keys::StatusLabel(detail));
    ui::EndRow();
    ui::Spacing(4);
    ui::BeginColumns(2, -1, nullptr);
    DrawKeyValue("Created", FormatTime(detail.Get("created_at"), true), false, false);
    DrawKeyValue("Redeemed", FormatTime(detail.Get("redeemed_at"), true), false, false);
    const std::string by = keys::RedeemerName(detail);
    DrawKeyValue("Redeemed by", by.empty() ? kEmDash : by, false, true);
    const json::Value& expires = detail.Get("expires_at");
    DrawKeyValue("Expires",
                 expires.kind == json::Kind::Null ? std::string("Never") : FormatTime(expires, true),
                 false, false);
    ui::NextColumn();
    DrawKeyValue("Generation hash", FirstNonEmpty({detail.Get("generation_hash").AsString(), kEmDash}),
                 true, true);
    DrawKeyValue("Created by",
                 FirstNonEmpty({detail.Get("created_by_username").AsString(),
                                detail.Get("created_by").ToString(), kEmDash}),
                 false, true);
    DrawKeyValue("Duration", keys::DurationText(detail), false, false);
    // What the record was read without is not shown as "No" or "None", even once the right is held.
    if (d.HasAnyPermission({"can_view_key_upgrade", "can_edit_key_upgrade"}) &&
        keys::CarriesUpgradeRule(detail)) {
      DrawKeyValue("Upgrade only", detail.Get("upgrade_only").AsBool() ? "Yes" : "No", false, false);
    }
    ui::EndColumns();
    const std::string& notes = detail.Get("notes").AsString();
    // The note shows only to holders of a notes right, and only when it is not empty.
    if (d.HasAnyPermission({"can_view_key_notes", "can_edit_key_notes"}) && !notes.empty()) {
      ui::FieldLabel("Key note");
      ui::TextWrapped(notes, t.text, t.font_size, kFontRegular);
    }
    const std::string detail_ban_note = keys::BanNote(detail);
    if (!detail_ban_note.empty()) {
      ui::FieldLabel("Ban note");
      ui::TextWrapped(detail_ban_note, t.danger, t.font_size, kFontRegular);
    }
    const std::string& replaced = detail.Get("replaced_by_key").AsString();
    if (!replaced.empty()) {
      ui::FieldLabel("Replaced by");
      ui::BeginRow(28);
      ui::TruncatedText("reptext", replaced, t.success, kFontMono, t.font_size - 1);
      if (ui::IconButton("copyrep", 0xE8C8, "Copy", ui::kIconDefaultColour, 26)) {
        ui::CopyToClipboard(replaced, "Key copied");
      }
      ui::EndRow();
    }
    // Badges need both the right and the member. Has keeps a list the record was read without from
    // showing as "None".
    if (d.HasAnyPermission({"can_view_key_subscriptions", "can_edit_key_subscriptions"}) &&
        detail.Has("subscription_types")) {
      DrawSubscriptionBadges(detail.Get("subscription_types").AsStringList());
    }
    ui::BeginModalFooter();
    if (ui::ModalFooterButton("Close", ui::ButtonVariant::Secondary, true)) detail_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  static void DrawSubscriptionBadges(const std::vector<std::string>& names) {
    ui::FieldLabel("Subscriptions");
    if (names.empty()) {
      ui::Caption("None");
      return;
    }
    tabkit::DrawBadgeRows(names);
  }

  // A note of another kind was not read: the dialog would show it empty and save that over it.
  void OpenNote(const json::Value& key) {
    tabkit::MemberReader in(key);
    std::string text = in.Text("notes");
    if (!in.AllRead()) {
      ui::ShowToast(kUnexpectedAnswer, ui::kToastError, 4);
      return;
    }
    // The id is taken when the dialog opens, so the save goes to this key even if the list reloads
    // meanwhile.
    note_id = key.Get("id").ToString();
    note_text = std::move(text);
    note_dialog.Open();
  }

  void DrawNote() {
    if (!ui::BeginModal("note", "Key note", &note_dialog.open, 520)) return;
    ui::TextInputOptions options;
    options.placeholder = "Note for this key";
    options.multiline = true;
    options.autofocus = true;
    options.height = 120;
    ui::TextInput("##note", note_text, options);
    // The dialog stays until the service has the note, so that a failure loses nothing typed.
    if (ui::SaveCancelFooter(note_dialog.busy, &note_dialog.open)) SaveNote();
    ui::EndModal();
  }

  void SaveNote() {
    json::Value body = json::Value::Object();
    // The note is trimmed, so a note of only spaces is sent as empty.
    body.Set("notes", Trim(note_text));
    // The ticket taken here is handed back to Answered with the result of this request.
    const uint64_t ticket = note_dialog.Send();
    owner().GetApi().Put(
        owner().AppPath(keys::KeyPath(note_id, "/notes")), body,
        [this, ticket, id = note_id, sent = body](const ApiResult& r) {
          note_dialog.Answered(ticket, r.ok);
          // HoldSaved runs before AfterChange's reload, so the row shows the saved values until
          // the new page arrives.
          if (r.ok) HoldSaved(id, sent, r.data.Get("key"));
          AfterChange(r, "Note updated", "Failed to update note", false);
        },
        Alive());
  }

  // The key's row holds what a save of it stored until the page is read again (AfterChange),
  // which ends a read sent before the save.
  void HoldSaved(const std::string& id, const json::Value& sent, const json::Value& answered) {
    // The row is found by comparing ids as text.
    tabkit::HoldSaved(
        &rows, [&id](const json::Value& key) { return key.Get("id").ToString() == id; }, sent,
        answered);
  }

  // The record lacks what the rights it was read under did not show, whatever a reload has
  // granted since: the editor offers and sends what the rights of this moment allow of what the
  // record carries, and keeps to that until it closes, whatever a reload grants or takes meanwhile
  // (the service refuses what is no longer allowed, and the editor keeps the edit).
  // A part with a member not read is neither offered nor sent: the user is told so, and with
  // nothing left to change the editor does not open.
  void OpenModify(const json::Value& key) {
    const DashboardScreen& d = owner();
    // Filled against the current type names, so names the key holds outside them go to the missing
    // lists.
    edit = keys::EditFromRecord(key, d.SubscriptionNames());
    const keys::KeyEditRights held = {d.HasPermission("can_edit_key_subscriptions"),
                                      d.HasPermission("can_edit_key_upgrade")};
    edit_rights = keys::EditableParts(key, held);
    // True when the user may edit a part whose members could not all be read.
    const bool unread = (held.subscriptions && !edit.read.subscriptions) ||
                        (held.upgrade && !edit.read.upgrade);
    if (unread) ui::ShowToast(kUnexpectedAnswer, ui::kToastError, 4);
    // The editor opens with whatever part remains. Only when every held part is unread does it
    // stay closed, after the toast.
    if (unread && !edit_rights.subscriptions && !edit_rights.upgrade) return;
    edit_dialog.Open();
  }

  void DrawModify() {
    DashboardScreen& d = owner();
    if (!ui::BeginModal("modify", "Edit key", &edit_dialog.open, 620)) return;
    const std::vector<std::string> known = d.SubscriptionNames();
    // Each list offers the types plus the undefined names its own field holds, marked.
    using LabelFor = std::function<std::string(const std::string&)>;
    // Returns an empty function for a list with no missing names, so nothing is marked. Otherwise
    // each name outside the types gets "(no longer defined)".
    const auto label_for = [&known](const std::vector<std::string>& missing) {
      if (missing.empty()) return LabelFor();
      // Captures known by reference, which holds because CheckboxList uses the function within
      // this draw call.
      return LabelFor([&known](const std::string& name) {
        const bool defined = std::find(known.begin(), known.end(), name) != known.end();
        return defined ? std::string() : std::string("(no longer defined)");
      });
    };
    if (edit_rights.subscriptions) {
      ui::FieldLabel("Subscriptions");
      CheckboxList("msubs", WithMissing(known, edit.missing_subscriptions), &edit.subscriptions,
                   "No subscription types configured", label_for(edit.missing_subscriptions));
      ui::FieldLabel("Grant duration");
      DurationInput(&edit.unit, &edit.value);
    }
    if (edit_rights.upgrade) {
      ui::Spacing(4);
      ui::Checkbox("Upgrade only", edit.upgrade_only);
      if (edit.upgrade_only) {
        ui::Spacing(4);
        DrawRequirementRow("mreqmode", &edit.require_all, "all");
        CheckboxList("mreqsubs", WithMissing(known, edit.missing_required), &edit.required,
                     "No subscription types configured", label_for(edit.missing_required));
      }
    }
    if (ui::SaveCancelFooter(edit_dialog.busy, &edit_dialog.open)) SaveModify();
    ui::EndModal();
  }

  void SaveModify() {
    // The body follows edit_rights as fixed when the editor opened, so a rights reload while it is
    // open does not change what is sent.
    const uint64_t ticket = edit_dialog.Send();
    json::Value body = keys::EditBody(edit, edit_rights);
    owner().GetApi().Put(
        owner().AppPath(keys::KeyPath(edit.id, "")), body,
        [this, ticket, id = edit.id, sent = body](const ApiResult& r) {
          edit_dialog.Answered(ticket, r.ok);
          if (r.ok) HoldSaved(id, sent, r.data.Get("key"));
          AfterChange(r, "Key updated", "Failed to update key", false);
        },
        Alive());
  }

  // [SECTION] moderation ------------------------------------------------------------------------

  void DrawKeyOperations() {
    ui::BeginCard("keyops", 0, -1);
    ui::Heading("Key operations");
    ui::BeginRow(ui::GetTheme().control_height);
    ui::TextInputOptions hash;
    hash.placeholder = "Generation hash, e.g. a1b2c3d4";
    hash.width = 300;
    hash.monospace = true;
    ui::TextInput("##hash", hash_text, hash);
    ui::Checkbox("Only unredeemed", hash_only_unredeemed);
    // Disabled for a blank hash and while a delete by hash is out.
    const bool can = !Trim(hash_text).empty() && !hash_busy;
    if (ui::Button("Delete by hash", ui::ButtonVariant::DangerGhost, 0xE74D, 0, can)) {
      // Only opens the confirmation. DrawConfirmations sends the request.
      hash_delete_open = true;
    }
    ui::EndRow();
    ui::EndCard();
    ui::Spacing(4);
  }

  void OpenBan(const json::Value& key, bool replace) {
    // The id is for the path. The key text and whether it was redeemed shape the question's
    // wording.
    ban_id = key.Get("id").ToString();
    ban_key = keys::KeyText(key);
    ban_replace = replace;
    ban_has_user = keys::IsRedeemed(key);
    // The note is cleared on each opening, but kept across a failed send.
    ban_note.clear();
    ban_dialog.Open();
  }

  void OpenUnban(const std::string& id, bool hard) {
    unban_id = id;
    unban_hard = hard;
    unban_open = true;
  }

  void DrawBan() {
    const char* title = ban_replace ? "Ban & replace" : "Ban key";
    if (!ui::BeginModal("ban", title, &ban_dialog.open, 500)) return;
    ui::TextWrappedMuted(keys::BanMessage(ban_replace, ban_has_user, ban_key));
    ui::TextInputOptions note;
    note.placeholder = "Reason";
    ui::TextField("Note (optional)", ban_note, note);
    ui::BeginModalFooter();
    // Kept open until the answer: a failure leaves the note for another try.
    const char* label = ban_replace ? "Ban & replace##confirm" : "Ban##confirm";
    if (ui::ModalFooterButton(ban_dialog.busy ? "Working...##confirm" : label,
                              ui::ButtonVariant::Danger, !ban_dialog.busy)) {
      SendBan();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) {
      ban_dialog.open = false;
    }
    ui::EndModalFooter();
    ui::EndModal();
  }

  void SendBan() {
    // replace is captured so that a later change of ban_replace does not relabel this answer.
    const bool replace = ban_replace;
    const uint64_t ticket = ban_dialog.Send();
    owner().GetApi().Post(
        owner().AppPath(keys::KeyPath(ban_id, replace ? "/ban-replace" : "/ban")),
        keys::BanBody(replace, ban_note),
        [this, replace, ticket](const ApiResult& r) {
          ban_dialog.Answered(ticket, r.ok);
          OnBanned(r, replace);
        },
        Alive());
  }

  void OnBanned(const ApiResult& r, bool replace) {
    if (!r.ok) {
      r.Toast("", replace ? "Failed to ban & replace key" : "Failed to ban key");
      return;
    }
    ui::ShowToast(replace ? "Key hard-banned & replacement generated" : "Key banned",
                  ui::kToastSuccess, 4);
    // An object "banned_customer" means the service banned the redeemer too, which earns a second
    // toast.
    if (r.data.Get("banned_customer").kind == json::Kind::Object) {
      ui::ShowToast(replace ? "User also hard-banned" : "User also banned", ui::kToastSuccess, 4);
    }
    if (replace) {
      // Falls back to "Unknown" when the answer lacks the key, so the dialog has text to show.
      replacement_key = FirstNonEmpty({r.data.Get("replacement_key").Get("key").AsString(), "Unknown"});
      replacement_open = true;
      // Only ban and replace reloads the dashboard counts, as it adds a key.
      owner().ReloadManage({});
    }
    Load(page);
  }

  void DrawReplacement() {
    if (!ui::BeginModal("replacement", "Replacement key generated", &replacement_open, 480)) return;
    ui::BeginRow(30);
    ui::TextMono(replacement_key, ui::GetTheme().text);
    ui::EndRow();
    ui::BeginModalFooter();
    if (ui::ModalFooterButton("Copy", ui::ButtonVariant::Primary, true)) {
      ui::CopyToClipboard(replacement_key, "Replacement key copied to clipboard");
      replacement_open = false;
    }
    if (ui::ModalFooterButton("Close", ui::ButtonVariant::Secondary, true)) {
      replacement_open = false;
    }
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawConfirmations() {
    // A result of 1 means the user confirmed. Any other value sends nothing.
    if (ui::ConfirmModal("unban", &unban_open, "Unban key",
                         unban_hard ? "This key was hard-banned via Ban & Replace. Unban it?"
                                    : "Unban this license key?",
                         "Unban", false, "") == 1) {
      json::Value body = json::Value::Object();
      // Unbanning sends an empty note in the body.
      body.Set("note", "");
      owner().GetApi().Delete(
          owner().AppPath(keys::KeyPath(unban_id, "/ban")), std::move(body),
          [this](const ApiResult& r) {
            r.Toast("Key unbanned", "Failed to unban key");
            if (!r.ok) return;
            if (r.data.Get("unbanned_customer").kind == json::Kind::Object) {
              ui::ShowToast("User also unbanned", ui::kToastSuccess, 4);
            }
            // Unban reloads only the current page, not the dashboard counts.
            Load(page);
          },
          Alive());
    }
    if (ui::ConfirmModal("delete", &delete_open, "Delete key", keys::DeleteMessage(delete_key),
                         "Delete", true, "") == 1) {
      // counts is true because deleting a key changes the dashboard's key counts.
      owner().GetApi().Delete(
          owner().AppPath(keys::KeyPath(delete_id, "")), json::Value::Object(),
          [this](const ApiResult& r) { AfterChange(r, "Key deleted", "Failed to delete key", true); },
          Alive());
    }
    if (ui::ConfirmModal("byhash", &hash_delete_open, "Delete keys",
                         keys::DeleteByHashMessage(hash_text, hash_only_unredeemed), "Delete", true,
                         "") == 1) {
      DeleteByHash();
    }
  }

  void DeleteByHash() {
    hash_busy = true;
    owner().GetApi().Post(
        owner().AppsPath("/keys/delete-by-hash"),
        keys::DeleteByHashBody(hash_text, hash_only_unredeemed),
        [this](const ApiResult& r) {
          hash_busy = false;
          if (!r.ok) {
            r.Toast("", "Failed to delete keys");
            return;
          }
          // The service's message is preferred. Otherwise the text is built from "deleted_count",
          // for example "Deleted 4 key(s)".
          const std::string text =
              !r.message.empty()
                  ? r.message
                  : StrFormat("Deleted %lld key(s)",
                              static_cast<long long>(r.data.Get("deleted_count").AsInt()));
          ui::ShowToast(text, ui::kToastSuccess, 4);
          // The hash is cleared only on success, so a failure leaves it in place for a retry.
          hash_text.clear();
          owner().ReloadManage({});
          Load(page);
        },
        Alive());
  }

  // List.
  json::Value rows;
  ListTotal total;
  int32_t page = 1;
  int64_t page_count = 1;
  // Index into kKeyFilterValues and FilterLabels.
  int filter = 0;
  bool loading = false;
  std::string error;
  std::string search;
  // Time of the last search edit. 0 means no search is pending.
  double search_edited_at = 0;
  // Details.
  json::Value detail;
  bool detail_open = false;
  // Generate and import.
  bool generate_open = false;
  // Shared by generate, check and import. It disables the main button while any of them is out.
  bool busy = false;
  std::string gen_pattern;
  std::string gen_case;
  int64_t gen_count = 1;
  keys::Grant grant;
  std::string generation_hash;
  // Null until a generate or import succeeds. An array switches the dialog to its result view.
  json::Value generated;
  int gen_mode = 0;
  std::string paste_text;
  int64_t paste_unique = 0;
  int64_t paste_duplicates = 0;
  // The paste text of a check that found skipped keys. Set means the next click imports it without
  // another check.
  std::optional<std::string> checked_text;
  // Null, or the object report of the last check or import.
  json::Value import_report;
  // Editor and note.
  tabkit::DialogRequest edit_dialog;
  keys::KeyEdit edit;
  // The parts offered and sent, fixed when the editor opens.
  keys::KeyEditRights edit_rights;
  tabkit::DialogRequest note_dialog;
  std::string note_id;
  std::string note_text;
  // Moderation.
  tabkit::DialogRequest ban_dialog;
  bool ban_replace = false;
  bool ban_has_user = false;
  std::string ban_id;
  std::string ban_key;
  std::string ban_note;
  bool replacement_open = false;
  std::string replacement_key;
  bool unban_open = false;
  bool unban_hard = false;
  std::string unban_id;
  bool delete_open = false;
  std::string delete_id;
  std::string delete_key;
  std::string hash_text;
  bool hash_only_unredeemed = false;
  bool hash_delete_open = false;
  // Set while a delete by hash is out. It disables the button so the request is not sent twice.
  bool hash_busy = false;
};

}  // namespace

std::unique_ptr<Tab> MakeKeysTab(DashboardScreen& owner) { return std::make_unique<KeysTab>(owner); }

bool OpenKeysDialog(Tab& tab, std::string_view dialog) {
  // dynamic_cast gives null for another kind of tab, so the call returns false instead of opening
  // anything.
  auto* keys_tab = dynamic_cast<KeysTab*>(&tab);
  return keys_tab != nullptr && keys_tab->OpenDialog(dialog);
}
