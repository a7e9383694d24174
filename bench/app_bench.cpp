// The real program in fresh processes, under an X server (run it with xvfb-run -a):
//   start-up  the time from a process's start to its first presented frame, beside a bare
//             SDL window with a GL 3.3 core context (bare_window, which links SDL alone, and the
//             same code in this binary, which loads every library the program loads);
//   memory    resident memory by kind on the dashboard of the largest demo application, signed in
//             against devservice, beside the settled sign-in screen and the bare window; with the
//             frames the dashboard draws while it settles and once settled;
//   idle      frames per second on a settled sign-in screen and while minimised, with the
//             desktop's animation setting and with animations off;
//   quit      the time from the window's close to the process's end, on a settled sign-in screen
//             with no request out, with one whose server's name look-up has not answered (a
//             slow or unreachable DNS server: the look-up is held by the bench's own getaddrinfo),
//             and on "Restoring session..." with a keyring that never answers the start-up's read.
// Each sample is a child process, a mode of this binary (or bare_window), that runs the program's
// entry sequence and reports over a pipe; the parent starts one at a time and waits for its exit.
// Minimising needs a window manager on the X server (openbox started inside xvfb-run); without one
// the request is never taken, and the figure says so.
//
//   app_bench [--runs N] [--only startup|memory|idle|quit]
//   parent: t0 -> fork -> exec(app_bench --child MODE t0 fd) -> one report line -> waitpid
#include <SDL.h>
#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bare_window.h"
#include "core/credential_store.h"
#include "core/http_client.h"
#include "core/log.h"
#include "net/held_lookup.h"
#include "platform/animation_setting.h"
#include "platform/event_queue.h"
#include "platform/window.h"
#include "process_probe.h"
#include "worker_keyring.h"
#include "screens/dashboard/dashboard_screen.h"
#include "ui/context.h"

