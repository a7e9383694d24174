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

class ProbeReport;

// The cases of a long-text benchmark: argument 0 for one paragraph, 1 for many lines; one
// iteration each (a fresh process), in milliseconds of real time.
void LongTextCases(benchmark::internal::Benchmark* bench);

// What stays resident above before_kb, as after_key, and what stays once the C library has handed
// its free memory back (malloc_trim: what the program still holds), as "held_delta_mb"; in MB.
void AddResidentAbove(ProbeReport& report, double before_kb, const char* after_key);

// Runs child in a fresh process (ReportOfChild) for each iteration and shows the keys of its
// report as counters. No report, or a report with "error_step" (the step the child stopped at),
// skips the benchmark with that reason.
void ShowChildReport(benchmark::State& state, const std::function<void(int fd)>& child,
                     std::initializer_list<const char*> keys);
