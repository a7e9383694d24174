/*
 * Implements the forum admin tab of a dashboard as immediate-mode UI: each frame the FrameTab base
 * calls DrawSection for the open section, and LoadSectionData when that section must be fetched,
 * and both switch on the banner, roles or badges section. Fetch callbacks write answers into the
 * tab's fields (banner strings, staff users with a sorted index order, the badge list with its
 * switch and dirty flag, the award card's search results and held badges), and the next draw reads
 * them back. RecordRead and ListRead objects decide whether a section shows skeletons, a retry, or
 * its data. Searches and user-badge loads carry sequence tokens so an answer to a superseded
 * request is dropped. Badge edits stay local until Save all posts the whole list with the system
 * switch, while role changes, awards and removals are posted at once and followed by a reload of
 * the list they change.
 */
#include "tabs/forum/forum_tab.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/forum/forum_frame.h"
#include "tabs/forum/forum_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/popup.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

// The frame (header, section bar, loading, confirmation) is forum::FrameTab (forum_frame.h).
// [SECTION] loading: LoadSectionData and DrawSection, called by the frame per section
// [SECTION] shared: SearchCustomers
// [SECTION] banner: LoadBanner, SaveBanner, DrawBanner
// [SECTION] roles: LoadRoleUsers, SetRole, DrawRoles -> promote card, staff table, role menu
// [SECTION] badges: ReloadBadges -> LoadBadges, SaveBadges, Recalculate, CreateBadge;
//           DrawBadges -> system switch, DrawBadgeList x2, DrawAward, DrawCreateBadge
// [SECTION] award card: Award, LoadUserBadges, RemoveUserBadge, DrawAward

namespace {

// Every ShowToast call in this file uses this duration; result.Toast calls pass none.
constexpr double kToastSeconds = 4;
constexpr uint32_t kRefreshGlyph = 0xE72C;
constexpr uint32_t kSaveGlyph = 0xE74E;
constexpr uint32_t kImageGlyph = 0xE7C3;
constexpr uint32_t kSearchGlyph = 0xE721;
constexpr uint32_t kPeopleGlyph = 0xE716;
constexpr uint32_t kMenuGlyph = 0xE712;
constexpr uint32_t kAdminGlyph = 0xE7EF;
constexpr uint32_t kModeratorGlyph = 0xEA18;
constexpr uint32_t kDeleteGlyph = 0xE74D;
// Caps the rows drawn from either search's results; any further users in the answer are kept in
// the field but not listed.
constexpr size_t kMostSearchResults = 10;
constexpr uint32_t kRecalcGlyph = 0xE895;
constexpr uint32_t kStarGlyph = 0xE734;
constexpr uint32_t kAddGlyph = 0xE710;
constexpr uint32_t kUserGlyph = 0xE77B;
constexpr uint32_t kCheckGlyph = 0xE73E;
constexpr uint32_t kRemoveGlyph = 0xE711;
// The service walks every user's record.
constexpr int kRecalculateTimeoutMs = 180000;

// Holds the state of all three sections in one object, so nothing is cleared when another section
// is drawn.
class ForumTab final : public forum::FrameTab {
 public:
  explicit ForumTab(DashboardScreen& owner) : FrameTab(owner, false, forum::kBanner) {}

 private:
  // ---- [SECTION] loading ----

  void LoadSectionData(int id) override {
    // An id outside the three sections loads nothing here and draws nothing in DrawSection.
    switch (id) {
      case forum::kBanner: LoadBanner(); break;
      case forum::kRoles: LoadRoleUsers(); break;
      case forum::kBadges: ReloadBadges(); break;
      default: break;
    }
  }

  void DrawSection(int id) override {
    switch (id) {
      case forum::kBanner: DrawBanner(); break;
      case forum::kRoles: DrawRoles(); break;
      case forum::kBadges: DrawBadges(); break;
      default: break;
    }
  }

  // ---- [SECTION] shared ----

  // Searches end users by name for one of the cards (the card's search is the read): a search
  // replaces the card's search still out, and an answer to an older search is dropped.
  void SearchCustomers(std::string_view card, const std::string& query, int* seq,
                       json::Value* out) {
    // The shared counter is bumped before anything else, so any answer still out is invalidated
    // even when this query turns out too short to send.
    const int token = ++*seq;
    const std::string q = Trim(query);
    // Trimming comes first: "  a " becomes "a", size 1, so nothing is sent and the results become
    // a null value, which the cards treat as no list (kind not Array) and hide, rather than
    // showing "No users found".
    if (q.size() < 2) {
      *out = json::Value();
      EndFetch(card);  // the longer search still out answers nothing shown any more
      return;
    }
    owner().GetApi().Get(forum::AdminAppPath(owner(), "/search-users"), {{"q", q}},
                         [this, token, seq, out](const ApiResult& result) {
                           if (*seq != token) return;
                           const json::Value& users = result.data.Get("users");
                           const std::string error =
                               tabkit::ListAnswerError(result, users, "Search failed");
                           if (!error.empty()) {
                             // No results to show: a failed search found nothing out.
                             *out = json::Value();
                             ui::ShowToast(error, ui::kToastError, kToastSeconds);
                             return;
                           }
                           *out = users;
                         },
                         Alive(), Fetch(card));
  }

  // ---- [SECTION] banner ----

