#include <algorithm>
#include <cmath>
#include <optional>

#include "camera/navigation.h"
#include "controller/rotation.h"
#include "mathlib/geometry.h"

namespace orvel {
namespace {

using camera_detail::column;
using camera_detail::Rotation;
using camera_detail::safe_acos;
using camera_detail::set_column;

constexpr float kRadiansPerPixel = 0.0065f;
constexpr float kPoleMargin = 0.087f;
constexpr float kMinOrthographicSize = 0.001f;
// The largest share of the remaining depth one zoom may cover, so the eye never reaches the
// point it zooms towards.
constexpr float kMaxApproach = 0.9f;

bool finite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }
float length(Vec3 v) { return std::sqrt(v.length_squared()); }

Ray ray_at(CameraScene& scene, Vec2 position) {
  const auto [w, h] = scene.viewport_size();
  return scene.camera().pixel_ray(w, h, position.x, position.y);
}

// Radians per pixel of an orbit step, or nothing when the step turns nothing.
std::optional<float> orbit_speed(const DragContext& context) {
  const Vec2 d = context.delta;
  if (!finite(d) || d.x * d.x + d.y * d.y < 1e-8f) return std::nullopt;
  const float k = context.settings.rotation_speed * kRadiansPerPixel;
  if (!std::isfinite(k)) return std::nullopt;
  return k;
}

template <typename RotationFn>
void apply_orbit(ViewportCameraControl& camera, const Mat4& m, RotationFn rotate) {
  const Vec3 o = camera.origin();
  Mat4 out = m;
  for (int c = 0; c < 3; ++c) set_column(out, c, rotate(column(m, c)), 0);
  set_column(out, 3, o + rotate(column(m, 3) - o), 1);
  camera.set_transform(out);
}

// Moves a perspective camera along its forward vector by `step` (a multiple of it), covering at
// most 90 % of the orbit origin's depth per move, so never past it.
void advance(ViewportCameraControl& camera, float step) {
  const Vec3 f = camera.forward();
  const Vec3 p = camera.position();
  const float f_len = length(f);
  if (!std::isfinite(step) || f_len == 0.0f) return;
  const float depth = (camera.origin() - p).dot(f) / f_len;
  if (step > 0.0f) step = std::fmin(step, kMaxApproach * std::fmax(depth, 0.0f) / f_len);
  camera.set_position(p + f * step);
}

void set_orthographic_size(ViewportCameraControl& camera, float size) {
  if (std::isnan(size)) return;
  camera.set_projection(ProjectionType::orthographic(std::fmax(size, kMinOrthographicSize)));
}

// The zoom of the wheel and of the drag: an orthographic view shrinks by `fraction` of its
// size, a perspective camera advances by `step`. Each caller computes both in its own float
// order, which the stored views depend on.
void zoom_by(ViewportCameraControl& camera, float fraction, float step) {
  const ProjectionType projection = camera.projection();
  if (!projection.is_perspective()) {
    set_orthographic_size(camera, projection.parameter() * (1.0f - fraction));
    return;
  }
  advance(camera, step);
}

Vec3 remove_along(Vec3 v, Vec3 n) { return v - n * v.dot(n); }

// What both orbits start from: the speed, the camera out of any axis view, its pose and its
// right axis; nothing when the drag turns nothing or the pose has no right axis.
struct OrbitStart {
  float speed;
  Mat4 m;
  Vec3 right;
};

std::optional<OrbitStart> begin_orbit(ViewportCameraControl& camera, const DragContext& context) {
  const auto k = orbit_speed(context);
  if (!k) return std::nullopt;
  camera.leave_projection_override();
  const Mat4 m = camera.transform();
  const Vec3 right = normalize_or_zero(column(m, 0));
  if (right.length_squared() == 0.0f) return std::nullopt;
  return OrbitStart{*k, m, right};
}

}  // namespace

