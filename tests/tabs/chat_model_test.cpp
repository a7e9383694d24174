// The Chat tab's pure helpers: taking a snapshot over, the texts of rooms, messages,
// participants, mutes and patterns, and every request as the service receives it.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "tabs/chat/chat_model.h"
#include "support/json/json_text.h"

namespace {

using jsontest::Parse;

TEST(ChatSnapshot, WrappedAndBareBodiesAreTakenOverAlike) {
  const char* snapshot =
      R"({"rooms":[{"id":"global"},{"id":7}],"summary":{"total_messages":3},
          "muted_participants":[{"key":"a"}],"blocked_patterns":[],"blocked_roles":["guest"]})";
  // The first body is the snapshot itself and the second nests it under "chat" beside "success";
  // every assertion in the loop must hold for both.
  for (const std::string& body :
       {std::string(snapshot), R"({"success":true,"chat":)" + std::string(snapshot) + "}"}) {
    SCOPED_TRACE(body);
    const std::optional<chat::Snapshot> s = chat::TakeSnapshot(Parse(body));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->rooms.Size(), 2u);
    EXPECT_EQ(s->summary.Get("total_messages").AsInt(), 3);
    EXPECT_EQ(s->muted.Size(), 1u);
    // An empty "blocked_patterns" list is still taken over as an Array, not turned into Null.
    EXPECT_EQ(s->patterns.kind, json::Kind::Array);
    EXPECT_EQ(s->blocked_roles.At(0).AsString(), "guest");
  }
}

