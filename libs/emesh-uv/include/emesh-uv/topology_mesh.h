#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "emesh/halfedge_mesh.h"

namespace orvel {

// An indexed triangle list as plain arrays: `positions` one per vertex, `indices` three per
// triangle, `uvs`, `normals` and `tangents` one per triangle corner (any of them may be empty).
struct TriangleArrays {
  std::vector<std::array<float, 3>> positions;
  std::vector<uint32_t> indices;
  std::vector<std::array<float, 2>> uvs;
  std::vector<std::array<float, 3>> normals;
  std::vector<std::array<float, 4>> tangents;  // handedness in the fourth component
};

// A read-only view of the same arrays, for callers that keep them elsewhere.
struct TriangleMeshView {
  std::span<const std::array<float, 3>> positions;
  std::span<const uint32_t> indices;
  std::span<const std::array<float, 2>> uvs;
  std::span<const std::array<float, 3>> normals;
  std::span<const std::array<float, 4>> tangents;

  TriangleMeshView() = default;
  TriangleMeshView(std::span<const std::array<float, 3>> positions,
                   std::span<const uint32_t> indices, std::span<const std::array<float, 2>> uvs,
                   std::span<const std::array<float, 3>> normals,
                   std::span<const std::array<float, 4>> tangents)
      : positions(positions), indices(indices), uvs(uvs), normals(normals), tangents(tangents) {}
  TriangleMeshView(const TriangleArrays& a)  // NOLINT: a view of owned arrays, like std::span
      : TriangleMeshView(a.positions, a.indices, a.uvs, a.normals, a.tangents) {}

  std::size_t triangle_count() const { return indices.size() / 3; }
};

// The connected, manifold form of a surface's source triangles: vertices split where the
// surface is not manifold, one face per source triangle that could be added, the source uvs,
// normals and tangents on the corners, and UV seams flagged on the edges.
struct TopologyMesh {
  HalfedgeMesh mesh;
  std::vector<Vec3> positions;                  // per vertex: the source vertices, then duplicates
  std::vector<uint32_t> face_source_triangles;  // per face; kNoHandle for a face without source

  // The triangular faces as a triangle list: every vertex position, three corners per face in
  // loop order with their uv, normal (the face normal where the corner's is shorter than
  // 2^-23 squared) and tangent. Consumes the topology mesh.
  TriangleArrays to_triangle_mesh() &&;
};

// Builds the topology mesh of a triangle list. Triangles that cannot be added (repeated
// corners, a corner index past the positions, ...) are skipped with the
// line "[TopologyMesh] skipped source triangle {k} while building topology mesh: {error}" on
// standard error; the build itself does not fail. Per-corner arrays shorter than the corner
// count leave the missing corners at the halfedge defaults. Without `corner_frames` the source
// normals and tangents are not read and the mesh carries none (see
// HalfedgeMesh::without_corner_frames). Safe on untrusted meshes.
TopologyMesh build_topology_mesh(const TriangleMeshView& source, bool corner_frames = true);

}  // namespace orvel
