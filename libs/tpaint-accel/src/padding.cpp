#include "tpaint-accel/padding.h"

#include <array>
#include <cmath>
#include <span>

#include "base/console.h"
#include "base/huge_pages.h"
#include "emesh-uv/uv_topology.h"
#include "tpaint-accel/uv.h"

namespace orvel {
namespace {

// The UV layout as a mesh of its own: one vertex per UV vertex, the topology's faces in order.
struct UvMesh {
  HalfedgeMesh mesh;
  std::vector<Vec2> positions;  // per UV vertex
};

struct PaddingEdgeRecord {
  Vec2 uv_from;
  Vec2 uv_to;
  std::uint32_t corner;  // representative corner of the target UV vertex (expanded mesh)
  std::uint32_t source_triangle;
};

struct OuterVertex {
  std::uint32_t id;
  Vec2 uv;
};

struct PaddingVertex {
  bool valid = false;
  std::vector<OuterVertex> outer;
  Vec2 boundary_uv;
  std::uint32_t duplicate = kNoHandle;
  std::uint32_t source_triangle = kNoHandle;
};

// The most band vertices one boundary corner adds: its duplicate and the samples of a fan
// (at most 14: see subdivide_corner_fan).
constexpr std::size_t kMaxBandVerticesPerCorner = 15;

void log_line(std::string_view text) { write_stderr(text); }

std::vector<std::uint32_t> face_ring(const HalfedgeMesh& m, std::uint32_t f) {
  return collect_halfedge_loop(m, m.face_halfedge(f), m.face_halfedge(f), true);
}

bool valid_topology(const HalfedgeMesh& m, const UvTopology& t) {
  return t.corner_uv_vertex.size() == m.halfedge_count() &&
         t.vertex_uv_ranges.size() == m.vertex_count();
}

std::optional<UvMesh> build_uv_mesh(const HalfedgeMesh& m, const UvTopology& t) {
  UvMesh uv;
  uv.mesh = HalfedgeMesh::connectivity_only();  // only its connectivity is read
  uv.mesh.reserve(t.uv_vertices.size(), m.face_count());  // sized once: regrowing copies every array
  reserve_fresh(uv.positions, t.uv_vertices.size());
  for (const UvVertex& v : t.uv_vertices) {
    if (v.representative >= m.halfedge_count()) return std::nullopt;
    uv.mesh.add_vertex();
    uv.positions.push_back(m.uvs[v.representative]);
  }
  for (std::uint32_t f = 0; f < m.face_count(); ++f) {
    const auto ring = triangle_halfedges(m, f);
    if (!ring) return std::nullopt;
    std::uint32_t vs[3];
    for (int k = 0; k < 3; ++k) {
      vs[k] = t.corner_uv_vertex[(*ring)[k]];
      if (vs[k] >= t.uv_vertices.size()) return std::nullopt;
    }
    const auto added = uv.mesh.add_triangle(vs[0], vs[1], vs[2]);
    if (!added.ok() || *added != f) return std::nullopt;
  }
  return uv;
}

// The orientation sign of a face of the expanded mesh, from the UVs of its corners.
float face_orientation_sign(const HalfedgeMesh& m, std::uint32_t f) {
  std::vector<Vec2> uvs;
  for (std::uint32_t h : face_ring(m, f)) uvs.push_back(m.uvs[h]);
  return padding_orientation_sign(uvs);
}

Vec3 face_lift(const HalfedgeMesh& m, const std::vector<Vec3>& positions, std::uint32_t corner) {
  const Vec3 fallback{0, 0, 0.01f};
  const std::uint32_t f = m.face(corner);
  if (f == kNoHandle) return fallback;
  std::array<std::uint32_t, 3> first3;
  if (const auto triangle = triangle_halfedges(m, f)) {
    first3 = *triangle;  // the usual face, read without allocating
  } else {
    const auto ring = face_ring(m, f);
    if (ring.size() < 3) return fallback;
    first3 = {ring[0], ring[1], ring[2]};
  }
  const std::uint32_t a = m.to(first3[0]), b = m.to(first3[1]), c = m.to(first3[2]);
  if (a >= positions.size() || b >= positions.size() || c >= positions.size()) return fallback;
  const Vec3 n = (positions[b] - positions[a]).cross(positions[c] - positions[a]);
  const float len2 = n.length_squared();
  if (!(len2 > 1e-10f)) return fallback;
  return n * (0.01f / std::sqrt(len2));
}

}  // namespace

std::optional<PaddedGeometry> build_padded_geometry(const TopologyMesh& topology, float width) {
  const HalfedgeMesh& topo = topology.mesh;
  const UvTopology uv_topology = compute_uv_topology(topo);
  if (!valid_topology(topo, uv_topology)) {
    log_line("[compute_expand_geometry] Failed to get UV topology\n");
    return std::nullopt;
  }
  const std::optional<UvMesh> uv_mesh = build_uv_mesh(topo, uv_topology);
  if (!uv_mesh) {
    log_line("[compute_expand_geometry] Failed to create UV mesh\n");
    return std::nullopt;
  }
  const HalfedgeMesh& uvm = uv_mesh->mesh;

  // The expanded mesh is the topology mesh and a band around its UV islands: a few vertices and
  // triangles per boundary edge of the UV mesh. The band joins only vertices of its own, so it is
  // built as a mesh of its own (handles offset by the topology mesh's vertex and face counts)
  // rather than in a copy of the whole topology mesh.
  std::size_t boundary = 0;
  for (std::uint32_t h = 0; h < uvm.halfedge_count(); ++h) boundary += uvm.halfedge_is_boundary(h);
  HalfedgeMesh band = HalfedgeMesh::without_corner_frames();
  band.reserve(4 * boundary, 4 * boundary);
  const auto base_vertices = static_cast<std::uint32_t>(topo.vertex_count());
  const auto base_faces = static_cast<std::uint32_t>(topo.face_count());
  const auto add_band_vertex = [&] { return base_vertices + band.add_vertex(); };
  const auto add_band_triangle = [&](std::uint32_t a, std::uint32_t b,
                                     std::uint32_t c) -> Result<std::uint32_t, TopologyError> {
    auto added = band.add_triangle(a - base_vertices, b - base_vertices, c - base_vertices);
    if (!added) return Err{added.error()};
    return base_faces + *added;
  };
  // Room for the band from the start (a boundary corner adds a duplicate and at most
  // kMaxBandVerticesPerCorner - 1 outer vertices): growing would copy every position again.
  std::vector<Vec3> positions;
  reserve_claimed(positions, topo.vertex_count() + kMaxBandVerticesPerCorner * boundary);
  positions.assign(topology.positions.begin(), topology.positions.end());
  positions.resize(topo.vertex_count());
  std::vector<std::uint32_t> triangle_map;
  reserve_claimed(triangle_map, topo.face_count() + 4 * boundary);  // with the band's
  for (std::uint32_t f = 0; f < topo.face_count(); ++f) {
    if (f >= topology.face_source_triangles.size() ||
        topology.face_source_triangles[f] == kNoHandle)
      return std::nullopt;
    triangle_map.push_back(topology.face_source_triangles[f]);
  }

  PaddedGeometry out;
  std::vector<bool> visited(uvm.edge_count(), false);
  const std::size_t loop_limit = uvm.halfedge_count() + 1;
  for (std::uint32_t e = 0; e < uvm.edge_count(); ++e) {
    const std::uint32_t h0 = 2 * e;
    if (visited[e] || (!uvm.halfedge_is_boundary(h0) && !uvm.halfedge_is_boundary(h0 + 1)))
      continue;
    const std::uint32_t start = uvm.halfedge_is_boundary(h0) ? h0 : h0 + 1;

    // Walk the boundary loop.
    std::vector<PaddingEdgeRecord> records;
    std::uint32_t h = start;
    std::size_t steps = 0;
    do {
      visited[HalfedgeMesh::edge(h)] = true;
      const std::uint32_t n = uvm.next(h);
      if (n == kNoHandle) return std::nullopt;
      const std::uint32_t beside = uvm.face(HalfedgeMesh::twin(n));
      if (beside == kNoHandle) {
        log_line("[compute_expand_geometry] Failed to resolve source face for seam\n");
        return std::nullopt;
      }
      if (beside >= topology.face_source_triangles.size() ||
          topology.face_source_triangles[beside] == kNoHandle)
        return std::nullopt;
      const std::uint32_t from = uvm.from(h), to = uvm.to(h);
      if (from >= uv_mesh->positions.size() || to >= uv_mesh->positions.size()) return std::nullopt;
      const std::uint32_t corner = uv_topology.uv_vertices[to].representative;
      if (corner == kNoHandle) return std::nullopt;
      records.push_back({uv_mesh->positions[from], uv_mesh->positions[to], corner,
                         topology.face_source_triangles[beside]});
      h = n;
    } while (h != start && ++steps < loop_limit);
    if (h != start) return std::nullopt;  // the boundary links do not close
    const std::size_t m = records.size();

    // Orientation of the island beside the loop, so that normals point away from it.
    float sign = -1.0f;
    // (A representative corner is a halfedge of the topology mesh: the band never holds one.)
    if (m > 0 && records[0].corner < topo.halfedge_count()) {
      std::uint32_t f = topo.face(records[0].corner);
      if (f == kNoHandle) f = topo.face(HalfedgeMesh::twin(records[0].corner));
      if (f != kNoHandle) sign = face_orientation_sign(topo, f);
    }

    std::vector<Vec2> normals(m);
    for (std::size_t k = 0; k < m; ++k)
      normals[k] = padding_edge_normal(records[k].uv_from, records[k].uv_to, sign);

    std::vector<PaddingVertex> verts(m);
    for (std::size_t k = 0; k < m; ++k) {
      const PaddingEdgeRecord& r = records[k];
      const PaddingCorner corner = classify_padding_corner(normals[k], normals[(k + 1) % m]);
      if (r.corner >= topo.halfedge_count()) continue;
      const std::uint32_t bv = topo.to(r.corner);
      if (bv >= positions.size()) continue;
      const Vec3 p = positions[bv];
      const Vec3 lift = face_lift(topo, positions, r.corner);
      const Vec2 q = r.uv_to;

      PaddingVertex& pv = verts[k];
      pv.valid = true;
      pv.boundary_uv = q;
      pv.source_triangle = r.source_triangle;
      pv.duplicate = add_band_vertex();
      positions.push_back(p);
      auto add_outer = [&](Vec2 dir) {
        const Vec2 uv{q.x + dir.x * width, q.y + dir.y * width};
        pv.outer.push_back({add_band_vertex(), uv});
        positions.push_back(p + lift);
      };
      if (corner.kind == PaddingCornerKind::Miter) {
        add_outer(corner.offset);
      } else {
        for (const FanSample& s : subdivide_corner_fan(q, corner.normal_in, corner.normal_out))
          add_outer(s.direction);
      }
    }

    // Sets the corner UVs of a new face: duplicates carry the boundary UV, outer vertices their
    // own.
    auto set_face_uvs = [&](std::uint32_t face,
                            std::initializer_list<std::pair<std::uint32_t, Vec2>> vs) {
      const auto set = [&](std::uint32_t fh) {
        for (const auto& [v, uv] : vs)
          if (base_vertices + band.to(fh) == v) band.uvs[fh] = uv;
      };
      if (const auto triangle = triangle_halfedges(band, face - base_faces)) {
        for (std::uint32_t fh : *triangle) set(fh);
      } else {
        for (std::uint32_t fh : face_ring(band, face - base_faces)) set(fh);
      }
    };
    for (std::size_t k = 0; k < m; ++k) {
      const std::size_t j = (k + 1) % m;
      const PaddingVertex& a = verts[k];
      const PaddingVertex& b = verts[j];
      if (!a.valid || !b.valid || a.outer.empty() || b.outer.empty()) continue;
      const std::uint32_t src = records[k].source_triangle;

      for (std::size_t i = 0; i + 1 < a.outer.size(); ++i) {
        const auto added = add_band_triangle(a.duplicate, a.outer[i].id, a.outer[i + 1].id);
        if (!added.ok()) {
          write_stderr(fmt::format("[compute_expand_geometry] Fan triangle failed: {}\n",
                                   topology_error_name(added.error())));
          continue;
        }
        set_face_uvs(*added, {{a.duplicate, a.boundary_uv},
                              {a.outer[i].id, a.outer[i].uv},
                              {a.outer[i + 1].id, a.outer[i + 1].uv}});
        out.outline.push_back(a.outer[i].uv);
        out.outline.push_back(a.outer[i + 1].uv);
        if (!append_triangle_map_entry(triangle_map, *added, src)) return std::nullopt;
      }

      const auto tri1 = add_band_triangle(b.duplicate, a.duplicate, b.outer[0].id);
      if (!tri1.ok()) {
        write_stderr(fmt::format("[compute_expand_geometry] Quad tri1 failed: {}\n",
                                 topology_error_name(tri1.error())));
      } else {
        set_face_uvs(*tri1, {{b.duplicate, b.boundary_uv},
                             {a.duplicate, a.boundary_uv},
                             {b.outer[0].id, b.outer[0].uv}});
        if (!append_triangle_map_entry(triangle_map, *tri1, src)) return std::nullopt;
      }

      const OuterVertex& last = a.outer.back();
      const auto tri2 = add_band_triangle(a.duplicate, last.id, b.outer[0].id);
      if (!tri2.ok()) {
        write_stderr(fmt::format("[compute_expand_geometry] Quad tri2 failed: {}\n",
                                 topology_error_name(tri2.error())));
      } else {
        set_face_uvs(
            *tri2,
            {{a.duplicate, a.boundary_uv}, {last.id, last.uv}, {b.outer[0].id, b.outer[0].uv}});
        out.outline.push_back(last.uv);
        out.outline.push_back(b.outer[0].uv);
        if (!append_triangle_map_entry(triangle_map, *tri2, src)) return std::nullopt;
      }
    }
  }

  // The expanded mesh as a triangle list.
  out.positions = std::move(positions);
  const std::size_t faces = topo.face_count() + band.face_count();
  reserve_fresh(out.indices, faces * 3);
  reserve_fresh(out.uvs, faces * 3);
  const auto emit_faces = [&](const HalfedgeMesh& mesh, std::uint32_t first_vertex) {
    const auto emit = [&](std::uint32_t fh) {
      out.indices.push_back(first_vertex + mesh.to(fh));
      out.uvs.push_back(mesh.uvs[fh]);
    };
    for (std::uint32_t f = 0; f < mesh.face_count(); ++f) {
      if (const auto triangle = triangle_halfedges(mesh, f)) {
        for (std::uint32_t fh : *triangle) emit(fh);
      } else {
        for (std::uint32_t fh : face_ring(mesh, f)) emit(fh);
      }
    }
  };
  emit_faces(topo, 0);
  emit_faces(band, base_vertices);
  out.triangle_map = std::move(triangle_map);
  return out;
}

}  // namespace orvel
