/*
 * Gives the mesh tests short ways to build a mesh, count its non-manifold edges and read back one
 * face.
 */
#pragma once

#include <vector>

#include "scene-ir/ir_scene.h"
#include "scene-ir/manifold.h"

namespace orvel::testing {

inline IrMesh make_mesh(std::vector<Vec3> positions, std::vector<uint64_t> indices, std::vector<uint16_t> face_sizes) {
  IrMesh mesh;
  mesh.positions = std::move(positions);
  mesh.indices = std::move(indices);
  mesh.face_sizes = std::move(face_sizes);
  return mesh;
}

inline size_t count_non_manifold_edges(const IrMesh& mesh) {
  size_t count = 0;
  for (const auto& [key, uses] : build_edge_use_map(mesh.indices, mesh.face_sizes))
    if (!uses.is_manifold()) ++count;
  return count;
}

// The vertex indices of face f.
inline std::vector<uint64_t> face_vertices(const IrMesh& mesh, size_t f) {
  // Faces differ in size, so the start is the sum of the sizes before f: with {4, 3}, face 1
  // starts at corner 4. f must be below the number of faces.
  size_t o = 0;
  for (size_t i = 0; i < f; ++i) o += mesh.face_sizes[i];
  return {mesh.indices.begin() + o, mesh.indices.begin() + o + mesh.face_sizes[f]};
}

}  // namespace orvel::testing
