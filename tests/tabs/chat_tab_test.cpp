// The Chat tab against devservice's demo data: loading and the message limit, the three panes,
// the moderation of rooms, participants, patterns and roles end to end, the answer shapes, the
// failures and what a collaborator without the right to change the chat is offered.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "row_menu_steps.h"
#include "tabs/chat/chat_model.h"
#include "ui/theme.h"
#include "ui/time_format.h"

namespace {

using apptest::AppHarness;

constexpr const char* kChat = "/api/applications/1/chat";

class ChatTabTest : public ::testing::Test {
 protected:
  ~ChatTabTest() override { h.Stop(); }

  // Signs in and opens the application's Chat tab with its snapshot shown.
  void Open(const std::string& login = "demo", const std::string& app = "Nebula Launcher") {
    ASSERT_TRUE(h.SignIn(login, login + "-password"));
    ASSERT_TRUE(h.OpenApplication(app));
    h.ui.Click("Chat");
    ASSERT_TRUE(h.WaitForText("Participants")) << h.ui.DescribeFrame();
    // Every read of the opening answered: a fault a test adds next meets the request it means.
    ASSERT_TRUE(h.WaitForQuiet());
  }

  json::Value Held(const std::string& path = kChat) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", path, {}, token_);
    EXPECT_EQ(reply.status, 200) << path;
    return reply.body;
  }

  static const json::Value& Room(const json::Value& snapshot, const std::string& id) {
    for (const json::Value& r : snapshot.Get("rooms").array) {
      if (r.Get("id").ToString() == id) return r;
    }
    return json::Value::Null();
  }

  static std::string ListLabel(const json::Value& room) {
    return room.Get("name").AsString() + "  (" + room.Get("message_count").ToString() + ")";
  }

  bool WaitForRequests(const std::string& path, size_t n) {
    return h.ui.WaitUntil([&] { return h.service.Journal(path).Size() >= n; });
  }

  bool WaitForToast(std::string_view text) {
    return h.ui.WaitUntil([&] { return h.ui.HasToast(text); });
  }

  AppHarness h;
  std::string token_;
};

