// [SECTION] Construction, loading and reloading the application data
// [SECTION] Tabs
// [SECTION] The frame
// [SECTION] Export of keys and users
// [SECTION] Helpers the tabs share
#include "screens/dashboard/dashboard_screen.h"

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "platform/window.h"
#include "screens/account_menu.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/saved_row.h"
#include "ui/app_shell.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/file_dialog.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/scroll.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/toast.h"

namespace {

constexpr uint32_t kIconApps = 0xE71D;
constexpr float kContentMaxWidth = 1180;
// Returning to the window reloads only if the last load or reload began more than 30 000 ms
// earlier.
constexpr int64_t kReactivationReloadMs = 30000;
// Compared against the key codes in ui::GetInput()->keys to trigger a refresh.
constexpr uint32_t kKeyF5 = 24;
constexpr uint32_t kIconExport = 0xE896;
constexpr uint32_t kIconCsv = 0xE8A5;
constexpr uint32_t kIconJson = 0xE943;

bool IsCollaborator(const json::Value& record) {
  return record.Get("is_collaborator").AsBool(false);
}

}  // namespace

// [SECTION] Construction, loading and reloading the application data

DashboardScreen::DashboardScreen(const json::Value& application)
    : app_id(application.Get("id").ToString()),
      app_name(application.Get("name").AsString()),
      app(application) {
  // Loading starts at once; Draw shows the skeleton until OnManageLoaded sets loaded.
  LoadManage();
}

DashboardScreen::~DashboardScreen() {
  // alive_ is the liveness token handed to every request and download. It is dropped first, and
  // then the tabs, each built with a reference to this screen, are cleared before the screen's
  // other members go.
  alive_.reset();
  tabs_.clear();
}

std::string DashboardScreen::AppPath(std::string_view suffix) const {
  // The id is URL-encoded, so it stays one path segment whatever characters it holds.
  return "/api/applications/" + UrlEncode(app_id) + std::string(suffix);
}

std::string DashboardScreen::AppsPath(std::string_view suffix) const {
  return "/api/apps/" + UrlEncode(app_id) + std::string(suffix);
}

Api& DashboardScreen::GetApi() { return App::Instance()->api; }

void DashboardScreen::LoadManage() {
  load_error.clear();
  last_reload_ms_ = SteadyNowMs();
  // The first load has its own slot, apart from reload_request_, and its failure fills load_error,
  // which replaces the whole content with an error card.
  GetApi().Get(AppPath("/manage"), {{"paginated", "true"}},
               [this](const ApiResult& result) { OnManageLoaded(result); }, alive_,
               CallOpts{.slot = &load_request_});
}

void DashboardScreen::ReloadManage(std::function<void()> completion) {
  // Completions queue up here. A newer reload takes over the slot, and whichever answer is finally
  // taken runs every queued completion.
  if (completion) reload_completions_.push_back(std::move(completion));
  SendReload();
}

void DashboardScreen::SendReload() {
  last_reload_ms_ = SteadyNowMs();
  reload_error.clear();
  // manage_changes_ rises with each row TakeSavedRow patches in. The count at send time is
  // compared when the answer comes.
  const uint64_t changes = manage_changes_;
  auto done = [this, changes](const ApiResult& result) {
    // Example: sent at count 3 while a row is saved, raising the count to 4; the answer is dropped
    // and a fresh reload goes out at 4. A failed answer is not retried; it falls through to
    // OnManageReloaded, which reports it without touching the data, and the completions still run.
    if (result.ok && changes != manage_changes_) {
      // A tab changed the data meanwhile from a later answer, which this one may predate
      // (answers can overtake each other): taken, it would undo that change.
      SendReload();
      return;
    }
    OnManageReloaded(result);
    // The answer of the reload that replaced the others is theirs too.
    std::vector<std::function<void()>> completions;
    // Swapping the queue out first lets a completion queue another reload without being run by
    // this same pass.
    completions.swap(reload_completions_);
    for (const auto& completion : completions) completion();
  };
  CallOpts opts;
  opts.slot = &reload_request_;
  GetApi().Get(AppPath("/manage"), {{"paginated", "true"}}, std::move(done), alive_, opts);
}

