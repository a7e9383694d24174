// What app_bench's child processes measure of themselves and hand to the parent over a pipe: the
// time since the parent took its timestamp, and the process's resident memory by kind.
//
//   parent: t0 = MonotonicNs() -> fork/exec child(t0, fd) -> read the report line -> ParseReport
//   child:  ... first frame presented -> ProbeReport{}.Add("frame_ms", MsSince(t0)) -> Send(fd)
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

// CLOCK_MONOTONIC in nanoseconds: the same clock in every process of the machine.
int64_t MonotonicNs();
double MsSince(int64_t start_ns);

// Resident memory in kB from /proc/self/smaps_rollup, and the part of it in the files of the
// software GL driver (Mesa's libraries) from /proc/self/smaps. Anonymous memory that the driver
// allocates cannot be told apart from the program's: the bare window's figures are that floor.
struct MemoryUse {
  double rss = 0;
  double private_kb = 0;  // Private_Clean + Private_Dirty
  double shared_kb = 0;   // Shared_Clean + Shared_Dirty
  double anonymous = 0;
  double driver_rss = 0;
  double driver_private = 0;
};
MemoryUse ReadOwnMemory();
// The process's peak resident memory in kB (VmHWM), and its reset to what is resident now, so
// that a peak can be read for one stretch of the process's life; false when the kernel refuses.
double PeakResidentKb();
bool ResetPeakResident();

// One line of "key=value" pairs.
class ProbeReport {
 public:
  ProbeReport& Add(std::string_view key, double value);
  ProbeReport& Add(const MemoryUse& memory);
  // Writes the line and closes fd.
  void Send(int fd) const;

 private:
  std::string line_;
};

std::map<std::string, double, std::less<>> ParseReport(std::string_view line);

// Forks a child that runs child(fd), which sends one report on fd, and returns that report once
// the child has ended; empty when no pipe could be made.
std::map<std::string, double, std::less<>> ReportOfChild(const std::function<void(int fd)>& child);
