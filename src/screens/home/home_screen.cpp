#include "screens/home/home_screen.h"

#include <cctype>

#include "app/app.h"
#include "platform/text_engine.h"
#include "screens/account_menu.h"
#include "ui/app_shell.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/remote_image.h"
#include "ui/text_style.h"
#include "ui/theme.h"

namespace {

constexpr uint32_t kIconApps = 0xE71D;
constexpr float kContentMaxWidth = 1100;
constexpr float kCardHeight = 92;

}  // namespace

HomeScreen::HomeScreen() { Refresh(); }

HomeScreen::~HomeScreen() = default;

void HomeScreen::Refresh() {
  App::Instance()->api.Get(
      "/api/applications", {},
      [this](const ApiResult& result) {
        if (result.ok) {
          applications = result.data.Get("applications");
          error_.clear();
        } else {
          error_ = result.ErrorOr("Could not load your applications.");
        }
      },
      alive_);
}

void HomeScreen::Draw() {
  const std::vector<NavEntry> nav = {{"Applications", kIconApps, 0, "", true}};
  const AccountMenu menu = MakeAccountMenu();
  DrawAppShell(nav, 0, "Velmora", "Authentication",
               [&menu](Rect footer) { DrawAccountMenu(footer, menu); }, {}, "");
  BeginContentArea("##home", kContentMaxWidth);
  DrawApplications();
  EndContentArea();
}

void HomeScreen::DrawApplications() {
  DrawPageTitle("Applications", "Open an application to manage its keys, users and settings.");
  if (!error_.empty() && applications.kind == json::Kind::Null) {
    bool retry = false;
    DrawErrorCard(error_, &retry);
    if (retry) Refresh();
    return;
  }
  if (applications.kind == json::Kind::Null) {
    DrawSkeletonCards("Loading applications...", kSkeletonCards);
    return;
  }
  if (applications.Empty()) {
    ui::EmptyState(kIconApps, "No applications yet",
                   "Applications you create or are invited to appear here.");
    return;
  }
  for (size_t i = 0; i < applications.Size(); ++i) {
    const json::Value& app = applications.At(i);
    ui::PushIdInt(static_cast<int64_t>(i));
    const bool open = DrawApplicationCard(app);
    ui::PopId();
    // Opening replaces the dashboard and may retire this screen's state: stop drawing here.
    if (open) {
      App::Instance()->OpenDashboard(app);
      return;
    }
  }
}

bool HomeScreen::DrawApplicationCard(const json::Value& app) {
  const ui::Theme& t = ui::GetTheme();
  const std::string name = app.Get("name").AsString();
  ui::BeginCard("##app", kCardHeight, -1);
  const Rect card = ui::CurrentRect();
  bool hovered = false;
  const bool clicked = ui::ClickArea("##open", card, &hovered, true);
  ui::BeginRow(56);
  ui::DrawRemoteImage(name, 48, app.Get("image_url").AsString());
  const Rect text = ui::NextItemRect(-140, 56);
  TextEngine* engine = ui::GetTextSystem();
  Renderer* renderer = ui::GetRenderer();
  ui::TextCut(Vec2{text.x, text.y + 6}, name, text.w, kFontSemibold, t.font_size + 2, t.text);
  const std::string detail =
      std::string(app.Get("is_owner").AsBool(true) ? "Owner" : "Collaborator") + "  \u00B7  " +
      std::to_string(app.Get("keys_count").AsInt()) + " keys  \u00B7  " +
      std::to_string(app.Get("customers_count").AsInt()) + " users";
  engine->DrawText(renderer, Vec2{text.x, text.y + 32}, detail, kFontRegular, t.font_size_small,
                   t.text_muted);
  std::string status = app.Get("status").AsString();
  if (status.empty()) status = "active";
  status[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(status[0])));
  ui::AlignRight(ui::CalcBadgeWidth(status));
  DrawStatusBadge(status);
  ui::EndRow();
  ui::EndCard();
  ui::Spacing(-1);
  return clicked;
}