void DashboardScreen::TakeManage(const json::Value& body) {
  manage = body;
  // An answer without a "data" member is treated as its own data, so Data() reads the same either
  // way.
  if (!manage.Has("data")) manage.Set("data", body);
  json::Value permissions = manage.Get("permissions");
  // Permissions that are not an Object become an empty one, which grants nothing except to the
  // owner.
  if (permissions.kind != json::Kind::Object) permissions = json::Value::Object();
  NormalisePermissions(permissions);
  rights.flags = std::move(permissions);
  // Ownership comes from user_role, never from the permission flags.
  rights.is_owner = manage.Get("user_role").Get("is_owner").AsBool(false);
}

void DashboardScreen::OnManageLoaded(const ApiResult& result) {
  // Both the transport outcome and the shape of each list are checked, so a list of the wrong kind
  // fails the whole load.
  load_error = tabkit::ListAnswerError(result, AppDataListed(result.data),
                                       "Failed to load application data");
  if (!load_error.empty()) return;
  TakeManage(result.data);
  // The export scope is asked for again after each successful load and reload, so a change of
  // rights reaches the Export button.
  LoadExportScope();
  const bool first = !loaded;
  loaded = true;
  TellTabsDataLoaded();
  // Only the first successful load opens the starting tab. A retried LoadManage runs only while
  // not yet loaded.
  if (!first) return;
  // opened_ is indexed by tab id and must have a slot for every id that current_tab can hold.
  opened_[static_cast<size_t>(current_tab)] = true;
  if (Tab* tab = GetTab(current_tab)) tab->OnOpen();
}

// A failed reload keeps the data shown, as does one whose lists are no lists, and says so: the
// rows shown may be older than the service's.
void DashboardScreen::OnManageReloaded(const ApiResult& result) {
  reload_error = tabkit::ListAnswerError(result, AppDataListed(result.data),
                                         "Failed to load application data");
  if (!reload_error.empty()) return;
  TakeManage(result.data);
  LoadExportScope();
  TellTabsDataLoaded();
  // Rights may have shrunk with the reload, so a current tab that is no longer offered falls back
  // to Overview.
  if (!IsTabVisible(current_tab)) SelectTab(TabId::Overview);
}

void DashboardScreen::TakeSavedRow(std::string_view list,
                                   const std::function<bool(const json::Value&)>& is_row,
                                   const json::Value& sent, const json::Value& answered,
                                   std::initializer_list<std::string_view> not_kept) {
  // As the tabs read the list: bare, or under "entries".
  const json::Value& shown = Data().Get(list);
  // A list held under "entries" is patched there and a bare array in place. Anything else is left
  // alone, so a save never creates a list shape the tabs would not read.
  const bool entries = shown.Get("entries").kind == json::Kind::Array;
  if (!entries && shown.kind != json::Kind::Array) return;
  json::Value& held = manage["data"][list];
  json::Value* rows = entries ? &held["entries"] : &held;
  // The count rises only when HoldSaved changed the rows, which makes a reload sent earlier resend
  // rather than overwrite this row.
  if (!tabkit::HoldSaved(rows, is_row, sent, answered, not_kept)) return;
  ++manage_changes_;
  TellTabsDataLoaded();
}

void DashboardScreen::DrawReloadError() {
  if (reload_error.empty()) return;
  bool retry = false;
  ui::PushId("##appdata");
  DrawErrorCard(reload_error, &retry);
  ui::PopId();
  // Retry sends a reload with no completions. The card stays until an answer clears or replaces
  // reload_error.
  if (retry) ReloadManage({});
}

void DashboardScreen::TellTabsDataLoaded() {
  for (auto& [id, tab] : tabs_) tab->OnAppDataLoaded();
}

const json::Value& DashboardScreen::Data() const { return manage.Get("data"); }

// [SECTION] Tabs

Tab* DashboardScreen::GetTab(int id) {
  // Tabs are built on first request and kept for the screen's life, so their state survives
  // switching away. An id without a factory yields null and is looked up again on every call.
  if (const auto it = tabs_.find(id); it != tabs_.end()) return it->second.get();
  const TabFactory factory = GetTabFactory(id);
  if (!factory) return nullptr;
  return tabs_.emplace(id, factory(*this)).first->second.get();
}

void DashboardScreen::SelectTab(int id) {
  // A tab that is not offered cannot be selected, so a click on one is ignored.
  if (!IsTabVisible(id)) return;
  // Leave goes only to the tab being left, and only if it was ever built. Reselecting the current
  // tab skips Leave but still calls Return.
  if (const auto left = tabs_.find(current_tab); id != current_tab && left != tabs_.end()) {
    left->second->Leave();
  }
  current_tab = id;
  Tab* tab = GetTab(id);
  if (tab) tab->Return();
  // OnOpen runs at most once per tab; later selections only call Return.
  if (tab && !opened_[static_cast<size_t>(id)]) {
    opened_[static_cast<size_t>(id)] = true;
    tab->OnOpen();
  }
  ui::ResetAnimation("##dash");
}

