/*
 * The dashboard's Chat tab loads the chat snapshot at the chosen limit and shows rooms with their
 * messages and participants, plus the muted, filter and blocked-role lists. Changes are built by
 * chat_model and sent through the owner's Api. Every request takes a number from sent_seq_ when it
 * is sent. A snapshot or role list is applied only if its number is not older than the one shown,
 * so replies arriving out of order never roll the view back. Draw first calls PrepareView, which
 * rebuilds the cached rows only after a new snapshot or selection, then draws the header, the
 * chosen section and the modals.
 */
#include "tabs/chat/chat_tab.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "screens/dashboard/dashboard_screen.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/saved_row.h"
#include "tabs/chat/chat_model.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/scroll.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/time_format.h"
#include "ui/toast.h"

// [SECTION] state and loading: OnOpen -> Load -> OnLoaded -> ApplyChatPayload; Done (changes)
// [SECTION] frame: Draw -> header, section bar, body, DrawModals
// [SECTION] rooms: DrawRoomList -> DrawRoomMessages, DrawParticipantsPanel
// [SECTION] moderation: DrawMutedPanel, DrawFiltersPanel, DrawBlockedRolesPanel
// [SECTION] modals: create room, mute, pattern editor, the six confirmations

namespace {

// Seconds each success or error toast of this tab stays on screen.
constexpr double kToastSeconds = 4;
constexpr const char* kQuote = "\"";

// What the message pane and the participants column show of the selected room, read from the
// snapshot once when it or the selection changes, so that a frame only draws.
struct MessageRow {
  std::string id;
  std::string sender;
  std::string time;
  std::string reply;
  // Points into the content of a message in rooms. PrepareView rebuilds the rows after every
  // snapshot, and it must run before this pointer is read again.
  const std::string* content = nullptr;
  bool muted = false;
  // Lets DrawRoomMessages skip a message out of view by advancing the cursor by this height.
  float height = 0;  // as last drawn at the pane's width; 0 until then
};

struct ParticipantRow {
  // Used to unmute, mute and purge, and as the participant row's UI id scope.
  std::string key;
  std::string name;
  std::string meta;
  std::string haystack;
  bool muted = false;
};

struct RoomRow {
  std::string id;
  std::string name;
  std::string label;
};

class ChatTab final : public Tab {
 public:
  // Starts with no snapshot: rooms and the lists are not arrays until the first reply is applied.
  explicit ChatTab(DashboardScreen& owner) : Tab(owner) {}

  void OnOpen() override { Load(); }

  void Draw() override;

  // ---- [SECTION] state and loading ----

  void Load() {
    // The read is told about the load before the sequence number is taken and the request goes
    // out.
    read.Sent();
    const uint64_t seq = ++sent_seq_;
    // Only this newest load may report success or failure through read.
    load_seq_ = seq;
    Send(chat::LoadChat(limit), [this, seq](const ApiResult& result) { OnLoaded(result, seq); });
  }

  QueryPairs BuildLimitQuery(QueryPairs extra) const {
    // Appends the current limit as text to the given pairs.
    extra.emplace_back("limit", limit);
    return extra;
  }

  // Takes the snapshot over. One from a request older than the snapshot shown is stale and left
  // alone.
  void ApplyChatPayload(chat::Snapshot s, uint64_t seq) {
    // Equal numbers pass, so a save that held its pattern at seq can still apply a snapshot
    // carrying the same seq. If a load is sent as 3 and a delete as 4, the delete's snapshot sets
    // applied_seq_ to 4, and the load's snapshot is then dropped.
    if (seq < applied_seq_) return;
    applied_seq_ = seq;
    rooms = std::move(s.rooms);
    summary = std::move(s.summary);
    muted = std::move(s.muted);
    patterns = std::move(s.patterns);
    // Roles have their own counter, since some replies bring only the roles.
    ApplyBlockedRoles(std::move(s.blocked_roles), seq);
    // Keeps the selected room if the new rooms still hold it, else moves to the first room.
    selected_room = chat::KeepSelection(rooms, selected_room);
    // Bumping the generation makes the next PrepareView rebuild every row from the new rooms.
    ++generation_;
  }

  const json::Value* FindRoomById(std::string_view id) const {
    return chat::FindRoomById(rooms, id);
  }

  void Unmute(const std::string& key, const std::string& name) {
    // A key already being unmuted sends nothing more. It is removed in the handler whatever the
    // result, which also re-enables its button.
    if (std::find(unmuting_.begin(), unmuting_.end(), key) != unmuting_.end()) return;
    unmuting_.push_back(key);
    // Done is called here, before Change sends, so the request's number is taken at send time.
    Change(chat::Unmute(limit, key), [this, key, done = Done("Unmuted " + name)](
                                         const ApiResult& result) {
      unmuting_.erase(std::remove(unmuting_.begin(), unmuting_.end(), key), unmuting_.end());
      done(result);
    });
  }

  // The result handler of a change: the failure as a toast, else the success text and the new
  // snapshot (or only the blocked roles, or a fresh load when the reply holds neither, or a
  // snapshot or roles that are no lists). Made when the change is sent, which orders its
  // snapshot among the others.
  std::function<void(const ApiResult&)> Done(std::string message) {
    // The number is taken now, when the handler is made just before sending, not when the answer
    // arrives.
    const uint64_t seq = ++sent_seq_;
    return [this, message = std::move(message), seq](const ApiResult& result) {
      Finish(result, message, seq);
    };
  }

