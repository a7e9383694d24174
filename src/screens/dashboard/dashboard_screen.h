// The screen of one application: the app shell with the application in the sidebar's header (its
// switcher lists the other applications and the way back to all of them), the navigation of the
// tabs this user may see, and the current tab in the content area. It loads the application's
// data and the user's rights from the service, and reloads them after changes, on F5 and when the
// window comes back after a while. With each load it asks what the user may export, and gives the
// keys and users tabs their export menu.
//
//   DashboardScreen(app) -> LoadManage -> OnManageLoaded -> tab 0 created and opened
//                                                         -> LoadExportScope -> OnExportScope
//   Draw: shell -> switcher / row clicked -> re-activation -> content: current tab | skeleton | error
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/http_client.h"
#include "core/json.h"
#include "screens/dashboard/dashboard_export.h"
#include "screens/dashboard/dashboard_permissions.h"
#include "screens/tab.h"

class DashboardScreen {
 public:
  explicit DashboardScreen(const json::Value& app);
  ~DashboardScreen();
  DashboardScreen(const DashboardScreen&) = delete;
  DashboardScreen& operator=(const DashboardScreen&) = delete;

  void Draw();
  // Reloads the application data, replacing the reload still out; the completion (may be empty)
  // runs when the answer arrives, whatever it was, or that of a newer reload that replaced it.
  void ReloadManage(std::function<void()> completion);
  // A save of one row of the application data's list (named as in Data(), its rows bare or under
  // "entries") was answered: the row is_row picks holds what was saved (tabkit::SavedRow) until a
  // reload sent after this answers, so that its editor opened again meanwhile shows the saved
  // values; a reload already on its way may hold the row as it was, so its answer is not taken
  // but asked for again. The tabs hear of the change as of a load.
  void TakeSavedRow(std::string_view list, const std::function<bool(const json::Value&)>& is_row,
                    const json::Value& sent, const json::Value& answered,
                    std::initializer_list<std::string_view> not_kept = {});
  // The failure of the last reload of the application data, said above the rows of a tab that
  // shows them (the rows kept from before stay under it), with a Retry that reloads; nothing
  // while the last reload succeeded or one is out.
  void DrawReloadError();
  // Selects the tab when this user may see it.
  void SelectTab(int id);
  // Puts the content back at the top in the next frame (and replays its fade-in): for a tab whose
  // content was replaced, such as the next step of a wizard.
  void ScrollToTop() { scroll_to_top_ = true; }
  // The tab of the identifier, created on first need; null outside 0..18 or when its tab is not
  // part of this build.
  Tab* GetTab(int id);
  Api& GetApi();
  // "/api/applications/" or "/api/apps/" + the application's identifier (a path segment) + suffix.
  std::string AppPath(std::string_view suffix) const;
  std::string AppsPath(std::string_view suffix) const;
  // The lists of the application data ("data" of the last load); Null before the first.
  const json::Value& Data() const;
  // The names of Data()'s "subscriptions", strings or objects with a "name", empty ones skipped.
  std::vector<std::string> SubscriptionNames() const;
  // The application owner's user id, or the signed-in user's when the record has none.
  std::string OwnerUserId() const;

  static void NormalisePermissions(json::Value& permissions) {
    DashboardPermissions::Normalise(permissions);
  }
  bool HasPermission(std::string_view key) const { return rights.Has(key); }
  bool HasAnyPermission(std::initializer_list<std::string_view> keys) const {
    return rights.HasAny(keys);
  }
  bool IsTabVisible(int id) const { return rights.IsTabVisible(id); }

  // The "Export" button of the keys (keys true) or users tab header, with its menu of CSV and
  // JSON downloads; nothing when this user may not export them. ExportButtonWidth is the room it
  // takes with the gap after it, 0 when it is not shown.
  void DrawExportMenu(bool keys);
  float ExportButtonWidth(bool keys) const;

  std::string pending_action;  // "generate-keys": handed from the overview to the keys tab
  std::string app_id;          // the record's "id" as text
  std::string app_name;
  json::Value app;             // the record as the home screen listed it
  json::Value manage;          // the last successful /manage answer, with "data" always present
  DashboardPermissions rights;
  ExportScope export_scope;    // replaced after every load of the application data
  bool loaded = false;
  std::string load_error;
  std::string reload_error;  // the failure of the last reload; empty once one is sent again
  int current_tab = TabId::Overview;

 private:
  void LoadManage();
  // Sends the reload through its slot: a newer one replaces the one still out.
  void SendReload();
  // Stores a successful answer: data, rights and owner flag.
  void TakeManage(const json::Value& body);
  void OnManageLoaded(const ApiResult& result);
  void OnManageReloaded(const ApiResult& result);
  void TellTabsDataLoaded();
  void LoadExportScope();
  void OnExportScope(const ApiResult& result);
  void DownloadExport(bool keys, bool csv);
  void OnExportDownloaded(const HttpResponse& response, bool keys, bool csv);
  void DrawAppSwitcher(const json::Value** switch_to, bool* go_home);
  void DrawContent();

  bool was_active_ = true;
  bool scroll_to_top_ = false;
  int64_t last_reload_ms_ = 0;
  uint64_t manage_changes_ = 0;  // counts TakeSavedRow
  // The reload still out, and the completions waiting for its answer (those of the reloads it
  // replaced among them).
  RequestSlot reload_request_;
  // The first load of the application data, and the export scope asked with each load: a newer
  // one replaces the one still out, and the dashboard's going ends them.
  RequestSlot load_request_;
  RequestSlot scope_request_;
  std::vector<std::function<void()>> reload_completions_;
  // The exports still out: several may run at once, and the dashboard's going ends them.
  std::list<RequestSlot> export_requests_;
  std::map<int, std::unique_ptr<Tab>> tabs_;
  std::array<bool, kTabCount> opened_{};
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The title row of a tab: title, optional subtitle, and room for actions_width of actions at the
// right, where the layout cursor is left. Returns actions_width.
float DrawTabHeader(std::string_view title, std::string_view subtitle, float actions_width);
// The title row of a tab whose subtitle is what its list's answer said (its total, a summary):
// the subtitle is empty until the list has answered, and the row keeps a subtitle's height
// meanwhile, so that nothing moves when the answer lands.
float DrawListHeader(std::string_view title, std::string_view subtitle, float actions_width);

// The total a list's answer gave (the records a search matched): unknown until the list has
// answered, so that a list still loading shows no figure where its total goes.
class ListTotal {
 public:
  void Set(int64_t total) { total_ = total; }
  // For the pager: -1, its "no total", while unknown.
  int64_t OrNone() const { return total_.value_or(-1); }
  // The total grouped in threes followed by the unit ("1,234 total"); empty while unknown.
  std::string Text(std::string_view unit) const;

 private:
  std::optional<int64_t> total_;
};
// Whether an answer of the application data holds its lists as lists: its "data" (the older
// answer is the data itself) is an Object whose lists, the ones its tabs read, are each left out
// (a list the user may not see is none) or an array; file_proxies and blacklist also an Object
// with an "entries" array, hwid only an Object with a "customers" array. An answer with one of
// another shape is no application data: taken, its tab would show it as none.
bool AppDataListed(const json::Value& answer);
// The array's elements ordered newest first by the time in the member; equal times keep their
// order.
std::vector<const json::Value*> SortByTimeDesc(const json::Value& array, std::string_view member);
int64_t SteadyNowMs();
