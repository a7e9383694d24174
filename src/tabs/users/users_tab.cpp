/*
 * The dashboard's users tab: a paged, searchable table of customers, with a per-row action menu
 * and dialogs for details, note, editing, ban, HWID reset and deletion. Load sends a GET through
 * the list's slot, and OnPage keeps its answer only when list_ still accepts it. Each successful
 * change writes what was saved into the row (HoldSaved), then toasts and reloads the current page
 * (Changed). Every dialog is drawn each frame from DrawModals, driven by member flags and ids that
 * Act or the Open methods set. The editor fixes at open what it shows and sends, from the
 * permissions of that moment and what the record carries.
 */
#include "tabs/users/users_tab.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "app/app.h"
#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/record_read.h"
#include "screens/tab_kit/requests.h"
#include "screens/tab_kit/saved_row.h"
#include "tabs/users/users_details.h"
#include "tabs/users/users_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/toast.h"

// [SECTION] list: Load -> OnPage; Draw -> header, search, table, pager, DrawModals
// [SECTION] details and note;  [SECTION] editor: OpenEdit -> DrawEditModal -> SaveEdit
// [SECTION] moderation: ban dialog, Unban, reset dialog, delete dialog

namespace {

using users::MenuAction;

constexpr const char* kEmDash = "\xE2\x80\x94";
constexpr double kSearchQuiet = 0.35;
constexpr double kToastSeconds = 4;

// The name is empty when there is no App instance. It is recorded as "assigned_by" on grants added
// in the editor.
std::string CurrentUsername() {
  App* app = App::Instance();
  return app ? app->session.user.Get("username").AsString() : std::string();
}

class UsersTab final : public Tab {
 public:
  explicit UsersTab(DashboardScreen& owner) : Tab(owner) {}

  void OnOpen() override { Load(1); }

  void Draw() override {
    DashboardScreen& d = owner();
    DrawListHeader("Users", total_.Text(" total"), d.ExportButtonWidth(false) + 30);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // Refresh asks the owner to reload as well, then reloads the page the table is on rather
      // than page 1.
      d.ReloadManage({});
      Load(page_);
    }
    d.DrawExportMenu(false);
    ui::EndRow();
    ui::Spacing(4);
    DrawSearch();
    bool retry = false;
    // list_.Ready sets retry from its own retry control. The reload follows the table draw so it
    // does not run in the middle of drawing.
    if (list_.Ready("Loading users...", &retry)) DrawTable();
    if (retry) Load(page_);
    // The dialogs are drawn whatever the list state, so an open dialog stays up while the page
    // reloads or fails.
    DrawModals();
  }

 private:
  // ---- [SECTION] list ----

  void Load(int page) {
    // Page numbers below 2, including 0 and negatives, become 1.
    page_ = page < 2 ? 1 : page;
    list_.Sent();
    QueryPairs query{{"page", std::to_string(page_)}, {"limit", std::to_string(users::kPageSize)}};
    const std::string search = Trim(search_);
    // A search of only spaces sends no search parameter, which is the same as no search.
    if (!search.empty()) query.emplace_back("search", search);
    // Through the list's slot: a newer search or page replaces the load still out, whose answer
    // then never arrives to replace the rows asked for last.
    owner().GetApi().Get(owner().AppPath("/customers"), std::move(query),
                         [this](const ApiResult& result) { OnPage(result); }, Alive(),
                         ListLoad());
  }

  void OnPage(const ApiResult& result) {
    users::CustomerPage page = users::ReadCustomerPage(result);
    // When list_ turns the answer away, the rows, the total and the page count all stay as they
    // were.
    if (!list_.Take(result, page.rows, page.error)) return;
    rows_ = std::move(page.rows);
    total_.Set(page.total);
    page_count_ = page.page_count;
  }