namespace {

using Values = std::map<std::string, double, std::less<>>;

constexpr char kUnreachableServer[] = "http://127.0.0.1:9";
constexpr char kLargestDemoApp[] = "1";
// How long the dashboard runs after its data arrived before its memory is read: its images and
// the caches of a few frames settle in that time.
constexpr double kDashboardSettleMs = 2000;
// The idle phases are the program's own 5-second timer ticks, which draw nothing by themselves.
constexpr double kTimerSeconds = 5;
// How long a quit run waits for the start-up's requests to end before it closes all the same.
constexpr double kQuitSettleMs = 10000;
// The C library's wait for a DNS server that does not answer (resolv.conf's default timeout).
constexpr int kLookupTimeoutSeconds = 5;

// ---- [SECTION] Children: the program's entry sequence with a probe beside it ----

struct ProgramProbe {
  std::function<void()> after_create;
  std::function<void(App&)> after_init;
  std::function<void(App&)> before_frame;  // after App::Poll
  std::function<void(App&)> after_frame;   // after App::Frame
  std::function<void(App&)> on_timer;
};

void Call(const std::function<void(App&)>& hook, App& app) {
  if (hook) hook(app);
}

// The entry's sequence, step for step, so that what is measured is what the program does.
int RunProgram(const ProgramProbe& probe) {
  LogOpen();
  Log("VelmoraDesktop starting");
  App app;
  app.Prefetch();
  if (!platform::Create("Velmora Authentication", static_cast<int>(App::kSignInSize.x),
                        static_cast<int>(App::kSignInSize.y), ui::GetFrameHooks())) return 1;
  if (probe.after_create) probe.after_create();
  app.Init();
  Call(probe.after_init, app);
  platform::Host host;
  host.on_frame = [&] {
    app.Frame();
    Call(probe.after_frame, app);
  };
  host.on_pre_frame = [&] {
    app.Poll();
    Call(probe.before_frame, app);
  };
  host.on_close = [&app] { return app.CanClose(); };
  host.on_timer = [&] { Call(probe.on_timer, app); };
  const int code = platform::Run(&host);

  app.Shutdown();
  host = platform::Host{};
  return code;
}

// RunProgram with the loop woken every `period` until `stop` is set (by the probe, once only the
// program is to ask for frames) or the loop has ended.
int RunProgramWoken(const ProgramProbe& probe, std::atomic<bool>& stop,
                    std::chrono::milliseconds period) {
  std::thread waker([&] {
    while (!stop) {
      std::this_thread::sleep_for(period);
      platform::Wake();
    }
  });
  const int code = RunProgram(probe);
  stop = true;
  waker.join();
  return code;
}

// With APP_BENCH_DUMP=<prefix> set, a child writes its mappings (<prefix>.smaps) and its heap's
// arenas (<prefix>.malloc.xml) where it reads its memory, to tell where the memory lies, and
// exits there.
void DumpMemoryDetail() {
  const char* prefix = std::getenv("APP_BENCH_DUMP");
  if (!prefix || !*prefix) return;
  {
    // /proc files have no size to copy by: read them through.
    std::ifstream in("/proc/self/smaps");
    std::ofstream out(std::string(prefix) + ".smaps");
    out << in.rdbuf();
  }
  if (FILE* out = std::fopen((std::string(prefix) + ".malloc.xml").c_str(), "w")) {
    malloc_info(0, out);
    std::fclose(out);
  }
  // Ends here, so that what a heap profiler finds unfreed at exit is what was live at this point.
  std::fflush(nullptr);
  _exit(0);
}

// Start-up to the first frame: drawn (before its present) and presented (the pre-frame of the
// next frame, which a wake brings at once); then to the first presented sign-in frame, which
// follows the keyring's answer.
int StartupChild(int64_t start_ns, int report_fd) {
  ProbeReport report;
  report.Add("main_ms", MsSince(start_ns));
  ProgramProbe probe;
  probe.after_create = [&] { report.Add("window_ms", MsSince(start_ns)); };
  probe.after_init = [&](App&) { report.Add("init_ms", MsSince(start_ns)); };
  bool sign_in_drawn = false;
  probe.after_frame = [&](App& app) {
    if (platform::FramesDrawn() == 0) {
      report.Add("drawn_ms", MsSince(start_ns)).Add("screen", app.screen);
      platform::Wake();
    }
    if (!sign_in_drawn && app.screen == App::kAuth) {
      sign_in_drawn = true;
      platform::Wake();
    }
  };
  bool presented = false;
  bool sent = false;
  probe.before_frame = [&](App&) {
    if (sent || platform::FramesDrawn() == 0) return;
    if (!presented) {
      presented = true;
      report.Add("frame_ms", MsSince(start_ns));
    }
    if (!sign_in_drawn) return;
    sent = true;
    report.Add("sign_in_ms", MsSince(start_ns)).Send(report_fd);
    platform::Close();
  };
  return RunProgram(probe);
}

json::Value FindApplication(const json::Value& list, std::string_view id) {
  for (size_t i = 0; i < list.Size(); ++i) {
    if (list.At(i).Get("id").ToString() == id) return list.At(i);
  }
  return json::Value::Null();
}

// Signs in over the API as the sign-in screen does, opens the largest application's dashboard
// once the home screen has the list, and follows it once its data has arrived: the frames its
// settling draws, then the frames of the settled dashboard over one timer period, then its memory.
// Until the data arrives a side thread wakes the loop, so that the probe sees each step; after it
// nothing but the program itself asks for frames, and the program's own timer (every
// kTimerSeconds) ends each stretch.
//
// The start-up's keyring look-up goes to the desktop's keyring; the sign-in's save goes to one in
// memory: saving into a keyring that has no default collection yet makes gnome-keyring ask for a
// new keyring password, which nobody answers under Xvfb, and the save waits for it on the UI
// thread.
int DashboardChild(int64_t start_ns, int report_fd, bool animations_off) {
  if (animations_off) platform::OverrideAnimations(0);
  MemoryCredentialStore keyring_in_memory;
  ProbeReport report;
  bool done = false;
  std::atomic<bool> stop{false};
  // Steps: 1 the sign-in, 2 finding the application in the list.
  auto fail = [&](int step, double status) {
    if (done) return;
    done = true;
    report.Add("error_step", step).Add("error_status", status).Send(report_fd);
    platform::Close();
  };
  ProgramProbe probe;
  probe.after_init = [&](App& app) {
    json::Value body = json::Value::Object();
    body.Set("username_or_email", "demo");
    body.Set("password", "demo-password");
    body.Set("remember_me", true);
    CallOpts opts;
    opts.auth = false;
    app.api.Post("/api/login", std::move(body),
                 [&](const ApiResult& result) {
                   if (!result.ok) return fail(1, result.status);
                   report.Add("signed_in_ms", MsSince(start_ns));
                   // The start-up's look-up was asked after the first frame, before this answer.
                   InstallCredentialStore(&keyring_in_memory);
                   app.OnSignedIn(result.data.Get("session_token").AsString(),
                                  result.data.Get("user"), true);
                 },
                 app.alive, opts);
  };
  bool opened = false;
  int64_t opened_at = 0;
  bool drawn_reported = false;
  int64_t data_at = 0;
  uint64_t frames_at_data = 0;
  probe.before_frame = [&](App& app) {
    if (done) return;
    if (!opened && app.screen == App::kHome && app.Applications().Size() > 0) {
      const json::Value chosen = FindApplication(app.Applications(), kLargestDemoApp);
      if (chosen.kind == json::Kind::Null) return fail(2, 0);
      opened = true;
      opened_at = MonotonicNs();
      app.OpenDashboard(chosen);
      return;
    }
    if (!opened || !app.dashboard) return;
    // The frame after the data arrived has drawn the Overview's counters.
    if (data_at != 0 && !drawn_reported) {
      drawn_reported = true;
      report.Add("open_to_drawn_ms", static_cast<double>(MonotonicNs() - opened_at) / 1e6);
    }
    if (data_at == 0 && app.dashboard->loaded) {
      data_at = MonotonicNs();
      frames_at_data = platform::FramesDrawn();
      stop = true;  // from here on only the program asks for frames
      report.Add("data_ms", MsSince(start_ns))
          .Add("keys", static_cast<double>(
                           app.dashboard->manage.Get("application").Get("keys_count").AsInt()));
    }
  };
  // Settling: from the data to the first timer tick at least kDashboardSettleMs later. Settled:
  // from there to the next tick.
  int64_t settled_at = 0;
  uint64_t frames_at_settled = 0;
  probe.on_timer = [&](App& app) {
    if (done || data_at == 0) return;
    if (settled_at == 0) {
      if (MsSince(data_at) < kDashboardSettleMs) return;
      settled_at = MonotonicNs();
      frames_at_settled = platform::FramesDrawn();
      report.Add("settle_frames", static_cast<double>(frames_at_settled - frames_at_data))
          .Add("settle_ms", static_cast<double>(settled_at - data_at) / 1e6);
      return;
    }
    done = true;
    const double seconds = static_cast<double>(MonotonicNs() - settled_at) / 1e9;
    report.Add("settled_fps",
               static_cast<double>(platform::FramesDrawn() - frames_at_settled) / seconds)
        .Add("screen", app.screen)
        .Add(ReadOwnMemory())
        .Send(report_fd);
    DumpMemoryDetail();
    platform::Close();
  };
  const int code = RunProgramWoken(probe, stop, std::chrono::milliseconds(100));
  InstallCredentialStore(nullptr);
  return code;
}

// The settled sign-in screen: its memory at the first timer tick (where `memory_only` ends it),
// then frames over one timer period, then minimised, frames over another.
int IdleChild(int report_fd, bool animations_off, bool memory_only) {
  if (animations_off) platform::OverrideAnimations(0);
  ProbeReport report;
  report.Add("animations", platform::AnimationsEnabled() ? 1 : 0);
  int ticks = 0;
  uint64_t frames[4] = {};
  ProgramProbe probe;
  probe.on_timer = [&](App& app) {
    if (ticks == 4) return;  // closing
    frames[ticks] = platform::FramesDrawn();
    switch (++ticks) {
      case 1:
        report.Add("screen", app.screen).Add(ReadOwnMemory());
        if (!memory_only) break;
        ticks = 4;
        report.Send(report_fd);
        platform::Close();
        break;
      case 2:
        platform::Minimize();
        break;
      case 3: {
        const uint32_t flags = SDL_GetWindowFlags(platform::GetSdlWindow());
        report.Add("minimized", (flags & SDL_WINDOW_MINIMIZED) != 0 ? 1 : 0);
        break;
      }
      default:
        report.Add("shown_fps", static_cast<double>(frames[1] - frames[0]) / kTimerSeconds)
            .Add("minimized_fps", static_cast<double>(frames[3] - frames[2]) / kTimerSeconds)
            .Send(report_fd);
        platform::Close();
        break;
    }
  };
  return RunProgram(probe);
}

// A keyring that never answers a read (a hung daemon, a prompt nobody sees): each read blocks
// the store's worker for good. Writes and deletes, which a quit of the settled screens does not
// make, would answer at once.
Lookup NeverAnswer(std::string&) {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

// The settled sign-in screen (the keyring answered, no request out, or kQuitSettleMs passed) is
// closed as the user closes it; the parent times from the close to the process's end. With
// `variant` "lookup", it is closed once the start-up's first request waits for its name look-up;
// with "stuck-keyring", the start-up's read never answers and the window is closed on "Restoring
// session..." once no request is out.
int QuitChild(int64_t start_ns, int report_fd, std::string_view variant) {
  const bool held_lookup = variant == "lookup";
  const bool stuck_keyring = variant == "stuck-keyring";
  // Never destroyed: its worker stays blocked in a read until the process ends.
  if (stuck_keyring) InstallCredentialStore(new WorkerKeyring(NeverAnswer));
  ProbeReport report;
  bool closed = false;
  std::atomic<bool> stop{false};
  ProgramProbe probe;
  probe.before_frame = [&](App& app) {
    if (closed || platform::FramesDrawn() == 0) return;
    const App::Screen settled = stuck_keyring ? App::kRestoring : App::kAuth;
    const bool quiet = app.screen == settled && HttpClient::Instance().Outstanding() == 0;
    const bool waiting = app.screen == App::kAuth && testnet::LookupsStarted() > 0;
    if (!(held_lookup ? waiting : quiet) && MsSince(start_ns) < kQuitSettleMs) return;
    closed = true;
    stop = true;
    report.Add("quiet", quiet ? 1 : 0).Add("close_ms", MsSince(start_ns)).Send(report_fd);
    // The look-up ends as one to a DNS server that does not answer: after the C library's five
    // seconds.
    if (held_lookup) {
      std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(kLookupTimeoutSeconds));
        testnet::ReleaseLookups();
      }).detach();
    }
    platform::Close();
  };
  return RunProgramWoken(probe, stop, std::chrono::milliseconds(20));
}

