#pragma once

#include <cstdint>
#include <vector>

#include "core/model/surface.h"
#include "emesh/halfedge_mesh.h"

namespace orvel {

// The connected, manifold form of a surface's source triangles: vertices split where the
// surface is not manifold, one face per source triangle that could be added, the source uvs,
// normals and tangents on the corners, and UV seams flagged on the edges.
struct TopologyMesh {
  HalfedgeMesh mesh;
  std::vector<Vec3> positions;                  // per vertex: the source vertices, then duplicates
  std::vector<uint32_t> face_source_triangles;  // per face; kNoHandle for a face without source

  // The triangular faces as a triangle mesh: every vertex position, three corners per face in
  // loop order with their uv, normal (the face normal where the corner's is shorter than
  // 2^-23 squared) and tangent. Consumes the topology mesh.
  model::TriangleMesh to_triangle_mesh() &&;
};

// Builds the topology mesh of a triangle list. Triangles that cannot be added (repeated
// corners, a corner index past the positions, ...) are skipped with the
// line "[TopologyMesh] skipped source triangle {k} while building topology mesh: {error}" on
// standard error; the build itself does not fail. Per-corner arrays shorter than the corner
// count leave the missing corners at the halfedge defaults. Safe on untrusted meshes.
TopologyMesh build_topology_mesh(const model::TriangleMesh& source);

}  // namespace orvel
