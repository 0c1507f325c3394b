#include "tpaint-accel/islands.h"

#include <algorithm>
#include <cstdint>

#include "base/huge_pages.h"
#include "emesh-uv/topology_mesh.h"

namespace orvel {
namespace {

// Faces joined across every edge with a face on both sides (`cross_seams` false: not across UV
// seams), numbered in the order of each group's first face. A union-find over the edge array in
// order, whose roots are each group's smallest face, instead of a walk from face to face.
std::vector<std::uint32_t> label_faces(const HalfedgeMesh& m, bool cross_seams) {
  const std::size_t face_count = m.face_count();
  std::vector<std::uint32_t> parent;
  reserve_fresh(parent, face_count);
  for (std::size_t f = 0; f < face_count; ++f) parent.push_back(static_cast<std::uint32_t>(f));
  const auto find = [&](std::uint32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  };
  for (std::uint32_t e = 0; e < m.edge_count(); ++e) {
    if (!cross_seams && m.seams[e] != 0) continue;
    const std::uint32_t a = m.face(2 * e), b = m.face(2 * e + 1);
    if (a >= face_count || b >= face_count) continue;  // a boundary edge
    const std::uint32_t ra = find(a), rb = find(b);
    if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
  }
  // A face before its group's others is the group's root: it takes the next number, the others
  // the number their root took.
  std::vector<std::uint32_t> label;
  reserve_fresh(label, face_count);
  std::uint32_t next_id = 0;
  for (std::uint32_t f = 0; f < face_count; ++f) {
    const std::uint32_t root = find(f);
    label.push_back(root == f ? next_id++ : label[root]);
  }
  return label;
}

}  // namespace

std::vector<TriangleIsland> compute_triangle_islands(const TopologyMesh& topology,
                                                            std::size_t triangle_count) {
  const HalfedgeMesh& m = topology.mesh;
  const auto face_count = static_cast<std::uint32_t>(m.face_count());
  std::vector<TriangleIsland> out(triangle_count);
  for (std::size_t t = 0; t < triangle_count; ++t) {
    const auto unique = static_cast<std::uint32_t>(face_count + t);
    out[t] = {unique, unique};
  }
  const std::vector<std::uint32_t> components = label_faces(m, true);
  const std::vector<std::uint32_t> charts = label_faces(m, false);
  for (std::uint32_t f = 0; f < face_count && f < topology.face_source_triangles.size(); ++f) {
    const std::uint32_t s = topology.face_source_triangles[f];
    if (s < triangle_count) out[s] = {charts[f], components[f]};
  }
  return out;
}

}  // namespace orvel