// The rooms and the three moderation lists are the snapshot's lists: one that is no list (or is
// left out) makes the answer no snapshot, never an empty room list or moderation list, and so do
// a room's messages or participants that are no list. A "chat" that is no Object leaves the body
// itself as the snapshot; the summary, and a room's messages and participants, may be left out.
TEST(ChatSnapshot, ASnapshotWithAListThatIsNoListIsNone) {
  const std::string lists[] = {"rooms", "muted_participants", "blocked_patterns", "blocked_roles"};
  for (const std::string& wrong : lists) {
    // Each list in turn gets a wrong value, or is left out when the value is "". With wrong
    // "rooms" and value "7", the body is {"chat": "x", "rooms": 7, "muted_participants": [],
    // "blocked_patterns": [], "blocked_roles": []}. The string "chat" makes the body itself the
    // snapshot.
    for (const char* value : {R"("x")", R"({"a": 1})", "7", "null", ""}) {
      std::string body = R"({"chat": "x")";
      for (const std::string& list : lists) {
        if (list != wrong) body += ", \"" + list + "\": []";
        if (list == wrong && *value) body += ", \"" + list + "\": " + value;
      }
      body += "}";
      EXPECT_FALSE(chat::TakeSnapshot(Parse(body)).has_value()) << body;
    }
  }
  const std::string lists_but_rooms =
      R"("muted_participants": [], "blocked_patterns": [], "blocked_roles": ["guest"])";
  // One room carries its recent_messages as a string; the other carries its participants as an
  // object. Either one rejects the whole snapshot.
  for (const char* room : {R"({"id": 1, "recent_messages": "hi"})",
                           R"({"id": 1, "recent_messages": [], "participants": {"a": {}}})"}) {
    const std::string body = R"({"rooms": [)" + std::string(room) + "], " + lists_but_rooms + "}";
    EXPECT_FALSE(chat::TakeSnapshot(Parse(body)).has_value()) << body;
  }
  // The smallest accepted body has a room with neither messages nor participants and no summary,
  // which is taken over as Null.
  const std::optional<chat::Snapshot> s = chat::TakeSnapshot(
      Parse(R"({"chat": "x", "rooms": [{"id": 1}], )" + lists_but_rooms + "}"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->summary.kind, json::Kind::Null);
  EXPECT_EQ(s->rooms.Size(), 1u);
  EXPECT_EQ(s->blocked_roles.Size(), 1u);
}

TEST(ChatSnapshot, TheSelectionSurvivesWhileItsRoomIsThere) {
  // The ids are a string, a number and a numeric string, so matching has to go by each id's text.
  const json::Value rooms = Parse(R"([{"id":"global"},{"id":7},{"id":"9"}])");
  struct Case {
    const char* selected;
    const char* kept;
  } cases[] = {
      {"7", "7"},          // a numeric id is matched by its text
      {"9", "9"},
      {"gone", "global"},  // the room disappeared: the first room
      {"", "global"},
      {"Global", "global"},  // byte for byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chat::KeepSelection(rooms, c.selected), c.kept) << c.selected;
  }
  // With no rooms at all, the kept selection is empty whatever was selected.
  EXPECT_EQ(chat::KeepSelection(Parse("[]"), "7"), "");
  // FindRoomById returns a pointer into the array it was given. "07" finds nothing because 7's
  // text is "7".
  EXPECT_EQ(chat::FindRoomById(rooms, "7"), &rooms.At(1));
  EXPECT_EQ(chat::FindRoomById(rooms, "07"), nullptr);
}

TEST(ChatSnapshot, SummaryAndSectionCounts) {
  const json::Value three = Parse(R"([{"id":1},{"id":2},{"id":3}])");
  // The summary, subtitles and participant meta all use the same separator between their parts.
  const std::string dot = "  \xC2\xB7  ";
  // A null summary still yields "Total messages: 0", and the room count falls back to the list's
  // size (3). In the next case the summary's room_count 9 wins over that 3. A unique_participants
  // of 0 drops the participants part.
  EXPECT_EQ(chat::SummaryText(json::Value(), three),
            "Total messages: 0" + dot + "Rooms: 3");
  EXPECT_EQ(chat::SummaryText(Parse(R"({"total_messages":1200,"room_count":9,
                                    "unique_participants":5})"), three),
            "Total messages: 1200" + dot + "Rooms: 9" + dot + "Participants: 5");
  EXPECT_EQ(chat::SummaryText(Parse(R"({"unique_participants":0})"), three),
            "Total messages: 0" + dot + "Rooms: 3");

  // The three moderation labels count their list's size: "Muted (0)" for an empty list, "Blocked
  // roles (2)" for two roles.
  EXPECT_EQ(chat::SectionLabels(Parse("[]"), Parse("[]"), Parse(R"(["a","b"])")),
            (std::vector<std::string>{"Rooms", "Muted (0)", "Filters (0)", "Blocked roles (2)"}));

  // Before the first snapshot nothing is counted: no "0" for lists still loading.
  EXPECT_EQ(chat::SummaryText(json::Value(), json::Value()), "");
  // Each list is judged on its own: the two null lists lose their counts while the roles list
  // keeps "(1)".
  EXPECT_EQ(chat::SectionLabels(json::Value(), json::Value(), Parse(R"(["a"])")),
            (std::vector<std::string>{"Rooms", "Muted", "Filters", "Blocked roles (1)"}));
}

TEST(ChatRooms, NamesCountsAndSubtitles) {
  // A room with no name shows its id text. With no message_count, its count is the length of
  // recent_messages (2). The list label puts "##" and the id after the shown text.
  const json::Value room = Parse(R"({"id":7,"recent_messages":[{},{}]})");
  EXPECT_EQ(chat::RoomName(room), "7");
  EXPECT_EQ(chat::RoomMessageCount(room), 2);
  EXPECT_EQ(chat::RoomListLabel(room), "7  (2)##7");
  EXPECT_EQ(chat::RoomSubtitle(room), "2 messages  \xC2\xB7  Last activity: \xE2\x80\x94");
  // The name beats the id, and message_count 520 is used as given. A null latest_message_at shows
  // the same placeholder as a missing one.
  const json::Value named = Parse(R"({"id":"global","name":"Global","message_count":520,
                                  "latest_message_at":null})");
  EXPECT_EQ(chat::RoomListLabel(named), "Global  (520)##global");
  EXPECT_EQ(chat::RoomSubtitle(named), "520 messages  \xC2\xB7  Last activity: \xE2\x80\x94");
}

TEST(ChatRooms, SenderAndReplyFallbacks) {
  struct Case {
    const char* message;
    const char* sender;
    const char* reply;
  } cases[] = {
      {R"({"sender":{"display_name":"Ava","username":"ava1"},"participant_key":"k"})", "Ava", ""},
      {R"({"sender":{"display_name":"","username":"ava1"}})", "ava1", ""},
      {R"({"participant_key":"cu_1"})", "cu_1", ""},
      {R"({})", "Unknown", ""},
      {R"({"reply_to":{"preview":"hello"}})", "Unknown", "replying to @unknown: hello"},
      {R"({"reply_to":{"author":"Ben","preview":""}})", "Unknown", "replying to @Ben"},
      {R"({"reply_to":"Ben"})", "Unknown", ""},
  };
  for (const Case& c : cases) {
    const json::Value m = Parse(c.message);
    EXPECT_EQ(chat::SenderName(m), c.sender) << c.message;
    EXPECT_EQ(chat::ReplyLine(m), c.reply) << c.message;
  }
}

