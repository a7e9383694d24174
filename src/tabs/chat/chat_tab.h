// The dashboard's Chat tab: the application's end-user chat as one snapshot from the service
// (rooms with their recent messages and participants, muted participants, blocked patterns and
// blocked roles), the message limit in the header, and the moderation that changes it: rooms,
// messages, mutes, purges, patterns and roles.
#pragma once

#include <memory>
#include <string_view>

#include "screens/tab.h"

std::unique_ptr<Tab> MakeChatTab(DashboardScreen& owner);

// Screenshots: shows section 0 Rooms, 1 Muted, 2 Filters or 3 Blocked roles of a Chat tab, and
// opens one of its dialogs as the controls would ("newroom", "mute", "filter", "clear",
// "delroom", "delmsg", "purge", "delfilter", "unblock"; empty for none) for the selected room's
// first participant and message, the first pattern and the first blocked role. False for another
// tab or a dialog that has nothing to act on.
bool ShowChatSection(Tab& tab, int section, std::string_view dialog);