  void LoadBanner() {
    owner().GetApi().Get(forum::AdminAppPath(owner(), "/banner"), QueryPairs{},
                         [this](const ApiResult& result) {
                           const json::Value& banner = result.data.Get("banner");
                           tabkit::MemberReader in(banner);
                           std::string title = in.ScalarText("title");
                           std::string subtitle = in.ScalarText("subtitle");
                           std::string image_url = in.ScalarText("image_url");
                           const std::string error = tabkit::RecordAnswerError(
                               result, banner, in, "Failed to load banner");
                           // A banner never saved (404) is the empty one; after any other failure
                           // the emptied fields are not the service's, and are not saved over it.
                           const bool read = error.empty();
                           const bool never_saved = result.status == 404;
                           // On any error the fields are blanked rather than keeping earlier
                           // values, so a failed reload never leaves an older banner on screen as
                           // if it were current.
                           banner_title = read ? std::move(title) : "";
                           banner_subtitle = read ? std::move(subtitle) : "";
                           banner_image_url = read ? std::move(image_url) : "";
                           // For a 404 Take is handed no error, so the blank banner counts as read
                           // and no toast appears; any other error goes to Take and is toasted
                           // when Take refuses it.
                           if (!banner_read.Take(never_saved ? std::string() : error)) {
                             ui::ShowToast(error, ui::kToastError, kToastSeconds);
                           }
                         },
                         Alive(), Fetch("banner"));
  }

  void SaveBanner() {
    // A second click while a post is out does nothing; the flag clears in the callback whether the
    // post succeeded or not.
    if (banner_saving) return;
    banner_saving = true;
    // The body is built from the fields as they stand at the click, so typing during the post does
    // not change what is sent.
    owner().GetApi().Post(forum::AdminAppPath(owner(), "/banner"),
                          forum::BannerBody(banner_title, banner_subtitle, banner_image_url),
                          [this](const ApiResult& result) {
                            banner_saving = false;
                            result.Toast("Banner settings saved", "Failed to save banner settings");
                          },
                          Alive());
  }

  void DrawBanner();

  // ---- [SECTION] roles ----

  void LoadRoleUsers() {
    role_users_read.Sent();
    owner().GetApi().Get(forum::AdminAppPath(owner(), "/users-with-roles"), QueryPairs{},
                         [this](const ApiResult& result) {
                           const json::Value& users = result.data.Get("users");
                           // On a failed read role_users and role_order are left as they were.
                           if (!role_users_read.Take(result, users, "Failed to load users")) {
                             return;
                           }
                           role_users = users;
                           // role_order holds indices into role_users, so both are replaced
                           // together; DrawRoles and ShowSection reach users only through it.
                           role_order = forum::SortRoleUsers(role_users);
                         },
                         Alive(), Fetch("role-users"));
  }

  // Removing only changes the toast's wording: a removal is a post of "member". Example:
  // SetRole("7", "ann", "moderator", false) posts {"role":"moderator"} and toasts "ann is now "
  // plus RoleLabel("moderator").
  void SetRole(const std::string& id, const std::string& username, const std::string& role,
               bool removing) {
    owner().GetApi().Post(
        forum::AdminAppPath(owner(), "/users/" + UrlEncode(id) + "/role"),
        [&role] {
          json::Value body = json::Value::Object();
          body.Set("role", role);
          return body;
        }(),
        [this, username, role, removing](const ApiResult& result) {
          if (!result.ok) {
            ui::ShowToast(result.ErrorOr("Failed to update role"), ui::kToastError,
                          kToastSeconds);
            return;
          }
          ui::ShowToast(removing ? "Removed role from " + username
                                 : username + " is now " + forum::RoleLabel(role),
                        ui::kToastSuccess, kToastSeconds);
          // A successful change reloads the whole staff list instead of patching it, so the order
          // is recomputed by SortRoleUsers.
          LoadRoleUsers();
        },
        Alive());
  }

  // ---- [SECTION] badges ----

  // A reload drops local edits, so it asks first while there are any.
  void ReloadBadges() {
    if (!badges_dirty) {
      LoadBadges();
      return;
    }
    Ask("Discard unsaved changes", "The badge list has changes that were not saved. Reload it "
        "from the server and discard them?", "Discard and reload", [this] { LoadBadges(); },
        true);
  }

  // Saved whole: a list that is no list is a failure, never an empty list offered for saving.
  void LoadBadges() {
    badges_read.Sent();
    owner().GetApi().Get(owner().AppPath("/badges"), QueryPairs{},
                         [this](const ApiResult& result) {
                           const json::Value& list = result.data.Get("badges");
                           // The switch is saved with the list: one it could not read fails the
                           // read as a list that is no list does.
                           tabkit::MemberReader in(result.data);
                           const bool on = in.TrueOrFalse("badge_system_enabled", true);
                           // Take gets an error for a list that is not an array or a switch not
                           // read; on failure badges, the switch and the dirty flag are untouched,
                           // so unsaved edits survive a failed reload.
                           if (!badges_read.Take(tabkit::ListAnswerError(
                                   result, list.kind == json::Kind::Array && in.AllRead(),
                                   "Failed to load badges"))) {
                             return;
                           }
                           badges = list;
                           badge_system_enabled = on;
                           // Only a successful load clears dirty, since the list now matches the
                           // service's.
                           badges_dirty = false;
                         },
                         Alive(), Fetch("badges"));
  }