TEST_F(ChatTabTest, OpensWithASkeletonThenShowsTheSnapshot) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  h.service.AddFault(R"({"path": "/api/applications/1/chat", "action": "hold",
                         "seconds": 60})");
  h.service.ClearJournal();
  h.ui.Click("Chat");
  EXPECT_TRUE(h.ui.HasText("Loading chat...")) << h.ui.DescribeFrame();
  h.WaitForService([&] { return !h.service.Journal(kChat).Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(h.WaitForText("Participants")) << h.ui.DescribeFrame();

  const json::Value journal = h.service.Journal(kChat);
  ASSERT_EQ(journal.Size(), 1u);
  EXPECT_EQ(journal.At(0).Get("query").Get("limit").AsString(), "75");

  const json::Value held = Held();
  const json::Value& summary = held.Get("summary");
  EXPECT_TRUE(h.ui.HasText(StrFormat(
      "Total messages: %lld  \xC2\xB7  Rooms: %lld  \xC2\xB7  Participants: %lld",
      static_cast<long long>(summary.Get("total_messages").AsInt()),
      static_cast<long long>(summary.Get("room_count").AsInt()),
      static_cast<long long>(summary.Get("unique_participants").AsInt()))))
      << h.ui.DescribeFrame();
  // The first room is selected: its title, its newest message's sender and its participants.
  const json::Value& global = Room(held, "global");
  EXPECT_TRUE(h.ui.HasItem(ListLabel(global)));
  EXPECT_TRUE(h.ui.HasText("Global"));
  EXPECT_TRUE(h.ui.HasText(StrFormat("%lld total  \xC2\xB7  50 most recent",
                                     static_cast<long long>(
                                         global.Get("participant_count").AsInt()))));
  EXPECT_TRUE(h.ui.HasText("Muted (3)"));
  EXPECT_TRUE(h.ui.HasText("Filters (4)"));
  EXPECT_TRUE(h.ui.HasText("Blocked roles (1)"));
  EXPECT_TRUE(h.ui.HasItem("Clear"));
  EXPECT_FALSE(h.ui.HasItem("Delete room")) << "the global room is never deleted";

  // Another room offers deletion; the room search is case-insensitive.
  const json::Value& support = held.Get("rooms").At(1);
  h.ui.Click(ListLabel(support));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Delete room"); }));
  h.ui.TypeInto("##roomsearch", "SUPP");
  EXPECT_TRUE(h.ui.HasItem(ListLabel(support)));
  EXPECT_FALSE(h.ui.HasItem(ListLabel(global)));
  h.ui.TypeInto("##roomsearch", "nothing like it");
  EXPECT_TRUE(h.ui.HasText("No rooms"));
}

TEST_F(ChatTabTest, ALongRoomScrollsToItsOldestMessage) {
  Open();
  const json::Value held = Held();
  const json::Value& messages = Room(held, "global").Get("recent_messages");
  ASSERT_EQ(messages.Size(), 75u);
  const std::string newest = FormatTime(messages.At(0).Get("created_at"), true);
  const std::string oldest = FormatTime(messages.At(74).Get("created_at"), true);
  ASSERT_NE(newest, oldest);
  // The message pane ends where its "Clear" button does (the participants follow), and its box
  // spans the viewport's height less 330 below the button.
  const Rect pane = h.ui.RectOf("Clear");
  auto in_pane = [&](const std::string& text) {
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.text == text && t.rect.x < pane.x + pane.w && t.rect.y > pane.y &&
          t.rect.y < pane.y + pane.h + h.ui.Viewport().y - 330) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(in_pane(newest));
  EXPECT_FALSE(in_pane(oldest));
  h.ui.MoveTo(pane.x - 200, pane.y + 200);
  for (int i = 0; i < 40 && !in_pane(oldest); ++i) {
    h.ui.Wheel(-10);
    h.ui.Wait(0.3);
  }
  EXPECT_TRUE(in_pane(oldest)) << h.ui.DescribeFrame();
  EXPECT_FALSE(in_pane(newest));
  const json::Value& last = messages.At(74);
  EXPECT_TRUE(h.ui.HasText(last.Get("content").AsString()));
}

// One message as long as a user may write it: the pane lays it out whole but hands the renderer
// only the lines in view, at the top and once scrolled to the message's end.
TEST_F(ChatTabTest, AHugeMessageDrawsOnlyTheLinesInView) {
  ASSERT_TRUE(h.SignIn("demo", "demo-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  std::string content = "The first words.";
  while (content.size() < 400000) content += " lorem ipsum dolor sit amet consectetur";
  content += " The last words.";
  // The room shown first holds only the long message.
  json::Value body = Held();
  json::Value& room = body["rooms"].array.at(0);
  ASSERT_EQ(room.Get("id").ToString(), "global");
  room["recent_messages"].array.resize(1);
  room["recent_messages"].array[0]["content"] = content;
  h.service.AnswerNext("GET", kChat, body);
  h.ui.Click("Chat");
  auto message_lines = [&] {
    std::vector<const uitest::DrawnText*> lines;
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.text.size() >= 20 && content.find(t.text) != std::string::npos) lines.push_back(&t);
    }
    return lines;
  };
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !message_lines().empty(); })) << h.ui.DescribeFrame();

  // The message box starts below the pane's buttons and is the viewport's height less 330 tall.
  const Rect clear = h.ui.RectOf("Clear");
  const float top = clear.y + clear.h;
  const float box = h.ui.Viewport().y - 330;
  const float lh = h.ui.Text().LineHeight(kFontRegular, ui::GetTheme().font_size);
  auto check_view = [&] {
    const auto lines = message_lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), static_cast<size_t>(box / lh) + 2) << "lines in view only";
    auto out_of_view = [&](const uitest::DrawnText& t) {
      return t.rect.y + lh <= top || t.rect.y >= top + box + 16;
    };
    size_t outside = 0;
    for (const uitest::DrawnText* t : lines) outside += out_of_view(*t) ? 1 : 0;
    EXPECT_EQ(outside, 0u) << "lines drawn out of the pane's view";
    // The glyphs batched are at most those of the frame's texts, the message's lines out of view
    // left out (the spaces, which draw nothing, leave room for the few icons).
    size_t shown = 0;
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      const bool message = t.text.size() >= 20 && content.find(t.text) != std::string::npos;
      if (!message || !out_of_view(t)) shown += Utf8ToUtf32(t.text).size();
    }
    size_t quads = 0;
    for (int layer = 0; layer < Renderer::kLayerCount; ++layer) {
      for (const Renderer::Vertex& v : h.ui.GetRenderer().GetLayerData(layer).vertices) {
        if (v.mode == static_cast<float>(Renderer::Mode::Text)) ++quads;
      }
    }
    EXPECT_LE(quads / 4, shown) << "glyphs of lines out of view";
  };
  check_view();
  EXPECT_EQ(content.rfind(message_lines().front()->text, 0), 0u) << "the message's start";

  h.ui.MoveTo(clear.x - 100, top + 100);
  h.ui.Wheel(-1e6f);
  h.ui.Wait(1);
  check_view();
  const std::string& last = message_lines().back()->text;
  EXPECT_EQ(content.substr(content.size() - last.size()), last) << "the message's end";
}

