// What the memory benchmarks of long texts share: the texts, as long as a user may write one,
// and the run of each case in a fresh child process that reports its figures.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

// first, 400,000 characters of words in one paragraph, then last; with many_lines, first,
// 3,000 lines of words and words up to 200,000 characters, then last.
std::string LongText(std::string_view first, std::string_view last, bool many_lines);

// Runs child in a fresh process (ReportOfChild) for each iteration and shows the keys of its
// report as counters. No report, or a report with "error_step" (the step the child stopped at),
// skips the benchmark with that reason.
void ShowChildReport(benchmark::State& state, const std::function<void(int fd)>& child,
                     std::initializer_list<const char*> keys);
