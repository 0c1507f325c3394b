/*
 * Snaps stroke samples onto lines, waves, grids or ellipses and spaces dabs along them. path_at
 * picks the curve nearest a point, project turns a point into a parameter on it, and point_at
 * turns the parameter back into a position. bind_pattern_sample fixes the path at stroke start and
 * updates the current parameter with each sample. place_pattern_dab then interpolates between
 * last_emitted and current, and finish_pattern_dabs must follow once the batch is placed, because
 * it moves last_emitted.
 */
#include "core/state/tool/modules/pattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace orvel {

namespace {

using model::Vec2f;
using model::Vec3f;

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kGolden = 0.618034f;
// Half the square root of 3: the height of an equilateral triangle with side 1, used as the row
// spacing of the triangle grid.
constexpr float kRowHeight = 0.8660254f;
constexpr float kSqrt3 = 1.7320508f;

float dot2(Vec2f a, Vec2f b) { return a[0] * b[0] + a[1] * b[1]; }

// 12 golden-section steps on [lo, hi] minimising f; the middle of the last interval.
template <class F>
float golden_section(float lo, float hi, const F& f) {
  // Each step keeps about 0.618 of the interval, so 12 steps leave roughly 1/322 of it. The result
  // is the true minimum only if f has a single dip in [lo, hi], which is why callers scan coarsely
  // first.
  float a = lo;
  float b = hi;
  for (int i = 0; i < 12; ++i) {
    const float c = b - kGolden * (b - a);
    const float d = a + kGolden * (b - a);
    if (f(c) < f(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return 0.5f * (a + b);
}

float sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

// Returns the angle equal to t modulo a full turn that lies within half a turn of previous. For t
// = -3.0 and previous = 3.0 the result is about 3.283, a small step forward instead of a jump back
// of 6.
float unwrap_angle(float t, float previous) {
  const float two_pi = 2.0f * kPi;
  float m = std::fmod(t - previous + kPi, two_pi);
  if (m < 0.0f) m += two_pi;
  return previous + m - kPi;
}

// Step 3 of the binding: the parameter of (x, y) on the stored path.
float constrained_parameter(const TracingPattern& p, float x, float y) {
  float t = p.path->project(x, y);
  // project returns an atan2 angle that jumps at half a turn. Unwrapping against the last
  // parameter lets dabs interpolate across that seam instead of running back around the ellipse.
  if (p.path->kind == PatternPath::Kind::Ellipse && p.current) t = unwrap_angle(t, *p.current);
  if (p.stop_active && p.range) t = std::clamp(t, p.range->first, p.range->second);
  return t;
}

}  // namespace

// Describes the grid crossings on a straight path as base + k * step for whole k. The exact float
// comparisons work because path_at assigns those normals as literals.
void pattern_line_intersections(const TracingPattern& p, const PatternPath& path, Vec2f& base, Vec2f& step) {
  const Vec2f cell = pattern_cell_size(p);
  const float c = path.offset;
  const Vec2f n = path.normal;
  if (p.shape.value == TracingPatternShape::Quads) {
    if (n[0] == 1.0f && n[1] == 0.0f) {
      base = {c, 0.0f};
      step = {0.0f, cell[1]};
    } else {
      base = {0.0f, c};
      step = {cell[0], 0.0f};
    }
    return;
  }
  const float h = kRowHeight * cell[1];
  if (n[0] == 0.0f && n[1] == 1.0f) {
    base = {cell[0] * std::round(c / h) * 0.5f, c};  // odd rows shift by half a cell
    step = {cell[0], 0.0f};
  } else {
    // Slanted lines have offset c = sqrt(3) * m and cross y = 0 at m whole cells, mirrored when
    // the normal leans left. The step climbs one row and moves half a cell sideways, which is
    // perpendicular to the normal and so stays on the line.
    const float s = n[0] < 0.0f ? -1.0f : 1.0f;
    base = {s * std::round(c / kSqrt3) * cell[0], 0.0f};
    step = {-s * 0.5f * cell[0], h};
  }
}

Vec2f pattern_cell_size(const TracingPattern& p) {
  const float s = p.scale.value;
  const float a = p.aspect_ratio.value;
  return {std::max(2.0f * s * a, 1.0f), std::max(2.0f * s * (1.0f - a), 1.0f)};
}

// Finds the closest point on a sine wave and returns its coordinate along the a axis, not the
// period count u used inside; project converts it back.
float closest_wave_parameter(float a, float b, float a0, float b0, float period, float amplitude) {
  const float two_pi = 2.0f * kPi;
  const auto dist = [&](float u) {
    const float da = a0 + u * period - a;
    const float db = b0 + amplitude * std::sin(two_pi * u) - b;
    return da * da + db * db;
  };
  // The search window spans three periods centred on the query. Sampling every eighth of a period
  // finds the right dip among several before the golden-section search refines it.
  const float u0 = (a - a0) / period - 1.5f;
  float best = u0;
  float best_d = dist(u0);
  for (int m = 1; m <= 24; ++m) {
    const float u = u0 + static_cast<float>(m) / 8.0f;
    const float d = dist(u);
    if (d < best_d) {
      best_d = d;
      best = u;
    }
  }
  // The bounds reach one coarse step either side of the best sample but stay inside the scanned
  // window.
  const float u = golden_section(std::max(best - 0.125f, u0), std::min(best + 0.125f, u0 + 3.0f), dist);
  return a0 + period * u;
}

// The parameter's unit depends on the kind: distance from start for AxisLine, periods for Wave,
// signed distance for Line and radians for Ellipse. point_at reads the same units, so the two must
// change together.
float PatternPath::project(float x, float y) const {
  switch (kind) {
    case Kind::AxisLine:
      return vertical ? y - start[1] : x - start[0];
    case Kind::Wave: {
      const float a = vertical ? y : x;
      const float b = vertical ? x : y;
      const float a0 = vertical ? start[1] : start[0];
      const float b0 = vertical ? start[0] : start[1];
      const float period = vertical ? size[1] : size[0];
      const float amplitude = (vertical ? size[0] : size[1]) / 4.0f;
      return (closest_wave_parameter(a, b, a0, b0, period, amplitude) - a0) / period;
    }
    case Kind::Line: {
      const float nn = dot2(normal, normal);
      const float len = std::sqrt(nn);
      // The foot is the point of the line nearest the origin and has parameter 0; the parameter
      // grows along the normal turned by 90 degrees. With normal (0, 1) and offset 30, the point
      // (12, 30) gives -12, and point_at(-12) returns (12, 30).
      const Vec2f foot{normal[0] * offset / nn, normal[1] * offset / nn};
      return ((x - foot[0]) * -normal[1] + (y - foot[1]) * normal[0]) / len;
    }
    case Kind::Ellipse: {
      const float dx = x - centre[0];
      const float dy = y - centre[1];
      // At the exact centre the nearest points are the ends of the shorter axis; a circle takes
      // angle 0.
      if (dx == 0.0f && dy == 0.0f) return radii[0] <= radii[1] ? 0.0f : kPi / 2.0f;
      // Symmetry allows the search to run in the first quadrant only. The signs of dx and dy are
      // put back afterwards.
      const float ax = std::fabs(dx);
      const float ay = std::fabs(dy);
      const auto dist = [&](float th) {
        const float ex = radii[0] * std::cos(th) - ax;
        const float ey = radii[1] * std::sin(th) - ay;
        return ex * ex + ey * ey;
      };
      float best = 0.0f;
      float best_d = dist(0.0f);
      for (int i = 1; i <= 16; ++i) {
        const float th = static_cast<float>(i) * (kPi / 2.0f) / 16.0f;
        const float d = dist(th);
        if (d < best_d) {
          best_d = d;
          best = th;
        }
      }
      const float th =
          golden_section(std::max(best - kPi / 32.0f, 0.0f), std::min(best + kPi / 32.0f, kPi / 2.0f), dist);
      const float px = sign(dx) * radii[0] * std::cos(th);
      const float py = sign(dy) * radii[1] * std::sin(th);
      // Dividing by the radii recovers the angle that point_at feeds to cos and sin, which differs
      // from the geometric direction when the radii differ.
      return std::atan2(py / radii[1], px / radii[0]);
    }
    case Kind::None:
      break;
  }
  return 0.0f;
}

Vec2f PatternPath::point_at(float t) const {
  switch (kind) {
    case Kind::AxisLine:
      return vertical ? Vec2f{start[0], start[1] + t} : Vec2f{start[0] + t, start[1]};
    case Kind::Wave: {
      const float s = std::sin(2.0f * kPi * t);
      return vertical ? Vec2f{start[0] + s * size[0] / 4.0f, start[1] + t * size[1]}
                      : Vec2f{start[0] + t * size[0], start[1] + s * size[1] / 4.0f};
    }
    case Kind::Line: {
      const float nn = dot2(normal, normal);
      const float len = std::sqrt(nn);
      return {normal[0] * offset / nn - t * normal[1] / len, normal[1] * offset / nn + t * normal[0] / len};
    }
    case Kind::Ellipse:
      return {centre[0] + radii[0] * std::cos(t), centre[1] + radii[1] * std::sin(t)};
    case Kind::None:
      break;
  }
  return {0.0f, 0.0f};
}

// Builds the path for a position without changing the pattern. Lines and waves start at the
// position itself, while the other shapes belong to a grid fixed at the origin.
PatternPath TracingPattern::path_at(float x, float y) const {
  const Vec2f cell = pattern_cell_size(*this);
  const float sx = cell[0];
  const float sy = cell[1];
  const bool vertical = direction.value == TracingPatternDirection::Vertical;
  PatternPath path;
  switch (shape.value) {
    case TracingPatternShape::Lines:
      path.kind = PatternPath::Kind::AxisLine;
      path.start = {x, y};
      path.vertical = vertical;
      return path;
    case TracingPatternShape::Waves:
      path.kind = PatternPath::Kind::Wave;
      path.start = {x, y};
      path.size = {sx, sy};
      path.vertical = vertical;
      return path;
    case TracingPatternShape::Quads: {
      const float gx = std::round(x / sx) * sx;
      const float gy = std::round(y / sy) * sy;
      path.kind = PatternPath::Kind::Line;
      // The nearer grid line wins and a tie goes to the vertical one. With 40 by 40 cells, (50,
      // 75) is 10 from x = 40 and 5 from y = 80, so it binds to the horizontal line.
      if (std::fabs(x - gx) <= std::fabs(y - gy)) {
        path.normal = {1.0f, 0.0f};
        path.offset = gx;
      } else {
        path.normal = {0.0f, 1.0f};
        path.offset = gy;
      }
      return path;
    }
    case TracingPatternShape::Triangles: {
      const float h = kRowHeight * sy;
      const float oh = h * std::round(y / h);
      const float dh = std::fabs(y - oh);
      // The slanted normals are not unit length, so their offsets are multiples of sqrt(3) and the
      // differences must be divided by the normal's length before they compare with dh. On a tie
      // the horizontal line wins, then this one.
      const Vec2f a{-kSqrt3 / sx, 1.0f / sy};
      const float va = dot2(a, {x, y});
      const float oa = kSqrt3 * std::round(va / kSqrt3);
      const float da = std::fabs(va - oa) / std::sqrt(dot2(a, a));
      const Vec2f b{kSqrt3 / sx, 1.0f / sy};
      const float vb = dot2(b, {x, y});
      const float ob = kSqrt3 * std::round(vb / kSqrt3);
      const float db = std::fabs(vb - ob) / std::sqrt(dot2(b, b));
      path.kind = PatternPath::Kind::Line;
      path.normal = {0.0f, 1.0f};
      path.offset = oh;
      float best = dh;
      if (da < dh) {
        path.normal = a;
        path.offset = oa;
        best = da;
      }
      if (db < best) {
        path.normal = b;
        path.offset = ob;
      }
      return path;
    }
    case TracingPatternShape::Circles:
    default:
      break;  // every index past the last behaves as Circles
  }
  path.kind = PatternPath::Kind::Ellipse;
  // Using floor picks the cell that contains the point, also for negatives: with a width of 40, x
  // = -5 gives a centre at -20.
  path.centre = {(std::floor(x / sx) + 0.5f) * sx, (std::floor(y / sy) + 0.5f) * sy};
  path.radii = {sx / 2.0f, sy / 2.0f};
  return path;
}

Vec2f TracingPattern::constrain_point(bool fresh, float x, float y) const {
  if (!enabled.value) return {x, y};
  // Follows the stored path without updating current, so the overlay can query positions in
  // mid-stroke. Otherwise a temporary path is built and discarded, with no range limit.
  if (!fresh && path) return path->point_at(constrained_parameter(*this, x, y));
  const PatternPath p = path_at(x, y);
  return p.point_at(p.project(x, y));
}

// Snaps one input sample and advances the stroke state. Disabling the pattern clears everything,
// so turning it on again in mid-stroke binds a new path at the next sample.
Vec2f bind_pattern_sample(TracingPattern& p, bool stroke_begin, Vec2f position) {
  if (!p.enabled.value) {
    p.last_emitted.reset();
    p.current.reset();
    p.range.reset();
    p.previous_dab_point.reset();
    p.path.reset();
    p.stop_active = false;
    return position;
  }
  const auto [x, y] = position;
  if (stroke_begin || !p.path) {
    p.path = p.path_at(x, y);
    p.previous_dab_point.reset();
    const TracingPatternShape shape = p.shape.value;
    p.stop_active = p.stop_at_endpoints.value &&
                    (shape == TracingPatternShape::Quads || shape == TracingPatternShape::Triangles);
    const float t0 = p.path->project(x, y);
    // Both parameters start at the contact point, so no stretch from an earlier stroke gets filled
    // with dabs.
    p.last_emitted = t0;
    p.current = t0;
    p.range.reset();
    if (p.stop_active && p.path->kind == PatternPath::Kind::Line) {
      Vec2f base;
      Vec2f step;
      pattern_line_intersections(p, *p.path, base, step);
      const Vec2f at = p.path->point_at(t0);
      // Counts whole steps from base to the contact point, giving the crossing at or before it; k
      // + 1 is the other end of that grid edge.
      const float k = std::floor(dot2({at[0] - base[0], at[1] - base[1]}, step) / dot2(step, step));
      const float ta = p.path->project(base[0] + k * step[0], base[1] + k * step[1]);
      const float tb = p.path->project(base[0] + (k + 1) * step[0], base[1] + (k + 1) * step[1]);
      // The parameter can run against step, so the ends need sorting. On a horizontal line with
      // 40-wide cells, contact at x = 50 lies between 40 and 80, whose parameters are -40 and -80.
      p.range = std::pair{std::min(ta, tb), std::max(ta, tb)};
    }
  }
  const float t = constrained_parameter(p, x, y);
  p.current = t;
  return p.path->point_at(t);
}

std::optional<PatternDab> place_pattern_dab(std::size_t i, std::size_t n, TracingPattern& p, const ToolBlitView* view,
                                            const model::MeshSurface& surface) {
  if (!p.enabled.value || !p.path || !p.last_emitted || !p.current || !view) return std::nullopt;
  const float e = *p.last_emitted;
  const float f = *p.current;
  // Splits the stretch into n + 1 parts. From 0 to 10 with n = 4, i = 1 lands at 2 and i = 4 at 8.
  const float t = e + (f - e) * static_cast<float>(i) / static_cast<float>(n + 1);
  const Vec2f point = p.path->point_at(t);
  const auto& mesh = surface.source_mesh;
  if (!std::isfinite(point[0]) || !std::isfinite(point[1])) return std::nullopt;
  const ToolBlitPixel* pixel = tool_blit_pixel_at(*view, static_cast<std::int32_t>(std::floor(point[0])),
                                                  static_cast<std::int32_t>(std::floor(point[1])), mesh.triangle_count());
  // Leaving here keeps previous_dab_point, so the next dab that does hit the surface is anchored
  // to the last one placed.
  if (!pixel) return std::nullopt;
  const std::size_t base = std::size_t{pixel->triangle} * 3;
  const float w[3] = {pixel->barycentric[0], pixel->barycentric[1],
                      1.0f - pixel->barycentric[0] - pixel->barycentric[1]};
  PatternDab dab;
  dab.screen = point;
  Vec3f normal{};
  const bool has_normals = mesh.normals.size() >= base + 3;
  for (int k = 0; k < 3; ++k) {
    const std::uint32_t v = mesh.indices[base + k];
    const Vec3f pos = v < mesh.positions.size() ? mesh.positions[v] : Vec3f{};
    const Vec3f nk = has_normals ? mesh.normals[base + k] : Vec3f{};
    for (int c = 0; c < 3; ++c) {
      dab.centre[c] += w[k] * pos[c];
      normal[c] += w[k] * nk[c];
    }
  }
  const float len = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
  // Absent or cancelling normals leave a zero sum, and +Z then stands in to avoid dividing by
  // zero.
  dab.normal = len > 0.0f ? Vec3f{normal[0] / len, normal[1] / len, normal[2] / len} : Vec3f{0.0f, 0.0f, 1.0f};
  dab.anchor = p.previous_dab_point;
  if (p.previous_dab_point) {
    const Vec3f d{dab.centre[0] - (*p.previous_dab_point)[0], dab.centre[1] - (*p.previous_dab_point)[1],
                  dab.centre[2] - (*p.previous_dab_point)[2]};
    const float d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // Movement of 0.001 units or less gives no reliable direction, so none is assigned.
    if (d2 > 1e-6f) {
      const float dl = std::sqrt(d2);
      dab.direction = Vec3f{d[0] / dl, d[1] / dl, d[2] / dl};
    }
  }
  // Must come after the anchor and direction have been taken from the old value.
  p.previous_dab_point = dab.centre;
  return dab;
}

void finish_pattern_dabs(TracingPattern& p, std::size_t n) {
  if (!p.last_emitted || !p.current || n == 0) return;
  const float e = *p.last_emitted;
  // Moves the start to where dab n was placed: from 0 to 10 with n = 4 that is 8, and the
  // remaining 2 carry over to the next batch. With n = 0 the start stays put, so short movements
  // accumulate.
  p.last_emitted = e + (*p.current - e) * static_cast<float>(n) / static_cast<float>(n + 1);
}

}  // namespace orvel