TEST_F(ChatTabTest, TheLimitTravelsAsTextInQueriesAndAsANumberInBodies) {
  Open();
  h.service.ClearJournal();
  h.ui.Click("##limit");
  h.ui.Click("150 msgs");
  ASSERT_TRUE(WaitForRequests(kChat, 1));
  EXPECT_EQ(h.service.Journal(kChat).At(0).Get("query").Get("limit").AsString(), "150");

  h.ui.Click("Clear");
  h.service.ClearJournal();
  h.ui.Click("Clear", -1);
  const std::string messages = std::string(kChat) + "/messages";
  ASSERT_TRUE(WaitForRequests(messages, 1));
  const json::Value clear = h.service.Journal(messages).At(0);
  EXPECT_EQ(clear.Get("query").Get("limit").AsString(), "150");
  EXPECT_EQ(clear.Get("query").Get("room").AsString(), "global");
  const json::Value held = Held();
  const int64_t removed = Room(held, "global").Get("message_count").AsInt();
  EXPECT_EQ(removed, 0);
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("No messages in this room"); }));

  h.ui.Click("Filters (4)");
  h.ui.Click("Add blocked pattern");
  h.ui.TypeInto("Pattern (regular expression)", "spam+");
  h.ui.Click("Save");
  const std::string filters = std::string(kChat) + "/filters";
  ASSERT_TRUE(WaitForRequests(filters, 1));
  const json::Value limit = h.service.Journal(filters).At(0).Get("body").Get("limit");
  EXPECT_EQ(limit.kind, json::Kind::Number);
  EXPECT_EQ(limit.AsInt(), 150);
}

TEST_F(ChatTabTest, CreateARoomMuteAndPurgeAParticipant) {
  Open();
  h.ui.Click("New room");
  h.ui.TypeInto("Room name", "  Beta testers ");
  h.ui.TypeInto("Topic (optional)", "Nightly builds");
  h.ui.Click("Create");
  ASSERT_TRUE(WaitForToast("Room created"));
  // The new room is selected; it has no messages yet.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("No messages in this room"); }));
  EXPECT_TRUE(h.ui.HasItem("Beta testers  (0)"));
  EXPECT_FALSE(h.ui.HasText("Create room")) << "the dialog closed once the room existed";

  // Back to the global room: mute its first participant with a reason, limited to the room.
  const json::Value before = Held();
  h.ui.Click(ListLabel(Room(before, "global")));
  json::Value person;
  for (const json::Value& p : Room(before, "global").Get("participants").array) {
    if (!p.Get("muted").AsBool() && p.Has("key")) {
      person = p;
      break;
    }
  }
  ASSERT_EQ(person.kind, json::Kind::Object);
  const std::string key = person.Get("key").AsString();
  const std::string name = chat::ParticipantName(person);
  h.ui.TypeInto("##psearch", " " + key + " ");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.FindAll("menu").size() == 1; }))
      << h.ui.DescribeFrame();
  h.ui.Click("menu");
  h.ui.Click("Mute");
  ASSERT_TRUE(h.WaitForText("Mute \"" + name + "\""));
  h.ui.TypeInto("Reason (optional)", " Spamming ");
  h.ui.Click("Mute");
  ASSERT_TRUE(WaitForToast("Muted " + name));
  const json::Value held = Held();
  bool found = false;
  for (const json::Value& m : held.Get("muted_participants").array) {
    if (m.Get("key").AsString() != key) continue;
    found = true;
    EXPECT_EQ(m.Get("reason").AsString(), "Spamming");
    EXPECT_EQ(m.Get("room").AsString(), "global");
  }
  EXPECT_TRUE(found) << held.Get("muted_participants").Dump();
  EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Muted (4)"); }));

  // The participant's menu now offers "Unmute"; its purge is limited to the room.
  h.ui.Click("menu");
  EXPECT_TRUE(h.ui.HasItem("Unmute"));
  EXPECT_FALSE(h.ui.HasItem("Mute"));
  h.ui.Click("Purge messages");
  EXPECT_TRUE(h.ui.HasText("Delete all messages from \"" + name + "\" in global?"))
      << h.ui.DescribeFrame();
  const std::string purge = std::string(kChat) + "/participants/" + key + "/messages";
  h.ui.Click("Purge");
  ASSERT_TRUE(WaitForToast("Purged messages from " + name));
  const json::Value sent = h.service.Journal(purge).At(0);
  EXPECT_EQ(sent.Get("query").Get("room").AsString(), "global");
  const json::Value after = Held();
  for (const json::Value& m : Room(after, "global").Get("recent_messages").array) {
    EXPECT_NE(m.Get("participant_key").AsString(), key);
  }

  // From the Muted section the purge covers every room.
  h.ui.Click("Muted (4)");
  h.ui.ClickInRow(name, "Purge");
  EXPECT_TRUE(h.ui.HasText("Delete all messages from \"" + name + "\"?"));
  h.service.ClearJournal();
  h.ui.Click("Purge", -1);
  ASSERT_TRUE(WaitForRequests(purge, 1));
  EXPECT_FALSE(h.service.Journal(purge).At(0).Get("query").Has("room"));
}

