// The text operations on any bytes, as user names and server messages can hold them: measuring,
// caret offsets, ellipsis and wrapping on the real fonts. The first bytes choose the slot, the
// size and the width. What comes out must agree with itself: caret offsets rise to the measured
// width, an ellipsised text fits (or is the ellipsis alone), every wrapped line fits unless it is
// a single character, and no character is lost by wrapping but the spaces at breaks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "platform/font_catalog.h"
#include "platform/text_engine.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Opened before the first input and destroyed at exit like any static: fontconfig links its
// patterns by offsets, which the leak checker cannot follow, so allocations made while an input
// runs would look lost.
TextEngine g_engine;

size_t NonSpaceCodepoints(std::u32string_view text) {
  size_t n = 0;
  for (char32_t c : text) n += c != U' ';
  return n;
}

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

  size_t kept = 0, paragraphs_text = 0;
  for (const std::string& paragraph : SplitString(input, '\n', false)) {
    paragraphs_text += NonSpaceCodepoints(Utf8ToUtf32(paragraph));
  }
  for (const std::string& line : text.WrapText(input, slot, font_size, width)) {
    const std::u32string line_cps = Utf8ToUtf32(line);
    kept += NonSpaceCodepoints(line_cps);
    Check(line_cps.size() <= 1 || text.MeasureText(line, slot, font_size) <= width + 1e-3f);
  }
  Check(kept == paragraphs_text);
  text.FlushAtlas();
  return 0;
}
