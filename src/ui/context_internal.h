// The toolkit's inner state: the one context and the records it keeps between frames. Only the
// toolkit's own files (and the headless test driver) include this; screens use the public headers.
//
// Sections: per-widget records | layout stack | scopes | toasts | table | the context | helpers
#pragma once

#include <cstdint>
#include <memory_resource>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/geometry.h"
#include "platform/input.h"
#include "ui/context.h"
#include "ui/layout.h"
#include "ui/table.h"
#include "ui/theme.h"

class Renderer;
class TextEngine;

namespace ui {

// ---- [SECTION] Per-widget records ----

struct AnimState {
  float value = 0;
  double start = 0;       // start of a progress animation
  double last_touch = 0;  // frame time of the last use
};

// An area a raised layer covers: widgets on lower layers cannot be reached through it.
struct HitRegion {
  Rect rect;
  int32_t layer = 0;
};

struct ScrollState {
  float offset = 0;  // drawn offset, DIPs from the top
  float target = 0;  // where the offset eases to
  double last_seen = -1;
  double appear_start = -1;
  float content_height = 0;  // measured at the end of the previous frame
  float view_height = 0;
  bool dragging = false;
  float drag_mouse_y = 0;
  float drag_offset = 0;
};

struct TableSort {
  int32_t column = -1;
  bool ascending = true;
};

// ---- [SECTION] Layout stack ----

// Frames are reused rather than destroyed so that their column vectors keep their storage and a
// steady frame allocates nothing.
class LayoutStack {
 public:
  LayoutFrame& Push(Rect area);
  void Pop() {
    if (size_ > 0) --size_;
  }
  void Clear() { size_ = 0; }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  LayoutFrame& top() { return frames_[size_ - 1]; }
  LayoutFrame& at(size_t i) { return frames_[i]; }

 private:
  std::vector<LayoutFrame> frames_;
  size_t size_ = 0;
};

// ---- [SECTION] Scopes of the pairs open in this frame ----

struct ScrollScope {
  uint64_t id = 0;
  Rect rect;
  bool scrollbar = false;
  bool faded = false;  // pushed an opacity for its fade-in
};

struct CardScope {
  uint64_t id = 0;
  Rect rect;
  float padding = 0;
  bool auto_height = false;
  bool faded = false;
};

struct PopupScope {
  uint64_t id = 0;
  Rect anchor;
  int32_t saved_layer = 0;
};

struct ModalScope {
  uint64_t id = 0;
  int32_t saved_layer = 0;
  bool* open = nullptr;
};

struct OpenPopupState {
  uint64_t id = 0;
  Rect anchor;
  int32_t layer = 0;
  double opened_at = 0;
};

// ---- [SECTION] Toasts ----

struct Toast {
  std::string text;
  int32_t kind = 0;
  double created = 0;   // renewed when the same text is shown again
  double duration = 0;  // seconds from created; shortened by a click
  double shown_at = 0;  // starts the slide-in
  uint64_t serial = 0;  // names the toast's animated position
  // The text broken into lines for wrap_width, kept so a steady frame does not wrap again.
  float wrap_width = -1;
  std::vector<std::string> lines;
};

// ---- [SECTION] The open data table ----

struct TableState {
  uint64_t id = 0;
  std::vector<TableColumn> columns;
  std::vector<float> column_x, column_w;
  Rect body;
  float row_height = 0;
  int32_t row_count = 0;
  int32_t first_row = 0, end_row = 0;
  int32_t row = -1;
  int32_t column = -1;
  Rect row_rect;
  bool row_hovered = false, row_clicked = false;
  bool row_id_pushed = false;
  bool row_key_pushed = false;
  bool cell_open = false;
  float header_height = 36;
  bool open = false;
  size_t body_frame = 0;  // index of the body's layout frame
};

// ---- [SECTION] Test record ----

// What each frame registered, for the headless driver; empty and free unless turned on.
struct RecordedItem {
  uint64_t id = 0;
  Rect rect;
  int32_t layer = 0;
  bool hovered = false;
  bool enabled = true;  // false for a control drawn disabled (a busy button, a greyed menu item)
  Rect clip;          // the clip it was drawn under
  std::string label;  // the whole label that hashed to id; empty when none did
};

// ---- [SECTION] The context ----

struct Context {
  Context() = default;
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Renderer* renderer = nullptr;
  TextEngine* text = nullptr;
  const InputState* input = nullptr;
  // Set while another window holds the input (BlockInput): frames see no input at all.
  bool input_blocked = false;
  // The frame's wheel notches that no scroll area or field has taken yet: the innermost one under
  // the spot of a turn takes it, so that no enclosing one scrolls as well. The input record itself
  // is the window's and stays as it was handed over.
  std::vector<WheelTurn> wheel;
  Theme theme = MakeDefaultTheme();
  Vec2 viewport;
  double now = 0;
  float dt = 0;
  double last_frame_time = 0;
  double next_anim_gc = 0;
  // Animation values come and go as rows scroll into and out of view: their nodes are recycled
  // through a pool rather than taken from the heap every time.
  std::pmr::unsynchronized_pool_resource anim_pool;
  std::pmr::unordered_map<uint64_t, AnimState> anims{&anim_pool};
  bool modal_body_next = false;
  double wake_delay = -1;
  bool redraw = false;
  std::vector<uint64_t> id_stack;
  LayoutStack layout_stack;
  uint64_t hot_id_prev = 0;
  uint64_t hot_id = 0;
  double hot_changed_at = 0;
  uint64_t active_id = 0;
  uint64_t focus_id = 0;
  uint64_t pending_focus_id = 0;
  bool focus_claimed = false;
  std::vector<uint64_t> focus_order;
  std::vector<uint64_t> focus_order_prev;

