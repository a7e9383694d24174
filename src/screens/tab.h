// A page of the application dashboard. The dashboard creates each tab the first time it is needed,
// keeps it while the dashboard lives, and drives it through five operations; tabs reach the
// service through the dashboard's Api with a weak reference to their own liveness token, so an
// answer that arrives after the tab has gone is dropped.
//
//   first selection -> factory -> OnOpen;  every load of the application data -> OnAppDataLoaded
//   every frame while current -> Draw;  F5 -> Refresh (OnOpen by default);  dashboard gone -> ~Tab
//   another tab selected -> Leave;  selected again -> Return
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/api.h"

class DashboardScreen;

class Tab {
 public:
  explicit Tab(DashboardScreen& owner) : owner_(owner) {}
  virtual ~Tab() = default;
  Tab(const Tab&) = delete;
  Tab& operator=(const Tab&) = delete;

  virtual void Draw() = 0;
  virtual void OnOpen() {}
  virtual void OnAppDataLoaded() {}
  virtual void Refresh() { OnOpen(); }

  // The user leaves the tab and comes back to it: its reads still out (Fetch, ListLoad) end, and
  // they and those it asks for meanwhile go out when it is shown again, so that a tab not shown
  // holds no worker; what it shows stays as it was.
  void Leave() {
    list_request_.Hold();
    reads_.Hold();
  }
  void Return() {
    list_request_.Resume();
    reads_.Resume();
  }

 protected:
  DashboardScreen& owner() const { return owner_; }
  // What every request of the tab carries as its owner.
  std::weak_ptr<void> Alive() const { return alive_; }
  // The options of a load of the tab's list: a reload (F5, a new search or page) replaces the
  // load still out instead of holding another worker beside it, and only its answer arrives.
  CallOpts ListLoad(CallOpts opts = {}) {
    opts.slot = &list_request_;
    opts.share = WorkerShare::kRead;
    return opts;
  }
  // The options of any other read the tab makes for itself (a form's values, a panel, a poll),
  // named for what it reads: a read replaces the read of its name still out (F5, a reload, a
  // poll, a new filter), so at most one copy of each is out; leaving the tab holds them (Leave)
  // and the tab's going (with its dashboard) ends them all. A tab's reads never take the last
  // free worker. A change the user asked for is sent without them and runs on: the service may
  // be making it already, and ending the transfer would only hide whether it was made.
  CallOpts Fetch(std::string_view read, CallOpts opts = {}) { return reads_.Read(read, opts); }
  // Ends the read of that name still out, where its repeat sends nothing.
  void EndFetch(std::string_view read) { reads_.End(read); }

 private:
  DashboardScreen& owner_;
  RequestSlot list_request_;
  RequestGroup reads_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Tab identifiers, passed as ints.
namespace TabId {
enum : int {
  Overview = 0, Users, Keys, Subscriptions, Variables, ApiResponses, Files, Hwid, Blacklist,
  AccessKeys, Chat, Forum, Portal, Statistics, AuditLogs, AppLogs, Collaborators, Settings, Backup,
};
}  // namespace TabId
inline constexpr int kTabCount = 19;

struct NavItem {
  int id;
  const char* title;
  uint32_t icon;
  const char* group;
};

// The sidebar's rows, in its order.
inline constexpr NavItem kNavItems[kTabCount] = {
    {TabId::Overview, "Overview", 0xE80F, ""},
    {TabId::Users, "Users", 0xE716, "Core"},
    {TabId::Keys, "Keys", 0xE8D7, "Core"},
    {TabId::Subscriptions, "Subscriptions", 0xE8EC, "Core"},
    {TabId::Variables, "Variables", 0xE943, "Data"},
    {TabId::ApiResponses, "API Responses", 0xE8BD, "Data"},
    {TabId::Files, "Files", 0xE8B7, "Data"},
    {TabId::Hwid, "HWID", 0xE7F8, "Security"},
    {TabId::Blacklist, "Blacklist", 0xE733, "Security"},
    {TabId::AccessKeys, "Access Keys", 0xE8D7, "Security"},
    {TabId::Chat, "Chat", 0xE8F2, "Social"},
    {TabId::Forum, "Forum", 0xE8BD, "Social"},
    {TabId::Portal, "Portal", 0xE774, "Social"},
    {TabId::Statistics, "Statistics", 0xE9D9, "Admin"},
    {TabId::AuditLogs, "Audit Logs", 0xE81C, "Admin"},
    {TabId::AppLogs, "App Logs", 0xEA37, "Admin"},
    {TabId::Collaborators, "Collaborators", 0xE8FA, "Admin"},
    {TabId::Settings, "Settings", 0xE713, "Admin"},
    {TabId::Backup, "Backup & restore", 0xE896, "Admin"},
};

// Makes the tab of one identifier; null where that tab is not part of this build yet, and the
// navigation then offers no row for it.
using TabFactory = std::unique_ptr<Tab> (*)(DashboardScreen& owner);
TabFactory GetTabFactory(int id);
// Tests: replaces one identifier's factory (null restores the built one).
void SetTabFactoryForTesting(int id, TabFactory factory);
// Tests: the build holds no tab of this identifier until SetTabFactoryForTesting restores one.
void RemoveTabForTesting(int id);
