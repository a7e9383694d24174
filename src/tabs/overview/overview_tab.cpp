#include "tabs/overview/overview_tab.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "tabs/logs/log_events.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"

namespace {

constexpr size_t kRecentRows = 5;
constexpr float kRowHeight = 44;
constexpr float kLabelWidth = 110;
constexpr const char* kEmDash = "\xE2\x80\x94";

enum LoadState : int { kNotRequested = 0, kLoading = 1, kLoaded = 2, kFailed = 3 };

// A way into another tab: only to one this user may see and this build holds.
bool Offered(const DashboardScreen& d, int tab) {
  return d.IsTabVisible(tab) && GetTabFactory(tab) != nullptr;
}

bool MaySeeAudit(const DashboardScreen& d) { return d.HasPermission("view_recent_activity"); }
bool MaySeeAppLog(const DashboardScreen& d) {
  return d.HasAnyPermission({"can_view_recent_app_activity", "can_view_app_logs"});
}

// One activity row: the coloured label, the description with its copyable words, and the time
// with the user who did it.
void FormatActivityLine(const std::string& label, Color color, const std::string& description,
                        const std::vector<std::string>& tokens, const std::string& when,
                        const std::string& who) {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginRow(kRowHeight);
  const Rect label_rect = ui::NextItemRect(kLabelWidth, kRowHeight);
  ui::TextCut(Vec2{label_rect.x, label_rect.y + 6}, label, kLabelWidth, kFontMedium,
              t.font_size_small + 1, color);
  const Rect rest = ui::NextItemRect(0, kRowHeight);
  ui::TextWithCopyableTokens("desc", Vec2{rest.x, rest.y + 4}, description, tokens, kFontRegular,
                             t.font_size, t.text, rest.w);
  const std::string meta = who.empty() ? when : when + " by ";
  const Vec2 meta_at{rest.x, rest.y + 24};
  const float drawn = ui::TextCut(meta_at, meta, rest.w, kFontRegular, t.font_size_small,
                                  t.text_faint);
  const bool cut = ui::GetTextSystem()->MeasureText(meta, kFontRegular, t.font_size_small) > rest.w;
  if (!who.empty() && !cut) {
    ui::CopyableText("by", Vec2{meta_at.x + drawn, meta_at.y}, who, kFontRegular, t.font_size_small,
                     t.text_faint, rest.w - drawn, {});
  }
  ui::EndRow();
}

// The first byte upper-cased when it is an ASCII letter, so "create" reads "Create".
std::string Capitalised(std::string text) {
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 32);
  return text;
}

// One activity panel's log: the last good answer and its newest entries.
struct Panel {
  json::Value logs;
  std::vector<const json::Value*> newest;  // into logs, at most kRecentRows
  int state = kNotRequested;

  // A failure shows as a failure even when its body happens to carry a list, and so does a
  // success whose log is no list.
  void Take(const ApiResult& result) {
    const json::Value& list = result.data.Get("logs");
    state = tabkit::ListAnswerError(result, list, "").empty() ? kLoaded : kFailed;
    if (state == kFailed) return;
    logs = list;
    newest = SortByTimeDesc(logs, "timestamp");
    if (newest.size() > kRecentRows) newest.resize(kRecentRows);
  }
};

class OverviewTab final : public Tab {
 public:
  explicit OverviewTab(DashboardScreen& owner) : Tab(owner) {}

  void OnOpen() override { LoadActivity(); }

  // A reload of the application data leaves loaded panels alone; a panel never requested
  // because its right was missing loads now that the right has arrived.
  void OnAppDataLoaded() override {
    DashboardScreen& d = owner();
    if (audit_.state == kNotRequested && MaySeeAudit(d)) Load(audit_, "/audit-logs");
    if (app_.state == kNotRequested && MaySeeAppLog(d)) Load(app_, "/app-logs");
  }