  void DrawSearch() {
    ui::TextInputOptions options;
    options.placeholder = "Search users by name, email, IP or HWID...";
    options.width = 420;
    options.icon = 0xE721;
    // Each keystroke restamps the edit time, and the load waits for kSearchQuiet seconds without
    // typing. For example, edits at 1.0 and 1.2 seconds load once, on the first frame after 1.55,
    // and always from page 1.
    if (ui::TextInput("##search", search_, options)) search_edited_at_ = ui::Now();
    if (search_edited_at_ > 0 && ui::Now() - search_edited_at_ > kSearchQuiet) {
      search_edited_at_ = 0;
      Load(1);
    }
    // Frames keep coming while a search waits, so the quiet period is noticed without further
    // input.
    if (search_edited_at_ > 0) ui::RequestRedraw();
    ui::Spacing(4);
  }

  void DrawTable() {
    const ui::Theme& t = ui::GetTheme();
    static const std::vector<ui::TableColumn> kColumns = {
        {"Username", -2}, {"Email", -2}, {"Role", 120}, {"Status", 120}, {"Last login", 160},
        {"", 56}};
    const int32_t count = static_cast<int32_t>(rows_.Size());
    // The table gets 44 per row plus 40, capped at the viewport height less 260 and raised to at
    // least 240. For example, 3 rows give 172, which becomes 240; 50 rows in a 900-high viewport
    // give 640.
    const float fit = std::min(static_cast<float>(count) * 44 + 40,
                               ui::GetViewportSize().y - 260);
    ui::BeginTable("users", kColumns, count, std::max(240.0f, fit), 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& c = rows_.At(static_cast<size_t>(i));
      ui::TableRowKey(c.Get("id").ToString());
      const bool hard = users::IsHardBanned(c);
      const bool banned = users::IsBanned(c);
      ui::TableNextColumn();
      ui::TableCellCopyable("user", users::DisplayName(c), t.text, kFontMedium);
      ui::TableNextColumn();
      const std::string& email = c.Get("email").AsString();
      ui::TableCellCopyable("email", email.empty() ? kEmDash : email, t.text_muted, kFontRegular);
      ui::TableNextColumn();
      const std::string& role = c.Get("role").AsString();
      DrawStatusBadge(role.empty() ? "member" : role);
      ui::TableNextColumn();
      // Hard-banned is tested first, because IsBanned is also true for a hard ban.
      DrawStatusBadge(hard ? "hard-banned" : banned ? "banned" : "active");
      ui::TableNextColumn();
      const json::Value& last = c.Get("last_login");
      // A null last login shows kEmDash instead of a relative time.
      ui::TableCell(last.kind == json::Kind::Null ? kEmDash : FormatRelativeJsonTime(last),
                    t.text_muted, kFontRegular);
      ui::TableNextColumn();
      if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rowmenu");
      }
      if (ui::BeginPopup("rowmenu", 210, 340)) {
        DrawRowMenu(c);
        ui::EndPopup();
      }
      if (ui::TableRowClicked()) OpenDetails(c);
    }
    ui::EndTable();
    // Pager writes the chosen page into page_ before the reload reads it.
    if (ui::Pager("pager", &page_, page_count_, total_.OrNone())) Load(page_);
  }

  users::CustomerRights Rights() const {
    const DashboardScreen& d = owner();
    users::CustomerRights r;
    r.edit_profile = d.HasPermission("can_edit_user_profile");
    r.ban = d.HasPermission("can_ban_users");
    // Besides its permission, the owner may always lift hard bans.
    r.unban_hard = d.rights.is_owner || d.HasPermission("can_unban_hard_banned_keys");
    r.reset_hwid = d.HasPermission("reset_hwids");
    r.delete_users = d.HasPermission("can_delete_users");
    return r;
  }

  void DrawRowMenu(const json::Value& c) {
    for (const users::MenuItem& item : users::RowMenu(c, Rights())) {
      if (item.separator_before) ui::Separator();
      // A disabled entry, such as "Hard banned", cannot be chosen, so its kNone action is never
      // taken.
      if (ui::MenuItem(item.label, item.glyph, item.danger, item.enabled)) Act(c, item.action);
    }
  }

 public:
  // What a row-menu entry does for the customer.
  void Act(const json::Value& c, MenuAction action) {
    // The identifier is taken as text, so numeric and string identifiers both build paths.
    const std::string id = c.Get("id").ToString();
    switch (action) {
      case MenuAction::kDetails: OpenDetails(c); break;
      case MenuAction::kEdit: OpenEdit(c); break;
      case MenuAction::kNote: OpenNote(c); break;
      case MenuAction::kCopy: ui::CopyToClipboard(users::DisplayName(c), "Username copied"); break;
      case MenuAction::kUnban: Unban(id); break;
      // A ban opens a confirmation dialog with a cleared note, while an unban goes straight to the
      // service.
      case MenuAction::kBan:
        ban_id_ = id;
        ban_name_ = users::DisplayName(c);
        ban_note_.clear();
        ban_.Open();
        break;
      // Reset and delete only record the customer and open their dialogs; the request is sent from
      // the dialog.
      case MenuAction::kResetHwid:
        reset_id_ = id;
        reset_open_ = true;
        break;
      case MenuAction::kDelete:
        delete_id_ = id;
        delete_name_ = users::DisplayName(c);
        delete_open_ = true;
        break;
      case MenuAction::kNone: break;
    }
  }

  // The current page's customer at row; null when there is none.
  const json::Value* Row(size_t row) const {
    return row < rows_.Size() ? &rows_.At(row) : nullptr;
  }

 private:
  void DrawModals() {
    DrawDetailsModal();
    DrawEditModal();
    DrawNoteModal();
    DrawBanModal();
    DrawResetModal();
    DrawDeleteModal();
  }

  // The customer's row holds what a save of it stored until the page is read again (Changed),
  // which ends a read sent before the save. A new password is no part of the row.
  void HoldSaved(const std::string& id, const json::Value& sent, const ApiResult& result) {
    // The row is found by comparing identifiers as text. The service's returned "customer" is
    // passed along with what was sent.
    tabkit::HoldSaved(
        &rows_, [&id](const json::Value& c) { return c.Get("id").ToString() == id; }, sent,
        result.data.Get("customer"), {"password"});
  }

  // A change went through: the page shows what the service now holds.
  void Changed(const ApiResult& result, std::string_view success_text) {
    result.Toast(success_text);
    // The reload reads the service's state over the held row.
    Load(page_);
  }

  // ---- [SECTION] details and note ----

  void OpenDetails(const json::Value& c) {
    // A copy, so the dialog keeps showing this customer while the page reloads under it.
    detail_ = c;
    detail_open_ = true;
  }

  void DrawDetailsModal() {
    if (!ui::BeginModal("detail", "User details", &detail_open_, 620)) return;
    users::DrawCustomerDetails(detail_);
    ui::BeginModalFooter();
    // Edit needs the edit permission at draw time. It closes the details and opens the editor from
    // the same copy.
    if (owner().HasPermission("can_edit_user_profile") &&
        ui::ModalFooterButton("Edit", ui::ButtonVariant::Primary, true)) {
      detail_open_ = false;
      OpenEdit(detail_);
    }
    if (ui::ModalFooterButton("Close", ui::ButtonVariant::Secondary, true)) detail_open_ = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  // A note of another kind was not read: the dialog would show it empty and save that over it.
  void OpenNote(const json::Value& c) {
    tabkit::MemberReader in(c);
    std::string text = in.Text("note");
    // When the note member was not understood, an error toast is shown instead of opening the
    // dialog.
    if (!in.AllRead()) {
      ui::ShowToast(kUnexpectedAnswer, ui::kToastError, kToastSeconds);
      return;
    }
    note_id_ = c.Get("id").ToString();
    // The opening text is kept so NoteBody sends the note only if it changed.
    note_shown_ = text;
    note_text_ = std::move(text);
    note_.Open();
  }

  // The dialog stays open until the service answers, so a failure keeps the typed note.
  void DrawNoteModal() {
    if (!ui::BeginModal("note", "User note", &note_.open, 520)) return;
    ui::TextInputOptions options;
    options.placeholder = "Internal note about this user";
    options.multiline = true;
    options.autofocus = true;
    options.height = 140;
    ui::TextInput("##note", note_text_, options);
    ui::BeginModalFooter();
    if (ui::ModalFooterButton(note_.busy ? "Saving..." : "Save", ui::ButtonVariant::Primary,
                              !note_.busy)) {
      SaveNote();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) note_.open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void SaveNote() {
    // The ticket ties this answer to this send through note_.Answered.
    const uint64_t ticket = note_.Send();
    json::Value body = users::NoteBody(note_text_, note_shown_);
    owner().GetApi().Patch(
        owner().AppPath(users::CustomerPath(note_id_)), body,
        [this, ticket, id = note_id_, sent = body](const ApiResult& result) {
          note_.Answered(ticket, result.ok);
          if (!result.ok) {
            result.Toast({}, "Failed to update note");
            return;
          }
          // The row holds the saved note before the reload is sent.
          HoldSaved(id, sent, result);
          Changed(result, "Note updated");
        },
        Alive());
  }

  // ---- [SECTION] editor ----

  // What the editor shows and may change is fixed here, from the rights of this moment over what
  // the record carries: a reload that grants or takes a right while it is open changes neither
  // (the service refuses what is no longer allowed, and the editor keeps the input).
  // A part with a member not read is neither shown nor sent, and the user is told so.
  void OpenEdit(const json::Value& c) {
    const DashboardScreen& d = owner();
    // A section is visible with either its view or its edit permission, but editable only with the
    // edit permission; both sets are narrowed by OverCarried. For example, can_view_user_role
    // alone shows the role as text and never sends it.
    const users::EditRights seen = {
        d.HasAnyPermission({"can_view_user_role", "can_edit_user_role"}),
        d.HasAnyPermission({"can_view_user_subscriptions", "can_edit_user_subscriptions"}),
        d.HasAnyPermission({"can_view_user_variables", "can_edit_user_variables"}),
        d.HasAnyPermission({"can_view_user_verification", "can_edit_user_verification"})};
    edit_shows_ = users::OverCarried(c, seen);
    edit_rights_ = users::OverCarried(
        c, {d.HasPermission("can_edit_user_role"), d.HasPermission("can_edit_user_subscriptions"),
            d.HasPermission("can_edit_user_variables"),
            d.HasPermission("can_edit_user_verification")});
    edit_id_ = c.Get("id").ToString();
    users::EditRights read;
    form_ = users::FormOf(c, &read);
    // The toast covers sections the user could see but that were not read. Variables are left out
    // because FormOf always marks them read.
    if ((seen.role && !read.role) || (seen.subscriptions && !read.subscriptions) ||
        (seen.verification && !read.verification)) {
      ui::ShowToast(kUnexpectedAnswer, ui::kToastError, kToastSeconds);
    }
    // The grant add row starts empty and at lifetime for every customer opened.
    grant_name_.clear();
    grant_unit_ = "lifetime";
    grant_value_ = 0;
    // The codes are cleared so a previous customer's codes never show while the new fetch runs.
    edit_codes_ = json::Value();
    if (owner().HasPermission("can_view_user_codes")) {
      const std::string id = edit_id_;
      owner().GetApi().Get(
          owner().AppPath(users::CustomerPath(id, "/codes")), {},
          [this, id](const ApiResult& result) {
            // An answer for a customer no longer in the editor is dropped.
            if (result.ok && id == edit_id_) edit_codes_ = result.data.Get("codes");
          },
          Alive(), Fetch("codes"));
    }
    edit_.Open();
  }

  void DrawEditModal() {
    if (!ui::BeginModal("edit", "Edit user", &edit_.open, 680)) return;
    const DashboardScreen& d = owner();
    ui::BeginColumns(2, -1, nullptr);
    ui::TextField("Username", form_.username, {});
    ui::NextColumn();
    ui::TextField("Email", form_.email, {});
    ui::EndColumns();

    ui::BeginColumns(2, -1, nullptr);
    // With the view right only, the role is plain text.
    if (edit_shows_.role) {
      ui::FieldLabel("Role");
      if (edit_rights_.role) {
        static const std::vector<std::string> kRoles = {"member", "user", "admin", "moderator",
                                                        "vip"};
        ui::ComboString("##role", form_.role, kRoles, nullptr, 0);
      } else {
        ui::Text(form_.role);
      }
    }
    ui::NextColumn();
    ui::TextInputOptions masked;
    masked.placeholder = "Leave blank to keep";
    masked.password = true;
    // A blank password is never sent, because EditBody skips an empty one.
    ui::TextField("New password", form_.password, masked);
    ui::EndColumns();

    if (edit_shows_.subscriptions) DrawGrants(edit_rights_.subscriptions);
    if (edit_shows_.verification) DrawVerification();
    // The codes section needs the permission at draw time and a non-empty array answer.
    if (d.HasPermission("can_view_user_codes") && edit_codes_.kind == json::Kind::Array &&
        !edit_codes_.Empty()) {
      DrawCodes();
    }
    if (edit_shows_.variables) DrawVariables(edit_rights_.variables);

    ui::BeginModalFooter();
    if (ui::ModalFooterButton(edit_.busy ? "Saving..." : "Save changes",
                              ui::ButtonVariant::Primary, !edit_.busy)) {
      SaveEdit();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) edit_.open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawGrants(bool may_edit) {
    const ui::Theme& t = ui::GetTheme();
    ui::Spacing(4);
    ui::Heading("Subscriptions");
    if (form_.grants.Empty()) ui::Caption("No subscriptions");
    // The removal waits until after the loop, so erasing does not shift the rows still being drawn
    // this frame.
    int remove = -1;
    for (size_t i = 0; i < form_.grants.Size(); ++i) {
      const json::Value& g = form_.grants.At(i);
      ui::PushIdInt(static_cast<int64_t>(i));
      ui::BeginRow(30);
      // The label is "name", else "subscription_type", else "?".
      ui::TextStyled(FirstNonEmpty({g.Get("name").AsString(),
                                    g.Get("subscription_type").AsString(), "?"}),
                     t.text, kFontMedium, 0);
      ui::TextStyled(users::GrantExpiry(g) + "  \xC2\xB7  " +
                         FirstNonEmpty({g.Get("source").AsString(), kEmDash}),
                     t.text_faint, kFontRegular, t.font_size_small + 1);
      if (may_edit) {
        ui::AlignRight(28);
        if (ui::IconButton("rm", 0xE711, "Remove", ui::kIconDefaultColour, 26)) {
          remove = static_cast<int>(i);
        }
      }
      ui::EndRow();
      ui::PopId();
    }
    if (remove >= 0) form_.grants.array.erase(form_.grants.array.begin() + remove);
    if (!may_edit) return;
    ui::BeginRow(0);
    const std::vector<std::string> names = owner().SubscriptionNames();
    ui::ComboString("##addsub", grant_name_, names, nullptr, 200);
    static const std::vector<std::string> kUnits = {"lifetime", "days", "hours", "minutes"};
    ui::ComboString("##durtype", grant_unit_, kUnits, nullptr, 120);
    // The duration value is asked for only when the unit is not lifetime.
    if (grant_unit_ != "lifetime") ui::InputInt("##durval", grant_value_, 90);
    // Add is disabled until a type is chosen. NewGrant's error, such as days with value 0, becomes
    // a toast and the inputs stay as typed.
    if (ui::Button("Add", ui::ButtonVariant::Secondary, 0xE710, 0, !grant_name_.empty())) {
      std::string error;
      json::Value grant =
          users::NewGrant(grant_name_, grant_unit_, grant_value_, CurrentUsername(), &error);
      if (!error.empty()) {
        ui::ShowToast(error, ui::kToastError, kToastSeconds);
      } else {
        // The add row resets only after a grant was added.
        form_.grants.Push(std::move(grant));
        grant_name_.clear();
        grant_unit_ = "lifetime";
        grant_value_ = 0;
      }
    }
    ui::EndRow();
  }

  void DrawVerification() {
    const DashboardScreen& d = owner();
    ui::Spacing(4);
    ui::Heading("Email verification");
    ui::BeginRow(30);
    if (edit_rights_.verification) {
      ui::Checkbox("Email verified", form_.email_verified);
    } else {
      ui::Text(form_.email_verified ? "Verified" : "Not verified");
    }
    // Resend is offered only while the form reads unverified, and needs either permission.
    // resending_ disables it until the answer comes.
    if (!form_.email_verified &&
        d.HasAnyPermission({"can_resend_user_verification", "can_edit_user_verification"}) &&
        ui::Button(resending_ ? "Sending..." : "Resend verification",
                   ui::ButtonVariant::Secondary, 0xE724, 0, !resending_)) {
      Resend();
    }
    ui::EndRow();
  }

  void Resend() {
    resending_ = true;
    // The path uses the customer in the editor at the press. The answer only clears the flag and
    // toasts.
    owner().GetApi().Post(owner().AppPath(users::CustomerPath(edit_id_, "/resend-verification")),
                          json::Value::Object(),
                          [this](const ApiResult& result) {
                            resending_ = false;
                            result.Toast("Verification email sent", "Failed to resend");
                          },
                          Alive());
  }

  void DrawCodes() {
    const ui::Theme& t = ui::GetTheme();
    ui::Spacing(4);
    ui::Heading("Active codes");
    for (size_t i = 0; i < edit_codes_.Size(); ++i) {
      const json::Value& code = edit_codes_.At(i);
      ui::PushIdInt(static_cast<int64_t>(i));
      ui::BeginRow(30);
      // Any type other than "verification" is shown as a password reset.
      if (code.Get("type").AsString() == "verification") {
        ui::Badge("Verification", t.info, t.info_soft);
      } else {
        ui::Badge("Password reset", t.warning, t.warning_soft);
      }
      ui::TextStyled(code.Get("code").ToString(), t.text, kFontMono, t.font_size_title);
      if (code.Get("expired").AsBool(false)) ui::TextStyled("(expired)", t.danger, kFontRegular, 0);
      ui::TextStyled(StrFormat("Attempts %lld/%lld",
                               static_cast<long long>(code.Get("attempts").AsInt()),
                               static_cast<long long>(code.Get("max_attempts").AsInt())),
                     t.text_faint, kFontRegular, t.font_size_small + 1);
      ui::EndRow();
      ui::PopId();
    }
  }

  // The last entry of the customer's variables with this name.
  json::Value* VariableEntry(const std::string& name) {
    // The loop does not stop at a match, so the last entry with the name wins. The name is "name",
    // else "key".
    json::Value* found = nullptr;
    for (json::Value& v : form_.variables.array) {
      if (FirstNonEmpty({v.Get("name").AsString(), v.Get("key").AsString()}) == name) found = &v;
    }
    return found;
  }

  static const json::Value& DefaultOf(const json::Value& definition) {
    const json::Value& value = definition.Get("default_value");
    // "default_value" is used unless it is null, and then "value" instead.
    return value.kind != json::Kind::Null ? value : definition.Get("value");
  }

  void DrawVariables(bool may_edit) {
    const ui::Theme& t = ui::GetTheme();
    ui::Spacing(4);
    ui::Heading("User variables");
    const json::Value& definitions = owner().Data().Get("user_variable_definitions");
    if (definitions.Empty()) {
      ui::Caption("No user variable definitions. Create them in Variables.");
    }
    for (const json::Value& definition : definitions.array) {
      const std::string& name = definition.Get("name").AsString();
      ui::PushId(name);
      ui::BeginRow(0);
      // A variable counts as enabled when the customer has an entry for it.
      bool enabled = VariableEntry(name) != nullptr;
      if (may_edit && ui::Checkbox("##en", enabled)) {
        // Ticking appends an entry holding the definition's default.
        if (enabled) {
          json::Value entry = json::Value::Object();
          entry.Set("name", name);
          entry.Set("value", DefaultOf(definition));
          form_.variables.Push(std::move(entry));
        } else {
          // Unticking removes the last matching entry, the same one VariableEntry finds. It also
          // forgets the texts, so a later tick shows the default afresh.
          for (size_t i = form_.variables.array.size(); i-- > 0;) {
            const json::Value& v = form_.variables.array[i];
            if (FirstNonEmpty({v.Get("name").AsString(), v.Get("key").AsString()}) == name) {
              form_.variables.array.erase(form_.variables.array.begin() +
                                          static_cast<std::ptrdiff_t>(i));
              break;
            }
          }
          form_.texts.erase(name);
          form_.shown.erase(name);
        }
      }
      const Rect r = ui::NextItemRect(180, t.control_height);
      ui::TextCut(Vec2{r.x, r.y + 8}, name, r.w, kFontMono, t.font_size - 1,
                  enabled ? t.text : t.text_faint);
      // The entry is looked up again, because the checkbox may have just added or removed it.
      const json::Value* entry = VariableEntry(name);
      if (entry && may_edit) {
        auto it = form_.texts.find(name);
        // On an entry's first draw, its shown text is recorded; EditBody compares the edited text
        // against it.
        if (it == form_.texts.end()) {
          const std::string shown = users::VariableText(entry->Get("value"));
          form_.shown[name] = shown;
          it = form_.texts.emplace(name, shown).first;
        }
        ui::TextInputOptions options;
        options.monospace = true;
        ui::TextInput("##val", it->second, options);
      } else {
        // A read-only or unticked variable shows its value, or the definition's default, as faint
        // text.
        const json::Value& value = entry ? entry->Get("value") : DefaultOf(definition);
        ui::TextStyled(value.kind == json::Kind::String ? value.string : value.Dump(),
                       t.text_faint, kFontMono, t.font_size - 1);
      }
      ui::EndRow();
      ui::PopId();
    }
  }

  // Sends only what this user may change; the dialog keeps its input until the service accepts.
  void SaveEdit() {
    // The busy check also stops a second send when SaveEdit is called outside the button.
    if (edit_.busy) return;
    const uint64_t ticket = edit_.Send();
    json::Value body = users::EditBody(form_, edit_rights_);
    owner().GetApi().Patch(owner().AppPath(users::CustomerPath(edit_id_)), body,
                           [this, ticket, id = edit_id_, sent = body](const ApiResult& result) {
                             edit_.Answered(ticket, result.ok);
                             if (!result.ok) {
                               result.Toast({}, "Failed to update user");
                               return;
                             }
                             HoldSaved(id, sent, result);
                             Changed(result, "User updated");
                           },
                           Alive());
  }

  // ---- [SECTION] moderation ----

  void DrawBanModal() {
    if (!ui::BeginModal("ban", "Ban user", &ban_.open, 480)) return;
    ui::TextWrappedMuted("Are you sure you want to ban \"" + ban_name_ +
                         "\"? Their keys will also be banned.");
    ui::TextInputOptions options;
    options.placeholder = "Reason shown in the dashboard";
    ui::TextField("Note (optional)", ban_note_, options);
    ui::BeginModalFooter();
    if (ui::ModalFooterButton(ban_.busy ? "Banning..." : "Ban user", ui::ButtonVariant::Danger,
                              !ban_.busy)) {
      Ban();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) ban_.open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  // The dialog waits for the answer, so a failed ban keeps the typed note for a retry.
  void Ban() {
    const uint64_t ticket = ban_.Send();
    owner().GetApi().Post(
        owner().AppPath(users::CustomerPath(ban_id_, "/ban")), users::BanBody(ban_note_),
        [this, ticket](const ApiResult& result) {
          ban_.Answered(ticket, result.ok);
          if (!result.ok) {
            result.Toast({}, "Failed to ban user");
            return;
          }
          Changed(result, "User banned");
          // The key count toast follows the success toast, and only when keys were affected.
          CountToast(result, true);
        },
        Alive());
  }

  // How many of the customer's keys the service banned or unbanned with it.
  static void CountToast(const ApiResult& result, bool banned) {
    // A missing count reads as 0, and a count of 0 or below shows no toast.
    const long long n =
        result.data.Get("customer").Get(banned ? "keys_banned" : "keys_unbanned").AsInt();
    if (n <= 0) return;
    ui::ShowToast(banned ? StrFormat("%lld key(s) also banned", n)
                         : StrFormat("%lld key(s) also unbanned", n),
                  ui::kToastSuccess, kToastSeconds);
  }

  void Unban(const std::string& id) {
    // Unbanning is a DELETE on the ban path and asks for no confirmation.
    owner().GetApi().Delete(owner().AppPath(users::CustomerPath(id, "/ban")), QueryPairs{},
                            [this](const ApiResult& result) {
                              if (!result.ok) {
                                result.Toast({}, "Failed to unban user");
                                return;
                              }
                              Changed(result, "User unbanned");
                              CountToast(result, false);
                            },
                            Alive());
  }

  void DrawResetModal() {
    if (!ui::BeginModal("hwid", "Reset HWID", &reset_open_, 460)) return;
    ui::TextWrappedMuted(
        "Reset the hardware ID for this user? \"Force\" overrides the cooldown / policy.");
    ui::BeginModalFooter();
    if (ui::ModalFooterButton("Reset", ui::ButtonVariant::Primary, true)) ResetHwid(false);
    if (ui::ModalFooterButton("Force reset", ui::ButtonVariant::DangerGhost, true)) {
      ResetHwid(true);
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) reset_open_ = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void ResetHwid(bool force) {
    // The dialog closes before the request, so a failure shows only a toast. A forced reset adds
    // "force": true to the body.
    reset_open_ = false;
    json::Value body = json::Value::Object();
    if (force) body.Set("force", true);
    owner().GetApi().Post(owner().AppPath(users::CustomerPath(reset_id_, "/hwid/reset")),
                          std::move(body),
                          [this](const ApiResult& result) {
                            if (!result.ok) {
                              result.Toast({}, "Failed to reset HWID");
                              return;
                            }
                            Changed(result, "HWID reset");
                          },
                          Alive());
  }

  void DrawDeleteModal() {
    if (!ui::BeginModal("delete", "Delete user", &delete_open_, 500)) return;
    ui::TextWrappedMuted("Delete \"" + delete_name_ +
                         "\"? This cannot be undone. What should happen to their redeemed keys?");
    ui::BeginModalFooter();
    // "Delete keys too" appears only with can_delete_keys. Both choices send cascade_keys as
    // "true" or "false".
    if (owner().HasPermission("can_delete_keys") &&
        ui::ModalFooterButton("Delete keys too", ui::ButtonVariant::Danger, true)) {
      Delete(true);
    }
    if (ui::ModalFooterButton("Keep keys", ui::ButtonVariant::Primary, true)) Delete(false);
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) delete_open_ = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void Delete(bool cascade) {
    delete_open_ = false;
    owner().GetApi().Delete(owner().AppPath(users::CustomerPath(delete_id_)),
                            QueryPairs{{"cascade_keys", cascade ? "true" : "false"}},
                            [this, cascade](const ApiResult& result) {
                              if (!result.ok) {
                                result.Toast({}, "Failed to delete user");
                                return;
                              }
                              Changed(result, cascade ? "User and keys deleted"
                                                      : "User deleted, keys detached");
                            },
                            Alive());
  }

  // The current page's customers, replaced by OnPage and patched by HoldSaved.
  json::Value rows_;
  ListTotal total_;
  int32_t page_ = 1;
  int32_t page_count_ = 1;
  tabkit::ListRead list_;
  std::string search_;
  // 0 means no search is waiting; otherwise it holds the time of the last keystroke.
  double search_edited_at_ = 0;

  json::Value detail_;
  bool detail_open_ = false;

  tabkit::DialogRequest edit_;
  bool resending_ = false;
  // Null until the codes answer for the customer in the editor arrives.
  json::Value edit_codes_;
  std::string edit_id_;
  users::EditForm form_;
  users::EditRights edit_shows_;   // the sections shown
  users::EditRights edit_rights_;  // the sections changed and sent
  std::string grant_name_;
  std::string grant_unit_ = "lifetime";
  int64_t grant_value_ = 0;

  tabkit::DialogRequest note_;
  std::string note_id_;
  std::string note_text_;
  std::string note_shown_;  // what the note editor opened with

  tabkit::DialogRequest ban_;
  std::string ban_id_;
  std::string ban_name_;
  std::string ban_note_;
  bool reset_open_ = false;
  std::string reset_id_;
  bool delete_open_ = false;
  std::string delete_id_;
  std::string delete_name_;
};

}  // namespace

std::unique_ptr<Tab> MakeUsersTab(DashboardScreen& owner) {
  return std::make_unique<UsersTab>(owner);
}

bool OpenUserDialog(Tab& tab, size_t row, users::MenuAction action) {
  // Returns false when the tab is not the users tab or the row is past the current page.
  auto* users_tab = dynamic_cast<UsersTab*>(&tab);
  const json::Value* customer = users_tab ? users_tab->Row(row) : nullptr;
  if (customer == nullptr) return false;
  // A copy: the action may reload the page the row lives in.
  users_tab->Act(json::Value(*customer), action);
  return true;
}
