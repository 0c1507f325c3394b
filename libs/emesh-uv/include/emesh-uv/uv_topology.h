#pragma once

#include <cstdint>
#include <vector>

#include "emesh/halfedge_mesh.h"

namespace orvel {

// A run of consecutive corners around one vertex not separated by a seam or a boundary gap.
struct UvVertex {
  uint32_t representative;  // the run's first corner (a halfedge pointing to the vertex)
  uint32_t corner_count;
  bool operator==(const UvVertex&) const = default;
};

struct UvVertexRange {
  uint32_t first;
  uint32_t count;
  bool operator==(const UvVertexRange&) const = default;
};

// The grouping of the corners around each vertex into UV vertices.
struct UvTopology {
  std::vector<UvVertex> uv_vertices;
  std::vector<UvVertexRange> vertex_uv_ranges;  // per vertex, consecutive in uv_vertices
  std::vector<uint32_t> corner_uv_vertex;       // per halfedge; 0 for boundary halfedges
};

// Walks around every vertex and cuts its corners into UV vertices at seam edges and at gaps.
UvTopology compute_uv_topology(const HalfedgeMesh& mesh);

}  // namespace orvel
