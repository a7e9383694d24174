// The program's one top-level window and the UI thread's event-driven frame loop.
//
// The window is borderless with a caption strip drawn by the application (dragging goes through
// SDL's hit test), sized in DIPs and scaled for the display. The loop sleeps until input, a wake
// from another thread, the 5-second timer, a system event or the toolkit's wake deadline, and then
// draws one frame: host pre-frame, device and renderer begin, toolkit frame around the host's
// draw, text atlas flush, render, present, then the input-method window and the mouse cursor.
//
// Call flow: Create (hidden window, GPU device, renderer, text engine, toolkit init) -> Run(host)
// (shows it, loops until the window closes, releases the graphics) -> exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/event_queue.h"
#include "platform/frame_hooks.h"
#include "platform/geometry.h"
#include "platform/session_monitor.h"
#include "platform/window_geometry.h"

struct SDL_Window;

namespace platform {

// The five callbacks of the program entry; an empty one is skipped.
struct Host {
  std::function<void()> on_frame;      // draws the current screen, inside the toolkit's frame
  std::function<void()> on_pre_frame;  // first step of every frame
  std::function<bool()> on_close;      // false keeps the window open
  std::function<void()> on_timer;      // every 5 seconds; draws nothing by itself
  std::function<void(SystemEvent)> on_system_event;
};

// Creates the hidden window (title, w x h DIPs) and the graphics stack, and hands the renderer and
// text engine to the toolkit through hooks. A graphics failure shows a message box; any failure
// returns false.
bool Create(std::string_view title, int width, int height, const FrameHooks& hooks);
// Shows the window and runs the loop until it closes; the exit code.
int Run(Host* host);

void Close();
void Minimize();
void SetTitle(std::string_view title);
// The window's size in DIPs: deferred to the end of a frame when called during one; kept for the
// restore when the window is minimised; nothing without a window. The window keeps its centre
// where the work area allows. Made smaller than `minimum` (DIPs; 0 for none) from outside
// afterwards, it grows back to it; neither is ever larger than the work area.
void SetSize(float w, float h, Vec2 minimum = {});
// The window's place and size in the window system's units, to give back to it later with
// SetPlace; nothing without a window, or while a size asked of it waits (its place is not known).
std::optional<IntRect> GetPlace();
// Puts the window back at a place GetPlace gave, as SetSize sizes it (deferred, kept over a
// minimise, held at `minimum`); a place no longer on the work area is moved into it.
void SetPlace(const IntRect& place, Vec2 minimum);
// Two areas of the caption strip that stay clickable, in toolkit coordinates (y from the bottom of
// the strip, so negative); set every frame with the caption's buttons.
void SetCaptionHoles(const Rect& a, const Rect& b);
float GetCaptionHeight();
float GetDpiScale();
bool IsActive();
SDL_Window* GetSdlWindow();
// Seconds since Create on the loop's monotonic clock.
double Now();

// Pins the display scale for the next Create (tests); 0 follows the desktop again.
void PinDpiScale(float scale);

// The next frame's back buffer is kept (RGBA rows from the top) before it is presented; the
// display tests read what a person would see this way.
struct Capture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};
void RequestCapture();
// The last captured frame; empty until one was captured.
const Capture& LastCapture();
// While set for the open window, frames are laid out as usual but only a frame whose capture was
// asked for is drawn and presented: tests that look at captures alone spare the software
// rasteriser the rest.
void DrawOnlyCapturedFrames(bool only);

// Frames drawn since Create, for the idle measurements of the display tests and benchmarks.
uint64_t FramesDrawn();

// Runs right after each swap with the swap interval the frame was presented with (1: it waited for
// the display's refresh): a test stands in this way for a display system that holds the swaps of a
// window out of view. Kept over Create; null for none.
void SetAfterSwapForTesting(void (*after_swap)(int interval));

}  // namespace platform
