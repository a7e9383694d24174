/*
 * Builds an AccountMenu from the App at call time. The username, picture and theme and lock flags
 * are copied as they are at that moment, while the actions are lambdas that act on the App when
 * invoked.
 */
#include "screens/account_menu.h"

#include "app/app.h"

AccountMenu MakeAccountMenu() {
  App* app = App::Instance();
  AccountMenu menu;
  menu.username = app->session.user.Get("username").AsString();
  menu.picture_url = app->session.picture_url;
  menu.dark_theme = !app->settings.light_theme;
  // Flips the current setting when it is clicked, not the value copied into dark_theme.
  menu.toggle_theme = [app] { app->SetTheme(!app->settings.light_theme); };
  menu.lock_enabled = app->lock.Enabled();
  menu.lock_now = [app] { app->lock.LockNow(); };
  menu.sign_out = [app] { app->SignOut(false); };
  menu.sign_out_everywhere = [app] { app->SignOut(true); };
  return menu;
}
