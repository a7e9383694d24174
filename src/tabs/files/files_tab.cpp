// Draw: header -> proxy cards -> editor -> delete confirmation.  Save/Delete -> ReloadManage.
#include "tabs/files/files_tab.h"

#include <string>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "tabs/files/file_proxies.h"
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
#include "ui/toast.h"

namespace {

constexpr const char* kEmDash = "\xE2\x80\x94";
constexpr const char* kKeySetPlaceholder = "Set \xE2\x80\x94 leave empty to keep";

// The role keys the editor's role list offers; the static is built once and returned by reference,
// so CheckboxList gets the same list every frame.
const std::vector<std::string>& RoleOptions() {
  static const std::vector<std::string> roles = {"member", "reseller", "admin"};
  return roles;
}

// One editor and one delete confirmation. The form, the security rights taken when the editor
// opened and the key awaiting deletion persist between frames, while the proxy list is read again
// from the dashboard data on every draw.
class FilesTab final : public Tab {
 public:
  explicit FilesTab(DashboardScreen& owner) : Tab(owner) {}

  // "add" opens an empty editor even with no proxies. Every other name needs a non-empty list and
  // acts on its first proxy, so an empty list or an unknown name gives false.
  bool OpenDialog(std::string_view dialog) {
    if (dialog == "add") {
      OpenEditor(nullptr);
      return true;
    }
    const json::Value* list = files::ProxyList(owner().Data());
    if (!list || list->Empty()) return false;
    if (dialog == "edit") {
      OpenEditor(&list->At(0));
    } else if (dialog == "delete") {
      pending_delete_id = files::ProxyKey(list->At(0));
      confirm_delete_open = true;
    } else {
      return false;
    }
    return true;
  }

  void Draw() override {
    DashboardScreen& d = owner();
    const ui::Theme& t = ui::GetTheme();
    const bool can_edit = d.HasPermission("can_edit_file_proxies");
    // Room the header keeps for its buttons: 30 for the refresh icon, plus the Add button and one
    // gap only when the user may edit, matching what is drawn below.
    float actions = 30;
    if (can_edit) actions += ui::CalcButtonWidth("Add file", 0xE710) + t.spacing;
    DrawTabHeader("Files", "Proxied downloads served through the API with access control", actions);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      d.ReloadManage({});
    }
    if (can_edit && ui::Button("Add file", ui::ButtonVariant::Primary, 0xE710, 0, true)) {
      OpenEditor(nullptr);
    }
    ui::EndRow();
    ui::Spacing(4);

    d.DrawReloadError();
    const json::Value* list = files::ProxyList(d.Data());
    if (list && !list->Empty()) {
      for (size_t i = 0; i < list->Size(); ++i) {
        // The row index scopes each card's widget ids, so the "Copy URL", "Edit" and "del" ids of
        // different cards do not collide.
        ui::PushIdInt(static_cast<int64_t>(i));
        DrawProxy(list->At(i), can_edit);
        ui::PopId();
      }
    } else {
      ui::EmptyState(0xE8B7, "No file proxies", "");
    }
    // Both dialogs are called every frame after the list, and each decides from its own open flag
    // whether it shows.
    DrawEditor();
    DrawDeleteConfirm();
  }

