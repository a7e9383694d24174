// The GPU device of the main window: an OpenGL 3.3 core context on the SDL window, presented with
// vsync (without it while the window is out of view, as the window layer asks). The renderer and
// the text engine borrow it; there is no depth buffer and no multisampling (shapes are
// anti-aliased in the fragment shader).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/geometry.h"
#include "platform/gl_api.h"

struct SDL_Window;

class GpuDevice {
 public:
  // Creates the context on the window, loads the GL entry points and turns vsync on. False (logged)
  // when no GL 3.3 core context can be had.
  bool Init(SDL_Window* window);
  // Binds the window's framebuffer, sets the viewport to the drawable and clears it.
  void BeginFrame(const Color& clear);
  // Swaps buffers. False only for a lost context.
  bool Present(int sync_interval);
  // Records the drawable size that really exists now; w and h are what the window reported.
  // Zero sizes (a minimised window) change nothing.
  void Resize(int w, int h);
  void Release();

  // The back buffer as RGBA rows from the top, read before Present; empty without a context.
  std::vector<uint8_t> ReadBackBuffer() const;

  const gl::Api& Gl() const { return gl_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  SDL_Window* window_ = nullptr;
  void* context_ = nullptr;
  gl::Api gl_;
  int width_ = 1, height_ = 1;
  int applied_interval_ = -1;
};