  void Finish(const ApiResult& result, const std::string& message, uint64_t seq) {
    // A failure only toasts: the view and the snapshot shown stay as they are.
    if (!result.ok) {
      result.Toast({}, "Request failed");
      return;
    }
    // An empty message shows no success toast.
    if (!message.empty()) ui::ShowToast(message, ui::kToastSuccess, kToastSeconds);
    const json::Value& roles = result.data.Get("blocked_roles");
    // A reply with an Object "chat" is taken as a full snapshot. If that snapshot does not pass
    // TakeSnapshot, its roles are not looked at and the chat is loaded again.
    if (result.data.Get("chat").kind == json::Kind::Object) {
      if (std::optional<chat::Snapshot> snapshot = chat::TakeSnapshot(result.data)) {
        ApplyChatPayload(std::move(*snapshot), seq);
        return;
      }
    } else if (roles.kind == json::Kind::Array) {
      ApplyBlockedRoles(roles, seq);
      return;
    }
    // The reply brought neither a snapshot nor roles, so the chat is read again under a newer
    // number.
    Load();
  }

  // An edited pattern whose save answers no snapshot holds what was sent until the chat is read
  // again (Finish), and a snapshot from a request sent before the save is older than it.
  void HoldSavedPattern(const std::string& key, const json::Value& sent, const ApiResult& result,
                        uint64_t seq) {
    // Nothing is held for a new pattern, or for a reply carrying a snapshot, since Finish applies
    // it. A save older than the snapshot shown also holds nothing.
    if (key.empty() || result.data.Get("chat").kind == json::Kind::Object || seq < applied_seq_) {
      return;
    }
    // The pattern whose key matches is updated from what was sent. The sent "limit" member is
    // passed to HoldSaved as a separate argument.
    if (tabkit::HoldSaved(
            &patterns, [&key](const json::Value& p) { return chat::PatternKey(p) == key; }, sent,
            json::Value(), {"limit"})) {
      // Moving applied_seq_ to the save drops snapshots from requests sent before it, which would
      // bring back the old pattern.
      applied_seq_ = seq;
    }
  }

  // Screenshot seam: see ShowChatSection.
  bool ShowSection(int which, std::string_view dialog);

 private:
  // A reply that holds only the roles is ordered among the snapshots too: a snapshot from a
  // request sent before it still brings its rooms, but not its older roles.
  void ApplyBlockedRoles(json::Value roles, uint64_t seq) {
    // If a roles reply numbered 5 is applied and then a snapshot numbered 4 arrives, the
    // snapshot's rooms are taken but its roles are dropped.
    if (seq < roles_seq_) return;
    roles_seq_ = seq;
    blocked_roles = std::move(roles);
  }

  // Only the newest load says whether the chat could be read; an older one's snapshot is still
  // taken when it is newer than the one shown.
  void OnLoaded(const ApiResult& result, uint64_t seq) {
    // The snapshot is checked even for a failed reply, which then yields none.
    std::optional<chat::Snapshot> snapshot = chat::TakeSnapshot(result.data);
    // For the newest load, read.Take records success or failure, and a false result stops here. An
    // older load skips that report but may still apply a valid snapshot.
    if (seq == load_seq_ && !read.Take(result, snapshot.has_value(), "Failed to load chat")) return;
    // Applies the snapshot only when the reply succeeded and TakeSnapshot accepted it.
    if (result.ok && snapshot) ApplyChatPayload(std::move(*snapshot), seq);
  }

  void Send(const chat::Request& r, ApiCallback callback) {
    Api& api = owner().GetApi();
    // Request paths are below the application; the owner turns them into the full path.
    const std::string path = owner().AppPath(r.path);
    if (r.method == "GET") {
      api.Get(path, r.query, std::move(callback), Alive(), Fetch(r.path));
    } else if (r.method == "DELETE") {
      api.Delete(path, r.query, std::move(callback), Alive());
    } else if (r.method == "PATCH") {
      api.Patch(path, r.body, std::move(callback), Alive());
    } else {
      api.Post(path, r.body, std::move(callback), Alive());
    }
  }

  // A change whose answer goes to handler (usually Done).
  void Change(const chat::Request& r, ApiCallback handler) { Send(r, std::move(handler)); }

  // Rebuilds the rows of the selected room after a new snapshot or another selection.
  void PrepareView();

  // ---- [SECTION] frame, rooms, moderation, modals ----

  void DrawRoomList();
  void DrawRoomMessages(const json::Value* room);
  void DrawParticipantsPanel();
  void DrawParticipantRow(const ParticipantRow& p);
  void DrawMutedPanel();
  void DrawFiltersPanel();
  void DrawPatternMenu(const json::Value& pattern);
  void DrawBlockedRolesPanel();
  void DrawModals();
  void DrawCreateRoomModal();
  void DrawMuteModal();
  void DrawFilterModal();
  void DrawConfirmations();
  std::string RoomLabel() const;

 public:
  bool can_edit = false;
  tabkit::ListRead read;
  int section = 0;
  std::string limit = "75";
  std::string selected_room;
  std::string room_search;
  std::string participant_search;
  json::Value rooms;
  json::Value summary;
  json::Value muted;
  json::Value patterns;
  json::Value blocked_roles;
  bool create_room_open = false;
  bool mute_open = false;
  bool filter_editor_open = false;
  bool clear_room_open = false;
  bool delete_room_open = false;
  bool delete_message_open = false;
  bool purge_open = false;
  bool delete_filter_open = false;
  bool unblock_open = false;
  std::string new_room_name;
  std::string new_room_topic;
  std::string mute_key;
  std::string mute_name;
  std::string mute_reason;
  chat::PatternForm filter;
  std::string delete_message_id;
  std::string purge_key;
  std::string purge_name;
  std::string purge_room;
  std::string delete_filter_id;
  std::string unblock_role;
  std::string block_role = "guest";
  std::string custom_role;