 private:
  void DrawProxy(const json::Value& row, bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    const std::string url = row.Get("url").AsString();
    const std::string hash = row.Get("hash").AsString();
    const files::Access access = files::DescribeAccess(row);
    ui::BeginCard("file", 0, -1);

    // Width of the right-hand buttons: Copy URL always, and for editors also Edit, the 30-wide
    // delete icon and the two gaps between the three.
    float buttons = ui::CalcButtonWidth("Copy URL", 0xE8C8);
    if (can_edit) buttons += ui::CalcButtonWidth("Edit", 0xE70F) + 30 + 2 * t.spacing;
    ui::BeginRow(30);
    // The URL gets what is left of the row after the buttons and one more gap, and is cut to that
    // width.
    const Rect text_rect = ui::NextItemRect(-(buttons + t.spacing), 30);
    ui::TextCut(Vec2{text_rect.x, text_rect.y + 5}, url.empty() ? kEmDash : url, text_rect.w,
                kFontMedium, t.font_size, t.text);
    ui::AlignRight(buttons);
    if (ui::Button("Copy URL", ui::ButtonVariant::Secondary, 0xE8C8, 0, true)) {
      ui::CopyToClipboard(url, "URL copied");
    }
    if (can_edit) {
      if (ui::Button("Edit", ui::ButtonVariant::Secondary, 0xE70F, 0, true)) OpenEditor(&row);
      if (ui::IconButton("del", 0xE74D, "Delete", t.danger, 30)) {
        // The key is taken at click time rather than keeping the row, since a reload may replace
        // the list before the user confirms.
        pending_delete_id = files::ProxyKey(row);
        confirm_delete_open = true;
      }
    }
    ui::EndRow();

    ui::BeginRow(26);
    const std::string shown_hash = hash.empty() ? kEmDash : hash;
    // Sized to the measured hash so the copy icon sits right after it. An empty hash shows the
    // placeholder and gets no copy icon.
    const Rect hash_rect = ui::NextItemRect(
        ui::GetTextSystem()->MeasureText(shown_hash, kFontMono, t.font_size_small), 26);
    ui::TextCut(Vec2{hash_rect.x, hash_rect.y + 6}, shown_hash, hash_rect.w, kFontMono,
                t.font_size_small, t.text_faint);
    if (!hash.empty() &&
        ui::IconButton("copyhash", 0xE8C8, "Copy hash", ui::kIconDefaultColour, 24)) {
      ui::CopyToClipboard(hash, "Hash copied");
    }
    DrawStatusBadge(access.word);
    if (row.Get("encrypted_route_only").AsBool()) ui::Badge("Encrypted route", t.info, t.info_soft);
    if (row.Get("decrypt_and_send").AsBool()) ui::Badge("Decrypts", t.info, t.info_soft);
    if (row.Get("encrypt_and_send").AsBool()) ui::Badge("Encrypts", t.info, t.info_soft);
    // Width 0 lets the access text take the rest of the row after the badges.
    const Rect access_rect = ui::NextItemRect(0, 26);
    ui::TextCut(Vec2{access_rect.x, access_rect.y + 6}, access.text, access_rect.w, kFontRegular,
                t.font_size_small, t.text_faint);
    ui::EndRow();

    const std::string& notes = row.Get("notes").AsString();
    if (!notes.empty()) ui::TextStyled(notes, t.text_muted, kFontRegular, t.font_size_small + 1);
    ui::EndCard();
    ui::Spacing(6);
  }

  // The security rights are those of the moment the editor opens: a reload that takes the edit
  // right away meanwhile does not drop what was changed under it (the service refuses it, and the
  // editor keeps the edit), nor does one that grants it turn a viewer's copy into an edit.
  void OpenEditor(const json::Value* row) {
    const DashboardScreen& d = owner();
    // Adding starts from a default form, whose empty editing_id makes both the editor and Save
    // treat it as new.
    form = row ? files::FormFromRow(*row) : files::ProxyForm{};
    security_shown = d.HasAnyPermission({"can_view_file_security", "can_edit_file_security"});
    security_editable = d.HasPermission("can_edit_file_security");
    editor_open = true;
  }

