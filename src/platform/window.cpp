// Sections: [STATE] module state and singletons; [DPI] scale and caption; [FRAME] one frame and
// what follows it; [SIZE] resizing; [EVENTS] event dispatch; [API] Create, Run and the small calls.
#include "platform/window.h"

#include <SDL.h>
#include <malloc.h>
#include <string.h>  // explicit_bzero

#include <algorithm>
#include <cmath>
#include <future>

#include "core/files.h"
#include "core/log.h"
#include "platform/backdrop.h"
#include "platform/display_scale.h"
#include "platform/gl_renderer.h"
#include "platform/gpu_device.h"
#include "platform/image.h"
#include "platform/renderer.h"
#include "platform/resources.h"
#include "platform/sdl_services.h"
#include "platform/text_engine.h"
#include "platform/window_geometry.h"
#include "platform/window_input.h"

namespace platform {

namespace {

// [STATE]

// The shortest time between the starts of two frames: a 60 Hz display's refresh.
constexpr double kMinFrameSeconds = 1.0 / 60.0;

// A size asked of the window, and the smallest it may then be made, in DIPs (0: any); or a place
// to put it back at, in the window system's units.
struct SizeRequest {
  float w = 0, h = 0;
  Vec2 minimum;
  std::optional<IntRect> place;
};

struct WindowState {
  SDL_Window* window = nullptr;
  Host* host = nullptr;
  FrameHooks hooks;
  bool in_frame = false;
  bool quit = false;
  Rect caption_holes[2] = {};
  std::optional<SizeRequest> deferred;   // asked for during a frame
  std::optional<SizeRequest> restore;    // asked for while minimised
  Vec2 minimum;                          // the smallest the window may be made, DIPs
  std::optional<Refusal> refused;        // the size last grown back from
  float dpi_scale = 1;                   // pixels per DIP
  float units_per_dip = 1;               // window units per DIP
  float pinned_scale = 0;
  float caption_height = 34;
  bool dirty = true;
  bool active = true;
  bool minimized = false;
  // Swaps wait for the display's refresh; false from a swap that said the window is out of view
  // until the window shows it is in view again.
  bool in_view = true;
  uint64_t start_counter = 0;
  double last_frame_at = -1;  // Now() when the last frame began
  SDL_TimerID timer = 0;
  SDL_Cursor* cursors[4] = {};
  SDL_Cursor* shown_cursor = nullptr;
  SDL_Rect ime_rect = {-1, -1, -1, -1};
  bool capture_requested = false;
  bool draw_only_captures = false;
  Capture capture;
  uint64_t frames = 0;
};

WindowState g;
void (*g_after_swap)(int interval) = nullptr;  // kept over Create, as a test sets it
ui::InputState g_input;
GpuDevice g_device;
Renderer g_renderer;
TextEngine g_text;
WindowInput g_input_queue;
SessionMonitor g_session_monitor;

// Texture handles may outlive the loop (image caches are program-lifetime), so the backend is never
// destroyed: after Shutdown it ignores them.
GlRenderBackend& Backend() {
  static auto* backend = new GlRenderBackend;
  return *backend;
}

SdlServices& DesktopServices() {
  static auto* services = new SdlServices;
  return *services;
}

// [DPI]

void UpdateDpi() {
  int ww = 0, wh = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(g.window, &ww, &wh);
  SDL_GL_GetDrawableSize(g.window, &dw, &dh);
  const float ratio = ww > 0 && dw > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
  g.dpi_scale = g.pinned_scale > 0 ? g.pinned_scale : DesktopDpiScale(ratio);
  g.units_per_dip = g.dpi_scale / ratio;
  g_text.SetScale(g.dpi_scale);
  g.caption_height = CaptionHeightFor(g.dpi_scale);
  g.dirty = true;
}

PointerMapping Mapping() { return {g.units_per_dip, g.caption_height}; }

SDL_HitTestResult HitTest(SDL_Window*, const SDL_Point* area, void*) {
  const Vec2 p{static_cast<float>(area->x) / g.units_per_dip, static_cast<float>(area->y) / g.units_per_dip};
  return IsCaptionDrag(p, g.caption_height, g.caption_holes) ? SDL_HITTEST_DRAGGABLE : SDL_HITTEST_NORMAL;
}

// [FRAME]

void ApplySize(const SizeRequest& request);

// Applies a size kept for later, if any, and forgets it.
void ApplyPendingSize(std::optional<SizeRequest>* pending) {
  if (!*pending) return;
  const SizeRequest request = **pending;
  pending->reset();
  ApplySize(request);
}

void PlaceImeWindow() {
  Rect caret;
  if (!g.hooks.ime_caret || !g.hooks.ime_caret(&caret)) return;
  SDL_Rect r;
  r.x = static_cast<int>(caret.x * g.units_per_dip);
  r.y = static_cast<int>((caret.y + g.caption_height) * g.units_per_dip);
  r.w = std::max(1, static_cast<int>(caret.w * g.units_per_dip));
  r.h = std::max(1, static_cast<int>(caret.h * g.units_per_dip));
  if (r.x == g.ime_rect.x && r.y == g.ime_rect.y && r.w == g.ime_rect.w && r.h == g.ime_rect.h) return;
  g.ime_rect = r;
  SDL_SetTextInputRect(&r);
}

SDL_Cursor* CursorFor(int id) {
  if (id == kCursorIBeam) return g.cursors[1];
  if (id == kCursorHand) return g.cursors[2];
  if (id == kCursorWait) return g.cursors[3];
  return g.cursors[0];
}

void UpdateCursor() {
  if (SDL_GetMouseFocus() != g.window) return;
  const bool client = g_input.mouse_y >= 0 && g_input.mouse_x != ui::InputState::kNoPointer;
  const int id = client && g.hooks.requested_cursor ? g.hooks.requested_cursor() : kCursorArrow;
  SDL_Cursor* cursor = CursorFor(id);
  if (!cursor || cursor == g.shown_cursor) return;
  SDL_SetCursor(cursor);
  g.shown_cursor = cursor;
}

void CaptureFrame() {
  g.capture_requested = false;
  g.capture.width = g_device.Width();
  g.capture.height = g_device.Height();
  g.capture.rgba = g_device.ReadBackBuffer();
}

// A window out of view is presented without waiting for the display: its swaps may be held for up
// to a second each, and the loop with them, input and the quit included.
void Present() {
  const int interval = g.in_view ? 1 : 0;
  const double began = Now();
  if (!g_device.Present(interval)) Log("Present failed; device lost");
  if (g_after_swap) g_after_swap(interval);
  if (SwapSaysOutOfView(interval, Now() - began)) g.in_view = false;
}

void RenderFrame() {
  if (g.in_frame || !g.host || g.minimized) return;
  g.in_frame = true;
  if (g.host->on_pre_frame) g.host->on_pre_frame();
  g_device.BeginFrame(g.hooks.background ? g.hooks.background() : Color{0, 0, 0, 1});
  const int w = g_device.Width(), h = g_device.Height();
  g_renderer.BeginFrame(w, h, g.dpi_scale, g.caption_height);
  const Vec2 viewport{static_cast<float>(w) / g.dpi_scale, static_cast<float>(h) / g.dpi_scale - g.caption_height};
  g_input_queue.TakeFrame(g_input, g.hooks.input_blocked && g.hooks.input_blocked());
  if (g.hooks.begin_frame) g.hooks.begin_frame(&g_input, viewport, Now());
  if (g.host->on_frame) g.host->on_frame();
  if (g.hooks.end_frame) g.hooks.end_frame();
  g_text.FlushAtlas();
  const bool draw = !g.draw_only_captures || g.capture_requested;
  if (draw) g_renderer.EndFrame();
  g_input.ClearFrameEvents();
  if (g.capture_requested) CaptureFrame();
  if (draw) Present();
  ++g.frames;
  PlaceImeWindow();
  UpdateCursor();
  g.dirty = false;
  g.in_frame = false;
  ApplyPendingSize(&g.deferred);
}

// While minimised nothing is drawn, but finished work is still taken in.
void IdleMinimized() {
  g.dirty = false;
  if (g.host && g.host->on_pre_frame) g.host->on_pre_frame();
}

// [SIZE]

bool WorkArea(IntRect* work) {
  SDL_Rect bounds;
  if (SDL_GetDisplayUsableBounds(std::max(0, SDL_GetWindowDisplayIndex(g.window)), &bounds) != 0) {
    return false;
  }
  *work = {bounds.x, bounds.y, bounds.w, bounds.h};
  return true;
}

IntRect CurrentRect() {
  IntRect r;
  SDL_GetWindowPosition(g.window, &r.x, &r.y);
  SDL_GetWindowSize(g.window, &r.w, &r.h);
  return r;
}

void ApplySize(const SizeRequest& request) {
  if (!g.window) return;
  if (g.minimized) {
    g.restore = request;
    return;
  }
  // The smallest size goes with the size: the window's own resize is never held to the last one.
  g.minimum = request.minimum;
  g.refused.reset();
  const IntRect current = CurrentRect();
  IntRect work;
  if (!WorkArea(&work)) return;
  const std::optional<IntRect> r =
      request.place ? PlacedWindowRect(current, work, *request.place)
                    : ResizedWindowRect(current, work, request.w, request.h, g.units_per_dip);
  if (!r) return;
  SDL_SetWindowSize(g.window, r->w, r->h);
  SDL_SetWindowPosition(g.window, r->x, r->y);
  g.dirty = true;
}

// A size asked during a frame waits for its end.
void AskSize(const SizeRequest& request) {
  if (!g.window) return;
  if (g.in_frame) {
    g.deferred = request;
    return;
  }
  ApplySize(request);
}

// The window was made smaller than its smallest size from outside (the user through the window
// manager, a tool): it grows back, its top left corner staying where it is.
void HoldMinimum(int w, int h) {
  if (!g.window || g.minimum.x <= 0 || g.minimized) return;
  IntRect work;
  if (!WorkArea(&work)) return;
  const IntSize minimum = MinimumWindowSize(work, g.minimum.x, g.minimum.y, g.units_per_dip);
  const std::optional<IntSize> grown = GrownToMinimum({w, h}, minimum, g.refused, Now());
  if (!grown) return;
  SDL_SetWindowSize(g.window, grown->w, grown->h);
  // Timed after the call, which waits a moment for the window system: its answer comes later.
  g.refused = Refusal{{w, h}, Now()};
}

// [EVENTS]

void RequestClose() {
  if (g.host && g.host->on_close && !g.host->on_close()) return;
  g.quit = true;
}

void OnRestored() {
  g.minimized = false;
  g.in_view = true;
  g.dirty = true;
  ApplyPendingSize(&g.restore);
}

void HandleWindowEvent(const SDL_WindowEvent& e) {
  switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
      RequestClose();
      break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      g_device.Resize(e.data1, e.data2);
      g.dirty = true;
      HoldMinimum(e.data1, e.data2);
      break;
    case SDL_WINDOWEVENT_MINIMIZED:
      g.minimized = true;
      if (g.host && g.host->on_system_event) g.host->on_system_event(SystemEvent::Minimized);
      break;
    case SDL_WINDOWEVENT_MAXIMIZED:
      SDL_RestoreWindow(g.window);  // the window has one size per screen
      break;
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_SHOWN:
      OnRestored();
      break;
    case SDL_WINDOWEVENT_HIDDEN:
      g.in_view = false;
      break;
    case SDL_WINDOWEVENT_EXPOSED:
      g.in_view = true;
      g.dirty = true;
      break;
    case SDL_WINDOWEVENT_MOVED:  // perhaps onto a screen
    case SDL_WINDOWEVENT_ENTER:  // the pointer is over it, so part of it is on one
      g.in_view = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      g.active = true;
      g.in_view = true;
      g.dirty = true;
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      g.active = false;
      g.dirty = true;
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      UpdateDpi();
      break;
    default:
      break;
  }
}

// The heap hands the whole free pages between its live blocks back to the system, so that what a
// screen change or a large answer freed does not stay resident. Handing back walks every free
// block with a system call each, pages already handed back included (about 6 ms on the UI thread
// for the dashboard's heap), so it runs only when the heap holds at least kTrimWorthBytes more
// free memory than after the last time; counting the free memory is a walk without system calls.
void TrimHeapIfWorthIt() {
  constexpr size_t kTrimWorthBytes = size_t{1} << 20;
  static size_t free_after_trim = 0;
  const size_t free_now = mallinfo2().fordblks;
  if (free_now < free_after_trim) free_after_trim = free_now;  // reused since: count from here
  if (free_now < free_after_trim + kTrimWorthBytes) return;
  malloc_trim(0);
  free_after_trim = mallinfo2().fordblks;
}

void HandleAppEvent(const SDL_UserEvent& e) {
  if (e.type == AppEventType(AppEvent::Wake)) {
    ConsumeWake();
    g.dirty = true;
  } else if (e.type == AppEventType(AppEvent::Timer)) {
    TrimHeapIfWorthIt();
    if (g.host && g.host->on_timer) g.host->on_timer();
  } else if (e.type == AppEventType(AppEvent::System)) {
    if (g.host && g.host->on_system_event) g.host->on_system_event(static_cast<SystemEvent>(e.code));
  } else if (e.type == AppEventType(AppEvent::Close)) {
    RequestClose();
  }
}

void HandleEvent(SDL_Event& e) {
  if (e.type == SDL_QUIT) {
    RequestClose();
    return;
  }
  if (e.type >= SDL_USEREVENT) {
    HandleAppEvent(e.user);
    return;
  }
  if (e.type == SDL_WINDOWEVENT) HandleWindowEvent(e.window);
  if (g_input_queue.Push(e, Mapping())) g.dirty = true;
  // The queue holds the typed text now; the event's copy of it goes.
  if (e.type == SDL_TEXTINPUT) explicit_bzero(e.text.text, sizeof e.text.text);
}

uint32_t OnTimer(uint32_t interval, void*) {
  PostAppEvent(AppEvent::Timer, 0);
  return interval;
}

void ReleaseGraphics() {
  g_text.Shutdown();
  g_renderer.Shutdown();
  Backend().Shutdown();
  g_device.Release();
  InstallServices(nullptr);
  for (SDL_Cursor*& cursor : g.cursors) {
    if (cursor) SDL_FreeCursor(cursor);
    cursor = nullptr;
  }
  g.shown_cursor = nullptr;
  if (g.window) SDL_DestroyWindow(g.window);
  g.window = nullptr;
}

// The embedded icon, with its alpha undone for SDL's straight-alpha surfaces.
void SetWindowIcon() {
  Image icon = LoadResourceImage(kIconResource);
  if (icon.empty()) return;
  for (size_t i = 0; i < icon.pixels.size(); i += 4) {
    const uint8_t a = icon.pixels[i + 3];
    if (a == 0 || a == 255) continue;
    for (size_t c = 0; c < 3; ++c) icon.pixels[i + c] = static_cast<uint8_t>(std::min(255, icon.pixels[i + c] * 255 / a));
  }
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                            icon.width * 4, SDL_PIXELFORMAT_BGRA32);
  if (!surface) return;
  SDL_SetWindowIcon(g.window, surface);
  SDL_FreeSurface(surface);
}

