/*
 * Computes the gradient factor of a point from a dragged start and end, and picks those two ends
 * from the panel. pick_gradient_point fills tool.start while it is unpicked and tool.end after
 * that. gradient_value then measures the point against the drag, either in panel pixels or in
 * scene positions, and returns a factor from 0 to 1, or NaN. Repeats and hardness are a separate
 * step in apply_factor_pattern, which takes a finished factor.
 */
#include "core/state/tool/gradient_tool.h"

#include <algorithm>
#include <cmath>

#include "core/state/tool/preview_tool.h"
#include "core/state/viewport/tool_blit_view.h"

namespace orvel {

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;
// Compared with squared lengths, so a drag counts as too short below 0.01 units, not below 0.0001.
constexpr float kMinSpan = 1e-4f;

Vec3 v3(const model::Vec3f& a) { return {a[0], a[1], a[2]}; }

float fallback(GradientShape shape) { return shape == GradientShape::Linear || shape == GradientShape::Radial ? 0.0f : 1.0f; }

float clamp01_keep_nan(float v) {
  if (std::isnan(v)) return v;
  return std::clamp(v, 0.0f, 1.0f);
}

// Linear and radial ramps: q is the point relative to the start, d the drag, r = d.d.
float ramp(GradientShape shape, float q_dot_d, float q_len, float r) {
  // The factor is 1 at the start and falls to 0 at the end. For a drag (4, 0), r is 16; a point at
  // q = (1, 0) has q.d = 4, so the result is 1 - 4/16 = 0.75.
  if (shape == GradientShape::Linear) return 1.0f - std::clamp(q_dot_d / r, 0.0f, 1.0f);
  float ratio = q_len / std::sqrt(r);
  // A NaN ratio counts as full distance, so the radial ramp gives 0 there.
  if (std::isnan(ratio)) ratio = 1.0f;
  return 1.0f - std::min(ratio, 1.0f);
}

float viewport_value(GradientShape shape, const model::Vec3f& p, const GradientViewport& vp, const GradientPoint& s,
                     const GradientPoint& e) {
  const Vec2 at = project_to_panel_pixel(vp.view_projection, p, vp.width, vp.height);
  const float dx = e.screen[0] - s.screen[0];
  const float dy = e.screen[1] - s.screen[1];
  const float r = dx * dx + dy * dy;
  if (r < kMinSpan) return fallback(shape);
  const float qx = at.x - s.screen[0];
  const float qy = at.y - s.screen[1];
  if (shape == GradientShape::Linear || shape == GradientShape::Radial)
    return ramp(shape, qx * dx + qy * dy, std::sqrt(qx * qx + qy * qy), r);
  const float len = std::sqrt(r);
  const float ex = dx / len;
  const float ey = dy / len;
  // x and y are the point in a frame whose x axis runs along the drag, so the angle is measured
  // from the drag direction.
  const float x = qx * ex + qy * ey;
  const float y = qy * ex - qx * ey;
  // Maps the angle from [-pi, pi] to [0, 1]. A point straight along the drag gets 0.5, a quarter
  // turn to positive y gets 0.75, and the seam between 0 and 1 lies behind the start.
  return (std::atan2(y, x) + kPi) / kTwoPi;
}

float scene_value(GradientShape shape, const model::Vec3f& p, const GradientPoint& s, const GradientPoint& e) {
  // Only points on the surface have a position to measure from, so one end off the surface is
  // enough for the fallback.
  if (s.tag != GradientPoint::kOnSurface || e.tag != GradientPoint::kOnSurface) return fallback(shape);
  const Vec3 d = v3(e.position) - v3(s.position);
  const float r = d.length_squared();
  if (r < kMinSpan) return fallback(shape);
  const Vec3 q = v3(p) - v3(s.position);
  if (shape == GradientShape::Linear || shape == GradientShape::Radial)
    return ramp(shape, q.dot(d), std::sqrt(q.length_squared()), r);
  if (!s.normal_present) return 0.5f;
  const Vec3 n = normalize_or_zero(v3(s.normal));
  // The angle is taken in the plane through the start at right angles to its normal. A drag nearly
  // parallel to the normal leaves almost nothing in that plane, hence the 0.5 below.
  const Vec3 a = d - n * d.dot(n);
  const float aa = a.length_squared();
  if (aa < 1e-6f) return 0.5f;
  const Vec3 u = a * (1.0f / std::sqrt(aa));
  const Vec3 v = normalize_or_zero(n.cross(u));
  const Vec3 qp = q - n * q.dot(n);
  return (std::atan2(qp.dot(v), qp.dot(u)) + kPi) / kTwoPi;
}

}  // namespace