  void DrawEditor() {
    DashboardScreen& d = owner();
    const bool editing = !form.editing_id.empty();
    if (!ui::BeginModal("file", editing ? "Edit file proxy" : "Add file proxy", &editor_open, 640)) {
      return;
    }
    ui::TextInputOptions url_options;
    url_options.placeholder = "https://...";
    url_options.monospace = true;
    url_options.autofocus = !editing;
    // A member the proxy holds in a form its reading does not understand is neither shown nor
    // sent: the service keeps it.
    if (form.Read("url")) ui::TextField("File URL", form.url, url_options);
    ui::TextInputOptions notes_options;
    notes_options.placeholder = "Internal note";
    if (form.Read("notes")) ui::TextField("Notes (optional)", form.notes, notes_options);
    ui::Spacing(6);
    if (form.Read("require_auth")) ui::Checkbox("Public (no login required)", form.is_public);
    // Hidden, not cleared, while public: unchecking brings the same choice back.
    if (!form.is_public && form.Read("allowed_roles")) {
      ui::FieldLabel("Allowed roles (none = any logged-in user)");
      CheckboxList("roles", RoleOptions(), &form.allowed_roles, "None defined");
    }
    if (!form.is_public && form.Read("allowed_subscriptions")) {
      ui::FieldLabel("Allowed subscriptions");
      CheckboxList("subs", d.SubscriptionNames(), &form.allowed_subscriptions,
                   "No subscriptions defined");
    }
    // Uses the rights snapshot from OpenEditor, not the current permissions.
    if (security_shown) DrawSecurity(security_editable);
    // Save runs when the footer's save is used, and it refuses to start a second save while one is
    // in flight.
    if (ui::SaveCancelFooter(saving, &editor_open)) Save();
    ui::EndModal();
  }

  void DrawSecurity(bool can_edit_security) {
    ui::Spacing(8);
    ui::Heading("Security");
    if (!can_edit_security) ui::Caption("You can view but not change these settings.");
    // A viewer's clicks land on copies made this frame and change nothing.
    bool route = form.encrypted_route_only, decrypt = form.decrypt_and_send,
         encrypt = form.encrypt_and_send;
    if (form.Read("encrypted_route_only")) {
      ui::Checkbox("Encrypted route only", can_edit_security ? form.encrypted_route_only : route);
    }
    ui::Spacing(4);
    if (form.Read("decrypt_and_send")) {
      ui::Checkbox("Decrypt before sending (file is stored encrypted)",
                   can_edit_security ? form.decrypt_and_send : decrypt);
    }
    // The cipher row follows the form's flag, not whether the checkbox was read, so it appears
    // whenever the proxy decrypts, including for viewers.
    if (form.decrypt_and_send) {
      DrawCipherRow("##dc", "##dk", form.decrypt_cipher, form.decrypt_key, form.has_decrypt_key,
                    files::kFileDecryptModeLabels, "Decryption key", can_edit_security,
                    form.Read("decrypt_cipher"), form.Read("decrypt_key"));
    }
    ui::Spacing(4);
    if (form.Read("encrypt_and_send")) {
      ui::Checkbox("Encrypt before sending", can_edit_security ? form.encrypt_and_send : encrypt);
    }
    if (form.encrypt_and_send) {
      DrawCipherRow("##ec", "##ek", form.encrypt_cipher, form.encrypt_key, form.has_encrypt_key,
                    files::kFileEncryptModeLabels, "Encryption key (blank = generated)",
                    can_edit_security, form.Read("encrypt_cipher"), form.Read("encrypt_key"));
    }
  }

  // The stored key never comes back: the field is masked, starts empty, and says when a key is
  // already set (an empty field then keeps it). The button beside it forgets the stored key, so
  // that the empty field is sent as null and removes it. A cipher or key not read is not drawn.
  static void DrawCipherRow(const char* cipher_id, const char* key_id, std::string& cipher,
                            std::string& key, bool& key_set,
                            const std::vector<std::string>& labels, const char* placeholder,
                            bool can_edit_security, bool cipher_read, bool key_read) {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginRow(t.control_height);
    // Viewers, and editors whose cipher was not read, get no selector, only the key field.
    if (can_edit_security && cipher_read) {
      ui::ComboString(cipher_id, cipher, files::kFileCipherIds, &labels, 330);
    }
    // The row opened above still has to be closed when the key field is skipped.
    if (!key_read) {
      ui::EndRow();
      return;
    }
    const bool removable = can_edit_security && key_set;
    ui::TextInputOptions options;
    options.placeholder = key_set ? kKeySetPlaceholder : placeholder;
    options.monospace = true;
    options.password = true;
    options.read_only = !can_edit_security;
    // Leaves room at the right for the 30-wide remove button and its gap.
    if (removable) options.width = -(30 + t.spacing);
    // A viewer's field is bound to a fresh empty string each frame, so the form's key is never
    // shown to a viewer or changed by one.
    if (can_edit_security) {
      ui::TextInput(key_id, key, options);
    } else {
      std::string nothing;
      ui::TextInput(key_id, nothing, options);
    }
    if (removable && ui::IconButton(std::string(key_id) + "clear", 0xE74D,
                                    "Remove the stored key", t.danger, 30)) {
      // With key_set false, an empty field is sent as null and removes the stored key on save.
      key_set = false;
      key.clear();
    }
    ui::EndRow();
  }