  void SaveBadges() {
    if (badges_saving) return;
    badges_saving = true;
    json::Value body = json::Value::Object();
    body.Set("badges",
             badges.kind == json::Kind::Array ? badges : json::Value::FromStringList({}));
    // The switch travels in the same body as the list, so toggling it alone also needs Save all.
    body.Set("badge_system_enabled", badge_system_enabled);
    owner().GetApi().Post(owner().AppPath("/badges"), body,
                          [this](const ApiResult& result) {
                            badges_saving = false;
                            result.Toast("Badge definitions saved", "Failed to save badges");
                            // A failed save leaves the list marked dirty, so the warning line and
                            // the reload prompt stay.
                            if (result.ok) badges_dirty = false;
                          },
                          Alive());
  }

  void Recalculate() {
    // The Recalculate button is disabled while this flag is set; the check here also turns away a
    // confirmation accepted while a run is still out.
    if (recalculating) return;
    recalculating = true;
    CallOpts opts;
    opts.timeout_ms = kRecalculateTimeoutMs;
    owner().GetApi().Post(forum::AdminAppPath(owner(), "/recalculate-badges"),
                          json::Value::Object(),
                          [this](const ApiResult& result) {
                            recalculating = false;
                            if (!result.ok) {
                              ui::ShowToast(result.ErrorOr("Failed to recalculate badges"),
                                            ui::kToastError, kToastSeconds);
                              return;
                            }
                            ui::ShowToast(forum::RecalculatedText(result.data), ui::kToastSuccess,
                                          kToastSeconds);
                          },
                          Alive(), opts);
  }

  void CreateBadge() {
    // A non-empty warning leaves dirty unset and the form as typed, so the user can correct it and
    // add again.
    const std::string warning = forum::AddBadge(badges, new_badge);
    if (!warning.empty()) {
      ui::ShowToast(warning, ui::kToastWarning, kToastSeconds);
      return;
    }
    badges_dirty = true;
    // The chosen type survives the reset, so several badges of one type need no re-pick; every
    // other field returns to BadgeForm's defaults.
    std::string type = std::move(new_badge.type);
    new_badge = forum::BadgeForm{};
    new_badge.type = std::move(type);
    ui::ShowToast("Badge added. Click Save all to persist.", ui::kToastInfo, kToastSeconds);
  }

