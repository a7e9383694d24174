// The Security and Actions tabs of the home screen's settings: the password change, signing out
// everywhere, the clean-up of databases left by deleted applications and the account's deletion.
#include "app/app.h"
#include "app/update_dialog.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/account/account_rules.h"
#include "screens/home/home_screen.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

constexpr uint32_t kIconLock = 0xE72E;
constexpr uint32_t kIconPower = 0xE7E8;
constexpr uint32_t kIconRefresh = 0xE72C;
constexpr uint32_t kIconDelete = 0xE74D;
constexpr int kHttpTooManyRequests = 429;

// A muted sentence with one button at the row's right end; true when it was clicked.
bool ActionRow(std::string_view sentence, std::string_view label, int variant, uint32_t icon,
               bool enabled) {
  // The row is made 6 units taller than a button so the button fits with some margin.
  ui::BeginRow(ui::GetTheme().button_height + 6);
  ui::TextMuted(sentence);
  // Moves the cursor so the button, sized for its label and icon, ends at the row's right edge.
  ui::AlignRight(ui::CalcButtonWidth(label, icon));
  const bool clicked = ui::Button(label, variant, icon, 0, enabled);
  ui::EndRow();
  return clicked;
}

void PasswordField(std::string_view label, std::string& value) {
  ui::TextInputOptions options;
  // Masks the typed characters.
  options.password = true;
  ui::TextField(label, value, options);
}

}  // namespace

// ---- [SECTION] Security ----

void HomeScreen::DrawSecurityTab() {
  ui::BeginCard("##password", 0, 22);
  DrawSectionTitle("Change password",
                   "Strong password, at least 6 characters. You'll be signed out on other "
                   "devices.");
  ui::Spacing(4);
  ui::BeginColumns(3, -1, nullptr);
  PasswordField("Current password", current_password);
  ui::NextColumn();
  PasswordField("New password", new_password);
  ui::NextColumn();
  PasswordField("Confirm password", confirm_password);
  ui::EndColumns();
  ui::BeginRow(0);
  // busy is shared with the profile tab and the clean-up, so any of their requests in flight
  // disables this button too.
  if (ui::Button(busy ? "Updating..." : "Update password", ui::ButtonVariant::Primary, kIconLock,
                 0, !busy)) {
    ChangePassword();
  }
  if (ui::Button("Clear", ui::ButtonVariant::Ghost, 0, 0, true)) {
    current_password.clear();
    new_password.clear();
    confirm_password.clear();
  }
  ui::EndRow();
  ui::EndCard();
  ui::Spacing(4);
  // The lock settings card is skipped when there is no App instance.
  if (App* app = App::Instance()) app->lock.DrawSettingsCard();
}

void HomeScreen::ChangePassword() {
  // The form is checked locally before busy is set, so a refused form sends nothing and leaves the
  // buttons enabled.
  const std::string refused = CheckPasswordForm(current_password, new_password, confirm_password);
  if (!refused.empty()) {
    ui::ShowToast(refused, ui::kToastError, 4);
    return;
  }
  busy = true;
  json::Value body = json::Value::Object();
  body.Set("current_password", current_password);
  body.Set("new_password", new_password);
  CallOpts opts;
  // Keeps the session alive when the service answers 401.
  opts.expire_on_401 = false;  // a wrong current password answers 401 and is shown
  App::Instance()->api.Post(
      "/api/profile/change-password", std::move(body),
      [this](const ApiResult& result) {
        busy = false;
        if (!result.ok) {
          // A 429 answer is shown as an info toast instead of an error; the service's error text
          // is used when ErrorOr finds one.
          ui::ShowToast(result.ErrorOr("Unable to change password."),
                        result.status == kHttpTooManyRequests ? ui::kToastInfo : ui::kToastError,
                        4);
          return;
        }
        // The fields are cleared only on success, so after a failure the user can correct what
        // they typed.
        current_password.clear();
        new_password.clear();
        confirm_password.clear();
        // If sessions_revoked is missing it reads as 0, so the sign-out sentence is left off.
        ui::ShowToast(PasswordChangedText(result.data.Get("message").AsString(),
                                          result.data.Get("sessions_revoked").AsInt(0)),
                      ui::kToastSuccess, 4);
      },
      alive, opts);
}