  void Save() {
    if (saving) return;
    // A URL is required only when the form read it. Trim makes spaces alone count as empty.
    if (form.Read("url") && Trim(form.url).empty()) {
      ui::ShowToast("URL is required", ui::kToastError, 4);
      return;
    }
    DashboardScreen& d = owner();
    // The body uses the rights from when the editor opened, matching what the security section let
    // the user change.
    json::Value body = files::BuildProxyBody(form, security_editable);
    const bool editing = !form.editing_id.empty();
    saving = true;
    // The callback captures the edited key and a copy of the body by value. The body itself is
    // moved into the request below, and the form may be reopened for another proxy before the
    // reply arrives.
    auto done = [this, editing, id = form.editing_id, sent = body](const ApiResult& r) {
      saving = false;
      r.Toast(editing ? "File proxy updated" : "File proxy added", "Failed to save file proxy");
      if (!r.ok) return;
      // The editor closes only on success. A failure leaves it open with the user's changes.
      editor_open = false;
      // A stored key never comes back: the row says only whether one is set.
      if (editing) {
        // The row matching the edited key is given the sent body and the reply's "file_proxy". The
        // two key members are named separately, since their values do not come back.
        owner().TakeSavedRow(
            "file_proxies", [&id](const json::Value& row) { return files::ProxyKey(row) == id; },
            sent, r.data.Get("file_proxy"), {"decrypt_key", "encrypt_key"});
      }
      owner().ReloadManage({});
    };
    if (editing) {
      d.GetApi().Patch(d.AppPath(files::ProxyPath(form.editing_id)), std::move(body), done, Alive());
    } else {
      d.GetApi().Post(d.AppPath("/file-proxies"), std::move(body), done, Alive());
    }
  }

  void DrawDeleteConfirm() {
    // Only a confirmation (result 1) deletes, using the key kept when the delete button was
    // clicked.
    if (ui::ConfirmModal("del", &confirm_delete_open, "Delete file proxy",
                         "Delete this file proxy?", "Delete", true, "") != 1) {
      return;
    }
    DashboardScreen& d = owner();
    d.GetApi().Delete(
        d.AppPath(files::ProxyPath(pending_delete_id)), QueryPairs{},
        [this](const ApiResult& r) {
          r.Toast("File proxy deleted", "Failed to delete file proxy");
          // The list reloads only after a successful delete.
          if (r.ok) owner().ReloadManage({});
        },
        Alive());
  }

  // The open flags are handed to the modals by pointer so the modals can close them. saving blocks
  // a second Save until the reply arrives.
  bool editor_open = false;
  bool confirm_delete_open = false;
  bool saving = false;
  std::string pending_delete_id;
  files::ProxyForm form;
  bool security_shown = false;     // the editor shows the security section
  bool security_editable = false;  // and changes and sends it
};

}  // namespace

std::unique_ptr<Tab> MakeFilesTab(DashboardScreen& owner) {
  return std::make_unique<FilesTab>(owner);
}

bool OpenFilesDialog(Tab& tab, std::string_view dialog) {
  // A tab of another kind gives false without opening anything.
  auto* files_tab = dynamic_cast<FilesTab*>(&tab);
  return files_tab && files_tab->OpenDialog(dialog);
}
