/*
 * Runs one tab over either the app log or the audit log, chosen at construction. Load sends the
 * request and TakeLoad stores the answer in logs. It also builds sorted, a newest-first list of
 * pointers into logs, and marks the matches stale. On each frame, Draw runs in a fixed order: the
 * toolbar, UpdateMatches (recomputed only when the log, the filter or the search changed),
 * clamping the page, UpdateRows (rebuilt only when the matches or the page changed), the table,
 * the pager, and finally the detail dialog. The dialog works from its own copy of one entry.
 * OpenLogEntryDetail lets outside code open a row through OpenRow, which runs the same update
 * steps first.
 */
#include "tabs/logs/logs_tab.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "tabs/logs/log_events.h"
#include "tabs/logs/log_query.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"

namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";
constexpr uint32_t kGlyphRefresh = 0xE72C;
constexpr uint32_t kGlyphSearch = 0xE721;
constexpr uint32_t kGlyphEmpty = 0xE81C;

// Cells in DrawTable must be drawn in this column order; the audit layout adds Resource and By.
const std::vector<ui::TableColumn>& Columns(bool app) {
  static const std::vector<ui::TableColumn> app_columns = {
      {"Event", 160}, {"Description", -4}, {"Time", 170}};
  static const std::vector<ui::TableColumn> audit_columns = {
      {"Action", 100}, {"Resource", 130}, {"Description", -4}, {"By", -1}, {"Time", 170}};
  return app ? app_columns : audit_columns;
}

// The description with the name it is about as a link that copies the name; plain text when the
// name is not in it.
void DrawDescriptionCell(std::string_view description, std::string_view subject) {
  // Only the first occurrence becomes the link, and an empty subject always falls back to plain
  // text.
  const size_t at = subject.empty() ? std::string_view::npos : description.find(subject);
  if (at == std::string_view::npos) {
    ui::TableCellText(description);
    return;
  }
  // For example, "Created key for bob now" with subject "bob" splits into "Created key for ",
  // "bob" and " now".
  if (ui::TableCellLink("name", description.substr(0, at), subject,
                        description.substr(at + subject.size()), ui::GetTheme().text,
                        "Click to copy")) {
    ui::CopyToClipboard(subject, "Copied " + std::string(subject));
  }
}

void DrawUserCell(std::string_view text) {
  const Color muted = ui::GetTheme().text_muted;
  // A row without a user shows the dash in the muted colour and nothing to copy.
  if (text.empty()) {
    ui::TableCell(kEmDash, muted, kFontRegular);
    return;
  }
  if (ui::TableCellLink("by", "", text, "", muted, "Click to copy")) {
    ui::CopyToClipboard(text, "Copied " + std::string(text));
  }
}

// What one table row shows, made when its page comes up rather than in every frame.
struct RowView {
  // Valid only while logs holds the same answer; a reload bumps the generation so the rows are
  // rebuilt before use.
  const json::Value* entry = nullptr;  // into the tab's log
  std::string label;                   // app: the event's label; audit: the action
  Color color;
  std::string resource;  // audit
  std::string description;
  std::string subject;
  std::string by;  // audit
  std::string time;
};

class LogsTabBase final : public Tab {
 public:
  LogsTabBase(DashboardScreen& owner, bool app_log) : Tab(owner), app(app_log) {}

  void OnOpen() override { Load(); }