// [SECTION] The frame

void DashboardScreen::Draw() {
  App* application = App::Instance();
  std::vector<NavEntry> nav;
  for (const NavItem& item : kNavItems) {
    // Before the first load only Overview is shown as available, since the rights are still empty.
    const bool visible = loaded ? IsTabVisible(item.id) : item.id == TabId::Overview;
    // Only the tabs this build holds are offered.
    nav.push_back({item.title, item.icon, item.id, item.group,
                   visible && GetTabFactory(item.id) != nullptr});
  }
  const std::string role = !loaded ? "" : rights.is_owner ? "Owner" : "Collaborator";
  const AccountMenu menu = MakeAccountMenu();
  const json::Value* switch_to = nullptr;
  bool go_home = false;
  const int clicked = DrawAppShell(
      nav, current_tab, app_name, role, [&menu](Rect footer) { DrawAccountMenu(footer, menu); },
      [&] { DrawAppSwitcher(&switch_to, &go_home); }, app.Get("image_url").AsString());

  // Leaving replaces this dashboard: nothing of it runs after these calls.
  if (switch_to) {
    // Copied before OpenDashboard runs, so the value handed on no longer depends on the list the
    // pointer points into.
    const json::Value chosen = *switch_to;
    application->OpenDashboard(chosen);
    return;
  }
  if (go_home) {
    application->GoHome();
    return;
  }
  // Clicks before the first load are ignored; SelectTab also drops tabs that are not offered.
  if (clicked >= 0 && loaded) SelectTab(clicked);

  const bool active = platform::IsActive();
  // Only the change from inactive to active counts. Example: last reload at 10 000 ms, refocus at
  // 35 000 ms; 25 000 is not over 30 000, so no reload.
  if (active && !was_active_ && loaded && SteadyNowMs() - last_reload_ms_ > kReactivationReloadMs) {
    ReloadManage({});
  }
  was_active_ = active;

  // A one-shot request: cleared here, then the content area's animation is reset.
  if (scroll_to_top_) {
    scroll_to_top_ = false;
    ui::ResetAnimation("##dash");
  }
  BeginContentArea("##dash", kContentMaxWidth);
  DrawContent();
  EndContentArea();

  if (!loaded) return;
  const auto& keys = ui::GetInput()->keys;
  // F5 does nothing before the first load. Afterwards it reloads the application data and asks the
  // current tab to refresh its own reads.
  if (std::find(keys.begin(), keys.end(), kKeyF5) == keys.end()) return;
  if (Tab* tab = GetTab(current_tab)) {
    ReloadManage({});
    tab->Refresh();
  }
}

void DashboardScreen::DrawContent() {
  if (!loaded) {
    // While the first load is pending the skeleton shows. Its failure shows an error card whose
    // retry sends LoadManage again.
    if (!load_error.empty()) {
      bool retry = false;
      DrawErrorCard(load_error, &retry);
      if (retry) LoadManage();
    } else {
      DrawSkeletonCards("Loading application...", kSkeletonDashboard);
    }
    return;
  }
  if (Tab* tab = GetTab(current_tab)) tab->Draw();
}

void DashboardScreen::DrawAppSwitcher(const json::Value** switch_to, bool* go_home) {
  const json::Value& list = App::Instance()->Applications();
  for (size_t i = 0; i < list.Size(); ++i) {
    const json::Value& other = list.At(i);
    const std::string id = other.Get("id").ToString();
    // The pushed id keeps each item's "##app" widget distinct.
    ui::PushId(id);
    if (DrawAppSwitcherItem("##app", other.Get("name").AsString(),
                            IsCollaborator(other) ? "Collaborator" : "Owner",
                            other.Get("image_url").AsString(), id == app_id)) {
      *switch_to = &other;
    }
    ui::PopId();
  }
  ui::Divider();
  // The choices are only recorded here; Draw acts on them after the shell is finished.
  if (ui::MenuItem("All applications", kIconApps, false, true)) *go_home = true;
}

// [SECTION] Export of keys and users