void orbit_turntable(CameraScene& scene, const DragContext& context) {
  ViewportCameraControl& camera = scene.camera();
  const auto start = begin_orbit(camera, context);
  if (!start) return;
  const auto [k, m, right] = *start;
  const float phi = safe_acos(normalize_or_zero(column(m, 3) - camera.origin()).y);
  const float limited = std::clamp(phi - context.delta.y * k, kPoleMargin, 3.054f);
  const Rotation yaw = Rotation::about({0, 1, 0}, -context.delta.x * k);
  const Rotation pitch = Rotation::about(right, limited - phi);
  apply_orbit(camera, m, [&](Vec3 v) { return yaw(pitch(v)); });
}

void orbit_trackball(CameraScene& scene, const DragContext& context) {
  ViewportCameraControl& camera = scene.camera();
  const auto start = begin_orbit(camera, context);
  if (!start) return;
  const auto [k, m, right] = *start;
  const Vec3 up = normalize_or_zero(column(m, 1));
  if (up.length_squared() == 0.0f) return;
  const Rotation u = Rotation::about(up, -context.delta.x * k);
  const Rotation v = Rotation::about(right, -context.delta.y * k);
  apply_orbit(camera, m, [&](Vec3 x) { return u(v(x)); });
}

void pan_to_pivot(CameraScene& scene, const DragContext& context) {
  if (!context.pivot || !finite(context.position)) return;
  const Vec3 pivot = *context.pivot;
  ViewportCameraControl& camera = scene.camera();
  const Vec3 f = normalize_or_zero(camera.forward());
  const Ray ray = ray_at(scene, context.position);
  const float denominator = f.dot(ray.direction);
  if (!(std::fabs(denominator) >= 1e-6f)) return;
  const float t = f.dot(pivot - ray.origin) / denominator;
  if (!(t >= 0.0f)) return;
  const Vec3 hit = ray.origin + ray.direction * t;
  camera.set_position(camera.position() + pivot - hit);
  camera.set_origin(pivot);
}

void zoom_to_pivot(CameraScene& scene, const DragContext& context) {
  ViewportCameraControl& camera = scene.camera();
  const float s = context.settings.zoom_speed;
  const float dy = context.delta.y;
  if (!std::isfinite(s * dy)) return;
  float d = 1.0f;
  if (context.pivot) {
    d = std::fmax(length(*context.pivot - camera.position()), 0.1f);
    camera.set_origin(*context.pivot);
  }
  zoom_by(camera, 0.01f * s * dy, d * s * dy * 0.01f);
}

void zoom_step(ViewportCameraControl& camera, float amount, float factor) {
  const float fraction = amount * factor;
  if (!std::isfinite(fraction)) return;
  zoom_by(camera, fraction, fraction * length(camera.origin() - camera.position()));
}

void roll_about_view_axis(CameraScene& scene, const DragContext& context) {
  if (!finite(context.position) || !finite(context.delta)) return;
  const auto [w, h] = scene.viewport_size();
  const Vec2 r{context.position.x - static_cast<float>(w) / 2.0f,
               context.position.y - static_cast<float>(h) / 2.0f};
  const float r2 = r.x * r.x + r.y * r.y;
  if (r2 < 1e-6f) return;
  const float len = std::sqrt(r2);
  const float tau = (r.x * context.delta.y - r.y * context.delta.x) / len;
  if (std::fabs(tau) < 1e-6f) return;
  scene.camera().rotate_about_origin({0, 0, 1}, tau / std::fmax(len, 1.0f));
}

