#pragma once
// Pixel and screen conventions: pixel indices (not pixel edges) map to -1 and +1, the first column
// to -1 and the top row to +1; a degenerate viewport maps everything to 0.

#include <cstdint>
#include <span>

#include "mathlib/vec.h"

namespace orvel {

struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};

// W / H, or 1 when H is 0.
float viewport_aspect(std::uint32_t width, std::uint32_t height);

// Normalised device coordinates of pixel (px, py), clamped to the viewport's pixels.
Vec2 pixel_to_ndc(std::uint32_t width, std::uint32_t height, float px, float py);
// The reverse mapping, clamped to [0, W - 1] x [0, H - 1].
Vec2 ndc_to_pixel(std::uint32_t width, std::uint32_t height, float ndc_x, float ndc_y);

// The pixel rectangle covering the projected samples; when none projects usably, the centre's
// pixel grown by one pixel each way; when that fails too, the zero rectangle.
PixelRect screen_bounds_of_samples(std::span<const Vec3> samples, Vec3 centre, std::uint32_t width,
                                   std::uint32_t height, const Mat4& view_projection);

// The screen rectangle that a ball of the given radius can touch: 16 samples on each of its three
// axis-aligned great circles.
PixelRect project_circle_screen_bounds(Vec3 centre, std::uint32_t width, std::uint32_t height,
                                       const Mat4& view_projection, float radius);

}  // namespace orvel
