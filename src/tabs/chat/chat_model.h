// What the Chat tab reads from the service's chat snapshot and what it sends back: taking a
// snapshot over, the texts of rooms, messages, participants, mutes and patterns, and every request
// as plain data (method, path below the application, query pairs, body), so that what the service
// receives is tested without the screen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/json.h"

namespace chat {

// ---- The snapshot ----

// The members of one snapshot: rooms and the three moderation lists, the summary as it was sent
// (Null when absent).
struct Snapshot {
  json::Value rooms;
  json::Value summary;
  json::Value muted;
  json::Value patterns;
  json::Value blocked_roles;
};

// The snapshot of a reply body: its Object member "chat", else the body itself. None when one of
// its four lists is no list (or is left out), or a room's messages or participants are no list
// (a room may leave them out): the answer is then no snapshot, which is not one without rooms.
std::optional<Snapshot> TakeSnapshot(const json::Value& body);
// The first room whose "id" as text is id; null when none.
const json::Value* FindRoomById(const json::Value& rooms, std::string_view id);
// The selection after a new snapshot: kept while its room is there, else the first room's id,
// else empty.
std::string KeepSelection(const json::Value& rooms, const std::string& selected);
// "Total messages: 1,2  ·  Rooms: 3" and, with participants, "  ·  Participants: 5"; empty until a
// snapshot brought the rooms (an array).
std::string SummaryText(const json::Value& summary, const json::Value& rooms);
// "Rooms", "Muted (n)", "Filters (n)", "Blocked roles (n)"; a list not read yet (no array) has
// its name alone.
std::vector<std::string> SectionLabels(const json::Value& muted, const json::Value& patterns,
                                       const json::Value& blocked_roles);

// Only the JSON true: flags such as "muted" and "sender_muted" are bools, absent means false.
bool IsTrue(const json::Value& value);

// ---- Rooms and messages ----

std::string RoomId(const json::Value& room);
// Its "name", else its id.
std::string RoomName(const json::Value& room);
// "message_count", else the number of its recent messages.
int64_t RoomMessageCount(const json::Value& room);
// The room list's row label: name + "  (" + count + ")##" + id.
std::string RoomListLabel(const json::Value& room);
// "%lld messages  ·  Last activity: %s" ("—" without a latest message).
std::string RoomSubtitle(const json::Value& room);
// The sender's display name, username, the participant key, else "Unknown".
std::string SenderName(const json::Value& message);
// "replying to @author: preview" when "reply_to" is an Object; empty otherwise.
std::string ReplyLine(const json::Value& message);

// ---- Participants ----

// "key", else "public_id" as text.
std::string ParticipantKey(const json::Value& participant);
// "display_name", else "username", else the key.
std::string ParticipantName(const json::Value& participant);
// "3 msgs  ·  <last message>  ·  Muted", the parts that apply.
std::string ParticipantMeta(const json::Value& participant);
// What the participant search looks in: name, username and key.
std::string ParticipantHaystack(const json::Value& participant);
// "%lld total", or "%lld total  ·  %zu most recent" when the room lists fewer than its total.
std::string ParticipantsSubtitle(const json::Value& room);

// ---- Moderation lists ----

// "label", "display_name", "username", else "key".
std::string MutedName(const json::Value& entry);
// "reason", else "mute_reason".
std::string MutedReason(const json::Value& entry);
// "id" as text, else the pattern text.
std::string PatternKey(const json::Value& pattern);
// Only a JSON false disables; anything else (absent, the text "false") is active.
bool PatternActive(const json::Value& pattern);
// "/pattern/flags".
std::string PatternShown(const json::Value& pattern);
// The role the picker names: its value, or the custom text lower-cased and trimmed for
// "__custom"; empty when none is named.
std::string PickedRole(std::string_view picker, std::string_view custom);
const std::vector<std::string>& RoleValues();
const std::vector<std::string>& RoleLabels();
const std::vector<std::string>& LimitValues();
const std::vector<std::string>& LimitLabels();

// ---- Requests ----

// One request: the method, the path below the application ("/chat..."), the query pairs (GET and
// DELETE) or the body (POST and PATCH). Identifiers in the path are percent-encoded.
struct Request {
  std::string method;
  std::string path;
  QueryPairs query;
  json::Value body;
};

// The limit as a body number; text that is no whole number from 1 up gives the default 75.
int64_t LimitNumber(std::string_view limit);

Request LoadChat(std::string_view limit);
// name and topic are sent trimmed; an empty topic is left out.
Request CreateRoom(std::string_view limit, std::string_view name, std::string_view topic);
Request DeleteRoom(std::string_view limit, std::string_view room);
Request ClearRoom(std::string_view limit, std::string_view room);
Request DeleteMessage(std::string_view limit, std::string_view room, std::string_view message);
// An empty reason or room is left out.
Request Mute(std::string_view limit, std::string_view key, std::string_view reason,
             std::string_view room);
Request Unmute(std::string_view limit, std::string_view key);
// An empty room purges in every room.
Request Purge(std::string_view limit, std::string_view key, std::string_view room);
// The pattern editor's contents: empty for a new pattern (flags "i"), else a blocked pattern's
// key and texts, with the pattern as it was read. A text the pattern holds as something else (a
// number, a list) was not read: the editor neither shows nor sends it, and the service keeps it.
// One left out, or null, is empty.
struct PatternForm {
  std::string key, pattern, flags = "i", notes;
  bool pattern_read = true, flags_read = true, notes_read = true;
  json::Value record;  // the pattern edited; Null for a new one
};
PatternForm PatternFormOf(const json::Value& pattern);

// POST of a new pattern (empty key): active, its texts trimmed, notes only when not empty.
// PATCH of an edited one: the limit and only the texts the user changed from what the editor
// showed of the pattern (tabkit::SaveBody), trimmed (cleared notes as empty); whether it is
// active stays as the service holds it. A text not read is never sent.
Request SavePattern(std::string_view limit, const PatternForm& form);
Request SetPatternActive(std::string_view limit, std::string_view key, bool active);
Request DeletePattern(std::string_view limit, std::string_view key);
Request BlockRole(std::string_view limit, std::string_view role);
Request UnblockRole(std::string_view limit, std::string_view role);

}  // namespace chat
