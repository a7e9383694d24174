/*
 * Draws the Settings tab and talks to the server for it. The API switches are fetched into a held
 * copy when the tab opens or is refreshed, edited in place by the switches, and posted whole by
 * the save button. The owner also gets one row per maintenance action. Each row posts to its own
 * path with a long timeout and is disabled while its request runs; on success it shows the
 * answer's toast and reloads the dashboard's manage data.
 */
#include "tabs/settings/settings_tab.h"

#include <array>
#include <string>

#include "core/api.h"
#include "core/json.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/settings/settings_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

// [SECTION] OnOpen -> Load; Draw -> header, API card (switches, save), owner's maintenance card

namespace {

constexpr double kToastSeconds = 4;
constexpr uint32_t kSaveGlyph = 0xE74E;
constexpr uint32_t kMaintenanceGlyph = 0xE895;
// Repairs walk a whole application on the server.
constexpr int kMaintenanceTimeoutMs = 180000;

class SettingsTab final : public Tab {
 public:
  explicit SettingsTab(DashboardScreen& owner) : Tab(owner) {}

  // Without any of the three rights nothing is fetched, and Draw skips the API card as well.
  void OnOpen() override {
    if (CanSeeApiSettings()) Load();
  }

  void Draw() override {
    DrawTabHeader("Settings", "Application settings", 30);
    // Reload refreshes the dashboard's manage data first and then refetches the switches through
    // OnOpen.
    if (ui::IconButton("refresh", 0xE72C, "Reload", ui::kIconDefaultColour, 30)) {
      owner().ReloadManage({});
      OnOpen();
    }
    ui::EndRow();
    ui::Spacing(4);
    if (CanSeeApiSettings()) DrawApiSettings();
    // Only the owner sees the maintenance card; the API card above depends on permissions instead.
    if (!owner().rights.is_owner) return;
    ui::Spacing(10);
    DrawSectionTitle("Maintenance", "");
    ui::BeginCard("maint", 0, -1);
    const auto& actions = appsettings::MaintenanceActions();
    for (size_t row = 0; row < actions.size(); ++row) {
      if (row > 0) ui::Divider();
      MaintenanceRow(static_cast<int>(row));
    }
    ui::EndCard();
  }

 private:
  bool CanSeeApiSettings() const {
    return owner().HasAnyPermission({"can_view_email_verification", "can_edit_email_verification",
                                     "can_edit_selfban_blacklist"});
  }

  // Every load hides the switches until it answers.
  void Load() {
    api_read_ = tabkit::RecordRead();
    owner().GetApi().Get(owner().AppPath("/app-api-settings"), QueryPairs{},
                         [this](const ApiResult& result) {
                           const json::Value& settings = result.data.Get("settings");
                           tabkit::MemberReader in(settings);
                           const appsettings::ApiSwitches read = appsettings::ReadApiSwitches(in);
                           const std::string error = tabkit::RecordAnswerError(
                               result, settings, in, "Failed to load settings");
                           // The switches are read before the error check, but switches_ takes
                           // them only when api_read_ accepts the answer. A rejected answer keeps
                           // the old values and shows the error toast.
                           if (!api_read_.Take(error)) {
                             ui::ShowToast(error, ui::kToastError, kToastSeconds);
                             return;
                           }
                           switches_ = read;
                         },
                         Alive(), Fetch("settings"));
  }

  void DrawApiSettings() {
    const bool can_verify = owner().HasPermission("can_edit_email_verification");
    const bool can_selfban = owner().HasPermission("can_edit_selfban_blacklist");
    const bool is_owner = owner().rights.is_owner;
    DrawSectionTitle("Application API", "Behaviour of accounts registered through the client API");
    ui::BeginCard("api", 0, -1);
    // Until a load has been accepted, the card shows placeholders, and no switch can be toggled or
    // saved.
    if (!api_read_.held()) {
      DrawSkeletonCards("Loading settings...", kSkeletonList);
      ui::EndCard();
      return;
    }
    // Without the right the switch works on this frame's copy: a click shows no lasting change.
    bool verification_copy = switches_.require_email_verification;
    Setting("Require email verification",
            "When enabled, new users must verify their email before they can log in. When "
            "disabled, accounts are auto-verified on registration.",
            can_verify ? switches_.require_email_verification : verification_copy);
    // Only the owner is offered encryption, and only users with the right see the self-ban switch.
    // Hidden switches keep their loaded values.
    if (is_owner) {
      Setting("Require encryption",
              "When enabled, all unencrypted API requests will be rejected. Only encrypted "
              "requests will be accepted.",
              switches_.require_encryption);
    }
    if (can_selfban) {
      Setting("Blacklist IP on self-ban",
              "When enabled, the user's IP address will automatically be added to the blacklist "
              "when they trigger a self-ban.",
              switches_.blacklist_ip_on_selfban);
    }
    // The body always carries all three switches_ values, so a save also resends the ones this
    // user cannot see or change.
    if (can_verify || can_selfban || is_owner) {
      ui::Spacing(6);
      if (ui::Button(saving_ ? "Saving..." : "Save API settings",
                     ui::ButtonVariant::Primary, kSaveGlyph, 0, !saving_)) {
        SaveApi();
      }
    }
    ui::EndCard();
  }