// Modes: bare, startup, dashboard, idle desktop|off|memory, quit [stuck-keyring].
int ChildMain(std::string_view mode, int64_t start_ns, int report_fd, std::string_view arg) {
  if (mode == "bare") return RunBareWindow(start_ns, report_fd, ParseWindowSize(arg));
  if (mode == "startup") return StartupChild(start_ns, report_fd);
  if (mode == "dashboard") return DashboardChild(start_ns, report_fd, arg == "off");
  if (mode == "idle") return IdleChild(report_fd, arg == "off", arg == "memory");
  if (mode == "quit") return QuitChild(start_ns, report_fd, arg);
  return 2;
}

// ---- [SECTION] Parent: one child at a time ----

std::string SelfPath() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

std::string BareWindowPath() {
  return (std::filesystem::path(SelfPath()).parent_path() / "bare_window").string();
}

struct ChildSpec {
  explicit ChildSpec(std::string exe_path, std::string child_mode = {}, std::string child_arg = {})
      : exe(std::move(exe_path)), mode(std::move(child_mode)), arg(std::move(child_arg)) {}

  std::string exe;
  std::string mode;  // empty for bare_window, which takes no mode
  std::string arg;
  std::string server = kUnreachableServer;  // empty: the program's own (VELMORA_SERVER_URL unset)
  double timeout_s = 60;
  std::string data_dir;  // kept between runs when given; else an empty one for each run
};

