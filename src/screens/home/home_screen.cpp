/*
 * Draws the home screen, the signed-in user's application list with its account and settings
 * sections, and sends the requests its actions start. LoadApps fetches the list, and the create,
 * delete, regenerate and image requests call it again once they succeed. Draw picks the section
 * from the shell's navigation, draws it, then draws the dialogs, whose open flags the cards and
 * menus set in the same or an earlier frame. The card list is laid out once invisibly after each
 * new answer, and only the cards in view are then drawn. Every answer handler is tied to `alive`,
 * and Leave and Return hold and resume the list and profile requests.
 */
#include "screens/home/home_screen.h"

#include <algorithm>

#include "app/app.h"
#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "screens/account_menu.h"
#include "screens/home/home_rules.h"
#include "ui/app_shell.h"
#include "ui/button.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/remote_image.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/toast.h"

namespace {

constexpr uint32_t kIconApps = 0xE71D;
constexpr uint32_t kIconPerson = 0xE77B;
constexpr uint32_t kIconSettings = 0xE713;
constexpr uint32_t kIconAdd = 0xE710;
constexpr uint32_t kIconRefresh = 0xE72C;
constexpr uint32_t kIconImage = 0xE70F;
constexpr uint32_t kIconMore = 0xE712;
constexpr uint32_t kIconCopy = 0xE8C8;
constexpr uint32_t kIconDelete = 0xE74D;
constexpr uint32_t kIconSearch = 0xE721;
constexpr uint32_t kIconLink = 0xE71B;
// Key code compared in Draw against the frame's pressed keys.
constexpr uint32_t kKeyF5 = 24;

constexpr float kContentMaxWidth = 1180;
constexpr float kHeaderHeight = 48;
constexpr float kIconButtonSize = 30;
constexpr float kCardRowHeight = 44;
constexpr float kNameBlockWidth = 260;
// The search box appears only when the list has more than this many applications.
constexpr size_t kSearchThreshold = 3;


Api& HomeApi() { return App::Instance()->api; }

}  // namespace

HomeScreen::HomeScreen() {
  // The account form starts from the session's username, and both loads are sent at once, so the
  // first frame already waits on them.
  username_edit = App::Instance()->session.user.Get("username").AsString();
  LoadApps();
  LoadProfileExtras();
}

HomeScreen::~HomeScreen() = default;

void HomeScreen::Refresh() { LoadApps(); }

void HomeScreen::Leave() {
  apps_request.Hold();
  profile_reads.Hold();
}

void HomeScreen::Return() {
  apps_request.Resume();
  profile_reads.Resume();
}

void HomeScreen::LoadApps() {
  // The error is cleared at once, so a Retry hides the old error card until the new answer
  // arrives.
  apps_loading = true;
  apps_error.clear();
  CallOpts opts;
  opts.slot = &apps_request;
  HomeApi().Get(
      "/api/applications", {},
      [this](const ApiResult& result) {
        apps_loading = false;
        // Set on failure too: the skeleton is only for the very first wait, and later failures
        // show the error card above the list kept from before.
        apps_loaded = true;
        const json::Value& listed = result.data.Get("applications");
        apps_error = tabkit::ListAnswerError(result, listed, "Failed to load applications");
        if (apps_error.empty()) {
          // Only an answer without an error replaces the list, and the cleared flag makes the next
          // frame lay the new list out unseen before it is shown.
          applications = listed;
          apps_listed = true;
          list_measured_ = false;
        }
      },
      alive, opts);
}

// ---- [SECTION] Frame ----

