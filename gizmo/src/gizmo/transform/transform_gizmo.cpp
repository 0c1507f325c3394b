/*
 * Projects the gizmo's points to the screen, tests the pointer against its handles and turns
 * pointer motion into moved, scaled or turned frames. world_length converts handle sizes from
 * pixels to world units at the origin, and project takes the resulting points back to pixels for
 * hit tests and drawing. A begin function stores the press in the caller's handle, and its update
 * computes the new pose from that stored start, so rounding doesn't build up during a drag.
 * Without a captured press or a pointer, an update leaves its output untouched. NaN marks a point
 * that can't be projected, and the hit tests are written so that it counts as a miss.
 */
#include "gizmo/transform_gizmo.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "camera/camera_math.h"

namespace orvel {
namespace {

constexpr float kBehindEye = 1e-6f;
// Compared with |dot| of unit vectors: 0.95 hides an axis within about 18 degrees of the line of
// sight.
constexpr float kAxisHiddenAbove = 0.95f;
// Amounts to |dot| < 0.3, where the ring's normal is more than about 72 degrees off the line of
// sight.
constexpr float kRingHiddenAbove = 0.7f;  // of 1 - |dot|
constexpr float kRingBand = 15.0f;        // px
constexpr float kLineHoverDistance = 15.0f;
constexpr float kCornerDiagonal = 0.70710677f;
// Serves as a squared pixel length in segment_distance and as a world length in begin_axis_scale,
// so a change affects both tests.
constexpr float kDegenerateSegment = 1.1920929e-07f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Vec3 vec(const std::array<float, 3>& a) { return {a[0], a[1], a[2]}; }

// A height of 0 gives 1 instead of a division by zero.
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

// Gives the selected axis at unit length, or nothing when the index is above 2 or the axis can't
// be normalized.
std::optional<Vec3> frame_axis(const GizmoFrame& f) {
  if (f.axis > 2) return std::nullopt;
  const Vec3 a = normalize_or_zero(f.axes[f.axis]);
  if (a.length_squared() == 0.0f) return std::nullopt;
  return a;
}

float segment_distance(Vec2 p, Vec2 a, Vec2 b) {
  const Vec2 ab{b.x - a.x, b.y - a.y};
  const float len2 = ab.x * ab.x + ab.y * ab.y;
  // Too short to divide by its squared length, so it is treated as a point.
  if (len2 <= kDegenerateSegment) return distance(p, a);
  float t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / len2;
  // Clamping t keeps the nearest point between the ends: for a = (0, 0), b = (10, 0) and p = (13,
  // 4), t falls from 1.3 to 1 and the distance is 5.
  t = std::fmin(1.0f, std::fmax(0.0f, t));
  return distance(p, {a.x + ab.x * t, a.y + ab.y * t});
}

struct PixelRay {
  Vec3 origin, direction;
};

std::optional<PixelRay> pointer_ray(const GizmoView& v) {
  if (!v.pointer) return std::nullopt;
  // A negative size becomes 0 first; cast directly to unsigned it would wrap to a huge value.
  const auto w = static_cast<std::uint32_t>(std::max(v.viewport_width, 0));
  const auto h = static_cast<std::uint32_t>(std::max(v.viewport_height, 0));
  return PixelRay{model::ray_origin_at_pixel(v.camera, w, h, v.pointer->x, v.pointer->y),
                  model::ray_direction_at_pixel(v.camera, w, h, v.pointer->x, v.pointer->y)};
}

// The point of the line through o along unit d nearest to the ray.
Vec3 closest_on_line(Vec3 o, Vec3 d, const PixelRay& ray) {
  // Solves for the closest points of two infinite lines, so the part behind the ray's start counts
  // too. With o = 0, d = (1, 0, 0) and a ray from (3, 0, 5) along (0, 0, -1), s is 3 and the
  // result is (3, 0, 0).
  const Vec3 w = o - ray.origin;
  const Vec3 e = ray.direction;
  const float a = d.dot(d), b = d.dot(e), c = e.dot(e);
  if (a <= 1e-8f) return o;
  float s = 0;
  if (c <= 1e-8f) {
    s = -d.dot(w) / a;
  } else {
    const float denominator = a * c - b * b;
    // Nearly parallel lines have no single closest point; s then stays 0 and the result is o.
    if (std::fabs(denominator) > 1e-8f) s = (b * e.dot(w) - c * d.dot(w)) / denominator;
  }
  return o + d * s;
}

// Where the ray meets the plane through o with unit normal n, when ahead of the ray's start.
std::optional<Vec3> plane_hit(Vec3 o, Vec3 n, const PixelRay& ray) {
  const float denominator = n.dot(ray.direction);
  // Negated so that NaN is rejected along with a ray parallel to the plane.
  if (!(std::fabs(denominator) >= 1e-6f)) return std::nullopt;
  const float t = n.dot(o - ray.origin) / denominator;
  if (!(t >= 0.0f)) return std::nullopt;
  return ray.origin + ray.direction * t;
}

// The axis must have unit length, or the result is stretched as well as turned.
Vec3 rotate(Vec3 v, Vec3 axis, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return v * c + axis.cross(v) * s + axis * (axis.dot(v) * (1.0f - c));
}

// Rounds towards zero, so that a step takes effect only once it is fully covered: a step of 10
// turns 19 into 10 and -19 into -10. The step must not be 0; callers check that.
float snapped(float x, float step) { return step * std::trunc(x / step); }

}  // namespace

Vec2 TransformGizmo::project(const GizmoView& v, Vec3 p) {
  if (v.viewport_width <= 0 || v.viewport_height <= 0) return {kNaN, kNaN};
  const Vec3 q = model::view_matrix(v.camera).transform_point(p);
  const float aspect = aspect_of(v);
  const float param = v.camera.projection.parameter();
  float x, y, w;
  if (v.camera.projection.is_perspective()) {
    // The parameter is the vertical field of view in radians, so x is also divided by the aspect.
    // At 90 degrees f is 1.
    const float f = 1.0f / std::tan(param / 2.0f);
    x = q.x * f / aspect;
    y = q.y * f;
    w = -q.z;
    // On or behind the eye the division would mirror the point onto the screen.
    if (!(w > kBehindEye)) return {kNaN, kNaN};
  } else {
    // Here the parameter is the visible width in world units: a point half of it to the right
    // gives x = 1. The visible height is that width divided by the aspect.
    x = q.x * 2.0f / param;
    y = q.y * 2.0f * aspect / param;
    w = 1.0f;
  }
  const float nx = x / w, ny = y / w;
  // Maps -1..1 onto 0..size - 1 and flips y, so a width of 801 puts the centre at 400 and the
  // right edge at 800. The lower bound of 1 keeps a one-pixel viewport from mapping everything to
  // 0.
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
  // Depth along the view direction, not the distance to the eye, to match the division by depth in
  // project.
  const float d = normalize_or_zero(f).dot(at - vec(v.camera.position));
  if (!(d > 0.0f)) return 0;
  // The view is 2 * d * tan(param / 2) high at depth d, and the aspect turns that into its width.
  // At 90 degrees, depth 10 and 800 x 800 pixels, 40 px cover 40 * 10 * 2 / 800 = 1 unit.
  return pixels * v.display_scale * d * aspect_of(v) * 2.0f * std::tan(param / 2.0f) / width;
}

bool TransformGizmo::axis_visible(const GizmoView& v, Vec3 axis) {
  const Vec3 a = normalize_or_zero(axis);
  if (a.length_squared() == 0.0f) return false;
  // A zero camera direction gives a dot of 0, which leaves the axis visible.
  return !(std::fabs(a.dot(unit_forward(v))) > kAxisHiddenAbove);
}

bool TransformGizmo::ring_visible(const GizmoView& v, Vec3 axis) {
  const Vec3 a = normalize_or_zero(axis);
  // A zero axis or camera direction gives a dot of 0 and so hides the ring; no separate test is
  // needed.
  return !(1.0f - std::fabs(a.dot(unit_forward(v))) > kRingHiddenAbove);
}

bool TransformGizmo::hit_center(const GizmoView& v, Vec3 centre, float radius) {
  return pointer_distance(v, project(v, centre)) < radius * v.display_scale * v.hit_scale;
}

bool TransformGizmo::hit_ring(const GizmoView& v, float radius, Vec3 centre) {
  const float d = pointer_distance(v, project(v, centre));
  // The hit scale widens the band but not the radius: at scales of 1, a radius of 130 accepts
  // distances between 115 and 145 px.
  return std::fabs(d - radius * v.display_scale) < kRingBand * v.display_scale * v.hit_scale;
}

bool TransformGizmo::hit_point(bool enabled, const GizmoView& v, Vec3 point, float radius) {
  // The hit scale isn't applied to this test, unlike the centre, ring and corner tests.
  return enabled && pointer_distance(v, project(v, point)) < radius * v.display_scale;
}

bool TransformGizmo::hit_corner_handle(const GizmoView& v, const GizmoFrame& frame,
                                       float distance_px, float radius) {
  const Vec2 o = project(v, frame.origin);
  // The offset is made on screen, so the knob stays up and to the right of the origin however the
  // axes turn. A distance of 40 px gives about 28.3 px each way.
  const float k = distance_px * v.display_scale * kCornerDiagonal;
  return pointer_distance(v, {o.x + k, o.y - k}) < radius * v.display_scale * v.hit_scale;
}

std::optional<Vec2> TransformGizmo::axis_handle_position(const GizmoView& v, float distance_px,
                                                         const GizmoFrame& frame) {
  const std::optional<Vec3> a = frame_axis(frame);
  if (!a) return std::nullopt;
  // The length is measured at the origin's depth, so the handle appears closer to the origin as
  // its axis tilts towards the viewer.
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
  if (!a || !ring_visible(v, *a)) return false;
  const std::optional<PixelRay> ray = pointer_ray(v);
  if (!ray) return false;
  const std::optional<Vec3> plane = plane_hit(frame.origin, *a, *ray);
  if (!plane) return false;
  const Vec3 hit = *plane;
  const Vec3 u = normalize_or_zero(hit - frame.origin);
  // A hit at the origin has no direction in which to look for the ring.
  if (u.length_squared() < 1e-6f) return false;
  // The ring point in the same direction as the hit. Comparing the two on screen keeps the
  // tolerance in pixels for a tilted ring, which looks like an ellipse.
  const Vec3 on_ring = frame.origin + u * world_length(v, frame.origin, radius);
  return distance(project(v, on_ring), project(v, hit)) <
         kRingBand * v.display_scale * v.hit_scale;
}

void TransformGizmo::draw_axis_line(const AxisTranslateHandle& handle, const GizmoView& v,
                                    ShapeDrawList& list, const GizmoAxis& axis) {
  if (!axis_visible(v, axis.direction)) return;
  const auto [a, b] = axis_line_segment(handle.line_start, handle.line_end, v, axis);
  if (!finite(a) || !finite(b)) return;
  // Uses the same distance as begin_axis_translate, so the line thickens where a press would take
  // it.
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
  // The active flag keeps the square large when the pointer slides off it during a drag.
  const bool large =
      handle.active || hit_axis_handle(v, frame, handle.distance, handle.hit_radius);
  const float s =
      v.display_scale * static_cast<float>(large ? handle.hover_size : handle.size);
  list.add_viewport_rect_outline(p->x - s / 2, p->y - s / 2, s, s, LineWidths{1, 2},
                                 handle.color);
  list.add_viewport_rect_fill(p->x - s / 2, p->y - s / 2, s, s, handle.color);
}

std::uint8_t TransformGizmo::begin_axis_translate(AxisTranslateHandle& handle,
                                                  const GizmoView& v, const GizmoAxis& axis) {
  const auto [a, b] = axis_line_segment(handle.line_start, handle.line_end, v, axis);
  if (!v.pointer || !(segment_distance(*v.pointer, a, b) < kLineHoverDistance * v.display_scale))
    return gizmo_begin::kMissed;
  if (!axis_visible(v, axis.direction)) return gizmo_begin::kMissed;
  const std::optional<PixelRay> ray = pointer_ray(v);
  const Vec3 d = normalize_or_zero(axis.direction);
  handle.start_origin = axis.origin;
  // The ray exists because the pointer was tested above. The offset records where along the axis
  // the press landed, for the update to subtract.
  handle.start_offset = d.dot(closest_on_line(axis.origin, d, *ray) - axis.origin);
  return gizmo_begin::kCaptured;
}

void TransformGizmo::update_axis_translate(AxisTranslateHandle& handle, const GizmoView& v,
                                           GizmoAxis& axis) {
  const std::optional<PixelRay> ray = pointer_ray(v);
  if (!handle.start_origin || !handle.start_offset || !ray) return;
  const Vec3 o = *handle.start_origin;
  const Vec3 d = normalize_or_zero(axis.direction);
  // Measured from the origin at the press, not from axis.origin, which an earlier update may have
  // moved. The direction does come from the argument, so callers should pass the same one
  // throughout a drag.
  const float along = d.dot(closest_on_line(o, d, *ray) - o);
  // A press at 2 along the axis and a pointer now at 5 move the origin by 3.
  axis.origin = o + d * (along - *handle.start_offset);
}

std::uint8_t TransformGizmo::begin_axis_scale(AxisScaleHandle& handle, const GizmoView& v,
                                              const GizmoFrame& frame) {
  // A hit also proves that the axis index is in range, the axis isn't zero and there is a pointer,
  // which the next two lines rely on.
  if (!hit_axis_handle(v, frame, handle.distance, handle.hit_radius)) return gizmo_begin::kMissed;
  const Vec3 d = normalize_or_zero(frame.axes[frame.axis]);
  const float offset = d.dot(closest_on_line(frame.origin, d, *pointer_ray(v)) - frame.origin);
  // A press at the origin gives no length to scale by.
  if (!std::isfinite(offset) || std::fabs(offset) <= kDegenerateSegment)
    return gizmo_begin::kRefused;
  handle.active = true;
  handle.start_frame = {frame.axes, frame.origin};
  handle.start_offset = offset;
  return gizmo_begin::kCaptured;
}

void TransformGizmo::update_axis_scale(AxisScaleHandle& handle, const GizmoView& v,
                                       GizmoFrame& out) {
  const std::optional<PixelRay> ray = pointer_ray(v);
  if (!handle.active || !handle.start_offset || !ray || out.axis > 2) return;
  const GizmoStartFrame& start = handle.start_frame;
  const Vec3 d = normalize_or_zero(start.axes[out.axis]);
  // The ratio of the current offset to the one at the press: from 2 to 3 gives 1.5, and from 2 to
  // -1 gives -0.5, which the floor below replaces unless negative scale is allowed.
  float s = d.dot(closest_on_line(start.origin, d, *ray) - start.origin) / *handle.start_offset;
  if (!std::isfinite(s)) return;
  if (!out.allow_negative_scale) s = std::fmax(s, 0.0001f);
  // Restores the other axes and the origin too, so the result holds this one scale and nothing
  // else the caller left in out.
  out.axes = start.axes;
  out.axes[out.axis] = start.axes[out.axis] * s;
  out.origin = start.origin;
}

std::uint8_t TransformGizmo::begin_axis_rotate(AxisRotateHandle& handle, const GizmoView& v,
                                               const GizmoFrame& frame) {
  // As with scaling, a hit proves that the axis and the pointer are usable below.
  if (!hit_axis_ring(v, frame, handle.ring_radius)) return gizmo_begin::kMissed;
  handle.active = true;
  handle.start_frame = {frame.axes, frame.origin};
  const Vec3 a = normalize_or_zero(frame.axes[frame.axis]);
  const std::optional<Vec3> hit = plane_hit(frame.origin, a, *pointer_ray(v));
  if (!hit) return gizmo_begin::kRefused;
  const Vec3 start_vector = *hit - frame.origin;
  // A press at the centre has no direction to measure an angle from.
  if (start_vector.length_squared() <= 1e-6f) return gizmo_begin::kRefused;
  // Kept at its full length; the update divides by the lengths of both vectors.
  handle.start_vector = start_vector;
  handle.applied_angle = 0.0f;
  return gizmo_begin::kCaptured;
}

void TransformGizmo::update_axis_rotate(AxisRotateHandle& handle, const GizmoView& v,
                                        GizmoFrame& out) {
  const std::optional<PixelRay> ray = pointer_ray(v);
  if (!handle.active || !handle.start_vector || !ray || out.axis > 2) return;
  const GizmoStartFrame& start = handle.start_frame;
  const Vec3 a = normalize_or_zero(start.axes[out.axis]);
  const std::optional<Vec3> hit = plane_hit(start.origin, a, *ray);
  if (!hit) return;
  const Vec3 vec = *hit - start.origin;
  if (vec.length_squared() < 1e-6f) return;
  const Vec3 v0 = *handle.start_vector;
  // Rounding can push the cosine just past ±1, where acos has no answer.
  const float cosine = std::clamp(
      v0.dot(vec) / std::sqrt(v0.length_squared() * vec.length_squared()), -1.0f, 1.0f);
  float angle = std::acos(cosine);
  // acos gives only 0 to pi, so the side of the start vector supplies the sign. About (0, 0, 1),
  // going from (1, 0, 0) to (0, -1, 0) gives a cross product of (0, 0, -1) and so -90 degrees.
  // Past half a turn the sign changes: 190 degrees reads as -170, the same orientation.
  if (v0.cross(vec).dot(a) < 0.0f) angle = -angle;
  if (handle.snap_step && std::isfinite(*handle.snap_step) && *handle.snap_step != 0.0f)
    angle = snapped(angle, *handle.snap_step);
  handle.applied_angle = angle;
  for (int i = 0; i < 3; ++i) out.axes[i] = rotate(start.axes[i], a, angle);
  out.origin = start.origin;
}

void TransformGizmo::snap_translation(GizmoFrame& out, float step, const GizmoView& v,
                                      const GizmoFrame& start, const GizmoFrame& moved,
                                      const std::optional<Vec3>& axis) {
  const Vec3 delta = moved.origin - start.origin;
  Vec3 snapped_delta;
  if (axis) {
    // Relies on the axis having unit length. With a step of 1, a move of (2.7, 0.4, 0) along (1,
    // 0, 0) gives 2.7, then 2, and the 0.4 is dropped.
    float c = delta.dot(*axis);
    if (std::isfinite(step) && step != 0.0f && std::isfinite(c)) c = snapped(c, step);
    snapped_delta = *axis * c;
  } else {
    Vec3 f = vec(v.camera.forward);
    // A forward vector that is too short becomes zero, which makes the cross products below zero
    // and leads to the unsnapped fallback.
    f = f.length_squared() < 1e-6f ? Vec3{} : normalize_or_zero(f);
    Vec3 u = normalize_or_zero(vec(v.camera.up));
    if (u.length_squared() == 0.0f) u = {0, 1, 0};
    Vec3 r = normalize_or_zero(f.cross(u));
    // The camera's up may be parallel to forward. World Y and then X are tried, and a nonzero
    // forward can't be parallel to both.
    if (r.length_squared() == 0.0f) r = normalize_or_zero(f.cross({0, 1, 0}));
    if (r.length_squared() == 0.0f) r = normalize_or_zero(f.cross({1, 0, 0}));
    // Points down the view when r points right. The sign doesn't matter, because the component
    // along it and the truncation are symmetric about zero.
    const Vec3 up = normalize_or_zero(f.cross(r));
    if (r.length_squared() == 0.0f || up.length_squared() == 0.0f) {
      // Without a view plane to measure in, the move is taken as it is.
      out = moved;
      return;
    }
    float a = delta.dot(r), b = delta.dot(up);
    const bool snap = step > 0.0f && std::isfinite(step);
    // The two directions snap separately: with a step of 1, 2.7 and -1.2 become 2 and -1.
    if (snap && std::isfinite(a)) a = snapped(a, step);
    if (snap && std::isfinite(b)) b = snapped(b, step);
    snapped_delta = r * a + up * b;
  }
  // Takes the axes and flags from moved and replaces only the origin.
  out = moved;
  out.origin = start.origin + snapped_delta;
}

}  // namespace orvel
