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

// The pieces a subdivision may make in all: at least 2^21, and 8 per input triangle above
// that, so that layouts whose triangles each cover the whole UV square (overlapping,
// box-mapped UVs) cannot exhaust memory while large surfaces still get room.
inline constexpr std::size_t kQuerySubdivisionMinBudget = std::size_t{1} << 21;
inline constexpr std::size_t kQueryPiecesPerTriangle = 8;
std::size_t query_subdivision_budget(std::size_t triangle_count);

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
// normalised UV area is at most kQueryMaxNormalizedArea, or not a number. The budget of
// pieces is shared out by UV area: each triangle may become about budget x its area / the
// total area pieces (at least one); a triangle that would need more is split evenly into
// coarser pieces instead, and `budget_reached` is set. Missing positions, UVs or map entries
// read as zero (or as no source triangle).
SubdividedTriangles subdivide_uv_triangles(std::span<const Vec3> positions,
                                           std::span<const std::uint32_t> indices,
                                           std::span<const Vec2> corner_uvs,
                                           std::span<const std::uint32_t> triangle_map,
                                           std::size_t budget);
// The same with query_subdivision_budget of the triangle count.
SubdividedTriangles subdivide_uv_triangles(std::span<const Vec3> positions,
                                           std::span<const std::uint32_t> indices,
                                           std::span<const Vec2> corner_uvs,
                                           std::span<const std::uint32_t> triangle_map);

}  // namespace orvel
