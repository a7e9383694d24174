/*
 * Draws the HWID tab: a policy card loaded from and saved to the service's settings, a table of
 * customer bindings taken from the dashboard's application data, a reset button per row and a
 * confirmed reset of all bindings. The policy is fetched on each open and on refresh, read through
 * ApplySettings into a local form that replaces form_ only when the answer is accepted. The table
 * draws rows through order_, a list of indices rebuilt when the application data reloads or the
 * list size changes. The flags loading_, saving_, resetting_all_ and the resetting_ set mark
 * requests on their way, disable the matching buttons, and are cleared in each answer callback;
 * successful resets ask the owner to reload the application data so the table shows the new
 * bindings.
 */
#include "tabs/hwid/hwid_tab.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/hwid/hwid_customers.h"
#include "tabs/hwid/hwid_policy.h"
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
#include "ui/toast.h"

// [SECTION] policy: Load -> ApplySettings; Save;  [SECTION] customers: DrawCustomers -> Reset;
// [SECTION] reset all: confirmation -> ResetAll

namespace {

constexpr double kToastSeconds = 4;
// The reset-all icon and label are used both for the button and for measuring the header width
// reserved for it, so the two stay in step.
constexpr uint32_t kResetAllIcon = 0xE895;
constexpr const char* kResetAllLabel = "Reset all HWIDs";

class HwidTab final : public Tab {
 public:
  // Ordered at construction as well, since application data may already be loaded when the tab is
  // made.
  explicit HwidTab(DashboardScreen& owner) : Tab(owner) { OnAppDataLoaded(); }

  // Every open fetches the policy again.
  void OnOpen() override { Load(); }

  // The table's order is worked out once per load of the application data, not every frame.
  void OnAppDataLoaded() override { order_ = hwid::SortCustomers(Customers()); }

  void Draw() override {
    DashboardScreen& d = owner();
    // Viewing the policy needs either permission, editing it needs can_edit_hwid, and resetting
    // all needs its own permission.
    const bool can_see = d.HasAnyPermission({"can_view_hwid", "can_edit_hwid"});
    const bool can_edit = d.HasPermission("can_edit_hwid");
    const bool can_reset_all = d.HasPermission("can_reset_all_hwids");
    const float reset_all_width =
        can_reset_all ? ui::CalcButtonWidth(kResetAllLabel, kResetAllIcon) + ui::GetTheme().spacing
                      : 0;
    // 30 makes room for the refresh button, plus the reset-all button's width when it is shown.
    DrawTabHeader("HWID", "Hardware ID locking and resets", 30 + reset_all_width);
    // Refresh reloads both the policy and the application data that holds the customers.
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      Load();
      d.ReloadManage({});
    }
    // Disabled with a changed label while a reset-all request is on its way.
    if (can_reset_all && ui::Button(resetting_all_ ? "Resetting..." : kResetAllLabel,
                                    ui::ButtonVariant::DangerGhost, kResetAllIcon, 0,
                                    !resetting_all_)) {
      reset_all_open_ = true;
    }
    ui::EndRow();
    ui::Spacing(4);
    // Without view or edit permission the policy card is left out, but the customers table is
    // still drawn.
    if (can_see) DrawPolicy(can_edit);
    DrawSectionTitle("Customers", "HWID binding state per customer");
    d.DrawReloadError();
    DrawCustomers();
    DrawResetAllConfirmation();
  }

  void OpenResetAll() { reset_all_open_ = true; }

 private:
  // ---- [SECTION] policy ----

  // One load at a time: a second answer could otherwise overwrite a newer one.
  void Load() {
    DashboardScreen& d = owner();
    // Without permission no request is made and loading_ stays false.
    if (loading_ || !d.HasAnyPermission({"can_view_hwid", "can_edit_hwid"})) return;
    loading_ = true;
    d.GetApi().Get(
        d.AppPath("/hwid-settings"), {},
        [this](const ApiResult& result) {
          // Cleared first so that a failed answer still allows another load.
          loading_ = false;
          const json::Value& settings = result.data.Get("settings");
          tabkit::MemberReader in(settings);
          hwid::PolicyForm read;
          hwid::ApplySettings(in, &read);
          const std::string error =
              tabkit::RecordAnswerError(result, settings, in, "Failed to load HWID settings");
          // policy_read_ decides from the error whether this answer is kept; when it refuses, the
          // error is shown and form_ keeps its previous values.
          if (!policy_read_.Take(error)) {
            ui::ShowToast(error, ui::kToastError, kToastSeconds);
            return;
          }
          // Read into a local form first, so a refused answer never leaves form_ half filled.
          form_ = std::move(read);
        },
        Alive(), Fetch("settings"));
  }

