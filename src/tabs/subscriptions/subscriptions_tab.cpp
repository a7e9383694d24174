// [SECTION] list: Draw: header -> table (row menu) | empty -> DrawEditModal
// [SECTION] add and edit: Save -> (rename) -> SaveTagAndPublicId -> tag -> public id
// [SECTION] delete: OpenDelete -> usage -> DeleteConfirmText -> confirmation -> RunDelete
// [SECTION] bulk operations: DrawOperations -> ValidateOperation -> confirmation -> Run
// [SECTION] bonus rules: OnOpen / refresh -> LoadRules -> DrawBonusRules -> SaveRules
#include "tabs/subscriptions/subscriptions_tab.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/record_read.h"
#include "tabs/subscriptions/bonus_rules.h"
#include "tabs/subscriptions/subscription_ops.h"
#include "tabs/subscriptions/subscription_payloads.h"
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
#include "ui/toast.h"

namespace {

// Bulk operations are given 180000 ms, three minutes, through CallOpts in Run.
constexpr int kBulkTimeoutMs = 180000;

// Values are what the form stores and sends; the labels at the same index are what ComboString
// shows, so each pair of lists must keep the same length and order.
const std::vector<std::string>& PatternValues() {
  static const std::vector<std::string> values = {"contains", "starts", "ends"};
  return values;
}
const std::vector<std::string>& PatternLabels() {
  static const std::vector<std::string> labels = {"Contains", "Starts with", "Ends with"};
  return labels;
}
const std::vector<std::string>& UnitValues() {
  static const std::vector<std::string> values = {"lifetime", "days", "hours", "minutes"};
  return values;
}
const std::vector<std::string>& UnitLabels() {
  static const std::vector<std::string> labels = {"Lifetime", "Days", "Hours", "Minutes"};
  return labels;
}

// The dashboard's subscriptions tab: a table of types, an add/edit modal, a delete flow that
// checks usage first, the bulk-operations card and, for owners, the bonus-rules editor. All dialog
// state lives in the fields at the end; answers arrive in callbacks registered with Alive().
class SubscriptionsTab final : public Tab {
 public:
  explicit SubscriptionsTab(DashboardScreen& owner) : Tab(owner) {}

  // Only owners are shown the bonus rules, so only they load them.
  void OnOpen() override {
    if (owner().rights.is_owner) LoadRules();
  }

  // Opens a dialog by name from outside the tab. Returns false for an unknown name, for the two
  // bulk dialogs without their permission, and for any dialog that needs a type while the list is
  // empty; "add" needs neither.
  bool OpenDialog(std::string_view dialog) {
    if ((dialog == "runop" || dialog == "ops") &&
        !owner().HasPermission("can_manage_subscription_ops")) {
      return false;
    }
    if (dialog == "add") {
      OpenAdd();
      return true;
    }
    const json::Value& types = Types();
    if (types.Size() == 0) return false;
    const json::Value& first = types.At(0);
    if (dialog == "edit") {
      OpenEdit(first);
    } else if (dialog == "runop") {
      // Opens the run confirmation straight away for the form's current operation, with the first
      // type as its subscription.
      form.op_subscriptions = {subs::TypeName(first)};
      run_confirm_open = true;
    } else if (dialog == "ops") {
      // Prefills the bulk form: operation 1, matching on the first type, the last type as the
      // operation's subscription, 30 days, keys ticked; target_users is left as it was.
      form.operation = 1;
      form.match_subscriptions = {subs::TypeName(first)};
      form.op_subscriptions = {subs::TypeName(types.At(types.Size() - 1))};
      form.duration_unit = "days";
      form.duration_amount = 30;
      form.target_keys = true;
    } else if (dialog == "delete") {
      OpenDelete(subs::TypeKey(first), subs::TypeName(first));
    } else {
      return false;
    }
    return true;
  }