bool FailStart(const char* message) {
  GetServices().ShowMessageBox("Velmora Desktop", message);
  ReleaseGraphics();
  return false;
}

}  // namespace

// [API]

bool Create(std::string_view title, int width, int height, const FrameHooks& hooks) {
  const float pinned = g.pinned_scale;
  g = WindowState();
  g.pinned_scale = pinned;
  g_input = ui::InputState();
  g_input_queue.Clear();
  g.hooks = hooks;
  // Before any thread starts: each thread that allocates would otherwise get a malloc arena of its
  // own (up to eight per core), and every arena keeps its free and first pages resident. One heap
  // for every thread is plenty here (each thread still keeps its own cache of small blocks), and
  // it is the heap the JSON parser can grow in large steps and map in huge pages: an 8 MB answer
  // parsed on a worker on a cold heap takes about a quarter of the time it took in an arena.
  mallopt(M_ARENA_MAX, 1);
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Closing the window asks the host once (window event); SDL_QUIT then only comes from signals.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // SDL keeps the screen saver off by default, which would stop the desktop from locking itself
  // while this window is open.
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0 || !InitEventQueue()) {
    Log("SDL start-up failed: %s", SDL_GetError());
    return false;
  }
  g.start_counter = SDL_GetPerformanceCounter();

  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);

  const float scale = g.pinned_scale > 0 ? g.pinned_scale : DesktopDpiScale(1.0f);
  SDL_Rect bounds{0, 0, 1920, 1080};
  SDL_GetDisplayUsableBounds(0, &bounds);
  const IntRect r = InitialWindowRect({bounds.x, bounds.y, bounds.w, bounds.h}, static_cast<float>(width),
                                      static_cast<float>(height), scale);
  const std::string title_text(title);
  g.window = SDL_CreateWindow(title_text.c_str(), r.x, r.y, r.w, r.h,
                              SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!g.window) {
    Log("Window creation failed: %s", SDL_GetError());
    return false;
  }
  SDL_SetWindowHitTest(g.window, HitTest, nullptr);
  SetWindowIcon();
  DesktopServices().SetWindow(g.window);
  InstallServices(&DesktopServices());

  if (!g_device.Init(g.window)) return FailStart("OpenGL 3.3 could not be initialised.");
  // The photo decodes, and the fonts load, while the renderer and then the App start. Not sooner:
  // beside SDL's loading of the GL libraries they slow it down by more than they save. The
  // shutdown releases the last run's atlas here, on the thread that owns the GL context.
  PrefetchBackdropPhoto();
  g_text.Shutdown();
  std::future<bool> fonts = std::async(std::launch::async, [] { return g_text.LoadFonts(); });
  Backend().SetProgramCache(DataDir() + "/shader-cache.bin");
  const bool renderer_ready = Backend().Init(&g_device.Gl());
  const bool fonts_ready = fonts.get();
  if (!renderer_ready) return FailStart("Renderer initialisation failed.");
  g_renderer.Init(&Backend());
  if (!fonts_ready || !g_text.CreateAtlas(&Backend())) return FailStart("Font initialisation failed.");
  UpdateDpi();

  g.cursors[0] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
  g.cursors[1] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_IBEAM);
  g.cursors[2] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
  g.cursors[3] = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  if (g.hooks.init) g.hooks.init(&g_renderer, &g_text);
  return true;
}