  void DeleteBadge(const std::string& id) {
    // Every entry whose id text matches is removed, so duplicate ids all go at once; a list that
    // is not an array is left alone.
    if (badges.kind != json::Kind::Array) return;
    auto& list = badges.array;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&id](const json::Value& b) { return b.Get("id").ToString() == id; }),
               list.end());
    badges_dirty = true;
  }

  void DrawBadges();
  void DrawBadgeList(const char* type, bool can_edit);
  void DrawCreateBadge();

  // ---- [SECTION] award card ----

  void Award() {
    // The checks run user, badge, then busy, so the two warnings still show while an award is out.
    if (award_user_id.empty()) {
      ui::ShowToast("Select a user first", ui::kToastWarning, kToastSeconds);
      return;
    }
    if (award_badge_id.empty()) {
      ui::ShowToast("Select a badge", ui::kToastWarning, kToastSeconds);
      return;
    }
    if (awarding) return;
    awarding = true;
    json::Value body = json::Value::Object();
    body.Set("badge_id", award_badge_id);
    owner().GetApi().Post(owner().AppPath("/customers/" + UrlEncode(award_user_id) + "/badges"),
                          body,
                          [this, name = award_user_name](const ApiResult& result) {
                            awarding = false;
                            result.Toast("Badge awarded to " + name, "Failed to award badge");
                            // LoadUserBadges reads award_user_id when it runs, so it loads
                            // whichever user is picked at that moment.
                            if (result.ok) LoadUserBadges();
                          },
                          Alive());
  }

  // The badges shown before go at once (they may be another user's); nothing is said of the
  // user's badges until the answer.
  void LoadUserBadges() {
    award_user_badges = json::Value();
    award_badges_read = {};
    // Picking user A then user B gives tokens 1 and 2; A's answer then finds the counter at 2 and
    // is dropped, so only B's badges land.
    const int token = ++award_badges_seq;
    owner().GetApi().Get(forum::AdminAppPath(owner(), "/users/" + UrlEncode(award_user_id)),
                         QueryPairs{},
                         [this, token](const ApiResult& result) {
                           if (token != award_badges_seq) return;
                           // The held badges sit inside the customer object of the user record.
                           const json::Value& held = result.data.Get("customer").Get("badges");
                           if (!award_badges_read.Take(result, held, "Failed to load badges")) {
                             return;
                           }
                           award_user_badges = held;
                         },
                         Alive(), Fetch("user-badges"));
  }

  void RemoveUserBadge(const std::string& badge_id) {
    // The user in the path is whoever is picked when the confirmation is accepted, read from
    // award_user_id at that time; both ids are URL-encoded so each stays one path segment.
    owner().GetApi().Delete(
        owner().AppPath("/customers/" + UrlEncode(award_user_id) + "/badges/" +
                        UrlEncode(badge_id)),
        QueryPairs{},
        [this](const ApiResult& result) {
          result.Toast("Badge removed", "Failed to remove badge");
          if (result.ok) LoadUserBadges();
        },
        Alive());
  }

  void DrawAward();
  void DrawHeldBadges();

  // Any role but admin or moderator, including empty and member, gets the muted colour.
  Color RoleColor(std::string_view role) const {
    const ui::Theme& t = ui::GetTheme();
    if (role == "admin") return t.danger;
    if (role == "moderator") return t.info;
    return t.text_muted;
  }

  void DrawRoles();
  void DrawPromoteCard();
  void DrawRoleMenu(const json::Value& user);

 public:
  // Screenshot seam: see ShowForumSection.
  bool ShowSection(int id, std::string_view dialog) {
    // A section the user may not view is refused before any state changes.
    if (!CanView(id)) return false;
    // Only a change of section starts a load, so calling this every frame does not refetch.
    if (section != id) {
      section = id;
      LoadSection(id, false);
    }
    // With no dialog wanted, true only means the section is showing.
    if (dialog.empty()) return true;
    // Targets the first user in sorted order; with no staff loaded yet this falls through to
    // false, as any dialog not yet possible does.
    if (dialog == "removerole" && !role_order.empty()) {
      const json::Value& user = role_users.At(role_order.front());
      const std::string id_text = user.Get("id").ToString();
      const std::string name = user.Get("username").ToString();
      AskRemoveRole(id_text, name);
      return true;
    }
    if (dialog == "recalculate" && badges.kind == json::Kind::Array) {
      Ask("Recalculate all badges",
          "Scan all users and automatically award any badges they have earned. This may take a "
          "moment for large user bases.",
          "Recalculate", [this] { Recalculate(); }, false);
      return true;
    }
    // The award card with its first search result picked and that user's badges shown.
    if (dialog == "award" && badges.kind == json::Kind::Array) {
      // Reaching true takes several calls: the first starts a search and returns false, calls with
      // no results yet return false, the call after results arrive picks the first user and loads
      // their badges, and only a later call with a user picked returns true.
      if (award_user_id.empty()) {
        if (award_search_results.Empty()) {
          if (award_search.empty()) {
            // Two characters is the shortest query SearchCustomers sends.
            award_search = "ar";
            SearchCustomers("award-search", award_search, &award_search_seq,
                            &award_search_results);
          }
          return false;
        }
        const json::Value& user = award_search_results.At(0);
        award_user_id = user.Get("id").ToString();
        award_user_name = user.Get("username").ToString();
        award_search = award_user_name;
        award_search_results = json::Value();
        // The first badge in the list is preselected for the award.
        award_badge_id = badges.At(0).Get("id").ToString();
        LoadUserBadges();
        return false;
      }
      return true;
    }
    return false;
  }

  // Removal posts "member" with removing set, which only changes the toast's wording.
  void AskRemoveRole(const std::string& id, const std::string& name) {
    Ask("Remove role",
        "Remove the special role from " + name + "? They will become a regular member.",
        "Remove role", [this, id, name] { SetRole(id, name, "member", true); }, true);
  }

  // Bound directly to the form's text fields, so typing edits them in place; each load overwrites
  // all three.
  std::string banner_title;
  std::string banner_subtitle;
  std::string banner_image_url;
  // Until its first answer the form is not drawn: its empty fields would say that no banner was
  // ever saved, and what was typed into them would be overwritten when the answer lands. It is
  // saved only while its fields hold the service's banner (or it has none).
  tabkit::RecordRead banner_read;
  bool banner_saving = false;

  // The staff list as the service answered it; read only through role_order.
  json::Value role_users;
  std::vector<size_t> role_order;
  tabkit::ListRead role_users_read;
  // The promote card's query, its search counter, and its results, which stay null until a search
  // answers and again after a pick.
  std::string role_search;
  int role_search_seq = 0;
  json::Value role_search_results;

  // The whole badge list as last loaded, edited in place by switches, adds and deletes until Save
  // all.
  json::Value badges;
  bool badge_system_enabled = true;
  // Set by any local edit, cleared by a successful load or save; while set, reload asks first and
  // the header shows the warning line.
  bool badges_dirty = false;
  tabkit::RecordRead badges_read;
  bool badges_saving = false;
  bool recalculating = false;
  forum::BadgeForm new_badge;

  // Also shows the picked user's name once one is chosen.
  std::string award_search;
  int award_search_seq = 0;
  json::Value award_search_results;
  // Empty while no user is picked; typing a new search clears it, which hides the held badges and
  // shows the results list again.
  std::string award_user_id;
  std::string award_user_name;
  // Bound to the badge combo; empty until a badge is chosen, and Award refuses while it is.
  std::string award_badge_id;
  // The picked user's badges, read state and counter; LoadUserBadges resets the first two before
  // each request.
  json::Value award_user_badges;
  tabkit::ListRead award_badges_read;
  int award_badges_seq = 0;
  bool awarding = false;
};

// ---- [SECTION] banner ----

