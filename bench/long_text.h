// The long texts the memory benchmarks show: as long as a user may write one, either one
// paragraph of words or thousands of short lines.
#pragma once

#include <string>
#include <string_view>

// first, 400,000 characters of words in one paragraph, then last; with many_lines, first,
// 3,000 lines of words and words up to 200,000 characters, then last.
std::string LongText(std::string_view first, std::string_view last, bool many_lines);
