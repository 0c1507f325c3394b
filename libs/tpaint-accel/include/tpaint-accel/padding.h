#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emesh-uv/topology_mesh.h"
#include "mathlib/vec.h"

namespace orvel {

// A surface's triangles with the padding band added outside every UV boundary.
struct PaddedGeometry {
  std::vector<Vec3> positions;              // topology vertices, then the added ones
  std::vector<std::uint32_t> indices;       // three per triangle
  std::vector<Vec2> uvs;                    // per corner, in index order
  std::vector<std::uint32_t> triangle_map;  // per triangle: its source triangle
  std::vector<Vec2> outline;  // pairs of points, one segment of the outer outline each
};

// Grows a band `width` UV units wide outside every UV seam and open border of `topology`,
// each band triangle mapped to the source triangle beside its boundary edge. Nothing (after a
// line on standard error, for the failures that have one) when the band cannot be built;
// the caller then goes on without padding.
std::optional<PaddedGeometry> build_padded_geometry(const TopologyMesh& topology, float width);

}  // namespace orvel
