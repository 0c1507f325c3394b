#include <cmath>

#include "camera/camera_math.h"
#include "camera/viewport_camera.h"
#include "controller/rotation.h"
#include "mathlib/mat4_ops.h"

namespace orvel {
namespace {

// The normalised up vector and the right vector beside it; both zero when up is degenerate.
std::pair<Vec3, Vec3> basis(const model::Camera2D& c) {
  const Vec3 n = normalize_or_zero({c.up[0], c.up[1], 0});
  return {n, {n.y, -n.x, 0}};
}

}  // namespace

ViewportCamera2DControl::ViewportCamera2DControl(model::ViewportCamera2D& camera)
    : camera_(camera), projection_(camera.camera) {}

Mat4 ViewportCamera2DControl::transform() const {
  const auto [up, right] = basis(camera_.camera);
  return mat4_from_columns({right.x, right.y, 0, 0}, {up.x, up.y, 0, 0}, {0, 0, 1, 0},
                           {camera_.camera.position[0], camera_.camera.position[1], 0, 1});
}

void ViewportCamera2DControl::set_transform(const Mat4& m) {
  const float x = m.at(0, 3), y = m.at(1, 3);
  const Vec3 up = normalize_or_zero({m.at(0, 1), m.at(1, 1), 0});
  // A camera without a direction or place would be saved with the document.
  if (!std::isfinite(x) || !std::isfinite(y) || up.length_squared() == 0.0f) return;
  camera_.camera.position = {x, y};
  camera_.camera.up = {up.x, up.y};
}

void ViewportCamera2DControl::rotate_about_origin(Vec3 axis, float angle) {
  if (!(std::fabs(axis.z) > 0.1f) || !std::isfinite(angle)) return;
  const float a = axis.z > 0 ? angle : -angle;
  const float c = std::cos(a), s = std::sin(a);
  const float ux = camera_.camera.up[0], uy = camera_.camera.up[1];
  camera_.camera.up = {ux * c - uy * s, ux * s + uy * c};
}

Ray ViewportCamera2DControl::pixel_ray(std::uint32_t width, std::uint32_t height, float x,
                                       float y) const {
  // An empty viewport maps every pixel to the centre instead of dividing by its zero aspect.
  if (width == 0 || height == 0) width = height = 1;
  return {model::ray_origin_at_pixel(camera_.camera, width, height, x, y), {0, 0, -1}};
}

Vec3 ViewportCamera2DControl::position() const {
  return {camera_.camera.position[0], camera_.camera.position[1], 0};
}

void ViewportCamera2DControl::set_position(Vec3 p) {
  if (std::isfinite(p.x) && std::isfinite(p.y)) camera_.camera.position = {p.x, p.y};
}

ProjectionType ViewportCamera2DControl::projection() const {
  return ProjectionType::orthographic(camera_.camera.size);
}

void ViewportCamera2DControl::set_projection(ProjectionType p) {
  if (p.is_perspective()) return;
  const float s = p.parameter();
  if (std::isfinite(s) && s > 0.0f) camera_.camera.size = s;
}

}  // namespace orvel