 private:
  // Snapshots arrive in the order their requests were sent, or are dropped.
  uint64_t sent_seq_ = 0;
  uint64_t load_seq_ = 0;
  uint64_t applied_seq_ = 0;
  uint64_t roles_seq_ = 0;
  // Requests under way whose controls are busy.
  bool creating_ = false;
  bool muting_ = false;
  bool saving_filter_ = false;
  bool blocking_ = false;
  // Keys whose unmute is under way, each held at most once.
  std::vector<std::string> unmuting_;
  // The prepared rows and what they were read from.
  uint64_t generation_ = 0;
  // Starts different from generation_, which starts at 0, so the first PrepareView always builds.
  uint64_t view_generation_ = UINT64_MAX;
  std::string view_room_;
  std::vector<RoomRow> room_rows_;
  std::vector<MessageRow> message_rows_;
  // Starts at 0, so the first draw measures every message.
  float messages_width_ = 0;
  std::vector<ParticipantRow> participant_rows_;
  std::string view_title_;
  std::string view_subtitle_;
  std::string view_people_subtitle_;
};

// ---- [SECTION] frame ----

void ChatTab::PrepareView() {
  // Rows are rebuilt only when the snapshot or the selected room changed since the last build.
  if (view_generation_ == generation_ && view_room_ == selected_room) return;
  view_generation_ = generation_;
  view_room_ = selected_room;
  room_rows_.clear();
  // Room rows hold every room; the search filter is applied while drawing.
  for (const json::Value& room : rooms.array) {
    room_rows_.push_back({chat::RoomId(room), chat::RoomName(room), chat::RoomListLabel(room)});
  }
  message_rows_.clear();
  participant_rows_.clear();
  const json::Value* room = FindRoomById(selected_room);
  // With no such room the message and participant rows stay empty. The titles are left as they
  // were, but DrawRoomMessages does not draw them without a room.
  if (room == nullptr) return;
  // Falls back to the room's id when its name is empty.
  view_title_ = FirstNonEmpty({room->Get("name").AsString(), selected_room});
  view_subtitle_ = chat::RoomSubtitle(*room);
  view_people_subtitle_ = chat::ParticipantsSubtitle(*room);
  for (const json::Value& m : room->Get("recent_messages").array) {
    // New rows start with height 0, so each one is measured the first time it is drawn.
    message_rows_.push_back({m.Get("id").ToString(), chat::SenderName(m),
                             FormatTime(m.Get("created_at"), true), chat::ReplyLine(m),
                             &m.Get("content").AsString(), chat::IsTrue(m.Get("sender_muted"))});
  }
  for (const json::Value& p : room->Get("participants").array) {
    participant_rows_.push_back({chat::ParticipantKey(p), chat::ParticipantName(p),
                                 chat::ParticipantMeta(p), chat::ParticipantHaystack(p),
                                 chat::IsTrue(p.Get("muted"))});
  }
}

void ChatTab::Draw() {
  const ui::Theme& t = ui::GetTheme();
  DashboardScreen& d = owner();
  // Permission is read again each frame, so the editing controls follow the dashboard's
  // permissions.
  can_edit = d.HasPermission("can_edit_chat");
  PrepareView();

  // 140 is the limit combo's 110 plus the refresh button's 30. Room for "New room" is added only
  // when it is drawn.
  float actions = t.spacing + 140;
  if (can_edit) actions += ui::CalcButtonWidth("New room", 0xE710) + t.spacing;
  DrawListHeader("Chat", chat::SummaryText(summary, rooms), actions);
  // A new limit reloads the chat at once with that limit.
  if (ui::ComboString("##limit", limit, chat::LimitValues(), &chat::LimitLabels(), 110)) Load();
  if (ui::IconButton("refresh", 0xE72C, "Refresh (F5)", ui::kIconDefaultColour, 30)) {
    // Refresh also asks the dashboard to reload its other data before reading the chat again.
    d.ReloadManage({});
    Load();
  }
  if (can_edit && ui::Button("New room", ui::ButtonVariant::Primary, 0xE710, 0, true)) {
    new_room_name.clear();
    new_room_topic.clear();
    create_room_open = true;
  }
  ui::EndRow();
  ui::Spacing(4);

  // The label order gives the section numbers used below: 0 rooms, 1 muted, 2 filters, 3 blocked
  // roles.
  ui::TabBar("sections", chat::SectionLabels(muted, patterns, blocked_roles), section);
  ui::Spacing(8);

  // A failed read again says so above the chat shown before.
  bool retry = false;
  const bool ready = read.Ready("Loading chat...", &retry);
  if (retry) Load();
  // Any section number above 2 draws the blocked roles.
  if (ready && section == 0) {
    DrawRoomList();
  } else if (ready && section == 1) {
    DrawMutedPanel();
  } else if (ready && section == 2) {
    DrawFiltersPanel();
  } else if (ready) {
    DrawBlockedRolesPanel();
  }
  // Modals are drawn even while loading, so a dialog stays open across a reload.
  DrawModals();
}

// ---- [SECTION] rooms ----

void ChatTab::DrawRoomList() {
  // Relative widths of the room list, the messages and the participants.
  static const float kWeights[3] = {0.9f, 2.4f, 1.25f};
  ui::BeginColumns(3, -1, kWeights);

  ui::TextInputOptions search;
  search.placeholder = "Search rooms...";
  search.icon = 0xE721;
  ui::TextInput("##roomsearch", room_search, search);
  ui::Spacing(4);
  bool any = false;
  const RoomRow* clicked = nullptr;
  for (const RoomRow& row : room_rows_) {
    // Rooms are searched case-insensitively by name only.
    if (!room_search.empty() && !ContainsNoCase(row.name, room_search)) continue;
    any = true;
    if (ui::NavItem(row.label, row.id == selected_room, 34, 0xE8F2)) clicked = &row;
  }
  if (!any) ui::Caption("No rooms");
  // The selection changes after the loop because PrepareView clears room_rows_, which clicked
  // points into. The id is copied first, then the rows are rebuilt so this frame draws the new
  // room.
  if (clicked != nullptr) {
    selected_room = clicked->id;
    PrepareView();
  }

  ui::NextColumn();
  const json::Value* room = FindRoomById(selected_room);
  DrawRoomMessages(room);
  ui::NextColumn();
  // The participants column stays empty while no room is selected.
  if (room != nullptr) DrawParticipantsPanel();
  ui::EndColumns();
}

void ChatTab::DrawRoomMessages(const json::Value* room) {
  const ui::Theme& t = ui::GetTheme();
  if (room == nullptr) {
    ui::EmptyState(0xE8F2, "Select a room to view messages", "");
    return;
  }
  // The room with id "global" can be cleared but not deleted.
  const bool global = selected_room == "global";
  float actions = 0;
  if (can_edit) {
    actions = ui::CalcButtonWidth("Clear", 0xE74D);
    if (!global) actions += ui::CalcButtonWidth("Delete room", 0xE74D) + t.spacing;
  }
  ui::BeginRow(48);
  // The title takes the width left after the action buttons and one spacing.
  const Rect title = ui::NextItemRect(ui::AvailableWidth() - (actions + t.spacing), 48);
  ui::TextCut(Vec2{title.x, title.y + 2}, view_title_, title.w, kFontSemibold, t.font_size_title,
              t.text);
  ui::TextCut(Vec2{title.x, title.y + 28}, view_subtitle_, title.w, kFontRegular,
              t.font_size_small, t.text_faint);
  if (can_edit) {
    ui::AlignRight(actions);
    if (ui::Button("Clear", ui::ButtonVariant::Secondary, 0xE74D, 0, true)) {
      clear_room_open = true;
    }
    if (!global && ui::Button("Delete room", ui::ButtonVariant::DangerGhost, 0xE74D, 0, true)) {
      delete_room_open = true;
    }
  }
  ui::EndRow();
  ui::Spacing(4);

  // For example, a viewport 900 high gives 570, and one 500 high gives the floor of 300.
  const float height = std::max(ui::GetViewportSize().y - 330, 300.0f);
  const Rect box = ui::NextItemRect(0, height);
  ui::GetRenderer()->StrokeRoundRect(box, t.border, t.radius_small, 1);
  const Rect view{box.x + 12, box.y + 8, box.w - 14, box.h - 16};
  ui::BeginScrollArea("##msgs", view, true);
  if (message_rows_.empty()) ui::Caption("No messages in this room");
  // Messages out of view take the room they took when last drawn, so that a long room costs
  // only the messages on screen; a new width measures them all again.
  if (ui::AvailableWidth() != messages_width_) {
    messages_width_ = ui::AvailableWidth();
    for (MessageRow& m : message_rows_) m.height = 0;
  }
  for (size_t i = 0; i < message_rows_.size(); ++i) {
    MessageRow& m = message_rows_[i];
    const float top = ui::CurrentLayout()->cursor_y;
    // A measured message lying wholly above or below the view only advances the cursor. For
    // example, with the view from 100 to 500, a message at 20 of height 60 ends at 80 and is
    // skipped.
    if (m.height > 0 && (top + m.height < view.y || top > view.y + view.h)) {
      ui::Spacing(m.height);
      continue;
    }
    // Ids are scoped by position, so each message's delete button is distinct.
    ui::PushIdInt(static_cast<int64_t>(i));
    ui::BeginRow(24);
    ui::TruncatedText("sender", m.sender, m.muted ? t.text_faint : t.text, kFontSemibold, 0);
    if (m.muted) ui::Badge("muted", t.warning, t.warning_soft);
    ui::TextStyled(m.time, t.text_faint, kFontRegular, t.font_size_small);
    if (can_edit) {
      ui::AlignRight(26);
      if (ui::IconButton("del", 0xE74D, "Delete message", t.text_faint, 24)) {
        delete_message_id = m.id;
        delete_message_open = true;
      }
    }
    ui::EndRow();
    if (!m.reply.empty()) ui::TextStyled(m.reply, t.text_faint, kFontRegular, t.font_size_small);
    ui::TextWrapped(*m.content, t.text_muted, t.font_size, kFontRegular);
    ui::Spacing(6);
    ui::PopId();
    // The height is measured from the cursor, including the reply line and trailing spacing.
    m.height = ui::CurrentLayout()->cursor_y - top;
  }
  ui::EndScrollArea();
}

void ChatTab::DrawParticipantsPanel() {
  const ui::Theme& t = ui::GetTheme();
  ui::BeginRow(48);
  const Rect head = ui::NextItemRect(0, 48);
  ui::TextCut(Vec2{head.x, head.y + 2}, "Participants", head.w, kFontSemibold, t.font_size_title,
              t.text);
  ui::TextCut(Vec2{head.x, head.y + 28}, view_people_subtitle_, head.w, kFontRegular,
              t.font_size_small, t.text_faint);
  ui::EndRow();
  ui::Spacing(4);

  ui::TextInputOptions search;
  search.placeholder = "Search participants...";
  search.icon = 0xE721;
  ui::TextInput("##psearch", participant_search, search);
  ui::Spacing(4);

  // Matches the message box height less the search field row, with a floor of 120.
  const float list_height =
      std::max(std::max(ui::GetViewportSize().y - 330, 300.0f) - t.control_height - t.spacing - 4,
               120.0f);
  const Rect box = ui::NextItemRect(0, list_height);
  ui::GetRenderer()->StrokeRoundRect(box, t.border, t.radius_small, 1);
  ui::BeginScrollArea("##parts", Rect{box.x + 1, box.y + 4, box.w - 2, box.h - 8}, true);
  // The search text is trimmed, so spaces alone match every participant.
  const std::string needle = Trim(participant_search);
  bool any = false;
  for (size_t i = 0; i < participant_rows_.size(); ++i) {
    const ParticipantRow& p = participant_rows_[i];
    if (!needle.empty() && !ContainsNoCase(p.haystack, needle)) continue;
    any = true;
    // Scoped by the participant, not the position: a reload must not hand its menu to another.
    ui::PushId(p.key);
    DrawParticipantRow(p);
    ui::PopId();
  }
  if (!any) {
    ui::Spacing(10);
    ui::Indent(12);
    // An empty room and a search with no match are told apart.
    ui::Caption(participant_rows_.empty() ? "No participants yet" : "No matching participants");
    ui::Indent(-12);
  }
  ui::EndScrollArea();
}

void ChatTab::DrawParticipantRow(const ParticipantRow& p) {
  const ui::Theme& t = ui::GetTheme();
  const Rect row = ui::NextItemRect(0, 48);
  if (ui::MouseInRect(row)) ui::GetRenderer()->FillRoundRect(row, t.surface_hover, t.radius_small);
  // Lays out the row inside a 10-pixel left inset and 6 right, so the hover fill frames the
  // contents.
  ui::PushLayout(Rect{row.x + 10, row.y, row.w - 16, 48});
  ui::BeginRow(48);
  ui::AvatarInitials(ui::NextItemRect(30, 30), p.name);
  // Leaves room for the menu button at the right only when it is drawn.
  const Rect area = ui::NextItemRect(can_edit ? -(t.spacing + 28) : 0, 48);
  const Color name_colour = p.muted ? t.text_faint : t.text;
  const float drawn =
      ui::TextCut(Vec2{area.x, area.y + 6}, p.name, area.w, kFontMedium, t.font_size, name_colour);
  bool hovered = false;
  // Only the drawn width of the name is clickable and underlined on hover.
  if (ui::ClickArea("name", Rect{area.x, area.y + 6, drawn, 20}, &hovered, true)) {
    ui::CopyToClipboard(p.name, "Copied " + p.name);
  }
  if (hovered) {
    ui::SetTooltip("Click to copy");
    ui::GetRenderer()->FillRoundRect(Rect{area.x, area.y + 6 + 19, drawn, 1}, t.text_faint, 0);
  }
  ui::TextCut(Vec2{area.x, area.y + 27}, p.meta, area.w, kFontRegular, t.font_size_small,
              p.muted ? t.warning : t.text_faint);
  if (can_edit) {
    if (ui::IconButton("menu", 0xE712, "Actions", t.text_muted, 28)) ui::OpenPopup("pmenu");
    if (ui::BeginPopup("pmenu", 200, 340)) {
      if (ui::MenuItem("Copy name", 0xE8C8, false, true)) {
        ui::CopyToClipboard(p.name, "Copied " + p.name);
      }
      // Mute or Unmute is offered according to the participant's muted flag.
      if (!p.muted && ui::MenuItem("Mute", 0xE74F, false, true)) {
        mute_key = p.key;
        mute_name = p.name;
        mute_reason.clear();
        mute_open = true;
      }
      if (p.muted && ui::MenuItem("Unmute", 0xE767, false, true)) Unmute(p.key, p.name);
      ui::Separator();
      if (ui::MenuItem("Purge messages", 0xE74D, true, true)) {
        purge_key = p.key;
        purge_name = p.name;
        // Purging from a room's participant scopes the purge to that room. The muted list clears
        // purge_room instead, which purges in every room.
        purge_room = selected_room;
        purge_open = true;
      }
      ui::EndPopup();
    }
  }
  ui::EndRow();
  ui::PopLayout(false);
}

// ---- [SECTION] moderation ----

void ChatTab::DrawMutedPanel() {
  const ui::Theme& t = ui::GetTheme();
  if (muted.Empty()) {
    ui::EmptyState(0xE74F, "No muted participants", "");
    return;
  }
  for (size_t i = 0; i < muted.array.size(); ++i) {
    const json::Value& entry = muted.array[i];
    const std::string name = chat::MutedName(entry);
    // The key is read as text from "key" directly, without ParticipantKey's fallback.
    const std::string key = entry.Get("key").AsString();
    const std::string reason = chat::MutedReason(entry);
    ui::PushIdInt(static_cast<int64_t>(i));
    ui::BeginCard("muted", 0, 10);
    ui::BeginRow(30);
    ui::TruncatedText("name", name, t.text, kFontMedium, 0);
    if (!reason.empty()) ui::TextStyled(kQuote + reason + kQuote, t.text_muted, kFontRegular, 0);
    const json::Value& at = entry.Get("muted_at");
    if (at.kind != json::Kind::Null) {
      ui::TextStyled(FormatTime(at, true), t.text_faint, kFontRegular, t.font_size_small);
    }
    if (can_edit) {
      // While an unmute for this key is under way, its button is disabled.
      const bool busy = std::find(unmuting_.begin(), unmuting_.end(), key) != unmuting_.end();
      ui::AlignRight(ui::CalcButtonWidth("Unmute", 0xE767) + ui::CalcButtonWidth("Purge", 0xE74D) +
                     t.spacing);
      if (ui::Button("Unmute", ui::ButtonVariant::Secondary, 0xE767, 0, !busy)) Unmute(key, name);
      if (ui::Button("Purge", ui::ButtonVariant::DangerGhost, 0xE74D, 0, true)) {
        purge_key = key;
        purge_name = name;
        purge_room.clear();
        purge_open = true;
      }
    }
    ui::EndRow();
    ui::EndCard();
    ui::Spacing(4);
    ui::PopId();
  }
}

void ChatTab::DrawFiltersPanel() {
  const ui::Theme& t = ui::GetTheme();
  if (can_edit) {
    ui::BeginRow(t.button_height);
    if (ui::Button("Add blocked pattern", ui::ButtonVariant::Primary, 0xE710, 0, true)) {
      // A fresh form means an empty key, so the save is a POST with flags "i".
      filter = chat::PatternForm{};
      filter_editor_open = true;
    }
    ui::EndRow();
    ui::Spacing(6);
  }
  if (patterns.Empty()) {
    ui::EmptyState(0xE71C, "No blocked patterns", "");
    return;
  }
  static const std::vector<ui::TableColumn> kColumns = {
      {"Pattern", -3}, {"Status", 100}, {"Notes", -2}, {"", 56}};
  const int32_t n = static_cast<int32_t>(patterns.array.size());
  // The table height is 44 per row plus 40, capped at 480. For example, 3 patterns give 172, and
  // 11 or more give 480.
  ui::BeginTable("filters", kColumns, n, std::min(static_cast<float>(n) * 44 + 40, 480.0f), 0);
  int32_t r = 0;
  while (ui::TableNextRow(&r)) {
    const json::Value& pattern = patterns.array[static_cast<size_t>(r)];
    // Rows are keyed by pattern, so an open row menu follows its pattern when the list changes.
    ui::TableRowKey(chat::PatternKey(pattern));
    ui::TableNextColumn();
    ui::TableCellMono(chat::PatternShown(pattern), t.text);
    ui::TableNextColumn();
    DrawStatusBadge(chat::PatternActive(pattern) ? "active" : "disabled");
    ui::TableNextColumn();
    ui::TableCell(pattern.Get("notes").AsString(), t.text_muted, kFontRegular);
    ui::TableNextColumn();
    // Without edit rights the actions cell stays empty.
    if (!can_edit) continue;
    if (ui::IconButton("menu", 0xE712, "Actions", ui::kIconDefaultColour, 30)) {
      ui::OpenPopup("rowmenu");
    }
    if (ui::BeginPopup("rowmenu", 180, 340)) {
      DrawPatternMenu(pattern);
      ui::EndPopup();
    }
  }
  ui::EndTable();
}

void ChatTab::DrawPatternMenu(const json::Value& pattern) {
  const bool active = chat::PatternActive(pattern);
  const std::string key = chat::PatternKey(pattern);
  // The menu offers the opposite of the pattern's current state and sends that state.
  if (active ? ui::MenuItem("Disable", 0xED1A, false, true)
             : ui::MenuItem("Enable", 0xE890, false, true)) {
    Change(chat::SetPatternActive(limit, key, !active),
           Done(active ? "Filter disabled" : "Filter enabled"));
  }
  if (ui::MenuItem("Edit", 0xE70F, false, true)) {
    // The form takes the pattern's texts, key and record, so the editor opens as an edit.
    filter = chat::PatternFormOf(pattern);
    filter_editor_open = true;
  }
  ui::Separator();
  if (ui::MenuItem("Delete", 0xE74D, true, true)) {
    delete_filter_id = key;
    delete_filter_open = true;
  }
}

void ChatTab::DrawBlockedRolesPanel() {
  const ui::Theme& t = ui::GetTheme();
  if (can_edit) {
    ui::BeginRow(t.control_height);
    ui::ComboString("##role", block_role, chat::RoleValues(), &chat::RoleLabels(), 180);
    // The text field appears only for the custom choice, whose value is "__custom".
    if (block_role == "__custom") {
      ui::TextInputOptions options;
      options.placeholder = "role name";
      options.width = 200;
      ui::TextInput("##custom", custom_role, options);
    }
    if (ui::Button(blocking_ ? "Blocking..." : "Block role", ui::ButtonVariant::Primary, 0xE733, 0,
                   !blocking_)) {
      const std::string role = chat::PickedRole(block_role, custom_role);
      // A custom choice with blank text names no role, so nothing is sent.
      if (role.empty()) {
        ui::ShowToast("Select or enter a role", ui::kToastError, kToastSeconds);
      } else {
        blocking_ = true;
        Change(chat::BlockRole(limit, role),
               [this, done = Done("Blocked role: " + role)](const ApiResult& result) {
                 blocking_ = false;
                 // The typed role stays for a retry until the service has taken it.
                 if (result.ok) custom_role.clear();
                 done(result);
               });
      }
    }
    ui::EndRow();
    ui::Spacing(8);
  }
  if (blocked_roles.Empty()) {
    ui::Caption("No blocked roles");
    return;
  }
  for (size_t i = 0; i < blocked_roles.array.size(); ++i) {
    // Roles go through ToString, so a role sent as a non-string value still shows as text.
    const std::string role = blocked_roles.array[i].ToString();
    ui::PushIdInt(static_cast<int64_t>(i));
    ui::BeginRow(30);
    ui::Badge(role, t.text, t.hover_overlay);
    if (can_edit && ui::IconButton("rm", 0xE711, "Unblock", ui::kIconDefaultColour, 26)) {
      unblock_role = role;
      unblock_open = true;
    }
    ui::EndRow();
    ui::PopId();
  }
}

// ---- [SECTION] modals ----

void ChatTab::DrawModals() {
  DrawCreateRoomModal();
  DrawMuteModal();
  DrawFilterModal();
  DrawConfirmations();
}

// The three dialogs stay open until the service answers, so that a refusal keeps what was typed
// for another try; their main button is busy meanwhile.
void ChatTab::DrawCreateRoomModal() {
  // BeginModal returns false while the dialog is closed, and then nothing is drawn.
  if (!ui::BeginModal("newroom", "Create room", &create_room_open, 460)) return;
  ui::TextInputOptions name;
  name.autofocus = true;
  ui::TextField("Room name", new_room_name, name);
  ui::TextField("Topic (optional)", new_room_topic, {});
  ui::BeginModalFooter();
  if (ui::ModalFooterButton(creating_ ? "Creating..." : "Create", ui::ButtonVariant::Primary,
                            !creating_)) {
    // A name of only spaces counts as empty, since CreateRoom would send it trimmed.
    if (Trim(new_room_name).empty()) {
      ui::ShowToast("Room name is required", ui::kToastError, kToastSeconds);
    } else {
      creating_ = true;
      Change(chat::CreateRoom(limit, new_room_name, new_room_topic),
             [this, done = Done("Room created")](const ApiResult& result) {
               creating_ = false;
               if (result.ok) {
                 create_room_open = false;
                 // The new room is selected before done runs Finish. KeepSelection then keeps it
                 // if the snapshot brought it.
                 const std::string id = result.data.Get("room_id").ToString();
                 if (!id.empty()) selected_room = id;
               }
               done(result);
             });
    }
  }
  if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) {
    create_room_open = false;
  }
  ui::EndModalFooter();
  ui::EndModal();
}

