// The immediate-mode toolkit's frame, widget identity and interaction. Every frame each screen
// calls widget functions in drawing order; what must survive between frames (hover, press, focus,
// animation values, scroll offsets, measured heights, popups, toasts) lives in the toolkit's one
// context, keyed by 64-bit widget identifiers that are never 0.
//
//   window layer:  BeginFrame -> the screen's draw -> EndFrame -> GetWakeDelay, GetRequestedCursor
//   a widget:      GetId(label) -> NextItemRect -> ItemBehavior -> draw -> return what happened
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/frame_hooks.h"
#include "platform/geometry.h"
#include "platform/input.h"
#include "ui/theme.h"

class Renderer;
class TextEngine;

namespace ui {

struct Context;

// Animation keys: a widget's identifier XOR a constant naming the use.
inline constexpr uint64_t kAnimHover = 0x40E5;
inline constexpr uint64_t kAnimPress = 0x9E55;
inline constexpr uint64_t kAnimFocus = 0xF0C5;

// ---- Lifecycle (the window layer, or the headless driver in tests) ----
void Init(Renderer* renderer, TextEngine* text);
// viewport: client size in DIPs below the caption strip; now: seconds on a monotonic clock.
void BeginFrame(const InputState* input, Vec2 viewport, double now);
void EndFrame();
// 0 to draw at once, a positive number of seconds for a timed frame, -1 for none.
double GetWakeDelay();
// A platform::Cursor identifier; the arrow unless a widget asked for another in this frame, the
// wait cursor while input is blocked.
int GetRequestedCursor();
// While blocked (a modal window of our own is open over this one) the frames that begin see no
// pointer, button, wheel, key or character, and the window shows the wait cursor. The window's
// input queue takes what arrives meanwhile and shows the pointer again in the first frame after
// (platform/window_input.h).
void BlockInput(bool blocked);
bool InputBlocked();
bool GetImeCaretRect(Rect* out);
// The hooks above, for the window layer.
platform::FrameHooks GetFrameHooks();

// ---- Accessors ----
Context* GetContext();
Renderer* GetRenderer();
TextEngine* GetTextSystem();
const InputState* GetInput();
Vec2 GetViewportSize();
double Now();  // the frame time, not the clock
float DeltaTime();

// ---- Identifiers ----
// FNV-1a over every byte of label, seeded by the enclosing scope; never 0.
uint64_t GetId(std::string_view label);
void PushId(std::string_view label);
void PushIdInt(int64_t n);  // "#%lld", to tell loop rows apart
void PopId();
// The part of label before its first "##": what a widget shows.
std::string_view DisplayLabel(std::string_view label);

// ---- Interaction ----
// Whether the mouse may interact with r here: inside r, inside the current clip, and not under a
// region claimed by a higher layer in this frame or the previous one.
bool MouseInRect(Rect r);
// Hover, press and click of one clickable item; true in the frame it is clicked. An item counts
// as hovered from the second consecutive frame it is the last item drawn under the mouse, and a
// click needs the release over the item. The window hands a press on only after a frame has shown
// the pointer where it happened (platform/window_input.h).
bool ItemBehavior(uint64_t id, Rect r, bool* hovered, bool* held, bool take_focus);
// Records the last item for widgets that do not call ItemBehavior.
void SetLastItem(uint64_t id, Rect r, bool hovered);
Rect LastItemRect();
uint64_t LastItemId();
bool LastItemHovered();
// A platform::Cursor identifier for this frame.
void SetCursor(int cursor);
// The layer being drawn (0 the screen, 2, 4... modals, popups one above their opener, 14 toasts,
// 15 the tooltip). Raised layers must add hit regions over what they cover.
int CurrentLayer();
void SetCurrentLayer(int layer);
void AddHitRegion(Rect r, int layer);

// ---- Animation ----
// A value easing exponentially toward target; jumps when animations are off or the key was not
// used for half a second.
float AnimateTo(uint64_t key, float target, float speed);
// A cubic ease-out from 0 to 1 that starts when the key is first used (or after 0.3 s unused).
float AnimateProgress(uint64_t key, float duration, float delay);
float EaseOutCubic(float t);
// The desktop's animation setting, read once (tests force it through the platform layer).
bool AnimationsEnabled();

// ---- Redraw ----
void RequestRedraw();
// Keeps the earliest timed wake-up; returns the previous wake delay.
double RequestRedrawIn(double seconds);

// ---- Clipboard ----
// False when the clipboard did not take the text.
bool WriteClipboardText(std::string_view utf8);
// Copies and confirms with a success toast, or reports the failure with an error toast.
void CopyToClipboard(std::string_view utf8, std::string_view message);
std::string ReadClipboardText();

// ---- Browser ----
// Hands an address to the user's browser; when no browser can be started, an error toast says so
// and names the address, so that the user can open it by hand.
void OpenInBrowser(std::string_view url);

}  // namespace ui
