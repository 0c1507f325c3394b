#include "tpaint-accel/islands.h"

#include <cstdint>

#include "emesh-uv/topology_mesh.h"

namespace orvel {
namespace {

// Flood fill over faces; `cross_seams` false stops at UV seams. A face takes its label when it
// is first reached, which also marks it.
std::vector<std::uint32_t> label_faces(const HalfedgeMesh& m, bool cross_seams) {
  const std::size_t face_count = m.face_count();
  std::vector<std::uint32_t> label(face_count, kNoHandle);
  std::vector<std::uint32_t> stack;
  std::uint32_t next_id = 0;
  for (std::uint32_t f = 0; f < face_count; ++f) {
    if (label[f] != kNoHandle) continue;
    const std::uint32_t id = next_id++;
    label[f] = id;
    stack.push_back(f);
    while (!stack.empty()) {
      const std::uint32_t g = stack.back();
      stack.pop_back();
      const auto visit = [&](std::uint32_t h) {
        if (!cross_seams && m.seams[HalfedgeMesh::edge(h)] != 0) return;
        const std::uint32_t other = m.face(HalfedgeMesh::twin(h));
        if (other >= face_count || label[other] != kNoHandle) return;  // none is past every face
        label[other] = id;
        stack.push_back(other);
      };
      if (const auto triangle = triangle_halfedges(m, g)) {
        for (std::uint32_t h : *triangle) visit(h);
      } else {
        for (std::uint32_t h : collect_halfedge_loop(m, m.face_halfedge(g), m.face_halfedge(g), true))
          visit(h);
      }
    }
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
