// Server timestamps and how they are shown. The service sends epoch seconds, epoch milliseconds
// (any number above 1e12) or ISO 8601 text; these functions turn them into epoch seconds and show
// them as a local date ("Mar 5, 2024 14:07") or relative to now ("5 minutes ago", "in 2 days").
// Epoch seconds of 0 or less mean "no time" everywhere and show as an em dash.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace json {
class Value;
}

// The text shown for a missing or unreadable time: an em dash.
inline constexpr std::string_view kNoTimeText = "\xE2\x80\x94";

// Epoch seconds of a JSON number (seconds, or milliseconds above 1e12) or of any other value read
// as text through ParseIsoTime; 0 when unreadable.
int64_t JsonTimeToEpoch(const json::Value& value);

// Epoch seconds of ISO 8601 text ("2024-03-05T14:07:09.5+01:00", "2024-03-05", ...) or of a bare
// number in text; 0 when unreadable or out of range.
int64_t ParseIsoTime(std::string_view text);

// "Mar 5, 2024 14:07" with the time, "Mar 5, 2024" without, in the machine's local time zone.
std::string FormatEpochTime(int64_t seconds, bool with_time);
std::string FormatTime(const json::Value& value, bool with_time);

// "just now", "in a moment", "3 hours ago", "in 2 days", "24 months ago", "5 years ago".
std::string FormatRelativeTime(int64_t seconds);
std::string FormatRelativeJsonTime(const json::Value& value);

// The wall clock (epoch seconds) that relative times are measured against: the system clock
// unless a test installs its own. An empty function restores the system clock. UI thread only.
using WallClock = std::function<int64_t()>;
void SetWallClock(WallClock clock);
int64_t WallClockNow();
