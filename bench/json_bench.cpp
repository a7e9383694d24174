// Parse and dump throughput of json::Value against nlohmann::json and RapidJSON (DOM, default
// flags and full-precision numbers), on the same generated inputs. Bytes per second count the
// input text for parsing and the written text for dumping.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <functional>
#include <memory>
#include <string>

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

// Parsing is timed without freeing the document: each library frees in its own way (RapidJSON
// drops whole pool chunks), and the program keeps what it parses for a while.
template <typename Document>
void DestroyUntimed(benchmark::State& state, Document& document) {
  state.PauseTiming();
  { Document discarded(std::move(document)); }
  state.ResumeTiming();
}

void ParseOurs(benchmark::State& state) {
  const std::string& text = Input(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    json::Value value = json::Parse(text, &error);
    benchmark::DoNotOptimize(value);
    DestroyUntimed(state, value);
  }
  if (!error.empty()) state.SkipWithError(error.c_str());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void ParseNlohmann(benchmark::State& state) {
  const std::string& text = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    nlohmann::json value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
    DestroyUntimed(state, value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

template <unsigned kFlags>
void ParseRapid(benchmark::State& state) {
  const std::string& text = Input(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    rapidjson::Document value;
    value.Parse<kFlags>(text.data(), text.size());
    if (value.HasParseError()) state.SkipWithError("RapidJSON parse error");
    benchmark::DoNotOptimize(value);
    DestroyUntimed(state, value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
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

void RegisterAll() {
  const std::pair<const char*, std::function<void(benchmark::State&)>> benchmarks[] = {
      {"parse/ours", ParseOurs},
      {"parse/nlohmann", ParseNlohmann},
      {"parse/rapidjson", ParseRapid<rapidjson::kParseDefaultFlags>},
      {"parse/rapidjson_full_precision", ParseRapid<rapidjson::kParseFullPrecisionFlag>},
      {"dump/ours", DumpOurs},
      {"dump/nlohmann", DumpNlohmann},
      {"dump/rapidjson", DumpRapid},
  };
  for (int input = 0; input < 3; ++input) {
    for (const auto& [name, function] : benchmarks) {
      const std::string full = std::string(name) + "/" + kInputNames[input];
      benchmark::RegisterBenchmark(full.c_str(), function)
          ->Arg(input)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.5);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
