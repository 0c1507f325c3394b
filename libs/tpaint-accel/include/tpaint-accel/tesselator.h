#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mathlib/vec.h"

namespace orvel {

// Largest UV area, in a layout whose bounding box is scaled to the unit square, that a
// query triangle may keep.
inline constexpr float kQueryMaxNormalizedArea = 1.0f / 32768.0f;

// Splitting stops once this many triangles exist, so that layouts whose triangles each
// cover the whole UV square (overlapping, box-mapped UVs) cannot exhaust memory.
inline constexpr std::size_t kQuerySubdivisionBudget = std::size_t{1} << 21;

// A triangle list split in UV space: three unshared positions and UVs per triangle, and
// the source triangle of each.
struct SubdividedTriangles {
  std::vector<Vec3> positions;
  std::vector<Vec2> uvs;
  std::vector<std::uint32_t> triangle_map;
  bool budget_reached = false;

  std::size_t triangle_count() const { return triangle_map.size(); }
};

// Splits every triangle (positions read through `indices`, `corner_uvs` three per
// triangle, `triangle_map` one per triangle) at the midpoint of its longest edge until its
// normalised UV area is at most kQueryMaxNormalizedArea, or not a number. Once `budget`
// triangles exist the remaining ones are kept as they are and `budget_reached` is set.
// Missing positions, UVs or map entries read as zero (or as no source triangle).
SubdividedTriangles subdivide_uv_triangles(std::span<const Vec3> positions,
                                           std::span<const std::uint32_t> indices,
                                           std::span<const Vec2> corner_uvs,
                                           std::span<const std::uint32_t> triangle_map,
                                           std::size_t budget = kQuerySubdivisionBudget);

}  // namespace orvel
