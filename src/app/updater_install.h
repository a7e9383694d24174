// Replacing the running program on disk, on Linux: the downloaded build is written beside the
// executable as "<exe>.new", the executable is kept as "<exe>.old" (a second name of the same
// file, so the program never goes missing), and rename(2) puts the new build in its place in one
// step. Every failure leaves the old program runnable at its path.
//
//   ExePath -> SwapExecutable(create .new, write, flush, keep .old, replace, sync the folder)
//   -> Relaunch("--updated") | RestoreOld -> ... next start: CleanupLeftovers
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace updater {

// The steps of the swap, in order; a failed step is reported with its errno.
enum class SwapStep : int { Create, Write, Flush, KeepOld, Replace, SyncFolder, Relaunch };

// Tests: the errno a step fails with before it runs (0 lets it run).
using SwapFault = std::function<int(SwapStep)>;

struct SwapResult {
  bool ok = false;
  SwapStep step = SwapStep::Create;  // the failed step
  int error = 0;                     // its errno
};

// The running executable (/proc/self/exe); empty when it cannot be read or the file has been
// removed or replaced since the program started.
std::string ExePath();

// Writes `bytes` as exe + ".new" (mode 0755, never through a link, flushed), keeps exe as
// exe + ".old" and renames the new file over exe, then flushes the folder. On failure nothing of
// the attempt is left but the old program at exe.
SwapResult SwapExecutable(const std::string& exe, std::string_view bytes,
                          const SwapFault& fault = {});

// Starts exe with the single argument "--updated"; 0 (and the process in `pid` when given), or
// the errno of the failed start.
int Relaunch(const std::string& exe, pid_t* pid = nullptr, const SwapFault& fault = {});

// After a swap whose new program would not start: the kept old program goes back to exe.
bool RestoreOld(const std::string& exe);

// Deletes exe + ".old" and exe + ".new"; failures are ignored.
void CleanupLeftovers(const std::string& exe);

// The process's own arguments (/proc/self/cmdline), the program name first.
std::vector<std::string> CommandLine();
bool HasUpdatedFlag(const std::vector<std::string>& args);

}  // namespace updater
