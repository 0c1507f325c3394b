/*
 * Fills in one normal per face corner when the mesh lacks a full set. One pass sums the unit
 * normal of each face onto the vertices it uses; a second gives each corner its vertex's
 * normalised sum, or the face's own normal where that sum vanished. Face sizes that don't match
 * the corner count leave the mesh without normals.
 */
#include "scene-ir/normals.h"

namespace orvel {

namespace {

// 2^-23: below this squared length a smoothed normal counts as vanished.
constexpr float kMinSmoothLengthSquared = 1.1920929e-7f;

}  // namespace

void generate_missing_normals(IrMesh& mesh) {
  const size_t corners = mesh.corner_count();
  if (mesh.normals && mesh.normals->size() == corners) return;
  if (corners == 0) {
    mesh.normals.emplace();
    return;
  }
  // A leftover array of the wrong size goes before the checks, so the early returns below leave no
  // normals at all.
  mesh.normals.reset();

  const bool all_triangles = mesh.face_sizes.empty();
  if (all_triangles && corners % 3 != 0) return;
  const size_t faces = all_triangles ? corners / 3 : mesh.face_sizes.size();
  auto face_size = [&](size_t f) -> size_t { return all_triangles ? 3 : mesh.face_sizes[f]; };
  if (!all_triangles) {
    uint64_t sum = 0;
    for (uint16_t n : mesh.face_sizes) sum += n;
    if (sum != corners) return;
  }

  const size_t vertices = mesh.vertex_count();
  auto position = [&](size_t corner) -> Vec3 {
    uint64_t v = mesh.indices[corner];
    return v < vertices ? mesh.positions[v] : Vec3{};
  };

  std::vector<Vec3> accumulated(vertices);
  std::vector<Vec3> face_normals;
  face_normals.reserve(faces);
  for (size_t f = 0, o = 0; f < faces; ++f) {
    const size_t n = face_size(f);
    if (n < 3) return;
    const Vec3 p0 = position(o);
    Vec3 sum{};
    // The fan's cross products add up to twice the polygon's area vector, so concave corners are
    // handled too: a unit square gives (0, 0, 1) + (0, 0, 1) = (0, 0, 2).
    for (size_t k = 1; k + 1 < n; ++k) sum += (position(o + k) - p0).cross(position(o + k + 1) - p0);
    const Vec3 face_normal = normalize_or_zero(sum);
    face_normals.push_back(face_normal);
    for (size_t k = 0; k < n; ++k) {
      uint64_t v = mesh.indices[o + k];
      if (v < vertices) accumulated[v] += face_normal;
    }
    o += n;
  }
  for (Vec3& a : accumulated) a = normalize_or_zero(a);

  std::vector<Vec3> normals;
  normals.reserve(corners);
  for (size_t f = 0, o = 0; f < faces; ++f) {
    const size_t n = face_size(f);
    for (size_t k = 0; k < n; ++k) {
      uint64_t v = mesh.indices[o + k];
      Vec3 smooth = v < vertices ? accumulated[v] : Vec3{};
      // Two faces back to back sum to zero at a shared vertex, so their corners take their own
      // face normal instead.
      normals.push_back(smooth.length_squared() > kMinSmoothLengthSquared ? smooth : face_normals[f]);
    }
    o += n;
  }
  mesh.normals = std::move(normals);
}

}  // namespace orvel