void HomeScreen::Draw() {
  const std::vector<NavEntry> nav = {
      {"Applications", kIconApps, kApplications, "Workspace", true},
      {"Account", kIconPerson, kAccount, "Account", true},
      {"Settings", kIconSettings, kSettings, "Account", true},
  };
  const AccountMenu menu = MakeAccountMenu();
  const int clicked = DrawAppShell(nav, section, "Velmora", "Developer console",
                                   [&menu](Rect footer) { DrawAccountMenu(footer, menu); }, {}, "");
  // A click in the shell's navigation changes the section, which keeps its value across frames.
  if (clicked >= 0) section = clicked;

  BeginContentArea("##home", kContentMaxWidth);
  switch (section) {
    case kAccount: DrawAccount(); break;
    case kSettings: DrawSettings(); break;
    // Any section that is neither account nor settings shows the applications.
    default: DrawApplications(); break;
  }
  EndContentArea();

  DrawModals();

  const auto& keys = ui::GetInput()->keys;
  // F5 reloads both the application list and the signed-in user.
  if (std::find(keys.begin(), keys.end(), kKeyF5) != keys.end()) {
    LoadApps();
    App::Instance()->RefreshUser();
  }
}

// ---- [SECTION] Applications ----

void HomeScreen::DrawApplicationsHeader() {
  const ui::Theme& t = ui::GetTheme();
  const float create_w = ui::CalcButtonWidth("Create application", kIconAdd);
  ui::BeginRow(kHeaderHeight);
  // The title takes the row's width less the refresh and create buttons and their gaps; its text
  // is centred vertically by an estimated line height of 1.35 times the font size.
  const Rect title = ui::NextItemRect(-(create_w + kIconButtonSize + 2 * t.spacing), kHeaderHeight);
  ui::TextCut(Vec2{title.x, title.y + (kHeaderHeight - t.font_size_large * 1.35f) / 2},
              "Applications", title.w, kFontSemibold, t.font_size_large, t.text);
  if (ui::IconButton("refresh", kIconRefresh, "Refresh (F5)", ui::kIconDefaultColour,
                     kIconButtonSize)) {
    LoadApps();
  }
  // Creating is enabled only once the list has answered at least once.
  if (ui::Button("Create application", ui::ButtonVariant::Primary, kIconAdd, 0, apps_loaded)) {
    new_app_name.clear();
    create_open = true;
  }
  ui::EndRow();
  ui::Spacing(8);
}

void HomeScreen::DrawApplications() {
  DrawApplicationsHeader();
  if (!apps_error.empty()) {
    bool retry = false;
    DrawErrorCard(apps_error, &retry);
    if (retry) LoadApps();
  }
  if (apps_loading && !apps_loaded) {
    DrawSkeletonCards("Loading applications...", kSkeletonCards);
    return;
  }
  // After a failed first load the error card says all there is: the list was never seen.
  if (!apps_listed) return;
  // Reached only after a successful answer, so an empty array here really means no applications.
  if (applications.Empty()) {
    ui::BeginCard("##empty", 0, 24);
    ui::EmptyState(kIconApps, "No applications yet",
                   "Create your first application to start issuing licenses.");
    ui::EndCard();
    return;
  }
  if (applications.Size() > kSearchThreshold) {
    ui::TextInputOptions search;
    search.placeholder = "Search applications...";
    search.width = 320;
    search.icon = kIconSearch;
    ui::TextInput("##appsearch", app_search, search);
    ui::Spacing(4);
  }
  // Cards take their height from what they held in the frame before: a new list is laid out once
  // unseen, so that no card moves under the pointer after it has been shown.
  const bool measuring = !list_measured_;
  if (measuring) ui::GetRenderer()->PushAlpha(0);
  // Only the cards in view are drawn; the others take the room they took when last drawn (or
  // that of the last card drawn), so that a list of thousands costs what the screen shows.
  if (card_heights_.size() != applications.Size() || measuring) {
    // Heights are kept per index of the whole list, so they are dropped when the count changes or
    // a new list is being measured.
    card_heights_.assign(applications.Size(), 0);
  }
  const Rect view = ui::GetRenderer()->CurrentClip();
  ui::LayoutFrame* const frame = ui::CurrentLayout();
  const json::Value* opened = nullptr;
  for (const size_t index : ShownApps()) {
    float& height = card_heights_[index];
    const float top = frame ? frame->cursor_y : 0;
    const float room = height > 0 ? height : last_card_height_;
    // A card wholly outside the clip is replaced by spacing. For example, top 2000 and room 180
    // against a view from 0 to 800 gives Spacing(180) and no drawing. A card never measured and
    // with no earlier card height (room 0) is always drawn.
    if (frame && room > 0 && (top + room < view.y || top > view.y + view.h)) {
      ui::Spacing(room);
      continue;
    }
    const json::Value& app = applications.At(index);
    // While measuring, the card is drawn invisibly with its name hidden, and any click on it is
    // ignored.
    if (DrawApplicationCard(app, !measuring) && !measuring) {
      opened = &app;
      // The loop stops at the opened card, so the cards below it are not drawn in this frame.
      break;
    }
    // The drawn height is kept both for this card and as the estimate for cards never drawn.
    if (frame) height = last_card_height_ = frame->cursor_y - top;
  }
  if (measuring) {
    ui::GetRenderer()->PopAlpha();
    list_measured_ = true;
    // Another frame is asked for so that the measured list is shown without waiting for input.
    ui::RequestRedraw();
  }
  // Opening may replace this screen's state: nothing of the list is drawn after it.
  if (opened) App::Instance()->OpenDashboard(*opened);
}

