/*
 * Derives a surface's runtime geometry from its source mesh: wire indices, triangle islands and a
 * subdivided query mesh with its BVH and barycentrics. Three dirty flags in the runtime decide
 * what compute_expand_geometry makes again, and it clears them at the end. It passes either padded
 * or plain triangles to build_query_geometry, which subdivides them, drops the hidden ones and
 * derives the rest. GPU resources are dropped along the way so that none outlive the data they
 * were made from.
 */
#include "core/model/expand_geometry.h"

#include <algorithm>
#include <optional>
#include <vector>

#include <tbb/parallel_invoke.h>

#include "base/console.h"
#include "base/huge_pages.h"
#include "core/model/query_mesh.h"
#include "mathlib/bvh.h"
#include "tpaint-accel/barycentric.h"
#include "tpaint-accel/islands.h"
#include "tpaint-accel/padding.h"
#include "tpaint-accel/tesselator.h"

namespace orvel::model {
namespace {

// In UV units, for a surface with no texture set or with one whose reference resolution has a zero
// side.
constexpr float kDefaultPaddingWidth = 1.0f / 1024.0f;

std::vector<Vec3> to_vec3(const SharedArray<Vec3f>& a) {
  std::vector<Vec3> out;
  out.reserve(a.size());
  for (const auto& p : a) out.push_back({p[0], p[1], p[2]});
  return out;
}

std::vector<Vec2> to_vec2(const SharedArray<Vec2f>& a) {
  std::vector<Vec2> out;
  out.reserve(a.size());
  for (const auto& p : a) out.push_back({p[0], p[1]});
  return out;
}

// True when every piece's source triangle is visible (the usual case): then nothing is dropped.
bool all_shown(const SubdividedTriangles& pieces, std::span<const TriangleState> states) {
  const std::size_t n = pieces.triangle_map.size();
  // take_all numbers the corners in order, which fits the map only with exactly three corners per
  // triangle. Arrays of other lengths go to drop_hidden_triangles, which stops at the shortest.
  if (pieces.positions.size() != 3 * n || pieces.uvs.size() != 3 * n) return false;
  for (const std::uint32_t s : pieces.triangle_map)
    if (s >= states.size() || states[s].visible == 0) return false;
  return true;
}

// The pieces as they are, with their corners numbered in order: what dropping nothing gives,
// without copying the arrays.
VisibleQueryTriangles take_all(SubdividedTriangles pieces) {
  VisibleQueryTriangles out;
  reserve_fresh(out.indices, pieces.positions.size());
  for (std::size_t i = 0; i < pieces.positions.size(); ++i) out.indices.push_back(static_cast<std::uint32_t>(i));
  out.positions = std::move(pieces.positions);
  out.uvs = std::move(pieces.uvs);
  out.triangle_map = std::move(pieces.triangle_map);
  return out;
}

}  // namespace

TriangleMeshView triangle_mesh_view(const TriangleMesh& m) {
  return {m.positions.span(), m.indices.span(), m.uvs.span(), m.normals.span(), m.tangents.span()};
}

TriangleMesh triangle_mesh_from_arrays(TriangleArrays a) {
  TriangleMesh m;
  m.positions = SharedArray<Vec3f>(std::move(a.positions));
  m.indices = SharedArray<std::uint32_t>(std::move(a.indices));
  m.uvs = SharedArray<Vec2f>(std::move(a.uvs));
  m.normals = SharedArray<Vec3f>(std::move(a.normals));
  m.tangents = SharedArray<Vec4f>(std::move(a.tangents));
  return m;
}

float padding_width(const TextureSet* set) {
  if (set == nullptr) return kDefaultPaddingWidth;
  const auto [w, h] = set->reference_resolution;
  if (w == 0 || h == 0) return kDefaultPaddingWidth;
  // Turns texels into UV units by the shorter side: 4 texels at 2048 x 1024 give 4 / 1024, about
  // 0.0039, which spans 8 texels along the longer side.
  return static_cast<float>(set->padding) / static_cast<float>(std::min(w, h));
}

ExpandedGeometry build_query_geometry(std::span<const Vec3> positions,
                                             std::span<const std::uint32_t> indices,
                                             std::span<const Vec2> corner_uvs,
                                             std::span<const std::uint32_t> triangle_map,
                                             std::span<const TriangleState> states,
                                             const TriangleMesh& source) {
  SubdividedTriangles pieces =
      subdivide_uv_triangles(positions, indices, corner_uvs, triangle_map);
  // Reaching the budget is reported but is no failure: the coarser pieces are used like any
  // others.
  if (pieces.budget_reached) {
    write_stderr(fmt::format(
        "[compute_expand_geometry] Query mesh subdivision budget reached at {} triangles; the "
        "largest stay coarser\n",
        pieces.triangle_count()));
  }
  // Visibility belongs to source triangles, so each piece looks its own up through the map.
  // take_all empties the pieces, so nothing after this may read them.
  VisibleQueryTriangles shown = all_shown(pieces, states)
                                    ? take_all(std::move(pieces))
                                    : drop_hidden_triangles(pieces.positions, pieces.uvs, pieces.triangle_map, states);

  BvhArrays bvh;
  std::vector<Vec2> barycentrics;
  // Both tasks only read the shown triangles and each writes its own result, so they need no lock.
  // The arrays may be moved out only after both have finished.
  tbb::parallel_invoke([&] { bvh = Bvh::build(shown.positions, shown.indices, {8, false}); },
                       [&] {
                         const std::vector<Vec3> source_positions = to_vec3(source.positions);
                         barycentrics = compute_barycentrics(shown.positions, shown.indices, shown.triangle_map,
                                                             source_positions, source.indices.span());
                       });

  ExpandedGeometry g;
  g.query_positions = SharedArray<Vec3>(std::move(shown.positions));
  g.query_indices = SharedArray<std::uint32_t>(std::move(shown.indices));
  g.bvh_nodes = SharedArray<BvhNode>(std::move(bvh.nodes));
  g.bvh_leaf_entries = SharedArray<std::uint32_t>(std::move(bvh.leaf_entries));
  g.triangle_map = SharedArray<std::uint32_t>(std::move(shown.triangle_map));
  g.barycentrics = SharedArray<Vec2>(std::move(barycentrics));
  // Assigned from the fields filled above, since the arrays in shown have already been moved from.
  g.mesh_positions = g.query_positions;
  g.mesh_indices = g.query_indices;
  g.query_uvs = SharedArray<Vec2>(std::move(shown.uvs));
  return g;
}

void compute_expand_geometry(LiveMeshSurface& surface,
                             std::span<const TextureSet> texture_sets,
                             bool padding_enabled) {
  MeshSurface& record = surface.record;
  SurfaceRuntime& rt = surface.runtime;

  // An index past the end of the sets is treated like no texture set at all.
  const TextureSet* set = nullptr;
  if (record.texture_set_idx && *record.texture_set_idx < texture_sets.size())
    set = &texture_sets[*record.texture_set_idx];
  // A surface without a texture set is still padded, at the default width; a set whose padding is
  // 0 turns it off.
  const bool padding = padding_enabled && (set == nullptr || set->padding != 0);
  const float width = padding_width(set);

  // The topology is read for its connectivity, uvs and seams only: no corner frames. The steps
  // that only read it (or only the source) run side by side.
  const TriangleMesh& src = record.source_mesh;
  std::optional<TopologyMesh> topology;
  const bool rebuild_padding = rt.expanded_dirty && padding;
  std::optional<PaddedGeometry> padded;
  if (rt.source_dirty) {
    tbb::parallel_invoke(
        [&] { topology = build_topology_mesh(triangle_mesh_view(src), false); },
        [&] {
          rt.wire_indices = SharedArray<std::uint32_t>(compute_wire_indices(src.indices.span()));
          rt.uv_wire_indices = SharedArray<std::uint32_t>(compute_uv_wire_indices(src.triangle_count()));
        });
    // Starts only after the first pair has finished, because both of these tasks read the
    // completed topology.
    tbb::parallel_invoke(
        [&] {
          rt.triangle_islands =
              SharedArray<TriangleIsland>(compute_triangle_islands(*topology, src.triangle_count()));
        },
        [&] {
          if (rebuild_padding) padded = build_padded_geometry(*topology, width);
        });
    rt.render_tangents = src.tangents;
    invalidate_gpu_resources(surface);
  } else if (rebuild_padding) {
    // The source has not changed, so the islands and wire indices stay, and the topology is built
    // for the padding alone.
    topology = build_topology_mesh(triangle_mesh_view(src), false);
    padded = build_padded_geometry(*topology, width);
  }
  // No later step reads the topology, so its memory is given back before the query mesh is built.
  topology.reset();

  // The query mesh follows this flag alone. Whoever changes the source must set it as well as
  // source_dirty, or the old query mesh stays.
  if (rt.expanded_dirty) {
    ExpandedGeometry g;
    if (padded) {
      g = build_query_geometry(padded->positions, padded->indices, padded->uvs,
                               padded->triangle_map, record.source_triangle_states, src);
      g.padding_outline = SharedArray<Vec2>(std::move(padded->outline));
    } else {
      // Without padding each triangle is its own source, so the map is 0, 1, 2 and so on; padded
      // geometry brings its own map.
      std::vector<std::uint32_t> identity(src.triangle_count());
      for (std::size_t t = 0; t < identity.size(); ++t) identity[t] = static_cast<std::uint32_t>(t);
      const std::vector<Vec3> positions = to_vec3(src.positions);
      const std::vector<Vec2> uvs = to_vec2(src.uvs);
      g = build_query_geometry(positions, src.indices.span(), uvs, identity,
                               record.source_triangle_states, src);
    }
    rt.expanded = std::move(g);
    invalidate_gpu_resources(surface);
  }

  // With only this flag set, the GPU resources are dropped and no geometry is derived again.
  if (rt.gpu_dirty) invalidate_gpu_resources(surface);
  rt.source_dirty = rt.expanded_dirty = rt.gpu_dirty = false;
}

}  // namespace orvel::model
