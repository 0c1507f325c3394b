/*
 * Carries a camera from its current view to a target view over a set duration, one step per frame.
 * tick_travel adds the frame time to the elapsed time kept in the Travel state and turns it into
 * an eased fraction. It then blends scale, rotation and translation apart from one another and
 * composes them into one matrix. When the time is up, or an interruption comes first, end reports
 * the Ended phase and returns the controller to Idle.
 */
#include <cmath>

#include "base/fatal.h"
#include "controller/rotation.h"
#include "mathlib/geometry.h"
#include "tick.h"

namespace orvel {
namespace {

constexpr float kNlerpAbove = 0.9999999f;

Vec3 lerp(Vec3 a, Vec3 b, float s) { return a * (1.0f - s) + b * s; }

float dot(Vec4 a, Vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
Vec4 scaled(Vec4 q, float s) { return {q.x * s, q.y * s, q.z * s, q.w * s}; }
Vec4 add(Vec4 a, Vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }

Vec4 normalized(Vec4 q) {
  const float n = std::sqrt(dot(q, q));
  // A zero or NaN length fails the comparison, so the identity rotation comes back instead of a
  // division by zero.
  return n > 0.0f ? scaled(q, 1.0f / n) : Vec4{0, 0, 0, 1};
}

// Along the shorter arc; nearly equal rotations blend linearly, where sin θ would vanish.
Vec4 slerp(Vec4 a, Vec4 b, float s) {
  float d = dot(a, b);
  // q and −q stand for the same rotation, so flipping b changes only which way round the blend
  // goes.
  if (d < 0.0f) {
    b = scaled(b, -1.0f);
    d = -d;
  }
  // This also keeps a dot product that rounding pushed above 1 away from acos, which would return
  // NaN.
  if (d > kNlerpAbove) return normalized(add(scaled(a, 1.0f - s), scaled(b, s)));
  const float theta = std::acos(d);
  const float sin_theta = std::sin(theta);
  return add(scaled(a, std::sin((1.0f - s) * theta) / sin_theta),
             scaled(b, std::sin(s * theta) / sin_theta));
}

Mat4 compose(Vec3 scale, Vec4 q, Vec3 translation) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  // The columns are orthonormal only for a q of unit length.
  const Vec3 c0{1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)};
  const Vec3 c1{2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)};
  const Vec3 c2{2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)};
  Mat4 m;
  camera_detail::set_column(m, 0, c0 * scale.x, 0);
  camera_detail::set_column(m, 1, c1 * scale.y, 0);
  camera_detail::set_column(m, 2, c2 * scale.z, 0);
  camera_detail::set_column(m, 3, translation, 1);
  return m;
}

void end(CameraController& controller, CameraScene& scene) {
  scene.set_navigation_state(NavigationPhase::Ended);
  controller.state.value = ControlState::Idle{};
}

}  // namespace

namespace camera_detail {

bool tick_travel(CameraController& controller, CameraScene& scene, Duration frame_time) {
  auto* travel = std::get_if<ControlState::Travel>(&controller.state.value);
  if (!travel)
    fatal(
        "internal error: entered unreachable code: tick_travel called but control state is not "
        "Travel");
  const auto& activate = controller.settings.activate_binding;
  if ((activate && is_held(*activate)) || controller.mode) {
    end(controller, scene);
    return false;
  }
  // Saturating, so a huge frame time ends the travel rather than wrapping round to an early
  // moment.
  travel->elapsed = travel->elapsed.saturating_add(frame_time);
  ViewportCameraControl& camera = scene.camera();
  const Duration duration = controller.settings.travel_duration;
  // The target is stored exactly, without a trip through the blend, and a zero duration ends here
  // before it can divide below.
  if (travel->elapsed >= duration) {
    camera.set_transform(travel->target);
    camera.set_origin(travel->target_origin);
    // end replaces the state that travel points into, so both targets must be read before it.
    end(controller, scene);
    return true;
  }
  const float u = travel->elapsed.as_secs_f32() / duration.as_secs_f32();
  // Smoothstep, with no speed at either end: u = 0.25 gives 0.0625 * 2.5 = 0.156, and u = 0.5
  // gives 0.5.
  const float s = u * u * (3.0f - 2.0f * u);
  const AffineParts a = decompose_affine_matrix(travel->start);
  const AffineParts b = decompose_affine_matrix(travel->target);
  camera.set_transform(compose(lerp(a.scale, b.scale, s), slerp(a.rotation, b.rotation, s),
                               lerp(a.translation, b.translation, s)));
  camera.set_origin(lerp(travel->start_origin, travel->target_origin, s));
  return true;
}

}  // namespace camera_detail
}  // namespace orvel