  static void Setting(std::string_view label, std::string_view help, bool& value) {
    ui::Switch(label, value);
    ui::Caption(help);
    ui::Spacing(8);
  }

  void SaveApi() {
    // Prevents a second post while one is in flight; the button is also disabled during that time.
    if (saving_) return;
    saving_ = true;
    owner().GetApi().Post(owner().AppPath("/app-api-settings"),
                          appsettings::ApiSwitchesBody(switches_),
                          [this](const ApiResult& result) {
                            // Cleared on success and failure alike, so the button comes back
                            // either way.
                            saving_ = false;
                            result.Toast("App API settings saved", "Failed to save settings");
                          },
                          Alive());
  }

  void MaintenanceRow(int row) {
    const ui::Theme& t = ui::GetTheme();
    const appsettings::MaintenanceAction& action =
        appsettings::MaintenanceActions()[static_cast<size_t>(row)];
    TextEngine* text = ui::GetTextSystem();
    // Scopes the row's widget ids by its index, because every row builds the same widgets.
    ui::PushIdInt(row);
    ui::BeginRow(56);
    const float button = ui::CalcButtonWidth(action.button, kMaintenanceGlyph);
    // The text area is the row's width less the button and one spacing, so the description is
    // ellipsized to end before the button.
    const Rect area = ui::NextItemRect(ui::AvailableWidth() - (button + t.spacing), 56);
    text->DrawText(ui::GetRenderer(), Vec2{area.x, area.y + 6}, action.title, kFontMedium,
                   t.font_size, t.text);
    text->DrawText(ui::GetRenderer(), Vec2{area.x, area.y + 28},
                   text->EllipsizeText(action.description, kFontRegular, t.font_size_small,
                                       area.w),
                   kFontRegular, t.font_size_small, t.text_faint);
    ui::AlignRight(button);
    const bool busy = maintenance_busy_[static_cast<size_t>(row)];
    // A busy row's button is disabled, and the second check keeps a click from starting a second
    // run anyway.
    if (ui::Button(action.button, ui::ButtonVariant::Secondary, kMaintenanceGlyph, 0, !busy) &&
        !busy) {
      RunMaintenance(row);
    }
    ui::EndRow();
    ui::PopId();
  }

  void RunMaintenance(int row) {
    maintenance_busy_[static_cast<size_t>(row)] = true;
    CallOpts opts;
    // Each request waits up to 180000 ms, which is three minutes.
    opts.timeout_ms = kMaintenanceTimeoutMs;
    const std::string_view path = appsettings::MaintenanceActions()[static_cast<size_t>(row)].path;
    owner().GetApi().Post(
        owner().AppPath(path), json::Value::Object(),
        [this, row](const ApiResult& result) {
          // Only this row's flag is cleared; the other rows may still be running.
          maintenance_busy_[static_cast<size_t>(row)] = false;
          if (!result.ok) {
            result.Toast({}, "Operation failed");
            return;
          }
          const appsettings::Toast toast =
              appsettings::MaintenanceToast(row, result.data, result.data.Get("message").AsString());
          ui::ShowToast(toast.text, toast.kind, kToastSeconds);
          // The manage data is reloaded only after a success, because these repairs change keys,
          // roles or counts the dashboard shows.
          owner().ReloadManage({});
        },
        Alive(), opts);
  }

  tabkit::RecordRead api_read_;
  bool saving_ = false;
  appsettings::ApiSwitches switches_;
  // One busy flag per maintenance action, indexed in the same order as MaintenanceActions().
  std::array<bool, 3> maintenance_busy_{};
};

}  // namespace

std::unique_ptr<Tab> MakeSettingsTab(DashboardScreen& owner) {
  return std::make_unique<SettingsTab>(owner);
}
