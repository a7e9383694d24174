// The home screen's Account section, the frame of its Settings section and the Profile tab:
// username, e-mail, profile picture and the linked external sign-in accounts.
#include "app/app.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/account/account_rules.h"
#include "screens/home/home_screen.h"
#include "screens/webview/oauth_popup.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/toast.h"

namespace {

constexpr uint32_t kIconCalendar = 0xE787;
constexpr uint32_t kIconPerson = 0xE77B;
constexpr uint32_t kIconMail = 0xE715;
constexpr uint32_t kIconLink = 0xE71B;
constexpr uint32_t kIconAdd = 0xE710;
// The height of each linked-account row. It also sets the vertical centring of the "Required"
// text.
constexpr float kLinkRowHeight = 36;

// Sets only the two flags the profile calls vary; every other CallOpts field keeps its default.
CallOpts ProfileOpts(bool auth, bool expire_on_401) {
  CallOpts opts;
  opts.auth = auth;
  opts.expire_on_401 = expire_on_401;
  return opts;
}

}  // namespace

CallOpts HomeScreen::PictureReadOpts() {
  CallOpts opts = ProfileOpts(true, true);
  // Ties the picture read to the picture_request member as its slot.
  opts.slot = &picture_request;
  opts.share = WorkerShare::kOwnWorker;  // it outlives the home screen
  return opts;
}

// Sends three reads: the picture, the link status and the enabled providers. StartLinking and the
// unlink callback call it again to refresh after a change.
void HomeScreen::LoadProfileExtras() {
  App* app = App::Instance();
  app->api.Get("/api/profile/picture", {},
               [this](const ApiResult& result) {
                 // An answer without an address is a failed read: emptied, the field would have
                 // "Update picture" remove a picture the user was never shown.
                 const json::Value& picture = result.data.Get("picture_url");
                 if (!result.ok || picture.kind != json::Kind::String) return;
                 const std::string& address = picture.string;
                 // The field is overwritten only while it still equals the last read value, so an
                 // edit in progress survives. For example, read "a", the user types "b", then a
                 // new read "c" leaves the field at "b" and records "c" as read.
                 if (picture_url_edit == picture_url_read) picture_url_edit = address;
                 picture_url_read = address;
                 // The session copy is what MakeAccountMenu shows in the account footer.
                 App::Instance()->session.picture_url = address;
               },
               alive, PictureReadOpts());
  LoadLinkStatus();
  app->api.Get("/api/oauth/admin/providers", {},
               [this](const ApiResult& result) {
                 // On failure the list is emptied, so ProvidersToLink finds nothing and the "Link
                 // more" row is hidden.
                 providers = result.ok ? EnabledProviders(result.data)
                                       : std::vector<ExternalProvider>{};
               },
               alive, profile_reads.Read("providers", ProfileOpts(false, true)));
}

void HomeScreen::LoadLinkStatus() {
  // Paired with Take in the callback. DrawLinkedAccounts asks the same oauth_read for Ready before
  // drawing the links.
  oauth_read.Sent();
  App::Instance()->api.Get("/api/oauth/admin/status", {},
                           [this](const ApiResult& result) {
                             if (!oauth_read.Take(result, result.data.Get("links"),
                                                  "Failed to load linked accounts")) {
                               // When Take refuses the answer, oauth_status keeps the previous
                               // status.
                               return;
                             }
                             // The whole answer is kept. DrawLinkedAccounts reads "links" and
                             // "can_unlink" from it, and ProvidersToLink reads "links".
                             oauth_status = result.data;
                           },
                           alive, profile_reads.Read("oauth-status", ProfileOpts(true, false)));
}

// ---- [SECTION] Account overview ----

void HomeScreen::DrawAccount() {
  const json::Value& user = App::Instance()->session.user;
  DrawPageTitle("Account", "Your profile and usage at a glance.");
  ui::BeginColumns(4, -1, nullptr);
  // DaysAsMember returns 0 for a missing or unreadable created_at, so the tile then shows 0.
  ui::StatTile("Days as member",
               FormatThousands(DaysAsMember(user.Get("created_at"), WallClockNow())),
               kIconCalendar, "", 96);
  ui::EndColumns();
  ui::Spacing(6);
  ui::BeginCard("##acct", 0, 22);
  DrawSectionTitle("Profile", "");
  ui::Spacing(4);
  DrawKeyValue("Username", user.Get("username").AsString(), false, false);
  DrawKeyValue("Email", user.Get("email").AsString(), false, false);
  DrawKeyValue("User ID", user.Get("id").ToString(), true, false);
  DrawKeyValue("Member since", FormatTime(user.Get("created_at"), false), false, false);
  // A JSON null shows "Never"; any other value is shown as a date with its time.
  DrawKeyValue("Last login", LastLoginText(user.Get("last_login")), false, false);
  ui::EndCard();
}

// ---- [SECTION] Settings: frame and Profile tab ----

