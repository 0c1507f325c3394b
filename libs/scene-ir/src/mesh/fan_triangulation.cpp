/*
 * Splits each polygon face into a fan of triangles around its first corner, by first listing the
 * source corner of each output corner and then rebuilding the corner arrays from that list. Faces
 * with fewer than three corners disappear.
 */
#include "scene-ir/fan_triangulation.h"

#include <algorithm>

namespace orvel {

namespace {

template <class T>
void take_corners(std::optional<std::vector<T>>& array, const std::vector<size_t>& corners) {
  if (!array) return;
  std::vector<T> out;
  out.reserve(corners.size());
  // Corners beyond the end of a short array get T{}, so the result is as long as the corner list.
  for (size_t c : corners) out.push_back(c < array->size() ? (*array)[c] : T{});
  *array = std::move(out);
}

}  // namespace

void triangulate_polygon_faces(IrMesh& mesh) {
  if (std::all_of(mesh.face_sizes.begin(), mesh.face_sizes.end(), [](uint16_t n) { return n == 3; }))
    return;

  std::vector<size_t> corners;  // source corner of every output corner
  std::vector<uint8_t> materials;
  const size_t corner_count = mesh.indices.size();
  size_t triangles = 0;
  for (uint16_t n : mesh.face_sizes) triangles += n >= 3 ? n - 2u : 0u;
  corners.reserve(triangles * 3);

  size_t o = 0;
  for (size_t f = 0; f < mesh.face_sizes.size(); ++f) {
    const size_t n = mesh.face_sizes[f];
    if (o + n > corner_count) break;  // invalid layout: keep what is complete
    // A face of 5 corners starting at 10 gives 10 11 12, 10 12 13 and 10 13 14.
    for (size_t k = 0; n >= 3 && k + 2 < n; ++k) {
      corners.push_back(o);
      corners.push_back(o + k + 1);
      corners.push_back(o + k + 2);
      if (mesh.materials) materials.push_back(f < mesh.materials->size() ? (*mesh.materials)[f] : 0);
    }
    o += n;
  }

  std::vector<uint64_t> indices;
  indices.reserve(corners.size());
  for (size_t c : corners) indices.push_back(mesh.indices[c]);
  mesh.indices = std::move(indices);
  take_corners(mesh.uvs, corners);
  take_corners(mesh.normals, corners);
  take_corners(mesh.tangents, corners);
  mesh.face_sizes.assign(corners.size() / 3, 3);
  if (mesh.materials) *mesh.materials = std::move(materials);
}

}  // namespace orvel
