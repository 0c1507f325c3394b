#include "gizmo/transform_gizmo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/model/camera_math.h"

namespace orvel {
namespace {

constexpr float kBehindEye = 1e-6f;
constexpr float kAxisHiddenAbove = 0.95f;
constexpr float kRingHiddenAbove = 0.7f;  // of 1 - |dot|
constexpr float kRingBand = 15.0f;        // px
constexpr float kLineHoverDistance = 15.0f;
constexpr float kCornerDiagonal = 0.70710677f;
constexpr float kDegenerateSegment = 1.1920929e-07f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

float aspect_of(const GizmoView& v) {
  return v.viewport_height == 0
             ? 1.0f
             : static_cast<float>(v.viewport_width) / static_cast<float>(v.viewport_height);
}

Vec3 unit_forward(const GizmoView& v) { return normalize_or_zero(vec(v.camera.forward)); }

float distance(Vec2 a, Vec2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Pointer distance to a projected point; NaN (failing every test) without a pointer.
float pointer_distance(const GizmoView& v, Vec2 p) {
  return v.pointer ? distance(*v.pointer, p) : kNaN;
}

bool finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

std::optional<Vec3> frame_axis(const GizmoFrame& f) {
  if (f.axis > 2) return std::nullopt;
  const Vec3 a = normalize_or_zero(f.axes[f.axis]);
  if (a.length_squared() == 0.0f) return std::nullopt;
  return a;
}

float segment_distance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab{b.x - a.x, b.y - a.y};
  const float len2 = ab.x * ab.x + ab.y * ab.y;
  if (len2 <= kDegenerateSegment) return distance(p, a);
  float t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2;
  t = std::fmin(1.0f, std::fmax(0.0f, t));
  return distance(p, {a.x + ab.x * t, a.y + ab.y * t});
}

}  // namespace

Vec2 TransformGizmo::project(const GizmoView& v, Vec3 p) {
  if (v.viewport_width <= 0 || v.viewport_height <= 0) return {kNaN, kNaN};
  const Vec3 q = model::view_matrix(v.camera).transform_point(p);
  const float aspect = aspect_of(v);
  const float param = v.camera.projection.parameter();
  float x, y, w;
  if (v.camera.projection.is_perspective()) {
    const float f = 1.0f / std::tan(param / 2.0f);
    x = q.x * f / aspect;
    y = q.y * f;
    w = -q.z;
    // On or behind the eye the division would mirror the point onto the screen.
    if (!(w > kBehindEye)) return {kNaN, kNaN};
  } else {
    x = q.x * 2.0f / param;
    y = q.y * 2.0f * aspect / param;
    w = 1.0f;
  }
  const float nx = x / w, ny = y / w;
  return {(nx + 1.0f) / 2.0f * std::fmax(static_cast<float>(v.viewport_width - 1), 1.0f),
          (1.0f - ny) / 2.0f * std::fmax(static_cast<float>(v.viewport_height - 1), 1.0f)};
}

float TransformGizmo::world_length(const GizmoView& v, Vec3 at, float pixels) {
  if (v.viewport_width <= 0) return 0;
  const float width = static_cast<float>(v.viewport_width);
  const float param = v.camera.projection.parameter();
  if (!v.camera.projection.is_perspective()) return pixels * v.display_scale * param / width;
  const Vec3 f = model::view_basis(v.camera).forward;
  if (f.length_squared() < 1e-6f) return 0;
  const float d = normalize_or_zero(f).dot(at - vec(v.camera.position));
  if (!(d > 0.0f)) return 0;
  return pixels * v.display_scale * d * aspect_of(v) * 2.0f * std::tan(param / 2.0f) / width;
}

bool TransformGizmo::axis_visible(const GizmoView& v, Vec3 axis) {
  const Vec3 a = normalize_or_zero(axis);
  if (a.length_squared() == 0.0f) return false;
  return !(std::fabs(a.dot(unit_forward(v))) > kAxisHiddenAbove);
}

bool TransformGizmo::ring_visible(const GizmoView& v, Vec3 axis) {
  const Vec3 a = normalize_or_zero(axis);
  return !(1.0f - std::fabs(a.dot(unit_forward(v))) > kRingHiddenAbove);
}

bool TransformGizmo::hit_center(const GizmoView& v, Vec3 centre, float radius) {
  return pointer_distance(v, project(v, centre)) < radius * v.display_scale * v.hit_scale;
}

bool TransformGizmo::hit_ring(const GizmoView& v, float radius, Vec3 centre) {
  const float d = pointer_distance(v, project(v, centre));
  return std::fabs(d - radius * v.display_scale) < kRingBand * v.display_scale * v.hit_scale;
}

bool TransformGizmo::hit_point(bool enabled, const GizmoView& v, Vec3 point, float radius) {
  return enabled && pointer_distance(v, project(v, point)) < radius * v.display_scale;
}

bool TransformGizmo::hit_corner_handle(const GizmoView& v, const GizmoFrame& frame,
                                       float distance_px, float radius) {
  const Vec2 o = project(v, frame.origin);
  const float k = distance_px * v.display_scale * kCornerDiagonal;
  return pointer_distance(v, {o.x + k, o.y - k}) < radius * v.display_scale * v.hit_scale;
}

std::optional<Vec2> TransformGizmo::axis_handle_position(const GizmoView& v, float distance_px,
                                                         const GizmoFrame& frame) {
  const std::optional<Vec3> a = frame_axis(frame);
  if (!a) return std::nullopt;
  const Vec2 p =
      project(v, frame.origin + *a * world_length(v, frame.origin, distance_px));
  if (!finite(p)) return std::nullopt;
  return p;
}

bool TransformGizmo::hit_axis_handle(const GizmoView& v, const GizmoFrame& frame,
                                     float distance_px, float radius) {
  const std::optional<Vec3> a = frame_axis(frame);
  if (!a || !axis_visible(v, *a)) return false;
  const std::optional<Vec2> p = axis_handle_position(v, distance_px, frame);
  return p && pointer_distance(v, *p) < radius * v.display_scale * v.hit_scale;
}

std::pair<Vec2, Vec2> TransformGizmo::axis_line_segment(float start, float end,
                                                        const GizmoView& v,
                                                        const GizmoAxis& axis) {
  return {project(v, axis.origin + axis.direction * world_length(v, axis.origin, start)),
          project(v, axis.origin + axis.direction * world_length(v, axis.origin, end))};
}

bool TransformGizmo::hit_axis_ring(const GizmoView& v, const GizmoFrame& frame, float radius) {
  const std::optional<Vec3> a = frame_axis(frame);
  if (!a || !ring_visible(v, *a) || !v.pointer) return false;
  const auto w = static_cast<std::uint32_t>(std::max(v.viewport_width, 0));
  const auto h = static_cast<std::uint32_t>(std::max(v.viewport_height, 0));
  const Vec3 ro = model::ray_origin_at_pixel(v.camera, w, h, v.pointer->x, v.pointer->y);
  const Vec3 rd = model::ray_direction_at_pixel(v.camera, w, h, v.pointer->x, v.pointer->y);
  const float denominator = a->dot(rd);
  if (!(std::fabs(denominator) >= 1e-6f)) return false;
  const float t = a->dot(frame.origin - ro) / denominator;
  if (!(t >= 0.0f)) return false;
  const Vec3 hit = ro + rd * t;
  const Vec3 u = normalize_or_zero(hit - frame.origin);
  if (u.length_squared() < 1e-6f) return false;
  const Vec3 on_ring = frame.origin + u * world_length(v, frame.origin, radius);
  return distance(project(v, on_ring), project(v, hit)) <
         kRingBand * v.display_scale * v.hit_scale;
}

void TransformGizmo::draw_axis_line(const AxisTranslateHandle& handle, const GizmoView& v,
                                    ShapeDrawList& list, const GizmoAxis& axis) {
  if (!axis_visible(v, axis.direction)) return;
  const auto [a, b] = axis_line_segment(handle.line_start, handle.line_end, v, axis);
  if (!finite(a) || !finite(b)) return;
  const bool hovered =
      v.pointer && segment_distance(*v.pointer, a, b) < kLineHoverDistance * v.display_scale;
  const ViewportPoint points[] = {{a.x, a.y}, {b.x, b.y}};
  list.add_viewport_segments(points, LineWidths{hovered ? 6u : 4u, 2u}, handle.color);
}

void TransformGizmo::draw_axis_handle(const AxisScaleHandle& handle, const GizmoView& v,
                                      ShapeDrawList& list, const GizmoFrame& frame) {
  const std::optional<Vec3> a = frame_axis(frame);
  if (!a || !axis_visible(v, *a)) return;
  const std::optional<Vec2> p = axis_handle_position(v, handle.distance, frame);
  if (!p) return;
  const bool large =
      handle.dragging || hit_axis_handle(v, frame, handle.distance, handle.hit_radius);
  const float s =
      v.display_scale * static_cast<float>(large ? handle.hover_size : handle.size);
  list.add_viewport_rect_outline(p->x - s / 2, p->y - s / 2, s, s, LineWidths{1, 2},
                                 handle.color);
  list.add_viewport_rect_fill(p->x - s / 2, p->y - s / 2, s, s, handle.color);
}

}  // namespace orvel
