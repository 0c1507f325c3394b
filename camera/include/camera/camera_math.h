#pragma once
// Matrices, pixel rays and screen bounds of the document's camera records. View space is
// right-handed (the camera looks down -z); clip depth is reversed: the near plane maps to 1 and
// the far plane to 0. Pixels map to normalised device coordinates by pixel_to_ndc (mathlib/screen.h).

#include <cstdint>

#include "camera/camera_records.h"
#include "mathlib/screen.h"
#include "mathlib/vec.h"

namespace orvel::model {

struct CameraBasis {
  Vec3 right, up, forward;
};

// right, up and the stored forward (not normalised); zero right and up when forward is zero.
CameraBasis view_basis(const Camera& camera);

// The right-handed look-at matrix of the camera.
Mat4 view_matrix(const Camera& camera);
// The reversed-depth projection for a width x height viewport.
Mat4 projection_matrix(const Camera& camera, std::uint32_t width, std::uint32_t height);
Mat4 projection_matrix(const Camera2D& camera, std::uint32_t width, std::uint32_t height);

// The origin and the direction of the ray through pixel (px, py). A perspective ray is unit
// length and uses the forward's direction only; an orthographic one is the stored forward.
Vec3 ray_origin_at_pixel(const Camera& camera, std::uint32_t width, std::uint32_t height, float px,
                         float py);
Vec3 ray_direction_at_pixel(const Camera& camera, std::uint32_t width, std::uint32_t height,
                            float px, float py);
// The world point (z = 0) under pixel (px, py) of a 2D view.
Vec3 ray_origin_at_pixel(const Camera2D& camera, std::uint32_t width, std::uint32_t height,
                         float px, float py);

// The point on the pixel's ray at the same view depth as p (p itself when that is undefined).
Vec3 unproject_pixel_at_depth(const Camera& camera, Vec3 p, std::uint32_t width,
                              std::uint32_t height, float px, float py);

// The screen rectangle that a disc of the given radius facing the camera can touch.
PixelRect project_disc_screen_bounds(Vec3 centre, std::uint32_t width, std::uint32_t height,
                                     const Camera& camera, float radius);

}  // namespace orvel::model