TEST_F(ChatTabTest, PatternsAndRolesEndToEnd) {
  Open();
  h.ui.Click("Filters (4)");
  h.ui.Click("Add blocked pattern");
  h.ui.Click("Save");
  EXPECT_TRUE(h.ui.HasToast("Pattern is required"));
  EXPECT_TRUE(h.ui.HasText("Add blocked pattern"));
  h.ui.TypeInto("Pattern (regular expression)", " free\\s+nitro ");
  h.ui.TypeInto("Notes (optional)", "Scam");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Chat filter saved"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("/free\\s+nitro/i"); }))
      << "a new pattern starts with the flags i";
  EXPECT_TRUE(h.ui.HasText("Filters (5)"));

  // The older pattern without an id is disabled through its text.
  h.ui.ClickInRow("/https?://bit\\.ly/\\S+/", "menu");
  h.ui.Click("Disable");
  ASSERT_TRUE(WaitForToast("Filter disabled"));
  const std::string by_text =
      std::string(kChat) + "/filters/" + UrlEncode("https?://bit\\.ly/\\S+");
  const json::Value toggled = h.service.Journal(by_text);
  ASSERT_EQ(toggled.Size(), 1u) << h.service.Journal().Dump();
  EXPECT_FALSE(toggled.At(0).Get("body").Get("active").AsBool(true));

  // A custom role is sent trimmed and lower-cased; the answer replaces only the roles.
  h.ui.Click("Blocked roles (1)");
  h.ui.Click("##role");
  h.ui.Click("Custom...");
  h.ui.TypeInto("##custom", "   ");
  h.ui.Click("Block role");
  EXPECT_TRUE(h.ui.HasToast("Select or enter a role"));
  h.service.ClearJournal();
  h.ui.TypeInto("##custom", "  VIP ");
  h.ui.Click("Block role");
  ASSERT_TRUE(WaitForToast("Blocked role: vip"));
  const std::string roles = std::string(kChat) + "/blocked-roles";
  const json::Value block = h.service.Journal(roles).At(0);
  EXPECT_EQ(block.Get("body").Get("role").AsString(), "vip");
  EXPECT_FALSE(block.Get("query").Has("session_token")) << "the token is not put in the URL";
  EXPECT_EQ(h.service.Journal(kChat).Size(), 0u) << "the roles answer needs no reload";
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Blocked roles (2)"); }));
  EXPECT_FALSE(h.ui.HasText("VIP")) << "the sent role is cleared from the field";

  h.ui.ClickInRow("guest", "rm");
  EXPECT_TRUE(h.ui.HasText("Unblock \"guest\" from chat?"));
  h.ui.Click("Unblock");
  ASSERT_TRUE(WaitForToast("Unblocked role: guest"));
  EXPECT_EQ(Held().Get("blocked_roles").Dump(), R"(["vip"])");
}

