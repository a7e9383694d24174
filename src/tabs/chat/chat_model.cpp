/*
 * Checks the service's chat reply as a Snapshot and derives the texts of rooms, messages,
 * participants and moderation entries from their JSON members, mostly through FirstNonEmpty
 * fallback chains. It also builds each chat request as plain data. Query and Body set the method
 * and path and add either a "limit" query pair or an empty Object body, and Segment
 * percent-encodes identifiers placed in a path. No function here keeps state: the tab calls
 * TakeSnapshot on each reply and the text functions when it rebuilds its rows.
 */
#include "tabs/chat/chat_model.h"

#include <cstdlib>
#include <utility>

#include "core/text.h"
#include "screens/tab_kit/list_read.h"
#include "screens/tab_kit/patch_body.h"
#include "screens/tab_kit/record_read.h"
#include "ui/composites.h"
#include "ui/time_format.h"

namespace chat {

namespace {

// Separator placed between the parts of the summary, room subtitle, participant meta and
// participants subtitle.
constexpr const char* kDot = "  \xC2\xB7  ";

// Only Null counts as missing, so false, 0 or an empty string is still present.
bool Present(const json::Value& value) { return value.kind != json::Kind::Null; }

// Percent-encoding keeps a room id, key or role that holds a slash or space in one path segment.
std::string Segment(std::string_view text) { return UrlEncode(text); }

// For GET and DELETE: the limit goes out as the text the picker holds, unlike the bodies, which
// carry LimitNumber.
Request Query(const char* method, std::string path, std::string_view limit) {
  Request r;
  r.method = method;
  r.path = std::move(path);
  r.query.emplace_back("limit", std::string(limit));
  return r;
}

// Starts the body as an empty Object so that later Set calls have an object to fill.
Request Body(const char* method, std::string path) {
  Request r;
  r.method = method;
  r.path = std::move(path);
  r.body = json::Value::Object();
  return r;
}

}  // namespace

// ---- The snapshot ----

std::optional<Snapshot> TakeSnapshot(const json::Value& body) {
  // A reply that wraps the snapshot in an Object "chat" is unwrapped; a "chat" of any other kind,
  // or none, means the body itself is read.
  const json::Value& wrapped = body.Get("chat");
  const json::Value& root = wrapped.kind == json::Kind::Object ? wrapped : body;
  Snapshot s;
  s.rooms = root.Get("rooms");
  s.summary = root.Get("summary");
  s.muted = root.Get("muted_participants");
  s.patterns = root.Get("blocked_patterns");
  s.blocked_roles = root.Get("blocked_roles");
  // The summary is not checked: SummaryText reads it with defaults. Each of the four lists must be
  // an array, or there is no snapshot.
  for (const json::Value* list : {&s.rooms, &s.muted, &s.patterns, &s.blocked_roles}) {
    if (list->kind != json::Kind::Array) return std::nullopt;
  }
  // A room may leave out its messages or participants, but one holding either as something other
  // than a list rejects the whole snapshot.
  for (const json::Value& room : s.rooms.array) {
    if (!tabkit::ListOrLeftOut(room, "recent_messages") ||
        !tabkit::ListOrLeftOut(room, "participants")) {
      return std::nullopt;
    }
  }
  return s;
}

// Ids are compared as text, so an id sent as the number 7 matches "7". The pointer points into
// rooms and is valid only while rooms is not replaced.
const json::Value* FindRoomById(const json::Value& rooms, std::string_view id) {
  for (size_t i = 0; i < rooms.Size(); ++i) {
    if (rooms.At(i).Get("id").ToString() == id) return &rooms.At(i);
  }
  return nullptr;
}

// Rooms [a, b] keep "b"; after b is deleted, rooms [a, c] give "a"; no rooms give an empty
// selection.
std::string KeepSelection(const json::Value& rooms, const std::string& selected) {
  if (!selected.empty() && FindRoomById(rooms, selected)) return selected;
  return rooms.Empty() ? std::string() : RoomId(rooms.At(0));
}

std::string SummaryText(const json::Value& summary, const json::Value& rooms) {
  // A snapshot always brings its rooms (an empty array at least): until then nothing is counted.
  if (rooms.kind != json::Kind::Array) return {};
  // A missing total reads as 0, while a missing room count falls back to the number of rooms in
  // the array.
  const long long total = summary.Get("total_messages").AsInt(0);
  const long long count = summary.Get("room_count").AsInt(static_cast<int64_t>(rooms.Size()));
  std::string text = StrFormat("Total messages: %lld%sRooms: %lld", total, kDot, count);
  const long long people = summary.Get("unique_participants").AsInt(0);
  // A participant count of 0, or none sent, leaves that part out.
  if (people != 0) text += StrFormat("%sParticipants: %lld", kDot, people);
  return text;
}

std::vector<std::string> SectionLabels(const json::Value& muted, const json::Value& patterns,
                                       const json::Value& blocked_roles) {
  // A list not read yet has no count to show.
  auto label = [](const char* name, const json::Value& list) {
    // For example, a muted list of 2 entries gives "Muted (2)".
    if (list.kind != json::Kind::Array) return std::string(name);
    return StrFormat("%s (%zu)", name, list.array.size());
  };
  return {"Rooms", label("Muted", muted), label("Filters", patterns),
          label("Blocked roles", blocked_roles)};
}

bool IsTrue(const json::Value& value) { return value.kind == json::Kind::Bool && value.boolean; }

// ---- Rooms and messages ----

std::string RoomId(const json::Value& room) { return room.Get("id").ToString(); }

std::string RoomName(const json::Value& room) {
  // FirstNonEmpty takes the first non-empty text, so a room with an empty name shows its id.
  return FirstNonEmpty({room.Get("name").AsString(), RoomId(room)});
}

int64_t RoomMessageCount(const json::Value& room) {
  // A room holding 3 recent messages but "message_count" 120 shows 120; without the member it
  // shows 3.
  return room.Get("message_count").AsInt(static_cast<int64_t>(room.Get("recent_messages").Size()));
}

std::string RoomListLabel(const json::Value& room) {
  // The "##" and id at the end keep the labels of two rooms with the same name and count
  // different.
  return RoomName(room) + "  (" + std::to_string(RoomMessageCount(room)) + ")##" + RoomId(room);
}

std::string RoomSubtitle(const json::Value& room) {
  const json::Value& latest = room.Get("latest_message_at");
  // Without a latest message time, the kNoTimeText placeholder is shown instead.
  const std::string last = Present(latest) ? FormatTime(latest, true) : std::string(kNoTimeText);
  return StrFormat("%lld messages%sLast activity: %s",
                   static_cast<long long>(RoomMessageCount(room)), kDot, last.c_str());
}

std::string SenderName(const json::Value& message) {
  // Falls back from the sender's display name to the username, then the message's participant key,
  // then "Unknown".
  const json::Value& sender = message.Get("sender");
  return FirstNonEmpty({sender.Get("display_name").AsString(), sender.Get("username").AsString(),
                        message.Get("participant_key").AsString(), "Unknown"});
}

std::string ReplyLine(const json::Value& message) {
  const json::Value& reply = message.Get("reply_to");
  if (reply.kind != json::Kind::Object) return {};
  // A reply without an author is shown as "@unknown"; the preview is added only when it is not
  // empty.
  std::string line = "replying to @" + FirstNonEmpty({reply.Get("author").AsString(), "unknown"});
  const std::string& preview = reply.Get("preview").AsString();
  if (!preview.empty()) line += ": " + preview;
  return line;
}

// ---- Participants ----

std::string ParticipantKey(const json::Value& participant) {
  // "public_id" goes through ToString, so a numeric id still gives a key.
  return FirstNonEmpty(
      {participant.Get("key").AsString(), participant.Get("public_id").ToString()});
}

std::string ParticipantName(const json::Value& participant) {
  return FirstNonEmpty({participant.Get("display_name").AsString(),
                        participant.Get("username").AsString(), ParticipantKey(participant)});
}

std::string ParticipantMeta(const json::Value& participant) {
  std::vector<std::string> parts;
  const long long n = participant.Get("message_count").AsInt(0);
  // Plural by count: 1 gives "1 msg" and 3 gives "3 msgs". A count of 0, or none sent, is left
  // out.
  if (n != 0) parts.push_back(StrFormat("%lld msg%s", n, n == 1 ? "" : "s"));
  const json::Value& last = participant.Get("last_message_at");
  if (Present(last)) parts.push_back(FormatTime(last, true));
  if (IsTrue(participant.Get("muted"))) parts.emplace_back("Muted");
  return JoinStrings(parts, kDot);
}

// Joined with spaces and searched case-insensitively by the participants panel.
std::string ParticipantHaystack(const json::Value& participant) {
  return ParticipantName(participant) + " " + participant.Get("username").AsString() + " " +
         ParticipantKey(participant);
}

std::string ParticipantsSubtitle(const json::Value& room) {
  const json::Value& list = room.Get("participants");
  const size_t listed = list.Size();
  const long long total = room.Get("participant_count").AsInt(static_cast<int64_t>(listed));
  // 5 listed of 5 gives "5 total"; 20 listed of 134 gives "134 total" and "20 most recent". A
  // missing count defaults to the number listed, which takes the first branch.
  if (static_cast<long long>(listed) >= total) return StrFormat("%lld total", total);
  return StrFormat("%lld total%s%zu most recent", total, kDot, listed);
}

// ---- Moderation lists ----

std::string MutedName(const json::Value& entry) {
  return FirstNonEmpty({entry.Get("label").AsString(), entry.Get("display_name").AsString(),
                        entry.Get("username").AsString(), entry.Get("key").AsString()});
}

std::string MutedReason(const json::Value& entry) {
  return FirstNonEmpty({entry.Get("reason").AsString(), entry.Get("mute_reason").AsString()});
}

std::string PatternKey(const json::Value& pattern) {
  return FirstNonEmpty({pattern.Get("id").ToString(), pattern.Get("pattern").AsString()});
}

bool PatternActive(const json::Value& pattern) {
  const json::Value& active = pattern.Get("active");
  // Only a JSON false disables the pattern.
  return active.kind != json::Kind::Bool || active.boolean;
}

std::string PatternShown(const json::Value& pattern) {
  // Empty flags still give the closing slash, as in "/spam/".
  return "/" + pattern.Get("pattern").AsString() + "/" + pattern.Get("flags").AsString();
}

std::string PickedRole(std::string_view picker, std::string_view custom) {
  // "__custom" is the picker value that stands for the typed text, so "  Admin " becomes "admin".
  // An empty custom text gives an empty role, which the tab refuses.
  if (picker != "__custom") return std::string(picker);
  return ToLower(Trim(custom));
}

const std::vector<std::string>& RoleValues() {
  // Parallel to RoleLabels: the value at index i is shown with the label at index i, so both lists
  // must keep the same order and length.
  static const std::vector<std::string> kValues = {"guest", "member", "moderator", "__custom"};
  return kValues;
}

const std::vector<std::string>& RoleLabels() {
  static const std::vector<std::string> kLabels = {"guest", "member", "moderator", "Custom..."};
  return kLabels;
}

const std::vector<std::string>& LimitValues() {
  // Parallel to LimitLabels, index by index; LimitNumber's fallback of 75 is one of these values.
  static const std::vector<std::string> kValues = {"25", "50", "75", "100", "150", "200"};
  return kValues;
}

const std::vector<std::string>& LimitLabels() {
  static const std::vector<std::string> kLabels = {"25 msgs",  "50 msgs",  "75 msgs",
                                                   "100 msgs", "150 msgs", "200 msgs"};
  return kLabels;
}

// ---- Requests ----

int64_t LimitNumber(std::string_view limit) {
  const std::string text(limit);
  char* end = nullptr;
  const long long n = std::strtoll(text.c_str(), &end, 10);
  // "50" gives 50. "", "12x", "0" and "-5" all give 75, because the whole text must be read and
  // the number must be 1 or more.
  if (text.empty() || end != text.c_str() + text.size() || n < 1) return 75;
  return n;
}

Request LoadChat(std::string_view limit) { return Query("GET", "/chat", limit); }

Request CreateRoom(std::string_view limit, std::string_view name, std::string_view topic) {
  // The name is trimmed here but not checked: the create dialog refuses an empty name before
  // calling this.
  Request r = Body("POST", "/chat/rooms");
  r.body.Set("name", Trim(name));
  const std::string t = Trim(topic);
  if (!t.empty()) r.body.Set("topic", t);
  r.body.Set("limit", LimitNumber(limit));
  return r;
}

Request DeleteRoom(std::string_view limit, std::string_view room) {
  return Query("DELETE", "/chat/rooms/" + Segment(room), limit);
}

Request ClearRoom(std::string_view limit, std::string_view room) {
  Request r;
  r.method = "DELETE";
  r.path = "/chat/messages";
  // The room goes in the query, not the path, so it is not percent-encoded here.
  r.query = {{"room", std::string(room)}, {"limit", std::string(limit)}};
  return r;
}

Request DeleteMessage(std::string_view limit, std::string_view room, std::string_view message) {
  // Reuses ClearRoom's query. For example, room "r1" and message 42 give DELETE
  // "/chat/messages/42" with room=r1 and the limit.
  Request r = ClearRoom(limit, room);
  r.path += "/" + Segment(message);
  return r;
}

Request Mute(std::string_view limit, std::string_view key, std::string_view reason,
             std::string_view room) {
  Request r = Body("POST", "/chat/participants/" + Segment(key) + "/mute");
  r.body.Set("limit", LimitNumber(limit));
  const std::string why = Trim(reason);
  if (!why.empty()) r.body.Set("reason", why);
  // The room is sent untrimmed as the tab holds it; an empty room leaves the mute unscoped.
  if (!room.empty()) r.body.Set("room", std::string(room));
  return r;
}

Request Unmute(std::string_view limit, std::string_view key) {
  return Query("DELETE", "/chat/participants/" + Segment(key) + "/mute", limit);
}

Request Purge(std::string_view limit, std::string_view key, std::string_view room) {
  // The room pair follows the limit, and only when a room is given.
  Request r = Query("DELETE", "/chat/participants/" + Segment(key) + "/messages", limit);
  if (!room.empty()) r.query.emplace_back("room", std::string(room));
  return r;
}

PatternForm PatternFormOf(const json::Value& pattern) {
  PatternForm form;
  // Text gives a member's text. Read says whether that member was text, or was left out or null,
  // so that a pattern held as a number is never shown or sent.
  tabkit::MemberReader in(pattern);
  form.key = PatternKey(pattern);
  form.pattern = in.Text("pattern");
  form.flags = in.Text("flags");
  form.notes = in.Text("notes");
  form.pattern_read = in.Read("pattern");
  form.flags_read = in.Read("flags");
  form.notes_read = in.Read("notes");
  // The record is kept so that SavePattern can rebuild what the editor first showed and send only
  // what changed.
  form.record = pattern;
  return form;
}

Request SavePattern(std::string_view limit, const PatternForm& form) {
  // An empty key means a new pattern, which is POSTed to the collection; an edit is PATCHed at its
  // own path.
  const bool adding = form.key.empty();
  Request r = adding ? Body("POST", "/chat/filters")
                     : Body("PATCH", "/chat/filters/" + Segment(form.key));
  // For a new pattern the baseline is a default form, whose flags are "i".
  const PatternForm shown = adding ? PatternForm{} : PatternFormOf(form.record);
  // SaveBody is given whether this is an edit. New adds "active" only for a new pattern, so an
  // edit leaves its state as the service holds it, and Always sends the limit either way.
  tabkit::SaveBody body(!adding);
  if (form.pattern_read) body.Set("pattern", form.pattern, shown.pattern, Trim(form.pattern));
  if (form.flags_read) body.Set("flags", form.flags, shown.flags, Trim(form.flags));
  body.New("active", true);
  body.Always("limit", LimitNumber(limit));
  // An edit carries its notes cleared too: left out, the service would keep the old ones.
  const std::string n = Trim(form.notes);
  // A new pattern sends notes only when they are not empty. An edit passes notes to Set even when
  // cleared, so clearing them sends an empty text.
  if (form.notes_read && (!adding || !n.empty())) body.Set("notes", form.notes, shown.notes, n);
  r.body = body.Take();
  return r;
}

Request SetPatternActive(std::string_view limit, std::string_view key, bool active) {
  Request r = Body("PATCH", "/chat/filters/" + Segment(key));
  // Sets the state explicitly, unlike SavePattern, which never changes it on an edit.
  r.body.Set("active", active);
  r.body.Set("limit", LimitNumber(limit));
  return r;
}

Request DeletePattern(std::string_view limit, std::string_view key) {
  return Query("DELETE", "/chat/filters/" + Segment(key), limit);
}

Request BlockRole(std::string_view limit, std::string_view role) {
  Request r = Body("POST", "/chat/blocked-roles");
  // The role is sent as given: PickedRole has already trimmed and lower-cased a custom one.
  r.body.Set("role", std::string(role));
  r.body.Set("limit", LimitNumber(limit));
  return r;
}

Request UnblockRole(std::string_view limit, std::string_view role) {
  return Query("DELETE", "/chat/blocked-roles/" + Segment(role), limit);
}

}  // namespace chat
