// The line chart: non-negative values as a polyline over a framed plot with five grid lines,
// value labels on the left and category labels below. The axis runs from 0 to a rounded maximum;
// the line draws itself in when the chart appears, and hovering a point's column shows its value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/geometry.h"

namespace ui {

// labels[i] names values[i]; missing labels are empty.
void LineChart(std::string_view label, const std::vector<double>& values,
               const std::vector<std::string>& labels, float height);
// 1, 2 or 5 times a power of ten, times 4 (at least 4).
double NiceAxisMax(const std::vector<double>& values);
// Draws the panel, the grid and the value labels; returns the plot rectangle.
Rect DrawChartFrame(Rect r, double max);
void DrawChartXLabels(Rect plot, const std::vector<std::string>& labels, int32_t n);

}  // namespace ui
