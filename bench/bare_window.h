// The floor of any start-up here: SDL, a window with a GL 3.3 core context, one clear and one
// present, then the process's memory. Built into app_bench and into bare_window, a program that
// links SDL alone, so that the libraries the program loads can be told from the work it does.
#pragma once

#include <cstdint>

// Reports frame_ms (since start_ns) and the memory to report_fd, which it closes; the exit code.
int RunBareWindow(int64_t start_ns, int report_fd);