// Reads one line from fd within the deadline; a child whose own children inherited the pipe may
// leave it open, so the line's end, not the pipe's, ends the report.
std::optional<std::string> ReadLine(int fd, double timeout_s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  std::string line;
  char buffer[4096];
  while (line.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    line.append(buffer, static_cast<size_t>(n));
  }
  return line;
}

// Starts the child with an empty data folder of its own and returns its report, after it exited.
std::optional<Values> RunChild(const ChildSpec& spec) {
  char dir_template[] = "/tmp/app_bench.XXXXXX";
  const char* data_dir = spec.data_dir.empty() ? mkdtemp(dir_template) : spec.data_dir.c_str();
  int fds[2];
  if (!data_dir || pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  const int64_t start_ns = MonotonicNs();
  std::vector<std::string> args = {spec.exe};
  if (!spec.mode.empty()) args.insert(args.end(), {"--child", spec.mode});
  args.insert(args.end(), {std::to_string(start_ns), std::to_string(fds[1]), spec.arg});
  if (spec.arg.empty()) args.pop_back();
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    fcntl(fds[1], F_SETFD, 0);
    setenv("VELMORA_DESKTOP_DATA", data_dir, 1);
    if (spec.server.empty()) {
      unsetenv("VELMORA_SERVER_URL");
    } else {
      setenv("VELMORA_SERVER_URL", spec.server.c_str(), 1);
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(fds[1]);
  std::optional<std::string> line;
  double exited_ms = -1;
  if (pid > 0) {
    line = ReadLine(fds[0], spec.timeout_s);
    if (!line) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    exited_ms = static_cast<double>(MonotonicNs() - start_ns) / 1e6;
    if (line && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      std::fprintf(stderr, "child %s exited with status %d\n", spec.mode.c_str(), status);
    }
  }
  close(fds[0]);
  std::error_code ignored;
  if (spec.data_dir.empty()) std::filesystem::remove_all(data_dir, ignored);
  if (!line) return std::nullopt;
  Values values = ParseReport(*line);
  values["exited_ms"] = exited_ms;
  return values;
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t mid = v.size() / 2;
  return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
}

double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

double Get(const Values& values, std::string_view key) {
  const auto it = values.find(key);
  return it == values.end() ? -1 : it->second;
}

// ---- [SECTION] The three measurements ----

void StartupBench(int runs) {
  struct Row {
    const char* name;
    ChildSpec spec;
    std::vector<Values> samples;
  };
  // The bare windows have the program's window size, which the cost of presenting follows, and
  // once the signed-in screens' larger size, which earlier runs opened at, for comparison.
  ChildSpec large_bare(BareWindowPath());
  large_bare.arg = "1360x860";
  Row rows[] = {
      {"bare SDL window (links SDL alone)", ChildSpec(BareWindowPath()), {}},
      {"bare SDL window (this binary)", ChildSpec(SelfPath(), "bare"), {}},
      {"bare SDL window 1360x860 (SDL alone)", large_bare, {}},
      {"Velmora Desktop, first start", ChildSpec(SelfPath(), "startup"), {}},
      {"Velmora Desktop, later start", ChildSpec(SelfPath(), "startup"), {}},
  };
  constexpr size_t kProgramRow = 3;
  constexpr size_t kProgramRows = 2;
  // A later start finds what the first one kept in the data folder (the shader's binary); one
  // untimed start fills it.
  char kept_template[] = "/tmp/app_bench_kept.XXXXXX";
  if (!mkdtemp(kept_template)) return;
  rows[kProgramRow + 1].spec.data_dir = kept_template;
  RunChild(rows[kProgramRow + 1].spec);
  // Interleaved, so that a busy spell of the machine falls on every row alike.
  for (int i = 0; i < runs; ++i) {
    for (Row& row : rows) {
      if (auto values = RunChild(row.spec)) row.samples.push_back(*values);
    }
  }
  std::printf("Start-up: process start to the first presented frame (%d fresh processes each;\n"
              "  bare windows %dx%d, the program's window size, unless named)\n",
              runs, kProgramWindowWidth, kProgramWindowHeight);
  std::printf("  %-36s %8s %8s %8s   %s\n", "", "median", "min", "samples",
              "median of the steps (ms after start)");
  auto column = [](const Row& row, std::string_view key) {
    std::vector<double> v;
    for (const Values& s : row.samples) v.push_back(Get(s, key));
    return v;
  };
  for (const Row& row : rows) {
    const std::vector<double> frame = column(row, "frame_ms");
    std::printf("  %-36s %6.1fms %6.1fms %8zu   main %.1f", row.name, Median(frame), Min(frame),
                frame.size(), Median(column(row, "main_ms")));
    if (row.spec.mode == "startup") {
      // The first frame is "Restoring session...": the keyring is asked after it, and the
      // sign-in screen follows its answer.
      const std::vector<double> screens = column(row, "screen");
      const auto sign_in = std::count(screens.begin(), screens.end(), 1.0);
      std::printf(", window %.1f, App::Init %.1f, first frame drawn %.1f (sign-in in %td of %zu),"
                  " sign-in presented %.1f",
                  Median(column(row, "window_ms")), Median(column(row, "init_ms")),
                  Median(column(row, "drawn_ms")), sign_in, screens.size(),
                  Median(column(row, "sign_in_ms")));
    }
    std::printf("\n");
  }
  for (size_t p = kProgramRow; p < kProgramRow + kProgramRows; ++p) {
    const std::vector<double> program = column(rows[p], "frame_ms");
    for (size_t base = 0; base < kProgramRow; ++base) {
      const std::vector<double> bare = column(rows[base], "frame_ms");
      if (bare.empty() || program.empty()) continue;
      std::printf("  ratio %s / %s: median %.2f, min %.2f (target 1.3 or less)\n", rows[p].name,
                  rows[base].name, Median(program) / Median(bare), Min(program) / Min(bare));
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(kept_template, ignored);
}

void PrintMemoryRow(const char* name, const std::optional<Values>& v) {
  if (!v) {
    std::printf("  %-40s (no report)\n", name);
    return;
  }
  std::printf("  %-40s %9.1f %9.1f %9.1f %9.1f %11.1f %11.1f\n", name, Get(*v, "rss_kb") / 1024,
              Get(*v, "private_kb") / 1024, Get(*v, "shared_kb") / 1024,
              Get(*v, "anonymous_kb") / 1024, Get(*v, "driver_rss_kb") / 1024,
              Get(*v, "driver_private_kb") / 1024);
}

// devservice with the demo data on a free port; its pid, or -1.
pid_t StartDevService(const std::string& port_file) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(VD_SOURCE_DIR) != 0) _exit(127);
    // Its banner would land in the middle of our table.
    const int null_fd = open("/dev/null", O_WRONLY);
    if (null_fd >= 0) dup2(null_fd, STDOUT_FILENO);
    execl("/usr/bin/python3", "python3", "-m", "devservice", "--port", "0", "--port-file",
          port_file.c_str(), "--quiet", "--demo", static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

std::string WaitForPort(const std::string& port_file, pid_t service) {
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(port_file);
    std::string port;
    if (in >> port && !port.empty()) return port;
    if (waitpid(service, nullptr, WNOHANG) == service) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return {};
}

void MemoryBench(int runs) {
  char dir_template[] = "/tmp/app_bench_service.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir) return;
  const std::string port_file = std::string(dir) + "/port";
  const pid_t service = StartDevService(port_file);
  const std::string port = service > 0 ? WaitForPort(port_file, service) : std::string();
  std::printf("Memory: resident MB by kind (/proc/PID/smaps_rollup); GL driver = Mesa's files\n");
  std::printf("  %-40s %9s %9s %9s %9s %11s %11s\n", "", "Rss", "Private", "Shared", "Anonymous",
              "driver Rss", "driver Priv");
  const std::optional<Values> bare = RunChild(ChildSpec(BareWindowPath()));
  PrintMemoryRow("bare SDL window (links SDL alone)", bare);
  PrintMemoryRow("sign-in screen, settled (5 s)", RunChild(ChildSpec(SelfPath(), "idle", "memory")));
  std::vector<double> anonymous, private_kb;
  if (port.empty()) {
    std::printf("  devservice did not start: no dashboard figures\n");
  } else {
    ChildSpec spec(SelfPath(), "dashboard");
    spec.server = "http://127.0.0.1:" + port;
    for (int i = 0; i < runs; ++i) {
      const std::optional<Values> v = RunChild(spec);
      if (v && Get(*v, "error_step") > 0) {
        std::printf("  dashboard run failed at step %.0f (HTTP %.0f)\n", Get(*v, "error_step"),
                    Get(*v, "error_status"));
        continue;
      }
      const std::string name = "dashboard, Nebula Launcher, run " + std::to_string(i + 1);
      PrintMemoryRow(name.c_str(), v);
      if (!v) continue;
      std::printf("  %-40s screen %.0f, %.0f keys, data at %.0f ms; settling drew %.0f frames "
                  "in %.0f ms, then settled %.2f fps\n",
                  "", Get(*v, "screen"), Get(*v, "keys"), Get(*v, "data_ms"),
                  Get(*v, "settle_frames"), Get(*v, "settle_ms"), Get(*v, "settled_fps"));
      std::printf("  %-40s click to drawn Overview counters: %.1f ms\n", "",
                  Get(*v, "open_to_drawn_ms"));
      anonymous.push_back(Get(*v, "anonymous_kb"));
      private_kb.push_back(Get(*v, "private_kb"));
    }
  }
  if (!port.empty()) {
    // The same dashboard with the desktop's animations off: what draws frames once it settled.
    ChildSpec spec(SelfPath(), "dashboard", "off");
    spec.server = "http://127.0.0.1:" + port;
    if (const std::optional<Values> v = RunChild(spec); v && !(Get(*v, "error_step") > 0)) {
      std::printf("  %-40s animations off: settling drew %.0f frames in %.0f ms, then settled "
                  "%.2f fps\n",
                  "dashboard, Nebula Launcher", Get(*v, "settle_frames"), Get(*v, "settle_ms"),
                  Get(*v, "settled_fps"));
    }
  }
  if (bare && !anonymous.empty()) {
    // The bare window's anonymous memory is the driver's floor (its context, its relocated
    // libraries); what the program holds above it is its own, textures in llvmpipe's memory
    // included.
    std::printf("  dashboard above the bare window (medians): private %.1f MB, anonymous %.1f MB\n",
                (Median(private_kb) - Get(*bare, "private_kb")) / 1024,
                (Median(anonymous) - Get(*bare, "anonymous_kb")) / 1024);
  }
  std::printf("  target: the dashboard's private anonymous memory under 40 MB\n");
  if (service > 0) {
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

void IdleBench() {
  std::printf("Idle: frames per second over %.0f s on the settled sign-in screen, then minimised\n",
              kTimerSeconds);
  const char* names[] = {"animations as the desktop has them", "animations off"};
  const char* args[] = {"desktop", "off"};
  for (int i = 0; i < 2; ++i) {
    ChildSpec spec(SelfPath(), "idle", args[i]);
    spec.timeout_s = 6 * kTimerSeconds;
    const std::optional<Values> v = RunChild(spec);
    if (!v) {
      std::printf("  %-36s (no report)\n", names[i]);
      continue;
    }
    std::printf("  %-36s animations %s: shown %.1f fps, minimised %.1f fps (window %s)\n",
                names[i], Get(*v, "animations") > 0 ? "on" : "off", Get(*v, "shown_fps"),
                Get(*v, "minimized_fps"),
                Get(*v, "minimized") > 0 ? "minimised"
                                         : "not minimised: no window manager took the request");
  }
  std::printf("  target: 0 fps in both\n");
}

void QuitBench(int runs) {
  std::printf("Quit: the window's close to the process's end, on the settled sign-in screen of a\n"
              "  new user, or on its \"Restoring session...\" while the keyring never answers\n"
              "  (%d fresh processes each)\n", runs);
  const std::string held_server = std::string("http://") + testnet::kHeldHost;
  struct Row {
    const char* name;
    std::string server;
    const char* arg;
  } rows[] = {
      {"server refusing connections", kUnreachableServer, ""},
      {"the program's own server", "", ""},
      {"a name look-up not answered", held_server, "lookup"},
      {"keyring never answering a read", kUnreachableServer, "stuck-keyring"},
  };
  for (const Row& row : rows) {
    std::vector<double> quit;
    int quiet = 0;
    for (int i = 0; i < runs; ++i) {
      ChildSpec spec(SelfPath(), "quit", row.arg);
      spec.server = row.server;
      const std::optional<Values> v = RunChild(spec);
      if (!v || Get(*v, "exited_ms") < 0) continue;
      quit.push_back(Get(*v, "exited_ms") - Get(*v, "close_ms"));
      quiet += Get(*v, "quiet") > 0 ? 1 : 0;
    }
    std::printf("  %-36s median %7.1f ms, max %7.1f ms (%d of %zu closed with no request out)\n",
                row.name, Median(quit),
                quit.empty() ? 0 : *std::max_element(quit.begin(), quit.end()), quiet,
                quit.size());
  }
  std::printf("  target: under 500 ms with no request out (and no keyring change queued), and\n"
              "  with a name look-up out\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::string_view(argv[1]) == "--child") {
    return ChildMain(argv[2], std::atoll(argv[3]), std::atoi(argv[4]), argc > 5 ? argv[5] : "");
  }
  int runs = 15;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::string_view(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string_view(argv[i]) == "--only") only = argv[i + 1];
  }
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "app_bench needs an X server: run it with xvfb-run -a\n");
    return 1;
  }
  std::printf("(the machine's load while this ran: %s)\n",
              [] {
                std::ifstream in("/proc/loadavg");
                std::string text;
                std::getline(in, text);
                return text;
              }().c_str());
  if (only.empty() || only == "startup") StartupBench(runs);
  if (only.empty() || only == "memory") MemoryBench(3);
  if (only.empty() || only == "idle") IdleBench();
  if (only.empty() || only == "quit") QuitBench(std::min(runs, 5));
  return 0;
}
