#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvel {

struct TopologyMesh;

// Per source triangle: its UV island and its mesh component.
struct TriangleIsland {
  std::uint32_t chart = 0;
  std::uint32_t component = 0;
  friend bool operator==(const TriangleIsland&, const TriangleIsland&) = default;
};

// Per source triangle, its UV island (faces joined without crossing a UV seam) and its mesh
// component (faces joined across any shared edge), both numbered over the topology's faces in
// order of their lowest face. A triangle without a face gets F + t for both, F the face count.
std::vector<TriangleIsland> compute_triangle_islands(const TopologyMesh& topology,
                                                     std::size_t triangle_count);

}  // namespace orvel
