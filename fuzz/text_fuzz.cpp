// The text operations on any bytes, as user names and server messages can hold them: measuring,
// caret offsets, ellipsis and wrapping on the real fonts. The first bytes choose the slot, the
// size and the width. What comes out must agree with itself: caret offsets rise to the measured
// width, an ellipsised text fits (or is the ellipsis alone), and every wrapped line, as it is
// drawn, fits unless it is a single character and holds the characters its paragraph was
// measured with: none lost or changed by wrapping but the spaces at breaks.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/font_catalog.h"
#include "platform/text_engine.h"

namespace {

// A failed check names its line before aborting, so that a crash report says which one.
void Check(bool ok, int line = __builtin_LINE()) {
  if (ok) return;
  std::fprintf(stderr, "text_fuzz: check failed at line %d\n", line);
  std::abort();
}

// Opened before the first input and destroyed at exit like any static: fontconfig links its
// patterns by offsets, which the leak checker cannot follow, so allocations made while an input
// runs would look lost.
TextEngine g_engine;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::vector<std::string> fonts = {
      "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
      "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
      "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
      "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
      "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"};
  g_engine.SetFrameRequest({});
  Check(g_engine.Init(nullptr, FontCatalog::FromFiles(fonts)));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  TextEngine& text = g_engine;
  const int slot = data[0] % kFontSlotCount;
  const float font_size = 6.0f + data[1] % 40;
  const float width = static_cast<float>(data[2]) * 2.0f;
  const std::string_view input(reinterpret_cast<const char*>(data + 3), size - 3);

  const float measured = text.MeasureText(input, slot, font_size);
  Check(std::isfinite(measured) && measured >= 0);
  std::vector<float> offsets;
  const std::u32string codepoints = Utf8ToUtf32(input);
  text.CaretOffsets(codepoints, slot, font_size, offsets);
  Check(offsets.size() == codepoints.size() + 1 && offsets.front() == 0);
  for (size_t i = 1; i < offsets.size(); ++i) Check(offsets[i] >= offsets[i - 1]);
  Check(std::fabs(offsets.back() - measured) <= 1e-3f * (1 + measured));

  const std::string cut = text.EllipsizeText(input, slot, font_size, width);
  Check(cut == input || cut == "\u2026" || text.MeasureText(cut, slot, font_size) <= width + 1e-3f);

  // The lines as they are drawn: TextWrapped decodes each range within its paragraph, toasts and
  // tooltips draw the strings. Both hold the same code points; each line fits unless it is one
  // character, draws as wide as it measures, and the lines of a paragraph are the paragraph's
  // own decoding less the one space dropped at each break made at a space.
  std::vector<TextLine> ranges;
  text.WrapLines(input, slot, font_size, width, ranges);
  const std::vector<std::string> strings = text.WrapText(input, slot, font_size, width);
  Check(strings.size() == ranges.size() && !ranges.empty());
  std::u32string paragraph, line;
  size_t from = 0, at = 0;  // the paragraph's first byte; the next code point expected of it
  for (size_t i = 0; i < ranges.size(); ++i) {
    const TextLine& range = ranges[i];
    if (i == 0 || range.paragraph_end != ranges[i - 1].paragraph_end) {
      if (i > 0) {
        Check(at == paragraph.size());
        const size_t feed = input.find('\n', from);
        Check(feed != std::string_view::npos);
        from = feed + 1;
      }
      const std::string_view piece = input.substr(from, input.find('\n', from) - from);
      const std::string_view trimmed = TrimView(piece);
      Check(range.paragraph_end ==
            from + static_cast<size_t>(trimmed.data() - piece.data()) + trimmed.size());
      paragraph = Utf8ToUtf32(trimmed);
      at = 0;
    } else if (range.begin != ranges[i - 1].end) {
      // The space dropped at the break; an overlong form (C0 A0) is a space too.
      Check(range.begin > ranges[i - 1].end && at < paragraph.size() && paragraph[at] == U' ');
      ++at;
    }
    DecodeLine(input, range, line);
    Check(Utf8ToUtf32(strings[i]) == line);
    Check(paragraph.compare(at, line.size(), line) == 0);
    at += line.size();
    const float line_width = text.MeasureCodepoints(line, slot, font_size);
    Check(line.size() <= 1 || line_width <= width + 1e-3f);
    Check(text.DrawCodepoints(nullptr, {0, 0}, line, slot, font_size, Color{}) == line_width);
  }
  Check(at == paragraph.size() && input.find('\n', from) == std::string_view::npos);
  text.FlushAtlas();
  return 0;
}