// Only the Export button waits for the scope: it never keeps what the tab reads waiting.
void DashboardScreen::LoadExportScope() {
  // The slot lets a newer scope request replace an older one still in flight.
  GetApi().Get(AppPath("/export/scope"), {},
               [this](const ApiResult& result) { OnExportScope(result); }, alive_,
               CallOpts{.slot = &scope_request_, .share = WorkerShare::kOwnWorker});
}

void DashboardScreen::OnExportScope(const ApiResult& result) {
  // A failure leaves the default scope. The owner then loses the button, and a collaborator
  // holding the right sees it disabled with the generic tooltip.
  export_scope = result.ok ? ParseExportScope(result.data) : ExportScope{};
}

float DashboardScreen::ExportButtonWidth(bool keys) const {
  // Zero leaves the title row its full width when there is no button; otherwise the button's width
  // plus one spacing is reserved.
  if (ExportButtonFor(export_scope, keys, rights.is_owner, rights.flags) == ExportButton::kHidden) {
    return 0;
  }
  return ui::CalcButtonWidth("Export", kIconExport) + ui::GetTheme().spacing;
}

void DashboardScreen::DrawExportMenu(bool keys) {
  const ExportButton button = ExportButtonFor(export_scope, keys, rights.is_owner, rights.flags);
  if (button == ExportButton::kHidden) return;
  if (button == ExportButton::kDisabled) {
    // The ##noprefix suffix gives the disabled button an id of its own while its label still reads
    // "Export".
    ui::Button("Export##noprefix", ui::ButtonVariant::Secondary, kIconExport, 0, false);
    ui::SetTooltip(ExportDisabledTooltip(export_scope));
    return;
  }
  if (ui::Button("Export", ui::ButtonVariant::Secondary, kIconExport, 0, true)) {
    ui::OpenPopup("export");
  }
  if (!ui::BeginPopup("export", 260, 340)) return;
  const ui::Theme& t = ui::GetTheme();
  ui::Spacing(6);
  ui::Indent(10);
  ui::TextWrapped(ExportDescription(export_scope, keys), t.text_faint, t.font_size_small,
                  kFontRegular);
  ui::Indent(-10);
  ui::Separator();
  const bool csv = ui::MenuItem("Export as CSV", kIconCsv, false, true);
  const bool json = ui::MenuItem("Export as JSON", kIconJson, false, true);
  ui::EndPopup();
  // The download starts only after EndPopup. Choosing JSON passes csv as false.
  if (csv || json) DownloadExport(keys, csv);
}

// A large application's export is built before its first byte is sent.
constexpr int kExportTimeoutMs = 600000;

void DashboardScreen::DownloadExport(bool keys, bool csv) {
  const std::string what(ExportWhat(keys));
  ui::ShowToast("Exporting " + what + "...", ui::kToastInfo, 2);
  Api& api = GetApi();
  // Finished slots are pruned before a new one is added. Several exports can run side by side
  // while the list only holds those still in flight.
  export_requests_.remove_if([](const RequestSlot& slot) { return !slot.InFlight(); });
  // The service takes the session in the query here; the client never logs a query.
  const std::string url =
      api.BuildUrl(AppPath("/export/" + what), ExportQuery(csv, api.session_token));
  api.Download(
      url,
      [this, keys, csv](const HttpResponse& response) { OnExportDownloaded(response, keys, csv); },
      alive_, kExportTimeoutMs, kDefaultMaxResponseBytes, &export_requests_.emplace_back());
}

void DashboardScreen::OnExportDownloaded(const HttpResponse& response, bool keys, bool csv) {
  // A 200 that was cut short counts as a failure, so a partial file is never offered for saving.
  const std::string failure = ExportFailure(response);
  if (!failure.empty()) {
    ui::ShowToast(failure, ui::kToastError, 6);
    return;
  }
  // The success toast shows only when the dialog reports a save; a cancelled dialog stays silent.
  if (SaveFileDialog(ExportFileName(app_name, keys, csv), response.body, ExportFilters(csv))) {
    ui::ShowToast("Exported " + std::string(ExportWhat(keys)) + ".", ui::kToastSuccess, 4);
  }
}

// [SECTION] Helpers the tabs share

std::vector<std::string> DashboardScreen::SubscriptionNames() const {
  std::vector<std::string> names;
  // Items may be bare strings or objects with a name. Empty names are skipped, so the result can
  // be shorter than the list.
  const json::Value& list = Data().Get("subscriptions");
  for (size_t i = 0; i < list.Size(); ++i) {
    const json::Value& item = list.At(i);
    std::string name =
        item.kind == json::Kind::String ? item.AsString() : item.Get("name").AsString();
    if (!name.empty()) names.push_back(std::move(name));
  }
  return names;
}