  void Draw() override {
    DashboardScreen& d = owner();
    const ui::Theme& t = ui::GetTheme();
    const bool can_edit = d.HasPermission("can_edit_subscription_types");
    const json::Value& types = Types();
    // Room for the refresh icon button (30), plus the add button and a spacing when that button is
    // drawn.
    float actions = 30;
    if (can_edit) actions += ui::CalcButtonWidth("Add subscription", 0xE710) + t.spacing;
    DrawTabHeader("Subscriptions", StrFormat("%zu subscription type(s)", types.Size()), actions);
    if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // Reload refreshes the managed data; the bonus rules come from a separate request, so they
      // are reloaded next to it.
      d.ReloadManage({});
      if (d.rights.is_owner) LoadRules();
    }
    if (can_edit && ui::Button("Add subscription", ui::ButtonVariant::Primary, 0xE710, 0, true)) {
      OpenAdd();
    }
    ui::EndRow();
    ui::Spacing(4);
    d.DrawReloadError();
    if (types.Size() > 0) {
      DrawTable(types, can_edit);
    } else {
      ui::EmptyState(0xE8EC, "No subscription types defined", "");
    }
    if (d.HasPermission("can_manage_subscription_ops")) {
      ui::Spacing(12);
      DrawSectionTitle("Subscription management",
                       "Bulk-assign or remove subscriptions on users and keys");
      ui::BeginCard("ops", 0, -1);
      DrawOperations();
      ui::EndCard();
    }
    if (d.rights.is_owner) {
      ui::Spacing(12);
      DrawBonusRules();
    }
    // Called every frame; each modal inside decides on its own whether it is open.
    DrawEditModal();
  }

 private:
  // A missing or non-array "subscriptions" member yields the shared Null value, so callers never
  // index into a value of another kind.
  const json::Value& Types() const {
    const json::Value& types = owner().Data().Get("subscriptions");
    return types.kind == json::Kind::Array ? types : json::Value::Null();
  }

  // [SECTION] list ------------------------------------------------------------------------------

  void DrawTable(const json::Value& types, bool can_edit) {
    const ui::Theme& t = ui::GetTheme();
    static const std::vector<ui::TableColumn> columns = {
        {"Name", -2, false, false}, {"Hash", -2, false, false}, {"Tag", -1, false, false},
        {"Public ID", -1, false, false}, {"", 56, false, false},
    };
    const float count = static_cast<float>(types.Size());
    // Height grows 44 per row plus 40, capped at 480: 5 types give 260, 11 types give 480 since
    // 524 is over the cap.
    ui::BeginTable("subs", columns, static_cast<int32_t>(types.Size()),
                   std::min(44 * count + 40, 480.0f), 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& type = types.At(static_cast<size_t>(i));
      // Rows are keyed by TypeKey, the same key that edit and delete use for the type.
      ui::TableRowKey(subs::TypeKey(type));
      ui::TableNextColumn();
      ui::TableCell(subs::TypeName(type), t.text, kFontMedium);
      ui::TableNextColumn();
      // Computed once so the cell and "Copy hash" carry the same text, the em dash included when
      // neither hash nor id is set.
      const std::string hash = subs::HashCell(type);
      ui::TableCellCopyable("hash", hash, t.text_muted, kFontMono);
      ui::TableNextColumn();
      ui::TableCell(subs::CellOrDash(type, "tag"), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCellCopyable("pid", subs::CellOrDash(type, "public_id"), t.text_muted, kFontMono);
      ui::TableNextColumn();
      if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rowmenu");
      }
      if (ui::BeginPopup("rowmenu", 200, 340)) {
        if (ui::MenuItem("Copy hash", 0xE8C8, false, true)) {
          ui::CopyToClipboard(hash, "Hash copied");
        }
        if (can_edit) {
          // Edit and Delete need the edit permission; copying the hash is always offered.
          if (ui::MenuItem("Edit", 0xE70F, false, true)) OpenEdit(type);
          ui::Separator();
          if (ui::MenuItem("Delete", 0xE74D, true, true)) {
            OpenDelete(subs::TypeKey(type), subs::TypeName(type));
          }
        }
        ui::EndPopup();
      }
    }
    ui::EndTable();
  }

  // The add/edit modal, the delete modal and its confirmation, the bulk confirmation.
  void DrawEditModal() {
    DrawAddEdit();
    DrawDeleteModal();
    const std::vector<std::string>& labels = subs::SubscriptionOperationNames();
    // The bounds check guards the index into labels, which may be set from OpenDialog as well as
    // from the combo; non-assign operations pass true for the same argument the delete
    // confirmation sets.
    if (run_confirm_open && form.operation >= 0 && form.operation < 8) {
      const std::string message = labels[static_cast<size_t>(form.operation)] + "?";
      if (ui::ConfirmModal("runop", &run_confirm_open, "Confirm", message, "Run",
                           !subs::IsAssign(form.operation), "") == 1) {
        // A result of 1 is the confirm button; Run itself returns early while a run is in flight.
        Run();
      }
    }
  }

  // [SECTION] add and edit ----------------------------------------------------------------------

