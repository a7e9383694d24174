// bare_window START_NS REPORT_FD [WIDTHxHEIGHT]: started by app_bench as its start-up baseline,
// by default at the program's window size.
#include <cstdlib>

#include "bare_window.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  return RunBareWindow(std::atoll(argv[1]), std::atoi(argv[2]),
                       ParseWindowSize(argc == 4 ? argv[3] : ""));
}
