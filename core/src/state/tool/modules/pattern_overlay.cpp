/*
 * Draws the guides of a tracing pattern around the pointer. While hovering, or before a path is
 * bound, preview shows the surrounding pattern; during a stroke bound_path shows the one curve
 * being followed, with markers at grid crossings. Both take their geometry from the pattern code
 * that snaps samples, so cell sizes, normals and spacings here must match it.
 */
#include "core/state/tool/modules/pattern_overlay.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "core/state/tool/modules/pattern.h"
#include "mathlib/geometry.h"

namespace orvel {

namespace {

using model::Vec2f;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kHalfBox = 160.0f;  // the guides fill a 320 x 320 square around the pointer
constexpr std::size_t kBatch = 64;
constexpr LineWidths kLine{1, 0};
constexpr LineWidths kMarker{5, 0};

bool finite(Vec2f p) { return std::isfinite(p[0]) && std::isfinite(p[1]); }

// The ends may lie far off screen; only the part inside the square around the given point is
// drawn, and nothing if the line misses it.
void open_line(ShapeDrawList& list, Vec2f a, Vec2f b, Vec2f around, std::uint32_t color) {
  const auto clipped = clip_segment_to_rect(a[0], a[1], b[0], b[1], around[0] - kHalfBox, around[1] - kHalfBox,
                                            2 * kHalfBox, 2 * kHalfBox);
  if (!clipped) return;
  const ViewportPoint points[] = {{clipped->a.x, clipped->a.y}, {clipped->b.x, clipped->b.y}};
  list.add_viewport_polyline(points, kLine, color, false, false);
}

void wave(ShapeDrawList& list, const PatternPath& path, float u0, std::uint32_t color) {
  // 81 points cover five periods at 16 segments each, with both ends included.
  std::vector<ViewportPoint> points(81);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec2f p = path.point_at(u0 + static_cast<float>(i) * 5.0f / 80.0f);
    points[i] = {p[0], p[1]};
  }
  list.add_viewport_polyline(points, kLine, color, false, false);
}

void ellipse(ShapeDrawList& list, Vec2f centre, Vec2f radii, std::uint32_t color) {
  ViewportPoint points[32];
  for (int k = 0; k < 32; ++k) {
    // The angles stop one step short of a full turn, so the first point is not repeated at the
    // end.
    const float a = static_cast<float>(k) * 2.0f * kPi / 32.0f;
    points[k] = {centre[0] + radii[0] * std::cos(a), centre[1] + radii[1] * std::sin(a)};
  }
  list.add_viewport_polyline(points, kLine, color, true, false);
}

void preview(const TracingPattern& pattern, ShapeDrawList& list, Vec2f p, std::uint32_t color) {
  const Vec2f cell = pattern_cell_size(pattern);
  const float sx = cell[0];
  const float sy = cell[1];
  const bool vertical = pattern.direction.value == TracingPatternDirection::Vertical;
  switch (pattern.shape.value) {
    case TracingPatternShape::Lines: {
      const Vec2f d = vertical ? Vec2f{0, 1000} : Vec2f{1000, 0};
      open_line(list, {p[0] - d[0], p[1] - d[1]}, {p[0] + d[0], p[1] + d[1]}, p, color);
      return;
    }
    case TracingPatternShape::Waves:
      // path_at starts the wave at the pointer, which makes parameter 0 the pointer; starting at
      // -2.5 centres the five periods on it.
      wave(list, pattern.path_at(p[0], p[1]), -2.5f, color);
      return;
    case TracingPatternShape::Quads: {
      // Indices of the grid lines nearest the pointer. Five lines run each way, from two before to
      // two after, and each extends half a cell past the outermost crossing line.
      const float l = std::round(p[0] / sx);
      const float m = std::round(p[1] / sy);
      std::vector<ViewportPoint> points;
      for (int j = -2; j <= 2; ++j) {
        const float x = sx * (l + static_cast<float>(j));
        points.push_back({x, sy * (m - 2.5f)});
        points.push_back({x, sy * (m + 2.5f)});
      }
      for (int j = -2; j <= 2; ++j) {
        const float y = sy * (m + static_cast<float>(j));
        points.push_back({sx * (l - 2.5f), y});
        points.push_back({sx * (l + 2.5f), y});
      }
      list.add_viewport_segments(points, kLine, color);
      return;
    }
    case TracingPatternShape::Triangles: {
      // The three normals and spacings repeat those in TracingPattern::path_at. If they diverge,
      // the preview shows lines that strokes do not snap to.
      constexpr float q = 1.7320508f;
      const float rect[4] = {p[0] - kHalfBox, p[1] - kHalfBox, 2 * kHalfBox, 2 * kHalfBox};
      draw_viewport_line_family(list, rect, color, {0.0f, 1.0f}, 0.8660254f * sy);
      draw_viewport_line_family(list, rect, color, {-q / sx, 1.0f / sy}, q);
      draw_viewport_line_family(list, rect, color, {q / sx, 1.0f / sy}, q);
      return;
    }
    case TracingPatternShape::Circles:
    default: {
      // Index of the row whose centre is nearest the pointer, less two, so five rows surround it.
      // With a height of 40 and y = 50, 1.25 - 0.5 rounds to 1, the rows start at -1 and their
      // centres run from -20 to 140.
      const float row0 = std::round(p[1] / sy - 0.5f) - 2.0f;
      const float col0 = std::round(p[0] / sx - 0.5f) - 2.0f;
      for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 5; ++k)
          ellipse(list, {(col0 + static_cast<float>(k) + 0.5f) * sx, (row0 + static_cast<float>(j) + 0.5f) * sy},
                  {sx / 2.0f, sy / 2.0f}, color);
      return;
    }
  }
}