  // The fields of a type besides its name: those its record carried, or those an edit sends.
  struct TypeFields {
    // Both default to true, so a TypeFields built without values counts both fields.
    bool tag = true;
    bool public_id = true;
  };
  // What the steps of an edit have saved so far, for the type's row: the members sent, and the
  // record the last answer carried.
  struct Saved {
    // row_key stays the key from before any rename, so TakeSavedRow can still find the row in the
    // list as it was read.
    explicit Saved(std::string key) : row_key(std::move(key)) {}
    std::string row_key;  // the type's key in the list as read
    json::Value sent = json::Value::Object();
    json::Value answered;
    // Each successful step adds the member it sent and replaces answered with that answer's
    // "subscription", so after the chain answered holds the last step's record.
    void Took(const ApiResult& r, const char* member, json::Value value) {
      sent.Set(member, std::move(value));
      answered = r.data.Get("subscription");
    }
  };

  void OpenAdd() {
    // An empty edit_key marks adding: it picks the title, the name field's autofocus and the
    // create branch of Save.
    edit_key.clear();
    edit_name.clear();
    edit_tag.clear();
    edit_public_id.clear();
    edit_open = true;
  }

  // A field the record holds a value of another kind in was not read: it is sent only when
  // something is typed into it, as one the record never carried, and the user is told.
  void OpenEdit(const json::Value& type) {
    // stored_name starts as the current name; Save compares against it to decide whether a rename
    // request is needed.
    edit_key = subs::TypeKey(type);
    edit_name = stored_name = subs::TypeName(type);
    tabkit::MemberReader in(type);
    edit_tag = in.Text("tag");
    edit_public_id = in.ScalarText("public_id");
    // A field counts as read only when the record has the member and the reader took its value;
    // Save uses these flags to decide whether a blank field is sent.
    edit_read = {type.Has("tag") && in.Read("tag"), type.Has("public_id") && in.Read("public_id")};
    // One toast covers every member the reader could not take.
    if (!in.AllRead()) ui::ShowToast(kUnexpectedAnswer, ui::kToastError, 4);
    edit_open = true;
  }

  void DrawAddEdit() {
    const char* title = edit_key.empty() ? "Add subscription type" : "Edit subscription type";
    if (!ui::BeginModal("edit", title, &edit_open, 480)) return;
    ui::TextInputOptions name;
    name.placeholder = "e.g. Premium";
    name.autofocus = edit_key.empty();
    ui::TextField("Name", edit_name, name);
    ui::TextInputOptions tag;
    tag.placeholder = "Display tag";
    ui::TextField("Tag (optional)", edit_tag, tag);
    ui::TextInputOptions pid;
    pid.placeholder = "Identifier exposed to the client API";
    pid.monospace = true;
    ui::TextField("Public ID (optional)", edit_public_id, pid);
    if (ui::SaveCancelFooter(saving, &edit_open)) Save();
    ui::EndModal();
  }

  void Save() {
    // A second click while a chain is in flight is ignored; every end of the chain, success or
    // failure, clears saving.
    if (saving) return;
    const std::string name = Trim(edit_name);
    const std::string tag = Trim(edit_tag);
    const std::string pid = Trim(edit_public_id);
    if (name.empty()) {
      ui::ShowToast("Subscription name is required", ui::kToastError, 4);
      return;
    }
    DashboardScreen& d = owner();
    saving = true;
    // Adding is a single POST; on failure the dialog stays open with what was typed.
    if (edit_key.empty()) {
      d.GetApi().Post(
          d.AppPath("/subscriptions"), subs::CreateBody(name, tag, pid),
          [this](const ApiResult& r) {
            saving = false;
            r.Toast("Subscription created", "Failed to save subscription");
            if (!r.ok) return;
            edit_open = false;
            owner().ReloadManage({});
          },
          Alive());
      return;
    }
    // A field the type's record did not carry (the older list of bare names has neither) is sent
    // only when something was typed into it: sent empty, it would clear what the service holds.
    const TypeFields sent{edit_read.tag || !tag.empty(), edit_read.public_id || !pid.empty()};
    const std::string path = TypePath(edit_key);
    // An unchanged name skips the rename. After a rename succeeds stored_name is updated, so a
    // retry following a failed tag or public id step goes straight to those steps.
    if (name == stored_name) {
      SaveTagAndPublicId(edit_key, path, tag, pid, sent, Saved(edit_key));
      return;
    }
    json::Value body = json::Value::Object();
    body.Set("name", name);
    d.GetApi().Post(
        path + "/rename", body,
        [this, key = edit_key, old_name = stored_name, path, name, tag, pid,
         sent](const ApiResult& r) {
          if (!r.ok) {
            saving = false;
            r.Toast("", "Failed to rename subscription");
            return;
          }
          Saved saved(key);
          saved.Took(r, "name", name);
          // A type known by its name alone is now found under the new one.
          const std::string renamed = key == old_name ? name : key;
          // The dialog may show another type by now; only this type's form learns the new name.
          if (edit_key == key) {
            edit_key = renamed;
            stored_name = name;
          }
          // A name-only key continues at the new name's path, e.g. "Gold" renamed to "Platinum"
          // goes on at /subscriptions/Platinum; an id key keeps the old path. saved keeps the old
          // key as row_key.
          SaveTagAndPublicId(renamed, key == old_name ? TypePath(name) : path, tag, pid, sent,
                             std::move(saved));
        },
        Alive());
  }

