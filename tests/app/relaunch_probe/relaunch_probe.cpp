// The "new build" of the end-to-end update: started by the updater in place of the old program,
// it does what the program does at start-up (removes the leftovers of the swap) and notes beside
// itself whether it was started with "--updated".
#include <fstream>

#include "app/updater_install.h"

int main() {
  const std::string exe = updater::ExePath();
  if (exe.empty()) return 2;
  updater::CleanupLeftovers(exe);
  std::ofstream note(exe + ".ran");
  note << (updater::HasUpdatedFlag(updater::CommandLine()) ? "relaunched with --updated\n"
                                                           : "started without --updated\n");
  return note ? 0 : 3;
}