TEST_F(ChatTabTest, ARowMenuOpenWhenTheRowsMoveClosesInsteadOfActingOnAnother) {
  Open();
  const json::Value patterns = chat::TakeSnapshot(Held()).value().patterns;
  ASSERT_GE(patterns.Size(), 3u);
  h.ui.Click(StrFormat("Filters (%zu)", patterns.Size()));
  const tabtest::RowMenuCase c{chat::PatternShown(patterns.At(0)),
                               chat::PatternShown(patterns.At(1)), "Edit", kChat};
  tabtest::CheckARowMenuClosesWhenItsRowMoves(h, c, [&] {
    const std::string path =
        std::string(kChat) + "/filters/" + UrlEncode(chat::PatternKey(patterns.At(0)));
    EXPECT_EQ(h.service.Api("DELETE", path, {}, token_).status, 200);
  });
}

// A load sent before a role was blocked answers with the roles from before it: arriving after the
// block's answer, it must not put the old list back.
TEST_F(ChatTabTest, ALoadOlderThanABlockedRoleKeepsTheRoleOnScreen) {
  Open();
  h.ui.Click("Blocked roles (1)");
  h.service.AddFault(R"({"path": "/api/applications/1/chat", "method": "GET", "action": "hold",
                         "seconds": 60})");
  h.service.ClearJournal();
  h.ui.Click("refresh");
  ASSERT_TRUE(h.WaitForService([&] { return !h.service.Journal(kChat).Empty(); }));

  h.ui.Click("##role");
  h.ui.Click("Custom...");
  h.ui.TypeInto("##custom", "vip");
  h.ui.Click("Block role");
  ASSERT_TRUE(WaitForToast("Blocked role: vip"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Blocked roles (2)"); }));

  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasText("Blocked roles (2)")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("vip"));
  EXPECT_EQ(Held().Get("blocked_roles").Size(), 2u);
}

TEST_F(ChatTabTest, DeletingRoomsAndMessagesFollowTheAnswers) {
  Open();
  const json::Value held = Held();
  const json::Value& second = held.Get("rooms").At(1);
  h.ui.Click(ListLabel(second));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasItem("Delete room"); }));

  // A message's delete answers no snapshot: the tab loads it again.
  h.service.ClearJournal();
  h.ui.Click("del", 0);
  const std::string id = second.Get("recent_messages").At(0).Get("id").ToString();
  EXPECT_TRUE(h.ui.HasText("Delete message #" + id + "?"));
  h.ui.Click("Delete");
  ASSERT_TRUE(WaitForToast("Message deleted"));
  ASSERT_TRUE(WaitForRequests(kChat, 1));
  EXPECT_EQ(h.service.Journal(std::string(kChat) + "/messages/" + id)
                .At(0).Get("query").Get("room").AsString(),
            second.Get("id").ToString());

  // A refused deletion keeps the room selected; an accepted one selects the first room.
  const std::string path = std::string(kChat) + "/rooms/" + second.Get("id").ToString();
  h.service.AddFault("{\"path\": \"" + path + "\", \"action\": \"status\", \"status\": 500}");
  h.ui.Click("Delete room");
  h.ui.Click("Delete", -1);
  ASSERT_TRUE(WaitForToast("Injected failure."));
  EXPECT_TRUE(h.ui.HasItem("Delete room")) << "still on the room";
  h.ui.Click("Delete room");
  h.ui.Click("Delete", -1);
  ASSERT_TRUE(WaitForToast("Room deleted"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasItem("Delete room"); }));
  EXPECT_TRUE(h.ui.HasItem("Clear")) << "the global room is selected";
  const json::Value after = Held();
  EXPECT_EQ(Room(after, second.Get("id").ToString()).kind, json::Kind::Null);
}

// A change's answer whose snapshot has a list that is no list is taken as one without a
// snapshot: the tab reads the chat again, and the rooms shown stay meanwhile.
TEST_F(ChatTabTest, AChangeAnsweredWithASnapshotOfTheWrongShapeReadsTheChatAgain) {
  Open();
  const json::Value held = Held();
  const std::string global = ListLabel(Room(held, "global"));
  ASSERT_TRUE(h.ui.HasItem(global));
  json::Value body = json::Value::Object();
  body.Set("success", true);
  body.Set("message", "Room created");
  json::Value snapshot = held;
  snapshot.Set("rooms", "not a list");
  body.Set("chat", snapshot);
  h.service.AnswerNext("POST", std::string(kChat) + "/rooms", body);
  h.service.ClearJournal();
  h.ui.Click("New room");
  h.ui.TypeInto("Room name", "Beta testers");
  h.ui.Click("Create");
  ASSERT_TRUE(WaitForToast("Room created"));
  EXPECT_FALSE(h.ui.HasText("No rooms")) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasItem(global));
  ASSERT_TRUE(WaitForRequests(kChat, 1)) << "the chat is read again";
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasItem(global)) << h.ui.DescribeFrame();
  EXPECT_FALSE(h.ui.HasText("Unexpected response from server."));
}

