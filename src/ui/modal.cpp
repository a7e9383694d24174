/*
 * Draws modal dialogs and the stock dialogs built on them. BeginModal records the modal's id for
 * the frame, dims the window, raises the drawing layer, draws the panel and close button, then
 * opens a scrolling body. The caller fills the body, and EndModal measures it. The panel's height
 * comes from the body height measured by the previous frame's EndModal and stored in
 * panel_heights, so a change in content resizes the panel one frame later. The footer calls place
 * buttons right to left from footer_right. ConfirmModal keeps each dialog's typed text in a static
 * map keyed by its id.
 */
#include "ui/modal.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_map>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/button.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui/text_style.h"

namespace ui {
namespace {

constexpr uint64_t kAnimModalAppear = 0x30DA1;
constexpr uint32_t kGlyphClose = 0xE711;
constexpr float kHeaderHeight = 56;
constexpr float kFirstHeight = 120;
constexpr int kShadowLayers = 5;

bool WasDrawnLastFrame(const Context& c, uint64_t id) {
  // This is a linear search of the ids drawn in the previous frame.
  return std::find(c.modal_ids_prev.begin(), c.modal_ids_prev.end(), id) != c.modal_ids_prev.end();
}

// A modal drawn for the first time after a frame without it starts clean: no focus, no loaded
// text, no popup, its body at the top.
void ResetOnOpening(Context& c) {
  c.focus_id = 0;
  c.edit_id = 0;
  c.open_popup.id = 0;
  // It is called after PushId(label), so this id falls in the modal's own scope and matches the
  // body that BeginScrollArea opens later.
  ScrollState& body = ScrollStateOf(GetId("##modal_body"));
  body.offset = body.target = 0;
  // Restarting appear_start replays the body's fade-in.
  body.appear_start = c.now;
}

// The typed words of the confirm dialogs, by dialog: one dialog's field is never cleared by
// another drawn in the same frame, and an entry goes when its dialog closes.
std::unordered_map<uint64_t, std::string>& ConfirmTexts() {
  // Function-local static: one map shared by every confirm dialog, kept across frames.
  static std::unordered_map<uint64_t, std::string> texts;
  return texts;
}

}  // namespace

bool BeginModal(std::string_view label, std::string_view title, bool* open, float width) {
  if (!open || !*open) return false;
  Context& c = Ctx();
  const Theme& t = c.theme;
  Renderer* r = c.renderer;
  const float W = c.viewport.x, H = c.viewport.y;

  const uint64_t id = GetId(label);
  c.modal_ids.push_back(id);
  PushId(label);
  // An id missing from the previous frame's list means the modal is opening in this frame.
  if (!WasDrawnLastFrame(c, id)) ResetOnOpening(c);

  const int32_t saved_layer = c.layer;
  // Each open modal raises the layer by 2: 2 for the first, 4 for a modal inside it.
  EnterLayer(2 * static_cast<int32_t>(c.modal_stack.size()) + 2);
  // The hit region covers the whole window at the modal's layer, so nothing below takes the mouse.
  AddHitRegion({0, 0, W, H}, c.layer);
  r->PushClip({0, 0, W, H});

  const float appear = AnimateProgress(id ^ kAnimModalAppear, 0.22f, 0);
  // This alpha is popped in EndModal, so the whole panel and its body fade in together.
  r->PushAlpha(appear);
  r->FillRoundRect({0, 0, W, H}, t.overlay, 0);

  const auto stored = c.panel_heights.find(id);
  // Before any measurement the body is assumed 120 high.
  const float content = stored != c.panel_heights.end() ? stored->second : kFirstHeight;
  const float pw = std::min(W - 32, width);
  // Example: H=800, content 300, padding 16 gives 300+56+24=380. The height is capped 48 below the
  // window.
  const float ph = std::min(H - 48, content + kHeaderHeight + t.padding * 1.5f);
  const float px = std::round((W - pw) * 0.5f);
  // The panel sits at 42% of the free height, at least 24 from the top, and starts 18 lower while
  // appearing. Example: H=800, ph=380 gives 176.4, plus 18 at appear 0, rounded to 194.
  const float py = std::round(std::max((H - ph) * 0.42f, 24.0f) + (1 - appear) * 18);

  // A soft shadow, heavier below the panel: layers that grow and fade out, rather than one hard
  // copy of the panel that reads as a dark band on the light theme.
  for (int i = 0; i < kShadowLayers; ++i) {
    const float spread = 3.0f * static_cast<float>(i + 1);
    Color layer = t.shadow;
    // Layer i spreads 3(i+1) pixels with 0.3/(i+1) of the shadow's alpha: 0.3, 0.15, 0.1 and so
    // on.
    layer.a *= 0.3f / static_cast<float>(i + 1);
    r->FillRoundRect({px - spread, py + 6 - spread * 0.5f, pw + 2 * spread, ph + 1.5f * spread},
                     layer, t.radius + spread);
  }
  r->FillRoundRect({px, py, pw, ph}, t.surface, t.radius);
  r->StrokeRoundRect({px, py, pw, ph}, t.border_strong, t.radius, 1);
  c.text->DrawText(r, {px + t.padding + 4, py + 17}, title, kFontSemibold, t.font_size_title, t.text);
  r->FillRoundRect({px, py + kHeaderHeight - 1, pw, 1}, t.border, 0);

  c.modal_stack.push_back(ModalScope{id, saved_layer, open});
  // Each BeginModal overwrites this, so it ends up naming the modal begun last in the frame.
  c.top_modal_open = open;

  PushLayout({px + pw - 46, py + 12, 34, 34});
  PushId("##modalclose");
  // A click clears *open, yet BeginModal still returns true, so the caller draws and ends the
  // modal this frame.
  if (IconButton("close", kGlyphClose, "", kIconDefaultColour, 32)) *open = false;
  PopId();
  PopLayout(false);

  // While the flag is set, FadeIn returns 1, so the body does not fade on top of the panel's own
  // alpha.
  c.modal_body_next = true;
  BeginScrollArea("##modal_body", {px + 4, py + 60, pw - 8, ph - 64}, true);
  c.modal_body_next = false;
  LayoutFrame* body = CurrentLayout();
  // The extents are reset after the padding shift, so the measurement starts at the padded origin.
  body->area.x += t.padding;
  body->area.w -= t.padding * 1.5f;
  body->cursor_y += t.padding * 0.75f;
  body->content_max_x = body->area.x;
  body->content_max_y = body->cursor_y;
  return true;
}

void EndModal() {
  Context& c = Ctx();
  if (c.modal_stack.empty()) return;
  const LayoutFrame* body = CurrentLayout();
  // Measured before EndScrollArea pops the body frame.
  const float measured = body->content_max_y - body->area.y + c.theme.padding * 0.5f;

  EndScrollArea();
  c.renderer->PopAlpha();
  PopId();
  const ModalScope scope = c.modal_stack.back();
  c.modal_stack.pop_back();

  // operator[] inserts 0 the first time, so a first measurement always differs and is stored.
  float& stored = c.panel_heights[scope.id];
  if (std::fabs(stored - measured) > 0.5f) {
    stored = measured;
    RequestRedraw();
  }

  c.renderer->PopClip();
  EnterLayer(scope.saved_layer);

  // Only the modal begun last in the frame closes on Escape, and an open popup takes the key first.
  if (KeyPressedThisFrame(Key::Escape) && c.open_popup.id == 0 && scope.open == c.top_modal_open) {
    *scope.open = false;
    RequestRedraw();
  }
}

void BeginModalFooter() {
  Context& c = Ctx();
  LayoutFrame* frame = CurrentLayout();
  // The extra 6 above the footer counts toward the measured body height.
  frame->cursor_y += 6;
  frame->content_max_y = std::max(frame->content_max_y, frame->cursor_y);
  // The footer row takes the full width; buttons are then placed inside it by hand.
  c.footer_rect = NextItemRect(0, c.theme.button_height);
  c.footer_right = c.footer_rect.x + c.footer_rect.w;
}

bool ModalFooterButton(std::string_view label, int variant, bool enabled) {
  Context& c = Ctx();
  const float w = CalcButtonWidth(label, 0);
  // Example: footer_right 500 and a width of 80 put the button at 420..500. The next button ends
  // at 412.
  const Rect r = {c.footer_right - w, c.footer_rect.y, w, c.footer_rect.h};
  c.footer_right -= w + 8;
  return ButtonEx(GetId(label), r, label, variant, 0, enabled);
}

void EndModalFooter() {}

bool SaveCancelFooter(bool busy, bool* open) {
  BeginModalFooter();
  const bool save =
      ModalFooterButton(busy ? "Saving...##save" : "Save##save", ButtonVariant::Primary, !busy);
  if (ModalFooterButton("Cancel", ButtonVariant::Secondary, true)) *open = false;
  EndModalFooter();
  return save;
}

int ConfirmModal(std::string_view label, bool* open, std::string_view title,
                 std::string_view message, std::string_view confirm_label, bool danger,
                 std::string_view typed_word) {
  const uint64_t id = GetId(label);
  // Computed in the caller's scope before BeginModal, so the id matches BeginModal's own. It is
  // read before any click can clear *open.
  const bool opening = open && *open && !WasDrawnLastFrame(Ctx(), id);
  if (!BeginModal(label, title, open, 460)) {
    // A closed or missing dialog drops its typed text.
    ConfirmTexts().erase(id);
    return 0;
  }
  std::string& typed = ConfirmTexts()[id];
  if (opening) typed.clear();

  const Theme& t = GetTheme();
  PushId(label);
  TextWrapped(message, t.text_muted, t.font_size, kFontRegular);
  bool allowed = true;
  if (!typed_word.empty()) {
    Spacing(4);
    FieldLabel(StrFormat("Type \"%.*s\" to confirm", static_cast<int>(typed_word.size()),
                         typed_word.data()));
    TextInputOptions options;
    options.placeholder = typed_word;
    options.autofocus = true;
    TextInput("##confirm_text", typed, options);
    // This is an exact match; with no typed word, confirm stays enabled.
    allowed = typed == typed_word;
  }

  int result = 0;
  BeginModalFooter();
  if (ModalFooterButton(confirm_label, danger ? ButtonVariant::Danger : ButtonVariant::Primary,
                        allowed)) {
    *open = false;
    result = 1;
  }
  if (ModalFooterButton("Cancel", ButtonVariant::Secondary, true)) {
    *open = false;
    result = -1;
  }
  EndModalFooter();
  PopId();
  EndModal();

  // Any way of closing in this frame, whether confirm, cancel, Escape or the close button, drops
  // the entry.
  if (!*open) ConfirmTexts().erase(id);
  return result;
}

}  // namespace ui
