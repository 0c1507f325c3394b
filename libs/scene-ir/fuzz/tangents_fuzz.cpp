#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "scene-ir/tangents.h"

// Any imported mesh, valid or not (NaN positions, collapsed texture coordinates, faces of any
// size, indices past the positions), gets tangents or no array, never a crash; every stored
// handedness is +1, -1 or 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvel;
  if (size < 2) return 0;
  IrMesh mesh;
  const uint32_t vertices = 1 + data[0] % 16;
  for (uint32_t v = 0; v < vertices; ++v)
    mesh.positions.push_back({float(v % 4), float(v / 4), v == 7 && (data[1] & 1) ? NAN : 0.0f});
  const bool with_faces = data[1] & 2, with_uvs = data[1] & 4, with_normals = data[1] & 8;
  size_t i = 2;
  if (with_faces && i < size) {
    const size_t faces = data[i++] % 12;
    for (size_t f = 0; f < faces && i < size; ++f) mesh.face_sizes.push_back(data[i++] % 7);
  }
  if (with_uvs) mesh.uvs.emplace();
  if (with_normals) mesh.normals.emplace();
  for (; i + 1 < size; i += 2) {
    mesh.indices.push_back(data[i] % (vertices + 1));
    if (with_uvs) mesh.uvs->push_back({float(data[i + 1] & 3), float((data[i + 1] >> 2) & 3)});
    if (with_normals) mesh.normals->push_back({0, 0, (data[i + 1] & 16) ? 1.0f : 0.0f});
  }
  const std::optional<std::vector<Vec4>> tangents = generate_tangents(mesh);
  if (tangents && tangents->size() != mesh.corner_count()) std::abort();
  if (tangents)
    for (const Vec4& t : *tangents)
      if (t.w != 1.0f && t.w != -1.0f && t.w != 0.0f) std::abort();
  return 0;
}
