#pragma once

#include <cstdint>
#include <span>

#include "core/model/surface_runtime.h"
#include "core/model/texture_set.h"
#include "emesh-uv/topology_mesh.h"
#include "mathlib/vec.h"

namespace orvel::model {

// The padding band's width in UV units: the set's padding in texels over the smaller side of
// its reference resolution; 2^-10 without a texture set or with a zero side.
float padding_width(const TextureSet* texture_set);

// The arrays of a surface's triangle mesh as the geometry library reads them (no copy).
TriangleMeshView triangle_mesh_view(const TriangleMesh& mesh);
// A surface triangle mesh holding the given arrays.
TriangleMesh triangle_mesh_from_arrays(TriangleArrays arrays);

// The query triangles of a triangle list (`corner_uvs` three per triangle, `triangle_map` one
// per triangle): split in UV space, hidden source triangles dropped, with their hierarchy and
// barycentric table.
ExpandedGeometry build_query_geometry(std::span<const Vec3> positions,
                                      std::span<const std::uint32_t> indices,
                                      std::span<const Vec2> corner_uvs,
                                      std::span<const std::uint32_t> triangle_map,
                                      std::span<const TriangleState> states,
                                      const TriangleMesh& source);

// Brings the surface's derived geometry up to date as its rebuild flags ask: the wire indices
// and islands after a source change, the padded and subdivided query geometry after a source,
// visibility or padding change, and the GPU buffers; then clears the flags. Padding is used
// when `padding_enabled` and the surface's texture set (if any) has a non-zero padding.
void compute_expand_geometry(LiveMeshSurface& surface, std::span<const TextureSet> texture_sets,
                             bool padding_enabled);

}  // namespace orvel::model
