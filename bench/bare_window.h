// The floor of any start-up here: SDL, a window with a GL 3.3 core context, one clear and one
// present, then the process's memory. Built into app_bench and into bare_window, a program that
// links SDL alone, so that the libraries the program loads can be told from the work it does.
#pragma once

#include <cstdint>

#include <string_view>

// The program's window at scale 1 as it opens (the sign-in card's size, "Restoring session..."
// included): presenting a frame with the software driver costs in proportion to its pixels, so
// the baseline that start-up is held to has the same size.
inline constexpr int kProgramWindowWidth = 500;
inline constexpr int kProgramWindowHeight = 620;

struct WindowSize {
  int width = kProgramWindowWidth;
  int height = kProgramWindowHeight;
};

// "WIDTHxHEIGHT"; the program's size when empty or unreadable.
WindowSize ParseWindowSize(std::string_view text);

// Reports frame_ms (since start_ns) and the memory to report_fd, which it closes; the exit code.
int RunBareWindow(int64_t start_ns, int report_fd, WindowSize size);
