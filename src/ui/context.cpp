// The toolkit context: frame contract, identifiers, hit testing, hot/active/focus, animation,
// redraw requests and the clipboard.
//
// Sections: context | lifecycle | frame start | frame end | identifiers | interaction |
//           animation | redraw | clipboard
#include "ui/context.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/toast_sink.h"
#include "platform/animation_setting.h"
#include "platform/image_cache.h"
#include "platform/renderer.h"
#include "platform/services.h"
#include "ui/context_internal.h"
#include "ui/toast.h"

namespace ui {

// ---- [SECTION] Context ----

namespace {

// The single context behind every toolkit call. Screens reach it only through these functions, and
// ResetContext rebuilds it in place.
Context g_context;

constexpr uint64_t kIdSeed = 0x14650FB0739D0383ull;
// The 64-bit FNV prime. GetId XORs each byte into the hash before multiplying by it, which is
// FNV-1a order.
constexpr uint64_t kFnvPrime = 0x100000001B3ull;

// ShowToast through the core layer's sink, so that API failures reach the toasts.
void ToastFromCore(std::string_view text, int kind, float seconds) {
  // ShowToast takes an owned string, so the core layer's view is copied here.
  ShowToast(std::string(text), kind, seconds);
}

}  // namespace

Context& Ctx() { return g_context; }
Context* GetContext() { return &g_context; }

// Context cannot be copied or assigned, and its animation map points at its own pool. Destroying
// and constructing it in place is the way to reset it. Only the renderer and text engine survive,
// and the theme falls back to MakeDefaultTheme rather than the dark theme that Init sets.
void ResetContext() {
  Renderer* renderer = g_context.renderer;
  TextEngine* text = g_context.text;
  // Rebuilt in place: the context owns the pool its animation map allocates from.
  std::destroy_at(&g_context);
  std::construct_at(&g_context);
  g_context.renderer = renderer;
  g_context.text = text;
}

Renderer* GetRenderer() { return g_context.renderer; }
TextEngine* GetTextSystem() { return g_context.text; }
const InputState* GetInput() { return g_context.input; }
Vec2 GetViewportSize() { return g_context.viewport; }
double Now() { return g_context.now; }
float DeltaTime() { return g_context.dt; }

// Index 0 is the left button. With no input record, all three report false.
bool MousePressed() { return g_context.input && g_context.input->mouse_pressed[0]; }
bool MouseReleased() { return g_context.input && g_context.input->mouse_released[0]; }
bool MouseDown() { return g_context.input && g_context.input->mouse_down[0]; }

Vec2 MousePos() {
  if (!g_context.input) return Vec2{InputState::kNoPointer, InputState::kNoPointer};
  return Vec2{g_context.input->mouse_x, g_context.input->mouse_y};
}

bool KeyPressedThisFrame(Key key) { return g_context.input && g_context.input->KeyPressed(key); }

// operator[] creates a default state on the first use of an id (offset 0, last_seen -1). Nothing
// here ever removes an entry.
ScrollState& ScrollStateOf(uint64_t id) { return g_context.scroll_states[id]; }

// The rectangle is half-open: a rect at x=10 with w=20 contains x=10 but not x=30. A zero or
// negative size contains nothing.
bool PointInRect(Vec2 p, Rect r) {
  return p.x >= r.x && p.x < r.x + r.w && p.y >= r.y && p.y < r.y + r.h;
}

// std::round sends halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
float RoundHalfAway(float v) { return std::round(v); }

void EnterLayer(int32_t layer) {
  Context& c = g_context;
  // Layers are clamped to 0..15, so 20 becomes 15 and -1 becomes 0. max_layer keeps the highest
  // layer entered since BeginFrame reset it.
  c.layer = std::clamp(layer, 0, 15);
  c.max_layer = std::max(c.max_layer, c.layer);
  if (c.renderer) c.renderer->SetLayer(c.layer);
}

int CurrentLayer() { return g_context.layer; }
void SetCurrentLayer(int layer) { EnterLayer(layer); }

// A region counts for hit tests made later in this frame, and for every hit test in the next frame
// through hit_regions_prev.
void AddHitRegion(Rect r, int layer) { g_context.hit_regions.push_back(HitRegion{r, layer}); }

void SetCursor(int cursor) { g_context.cursor = cursor; }

// ---- [SECTION] Lifecycle ----

void Init(Renderer* renderer, TextEngine* text) {
  g_context.renderer = renderer;
  g_context.text = text;
  g_context.theme = MakeDarkTheme();
  SetToastSink(&ToastFromCore);
}

// A pending redraw overrides any timed delay. Otherwise this returns the earliest RequestRedrawIn
// delay, or -1 when none was asked for.
double GetWakeDelay() { return g_context.redraw ? 0.0 : g_context.wake_delay; }

int GetRequestedCursor() {
  // Blocked input always shows the wait cursor, whatever SetCursor asked. A cursor of 0 means no
  // widget asked.
  if (g_context.input_blocked) return platform::kCursorWait;
  return g_context.cursor != 0 ? g_context.cursor : platform::kCursorArrow;
}

void BlockInput(bool blocked) { g_context.input_blocked = blocked; }

bool InputBlocked() { return g_context.input_blocked; }

bool GetImeCaretRect(Rect* out) {
  // The caret rect is valid only if a widget set it in this frame, because BeginFrame clears the
  // flag.
  if (!g_context.ime_caret_valid || !out) return false;
  *out = g_context.ime_caret_rect;
  return true;
}

platform::FrameHooks GetFrameHooks() {
  platform::FrameHooks hooks;
  hooks.init = &Init;
  // The lambda reads the theme at each call, so a theme change shows in the next background.
  hooks.background = [] { return GetTheme().background; };
  hooks.begin_frame = &BeginFrame;
  hooks.end_frame = &EndFrame;
  hooks.wake_delay = &GetWakeDelay;
  hooks.ime_caret = &GetImeCaretRect;
  hooks.requested_cursor = &GetRequestedCursor;
  hooks.input_blocked = &InputBlocked;
  return hooks;
}

// ---- [SECTION] Frame start ----

namespace {

// After the window sat idle, values count as touched in the previous frame rather than stale.
void ShiftTimesAfterIdle(Context& c, double now) {
  // Skips the first frame (last_frame_time 0) and gaps of 0.2 s or less. Example: last frame at
  // 10.0 and now 15.0 give a gap of 5.0. An animation touched at 9.98 then looks touched at 14.98,
  // so neither the 0.5 s jump in AnimateTo nor collection treats it as stale.
  if (c.last_frame_time <= 0 || now - c.last_frame_time <= 0.2) return;
  const double gap = now - c.last_frame_time;
  for (auto& [key, anim] : c.anims) anim.last_touch += gap;
  for (auto& [key, scroll] : c.scroll_states) {
    // A last_seen of -1 (never seen) keeps its marker.
    if (scroll.last_seen >= 0) scroll.last_seen += gap;
  }
}

void CollectStaleAnimations(Context& c) {
  // Runs at most once every 2 s of frame time and drops animations untouched for more than 2 s.
  if (c.now <= c.next_anim_gc) return;
  std::erase_if(c.anims, [&](const auto& entry) { return c.now - entry.second.last_touch > 2.0; });
  c.next_anim_gc = c.now + 2.0;
}

// Only the first Tab of a frame counts; it walks the fields drawn in the previous frame.
void NavigateFocusByTab(Context& c) {
  if (!KeyPressedThisFrame(Key::Tab) || c.focus_order_prev.empty()) return;
  const auto& order = c.focus_order_prev;
  const int n = static_cast<int>(order.size());
  // If an id repeats, the last match wins. A focus that is not in the order (none, or a field that
  // vanished) goes to index 0 whether or not Shift is held.
  int i = -1;
  for (int k = 0; k < n; ++k) {
    if (order[k] == c.focus_id) i = k;
  }
  int next = 0;
  // With n=3 and i=0, Shift gives (3+0-1)%3=2 and wraps to the last field. Without Shift, i=2
  // gives 0.
  if (i >= 0) next = c.input->shift ? (n + i - 1) % n : (i + 1) % n;
  c.focus_id = order[next];
  c.edit_id = 0;
}

}  // namespace

void BeginFrame(const InputState* input, Vec2 viewport, double now) {
  Context& c = g_context;
  static const InputState kNoInput;
  // While blocked, every frame sees an empty static record, so no press, key, character or wheel
  // reaches a widget.
  if (c.input_blocked) input = &kNoInput;
  c.input = input;
  c.wheel.clear();
  // The wheel is copied because TakeWheel zeroes the turns it consumes, and the window's record
  // must stay as it was handed over.
  if (input) c.wheel.assign(input->wheel.begin(), input->wheel.end());
  c.viewport = viewport;
  ShiftTimesAfterIdle(c, now);
  // dt is clamped to 0..0.05 s. A 16 ms frame gives 0.016, while the first frame or a 1 s stall
  // gives 0.05, so eased values never leap.
  c.dt = static_cast<float>(std::clamp(now - c.last_frame_time, 0.0, 0.05));
  c.last_frame_time = now;
  c.now = now;
  CollectStaleAnimations(c);
  // Runs before anything draws, so toasts shown since the last frame take this frame's time.
  StampPendingToasts();

  c.wake_delay = -1;
  c.redraw = false;
  // ItemBehavior hovers an item only when it matches the previous frame's hot id, which is why
  // hover needs two frames.
  c.hot_id_prev = c.hot_id;
  c.hot_id = 0;

  // Swapping keeps last frame's regions, focus order and modal ids for hit tests and Tab, and
  // reuses the vectors' storage.
  std::swap(c.hit_regions, c.hit_regions_prev);
  std::swap(c.focus_order, c.focus_order_prev);
  std::swap(c.modal_ids, c.modal_ids_prev);
  c.hit_regions.clear();
  c.focus_order.clear();
  c.modal_ids.clear();

  c.focus_claimed = false;
  c.enter_id = 0;
  c.ime_caret_valid = false;
  c.cursor = 0;
  c.tooltip_text.clear();
  c.layer = c.max_layer = 0;
  if (c.renderer) c.renderer->SetLayer(0);

  c.layout_stack.Clear();
  c.id_stack.clear();
  c.scroll_stack.clear();
  c.card_stack.clear();
  c.modal_stack.clear();
  c.popup_stack.clear();
  c.table.open = false;
  c.last_item_id = 0;
  c.last_item_hovered = false;
  c.last_item_rect = Rect{};
  c.popup_drawn = false;
  c.top_modal_open = nullptr;
  c.recorded_items.clear();

  // The pending focus is applied before Tab navigation, so a Tab in the same frame moves on from
  // the pending target.
  if (c.pending_focus_id != 0) {
    c.focus_id = c.pending_focus_id;
    c.pending_focus_id = 0;
  }
  NavigateFocusByTab(c);

  // The root layout frame spans the viewport; everything drawn is laid out inside it.
  c.layout_stack.Push(Rect{0, 0, viewport.x, viewport.y});
}

// ---- [SECTION] Frame end ----

void EndFrame() {
  Context& c = g_context;
  // A popup closes when its opener did not draw it this frame, or on Escape. The redraw lets the
  // next frame show it closed.
  if (c.open_popup.id != 0 && (!c.popup_drawn || KeyPressedThisFrame(Key::Escape))) {
    c.open_popup.id = 0;
    c.redraw = true;
  }

  // The tooltip and toasts are drawn after every screen widget.
  DrawTooltip();
  DrawToasts();
  // A picture this frame did not draw holds no HTTP worker any longer.
  GetImageCache().EndFrame();

  // A hover change asks for another frame, since the new item only counts as hovered in the next
  // one.
  if (c.hot_id_prev != c.hot_id) {
    c.hot_changed_at = c.now;
    c.redraw = true;
  }
  // Clears a press whose item was not drawn when the button came up; ItemBehavior clears only the
  // items it sees.
  if (c.active_id != 0 && !MouseDown()) c.active_id = 0;
  if (MousePressed()) {
    // A press that no item claimed focus for clears the focus, so clicking empty space unfocuses.
    if (!c.focus_claimed && c.focus_id != 0) c.focus_id = 0;
    c.redraw = true;
  }
  // Once the focus is settled: a press that no item claimed has just taken it from a password
  // field, whose text must not outlive this frame.
  ReleaseUndrawnFieldText();
  // Any button edge, key or typed character asks for a frame, so its result shows.
  if (c.input && (c.input->mouse_pressed[0] || c.input->mouse_released[0] ||
                  !c.input->keys.empty() || !c.input->typed.empty())) {
    c.redraw = true;
  }
  if (c.renderer) c.renderer->SetLayer(0);
}

// ---- [SECTION] Identifiers ----

namespace {

void RecordLabel(uint64_t id, std::string_view label) {
  // The label is assigned only when the entry is new or changed, so steady frames do not rewrite
  // the strings.
  auto [it, inserted] = g_context.recorded_labels.try_emplace(id);
  if (inserted || it->second != label) it->second.assign(label);
}

}  // namespace

uint64_t GetId(std::string_view label) {
  const std::vector<uint64_t>& stack = g_context.id_stack;
  // The scope's id (0 at top level) seeds the hash, so one label under two scopes gives two ids.
  uint64_t h = (stack.empty() ? 0 : stack.back()) ^ kIdSeed;
  for (char ch : label) {
    // The uint8_t cast hashes bytes above 0x7F as 128..255 instead of sign-extending them.
    h ^= static_cast<uint8_t>(ch);
    h *= kFnvPrime;
  }
  // 0 means "no item" in hot_id, active_id and focus_id, so a hash of 0 is moved to 1.
  if (h == 0) h = 1;
  if (g_context.record_items) RecordLabel(h, label);
  return h;
}

void PushId(std::string_view label) { g_context.id_stack.push_back(GetId(label)); }

void PushIdInt(int64_t n) {
  char buf[32];
  // For n=7 this writes "#7" and for n=-3 "#-3". Any 64-bit value fits in 32 bytes.
  const int len = std::snprintf(buf, sizeof buf, "#%lld", static_cast<long long>(n));
  PushId(std::string_view(buf, static_cast<size_t>(len)));
}

void PopId() {
  // An unmatched PopId does nothing.
  if (!g_context.id_stack.empty()) g_context.id_stack.pop_back();
}

std::string_view DisplayLabel(std::string_view label) {
  // A label shorter than two characters cannot hold "##". "Save##dialog" shows "Save", and "##x"
  // shows an empty label.
  if (label.size() < 2) return label;
  const size_t cut = label.find("##");
  return cut == std::string_view::npos ? label : label.substr(0, cut);
}

// ---- [SECTION] Interaction ----

namespace {

void RecordItem(uint64_t id, Rect r, bool hovered) {
  Context& c = g_context;
  if (!c.record_items) return;
  RecordedItem item;
  item.id = id;
  item.rect = r;
  item.layer = c.layer;
  item.hovered = hovered;
  item.clip = c.renderer ? c.renderer->CurrentClip() : Renderer::kNoClip;
  if (auto it = c.recorded_labels.find(id); it != c.recorded_labels.end()) item.label = it->second;
  c.recorded_items.push_back(std::move(item));
}

bool BlockedByHigherLayer(const std::vector<HitRegion>& regions, Vec2 p, int32_t layer) {
  for (const HitRegion& region : regions) {
    // Regions on the same or a lower layer never block.
    if (region.layer > layer && PointInRect(p, region.rect)) return true;
  }
  return false;
}

// Whether p is inside r, inside the current clip and under no higher layer's region.
bool SpotInRect(Vec2 p, Rect r) {
  const Context& c = g_context;
  if (!PointInRect(p, r)) return false;
  const Rect clip = c.renderer ? c.renderer->CurrentClip() : Renderer::kNoClip;
  if (!PointInRect(p, clip)) return false;
  // Checks both frames' regions, so a modal whose regions this frame has not added yet still
  // shields a layer-0 button drawn before it.
  return !BlockedByHigherLayer(c.hit_regions_prev, p, c.layer) &&
         !BlockedByHigherLayer(c.hit_regions, p, c.layer);
}

}  // namespace

bool MouseInRect(Rect r) { return SpotInRect(MousePos(), r); }

float TakeWheel(Rect r) {
  float notches = 0;
  for (WheelTurn& turn : g_context.wheel) {
    // Each turn is tested at its own spot, not at the pointer. A taken turn is zeroed, so any
    // later call over the same spot gets nothing.
    if (turn.notches == 0 || !SpotInRect(Vec2{turn.x, turn.y}, r)) continue;
    notches += turn.notches;
    turn.notches = 0;
  }
  return notches;
}

bool ItemBehavior(uint64_t id, Rect r, bool* hovered, bool* held, bool take_focus) {
  Context& c = g_context;
  const bool inside = MouseInRect(r);
  bool hovered_now = false;
  if (inside) {
    // The last item drawn under the mouse becomes hot. If buttons A and B overlap and B is drawn
    // second, only B is hovered in the next frame.
    c.hot_id = id;
    hovered_now = id == c.hot_id_prev;
  }
  // A press counts only on a hovered item, so a press in the first frame the pointer is over an
  // item is ignored.
  if (hovered_now && MousePressed()) {
    c.active_id = id;
    if (take_focus) {
      c.focus_id = id;
      c.focus_claimed = true;
    }
  }
  bool clicked = false;
  if (c.active_id == id && MouseReleased()) {
    c.active_id = 0;
    // The click needs the release over the item; dragging off before releasing cancels it.
    clicked = hovered_now;
  }
  if (hovered) *hovered = hovered_now;
  if (held) *held = c.active_id == id && MouseDown();
  c.last_item_id = id;
  c.last_item_rect = r;
  c.last_item_hovered = hovered_now;
  RecordItem(id, r, hovered_now);
  return clicked;
}

void SetLastItem(uint64_t id, Rect r, bool hovered) {
  Context& c = g_context;
  c.last_item_id = id;
  c.last_item_rect = r;
  c.last_item_hovered = hovered;
  // An id of 0 updates the last item but is never recorded.
  if (id != 0) RecordItem(id, r, hovered);
}

void RecordDisabled(uint64_t id) {
  Context& c = g_context;
  // Only the last recorded item is marked, so this must follow that item's recording directly.
  if (c.record_items && !c.recorded_items.empty() && c.recorded_items.back().id == id) {
    c.recorded_items.back().enabled = false;
  }
}

Rect LastItemRect() { return g_context.last_item_rect; }
uint64_t LastItemId() { return g_context.last_item_id; }
bool LastItemHovered() { return g_context.last_item_hovered; }

// ---- [SECTION] Animation ----

bool AnimationsEnabled() { return platform::AnimationsEnabled(); }

float EaseOutCubic(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  const float u = 1.0f - t;
  // For t=0.5, u=0.5 and the result is 1-0.125=0.875.
  return 1.0f - u * u * u;
}

float AnimateTo(uint64_t key, float target, float speed) {
  Context& c = g_context;
  auto [it, created] = c.anims.try_emplace(key);
  AnimState& a = it->second;
  // The value jumps on first use, with animations off, or after 0.5 s unused, so a widget that
  // reappears does not ease from a stale value.
  if (created || !AnimationsEnabled() || c.now - a.last_touch > 0.5) a.value = target;
  a.last_touch = c.now;
  // Within 0.002 of target the value snaps and asks for no redraw, letting the window idle.
  if (std::fabs(target - a.value) < 0.002f) {
    a.value = target;
    return a.value;
  }
  // Frame-rate independent: with speed 10 and dt 0.016 the step is 1-e^-0.16 ≈ 0.148 of the
  // remaining distance.
  a.value += (1.0f - std::exp(-speed * c.dt)) * (target - a.value);
  c.redraw = true;
  return a.value;
}

float AnimateProgress(uint64_t key, float duration, float delay) {
  if (!AnimationsEnabled()) return 1.0f;
  Context& c = g_context;
  auto [it, created] = c.anims.try_emplace(key);
  AnimState& a = it->second;
  if (created || c.now - a.last_touch > 0.3) a.start = c.now;
  a.last_touch = c.now;
  // With duration 0.2 and delay 0.1, 0.2 s after start t=0.5, which eases to 0.875. During the
  // delay t is negative and clamps to 0. The 0.01 floor avoids division by zero.
  const double t = (c.now - a.start - delay) / std::max(duration, 0.01f);
  if (t < 1.0) c.redraw = true;
  return EaseOutCubic(static_cast<float>(t));
}

// ---- [SECTION] Redraw ----

void RequestRedraw() { g_context.redraw = true; }

double RequestRedrawIn(double seconds) {
  Context& c = g_context;
  const double previous = c.wake_delay;
  const double s = std::max(seconds, 0.0);
  // Negative seconds count as 0 and the smaller delay wins. With 1.0 pending, asking for 0.3 sets
  // 0.3 and returns 1.0; a later 2.0 leaves 0.3.
  if (c.wake_delay < 0 || c.wake_delay > s) c.wake_delay = s;
  return previous;
}

// ---- [SECTION] Clipboard ----

bool WriteClipboardText(std::string_view utf8) {
  return platform::GetServices().SetClipboardText(utf8);
}

void CopyToClipboard(std::string_view utf8, std::string_view message) {
  if (WriteClipboardText(utf8)) {
    ShowToast(std::string(message), kToastSuccess, 2.0);
    return;
  }
  ShowToast("Could not copy to the clipboard", kToastError, 4.0);
}

std::string ReadClipboardText() {
  std::string text = platform::GetServices().GetClipboardText();
  // The text is cut at its first NUL byte.
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  return text;
}

void OpenInBrowser(std::string_view url) {
  // The callback keeps its own copy of the address and does not depend on the caller's string.
  platform::GetServices().OpenUrl(url, [address = std::string(url)](bool opened) {
    if (opened) return;
    ShowToast("Could not open a browser. Open this address yourself: " + address, kToastError,
              10.0);
  });
}

}  // namespace ui
