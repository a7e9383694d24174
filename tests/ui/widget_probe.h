// Small readers of what the widgets drew in the driver's last frame.
#pragma once

#include <cmath>
#include <vector>

#include "platform/geometry.h"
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

}  // namespace widgettest
