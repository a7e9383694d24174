// The home screen after a sign-in: the user's applications as cards in the app shell, each of
// which opens its dashboard, and the account menu (theme, sign-out) in the sidebar's footer.
//
//   HomeScreen() -> GET /api/applications -> applications -> Draw: shell -> cards -> open
#pragma once

#include <memory>
#include <string>

#include "core/api.h"
#include "core/json.h"

class HomeScreen {
 public:
  HomeScreen();
  ~HomeScreen();
  HomeScreen(const HomeScreen&) = delete;
  HomeScreen& operator=(const HomeScreen&) = delete;

  void Draw();
  // Reloads the application list.
  void Refresh();

  // The "applications" array of the last successful list answer; Null before the first.
  json::Value applications;

 private:
  void DrawApplications();
  // True when the card was clicked.
  bool DrawApplicationCard(const json::Value& app);

  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::string error_;
};