std::string DashboardScreen::OwnerUserId() const {
  // The application's own owner id wins; without one, the signed-in user is taken as the owner.
  const std::string owner = app.Get("owner_user_id").ToString();
  if (!owner.empty()) return owner;
  return App::Instance()->session.user.Get("id").ToString();
}

namespace {

float DrawTitleRow(std::string_view title, std::string_view subtitle, bool subtitle_row,
                   float actions_width) {
  const ui::Theme& t = ui::GetTheme();
  // With a subtitle row the row is 52 high and the subtitle sits at y+33. A title alone gets 40
  // and is nudged down 4.
  const float height = subtitle_row ? 52 : 40;
  ui::BeginRow(height);
  // The title cell leaves actions_width plus one spacing free, and AlignRight then places the
  // actions at the right edge.
  const Rect cell = ui::NextItemRect(ui::AvailableWidth() - (actions_width + t.spacing), height);
  TextEngine* text = ui::GetTextSystem();
  text->DrawText(ui::GetRenderer(), Vec2{cell.x, cell.y + (subtitle_row ? 0.0f : 4.0f)}, title,
                 kFontSemibold, t.font_size_large, t.text);
  if (!subtitle.empty()) {
    ui::TextCut(Vec2{cell.x, cell.y + 33}, subtitle, cell.w, kFontRegular, t.font_size_small + 1,
                t.text_muted);
  }
  ui::AlignRight(actions_width);
  return actions_width;
}

}  // namespace

float DrawTabHeader(std::string_view title, std::string_view subtitle, float actions_width) {
  // A tab header reserves the subtitle row only when it has a subtitle.
  return DrawTitleRow(title, subtitle, !subtitle.empty(), actions_width);
}

float DrawListHeader(std::string_view title, std::string_view subtitle, float actions_width) {
  // A list header always reserves the subtitle row, so lists line up whether or not they have one.
  return DrawTitleRow(title, subtitle, true, actions_width);
}

std::string ListTotal::Text(std::string_view unit) const {
  // An unknown total gives empty text, not "0"; otherwise the unit follows FormatThousands' text.
  if (!total_) return {};
  return FormatThousands(*total_) + std::string(unit);
}

bool AppDataListed(const json::Value& answer) {
  const json::Value* data = answer.Find("data");
  // The answer's "data" member if there is one, else the answer itself, as TakeManage reads it.
  if (data == nullptr) data = &answer;
  if (data->kind != json::Kind::Object) return false;
  // Each list, the member of an Object that holds it, and whether its tab reads it bare too.
  static constexpr struct {
    const char* member;
    const char* within;
    bool bare;
  } kLists[] = {
      {"subscriptions", nullptr, true},
      {"variables", nullptr, true},
      {"user_variable_definitions", nullptr, true},
      {"data_variables", nullptr, true},
      {"file_proxies", "entries", true},
      {"blacklist", "entries", true},
      {"hwid", "customers", false},
  };
  for (const auto& list : kLists) {
    const json::Value* value = data->Find(list.member);
    // A missing list passes. A present one must be an array where its tab reads it bare, or hold
    // an array under its member. So hwid needs {"customers": [...]}, while file_proxies takes
    // either [...] or {"entries": [...]}.
    if (value == nullptr) continue;
    const bool bare = list.bare && value->kind == json::Kind::Array;
    const bool held = list.within && value->Get(list.within).kind == json::Kind::Array;
    if (!bare && !held) return false;
  }
  return true;
}

std::vector<const json::Value*> SortByTimeDesc(const json::Value& array, std::string_view member) {
  std::vector<std::pair<int64_t, const json::Value*>> timed;
  for (size_t i = 0; i < array.Size(); ++i) {
    timed.emplace_back(JsonTimeToEpoch(array.At(i).Get(member)), &array.At(i));
  }
  // Newest first; stable_sort keeps the array's own order among equal times.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const json::Value*> sorted;
  sorted.reserve(timed.size());
  for (const auto& [time, item] : timed) sorted.push_back(item);
  return sorted;
}

int64_t SteadyNowMs() {
  // The steady clock does not move with wall-clock changes, so the 30 s reactivation interval
  // cannot be thrown off by them.
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