// ---- [SECTION] Actions ----

void HomeScreen::DrawActionsTab() {
  const ui::Theme& t = ui::GetTheme();
  DrawUpdateSettingsCard(App::Instance()->updater);
  ui::Spacing(4);
  ui::BeginCard("##actions", 0, 22);
  DrawSectionTitle("Sessions", "");
  if (ActionRow("Sign out of every device, including this one.", "Logout all devices",
                ui::ButtonVariant::Secondary, kIconPower, true)) {
    // Only opens the confirmation; DrawAccountActionDialogs does the sign-out.
    logout_all_open = true;
  }
  ui::Divider();
  DrawSectionTitle("Maintenance", "");
  if (ActionRow("Remove databases left behind by deleted applications.", "Refresh",
                ui::ButtonVariant::Secondary, kIconRefresh, !busy)) {
    CleanUpDatabases();
  }
  ui::EndCard();

  ui::Spacing(4);
  ui::BeginCard("##danger", 0, 22);
  ui::TextStyled("Danger zone", t.danger, kFontSemibold, t.font_size_title - 2);
  if (ActionRow("Permanently delete your account and all data.", "Delete account",
                ui::ButtonVariant::DangerGhost, kIconDelete, true)) {
    // Only opens the typed confirmation dialog; nothing is sent until it is confirmed.
    delete_account_open = true;
  }
  ui::EndCard();
}

void HomeScreen::CleanUpDatabases() {
  busy = true;
  App::Instance()->api.Post("/api/account/cleanup-databases", json::Value::Object(),
                            [this](const ApiResult& result) {
                              busy = false;
                              if (!result.ok) {
                                ui::ShowToast(result.ErrorOr("Cleanup failed"), ui::kToastError,
                                              4);
                                return;
                              }
                              // If deleted_count is missing it reads as 0, which gives "No invalid
                              // databases found".
                              ui::ShowToast(CleanupText(result.data.Get("deleted_count").AsInt(0)),
                                            ui::kToastSuccess, 4);
                            },
                            alive, CallOpts{});
}

void HomeScreen::DrawAccountActionDialogs() {
  if (ui::ConfirmModal("logoutall", &logout_all_open, "Logout all devices",
                       "You will be signed out everywhere, including this app.", "Logout all",
                       true, "") == 1) {
    // Replaces this screen: nothing of it may run after this call.
    App::Instance()->SignOut(true);
    return;
  }
  // Rebuilt every frame from the session's current username. The same string is what the user must
  // type into the modal and what DeleteAccount sends.
  const std::string word = DeleteAccountWord(App::Instance()->session.user.Get("username").AsString());
  if (ui::ConfirmModal("deleteacct", &delete_account_open, "Delete your account",
                       "This permanently deletes your account, all applications, keys and users. "
                       "This cannot be undone.",
                       "Delete account", true, word) == 1) {
    DeleteAccount(word);
  }
}

// Sets no busy flag. Its callback captures nothing and reaches the App through App::Instance.
void HomeScreen::DeleteAccount(const std::string& confirmation) {
  json::Value body = json::Value::Object();
  body.Set("confirmation", confirmation);
  App::Instance()->api.Delete("/api/account/delete", std::move(body),
                              [](const ApiResult& result) {
                                if (!result.ok) {
                                  ui::ShowToast(result.ErrorOr("Failed to delete account"),
                                                ui::kToastError, 4);
                                  return;
                                }
                                ui::ShowToast("Account deleted successfully. Goodbye!",
                                              ui::kToastSuccess, 4);
                                // The sign-out follows only a successful deletion; a failure
                                // leaves the user signed in, with the error toast shown.
                                App::Instance()->SignOut(false);
                              },
                              alive, CallOpts{});
}
