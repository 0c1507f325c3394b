#include "emesh-uv/uv_topology.h"

#include "base/huge_pages.h"

namespace orvel {

UvTopology compute_uv_topology(const HalfedgeMesh& mesh) {
  UvTopology out;
  // Each vertex has a range, and a UV vertex holds at least one face corner: both counts are
  // bounds known up front, so neither array regrows (each regrowth copies it and faults its
  // pages anew).
  reserve_fresh(out.vertex_uv_ranges, mesh.vertex_count());
  reserve_claimed(out.uv_vertices, 3 * mesh.face_count());
  reserve_fresh(out.corner_uv_vertex, mesh.halfedge_count());
  out.corner_uv_vertex.assign(mesh.halfedge_count(), 0);
  const size_t limit = mesh.halfedge_count() + 1;
  auto step = [&](uint32_t h) { return HalfedgeMesh::twin(mesh.next(h)); };
  auto is_seam = [&](uint32_t h) { return mesh.seams[HalfedgeMesh::edge(h)] != 0; };

  for (uint32_t v = 0; v < mesh.vertex_count(); ++v) {
    const uint32_t first = static_cast<uint32_t>(out.uv_vertices.size());
    const uint32_t out_h = mesh.outgoing(v);
    if (out_h == kNoHandle) {
      out.vertex_uv_ranges.push_back({first, 0});
      continue;
    }
    // Start after a gap or at a seam, so that no UV vertex wraps around the start.
    const uint32_t around = HalfedgeMesh::twin(out_h);
    uint32_t start = around;
    {
      uint32_t h = around;
      size_t steps = 0;
      do {
        if (mesh.halfedge_is_boundary(mesh.prev(HalfedgeMesh::twin(h))) || is_seam(h)) {
          start = h;
          break;
        }
        h = step(h);
      } while (h != around && ++steps < limit);
    }

    uint32_t run_first = kNoHandle, run_count = 0;
    auto close = [&] {
      if (run_count > 0) out.uv_vertices.push_back({run_first, run_count});
      run_count = 0;
    };
    uint32_t h = start;
    size_t steps = 0;
    do {
      if (mesh.halfedge_is_boundary(h)) {
        close();
      } else {
        if (is_seam(h) && run_count > 0) close();
        if (run_count == 0) run_first = h;
        out.corner_uv_vertex[h] = static_cast<uint32_t>(out.uv_vertices.size());
        ++run_count;
      }
      h = step(h);
    } while (h != start && ++steps < limit);
    close();
    out.vertex_uv_ranges.push_back({first, static_cast<uint32_t>(out.uv_vertices.size()) - first});
  }
  return out;
}

}  // namespace orvel
