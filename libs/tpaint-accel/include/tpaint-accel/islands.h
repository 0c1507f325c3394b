#pragma once

#include <cstddef>
#include <vector>

#include "core/model/surface_runtime.h"
#include "emesh-uv/topology_mesh.h"

namespace orvel {

// Per source triangle, its UV island (faces joined without crossing a UV seam) and its mesh
// component (faces joined across any shared edge), both numbered over the topology's faces in
// order of their lowest face. A triangle without a face gets F + t for both, F the face count.
std::vector<model::TriangleIsland> compute_triangle_islands(const TopologyMesh& topology,
                                                            std::size_t triangle_count);

}  // namespace orvel
