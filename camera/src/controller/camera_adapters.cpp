/*
 * Lets the controller drive the document's camera records through one interface. Both adapters
 * hold a reference, so a setter changes the document at once, and the matrices and rays are
 * computed anew from the record on each call. The 3D adapter forwards its geometry to the model
 * functions; the 2D one builds its own view matrix and basis for a view along -z.
 */
#include "camera/viewport_camera.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

Vec3 vec(const model::Vec3f& v) { return {v[0], v[1], v[2]}; }
model::Vec3f arr(Vec3 v) { return {v.x, v.y, v.z}; }

}  // namespace

Mat4 CameraProjection::view_projection_matrix(std::uint32_t w, std::uint32_t h) const {
  // The product applies the view first and the projection second; swapping the operands would give
  // a different transform.
  return mat4_mul(projection_matrix(w, h), view_matrix());
}

Vec3 CameraAdapter::position() const { return vec(camera_.position); }
void CameraAdapter::set_position(Vec3 p) { camera_.position = arr(p); }
Vec3 CameraAdapter::forward() const { return vec(camera_.forward); }
// Normalising here matters because the orthographic ray direction is the stored forward, unscaled.
void CameraAdapter::set_forward(Vec3 f) { camera_.forward = arr(normalize_or_zero(f)); }
Vec3 CameraAdapter::up() const { return vec(camera_.up); }
void CameraAdapter::set_up(Vec3 u) { camera_.up = arr(u); }

bool CameraAdapter::set_clip_planes(float near, float far) {
  // Must be worked out before the assignments below. A NaN plane reports a change every time,
  // since NaN differs from itself.
  const bool changed = camera_.near != near || camera_.far != far;
  camera_.near = near;
  camera_.far = far;
  return changed;
}

Mat4 CameraAdapter::view_matrix() const { return model::view_matrix(camera_); }

Mat4 CameraAdapter::projection_matrix(std::uint32_t w, std::uint32_t h) const {
  return model::projection_matrix(camera_, w, h);
}

Vec3 CameraAdapter::ray_origin(std::uint32_t w, std::uint32_t h, float x, float y) const {
  return model::ray_origin_at_pixel(camera_, w, h, x, y);
}

Vec3 CameraAdapter::ray_direction(std::uint32_t w, std::uint32_t h, float x, float y) const {
  return model::ray_direction_at_pixel(camera_, w, h, x, y);
}

model::CameraBasis CameraAdapter::view_basis() const { return model::view_basis(camera_); }

void Camera2DAdapter::set_projection(ProjectionType p) {
  // A perspective parameter is an angle and would be meaningless as a view size.
  if (!p.is_perspective()) camera_.size = p.parameter();
}

Mat4 Camera2DAdapter::view_matrix() const {
  // The inverse of the camera's look-at; a degenerate up gives zero axes.
  const Vec3 up = normalize_or_zero({camera_.up[0], camera_.up[1], 0});
  const Vec3 right{up.y, -up.x, 0};
  const Vec3 p{camera_.position[0], camera_.position[1], 0};
  // z passes through unchanged, because the camera lies in the z = 0 plane.
  return mat4_from_columns({right.x, up.x, 0, 0}, {right.y, up.y, 0, 0}, {0, 0, 1, 0},
                           {-right.dot(p), -up.dot(p), 0, 1});
}

Mat4 Camera2DAdapter::projection_matrix(std::uint32_t w, std::uint32_t h) const {
  return model::projection_matrix(camera_, w, h);
}

Vec3 Camera2DAdapter::ray_origin(std::uint32_t w, std::uint32_t h, float x, float y) const {
  return model::ray_origin_at_pixel(camera_, w, h, x, y);
}

model::CameraBasis Camera2DAdapter::view_basis() const {
  const Vec3 given{camera_.up[0], camera_.up[1], 0};
  // A too short up falls back to +y here, so the basis stays usable where view_matrix() would have
  // zero axes.
  const Vec3 up = given.length_squared() < 1e-6f ? Vec3{0, 1, 0} : normalize_or_zero(given);
  const Vec3 forward{0, 0, -1};
  const Vec3 right = normalize_or_zero({up.y, -up.x, 0});
  return {right, normalize_or_zero(right.cross(forward)), forward};
}

}  // namespace orvel
