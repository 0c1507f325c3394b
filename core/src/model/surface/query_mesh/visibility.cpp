/*
 * Copies the triangles whose source triangle is visible into new arrays, in their old order, each
 * with three corners of its own.
 */
#include <algorithm>

#include "base/huge_pages.h"
#include "core/model/query_mesh.h"

namespace orvel::model {

VisibleQueryTriangles drop_hidden_triangles(std::span<const Vec3> positions,
                                            std::span<const Vec2> uvs,
                                            std::span<const std::uint32_t> triangle_map,
                                            std::span<const TriangleState> states) {
  // The shortest array sets the count, so an incomplete last triangle is left out.
  const std::size_t n = std::min({triangle_map.size(), positions.size() / 3, uvs.size() / 3});
  auto shown = [&](std::size_t t) {
    const std::uint32_t s = triangle_map[t];
    // A source index that has no state counts as hidden.
    return s < states.size() && states[s].visible != 0;
  };
  // Counting first lets each output array be reserved once, at its final size.
  std::size_t kept = 0;
  for (std::size_t t = 0; t < n; ++t) kept += shown(t) ? 1 : 0;

  VisibleQueryTriangles out;
  reserve_fresh(out.positions, kept * 3);
  reserve_fresh(out.indices, kept * 3);
  reserve_fresh(out.uvs, kept * 3);
  reserve_fresh(out.triangle_map, kept);
  for (std::size_t t = 0; t < n; ++t) {
    if (!shown(t)) continue;
    for (std::size_t k = 0; k < 3; ++k) {
      // Taken before the position is added, so it is the index that position is about to get.
      out.indices.push_back(static_cast<std::uint32_t>(out.positions.size()));
      out.positions.push_back(positions[3 * t + k]);
      out.uvs.push_back(uvs[3 * t + k]);
    }
    out.triangle_map.push_back(triangle_map[t]);
  }
  return out;
}

}  // namespace orvel::model