void HomeScreen::DrawSettings() {
  DrawPageTitle("Settings", "Profile, security and account actions.");
  ui::TabBar("settingstabs", {"Profile", "Security", "Actions"}, settings_tab);
  ui::Spacing(6);
  // Any tab index other than Profile or Security falls through to the Actions tab.
  if (settings_tab == kProfileTab) {
    DrawProfileTab();
  } else if (settings_tab == kSecurityTab) {
    DrawSecurityTab();
  } else {
    DrawActionsTab();
  }
}

void HomeScreen::DrawProfileTab() {
  const Session& session = App::Instance()->session;
  const std::string& username = session.user.Get("username").AsString();
  ui::BeginColumns(2, -1, nullptr);

  ui::BeginCard("##username", 0, 22);
  DrawSectionTitle("Username", "3-32 characters. Letters, numbers, underscores, hyphens.");
  ui::Spacing(2);
  ui::TextInputOptions name_field;
  name_field.icon = kIconPerson;
  ui::TextInput("##username", username_edit, name_field);
  ui::Spacing(2);
  if (ui::Button("Update username", ui::ButtonVariant::Primary, 0, 0,
                 !busy && username_edit != username)) {
    UpdateUsername();
  }
  ui::Spacing(8);
  ui::FieldLabel("Email address");
  // A local copy, because TextInput takes a mutable string. With read_only set, nothing typed ever
  // reaches the session.
  std::string email = session.user.Get("email").AsString();
  ui::TextInputOptions email_field;
  email_field.icon = kIconMail;
  email_field.read_only = true;
  ui::TextInput("##email", email, email_field);
  ui::EndCard();

  ui::NextColumn();
  ui::BeginCard("##picture", 0, 22);
  DrawSectionTitle("Profile picture", "Paste an image URL (PNG, JPG or GIF).");
  ui::Spacing(2);
  ui::TextInputOptions picture_field;
  picture_field.placeholder = "https://example.com/avatar.png";
  picture_field.icon = kIconLink;
  ui::TextInput("##picurl", picture_url_edit, picture_field);
  ui::Spacing(2);
  ui::BeginRow(0);
  if (ui::Button("Update picture", ui::ButtonVariant::Primary, 0, 0, !busy)) {
    // A field that is empty or only whitespace trims to "", which UpdatePicture treats as a
    // removal.
    UpdatePicture(Trim(picture_url_edit));
  }
  // Enabled only while the field holds text.
  if (ui::Button("Remove", ui::ButtonVariant::Ghost, 0, 0, !busy && !picture_url_edit.empty())) {
    UpdatePicture("");
  }
  ui::EndRow();
  ui::EndCard();
  ui::EndColumns();

  DrawLinkedAccounts();
}

void HomeScreen::DrawLinkedAccounts() {
  const ui::Theme& t = ui::GetTheme();
  const json::Value& links = oauth_status.Get("links");
  // A missing can_unlink counts as false, so every row then shows "Required" instead of an Unlink
  // button.
  const bool can_unlink = oauth_status.Get("can_unlink").AsBool(false);
  ui::Spacing(6);
  ui::BeginCard("##linked", 0, 22);
  DrawSectionTitle("Linked accounts", "Sign in with a third-party account.");
  ui::Spacing(4);
  // Which providers are linked, and so which may be linked still, is the status read's to say.
  bool retry = false;
  // Ready is false while the status is loading or has failed. retry is set when the user asks to
  // try again, which sends another status read.
  const bool ready = oauth_read.Ready("Loading linked accounts...", &retry, kSkeletonCaptionOnly);
  if (retry) LoadLinkStatus();
  if (!ready) {
    // The card is closed before the early return so that each Begin is matched by its End.
    ui::EndCard();
    return;
  }
  // This also covers a status with no "links" field at all.
  if (links.Empty()) ui::Caption("No accounts linked yet.");
  for (size_t i = 0; i < links.Size(); ++i) {
    const json::Value& link = links.At(i);
    const std::string& provider = link.Get("provider").AsString();
    // The provider name scopes the row's ids so each Unlink button is distinct; two links naming
    // the same provider would share ids.
    ui::PushId(provider);
    ui::BeginRow(kLinkRowHeight);
    ui::DrawIcon(ui::NextItemRect(24, 24), kIconLink, t.text_muted, 18);
    ui::TextStyled(provider, t.text, kFontMedium, t.font_size);
    // Shows the first non-empty of the provider e-mail and the provider username, else "Linked".
    ui::TextStyled(FirstNonEmpty({link.Get("provider_email").AsString(),
                                  link.Get("provider_username").AsString(), "Linked"}),
                   t.text_muted, kFontRegular, t.font_size);
    if (can_unlink) {
      ui::AlignRight(ui::CalcButtonWidth("Unlink", 0));
      if (ui::Button("Unlink", ui::ButtonVariant::Secondary, 0, 0, true)) {
        // The provider is held until DrawUnlinkDialog's confirmation uses it.
        unlink_provider = provider;
        unlink_open = true;
      }
    } else {
      const float w = ui::AlignRight(
          ui::GetTextSystem()->MeasureText("Required", kFontRegular, t.font_size_small));
      const Rect at = ui::NextItemRect(w, kLinkRowHeight);
      // Centres the text vertically, taking its line height as 1.35 × the small font size. For
      // example, a size of 12 gives a 16.2 line height and an offset of (36 − 16.2) / 2 = 9.9.
      ui::TextCut(Vec2{at.x, at.y + (kLinkRowHeight - t.font_size_small * 1.35f) / 2}, "Required",
                  w, kFontRegular, t.font_size_small, t.text_faint);
      // Plain text takes no hover of its own: an invisible area carries the tooltip.
      bool hovered = false;
      ui::ClickArea("##required", at, &hovered, false);
      ui::SetTooltip("You must have a password or another linked account to unlink");
    }
    ui::EndRow();
    ui::PopId();
  }

  // The enabled providers that no current link names yet.
  const std::vector<ExternalProvider> more = ProvidersToLink(providers, oauth_status);
  if (!more.empty()) {
    ui::Spacing(4);
    ui::BeginRow(0);
    ui::TextMuted("Link more:");
    for (const ExternalProvider& p : more) {
      ui::PushId(p.name);
      const bool link = ui::Button(p.display_name.empty() ? p.name : p.display_name,
                                   ui::ButtonVariant::Secondary, kIconAdd, 0, true);
      ui::PopId();
      if (link) {
        // The row and card are closed before returning, so the buttons after the clicked one are
        // not drawn this frame.
        ui::EndRow();
        ui::EndCard();
        StartLinking(p.name);
        return;
      }
    }
    ui::EndRow();
  }
  ui::EndCard();
}

