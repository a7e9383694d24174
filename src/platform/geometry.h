// The plain value types of every renderer, text and toolkit call. Positions and sizes are in
// device-independent pixels (DIPs); colours are straight (not premultiplied) floats from 0 to 1.
#pragma once

struct Vec2 {
  float x = 0, y = 0;
};

struct Rect {
  float x = 0, y = 0, w = 0, h = 0;
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
};