const std::vector<size_t>& HomeScreen::ShownApps() {
  // A new list is laid out unseen first (list_measured_ false), so the matches are taken anew.
  if (!list_measured_ || shown_search_ != app_search) {
    shown_apps_.clear();
    for (size_t i = 0; i < applications.Size(); ++i) {
      if (MatchesAppSearch(applications.At(i), app_search)) shown_apps_.push_back(i);
    }
    shown_search_ = app_search;
  }
  return shown_apps_;
}

bool HomeScreen::DrawApplicationCard(const json::Value& app, bool shown) {
  const ui::Theme& t = ui::GetTheme();
  const std::string id = AppIdOf(app);
  const std::string& name = app.Get("name").AsString();
  const AppRights rights = RightsOf(app);

  // The card's identifier scopes its widget identifiers, such as "appmenu", so that each card's
  // buttons and popup are distinct.
  ui::PushId(id);
  ui::BeginCard("##app", 0, 20);
  ui::BeginRow(kCardRowHeight);
  ui::DrawRemoteImage(name, 40, app.Get("image_url").AsString());
  const Rect block = ui::NextItemRect(kNameBlockWidth, kCardRowHeight);
  // The name is a way in as well as "Manage".
  bool hovered = false;
  // The name block works as a click target just like the Manage button.
  bool open = ui::ClickArea("##open", block, &hovered, true);
  // The name is what a person looks for: it appears only once the card stays where it is.
  if (shown) {
    ui::TextCut(Vec2{block.x + 4, block.y + 2}, name, kNameBlockWidth, kFontSemibold,
                t.font_size_title, t.text);
  }
  ui::TextCut(Vec2{block.x + 4, block.y + 26}, rights.collaborator ? "Collaborator" : "Owner",
              kNameBlockWidth, kFontRegular, t.font_size_small,
              rights.collaborator ? t.info : t.text_faint);

  float actions = ui::CalcButtonWidth("Manage", kIconSettings) + kIconButtonSize + t.spacing;
  // Right-aligned room for Manage and the menu button, plus the image button only for a full
  // owner, whose image button is the only extra action drawn.
  if (rights.full_owner) actions += kIconButtonSize + t.spacing;
  ui::AlignRight(actions);
  if (ui::Button("Manage", ui::ButtonVariant::Primary, kIconSettings, 0, true)) open = true;
  if (open) {
    // The row, the card and the id scope are closed before the early return so that the layout and
    // id stacks stay balanced.
    ui::EndRow();
    ui::EndCard();
    ui::PopId();
    return true;
  }
  if (rights.full_owner && ui::IconButton("image", kIconImage, "Change application image",
                                          ui::kIconDefaultColour, kIconButtonSize)) {
    image_app_id = id;
    image_url = app.Get("image_url").AsString();
    image.Open();
  }
  if (ui::IconButton("menu", kIconMore, "More actions", ui::kIconDefaultColour, kIconButtonSize)) {
    ui::OpenPopup("appmenu");
  }
  ui::EndRow();
  DrawAppMenu(app, id, rights.full_owner, rights.regenerate_keys);

  ui::Spacing(6);
  ui::BeginColumns(3, -1, nullptr);
  ui::FieldLabel("Application ID");
  ui::TextMono(id, t.text);
  ui::NextColumn();
  ui::FieldLabel("Created");
  ui::Text(FormatTime(app.Get("created_at"), false));
  ui::NextColumn();
  ui::FieldLabel("Status");
  const std::string& status = app.Get("status").AsString();
  // A record with no status is shown as active.
  DrawStatusBadge(status.empty() ? "active" : status);
  ui::EndColumns();

  // The key fields are drawn only for users who may see keys, and their regenerate buttons only
  // for users who may also regenerate.
  if (rights.see_keys) DrawAppKeys(app, id, rights.regenerate_keys);
  ui::EndCard();
  ui::PopId();
  ui::Spacing(4);
  return false;
}

