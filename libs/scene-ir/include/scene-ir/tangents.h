#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "scene-ir/ir_scene.h"

namespace orvel {

// The per-corner view of a mesh that the tangent-space algorithm reads: face f has
// face_sizes[f] corners starting at face_starts[f] in the three per-corner arrays.
struct TangentGeometry {
  std::vector<uint64_t> face_sizes;
  std::vector<uint64_t> face_starts;
  std::vector<Vec3> positions;
  std::vector<Vec3> normals;
  std::vector<Vec2> uvs;
};

// The tangent space the algorithm gives one corner: the tangent direction and whether the
// (tangent, bitangent, normal) frame preserves the texture's orientation.
struct TangentSpace {
  Vec3 tangent;
  bool orientation_preserving = true;
};

// Receives, once for each corner of each face of three or four corners, its tangent space or
// nullopt when the algorithm has none for it (no usable texture direction reached the corner).
using TangentSink = std::function<void(size_t face, size_t corner, std::optional<TangentSpace>)>;

// The MikkTSpace tangent-space method: corners with equal position, normal and texture
// coordinate are welded, triangles are grouped around each vertex by shared edges and texture
// orientation, and per-triangle tangents are averaged by corner angle. Quads are split along
// their shorter texture diagonal; faces of other sizes are skipped. Normals are expected to be
// unit length. Safe on any geometry whose arrays cover the faces: degenerate triangles and
// texture coordinates give answers, never a crash. Faces that reach past the arrays are skipped.
void generate_tangent_spaces(const TangentGeometry& geometry, const TangentSink& sink);

// One tangent per corner (x, y, z and the handedness w = +1 or -1, or (0, 0, 0, 0) for a corner
// without a tangent space); corners of faces other than triangles and quads hold (1, 0, 0, 1).
// Missing uvs read as (0, 0) and missing normals as the flat normal of the face's first three
// corners. An empty face-size array means triangles. Returns nullopt for an invalid face layout
// (sizes not adding up to the corner count, a face under three corners); an empty array for a
// mesh without corners. Reads the mesh only; a vertex index out of range reads as the origin.
std::optional<std::vector<Vec4>> generate_tangents(const IrMesh& mesh);

// The same tangents written into `out` (replaced) as four floats per corner, so that a caller
// keeping another vector type takes them without a copy. False for an invalid face layout, with
// `out` left as it was.
bool generate_tangents_into(const IrMesh& mesh, std::vector<std::array<float, 4>>& out);

}  // namespace orvel
