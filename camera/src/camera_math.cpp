/*
 * Computes view bases, matrices and pixel rays from the camera records, and the screen bounds of a
 * disc. The pixel functions turn a pixel into normalised device coordinates and then step along
 * the right and up of the view. Throughout, a perspective parameter is the vertical angle, an
 * orthographic size is the visible width, and depth is reversed. The basis functions replace
 * degenerate vectors, while the 3D view matrix relies on a valid pose.
 */
#include "camera/camera_math.h"

#include <array>
#include <cmath>

#include "mathlib/mat4_ops.h"

namespace orvel::model {
namespace {

constexpr float kTau = 6.28318530717958647692f;
constexpr int kDiscSamples = 16;

Vec3 vec(const Vec3f& v) { return {v[0], v[1], v[2]}; }

// v times the reciprocal of its length, without a zero guard.
Vec3 normalize(Vec3 v) { return v * (1.0f / std::sqrt(v.length_squared())); }

}  // namespace

// Returns forward exactly as stored, not normalised, so callers that need a unit vector normalise
// it themselves. A forward shorter than 0.001 gives zero right and up.
CameraBasis view_basis(const Camera& camera) {
  const Vec3 f = vec(camera.forward);
  if (f.length_squared() < 1e-6f) return {{}, {}, f};
  Vec3 u = vec(camera.up);
  u = u.length_squared() < 1e-6f ? Vec3{0, 1, 0} : normalize(u);
  Vec3 right = normalize_or_zero(f.cross(u));
  if (right.length_squared() < 1e-6f) {
    // forward parallel to up: any axis across forward will do
    Vec3 a = f.cross({0, 1, 0}).length_squared() > 1e-6f ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    // Looking straight down, f = (0, -1, 0), a is (1, 0, 0), which gives right (0, 0, 1) and an up
    // of (1, 0, 0).
    right = normalize_or_zero(f.cross(a));
  }
  // Up is rebuilt from right and forward because the stored up may lean towards forward.
  return {right, normalize_or_zero(right.cross(f)), f};
}

// Needs a non-zero forward and an up that is not parallel to it, since normalize divides by the
// length. The rows are right, up and back, and the last column moves the camera position to zero.
Mat4 view_matrix(const Camera& camera) {
  const Vec3 position = vec(camera.position);
  const Vec3 f = normalize(vec(camera.forward));
  const Vec3 s = normalize(f.cross(vec(camera.up)));
  const Vec3 u = s.cross(f);
  return mat4_from_columns({s.x, u.x, -f.x, 0}, {s.y, u.y, -f.y, 0}, {s.z, u.z, -f.z, 0},
                           {-s.dot(position), -u.dot(position), f.dot(position), 1});
}

Mat4 projection_matrix(const Camera& camera, std::uint32_t width, std::uint32_t height) {
  const float aspect = viewport_aspect(width, height);
  const float n = camera.near, f = camera.far;
  if (camera.projection.is_perspective()) {
    const float half = 0.5f * camera.projection.parameter();
    // The cotangent maps the top edge of the view, tan(half) at depth 1, to 1. Dividing by the
    // aspect below makes the angle a vertical one.
    const float h = std::cos(half) / std::sin(half);
    const float w = h / aspect;
    // With n = 1 and f = 3 the depth terms are 0.5 and 1.5: view z = -1 gives 1 / 1 = 1, and z =
    // -3 gives 0 / 3 = 0.
    return mat4_from_columns({w, 0, 0, 0}, {0, h, 0, 0}, {0, 0, n / (f - n), -1},
                             {0, 0, n * f / (f - n), 0});
  }
  const float size = camera.projection.parameter();
  // With size 10 and aspect 2, x = 5 and y = 2.5 both land on 1, so the view is 10 wide and 5
  // high.
  return mat4_from_columns({2.0f / size, 0, 0, 0}, {0, 2.0f * aspect / size, 0, 0},
                           {0, 0, 1.0f / (f - n), 0}, {0, 0, f / (f - n), 1});
}

Mat4 projection_matrix(const Camera2D& camera, std::uint32_t width, std::uint32_t height) {
  const float aspect = viewport_aspect(width, height);
  // The depth terms are those of the 3D orthographic case with near 0 and far 1, so z = 0 maps to
  // 1 and z = -1 to 0.
  return mat4_from_columns({2.0f / camera.size, 0, 0, 0}, {0, 2.0f * aspect / camera.size, 0, 0},
                           {0, 0, 1, 0}, {0, 0, 1, 1});
}

Vec3 ray_origin_at_pixel(const Camera& camera, std::uint32_t width, std::uint32_t height, float px,
                         float py) {
  const Vec3 position = vec(camera.position);
  if (camera.projection.is_perspective()) return position;
  const float size = camera.projection.parameter();
  const float aspect = viewport_aspect(width, height);
  const Vec2 ndc = pixel_to_ndc(width, height, px, py);
  const CameraBasis basis = view_basis(camera);
  // Parallel rays start on the plane through the camera position, not on the near plane.
  return position + basis.right * (size * ndc.x / 2.0f) + basis.up * (ndc.y * (size / aspect) / 2.0f);
}

Vec3 ray_direction_at_pixel(const Camera& camera, std::uint32_t width, std::uint32_t height,
                            float px, float py) {
  if (!camera.projection.is_perspective()) return vec(camera.forward);
  const float aspect = viewport_aspect(width, height);
  const Vec2 ndc = pixel_to_ndc(width, height, px, py);
  const CameraBasis basis = view_basis(camera);
  const float t = std::tan(camera.projection.parameter() / 2.0f);
  // right and up are unit vectors, so forward must be one too for the ray to meet the pixel.
  const Vec3 d = basis.right * (ndc.x * aspect * t) + basis.up * (ndc.y * t) + normalize_or_zero(basis.forward);
  return normalize_or_zero(d);
}

Vec3 ray_origin_at_pixel(const Camera2D& camera, std::uint32_t width, std::uint32_t height,
                         float px, float py) {
  const float aspect = viewport_aspect(width, height);
  const Vec2 ndc = pixel_to_ndc(width, height, px, py);
  const Vec3 n = normalize_or_zero({camera.up[0], camera.up[1], 0.0f});
  // Right is up turned a quarter clockwise: (0, 1) gives (1, 0). A zero up makes both axes zero,
  // and every pixel then yields the camera position.
  const Vec3 right{n.y, -n.x, 0.0f};
  const Vec3 p = Vec3{camera.position[0], camera.position[1], 0.0f} +
                 right * (ndc.x * camera.size / 2.0f) + n * (ndc.y * camera.size / (2.0f * aspect));
  return {p.x, p.y, 0.0f};
}

// Finds the point under the pixel on the plane through p that faces the camera. When no such point
// can be computed, p itself comes back.
Vec3 unproject_pixel_at_depth(const Camera& camera, Vec3 p, std::uint32_t width,
                              std::uint32_t height, float px, float py) {
  const CameraBasis basis = view_basis(camera);
  if (basis.forward.length_squared() < 1e-6f) return p;
  // Depth is measured along the unit forward, whatever length is stored.
  const Vec3 f = normalize_or_zero(basis.forward);
  const Vec3 position = vec(camera.position);
  const float depth = (p - position).dot(f);
  if (!camera.projection.is_perspective())
    return ray_origin_at_pixel(camera, width, height, px, py) + f * depth;

  const float aspect = viewport_aspect(width, height);
  const Vec2 ndc = pixel_to_ndc(width, height, px, py);
  const float t = std::tan(camera.projection.parameter() / 2.0f);
  Vec3 d = f + basis.right * (ndc.x * aspect * t) + basis.up * (ndc.y * t);
  d = d * (1.0f / std::sqrt(d.length_squared()));
  const float c = f.dot(d);
  if (std::fabs(c) < 1e-6f) return p;
  // Moving along the slanted unit ray gains only c of depth per unit, so depth 4 at c = 0.8 takes
  // 5 units.
  return position + d * (depth / c);
}

PixelRect project_disc_screen_bounds(Vec3 centre, std::uint32_t width, std::uint32_t height,
                                     const Camera& camera, float radius) {
  const Mat4 view_projection =
      mat4_mul(projection_matrix(camera, width, height), view_matrix(camera));
  const Vec3 forward = vec(camera.forward);
  // a and b span the plane across the view direction, so the disc faces along the camera's
  // forward.
  const Vec3 a = normalize(vec(camera.up).cross(forward));
  const Vec3 b = normalize(forward.cross(a));
  std::array<Vec3, kDiscSamples> samples;
  for (int i = 0; i < kDiscSamples; ++i) {
    // Samples lie 22.5 degrees apart; numbers 0, 4, 8 and 12 fall on the a and b axes, the
    // sideways and vertical extremes of the disc.
    const float angle = kTau * static_cast<float>(i) / static_cast<float>(kDiscSamples);
    samples[i] = centre + (a * std::cos(angle) + b * std::sin(angle)) * radius;
  }
  return screen_bounds_of_samples(samples, centre, width, height, view_projection);
}

}  // namespace orvel::model