int Run(Host* host) {
  if (!g.window) return 1;
  g.host = host;
  g.quit = false;
  g.timer = SDL_AddTimer(5000, OnTimer, nullptr);
  g_session_monitor.Start([](SystemEvent e) { PostAppEvent(AppEvent::System, static_cast<int32_t>(e)); });
  SDL_ShowWindow(g.window);
  if (SDL_GetWindowFlags(g.window) & SDL_WINDOW_MAXIMIZED) SDL_RestoreWindow(g.window);
  g.dirty = true;

  SDL_Event e;
  while (!g.quit) {
    while (!g.quit && SDL_PollEvent(&e)) HandleEvent(e);
    if (g.quit) break;
    if (g.minimized && g.dirty) IdleMinimized();
    // Input that earlier frames left in the queue is handed on in frames drawn at once.
    const bool queued = g_input_queue.Pending() && !g.minimized;
    const double delay = g.hooks.wake_delay ? g.hooks.wake_delay() : -1.0;
    const int timeout = queued ? 0 : WaitTimeoutMs(delay, g.dirty, g.minimized);
    if (timeout == 0) {
      // Without the display's vertical sync (a virtual X server, some remote desktops) presenting
      // does not wait, and a screen that animates without end (the backdrop) would take every
      // frame the processor can draw. Frames are spaced a display refresh apart at least; with
      // vsync, presenting spaces them so already. An event that comes meanwhile is handled at once.
      // Frames that are not drawn (captures) need no such spacing, only a short breath for
      // the threads that feed them.
      const double spacing = g.draw_only_captures ? kMinFrameSeconds / 4 : kMinFrameSeconds;
      const double wait = g.last_frame_at + spacing - Now();
      if (!queued && g.last_frame_at >= 0 && wait > 0.001 &&
          SDL_WaitEventTimeout(&e, static_cast<int>(std::ceil(wait * 1000.0)))) {
        HandleEvent(e);
        continue;
      }
      g.last_frame_at = Now();
      RenderFrame();
      continue;
    }
    if (SDL_WaitEventTimeout(&e, timeout)) {
      HandleEvent(e);
    } else if (timeout > 0) {
      g.dirty = true;
    }
  }

  g.host = nullptr;
  g_input_queue.Clear();
  if (g.timer) SDL_RemoveTimer(g.timer);
  g.timer = 0;
  g_session_monitor.Stop();
  ReleaseGraphics();
  return 0;
}