void ChatTab::DrawMuteModal() {
  if (!ui::BeginModal("mute", "Mute " + (kQuote + mute_name + kQuote), &mute_open, 460)) return;
  ui::TextInputOptions reason;
  reason.autofocus = true;
  ui::TextField("Reason (optional)", mute_reason, reason);
  ui::BeginModalFooter();
  if (ui::ModalFooterButton(muting_ ? "Muting..." : "Mute", ui::ButtonVariant::Danger, !muting_)) {
    muting_ = true;
    // The mute is scoped to the room selected now, which need not be the one where the menu was
    // opened.
    Change(chat::Mute(limit, mute_key, mute_reason, selected_room),
           [this, done = Done("Muted " + mute_name)](const ApiResult& result) {
             muting_ = false;
             if (result.ok) mute_open = false;
             done(result);
           });
  }
  if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) mute_open = false;
  ui::EndModalFooter();
  ui::EndModal();
}

void ChatTab::DrawFilterModal() {
  // The title depends on the key: empty for a new pattern, set for an edit.
  const char* title = filter.key.empty() ? "Add blocked pattern" : "Edit blocked pattern";
  if (!ui::BeginModal("filter", title, &filter_editor_open, 520)) return;
  ui::TextInputOptions pattern;
  pattern.placeholder = "e.g. bad\\s*word";
  pattern.monospace = true;
  pattern.autofocus = true;
  // A text not read is neither shown nor sent: the service keeps it.
  if (filter.pattern_read) ui::TextField("Pattern (regular expression)", filter.pattern, pattern);
  ui::TextInputOptions flags;
  flags.placeholder = "i";
  flags.monospace = true;
  if (filter.flags_read) ui::TextField("Flags", filter.flags, flags);
  if (filter.notes_read) ui::TextField("Notes (optional)", filter.notes, {});
  ui::BeginModalFooter();
  if (ui::ModalFooterButton(saving_filter_ ? "Saving..." : "Save", ui::ButtonVariant::Primary,
                            !saving_filter_)) {
    // A pattern that could not be read is not shown, so its emptiness is not checked.
    if (filter.pattern_read && Trim(filter.pattern).empty()) {
      ui::ShowToast("Pattern is required", ui::kToastError, kToastSeconds);
    } else {
      saving_filter_ = true;
      const chat::Request request = chat::SavePattern(limit, filter);
      // The number is taken here rather than through Done, since the handler also needs it for
      // HoldSavedPattern.
      const uint64_t seq = ++sent_seq_;
      // The key and sent body are copied, because the form can be reset before the answer arrives.
      Change(request, [this, seq, key = filter.key, sent = request.body](const ApiResult& result) {
        saving_filter_ = false;
        if (result.ok) {
          filter_editor_open = false;
          // Holding comes before Finish, so a Load that Finish starts gets a newer number than the
          // held pattern.
          HoldSavedPattern(key, sent, result, seq);
        }
        Finish(result, "Chat filter saved", seq);
      });
    }
  }
  if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) {
    filter_editor_open = false;
  }
  ui::EndModalFooter();
  ui::EndModal();
}

