// The line chart: axis, grid, value and category labels, the drawn-in line and hoverable points.
#include "ui/chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/text.h"
#include "platform/renderer.h"
#include "platform/text_engine.h"
#include "ui/context_internal.h"
#include "ui/layout.h"
#include "ui/toast.h"

namespace ui {
namespace {

// Insets in DIPs between the panel edge and the plot. The left one leaves room for the value
// labels right-aligned beside the plot, and the bottom one for the category labels drawn below it.
constexpr float kInsetLeft = 48, kInsetTop = 16, kInsetRight = 16, kInsetBottom = 28;
constexpr float kLabelGap = 8;
// This is the room one category label is given. DrawChartXLabels shows at most about plot.w / 70
// of them before it starts skipping.
constexpr float kLabelSpacing = 70;
constexpr float kLineWidth = 2;
constexpr float kDotRadius = 2.5f;
// Above this many points, a dot is drawn only for the hovered point.
constexpr int32_t kMaxDots = 40;
// The duration passed to AnimateProgress for the line's draw-in.
constexpr float kDrawIn = 0.8f;

// "%.1fk" from 1000 up, else "%.0f".
std::string_view AxisLabel(double v, char (&buf)[32]) {
  // The test is made on v before rounding. So 1500 gives "1.5k", and 999.6 gives "1000" rather
  // than "1.0k".
  const int len = v >= 1000 ? std::snprintf(buf, sizeof buf, "%.1fk", v / 1000)
                            : std::snprintf(buf, sizeof buf, "%.0f", v);
  // snprintf returns a negative length on error, and the max turns that into an empty view.
  return std::string_view(buf, static_cast<size_t>(std::max(len, 0)));
}

// A value shown as a whole number; out-of-range values are pinned instead of overflowing.
int64_t Truncated(double v) {
  // NaN fails every comparison, so clamp cannot pin it; it is mapped to 0 here.
  if (std::isnan(v)) return 0;
  // 9.2e18 lies just below the int64_t limit (about 9.22e18), so the cast of any clamped value,
  // infinities included, stays in range.
  constexpr double kMax = 9.2e18;
  return static_cast<int64_t>(std::clamp(v, -kMax, kMax));
}

}  // namespace

double NiceAxisMax(const std::vector<double>& values) {
  double m = 0;
  // std::max(m, NaN) keeps m, and negative values never raise m above 0.
  for (double v : values) m = std::max(m, v);
  // An empty list, a largest value of 0 or less, or an infinite largest value all fall back to the
  // axis 0 to 4.
  if (values.empty() || !(m > 0) || !std::isfinite(m)) return 4;
  // The axis has four intervals. Step is what each one must cover, rounded up to 1, 2, 5 or 10
  // times its power of ten. For a largest value of 730: step is 182.5 and p is 100, so k is 2 and
  // the axis maximum is 200 * 4 = 800.
  const double step = m / 4;
  const double p = std::pow(10.0, std::floor(std::log10(step)));
  double c = 10;
  for (double k : {1.0, 2.0, 5.0, 10.0}) {
    if (step <= k * p) {
      c = k;
      break;
    }
  }
  // This floor keeps each interval at 1 or more, so the "%.0f" labels stay distinct. For a largest
  // value of 0.4: step is 0.1 and c * p is 0.1, which is raised to 1, giving an axis maximum of 4.
  return std::max(c * p, 1.0) * 4;
}

Rect DrawChartFrame(Rect r, double max) {
  const Context& ctx = Ctx();
  const Theme& t = ctx.theme;
  Renderer* rd = ctx.renderer;
  rd->FillRoundRect(r, t.surface, t.radius);
  rd->StrokeRoundRect(r, t.border, t.radius, 1);

  // The plot is the panel minus the four insets. All grid lines, points and labels are placed
  // relative to it.
  const Rect plot{r.x + kInsetLeft, r.y + kInsetTop, r.w - kInsetLeft - kInsetRight,
                  r.h - kInsetTop - kInsetBottom};
  const float size = t.font_size_small - 1;
  // Half a line height, subtracted so that each value label is centred on its grid line.
  const float half = 0.5f * ctx.text->LineHeight(0, size);
  for (int i = 0; i <= 4; ++i) {
    // i = 0 is the bottom line (value 0) and i = 4 the top (value max); each step moves up a
    // quarter of the plot height.
    const float y = plot.y + plot.h - plot.h * static_cast<float>(i) * 0.25f;
    rd->FillRoundRect(Rect{plot.x, RoundHalfAway(y), plot.w, 1},
                      WithAlpha(t.border, i == 0 ? 1.5f : 0.6f), 0);
    char buf[32];
    // Labels run from 0 to max in quarters. With max 800 they read 0, 200, 400, 600 and 800.
    const std::string_view text = AxisLabel(i * max * 0.25, buf);
    const float w = ctx.text->MeasureText(text, 0, size);
    ctx.text->DrawText(rd, Vec2{plot.x - kLabelGap - w, y - half}, text, 0, size, t.text_faint);
  }
  return plot;
}

// The least room between two category labels.
constexpr float kMinLabelGap = 12;

void DrawChartXLabels(Rect plot, const std::vector<std::string>& labels, int32_t n) {
  if (n < 1) return;
  const Context& ctx = Ctx();
  const float size = ctx.theme.font_size_small - 1;
  // k thins the labels by spacing alone. With plot.w 420 and n 30, there is room for 420 / 70 = 6
  // labels, so k = ceil(30 / 6) = 5. The floor of 1.0 keeps k at n or below on very narrow plots.
  const int32_t k =
      static_cast<int32_t>(std::ceil(n / std::max(plot.w / kLabelSpacing, 1.0f)));
  // n counts columns, not labels: surplus labels are ignored, and columns without a label stay
  // blank.
  const int32_t count = std::min(static_cast<int32_t>(labels.size()), n);
  // Long labels (dates with their year) need more room than the spacing gives: every label shown
  // keeps a gap to the next. The first, middle and last stand for the rest, which are alike.
  float widest = 0;
  // When count is 0, the indices are 0, 0 and -1; the bounds check skips all three.
  for (const int32_t i : {0, count / 2, count - 1}) {
    if (i >= 0 && i < count) {
      widest = std::max(widest, ctx.text->MeasureText(labels[static_cast<size_t>(i)], 0, size));
    }
  }
  const float slot = plot.w / static_cast<float>(n);
  // by_width is the number of columns one label and its gap need. With widest 60 and slot 14, it
  // is ceil(72 / 14) = 6.
  const auto by_width = static_cast<int32_t>(std::ceil((widest + kMinLabelGap) / slot));
  const int32_t step = std::max({k, by_width, 1});
  for (int32_t i = 0; i < count; i += step) {
    const std::string& text = labels[static_cast<size_t>(i)];
    const float w = ctx.text->MeasureText(text, 0, size);
    // Each label is centred under its column, at the same x as the point LineChart draws for that
    // index.
    const float x = plot.x + (static_cast<float>(i) + 0.5f) * plot.w / static_cast<float>(n);
    ctx.text->DrawText(ctx.renderer, Vec2{x - w / 2, plot.y + plot.h + kLabelGap}, text, 0, size,
                       ctx.theme.text_faint);
  }
}

void LineChart(std::string_view label, const std::vector<double>& values,
               const std::vector<std::string>& labels, float height) {
  Context& ctx = Ctx();
  const Theme& t = ctx.theme;
  const Rect r = NextItemRect(0, height);
  // The frame is drawn even when values is empty. The chart is then an empty grid labelled 0 to 4.
  const double max = NiceAxisMax(values);
  const Rect plot = DrawChartFrame(r, max);
  const int32_t n = static_cast<int32_t>(values.size());
  if (n == 0) return;

  const float column = plot.w / static_cast<float>(n);
  // The value / max ratio gives the height above the plot bottom. NiceAxisMax is never below the
  // largest value and is at least 4, so the division is defined and no point rises above the plot.
  auto point = [&](int32_t i) {
    return Vec2{plot.x + (static_cast<float>(i) + 0.5f) * column,
                plot.y + plot.h -
                    plot.h * static_cast<float>(values[static_cast<size_t>(i)] / max)};
  };

  PushId(label);
  // d is the drawn length, counted in segments from 0 to n - 1. With n = 5 and progress 0.6, d =
  // 2.4: segments 0 and 1 are full and segment 2 is 40% drawn. PushId(label) gives each chart its
  // own animation.
  const float d = AnimateProgress(GetId("##draw"), kDrawIn, 0) * static_cast<float>(n - 1);
  PopId();

  // The loop stops at the first segment not yet reached. i + 1 < n keeps point(i + 1) in range, so
  // a single value draws no line.
  for (int32_t i = 0; static_cast<float>(i) < d && i + 1 < n; ++i) {
    // u is 1 for finished segments and the fraction drawn for the one in progress.
    const float u = std::min(d - static_cast<float>(i), 1.0f);
    const Vec2 a = point(i), b = point(i + 1);
    ctx.renderer->AddLine(a, Vec2{a.x + (b.x - a.x) * u, a.y + (b.y - a.y) * u}, t.primary,
                          kLineWidth);
  }

  PushId(label);
  for (int32_t i = 0; i < n; ++i) {
    PushIdInt(i);
    const uint64_t id = GetId("pt");
    // The whole column, at full height, is the hover target, not just the dot.
    const Rect band{plot.x + static_cast<float>(i) * column, plot.y, column, plot.h};
    bool hovered = false;
    ItemBehavior(id, band, &hovered, nullptr, false);
    // h grows the dot from 2.5 to 4.5 while hovered.
    const float h = AnimateTo(id ^ kAnimHover, hovered ? 1.0f : 0.0f, 24);
    PopId();

    // A dot appears only once the line has reached it. The 0.01 slack lets the last dot show when
    // d ends a hair below n - 1.
    if ((hovered || n <= kMaxDots) && d + 0.01f >= static_cast<float>(i)) {
      ctx.renderer->FillCircle(point(i), 2 * h + kDotRadius, t.primary);
    }
    if (hovered) {
      const size_t k = static_cast<size_t>(i);
      // A point without a label gets an empty name, so its tooltip starts with ": ".
      const std::string& name = k < labels.size() ? labels[k] : std::string();
      SetTooltip(name + ": " + FormatThousands(Truncated(values[k])));
    }
  }
  PopId();
  // Category labels are drawn last, over the points.
  DrawChartXLabels(plot, labels, n);
}

}  // namespace ui