TEST_F(ChatTabTest, FailuresKeepWhatWasTypedAndSendOnce) {
  Open();
  // A failed load keeps the header usable and offers a retry above the chat shown before.
  h.service.AddFault(R"({"path": "/api/applications/1/chat", "method": "GET",
                         "action": "status", "status": 500})");
  h.ui.Click("refresh");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("Retry"); })) << h.ui.DescribeFrame();
  EXPECT_TRUE(h.ui.HasText("Injected failure."));
  EXPECT_TRUE(h.ui.HasText("Participants"));
  h.ui.Click("Retry");
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.HasText("Injected failure."); }));
  EXPECT_TRUE(h.ui.HasText("Participants"));

  // A refused room keeps the dialog and its text; a double click sends once.
  const std::string rooms = std::string(kChat) + "/rooms";
  // A failure that happens to carry the snapshot member is still a failure.
  h.service.AddFault(R"({"path": "/api/applications/1/chat/rooms", "action": "status",)"
                     R"( "status": 409, "body": "{\"success\":false,\"chat\":{},)"
                     R"(\"message\":\"A room with that name exists.\"}"})");
  h.ui.Click("New room");
  h.ui.TypeInto("Room name", "Quiet room");
  h.ui.Click("Create");
  ASSERT_TRUE(WaitForToast("A room with that name exists."));
  EXPECT_TRUE(h.ui.HasText("Create room"));

  // Another try sends the kept text once, however often it is clicked.
  h.service.AddFault(R"({"path": "/api/applications/1/chat/rooms", "action": "hold",
                         "seconds": 60})");
  h.service.ClearJournal();
  const Rect create = h.ui.RectOf("Create");
  h.ui.ClickNoSettle("Create");
  h.ui.ClickAt(Vec2{create.x + create.w / 2, create.y + create.h / 2});
  h.WaitForService([&] { return !h.service.Journal(rooms).Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("Room created"));
  ASSERT_EQ(h.service.Journal(rooms).Size(), 1u);
  EXPECT_EQ(h.service.Journal(rooms).At(0).Get("body").Get("name").AsString(), "Quiet room");

  // A new dialog starts empty; validation keeps it open and sends nothing.
  h.ui.Click("New room");
  h.service.ClearJournal();
  h.ui.Click("Create");
  EXPECT_TRUE(h.ui.HasToast("Room name is required"));
  h.ui.TypeInto("Room name", "   ");
  h.ui.Click("Create");
  EXPECT_TRUE(h.ui.HasText("Create room"));
  EXPECT_EQ(h.service.Journal(rooms).Size(), 0u);
}

TEST_F(ChatTabTest, AViewerSeesTheChatButNoControlsThatChangeIt) {
  h.service.Control("POST", "collaborators",
                    R"({"app_id": 2, "username": "bob", "permissions": {"can_view_chat": true},
                        "role": "support"})");
  Open("bob", "Pixel Forge");
  EXPECT_FALSE(h.ui.HasItem("New room"));
  EXPECT_FALSE(h.ui.HasItem("Clear"));
  EXPECT_FALSE(h.ui.HasItem("Delete room"));
  EXPECT_FALSE(h.ui.HasItem("del"));
  EXPECT_FALSE(h.ui.HasItem("menu"));
  h.ui.Click("Muted (1)");
  EXPECT_FALSE(h.ui.HasItem("Unmute"));
  EXPECT_FALSE(h.ui.HasItem("Purge"));
  h.ui.Click("Filters (2)");
  EXPECT_FALSE(h.ui.HasItem("Add blocked pattern"));
  EXPECT_FALSE(h.ui.HasItem("menu"));
  h.ui.Click("Blocked roles (1)");
  EXPECT_FALSE(h.ui.HasItem("Block role"));
  EXPECT_FALSE(h.ui.HasItem("rm"));
  EXPECT_TRUE(h.ui.HasText("guest"));
}