std::string ChatTab::RoomLabel() const {
  const json::Value* room = FindRoomById(selected_room);
  // Falls back to the bare selected id when the room is gone or has no name.
  return room ? FirstNonEmpty({room->Get("name").AsString(), selected_room}) : selected_room;
}

void ChatTab::DrawConfirmations() {
  const std::string q = kQuote;
  if (clear_room_open &&
      ui::ConfirmModal("clear", &clear_room_open, "Clear chat room",
                       "Clear all messages in " + q + RoomLabel() + q + "?", "Clear", true,
                       "") == 1) {
    // Takes its own number rather than using Done, because the toast text is built from the
    // reply's "removed_count".
    const uint64_t seq = ++sent_seq_;
    Change(chat::ClearRoom(limit, selected_room), [this, seq](const ApiResult& result) {
      const std::string text =
          result.ok ? StrFormat("Cleared %lld messages",
                                static_cast<long long>(result.data.Get("removed_count").AsInt(0)))
                    : std::string();
      Finish(result, text, seq);
    });
  }
  if (delete_room_open &&
      ui::ConfirmModal("delroom", &delete_room_open, "Delete chat room",
                       "Permanently delete room " + q + RoomLabel() + q + " and all its messages?",
                       "Delete", true, "") == 1) {
    // The selection moves on only once the service has deleted the room.
    const std::string id = selected_room;
    Change(chat::DeleteRoom(limit, id), [this, id, done = Done("Room deleted")](
                                            const ApiResult& result) {
      if (result.ok && selected_room == id) selected_room.clear();
      done(result);
    });
  }
  if (delete_message_open &&
      ui::ConfirmModal("delmsg", &delete_message_open, "Delete message",
                       "Delete message #" + delete_message_id + "?", "Delete", true, "") == 1) {
    // The message is deleted in the room selected when the confirmation is accepted.
    Change(chat::DeleteMessage(limit, selected_room, delete_message_id), Done("Message deleted"));
  }
  if (purge_open) {
    std::string message = "Delete all messages from " + q + purge_name + q;
    // Only a purge scoped to a room names it in the question.
    if (!purge_room.empty()) message += " in " + purge_room;
    message += "?";
    if (ui::ConfirmModal("purge", &purge_open, "Purge messages", message, "Purge", true, "") ==
        1) {
      Change(chat::Purge(limit, purge_key, purge_room), Done("Purged messages from " + purge_name));
    }
  }
  if (delete_filter_open &&
      ui::ConfirmModal("delfilter", &delete_filter_open, "Delete filter",
                       "Delete this chat filter?", "Delete", true, "") == 1) {
    Change(chat::DeletePattern(limit, delete_filter_id), Done("Filter deleted"));
  }
  if (unblock_open &&
      ui::ConfirmModal("unblock", &unblock_open, "Remove blocked role",
                       "Unblock " + q + unblock_role + q + " from chat?", "Unblock", false,
                       "") == 1) {
    // The role is read when sending; the handler's toast text is fixed now.
    Change(chat::UnblockRole(limit, unblock_role), Done("Unblocked role: " + unblock_role));
  }
}

