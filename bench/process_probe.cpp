/*
 * Reads the process's own clock and memory figures from /proc, writes them as one line of
 * key=value pairs, and carries that line from a forked child to its parent over a pipe.
 * ReadOwnMemory takes the totals from smaps_rollup, then walks smaps, where each mapping's header
 * decides whether the Rss and Private lines after it count toward the driver figures. ProbeReport
 * builds its text with chained Add calls, and Send writes it in a single write and closes the
 * descriptor. ReportOfChild reads the pipe until end of file, reaps the child, and passes the text
 * to ParseReport, which turns it back into a map.
 */
#include "process_probe.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <fstream>

namespace {

// Mesa's software GL: the loader, the gallium driver and the LLVM it compiles shaders with.
constexpr std::string_view kDriverFiles[] = {"libLLVM", "libgallium", "_dri.so", "libGLX_mesa",
                                             "libglapi", "libEGL_mesa"};

bool IsDriverFile(std::string_view path) {
  for (std::string_view name : kDriverFiles) {
    // A substring match anywhere in the line, so a header whose path is ".../libLLVM.so.1" counts
    // as a driver file.
    if (path.find(name) != std::string_view::npos) return true;
  }
  return false;
}

// "Rss:    1234 kB" -> ("Rss", 1234); false for a line of another form.
bool ParseField(std::string_view line, std::string_view& key, double& kb) {
  const size_t colon = line.find(':');
  // Rejects a line with a space before its colon, such as a mapping header ("7f00-7f10 r-xp
  // 00000000 08:01 ..."), whose first colon sits in the device field after several spaces.
  if (colon == std::string_view::npos || line.find(' ') < colon) return false;
  key = line.substr(0, colon);
  size_t at = line.find_first_not_of(' ', colon + 1);
  if (at == std::string_view::npos) return false;
  long long value = 0;
  const auto [end, error] = std::from_chars(line.data() + at, line.data() + line.size(), value);
  // The number must be followed by exactly " kB"; a line with no unit or with more text after it
  // is not a field.
  if (error != std::errc() || std::string_view(end, line.data() + line.size()) != " kB") {
    return false;
  }
  kb = static_cast<double>(value);
  return true;
}

}  // namespace

int64_t MonotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // For example, 2 s and 5 ns give 2000000005.
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double MsSince(int64_t start_ns) { return static_cast<double>(MonotonicNs() - start_ns) / 1e6; }

MemoryUse ReadOwnMemory() {
  MemoryUse memory;
  std::string line;
  std::string_view key;
  double kb = 0;
  std::ifstream rollup("/proc/self/smaps_rollup");
  while (std::getline(rollup, line)) {
    if (!ParseField(line, key, kb)) continue;
    if (key == "Rss") memory.rss = kb;
    // The clean and dirty parts are summed into one figure, since each line overwrites kb.
    if (key == "Private_Clean" || key == "Private_Dirty") memory.private_kb += kb;
    if (key == "Shared_Clean" || key == "Shared_Dirty") memory.shared_kb += kb;
    if (key == "Anonymous") memory.anonymous = kb;
  }
  std::ifstream maps("/proc/self/smaps");
  bool driver = false;
  while (std::getline(maps, line)) {
    if (!ParseField(line, key, kb)) {
      // A mapping's header: "start-end perms offset dev inode [path]".
      if (line.find(':') != std::string::npos && line.find('-') < line.find(' ')) {
        // The flag holds for every field line that follows, until the next header resets it, so
        // each mapping's Rss and Private lines count toward the driver only when their own header
        // names a driver file.
        driver = IsDriverFile(line);
      }
      continue;
    }
    if (!driver) continue;
    if (key == "Rss") memory.driver_rss += kb;
    if (key == "Private_Clean" || key == "Private_Dirty") memory.driver_private += kb;
  }
  return memory;
}

double PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  std::string_view key;
  double kb = 0;
  while (std::getline(status, line)) {
    // "VmHWM:\t   1234 kB": the tab is a space for the parser.
    for (char& c : line) c = c == '\t' ? ' ' : c;
    if (ParseField(line, key, kb) && key == "VmHWM") return kb;
  }
  return 0;
}

bool ResetPeakResident() {
  std::ofstream clear("/proc/self/clear_refs");
  // Writing "5" to clear_refs is the Linux request that resets the peak resident size to the
  // current one.
  clear << "5";
  clear.flush();
  // False when the file could not be opened or the write failed.
  return static_cast<bool>(clear);
}

ProbeReport& ProbeReport::Add(std::string_view key, double value) {
  // The separator goes only between pairs, so the line never starts with a space.
  if (!line_.empty()) line_ += ' ';
  line_ += key;
  line_ += '=';
  // std::to_string writes six decimals, so 1.5 becomes "1.500000".
  line_ += std::to_string(value);
  return *this;
}

ProbeReport& ProbeReport::Add(const MemoryUse& memory) {
  return Add("rss_kb", memory.rss)
      .Add("private_kb", memory.private_kb)
      .Add("shared_kb", memory.shared_kb)
      .Add("anonymous_kb", memory.anonymous)
      .Add("driver_rss_kb", memory.driver_rss)
      .Add("driver_private_kb", memory.driver_private);
}

void ProbeReport::Send(int fd) const {
  // Well under PIPE_BUF, so the pipe takes the line whole in one write.
  const std::string text = line_ + '\n';
  // On a short or failed write, only a message is printed; the descriptor is still closed below.
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    std::perror("app_bench child: report");
  }
  close(fd);
}

std::map<std::string, double, std::less<>> ParseReport(std::string_view line) {
  std::map<std::string, double, std::less<>> values;
  while (!line.empty()) {
    // Splits on a space or a newline, so Send's trailing '\n' leaves an empty piece, which has no
    // '=' and is skipped.
    const size_t space = line.find_first_of(" \n");
    const std::string_view pair = line.substr(0, space);
    line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) continue;
    // A repeated key keeps its last value; a value that is not a number makes std::stod throw.
    values[std::string(pair.substr(0, equals))] = std::stod(std::string(pair.substr(equals + 1)));
  }
  return values;
}

std::map<std::string, double, std::less<>> ReportOfChild(const std::function<void(int fd)>& child) {
  int pipe_fds[2];
  // With no pipe there is nothing to read, so the result is an empty map.
  if (pipe(pipe_fds) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(pipe_fds[0]);
    child(pipe_fds[1]);
    // _exit skips the atexit handlers and stdio flushes that the child inherited from the parent.
    _exit(0);
  }
  // The parent must drop its own write end, or read would never see end of file and would block
  // after the child has exited.
  close(pipe_fds[1]);
  std::string line;
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) line.append(buffer, n);
  close(pipe_fds[0]);
  // If fork failed, no child ran: the parent closed the only write end, so read returned end of
  // file at once and the report is empty.
  if (pid > 0) waitpid(pid, nullptr, 0);
  return ParseReport(line);
}