  // The order matters: the matches must be current before the page is clamped, and the page must
  // be clamped before the rows are built from it.
  void Draw() override {
    DashboardScreen& d = owner();
    DrawTabHeader(app ? "App Logs" : "Audit Logs",
                  app ? "Events from your client API (registrations, redemptions, bans)"
                      : "Changes made from the dashboard",
                  30);
    if (ui::IconButton("refresh", kGlyphRefresh, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // Refresh reloads the owner's data as well as this log.
      d.ReloadManage({});
      Load();
    }
    ui::EndRow();
    ui::Spacing(4);
    DrawToolbar();
    ui::Spacing(6);

    // A reload hides the log, and the dialog over it, until its answer; a failed one says so
    // above the log that was shown.
    if (loading) {
      // Returning here also skips DrawDetail, so an open dialog stays hidden until the answer
      // arrives.
      DrawSkeletonCards("Loading logs...", kSkeletonList);
      return;
    }
    bool retry = false;
    const bool ready = read.Ready("Loading logs...", &retry);
    // A retry asked for by the read's state sends the request again.
    if (retry) Load();
    if (!ready) return;
    UpdateMatches();
    if (matches.empty()) {
      ui::EmptyState(kGlyphEmpty, app ? "No app logs found" : "No audit logs found", "");
      return;
    }
    const int pages = LogPageCount(matches.size());
    // This keeps the page valid after the matches shrink; page 3 with 30 matches (2 pages) becomes
    // page 2.
    page = std::clamp(page, 1, pages);
    UpdateRows();
    DrawTable();
    int32_t shown = page;
    // The pager works on an int32_t copy, which is written back only when it reports a change.
    if (ui::Pager("pager", &shown, pages, static_cast<int64_t>(matches.size()))) page = shown;
    DrawDetail();
  }

  // The filter and the search of the toolbar.
  bool Matches(const json::Value& entry) {
    // The search text for each entry is written into the shared scratch buffer, so matching the
    // whole log reuses one allocation.
    return LogEntryMatches(entry, app, filter_index, search, scratch);
  }

  bool OpenRow(size_t row, bool with_json) {
    UpdateMatches();
    // Repeats Draw's update steps so the rows match the current filter, search and page even
    // before a frame has drawn them; row is an index within the current page.
    page = std::clamp(page, 1, LogPageCount(matches.size()));
    UpdateRows();
    if (row >= rows.size()) return false;
    OpenDetail(*rows[row].entry);
    show_json = with_json;
    return true;
  }

 private:
  void Load() {
    // Setting loading makes Draw show the placeholder instead of the log until TakeLoad runs.
    loading = true;
    read.Sent();
    owner().GetApi().Get(
        owner().AppPath(app ? "/app-logs" : "/audit-logs"), {},
        [this](const ApiResult& result) { TakeLoad(result); }, Alive(), ListLoad());
  }

  // A failure keeps the log that was shown, even when its body happens to carry a list, and so
  // does a log that is no list.
  void TakeLoad(const ApiResult& result) {
    // Cleared before the answer is checked, so a failed read shows its error above the log that
    // was already there.
    loading = false;
    const json::Value& list = result.data.Get("logs");
    if (!read.Take(result, list, app ? "Failed to load app logs" : "Failed to load audit logs")) {
      return;
    }
    logs = list;
    // sorted points into logs, so it must be rebuilt right after logs is assigned, before anything
    // reads it.
    sorted = SortByTimeDesc(logs, "timestamp");
    page = 1;
    // This forces UpdateMatches to run even when the filter and search are unchanged, because the
    // old matches point into the replaced log.
    matches_stale = true;
  }

  void DrawToolbar() {
    ui::BeginRow(0);
    ui::TextInputOptions options;
    options.placeholder = "Search logs...";
    options.width = 320;
    options.icon = kGlyphSearch;
    // Any edit to the search goes back to page 1, as does a new filter segment below.
    if (ui::TextInput("##search", search, options)) page = 1;
    if (ui::SegmentedControl("filter", LogFilterLabels(app), filter_index, app ? 560 : 340)) {
      page = 1;
    }
    ui::EndRow();
  }

  // The matching entries, worked out again only when the log, the filter or the search changed.
  void UpdateMatches() {
    // The whole search string is compared on every frame; a skipped update leaves matches and
    // matches_generation untouched.
    if (!matches_stale && filter_index == matched_filter && search == matched_search) return;
    matches_stale = false;
    matched_filter = filter_index;
    matched_search = search;
    // The new generation tells UpdateRows that its rows point at an older match list.
    ++matches_generation;
    matches.clear();
    for (const json::Value* entry : sorted) {
      if (Matches(*entry)) matches.push_back(entry);
    }
  }

  void UpdateRows() {
    if (rows_generation == matches_generation && rows_page == page) return;
    rows_generation = matches_generation;
    rows_page = page;
    // Page 2 with 30 matches gives begin 25 and end 30, so 5 rows; the page is clamped to at least
    // 1 beforehand, so begin never underflows.
    const size_t begin = static_cast<size_t>(page - 1) * kLogPageRows;
    const size_t end = std::min(begin + kLogPageRows, matches.size());
    // Resizing reuses the existing RowView strings instead of making new ones.
    rows.resize(end - begin);
    for (size_t i = begin; i < end; ++i) FillRow(rows[i - begin], *matches[i]);
  }

  void FillRow(RowView& row, const json::Value& entry) const {
    row.entry = &entry;
    row.time = FormatTime(entry.Get("timestamp"), true);
    row.subject = LogSubjectName(entry, app);
    if (app) {
      row.description = DescribeAppEvent(entry, &row.label);
      row.color = AppEventColor(entry.Get("event_type").AsString());
      return;
    }
    const std::string& action = entry.Get("action").AsString();
    // Empty action or resource text shows as the dash, and the colour still comes from the raw
    // action.
    row.label = action.empty() ? kEmDash : action;
    row.color = AuditActionColor(action);
    const std::string& resource = entry.Get("resource_type").AsString();
    row.resource = resource.empty() ? kEmDash : resource;
    row.description = DescribeAuditEvent(entry);
    const std::string& user = entry.Get("user").AsString();
    // "user" wins over "username"; if both are empty, DrawUserCell shows the dash.
    row.by = user.empty() ? entry.Get("username").AsString() : user;
  }

  void DrawTable() {
    const ui::Theme& t = ui::GetTheme();
    const auto count = static_cast<int32_t>(rows.size());
    // 44 pixels per row plus 40, capped at the viewport height minus 260 and never below 240. Two
    // rows give 128 and so 240; 25 rows in a 900-pixel viewport give min(1140, 640), which is 640.
    const float height = std::max(
        240.0f, std::min(static_cast<float>(count) * 44 + 40, ui::GetViewportSize().y - 260));
    ui::BeginTable("logs", Columns(app), count, height, 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const RowView& row = rows[static_cast<size_t>(i)];
      ui::TableNextColumn();
      // These cells must follow the column order Columns(app) gives.
      ui::TableCell(row.label, row.color, kFontMedium);
      if (!app) {
        ui::TableNextColumn();
        ui::TableCell(row.resource, t.text_muted, kFontRegular);
      }
      ui::TableNextColumn();
      DrawDescriptionCell(row.description, row.subject);
      if (!app) {
        ui::TableNextColumn();
        DrawUserCell(row.by);
      }
      ui::TableNextColumn();
      ui::TableCell(row.time, t.text_muted, kFontRegular);
      // A click stores a copy of the entry, so later rebuilding of the rows does not affect the
      // dialog.
      if (ui::TableRowClicked()) OpenDetail(*row.entry);
    }
    ui::EndTable();
  }

  // The dialog keeps its own copy, so a reload underneath does not change what it shows.
  void OpenDetail(const json::Value& entry) {
    // Holding a pointer into logs instead would dangle after a reload replaced the log.
    selected = entry;
    // The JSON text, description and rows are worked out once per opening, not on every frame.
    selected_json = selected.Dump(true);
    selected_description = app ? DescribeAppEvent(selected, nullptr) : DescribeAuditEvent(selected);
    detail_rows = LogDetailRows(selected, app);
    detail_open = true;
  }

  void DrawDetail() {
    // The modal gets detail_open by pointer so it can close itself as well as through the Close
    // button.
    if (!ui::BeginModal("detail", app ? "App log entry" : "Audit log entry", &detail_open, 620)) {
      return;
    }
    DrawEntryDetail();
    ui::BeginModalFooter();
    if (ui::ModalFooterButton("Close", ui::ButtonVariant::Secondary, true)) detail_open = false;
    if (ui::ModalFooterButton("Copy JSON", ui::ButtonVariant::Secondary, true)) {
      ui::CopyToClipboard(selected_json, "Copied");
    }
    if (ui::ModalFooterButton(show_json ? "Hide JSON" : "View JSON", ui::ButtonVariant::Secondary,
                              true)) {
      show_json = !show_json;
    }
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawEntryDetail() {
    const ui::Theme& t = ui::GetTheme();
    ui::TextWrapped(selected_description, t.text, t.font_size, kFontMedium);
    ui::Spacing(6);
    for (const LogDetailRow& row : detail_rows) DrawKeyValue(row.label, row.value, false, false);
    // The read-only JSON box shows only after View JSON or OpenRow turns show_json on.
    if (!show_json) return;
    ui::Spacing(6);
    ui::TextInputOptions options;
    options.read_only = true;
    options.multiline = true;
    options.monospace = true;
    options.height = 240;
    ui::TextInput("##json", selected_json, options);
  }

  bool app;
  bool loading = false;
  bool detail_open = false;
  bool show_json = false;
  int filter_index = 0;
  // Pages count from 1; Draw and OpenRow clamp the page against the current match count.
  int page = 1;
  tabkit::ListRead read;
  std::string search;
  json::Value logs;
  json::Value selected;
  std::vector<const json::Value*> sorted;  // into logs, newest first

  std::vector<const json::Value*> matches;  // into logs, the filter's and the search's
  bool matches_stale = true;
  // The filter and search that the current matches were computed with.
  int matched_filter = 0;
  std::string matched_search;
  uint64_t matches_generation = 0;
  std::vector<RowView> rows;  // the current page's
  uint64_t rows_generation = 0;
  // Starts at 0, which is never a valid page, and matches_generation becomes 1 on the first
  // UpdateMatches, so the first UpdateRows always builds the rows.
  int rows_page = 0;
  std::string scratch;  // the search text of one entry

  std::string selected_json;
  std::string selected_description;
  std::vector<LogDetailRow> detail_rows;
};

}  // namespace

std::unique_ptr<Tab> MakeLogsTab(DashboardScreen& owner, bool app) {
  return std::make_unique<LogsTabBase>(owner, app);
}

std::unique_ptr<Tab> MakeAppLogsTab(DashboardScreen& owner) { return MakeLogsTab(owner, true); }

std::unique_ptr<Tab> MakeAuditLogsTab(DashboardScreen& owner) { return MakeLogsTab(owner, false); }

bool OpenLogEntryDetail(Tab& tab, size_t row, bool show_json) {
  // Any other kind of tab yields null and false without calling OpenRow.
  auto* logs = dynamic_cast<LogsTabBase*>(&tab);
  return logs != nullptr && logs->OpenRow(row, show_json);
}