TEST(ChatParticipants, KeysNamesMetaAndSearch) {
  const std::string dot = "  \xC2\xB7  ";
  // Without a "key", the key is the public_id's text, and an empty display_name falls back to that
  // key. A count of 1 reads "1 msg" in the singular.
  const json::Value guest = Parse(R"({"public_id":4821,"display_name":"","message_count":1})");
  EXPECT_EQ(chat::ParticipantKey(guest), "4821");
  EXPECT_EQ(chat::ParticipantName(guest), "4821");
  EXPECT_EQ(chat::ParticipantMeta(guest), "1 msg");

  const json::Value named = Parse(R"({"key":"cu_0007","public_id":9,"display_name":"Ava Stone",
                                  "username":"ava_stone12","message_count":2,"muted":true})");
  EXPECT_EQ(chat::ParticipantKey(named), "cu_0007");
  // Two messages read "2 msgs", and the muted flag adds "Muted" after the separator.
  EXPECT_EQ(chat::ParticipantMeta(named), "2 msgs" + dot + "Muted");
  // The search looks at the name, the username and the key.
  const std::string hay = chat::ParticipantHaystack(named);
  for (const char* part : {"ava stone", "STONE12", "0007"}) {
    EXPECT_TRUE(ContainsNoCase(hay, part)) << part;
  }
  // A zero count adds nothing, and the string "true" does not mark a participant muted, so the
  // meta is empty.
  EXPECT_EQ(chat::ParticipantMeta(Parse(R"({"message_count":0,"muted":"true"})")), "")
      << "no count at 0; only a JSON true mutes";

  // The subtitle adds "N most recent" only when participant_count differs from the list's length.
  // Without participant_count, the list's length (3) is the total.
  EXPECT_EQ(chat::ParticipantsSubtitle(Parse(R"({"participant_count":120,"participants":[{},{}]})")),
            "120 total" + dot + "2 most recent");
  EXPECT_EQ(chat::ParticipantsSubtitle(Parse(R"({"participant_count":2,"participants":[{},{}]})")),
            "2 total");
  EXPECT_EQ(chat::ParticipantsSubtitle(Parse(R"({"participants":[{},{},{}]})")), "3 total");
}

TEST(ChatModeration, MutedEntriesPatternsAndRoles) {
  const json::Value labelled =
      Parse(R"({"key":"k","label":"Mod view","display_name":"Ava","mute_reason":"Spam"})");
  // MutedName prefers "label" over display_name and falls back to the key. MutedReason prefers
  // "reason" over "mute_reason".
  EXPECT_EQ(chat::MutedName(labelled), "Mod view");
  EXPECT_EQ(chat::MutedReason(labelled), "Spam");
  EXPECT_EQ(chat::MutedName(Parse(R"({"key":"k"})")), "k");
  EXPECT_EQ(chat::MutedReason(Parse(R"({"reason":"Flood","mute_reason":"Spam"})")), "Flood");

  struct Case {
    const char* pattern;
    bool active;
    const char* key;
    const char* shown;
  } cases[] = {
      {R"({"id":4,"pattern":"bad\\s*word","flags":"i","active":true})", true, "4",
       "/bad\\s*word/i"},
      {R"({"pattern":"x","active":false})", false, "x", "/x/"},
      {R"({"pattern":"x","active":"false"})", true, "x", "/x/"},
      {R"({"pattern":"a/b c"})", true, "a/b c", "/a/b c/"},
  };
  for (const Case& c : cases) {
    const json::Value p = Parse(c.pattern);
    EXPECT_EQ(chat::PatternActive(p), c.active) << c.pattern;
    EXPECT_EQ(chat::PatternKey(p), c.key) << c.pattern;
    EXPECT_EQ(chat::PatternShown(p), c.shown) << c.pattern;
  }

  // Any choice other than "__custom" is returned unchanged. A custom entry is trimmed and
  // lower-cased, and a blank one yields "".
  EXPECT_EQ(chat::PickedRole("member", "ignored"), "member");
  EXPECT_EQ(chat::PickedRole("__custom", "  VIP "), "vip");
  EXPECT_EQ(chat::PickedRole("__custom", "   "), "");
}

// The pattern editor's form for a new pattern, as typed.
chat::PatternForm NewPattern(const char* pattern, const char* flags, const char* notes) {
  chat::PatternForm form;
  form.pattern = pattern;
  form.flags = flags;
  form.notes = notes;
  return form;
}