void HomeScreen::StartLinking(const std::string& provider) {
  App* app = App::Instance();
  // A weak copy of alive, so the callback can tell whether the screen still exists before touching
  // this.
  std::weak_ptr<int> owner = alive;
  webview::OAuth(app->api.base_url, provider, "link", app->session.token,
                 [this, owner](const webview::OAuthResult& result) {
                   // A cancelled popup ends quietly, with no toast and no reload.
                   if (owner.expired() || result.cancelled) return;
                   if (result.error.empty()) {
                     ui::ShowToast("Account linked.", ui::kToastSuccess, 4);
                   } else {
                     ui::ShowToast("Linking failed: " + result.error, ui::kToastError, 4);
                   }
                   // Reloads after both success and failure, which refreshes the picture and the
                   // provider list too.
                   LoadProfileExtras();
                 });
}

void HomeScreen::UpdateUsername() {
  // Disables the profile buttons until the answer arrives.
  busy = true;
  // The trimmed name is what is sent and what is stored on success; username_edit keeps exactly
  // what was typed.
  const std::string name = Trim(username_edit);
  json::Value body = json::Value::Object();
  body.Set("username", name);
  App::Instance()->api.Post(
      "/api/profile/username", std::move(body),
      [this, name](const ApiResult& result) {
        busy = false;
        result.Toast("Username updated.", "Failed to update username");
        // With the session updated, the button's comparison sees no change and disables it, as
        // long as the field held no surrounding spaces.
        if (result.ok) App::Instance()->session.user.Set("username", name);
      },
      alive, ProfileOpts(true, true));
}

// Also the removal (an empty address). The field and the avatar change only once the service has
// accepted the change, so a refused removal leaves both as they were; a removal empties the field
// only while it still shows what it showed at the click, so an address typed since stays.
void HomeScreen::UpdatePicture(const std::string& address) {
  busy = true;
  json::Value body = json::Value::Object();
  body.Set("picture_url", address);
  App::Instance()->api.Post(
      "/api/profile/picture", std::move(body),
      [this, address, shown = picture_url_edit](const ApiResult& result) {
        busy = false;
        if (address.empty()) {
          result.Toast("Profile picture removed.", "");
          if (!result.ok) return;
          if (picture_url_edit == shown) picture_url_edit.clear();
        } else {
          result.Toast("Profile picture updated.", "Failed to update profile picture");
          if (!result.ok) return;
        }
        // Recording the read value keeps LoadProfileExtras' "unedited field" test in step with
        // what the service now holds.
        picture_url_read = address;
        App::Instance()->session.picture_url = address;
      },
      alive, ProfileOpts(true, true));
}

void HomeScreen::DrawUnlinkDialog() {
  // The dialog closes itself through unlink_open; any result other than 1 sends nothing.
  if (ui::ConfirmModal("unlink", &unlink_open, "Unlink account",
                       "Remove the " + unlink_provider + " sign-in from your account?", "Unlink",
                       true, "") != 1) {
    return;
  }
  json::Value body = json::Value::Object();
  body.Set("provider", unlink_provider);
  App::Instance()->api.Post("/api/oauth/admin/unlink", std::move(body),
                            [this](const ApiResult& result) {
                              result.Toast("Account unlinked.", "Failed to unlink");
                              // Refreshes the links after both outcomes. This request does not set
                              // busy.
                              LoadProfileExtras();
                            },
                            alive, ProfileOpts(true, false));
}
