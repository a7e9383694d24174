// bare_window START_NS REPORT_FD: started by app_bench as its start-up baseline.
#include <cstdlib>

#include "bare_window.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  return RunBareWindow(std::atoll(argv[1]), std::atoi(argv[2]));
}