void HomeScreen::DrawAppMenu(const json::Value& app, const std::string& id, bool full_owner,
                             bool regenerate) {
  if (!ui::BeginPopup("appmenu", 220, 340)) return;
  if (ui::MenuItem("Copy application ID", kIconCopy, false, true)) {
    ui::CopyToClipboard(id, "Application ID copied");
  }
  if (regenerate && ui::MenuItem("Regenerate admin key", kIconRefresh, false, true)) {
    regen_app_id = id;
    // This menu item regenerates the first key of the table, the admin key, and goes through the
    // same confirmation as the key fields.
    regen_path = kAppKeyFields[0].regen_path;
    regen_label = kAppKeyFields[0].regen_label;
    regen_open = true;
  }
  if (full_owner) {
    ui::Separator();
    if (ui::MenuItem("Delete application", kIconDelete, true, true)) {
      delete_app_id = id;
      delete_app_name = app.Get("name").AsString();
      delete_open = true;
    }
  }
  ui::EndPopup();
}

void HomeScreen::DrawAppKeys(const json::Value& app, const std::string& id, bool regenerate) {
  ui::Spacing(2);
  ui::BeginColumns(2, -1, nullptr);
  for (size_t k = 0; k < 4; ++k) {
    // The four keys are split two per column: the first two in the left column, the last two in
    // the right.
    if (k == 2) ui::NextColumn();
    const AppKeyField& key = kAppKeyFields[k];
    // The reveal state is keyed by identifier plus suffix, so each key of each application is
    // revealed separately and stays revealed across reloads.
    bool& revealed = revealed_keys[id + key.reveal_suffix];
    if (DrawSecretField(key.label, app.Get(key.field).AsString(), &revealed, regenerate,
                        "Not generated yet")) {
      regen_app_id = id;
      regen_path = key.regen_path;
      regen_label = key.regen_label;
      regen_open = true;
    }
  }
  ui::EndColumns();
}

// ---- [SECTION] Dialogs ----

void HomeScreen::DrawModals() {
  DrawCreateDialog();
  DrawAppConfirmations();
  DrawImageDialog();
  DrawAccountActionDialogs();
  DrawUnlinkDialog();
}

