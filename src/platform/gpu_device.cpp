/*
 * Owns the OpenGL context created on an SDL window, with its loaded entry points, the drawable
 * size and the swap interval last applied, and reports a lost context from Present. Init must
 * succeed before the other methods do anything: each of them returns at once without a context.
 * Release puts every field back to its starting value.
 */
#include "platform/gpu_device.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

#include "core/log.h"

namespace {

constexpr GLenum kContextLost = 0x0507;  // GL_CONTEXT_LOST (robustness)

}  // namespace

bool GpuDevice::Init(SDL_Window* window) {
  // Release comes first, so calling Init a second time drops the earlier context instead of
  // leaking it.
  Release();
  window_ = window;
  context_ = SDL_GL_CreateContext(window);
  if (!context_) {
    Log("OpenGL context creation failed: %s", SDL_GetError());
    return false;
  }
  if (SDL_GL_MakeCurrent(window, context_) != 0 || !gl::Load(&gl_)) {
    Log("OpenGL context unusable: %s", SDL_GetError());
    Release();
    return false;
  }
  if (SDL_GL_SetSwapInterval(1) != 0) Log("Vsync unavailable: %s", SDL_GetError());
  // Recorded as 1 even when SDL refused it, so Present calls SDL again only when the interval it
  // is asked for changes.
  applied_interval_ = 1;
  const char* renderer = reinterpret_cast<const char*>(gl_.GetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(gl_.GetString(GL_VERSION));
  Log("OpenGL %s on %s", version ? version : "?", renderer ? renderer : "?");
  int w = 0, h = 0;
  SDL_GL_GetDrawableSize(window, &w, &h);
  width_ = std::max(1, w);
  height_ = std::max(1, h);
  return true;
}

void GpuDevice::BeginFrame(const Color& clear) {
  if (!context_) return;
  gl_.Disable(GL_SCISSOR_TEST);  // the clear must reach the whole target
  gl_.Viewport(0, 0, width_, height_);
  gl_.ClearColor(clear.r, clear.g, clear.b, 1.0f);
  gl_.Clear(GL_COLOR_BUFFER_BIT);
}

bool GpuDevice::Present(int sync_interval) {
  if (!context_) return false;
  if (sync_interval != applied_interval_) {
    SDL_GL_SetSwapInterval(sync_interval);
    applied_interval_ = sync_interval;
  }
  SDL_GL_SwapWindow(window_);
  GLenum error = gl_.GetError();
  bool lost = false;
  // glGetError returns one recorded error per call, so this loop drains up to 16 of them. Any
  // error other than a lost context is discarded.
  for (int i = 0; error != GL_NO_ERROR && i < 16; ++i, error = gl_.GetError()) lost |= error == kContextLost;
  if (lost) {
    Log("Device lost: 0x%08x", static_cast<unsigned>(kContextLost));
    return false;
  }
  return true;
}

void GpuDevice::Resize(int w, int h) {
  if (!context_ || w <= 0 || h <= 0) return;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(window_, &dw, &dh);
  if (dw <= 0 || dh <= 0) return;
  width_ = dw;
  height_ = dh;
}

void GpuDevice::Release() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  context_ = nullptr;
  gl_ = gl::Api();
  window_ = nullptr;
  width_ = height_ = 1;
  applied_interval_ = -1;
}

std::vector<uint8_t> GpuDevice::ReadBackBuffer() const {
  if (!context_) return {};
  const size_t row = static_cast<size_t>(width_) * 4;
  std::vector<uint8_t> bottom_up(row * height_);
  gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
  // Pack alignment 1 keeps each row read back at exactly width x 4 bytes. GL returns rows starting
  // from the bottom, so the loop below copies them in reverse order.
  gl_.ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  std::vector<uint8_t> top_down(bottom_up.size());
  for (int y = 0; y < height_; ++y) {
    std::memcpy(&top_down[y * row], &bottom_up[(height_ - 1 - y) * row], row);
  }
  return top_down;
}
