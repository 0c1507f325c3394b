#include "scene-ir/ir_scene.h"

namespace orvel {

namespace {

template <class T>
bool matches_count(const std::optional<std::vector<T>>& array, size_t count) {
  return !array || array->size() == count;
}

}  // namespace

bool IrMesh::is_valid(const IrMesh& mesh) {
  const size_t vertices = mesh.vertex_count();
  for (uint64_t index : mesh.indices)
    if (index >= vertices) return false;
  uint64_t corner_sum = 0;
  for (uint16_t size : mesh.face_sizes) corner_sum += size;
  if (corner_sum != mesh.corner_count()) return false;
  return matches_count(mesh.colors, vertices) && matches_count(mesh.uvs, mesh.corner_count()) &&
         matches_count(mesh.normals, mesh.corner_count()) &&
         matches_count(mesh.tangents, mesh.corner_count()) &&
         matches_count(mesh.materials, mesh.face_count());
}

void IrScene::create_default_nodes(IrScene& scene) {
  scene.nodes.clear();
  scene.nodes.reserve(scene.meshes.size());
  for (size_t i = 0; i < scene.meshes.size(); ++i)
    scene.nodes.push_back(IrNode{Mat4::identity(), i, scene.meshes[i].name});
}

}  // namespace orvel
