// The memory the key note editor takes for a long note. The App runs through the headless driver,
// signed in against devservice, on the Keys tab, whose first key carries a note as long as a user
// may write one; then its note dialog opens (the field takes the focus with the whole note
// selected and the caret at its end), the caret goes to the end alone, a letter is typed there,
// Ctrl+Home goes to the start, and Cancel closes the dialog. Each run is a fresh child process,
// which reports its peak resident memory while the dialog is open, what stays resident after
// Cancel and what stays once the C library has handed its free memory back (malloc_trim: what the
// program still holds), all above what it held on the Keys tab before, next to the note's size.
// The renderer batches each frame in memory as the program does; no GL driver takes a copy of the
// batch here, which the program's window adds on top of these figures.
//
//   parent: devservice started -> fork -> child: sign-in, Keys tab with the long note, settled
//   frames, its memory, peak reset -> note dialog, editing -> peak -> Cancel -> report -> parent:
//   counters
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <string>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "memory_bench_common.h"
#include "process_probe.h"
#include "text_record.h"
#include "ui/context_internal.h"

namespace {

constexpr char kKeys[] = "/api/applications/1/keys";

// The record of the texts and items each frame draws, which only tests read: the bench draws
// the frames a person sees without it, and keeps the items (a click finds its target there) but
// not the texts (the field's text would be copied into them) while the dialog is open.
void Record(bool texts, bool items) {
  uitest::SetTextRecording(texts);
  ui::Ctx().record_items = items;
}

void Frames(apptest::AppHarness& h, int n) {
  for (int i = 0; i < n; ++i) h.ui.Frame();
}

// The Keys tab shows its first page again, whose first key now carries the note; returns that
// key's text, or the step that failed as a negative number in step.
std::string ShowNoteOnFirstKey(apptest::AppHarness& h, const std::string& note, int* step) {
  const std::string token = h.service.SignIn("demo", "demo-password");
  json::Value page = h.service.Api("GET", std::string(kKeys) + "?page=1&limit=25", {}, token).body;
  json::Value& first = page["keys"].array.at(0);
  first["notes"] = note;
  const std::string key = first.Get("key").AsString();
  h.service.AnswerNext("GET", kKeys, page);
  h.Press("refresh");
  *step = 3;
  // The answer is the rule's: it leaves the service's list once the Keys tab asked.
  if (!h.WaitForService(
          [&] { return h.service.Control("GET", "faults").body.Get("faults").Empty(); }, 30)) {
    return {};
  }
  *step = 4;
  if (!h.WaitForQuiet(30)) return {};
  *step = 5;
  if (h.ui.TextsContaining(key).empty()) return {};
  *step = 0;
  return key;
}

// The child's whole life: the Keys tab, the note dialog, then the report on fd. It ends with
// _exit: the parent's devservice, which the child shares, must outlive it.
[[noreturn]] void EditInChild(bool many_lines, int fd) {
  ProbeReport report;
  const std::string note = LongText("The first words.", "The last words.", many_lines);
  report.Add("note_kb", static_cast<double>(note.size()) / 1024.0);
  auto fail = [&](int step) {
    report.Add("error_step", step).Send(fd);
    _exit(1);
  };
  {
    apptest::AppHarness h;
    if (!h.SignIn("demo", "demo-password") || !h.OpenApplication("Nebula Launcher")) fail(1);
    h.ui.Click("Keys");
    if (!h.ui.WaitUntil([&] { return !h.ui.TextsContaining(" total").empty(); }, 30)) fail(2);
    int step = 0;
    const std::string key = ShowNoteOnFirstKey(h, note, &step);
    if (key.empty()) fail(step);
    Record(false, false);
    Frames(h, 60);  // glyphs rasterised, storage grown
    Record(true, true);
    h.ui.Frame();  // the row is found by its text
    const double before_kb = ReadOwnMemory().rss;
    report.Add("keys_tab_mb", before_kb / 1024.0);
    if (!ResetPeakResident()) fail(6);

    h.ui.ClickInRow(key, "menu");
    Record(false, true);
    h.ui.Click("Edit note");
    // The field takes the focus with the note, selected whole, the caret at its end.
    const size_t length = Utf8ToUtf32(note).size();
    if (ui::Ctx().edit_buffer.size() != length) fail(7);
    Record(false, false);
    Frames(h, 30);
    h.ui.Press(ui::Key::End);
    h.ui.Type("x");
    const bool typed = ui::Ctx().edit_buffer.size() == length + 1;
    h.ui.Press(ui::Key::Home, {.ctrl = true});
    Frames(h, 30);
    report.Add("typed", typed ? 1 : 0)
        .Add("open_peak_delta_mb", (PeakResidentKb() - before_kb) / 1024.0);

    Record(false, true);
    h.ui.Frame();
    h.ui.Click("Cancel");
    Record(true, true);
    h.ui.Frame();
    if (h.ui.HasText("Key note")) fail(8);
    Record(false, false);
    Frames(h, 30);
    AddResidentAbove(report, before_kb, "after_cancel_delta_mb");
    Record(true, true);
    h.Stop();
  }
  report.Send(fd);
  _exit(0);
}

void BM_LongKeyNoteEditorMemory(benchmark::State& state) {
  ShowChildReport(
      state, [&](int fd) { EditInChild(state.range(0) != 0, fd); },
      {"note_kb", "keys_tab_mb", "open_peak_delta_mb", "after_cancel_delta_mb", "held_delta_mb",
       "typed"});
}
// 0: one paragraph of 400,000 characters; 1: 200,000 characters in 3,000 lines.
BENCHMARK(BM_LongKeyNoteEditorMemory)->Apply(LongTextCases);

}  // namespace

BENCHMARK_MAIN();