  void Save() {
    json::Value body;
    std::string error;
    // A form that fails the checks sends nothing and leaves saving_ unchanged.
    if (!hwid::BuildSettingsBody(form_, &body, &error)) {
      ui::ShowToast(error, ui::kToastError, kToastSeconds);
      return;
    }
    // Disables the Save button until the answer arrives.
    saving_ = true;
    owner().GetApi().Post(
        owner().AppPath("/hwid-settings"), std::move(body),
        [this](const ApiResult& result) {
          saving_ = false;
          result.Toast("HWID settings saved", "Failed to save HWID settings");
          // The saved settings as the service holds them; an answer the form cannot read
          // leaves what was sent shown.
          const json::Value& settings = result.data.Get("settings");
          tabkit::MemberReader in(settings);
          hwid::PolicyForm saved;
          hwid::ApplySettings(in, &saved);
          if (tabkit::RecordAnswerError(result, settings, in, "").empty()) form_ = std::move(saved);
        },
        Alive());
  }

  void DrawPolicy(bool can_edit) {
    DrawSectionTitle("Policy", "");
    ui::BeginCard("policy", 0, -1);
    // Until an answer has been accepted, a skeleton is shown and both the summary and the Save
    // button are hidden.
    const bool held = policy_read_.held();
    if (!held) {
      DrawSkeletonCards("Loading HWID settings...", kSkeletonList);
    } else if (!can_edit) {
      DrawReadOnlyPolicy();
    } else {
      DrawPolicyForm();
    }
    if (held && !form_.summary.empty()) ui::Caption(form_.summary);
    if (held && can_edit) {
      ui::Spacing(6);
      if (ui::Button(saving_ ? "Saving..." : "Save settings", ui::ButtonVariant::Primary, 0xE74E,
                     0, !saving_)) {
        Save();
      }
    }
    ui::EndCard();
    ui::Spacing(10);
  }

  // A value in a read-only field with its unit beside it.
  static void ReadOnlyAmount(const char* label, std::string& value, const std::string& unit) {
    ui::BeginRow(0);
    ui::TextInputOptions options;
    options.read_only = true;
    options.width = 120;
    ui::TextInput(label, value, options);
    ui::TextMuted(unit);
    ui::EndRow();
  }

  void DrawReadOnlyPolicy() {
    ui::Text(form_.lock_enabled ? "HWID lock enabled" : "HWID lock disabled");
    ui::Spacing(6);
    ui::FieldLabel("Manual reset cooldown");
    // Uses the same field labels as the editable form; only one of the two is drawn in a frame.
    ReadOnlyAmount("##cdv", form_.cooldown_value, form_.cooldown_unit);
    ui::Spacing(6);
    ui::Text(form_.auto_reset ? "Automatic reset enabled" : "Automatic reset disabled");
    if (form_.auto_reset) {
      ui::Spacing(6);
      ui::FieldLabel("Reset every");
      ReadOnlyAmount("##aiv", form_.interval_value, form_.interval_unit);
    }
    ui::Spacing(6);
  }

  // A number field and its unit drop-down on one row.
  static void Amount(const char* value_label, std::string& value, const char* unit_label,
                     std::string& unit, const std::vector<std::string>& units) {
    ui::BeginRow(0);
    ui::TextInputOptions options;
    options.width = 120;
    options.numeric = true;
    ui::TextInput(value_label, value, options);
    ui::ComboString(unit_label, unit, units, nullptr, 140);
    ui::EndRow();
  }

  void DrawPolicyForm() {
    ui::Switch("Enable HWID lock", form_.lock_enabled);
    ui::Spacing(6);
    ui::FieldLabel("Manual reset cooldown");
    Amount("##cdv", form_.cooldown_value, "##cdu", form_.cooldown_unit, hwid::CooldownUnits());
    ui::Spacing(6);
    ui::Switch("Automatic reset", form_.auto_reset);
    // The interval fields are hidden while automatic reset is off, and their value is only checked
    // on save when it is on.
    if (form_.auto_reset) {
      ui::Spacing(6);
      ui::FieldLabel("Reset every");
      Amount("##aiv", form_.interval_value, "##aiu", form_.interval_unit, hwid::IntervalUnits());
    }
    ui::Spacing(6);
  }

  // ---- [SECTION] customers ----

  const json::Value& Customers() const { return owner().Data().Get("hwid").Get("customers"); }