// Selects the section, then opens the named dialog with the first matching room, message,
// participant, pattern or role, as a click would. It returns false when that dialog has nothing to
// act on or the name is unknown.
bool ChatTab::ShowSection(int which, std::string_view dialog) {
  section = which;
  const json::Value* room = FindRoomById(selected_room);
  // An empty dialog name only switches the section.
  if (dialog.empty()) return true;
  if (dialog == "newroom") {
    create_room_open = true;
    return true;
  }
  if (dialog == "filter") {
    filter_editor_open = true;
    return true;
  }
  if (dialog == "clear" || dialog == "delroom") {
    // Clearing or deleting needs a selected room.
    if (room == nullptr) return false;
    (dialog == "clear" ? clear_room_open : delete_room_open) = true;
    return true;
  }
  if (dialog == "mute" || dialog == "purge" || dialog == "delmsg") {
    // The rows must match the current selection before the first message or participant is read.
    PrepareView();
    if (dialog == "delmsg") {
      if (message_rows_.empty()) return false;
      delete_message_id = message_rows_.front().id;
      delete_message_open = true;
      return true;
    }
    if (participant_rows_.empty()) return false;
    const ParticipantRow& p = participant_rows_.front();
    if (dialog == "mute") {
      mute_key = p.key;
      mute_name = p.name;
      mute_open = true;
    } else {
      purge_key = p.key;
      purge_name = p.name;
      purge_room = selected_room;
      purge_open = true;
    }
    return true;
  }
  if (dialog == "delfilter" && !patterns.Empty()) {
    delete_filter_id = chat::PatternKey(patterns.At(0));
    delete_filter_open = true;
    return true;
  }
  if (dialog == "unblock" && !blocked_roles.Empty()) {
    unblock_role = blocked_roles.At(0).ToString();
    unblock_open = true;
    return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<Tab> MakeChatTab(DashboardScreen& owner) {
  return std::make_unique<ChatTab>(owner);
}

bool ShowChatSection(Tab& tab, int section, std::string_view dialog) {
  // Any other kind of tab gives false instead of a section.
  auto* chat_tab = dynamic_cast<ChatTab*>(&tab);
  return chat_tab != nullptr && chat_tab->ShowSection(section, dialog);
}