void two_finger_gesture(CameraScene& scene, const DragContext& a, const DragContext& b,
                        TwistState* twist) {
  if (!a.pivot || !b.pivot || !finite(a.position) || !finite(b.position)) return;
  ViewportCameraControl& camera = scene.camera();
  const Vec3 pa = *a.pivot, pb = *b.pivot;
  const Vec3 pivot_mid = (pa + pb) * 0.5f;
  const bool orthographic = !camera.projection().is_perspective();

  Mat4 m = camera.transform();
  const Vec3 n = normalize_or_zero(column(m, 2));
  const Vec3 qa = remove_along(pa, n), qb = remove_along(pb, n);

  if (orthographic) {
    const float s = length(remove_along(ray_at(scene, a.position).origin, n) -
                           remove_along(ray_at(scene, b.position).origin, n));
    if (s > 0.001f && !camera.projection().is_perspective())
      set_orthographic_size(camera, camera.projection().parameter() * length(qa - qb) / s);
  }

  if (twist) {
    // The signed angle from the pivots' separation to the fingers' separation about the back
    // axis. A point one unit along each finger's ray stands for the finger: the rays of a
    // perspective camera all start at the eye.
    const Ray ra = ray_at(scene, a.position), rb = ray_at(scene, b.position);
    const Vec3 pivots = qb - qa;
    const Vec3 fingers =
        remove_along(rb.origin + rb.direction, n) - remove_along(ra.origin + ra.direction, n);
    const float theta = safe_acos(normalize_or_zero(pivots).dot(normalize_or_zero(fingers)));
    const float sigma = pivots.cross(fingers).dot(column(m, 2)) < 0.0f ? -1.0f : 1.0f;
    const float value = -theta * sigma;
    if (!twist->started) {
      twist->started = true;
      twist->twist_offset = value;
      if (!orthographic) return;
    } else {
      camera.rotate_about_origin({0, 0, 1}, value - twist->twist_offset);
    }
    m = camera.transform();
  }

  if (orthographic) {
    const Vec3 ra = remove_along(ray_at(scene, a.position).origin, n);
    const Vec3 rb = remove_along(ray_at(scene, b.position).origin, n);
    const Vec3 shift = ((ra - qa) + (rb - qb)) * 0.5f;
    set_column(m, 3, column(m, 3) - shift, 1);
  } else {
    const Vec3 da = ray_at(scene, a.position).direction;
    const Vec3 db = ray_at(scene, b.position).direction;
    const auto [ca, cb] =
        closest_points_between_segments(pa, pa - da * 10000.0f, pb, pb - db * 10000.0f);
    set_column(m, 3, (ca + cb) * 0.5f, 1);
  }
  camera.set_transform(m);
  camera.set_origin(pivot_mid);
}

namespace {

// A one-pointer drag: rotating orbits a 3D view with `orbit` and pans a 2D one; rolling does
// nothing without `roll`.
void navigation_drag(CameraScene& scene, NavigationMode mode, const DragContext& context,
                     void (*orbit)(CameraScene&, const DragContext&), void (*roll)(CameraScene&, const DragContext&)) {
  switch (mode) {
    case NavigationMode::Rotate:
      if (scene.camera().is_3d())
        orbit(scene, context);
      else
        pan_to_pivot(scene, context);
      break;
    case NavigationMode::Pan: pan_to_pivot(scene, context); break;
    case NavigationMode::Zoom: zoom_to_pivot(scene, context); break;
    case NavigationMode::Roll:
      if (roll) roll(scene, context);
      break;
  }
}

}  // namespace

void TrackballNavigation::drag(CameraScene& scene, NavigationMode mode, const DragContext& context) {
  navigation_drag(scene, mode, context, &orbit_trackball, &roll_about_view_axis);
}

void TrackballNavigation::two_finger_drag(CameraScene& scene, const DragContext& a,
                                          const DragContext& b) {
  two_finger_gesture(scene, a, b, &twist);
}

void TurntableNavigation::drag(CameraScene& scene, NavigationMode mode, const DragContext& context) {
  navigation_drag(scene, mode, context, &orbit_turntable, nullptr);
}

void TurntableNavigation::two_finger_drag(CameraScene& scene, const DragContext& a,
                                          const DragContext& b) {
  two_finger_gesture(scene, a, b, nullptr);
}

}  // namespace orvel
