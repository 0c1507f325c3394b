/*
 * Computes one tangent per face corner, with the handedness sign in w, by expanding the mesh into
 * per-corner arrays and passing them to generate_tangent_spaces. The callback writes each result
 * back into the mesh's flat corner order. A mesh without corners gives an empty vector, while face
 * sizes that don't fit the corner count give nullopt.
 */
#include "scene-ir/tangents.h"

namespace orvel {

std::optional<std::vector<Vec4>> generate_tangents(const IrMesh& mesh) {
  const size_t corners = mesh.corner_count();
  if (corners == 0) return std::vector<Vec4>{};

  const bool all_triangles = mesh.face_sizes.empty();
  if (all_triangles && corners % 3 != 0) return std::nullopt;
  const size_t faces = all_triangles ? corners / 3 : mesh.face_sizes.size();
  auto face_size = [&](size_t f) -> size_t { return all_triangles ? 3 : mesh.face_sizes[f]; };
  uint64_t sum = 0;
  for (size_t f = 0; f < faces; ++f) {
    // The flat normal below reads corners o + 1 and o + 2, so a face needs at least three.
    if (face_size(f) < 3) return std::nullopt;
    sum += face_size(f);
  }
  if (sum != corners) return std::nullopt;

  auto position = [&](size_t corner) -> Vec3 {
    uint64_t v = mesh.indices[corner];
    return v < mesh.positions.size() ? mesh.positions[v] : Vec3{};
  };
  const bool have_uvs = mesh.uvs.has_value();
  const bool have_normals = mesh.normals.has_value();

  TangentGeometry g;
  g.face_sizes.reserve(faces);
  g.face_starts.reserve(faces);
  g.positions.reserve(corners);
  g.normals.reserve(corners);
  g.uvs.reserve(corners);
  for (size_t f = 0, o = 0; f < faces; ++f) {
    const size_t n = face_size(f);
    const Vec3 p0 = position(o);
    // Taken from the first three corners only; it stands in wherever the mesh has no normal for a
    // corner.
    const Vec3 flat = normalize_or_zero((position(o + 1) - p0).cross(position(o + 2) - p0));
    g.face_sizes.push_back(n);
    g.face_starts.push_back(o);
    for (size_t c = o; c < o + n; ++c) {
      g.positions.push_back(position(c));
      g.uvs.push_back(have_uvs && c < mesh.uvs->size() ? (*mesh.uvs)[c] : Vec2{});
      g.normals.push_back(have_normals && c < mesh.normals->size() ? (*mesh.normals)[c] : flat);
    }
    o += n;
  }

  std::vector<Vec4> tangents(corners, Vec4{1, 0, 0, 1});
  if (faces > 0) {
    generate_tangent_spaces(g, [&](size_t face, size_t corner, std::optional<TangentSpace> space) {
      // In a triangle mesh face 2 starts at 6, so its corner 1 lands in tangents[7].
      const uint64_t c = g.face_starts[face] + corner;
      if (c >= tangents.size()) return;
      // A reported corner without a space gets all zeros, unlike the (1, 0, 0, 1) kept by corners
      // the callback never reaches.
      if (!space) {
        tangents[c] = Vec4{0, 0, 0, 0};
        return;
      }
      const Vec3 t = space->tangent;
      tangents[c] = Vec4{t.x, t.y, t.z, space->orientation_preserving ? 1.0f : -1.0f};
    });
  }
  return tangents;
}

}  // namespace orvel