void HomeScreen::DrawCreateDialog() {
  if (!ui::BeginModal("createapp", "Create application", &create_open, 460)) return;
  ui::TextInputOptions field;
  field.placeholder = "My awesome app";
  field.autofocus = true;
  ui::TextField("Application name", new_app_name, field);
  // Enter in the field submits like the Create button; both pass the same check below.
  const bool submitted = ui::TextInputSubmitted();
  const std::string name = Trim(new_app_name);
  // This blocks a blank or all-space name and a second send while one is out.
  const bool can_create = !creating && !name.empty();
  ui::BeginModalFooter();
  const bool create = ui::ModalFooterButton(creating ? "Creating..." : "Create",
                                            ui::ButtonVariant::Primary, can_create);
  if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) create_open = false;
  ui::EndModalFooter();
  ui::EndModal();
  if (!(create || submitted) || !can_create) return;

  creating = true;
  json::Value body = json::Value::Object();
  body.Set("app_name", name);
  HomeApi().Post("/api/applications", std::move(body),
                 [this](const ApiResult& result) {
                   creating = false;
                   // On failure the dialog stays open with the typed name, so the user can try
                   // again.
                   if (!result.ok) {
                     ui::ShowToast("Failed to create application: " +
                                       result.ErrorOr("Request failed"),
                                   ui::kToastError, 4);
                     return;
                   }
                   create_open = false;
                   ui::ShowToast("Application created successfully!", ui::kToastSuccess, 4);
                   LoadApps();
                 },
                 alive, CallOpts{});
}

void HomeScreen::DrawAppConfirmations() {
  const std::string message = "This permanently deletes \"" + delete_app_name +
                              "\" including all keys, users and settings. This cannot be undone.";
  // ConfirmModal returning 1 means confirmed; only then is the delete sent.
  if (ui::ConfirmModal("deleteapp", &delete_open, "Delete application", message,
                       "Delete application", true, delete_app_name) == 1) {
    HomeApi().Delete(ApplicationPath(delete_app_id), QueryPairs{},
                     [this](const ApiResult& result) {
                       result.Toast("Application deleted.", "Failed to delete application");
                       // The list is reloaded only on success; a failure only raises the toast.
                       if (result.ok) LoadApps();
                     },
                     alive, CallOpts{});
  }

  const std::string regen_message = "The current " + ToLower(regen_label) +
                                    " will stop working immediately. Any services using it will "
                                    "lose access.";
  if (ui::ConfirmModal("regen", &regen_open, "Regenerate " + regen_label, regen_message,
                       "Regenerate", true, "REGENERATE") == 1) {
    // The label is copied into the handler because regen_label may be replaced by another
    // confirmation before the answer arrives.
    const std::string label = regen_label;
    HomeApi().Post(RegeneratePath(regen_app_id, regen_path), json::Value::Object(),
                   [this, label](const ApiResult& result) {
                     result.Toast(label + " regenerated successfully", "Failed to regenerate");
                     if (result.ok) LoadApps();
                   },
                   alive, CallOpts{});
  }
}

void HomeScreen::DrawImageDialog() {
  if (!ui::BeginModal("appimage", "Application image", &image.open, 480)) return;
  ui::TextInputOptions field;
  field.placeholder = "https://example.com/icon.png";
  field.autofocus = true;
  field.icon = kIconLink;
  ui::TextField("Image URL", image_url, field);
  ui::BeginModalFooter();
  const bool save = ui::ModalFooterButton(image.busy ? "Saving..." : "Save",
                                          ui::ButtonVariant::Primary, !image.busy);
  const bool remove =
      ui::ModalFooterButton("Remove image", ui::ButtonVariant::DangerGhost, !image.busy);
  if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) image.open = false;
  ui::EndModalFooter();
  ui::EndModal();
  if (save) SendImage(Trim(image_url));
  // Removing sends an empty address through the same request as saving.
  if (remove) SendImage("");
}

void HomeScreen::SendImage(const std::string& address) {
  // The ticket ties this answer to this send, so that a late answer does not close a dialog opened
  // for another application.
  const uint64_t ticket = image.Send();
  json::Value body = json::Value::Object();
  body.Set("application_id", image_app_id);
  body.Set("image_url", address);
  HomeApi().Post("/api/applications/image", std::move(body),
                 [this, ticket](const ApiResult& result) {
                   // Closed only now, so that a refused address can be corrected; and only by
                   // its own answer, not by that of an earlier opening for another application.
                   image.Answered(ticket, result.ok);
                   result.Toast("Application image updated.", "Failed to update image");
                   if (result.ok) LoadApps();
                 },
                 alive, CallOpts{});
}