void send_points(ShapeDrawList& list, const std::vector<ViewportPoint>& points) {
  // Each call passes at most 64 points; the last batch takes the remainder, and an empty list
  // makes no call.
  for (std::size_t i = 0; i < points.size(); i += kBatch) {
    const std::size_t n = std::min(kBatch, points.size() - i);
    list.add_viewport_points(std::span(points).subspan(i, n), kMarker, kPatternMarkerColor);
  }
}

// The grid intersections along the bound line near the cursor, or its two ends when the
// stroke stops at them.
void line_markers(const TracingPattern& pattern, ShapeDrawList& list, Vec2f c) {
  const PatternPath& path = *pattern.path;
  if (pattern.stop_active) {
    if (!pattern.range) return;
    const Vec2f a = path.point_at(pattern.range->first);
    const Vec2f b = path.point_at(pattern.range->second);
    send_points(list, {{a[0], a[1]}, {b[0], b[1]}});
    return;
  }
  Vec2f base;
  Vec2f step;
  pattern_line_intersections(pattern, path, base, step);
  const float l2 = step[0] * step[0] + step[1] * step[1];
  // The negated comparison also catches NaN. Without this guard the divisions by l2 and l could
  // produce unusable loop bounds.
  if (!(l2 > 0.0f) || !std::isfinite(l2)) return;
  const float l = std::sqrt(l2);
  // Projects the cursor onto the step direction to get the number of the nearest crossing.
  const float k0 = std::round(((c[0] - base[0]) * step[0] + (c[1] - base[1]) * step[1]) / l2);
  // 226.27417 is 160 * sqrt(2), the distance from the square's centre to a corner. For a step of
  // 40 that is 5.66, rounded up to 6, plus 1 spare for the rounding of k0. The box test below
  // drops the surplus.
  const float m = std::ceil(226.27417f / l) + 1.0f;
  std::vector<ViewportPoint> points;
  for (float k = k0 - m; k <= k0 + m; k += 1.0f) {
    const Vec2f p{base[0] + k * step[0], base[1] + k * step[1]};
    if (std::fabs(p[0] - c[0]) <= kHalfBox && std::fabs(p[1] - c[1]) <= kHalfBox) points.push_back({p[0], p[1]});
  }
  send_points(list, points);
}

