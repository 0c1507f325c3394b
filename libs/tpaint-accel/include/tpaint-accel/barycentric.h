#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "mathlib/vec.h"

namespace orvel {

// Per query corner, the weights of the first two corners of its source triangle for the
// corner's projection onto that triangle's plane (the third weight is 1 - u - v). Corners
// of a degenerate or missing source triangle get (0, 0).
std::vector<Vec2> compute_barycentrics(std::span<const Vec3> query_positions,
                                       std::span<const std::uint32_t> query_indices,
                                       std::span<const std::uint32_t> triangle_map,
                                       std::span<const Vec3> source_positions,
                                       std::span<const std::uint32_t> source_indices);

}  // namespace orvel