float gradient_value(GradientShape shape, GradientSpace space, const model::Vec3f& p, const GradientViewport& viewport,
                     const GradientPoint& start, const GradientPoint& end) {
  // Values above Angular behave as Angular.
  if (static_cast<std::uint8_t>(shape) > 2) shape = GradientShape::Angular;
  const float g = space == GradientSpace::Viewport ? viewport_value(shape, p, viewport, start, end)
                                                   : scene_value(shape, p, start, end);
  return clamp01_keep_nan(g);
}

// Example with factor 0.4 and 3 repeats: t is 1.2 and f is 0.2. PingPong flips odd repeats, so f
// becomes 0.8, and hardness 0.5 then gives 0.8 * 0.5 + 0.5 = 0.9. A count of 0 returns the factor
// before hardness is applied.
float apply_factor_pattern(float factor, std::int32_t repeat_count, float hardness, RepeatPattern pattern) {
  if (repeat_count == 0) return factor;
  const float t = factor * static_cast<float>(repeat_count);
  float f = t - std::trunc(t);
  if (pattern == RepeatPattern::PingPong && std::fmod(std::floor(t), 2.0f) != 0.0f) f = 1.0f - f;
  const float h = std::isnan(hardness) ? hardness : std::clamp(hardness, 0.0f, 1.0f);
  // Hardness 1 turns the ramp into a step at 0.5. A NaN hardness fails this test and leaves f as
  // it is.
  if (h > 0.0f) f = f * (1.0f - h) + (f >= 0.5f ? h : 0.0f);
  return f;
}

float apply_factor_pattern(float factor, const GradientTool& tool) {
  return apply_factor_pattern(factor, tool.repeat_count.value, tool.hardness.value, tool.repeat_pattern.value);
}

void pick_gradient_point(GradientTool& tool, const PanelViewState& panel, const model::MeshSurface& surface, float x,
                         float y) {
  GradientPoint point;
  point.tag = GradientPoint::kOffSurface;
  point.screen = {x, y};
  if (!panel.tool_blit_targets.empty()) {
    const ToolBlitView& view = panel.tool_blit_targets.front();
    // Off the panel is no pick; positions no int32 holds miss.
    constexpr float kLimit = 2147483648.0f;
    // Checked before the casts, since converting a float outside the int32 range is undefined. NaN
    // fails both comparisons and so misses too.
    const bool representable = std::fabs(x) < kLimit && std::fabs(y) < kLimit;
    const ToolBlitPixel* hit =
        representable ? tool_blit_pixel_at(view, static_cast<std::int32_t>(std::floor(x)),
                                           static_cast<std::int32_t>(std::floor(y)), surface.source_mesh.triangle_count())
                      : nullptr;
    if (hit) {
      const ToolBlitPixel& px = *hit;
      point.tag = GradientPoint::kOnSurface;
      const model::TriangleMesh& mesh = surface.source_mesh;
      point.position = tool_blit_texel_position(px, mesh.positions.span(), mesh.indices.span(), mesh.uvs.span());
      const std::size_t t = px.triangle;
      if (3 * t + 2 < mesh.indices.size()) {
        // Normals are stored per triangle corner.
        if (3 * t + 2 < mesh.normals.size()) {
          const float u = px.barycentric[0];
          const float v = px.barycentric[1];
          // The blit pixel supplies two weights; the third follows because the three sum to 1.
          const float w = 1.0f - u - v;
          const Vec3 n =
              v3(mesh.normals[3 * t]) * u + v3(mesh.normals[3 * t + 1]) * v + v3(mesh.normals[3 * t + 2]) * w;
          const float len = std::sqrt(n.length_squared());
          point.normal = {n.x / len, n.y / len, n.z / len};
          point.normal_present = true;
        }
      }
    }
  }
  // A miss is stored as well, tagged off the surface, so it uses up the start and the next pick
  // goes to the end.
  if (tool.start.tag == GradientPoint::kUnpicked) {
    tool.start = point;
  } else {
    tool.end = point;
  }
}

GradientPoint mirror_gradient_point(const GradientPoint& point, const Mat4& mirror) {
  GradientPoint out = point;
  if (point.tag == GradientPoint::kOnSurface) {
    const Vec3 p = mirror.transform_point(v3(point.position));
    out.position = {p.x, p.y, p.z};
  }
  if (point.normal_present) {
    // A normal is a direction, so it does not go through transform_point. It is not rescaled here;
    // scene_value normalises it before use. The screen position stays unmirrored.
    const Vec3 n = mirror.transform_vector(v3(point.normal));
    out.normal = {n.x, n.y, n.z};
  }
  return out;
}

}  // namespace orvel