  std::string TypePath(const std::string& key) const {
    // The key is URL-encoded so a name with spaces or slashes stays one path segment.
    return owner().AppPath("/subscriptions/" + UrlEncode(key));
  }

  // The last two steps of an edit; each starts only once the one before has succeeded.
  void SaveTagAndPublicId(const std::string& key, const std::string& path, const std::string& tag,
                          const std::string& pid, TypeFields sent, Saved saved) {
    // A skipped tag step passes the record saved so far straight to the public id step.
    if (!sent.tag) {
      SavePublicId(key, path, pid, sent.public_id, std::move(saved));
      return;
    }
    json::Value body = json::Value::Object();
    body.Set("tag", tag);
    owner().GetApi().Post(
        path + "/tag", body,
        [this, key, path, tag, pid, sent, saved = std::move(saved)](const ApiResult& r) mutable {
          // A failure ends the chain here: steps that already succeeded stay saved on the service,
          // the dialog stays open, and saving is cleared so the user can retry.
          if (!r.ok) {
            saving = false;
            r.Toast("", "Failed to update tag");
            return;
          }
          saved.Took(r, "tag", tag);
          SavePublicId(key, path, pid, sent.public_id, std::move(saved));
        },
        Alive());
  }

  void SavePublicId(const std::string& key, const std::string& path, const std::string& pid,
                    bool send, Saved saved) {
    // With nothing to send this finishes at once; with an unchanged name and neither field sent,
    // the edit ends with the success toast and no request.
    if (!send) {
      Updated(key, saved);
      return;
    }
    json::Value body = json::Value::Object();
    body.Set("public_id", pid);
    owner().GetApi().Post(
        path + "/public-id", body,
        [this, key, pid, saved = std::move(saved)](const ApiResult& r) mutable {
          if (!r.ok) {
            saving = false;
            r.Toast("", "Failed to update public ID");
            return;
          }
          saved.Took(r, "public_id", pid);
          Updated(key, saved);
        },
        Alive());
  }

  void Updated(const std::string& key, const Saved& saved) {
    saving = false;
    ui::ShowToast("Subscription updated", ui::kToastSuccess, 4);
    // The dialog closes only if it still edits this type; after a rename, edit_key was set to the
    // same renamed key that arrives here.
    if (edit_key == key) edit_open = false;
    // Patches the listed row, found by its pre-rename key, with the members sent and the last
    // record answered; the full reload follows.
    owner().TakeSavedRow(
        "subscriptions",
        [&saved](const json::Value& row) { return subs::TypeKey(row) == saved.row_key; },
        saved.sent, saved.answered);
    owner().ReloadManage({});
  }

  // [SECTION] delete ----------------------------------------------------------------------------

  void OpenDelete(const std::string& key, const std::string& name) {
    // Every piece of delete state is reset so nothing from an earlier dialog carries over.
    delete_id = key;
    delete_name = name;
    move_targets.clear();
    usage_parts.clear();
    usage_text.clear();
    confirm_open = false;
    // State 0 keeps the Delete button disabled until the usage answer arrives.
    delete_state = 0;
    // "move" is the default only when there is another type to move to.
    delete_action = Types().Size() > 1 ? "move" : "remove";
    deleting = false;
    delete_open = true;
    // Only the answer to the newest check counts: reopening the dialog, for this type or
    // another, makes every earlier answer stale.
    const uint64_t check = ++usage_check_;
    DashboardScreen& d = owner();
    d.GetApi().Get(
        d.AppPath("/subscriptions/" + UrlEncode(key) + "/usage"), {},
        [this, check](const ApiResult& r) {
          if (check != usage_check_) return;
          if (!r.ok) {
            // A failed check still goes to state 2, so the user chooses move or remove;
            // usage_parts stays empty, so the final sentence lists nothing.
            usage_text =
                "Couldn't check what uses this subscription. Choose what should happen to "
                "anything that has it.";
            delete_state = 2;
            return;
          }
          usage_parts = subs::FormatUsageCounts(r.data.Get("usage"));
          usage_text = subs::UsageSentence(usage_parts);
          // Unused types get state 1: no choice is drawn and DeleteConfirmText forces "remove".
          delete_state = usage_parts.empty() ? 1 : 2;
        },
        Alive(), Fetch("usage"));
  }