// The editor opened on a pattern (JSON), then the texts typed over it; null leaves one as read.
chat::PatternForm EditedPattern(const char* record, const char* pattern, const char* flags,
                                const char* notes) {
  // The form starts from what PatternFormOf reads in the record, so SavePattern can compare the
  // typed texts with those held.
  chat::PatternForm form = chat::PatternFormOf(Parse(record));
  if (pattern) form.pattern = pattern;
  if (flags) form.flags = flags;
  if (notes) form.notes = notes;
  return form;
}

// Requests: method, path, query pairs in order, body in member order.
struct Expect {
  const char* name;
  chat::Request request;
  const char* method;
  const char* path;
  // The query is an ordered list of pairs, so the order of the parameters is part of each
  // expectation.
  std::vector<std::pair<std::string, std::string>> query;
  const char* body;  // compact JSON; nullptr for none
};

TEST(ChatRequests, EachRequestAsTheServiceReceivesIt) {
  // Limits travel as text in queries but as numbers in bodies: "150" becomes 150. Names, reasons,
  // topics, patterns and flags are trimmed, and a blank topic, reason or room is left out. Path
  // segments are percent-encoded, so "a/b c" becomes a%2Fb%20c. Purge adds "room" to the query
  // only when one is given. A pattern without an id is addressed by its encoded text.
  const Expect cases[] = {
      {"load", chat::LoadChat("150"), "GET", "/chat", {{"limit", "150"}}, nullptr},
      {"create", chat::CreateRoom("150", "  Beta ", " "), "POST", "/chat/rooms", {},
       R"({"name":"Beta","limit":150})"},
      {"create with topic", chat::CreateRoom("75", "Beta", " Nightly "), "POST", "/chat/rooms", {},
       R"({"name":"Beta","topic":"Nightly","limit":75})"},
      {"delete room", chat::DeleteRoom("75", "7"), "DELETE", "/chat/rooms/7", {{"limit", "75"}},
       nullptr},
      {"clear", chat::ClearRoom("25", "global"), "DELETE", "/chat/messages",
       {{"room", "global"}, {"limit", "25"}}, nullptr},
      {"delete message", chat::DeleteMessage("25", "global", "1067"), "DELETE",
       "/chat/messages/1067", {{"room", "global"}, {"limit", "25"}}, nullptr},
      {"mute", chat::Mute("75", "a/b c", " Spam ", "global"), "POST",
       "/chat/participants/a%2Fb%20c/mute", {},
       R"({"limit":75,"reason":"Spam","room":"global"})"},
      {"mute plain", chat::Mute("75", "k", "  ", ""), "POST", "/chat/participants/k/mute", {},
       R"({"limit":75})"},
      {"unmute", chat::Unmute("50", "guest-1"), "DELETE", "/chat/participants/guest-1/mute",
       {{"limit", "50"}}, nullptr},
      {"purge everywhere", chat::Purge("75", "k", ""), "DELETE",
       "/chat/participants/k/messages", {{"limit", "75"}}, nullptr},
      {"purge in a room", chat::Purge("75", "k", "7"), "DELETE",
       "/chat/participants/k/messages", {{"limit", "75"}, {"room", "7"}}, nullptr},
      {"add pattern", chat::SavePattern("75", NewPattern(" bad\\s*word ", " i ", "")), "POST",
       "/chat/filters", {}, R"({"pattern":"bad\\s*word","flags":"i","active":true,"limit":75})"},
      {"edit pattern by text",
       chat::SavePattern("200", EditedPattern(R"({"pattern":"https?://x","flags":"","active":true,
                                                   "notes":""})",
                                              "y", nullptr, " n ")),
       "PATCH", "/chat/filters/https%3F%3A%2F%2Fx", {},
       R"({"pattern":"y","limit":200,"notes":"n"})"},
      {"disable", chat::SetPatternActive("75", "4", false), "PATCH", "/chat/filters/4", {},
       R"({"active":false,"limit":75})"},
      {"delete pattern", chat::DeletePattern("75", "4"), "DELETE", "/chat/filters/4",
       {{"limit", "75"}}, nullptr},
      // The session token travels only as the client sends it for every call.
      {"block", chat::BlockRole("75", "vip"), "POST", "/chat/blocked-roles", {},
       R"({"role":"vip","limit":75})"},
      {"unblock", chat::UnblockRole("75", "big boss"), "DELETE",
       "/chat/blocked-roles/big%20boss", {{"limit", "75"}}, nullptr},
  };
  for (const Expect& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.method, c.method);
    EXPECT_EQ(c.request.path, c.path);
    EXPECT_EQ(c.request.query, c.query);
    // A case with no body expects a Null body, not an empty object.
    if (c.body) {
      EXPECT_EQ(c.request.body.Dump(), c.body);
    } else {
      EXPECT_EQ(c.request.body.kind, json::Kind::Null);
    }
  }
}