void ForumTab::DrawBanner() {
  const ui::Theme& t = ui::GetTheme();
  const bool can_edit = owner().HasPermission("can_edit_banner");
  DrawSectionTitle("Header banner", "Welcome banner shown above your community forum");
  // The banner_read gate applies to the preview as well as the form.
  if (!banner_read.answered()) {
    DrawSkeletonCards("Loading banner...", kSkeletonCards);
    return;
  }

  ui::BeginCard("preview", 0, 18);
  // Empty fields preview as faint placeholder text, so the preview card keeps its shape.
  if (banner_title.empty()) {
    ui::TextStyled("Banner Title", t.text_faint, kFontSemibold, t.font_size_large);
  } else {
    ui::TextStyled(banner_title, t.text, kFontSemibold, t.font_size_large);
  }
  ui::Spacing(2);
  ui::TextStyled(banner_subtitle.empty() ? "Banner Subtitle" : banner_subtitle, t.text_muted,
                 kFontRegular, t.font_size);
  if (!banner_image_url.empty()) {
    ui::Spacing(6);
    ui::BeginRow(20);
    const Rect area = ui::NextItemRect(ui::AvailableWidth(), 20);
    ui::DrawIcon(Rect{area.x, area.y + 2, 16, 16}, kImageGlyph, t.text_faint, 14);
    ui::TextCut(Vec2{area.x + 22, area.y + 3}, banner_image_url, area.w - 22, kFontRegular,
                t.font_size_small, t.text_faint);
    ui::EndRow();
  }
  ui::EndCard();
  ui::Spacing(8);

  ui::BeginCard("bannerform", 0, -1);
  ui::TextInputOptions options;
  // Users without the permission see the same fields read-only and no buttons.
  options.read_only = !can_edit;
  ui::BeginColumns(2, t.spacing, nullptr);
  options.placeholder = "Community Discussion";
  ui::TextField("Title", banner_title, options);
  ui::NextColumn();
  options.placeholder = "Connect with users";
  ui::TextField("Subtitle", banner_subtitle, options);
  ui::EndColumns();
  options.placeholder = "https://example.com/forum-banner.png";
  ui::TextField("Image URL", banner_image_url, options);
  ui::Caption("Leave empty for no image.");
  if (can_edit) {
    ui::Spacing(6);
    ui::BeginRow(t.button_height);
    const float reset = ui::CalcButtonWidth("Reset", 0);
    const float save = ui::CalcButtonWidth("Save banner", kSaveGlyph);
    ui::AlignRight(reset + save + t.spacing);
    // Reset clears only the local fields; nothing is sent until Save banner is clicked.
    if (ui::Button("Reset", ui::ButtonVariant::Ghost, 0, 0, true)) {
      banner_title.clear();
      banner_subtitle.clear();
      banner_image_url.clear();
    }
    // Save stays disabled while a post is out or the banner is not held, as after a failed load
    // blanked the fields; both conditions are tested again after the click.
    if (ui::Button("Save banner", ui::ButtonVariant::Primary, kSaveGlyph, 0,
                   !banner_saving && banner_read.held()) &&
        !banner_saving && banner_read.held()) {
      SaveBanner();
    }
    ui::EndRow();
  }
  ui::EndCard();
}

// ---- [SECTION] roles ----

