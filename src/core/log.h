// The program log, app.log in the data folder. Each line is "[hh:mm:ss.mmm] " in local time and
// the message, together at most 2045 bytes, then a line feed. Any thread may log; lines from
// different threads never interleave.
#pragma once

#include <string>

// Opens DataDir()/app.log once at start-up, before anything is logged; emptied first when it has
// grown past 1 MiB. A log that cannot be opened is skipped silently.
void LogOpen();

// Opens the log at the given path by the same rules, replacing any log opened before.
void LogOpenFile(const std::string& path);

// printf-style; a message too long for the line is cut.
void Log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