void Close() { PostAppEvent(AppEvent::Close, 0); }

void Minimize() {
  if (g.window) SDL_MinimizeWindow(g.window);
}

void SetTitle(std::string_view title) {
  if (!g.window) return;
  const std::string text(title);
  SDL_SetWindowTitle(g.window, text.c_str());
}

void SetSize(float w, float h, Vec2 minimum) { AskSize({w, h, minimum, std::nullopt}); }

std::optional<IntRect> GetPlace() {
  if (!g.window || g.deferred || g.restore) return std::nullopt;
  return CurrentRect();
}

void SetPlace(const IntRect& place, Vec2 minimum) { AskSize({0, 0, minimum, place}); }

void SetCaptionHoles(const Rect& a, const Rect& b) {
  g.caption_holes[0] = {a.x, a.y + g.caption_height, a.w, a.h};
  g.caption_holes[1] = {b.x, b.y + g.caption_height, b.w, b.h};
}

float GetCaptionHeight() { return g.caption_height; }
float GetDpiScale() { return g.dpi_scale; }
bool IsActive() { return g.active; }
SDL_Window* GetSdlWindow() { return g.window; }

double Now() {
  const uint64_t now = SDL_GetPerformanceCounter();
  return static_cast<double>(now - g.start_counter) / static_cast<double>(SDL_GetPerformanceFrequency());
}

void PinDpiScale(float scale) { g.pinned_scale = scale; }

void RequestCapture() {
  g.capture_requested = true;
  g.dirty = true;
}

const Capture& LastCapture() { return g.capture; }

void DrawOnlyCapturedFrames(bool only) { g.draw_only_captures = only; }

uint64_t FramesDrawn() { return g.frames; }

void SetAfterSwapForTesting(void (*after_swap)(int interval)) { g_after_swap = after_swap; }

}  // namespace platform
