/*
 * Opens a bare SDL window with a GL 3.3 core context, clears it once and presents it, then reports
 * two times measured from a given start and the process's memory. ParseWindowSize turns the
 * optional size argument into the window's size, and RunBareWindow does the work and returns the
 * exit code.
 */
#include "bare_window.h"

#include <SDL.h>

#include <charconv>

#include "process_probe.h"

namespace {

using ClearColorFn = void (*)(float, float, float, float);
using ClearFn = void (*)(unsigned);
constexpr unsigned kColorBufferBit = 0x4000;

}  // namespace

// Example: "640x480" splits at index 3 into 640 and 480, while "x480", "640x" or "0x10" fall back
// to the program's size.
WindowSize ParseWindowSize(std::string_view text) {
  WindowSize size;
  const size_t x = text.find('x');
  if (x == std::string_view::npos) return size;
  int width = 0, height = 0;
  const auto w = std::from_chars(text.data(), text.data() + x, width);
  const auto h = std::from_chars(text.data() + x + 1, text.data() + text.size(), height);
  if (w.ec != std::errc() || h.ec != std::errc() || width <= 0 || height <= 0) return size;
  return {width, height};
}

int RunBareWindow(int64_t start_ns, int report_fd, WindowSize size) {
  // Taken before SDL_Init, so main_ms covers only the time up to this call.
  const double main_ms = MsSince(start_ns);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        size.width, size.height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
  // Asked of SDL rather than linked, so that this program loads no GL library of its own.
  auto clear_color = reinterpret_cast<ClearColorFn>(SDL_GL_GetProcAddress("glClearColor"));
  auto clear = reinterpret_cast<ClearFn>(SDL_GL_GetProcAddress("glClear"));
  // Any failure up to here returns 1 with nothing sent.
  if (!context || !clear_color || !clear) return 1;
  clear_color(0.08f, 0.09f, 0.11f, 1);
  clear(kColorBufferBit);
  SDL_GL_SwapWindow(window);
  // Taken after the swap, so frame_ms includes SDL start-up, the window, the context and the first
  // present.
  const double frame_ms = MsSince(start_ns);
  ProbeReport().Add("main_ms", main_ms).Add("frame_ms", frame_ms).Add(ReadOwnMemory()).Send(report_fd);
  SDL_GL_DeleteContext(context);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
