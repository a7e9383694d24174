// The text calls are caught at link time: the support library links its users with
// --wrap for the two drawing functions of the text engine, so calls from the toolkit, the screens
// and the tabs come here first and then go on to the real functions. Calls the text engine makes
// to itself are not caught (they never leave its own object file).
#include "text_record.h"

#include <string_view>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"

namespace uitest {
namespace {

bool g_recording = false;
std::vector<DrawnText> g_texts;

void Note(TextEngine* engine, Renderer* renderer, Vec2 pos, std::string text, int slot, float size,
          const Color& color, float width) {
  DrawnText drawn;
  drawn.text = std::move(text);
  drawn.rect = Rect{pos.x, pos.y, width, engine->LineHeight(slot, size)};
  drawn.slot = slot;
  drawn.size = size;
  drawn.color = color;
  drawn.layer = renderer ? renderer->GetLayer() : 0;
  g_texts.push_back(std::move(drawn));
}

}  // namespace

void SetTextRecording(bool on) { g_recording = on; }
void ClearTextRecord() { g_texts.clear(); }
const std::vector<DrawnText>& TextRecord() { return g_texts; }

}  // namespace uitest

// The real functions, under the names the linker gives them with --wrap.
float RealDrawText(TextEngine* engine, Renderer* renderer, Vec2 pos, std::string_view text,
                   int slot, float size, const Color& color) __asm__(
    "__real__ZN10TextEngine8DrawTextEP8Renderer4Vec2St17basic_string_viewIcSt11char_traitsIcEEifRK5Color");
float RealDrawCodepoints(TextEngine* engine, Renderer* renderer, Vec2 pos,
                         std::u32string_view text, int slot, float size, const Color& color) __asm__(
    "__real__ZN10TextEngine14DrawCodepointsEP8Renderer4Vec2St17basic_string_viewIDiSt11char_traitsIDiEEifRK5Color");

float WrappedDrawText(TextEngine* engine, Renderer* renderer, Vec2 pos, std::string_view text,
                      int slot, float size, const Color& color) __asm__(
    "__wrap__ZN10TextEngine8DrawTextEP8Renderer4Vec2St17basic_string_viewIcSt11char_traitsIcEEifRK5Color");
float WrappedDrawCodepoints(TextEngine* engine, Renderer* renderer, Vec2 pos,
                            std::u32string_view text, int slot, float size,
                            const Color& color) __asm__(
    "__wrap__ZN10TextEngine14DrawCodepointsEP8Renderer4Vec2St17basic_string_viewIDiSt11char_traitsIDiEEifRK5Color");

float WrappedDrawText(TextEngine* engine, Renderer* renderer, Vec2 pos, std::string_view text,
                      int slot, float size, const Color& color) {
  const float width = RealDrawText(engine, renderer, pos, text, slot, size, color);
  if (uitest::g_recording) {
    uitest::Note(engine, renderer, pos, std::string(text), slot, size, color, width);
  }
  return width;
}

float WrappedDrawCodepoints(TextEngine* engine, Renderer* renderer, Vec2 pos,
                            std::u32string_view text, int slot, float size, const Color& color) {
  const float width = RealDrawCodepoints(engine, renderer, pos, text, slot, size, color);
  if (uitest::g_recording) {
    uitest::Note(engine, renderer, pos, Utf32ToUtf8(text), slot, size, color, width);
  }
  return width;
}