  void DrawDeleteModal() {
    // While the confirmation is up the delete modal is not drawn; delete_open stays true, so
    // cancelling brings the delete modal back on the next frame.
    if (confirm_open) {
      if (ui::ConfirmModal("delsure", &confirm_open, "Delete subscription", confirm_text, "Delete",
                           true, "") == 1) {
        RunDelete();
      }
      return;
    }
    if (!ui::BeginModal("delete", "Delete \"" + delete_name + "\"", &delete_open, 520)) return;
    const ui::Theme& t = ui::GetTheme();
    if (delete_state == 0) {
      DrawSkeletonCards("Checking what uses it...", 1);
    } else {
      ui::TextWrapped(usage_text, t.text_muted, t.font_size, kFontRegular);
    }
    if (delete_state == 2) {
      ui::Spacing(6);
      // Moving is offered only when another type exists.
      if (Types().Size() > 1) {
        DrawDeleteTargets("Move them to another subscription", "move",
                          "Users who already have the target keep whichever runs longer. "
                          "Variables, files, Discord roles and bonus rules follow too.");
      }
      DrawDeleteTargets("Remove it from everyone", "remove",
                        "Users and keys lose it. Variables and files that only allowed this "
                        "subscription stay locked until you edit them.");
    }
    ui::BeginModalFooter();
    if (ui::ModalFooterButton(deleting ? "Deleting...##del" : "Delete##del",
                              ui::ButtonVariant::DangerGhost, delete_state != 0 && !deleting)) {
      DeleteConfirmText();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) delete_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  void DrawDeleteTargets(const std::string& label, const char* value, const char* description) {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginRow(22);
    // The chip shows selected when delete_action equals its value; clicking it makes that the
    // action.
    if (ui::Chip(label + "##del", delete_action == value)) delete_action = value;
    ui::EndRow();
    ui::Indent(28);
    // The target picker appears only under the "move" chip, and only while "move" is chosen; the
    // type being deleted is excluded.
    if (delete_action == "move" && std::string_view(value) == "move") {
      DrawSubscriptionPicker("deltargets", &move_targets, delete_id);
    }
    ui::TextWrapped(description, t.text_faint, t.font_size_small, kFontRegular);
    ui::Indent(-28);
  }

  // Check boxes over the types' labels; the selection is kept as identifiers.
  void DrawSubscriptionPicker(const char* id, std::vector<std::string>* selected_ids,
                              const std::string& exclude_id) {
    const json::Value& types = Types();
    std::vector<std::string> ids, labels, ticked;
    for (size_t i = 0; i < types.Size(); ++i) {
      const json::Value& type = types.At(i);
      const std::string type_id = subs::TypeKey(type);
      // An empty exclude_id excludes nothing, as the bonus-rule pickers pass.
      if (!exclude_id.empty() && type_id == exclude_id) continue;
      std::string label = subs::TypeName(type);
      // Label fallback: name, then "display_name", then the key itself.
      if (label.empty()) label = type.Get("display_name").AsString();
      if (label.empty()) label = type_id;
      // CheckboxList works on labels, so the stored ids are turned into ticked labels here and
      // back into ids below.
      if (std::find(selected_ids->begin(), selected_ids->end(), type_id) != selected_ids->end()) {
        ticked.push_back(label);
      }
      ids.push_back(type_id);
      labels.push_back(label);
    }
    const char* empty = exclude_id.empty() ? "Create a subscription first."
                                           : "No other subscriptions.";
    // Unchanged selections keep the ids as they are. Because the mapping back goes by label, two
    // types with the same label are ticked or cleared together.
    if (!CheckboxList(id, labels, &ticked, empty)) return;
    selected_ids->clear();
    for (size_t i = 0; i < ids.size(); ++i) {
      if (std::find(ticked.begin(), ticked.end(), labels[i]) != ticked.end()) {
        selected_ids->push_back(ids[i]);
      }
    }
  }

  void DeleteConfirmText() {
    // State 1 forces "remove" even if the chip still says "move".
    const std::string action = delete_state == 1 ? "remove" : delete_action;
    if (action == "move" && move_targets.empty()) {
      ui::ShowToast("Choose at least one subscription to move them to", ui::kToastError, 4);
      return;
    }
    // The action is frozen here so RunDelete sends what the confirmation sentence described, even
    // if the chip changes afterwards.
    confirmed_action = action;
    confirm_text = subs::DeleteConfirmSentence(delete_name, action, usage_parts,
                                               subs::NamesOfIds(Types(), move_targets));
    confirm_open = true;
  }

  void RunDelete() {
    // Guards against a second confirmation while a delete is in flight.
    if (deleting) return;
    deleting = true;
    DashboardScreen& d = owner();
    d.GetApi().Delete(
        d.AppPath("/subscriptions/" + UrlEncode(delete_id)),
        subs::DeleteBody(confirmed_action, move_targets),
        [this](const ApiResult& r) {
          deleting = false;
          if (!r.ok) {
            r.Toast("", "Failed to delete subscription");
            return;
          }
          // The toast lists the counts the answer reports under "updated"; with none it just says
          // the subscription was deleted.
          ui::ShowToast(subs::DeletedToast(r.data.Get("updated")), ui::kToastSuccess, 4);
          delete_open = false;
          owner().ReloadManage({});
        },
        Alive());
  }

  // [SECTION] bulk operations -------------------------------------------------------------------

  void DrawOperations() {
    const ui::Theme& t = ui::GetTheme();
    // op is read before the combo, so this frame draws the fields of the previous operation; a
    // change shows its fields on the next frame.
    const int op = form.operation;
    const bool assign = subs::IsAssign(op);
    const std::vector<std::string> names = owner().SubscriptionNames();
    ui::FieldLabel("Operation");
    if (ui::Combo("##op", form.operation, subs::SubscriptionOperationNames(), 360)) {
      result_text.clear();
    }
    ui::Spacing(6);
    // Operations 1 and 5 match on subscriptions, 2 and 6 on a key pattern, 3 and 7 on a generation
    // hash; 0 and 4 show none of these fields.
    if (op == 1 || op == 5) {
      ui::FieldLabel("Match users / keys that have any of");
      CheckboxList("match", names, &form.match_subscriptions, "No subscriptions defined");
    }
    if (op == 2 || op == 6) {
      ui::FieldLabel("Key pattern");
      ui::BeginRow(t.control_height);
      ui::ComboString("##ptype", form.pattern_type, PatternValues(), &PatternLabels(), 160);
      ui::TextInputOptions value;
      value.placeholder = "Pattern value";
      value.width = 300;
      value.monospace = true;
      ui::TextInput("##pval", form.pattern_value, value);
      ui::EndRow();
    }
    if (op == 3 || op == 7) {
      ui::FieldLabel("Generation hash");
      ui::TextInputOptions hash;
      hash.placeholder = "e.g. a1b2c3d4";
      hash.width = 300;
      hash.monospace = true;
      ui::TextInput("##hash", form.generation_hash, hash);
    }
    ui::FieldLabel(assign ? "Subscriptions to assign" : "Subscriptions to remove");
    CheckboxList("subs", names, &form.op_subscriptions, "No subscriptions defined");
    if (assign) {
      ui::FieldLabel("Duration");
      ui::BeginRow(t.control_height);
      ui::ComboString("##unit", form.duration_unit, UnitValues(), &UnitLabels(), 160);
      // A lifetime assignment has no amount, so its input is hidden.
      if (form.duration_unit != "lifetime") ui::InputInt("##amt", form.duration_amount, 120);
      ui::EndRow();
    }
    ui::FieldLabel("Targets");
    ui::BeginRow(26);
    ui::Checkbox("Users", form.target_users);
    ui::Checkbox("Keys", form.target_keys);
    ui::EndRow();
    ui::Spacing(6);
    ui::BeginRow(t.button_height);
    const char* label = running ? "Processing...##run" : "Run##run";
    const bool clicked =
        assign ? ui::Button(label, ui::ButtonVariant::Primary, 0xE73E, 0, !running)
               : ui::Button(label, ui::ButtonVariant::DangerGhost, 0xE74D, 0, !running);
    if (clicked) {
      // An empty text means the form passed; otherwise the problem is shown beside Run in the
      // danger colour and no confirmation opens.
      const std::string problem = subs::ValidateOperation(form);
      if (problem.empty()) {
        run_confirm_open = true;
      } else {
        result_text = problem;
        result_is_error = true;
      }
    }
    if (!result_text.empty()) {
      ui::TextStyled(result_text, result_is_error ? t.danger : t.success, kFontRegular,
                     t.font_size);
    }
    ui::EndRow();
  }

  void Run() {
    // The body is built before the guard; a body that is not an object means OperationBody refused
    // the form, and nothing is sent.
    const json::Value body = subs::OperationBody(form);
    if (running || body.kind != json::Kind::Object) return;
    running = true;
    result_text = "Processing...";
    result_is_error = false;
    CallOpts opts;
    opts.timeout_ms = kBulkTimeoutMs;
    DashboardScreen& d = owner();
    d.GetApi().Post(
        d.AppsPath(subs::OperationPath(form.operation)), body,
        [this](const ApiResult& r) {
          running = false;
          if (!r.ok) {
            result_text = r.ErrorOr("Operation failed");
            result_is_error = true;
            ui::ShowToast(result_text, ui::kToastError, 4);
            return;
          }
          // The result text is built from the answer's data and its "message" member, shown both
          // beside Run and as a toast.
          result_text = subs::OperationResultText(r.data, r.data.Get("message").AsString());
          result_is_error = false;
          ui::ShowToast(result_text, ui::kToastSuccess, 4);
          owner().ReloadManage({});
        },
        Alive(), opts);
  }

  // [SECTION] bonus rules ----------------------------------------------------------------------

  void LoadRules() {
    DashboardScreen& d = owner();
    d.GetApi().Get(
        d.AppPath("/app-api-settings"), {},
        [this](const ApiResult& r) {
          std::vector<subs::BonusRule> read;
          // held says whether "settings" carried a rules list that could be read; ListAnswerError
          // turns that and the answer into an error text.
          const bool held = subs::ReadBonusRules(r.data.Get("settings"), &read);
          const std::string error = tabkit::ListAnswerError(r, held, "Failed to load bonus rules");
          // When the take fails the error is shown and the rules being edited are left as they
          // are.
          if (!rules_read.Take(error)) {
            ui::ShowToast(error, ui::kToastError, 4);
            return;
          }
          rules = std::move(read);
        },
        Alive(), Fetch("bonus-rules"));
  }

  void SaveRules() {
    if (rules_saving) return;
    json::Value body;
    std::string problem;
    // BulkRulesBody checks the rules and builds the body; on a problem it is shown and nothing is
    // sent.
    if (!subs::BonusRulesBody(rules, &body, &problem)) {
      ui::ShowToast(problem, ui::kToastError, 4);
      return;
    }
    rules_saving = true;
    DashboardScreen& d = owner();
    d.GetApi().Post(
        d.AppPath("/app-api-settings"), body,
        [this](const ApiResult& r) {
          rules_saving = false;
          r.Toast("Bonus rules saved", "Failed to save bonus rules");
          if (!r.ok) return;
          // A read still out was sent before this answer: it may hold the rules from before the
          // save, and taken, the next save would write them back.
          EndFetch("bonus-rules");
          std::vector<subs::BonusRule> read;
          // The rules are replaced by the saved settings only when the answer can be read;
          // otherwise the edited list stays.
          if (subs::ReadBonusRules(r.data.Get("settings"), &read)) rules = std::move(read);
        },
        Alive());
  }

  void DrawBonusRules() {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginRow(t.button_height);
    const float add_width = ui::CalcButtonWidth("Add rule", 0xE710);
    const Rect title = ui::NextItemRect(ui::AvailableWidth() - add_width - t.spacing,
                                        t.button_height);
    ui::GetTextSystem()->DrawText(ui::GetRenderer(), Vec2{title.x, title.y + 6},
                                  "Subscription bonus rules", kFontSemibold, t.font_size + 1,
                                  t.text);
    // Offered only once the list is here: a rule added earlier would vanish when it arrives.
    if (ui::Button("Add rule", ui::ButtonVariant::Secondary, 0xE710, 0, rules_read.held())) {
      // A rule needs types to pick from, so none can be added while no subscription exists.
      if (owner().SubscriptionNames().empty()) {
        ui::ShowToast("Create a subscription first", ui::kToastError, 4);
      } else {
        rules.emplace_back();
      }
    }
    ui::EndRow();
    ui::BeginCard("bonus", 0, -1);
    ui::TextWrapped(
        "Give paid users extra subscriptions through the application API. If a user has any (or "
        "all) of the selected subscriptions, the API also sends the extra subscriptions and "
        "unlocks their variables and files. Bonus subscriptions are never saved to the user and "
        "stop as soon as a rule is disabled, deleted or reaches its end date. Access-key users "
        "are not affected.",
        t.text_faint, t.font_size_small + 1, kFontRegular);
    ui::Spacing(6);
    if (!rules_read.held()) {
      DrawSkeletonCards("Loading bonus rules...", kSkeletonList);
      ui::EndCard();
      return;
    }
    if (rules.empty()) ui::Caption("No bonus rules yet.");
    // removed starts at size, meaning none; at most one rule is removed per frame, erased after
    // the loop so indexes do not shift while drawing.
    size_t removed = rules.size();
    for (size_t i = 0; i < rules.size(); ++i) {
      // The rule's index scopes its widget ids ("##name", "if", "grant"), which repeat on every
      // card.
      ui::PushIdInt(static_cast<int64_t>(i));
      if (DrawRule(rules[i])) removed = i;
      ui::PopId();
    }
    if (removed < rules.size()) rules.erase(rules.begin() + static_cast<std::ptrdiff_t>(removed));
    ui::Spacing(6);
    if (ui::Button(rules_saving ? "Saving...##saverules" : "Save bonus rules##saverules",
                   ui::ButtonVariant::Primary, 0xE74E, 0, !rules_saving)) {
      SaveRules();
    }
    ui::EndCard();
  }

  // One rule's card; true when its "Remove" was clicked.
  bool DrawRule(subs::BonusRule& rule) {
    const ui::Theme& t = ui::GetTheme();
    static const std::vector<std::string> kMatch = {"any", "all"};
    bool remove = false;
    ui::BeginCard("rule", 0, 10);
    ui::BeginRow(t.control_height);
    ui::TextInputOptions name;
    name.placeholder = "Rule name (e.g. Free weekend for VIP)";
    // The name field takes the row minus the Remove button, 110 for the Enabled checkbox and two
    // spacings.
    name.width = ui::AvailableWidth() -
                 (ui::CalcButtonWidth("Remove", 0xE74D) + 110 + 2 * t.spacing);
    ui::TextInput("##name", rule.name, name);
    ui::Checkbox("Enabled", rule.enabled);
    remove = ui::Button("Remove", ui::ButtonVariant::Ghost, 0xE74D, 0, true);
    ui::EndRow();
    ui::Spacing(4);
    ui::BeginRow(t.control_height);
    ui::TextStyled("If the user has", t.text_muted, kFontRegular, 0);
    ui::Combo("##match", rule.match, kMatch, 90);
    ui::TextStyled("of these subscriptions", t.text_muted, kFontRegular, 0);
    ui::EndRow();
    // Both pickers exclude nothing, so every type can be a condition or a grant.
    DrawSubscriptionPicker("if", &rule.if_subscriptions, "");
    ui::Spacing(4);
    ui::TextStyled("Also send these subscriptions", t.text_muted, kFontRegular, 0);
    DrawSubscriptionPicker("grant", &rule.grant_subscriptions, "");
    ui::Spacing(4);
    ui::BeginRow(t.control_height);
    ui::TextStyled("Ends at (optional)", t.text_muted, kFontRegular, 0);
    ui::TextInputOptions ends;
    ends.placeholder = "YYYY-MM-DD HH:MM";
    ends.width = 200;
    ends.monospace = true;
    ui::TextInput("##ends", rule.ends_at, ends);
    ui::EndRow();
    ui::Caption(
        "Leave empty to keep the rule running. Without an end date, the bonus lasts as long as "
        "the user's matching subscription.");
    ui::EndCard();
    ui::Spacing(4);
    return remove;
  }

  // The rules as edited; they reach the service only through SaveRules.
  std::vector<subs::BonusRule> rules;
  // held() gates the rule list and the "Add rule" button until the first read has been taken.
  tabkit::RecordRead rules_read;
  bool rules_saving = false;
  int delete_state = 0;  // 0 checking, 1 unused, 2 used or the check failed
  std::string delete_action = "move";
  std::string usage_text;
  std::string confirmed_action;
  std::string confirm_text;
  std::vector<std::string> move_targets;
  std::vector<std::string> usage_parts;
  bool deleting = false;
  bool confirm_open = false;
  bool edit_open = false;
  bool delete_open = false;
  bool saving = false;  // an add or edit chain is in flight
  // Bumped by every usage request; an answer whose number is not the current one is ignored.
  uint64_t usage_check_ = 0;
  std::string edit_key;  // empty while adding
  std::string edit_name;
  TypeFields edit_read;  // what the edited type's record carried
  std::string stored_name;  // the name the service holds, so a retried edit skips the rename
  std::string edit_tag;
  std::string edit_public_id;
  std::string delete_id;
  std::string delete_name;
  // Shared by DrawOperations, OpenDialog and Run; Run builds its body and path from it when
  // confirmed.
  subs::BulkForm form;
  bool running = false;
  bool run_confirm_open = false;
  bool result_is_error = false;
  std::string result_text;  // the last problem, "Processing..." or the last result
};

}  // namespace

std::unique_ptr<Tab> MakeSubscriptionsTab(DashboardScreen& owner) {
  return std::make_unique<SubscriptionsTab>(owner);
}

bool OpenSubscriptionsDialog(Tab& tab, std::string_view dialog) {
  // Any tab that is not this one makes the call return false without opening anything.
  auto* subscriptions = dynamic_cast<SubscriptionsTab*>(&tab);
  return subscriptions != nullptr && subscriptions->OpenDialog(dialog);
}