  // Text edit state (the text input).
  uint64_t enter_id = 0;
  uint64_t last_text_input_id = 0;
  uint64_t edit_id = 0;
  std::u32string edit_buffer;
  int32_t caret = 0;
  int32_t anchor = 0;
  float scroll_x = 0, scroll_y = 0;
  double blink_start = 0;
  bool edit_multiline = false;
  bool drag_selecting = false;
  Rect ime_caret_rect;
  bool ime_caret_valid = false;

  int cursor = 0;
  int32_t layer = 0;
  int32_t max_layer = 0;
  std::vector<HitRegion> hit_regions;
  std::vector<HitRegion> hit_regions_prev;
  Rect last_item_rect;
  uint64_t last_item_id = 0;
  bool last_item_hovered = false;
  std::unordered_map<uint64_t, ScrollState> scroll_states;
  std::vector<ScrollScope> scroll_stack;
  std::unordered_map<uint64_t, float> card_heights;
  std::vector<CardScope> card_stack;
  std::unordered_map<uint64_t, bool> autofocused_ids;
  std::unordered_map<uint64_t, float> panel_heights;
  OpenPopupState open_popup;
  std::vector<PopupScope> popup_stack;
  std::vector<ModalScope> modal_stack;
  std::vector<uint64_t> modal_ids_prev, modal_ids;
  std::vector<Toast> toasts;
  uint64_t next_toast_serial = 1;
  std::string tooltip_text;
  Rect tooltip_anchor;
  std::string tooltip_wrapped_text;  // the text tooltip_lines were wrapped from
  std::vector<std::string> tooltip_lines;
  TableState table;
  std::unordered_map<uint64_t, TableSort> table_sorts;
  bool popup_drawn = false;
  bool* top_modal_open = nullptr;
  Rect footer_rect;
  float footer_right = 0;

  // Test record, off unless the driver turns it on.
  bool record_items = false;
  std::vector<RecordedItem> recorded_items;
  std::unordered_map<uint64_t, std::string> recorded_labels;
};

// ---- [SECTION] Helpers for the toolkit's own files ----

Context& Ctx();
// A fresh context (the theme back to the default, every record dropped); tests start from it.
void ResetContext();
// The layer being drawn follows into the renderer; max_layer keeps the highest.
void EnterLayer(int32_t layer);
// Whether the left button went down, came up or is held in this frame.
bool MousePressed();
bool MouseReleased();
bool MouseDown();
Vec2 MousePos();
// Takes the frame's notches turned over r that no area inside it took: r counts at each turn's
// spot as MouseInRect counts it at the pointer. Their sum, 0 when none.
float TakeWheel(Rect r);
// The first occurrence of key among this frame's key codes.
bool KeyPressedThisFrame(Key key);
ScrollState& ScrollStateOf(uint64_t id);
// Toasts take the time of the first frame that starts after they were shown.
void StampPendingToasts();
// Called by EndFrame once the focus is settled: a password whose field no longer has the focus
// (a press elsewhere took it after the field was drawn) or was not drawn in the frame (its screen
// went away while the field still had the focus) leaves the edit buffer, and so does any other
// text whose field was neither drawn nor focused (its dialog closed); the fields' scratch gives
// back what a long text grew it to once no long text is drawn.
void ReleaseUndrawnFieldText();
// Whether an open scroll area is fading in (what is inside it then does not fade on its own).
bool AnyScrollAreaFading();
// Hit test of a point against a rectangle, edges at the left and top included.
bool PointInRect(Vec2 p, Rect r);
// Marks the item just recorded under id as drawn disabled, for the test record.
void RecordDisabled(uint64_t id);
// Round half away from zero, as every whole-DIP position of the toolkit.
float RoundHalfAway(float v);

}  // namespace ui
