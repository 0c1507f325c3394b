#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "emesh/halfedge_mesh.h"
#include "emesh/mesh_connectivity.h"

// Any triangle list (indices past the vertices, repeated corners, many uses of one edge), split
// by fans and added triangle by triangle, keeps every link of the half-edge structure: loops
// close, faces keep their three halfedges and each directed edge is found where it is.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel;
  if (size < 1) return 0;
  const uint32_t vertices = 1 + data[0] % 24;
  std::vector<uint32_t> indices;
  for (size_t i = 1; i < size; ++i) indices.push_back(data[i] % (vertices + 1));
  const uint64_t triangles = indices.size() / 3;
  auto split = validate_mesh_connectivity(vertices, triangles * 3, triangles, indices);
  if (!split) std::abort();

  HalfedgeMesh m;
  for (size_t v = 0; v < vertices + split->duplicated_vertices.size(); ++v) m.add_vertex();
  // Half the inputs go in unsplit, so the checks also meet vertices with several fans.
  const bool use_split = data[0] & 0x80;
  for (uint64_t t = 0; t < triangles; ++t) {
    const uint32_t* c = use_split ? split->corner_vertices.data() + 3 * t : indices.data() + 3 * t;
    HalfedgeTopology before;
    const bool check_unchanged = t % 8 == 0;
    if (check_unchanged) before = m.topology;
    auto face = m.add_triangle(c[0], c[1], c[2]);
    if (!face && check_unchanged && !(m.topology == before)) std::abort();
  }
  for (uint32_t h = 0; h < m.halfedge_count(); ++h) {
    if (m.prev(m.next(h)) != h || m.face(m.next(h)) != m.face(h)) std::abort();
    if (m.from(m.next(h)) != m.to(h) || m.find_halfedge(m.from(h), m.to(h)) != h) std::abort();
  }
  for (uint32_t f = 0; f < m.face_count(); ++f)
    if (collect_halfedge_loop(m, m.face_halfedge(f), m.face_halfedge(f), true).size() != 3)
      std::abort();
  return 0;
}