TEST_F(ChatTabTest, TheTabIsOfferedOnlyWithAChatRight) {
  ASSERT_TRUE(h.SignIn("bob", "bob-password"));
  ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
  EXPECT_FALSE(h.ui.HasItem("Chat"));
}

// The pattern editor saves only what the user changed, and the service keeps a member it is not
// sent. A member whose value its reading does not understand was not read: the editor neither
// shows nor sends it, so that a Save that changed nothing else leaves the pattern as the service
// holds it (its flags kept); nor does an edit send whether the pattern is active. Just outside:
// flags read and changed by the user are sent as typed.
TEST_F(ChatTabTest, APatternMemberTheEditorCouldNotReadIsLeftAsTheServiceHoldsIt) {
  Open();
  const auto snapshot_of = [](json::Value& body) -> json::Value& {
    return body.Get("chat").kind == json::Kind::Object ? body["chat"] : body;
  };
  json::Value held = Held();
  std::string id, text;
  for (const json::Value& p : snapshot_of(held).Get("blocked_patterns").array) {
    if (p.Has("id") && id.empty()) {
      id = p.Get("id").ToString();
      text = p.Get("pattern").AsString();
    }
  }
  ASSERT_FALSE(id.empty()) << held.Dump();
  const std::string path = std::string(kChat) + "/filters/" + id;
  const auto pattern_held = [&]() -> json::Value {
    json::Value now = Held();
    for (const json::Value& p : snapshot_of(now).Get("blocked_patterns").array) {
      if (p.Get("id").ToString() == id) return p;
    }
    return json::Value();
  };
  const struct {
    const char* member;
    const char* answered;  // JSON shown to the program; null: left out
    // JSON; null: not sent (not read, or not changed: an edit sends no default in its place),
    // and unchanged at the service
    const char* sent_as;
    const char* typed = nullptr;  // into the "Flags" field before the save
  } rows[] = {
      {"flags", "7", nullptr},
      {"flags", R"(["i", "m"])", nullptr},
      {"pattern", "7", nullptr},
      {"notes", "7", nullptr},
      {"flags", "null", nullptr},
      {"flags", nullptr, nullptr},
      {"active", nullptr, nullptr},
      {"active", R"("false")", nullptr},
      {"flags", R"("m")", nullptr},
      {"active", "true", nullptr},
      // Just outside: read, and changed.
      {"flags", R"("m")", R"("s")", "s"},
  };
  h.ui.Click("Filters (4)");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.member) + " " + (row.answered ? row.answered : "left out"));
    const svc::Reply kept = h.service.Api(
        "PATCH", path,
        R"({"flags": "im", "notes": "Kept note", "active": true, "limit": 75})", token_);
    ASSERT_EQ(kept.status, 200) << kept.body.Dump();
    const json::Value before = pattern_held();
    json::Value body = Held();
    for (json::Value& p : snapshot_of(body)["blocked_patterns"].array) {
      if (p.Get("id").ToString() != id) continue;
      if (row.answered) {
        p.Set(row.member, json::Parse(row.answered));
      } else {
        p.Remove(row.member);
      }
    }
    h.service.AnswerNext("GET", kChat, body);
    h.ui.Press(ui::Key::F5);
    ASSERT_TRUE(h.WaitForQuiet());
    h.service.ClearJournal();
    h.ui.ClearToastsShown();
    h.ui.ClickInRow(std::string(row.member) == "notes" ? "/" + text + "/im" : "Kept note", "menu");
    h.ui.Click("Edit");
    ASSERT_TRUE(h.WaitForText("Edit blocked pattern"));
    if (row.typed) h.ui.TypeInto("Flags", row.typed);
    h.ui.Click("Save");
    EXPECT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith("Chat filter saved") >= 1; }))
        << h.ui.DescribeFrame();
    if (h.ui.HasText("Edit blocked pattern")) h.ui.Click("Cancel");
    ASSERT_TRUE(h.WaitForQuiet());
    const json::Value saves = h.service.Journal(path);
    ASSERT_EQ(saves.Size(), 1u);
    const json::Value& sent = saves.At(0).Get("body");
    if (row.sent_as) {
      EXPECT_EQ(sent.Get(row.member).Dump(), json::Parse(row.sent_as).Dump()) << sent.Dump();
    } else {
      EXPECT_FALSE(sent.Has(row.member)) << "sent what was never read: " << sent.Dump();
      EXPECT_EQ(pattern_held().Dump(), before.Dump()) << "the service's pattern changed";
    }
  }
}

}  // namespace
