/*
 * Builds the outline of a region drawn with the pointer and tests points against it.
 * start_viewport_shape begins a stroke and extend_viewport_shape feeds it later positions;
 * outline() then derives a closed polygon from the lasso points or from the start and end pair.
 * The drawn line and the hit test share that polygon, so what the user sees is what gets tested.
 */
#include "core/state/tool/viewport_shape.h"

#include <cmath>
#include <numbers>

namespace orvel {

namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Points on a circle about `centre` from angle `first`, one every 2 pi / count; odd points
// (when `inner` is not 1) at `inner` times the radius.
std::vector<model::Vec2f> ring(model::Vec2f centre, float radius, float first, std::size_t count, float inner) {
  std::vector<model::Vec2f> points;
  points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float a = first + kTwoPi * static_cast<float>(i) / static_cast<float>(count);
    const float r = (i % 2 == 1) ? radius * inner : radius;
    points.push_back({centre[0] + r * std::cos(a), centre[1] + r * std::sin(a)});
  }
  return points;
}

}  // namespace

std::vector<model::Vec2f> ViewportShape::outline() const {
  const ViewportShapeKind kind = shape.value;
  if (kind == ViewportShapeKind::Lasso) {
    if (lasso_points.size() < 3) return {};
    return lasso_points;
  }
  if (!start || !end) return {};
  const model::Vec2f s = *start;
  const model::Vec2f e = *end;
  if (kind == ViewportShapeKind::Rectangle) {
    // fmin and fmax let a NaN coordinate lose to the other one.
    const float x0 = std::fmin(s[0], e[0]), x1 = std::fmax(s[0], e[0]);
    const float y0 = std::fmin(s[1], e[1]), y1 = std::fmax(s[1], e[1]);
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  }
  const float dx = e[0] - s[0], dy = e[1] - s[1];
  const float radius = std::sqrt(dx * dx + dy * dy);
  // Also false for a NaN radius.
  if (!(radius >= kMinShapeRadius)) return {};
  if (kind == ViewportShapeKind::Circle) return ring(s, radius, 0.0f, kCircleOutlinePoints, 1.0f);
  const std::int32_t n = point_count.value;
  // Checked before the cast to std::size_t, where a negative count would become a huge one.
  if (n <= 0) return {};
  const float toward_end = std::atan2(dy, dx);
  if (kind == ViewportShapeKind::Star) {
    // Two ring points per tip: 5 tips give 10 points, 36 degrees apart, with the odd ones pulled
    // in. Point 0 is a tip that lies at the end position, so dragging turns the star as well as
    // sizing it.
    return ring(s, radius, toward_end, 2 * static_cast<std::size_t>(n), star_inner_radius.value);
  }
  return ring(s, radius, toward_end, static_cast<std::size_t>(n), 1.0f);  // Polygon and beyond
}

// Even-odd test with a ray towards +x. For the square (0,0) to (4,4) and the point (1,1), the edge
// at x = 4 flips the result and the edge at x = 0 does not, so the point is inside; (5,1) flips at
// neither edge.
bool point_in_outline(std::span<const model::Vec2f> outline, float x, float y) {
  if (std::isnan(x) || std::isnan(y) || outline.size() < 3) return false;
  bool inside = false;
  std::size_t j = outline.size() - 1;
  for (std::size_t i = 0; i < outline.size(); j = i++) {
    const model::Vec2f& qi = outline[i];
    const model::Vec2f& qj = outline[j];
    // The strict comparison on both ends counts a vertex at exactly y for one side only, so two
    // edges that meet there are not counted wrongly. It also drops horizontal edges, which keeps
    // the divisor below from being zero.
    if ((qi[1] > y) == (qj[1] > y)) continue;
    const float crossing = qi[0] + (y - qi[1]) * (qj[0] - qi[0]) / (qj[1] - qi[1]);
    if (x < crossing) inside = !inside;
  }
  return inside;
}

void start_viewport_shape(ViewportShape& shape, model::Vec2f p) {
  // Both forms are cleared, so nothing from an earlier stroke of another kind remains.
  shape.lasso_points.clear();
  shape.start.reset();
  shape.end.reset();
  if (shape.shape.value == ViewportShapeKind::Lasso) {
    shape.lasso_points.push_back(p);
  } else {
    shape.start = p;
    shape.end = p;
  }
}

void extend_viewport_shape(ViewportShape& shape, model::Vec2f p) {
  if (shape.shape.value != ViewportShapeKind::Lasso) {
    shape.end = p;
    return;
  }
  if (!shape.lasso_points.empty()) {
    const model::Vec2f& last = shape.lasso_points.back();
    const float dx = p[0] - last[0], dy = p[1] - last[1];
    // Close points are dropped to keep the lasso short. The negated test also drops a point whose
    // distance is NaN.
    if (!(std::sqrt(dx * dx + dy * dy) > kLassoPointSpacing)) return;
  }
  shape.lasso_points.push_back(p);
}

bool draw_viewport_shape_outline(const ViewportShape& shape, ShapeDrawList& shapes) {
  const std::vector<model::Vec2f> outline = shape.outline();
  if (outline.size() < 3) return false;
  std::vector<ViewportPoint> points(outline.size());
  for (std::size_t i = 0; i < outline.size(); ++i) points[i] = {outline[i][0], outline[i][1]};
  shapes.add_viewport_polyline(points, LineWidths{1, 2}, 0xFFFFFFFFu, true, true);
  return true;
}

}  // namespace orvel
