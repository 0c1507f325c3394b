/*
 * Presents a stored 3D camera as a camera-to-world matrix and writes edits back, turning down
 * values the record must not hold. Whole-pose edits pass through checked_pose, which returns
 * normalised vectors or nothing, so a refused edit leaves the old pose whole. The projection
 * override replaces a perspective with an orthographic view of matching size; the remembered
 * perspective sits in a slot supplied by the caller, and a filled slot is what marks the override
 * as active.
 */
#include <cmath>
#include <cstdio>

#include "camera/camera_math.h"
#include "camera/viewport_camera.h"
#include "controller/rotation.h"

namespace orvel {
namespace {

using camera_detail::column;
using camera_detail::Rotation;

Vec3 vec(const model::Vec3f& v) { return {v[0], v[1], v[2]}; }
model::Vec3f arr(Vec3 v) { return {v.x, v.y, v.z}; }

bool has_nan(Vec3 v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

void warn_nan_position() {
  std::fputs("Warning: Attempted to set camera position to NaN. Operation aborted.\n", stdout);
  std::fflush(stdout);
}

// The pose to store, or nothing when it would put a non-finite or degenerate camera into the
// document.
struct Pose {
  Vec3 position, forward, up;
};

// Takes the backward vector because that is what the third matrix column holds, and negates it
// into the stored forward.
std::optional<Pose> checked_pose(Vec3 position, Vec3 back, Vec3 up) {
  if (!position.is_finite()) {
    // An infinite position is refused without a message; only NaN prints the warning.
    if (has_nan(position)) warn_nan_position();
    return std::nullopt;
  }
  const Vec3 f = normalize_or_zero(back) * -1.0f;
  const Vec3 u = normalize_or_zero(up);
  if (f.length_squared() == 0.0f || u.length_squared() == 0.0f) return std::nullopt;
  return Pose{position, f, u};
}

bool valid_projection(ProjectionType p) {
  const float v = p.parameter();
  return std::isfinite(v) && v > 0.0f;
}

}  // namespace

ViewportCamera3DControl::ViewportCamera3DControl(model::ViewportCamera3D& camera,
                                                 std::optional<ProjectionType>& projection_override)
    : camera_(camera), override_(projection_override), projection_(camera.camera) {}

Mat4 ViewportCamera3DControl::transform() const {
  const Vec3 f = normalize_or_zero(vec(camera_.camera.forward));
  const Vec3 right = normalize_or_zero(f.cross(vec(camera_.camera.up)));
  // Up is rebuilt from the other two axes, so the matrix stays orthogonal even when the stored up
  // leans. With forward (0, 0, −1) and up (0, 1, 1), right is (1, 0, 0) and up becomes (0, 1, 0).
  const Vec3 up = right.cross(f);
  const Vec3 p = vec(camera_.camera.position);
  Mat4 m;
  camera_detail::set_column(m, 0, right, 0);
  camera_detail::set_column(m, 1, up, 0);
  camera_detail::set_column(m, 2, f * -1.0f, 0);
  camera_detail::set_column(m, 3, p, 1);
  return m;
}

void ViewportCamera3DControl::set_transform(const Mat4& m) {
  const auto pose = checked_pose(column(m, 3), column(m, 2), column(m, 1));
  if (!pose) return;
  camera_.camera.position = arr(pose->position);
  camera_.camera.forward = arr(pose->forward);
  camera_.camera.up = arr(pose->up);
}

void ViewportCamera3DControl::rotate_about_origin(Vec3 axis, float angle) {
  const Mat4 m = transform();
  // The axis arrives in the camera's own directions, so (0, 1, 0) means the camera's up, wherever
  // that points in the world.
  const Vec3 world_axis =
      normalize_or_zero(column(m, 0) * axis.x + column(m, 1) * axis.y + column(m, 2) * axis.z);
  if (world_axis.length_squared() == 0.0f || !std::isfinite(angle)) return;
  const Rotation q = Rotation::about(world_axis, angle);
  const Vec3 o = vec(camera_.origin);
  // The eye is turned as an offset from the origin, which keeps its distance, while the direction
  // columns are turned without any offset.
  const auto pose = checked_pose(o + q(column(m, 3) - o), q(column(m, 2)), q(column(m, 1)));
  if (!pose) return;
  camera_.camera.position = arr(pose->position);
  camera_.camera.forward = arr(pose->forward);
  camera_.camera.up = arr(pose->up);
}

void ViewportCamera3DControl::set_origin(Vec3 point) {
  if (point.is_finite()) camera_.origin = arr(point);
}

Vec3 ViewportCamera3DControl::forward() const { return vec(camera_.camera.forward); }

Ray ViewportCamera3DControl::pixel_ray(std::uint32_t width, std::uint32_t height, float x,
                                       float y) const {
  // An empty viewport looks straight ahead (the pixel mapping's centre) instead of dividing by
  // its zero aspect.
  if (width == 0 || height == 0) width = height = 1;
  return {model::ray_origin_at_pixel(camera_.camera, width, height, x, y),
          model::ray_direction_at_pixel(camera_.camera, width, height, x, y)};
}

Vec3 ViewportCamera3DControl::origin() const { return vec(camera_.origin); }
Vec3 ViewportCamera3DControl::position() const { return vec(camera_.camera.position); }

void ViewportCamera3DControl::set_position(Vec3 p) {
  if (p.is_finite()) camera_.camera.position = arr(p);
}

void ViewportCamera3DControl::set_projection(ProjectionType p) {
  if (valid_projection(p)) camera_.camera.projection = p;
}

// Picks the orthographic size that shows the plane through the pivot as large as before: a 90°
// field of view and a depth of 5 give 2 * tan 45° * 5 = 10. Nothing happens when an override is
// active or the view is already orthographic.
void ViewportCamera3DControl::enter_projection_override(Vec3 pivot) {
  const ProjectionType current = camera_.camera.projection;
  if (override_ || !current.is_perspective()) return;
  const float fov = current.parameter();
  const float depth = (pivot - position()).dot(forward());
  // A pivot at or behind the eye would give no width at all.
  const float size = std::fmax(2.0f * std::tan(fov / 2.0f) * depth, 0.001f);
  if (!std::isfinite(size)) return;
  override_ = current;
  camera_.camera.projection = ProjectionType::orthographic(size);
}

void ViewportCamera3DControl::leave_projection_override() {
  if (!override_) return;
  const ProjectionType remembered = *override_;
  override_.reset();
  const ProjectionType current = camera_.camera.projection;
  if (!remembered.is_perspective()) {
    camera_.camera.projection = remembered;
    return;
  }
  // A perspective set during the override wins, and the remembered one is dropped.
  if (current.is_perspective()) return;
  const float fov = remembered.parameter();
  const Vec3 f = forward();
  // Distance to move along forward so that the origin's plane keeps its size. Size 10 at 90° needs
  // a distance of 5, so an origin 8 ahead moves the eye forward by 3.
  const float d =
      (origin() - position()).dot(f) - current.parameter() / (2.0f * std::tan(fov / 2.0f));
  set_position(position() + f * d);
  camera_.camera.projection = remembered;
}

}  // namespace orvel
