// The memory one long chat message takes in the Chat tab. The App runs through the headless
// driver, signed in against devservice, on the Chat tab with the demo snapshot; then a snapshot
// arrives whose global room holds one message as long as a user may write it, and the pane draws
// it at its start, scrolls to its end and draws it there. Each run is a fresh child process, which
// reports its peak resident memory over that stretch, what stays resident after it and what
// stays once the C library has handed its free memory back (malloc_trim: what the program still
// holds), all above what it held on the Chat tab before, next to the message's size. The renderer batches each
// frame in memory as the program does; no GL driver takes a copy of the batch here, which the
// program's window adds on top of these figures.
//
//   parent: devservice started -> fork -> child: sign-in, Chat tab, settled frames, its memory,
//   peak reset -> the long snapshot -> frames at the top and at the end -> report -> parent:
//   counters
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "app_harness.h"
#include "core/json.h"
#include "memory_bench_common.h"
#include "process_probe.h"
#include "text_record.h"
#include "ui/context_internal.h"

namespace {

constexpr char kChat[] = "/api/applications/1/chat";
constexpr char kFirstWords[] = "The first words.";
constexpr char kLastWords[] = "The last words.";

// The next load answers with the demo snapshot whose first room, the one shown, holds only the
// long message, as the sender wrote it.
void AnswerWithLongMessage(apptest::AppHarness& h, const std::string& content) {
  const std::string token = h.service.SignIn("demo", "demo-password");
  json::Value body = h.service.Api("GET", kChat, {}, token).body;
  json::Value& messages = body["rooms"].array.at(0)["recent_messages"];
  messages.array.resize(1);
  messages.array[0]["content"] = content;
  h.service.AnswerNext("GET", kChat, body);
}

bool Shows(apptest::AppHarness& h, const char* words) {
  return !h.ui.TextsContaining(words).empty();
}

// The child's whole life: the Chat tab, the long message, then the report on fd. It ends with
// _exit: the parent's devservice, which the child shares, must outlive it.
[[noreturn]] void ShowInChild(bool many_lines, int fd) {
  ProbeReport report;
  const std::string content = LongText(kFirstWords, kLastWords, many_lines);
  report.Add("message_kb", static_cast<double>(content.size()) / 1024.0);
  {
    apptest::AppHarness h;
    if (!h.SignIn("demo", "demo-password") || !h.OpenApplication("Nebula Launcher")) {
      report.Add("error_step", 1).Send(fd);
      _exit(1);
    }
    h.ui.Click("Chat");
    if (!h.WaitForText("Participants")) {
      report.Add("error_step", 2).Send(fd);
      _exit(1);
    }
    // Taken by the reload below: the Chat tab sends no request of its own meanwhile.
    AnswerWithLongMessage(h, content);
    for (int i = 0; i < 60; ++i) h.ui.Frame();  // glyphs rasterised, storage grown
    const double before_kb = ReadOwnMemory().rss;
    report.Add("chat_tab_mb", before_kb / 1024.0);
    if (!ResetPeakResident()) {
      report.Add("error_step", 3).Send(fd);
      _exit(1);
    }
    h.ui.Click("refresh");
    if (!h.ui.WaitUntil([&] { return Shows(h, kFirstWords); }, 60)) {
      report.Add("error_step", 4).Send(fd);
      _exit(1);
    }
    // The frames a reader draws: the record of texts, which only tests read, is off.
    uitest::SetTextRecording(false);
    ui::Ctx().record_items = false;
    for (int i = 0; i < 30; ++i) h.ui.Frame();
    uitest::SetTextRecording(true);
    ui::Ctx().record_items = true;
    h.ui.Frame();
    const Rect clear = h.ui.RectOf("Clear");
    h.ui.MoveTo(clear.x - 100, clear.y + 150);
    h.ui.Wheel(-1e6f);
    h.ui.Wait(1);
    const bool end_shown = Shows(h, kLastWords);
    uitest::SetTextRecording(false);
    ui::Ctx().record_items = false;
    for (int i = 0; i < 30; ++i) h.ui.Frame();
    report.Add("end_shown", end_shown ? 1 : 0)
        .Add("peak_delta_mb", (PeakResidentKb() - before_kb) / 1024.0);
    AddResidentAbove(report, before_kb, "after_delta_mb");
    uitest::SetTextRecording(true);
    ui::Ctx().record_items = true;
    h.Stop();
  }
  report.Send(fd);
  _exit(0);
}

void BM_LongChatMessagePeakMemory(benchmark::State& state) {
  ShowChildReport(
      state, [&](int fd) { ShowInChild(state.range(0) != 0, fd); },
      {"message_kb", "chat_tab_mb", "peak_delta_mb", "after_delta_mb", "held_delta_mb",
       "end_shown"});
}
// 0: one paragraph of 400,000 characters; 1: 200,000 characters in 3,000 lines.
BENCHMARK(BM_LongChatMessagePeakMemory)->Apply(LongTextCases);

}  // namespace

BENCHMARK_MAIN();