void ForumTab::DrawRoles() {
  const ui::Theme& t = ui::GetTheme();
  const bool can_edit = CanEdit(forum::kRoles);
  DrawSectionTitle("Users & roles", "Admins manage everything; moderators handle moderation");
  // The promote card is drawn before the read check, so searching works while the staff list loads
  // or after it fails.
  if (can_edit) DrawPromoteCard();

  bool retry = false;
  const bool ready = role_users_read.Ready("Loading users...", &retry);
  // Ready reports a retry click through the out flag, and the load is started here.
  if (retry) LoadRoleUsers();
  if (!ready) return;
  if (role_order.empty()) {
    ui::EmptyState(kPeopleGlyph, "No users with special roles",
                   can_edit ? "Search above to find and assign roles." : "");
    return;
  }
  // 44 per row plus 42: three users give 3 * 44 + 42 = 174.
  const float rows_height = static_cast<float>(role_order.size()) * 44 + 42;
  // Never shorter than a few rows, however little of the viewport is left.
  const float height = std::min(rows_height, std::max(ui::AvailableHeight() - 360, 4 * 44.0f + 42));
  ui::BeginTable("roleusers", {{"User", 0}, {"Role", 140}, {"", 56}},
                 static_cast<int32_t>(role_order.size()), height, 0);
  int32_t row = 0;
  while (ui::TableNextRow(&row)) {
    // Rows follow role_order, each row looking its user up by index.
    const json::Value& user = role_users.At(role_order[static_cast<size_t>(row)]);
    ui::TableRowKey(user.Get("id").ToString());
    const std::string role = user.Get("role").ToString();
    ui::TableNextColumn();
    ui::TableCell(user.Get("username").ToString(), t.text, kFontMedium);
    ui::TableNextColumn();
    const Color colour = RoleColor(role);
    ui::Badge(forum::RoleLabel(role), colour, ui::WithAlpha(colour, 0.14f));
    ui::TableNextColumn();
    if (can_edit) {
      // The row id makes each menu button and popup distinct, so one "rolemenu" name serves every
      // row.
      ui::PushIdInt(row);
      if (ui::IconButton("menu", kMenuGlyph, "Change role", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rolemenu");
      }
      DrawRoleMenu(user);
      ui::PopId();
    }
  }
  ui::EndTable();
}

void ForumTab::DrawPromoteCard() {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginCard("rolesearch", 0, -1);
  ui::FieldLabel("Find a user to promote");
  ui::TextInputOptions options;
  options.placeholder = "Search users by username...";
  options.icon = kSearchGlyph;
  // A search starts whenever TextInput reports true for the box.
  if (ui::TextInput("##rsearch", role_search, options)) {
    SearchCustomers("role-search", role_search, &role_search_seq, &role_search_results);
  }
  if (role_search_results.kind == json::Kind::Array) {
    ui::Spacing(4);
    if (role_search_results.Empty()) ui::Caption("No users found");
    // Width is reserved for one button per role label plus spacing; the name and role text get the
    // rest of the row.
    float buttons = 0;
    for (const char* label : forum::kRoleLabels) {
      buttons += ui::CalcButtonWidth(label, 0) + t.spacing;
    }
    const size_t shown = std::min(role_search_results.Size(), kMostSearchResults);
    for (size_t i = 0; i < shown; ++i) {
      // A click rebuilds the results, so the row works on a copy.
      const json::Value user = role_search_results.At(i);
      const std::string name = user.Get("username").ToString();
      const std::string role = user.Get("role").ToString();
      ui::PushIdInt(static_cast<int>(i));
      ui::BeginRow(34);
      const Rect area = ui::NextItemRect(ui::AvailableWidth() - buttons, 34);
      const float name_w = ui::CopyableText("name", Vec2{area.x, area.y + 8}, name, kFontMedium,
                                            t.font_size, t.text, area.w * 0.6f, name);
      ui::TextCut(Vec2{area.x + name_w + 10, area.y + 10}, ToUpper(role.empty() ? "member" : role),
                  area.w - name_w - 10, kFontRegular, t.font_size_small, t.text_faint);
      ui::AlignRight(buttons - t.spacing);
      bool picked = false;
      // Stops at the first clicked button, so one frame cannot post two roles for one user.
      for (size_t r = 0; r < forum::kRoleLabels.size() && !picked; ++r) {
        if (ui::Button(forum::kRoleLabels[r], ui::ButtonVariant::Ghost, 0, 0, true)) {
          SetRole(user.Get("id").ToString(), name, forum::kRoleKeys[r], false);
          // Clearing the results and the query closes the list after a pick; the staff table
          // refreshes from SetRole's callback.
          role_search_results = json::Value();
          role_search.clear();
          picked = true;
        }
      }
      ui::EndRow();
      ui::PopId();
      // The results were just emptied, so the loop must not index them again.
      if (picked) break;
    }
  }
  ui::EndCard();
  ui::Spacing(8);
}

void ForumTab::DrawRoleMenu(const json::Value& user) {
  // Role items post at once; only Remove role goes through a confirmation.
  if (!ui::BeginPopup("rolemenu", 180, 340)) return;
  const std::string id = user.Get("id").ToString();
  const std::string name = user.Get("username").ToString();
  const std::string role = user.Get("role").ToString();
  if (ui::MenuItem("Admin", kAdminGlyph, false, role != "admin")) SetRole(id, name, "admin", false);
  if (ui::MenuItem("Moderator", kModeratorGlyph, false, role != "moderator")) {
    SetRole(id, name, "moderator", false);
  }
  if (ui::MenuItem("Member", kPeopleGlyph, false, role != "member")) {
    SetRole(id, name, "member", false);
  }
  ui::Separator();
  if (ui::MenuItem("Remove role", kDeleteGlyph, true, true)) {
    AskRemoveRole(id, name);
  }
  ui::EndPopup();
}

// ---- [SECTION] badges ----

void ForumTab::DrawBadges() {
  const ui::Theme& t = ui::GetTheme();
  TextEngine* text = ui::GetTextSystem();
  const bool can_edit = owner().HasPermission("can_edit_badges");
  // A failed read again takes the failure path of a first read: the list shown before, and its
  // edits not yet saved, would be saved over what the service now holds.
  bool retry = false;
  const bool ready = badges_read.Ready("Loading badges...", &retry);
  if (retry) LoadBadges();
  if (!ready) return;

  const float recalc = ui::CalcButtonWidth("Recalculate", kRecalcGlyph);
  const float save = ui::CalcButtonWidth("Save all", kSaveGlyph);
  // Room for the reload icon (30) and, for editors, both buttons and their two gaps.
  const float actions = can_edit ? recalc + save + 2 * t.spacing + 30 : 30;
  ui::BeginRow(40);
  const Rect area = ui::NextItemRect(ui::AvailableWidth() - (actions + t.spacing), 40);
  text->DrawText(ui::GetRenderer(), Vec2{area.x, area.y + 2}, "Achievements & awards",
                 kFontSemibold, t.font_size_title, t.text);
  if (badges_dirty) {
    ui::TextCut(Vec2{area.x, area.y + 24}, "Unsaved changes \xE2\x80\x94 click Save all to persist",
                area.w, kFontRegular, t.font_size_small, t.warning);
  } else {
    ui::TextCut(Vec2{area.x, area.y + 24}, "Automatic achievement badges and manual awards", area.w,
                kFontRegular, t.font_size_small, t.text_faint);
  }
  ui::AlignRight(actions);
  // Reload is offered to viewers too and goes through ReloadBadges, so unsaved edits are asked
  // about first.
  if (ui::IconButton("reload", kRefreshGlyph, "Reload badges", ui::kIconDefaultColour, 30)) {
    ReloadBadges();
  }
  if (can_edit) {
    if (ui::Button("Recalculate", ui::ButtonVariant::Secondary, kRecalcGlyph, 0, !recalculating) &&
        !recalculating) {
      Ask("Recalculate all badges",
          "Scan all users and automatically award any badges they have earned. This may take a "
          "moment for large user bases.",
          "Recalculate", [this] { Recalculate(); }, false);
    }
    if (ui::Button("Save all", ui::ButtonVariant::Primary, kSaveGlyph, 0, !badges_saving) &&
        !badges_saving) {
      SaveBadges();
    }
  }
  ui::EndRow();
  ui::Spacing(6);

  ui::BeginCard("bsys", 0, -1);
  // The switch edits a copy so a change can be detected and marked dirty; ToggleRow gets can_edit
  // for users without the permission.
  bool system = badge_system_enabled;
  forum::ToggleRow("system", "Badge system", "Enable or disable badges for this app", &system, can_edit);
  if (system != badge_system_enabled) {
    badge_system_enabled = system;
    badges_dirty = true;
  }
  ui::EndCard();
  // With the system off the lists, award and create cards are hidden, while the badges stay in
  // memory and are saved with the switch.
  if (!badge_system_enabled) return;

  ui::Spacing(8);
  ui::BeginCard("achv", 0, -1);
  ui::Heading("Achievement badges");
  DrawBadgeList("achievement", can_edit);
  ui::EndCard();
  ui::Spacing(8);
  ui::BeginCard("manual", 0, -1);
  ui::Heading("Manual badges");
  DrawBadgeList("manual", can_edit);
  ui::EndCard();
  ui::Spacing(8);
  if (can_edit) {
    DrawAward();
    ui::Spacing(8);
    DrawCreateBadge();
  }
}

void ForumTab::DrawBadgeList(const char* type, bool can_edit) {
  const ui::Theme& t = ui::GetTheme();
  TextEngine* text = ui::GetTextSystem();
  bool any = false;
  // A delete removes from the list, so the loop stops at the first one.
  std::string delete_id;
  // Walks the whole list on each call and draws only entries of the given type, so the ids pushed
  // are positions in the shared list and stay distinct across both cards.
  for (size_t i = 0; i < badges.Size(); ++i) {
    json::Value& badge = badges.array[i];
    if (badge.Get("type").ToString() != type) continue;
    any = true;
    const bool enabled = forum::BadgeEnabled(badge);
    // Disabled badges draw at 45% alpha.
    const float k = enabled ? 1.0f : 0.45f;
    ui::PushIdInt(static_cast<int64_t>(i));
    ui::BeginRow(40);
    const float actions = can_edit ? 44 + t.spacing + 30 : 44;
    const Rect area = ui::NextItemRect(ui::AvailableWidth() - (actions + t.spacing), 40);
    ui::DrawIcon(Rect{area.x, area.y + 12, 16, 16}, kStarGlyph,
                 ui::WithAlpha(forum::ParseColorOr(badge.Get("color").ToString(), t.warning), k),
                 15);
    text->DrawText(ui::GetRenderer(), Vec2{area.x + 26, area.y + 3}, badge.Get("name").ToString(),
                   kFontMedium, t.font_size, ui::WithAlpha(t.text, k));
    ui::TextCut(Vec2{area.x + 26, area.y + 22}, forum::BadgeDetail(badge), area.w - 26,
                kFontRegular, t.font_size_small, ui::WithAlpha(t.text_faint, k));
    ui::AlignRight(actions);
    bool on = enabled;
    // The switch shows for viewers too, but only an editor's change is written into the badge.
    if (ui::Switch("##en", on) && can_edit) {
      badge.Set("enabled", on);
      badges_dirty = true;
    }
    if (can_edit && ui::IconButton("del", kDeleteGlyph, "Delete badge", t.danger, 30)) {
      const std::string id = badge.Get("id").ToString();
      // The delete runs in the confirmation's callback, so the list is not changed while this loop
      // walks it.
      Ask("Delete badge",
          "Delete the badge \"" + badge.Get("name").ToString() +
              "\"? Click Save all afterwards to persist.",
          "Delete badge", [this, id] { DeleteBadge(id); }, true);
    }
    ui::EndRow();
    ui::PopId();
  }
  if (!any) ui::Caption("No " + std::string(type) + " badges defined");
}

void ForumTab::DrawCreateBadge() {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginCard("create", 0, -1);
  ui::Heading("Create custom badge");
  ui::TextInputOptions options;
  ui::BeginColumns(3, t.spacing, nullptr);
  options.placeholder = "custom_badge";
  options.monospace = true;
  ui::TextField("ID", new_badge.id, options);
  ui::NextColumn();
  options.placeholder = "Custom Badge";
  options.monospace = false;
  ui::TextField("Name", new_badge.name, options);
  ui::NextColumn();
  options.placeholder = "Badge description";
  ui::TextField("Description", new_badge.description, options);
  ui::EndColumns();

  ui::BeginColumns(3, t.spacing, nullptr);
  options.placeholder = "fa-star";
  options.monospace = true;
  ui::TextField("Icon (Font Awesome)", new_badge.icon, options);
  ui::NextColumn();
  ui::FieldLabel("Color");
  ui::BeginRow(t.control_height);
  const Rect swatch = ui::NextItemRect(t.control_height, t.control_height);
  // The swatch shows the typed colour when it parses, and the border colour otherwise.
  ui::GetRenderer()->FillRoundRect(swatch, forum::ParseColorOr(new_badge.color, t.border), 4);
  options.placeholder = "#f59e0b";
  ui::TextInput("##color", new_badge.color, options);
  ui::EndRow();
  ui::NextColumn();
  ui::FieldLabel("Type");
  // The type is kept across adds by CreateBadge.
  ui::ComboString("##type", new_badge.type, forum::kBadgeTypeIds, &forum::kBadgeTypeLabels, 0);
  ui::EndColumns();

  ui::Spacing(6);
  ui::BeginRow(t.button_height);
  const float add = ui::CalcButtonWidth("Add badge", kAddGlyph);
  ui::AlignRight(add);
  if (ui::Button("Add badge", ui::ButtonVariant::Secondary, kAddGlyph, 0, true)) CreateBadge();
  ui::EndRow();
  ui::EndCard();
}

// ---- [SECTION] award card ----

void ForumTab::DrawAward() {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginCard("award", 0, -1);
  ui::Heading("Award badge to user");
  ui::BeginColumns(2, t.spacing, nullptr);
  ui::FieldLabel("User");
  ui::TextInputOptions options;
  options.placeholder = "Search username...";
  options.icon = kSearchGlyph;
  // Editing the search unpicks the user, hiding the held badges and showing the new results.
  if (ui::TextInput("##busearch", award_search, options)) {
    award_user_id.clear();
    SearchCustomers("award-search", award_search, &award_search_seq, &award_search_results);
  }
  ui::NextColumn();
  ui::FieldLabel("Badge");
  std::vector<std::string> values;
  std::vector<std::string> labels;
  // Rebuilt every frame from the whole list, disabled badges included; a badge named Helper of
  // type manual is labelled "Helper (manual)".
  for (size_t i = 0; i < badges.Size(); ++i) {
    const json::Value& b = badges.At(i);
    values.push_back(b.Get("id").ToString());
    labels.push_back(b.Get("name").ToString() + " (" + b.Get("type").ToString() + ")");
  }
  ui::BeginRow(t.control_height);
  const float award = ui::CalcButtonWidth("Award", kStarGlyph);
  ui::ComboString("##awardbadge", award_badge_id, values, &labels,
                  ui::AvailableWidth() - award - t.spacing);
  if (ui::Button("Award", ui::ButtonVariant::Primary, kStarGlyph, 0, !awarding) && !awarding) {
    Award();
  }
  ui::EndRow();
  ui::EndColumns();

  // Results show only while no user is picked.
  if (award_search_results.kind == json::Kind::Array && award_user_id.empty()) {
    if (award_search_results.Empty()) ui::Caption("No users found");
    const size_t shown = std::min(award_search_results.Size(), kMostSearchResults);
    for (size_t i = 0; i < shown; ++i) {
      const json::Value& user = award_search_results.At(i);
      ui::PushIdInt(static_cast<int64_t>(i));
      const bool picked =
          ui::NavItem(user.Get("username").ToString() + "##u", false, 30, kUserGlyph);
      ui::PopId();
      // Picking fills the search box with the name, drops the results and loads that user's
      // badges; the loop breaks because the results are now null.
      if (picked) {
        award_user_id = user.Get("id").ToString();
        award_user_name = user.Get("username").ToString();
        award_search = award_user_name;
        award_search_results = json::Value();
        LoadUserBadges();
        break;
      }
    }
  }
  if (!award_user_id.empty()) DrawHeldBadges();
  ui::EndCard();
}

void ForumTab::DrawHeldBadges() {
  const ui::Theme& t = ui::GetTheme();
  TextEngine* text = ui::GetTextSystem();
  ui::Spacing(6);
  ui::BeginRow(24);
  const Rect row = ui::NextItemRect(ui::AvailableWidth(), 24);
  ui::DrawIcon(Rect{row.x, row.y + 4, 16, 16}, kCheckGlyph, t.success, 14);
  text->DrawText(ui::GetRenderer(), Vec2{row.x + 22, row.y + 3}, "Selected: " + award_user_name,
                 kFontRegular, t.font_size, t.text_muted);
  ui::EndRow();
  ui::FieldLabel("Current badges");
  bool retry = false;
  // Shown as a caption rather than skeleton cards, since this sits inside the award card.
  const bool ready = award_badges_read.Ready("Loading badges...", &retry, kSkeletonCaptionOnly);
  if (retry) LoadUserBadges();
  if (!ready) return;
  if (award_user_badges.Empty()) {
    ui::Caption("No badges");
    return;
  }
  const float width = ui::AvailableWidth();
  float used = 0;
  bool open_row = false;
  for (size_t i = 0; i < award_user_badges.Size(); ++i) {
    const json::Value& held = award_user_badges.At(i);
    const std::string name = held.Get("name").ToString();
    // Each entry takes its badge width plus 26 and spacing; it wraps to a new row when it would
    // pass the available width, so at width 300 with entries of 120 two fit (240) and the third
    // starts a new row.
    const float w = ui::CalcBadgeWidth(name) + 26 + t.spacing;
    if (open_row && used + w > width) {
      ui::EndRow();
      open_row = false;
    }
    if (!open_row) {
      ui::BeginRow(30);
      open_row = true;
      used = 0;
    }
    used += w;
    const Color colour = forum::ParseColorOr(held.Get("color").ToString(), t.primary);
    ui::Badge(name, colour, ui::WithAlpha(colour, 0.15f));
    ui::PushIdInt(static_cast<int64_t>(i));
    if (ui::IconButton("rm", kRemoveGlyph, "Remove badge", ui::kIconDefaultColour, 22)) {
      const std::string id = held.Get("id").ToString();
      // Removal asks first; only the badge id is captured, and the user is read again when the
      // request is made.
      Ask("Remove badge",
          "Remove \"" + name + "\" from " + award_user_name + "? This cannot be undone.", "Remove",
          [this, id] { RemoveUserBadge(id); }, true);
    }
    ui::PopId();
  }
  if (open_row) ui::EndRow();
}

}  // namespace

// Returns false when the tab is not a forum tab, and otherwise whatever ShowSection returns.
bool ShowForumSection(Tab& tab, int section, std::string_view dialog) {
  auto* forum_tab = dynamic_cast<ForumTab*>(&tab);
  return forum_tab != nullptr && forum_tab->ShowSection(section, dialog);
}

// The tab is created here only, as a ForumTab behind the Tab interface.
std::unique_ptr<Tab> MakeForumTab(DashboardScreen& owner) {
  return std::make_unique<ForumTab>(owner);
}
