// The home screen after a sign-in, in the app shell: the user's applications as cards (create,
// open, delete, re-image, regenerate keys), the account overview, and the settings (profile,
// linked providers, password, sessions, clean-up, account deletion). The account pages are
// members of this class defined in src/screens/account/.
//
//   HomeScreen() -> LoadApps + LoadProfileExtras
//   Draw: shell -> section (DrawApplications | DrawAccount | DrawSettings) -> DrawModals -> F5
//
// The members are public so that tests and screenshots can open a dialog or a page directly.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "screens/account/account_rules.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/requests.h"

class HomeScreen {
 public:
  enum Section : int { kApplications = 0, kAccount = 1, kSettings = 2 };
  enum SettingsTab : int { kProfileTab = 0, kSecurityTab = 1, kActionsTab = 2 };

  HomeScreen();
  ~HomeScreen();
  HomeScreen(const HomeScreen&) = delete;
  HomeScreen& operator=(const HomeScreen&) = delete;

  void Draw();
  // Reloads the application list.
  void Refresh();
  // An application is opened, and the home screen is shown again: its reads still out end, and
  // they and those asked for meanwhile go out when it is back, so that they never keep the
  // dashboard waiting for a worker (RequestSlot::Hold).
  void Leave();
  void Return();

  std::shared_ptr<int> alive = std::make_shared<int>(0);
  RequestSlot apps_request;  // F5 replaces the list's load still out
  // The account page's reads (linked providers), each named: a read again (after a link or an
  // unlink) replaces the one still out, and signing out ends them.
  RequestGroup profile_reads;
  // The account's picture: the dashboard's footer shows it too, so leaving the home screen does
  // not hold it, and it runs on a worker of its own, as what outlives its screen does.
  RequestSlot picture_request;
  int section = kApplications;

  // ---- Applications ----
  json::Value applications;  // the "applications" array of the last successful list answer
  bool apps_loading = false;
  bool apps_loaded = false;  // a list answer (of any outcome) has arrived
  bool apps_listed = false;  // a successful one has: the list (or its empty state) is known
  std::string apps_error;
  std::map<std::string, bool> revealed_keys;  // by identifier + "/api", "/portal", ...
  bool create_open = false;
  std::string new_app_name;
  bool creating = false;
  bool delete_open = false;
  std::string delete_app_id;
  std::string delete_app_name;
  bool regen_open = false;
  std::string regen_app_id;
  std::string regen_path;
  std::string regen_label;
  // Stays open with its address until the answer to its own request.
  tabkit::DialogRequest image;
  std::string image_app_id;
  std::string image_url;
  std::string app_search;

  // ---- Account and settings ----
  int settings_tab = kProfileTab;
  std::string username_edit;
  std::string picture_url_edit;
  // The address the service held when last read or saved: an answer moves the field only while
  // it still shows this one, so an address typed and not saved stays.
  std::string picture_url_read;
  std::string current_password, new_password, confirm_password;
  bool busy = false;  // one profile, password or clean-up request at a time
  bool delete_account_open = false;
  bool logout_all_open = false;
  json::Value oauth_status;
  tabkit::ListRead oauth_read;  // the linked accounts are shown once it has answered
  std::vector<ExternalProvider> providers;
  bool unlink_open = false;
  std::string unlink_provider;

 private:
  void LoadApps();
  void LoadProfileExtras();
  // The options of the picture's read: through its own slot, never held.
  CallOpts PictureReadOpts();
  void LoadLinkStatus();

  void DrawApplications();
  void DrawApplicationsHeader();
  // True when the card asked to open its application; shown is false while it is laid out unseen.
  bool DrawApplicationCard(const json::Value& app, bool shown);
  void DrawAppMenu(const json::Value& app, const std::string& id, bool full_owner,
                   bool regenerate);
  void DrawAppKeys(const json::Value& app, const std::string& id, bool regenerate);

  void DrawModals();
  void DrawCreateDialog();
  void DrawAppConfirmations();
  void DrawImageDialog();
  void SendImage(const std::string& address);

  bool list_measured_ = false;  // the current list has been laid out once
  // The indices of the applications the search lets through, kept while neither changes.
  const std::vector<size_t>& ShownApps();
  std::vector<size_t> shown_apps_;
  std::string shown_search_;
  // The height each card took when last drawn (0: not yet), by index in the list.
  std::vector<float> card_heights_;
  float last_card_height_ = 0;

  // src/screens/account/account_pages.cpp
  void DrawAccount();
  void DrawSettings();
  void DrawProfileTab();
  void DrawLinkedAccounts();
  void DrawUnlinkDialog();
  // Opens the provider's sign-in popup to link it to this account.
  void StartLinking(const std::string& provider);
  void UpdateUsername();
  void UpdatePicture(const std::string& address);

  // src/screens/account/security_pages.cpp
  void DrawSecurityTab();
  void DrawActionsTab();
  void DrawAccountActionDialogs();
  void ChangePassword();
  void CleanUpDatabases();
  void DeleteAccount(const std::string& confirmation);
};
