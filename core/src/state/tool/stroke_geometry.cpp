/*
 * Gathers the mesh tables a stroke reads and answers lookups on them. The query arrays come from
 * the runtime's expanded geometry and the source arrays from the surface; without a runtime the
 * query arrays stay empty and triangles_near finds nothing. uv_triangle takes an expanded triangle
 * number, while source_normal takes a triangle number of the source mesh.
 */
#include "core/state/tool/brush_pass.h"

#include <algorithm>

namespace orvel {

using model::Vec3f;

std::vector<std::uint32_t> StrokeGeometry::triangles_near(const Vec3f& centre, float radius) const {
  if (bvh_nodes.empty()) return {};
  return Bvh::query_sphere(bvh_nodes.span(), bvh_leaf_entries.span(), query_positions.span(), query_indices.span(),
                           Vec3{centre[0], centre[1], centre[2]}, radius);
}

void StrokeGeometry::uv_triangle(std::uint32_t t, model::Vec2f (&uv)[3]) const {
  for (int k = 0; k < 3; ++k) {
    // Corners are stored unshared, so corner k of triangle t sits at 3t + k: triangle 2 reads
    // entries 6 to 8. There is no range check, so t must be below the triangle count.
    const Vec2& c = query_uvs[3 * std::size_t{t} + k];
    uv[k] = {c.x, c.y};
  }
}

Vec3f StrokeGeometry::source_normal(std::uint32_t t, float b0, float b1) const {
  // One normal per triangle corner, not per vertex.
  const std::size_t corner = 3 * std::size_t{t};
  if (corner + 2 >= source_indices.size() || corner + 2 >= source_normals.size()) return {};
  // The third weight is what remains of one: b0 = 0.2 and b1 = 0.3 leave 0.5. The blend of unit
  // normals is generally shorter than one, hence the normalising below.
  const float w[3] = {b0, b1, 1.0f - b0 - b1};
  Vec3 n{};
  for (std::size_t k = 0; k < 3; ++k) {
    const Vec3f& c = source_normals[corner + k];
    n += Vec3{c[0], c[1], c[2]} * w[k];
  }
  n = normalize_or_zero(n);
  return {n.x, n.y, n.z};
}

std::shared_ptr<const StrokeGeometry> StrokeGeometry::of(const model::MeshSurface& surface,
                                                         const model::SurfaceRuntime* runtime) {
  auto g = std::make_shared<StrokeGeometry>();
  if (runtime) {
    const model::ExpandedGeometry& e = runtime->expanded;
    g->query_positions = e.query_positions;
    g->query_uvs = e.query_uvs;
    g->query_indices = e.query_indices;
    g->bvh_nodes = e.bvh_nodes;
    g->bvh_leaf_entries = e.bvh_leaf_entries;
    g->triangle_map = e.triangle_map;
    g->barycentrics = e.barycentrics;
    // A triangle without its whole table row cannot be painted: keep the consistent prefix.
    const std::size_t n = std::min({g->query_positions.size() / 3, g->query_uvs.size() / 3,
                                    g->query_indices.size() / 3, g->triangle_map.size(),
                                    g->barycentrics.size() / 3});
    // With 10 index triples but 8 triangle_map entries, n is 8 and 24 indices stay. They go into a
    // new array, so the runtime's own keeps its length.
    if (n != g->query_indices.size() / 3) {
      std::vector<std::uint32_t> indices(g->query_indices.begin(), g->query_indices.begin() + 3 * n);
      g->query_indices = model::SharedArray<std::uint32_t>(std::move(indices));
    }
  }
  g->source_positions = surface.source_mesh.positions;
  g->source_normals = surface.source_mesh.normals;
  g->source_indices = surface.source_mesh.indices;
  g->source_uvs = surface.source_mesh.uvs;
  return g;
}

}  // namespace orvel
