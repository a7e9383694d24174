// Parse and dump throughput of json::Value against nlohmann::json and RapidJSON (DOM, default
// flags and full-precision numbers), on the same generated inputs. Bytes per second count the
// input text for parsing and the written text for dumping. Parsing is timed four ways: the parse
// alone, parse plus freeing the document on a warm heap (freed pages kept by the allocator), and
// parse plus free on a cold heap (the allocator hands its free memory back to the system before
// each parse, as in a fresh process), and the same on a worker thread, where the program parses
// its answers (the process's CPU time, thread start included). The allocator is set up as the
// program sets it (one heap for every thread). A full run times the cold parses first, in a fresh
// process of their own. After each process's runs, a table gives each of ours as a ratio against
// its peer in the same run.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "json_bench_inputs.h"

namespace {

constexpr size_t kInputBytes = 8 << 20;

const std::string& Input(int which) {
  static const std::string inputs[] = {
      bench::LicenceKeyAnswer(kInputBytes),
      bench::NestedDocuments(kInputBytes / 4),
      bench::NumberArrays(kInputBytes / 2),
  };
  return inputs[which];
}

const char* const kInputNames[] = {"licence_keys", "nested", "numbers"};

// How a parse is timed. kParse leaves freeing the document out; the others include it, the cold
// ones after returning the allocator's free memory to the system (untimed).
enum Mode { kParse, kParseFree, kParseFreeCold, kParseFreeColdWorker };
const char* const kModeNames[] = {"parse", "parse_free", "parse_free_cold",
                                  "parse_free_cold_worker"};

template <Mode kMode, typename Document, typename Make>
void TimeParse(benchmark::State& state, const std::string& text, Make make) {
  for (auto _ : state) {
    if (kMode == kParseFreeCold || kMode == kParseFreeColdWorker) {
      state.PauseTiming();
      malloc_trim(0);
      state.ResumeTiming();
    }
    if (kMode == kParseFreeColdWorker) {
      std::thread worker([&] {
        Document value = make(text);
        benchmark::DoNotOptimize(value);
      });
      worker.join();
      continue;
    }
    {
      Document value = make(text);
      benchmark::DoNotOptimize(value);
      if (kMode == kParse) {
        state.PauseTiming();
        { Document discarded(std::move(value)); }
        state.ResumeTiming();
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <Mode kMode>
void ParseOurs(benchmark::State& state) {
  const std::string& text = Input(static_cast<int>(state.range(0)));
  std::string error;
  TimeParse<kMode, json::Value>(state, text,
                                [&](const std::string& t) { return json::Parse(t, &error); });
  if (!error.empty()) state.SkipWithError(error.c_str());
}

template <Mode kMode>
void ParseNlohmann(benchmark::State& state) {
  const std::string& text = Input(static_cast<int>(state.range(0)));
  TimeParse<kMode, nlohmann::json>(state, text,
                                   [](const std::string& t) { return nlohmann::json::parse(t); });
}

// RapidJSON's document is neither copyable nor movable in every version: it is held by pointer,
// and freeing it frees its pool.
template <Mode kMode, unsigned kFlags>
void ParseRapid(benchmark::State& state) {
  const std::string& text = Input(static_cast<int>(state.range(0)));
  bool failed = false;
  TimeParse<kMode, std::unique_ptr<rapidjson::Document>>(state, text, [&](const std::string& t) {
    auto value = std::make_unique<rapidjson::Document>();
    value->Parse<kFlags>(t.data(), t.size());
    failed |= value->HasParseError();
    return value;
  });
  if (failed) state.SkipWithError("RapidJSON parse error");
}

// Times `dump` on the document `load` made of the input; bytes are those written.
template <typename Load, typename Dump>
void DumpWith(benchmark::State& state, Load load, Dump dump) {
  const auto document = load(Input(static_cast<int>(state.range(0))));
  size_t written = 0;
  for (auto _ : state) written = dump(document);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * written));
}

void DumpOurs(benchmark::State& state) {
  DumpWith(state, [](const std::string& text) { return json::Parse(text); },
           [](const json::Value& value) {
             const std::string text = value.Dump();
             benchmark::DoNotOptimize(text.data());
             return text.size();
           });
}

void DumpNlohmann(benchmark::State& state) {
  DumpWith(state, [](const std::string& text) { return nlohmann::json::parse(text); },
           [](const nlohmann::json& value) {
             const std::string text = value.dump();
             benchmark::DoNotOptimize(text.data());
             return text.size();
           });
}

void DumpRapid(benchmark::State& state) {
  auto load = [](const std::string& text) {
    auto document = std::make_unique<rapidjson::Document>();
    document->Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    return document;
  };
  DumpWith(state, load, [](const std::unique_ptr<rapidjson::Document>& document) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    document->Accept(writer);
    benchmark::DoNotOptimize(buffer.GetString());
    return buffer.GetSize();
  });
}

template <Mode kMode>
void RegisterParse(int input) {
  const std::pair<const char*, void (*)(benchmark::State&)> parsers[] = {
      {"ours", ParseOurs<kMode>},
      {"nlohmann", ParseNlohmann<kMode>},
      {"rapidjson", ParseRapid<kMode, rapidjson::kParseDefaultFlags>},
      {"rapidjson_full_precision", ParseRapid<kMode, rapidjson::kParseFullPrecisionFlag>},
  };
  for (const auto& [name, function] : parsers) {
    const std::string full = std::string(kModeNames[kMode]) + "/" + name + "/" + kInputNames[input];
    auto* registered = benchmark::RegisterBenchmark(full.c_str(), function)
                           ->Arg(input)
                           ->Unit(benchmark::kMillisecond)
                           ->MinTime(0.5);
    if (kMode == kParseFreeColdWorker) registered->MeasureProcessCPUTime();
  }
}

void RegisterAll() {
  const std::pair<const char*, std::function<void(benchmark::State&)>> dumps[] = {
      {"dump/ours", DumpOurs},
      {"dump/nlohmann", DumpNlohmann},
      {"dump/rapidjson", DumpRapid},
  };
  for (int input = 0; input < 3; ++input) {
    RegisterParse<kParse>(input);
    RegisterParse<kParseFree>(input);
    RegisterParse<kParseFreeCold>(input);
    RegisterParse<kParseFreeColdWorker>(input);
    for (const auto& [name, function] : dumps) {
      const std::string full = std::string(name) + "/" + kInputNames[input];
      benchmark::RegisterBenchmark(full.c_str(), function)
          ->Arg(input)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
}

// The console report, keeping each run's time per iteration by name for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (!run.error_occurred && run.iterations > 0) {
        times_[run.run_name.function_name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints ours / peer for each pair that ran, by CPU time, which another load on the machine
  // disturbs least (for a time below 1 ours is faster), and for dumps
  // the peer's time over ours (the speed-up).
  void PrintRatios() const {
    std::printf("\nRatios in this run (CPU time of ours / of the peer; below 1 is faster):\n");
    for (const char* input : kInputNames) {
      for (const char* mode : kModeNames) {
        for (const char* peer : {"rapidjson_full_precision", "rapidjson", "nlohmann"}) {
          Print(std::string(mode) + "/ours/" + input, std::string(mode) + "/" + peer + "/" + input,
                false);
        }
      }
      for (const char* peer : {"nlohmann", "rapidjson"}) {
        Print(std::string("dump/ours/") + input, std::string("dump/") + peer + "/" + input, true);
      }
    }
  }

 private:
  void Print(const std::string& ours, const std::string& peer, bool speed_up) const {
    const auto a = times_.find(ours);
    const auto b = times_.find(peer);
    if (a == times_.end() || b == times_.end() || a->second <= 0 || b->second <= 0) return;
    if (speed_up) {
      std::printf("  %-44s %5.2fx faster than %s\n", ours.c_str(), b->second / a->second,
                  peer.c_str());
    } else {
      std::printf("  %-44s %5.2f of %s\n", ours.c_str(), a->second / b->second, peer.c_str());
    }
  }

  std::map<std::string, double> times_;
};

// The process's peak resident memory in bytes (VmHWM), and a reset of that peak to what is
// resident now.
size_t PeakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}
void ResetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Peak memory of parsing `text` with `parse`, over what the text itself holds, in a child
// process so that every library starts from the same fresh heap. -1 when it could not be read.
template <typename Parse>
double ParsePeakBytes(const std::string& text, Parse parse) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    ResetPeakResident();
    const size_t before = PeakResident();
    parse(text);
    const double peak = static_cast<double>(PeakResident()) - static_cast<double>(before);
    const ssize_t wrote = write(fds[1], &peak, sizeof peak);
    _exit(wrote == sizeof peak ? 0 : 1);
  }
  close(fds[1]);
  double peak = -1;
  if (child < 0 || read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
  close(fds[0]);
  if (child > 0) waitpid(child, nullptr, 0);
  return peak;
}

// The largest answer the client accepts is 64 MB: the peak memory per megabyte of text when
// each library parses one of that size.
void PrintPeakMemory() {
  constexpr size_t kLargest = 64 << 20;
  std::printf("\nPeak memory while parsing a 64 MB answer (MB per MB of text, fresh process):\n");
  const std::pair<const char*, std::string> inputs[] = {
      {"licence_keys", bench::LicenceKeyAnswer(kLargest)},
      {"numbers", bench::NumberArrays(kLargest)},
  };
  for (const auto& [name, text] : inputs) {
    const double mb = static_cast<double>(text.size()) / (1 << 20);
    const double ours = ParsePeakBytes(text, [](const std::string& t) {
      json::Value value = json::Parse(t);
      benchmark::DoNotOptimize(value);
    });
    const double nlohmann = ParsePeakBytes(text, [](const std::string& t) {
      nlohmann::json value = nlohmann::json::parse(t);
      benchmark::DoNotOptimize(value);
    });
    const double rapid = ParsePeakBytes(text, [](const std::string& t) {
      rapidjson::Document value;
      value.Parse<rapidjson::kParseFullPrecisionFlag>(t.data(), t.size());
      benchmark::DoNotOptimize(value);
    });
    std::printf("  %-13s %6.1f MB of text: ours %5.2f, nlohmann %5.2f, rapidjson %5.2f\n", name, mb,
                ours / (1 << 20) / mb, nlohmann / (1 << 20) / mb, rapid / (1 << 20) / mb);
  }
}

// Runs this program again with only the cold parses, and waits for it.
void RunColdParsesInFreshProcess() {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    execl("/proc/self/exe", "json_bench", "--benchmark_filter=^parse_free_cold",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  // --benchmark_filter narrows the timed runs to one process; the memory figures come with a full
  // run only.
  bool filtered = false;
  for (int i = 1; i < argc; ++i) filtered |= std::strncmp(argv[i], "--benchmark_filter", 18) == 0;
  mallopt(M_ARENA_MAX, 1);  // before any thread starts, as the program does
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  if (filtered) {
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
  } else {
    // A full run times the cold parses in a fresh process of their own, first: the warm runs
    // leave the heap laid out and glibc's thresholds moved in ways a trim does not undo, and the
    // cold figures then depend on what ran before them.
    RunColdParsesInFreshProcess();
    benchmark::RunSpecifiedBenchmarks(&reporter, "^(parse|parse_free|dump)/");
    reporter.PrintRatios();
    PrintPeakMemory();
  }
  benchmark::Shutdown();
  return 0;
}
