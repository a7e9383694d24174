/*
 * Draws the access keys tab of the dashboard: integrations, policies, issued keys, and activity
 * with bans, chosen by a tab bar. Lists arrive from Api callbacks into json::Value members, each
 * gated by its own ListRead, so a section draws only once its read has answered. Forms come from
 * akeys and turn into request bodies there; each successful write toasts, then reloads the
 * affected lists. Destructive actions go through Ask, which stores a closure that DrawConfirm runs
 * once the shared modal is confirmed. List rows report their button clicks through edit_clicked,
 * which each caller reads just after DrawListRow.
 */
#include "tabs/access_keys/access_keys_tab.h"

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/requests.h"
#include "screens/tab_kit/saved_row.h"
#include "tabs/access_keys/access_key_model.h"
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

namespace {

// Icon font code points, used for buttons, empty states and stat tiles.
constexpr uint32_t kGlyphRefresh = 0xE72C;
constexpr uint32_t kGlyphSave = 0xE74E;
constexpr uint32_t kGlyphGlobe = 0xE774;
constexpr uint32_t kGlyphKey = 0xE8D7;
constexpr uint32_t kGlyphCopy = 0xE8C8;
constexpr uint32_t kGlyphBlock = 0xE733;
constexpr uint32_t kGlyphStat = 0xE9D2;
// A date and time column: "Dec 12, 2026 21:07" whole at the body size.
constexpr float kTimeWidth = 160;

void Success(const std::string& text) { ui::ShowToast(text, ui::kToastSuccess, 4); }
void Failure(const ApiResult& r) { r.Toast("", "Request failed"); }

// The "id" texts of a list's elements and their display names, for a choice that may start with
// one extra entry.
void ListChoices(const json::Value& list, std::string (*title)(const json::Value&),
                 std::vector<std::string>* values, std::vector<std::string>* labels) {
  if (list.kind != json::Kind::Array) return;
  for (const json::Value& e : list.array) {
    values->push_back(e.Get("id").ToString());
    labels->push_back(title(e));
  }
}

class AccessKeysTab final : public Tab {
 public:
  // All lists start empty and their reads unanswered until OnOpen.
  explicit AccessKeysTab(DashboardScreen& owner) : Tab(owner) {}

  // Every opening of the tab reads all five lists again.
  void OnOpen() override { LoadAll(); }