  void Draw() override {
    DashboardScreen& d = owner();
    DrawTabHeader("Overview", d.app_name, 30);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      d.ReloadManage({});
      LoadActivity();
    }
    ui::EndRow();
    ui::Spacing(4);
    DrawCounters(d.Data());
    ui::Spacing(8);
    DrawQuickActions(d);
    ui::BeginColumns(2, -1, nullptr);
    DrawSectionTitle("Recent activity", "");
    ui::BeginCard("audit", 0, -1);
    DrawAuditActivity();
    ui::EndCard();
    ui::NextColumn();
    DrawSectionTitle("Recent app activity", "");
    ui::BeginCard("applog", 0, -1);
    DrawAppActivity();
    ui::EndCard();
    ui::EndColumns();
  }

 private:
  void LoadActivity() {
    DashboardScreen& d = owner();
    if (MaySeeAudit(d)) Load(audit_, "/audit-logs");
    if (MaySeeAppLog(d)) Load(app_, "/app-logs");
  }

  // A read again replaces the one still out (Fetch); a loaded panel keeps its rows meanwhile.
  void Load(Panel& panel, const char* suffix) {
    if (panel.state != kLoaded) panel.state = kLoading;
    owner().GetApi().Get(
        owner().AppPath(suffix), {}, [&panel](const ApiResult& result) { panel.Take(result); },
        Alive(), Fetch(suffix));
  }

  static void DrawCounters(const json::Value& data) {
    const int64_t keys = data.Get("keys_count").AsInt();
    const int64_t unused = std::max<int64_t>(0, keys - data.Get("keys_redeemed_count").AsInt());
    ui::BeginColumns(4, -1, nullptr);
    ui::StatTile("Total keys", FormatThousands(keys), 0xE8D7, "", 96);
    ui::NextColumn();
    ui::StatTile("Total users", FormatThousands(data.Get("customers_count").AsInt()), 0xE716, "",
                 96);
    ui::NextColumn();
    ui::StatTile("Unused keys", FormatThousands(unused), 0xE823, "", 96);
    ui::NextColumn();
    ui::StatTile("Active subscriptions",
                 FormatThousands(data.Get("active_subscriptions_count").AsInt()), 0xE8EC, "", 96);
    ui::EndColumns();
  }

  // Nothing at all, heading included, when no action leads anywhere this user may go.
  static void DrawQuickActions(DashboardScreen& d) {
    const bool any = (d.HasPermission("can_generate_keys") && Offered(d, TabId::Keys)) ||
                     Offered(d, TabId::Users) || Offered(d, TabId::Variables) ||
                     Offered(d, TabId::Subscriptions);
    if (!any) return;
    DrawSectionTitle("Quick actions", "");
    ui::BeginRow(ui::GetTheme().button_height);
    const auto action = [&d](const char* label, uint32_t icon, int tab) {
      if (Offered(d, tab) && ui::Button(label, ui::ButtonVariant::Secondary, icon, 0, true)) {
        if (tab == TabId::Keys) d.pending_action = "generate-keys";
        d.SelectTab(tab);
      }
    };
    if (d.HasPermission("can_generate_keys")) action("Generate keys", 0xE710, TabId::Keys);
    action("View users", 0xE716, TabId::Users);
    action("Manage variables", 0xE943, TabId::Variables);
    action("Subscriptions", 0xE8EC, TabId::Subscriptions);
    ui::EndRow();
    ui::Spacing(8);
  }

  // The caption of a panel that has no rows to show, or null when it has.
  static const char* PanelCaption(bool allowed, const Panel& panel, const char* failed,
                                  const char* empty) {
    if (!allowed) return "Activity access required";
    if (panel.state == kNotRequested || panel.state == kLoading) return "Loading activity...";
    if (panel.state == kFailed) return failed;
    return panel.newest.empty() ? empty : nullptr;
  }

  // A panel's caption, or its newest rows and the way into the whole log.
  template <typename DrawRow>
  void DrawPanel(bool allowed, const Panel& panel, const char* failed, const char* empty,
                 DrawRow draw_row, const char* view_all, int log_tab) {
    if (const char* caption = PanelCaption(allowed, panel, failed, empty)) {
      ui::Caption(caption);
      return;
    }
    for (size_t i = 0; i < panel.newest.size(); ++i) {
      ui::PushIdInt(static_cast<int64_t>(i));
      draw_row(*panel.newest[i]);
      ui::PopId();
    }
    DashboardScreen& d = owner();
    if (Offered(d, log_tab) && ui::Button(view_all, ui::ButtonVariant::Ghost, 0, 0, true)) {
      d.SelectTab(log_tab);
    }
  }

  void DrawAuditActivity() {
    const auto row = [](const json::Value& entry) {
      const ui::Theme& t = ui::GetTheme();
      const std::string& action = entry.Get("action").AsString();
      // This panel mutes actions it does not know; the log tab shows them in the info colour.
      const Color color = action == "create"   ? t.success
                          : action == "update" ? t.warning
                          : action == "delete" ? t.danger
                                               : t.text_muted;
      FormatActivityLine(Capitalised(action.empty() ? kEmDash : action), color,
                         DescribeAuditEvent(entry),
                         {LogSubjectName(entry, false), entry.Get("details").Get("ip").AsString(),
                          entry.Get("resource_id").ToString()},
                         FormatTime(entry.Get("timestamp"), true),
                         FirstNonEmpty({entry.Get("user").AsString(),
                                        entry.Get("username").AsString(), kEmDash}));
    };
    DrawPanel(MaySeeAudit(owner()), audit_, "Failed to load activity", "No recent activity", row,
              "View all activity", TabId::AuditLogs);
  }

  void DrawAppActivity() {
    const auto row = [](const json::Value& entry) {
      std::string label;
      const std::string description = DescribeAppEvent(entry, &label);
      FormatActivityLine(label, AppEventColor(entry.Get("event_type").AsString()), description,
                         {LogSubjectName(entry, true)}, FormatTime(entry.Get("timestamp"), true),
                         "");
    };
    DrawPanel(MaySeeAppLog(owner()), app_, "Failed to load app activity", "No recent app activity",
              row, "View all app logs", TabId::AppLogs);
  }

  Panel audit_;
  Panel app_;
};

}  // namespace

std::unique_ptr<Tab> MakeOverviewTab(DashboardScreen& owner) {
  return std::make_unique<OverviewTab>(owner);
}