  void DrawCustomers() {
    const json::Value& list = Customers();
    // The order holds indices, never pointers into data that a reload replaces; a list that
    // changed without a reload notice is ordered again.
    if (list.kind != json::Kind::Array || order_.size() != list.array.size()) {
      order_ = hwid::SortCustomers(list);
    }
    if (order_.empty()) {
      ui::EmptyState(0xE928, "No customer HWID records yet", "");
      return;
    }
    const ui::Theme& t = ui::GetTheme();
    const bool can_reset = owner().HasPermission("reset_hwids");
    static const std::vector<ui::TableColumn> kColumns = {
        {"Customer", -2}, {"HWID", -3}, {"Status", 110}, {"Last bound", 170}, {"Resets", 70},
        {"", 120}};
    const int32_t count = static_cast<int32_t>(order_.size());
    // 44 per row plus 40, capped at the viewport height minus 360 and raised to at least 200, e.g.
    // 3 rows give 172, so 200.
    const float fit = std::min(static_cast<float>(count) * 44 + 40, ui::GetViewportSize().y - 360);
    ui::BeginTable("hwidcust", kColumns, count, std::max(200.0f, fit), 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      // The row number indexes order_, and its entry indexes the list as it stands this frame.
      const json::Value& c = list.array[order_[static_cast<size_t>(i)]];
      const json::Value& st = hwid::BindingOf(c);
      const std::string& current = st.Get("current").AsString();
      ui::TableNextColumn();
      ui::TableCellCopyable("user", hwid::CustomerName(c), t.text, kFontMedium);
      ui::TableNextColumn();
      if (current.empty()) {
        ui::TableCell("No HWID bound", t.text_faint, kFontMono);
      } else {
        ui::TableCellCopyable("hwid", current, t.text_muted, kFontMono);
      }
      ui::TableNextColumn();
      DrawStatusBadge(hwid::BindingStatus(st));
      ui::TableNextColumn();
      const json::Value& bound = st.Get("last_bound_at");
      ui::TableCell(bound.kind == json::Kind::Null ? "Never bound" : FormatTime(bound, true),
                    t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell(std::to_string(hwid::ResetCount(st)), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      // Without reset permission the last cell stays empty.
      if (can_reset) DrawResetButton(c, st);
    }
    ui::EndTable();
  }

  void DrawResetButton(const json::Value& c, const json::Value& st) {
    // The button is disabled when no HWID is bound or when a reset for this customer is still on
    // its way.
    const bool bound = !st.Get("current").AsString().empty();
    const bool force = hwid::NeedsForce(st);
    // The id is copied and captured by value, since the record may be replaced by a reload before
    // the answer comes.
    std::string id = c.Get("id").ToString();
    const bool busy = resetting_.count(id) > 0;
    if (!ui::Button(force ? "Force reset" : "Reset",
                    force ? ui::ButtonVariant::DangerGhost : ui::ButtonVariant::Secondary, 0, 0,
                    bound && !busy)) {
      return;
    }
    // Marked before posting, so the next frame already shows the button disabled.
    resetting_.insert(id);
    owner().GetApi().Post(
        owner().AppPath(hwid::ResetPath(c)), hwid::ResetBody(force),
        [this, id](const ApiResult& result) {
          // Cleared whether or not the reset succeeded, so the button can be pressed again.
          resetting_.erase(id);
          result.Toast("HWID reset", "Failed to reset HWID");
          // Only a successful reset reloads the application data to show the new binding.
          if (result.ok) owner().ReloadManage({});
        },
        Alive());
  }

  // ---- [SECTION] reset all ----

  void DrawResetAllConfirmation() {
    // Only a result of 1 starts the request, and resetting_all_ stops a second one while the first
    // is on its way.
    if (ui::ConfirmModal("resetall", &reset_all_open_, kResetAllLabel,
                         "This will reset hardware IDs for ALL users. Continue?", "Reset all", true,
                         "") != 1 ||
        resetting_all_) {
      return;
    }
    resetting_all_ = true;
    owner().GetApi().Post(
        owner().AppPath("/hwid/reset-all"), json::Value::Object(),
        [this](const ApiResult& result) {
          resetting_all_ = false;
          if (!result.ok) {
            result.Toast({}, "Failed to reset HWIDs");
            return;
          }
          // The count comes from the answer's reset_count, 0 when it cannot be read.
          ui::ShowToast(StrFormat("Reset %lld HWIDs", static_cast<long long>(
                                                          result.data.Get("reset_count").AsInt(0))),
                        ui::kToastSuccess, kToastSeconds);
          owner().ReloadManage({});
        },
        Alive());
  }

  hwid::PolicyForm form_;
  std::vector<size_t> order_;        // the customers' indices in table order
  std::set<std::string> resetting_;  // customers whose reset is on its way
  // Whether a policy answer has been accepted; DrawPolicy shows the form only once it holds one.
  tabkit::RecordRead policy_read_;
  // Set while a settings fetch is on its way, so Load starts only one at a time.
  bool loading_ = false;
  bool saving_ = false;
  bool reset_all_open_ = false;
  bool resetting_all_ = false;
};

}  // namespace

std::unique_ptr<Tab> MakeHwidTab(DashboardScreen& owner) {
  return std::make_unique<HwidTab>(owner);
}

bool OpenHwidDialog(Tab& tab, std::string_view dialog) {
  auto* hwid_tab = dynamic_cast<HwidTab*>(&tab);
  // Only "reset_all" is recognised; any other name or tab returns false without change.
  if (!hwid_tab || dialog != "reset_all") return false;
  hwid_tab->OpenResetAll();
  return true;
}