// Requires pattern.path to be set, which draw_tracing_pattern_overlay checks before calling.
void bound_path(const TracingPattern& pattern, ShapeDrawList& list, Vec2f pointer) {
  const PatternPath& path = *pattern.path;
  // Passing false keeps to the stored path, so the guide is centred on the snapped position,
  // including any endpoint limit, and not on the raw pointer.
  const Vec2f c = pattern.constrain_point(false, pointer[0], pointer[1]);
  if (!finite(c)) return;
  const std::uint32_t color = kPatternGuideColor;
  switch (path.kind) {
    case PatternPath::Kind::Wave:
      wave(list, path, path.project(c[0], c[1]) - 2.5f, color);
      break;
    case PatternPath::Kind::AxisLine: {
      const Vec2f d = path.vertical ? Vec2f{0, 1000} : Vec2f{1000, 0};
      open_line(list, {path.start[0] - d[0], path.start[1] - d[1]}, {path.start[0] + d[0], path.start[1] + d[1]}, c,
                color);
      break;
    }
    case PatternPath::Kind::Line: {
      // A range exists only when the stroke stops at crossings, so just that grid edge is drawn.
      if (pattern.range) {
        const Vec2f a = path.point_at(pattern.range->first);
        const Vec2f b = path.point_at(pattern.range->second);
        const ViewportPoint points[] = {{a[0], a[1]}, {b[0], b[1]}};
        list.add_viewport_polyline(points, kLine, color, false, false);
      } else {
        open_line(list, path.point_at(-2000.0f), path.point_at(2000.0f), c, color);
      }
      break;
    }
    case PatternPath::Kind::Ellipse:
      ellipse(list, path.centre, path.radii, color);
      break;
    case PatternPath::Kind::None:
      return;
  }
  const TracingPatternShape shape = pattern.shape.value;
  if (path.kind == PatternPath::Kind::Line &&
      (shape == TracingPatternShape::Quads || shape == TracingPatternShape::Triangles)) {
    line_markers(pattern, list, c);
  }
}

}  // namespace

// Draws the lines n · p = k * spacing that cross the rectangle. n need not be unit length, and
// spacing is measured in the same scaled units, not in pixels.
void draw_viewport_line_family(ShapeDrawList& list, const float (&rect)[4], std::uint32_t color, Vec2f n,
                               float spacing) {
  const float nn = n[0] * n[0] + n[1] * n[1];
  if (!(spacing > 0.0f) || !(nn > 0.0f) || !std::isfinite(spacing) || !std::isfinite(nn)) return;
  const float x0 = rect[0], y0 = rect[1], x1 = rect[0] + rect[2], y1 = rect[1] + rect[3];
  const float corners[4] = {n[0] * x0 + n[1] * y0, n[0] * x1 + n[1] * y0, n[0] * x0 + n[1] * y1,
                            n[0] * x1 + n[1] * y1};
  const float lo = *std::min_element(corners, corners + 4);
  const float hi = *std::max_element(corners, corners + 4);
  if (!std::isfinite(lo) || !std::isfinite(hi)) return;
  const float len = std::sqrt(nn);
  const Vec2f along{-n[1] / len, n[0] / len};
  const float reach = 2.0f * std::sqrt(rect[2] * rect[2] + rect[3] * rect[3]);
  std::vector<ViewportPoint> points;
  for (float k = std::floor(lo / spacing); k <= std::ceil(hi / spacing); k += 1.0f) {
    const float c = k * spacing;
    const Vec2f foot{n[0] * c / nn, n[1] * c / nn};
    const auto s = clip_segment_to_rect(foot[0] - reach * along[0], foot[1] - reach * along[1],
                                        foot[0] + reach * along[0], foot[1] + reach * along[1], rect[0], rect[1],
                                        rect[2], rect[3]);
    if (!s) continue;
    points.push_back({s->a.x, s->a.y});
    points.push_back({s->b.x, s->b.y});
    // Points are added in pairs, so the count reaches 128 exactly and each full batch holds 64
    // whole segments.
    if (points.size() == 2 * kBatch) {
      list.add_viewport_segments(points, kLine, color);
      points.clear();
    }
  }
  if (!points.empty()) list.add_viewport_segments(points, kLine, color);
}

void draw_tracing_pattern_overlay(const TracingPattern& pattern, const PatternOverlayContext& context) {
  if (!pattern.enabled.value || !context.draw_list || !finite(context.pointer)) return;
  // If the list cannot be borrowed right now, the overlay is left out of this draw instead of
  // waiting.
  auto list = context.draw_list->try_borrow_mut();
  if (!list) return;
  if (context.hover || !pattern.path || pattern.path->kind == PatternPath::Kind::None) {
    preview(pattern, **list, context.pointer, context.hover ? kPatternHoverColor : kPatternGuideColor);
  } else {
    bound_path(pattern, **list, context.pointer);
  }
}

}  // namespace orvel
