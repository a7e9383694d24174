// Small readers of what the widgets drew in the driver's last frame.
#pragma once

#include <cmath>
#include <optional>
#include <vector>

#include "platform/geometry.h"
#include "platform/renderer.h"
#include "ui/theme.h"
#include "ui_driver.h"

namespace widgettest {

inline bool NearlyEqual(float a, float b, float eps = 0.02f) { return std::fabs(a - b) <= eps; }

inline bool SameRect(Rect a, Rect b, float eps = 0.02f) {
  return NearlyEqual(a.x, b.x, eps) && NearlyEqual(a.y, b.y, eps) && NearlyEqual(a.w, b.w, eps) &&
         NearlyEqual(a.h, b.h, eps);
}

// Colours go through the 8-bit vertex format, so they compare within one step of 255.
inline bool SameColor(Color a, Color b) {
  const float eps = 1.5f / 255;
  return NearlyEqual(a.r, b.r, eps) && NearlyEqual(a.g, b.g, eps) && NearlyEqual(a.b, b.b, eps) &&
         NearlyEqual(a.a, b.a, eps);
}

inline Vec2 Centre(Rect r) { return {r.x + r.w * 0.5f, r.y + r.h * 0.5f}; }

// The filled (or, with stroked, outlined) shapes drawn exactly at r on a layer.
inline std::vector<uitest::DrawnShape> ShapesAt(const uitest::UiDriver& ui, Rect r, bool stroked,
                                                int layer = 0) {
  std::vector<uitest::DrawnShape> found;
  for (const uitest::DrawnShape& s : ui.Shapes(layer)) {
    if (SameRect(s.rect, r) && (s.border > 0) == stroked) found.push_back(s);
  }
  return found;
}

// A modal's panel: the surface-coloured fill on the modal's layer (2 for the first one open).
inline std::optional<Rect> ModalPanel(const uitest::UiDriver& ui, int layer) {
  for (const uitest::DrawnShape& s : ui.Shapes(layer)) {
    if (s.border == 0 && SameColor(s.color, ui::GetTheme().surface) && s.rect.w > 100) {
      return s.rect;
    }
  }
  return std::nullopt;
}

// The glyph quads batched on a layer in the last frame, where they are drawn.
inline std::vector<Rect> GlyphQuads(uitest::UiDriver& ui, int layer) {
  std::vector<Rect> quads;
  const std::vector<Renderer::Vertex>& v = ui.GetRenderer().GetLayerData(layer).vertices;
  for (size_t i = 0; i + 3 < v.size(); i += 4) {
    if (v[i].mode != static_cast<float>(Renderer::Mode::Text)) continue;
    quads.push_back({v[i].pos[0], v[i].pos[1], v[i + 2].pos[0] - v[i].pos[0],
                     v[i + 2].pos[1] - v[i].pos[1]});
  }
  return quads;
}

}  // namespace widgettest
