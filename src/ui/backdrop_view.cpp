/*
 * Copies the toolkit context's renderer, input, viewport, theme colours and last frame's
 * hot-widget state into a scene for the global DrawBackdrop, and requests another frame when it
 * reports true.
 */
#include "ui/backdrop_view.h"

#include "platform/backdrop.h"
#include "ui/context.h"
#include "ui/context_internal.h"

namespace ui {

void DrawBackdrop(double now, float strength) {
  const Context& c = Ctx();
  BackdropScene scene;
  scene.renderer = c.renderer;
  scene.input = GetInput();
  scene.viewport = GetViewportSize();
  scene.background = c.theme.background;
  scene.border = c.theme.border;
  scene.widget_hot_last_frame = c.hot_id_prev != 0;
  if (::DrawBackdrop(scene, now, strength)) RequestRedraw();
}

}  // namespace ui