TEST(ChatRequests, TheLimitIsANumberInBodies) {
  EXPECT_EQ(chat::LimitNumber("150"), 150);
  EXPECT_EQ(chat::LimitNumber("25"), 25);
  // Only a positive whole number is taken. "", "abc", "0", "-5" and "12x" all fall back to 75.
  for (const char* bad : {"", "abc", "0", "-5", "12x"}) {
    EXPECT_EQ(chat::LimitNumber(bad), 75) << bad;
  }
  // The body's limit is a JSON Number, not the string it was given as.
  EXPECT_EQ(chat::CreateRoom("200", "x", "").body.Get("limit").kind, json::Kind::Number);
}

// An edited pattern's save carries what the user changed and the message limit, nothing else: a
// text the user left stays as the service holds it, whatever the editor's copy of the pattern
// says, and so does whether it is active (the row's switch changes that); notes cleared are sent
// empty. A text counts as changed as the user left it, before it is trimmed. Just outside: a text
// typed over with what it showed is left.
TEST(ChatRequests, AnEditSendsWhatTheUserChanged) {
  const char* held = R"({"id":3,"pattern":"p","flags":"i","active":true,"notes":"Old"})";
  // Each case saves against the held id 3. A text counts as changed when it differs from the held
  // text before trimming. Held " p\n" with "p" typed is sent as "p", and held flags "i " with "i"
  // typed is sent as "i". Typing "p", "i", "Old" over "p", "i", "Old" sends only the limit. Blank
  // notes are sent as "".
  const struct {
    const char* what;
    chat::PatternForm form;
    const char* body;
  } cases[] = {
      {"nothing changed", EditedPattern(held, nullptr, nullptr, nullptr), R"({"limit":75})"},
      {"a disabled pattern, its notes changed",
       EditedPattern(R"({"id":3,"pattern":"p","flags":"i","active":false,"notes":"Old"})",
                     nullptr, nullptr, " New "),
       R"({"limit":75,"notes":"New"})"},
      {"its notes cleared", EditedPattern(held, nullptr, nullptr, "  "),
       R"({"limit":75,"notes":""})"},
      {"the flags changed where the copy holds the pattern and its notes",
       EditedPattern(held, nullptr, "m", nullptr), R"({"flags":"m","limit":75})"},
      {"active, flags and notes left out",
       EditedPattern(R"({"id":3,"pattern":"p"})", nullptr, nullptr, nullptr), R"({"limit":75})"},
      {"active and notes null", EditedPattern(R"({"id":3,"pattern":"p","flags":"","active":null,
                                                 "notes":null})",
                                              nullptr, nullptr, nullptr),
       R"({"limit":75})"},
      {"text held untrimmed, left", EditedPattern(R"({"id":3,"pattern":"p","flags":"i ",
                                                     "notes":" Old"})",
                                                  nullptr, nullptr, nullptr),
       R"({"limit":75})"},
      {"edge spaces taken off", EditedPattern(R"({"id":3,"pattern":" p\n","flags":"i ",
                                                 "notes":" Old"})",
                                              "p", "i", "Old"),
       R"({"pattern":"p","flags":"i","limit":75,"notes":"Old"})"},
      {"flags typed where none were held",
       EditedPattern(R"({"id":3,"pattern":"p"})", nullptr, "m", "Spam"),
       R"({"flags":"m","limit":75,"notes":"Spam"})"},
      {"the pattern renamed", EditedPattern(held, " q ", nullptr, nullptr),
       R"({"pattern":"q","limit":75})"},
      // Just outside: typed over with what it showed.
      {"a text typed again as it was", EditedPattern(held, "p", "i", "Old"), R"({"limit":75})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Editing always issues a PATCH addressed by the held id, whatever the form's texts. The
    // body's members follow the order pattern, flags, limit, notes.
    const chat::Request r = chat::SavePattern("75", c.form);
    EXPECT_EQ(r.method, "PATCH");
    EXPECT_EQ(r.path, "/chat/filters/3");
    EXPECT_EQ(r.body.Dump(), c.body);
  }
}

}  // namespace
