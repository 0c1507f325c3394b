/*
 * Aims the camera at a box and keeps the clip planes around the scene. Framing keeps the current
 * orientation, computes a new eye position and stores the move as a Travel state for later ticks,
 * while an orthographic size takes effect at once. The clip plane fit measures the scene from the
 * camera's present pose, so it belongs after any step that moves the camera.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "camera/camera_controller.h"
#include "controller/rotation.h"

namespace orvel {
namespace {

constexpr float kFramingMargin = 1.2f;
constexpr float kMinOrthographicSize = 0.001f;
constexpr float kMinPerspectiveDistance = 1e-4f;

bool finite(const Bounds3& b) { return b.min.is_finite() && b.max.is_finite(); }
Vec3 abs(Vec3 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

}  // namespace

void CameraController::frame_bounding_box(CameraScene& scene, const Bounds3& box) {
  // A box from broken geometry would put NaN into the camera.
  if (!finite(box)) return;
  ViewportCameraControl& camera = scene.camera();
  const Vec3 centre = (box.min + box.max) * 0.5f;
  const Vec3 extent = box.max - box.min;
  const float radius = std::sqrt(extent.length_squared()) * 0.5f;
  const Mat4 start = camera.transform();
  const Vec3 origin = camera.origin();
  const Vec3 view = normalize_or_zero(camera_detail::column(start, 2)) * -1.0f;
  const ProjectionType projection = camera.projection();
  Vec3 eye;
  if (!projection.is_perspective()) {
    const auto [w, h] = scene.viewport_size();
    float aspect = static_cast<float>(std::max<std::uint32_t>(w, 1)) /
                   static_cast<float>(std::max<std::uint32_t>(h, 1));
    if (!std::isnormal(aspect) || aspect < 0.0f) aspect = 1.0f;
    const Vec3 right = normalize_or_zero(camera_detail::column(start, 0));
    const Vec3 up = normalize_or_zero(camera_detail::column(start, 1));
    // Weighting the extent by the axis's absolute components gives the box's full width along it:
    // right (0.6, 0, 0.8) and extent (10, 2, 5) give 6 + 0 + 4 = 10.
    const float across = abs(right).dot(extent);
    const float down = abs(up).dot(extent);
    // The size is a width, so the height's share is widened by the aspect. A point keeps a
    // size the camera accepts.
    const float size = std::max(std::max(across, aspect * down) * kFramingMargin,
                                kMinOrthographicSize);
    camera.set_projection(ProjectionType::orthographic(size));
    eye = centre - view * radius;
  } else {
    const float fov = projection.parameter();
    // With radius 1 and a field of view of 90 degrees the tangent is 1, so the eye stands 1.2
    // away. The minimum keeps it off the centre when the box is a point.
    const float distance =
        std::max(radius * kFramingMargin / std::tan(fov / 2.0f), kMinPerspectiveDistance);
    eye = centre - view * distance;
  }
  Mat4 target = start;
  camera_detail::set_column(target, 3, eye, 1);
  // Started is sent from Idle only; a travel that replaces another state carries on a navigation
  // already under way.
  if (std::holds_alternative<ControlState::Idle>(state.value))
    scene.set_navigation_state(NavigationPhase::Started);
  state.value = ControlState::Travel{Duration{}, start, target, origin, centre};
}

bool fit_clip_planes(CameraScene& scene) {
  const std::optional<Bounds3> bounds = scene.scene_bounds();
  // Non-finite bounds would write NaN planes.
  if (!bounds || !finite(*bounds)) return false;
  ViewportCameraControl& control = scene.camera();
  CameraProjection& camera = control.camera_mut();
  const Mat4 view = camera.view_matrix();
  // The view looks down -z, so the nearest corner has the largest z. Corners from z -2 to -10 give
  // depths 2 and 10.
  float nearest = -INFINITY, farthest = INFINITY;
  for (int i = 0; i < 8; ++i) {
    const Vec3 corner{(i & 1) ? bounds->max.x : bounds->min.x,
                      (i & 2) ? bounds->max.y : bounds->min.y,
                      (i & 4) ? bounds->max.z : bounds->min.z};
    const float z = view.transform_point(corner).z;
    nearest = std::max(nearest, z);
    farthest = std::min(farthest, z);
  }
  float near_depth = -nearest, far_depth = -farthest;
  if (!camera.projection().is_perspective() && nearest > -1.0f) {
    // An orthographic camera sees nothing behind its eye: step back until the scene lies ahead.
    const float k = nearest + 1.0f;
    // With nearest 3 and farthest -5, k is 4: the eye backs off by 4 and the depths become 1 and
    // 9.
    control.set_position(camera.position() - camera.forward() * k);
    near_depth = 1.0f;
    far_depth = k - farthest;
  }
  // Near stays positive even when the eye is inside the scene: depths -3 and 5000 give a near
  // plane of 0.5.
  const float near = std::max({near_depth, 0.0001f * far_depth, 0.0001f});
  const float far = std::max(far_depth, near + 1.0f);
  if (!camera.set_clip_planes(near, far)) return false;
  scene.set_navigation_state(NavigationPhase::Moved);
  return true;
}

}  // namespace orvel