  void Draw() override {
    DashboardScreen& d = owner();
    // Read every frame, so editor controls appear or vanish as soon as the permission changes.
    can_edit = d.HasPermission("can_edit_access_keys");
    DrawTabHeader("Access Keys", "Short-lived keys delivered to your website visitors", 30);
    if (ui::IconButton("refresh", kGlyphRefresh, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
      // The refresh button reloads the dashboard's own data as well as this tab's lists.
      d.ReloadManage({});
      LoadAll();
    }
    ui::EndRow();
    ui::Spacing(4);
    static const std::vector<std::string> sections = {"Integrations", "Policies", "Issued keys",
                                                      "Activity & bans"};
    ui::TabBar("sections", sections, section);
    ui::Spacing(8);
    // The integrations and the policies serve every section: without them there is none. Once
    // both have answered, a failed read again is the section's to show, above what it showed.
    const std::string load_error =
        FirstNonEmpty({integrations_read.error(), policies_read.error()});
    // Example: integrations failed while policies are still pending, so only the error card shows.
    // Once both have answered, a failed integrations read leaves the sections drawing, and
    // ListReady shows that error above the integrations list.
    if (!load_error.empty() && !(integrations_read.answered() && policies_read.answered())) {
      bool retry = false;
      DrawErrorCard(load_error, &retry);
      if (retry) LoadAll();
      return;
    }
    // The section indices follow the order of the sections vector; any index past 2 draws
    // activity.
    switch (section) {
      case 0: DrawIntegrations(); break;
      case 1: DrawPolicies(); break;
      case 2: DrawIssued(); break;
      default: DrawActivity(); break;
    }
    // Drawn after the section, so an Ask made by a click during this frame opens its modal in the
    // same frame.
    DrawConfirm();
  }

  // Maps a view name to a section. "policy_edit" loads the first policy into the editor and
  // returns whether it could be read. "confirm" opens the deletion prompt of the first
  // integration. Any other name, or an empty list for those two, returns false and leaves the
  // section as it was.
  bool OpenView(std::string_view view) {
    static const std::vector<std::string_view> names = {"integrations", "policies", "issued",
                                                        "activity"};
    for (size_t i = 0; i < names.size(); ++i) {
      if (view == names[i]) {
        section = static_cast<int>(i);
        return true;
      }
    }
    if (view == "policy_edit" && akeys::CountOf(policies) > 0) {
      section = 1;
      return akeys::FillPolicyForm(policies.At(0), &pol);
    }
    if (view != "confirm" || akeys::CountOf(integrations) == 0) return false;
    section = 0;
    AskDeleteIntegration(integrations.At(0));
    return true;
  }

 private:
  // Loading ---------------------------------------------------------------------------------------

  void LoadAll() {
    // Both reads are marked pending before the requests go out, so Draw shows loading until Take
    // settles them.
    integrations_read.Sent();
    policies_read.Sent();
    Api& api = owner().GetApi();
    api.Get(owner().AppPath("/access-key-integrations"), {}, [this](const ApiResult& r) {
      const json::Value& list = r.data.Get("integrations");
      // When Take refuses the answer, the previously loaded integrations stay in place.
      if (!integrations_read.Take(r, list, "Failed to load access key settings")) return;
      integrations = list;
      // A lone integration is picked for the policy form unless one is already set, matching what
      // PolicyBody sends in that case.
      if (akeys::CountOf(integrations) == 1 && pol.integration_id.empty()) {
        pol.integration_id = integrations.At(0).Get("id").ToString();
      }
    }, Alive(), Fetch("integrations"));
    api.Get(owner().AppPath("/access-key-policies"), {}, [this](const ApiResult& r) {
      const json::Value& list = r.data.Get("policies");
      if (!policies_read.Take(r, list, "Failed to load access key settings")) return;
      policies = list;
    }, Alive(), Fetch("policies"));
    // The issued keys and activity are read too, so Refresh and retry renew every section.
    LoadIssued();
    LoadActivity();
  }

  void LoadIssued() {
    issued_read.Sent();
    // At most 200 keys are asked for; the policy filter is added only when one is chosen, and an
    // empty filter means all policies.
    QueryPairs query = {{"limit", "200"}};
    if (!issued_policy_filter.empty()) query.emplace_back("policy_id", issued_policy_filter);
    // The list follows the filter chosen last, whichever answer arrives last.
    const uint64_t ticket = issued_loads.Next();
    owner().GetApi().Get(owner().AppPath("/access-keys"), std::move(query),
                         [this, ticket](const ApiResult& r) {
                           // Example: the filter goes to policy A, then B, and A's answer arrives
                           // after B's; A's ticket is no longer the latest, so its list is
                           // dropped.
                           if (!issued_loads.IsLatest(ticket)) return;
                           const json::Value& list = r.data.Get("items");
                           if (!issued_read.Take(r, list, "Request failed")) return;
                           issued = list;
                         },
                         Alive(), Fetch("issued"));
  }

  void LoadActivity() {
    activity_read.Sent();
    bans_read.Sent();
    owner().GetApi().Get(owner().AppPath("/access-key-activity"), {}, [this](const ApiResult& r) {
      // Take judges the answer by its events; the stats are stored alongside without a check of
      // their own.
      if (!activity_read.Take(r, r.data.Get("events"), "Failed to load activity")) return;
      stats = r.data.Get("stats");
      events = r.data.Get("events");
    }, Alive(), Fetch("activity"));
    owner().GetApi().Get(owner().AppPath("/access-key-bans"), {}, [this](const ApiResult& r) {
      const json::Value& list = r.data.Get("bans");
      if (!bans_read.Take(r, list, "Failed to load bans")) return;
      bans = list;
    }, Alive(), Fetch("bans"));
  }

  // Draws what stands in for a list that has not answered; true when the list is to be drawn.
  // Retry reads the list again with its loader.
  bool ListReady(const tabkit::ListRead& read, std::string_view loading,
                 void (AccessKeysTab::*load)(), int shape = kSkeletonList) {
    bool retry = false;
    const bool ready = read.Ready(loading, &retry, shape);
    // Integrations and policies retry with LoadAll; bans retry with LoadActivity, which also reads
    // the activity again.
    if (retry) (this->*load)();
    return ready;
  }

  // Confirmation ----------------------------------------------------------------------------------

  void Ask(std::string title, std::string message, std::function<void()> action) {
    // There is one confirmation slot: a new Ask replaces any action still pending.
    ask_title = std::move(title);
    ask_message = std::move(message);
    ask_action = std::move(action);
    ask_open = true;
  }

  void DrawConfirm() {
    // A result of 1 means confirmed; closing the modal any other way leaves the action stored but
    // unrun until the next Ask replaces it.
    if (ui::ConfirmModal("ask", &ask_open, ask_title, ask_message, "Confirm", true, "") == 1 &&
        ask_action) {
      // The action is moved out and cleared before it runs, so it runs only once, and an Ask made
      // from inside it is not wiped afterwards.
      std::function<void()> action = std::move(ask_action);
      ask_action = nullptr;
      action();
    }
  }

  // Integrations ----------------------------------------------------------------------------------

  void DrawIntegrations() {
    const ui::Theme& t = ui::GetTheme();
    // The form is drawn only for editors; the list below is drawn for everyone.
    if (can_edit) {
      ui::BeginCard("intform", 0, -1);
      ui::Heading(intf.id.empty() ? "Add site integration" : "Edit site integration");
      ui::BeginColumns(3, -1, nullptr);
      ui::TextField("Name", intf.name, {.placeholder = "My website"});
      ui::NextColumn();
      ui::TextField("Hostname", intf.hostname,
                    {.placeholder = "example.com", .monospace = true});
      ui::NextColumn();
      ui::TextField("Origin", intf.origin,
                    {.placeholder = "https://example.com", .monospace = true});
      ui::EndColumns();
      ui::Spacing(4);
      ui::Checkbox("Require Turnstile captcha", intf.turnstile);
      // The key fields hide while the captcha is off, but their text stays in the form and
      // IntegrationBody still sends it.
      if (intf.turnstile) {
        ui::BeginColumns(2, -1, nullptr);
        ui::TextField("Turnstile site key", intf.site_key, {.placeholder = "", .monospace = true});
        ui::NextColumn();
        ui::TextField("Turnstile secret", intf.secret,
                      {.placeholder = intf.id.empty() ? "" : "Leave blank to keep",
                       .password = true});
        ui::EndColumns();
      }
      ui::Spacing(6);
      ui::BeginRow(t.button_height);
      if (ui::Button("Save integration", ui::ButtonVariant::Primary, kGlyphSave, 0,
                     !int_saving)) {
        SaveIntegration();
      }
      if (!intf.id.empty() && ui::Button("Cancel edit", ui::ButtonVariant::Ghost, 0, 0, true)) {
        // Clearing the form returns it to adding a new integration.
        intf = {};
      }
      ui::EndRow();
      ui::EndCard();
      ui::Spacing(8);
    }
    if (!ListReady(integrations_read, "Loading integrations...", &AccessKeysTab::LoadAll)) return;
    if (akeys::CountOf(integrations) == 0) {
      ui::EmptyState(kGlyphGlobe, "No integrations yet",
                     "Add key delivery settings above to get started.");
      return;
    }
    // Each row pushes its index as an id scope, so rows reuse the same widget names without
    // clashing.
    for (size_t i = 0; i < akeys::CountOf(integrations); ++i) {
      const json::Value& e = integrations.At(i);
      ui::PushIdInt(static_cast<int64_t>(i));
      const std::string second = e.Get("origin").AsString() + "  \xC2\xB7  Turnstile " +
                                 akeys::IntegrationStatus(e);
      DrawListRow("int", akeys::IntegrationTitle(e), "", second,
                                    {"Edit", "Delete"});
      // The value was set by the DrawListRow call just above: 0 is Edit and 1 is Delete, matching
      // the button list.
      if (edit_clicked == 0) {
        // When the fill is refused, the form keeps whatever was being edited.
        if (!akeys::FillIntegrationForm(e, &intf)) {
          ui::ShowToast(kUnexpectedAnswer, ui::kToastError, 4);
        }
      } else if (edit_clicked == 1) {
        AskDeleteIntegration(e);
      }
      // Closes the card that DrawListRow left open.
      ui::EndCard();
      ui::Spacing(4);
      ui::PopId();
    }
  }

  // A list card's 40-high row: title (with a note after it), a faint second line, and, for editors,
  // buttons at the right; edit_clicked is the index of the button clicked, else -1. The card is
  // left open for what follows the row.
  void DrawListRow(std::string_view card, const std::string& title, const std::string& note,
                   const std::string& second, std::initializer_list<const char*> buttons) {
    const ui::Theme& t = ui::GetTheme();
    // Reset for each row, so a click read by one row's caller is not seen again by the next row.
    edit_clicked = -1;
    ui::BeginCard(card, 0, 10);
    ui::BeginRow(40);
    float reserve = 0;
    if (can_edit) {
      // The button widths are reserved only for editors; without them, the title and second line
      // take the whole row.
      for (const char* b : buttons) reserve += ui::CalcButtonWidth(b, 0) + t.spacing;
    }
    const Rect r = ui::NextItemRect(-(reserve + t.spacing), 40);
    // TextCut returns the width drawn, which places the note 10 units after the title; the note's
    // width is clamped at 0 on a narrow row.
    const float w = ui::TextCut({r.x, r.y + 1}, title, r.w, kFontMedium, t.font_size, t.text);
    if (!note.empty()) {
      ui::TextCut({r.x + w + 10, r.y + 3}, note, std::max(0.0f, r.w - w - 10), kFontRegular,
                  t.font_size_small, t.text_faint);
    }
    ui::TextCut({r.x, r.y + 21}, second, r.w, kFontRegular, t.font_size_small, t.text_faint);
    if (can_edit) {
      int index = 0;
      for (const char* b : buttons) {
        // The Delete button uses the danger style; every other button is secondary.
        const int variant = std::string_view(b) == "Delete" ? ui::ButtonVariant::DangerGhost
                                                           : ui::ButtonVariant::Secondary;
        if (ui::Button(b, variant, 0, 0, true)) edit_clicked = index;
        ++index;
      }
    }
    ui::EndRow();
  }

  void AskDeleteIntegration(const json::Value& e) {
    // The id is copied into the closure because e points into integrations, which a reload can
    // replace before the user confirms.
    const std::string id = e.Get("id").ToString();
    Ask("Delete integration", "Delete " + akeys::IntegrationTitle(e) + "?", [this, id] {
      owner().GetApi().Delete(owner().AppPath("/access-key-integrations/" + UrlEncode(id)),
                              QueryPairs{}, [this](const ApiResult& r) {
                                if (!r.ok) Failure(r);
                                // The lists are reloaded whether the deletion succeeded or failed.
                                LoadAll();
                              },
                              Alive());
    });
  }

  void SaveIntegration() {
    // Ignores repeat calls while a save is in flight; the callback clears the flag on any answer.
    if (int_saving) return;
    int_saving = true;
    json::Value body = akeys::IntegrationBody(intf);
    owner().GetApi().Post(owner().AppPath("/access-key-integrations"), body,
                          [this, id = intf.id, sent = body](const ApiResult& r) {
                            int_saving = false;
                            if (!r.ok) {
                              Failure(r);
                              return;
                            }
                            Success("Site integration saved");
                            // The form is cleared only on success; after a failure it keeps the
                            // user's input for another try.
                            intf = {};
                            // The secret never comes back: the row says only that one is set.
                            HoldSaved(&integrations, id, sent, r.data.Get("integration"),
                                      {"turnstile_secret"});
                            LoadAll();
                          },
                          Alive());
  }

  // An edited row holds what its save stored until the lists are read again (LoadAll), which
  // ends a read sent before the save. A new record (no id yet) waits for that read.
  static void HoldSaved(json::Value* list, const std::string& id, const json::Value& sent,
                        const json::Value& answered,
                        std::initializer_list<std::string_view> not_kept) {
    // The row is matched by its id as ToString text.
    if (id.empty()) return;
    tabkit::HoldSaved(
        list, [&id](const json::Value& row) { return row.Get("id").ToString() == id; }, sent,
        answered, not_kept);
  }

  // Policies --------------------------------------------------------------------------------------

  void DrawPolicies() {
    // Editors get the form above the list, and the form stays usable while the list is still
    // loading.
    if (can_edit) DrawPolicyForm();
    if (!ListReady(policies_read, "Loading policies...", &AccessKeysTab::LoadAll)) return;
    if (akeys::CountOf(policies) == 0) {
      ui::EmptyState(kGlyphKey, "No policies configured yet", "");
      return;
    }
    const ui::Theme& t = ui::GetTheme();
    for (size_t i = 0; i < akeys::CountOf(policies); ++i) {
      const json::Value& p = policies.At(i);
      ui::PushIdInt(static_cast<int64_t>(i));
      const std::string title = akeys::PolicyTitle(p);
      const json::Value& subs = p.Get("subscription_ids");
      std::string second;
      // The subscription ids are shown as their raw text, joined by commas.
      if (subs.kind == json::Kind::Array) {
        for (const json::Value& s : subs.array) {
          if (!second.empty()) second += ", ";
          second += s.ToString();
        }
      }
      if (second.empty()) second = "No subscriptions";
      second += "  \xC2\xB7  device on first use  \xC2\xB7  v" + p.Get("version").ToString();
      // The policy's status shows as the faint note after its title.
      DrawListRow("pol", title, p.Get("status").AsString(), second,
                  {"Edit", "Revoke keys", "Delete"});
      const std::string id = p.Get("id").ToString();
      if (edit_clicked == 0) {
        if (!akeys::FillPolicyForm(p, &pol)) ui::ShowToast(kUnexpectedAnswer, ui::kToastError, 4);
      } else if (edit_clicked == 1) {
        Ask("Revoke policy keys", "Revoke every active key for " + title + "?", [this, id] {
          json::Value body = json::Value::Object();
          body.Set("policy_id", id);
          body.Set("reason", "policy_revoke_all");
          // Revoking reloads only the issued keys.
          RevokeKeys(std::move(body));
        });
      } else if (edit_clicked == 2) {
        Ask("Delete key policy", "Delete " + title + " and revoke every key issued by it?",
            [this, id] {
              owner().GetApi().Delete(
                  owner().AppPath("/access-key-policies/" + UrlEncode(id)), QueryPairs{},
                  [this](const ApiResult& r) {
                    if (!r.ok) {
                      Failure(r);
                      return;
                    }
                    Success("Policy deleted and its keys revoked");
                    // A deleted policy reloads everything, since integrations, policies and keys
                    // may all have changed.
                    LoadAll();
                  },
                  Alive());
            });
      }
      const std::string& url = p.Get("policy_api_url").AsString();
      // The API address row and its copy button appear only when the policy has an address.
      if (!url.empty()) {
        ui::BeginRow(28);
        ui::TextStyled("Policy API", t.text_faint, kFontRegular, t.font_size_small);
        ui::TextStyled(url, t.text_muted, kFontMono, t.font_size_small);
        if (ui::IconButton("copyurl", kGlyphCopy, "Copy", ui::kIconDefaultColour, 26)) {
          ui::CopyToClipboard(url, "Copied");
        }
        ui::EndRow();
      }
      ui::EndCard();
      ui::Spacing(4);
      ui::PopId();
    }
  }

  void DrawPolicyForm() {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginCard("polform", 0, -1);
    ui::Heading(pol.id.empty() ? "Add key policy" : "Edit key policy");
    ui::BeginColumns(3, -1, nullptr);
    ui::TextField("Name", pol.name, {.placeholder = "Website access"});
    ui::NextColumn();
    ui::TextField("Slug", pol.slug, {.placeholder = "website-access", .monospace = true});
    ui::NextColumn();
    ui::TextField("Key prefix", pol.prefix, {.placeholder = "", .monospace = true});
    ui::EndColumns();
    // The choice is hidden with exactly one integration, since PolicyBody then sends that one;
    // with none loaded, the combo has no entries.
    if (akeys::CountOf(integrations) != 1) {
      std::vector<std::string> values, labels;
      ListChoices(integrations, &akeys::IntegrationTitle, &values, &labels);
      ui::FieldLabel("Integration");
      ui::ComboString("##integration", pol.integration_id, values, &labels, 320);
    }
    ui::BeginColumns(2, -1, nullptr);
    ui::FieldLabel("Key lifetime (minutes)");
    // Both numbers stay text until SavePolicy, where ReadWhole checks them.
    ui::TextInput("##ttl", pol.ttl_minutes, {.placeholder = "", .numeric = true});
    ui::NextColumn();
    ui::FieldLabel("Request cooldown (seconds)");
    ui::TextInput("##cooldown", pol.cooldown, {.placeholder = "", .numeric = true});
    ui::EndColumns();
    ui::BeginColumns(3, -1, nullptr);
    ui::FieldLabel("Usage");
    ui::ComboString("##usage", pol.usage, akeys::UsageModes(), &akeys::UsageModeLabels(),
                    ui::kFillRow);
    ui::NextColumn();
    ui::FieldLabel("On refresh");
    ui::ComboString("##refresh", pol.refresh, akeys::RefreshModes(),
                    &akeys::RefreshModeLabels(), ui::kFillRow);
    ui::NextColumn();
    ui::FieldLabel("Status");
    ui::ComboString("##status", pol.status, akeys::Statuses(), &akeys::StatusLabels(),
                    ui::kFillRow);
    ui::EndColumns();
    DrawSubscriptionChoice();
    ui::Spacing(4);
    ui::Checkbox("Revoke existing keys when saving", pol.revoke_existing);
    ui::Spacing(6);
    ui::BeginRow(t.button_height);
    if (ui::Button("Save policy", ui::ButtonVariant::Primary, kGlyphSave, 0, !pol_saving)) {
      SavePolicy();
    }
    if (!pol.id.empty() && ui::Button("Cancel edit", ui::ButtonVariant::Ghost, 0, 0, true)) {
      // Cancelling goes back to the defaults of a new policy while keeping its integration.
      akeys::ResetPolicyForm(&pol);
    }
    ui::EndRow();
    ui::EndCard();
    ui::Spacing(8);
  }

  // The checkbox list names each type by its label and id, so two types with one label stay two
  // choices.
  void DrawSubscriptionChoice() {
    ui::FieldLabel("Subscriptions that may request keys");
    // The choices are rebuilt every frame from the dashboard's application data.
    const std::vector<akeys::SubscriptionChoice> choices =
        akeys::SubscriptionChoices(owner().Data().Get("subscriptions"));
    std::vector<std::string> options, selected;
    for (const akeys::SubscriptionChoice& c : choices) {
      options.push_back(c.option);
      // The checked options are worked out from the form's ids every frame, so the form stays the
      // one source of truth.
      if (std::find(pol.subscription_ids.begin(), pol.subscription_ids.end(), c.id) !=
          pol.subscription_ids.end()) {
        selected.push_back(c.option);
      }
    }
    // CheckboxList returns true only when the selection changed; otherwise the form is left alone.
    if (!CheckboxList("psubs", options, &selected, "No subscription types available.")) return;
    // The ids are rebuilt in choice order from the checked options, so an id in the form that
    // matches no current choice is dropped at the first change.
    pol.subscription_ids.clear();
    for (const akeys::SubscriptionChoice& c : choices) {
      if (std::find(selected.begin(), selected.end(), c.option) != selected.end()) {
        pol.subscription_ids.push_back(c.id);
      }
    }
  }

  void SavePolicy() {
    if (pol_saving) return;
    std::string error;
    // Validation comes before pol_saving is set, so a refused body leaves the form at once usable
    // and shows its error.
    json::Value body = akeys::PolicyBody(pol, integrations, &error);
    if (!error.empty()) {
      ui::ShowToast(error, ui::kToastError, 4);
      return;
    }
    pol_saving = true;
    owner().GetApi().Post(owner().AppPath("/access-key-policies"), body,
                          [this, id = pol.id, sent = body](const ApiResult& r) {
                            pol_saving = false;
                            if (!r.ok) {
                              Failure(r);
                              return;
                            }
                            Success("Access key policy saved");
                            // On success the form resets but keeps its integration for the next
                            // policy.
                            akeys::ResetPolicyForm(&pol);
                            // Whether the keys were revoked is no part of the policy.
                            HoldSaved(&policies, id, sent, r.data.Get("policy"),
                                      {"revoke_existing"});
                            LoadAll();
                          },
                          Alive());
  }

  void RevokeKeys(json::Value body) {
    owner().GetApi().Post(owner().AppPath("/access-keys/revoke"), std::move(body),
                          [this](const ApiResult& r) {
                            if (!r.ok) Failure(r);
                            // The issued list is reloaded even after a failure, so it shows what
                            // the service now holds.
                            LoadIssued();
                          },
                          Alive());
  }

  // Issued keys -----------------------------------------------------------------------------------

  void DrawIssued() {
    const ui::Theme& t = ui::GetTheme();
    ui::BeginRow(0);
    // The empty first value stands for all policies and leaves the filter out of the query.
    std::vector<std::string> values = {""}, labels = {"All policies"};
    ListChoices(policies, &akeys::PolicyTitle, &values, &labels);
    // A changed filter reloads at once; the ticket in LoadIssued keeps the last choice winning.
    if (ui::ComboString("##ipol", issued_policy_filter, values, &labels, 280)) LoadIssued();
    if (ui::IconButton("reloadissued", kGlyphRefresh, "Reload", ui::kIconDefaultColour, 30)) {
      LoadIssued();
    }
    ui::EndRow();
    ui::Spacing(4);
    if (!ListReady(issued_read, "Loading issued keys...", &AccessKeysTab::LoadIssued)) return;
    const size_t n = akeys::CountOf(issued);
    if (n == 0) {
      ui::EmptyState(kGlyphKey, "No issued keys", "");
      return;
    }
    static const std::vector<ui::TableColumn> columns = {
        {"Fingerprint", -2},     {"Policy", -1.5f},   {"Status", 90}, {"Issued", kTimeWidth},
        {"Expires", kTimeWidth}, {"IP / HWID", -1.5f}, {"Uses", 60},   {"", 56}};
    // The height is n × 44 + 40, between 240 and the viewport height less 300: 3 keys give 172 and
    // are raised to 240; 20 keys give 920, which a 900-high viewport cuts to 600.
    const float height = std::max(
        240.0f, std::min(static_cast<float>(n) * 44 + 40, ui::GetViewportSize().y - 300));
    // One clock reading serves every row, so all rows judge expiry against the same second.
    const int64_t now = WallClockNow();
    ui::BeginTable("issued", columns, static_cast<int32_t>(n), height, 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& key = issued.At(static_cast<size_t>(i));
      const std::string& fp = key.Get("fingerprint").AsString();
      ui::TableRowKey(fp);
      const std::string& ip = key.Get("ip_fingerprint").AsString();
      const std::string& hw = key.Get("hwid_fingerprint").AsString();
      ui::TableNextColumn();
      ui::TableCellCopyable("fp", fp, t.text, kFontMono);
      ui::TableNextColumn();
      ui::TableCell(akeys::PolicyName(policies, key.Get("policy_id").ToString()), t.text_muted,
                    kFontRegular);
      ui::TableNextColumn();
      DrawStatusBadge(akeys::IssuedStatus(key, now));
      ui::TableNextColumn();
      ui::TableCell(FormatTime(key.Get("issued_at"), true), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell(FormatTime(key.Get("expires_at"), true), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell((ip.empty() ? "-" : ip) + " / " + (hw.empty() ? "-" : hw), t.text_faint,
                    kFontMono);
      ui::TableNextColumn();
      ui::TableCell(std::to_string(key.Get("validation_count").AsInt(0)), t.text_muted,
                    kFontRegular);
      ui::TableNextColumn();
      // Without edit permission the actions column stays empty and the loop moves on to the next
      // row.
      if (!can_edit) continue;
      if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
        ui::OpenPopup("rowmenu");
      }
      if (ui::BeginPopup("rowmenu", 180, 340)) {
        if (ui::MenuItem("Copy fingerprint", kGlyphCopy, false, true)) {
          ui::CopyToClipboard(fp, "Copied");
        }
        // Revokes this single key by fingerprint, with "admin" as the reason.
        if (ui::MenuItem("Revoke", kGlyphBlock, true, true)) {
          json::Value body = json::Value::Object();
          body.Set("fingerprint", fp);
          body.Set("reason", "admin");
          RevokeKeys(std::move(body));
        }
        // Each ban entry appears only when the key carries that fingerprint.
        if (!ip.empty() && ui::MenuItem("Ban IP", kGlyphGlobe, false, true)) {
          BanIdentity(fp, "ip");
        }
        if (!hw.empty() && ui::MenuItem("Ban HWID", 0xE928, false, true)) {
          BanIdentity(fp, "hwid");
        }
        ui::EndPopup();
      }
    }
    ui::EndTable();
  }

  void BanIdentity(const std::string& fingerprint, const std::string& kind) {
    const std::string label = kind == "ip" ? "IP" : "HWID";
    Ask("Ban " + label,
        "Ban the " + label + " associated with key " + fingerprint + " and revoke matching keys?",
        [this, fingerprint, kind, label] {
          json::Value body = json::Value::Object();
          body.Set("kind", kind);
          body.Set("fingerprint", fingerprint);
          body.Set("reason", "Banned from issued-key activity");
          owner().GetApi().Post(owner().AppPath("/access-key-bans"), std::move(body),
                                [this, label](const ApiResult& r) {
                                  if (!r.ok) {
                                    Failure(r);
                                    return;
                                  }
                                  Success(label + " banned");
                                  // Both lists reload, since the ban revokes matching keys and
                                  // adds a ban row.
                                  LoadIssued();
                                  LoadActivity();
                                },
                                Alive());
        });
  }

  // Activity and bans -----------------------------------------------------------------------------

  void DrawActivity() {
    // The tiles and events need the activity read, while the ban list below depends only on its
    // own read.
    if (ListReady(activity_read, "Loading activity...", &AccessKeysTab::LoadActivity)) {
      DrawTiles();
      ui::Spacing(10);
      DrawEvents();
    }
    ui::Spacing(10);
    DrawSectionTitle("Bans", "");
    if (can_edit) DrawBanForm();
    // Retrying the bans calls LoadActivity, which reads the activity and the bans again.
    if (ListReady(bans_read, "Loading bans...", &AccessKeysTab::LoadActivity,
                  kSkeletonCaptionOnly)) {
      DrawBans();
    }
  }

  void DrawEvents() {
    const ui::Theme& t = ui::GetTheme();
    DrawSectionTitle("Recent events", "");
    const size_t n = akeys::CountOf(events);
    if (n == 0) {
      ui::Caption("No recent activity.");
    } else {
      static const std::vector<ui::TableColumn> columns = {
          {"Time", 160}, {"Event", -2}, {"Result", -1}, {"Fingerprint", -2}, {"Policy", -1}};
      // The height is 40 per row plus 40, capped at 360: 2 events give 120, while 10 give 440 and
      // are held at 360.
      ui::BeginTable("events", columns, static_cast<int32_t>(n),
                     std::min(static_cast<float>(n) * 40 + 40, 360.0f), 40);
      int32_t i = 0;
      while (ui::TableNextRow(&i)) {
        const json::Value& e = events.At(static_cast<size_t>(i));
        const json::Value& data = e.Get("data");
        const json::Value& policy = e.Get("policy_id");
        ui::TableNextColumn();
        ui::TableCell(FormatTime(e.Get("created_at"), true), t.text_muted, kFontRegular);
        ui::TableNextColumn();
        ui::TableCell(FirstNonEmpty({e.Get("event_type").AsString(), "-"}), t.text, kFontRegular);
        ui::TableNextColumn();
        // The Result column shows the event data's "status", else its "result", else "-".
        ui::TableCell(FirstNonEmpty({data.Get("status").AsString(), data.Get("result").AsString(),
                                     "-"}),
                      t.text_muted, kFontRegular);
        ui::TableNextColumn();
        ui::TableCellCopyable("fp", FirstNonEmpty({e.Get("fingerprint").AsString(), "-"}),
                              t.text_muted, kFontMono);
        ui::TableNextColumn();
        // A null policy shows "-" rather than a lookup by an empty id.
        ui::TableCell(policy.kind == json::Kind::Null
                          ? std::string("-")
                          : akeys::PolicyName(policies, policy.ToString()),
                      t.text_muted, kFontRegular);
      }
      ui::EndTable();
    }
  }

  void DrawTiles() {
    // Only an object of statistics gives tiles; any other kind counts as no activity.
    const size_t n = stats.kind == json::Kind::Object ? stats.members.size() : 0;
    if (n == 0) {
      ui::Caption("No activity yet.");
      return;
    }
    // At most 4 tiles per row. With 6 stats, c is 4: tiles 0 to 3 fill the first row, at i = 4
    // that row closes and a new one opens for tiles 4 and 5, and the EndColumns after the loop
    // closes the last row.
    const int32_t c = static_cast<int32_t>(std::min<size_t>(n, 4));
    for (size_t i = 0; i < n; ++i) {
      if (i % static_cast<size_t>(c) == 0) {
        if (i > 0) ui::EndColumns();
        ui::BeginColumns(c, -1, nullptr);
      } else {
        ui::NextColumn();
      }
      const auto& [name, value] = stats.members[i];
      ui::StatTile(akeys::StatLabel(name), value.ToString(), kGlyphStat, "", 84);
    }
    ui::EndColumns();
  }

  void DrawBanForm() {
    static const std::vector<std::string> kinds = {"ip", "hwid"};
    static const std::vector<std::string> kind_labels = {"IP address", "HWID"};
    ui::BeginCard("banform", 0, -1);
    ui::BeginRow(0);
    ui::ComboString("##bkind", ban.kind, kinds, &kind_labels, 140);
    ui::TextInput("##bval", ban.value, {.placeholder = "Value", .width = 240, .monospace = true});
    // The empty first value means the whole application; BanBody sends it as a null policy.
    std::vector<std::string> values = {""}, labels = {"Entire application"};
    ListChoices(policies, &akeys::PolicyTitle, &values, &labels);
    ui::ComboString("##bpol", ban.policy_id, values, &labels, 200);
    ui::EndRow();
    ui::BeginRow(0);
    ui::TextInput("##breason", ban.reason, {.placeholder = "Reason", .width = 300});
    ui::TextInput("##bexp", ban.expires,
                  {.placeholder = "Expires (YYYY-MM-DD HH:MM, optional)", .width = 300});
    if (ui::Button("Create ban", ui::ButtonVariant::DangerGhost, kGlyphBlock, 0,
                   !Trim(ban.value).empty() && !ban_saving)) {
      CreateBan();
    }
    ui::EndRow();
    ui::EndCard();
    ui::Spacing(6);
  }

  void DrawBans() {
    const ui::Theme& t = ui::GetTheme();
    const size_t n = akeys::CountOf(bans);
    if (n == 0) {
      ui::Caption("No active bans.");
      return;
    }
    static const std::vector<ui::TableColumn> columns = {
        {"Kind", 70},            {"Fingerprint", -2},     {"Scope", -1}, {"Reason", -2},
        {"Created", kTimeWidth}, {"Expires", kTimeWidth}, {"", 90}};
    // The same 360 cap applies, at 44 per row: 3 bans give 172.
    ui::BeginTable("bans", columns, static_cast<int32_t>(n),
                   std::min(static_cast<float>(n) * 44 + 40, 360.0f), 0);
    int32_t i = 0;
    while (ui::TableNextRow(&i)) {
      const json::Value& b = bans.At(static_cast<size_t>(i));
      const json::Value& policy = b.Get("policy_id");
      const json::Value& expires = b.Get("expires_at");
      ui::TableNextColumn();
      ui::TableCell(b.Get("kind").AsString(), t.text, kFontRegular);
      ui::TableNextColumn();
      ui::TableCellCopyable("fp", b.Get("fingerprint").AsString(), t.text_muted, kFontMono);
      ui::TableNextColumn();
      // A null or empty policy id means the ban covers the whole application.
      ui::TableCell(policy.kind == json::Kind::Null || policy.ToString().empty()
                        ? std::string("Application")
                        : akeys::PolicyName(policies, policy.ToString()),
                    t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell(FirstNonEmpty({b.Get("reason").AsString(), "-"}), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      ui::TableCell(FormatTime(b.Get("created_at"), true), t.text_muted, kFontRegular);
      ui::TableNextColumn();
      // A null expiry means the ban never ends.
      ui::TableCell(expires.kind == json::Kind::Null ? std::string("Never")
                                                     : FormatTime(expires, true),
                    t.text_muted, kFontRegular);
      ui::TableNextColumn();
      // Only editors get the remove button.
      if (!can_edit) continue;
      if (ui::Button("Remove", ui::ButtonVariant::Secondary, 0, 0, true)) {
        const std::string id = b.Get("id").ToString();
        // Removing a ban reloads only the activity and the bans.
        Ask("Remove ban", "Allow this identity to request and use keys again?", [this, id] {
          owner().GetApi().Delete(owner().AppPath("/access-key-bans/" + UrlEncode(id)),
                                  QueryPairs{}, [this](const ApiResult& r) {
                                    if (!r.ok) {
                                      Failure(r);
                                      return;
                                    }
                                    Success("Ban removed");
                                    LoadActivity();
                                  },
                                  Alive());
        });
      }
    }
    ui::EndTable();
  }

  void CreateBan() {
    // Ignores repeat calls while saving; an expiry error is shown before the flag is set, so the
    // form stays usable.
    if (ban_saving) return;
    std::string error;
    json::Value body = akeys::BanBody(ban, &error);
    if (!error.empty()) {
      ui::ShowToast(error, ui::kToastError, 4);
      return;
    }
    ban_saving = true;
    owner().GetApi().Post(owner().AppPath("/access-key-bans"), std::move(body),
                          [this](const ApiResult& r) {
                            ban_saving = false;
                            if (!r.ok) {
                              Failure(r);
                              return;
                            }
                            // On success the value and expiry are cleared, while the kind, scope
                            // and reason stay for the next ban.
                            ban.value.clear();
                            ban.expires.clear();
                            Success("Ban created and matching keys revoked");
                            LoadIssued();
                            LoadActivity();
                          },
                          Alive());
  }

  // Refreshed from the dashboard's permission at the start of every Draw.
  bool can_edit = false;
  // The index of the shown section: 0 integrations, 1 policies, 2 issued keys, 3 activity.
  int section = 0;
  // What the reads have brought; each list is drawn only once its read has answered.
  tabkit::ListRead integrations_read;
  tabkit::ListRead policies_read;
  tabkit::ListRead issued_read;
  tabkit::ListRead activity_read;
  tabkit::ListRead bans_read;
  json::Value integrations;
  json::Value policies;
  json::Value issued;
  json::Value stats;
  json::Value events;
  json::Value bans;
  // The policy id that limits the issued keys; empty for all.
  std::string issued_policy_filter;
  // Hands out tickets so that only the newest issued-key read may fill the list.
  tabkit::LatestRequest issued_loads;
  akeys::IntegrationForm intf;
  akeys::PolicyForm pol;
  akeys::BanForm ban;
  // Each is true from a send until its answer, and disables that form's save button.
  bool int_saving = false;
  bool pol_saving = false;
  bool ban_saving = false;
  int edit_clicked = -1;  // the button of the list row drawn last
  // The state of the single confirmation modal: its open flag, text, and the action waiting for
  // Confirm.
  bool ask_open = false;
  std::string ask_title;
  std::string ask_message;
  std::function<void()> ask_action;
};

}  // namespace

// Each call makes a new tab whose lists start unloaded until OnOpen.
std::unique_ptr<Tab> MakeAccessKeysTab(DashboardScreen& owner) {
  return std::make_unique<AccessKeysTab>(owner);
}

// For a tab of another type, dynamic_cast gives null and the call returns false.
bool OpenAccessKeysView(Tab& tab, std::string_view view) {
  auto* t = dynamic_cast<AccessKeysTab*>(&tab);
  return t != nullptr && t->OpenView(view);
}
